#pragma once
// The race status as the drivers and the car-state records read it: the
// services they declare, answered from the one race status (none while it
// does not exist), and the gameplay manager's race-status questions. The
// program entry installs them once.
#include "ai/AIServices.h"
#include "ai/roadnav/RoadRaceServices.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/carstate/QuantizedCarState.h"

class GRaceStatusForAI final : public AI::IRaceStatus {
public:
    bool Exists() override;
    int GetState() override;
    int GetPlayMode() override;
    float GetGapFactor() override;
    bool HasRaceParameters() override;
    int GetRaceType() override;
    int RaceTypeToRaceMode(int raceType) override;
    int RaceTypeToRaceKind(int raceType) override;
    bool IsPursuitRace() override;
    bool IsFlag1C650104() override;
    bool IsFlag8CB01ABF() override;
    bool IsFlag096FDDEB() override;
    bool IsFlagB0A24ADC() override;
    bool IsFlag6A9A6F5B() override;
    uint32_t GetRouteFlags() override;
    float GetMasterTimerTime() override;
    int GetParameterInt(uint32_t key, int fallback) override;
    bool GetParameterBool(uint32_t key, bool fallback) override;
    int GetGameObjectLevel() override { return 0; }
    float GetSkillShift() override { return 0.0f; }
    float GetLargestRacerRating() override { return 0.0f; }
    bool IsRaceRouteMarked() override;
    bool IsOnline() override;
    GRacerInfo* GetRacerInfo(const ISimable* vehicle) override;
    float GetRacerRaceLength(const GRacerInfo* racer) override;
    float GetRacerCompletion(const GRacerInfo* racer) override;
    float GetRacerDistance(const GRacerInfo* racer) override;
    uint32_t GetRacerFinishReasons(const GRacerInfo* racer) override;
    int GetRacerAttributeInt(const GRacerInfo*, uint32_t, int fallback) override { return fallback; }
    bool GetRacerRating(const GRacerInfo*, float&) override { return false; }
    bool IsOpponentDetached(const GRacerInfo*) override { return false; }
    int GetRacerState(const GRacerInfo* racer) override;
    bool GetRaceTimer(const GRacerInfo* racer, float& seconds) override;
    void CountInsuranceClaim(GRacerInfo* racer) override;
    int GetRacerCheckpointsLeft(const GRacerInfo* racer) override;
    bool GetRacerCheckpointAhead(const GRacerInfo* racer, int k, float out[3]) override;
};

// The race as road navigation reads it: the track layout's branch markers
// (the road network numbers its branch points, its shortcuts, by them) with
// their two chance values, and the race status's branch tables: a
// shortcut's flag is its branch gate (open), its pair the branch's
// successor, and the shortcut a road leads into is the branch whose entry
// segment lies on that road. Whether a shortcut is chosen by chance keeps
// the navigator's own answer (every one is).
class GRaceStatusForRoad final : public NoRoadRaceStatus {
public:
    bool Exists() override;
    bool HasRaceParameters() override;
    int GetNumShortcuts() override;
    bool GetShortcutMarker(int index, Vector3& position, Vector3& direction) override;
    void GetShortcutChances(int index, float& a, float& b) override;
    bool GetShortcutFlag(int shortcut) override;
    int GetPairedShortcut(int shortcut) override;
    int FindBypassedShortcut(int road) override;
};

// The race master timer that received car states are moved onto.
class GRaceStatusClock final : public RaceMasterClock {
public:
    float GetMasterTimerTime() override;
};

// The gameplay manager's questions about the race status, answered from the
// one race status, and its progress notice, heard by the career's
// progression wrappers; the career game's parts, answered by the career
// game.
class GRaceStatusPeers final : public GameplayPeers {
public:
    bool HasRaceStatus() override;
    bool IsRaceActive() override;
    int GetPlayMode() override;
    void SetPlayMode(int mode) override;
    GRaceParameters* GetRace() override;
    void SetRoaming() override;
    void UpdateRaceStatus(float dt) override;
    void NotifyProgressWrappers() override;
    // The key of the event being raced.
    uint32_t GetCurrentEventKey() override;
    bool IsCurrentHubCareer() override;
    void CountTrackRecord(int raceMode) override;
    void MarkHubTrackRecord() override;
    void CreateHubActivities() override;
    void DestroyHubActivities() override;
    void SetUpBootHub() override;
};

// Installs the three (the program entry's call).
void InstallRaceStatusServices();
