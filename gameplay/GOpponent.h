#pragma once
// A participant of the races: the local player, a remote player or a computer
// driver. It outlives single races, keeps its identity, name, damage and grid
// slot, and joins each race as one racer of the race status. What kind of
// participant it is shows in the interfaces it offers (local, remote, human,
// artificial), found by interface id; the racer and the race status ask by
// face.
//
// The opponent manager builds the four concrete kinds in its slots; a plain
// GOpponent (faces and key) is a participant without a way into a race.
#include "core/UCOM.h"
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstdint>

struct HSIMABLE__;
using HSIMABLE = HSIMABLE__*;
class GCharacter;
struct GRacerInfo;
class IPlayer;
namespace Sim {
class IEntity;
}

// The primary face: the opponent operations, in table order.
class GIOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GIOpponent"; }
    explicit GIOpponent(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GIOpponent>()) {}
    ~GIOpponent() override = default;

    virtual uint32_t GetKey() const = 0;
    virtual void JoinRace(uint32_t flags) = 0;
    virtual void LeaveRace() = 0;
    virtual void SetLeaving() = 0;
    virtual void MarkForRemoval() = 0;
    virtual const char* GetName() const = 0;
    virtual int GetState() const = 0;
    virtual void SetReady() = 0;
    virtual void SetEntered() = 0;
    virtual HSIMABLE GetSimable() const = 0;
    virtual const char* GetCarName() const = 0;
    virtual float GetPerformanceRating(int kind) const = 0;
    virtual void SaveAttachments() = 0;
    virtual void RestoreAttachments() = 0;
    virtual float GetDamage() const = 0;
    virtual void SetDamage(float level) = 0;
    virtual float GetStartDamage() const = 0;
    virtual void SetStartDamage(float level) = 0;
    virtual void Repair() = 0;
    virtual void RepairAll() = 0;
    virtual void RepairEngine() = 0;
    virtual float GetTargetTime() const = 0;
    virtual void SetTargetTime(float t) = 0;
    virtual int GetDamageState() const = 0;
    virtual int GetRacerSlot() const = 0;
    virtual void SetRacerSlot(int slot) = 0;
    virtual bool GetNoCollisions() const = 0;
    virtual void SetNoCollisions(bool on) = 0;
    virtual void RepairWhenSafe() = 0;
    virtual void SaveAndRepairWhenSafe() = 0;
    virtual int GetSlot() const = 0;
    virtual void SetSimable(HSIMABLE simable) = 0;
};

// Local and remote human players.
class GIHumanOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GIHumanOpponent"; }
    explicit GIHumanOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GIHumanOpponent>()) {}
    ~GIHumanOpponent() override = default;
    virtual const FEBlueprint* GetBlueprint() const = 0;
    virtual int64_t GetOnlineUserId() const = 0;
};

// Every computer driver.
class GIArtificalOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GIArtificalOpponent"; }
    explicit GIArtificalOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GIArtificalOpponent>()) {}
    ~GIArtificalOpponent() override = default;
    virtual GCharacter* GetCharacter() const = 0;
    virtual uint32_t GetCharacterKey() const = 0;
};

// Opponents driven on this machine.
class GILocalOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GILocalOpponent"; }
    explicit GILocalOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GILocalOpponent>()) {}
    ~GILocalOpponent() override = default;
};

// Opponents driven by another machine.
class GIRemoteOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GIRemoteOpponent"; }
    explicit GIRemoteOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GIRemoteOpponent>()) {}
    ~GIRemoteOpponent() override = default;
};

// The local player.
class GILocalHumanOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GILocalHumanOpponent"; }
    explicit GILocalHumanOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GILocalHumanOpponent>()) {}
    ~GILocalHumanOpponent() override = default;
    virtual void SetPlayer(IPlayer* player) = 0;
    virtual IPlayer* GetPlayer() const = 0;
    virtual int GetPlayerNumber() const = 0;
    virtual uint32_t GetCurrentCarKey() const = 0;
    virtual void SetCurrentCar(uint32_t carKey) = 0;
};

