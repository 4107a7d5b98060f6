/*
 * Fetches online statistics and leaderboards for the online screens, sends career and
 * race-progress statistics, and lets gameplay reach the data layer. A fetch command's Execute goes
 * through StartOnce, which marks it running and issues the request; the answer comes back through
 * a private listener method, which ends in Succeeded or Failed. Results can be read from the
 * command after that, through its value arrays or its row getters. A statistic is identified by a
 * number plus a formatted qualifier, so the getters must format the same qualifier that the
 * request used. Outgoing rows all pass through one shared update list, where they are added and
 * then submitted.
 */
#include "frontend/dal/DALOnlineStats.h"

#include "core/String.h"
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALGameHubs.h"
#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDayRecord.h"
#include "gameplay/RaceProgressTable.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace DALOnlineStats {
namespace {

constexpr uint32_t kHubKindCustom = 8;
// The position here is also the position in mValues, so reordering this list changes what readers
// of mValues get.
constexpr int kGetUserStats[8] = {100, 146, 164, 147, 172, 145, 173, 124};

using DALGameHubs::FindHub;

// Whether a hub is a custom hub (the hub-type command with type 8), and the
// GUID of its race day.
bool CustomHubGuid(GHub* hub, char (&guid)[21]) {
    // The buffer is emptied first, so a missing hub leaves an empty GUID and not one from an
    // earlier call.
    guid[0] = '\0';
    if (hub == nullptr) return false;
    DALHubCommands::GetHubIsType type(hub->GetCollectionKey(), kHubKindCustom);
    type.Execute();
    Gameplay::GHubRecord record;
    hub->GetHubRecord(record);
    // The GUID is filled in for every hub that exists, custom or not; callers must go by the
    // returned flag, not by whether the text is empty. At most 20 characters fit beside the
    // terminator.
    StrCpyTruncate(guid, record.GetGUID(), int(sizeof(guid)));
    return type.mResult;
}

// The creator board's statistics by type: wins, races and the percentage it
// ranks by.
struct CreatorStats {
    int wins, races, percentage;
};
// Start uses this to choose what to request and the creator getters use it to choose what to read,
// so both agree on the numbers. Type 3, for example, gives wins 151, races 152 and percentage 175;
// a type outside 2-5 gives the overall set.
CreatorStats CreatorStatsOf(int type) {
    switch (type) {
    case 2:
        return {149, 150, 174};
    case 3:
        return {151, 152, 175};
    case 4:
        return {153, 154, 176};
    case 5:
        return {155, 156, 177};
    default:
        return {157, 158, 178};
    }
}

} // namespace

// mState is left as it is; only a failure or a cancel changes it here.
void StatsCommand::Succeeded() {
    if (mCompletion != nullptr) mCompletion(mContext, this);
}

void StatsCommand::Failed() {
    // A failure reported after a cancel must not turn the cancelled state into a failed one. The
    // completion still runs in that case, so it has to check the state.
    if (mState != kStateCancelled) mState = kStateFailed;
    if (mCompletion != nullptr) mCompletion(mContext, this);
}

// The state is set before start is called, so a failure reported from inside start is not
// overwritten and makes this return false. Calling it while a request runs issues no second one
// and returns true.
bool StatsCommand::StartOnce(void (*start)(StatsCommand*)) {
    if (mState != kStateRunning) {
        mState = kStateRunning;
        start(this);
    }
    return mState == kStateRunning;
}

// --- user statistics

GetUserStatsCommand::GetUserStatsCommand(uint32_t ownerLow, uint32_t ownerHigh, Completion completion,
                                         void* context)
    : StatsCommand(completion, context), mOwner(uint64_t(ownerHigh) << 32 | ownerLow) {}

bool GetUserStatsCommand::Execute() {
    return StartOnce([](StatsCommand* base) {
        auto* self = static_cast<GetUserStatsCommand*>(base);
        // The retriever and its statistic list are built once; a later run sends the same list
        // again without adding the entries twice.
        if (self->mRetriever == nullptr) {
            // The listener base is private, so the conversion to it has to be made here, inside
            // the class; make_unique could not do it.
            self->mRetriever = std::make_unique<RVarRetriever>(10, static_cast<IRVarRetrieveListener*>(self),
                                                               self->mOwner, 1);
            for (int stat : kGetUserStats)
                if (stat < OnlineStats::kFirstDerived)
                    self->mRetriever->AddStat(stat, "");
                else
                    self->mRetriever->AddDerivedStat(stat, "");
        }
        self->mRetriever->Retrieve();
    });
}

