#pragma once
// The flow after an ordinary race: the finishing order on the event
// match-up screen, the race statistics a button away, and the exits of the
// post-race family. A player wrecked out of the race starts on the
// statistics and, on accept, is asked to restart or quit (with a free total
// repair marker) or told and sent to the front end. Online a 10-second
// countdown, lowered only on frames where the online clock is synchronised,
// continues the race flow by itself. Game thread only.
#include "frontend/screens/race/FEPostRace.h"

#include <cstdint>

class FEEventMatchup;
class GetMatchupResults;

namespace FERaceResultStates {
inline constexpr int kMatchup = 2;
inline constexpr int kStats = 5;
inline constexpr int kRestartQuestion = 27;
inline constexpr int kWreckedNotice = 38;
inline constexpr int kWreckedStats = 40;
} // namespace FERaceResultStates

class FERaceResultStateManager final : public FEPostRaceStateManager {
public:
    static constexpr const char* kMatchupPackage = "FeEventMatchup.fng";
    static constexpr const char* kStatsPackage = "FEPostRaceStats.fng";
    static constexpr int32_t kCountdownTicks = 40000;

    explicit FERaceResultStateManager(FEStateManager* parent);
    ~FERaceResultStateManager() override;

    void Start() override;
    void OnActivate() override;
    void Update() override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonPressed4() override;
    void OnLeftTriggerPressed() override { SwitchStats(false); }
    void OnRightTriggerPressed() override { SwitchStats(true); }
    void OnButtonSelected(uint32_t button) override;
    void ShowState() override;

    // The finishing order into the match-up screen (nothing when it is not
    // up).
    void FillMatchupResults();
    // The results into the screen; a hub side of 2 puts the first racer of
    // a drag pair on the upper line.
    static void FillMatchupResults(FEEventMatchup* screen, const GetMatchupResults& results, int hubSide);

    int GetStatsPlayer() const { return mStatsPlayer; }
    int32_t GetCountdown() const { return mCountdown; }
    bool IsWrecked() const { return mWrecked; }

private:
    bool Online() const;
    // Online, with 1 s or less left: the screens stay.
    bool CountdownClosing() const;
    void ShowTimer(const char* package);
    void PrintCountdown();
    void SwitchStats(bool sound);

    int mStatsPlayer = 0;
    int32_t mCountdown = 0;
    bool mWrecked = false;
    std::unique_ptr<DALCareerCommands::CarDamageInfoFromRace> mDamage;
};
