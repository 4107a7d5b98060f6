#pragma once
// The post-race family: a flow shows the race's outcome and leaves the race
// in one of four ways, by moving to an exit sub-state that OnExit acts on:
// 8 restart, 9 continue the race flow, 10 leave the heat, 11 quit to the
// front end. LeaveWithState is the only way out; a leave asked before the
// first screen is up is kept as a pending leave (carried out with 9 once
// the package reports it is ready), and a second leave does nothing.
//
// FEDemoPostRaceStateManager is this build's flow after flagged races: the
// results package with the player's position.
// Game thread only.
#include "frontend/dal/DALCareer.h"
#include "frontend/engine/framework/FEStateManager.h"

#include <memory>

namespace FEPostRaceStates {
inline constexpr int kRewards = 0;
inline constexpr int kResults = 2;
inline constexpr int kMemcard = 18;
inline constexpr int kUpload = 21;
inline constexpr int kRestartQuestion = 27;
inline constexpr int kRepair = 36;
inline constexpr int kExitRestart = 8;
inline constexpr int kExitContinue = 9;
inline constexpr int kExitLeaveHeat = 10;
inline constexpr int kExitQuit = 11;
} // namespace FEPostRaceStates

class FEPostRaceStateManager : public FEStateManager {
public:
    explicit FEPostRaceStateManager(FEStateManager* parent);

    void Start() override { mScreenReady = false; }
    void OnActivate() override { mScreenReady = true; }
    bool IsStateType(int type) override { return type == FEStateType_PostRace; }
    void OnScreenReady() override;
    void OnExit() override;

    // The screen fills (each nothing while its screen is not up).
    virtual void ShowRewards(int player);
    virtual void ShowSeriesStandings(bool title);
    virtual int GetNextPlayer(int current);
    virtual void ShowStats(int player);
    // One player's (or, two, the two-player) rewards panel for the player.
    void FillRewardsPanel(int player, bool two);
    void FillPracticeResults();

    void LeaveWithState(int exitState);
    void ReleaseRaceCamera();
    bool CanSaveShadow();
    // The repair flows as a child, else the restart.
    void RepairOrRestart(DALCareerCommands::CarDamageInfoFromRace* damage);
    void RepairFlowFinished(int result);

    bool IsScreenReady() const { return mScreenReady; }
    bool HasLeft() const { return mHasLeft; }
    bool IsLeavePending() const { return mLeavePending; }

protected:
    bool mUploadChildPushed = false;
    bool mScreenReady = false;
    bool mHasLeft = false;
    bool mLeavePending = false;
    bool mOnlineAtStart = false;
};

class SinglePlayerPostRaceStateManager : public FEPostRaceStateManager {
public:
    static constexpr const char* kRewardsPackage = "FePostRaceRewards.fng";

    explicit SinglePlayerPostRaceStateManager(FEStateManager* parent);
    ~SinglePlayerPostRaceStateManager() override;

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonSelected(uint32_t button) override;
    void OnButtonPressed5() override;
    void OnChildFinished(int result) override;
    void OnLeftTriggerPressed() override { SwitchPlayer(true); }
    void OnRightTriggerPressed() override { SwitchPlayer(false); }
    void ShowState() override;

    // The career winnings of the race (career races outside custom race
    // days), then exit 9.
    void AcceptRewards();
    int GetShownPlayer() const { return mShownPlayer; }

protected:
    void SwitchPlayer(bool left);

    int mShownPlayer = 0;
    std::unique_ptr<DALCareerCommands::CarDamageInfoFromRace> mDamage;
};

class FEDemoPostRaceStateManager final : public SinglePlayerPostRaceStateManager {
public:
    static constexpr const char* kResultsPackage = "DEMO_FEPostRaceResults.fng";
    static constexpr uint32_t kPositionObject = 0x27C5F4ABu;

    explicit FEDemoPostRaceStateManager(FEStateManager* parent);

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnButtonPressed4() override;
};
