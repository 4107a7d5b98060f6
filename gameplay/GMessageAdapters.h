#pragma once
// The race-flow message adapters. The race and career flow is written once,
// in the scripts, for offline and online play alike; between the scripts and
// the rest of the game sit three adapters, each listening on "Frontend",
// "Gameplay" and the race flow's outgoing port. By the game mode an adapter
// passes a message on to "Gameplay", answers it itself, or turns it into a
// peer message for the other players. Exactly one is active at a time; the
// game-mode flags choose it. Game thread only.
#include "core/Service.h"
#include "game/hermes/Hermes.h"

#include <cstdint>

class FEBlueprint;
class GOpponent;

// The adapters' partners in gameplay that live elsewhere: the opponent
// manager's registered opponents, the event being raced, the career game's
// current hub and the player car database. This base has no opponents and
// no event; the default below answers from gameplay's own.
class RaceFlowPeers {
public:
    virtual ~RaceFlowPeers() = default;

    // The registered opponents, in ascending key order; one by key.
    virtual int OpponentCount() { return 0; }
    virtual GOpponent* OpponentAt(int /*index*/) { return nullptr; }
    virtual GOpponent* FindOpponent(uint32_t /*key*/) { return nullptr; }
    // A remote human opponent made and registered under the key; null when
    // none can be made.
    virtual GOpponent* CreateRemoteHumanOpponent(const char* /*name*/, uint32_t /*key*/) { return nullptr; }
    // A remote human opponent takes its car: the car key as its peer value
    // and a copy of the car's blueprint (from another machine: unchecked).
    virtual void SetRemoteCar(GOpponent& /*opponent*/, uint32_t /*carKey*/,
                              const FEBlueprint& /*blueprint*/) {}

    // The event being raced: its heat and heat count; the end-of-heat step.
    virtual bool HasEvent() { return false; }
    virtual int GetCurrentHeat() { return 0; }
    virtual int GetHeatCount() { return 0; }
    virtual void SetCurrentHeat(int /*heat*/) {}
    virtual void EndHeat() {}

    // The career game's current hub: its collection key and the hub's flags
    // attribute (0 when absent); false without a current hub. Unless
    // replaced: the hub the career reports.
    virtual bool GetCurrentHub(uint32_t& key, int32_t& flags);

    // The player car database's entry of the handle: the car's key, and the
    // empty blueprint given filled with the car's ride (mode 3: its active
    // blueprint, or one made from its preset ride); false without an entry.
    virtual bool GetPlayerCar(uint32_t /*handle*/, uint32_t& /*carKey*/, FEBlueprint& /*blueprint*/) {
        return false;
    }
};
// The adapters' partners answered by the opponent manager, the remote
// players' own faces and the event being raced; the player car database
// keeps its answer above until the front end answers it.
class OpponentManagerRaceFlowPeers : public RaceFlowPeers {
public:
    int OpponentCount() override;
    GOpponent* OpponentAt(int index) override;
    GOpponent* FindOpponent(uint32_t key) override;
    GOpponent* CreateRemoteHumanOpponent(const char* name, uint32_t key) override;
    // A blueprint that fails the record check is not kept.
    void SetRemoteCar(GOpponent& opponent, uint32_t carKey, const FEBlueprint& blueprint) override;
    bool HasEvent() override;
    int GetCurrentHeat() override;
    int GetHeatCount() override;
    void SetCurrentHeat(int heat) override;
    // The heat's results are tallied into the entrants' overall results.
    void EndHeat() override;
};
using RaceFlowPeersService = Service<RaceFlowPeers, OpponentManagerRaceFlowPeers>;

// The base of the three adapters. Handlers 2 to 19 have a subscription
// handle each (0 when not subscribed); the online adapter adds 20 and 21.
class GIMessageAdapter {
public:
    enum HandlerIndex {
        kFrontendHubCarChanged = 2,
        kGameplayHubCarChanged,
        kFrontendHubEventChanged,
        kGameplayHubEventChanged,
        kHubEventStart,
        kArbitrationEntered,
        kMatchupEntered,
        kHubActivityStateChanged,
        kHubEntered,
        kExitArbitration,
        kRacerFinished,
        kRaceStateEnter,
        kEventReady,
        kEscapeSafe,
        kEscaped,
        kEscapedRaceFlow,
        kSectorTriggerEnter,
        kHandicapEntered,
        kLoadHeat,
        kExitEvent,
        kHandlerEnd,
    };
    static constexpr int kBaseHandles = 18;

    virtual ~GIMessageAdapter();

