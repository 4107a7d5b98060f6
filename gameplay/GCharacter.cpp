/*
 * Brings a character's vehicle into the world and takes it out again through a small state
 * machine. Spawn stores the request and runs StepSpawn once; later calls of StepSpawn carry on
 * from mState until the vehicle is placed. The host set by InstallCharacterHost supplies cached or
 * new vehicles and keeps the live list. The kFromCache flag decides the way out: a cached vehicle
 * goes back to the host, a created one is killed. ReleaseVehicle and OnDetached share that
 * clean-up, and the flag and mVehicle tell each what the other has already done.
 */
#include "gameplay/GCharacter.h"

#include "ai/AITarget.h"
#include "ai/IVehicleAI.h"
#include "ai/IVehicleCompanions.h"
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Key.h"
#include "core/Hash.h"
#include "core/Matrix.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GTrigger.h"
#include "vehicle/behavior/IVehicle.h"

#include <cmath>
#include <cstring>

namespace {

// Not owned. While it is null, TheCharacterHost hands out its do-nothing host, so callers need no
// null test.
GCharacterHost* gHost = nullptr;

constexpr UCrc32 kSetTrafficSpeed{"MSetTrafficSpeed"};
constexpr float kGroundSearch = 3.0f;
constexpr float kDespawnUnseen = 0.5f;
constexpr float kDespawnDistance = 100.0f;

// MSetTrafficSpeed: default and highway speed (miles per hour), fix flag.
struct SetTrafficSpeedMessage {
    Hermes::Message header;
    float speedDefault;
    float speedHighway;
    uint32_t fixSpeed;
};
// The three four-byte fields take 12 of the 28 bytes, which leaves 16 for the header.
static_assert(sizeof(SetTrafficSpeedMessage) == 28);

// The object an interface belongs to (ISimable hides the name with its own).
UCOM::Object* ObjectOf(const UCOM::IUnknown* i) {
    return i ? i->UCOM::IUnknown::GetOwner() : nullptr;
}

IVehicle* VehicleOf(ISimable* simable) {
    UCOM::Object* o = ObjectOf(simable);
    return o ? o->QueryInterface<IVehicle>() : nullptr;
}

} // namespace

ISimable* NullGCharacterHost::CreateVehicle(int, uint32_t, const Vector3&, const Vector3&) {
    return nullptr;
}

GCharacterHost& TheCharacterHost() {
    static NullGCharacterHost null;
    return gHost ? *gHost : null;
}

void InstallCharacterHost(GCharacterHost* host) {
    gHost = host;
}

GCharacter::GCharacter(uint32_t collectionKey)
    : GRuntimeInstance(collectionKey, kKindCharacter), IAttachable(this), mAttachments(this) {}

// The character leaves the list first, so the host no longer holds it while its vehicle goes.
// DetachAll then drops whatever else is attached.
GCharacter::~GCharacter() {
    LeaveLiveList();
    if (mVehicle) ReleaseVehicle();
    mAttachments.DetachAll();
}

// An unset name becomes an empty string, never null, because StepSpawn compares and dereferences
// the result without a test.
const char* GCharacter::GetCarType() const {
    const char* name = GameplayAttrib::Read<const char*>(this, GCharacterKeys::kCarType);
    return name ? name : "";
}

// The flag pairs this with LeaveLiveList: a repeated call returns early, so the host is told of
// each entry and each exit once.
void GCharacter::EnterLiveList() {
    if (mCharFlags & kInLiveList) return;
    mCharFlags |= kInLiveList;
    TheCharacterHost().AddLiveCharacter(this);
}

void GCharacter::LeaveLiveList() {
    if (!(mCharFlags & kInLiveList)) return;
    mCharFlags &= ~kInLiveList;
    TheCharacterHost().RemoveLiveCharacter(this);
}

