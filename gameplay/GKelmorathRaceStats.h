#pragma once
// The race-statistics keepers: each registered keeper hears when a race
// starts (0), when it is over (1) and when a hub event is over (2). The
// career game's keeper records race starts and finishes in the statistics
// (online counters, ranked wins and streaks, speed records) and the
// profile's career totals by race mode.
#include "core/Service.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GStats.h"

#include <cstdint>

class GOpponent;
struct GRacerInfo;
struct OnlineSkillRacer;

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

// What the race-statistics keeper hands to libraries above gameplay: usage
// telemetry (four-character category and event codes, a text), race
// results recorded against the active blueprint of the player's car (the
// front end's car data) and the user's custom hubs. Until installed nothing
// is logged or recorded and the user owns no custom hub.
class RaceStatsServices {
public:
    virtual ~RaceStatsServices() = default;
    virtual void LogTelemetry(const char* /*category*/, const char* /*event*/, const char* /*text*/) {}
    // The car (front-end car handle) and its active blueprint slot; false
    // without either.
    virtual bool GetActiveBlueprint(int /*car*/, int& /*slot*/) { return false; }
    // By race mode (1 grip, 2 speed, 3 drag, 4 drift) the result's four
    // values, as the blueprint's statistics keep them.
    virtual void SetBlueprintStats(int /*mode*/, int /*car*/, int /*slot*/, bool /*won*/, bool /*flag*/,
                                   const float (&/*values*/)[4]) {}
    // The owner text of the user's custom hub saved under the key; false
    // when the user owns none there.
    virtual bool GetCustomHubOwner(uint32_t /*hubKey*/, char* /*owner*/, int /*size*/) { return false; }
};
using RaceStatsServicesService = Service<RaceStatsServices, RaceStatsServices>;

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
    // The leaderboard's raced (or won) count of the current hub's race.
    static void RecordLeaderboardEvent(GStats& stats, bool won);
    // The race's result against the player's car's active blueprint.
    void RecordBlueprintStats(const GRacerInfo& racer);
    // The race-start telemetry: the race's code by the race kind, and the
    // way it is played with the hub's track.
    static void LogRaceStart();
    // The driving options of the race's mode as telemetry.
    static void LogDrivingOptions();
    // The race's telemetry event code by race kind, and that of the race
    // being raced (the front end's race type).
    static const char* RaceEventCode(int raceKind);
    static const char* RaceCode();
    // An online race's start or finish event: the race code with the race
    // status's race number in hexadecimal.
    static void LogRaceNumber(const char* category, const char* code);
    // The race status's racers as the online skill level reads them (human,
    // online user id, finish reason, place); their count, at most
    // `capacity`.
    static int CollectSkillRacers(OnlineSkillRacer* out, int capacity);
    // The player's online skill level is fetched again and recomputed from
    // the race's finishing order (only while logged in).
    static void RefreshOnlineSkill();
    // The career totals of the racer's opponent's event result; nothing
    // without an opponent or a result.
    void RecordCareerStats(const GOpponent* opponent);
};
