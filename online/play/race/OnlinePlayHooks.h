#pragma once
// What the race flow asks of online play, which sits above gameplay: its
// clocks, its active game and session, its hub, hub maps and presence, and
// its telemetry. Online play installs its own at start-up; until then there
// is no online game: the clocks read 0, no race is active and every send or
// report does nothing. And the one thing online play's race state asks of
// gameplay: the racers of the race status, which gameplay installs.
#include "core/Service.h"

#include <cstdint>

class OnlineClock {
public:
    virtual ~OnlineClock() = default;
    // Seconds since online play's start tick.
    virtual float GetSessionSeconds() { return 0.0f; }
    // Seconds of the clock synchronised with the host of the peer game.
    virtual float GetOnlineClockSeconds() { return 0.0f; }
};
using OnlineClockService = Service<OnlineClock, OnlineClock>;

// The settings of the event chosen in an online hub.
struct OnlineEventSettings {
    uint32_t eventIndex = 0;
    int32_t minimumPlayers = 0;
    bool collisions = false;
    bool handicapping = false;
    bool nitrous = false;
    bool isPublic = false;
    bool aiOpponents = false;
    bool ranked = false;
};

class OnlineGame {
public:
    virtual ~OnlineGame() = default;
    // An active online game with a live session exists.
    virtual bool IsOnlineRaceActive() { return false; }
    // The active game leaves its session and clears its running flag.
    virtual void LeaveActiveGame() {}
    // The online monitor hears that the game ended (-1: lost).
    virtual void ReportGameEnded(int /*result*/) {}
    // The player is logged in to the online service.
    virtual bool IsOnlineLoggedIn() { return false; }

    // The online hub exists; its sends to the other players.
    virtual bool HasOnlineHub() { return false; }
    virtual void SendEventSettings(const OnlineEventSettings& /*settings*/) {}
    virtual void SendPlayerActivity(bool /*active*/) {}
    virtual void SendEnterHub(uint32_t /*opponentKey*/) {}

    // The session's player with that id: its name (at most 31 characters,
    // terminated); false when the session knows no such player.
    virtual bool FindSessionPlayer(uint32_t /*player*/, char* /*name*/, int /*capacity*/) { return false; }
    // The player's online record (made when missing) keeps its opponent key.
    virtual void RecordOpponentKey(uint32_t /*player*/, uint32_t /*opponentKey*/) {}
};
using OnlineGameService = Service<OnlineGame, OnlineGame>;

class OnlineHubMaps {
public:
    virtual ~OnlineHubMaps() = default;
    // Online play has set up its hub maps.
    virtual bool AreHubMapsSetUp() { return false; }
    // The hub map of slot 0 (career hubs) or 1 (the others) hears the hub.
    virtual void Notify(int /*slot*/, uint32_t /*hubKey*/) {}
    // The player's online presence names the hub.
    virtual void UpdatePresence(uint32_t /*hubKey*/) {}
};
using OnlineHubMapsService = Service<OnlineHubMaps, OnlineHubMaps>;

class OnlineTelemetry {
public:
    virtual ~OnlineTelemetry() = default;
    // One telemetry event by category and event index (online play's
    // tables), with a text of at most 15 characters.
    virtual void LogEvent(int /*category*/, int /*event*/, const char* /*text*/) {}
};
using OnlineTelemetryService = Service<OnlineTelemetry, OnlineTelemetry>;

// The race status as the online race state sees it (gameplay's).
class OnlineRaceHost {
public:
    virtual ~OnlineRaceHost() = default;
    virtual int RacerCount() { return 0; }
    virtual int RacerState(int /*slot*/) { return 0; }
    // MNotifyInitiateHandicap for the racer of the slot, posted on "Gameplay".
    virtual void PostInitiateHandicap(int /*slot*/) {}
};
using OnlineRaceHostService = Service<OnlineRaceHost, OnlineRaceHost>;