// May be called in any state: the old vehicle is released before the state returns to idle for the
// new request. A speed of 100 mph is stored as 44.703 m/s; an infinite or NaN speed becomes 0,
// which makes StepSpawn skip its speed part. The character enters the live list even when the
// first step fails.
void GCharacter::Spawn(const Vector3& position, const Vector3& direction, const Vector3& targetPosition,
                       const Vector3& targetDirection, float speedMph) {
    LeaveLiveList();
    if (mVehicle) ReleaseVehicle();
    mState = kIdle;
    mSpawnPosition = position;
    mSpawnFacing = direction;
    mTargetPosition = targetPosition;
    mTargetDirection = targetDirection;
    mSpeed = std::isfinite(speedMph) ? speedMph * kMphToMps : 0.0f;
    mPlacedOnce = 0;
    StepSpawn();
    EnterLiveList();
}

void GCharacter::AttachVehicle(IVehicle* vehicle, bool fromCache, int driverClass) {
    mVehicle = vehicle;
    if (fromCache)
        mCharFlags |= kFromCache;
    else
        mCharFlags &= ~kFromCache;
    mAttachments.Attach(vehicle);
    vehicle->SetDriverClass(static_cast<DriverClass>(driverClass));
    mState = kAttached;
}

// The stages follow one another within a call, so a vehicle that needs no waiting goes from idle
// to placed at once. A stage that cannot finish leaves mState as it is, and the next call resumes
// there.
bool GCharacter::StepSpawn() {
    GCharacterHost& host = TheCharacterHost();
    if (mState == kIdle) {
        const char* carType = GetCarType();
        const bool cop = std::strcmp(carType, "copmidsize") == 0;
        const int driverClass = cop ? 4 : 1;
        // A game booted straight into a race spawns only its cops.
        if (TheBootToRace.active && !cop) return false;
        bool fromCache = true;
        ISimable* simable = *carType ? host.TakeCachedVehicle(carType) : nullptr;
        if (!simable && *carType) {
            simable =
                host.CreateVehicle(driverClass, Attrib::StringToKey(carType), mSpawnPosition, mSpawnFacing);
            fromCache = false;
        }
        // Last resort after the named cached vehicle and a new one: any cached vehicle, but only
        // in race mode 3 or with no race (a negative mode). An empty car type comes straight here.
        if (!simable) {
            const int mode = host.CurrentRaceMode();
            if (mode == 3 || mode < 0) simable = host.TakeRandomCachedVehicle();
            fromCache = true;
        }
        IVehicle* vehicle = VehicleOf(simable);
        if (!vehicle) {
            if (simable) simable->Kill();
            return false; // tried again at the next update
        }
        AttachVehicle(vehicle, fromCache, driverClass);
    }
    if (mState == kAttached && mVehicle) {
        if (!mVehicle->IsLoading() ||
            GameplayAttrib::Read<uint8_t>(this, GCharacterKeys::kPlaceWithoutWaiting))
            mState = kReady;
    }
    if (mState == kReady && mVehicle) {
        float height = 0.0f;
        // Without ground at the spawn position the vehicle is neither activated nor placed; the
        // state stays kReady and the search is repeated on the next call.
        if (!GTriggerWorldService::Get().FindGround(mSpawnPosition, kGroundSearch, height)) return false;
        if (IVehicleAI* ai = mVehicle->GetAI()) {
            if (AITarget* target = ai->GetTarget()) target->SetPoint(mTargetPosition, mTargetDirection);
            if (WRoadNav* nav = ai->GetRoadNav()) nav->ClearPath();
        }
        mVehicle->Activate();
        mVehicle->Place(mSpawnPosition, mSpawnFacing, true);
        // SetSpeed and StartTraffic take mSpeed in metres per second, while the message carries
        // miles per hour: 44.703 goes out as about 100.
        if (mSpeed > 0.0f) {
            mVehicle->SetSpeed(mSpeed);
            ISimable* simable = mVehicle->GetSimable();
            const float mph = mSpeed * kMpsToMph;
            SetTrafficSpeedMessage message{Hermes::Message(kSetTrafficSpeed, sizeof(SetTrafficSpeedMessage),
                                                           simable ? simable->GetWorldID() : 0u),
                                           mph, mph, 1u};
            message.header.Post(Hermes::Ports::kAIAction);
            if (ITrafficAI* traffic =
                    ObjectOf(mVehicle) ? ObjectOf(mVehicle)->QueryInterface<ITrafficAI>() : nullptr)
                traffic->StartTraffic(mSpeed);
        }
        mState = kPlaced;
    }
    return mState == kPlaced;
}