// A remote player.
class GIRemoteHumanOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GIRemoteHumanOpponent"; }
    explicit GIRemoteHumanOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GIRemoteHumanOpponent>()) {}
    ~GIRemoteHumanOpponent() override = default;
    virtual void SetPeerValue(uint32_t value) = 0;
    // Copies the blueprint when it passes the record check; false (nothing
    // kept) when it does not.
    virtual bool SetBlueprint(const FEBlueprint& blueprint) = 0;
};

// A computer driver run here.
class GILocalArtificalOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GILocalArtificalOpponent"; }
    explicit GILocalArtificalOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GILocalArtificalOpponent>()) {}
    ~GILocalArtificalOpponent() override = default;
};

// A computer driver run by another machine.
class GIRemoteArtificalOpponent : public UCOM::IUnknown {
public:
    static const char* IdName() { return "GIRemoteArtificalOpponent"; }
    explicit GIRemoteArtificalOpponent(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<GIRemoteArtificalOpponent>()) {}
    ~GIRemoteArtificalOpponent() override = default;
};

class GOpponent : public UCOM::Object, public GIOpponent {
public:
    // The faces an opponent offers.
    enum Face : uint32_t {
        kLocal = 0x1,      // driven on this machine
        kRemote = 0x2,     // driven by another machine
        kHuman = 0x4,      // a player
        kArtificial = 0x8, // a computer driver
    };
    // Damage levels at which the damage state steps up.
    static constexpr float kDamageLevels[4] = {0.01f, 1.0f, 2.0f, 3.0f};
    enum State : int32_t {
        kStateDefault = 0,
        kStateCreated = 1,
        kStateReady = 2,
        kStateEntered = 3,
        kStateLeaving = 4,
        kStateRemove = 5,
    };
    // Vehicle creation flag: the vehicle is kept without car collisions.
    static constexpr uint32_t kCreateNoCollisions = 0x80;
    // JoinRace's flag bit that adds kCreateFlag20 to the creation flags.
    static constexpr uint32_t kJoinFlag2 = 0x2;
    static constexpr uint32_t kCreateFlag20 = 0x20;

    // A participant with faces and key (state 1); the manager's kinds add
    // their slot.
    GOpponent(uint32_t faces, uint32_t key);
    // The default form: state 0, key and slot -1.
    GOpponent();
    ~GOpponent() override;
    GOpponent(const GOpponent&) = delete;
    GOpponent& operator=(const GOpponent&) = delete;

    bool Offers(uint32_t faces) const { return (mFaces & faces) == faces; }
    bool IsLocal() const { return Offers(kLocal); }
    bool IsHuman() const { return Offers(kHuman); }
    bool IsLocalHuman() const { return Offers(kLocal | kHuman); }
    bool IsArtificial() const { return Offers(kArtificial); }

    // ---- the opponent operations, in table order
    uint32_t GetKey() const override { return mKey; }
    // A plain participant has no way into a race.
    void JoinRace(uint32_t /*flags*/) override {}
    // Every kind but the local player gives its vehicle up.
    void LeaveRace() override;
    void SetLeaving() override { mState = kStateLeaving; }
    void MarkForRemoval() override { mState = kStateRemove; }
    const char* GetName() const override { return mName; }
    int GetState() const override { return mState; }
    void SetReady() override { mState = kStateReady; }
    void SetEntered() override { mState = kStateEntered; }
    // The vehicle, null when it is gone.
    HSIMABLE GetSimable() const override;
    const char* GetCarName() const override { return ""; }
    float GetPerformanceRating(int kind) const override;
    void SaveAttachments() override;
    void RestoreAttachments() override;
    float GetDamage() const override { return mDamage; }
    void SetDamage(float level) override { mDamage = level; }
    float GetStartDamage() const override { return mStartDamage; }
    void SetStartDamage(float level) override { mStartDamage = level; }
    void Repair() override;
    void RepairAll() override;
    void RepairEngine() override;
    float GetTargetTime() const override { return mTargetTime; }
    void SetTargetTime(float t) override { mTargetTime = t; }
    // 0 below 0.01, 1 below 1.0, 2 below 2.0, 3 below 3.0, else 4 (totalled).
    int GetDamageState() const override;
    // The opponent's racer slot (and grid slot); -1 while not racing.
    int GetRacerSlot() const override { return mRacerSlot; }
    void SetRacerSlot(int slot) override { mRacerSlot = slot; }
    bool GetNoCollisions() const override { return mNoCollisions != 0; }
    void SetNoCollisions(bool on) override { mNoCollisions = on ? 1 : 0; }
    void RepairWhenSafe() override;
    void SaveAndRepairWhenSafe() override;
    int GetSlot() const override { return mSlot; }
    void SetSimable(HSIMABLE simable) override { mSimable = simable; }

