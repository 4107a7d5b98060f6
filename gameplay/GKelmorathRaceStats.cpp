/*
 * Turns the start and finish of a race into statistics, leaderboard counts, career totals and
 * telemetry entries. Keepers register themselves in one shared list, and a race event reaches them
 * through UpdateAll, which calls Update with 0 for a start and 1 for a finish. The start counts
 * the race before its outcome is known; the finish adds the results for the first local player,
 * and takes back the unfinished-race count when that player finished online. Statistics gather in
 * a GStats that is submitted once per event, while career totals are first added up locally and
 * then mirrored through the online update list.
 */
#include "gameplay/GKelmorathRaceStats.h"

#include "gameplay/AttribRead.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GStats.h"
#include "gameplay/RaceServices.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/OnlineSkillLevel.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The list is a function-local static, so it is built on first use. A keeper constructed during
// static initialization therefore finds it ready, and the list outlives such a keeper's
// destructor.
std::vector<IGameplayStats*>& Keepers() {
    static std::vector<IGameplayStats*> keepers;
    return keepers;
}

bool OnlineActive() {
    return OnlineGameService::Get().IsOnlineRaceActive();
}

// Statistic ids.
constexpr int kTimeOnline = 36, kTopSpeed = 39, kQuarterMile = 40, kZeroToSixty = 41;
constexpr int kOnlineRankedWins = 42, kOnlineRankedGames = 43, kDnf = 48, kRaceFinish = 49, kRaceStart = 50;
constexpr int kOnlineWinStreak = 144, kRankedRaces = 146, kRankedWins = 147, kRankedWinStreak = 148;
// The leaderboards: a hub's race raced and won, and a custom hub's.
constexpr int kHubRaces = 77, kHubWins = 78, kCustomHubRaces = 79, kCustomHubWins = 80;
// Bit tested in the hub's kFlags attribute; it picks statistics 79 and 80 over 77 and 78, and a
// suffix made from the owner instead of the hub key.
constexpr uint32_t kCustomHubFlag = 0x8;

// The career totals mirrored on the service: set (current) and raised
// (best) statistics of each total.
struct Mirror {
    // total names a career total; current and best are the statistic ids that receive the same
    // value, with kSet and kRaise respectively.
    int total, current, best;
};
// The id order differs between rows: time raced has current 38 and best 37, races have current 46
// and best 47. Neither id can be derived from the other.
constexpr Mirror kCommon[4] = {{GKelmorathRaceStats::kTimeRaced, 38, 37},
                               {GKelmorathRaceStats::kRaces, 46, 47},
                               {GKelmorathRaceStats::kTotalled, 99, 98},
                               {GKelmorathRaceStats::kWins, 44, 45}};
// By race mode 1 grip, 2 speed, 3 drag, 4 drift: races and wins.
constexpr Mirror kModeRaces[4] = {{GKelmorathRaceStats::kGripRaces, 109, 108},
                                  {GKelmorathRaceStats::kSpeedRaces, 111, 110},
                                  {GKelmorathRaceStats::kDragRaces, 113, 112},
                                  {GKelmorathRaceStats::kDriftRaces, 115, 114}};
// Indexed by race mode minus 1, like kModeRaces: mode 3 reads the third row, kDragWins with ids
// 121 and 120. The rows of both tables must keep this order.
constexpr Mirror kModeWins[4] = {{GKelmorathRaceStats::kGripWins, 117, 116},
                                 {GKelmorathRaceStats::kSpeedWins, 119, 118},
                                 {GKelmorathRaceStats::kDragWins, 121, 120},
                                 {GKelmorathRaceStats::kDriftWins, 123, 122}};

// Front-end data values the keeper reads.
constexpr int kRaceTypeItem = 3014, kSplitScreenItem = 3035, kOnlineItem = 3036, kPracticeItem = 3050;
constexpr int kFrontEndRaceModeItem = 3057, kCurrentCarItem = 6002;

// Searches in slot order, so with two local players only the one in the lower slot is recorded.
// Gives null without a race or a local racer.
const GRacerInfo* FirstLocalPlayerRacer() {
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr) return nullptr;
    for (int i = 0; i < race->GetRacerCount(); ++i)
        if (race->Slot(i).GetIsLocalPlayer()) return &race->Slot(i);
    return nullptr;
}

} // namespace

