#pragma once
// The online statistics commands of the online screens: a user's statistics,
// a blueprint's statistics, a hub's best friend and a hub's or creators'
// leaderboard; and the career statistics sent to the online service. Each
// command owns its request object (made on its first Execute, freed with the
// command) and listens to it: success and failure both call the completion
// callback when one was given; failure marks the command failed (state 4)
// unless it was cancelled.
#include "frontend/dal/DALInterface.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"

#include <cstdint>
#include <memory>

namespace DALOnlineStats {

constexpr int32_t kStateRunning = 2;
constexpr int32_t kStateFailed = 4;
// The owner of the title-wide blueprint statistics.
constexpr uint64_t kBlueprintOwner = 1862008;
constexpr int32_t kBlueprintOwnerType = 11;
constexpr int32_t kUserOwnerType = 1;
// The text shown where a row names no car or no text.
constexpr uint32_t kNoTextLabel = 0xB33CC978;

class StatsCommand;
using Completion = void (*)(void* context, StatsCommand* command);

class StatsCommand : public DLCommandObject {
public:
    explicit StatsCommand(Completion completion, void* context)
        : mCompletion(completion), mContext(context) {}

protected:
    // Both ends of a request; the failure also marks the state.
    void Succeeded();
    void Failed();
    // Starts the request unless it runs; whether it runs now.
    bool StartOnce(void (*start)(StatsCommand*));

private:
    Completion mCompletion;
    void* mContext;
};

// The statistics of a user: values of 100, 146, 164, 147, 172, 145, 173, 124
// in that order, a negative one raised to 0.
class GetUserStatsCommand : public StatsCommand, private IRVarRetrieveListener {
public:
    GetUserStatsCommand(uint32_t ownerLow, uint32_t ownerHigh, Completion completion = nullptr,
                        void* context = nullptr);
    bool Execute() override;
    void Cancel() override;
    float mValues[8] = {};
    const RVarRetriever* GetRetriever() const { return mRetriever.get(); }

private:
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;
    uint64_t mOwner;
    std::unique_ptr<RVarRetriever> mRetriever;
};

// The statistics of a blueprint (128-143 qualified with its GUID, kept under
// the title's owner): values and texts, 141 before 140.
class GetBlueprintStatsCommand : public StatsCommand, private IRVarRetrieveListener {
public:
    explicit GetBlueprintStatsCommand(const char* guid, Completion completion = nullptr,
                                      void* context = nullptr);
    bool Execute() override;
    void Cancel() override;
    float mValues[16] = {};
    char mTexts[16][RVarRetriever::kTextSize] = {};
    const RVarRetriever* GetRetriever() const { return mRetriever.get(); }

private:
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;
    char mGuid[21] = {};
    std::unique_ptr<RVarRetriever> mRetriever;
};

// A hub's best score among the player's buddies.
class GetHubTopFriendCommand : public StatsCommand, private IRVarRankListener {
public:
    explicit GetHubTopFriendCommand(uint32_t hubKey, Completion completion = nullptr,
                                    void* context = nullptr);
    bool Execute() override;
    // The first row's name and value, or the value of the row with a name
    // (0 when there is none).
    const char* GetFirstName() const;
    float GetFirstValue() const;
    float GetValueOf(const char* name) const;
    char mGuid[21] = {};
    bool mCustom = false;
    const RVarRanker* GetRanker() const { return mRanker.get(); }

private:
    void OnRanked(RVarRanker* ranker) override;
    void OnRankFailed(RVarRanker* ranker, int code) override;
    uint32_t mHubKey;
    std::unique_ptr<RVarRanker> mRanker;
};

// A leaderboard with its rows' statistics: of a hub (the whole hub, event -1,
// or one event), or of the blueprint creators (types 2-5 by discipline, any
// other overall).
class GetHubLeaderboardDataCommand : public StatsCommand, private IRVarRankWithStatsListener {
public:
    GetHubLeaderboardDataCommand(uint32_t hubKey, int eventIndex, int period, int kind, int rows,
                                 Completion completion = nullptr, void* context = nullptr);
    GetHubLeaderboardDataCommand(int creatorType, int period, int kind, Completion completion = nullptr,
                                 void* context = nullptr);
    bool Execute() override;

    int GetRowCount() const;
    const char* GetName(int row) const;
    int GetRank(int row) const;
    float GetValue(int row) const;
    uint64_t GetOwner(int row) const;
    // The language text of the row's metadata "c" (0xB33CC978 when absent),
    // and its text "t" (the text of 0xB33CC978 when empty), cut to size.
    bool GetCarText(int row, char* buffer, int size) const;
    bool GetRowText(int row, char* buffer, int size) const;
    // The row's metadata value "e<n>"; 0 outside the whole-hub board.
    int GetNumberedValue(int row, int n) const;
    // Races and wins of the event by the row's owner (0 for the whole hub),
    // and the win percentage (0 without races).
    float GetRaced(int row) const;
    float GetWon(int row) const;
    float GetWinPercent(int row) const;
    // The creator board's wins and races of the row's owner.
    float GetCreatorWins(int row) const;
    float GetCreatorRaces(int row) const;

    bool IsCreatorMode() const { return mCreatorMode; }
    bool IsCustomHub() const { return mCustom; }
    const RVarRankerWithStats* GetBoard() const { return mBoard.get(); }
    RVarRankerWithStats* GetBoard() { return mBoard.get(); }

private:
    void OnRankedWithStats(RVarRankerWithStats* board) override;
    void OnRankWithStatsFailed(RVarRankerWithStats* board) override;
    void Start();
    const RVarRankRow* Row(int row) const;
    const RVarRetriever* Stats(int row) const;

    bool mCreatorMode;
    uint32_t mHubKey = 0;
    int mEventIndex = -1;
    int mCreatorType = 0;
    int mPeriod;
    int mKind;
    int mRows = 4; // ranked rows on each side of the player
    bool mCustom = false;
    char mGuid[21] = {};
    std::unique_ptr<RVarRankerWithStats> mBoard;
};

// The career's winnings and repair costs as online statistics (103 and 105,
// added to the player's own, submitted at once).
class SendRVarCareerWinnings : public DLCommandObject {
public:
    explicit SendRVarCareerWinnings(int32_t amount) : mAmount(amount) {}
    bool Execute() override;
    int32_t mAmount;
};
class SendRVarCareerRepairCosts : public DLCommandObject {
public:
    explicit SendRVarCareerRepairCosts(int32_t amount) : mAmount(amount) {}
    bool Execute() override;
    int32_t mAmount;
};

} // namespace DALOnlineStats

// Installs the data layer's answers to gameplay: the career game's front-end
// data (the career car, the hub cars, the first-day flow) and the queue of
// online statistic updates the race progress sends.
void InstallGameplayDataAccess();
