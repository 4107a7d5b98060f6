/*
 * Builds a list of vehicle keys from the attribute database once, at construction, and swaps the
 * local player's car for one of them. SelectNext steps an index round the list and hands the key
 * to SpawnVehicle, which makes the new car at the old one's pose, moves the player's entity to it
 * and then kills the old one. gInstance is set by CreateDebugVehicleSelection alone, while
 * gPresent follows construction and destruction, so Get returns null until that call has run.
 */
#include "car/drawing/DebugVehicleSelection.h"

#include "attrib/Database.h"
#include "car/PhysicsFromRideInfo.h"
#include "game/sim/Activity.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "vehicle/assembly/PVehicle.h"

#include <cstring>
#include <new>

namespace {

DebugVehicleSelection* gInstance = nullptr;
bool gPresent = false;

} // namespace

DebugVehicleSelection::DebugVehicleSelection() : IVehicleCache(this) {
    mVehicles.reserve(32);
    const Attrib::Class* pvehicle = Attrib::Database::Get().GetClass(kPVehicleClassKey);
    // layout[6] below reads bytes 24 to 27, so a class with a shorter layout leaves the list
    // empty.
    if (pvehicle != nullptr && pvehicle->GetLayoutSize() >= 28) {
        for (uint32_t key = pvehicle->GetFirstCollectionKey(); key != 0;
             key = pvehicle->GetNextCollectionKey(key)) {
            const Attrib::Instance instance(pvehicle->GetCollection(key));
            const auto* layout = static_cast<const uint32_t*>(instance.GetLayoutPointer());
            const auto* listed = static_cast<const uint8_t*>(instance.GetAttributePointer(kListedKey, 0));
            if (layout == nullptr || layout[0] == 0 || listed == nullptr || *listed == 0) continue;
            mVehicles.push_back(layout[6]);
        }
    }
    gPresent = true;
}

DebugVehicleSelection::~DebugVehicleSelection() {
    gPresent = false;
    if (gInstance == this) gInstance = nullptr;
}

DebugVehicleSelection* DebugVehicleSelection::Get() {
    return gInstance;
}

bool DebugVehicleSelection::IsPresent() {
    return gPresent;
}

bool DebugVehicleSelection::SpawnVehicle(uint32_t key, const RideInfo* ride, uint32_t value) {
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    ISimable* old = player != nullptr ? player->GetSimable() : nullptr;
    if (old == nullptr) return false;
    Matrix4 pose;
    old->GetTransform(pose);
    const Vector3 position{pose.m[3][0], pose.m[3][1], pose.m[3][2]};
    const Vector3 forward{pose.m[2][0], pose.m[2][1], pose.m[2][2]};
    VehicleParams params;
    params.requester = this;
    params.attributes = Attrib::Instance(kPVehicleClassKey, key);
    // The parameters point at the two local vectors, which therefore have to outlive the
    // CreateInstance call.
    params.position = &position;
    params.forward = &forward;
    params.driverClass = DRIVER_COP;
    params.rideInfo = ride;
    params.flags = value;
    ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    if (made == nullptr) return false;
    UCOM::Object* owner = player->GetOwner();
    Sim::IEntity* entity = owner != nullptr ? owner->QueryInterface<Sim::IEntity>() : nullptr;
    if (entity != nullptr) entity->AttachPhysics(made);
    // The old car goes last: each failure above returns with the player's car untouched.
    old->Kill();
    return true;
}

bool DebugVehicleSelection::SelectNext() {
    if (mVehicles.empty()) return false;
    // The start value -1 makes the first step land on 0; with three entries the index runs 0, 1,
    // 2, 0.
    mCurrent = (mCurrent + 1) % int(mVehicles.size());
    return SpawnVehicle(mVehicles[size_t(mCurrent)], nullptr, 0);
}

DebugVehicleSelection* CreateDebugVehicleSelection() {
    if (gInstance == nullptr) gInstance = new (std::nothrow) DebugVehicleSelection();
    return gInstance;
}
