/*
 * Runs one matchmaking attempt at a time as a state machine. A start command fills request_ and
 * enters kGetStats; the answers of the statistics, play-now and game services then move it through
 * search, join and hub data back to kIdle. The handlers check current_ before acting, except
 * OnGameLost, which resets from any state. Each search builds fresh options from the stored text
 * and the request, and drops them once the service has answered the start. The listener is told of
 * an ending before the state becomes kIdle, so a start command given inside that callback is
 * ignored.
 */
#include "online/play/OnlineMatchmaking.h"

#include "core/MemoryPool.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "online/play/race/OnlineMessage.h"
#include "online/play/stats/RVarRetriever.h"

#include <algorithm>
#include <cstdio>

using Zorv::PlayNowOptions;

namespace {

// Not owned: set through SetOnlineMatchmakingManager and cleared by the destructor of the manager
// it points to.
OnlineMatchmakingManager* gManager = nullptr;

std::string Printf(const char* format, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A filter or string preference loses its chosen values and takes the one
// given; a rule the text lacks is skipped.
void SetFilter(PlayNowOptions& o, const char* name, const std::string& value) {
    if (Zorv::PlayNowFilter* f = o.GetFilter(name)) {
        f->RemoveAllValues();
        f->AddValue(value.c_str());
    }
}

// What differs between the three variants; the constructor of OnlineMatchmakingOptions applies it
// over the text's values. Only the first playerSteps and fitSteps entries are read.
struct VariantSettings {
    int32_t sessionType;
    uint32_t players[8];
    int playerSteps;
    uint32_t poolMax; // 0: the text's
    uint32_t poolTimeout;
    uint32_t fits[8];
    int fitSteps;
};

const VariantSettings& SettingsOf(OnlineMatchmakingVariant v) {
    static const VariantSettings kExisting{Zorv::PlayNowSessionType::FindServer, {1}, 1, 0, 20, {3500}, 1};
    static const VariantSettings kCreate{Zorv::PlayNowSessionType::ResetServer,
                                         {2, 2, 2, 2, 2, 2, 2, 2},
                                         8,
                                         8,
                                         40,
                                         {3500, 3000, 2500, 2000, 1750, 1500, 1250, 1000},
                                         8};
    static const VariantSettings kCustom{Zorv::PlayNowSessionType::ResetServer,
                                         {1, 1, 1, 1, 1, 1, 1, 1},
                                         8,
                                         1,
                                         40,
                                         {0, 0, 0, 0, 0, 0, 0, 0},
                                         8};
    switch (v) {
    case OnlineMatchmakingVariant::ExistingGame:
        return kExisting;
    case OnlineMatchmakingVariant::MatchAndCreateNewGame:
        return kCreate;
    default:
        return kCustom;
    }
}

// The logged-in user's statistics through the ranking service's retriever.
class RankingStatsRetriever final : public OnlineStatsRetriever, public IRVarRetrieveListener {
public:
    // Asks for at most kMaxIds statistics and drops the rest, so the listener may get a smaller
    // count than it asked for. The ids are kept because the answer is read back by id in
    // OnStatsRetrieved. The listener must live until the answer or the failure has come.
    void Start(const uint32_t* ids, int count, OnlineStatsListener& listener) override {
        listener_ = &listener;
        count_ = count < kMaxIds ? count : kMaxIds;
        retriever_ = std::make_unique<RVarRetriever>(count_, this, uint64_t(0), 1);
        for (int i = 0; i < count_; ++i) {
            ids_[i] = ids[i];
            retriever_->AddStat(int(ids[i]), "");
        }
        retriever_->Retrieve();
    }
    void Cancel() override {
        if (retriever_ != nullptr) retriever_->Cancel();
    }

    // Puts the values in the order of the ids given to Start. The array lives on the stack, so the
    // listener has to take what it needs during the call.
    void OnStatsRetrieved(RVarRetriever* r) override {
        float values[kMaxIds];
        for (int i = 0; i < count_; ++i)
            values[i] = r->GetStatValue(0, int(ids_[i]), "");
        listener_->OnStatsRetrieved(values, count_);
    }
    void OnStatsFailed(RVarRetriever*) override { listener_->OnStatsFailed(-1); }

private:
    static constexpr int kMaxIds = 8;

    std::unique_ptr<RVarRetriever> retriever_;
    OnlineStatsListener* listener_ = nullptr;
    uint32_t ids_[kMaxIds] = {};
    int count_ = 0;
};

} // namespace

std::unique_ptr<OnlineStatsRetriever> MakeRankingStatsRetriever() {
    return std::make_unique<RankingStatsRetriever>();
}

// The protocol value is appended in hexadecimal, so 255 ends the text in "+ff". The longest result
// is 19 + 1 + 8 characters, which fits the buffer with its terminator.
std::string MatchmakingProtocolVersion() {
    char text[64];
    std::snprintf(text, sizeof text, "%s+%x", "3_5_0_0_prod_server", unsigned(GetOnlineProtocolValue()));
    return text;
}

// The names written here are the ones OnlineMatchmakingOptions looks up in a text; renaming one on
// one side only makes its value be skipped silently. "hub_key" and "playnow_partition" are left
// out because the constructor adds them itself.
bool WriteSampleMatchmakingOptions(std::string& out) {
    PlayNowOptions o(Zorv::PlayNowSessionType::FindServer, MatchmakingProtocolVersion().c_str(), 0);
    o.SetVersion(0);
    o.SetPoolTimeoutSeconds(20);
    o.SetPoolMaxPlayers(1);
    o.AddPlayerCountThreshold(0, 1);
    o.AddPlayerFitThreshold(0, 0);
    const char* const states[] = {"0", "1"};
    o.AddFilter("game_type", states, 2, "game_type")->AddValue("1");
    o.AddFilter("matchmaking_state", states, 2, "matchmaking_state")->AddValue("0");
    o.AddIntegerPreference("skill", 500, 3000, "skill", Zorv::PlayNowMatchingOption::Normal);
    o.AddIntegerPreference("player_disc", 100, 200, "player_disc", Zorv::PlayNowMatchingOption::Normal);
    return o.Write(out);
}

// Leaves options_ null when no options can be made from the text, so callers must test Options()
// before use. The request's values replace those the text chose, and the variant's thresholds and
// session type come last.
OnlineMatchmakingOptions::OnlineMatchmakingOptions(OnlineMatchmakingVariant variant, const char* text,
                                                   size_t length, const OnlineMatchmakingRequest& request) {
    // 1. The options text.
    options_.reset(
        PlayNowOptions::CreateFromString(text != nullptr ? text : "", text != nullptr ? length : 0));
    if (options_ == nullptr) return;
    PlayNowOptions& o = *options_;
    const bool custom = variant == OnlineMatchmakingVariant::CreateNewCustomMatchGame;

    // 2. Hub labels: the hubs a quick match may name, "0", "ABSTAIN".
    OnlineMatchmakingCareer& career = OnlineMatchmakingCareerService::Get();
    // The order matters: the fit table below takes the last label as the abstaining one. Two hubs
    // give four labels.
    for (int i = 0; i < career.MatchHubCount(); ++i)
        labels_.push_back(Printf("%u", career.MatchHubKey(i)));
    labels_.push_back("0");
    labels_.push_back(Zorv::kPlayNowAbstainValue);
    const size_t n = labels_.size();

    // 3. The fit table: a hub fits itself, abstaining fits everything.
    std::vector<float> fit(n * n);
    // With hubs 7 and 9 the labels are 7, 9, 0 and abstain, and the row of 7 reads 1, -1, -1, 1.
    // Label "0" does not even fit itself, only abstain. A custom match gets zeros throughout, so
    // the hub neither raises nor lowers its fit.
    const float yes = custom ? 0.0f : 1.0f;
    const float no = custom ? 0.0f : -1.0f;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            fit[i * n + j] = ((j == i && labels_[j] != "0") || j == n - 1 || i == n - 1) ? yes : no;
    // These pointers reach into labels_, so nothing may be added to labels_ from here on: a
    // reallocation would leave them dangling.
    std::vector<const char*> names;
    for (const std::string& l : labels_)
        names.push_back(l.c_str());
    o.AddStringPreference("hub_key", 1000, names.data(), n, fit.data(), fit.size(), "hub_key",
                          Zorv::PlayNowMatchingOption::Normal, Zorv::PlayNowVotingMethod::Lottery);

    // 4. The partition filter.
    const char* const partitions[] = {"0", "1"};
    o.AddFilter("playnow_partition", partitions, 2, "playnow_partition");

    // 5. The protocol version.
    const std::string version = MatchmakingProtocolVersion();
    o.SetGameProtocolVersion(version.c_str());

    // 6. The request's values.
    SetFilter(o, "game_type", Printf("%i", request.gameKind));
    // A freestyle quick match carries hub -1 and abstains, which fits every hub; a custom race day
    // carries 0 and names the label "0".
    if (Zorv::PlayNowStringPreference* hub = o.GetStringPreference("hub_key")) {
        hub->RemoveAllValues();
        hub->AddValue(request.hubId == -1 ? Zorv::kPlayNowAbstainValue
                                          : Printf("%u", uint32_t(request.hubId)).c_str());
    }
    // The value is inverted: thirdOption 0, which both quick matches set, asks for "1", and any
    // other value asks for "0".
    SetFilter(o, "matchmaking_state", Printf("%i", request.thirdOption == 0 ? 1 : 0));
    SetFilter(o, "playnow_partition", "0");
    // Thresholds from the text are removed so that the variant's steps added below are the only
    // ones.
    o.GetPlayerCountThresholds().Clear();
    o.GetPlayerFitThresholds().Clear();
    // These are the statistics last read. If reading them failed, they are still the values of an
    // earlier attempt, or the defaults 1500 and 0.
    if (Zorv::PlayNowIntegerPreference* p = o.GetIntegerPreference("skill")) p->SetValue(request.skill);
    if (Zorv::PlayNowIntegerPreference* p = o.GetIntegerPreference("player_disc")) p->SetValue(request.disc);
    o.SetDebugThreshold(Zorv::PlayNowDebugThreshold::Med);

    // 7. The variant's session.
    const VariantSettings& s = SettingsOf(variant);
    o.SetSessionType(s.sessionType);
    // Steps lie 5 apart: eight of them cover 0 to 35, below the pool timeout of 40. The fit steps
    // below use the same spacing, so for MatchAndCreateNewGame the required fit falls from 3500 at
    // 0 to 1000 at 35.
    for (int i = 0; i < s.playerSteps; ++i)
        o.AddPlayerCountThreshold(uint32_t(5 * i), s.players[i]);
    if (s.poolMax != 0) o.SetPoolMaxPlayers(s.poolMax);
    o.SetPoolTimeoutSeconds(s.poolTimeout);
    for (int i = 0; i < s.fitSteps; ++i)
        o.AddPlayerFitThreshold(uint32_t(5 * i), s.fits[i]);
}

// ---------------------------------------------------------------------------

class OnlineMatchmakingManager::StatsListener final : public OnlineStatsListener {
public:
    // Forwards to the manager's private handlers, which it may call as a nested class, so the
    // manager need not be a statistics listener itself.
    explicit StatsListener(OnlineMatchmakingManager& m) : m_(m) {}
    void OnStatsRetrieved(const float* values, int count) override { m_.StatsRetrieved(values, count); }
    void OnStatsFailed(int) override { m_.StatsFailed(); }

private:
    OnlineMatchmakingManager& m_;
};

// Copies the options text out of the loaded block and returns the block to the pool. If the file
// is absent or fails the check, text_ stays empty and the manager is still built; a search then
// depends on what can be made from an empty text.
OnlineMatchmakingManager::OnlineMatchmakingManager(OnlineMatchmakingLink& link,
                                                   OnlineStatsRetrieverFactory stats)
    : link_(link), makeStats_(stats), statsListener_(std::make_unique<StatsListener>(*this)) {
    int size = 0;
    if (void* bytes = bLoadFile(kOptionsPath, &size, 0)) {
        // The whole text, terminated after its last byte; one that is there
        // but empty or holds no text is named once.
        if (CheckTextDataFile(kOptionsPath, bytes, size_t(size > 0 ? size : 0),
                              "matchmaking goes without its options"))
            text_.assign(static_cast<const char*>(bytes), size_t(size));
        PoolFree(bytes);
    }
    request_ = OnlineMatchmakingRequest();
    current_ = kIdle;
}

OnlineMatchmakingManager::~OnlineMatchmakingManager() {
    // Cancelled before the members go: statsListener_ is declared last and so destroyed first,
    // while stats_ was started with a reference to it.
    if (stats_ != nullptr) stats_->Cancel();
    if (gManager == this) gManager = nullptr;
}

// Takes effect at the next search, since StartSearch builds its options from text_ each time.
void OnlineMatchmakingManager::SetOptionsText(const char* text, size_t length) {
    text_.assign(text, length);
}

// Refuses a second listener, even the same one again, until the current one is cleared. Only the
// registered listener can clear itself, so a late clear by another has no effect.
bool OnlineMatchmakingManager::SetMatchmakingListener(OnlineMatchmakingEventListener* listener) {
    if (listener_ != nullptr) return false;
    listener_ = listener;
    return true;
}

void OnlineMatchmakingManager::ClearMatchmakingListener(OnlineMatchmakingEventListener* listener) {
    if (listener_ == listener) listener_ = nullptr;
}

void OnlineMatchmakingManager::Status(int code) {
    if (listener_ != nullptr) listener_->OnMatchmakingStatus(code);
}

// Enter may itself call GoTo, for instance when a search cannot start, so current_ can already be
// a different state when this returns. Callers should do nothing afterwards that relies on the
// state they asked for.
void OnlineMatchmakingManager::GoTo(int state, int argument) {
    Exit();
    current_ = state;
    Enter(argument);
}

// The retriever is set aside rather than destroyed because this often runs inside its own
// callback, by way of StatsRetrieved or StatsFailed; destroying it here would free an object still
// executing. It is released at the next entry to kGetStats.
void OnlineMatchmakingManager::Exit() {
    switch (current_) {
    case kGetStats:
        retired_ = std::move(stats_);
        break;
    case kFindExistingGame:
    case kMatchPlayersAndCreateGame:
        search_.reset();
        break;
    default:
        break;
    }
}

void OnlineMatchmakingManager::Enter(int argument) {
    switch (current_) {
    case kGetStats: {
        retired_.reset();
        stats_ = makeStats_ != nullptr ? makeStats_() : nullptr;
        // Having no retriever counts as a failed read. StatsFailed accepts this because GoTo sets
        // current_ before calling Enter.
        if (stats_ == nullptr) {
            StatsFailed();
            return;
        }
        // StatsRetrieved relies on this order: value 0 is the skill, value 1 the disc.
        static const uint32_t kIds[] = {kStatSkill, kStatDisc};
        stats_->Start(kIds, 2, *statsListener_);
        return;
    }
    case kFindExistingGame:
        StartSearch(OnlineMatchmakingVariant::ExistingGame, kFindExistingGameStarted);
        return;
    case kMatchPlayersAndCreateGame:
        StartSearch(request_.customHost ? OnlineMatchmakingVariant::CreateNewCustomMatchGame
                                        : OnlineMatchmakingVariant::MatchAndCreateNewGame,
                    kMatchPlayersAndCreateGameStarted);
        return;
    case kFindExistingGameStarted:
    case kMatchPlayersAndCreateGameStarted:
        // A non-zero argument carries a cancel that was asked for before the service had confirmed
        // the start.
        if (argument != 0) GoTo(kCancelling);
        return;
    case kJoinGame:
        if (listener_ != nullptr) listener_->OnGameJoining();
        return;
    case kCancelling:
        // The state is left when the service answers: OnPlayNowFinished and OnPlayNowJoinGame both
        // report the cancellation and go to kIdle.
        link_.CancelPlayNow();
        return;
    default:
        return;
    }
}

void OnlineMatchmakingManager::StartSearch(OnlineMatchmakingVariant variant, int) {
    // Clears a cancel left from an earlier search, which would otherwise end this one as soon as
    // it started.
    cancelRequested_ = false;
    search_ = std::make_unique<OnlineMatchmakingOptions>(variant, text_.data(), text_.size(), request_);
    if (search_->Options() == nullptr) {
        Status(kMatchmakingStartFailed);
        // Going to kIdle destroys search_ through Exit, so it must not be touched after this.
        GoTo(kIdle);
        return;
    }
    link_.StartPlayNow(*search_->Options());
}

// ---- the front end's commands: only Idle starts, the others ignore them.

void OnlineMatchmakingManager::StartQuickMatchFreestyle(uint8_t gameKind) {
    if (current_ != kIdle) return;
    request_.gameKind = gameKind;
    request_.freestyleQuickMatch = true;
    request_.customHost = false;
    request_.thirdOption = 0;
    request_.hubId = -1;
    GoTo(kGetStats);
}

// Searches within one hub with game kind 1. Unlike the freestyle search, it goes on to create a
// game when none is found.
void OnlineMatchmakingManager::StartQuickMatch(int32_t hubId) {
    if (current_ != kIdle) return;
    request_.gameKind = 1;
    request_.freestyleQuickMatch = false;
    request_.customHost = false;
    request_.thirdOption = 0;
    request_.hubId = hubId;
    GoTo(kGetStats);
}

// Hosts a custom race day. customHost makes StatsRetrieved skip the search for an existing game,
// and the slot and options are kept until OnGameJoined sends them.
void OnlineMatchmakingManager::StartCustomRaceDayMultiplayerHub(uint8_t gameKind, int32_t slot,
                                                                uint32_t value, uint8_t second,
                                                                uint32_t fourth, uint8_t third) {
    if (current_ != kIdle) return;
    request_.gameKind = gameKind;
    request_.customHubSlot = slot;
    request_.customOptionValue = value;
    request_.secondOption = second;
    request_.fourthOption = fourth;
    request_.thirdOption = third;
    request_.customHost = true;
    request_.freestyleQuickMatch = false;
    request_.hubId = 0;
    GoTo(kGetStats);
}

// Searches again without reading the statistics anew, so the request keeps its skill and disc.
void OnlineMatchmakingManager::ContinueSearchQuickMatchFreestyle() {
    if (current_ == kWaitingForInput) GoTo(kFindExistingGame);
}

void OnlineMatchmakingManager::CancelQuickMatch() {
    switch (current_) {
    case kGetStats:
        if (stats_ != nullptr) stats_->Cancel();
        if (listener_ != nullptr) listener_->OnMatchmakingCancelled();
        GoTo(kIdle);
        return;
    case kFindExistingGame:
    case kMatchPlayersAndCreateGame:
        // The service has not yet confirmed the start, so the cancel is only remembered;
        // OnPlayNowStarted acts on it. Joining and hub data fall to the default below and cannot
        // be cancelled.
        cancelRequested_ = true;
        return;
    case kFindExistingGameStarted:
    case kMatchPlayersAndCreateGameStarted:
        GoTo(kCancelling);
        return;
    case kWaitingForInput:
        GoTo(kIdle);
        return;
    default:
        return;
    }
}

// ---- statistics

void OnlineMatchmakingManager::StatsRetrieved(const float* values, int count) {
    if (current_ != kGetStats) return;
    // Converting a float outside the integer's range is undefined, so it is clamped first and NaN
    // becomes 0. The upper limit rounds to 2147483648 as a float, and the next float below it
    // still fits. In range the fraction is cut: 1523.9 gives 1523.
    auto toInt = [](float v) {
        if (!(v == v)) return int32_t(0);
        if (v >= 2147483647.0f) return INT32_MAX;
        if (v <= -2147483648.0f) return INT32_MIN;
        return int32_t(v);
    };
    // A short answer leaves the remaining values as they were.
    if (count > 0) request_.skill = toInt(values[0]);
    if (count > 1) request_.disc = toInt(values[1]);
    GoTo(request_.customHost ? kMatchPlayersAndCreateGame : kFindExistingGame);
}

void OnlineMatchmakingManager::StatsFailed() {
    if (current_ != kGetStats) return;
    Status(kMatchmakingStatsFailed);
    GoTo(kWaitingForInput);
}

// ---- the services' notices

void OnlineMatchmakingManager::OnPlayNowStarted(int32_t error) {
    if (current_ != kFindExistingGame && current_ != kMatchPlayersAndCreateGame) return;
    const int started =
        current_ == kFindExistingGame ? kFindExistingGameStarted : kMatchPlayersAndCreateGameStarted;
    // A remembered cancel is looked at before the error code; the argument 1 makes Enter pass
    // straight on to kCancelling.
    if (cancelRequested_) {
        GoTo(started, 1);
    } else if (error != 0) {
        Status(error == -102 ? kMatchmakingTimedOut : kMatchmakingStartFailed);
        GoTo(kIdle);
    } else {
        GoTo(started);
    }
}

void OnlineMatchmakingManager::OnPlayNowJoinGame(int32_t lobbyId, int32_t gameId, const Zorv::AttributeMap*,
                                                 float) {
    switch (current_) {
    case kFindExistingGameStarted:
    case kMatchPlayersAndCreateGameStarted:
        // The state is still a searching one during this call, and OnGameJoined acts only in
        // kJoinGame, so the join's answer has to arrive after it returns.
        link_.JoinGame(lobbyId, gameId);
        GoTo(kJoinGame);
        return;
    case kCancelling:
        // A game found after the cancel is not joined; the notice only completes the cancellation.
        if (listener_ != nullptr) listener_->OnMatchmakingCancelled();
        GoTo(kIdle);
        return;
    default:
        return;
    }
}

void OnlineMatchmakingManager::OnPlayNowFinished(int32_t error, int32_t result, const Zorv::AttributeMap*) {
    switch (current_) {
    case kIdle:
        return;
    case kFindExistingGameStarted:
        if (error == -102) {
            Status(kMatchmakingTimedOut);
            GoTo(kIdle);
        } else if (result == 1 || result == 2) {
            // With result 1 or 2 a freestyle search stops and waits for
            // ContinueSearchQuickMatchFreestyle or a cancel, while a hub search moves on to
            // creating a game.
            if (request_.freestyleQuickMatch) {
                Status(kMatchmakingNoFreestyleMatch);
                GoTo(kWaitingForInput);
            } else {
                if (listener_ != nullptr) listener_->OnCreatingGame();
                GoTo(kMatchPlayersAndCreateGame);
            }
        } else {
            Status(kMatchmakingSearchEnded);
            GoTo(kIdle);
        }
        return;
    case kMatchPlayersAndCreateGameStarted:
        Status(error == -102 ? kMatchmakingTimedOut
               : result == 1 ? kMatchmakingNoMatchCreating
               : result == 2 ? kMatchmakingNoServerCreating
                             : kMatchmakingSearchEnded);
        GoTo(kIdle);
        return;
    case kCancelling:
        if (listener_ != nullptr) listener_->OnMatchmakingCancelled();
        GoTo(kIdle);
        return;
    default:
        // Reached from the states not listed above, kJoinGame and kHubData among them: a finish
        // notice there ends the attempt.
        Status(kMatchmakingSearchEnded);
        GoTo(kIdle);
        return;
    }
}

void OnlineMatchmakingManager::OnGameJoined(int32_t code, int32_t) {
    if (current_ != kJoinGame) return;
    if (code != 0) {
        Status(code == -102 ? kMatchmakingJoinTimedOut : kMatchmakingJoinFailed);
        GoTo(kIdle);
        return;
    }
    OnlineMatchmakingCareer& career = OnlineMatchmakingCareerService::Get();
    // What is sent depends on the request: a custom host queues its race day, a hub quick match
    // queues OLMSG_FreestyleHubData despite that name, and a freestyle quick match queues nothing.
    if (request_.customHost) {
        if (auto* m = new OLMSG_CustomHubData()) {
            career.GetCustomRaceDay(request_.customHubSlot, m->day, m->lighting);
            m->gameKind = request_.gameKind;
            // Keeps only the lowest bit: 3 is sent as 1, and 2 as 0.
            m->customOption = uint8_t(request_.customOptionValue & 1u);
            m->secondOption = request_.secondOption;
            m->fourthOption = request_.fourthOption;
            m->thirdOption = request_.thirdOption;
            QueueOnlineMessage(m);
        }
    } else if (!request_.freestyleQuickMatch) {
        if (auto* m = new OLMSG_FreestyleHubData()) {
            m->hubId = uint32_t(request_.hubId);
            OnlineHubRaces races;
            career.GetHubRaces(request_.hubId, races);
            // Capped to the message's capacity, because the count also bounds the copy loop below.
            m->raceCount = std::min<uint32_t>(races.count, OLMSG_FreestyleHubData::kMaxRaces);
            for (uint32_t i = 0; i < m->raceCount; ++i) {
                m->laps[i] = races.laps[i];
                m->raceAttribute[i] = races.attribute[i];
            }
            m->lighting = races.lighting;
            m->freestyleOption = request_.gameKind;
            QueueOnlineMessage(m);
        }
    }
    // Entered even when nothing was queued; one of the two applied notices below, or OnGameLost,
    // leads back to kIdle.
    GoTo(kHubData);
}

// The second argument of OnHubDataReceived tells the two notices apart: 1 for custom hub data, 0
// for the other kind.
void OnlineMatchmakingManager::OnCustomHubDataApplied(int value) {
    if (current_ != kHubData) return;
    if (listener_ != nullptr) listener_->OnHubDataReceived(value, 1);
    GoTo(kIdle);
}

void OnlineMatchmakingManager::OnFreestyleHubDataApplied(uint32_t hubId) {
    if (current_ != kHubData) return;
    if (listener_ != nullptr) listener_->OnHubDataReceived(int32_t(hubId), 0);
    GoTo(kIdle);
}

// Resets from any state without telling the listener. Answers that arrive while the state is kIdle
// are then dropped.
void OnlineMatchmakingManager::OnGameLost() {
    GoTo(kIdle);
}

OnlineMatchmakingManager* GetOnlineMatchmakingManager() {
    return gManager;
}

void SetOnlineMatchmakingManager(OnlineMatchmakingManager* manager) {
    gManager = manager;
}