// The state is written after the retriever's own cancel, so the command ends up cancelled even if
// that call reports a failure at once.
void GetUserStatsCommand::Cancel() {
    if (mRetriever != nullptr) mRetriever->Cancel();
    mState = kStateCancelled;
}

void GetUserStatsCommand::OnStatsRetrieved(RVarRetriever* r) {
    for (int i = 0; i < 8; ++i) {
        const int stat = kGetUserStats[i];
        // Plain and derived statistics are read through different calls, so this test must match
        // the one that added them in Execute.
        const float v = stat < OnlineStats::kFirstDerived ? r->GetStatValue(mOwner, stat, "")
                                                          : r->GetDerivedStatValue(mOwner, stat, "");
        mValues[i] = std::max(v, 0.0f);
    }
    // Called after the loop so that the completion finds all eight values filled in.
    Succeeded();
}

void GetUserStatsCommand::OnStatsFailed(RVarRetriever*) {
    Failed();
}

// --- blueprint statistics

GetBlueprintStatsCommand::GetBlueprintStatsCommand(const char* guid, Completion completion, void* context)
    : StatsCommand(completion, context) {
    // The command keeps its own copy because the GUID is needed again when the answer arrives, by
    // which time the caller's text may be gone.
    StrCpyTruncate(mGuid, guid, int(sizeof(mGuid)));
}

bool GetBlueprintStatsCommand::Execute() {
    return StartOnce([](StatsCommand* base) {
        auto* self = static_cast<GetBlueprintStatsCommand*>(base);
        if (self->mRetriever == nullptr) {
            self->mRetriever = std::make_unique<RVarRetriever>(16, static_cast<IRVarRetrieveListener*>(self),
                                                               kBlueprintOwner, kBlueprintOwnerType);
            // The 16 numbers are requested in plain order; only the reading side swaps two of
            // them.
            for (int stat = 128; stat <= 143; ++stat)
                self->mRetriever->AddStat(stat, "%s", self->mGuid);
        }
        self->mRetriever->Retrieve();
    });
}

void GetBlueprintStatsCommand::Cancel() {
    if (mRetriever != nullptr) mRetriever->Cancel();
    mState = kStateCancelled;
}

void GetBlueprintStatsCommand::OnStatsRetrieved(RVarRetriever* r) {
    for (int i = 0; i < 16; ++i) {
        // Slots 12 and 13 are swapped: slot 12 holds 141 and slot 13 holds 140. Every other slot i
        // holds 128 + i, so slot 14 holds 142.
        const int stat = i == 12 ? 141 : i == 13 ? 140 : 128 + i;
        mValues[i] = r->GetStatValue(kBlueprintOwner, stat, "%s", mGuid);
        StrCpyTruncate(mTexts[i], r->GetStatText(kBlueprintOwner, stat, "%s", mGuid), int(sizeof(mTexts[i])));
    }
    Succeeded();
}

void GetBlueprintStatsCommand::OnStatsFailed(RVarRetriever*) {
    Failed();
}

// --- a hub's best friend

GetHubTopFriendCommand::GetHubTopFriendCommand(uint32_t hubKey, Completion completion, void* context)
    : StatsCommand(completion, context), mHubKey(hubKey) {}

bool GetHubTopFriendCommand::Execute() {
    return StartOnce([](StatsCommand* base) {
        auto* self = static_cast<GetHubTopFriendCommand*>(base);
        if (self->mRanker == nullptr)
            self->mRanker = std::make_unique<RVarRanker>(static_cast<IRVarRankListener*>(self), 0);
        // The hub is looked up on each start, so the flag and GUID follow its present state. An
        // unknown hub counts as not custom and is ranked by its key.
        self->mCustom = CustomHubGuid(FindHub(self->mHubKey), self->mGuid);
        // A custom hub is ranked on statistic 75 under its GUID, any other on 73 under its key in
        // upper-case hex without prefix or leading zeros: key 0x0A2B becomes "A2B".
        if (self->mCustom)
            self->mRanker->Request(16, RVarRanker::kKindOwnerList, kUserOwnerType, 0, 75, "%s", self->mGuid);
        else
            self->mRanker->Request(16, RVarRanker::kKindOwnerList, kUserOwnerType, 0, 73, "%X",
                                   self->mHubKey);
    });
}

