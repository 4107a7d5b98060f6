#pragma once
// Three small post-race flows on the family's exit protocol, one screen
// each:
// - the series standings after a heat of a series (sub-state 0). Offline,
//   accept leaves the heat; online a 5-second countdown, lowered only on
//   frames where the online clock is synchronised, leaves it by itself. An
//   MNotifyExitHeat on the "Frontend" port leaves the heat at any time.
// - the split-screen rewards after a two-player race (sub-state 12):
//   accept continues, back restarts.
// - the practice results (sub-state 13): the first button restarts, the
//   second continues, accept with no button focused leaves the heat.
// - an online race's rewards (sub-state 0) with a 30-second countdown on the
//   online clock, standing still on frames where the clock is not
//   synchronised, after which the flow continues by itself; the standings
//   (2) and the results (5) come back to the rewards on accept; the shadow
//   upload is offered once (21).
// Game thread only.
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/screens/race/FEPostRace.h"

#include <cstdint>

namespace Hermes {
class Message;
}

namespace FEPostRaceStates {
inline constexpr int kSeriesStandings = 0;
inline constexpr int kSplitRewards = 12;
inline constexpr int kPracticeResults = 13;
} // namespace FEPostRaceStates

class SeriesPostRaceStateManager final : public FEPostRaceStateManager {
public:
    static constexpr const char* kPackage = "FePostRacePlayerList.fng";
    static constexpr int32_t kCountdownTicks = 20000;
    static constexpr uint32_t kCountdownCaption = 0xDD729F67u;
    static constexpr uint32_t kOnlineHidden = 0x7C9A19C6u;
    static constexpr uint32_t kTriggerSound = 0x2B6DBA45u;

    explicit SeriesPostRaceStateManager(FEStateManager* parent);
    ~SeriesPostRaceStateManager() override;

    void Start() override;
    void OnActivate() override;
    void Update() override;
    void OnAccept() override;
    void OnLeftTriggerPressed() override { NextPlayer(); }
    void OnRightTriggerPressed() override { NextPlayer(); }

    int GetShownPlayer() const { return mShownPlayer; }
    int32_t GetCountdown() const { return mCountdown; }
    uint32_t GetExitHeatSubscription() const { return mExitHeatSubscription; }

private:
    void HearExitHeat(const Hermes::Message& message);
    void NextPlayer();
    void PrintCountdown();

    int32_t mCountdown = kCountdownTicks;
    int mShownPlayer = 0;
    uint32_t mExitHeatSubscription = 0;
};

class SplitPostRaceStateManager final : public FEPostRaceStateManager {
public:
    static constexpr const char* kPackage = "FEPostRaceRewards_Split.fng";
    static constexpr uint32_t kShowMainGroupMessage = 0xF7FBF050u;

    explicit SplitPostRaceStateManager(FEStateManager* parent) : FEPostRaceStateManager(parent) {}

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnBack() override;
    int OnFEngMsg(uint32_t message, int sound) override;
};

class PracticePostRaceStateManager final : public FEPostRaceStateManager {
public:
    static constexpr const char* kPackage = "FePracticeMenu.fng";
    static constexpr uint32_t kRestartButton = 0xD93FE803u;
    static constexpr uint32_t kContinueButton = 0x263A24C4u;

    explicit PracticePostRaceStateManager(FEStateManager* parent) : FEPostRaceStateManager(parent) {}

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnButtonSelected(uint32_t button) override;
};

class OnlinePostRaceStateManager final : public FEPostRaceStateManager {
public:
    static constexpr int kStandings = 2;
    static constexpr int kResultPages = 5;
    static constexpr int32_t kCountdownTicks = 120000;
    static constexpr uint32_t kCountdownCaption = 0x56469D3Cu;
    static constexpr const char* kUploadFlow = FEFlows::kUploadShadow;

    explicit OnlinePostRaceStateManager(FEStateManager* parent) : FEPostRaceStateManager(parent) {}

    void Start() override;
    void OnActivate() override;
    void Update() override;
    void OnAccept() override;
    void OnChildFinished(int result) override;
    void OnLeftTriggerPressed() override { StepPage(true); }
    void OnRightTriggerPressed() override { StepPage(false); }

    int32_t GetCountdown() const { return mCountdown; }
    int GetPage() const { return mPage; }

private:
    void PrintCountdown();
    void StepPage(bool previous);

    int32_t mCountdown = kCountdownTicks;
    int mPage = 0;
};

// The flow rows of the four (once; again changes nothing).
void RegisterPostRaceFlows();
