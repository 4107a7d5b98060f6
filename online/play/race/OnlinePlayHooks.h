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
    // The session's name of the local player (as FindSessionPlayer); false
    // without an active game that knows it.
    virtual bool FindLocalSessionPlayer(char* /*name*/, int /*capacity*/) { return false; }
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

// A custom race day as the host sends it: the race-day record's fields that
// travel (events with race key, laps and third word; the preset car of each
// mode slot).
struct OnlineCustomRaceDay {
    static constexpr int kMaxEvents = 8;
    static constexpr int kNameSize = 32;
    static constexpr int kGuidSize = 21;
    static constexpr int kCarModes = 5; // GRIP, DRIFT, DRAG, SPEED, BACKUP
    struct Event {
        uint32_t raceKey = 0;
        uint32_t laps = 0;
        uint32_t third = 0;
    };
    uint32_t trackKey = 0;
    uint32_t difficulty = 0;
    uint32_t repairMarkers = 0;
    uint32_t eventCount = 0;
    Event events[kMaxEvents] = {};
    char name[kNameSize] = {};
    uint32_t playMode = 0;
    uint32_t isShared = 0;
    uint8_t flag = 0;
    char guid[kGuidSize] = {};
    uint32_t presetCars[kCarModes] = {};
    uint32_t backupCarMode = 0;
    uint8_t isChallenge = 0;
};

class BitStream;

// The race runtime's side of the peer messages the host sends: its
// opponents by key, the event's heats and race status, and the car-state
// players. Gameplay installs its own; until then there are no opponents and
// every step does nothing.
class OnlinePeerRace {
public:
    virtual ~OnlinePeerRace() = default;
    // The kind (1, 2 or 3) of the opponent registered under the key; 0 when
    // no opponent has the key.
    virtual int OpponentKind(uint32_t /*key*/) { return 0; }
    // The opponent is one of this machine's racers.
    virtual bool IsLocalRacer(uint32_t /*key*/) { return false; }
    // A local racer has that name.
    virtual bool IsLocalRacerName(const char* /*name*/) { return false; }
    // The local player's opponent is registered under the key.
    virtual void RegisterLocalPlayer(uint32_t /*key*/) {}
    // The opponent enters the hub.
    virtual void EnterHub(uint32_t /*key*/) {}
    // The opponent is prepared for the event being loaded.
    virtual void PrepareOpponent(uint32_t /*key*/) {}
    virtual void SetGridPosition(uint32_t /*key*/, uint32_t /*position*/) {}
    // An AI opponent made with that key and car and activated: simulated
    // here or by another machine.
    virtual void CreateAiOpponent(uint32_t /*key*/, uint32_t /*carKey*/, bool /*simulatedHere*/) {}
    // This machine takes over simulating the AI opponent.
    virtual void TakeOverAiOpponent(uint32_t /*key*/) {}
    // The current heat number of the event being raced.
    virtual int CurrentHeatNumber() { return 0; }
    // Reads the car state that follows in the stream into the opponent's
    // car-state player when it is active, at the race's master time.
    virtual void ReadCarState(uint32_t /*key*/, BitStream& /*stream*/) {}
    // The local racers whose car states go out (opponent kind 3 with an
    // active car-state recorder): their count, and the key of one by index.
    virtual int CarStateRacerCount() { return 0; }
    virtual uint32_t CarStateRacerKey(int /*index*/) { return 0; }
    // Writes the racer's current car state (flag word 47) and one further bit;
    // false when it has none.
    virtual bool WriteCarState(uint32_t /*key*/, BitStream& /*stream*/) { return false; }
    // The 112-byte record is the official result of the opponent's race.
    virtual void SetOfficialResult(uint32_t /*key*/, const uint8_t* /*record*/) {}
    // A player of the game left during the race: each local human racer
    // whose racer state is 3 to 10 is shown the line that the player left.
    virtual void ShowPlayerLeft(const char* /*name*/) {}
    // The opponent's racer, when the race status holds one, is finished
    // with the reason given, its flag cleared and its collisions turned
    // off.
    virtual void FinishLeavingRacer(uint32_t /*key*/, int32_t /*reason*/) {}
    // The opponent is removed (a remote one of kind 3 by its own removal,
    // any other through the opponent manager's clean-up).
    virtual void RemoveOpponent(uint32_t /*key*/) {}
    // The name of the opponent of the key; empty when none.
    virtual const char* OpponentName(uint32_t /*key*/) { return ""; }
    // The race day is installed as the career's custom hub (slot -1); its
    // hub key.
    virtual uint32_t InstallCustomRaceDay(const OnlineCustomRaceDay& /*day*/) { return 0; }
};
using OnlinePeerRaceService = Service<OnlinePeerRace, OnlinePeerRace>;

// The first races of a hub as a quick match in the hub sends them: each
// race's lap count and its integer attribute 0xCC46590B (both 0 for a race
// that is not found), and the time-of-day lighting word.
struct OnlineHubRaces {
    static constexpr int kMaxRaces = 8;
    uint32_t count = 0;
    uint32_t laps[kMaxRaces] = {};
    uint32_t attribute[kMaxRaces] = {};
    uint32_t lighting = 0;
};

// What online matchmaking reads of the career: the hubs a quick match may
// name, a custom race day and the races of a hub. Gameplay installs its
// own; until then there are no hubs, no race day and no races.
class OnlineMatchmakingCareer {
public:
    virtual ~OnlineMatchmakingCareer() = default;
    // The career hubs whose flags attribute is not 6 and that are not
    // custom hubs, in the career's order.
    virtual int MatchHubCount() { return 0; }
    virtual uint32_t MatchHubKey(int /*index*/) { return 0; }
    // The custom race day of the slot (0 to 4) and its time-of-day lighting.
    virtual bool GetCustomRaceDay(int /*slot*/, OnlineCustomRaceDay& /*day*/, uint32_t& /*lighting*/) {
        return false;
    }
    virtual void GetHubRaces(int32_t /*hubId*/, OnlineHubRaces& /*races*/) {}
};
using OnlineMatchmakingCareerService = Service<OnlineMatchmakingCareer, OnlineMatchmakingCareer>;