const char* GetHubTopFriendCommand::GetFirstName() const {
    const RVarRankRow* row = mRanker != nullptr ? mRanker->GetRow(0) : nullptr;
    return row != nullptr ? row->name : "";
}

// A 0 can mean no row or a real value of 0; GetRanker tells them apart.
float GetHubTopFriendCommand::GetFirstValue() const {
    const RVarRankRow* row = mRanker != nullptr ? mRanker->GetRow(0) : nullptr;
    return row != nullptr ? row->value : 0.0f;
}

float GetHubTopFriendCommand::GetValueOf(const char* name) const {
    const RVarRankRow* row = mRanker != nullptr ? mRanker->FindRowByName(name) : nullptr;
    return row != nullptr ? row->value : 0.0f;
}

void GetHubTopFriendCommand::OnRanked(RVarRanker*) {
    Succeeded();
}

void GetHubTopFriendCommand::OnRankFailed(RVarRanker*, int) {
    Failed();
}

// --- leaderboards

GetHubLeaderboardDataCommand::GetHubLeaderboardDataCommand(uint32_t hubKey, int eventIndex, int period,
                                                           int kind, int rows, Completion completion,
                                                           void* context)
    : StatsCommand(completion, context), mCreatorMode(false), mHubKey(hubKey), mEventIndex(eventIndex),
      mPeriod(period), mKind(kind), mRows(std::clamp(rows, 1, 16)) {}

GetHubLeaderboardDataCommand::GetHubLeaderboardDataCommand(int creatorType, int period, int kind,
                                                           Completion completion, void* context)
    : StatsCommand(completion, context), mCreatorMode(true), mCreatorType(creatorType), mPeriod(period),
      mKind(kind) {}

bool GetHubLeaderboardDataCommand::Execute() {
    return StartOnce([](StatsCommand* base) { static_cast<GetHubLeaderboardDataCommand*>(base)->Start(); });
}

void GetHubLeaderboardDataCommand::Start() {
    if (mBoard == nullptr)
        mBoard =
            std::make_unique<RVarRankerWithStats>(static_cast<IRVarRankWithStatsListener*>(this), mRows, 2);
    // Creator boards need no hub. They are ranked by a derived percentage, with wins and races
    // added as statistics for each row.
    if (mCreatorMode) {
        const CreatorStats s = CreatorStatsOf(mCreatorType);
        mBoard->AddStat(s.wins, "");
        mBoard->AddStat(s.races, "");
        mBoard->RequestDerived(mPeriod, mKind, kUserOwnerType, 0, s.percentage, "");
        return;
    }
    GHub* hub = FindHub(mHubKey);
    mCustom = CustomHubGuid(hub, mGuid);
    // The whole-hub board adds no statistics; its per-row numbers come from the row metadata that
    // GetNumberedValue reads.
    if (mEventIndex == -1) {
        if (mCustom)
            mBoard->Request(mPeriod, mKind, kUserOwnerType, 0, 75, "%s", mGuid);
        else
            mBoard->Request(mPeriod, mKind, kUserOwnerType, 0, 73, "%X", mHubKey);
        return;
    }
    // One event of a custom hub is qualified by GUID and event index in hex, so event 10 ends in
    // "_A". Statistic 79 counts races and 80 wins, as GetRaced and GetWon expect.
    if (mCustom) {
        mBoard->AddStat(79, "%s_%X", mGuid, mEventIndex);
        mBoard->AddStat(80, "%s_%X", mGuid, mEventIndex);
        if (hub != nullptr) hub->ResetCustomRaces();
        mBoard->Request(mPeriod, mKind, kUserOwnerType, 0, 76, "%s_%X", mGuid, mEventIndex);
        if (hub != nullptr) hub->ResetCustomRaces();
        GKelmorathGame* game = GKelmorathGame::Get();
        GHub* current = game != nullptr ? game->GetCurrentHub() : nullptr;
        // The current hub need not be the one found by key, so it is reset separately, and only
        // while the screens are in a state of type 8.
        if (current != nullptr && DALScreensService::Get().IsInStateOfType(8)) current->ResetCustomRaces();
        return;
    }
    // For other hubs 77 counts races and 78 wins, qualified by hub key and event: hub 0xAB12 with
    // event 11 gives "AB12_B".
    mBoard->AddStat(77, "%X_%X", mHubKey, mEventIndex);
    mBoard->AddStat(78, "%X_%X", mHubKey, mEventIndex);
    mBoard->Request(mPeriod, mKind, kUserOwnerType, 0, 74, "%X_%X", mHubKey, mEventIndex);
}

