/*
 * Answers a car reset's questions by asking the road network, the race status and the player list
 * afresh on each call; the object keeps no state. A remembered placement goes through a temporary
 * navigator and a ground check, and comes back as a point with a unit direction along the road.
 * InstallCarResetWorld hands the one instance to the physics service, through which resets reach
 * it.
 */
#include "ai/AIResetWorld.h"

#include "ai/AIServices.h"
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>

namespace AI {

namespace {

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The finish reasons the automatic reset waits for: finished, or out of the
// race (knocked out, disconnected).
constexpr uint32_t kFinishedMask = 0x2u;
constexpr uint32_t kOutMask = 0x2Au;

} // namespace

bool ResetWorld::FindRoadPoint(const Vector3& position, const Vector3& direction, Vector3& point,
                               Vector3& roadDirection) {
    if (!WRoadNetwork::IsLoaded() || !Finite(position) || !Finite(direction)) return false;
    IRaceStatus& race = RaceStatusService::Get();
    WRoadNav nav;
    nav.SetNavMode(WRoadNav::kNavRacer);
    nav.SetLaneTypes(5);
    // Along the race route only while a race runs on a marked route.
    nav.SetRaceRouteOnly(race.Exists() && race.GetState() == 1 && race.IsRaceRouteMarked());
    if (!nav.InitAtPoint(position, direction, true, 1.0f) || !nav.IsValid()) return false;
    float height = 0.0f;
    // The height serves only as a test that there is ground here; the returned point keeps the
    // navigator's own height.
    if (!FindWorldHeight(nav.position, height, nullptr)) return false;
    Vector3 forward = nav.forward;
    const uint16_t flags = nav.GetSegmentFlags();
    // Turned only when flag and navigator disagree: with kRouteDirection set and nav.direction 0
    // the vector is negated, with both set it stays.
    if ((flags & WRoadSegment::kRaceRoute) != 0 &&
        ((flags & WRoadSegment::kRouteDirection) != 0) != (nav.direction != 0))
        forward = Vector3{-forward.x, -forward.y, -forward.z};
    const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    // Written as a negated test so that a NaN length fails too. The outputs are untouched on every
    // false return.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    point = nav.position;
    roadDirection = Vector3{forward.x / length, forward.y / length, forward.z / length};
    return true;
}

bool ResetWorld::HasRacerFinished(const ISimable& car) {
    IRaceStatus& race = RaceStatusService::Get();
    const GRacerInfo* racer = race.Exists() ? race.GetRacerInfo(&car) : nullptr;
    if (racer == nullptr) return false;
    const uint32_t reasons = race.GetRacerFinishReasons(racer);
    return (reasons & kOutMask) != 0 || (reasons & kFinishedMask) != 0;
}

void ResetWorld::OnCarReset(ISimable& car) {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    if (player == nullptr || player->GetSimable() != &car) return;
    UCOM::Object* owner = static_cast<UCOM::IUnknown&>(car).GetOwner();
    if (IInputPlayer* input = owner != nullptr ? owner->QueryInterface<IInputPlayer>() : nullptr)
        input->EnableInput();
}

} // namespace AI

void InstallCarResetWorld() {
    // Static because the service is given its address, which must stay valid after this function
    // returns.
    static AI::ResetWorld world;
    Physics::ResetWorldService::Install(&world);
}
