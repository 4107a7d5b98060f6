/*
 * Drives an ambient car with the simple controller. The driver is built with an empty goal and
 * does little until StartTraffic gives it the traffic goal, a speed and a point to drive to;
 * Update then steps that goal after the base update. Drivers take their start offsets from one
 * shared phase, which ResetPhase sets back to zero.
 */
#include "ai/AIVehicleTraffic.h"

#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/AITarget.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

namespace {

AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicleTraffic"), &AIVehicleTraffic::Construct);

AITaskPhase gTrafficPhase{0.0f, AIVehicleTraffic::kPhaseStep};

} // namespace

float AIVehicleTraffic::NextPhase() {
    return gTrafficPhase.value;
}

void AIVehicleTraffic::ResetPhase() {
    gTrafficPhase.value = 0.0f;
}

AIVehicleTraffic::AIVehicleTraffic(const BehaviorParams& params)
    : AIVehicle(params, kRate, gTrafficPhase.Take(), Sim::TASK_MODE_ELAPSED), ITrafficAI(params.owner) {
    SetGoal(UCrc32("AIGoalNone"));
    SelectController("AIVehicleControllerSimple");
}

Behavior* AIVehicleTraffic::Construct(const BehaviorParams& params) {
    return new AIVehicleTraffic(params);
}

void AIVehicleTraffic::Update(float dt) {
    AIVehicle::Update(dt);
    mState.stuckTime += dt;
    if (AIGoal* goal = GetGoal()) goal->Update(dt);
}

// Can be called again on a used car: the old goal, damage and input are cleared before the new
// speed is set. Owner interfaces and vehicle may be absent, but the target and the navigator must
// exist.
void AIVehicleTraffic::StartTraffic(float speed) {
    DeleteGoal();
    SetGoal(UCrc32("AIGoalTraffic"));
    UCOM::Object* owner = GetOwnerObject();
    if (IDamageReset* damage = owner != nullptr ? owner->QueryInterface<IDamageReset>() : nullptr)
        damage->ResetDamage();
    ClearInput();
    if (IRBVehicle* rb = owner != nullptr ? owner->QueryInterface<IRBVehicle>() : nullptr) {
        rb->DisableCollisions(0, 0.0f);
        rb->EnableVehicleContacts(true);
    }
    IVehicle* vehicle = GetVehicle();
    if (vehicle != nullptr) vehicle->SetSpeed(speed);
    // The same speed goes to the car and to the driver's seek value, so the car starts at the
    // speed it is meant to hold.
    SetSeekValue(speed);
    // The drive target: the first target, else where the navigator stands,
    // else 10 m along the heading from the origin.
    if (GetTarget()->IsValid())
        SetHomePosition(GetTarget()->GetPosition());
    else if (GetRoadNav()->IsValid())
        SetHomePosition(GetRoadNav()->position);
    else if (vehicle != nullptr) {
        const Vector3 heading = vehicle->GetHeading();
        SetHomePosition(Vector3{heading.x * 10.0f, heading.y * 10.0f, heading.z * 10.0f});
    }
    SetControlRequests(kRequestSteering | kRequestThrottle);
}
