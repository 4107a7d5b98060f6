#pragma once
// The matchmaking of an online race: a front-end request (a quick match in a
// hub, a freestyle quick match, hosting a custom race day) becomes a joined
// peer game with its hub data applied. The player's skill statistics are
// read, the play-now options built from the options text plus values set
// here, the play-now service asked first for an existing game and then for
// a new one, the named game joined, the hub data sent, and every outcome
// reported to the front end. Ten states, exactly one current.
#include "online/matchmaking/playnow/PlayNowOptions.h"
#include "online/matchmaking/playnow/PlayNowSession.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/race/OnlinePlayHooks.h"

#include "core/Service.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The front end's listener (one at a time).
class OnlineMatchmakingEventListener {
public:
    virtual ~OnlineMatchmakingEventListener() = default;
    virtual void OnMatchmakingStatus(int status) = 0;
    virtual void OnCreatingGame() = 0;
    virtual void OnGameJoining() = 0;
    virtual void OnHubDataReceived(int32_t hubId, int custom) = 0;
    virtual void OnMatchmakingCancelled() = 0;
};

// Status codes: all but 10 and 11 end the search.
enum OnlineMatchmakingStatus : int {
    kMatchmakingSearchEnded = 1,
    kMatchmakingTimedOut = 2,
    kMatchmakingNoMatchCreating = 3,
    kMatchmakingStartFailed = 4,
    kMatchmakingJoinTimedOut = 5,
    kMatchmakingJoinFailed = 6,
    kMatchmakingNoServerCreating = 8,
    kMatchmakingStatsFailed = 10,
    kMatchmakingNoFreestyleMatch = 11,
};

// Statistic ids of the skill and the disc.
inline constexpr uint32_t kStatSkill = 51;
inline constexpr uint32_t kStatDisc = 164;

// Reading statistics of the local player: the answer or the failure comes
// later from the service pump.
class OnlineStatsListener {
public:
    virtual ~OnlineStatsListener() = default;
    // The values of the ids asked for, in their order.
    virtual void OnStatsRetrieved(const float* values, int count) = 0;
    virtual void OnStatsFailed(int code) = 0;
};
class OnlineStatsRetriever {
public:
    virtual ~OnlineStatsRetriever() = default;
    virtual void Start(const uint32_t* ids, int count, OnlineStatsListener& listener) = 0;
    virtual void Cancel() = 0;
};
// Makes a retriever for the local player (null: none can be had).
using OnlineStatsRetrieverFactory = std::unique_ptr<OnlineStatsRetriever> (*)();
// The ranking service's retriever of the logged-in user's statistics.
std::unique_ptr<OnlineStatsRetriever> MakeRankingStatsRetriever();

// The services the matchmaking drives: the play-now session and the game
// manager's join.
class OnlineMatchmakingLink {
public:
    virtual ~OnlineMatchmakingLink() = default;
    virtual void StartPlayNow(const Zorv::PlayNowOptions& /*options*/) {}
    virtual void CancelPlayNow() {}
    virtual void JoinGame(int32_t /*lobbyId*/, int32_t /*gameId*/) {}
};

// What the matchmaking reads of the career: OnlineMatchmakingCareer
// (online/play/race/OnlinePlayHooks.h), which gameplay answers.

// The request the Idle state's start operations set.
struct OnlineMatchmakingRequest {
    uint8_t gameKind = 1;
    uint8_t secondOption = 1;
    uint8_t thirdOption = 1;
    bool freestyleQuickMatch = false;
    bool customHost = false;
    int32_t hubId = -1;
    int32_t customHubSlot = 0;
    uint32_t customOptionValue = 0;
    uint32_t fourthOption = 0;
    int32_t skill = 1500;
    int32_t disc = 0;
};

// The three kinds of options the states build.
enum class OnlineMatchmakingVariant { ExistingGame, MatchAndCreateNewGame, CreateNewCustomMatchGame };

// The game protocol version both ends must share: the version text and the
// peer messages' protocol value, "%s+%x".
std::string MatchmakingProtocolVersion();

// The sample options text: version 0, the header statements, the filters
// "game_type" and "matchmaking_state" (values 0 and 1) and the integer
// preferences "skill" and "player_disc", each matched against the game
// attribute of its name. False when the writer fails.
bool WriteSampleMatchmakingOptions(std::string& out);