    // Gives the vehicle up: its online racer dropped, with `detachBody` its
    // entity released, with `destroyVehicle` the vehicle killed and
    // forgotten; then the racer at the racer slot loses its opponent.
    void ReleaseVehicle(bool detachBody, bool destroyVehicle);

    // The stored vehicle handle, whether or not the vehicle still exists.
    HSIMABLE GetSimableHandle() const { return mSimable; }
    void SetState(int state) { mState = state; }
    // Copies at most 31 characters; the name stays terminated.
    void SetName(const char* name);
    bool HasNoCollisions() const { return GetNoCollisions(); }
    int GetPendingCallbacks() const { return mPendingCallbacks; }
    uint32_t GetSavedAttachmentSize() const { return mAttachmentSize; }
    // The player number of a local player; -1 for every other opponent.
    virtual int GetPlayerNumber() const { return IsLocalHuman() ? mPlayerNumber : -1; }
    void SetPlayerNumber(int n) { mPlayerNumber = n; }
    // The opponent reports itself out of the race.
    virtual bool IsOut() const { return false; }

protected:
    GOpponent(int slot, uint32_t key, uint32_t faces);
    // The racer joined for `vehicle`: the racer slot, the name and the car
    // collisions; null when the race status is full or absent.
    GRacerInfo* AddRacerForVehicle(HSIMABLE vehicle);
    // Creation flags of a vehicle: `base`, no collisions, JoinRace's flag.
    uint32_t CreationFlags(uint32_t base, uint32_t joinFlags) const;
    // Joins a race run by another machine with the vehicle (or none) and
    // the entity made for it.
    void JoinAsRemote(HSIMABLE vehicle, Sim::IEntity* entity);

private:
    void RunRepairCallback(bool save);

    uint32_t mFaces = 0;
    HSIMABLE mSimable = nullptr;
    int32_t mState = kStateDefault;
    char mName[32] = {};
    uint32_t mKey = 0xFFFFFFFFu;
    int32_t mSlot = -1;
    float mDamage = 0.0f;
    float mStartDamage = 0.0f;
    float mTargetTime = 0.0f;
    int32_t mRacerSlot = -1;
    uint8_t mNoCollisions = 0;
    uint8_t* mAttachmentBuffer = nullptr;
    uint32_t mAttachmentSize = 0;
    int32_t mPendingCallbacks = 0;
    int32_t mPlayerNumber = 0;
};

class GHumanOpponent : public GOpponent, public GIHumanOpponent {
public:
    int64_t GetOnlineUserId() const override { return mOnlineUserId; }

protected:
    // Copies the name; in an online game, the user id of its player of that
    // name.
    GHumanOpponent(int slot, uint32_t key, const char* name, uint32_t faces);
    ~GHumanOpponent() override = default;

private:
    int64_t mOnlineUserId = -1;
};

class GArtificalOpponent : public GOpponent, public GIArtificalOpponent {
public:
    GCharacter* GetCharacter() const override;
    uint32_t GetCharacterKey() const override { return mCharacterKey; }
    // The vehicle named by the character's preset car for the race.
    const char* GetCarName() const override;
    // Resets the driver's target and switches the vehicle's collidable state
    // off, then gives the vehicle up.
    void LeaveRace() override;

    // A vehicle for the pvehicle record made to match the tier's performance
    // for this driver; null when the factory makes none.
    virtual HSIMABLE BuildVehicle(const char* vehicleName, const FEBlueprint& configuration, int driverClass,
                                  uint32_t flags);
    // The character's preset car for the race, built; null when the preset
    // ride or the pvehicle record is missing.
    virtual HSIMABLE CreateVehicle(int driverClass, uint32_t flags);

protected:
    // The name is the language text of the character's name label; empty
    // without a character or a label.
    GArtificalOpponent(int slot, uint32_t characterKey, uint32_t key, uint32_t faces);
    ~GArtificalOpponent() override = default;
    // The preset ride of the character's car for the race: its blueprint and
    // vehicle name (at most 31 characters); false when it is missing.
    bool LoadCharacterPreset(FEBlueprint* blueprint, char* vehicleName32) const;

private:
    mutable char mCarName[32] = {};
    uint32_t mCharacterKey = 0;
};