// A placed vehicle with no off-screen time yet keeps its place and only the state changes, to
// kDespawning, which CanDespawn accepts. A vehicle that was never placed is released at once.
void GCharacter::Unspawn() {
    switch (mState) {
    case kPlaced:
    case kDespawning:
        if (mVehicle && mVehicle->GetOffScreenTime() > 0.0f) {
            LeaveLiveList();
            ReleaseVehicle();
        }
        mState = kDespawning;
        break;
    case kAttached:
    case kReady:
        LeaveLiveList();
        ReleaseVehicle();
        mState = kIdle;
        break;
    default:
        break;
    }
}

// The vehicle, its simable and the cache flag are copied first, because detaching can clear the
// members through OnDetached.
void GCharacter::ReleaseVehicle() {
    IVehicle* vehicle = mVehicle;
    if (!vehicle) return;
    const bool fromCache = (mCharFlags & kFromCache) != 0;
    ISimable* simable = vehicle->GetSimable();
    // Detaching tells OnDetached, which hands a cached vehicle back.
    if (mAttachments.IsAttached(vehicle)) mAttachments.Detach(vehicle);
    // Still set means OnDetached has not cleaned up. Only then is a cached vehicle returned here,
    // so it does not go back twice.
    if (mVehicle == vehicle) {
        if (fromCache) TheCharacterHost().ReturnCachedVehicle(vehicle->GetCollectionKey(), simable);
        mVehicle = nullptr;
        mCharFlags &= ~kFromCache;
    }
    if (!fromCache && simable) simable->Kill();
}

// The vehicle must have been off screen for the minimum time and, for each other player vehicle,
// be at least 100 units away and behind it. With a third transform row of (0, 0, 1), an offset of
// (0, 0, -150) passes and (0, 0, 150) does not.
bool GCharacter::CanDespawn() const {
    if ((mState != kPlaced && mState != kDespawning) || !mVehicle) return false;
    if (mVehicle->GetOffScreenTime() < kDespawnUnseen) return false;
    const Vector3& at = mVehicle->GetPosition();
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_PLAYERS); ++i) {
        IVehicle* player = IVehicle::Get(VEHICLE_PLAYERS, i);
        if (!player || player == mVehicle) continue;
        const Vector3& p = player->GetPosition();
        const Vector3 d{at.x - p.x, at.y - p.y, at.z - p.z};
        if (d.x * d.x + d.y * d.y + d.z * d.z < kDespawnDistance * kDespawnDistance) return false;
        Matrix4 m{};
        if (ISimable* s = player->GetSimable()) s->GetTransform(m);
        const float ahead = d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2];
        if (ahead >= 0.0f) return false;
    }
    return true;
}

void GCharacter::Despawn() {
    LeaveLiveList();
    ReleaseVehicle();
    mState = kIdle;
}

bool GCharacter::Attach(UCOM::IUnknown* object) {
    return mAttachments.Attach(object);
}

bool GCharacter::Detach(UCOM::IUnknown* object) {
    return mAttachments.Detach(object);
}

bool GCharacter::IsAttached(const UCOM::IUnknown* object) const {
    return mAttachments.IsAttached(object);
}

void GCharacter::OnAttached(IAttachable*) {}

void GCharacter::OnDetached(IAttachable* other) {
    // The owning objects are compared, since two interfaces of one object can have different
    // addresses. Detaching anything but the vehicle changes nothing here.
    if (!mVehicle || !other || ObjectOf(other) != ObjectOf(mVehicle)) return;
    if (IVehicleAI* ai = mVehicle->GetAI())
        if (WRoadNav* nav = ai->GetRoadNav()) nav->ClearPath();
    // Has to run while mVehicle is still set, as the host needs its key and simable. A created
    // vehicle is not killed here; ReleaseVehicle does that after detaching.
    if (mCharFlags & kFromCache) {
        TheCharacterHost().ReturnCachedVehicle(mVehicle->GetCollectionKey(), mVehicle->GetSimable());
        mCharFlags &= ~kFromCache;
    }
    mVehicle = nullptr;
    LeaveLiveList();
    mState = kIdle;
}