void GetHubLeaderboardDataCommand::OnRankedWithStats(RVarRankerWithStats*) {
    Succeeded();
}

void GetHubLeaderboardDataCommand::OnRankWithStatsFailed(RVarRankerWithStats*) {
    Failed();
}

int GetHubLeaderboardDataCommand::GetRowCount() const {
    return mBoard != nullptr ? mBoard->GetRanker().GetRowCount() : 0;
}

// The row getters rely on this null, which covers the time before the first Execute, to answer
// their empty defaults.
const RVarRankRow* GetHubLeaderboardDataCommand::Row(int row) const {
    return mBoard != nullptr ? mBoard->GetRanker().GetRow(row) : nullptr;
}

// The row is checked before its retriever is asked for, so a null result also covers a row that
// does not exist.
const RVarRetriever* GetHubLeaderboardDataCommand::Stats(int row) const {
    return mBoard != nullptr && Row(row) != nullptr ? mBoard->GetRetriever(row) : nullptr;
}

const char* GetHubLeaderboardDataCommand::GetName(int row) const {
    const RVarRankRow* r = Row(row);
    return r != nullptr ? r->name : "";
}

int GetHubLeaderboardDataCommand::GetRank(int row) const {
    const RVarRankRow* r = Row(row);
    return r != nullptr ? r->rank : 0;
}

float GetHubLeaderboardDataCommand::GetValue(int row) const {
    const RVarRankRow* r = Row(row);
    return r != nullptr ? r->value : 0.0f;
}

uint64_t GetHubLeaderboardDataCommand::GetOwner(int row) const {
    const RVarRankRow* r = Row(row);
    return r != nullptr ? r->OwnerId() : 0;
}

bool GetHubLeaderboardDataCommand::GetCarText(int row, char* buffer, int size) const {
    const RVarRankRow* r = Row(row);
    if (r == nullptr) return false;
    int key = 0;
    // The label is too large for a signed int and turns negative here; the cast back to uint32_t
    // below restores the same bits.
    if (!r->GetMetaDataInt("c", &key)) key = int(kNoTextLabel);
    return DALCopyText(buffer, size, uint32_t(key));
}

bool GetHubLeaderboardDataCommand::GetRowText(int row, char* buffer, int size) const {
    const RVarRankRow* r = Row(row);
    // The buffer is checked here because its first character is read below to detect an empty
    // text.
    if (r == nullptr || buffer == nullptr || size <= 0) return false;
    if (!r->GetMetaDataString("t", buffer, size) || buffer[0] == '\0')
        return DALCopyText(buffer, size, kNoTextLabel);
    return true;
}

int GetHubLeaderboardDataCommand::GetNumberedValue(int row, int n) const {
    const RVarRankRow* r = Row(row);
    if (r == nullptr || mCreatorMode || mEventIndex != -1) return 0;
    // Sixteen characters are enough for "e", the longest int with its sign, and the terminator; n
    // = 3 gives "e3".
    char name[16];
    std::snprintf(name, sizeof(name), "%s%d", "e", n);
    int value = 0;
    return r->GetMetaDataInt(name, &value) ? value : 0;
}