    // Subscribes every handler the adapter uses that is not yet subscribed.
    virtual void Activate();
    // Removes every subscription and clears its handle.
    virtual void Deactivate();
    virtual void OnFrontendHubCarChanged(const Hermes::Message&) {}
    virtual void OnGameplayHubCarChanged(const Hermes::Message&) {}
    virtual void OnFrontendHubEventChanged(const Hermes::Message&) {}
    virtual void OnGameplayHubEventChanged(const Hermes::Message&) {}
    virtual void OnHubEventStart(const Hermes::Message& message);
    virtual void OnArbitrationEntered(const Hermes::Message&) {}
    virtual void OnMatchupEntered(const Hermes::Message&) {}
    virtual void OnHubActivityStateChanged(const Hermes::Message&) {}
    virtual void OnHubEntered(const Hermes::Message&) {}
    virtual void OnExitArbitration(const Hermes::Message& message);
    virtual void OnRacerFinished(const Hermes::Message&) {}
    virtual void OnRaceStateEnter(const Hermes::Message&) {}
    virtual void OnEventReady(const Hermes::Message&) {}
    virtual void OnEscapeSafe(const Hermes::Message& message);
    virtual void OnEscaped(const Hermes::Message& message);
    virtual void OnEscapedRaceFlow(const Hermes::Message& message);
    virtual void OnSectorTriggerEnter(const Hermes::Message&) {}
    virtual void OnHandicapEntered(const Hermes::Message&) {}
    virtual void OnLoadHeat(const Hermes::Message&) {}
    virtual void OnExitEvent(const Hermes::Message&) {}

    // The subscription handle of a handler, 0 when not subscribed.
    uint32_t GetHandle(int handler) const;
    bool IsActive() const;

protected:
    // `handlers` lists the handler indices the adapter subscribes.
    explicit GIMessageAdapter(uint32_t handlers);
    void Subscribe(int handler);
    void Unsubscribe(int handler);
    bool Uses(int handler) const { return (handlers_ >> handler) & 1u; }

    // The shared steps of the offline behaviour.
    void HubEntry();
    void RacerFinish(const Hermes::Message& message);

private:
    uint32_t handlers_;
    uint32_t handles_[kHandlerEnd] = {};
};

class GOfflineMessageAdapter final : public GIMessageAdapter {
public:
    GOfflineMessageAdapter();
    void OnFrontendHubCarChanged(const Hermes::Message& message) override;
    void OnFrontendHubEventChanged(const Hermes::Message& message) override;
    void OnGameplayHubEventChanged(const Hermes::Message& message) override;
    void OnArbitrationEntered(const Hermes::Message& message) override;
    void OnMatchupEntered(const Hermes::Message& message) override;
    void OnHubEntered(const Hermes::Message& message) override;
    void OnRacerFinished(const Hermes::Message& message) override;
    void OnEventReady(const Hermes::Message& message) override;
    void OnSectorTriggerEnter(const Hermes::Message& message) override;
    void OnHandicapEntered(const Hermes::Message& message) override;
};

class GOnlineMessageAdapter final : public GIMessageAdapter {
public:
    GOnlineMessageAdapter();
    // Clears the pending-heat flag, then subscribes.
    void Activate() override;
    // Removes the two extra subscriptions, advances a pending heat, then
    // removes the rest.
    void Deactivate() override;
    void OnFrontendHubCarChanged(const Hermes::Message& message) override;
    void OnFrontendHubEventChanged(const Hermes::Message& message) override;
    void OnArbitrationEntered(const Hermes::Message& message) override;
    void OnMatchupEntered(const Hermes::Message& message) override;
    void OnHubActivityStateChanged(const Hermes::Message& message) override;
    void OnHubEntered(const Hermes::Message& message) override;
    void OnRacerFinished(const Hermes::Message& message) override;
    void OnEventReady(const Hermes::Message& message) override;
    void OnSectorTriggerEnter(const Hermes::Message& message) override;
    void OnHandicapEntered(const Hermes::Message& message) override;
    void OnLoadHeat(const Hermes::Message& message) override;
    void OnExitEvent(const Hermes::Message& message) override;

    bool IsHeatPending() const { return pendingHeat_; }

private:
    bool pendingHeat_ = false;
};

class GDisconnectMessageAdapter final : public GIMessageAdapter {
public:
    GDisconnectMessageAdapter();
    void OnArbitrationEntered(const Hermes::Message& message) override;
    void OnMatchupEntered(const Hermes::Message& message) override;
};

// Creates the three adapters, inactive, once, and hands them to the
// game-mode switch. Later calls do nothing.
void CreateMessageAdapters();
// The adapter of a mode (0 offline, 1 online, 2 disconnected); null before
// CreateMessageAdapters.
GIMessageAdapter* GetMessageAdapter(int mode);

// The race's heat is loaded and its racers stand on the grid, as the race
// flow reports it: the pre-race matchup is entered (on the race flow's
// outgoing port) and each racer on the grid whose opponent is local enters
// its handicap (on "Gameplay"). Online, the active adapter turns these into
// the heat-loaded and racer-ready reports: the game's host starts the heat
// on the first and the race on the second. Posted: delivered at the frame's
// end.
void PostGridReady();
// Only the racers' handicaps: for a race whose intro has entered the
// matchup itself (which reported the heat loaded).
void PostRacersReady();

// Set from the last MNotifyEscapeSafe.
bool GetEscapeSafeFlag();
// 1 after an online hub was entered, 0 after an offline one.
int GetOnlineHubFlag();