// A keeper made once kMaxKeepers are registered is left out without notice: it exists but gets no
// updates.
IGameplayStats::IGameplayStats() {
    if (int(Keepers().size()) < kMaxKeepers) Keepers().push_back(this);
}

// Also correct for a keeper that was never registered, since remove then finds nothing and the
// erased range is empty.
IGameplayStats::~IGameplayStats() {
    auto& k = Keepers();
    k.erase(std::remove(k.begin(), k.end(), this), k.end());
}

void IGameplayStats::UpdateAll(int when) {
    if (RaceWorldService::Get().IsBootToRace()) return;
    // Walks a copy, so a keeper that registers or unregisters another during Update cannot
    // invalidate the loop. The copy holds plain pointers, so every keeper in it must stay alive
    // until the walk ends.
    const std::vector<IGameplayStats*> keepers = Keepers();
    for (IGameplayStats* k : keepers)
        k->Update(when);
}

int IGameplayStats::Count() {
    return int(Keepers().size());
}

// Values of when other than 0 and 1 do nothing.
void GKelmorathRaceStats::Update(int when) {
    if (when == 0) {
        GStats stats;
        if (CanRecordStats()) {
            stats.IncrementStat(kRankedRaces, 1.0f);
            RecordLeaderboardEvent(stats, false);
        }
        if (OnlineActive()) {
            stats.IncrementStat(kRaceStart, 1.0f);
            // Counted in advance, so a player who leaves before the finish update keeps it.
            // RecordRacerFinish subtracts it again, which makes the two places a pair that must
            // change together.
            stats.IncrementStat(kDnf, 1.0f); // a finish takes it back
            if (CanRecordStats()) stats.IncrementStat(kOnlineRankedGames, 1.0f);
        }
        stats.Submit();
        LogRaceStart();
    } else if (when == 1) {
        const GRacerInfo* racer = FirstLocalPlayerRacer();
        // Without a local racer nothing is recorded for the finish, telemetry included.
        if (racer == nullptr) return;
        RecordRacerFinish(*racer);
        const GKelmorathGame* game = GKelmorathGame::Get();
        const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
        // Career totals need a current hub that is a career hub; the blueprint's statistics are
        // recorded with or without one.
        if (hub != nullptr && hub->IsCareer()) RecordCareerStats(racer->opponent);
        RecordBlueprintStats(*racer);
    }
}

// Adds 1 to a leaderboard named by a suffix of hub and race index in hex: hub 0x605EDDD2 with
// index 10 gives "605EDDD2_A". Races and wins use the same suffix, so a won race appears under
// both statistics. Does nothing without a current hub.
void GKelmorathRaceStats::RecordLeaderboardEvent(GStats& stats, bool won) {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    const GRaceStatus* race = GRaceStatus::Get();
    const GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    if (hub == nullptr) return;
    const uint32_t n = hub->FindRaceIndex(parameters != nullptr ? parameters->GetCollectionKey() : 0u);
    char suffix[64];
    if ((GameplayAttrib::Read<uint32_t>(hub, GHub::kFlags) & kCustomHubFlag) != 0) {
        char owner[32] = {};
        // A custom hub whose owner cannot be found is not recorded at all, rather than falling
        // back to the hub key.
        if (!RaceStatsServicesService::Get().GetCustomHubOwner(hub->GetCollectionKey(), owner, sizeof owner))
            return;
        // Guarantees an end to the text whatever the service wrote. At most 31 characters of
        // owner, an underscore and 8 hex digits then fit the 64-byte suffix.
        owner[sizeof owner - 1] = '\0';
        std::snprintf(suffix, sizeof suffix, "%s_%X", owner, unsigned(n));
        stats.Record(won ? kCustomHubWins : kCustomHubRaces, 1.0f, GStats::kAdd, suffix);
        return;
    }
    std::snprintf(suffix, sizeof suffix, "%X_%X", unsigned(hub->GetCollectionKey()), unsigned(n));
    stats.Record(won ? kHubWins : kHubRaces, 1.0f, GStats::kAdd, suffix);
}

const char* GKelmorathRaceStats::RaceCode() {
    return RaceEventCode(RaceTypeToRaceKind(RaceWorldService::Get().GetDataValue(kRaceTypeItem)));
}

