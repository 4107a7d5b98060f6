#include "ai/AIVehicleTraffic.h"

#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/AITarget.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

namespace {

AIBehaviorFactory::Prototype sRegister(AI::ClassKey("AIVehicleTraffic"), &AIVehicleTraffic::Construct);

float gTrafficPhase = 0.0f;

// Takes the phase and moves it on a step, back to 0 once it reaches 1. The
// sum stays in single precision, as the offsets are compared against it.
float TakePhase(float& phase, float step) {
    const float taken = phase;
    phase = float(phase + step);
    if (phase >= 1.0f) phase = 0.0f;
    return taken;
}

} // namespace

float AIVehicleTraffic::NextPhase() {
    return gTrafficPhase;
}

void AIVehicleTraffic::ResetPhase() {
    gTrafficPhase = 0.0f;
}

AIVehicleTraffic::AIVehicleTraffic(const BehaviorParams& params)
    : AIVehicle(params, kRate, TakePhase(gTrafficPhase, kPhaseStep), Sim::TASK_MODE_ELAPSED),
      ITrafficAI(params.owner) {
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
