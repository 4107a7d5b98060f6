#pragma once
// The race-statistics keepers: each registered keeper hears when a race
// starts (0), when it is over (1) and when a hub event is over (2). The
// career game's keeper records race starts and finishes in the statistics
// (online counters, ranked wins and streaks, speed records) and the
// profile's career totals by race mode.
#include "core/Service.h"
#include "gameplay/GKelmorathGame.h"

#include <cstdint>

class GOpponent;
struct GRacerInfo;

class IGameplayStats {
public:
    static constexpr int kMaxKeepers = 4;
    IGameplayStats();
    virtual ~IGameplayStats();
    IGameplayStats(const IGameplayStats&) = delete;
    IGameplayStats& operator=(const IGameplayStats&) = delete;
    virtual void Update(int when) = 0;
    // Every registered keeper (unless the game was started into a race).
    static void UpdateAll(int when);
    static int Count();
};

// The profile's career totals by index (time raced, races, totalled, wins,
// then races and wins of grip, drift, drag and speed). The null form keeps
// nothing and reads 0 until the profile installs its own.
class CareerStatTotals {
public:
    virtual ~CareerStatTotals() = default;
    virtual void AddStat(int /*index*/, float /*value*/) {}
    virtual float GetStat(int /*index*/) { return 0.0f; }
};
using CareerStatTotalsService = Service<CareerStatTotals, CareerStatTotals>;

class GKelmorathRaceStats : public KelmorathPart, public IGameplayStats {
public:
    enum Total : int {
        kTimeRaced,
        kRaces,
        kTotalled,
        kWins,
        kGripRaces,
        kGripWins,
        kDriftRaces,
        kDriftWins,
        kDragRaces,
        kDragWins,
        kSpeedRaces,
        kSpeedWins,
    };
    void Update(int when) override;
    void RecordRacerFinish(const GRacerInfo& racer);
    // The career totals of the racer's opponent's event result; nothing
    // without an opponent or a result.
    void RecordCareerStats(const GOpponent* opponent);
};