// The number and qualifier must match what Start added for this kind of hub; change them together.
// Creator and whole-hub boards have no such statistic and answer 0.
float GetHubLeaderboardDataCommand::GetRaced(int row) const {
    const RVarRetriever* s = Stats(row);
    if (s == nullptr || mCreatorMode || mEventIndex == -1) return 0.0f;
    const uint64_t owner = GetOwner(row);
    return mCustom ? s->GetStatValue(owner, 79, "%s_%X", mGuid, mEventIndex)
                   : s->GetStatValue(owner, 77, "%X_%X", mHubKey, mEventIndex);
}

float GetHubLeaderboardDataCommand::GetWon(int row) const {
    const RVarRetriever* s = Stats(row);
    if (s == nullptr || mCreatorMode || mEventIndex == -1) return 0.0f;
    const uint64_t owner = GetOwner(row);
    return mCustom ? s->GetStatValue(owner, 80, "%s_%X", mGuid, mEventIndex)
                   : s->GetStatValue(owner, 78, "%X_%X", mHubKey, mEventIndex);
}

float GetHubLeaderboardDataCommand::GetWinPercent(int row) const {
    const float raced = GetRaced(row);
    // The test avoids dividing by zero and also covers the boards where GetRaced answers 0. With
    // 12 races and 3 wins the result is 25.
    return raced == 0.0f ? 0.0f : GetWon(row) / raced * 100.0f;
}

float GetHubLeaderboardDataCommand::GetCreatorWins(int row) const {
    const RVarRetriever* s = Stats(row);
    return s != nullptr ? s->GetStatValue(GetOwner(row), CreatorStatsOf(mCreatorType).wins, "") : 0.0f;
}

float GetHubLeaderboardDataCommand::GetCreatorRaces(int row) const {
    const RVarRetriever* s = Stats(row);
    return s != nullptr ? s->GetStatValue(GetOwner(row), CreatorStatsOf(mCreatorType).races, "") : 0.0f;
}

// --- career statistics

bool SendRVarCareerWinnings::Execute() {
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    // The amount travels as a float, which holds whole numbers exactly up to 16,777,216; larger
    // ones may be rounded.
    list.Add(103, float(mAmount), nullptr, 3, 0, kUserOwnerType, "");
    list.Submit();
    return true;
}

bool SendRVarCareerRepairCosts::Execute() {
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    list.Add(105, float(mAmount), nullptr, 3, 0, kUserOwnerType, "");
    list.Submit();
    return true;
}

} // namespace DALOnlineStats

namespace {

// The career game's front-end data answered by the career layer.
class CareerFrontEndData final : public KelmorathFrontEndData {
public:
    int GetCareerCar() override {
        int car = -1;
        // The -1 stands for no car whenever the data layer does not answer the id, whatever it
        // left in the variable.
        return DALManager::Get().GetInt(6025, &car, -1, -1, -1) ? car : -1;
    }
    // The player number goes in as the first index of id 6002; SetHubCar must use the same
    // position to reach the same entry.
    int GetHubCar(int player) override {
        int car = -1;
        return DALManager::Get().GetInt(6002, &car, player, -1, -1) ? car : -1;
    }
    void SetHubCar(int player, int car) override { DALManager::Get().SetInt(6002, car, player, -1, -1); }
    void RunDDayFlowDone() override {
        DALCareerCommands::DDayFlowDone done;
        done.Execute();
    }
};

// Race progress's online statistic rows, qualified with the race's key text.
class RaceProgressStatUpdates final : public OnlineStatUpdates {
public:
    void Add(int statistic, float value, int kind, const char* key) override {
        // The key is passed as an argument and not as the format, so a percent sign in it stays
        // plain text. The row waits in the list until Submit is called.
        TheOnlineStatUpdateList().Add(statistic, value, nullptr, kind, 0, DALOnlineStats::kUserOwnerType,
                                      "%s", key);
    }
    void Submit() override { TheOnlineStatUpdateList().Submit(); }
};

} // namespace

void InstallGameplayDataAccess() {
    // The services are handed pointers, so these objects are static and outlive this call. Calling
    // it again installs the same two objects.
    static CareerFrontEndData career;
    static RaceProgressStatUpdates progress;
    KelmorathFrontEndDataService::Install(&career);
    OnlineStatUpdatesService::Install(&progress);
}
