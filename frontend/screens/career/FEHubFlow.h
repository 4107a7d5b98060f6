#pragma once
// The flow a player is in while standing in a hub: the hub menu (events,
// cars, options, leaving), the previews of the focused item, the car
// selection (debounced while the player scrolls), the start of the chosen
// event and the exit result handed to the hub root. It reads hub, career
// and event facts through the data-access layer and talks to the running
// hub activity through port messages on "Gameplay".
//
// The menu is shown by the hub screen (an animated tree menu over
// "FEHubOnline.fng"); every level the flow opens is also kept as the list
// of its item ids, which is what the screen shows.
//
// Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/screens/career/FEHubRewards.h"
#include "frontend/screens/career/FEHubScreen.h"
#include "frontend/screens/career/FEHubScreens.h"
#include "game/hermes/Hermes.h"
#include "online/play/stats/RVarRanker.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace FEHubStates {
inline constexpr int kComingUp = 0, kMenu = 1, kOptions = 2, kCarLevel = 3, kCarAction = 4, kEventList = 5,
                     kRaceCar = 6, kRaceOrPractice = 7, kBlueprint = 16, kLeaderboard = 19;
inline constexpr int kNoLeaderboard = 20, kTotalled = 25, kDamaged = 26, kNotCustomisable = 29,
                     kMustDominate = 33, kQuitCareerHub = 34, kLeaveHub = 35;
inline constexpr int kNextStep = 47, kPractice = 48, kPracticeCarOpening = 49, kPracticeCar = 50,
                     kMemcard = 51, kShadow = 53, kShadowOwn = 54, kProgress = 63;
// Arrival steps: the marker choice, the challenge car, the first-visit /
// won / dominated screen, the rank wait, the leave dialogs and the repairs.
inline constexpr int kMarkersComingUp = 10, kMarkerChoice = 11, kMarkerShown = 12, kRewardCarComingUp = 13,
                     kRewardCar = 14, kDominateComingUp = 17, kDominateShown = 18, kRankWait = 36,
                     kWonLeave = 38, kDominatedLeave = 39, kRepairComingUp = 61, kRepair = 62;
} // namespace FEHubStates

// One online rank request of the hub: an event's (kind 0) for the friends
// (scope 0) or everybody (scope 2), or the hub's (kind 1).
struct FEHubRankRequest {
    static constexpr int kNew = 0, kSent = 1, kAnswered = 2, kFailed = 3, kCancelled = 4;
    static constexpr int kRows = 16;
    int kind = 0, state = kNew, eventIndex = 0, scope = 0, stat = 0;
    std::unique_ptr<RVarRanker> ranker;
};

// What the rank answers give an event row and the hub.
struct FEHubEventRanks {
    static constexpr int kTextSize = 64;
    bool friends = false, world = false;
    int friendsBest = 0, ownOnlineScore = 0;
    char friendsBestScore[kTextSize] = {}, friendsBestName[kTextSize] = {};
    char worldBestScore[kTextSize] = {}, worldBestName[kTextSize] = {};
};

class FEHubStateManager : public FEStateManager, private IRVarRankListener {
public:
    static constexpr const char* kHubPackage = "FEHubOnline.fng";
    static constexpr int kPlayers = 2, kModeSlots = 5, kBackupSlot = 4, kNoMode = 5;
    // Exit results: leave the hub, quit the career hub, an event started,
    // the hub completed, leave with damaged cars.
    static constexpr int kExitLeave = 1, kExitQuit = 2, kExitEvent = 3, kExitComplete = 4, kExitDamaged = 6;
    // The car selection's debounce: 0.3 s in 1/4000 s ticks.
    static constexpr uint32_t kSelectionDelayTicks = 1200;

    FEHubStateManager(FEStateManager* parent, int entryValue);
    ~FEHubStateManager() override;