void GKelmorathRaceStats::LogRaceNumber(const char* category, const char* code) {
    const GRaceStatus* race = GRaceStatus::Get();
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(race != nullptr ? race->GetRaceNumber() : 0u));
    RaceStatsServicesService::Get().LogTelemetry(category, code, text);
}

// Kinds 8 and 9 share one code, and each kind without a case, such as 3 or an unknown value, is
// reported as "GRIP".
const char* GKelmorathRaceStats::RaceEventCode(int raceKind) {
    switch (raceKind) {
    case 1:
        return "SPCG";
    case 2:
        return "TPSP";
    case 4:
        return "GRSS";
    case 5:
        return "GRTA";
    case 6:
        return "DRAG";
    case 7:
        return "DGWH";
    case 8:
    case 9:
        return "DFSL";
    case 10:
        return "DFTA";
    default:
        return "GRIP";
    }
}

// Online wins over split screen, split screen over practice, and "SOLO" is what remains. The
// online race number is logged before the hub check, so it is sent even when no hub is current;
// the category entry needs the hub for its track.
void GKelmorathRaceStats::LogRaceStart() {
    RaceWorld& world = RaceWorldService::Get();
    const char* code = RaceCode();
    const bool online = world.GetDataValue(kOnlineItem) != 0;
    if (online) LogRaceNumber("OSTT", code);
    const char* category = online                                      ? "MULT"
                           : world.GetDataValue(kSplitScreenItem) == 1 ? "SSCR"
                           : world.GetDataValue(kPracticeItem) == 1    ? "PRAC"
                                                                       : "SOLO";
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    if (hub == nullptr) return;
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(GameplayAttrib::Read<uint32_t>(hub, GHub::kTrack)));
    RaceStatsServicesService::Get().LogTelemetry(category, code, text);
}

void GKelmorathRaceStats::LogDrivingOptions() {
    RaceWorld& world = RaceWorldService::Get();
    RaceStatsServices& out = RaceStatsServicesService::Get();
    const auto yesNo = [](bool on) { return on ? "yes" : "no"; };
    const auto option = [&](int item) { return world.GetDataValue(item) != 0; };
    // By the front end's race mode: the first option and the two assists.
    struct ModeOptions {
        const char* event;
        int first, second, third;
    };
    // Indexed by mode minus 1. Mode 3 logs item 5113 under "CLU ", then 5114 as "TRAC" and 5115 as
    // "ELEC". A mode outside 1 to 4 logs "no" for all three.
    static constexpr ModeOptions kByMode[4] = {{"MANU", 5102, 5105, 5106},
                                               {"MANU", 5107, 5109, 5110},
                                               {"CLU ", 5113, 5114, 5115},
                                               {"MANU", 5116, 5118, 5119}};
    const int mode = world.GetDataValue(kFrontEndRaceModeItem);
    bool second = false, third = false;
    if (mode >= 1 && mode <= 4) {
        const ModeOptions& m = kByMode[mode - 1];
        out.LogTelemetry("OPTN", m.event, yesNo(option(m.first)));
        second = option(m.second);
        third = option(m.third);
    } else {
        out.LogTelemetry("OPTN", "MANU", "no");
    }
    out.LogTelemetry("OPTN", "TRAC", yesNo(second));
    out.LogTelemetry("OPTN", "ELEC", yesNo(third));
    out.LogTelemetry("OPTN", "BSLN", yesNo(option(5045)));
    out.LogTelemetry("OPTN", "ARWS", yesNo(option(5046)));
    char camera[16];
    std::snprintf(camera, sizeof camera, "%X", unsigned(world.GetDataValue(5038)));
    out.LogTelemetry("OPTN", "CAM ", camera);
}

