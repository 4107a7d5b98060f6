#pragma once
// Before a race: who races whom, on the event match-up screen, in the
// layout the race type gives. Offline the player dismisses it; online a
// five-second countdown closes it and accept does nothing. One flow lives at
// a time; while it does the game does not pause. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"

#include <cstdint>

class FEEventMatchup;

class FEPreRaceMatchupStateManager final : public FEStateManager {
public:
    static constexpr const char* kPackage = "FeEventMatchup.fng";
    static constexpr float kCountdownSeconds = 5.0f;
    // The simulation time in ticks of 1/4000 s; tests replace it (null
    // restores the simulation's).
    using Clock = int32_t (*)();
    static void SetClock(Clock clock);

    explicit FEPreRaceMatchupStateManager(FEStateManager* parent);
    ~FEPreRaceMatchupStateManager() override;
    // The live flow, or null.
    static FEPreRaceMatchupStateManager* Live();

    void Tick() override;
    void Start() override;
    bool IsStateType(int type) override { return type == FEStateType_PreRaceMatchup; }
    void OnAccept() override;
    void OnActivate() override;

    // The table by the layout in force from the race's entries (nothing
    // when the screen is not up).
    void FillTable();

    // One racer of the table as the match-up command gives it.
    struct Entry {
        const char* name = nullptr;
        const char* carName = nullptr;
        float rating = 0.0f;
        bool valid = false;
        bool player = false;
        int side = 0;
    };
    // What the table shows besides the entries: the racers of the race, the
    // event's counter and rounds (drag title) and the hub's side attribute
    // (2: the first racer of a pair on the left).
    struct TableContext {
        int racerCount = 0;
        int eventCounter = 0;
        int rounds = 0;
        int hubSide = 0;
    };
    static void FillTable(FEEventMatchup& screen, const Entry (&entries)[8], const TableContext& context);

    int GetRaceKind() const { return mRaceKind; }
    int GetRacerCount() const { return mRacerCount; }
    bool IsCountingDown() const { return mCountdownStart != 0 && mCountdownStart != kNoCountdown; }
    bool HasLeft() const { return mLeft; }

private:
    static constexpr int32_t kNoCountdown = 0x7FFFFFFF;
    void Leave();

    int mRaceKind = -1;
    int mRacerCount = 0;
    bool mOnline = false;
    bool mLeft = false;
    int32_t mCountdownStart = 0;
};

// The pre-race event's action: skips the screen (telling gameplay the
// match-up is over and the HUD loaded) without a running race, for practice
// and flagged races and when the opponent manager's rival list is on;
// otherwise the local players' car input goes off, the HUDs are deleted and
// the root pushes the match-up bundle flow.
void EnterPreRaceMatchup();
