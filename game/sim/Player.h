#pragma once
// Players. Every IPlayer joins the global player lists at construction: list
// 0 (all players) and list 1 (local players) or list 2 (remote players); the
// position in a list is the player's number in it. IPlayer::GetFirst (list)
// and IPlayer::Next (player, list) walk them.
//
// The operations, in the order of the player's table, are those the rest of
// the system asks of a player; a player class overrides what it has and the
// others answer "none" (null, false, -1, 0).
//
// IInputPlayer is the input side of a player: every one joins one global list
// (at most 12, in order of construction) whose entries the simulation asks to
// fetch their input once per step.
#include "core/Listable.h"
#include "core/PlayerList.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

class ISimable;
struct Matrix4;
struct PlayerSettings;

class IPlayer : public UCOM::IUnknown, public PlayerListable<IPlayer> {
public:
    static const char* IdName() { return "IPlayer"; }
    IPlayer(UCOM::Object* owner, bool local)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IPlayer>()), PlayerListable<IPlayer>(local) {}

    // The simulated object the player drives, or null.
    virtual ISimable* GetSimable() const { return nullptr; }
    virtual bool IsLocal() const { return false; }
    virtual void GetPosition(Vector3& out) const { out = Vector3{0.0f, 0.0f, 0.0f}; }
    // The player's settings record (76 bytes per player index), null without.
    virtual PlayerSettings* GetSettings() const { return nullptr; }
    // The player index of per-player values (settings number), -1 without.
    virtual int GetSettingsIndex() const { return -1; }
    // The object whose interface list holds the player's HUD interfaces.
    virtual UCOM::Object* GetHudOwner() const { return nullptr; }
    virtual void DeleteHud() {}
    virtual void SetViewIndex(int) {}
    // The render view (1 or 2 for local players), -1 without.
    virtual int GetViewIndex() const { return -1; }
    virtual void RefreshView() {}
    // The controller port / input device index, -1 without.
    virtual int GetControllerPort() const { return -1; }
    // The control device, or null.
    virtual UCOM::Object* GetControlDevice() const { return nullptr; }
    // The input device (its queries: connected, in use, default mapping), or null.
    virtual UCOM::Object* GetInputDevice() const { return nullptr; }
    // Fills the breaker meter.
    virtual void FillBreakerMeter(bool) {}
    // Adds to the breaker meter, which stays within [0, 1].
    virtual void ChargeBreakerMeter(float) {}
    virtual bool TriggerGameBreaker() { return false; }
    virtual float GetNitrousFactor() const { return 1.0f; }
    virtual bool InPursuitBreaker() const { return false; }
    virtual void EndPursuitBreaker() {}
    virtual int GetHudIndex() const { return -1; }
    virtual bool IsHudActive() const { return false; }
    virtual bool InCountdown() const { return false; }
    virtual void GetBodyMatrix(Matrix4&) const {}
    // Puts the player's car at a position facing a direction.
    virtual void MoveTo(const Vector3&, const Vector3&, bool) {}

protected:
    ~IPlayer() override = default;
};

class IInputPlayer : public UCOM::IUnknown, public UTL::Listable<IInputPlayer, 12> {
public:
    static const char* IdName() { return "IInputPlayer"; }
    explicit IInputPlayer(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IInputPlayer>()) {}

    // While disabled the player's queued input is only flushed.
    virtual void SetInputDisabled(bool disabled) = 0;
    virtual bool IsInputDisabled() const = 0;
    virtual void FetchInput() = 0;
    virtual void ClearInput() = 0;

    void EnableInput() { SetInputDisabled(false); }
    void DisableInput() { SetInputDisabled(true); }

protected:
    ~IInputPlayer() override = default;
};

namespace Sim {
// Entries of player list 0 (all players).
unsigned CountPlayers();
// Entries of player list 1 (the local players).
unsigned CountLocalPlayers();
} // namespace Sim