// Stores figures for the active blueprint of the current car. Leaves without storing anything when
// there is no such blueprint, no heat result, no race status or no known race mode.
void GKelmorathRaceStats::RecordBlueprintStats(const GRacerInfo& racer) {
    RaceStatsServices& services = RaceStatsServicesService::Get();
    const int car = RaceWorldService::Get().GetDataValue(kCurrentCarItem);
    int slot = 0;
    if (!services.GetActiveBlueprint(car, slot)) return;
    GEvent* event = GEvent::Get();
    // At heat value 2 the overall result is read instead of that heat's own; RecordCareerStats
    // makes the same choice.
    const GHeatResult* result =
        event != nullptr && racer.opponent != nullptr
            ? event->GetRacerHeatResult(racer.opponent,
                                        event->GetHeat() == 2 ? GEvent::kOverall : event->GetHeat())
            : nullptr;
    const GRaceStatus* race = GRaceStatus::Get();
    if (result == nullptr || race == nullptr) return;
    // Set for an opponent of rating tier 4 outside online races. A first place is then not passed
    // on as a win, but the flag goes along with the figures.
    const bool flag = racer.opponent != nullptr &&
                      RaceWorldService::Get().GetOpponentRatingTier(racer.opponent->GetKey()) == 4 &&
                      !OnlineActive();
    const bool won = result->place == 1 && !flag;
    // Factors from metres per second to miles per hour and from metres to feet: 3000 m in 60 s
    // averages 50 m/s, stored as about 111.85.
    constexpr float kMph = 2.23699f, kFeet = 3.2808f;
    const float time = racer.GetRaceTime();
    const float average = time > 0.0f ? racer.distanceDriven / time : 0.0f;
    // Starts at zero because modes 1 and 4 fill only the first two values; the meaning of each
    // place depends on the mode passed with it.
    float values[4] = {};
    const int mode = race->GetCurrentRaceMode();
    switch (mode) {
    case 1:
        values[0] = racer.time0To60;
        values[1] = racer.time0To100;
        break;
    case 2:
        values[0] = average * kMph;
        values[1] = racer.results.topSpeed * kMph;
        values[2] = racer.time0To100;
        values[3] = racer.time70To150;
        break;
    case 3:
        values[0] = racer.time60Ft;
        values[1] = racer.timeQuarterMile;
        values[2] = racer.results.topSpeed * kMph;
        values[3] = racer.results.wheelieDistance * kFeet;
        break;
    case 4: {
        // Counts the innermost entries over all passes and sections: sections holding 3, 2 and 4
        // entries give 9.
        values[0] = result->score;
        int drifts = 0;
        for (const auto& pass : racer.drift.Sections())
            for (const auto& section : pass.second)
                drifts += int(section.second.size());
        values[1] = float(drifts);
        break;
    }
    default:
        return;
    }
    services.SetBlueprintStats(mode, car, slot, won, flag, values);
}

void GKelmorathRaceStats::RecordRacerFinish(const GRacerInfo& racer) {
    GStats stats;
    const bool won = racer.place == 1;
    RaceStatsServices& telemetry = RaceStatsServicesService::Get();
    if (CanRecordStats()) {
        telemetry.LogTelemetry("CARS", "USE ", racer.opponent != nullptr ? racer.opponent->GetCarName() : "");
        if (won) telemetry.LogTelemetry("CARS", "WINS", "");
        if (racer.TestFinishReason(0x2A)) telemetry.LogTelemetry("CARS", "TOTL", "");
        if (won) {
            stats.IncrementStat(kRankedWins, 1.0f);
            stats.IncrementStat(kRankedWinStreak, 1.0f);
            RecordLeaderboardEvent(stats, true);
        } else {
            // A loss stores 0 instead of adding, which ends the streak; the online streak below
            // works the same way but only for online races.
            stats.StoreStat(kRankedWinStreak, 0.0f);
        }
    }
    if (OnlineActive()) {
        RefreshOnlineSkill();
        // A racer that did not finish keeps the start's count.
        if (!racer.TestFinishReason(0x0A)) stats.Record(kDnf, 1.0f, GStats::kTakeBack);
        stats.IncrementStat(kRaceFinish, 1.0f);
        stats.IncrementStat(kTimeOnline, racer.GetRaceTime());
        if (CanRecordStats()) {
            // An online win that may be recorded counts here in addition to the ranked win and
            // streak above.
            if (won) {
                stats.IncrementStat(kOnlineRankedWins, 1.0f);
                stats.IncrementStat(kOnlineWinStreak, 1.0f);
            } else {
                stats.StoreStat(kOnlineWinStreak, 0.0f);
            }
        }
        LogRaceNumber("OFIN", RaceCode());
    }
    LogDrivingOptions();
    stats.RaiseStat(kTopSpeed, racer.results.topSpeed);
    stats.RaiseStat(kQuarterMile, racer.timeQuarterMile);
    stats.RaiseStat(kZeroToSixty, racer.time0To60);
    stats.Submit();
}