    // The flow of the hub the player is in; null outside a hub.
    static FEHubStateManager* Current();
    // The tick clock of the car selection's debounce (RealTimeTicks by
    // default; tests put their own).
    using Clock = uint32_t (*)();
    static void SetClock(Clock clock);

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnEvent(int event) override;
    void Finish() override;
    void OnExit() override;
    bool IsStateType(int type) override { return type == FEStateType_Hub; }
    void OnSelectionChanged(uintptr_t item) override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnBack() override;
    void OnButtonPressed1() override;
    void OnButtonPressed5() override;
    void OnLeft(uint32_t) override;
    void OnActivate() override;
    void Update() override { FlushCarSelections(false); }
    void ShowState() override;
    void OnSubStateChanged() override;

    // The port handlers.
    virtual void OnHubEventChanged(const Hermes::Message& message);
    virtual void OnHubEventChangedAcknowledge(const Hermes::Message&) {}
    virtual void OnHubCarChangedAcknowledge(const Hermes::Message&) {}
    virtual void OnHubEventLoad(const Hermes::Message& message);
    virtual void OnHubCarChanged(const Hermes::Message& message);

    virtual void BuildEventLevel(std::vector<uint32_t>& level);
    virtual void BuildCarLevel();
    virtual void RequestCarSelection(int32_t car, int player, bool immediately);
    virtual void ApplyCarSelection(int32_t car, int player, bool force);
    virtual void FlushCarSelections(bool force);
    virtual bool HasDamagedHubCar();
    // The stored damage of the player's car back onto the player's vehicle.
    virtual void RestoreCarDamage(int player);
    virtual void BuildHubMenu();
    // The next step after a visit or a race: one arrival screen, dialog or
    // reward choice at a time, then the hub menu at sub-state 0.
    virtual void ShowNextHubStep();
    virtual void RefreshScoreDisplay();
    // Payment 0 a free repair marker, 1 cash.
    virtual void RepairHighlightedCar(int payment);
    virtual void BuildCarActionLevel(int32_t car);
    virtual void OnCarSelected(int32_t) {}
    virtual void RefreshPrompts();
    virtual bool GetHubFlag1() const { return mFlag1; }
    virtual bool GetHubFlag2() const { return mFlag2; }
    virtual bool TakeFirstEventListVisit();

    void StartSelectedEvent();
    void SelectCarForEvent(int eventIndex, int player, bool immediately);
    void LeaveHub();
    bool CanLeaveHub();

    // What the tests and the screen look at.
    int GetSelectedEvent() const { return mSelectedEvent; }
    int GetExitResult() const { return mExitResult; }
    int32_t GetCurrentCar(int player) const { return mCurrentCar[player]; }
    int32_t GetPendingCar(int player) const { return mPending[player].car; }
    int32_t GetModeCar(int slot, int player) const { return mCars[slot][player]; }
    bool IsMenuEnabled() const { return mMenuEnabled; }
    const FEHubMarkerBlock& GetMarkerBlock() const { return mMarkerBlock; }
    const FEHubRewards::ScoreBar& GetScoreBar() const { return mScoreBar; }
    int GetDominateMode() const { return mDominateMode; }
    // The challenge car reward's two cars and display mode.
    int32_t GetRewardCar(int i) const { return mRewardCars[i & 1]; }
    int GetRewardDisplayMode() const { return mRewardMode; }
    const std::vector<FEHubRepairRow>& GetRepairRows() const { return mRepairRows; }
    const std::vector<std::unique_ptr<FEHubRankRequest>>& GetRankRequests() const { return mRanks; }
    // The rank answers applied: per event (empty before) and the hub's.
    const std::vector<FEHubEventRanks>& GetEventRanks() const { return mEventRanks; }
    int GetHubOnlineBest() const { return mHubOnlineBest; }
    const char* GetHubHolder() const { return mHubHolder; }
    int GetOwnOnlineHubScore() const { return mOwnOnlineHubScore; }
    // The answers' pass over the event rows (the hub menu's event list).
    void ApplyRankAnswers();
    // The hub screen's event rows from the events' facts and the answers.
    std::vector<FEHubEventRow> BuildEventRows();
    // The focused event's compare panel and preview; leaving the list.
    void FocusEvent(int eventIndex);
    void LeaveEventList();
    // A ranking score as the rows show it: truncated, saturating, NaN 0.
    static int RankScore(float value);
    // The item ids of the level opened last (the root level after
    // BuildHubMenu).
    const std::vector<uint32_t>& GetOpenLevel() const { return mOpenLevel; }
    const std::vector<uint32_t>& GetRootLevel() const { return mRootLevel; }
    // The login went: once per flow the online-only items leave the menu;
    // a pending rank wait cancels its requests and ends.
    void OnConnectionLost() override;

protected:
    int ModeSlotOfEvent(int eventIndex) const;
    void BuildModeCarLevel();
    void OpenLevel(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& texts, bool root);
    void SetMenuEnabled(bool enabled);
    void EnableAndGoBack();
    void LeaderboardsChosen();
    // The car action level's customise item: the blueprint summary of the
    // hub car's active blueprint, else the not-customisable dialog.
    void CustomiseHubCar();
    // The focused item of the innermost open level (0 none).
    uint32_t FocusedItem() const;
    static int ActiveBlueprintOf(int32_t car);
    bool OnArrivalActivate();
    void SetUpMarkerSelection(int kind);
    void RedeemSelectedMarker(int place);
    void SetUpChallengeCarReward();
    void SetUpRepairScreen();
    void ShowHubProgress();
    FEHubRewards::HubKind KindOfHub() const;
    void SendRankRequests();
    void CancelRankRequests();
    void RankRequestEnded(RVarRanker* ranker, int state);
    void OnRanked(RVarRanker* ranker) override { RankRequestEnded(ranker, FEHubRankRequest::kAnswered); }
    void OnRankFailed(RVarRanker* ranker, int) override {
        RankRequestEnded(ranker, FEHubRankRequest::kFailed);
    }

