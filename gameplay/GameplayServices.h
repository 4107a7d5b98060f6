#pragma once
// What the gameplay manager asks of parts it does not hold itself.
//
// GameplayPeers: the race status, the career game, the message adapters,
// the opponent pickers and the world icons.
// Their owners install them when they exist; until then there is no race
// status and no career game, and the calls do nothing.
//
// GameplayWorld: the world, the vehicles, the renderer, the audio, the
// cameras, the front end's data values and the game flow. The program entry
// installs the game's own; until then nothing streams, no vehicle exists and
// the calls do nothing.
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>

class GRaceParameters;
struct RacerResult;
class ISimable;

class GameplayPeers {
public:
    virtual ~GameplayPeers() = default;

    // The race status.
    virtual bool HasRaceStatus() { return false; }
    // Its race is running (not roaming).
    virtual bool IsRaceActive() { return false; }
    // Its play mode (3 career); -1 without a race status.
    virtual int GetPlayMode() { return -1; }
    virtual void SetPlayMode(int /*mode*/) {}
    // The race of the race status, null without one.
    virtual GRaceParameters* GetRace() { return nullptr; }
    virtual void SetRoaming() {}
    virtual void UpdateRaceStatus(float /*dt*/) {}
    // The first local player's racer in the race status: its result for the
    // progress table and the points of its standing in the current event.
    // False when the first local player has no racer.
    virtual bool GetFirstLocalRacerResult(RacerResult* /*out*/) { return false; }
    virtual bool GetFirstLocalRacerEventPoints(uint32_t* /*out*/) { return false; }
    // The collection key of the event being raced, 0 without one.
    virtual uint32_t GetCurrentEventKey() { return 0; }

    // The career game's current hub belongs to the career; a track record
    // of the race mode was broken in it: the career's count of the mode, and
    // the hub's track-record flag.
    virtual bool IsCurrentHubCareer() { return false; }
    virtual void CountTrackRecord(int /*raceMode*/) {}
    virtual void MarkHubTrackRecord() {}
    // The registered progression wrappers hear that progress changed.
    virtual void NotifyProgressWrappers() {}

    // The career game's gameplay part: the activities of its custom hubs and
    // its handlers, made at every gameplay start and dropped at every stop.
    virtual void CreateHubActivities() {}
    virtual void DestroyHubActivities() {}
    // A game booted straight into a race: the career's first hub without a
    // hub id becomes current, with its opponents and scenery groups.
    virtual void SetUpBootHub() {}

    // Hiding every world icon is also told here; the engage triggers are
    // disarmed at gameplay start.
    virtual void HideWorldIcons() {}
    virtual void DisarmEngageTriggers() {}
};
using GameplayPeersService = Service<GameplayPeers, GameplayPeers>;

class GameplayWorld {
public:
    using ZoneCallback = void (*)(uint32_t sectionKey, bool entered);
    virtual ~GameplayWorld() = default;

    // The track streamer.
    virtual bool IsStreamerLoading() { return false; }
    virtual bool WaitForCurrentLoadingToComplete() { return false; }
    virtual void EnableZoneSwitching() {}
    virtual void AddZoneCallback(ZoneCallback /*callback*/) {}
    virtual void RemoveZoneCallback(ZoneCallback /*callback*/) {}
    virtual void StreamWorldAround(const Vector3& /*position*/, bool /*wait*/) {}
    // The name of the loaded track (as in "TRACKS\STREAM%s.BUN"), "" without.
    virtual const char* GetTrackName() { return ""; }
    virtual void DisableAllSceneryGroups() {}
    virtual void EnableSceneryGroup(uint32_t /*key*/) {}
    // Props, world connections and world objects back to their start.
    virtual void ResetWorldStateForRestart() {}
    // A full presentation reset: the world's collision objects (props and
    // movable instances) back to their start state, and the road network's
    // race routes rebuilt for the current race.
    virtual void ResetWorldCollision() {}
    virtual void RebuildRaceRoutes() {}

    // The first player's vehicle: put on the ground at a pose and switched
    // on or off. False when there is none.
    virtual bool PlaceFirstPlayerVehicle(const Vector3& /*position*/, const Vector3& /*direction*/,
                                         bool /*on*/) {
        return false;
    }
    virtual void ClearGpsDestination() {}

    // Vehicles of the preloaded-vehicle cache: made switched off by vehicle
    // name key, and released.
    virtual ISimable* CreateCachedVehicle(uint32_t /*vehicleKey*/) { return nullptr; }
    virtual void ReleaseVehicle(ISimable* /*vehicle*/) {}

    // The discipline (0..3) of a preset ride by key, -1 when none.
    virtual int PresetRideDiscipline(uint32_t /*presetKey*/) { return -1; }

    // Renderer and audio.
    virtual void SetRainAmount(float /*amount*/) {}
    virtual void ResetSoundForGameplay() {}

    // The game.
    virtual bool IsBootToRace() { return false; }
    virtual bool IsCinematicPlaying() { return false; }
    virtual bool CanPauseGame() { return false; }
};
using GameplayWorldService = Service<GameplayWorld, GameplayWorld>;
