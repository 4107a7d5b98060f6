#pragma once
// Characters: people of the world who can be given a vehicle that is spawned,
// placed on the road with a target and a speed, and later despawned.
#include "core/UCOM.h"
#include "core/Vector.h"
#include "game/sim/Attachable.h"
#include "gameplay/GRuntimeInstance.h"

#include <cstdint>

class ISimable;
class IVehicle;
class IVehicleCache;
class GCharacter;

// What characters need of the gameplay manager: its live character list and
// its vehicle cache. The manager installs itself; until then characters keep
// no list and have no cached vehicles.
class GCharacterHost {
public:
    virtual ~GCharacterHost() = default;
    virtual void AddLiveCharacter(GCharacter* character) = 0;
    virtual void RemoveLiveCharacter(GCharacter* character) = 0;
    // A preloaded vehicle by name, taken out of the cache (null when none).
    virtual ISimable* TakeCachedVehicle(const char* name) = 0;
    // Any cached vehicle that is not articulated (null when none).
    virtual ISimable* TakeRandomCachedVehicle() = 0;
    // Puts a vehicle back into the cache under its collection key.
    virtual void ReturnCachedVehicle(uint32_t key, ISimable* vehicle) = 0;
    // The cache new vehicles name as their requester.
    virtual IVehicleCache* VehicleCache() = 0;
    // The race mode of the current race, -1 when there is none.
    virtual int CurrentRaceMode() = 0;
    // Creates a vehicle ("PVehicle") for the driver class, the vehicle
    // name's key, position and facing; null when none can be made.
    virtual ISimable* CreateVehicle(int driverClass, uint32_t vehicleKey, const Vector3& position,
                                    const Vector3& facing) = 0;
};

class NullGCharacterHost final : public GCharacterHost {
public:
    void AddLiveCharacter(GCharacter*) override {}
    void RemoveLiveCharacter(GCharacter*) override {}
    ISimable* TakeCachedVehicle(const char*) override { return nullptr; }
    ISimable* TakeRandomCachedVehicle() override { return nullptr; }
    void ReturnCachedVehicle(uint32_t, ISimable*) override {}
    IVehicleCache* VehicleCache() override { return nullptr; }
    int CurrentRaceMode() override { return -1; }
    ISimable* CreateVehicle(int, uint32_t, const Vector3&, const Vector3&) override;
};

// The host characters use (the null one until the manager installs itself).
GCharacterHost& TheCharacterHost();
void InstallCharacterHost(GCharacterHost* host);

namespace GCharacterKeys {
constexpr uint32_t kCarType = 0xF833C06Fu;
constexpr uint32_t kPreload = 0x9652AF0Fu;
constexpr uint32_t kOpponentType = 0xC2D5790Cu;
constexpr uint32_t kPlaceWithoutWaiting = 0xA1009A23u;
constexpr uint32_t kCarList = 0x416A8409u;
} // namespace GCharacterKeys

// Miles per hour to metres per second and back, as characters store speeds.
constexpr float kMphToMps = 0.44703f;
constexpr float kMpsToMph = 2.23699f;

class GCharacter : public GRuntimeInstance, public UCOM::Object, public IAttachable {
public:
    enum State : uint8_t { kIdle = 1, kAttached = 2, kReady = 3, kPlaced = 4, kDespawning = 5 };
    enum : uint8_t { kFromCache = 0x01, kInLiveList = 0x02 };

    explicit GCharacter(uint32_t collectionKey);
    ~GCharacter() override;

    // Takes a vehicle to the position (speed in miles per hour); one spawn
    // step runs at once.
    void Spawn(const Vector3& position, const Vector3& direction, const Vector3& targetPosition,
               const Vector3& targetDirection, float speedMph);
    // One spawn step; true once the character is placed (state 4).
    bool StepSpawn();
    void Unspawn();
    void ReleaseVehicle();
    // Whether the manager may despawn the character now.
    bool CanDespawn() const;
    // The manager's despawn: the character leaves the live list, its vehicle
    // goes and it becomes idle.
    void Despawn();

    // IAttachable.
    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable* other) override;
    void OnDetached(IAttachable* other) override;
    const Sim::Attachments* GetAttachments() const override { return &mAttachments; }

    State GetState() const { return static_cast<State>(mState); }
    uint8_t GetCharacterFlags() const { return mCharFlags; }
    float GetSpeed() const { return mSpeed; }
    IVehicle* GetVehicle() const { return mVehicle; }
    const Vector3& GetSpawnPosition() const { return mSpawnPosition; }
    const Vector3& GetSpawnFacing() const { return mSpawnFacing; }
    const char* GetCarType() const;

private:
    void LeaveLiveList();
    void EnterLiveList();
    void AttachVehicle(IVehicle* vehicle, bool fromCache, int driverClass);

    Vector3 mSpawnPosition{};
    uint8_t mState = kIdle;
    uint8_t mCharFlags = 0;
    uint8_t mPlacedOnce = 0;
    Vector3 mSpawnFacing{};
    float mSpeed = 0.0f;
    Vector3 mTargetPosition{};
    IVehicle* mVehicle = nullptr;
    Vector3 mTargetDirection{};
    Sim::Attachments mAttachments;
};