    int mSelectedEvent = 0;
    bool mFlag1 = true, mFlag2 = true, mFirstEventVisitTaken = false;
    uint32_t mSubscriptions[5] = {};
    int32_t mCars[kModeSlots][kPlayers];
    int mBackupMode[kPlayers] = {kNoMode, kNoMode};
    int32_t mBackupModeCar[kPlayers] = {-1, -1};
    int32_t mCurrentCar[kPlayers] = {-1, -1};
    int mExitResult = 0;
    bool mRestart = false, mCustom = false, mNormal = false, mChallenge = false, mAttribute = false,
         mFlags2 = false, mTwoPlayers = false, mOneAtATime = false;
    int mLocalPlayers = 1;
    bool mOnline = false;
    int mOnlineOwner = 0;
    int mRaceDaySelector = 0;
    bool mWentOfflineHandled = true;
    struct Pending {
        int32_t car = -1;
        uint32_t since = 0;
    } mPending[kPlayers];
    int mHighlight = -1;
    bool mMenuEnabled = false;
    bool mCarActionLevel = false;
    std::vector<uint32_t> mOpenLevel, mRootLevel;
    int mLevelsOpened = 0;
    // What the arrival steps have shown this visit.
    bool mFirstVisitShown = false, mWonShown = false, mDominatedShown = false, mWonThisVisit = false,
         mDominatedThisVisit = false, mWonLeaveShown = false, mDominatedLeaveShown = false,
         mRankDialogShown = false;
    int mDominateMode = 0, mMarkerKind = 0;
    FEHubMarkerBlock mMarkerBlock;
    int mScore = 0;
    FEHubRewards::ScoreBar mScoreBar;
    int32_t mRewardCars[2] = {-1, -1};
    int mRewardSlots[2] = {-1, -1};
    int mRewardMode = 0;
    int mRepairPlayer = 0;
    // The hub's best online score (-1 unknown), its holder and the
    // player's own online hub score, from the ranks.
    int mHubOnlineBest = -1;
    char mHubHolder[64] = {};
    int mOwnOnlineHubScore = 0;
    std::vector<std::unique_ptr<FEHubRankRequest>> mRanks;
    bool mRanksIssued = false, mRanksDone = false;
    std::vector<FEHubEventRanks> mEventRanks;
    std::vector<FEHubRepairRow> mRepairRows;
};