class GLocalHumanOpponent final : public GHumanOpponent, public GILocalOpponent, public GILocalHumanOpponent {
public:
    // Data value of a player's current car.
    static constexpr int kCurrentCarItem = 6002;

    GLocalHumanOpponent(int slot, uint32_t key, const char* name);
    ~GLocalHumanOpponent() override = default;

    // The player's vehicle.
    HSIMABLE GetSimable() const override;
    // The name in the career's car table entry of the current car.
    const char* GetCarName() const override;
    void JoinRace(uint32_t flags) override;
    const FEBlueprint* GetBlueprint() const override { return &mBlueprint; }

    void SetPlayer(IPlayer* player) override { mPlayer = player; }
    IPlayer* GetPlayer() const override { return mPlayer; }
    // The player's own number; the one given by SetPlayerNumber without a
    // player.
    int GetPlayerNumber() const override;
    uint32_t GetCurrentCarKey() const override;
    void SetCurrentCar(uint32_t carKey) override;

private:
    IPlayer* mPlayer = nullptr;
    FEBlueprint mBlueprint;
};

class GRemoteHumanOpponent final : public GHumanOpponent,
                                   public GIRemoteOpponent,
                                   public GIRemoteHumanOpponent {
public:
    // Driver class and base creation flags of a remote player's vehicle.
    static constexpr int kDriverClass = 6;
    static constexpr uint32_t kCreateFlags = 0x52;

    GRemoteHumanOpponent(int slot, uint32_t key, const char* name);
    ~GRemoteHumanOpponent() override = default;

    // The vehicle made for the car of the remote player's blueprint.
    const char* GetCarName() const override;
    void JoinRace(uint32_t flags) override;
    const FEBlueprint* GetBlueprint() const override { return &mBlueprint; }
    void SetPeerValue(uint32_t value) override { mPeerValue = value; }
    uint32_t GetPeerValue() const { return mPeerValue; }
    bool SetBlueprint(const FEBlueprint& blueprint) override;

private:
    uint32_t mPeerValue = 0;
    FEBlueprint mBlueprint;
    mutable char mCarName[32] = {};
};

class GLocalArtificalOpponent final : public GArtificalOpponent,
                                      public GILocalOpponent,
                                      public GILocalArtificalOpponent {
public:
    static constexpr int kDriverClass = 3;

    GLocalArtificalOpponent(int slot, uint32_t characterKey, uint32_t key, int aiNumber);
    ~GLocalArtificalOpponent() override = default;

    void JoinRace(uint32_t flags) override;
    // The preset's vehicle, or the start-up list's entry or the vehicle
    // record's base name in its place.
    HSIMABLE CreateVehicle(int driverClass, uint32_t flags) override;
    int GetAINumber() const { return mAINumber; }

    // Joins the racer with the vehicle; online, the vehicle gets an entity
    // and an online racer (extrapolating when asked).
    void AttachToRacer(GRacerInfo* racer, HSIMABLE vehicle, bool extrapolate);
    // Takes over a remote computer driver's vehicle (a host change).
    void TakeOverVehicle(GOpponent& previous);

private:
    int32_t mAINumber = -1;
};

class GRemoteArtificalOpponent final : public GArtificalOpponent,
                                       public GIRemoteOpponent,
                                       public GIRemoteArtificalOpponent {
public:
    static constexpr int kDriverClass = 6;

    GRemoteArtificalOpponent(int slot, uint32_t characterKey, uint32_t key);
    ~GRemoteArtificalOpponent() override = default;

    // Joins with an "OnlineRemoteAI" entity; without a vehicle it still
    // joins, so the race keeps its place.
    void JoinRace(uint32_t flags) override;
};

// Interface lookup on an opponent (null for a null opponent).
template <class T> T* QueryOpponent(const GOpponent* opponent) {
    return opponent != nullptr ? static_cast<const UCOM::Object*>(opponent)->QueryInterface<T>() : nullptr;
}