// The play-now options of a search, built from the options text in the
// order the service reads them. Rules the text lacks are skipped.
class OnlineMatchmakingOptions {
public:
    OnlineMatchmakingOptions(OnlineMatchmakingVariant variant, const char* text, size_t length,
                             const OnlineMatchmakingRequest& request);
    Zorv::PlayNowOptions* Options() { return options_.get(); }
    const std::vector<std::string>& HubLabels() const { return labels_; }

private:
    std::unique_ptr<Zorv::PlayNowOptions> options_;
    std::vector<std::string> labels_;
};

class OnlineMatchmakingManager final : public Zorv::PlayNowListener {
public:
    enum StateIndex : int {
        kIdle,
        kGetStats,
        kFindExistingGame,
        kFindExistingGameStarted,
        kMatchPlayersAndCreateGame,
        kMatchPlayersAndCreateGameStarted,
        kJoinGame,
        kHubData,
        kCancelling,
        kWaitingForInput,
        kStateCount
    };
    static constexpr const char* kOptionsPath = "ONLINE\\PLAYNOWCONFIG.TXT";

    // Loads the options text (terminated after its last byte) and enters
    // Idle.
    OnlineMatchmakingManager(OnlineMatchmakingLink& link, OnlineStatsRetrieverFactory stats);
    ~OnlineMatchmakingManager() override;
    OnlineMatchmakingManager(const OnlineMatchmakingManager&) = delete;
    OnlineMatchmakingManager& operator=(const OnlineMatchmakingManager&) = delete;
    // The options text given instead of the file's (tests, tools).
    void SetOptionsText(const char* text, size_t length);
    const std::string& OptionsText() const { return text_; }

    // The front end's commands.
    void StartQuickMatchFreestyle(uint8_t gameKind);
    void StartQuickMatch(int32_t hubId);
    void StartCustomRaceDayMultiplayerHub(uint8_t gameKind, int32_t slot, uint32_t value, uint8_t second,
                                          uint32_t fourth, uint8_t third);
    void ContinueSearchQuickMatchFreestyle();
    void CancelQuickMatch();

    // The play-now service's notices.
    void OnPlayNowStarted(int32_t error) override;
    void OnPlayNowFinished(int32_t error, int32_t result, const Zorv::AttributeMap* attributes) override;
    void OnPlayNowJoinGame(int32_t lobbyId, int32_t gameId, const Zorv::AttributeMap* attributes,
                           float fit) override;
    // The game manager's, and the other parts'.
    void OnGameJoined(int32_t code, int32_t extra);
    void OnCustomHubDataApplied(int value);
    void OnFreestyleHubDataApplied(uint32_t hubId);
    void OnGameLost();

    bool SetMatchmakingListener(OnlineMatchmakingEventListener* listener);
    OnlineMatchmakingEventListener* MatchmakingListener() const { return listener_; }
    void ClearMatchmakingListener(OnlineMatchmakingEventListener* listener);

    int CurrentState() const { return current_; }
    const OnlineMatchmakingRequest& Request() const { return request_; }
    // The options of the search under way (null outside the searching states).
    Zorv::PlayNowOptions* SearchOptions() { return search_ != nullptr ? search_->Options() : nullptr; }

private:
    class StatsListener;
    friend class StatsListener;
    void GoTo(int state, int argument = 0);
    void Enter(int argument);
    void Exit();
    void Status(int code);
    void StartSearch(OnlineMatchmakingVariant variant, int started);
    void StatsRetrieved(const float* values, int count);
    void StatsFailed();

    OnlineMatchmakingLink& link_;
    OnlineStatsRetrieverFactory makeStats_;
    OnlineMatchmakingEventListener* listener_ = nullptr;
    OnlineMatchmakingRequest request_;
    std::string text_;
    int current_ = kIdle;
    bool cancelRequested_ = false;
    std::unique_ptr<OnlineMatchmakingOptions> search_;
    std::unique_ptr<OnlineStatsRetriever> stats_;
    // A retriever whose state was left, kept until it can no longer be
    // inside its own call.
    std::unique_ptr<OnlineStatsRetriever> retired_;
    std::unique_ptr<StatsListener> statsListener_;
};

OnlineMatchmakingManager* GetOnlineMatchmakingManager();
void SetOnlineMatchmakingManager(OnlineMatchmakingManager* manager);