// Fills out in slot order and returns the number written, at most capacity. Racers without a human
// opponent take an entry too, with human false and ownerId 0.
int GKelmorathRaceStats::CollectSkillRacers(OnlineSkillRacer* out, int capacity) {
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || out == nullptr) return 0;
    int n = 0;
    for (int i = 0; i < race->GetRacerCount() && n < capacity; ++i) {
        const GRacerInfo& r = race->Slot(i);
        const GIHumanOpponent* human = QueryOpponent<GIHumanOpponent>(r.opponent);
        OnlineSkillRacer& s = out[n++];
        s = OnlineSkillRacer{};
        s.human = human != nullptr;
        // A user id of -1 means no online identity; it must be caught before the cast to unsigned,
        // which would turn it into a huge ownerId.
        s.onlineIdentity = human != nullptr && human->GetOnlineUserId() != -1;
        s.ownerId = s.onlineIdentity ? uint64_t(human->GetOnlineUserId()) : 0u;
        s.finishReason = r.results.finishReason;
        s.ranking = r.place;
    }
    return n;
}

void GKelmorathRaceStats::RefreshOnlineSkill() {
    OnlineSkillRacer racers[GRaceStatus::kMaxRacers];
    // The racers are collected while the arguments are evaluated, so the array is filled before
    // Create runs. Only the returned number of entries is meaningful.
    OnlineSkillLevel::Create(racers, CollectSkillRacers(racers, GRaceStatus::kMaxRacers));
}

void GKelmorathRaceStats::RecordCareerStats(const GOpponent* opponent) {
    GEvent* event = GEvent::Get();
    if (opponent == nullptr || event == nullptr) return;
    const int heat = event->GetHeat() == 2 ? GEvent::kOverall : event->GetHeat();
    const GHeatResult* r = event->GetRacerHeatResult(opponent, heat);
    if (r == nullptr) return;
    CareerStatTotals& totals = CareerStatTotalsService::Get();
    totals.AddStat(kTimeRaced, r->raceTime);
    const bool won = r->place == 1;
    // Checked on each call, win or lose, and not held back until the last heat as the race counts
    // of modes 3 and 4 are.
    if (opponent->GetDamageState() == 4) totals.AddStat(kTotalled, 1.0f);
    const GRaceStatus* race = GRaceStatus::Get();
    const int mode = race != nullptr ? race->GetCurrentRaceMode() : 0;
    const bool lastHeat = event->GetHeat() == event->GetHeatCount() - 1;
    // Modes 1 and 2 count every heat as a race, modes 3 and 4 only the last one. With a heat count
    // of 3, a drag event adds nothing at heats 0 and 1 and one race at heat 2, where the win is
    // judged by the overall place.
    if (mode >= 1 && mode <= 4 && (mode <= 2 || lastHeat)) {
        totals.AddStat(kRaces, 1.0f);
        totals.AddStat(kModeRaces[mode - 1].total, 1.0f);
        if (won) {
            totals.AddStat(kWins, 1.0f);
            totals.AddStat(kModeWins[mode - 1].total, 1.0f);
        }
    }
    // The mirrors go onto the update list directly; offline the list is
    // only emptied.
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    // Must follow the additions above, since it sends the totals as they stand now and not the
    // change made by this race.
    for (const Mirror& m : kCommon)
        list.Add(m.current, totals.GetStat(m.total), nullptr, GStats::kSet, 0, 1, "");
    for (const Mirror& m : kCommon)
        list.Add(m.best, totals.GetStat(m.total), nullptr, GStats::kRaise, 0, 1, "");
    // Only the current mode's totals are sent. In modes 3 and 4 this also happens before the last
    // heat, repeating unchanged values, which set and raise tolerate where an add would count
    // twice.
    if (mode >= 1 && mode <= 4) {
        for (const Mirror* m : {&kModeRaces[mode - 1], &kModeWins[mode - 1]}) {
            list.Add(m->current, totals.GetStat(m->total), nullptr, GStats::kSet, 0, 1, "");
            list.Add(m->best, totals.GetStat(m->total), nullptr, GStats::kRaise, 0, 1, "");
        }
    }
    list.Submit();
}

void RaceWorld::UpdateStatistics(int when) {
    IGameplayStats::UpdateAll(when);
}

// The event number is handed on as when, so 0 and 1 must keep the meaning of start and finish here
// as well.
void HubServices::NotifyStatisticsKeepers(int event) {
    IGameplayStats::UpdateAll(event);
}
