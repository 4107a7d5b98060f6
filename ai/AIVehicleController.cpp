/*
 * Works an AI car's steering, pedals and gear once per update. The static prototypes register a
 * creator under each class key; a controller built through them creates its controls from a list
 * of names and owns them. Each control holds a reference to the controller's one parameter block,
 * so the links refreshed at the start of an update reach all of them before they are asked whether
 * they are active. List order matters: steering runs before throttle and leaves the hard-turn flag
 * that the simple throttle reads. The look-ahead and the record and curve readers supply the PID
 * steering with its geometry and tuning.
 */
#include "ai/AIVehicleController.h"

#include "ai/AIPathGeometry.h"
#include "ai/AIServices.h"
#include "ai/AIVehicle.h"
#include "ai/IInput.h"
#include "ai/roadnav/PathRing.h"
#include "core/FastMem.h"
#include "core/Math.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/Curve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Takes its bounds in either order. The PID steering passes -limit and limit, which swap places
// when the curve gives a negative limit; std::clamp has undefined behaviour there.
float Clamp(float x, float a, float b) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    return x < lo ? lo : (x > hi ? hi : x);
}

// Drops the height before normalising. A zero or non-finite length gives the zero vector, so no
// caller divides by zero.
Vector3 FlatUnit(const Vector3& v) {
    const float l = std::hypot(v.x, v.z);
    return l > 0.0f && std::isfinite(l) ? Vector3{v.x / l, 0.0f, v.z / l} : Vector3{};
}

Vector3 Unit(const Vector3& v) {
    const float l = Vector3Length(v);
    return l > 0.0f && std::isfinite(l) ? Vector3{v.x / l, v.y / l, v.z / l} : Vector3{};
}

Vector3 Minus(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

// The driver's collision body, or its rigid body, as the controls read the
// car.
struct Body {
    Vector3 position{};
    Vector3 forward{0.0f, 0.0f, 1.0f};
    Vector3 up{0.0f, 1.0f, 0.0f};
    Vector3 side{1.0f, 0.0f, 0.0f};
    Vector3 velocity{};
    float speedXZ = 0.0f;
    bool valid = false;
};

// Without an owner or a rigid body the defaults come back: a car at the origin, at rest, facing
// +z.
Body BodyOf(const AIVehicleControlParams& p) {
    Body b;
    const IRigidBody* body = p.owner != nullptr ? p.owner->GetRigidBody() : nullptr;
    if (body == nullptr) return b;
    b.position = body->GetPosition();
    b.forward = body->GetForwardVector();
    b.up = body->GetUpVector();
    b.side = body->GetRightVector();
    b.velocity = body->GetLinearVelocity();
    b.speedXZ = body->GetSpeedXZ();
    // Only the position comes from the collision body; axes and velocity stay those of the rigid
    // body.
    if (const ICollisionBody* collision = p.owner->GetCollisionBody()) b.position = collision->GetPosition();
    b.valid = true;
    return b;
}

// The speed from which the PID steering reads the car's course from its
// velocity (m/s).
constexpr float kCourseSpeed = 2.0f;

// The chassis' maximum steering angle in radians.
float MaxSteerRadians(const IChassis* chassis) {
    // The chassis gives the angle in turns: 0.125 becomes about 0.785 radians. Without a chassis
    // the result is 0, so callers test it before dividing.
    return chassis != nullptr ? chassis->GetMaxSteeringAngle() * kTwoPi : 0.0f;
}

// Gives each control class the same creator signature for its prototype. The caller owns the
// result; a controller deletes it in its destructor.
template <class T> AIVehicleControl* MakeControl(AIVehicleControlParams& params) {
    return new T(params);
}

// The controller kinds differ only in their controls, in this order.
class ListedController : public AIVehicleController {
public:
    ListedController(AIVehicle* owner, UCrc32 key, std::initializer_list<const char*> controls)
        : AIVehicleController(owner), mKey(key) {
        for (const char* name : controls)
            AddControl(name);
        // AddControl refreshes the links too, but with an empty list, as in MakeNone, this call
        // alone fills them.
        RefreshLinks();
    }
    UCrc32 GetKey() const override { return mKey; }

private:
    UCrc32 mKey;
};

AIVehicleController* MakeNone(AIVehicle* owner) {
    return new ListedController(owner, AI::ClassKey("AIVehicleControllerNone"), {});
}
// Steering comes first so that the throttle sees the hard-turn flag of the same update.
AIVehicleController* MakeSimple(AIVehicle* owner) {
    return new ListedController(owner, AI::ClassKey("AIVehicleControllerSimple"),
                                {"AIVehicleControlSteering", "AIVehicleControlThrottle"});
}
AIVehicleController* MakePid(AIVehicle* owner) {
    return new ListedController(owner, AI::ClassKey("AIVehicleControllerPid"),
                                {"AIVehicleControlSteeringPid", "AIVehicleControlThrottlePid"});
}
// Its one control has no class: it drives nothing.
AIVehicleController* MakeDrift(AIVehicle* owner) {
    return new ListedController(owner, AI::ClassKey("AIVehicleControllerDrift"), {"AIVehicleControlDrift"});
}

AIVehicleControllerFactory::Prototype sNoneController(AI::ClassKey("AIVehicleControllerNone"), &MakeNone);
AIVehicleControllerFactory::Prototype sSimpleController(AI::ClassKey("AIVehicleControllerSimple"),
                                                        &MakeSimple);
AIVehicleControllerFactory::Prototype sPidController(AI::ClassKey("AIVehicleControllerPid"), &MakePid);
AIVehicleControllerFactory::Prototype sDriftController(AI::ClassKey("AIVehicleControllerDrift"), &MakeDrift);

// The key must be hashed from the same string a controller passes to AddControl, or the lookup
// finds nothing.
AIVehicleControlFactory::Prototype sNone(AI::ClassKey("AIVehicleControlNone"),
                                         &MakeControl<AIVehicleControlNone>);
AIVehicleControlFactory::Prototype sReverse(AI::ClassKey("AIVehicleControlReverse"),
                                            &MakeControl<AIVehicleControlReverse>);
AIVehicleControlFactory::Prototype sSteering(AI::ClassKey("AIVehicleControlSteering"),
                                             &MakeControl<AIVehicleControlSteering>);
AIVehicleControlFactory::Prototype sThrottle(AI::ClassKey("AIVehicleControlThrottle"),
                                             &MakeControl<AIVehicleControlThrottle>);
AIVehicleControlFactory::Prototype sSteeringPid(AI::ClassKey("AIVehicleControlSteeringPid"),
                                                &MakeControl<AIVehicleControlSteeringPid>);

} // namespace

// ---- controls and controllers --------------------------------------------------------------

void* AIVehicleControl::operator new(size_t size) {
    return FastMemAlloc(size, "AIVehicleControl");
}

void AIVehicleControl::operator delete(void* block, size_t size) {
    // Because the destructor is virtual, the size passed in is that of the deleted object's own
    // class, matching what operator new asked for. The tag must match as well.
    FastMemFree(block, size, "AIVehicleControl");
}

IInput* AIVehicleControl::Input() const {
    // The driver object is itself the control record, so what a control writes lands on the
    // AIVehicle.
    return mParams.owner != nullptr ? static_cast<IInput*>(mParams.owner) : nullptr;
}

AIVehicleController::AIVehicleController(AIVehicle* owner) {
    mParams.owner = owner;
}

AIVehicleController::~AIVehicleController() {
    // The controls refer to mParams, which is still alive here because members are destroyed only
    // after this body.
    for (int i = 0; i < mCount; ++i)
        delete mControls[i];
    mCount = 0;
}

void* AIVehicleController::operator new(size_t size) {
    return FastMemAlloc(size, "AIVehicleController");
}

void AIVehicleController::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AIVehicleController");
}

// Without an owner each link becomes null, which makes the controls here report themselves
// inactive.
void AIVehicleController::RefreshLinks() {
    AIVehicle* owner = mParams.owner;
    mParams.simable = owner != nullptr ? owner->GetSimable() : nullptr;
    mParams.vehicle = owner != nullptr ? owner->GetVehicle() : nullptr;
    mParams.vehicleAI = owner;
    mParams.chassis = owner != nullptr ? owner->GetChassis() : nullptr;
    mParams.transmission = owner != nullptr ? owner->GetTransmission() : nullptr;
}

void AIVehicleController::Reset() {
    // Controls reset against the links of the previous refresh, so a Reset override must not count
    // on fresh ones.
    for (int i = 0; i < mCount; ++i)
        mControls[i]->Reset();
    RefreshLinks();
}

void AIVehicleController::Update(float dt) {
    // Must come before IsActive, which tests these links for null; the updates then use the tested
    // links without checking again.
    RefreshLinks();
    // IsActive is asked right before that control's own update, so it can react to what an earlier
    // control did in the same step.
    for (int i = 0; i < mCount; ++i)
        if (mControls[i]->IsActive()) mControls[i]->Update(dt);
}

void AIVehicleController::AddControl(const char* name) {
    // A full list ignores further names without any report.
    if (mCount >= kMaxControls) return;
    // The links must be in place before creation: the PID steering computes its car rating in its
    // constructor and would keep the default of 1 without a vehicle.
    RefreshLinks();
    AIVehicleControl* control = AIVehicleControlFactory::CreateInstance(AI::ClassKey(name), mParams);
    if (control != nullptr) mControls[mCount++] = control;
}

// ---- the look-ahead along the line ------------------------------------------------------

void LookAheadOnPath(const PathRing& ring, const Vector3& start, float distance, AILookAhead& out) {
    const int n = ring.GetCount();
    if (n < 2) {
        out.direction = Vector3{0.0f, 0.0f, 1.0f};
        return;
    }
    // A node lies at its base point, moved by its offset along its direction. All points take the
    // start's height, so the walk is measured in the ground plane.
    auto point = [&](int i) {
        const PathNode& node = ring.Node(i);
        return Vector3{node.baseX + node.dirX * node.offset, start.y, node.baseZ + node.dirZ * node.offset};
    };
    float remaining = distance;
    int i = 0;
    Vector3 from = start, to = point(0);
    float length = std::hypot(to.x - from.x, to.z - from.z);
    // Walks whole segments, with i the node that ends the current one. If node 0 is 10 away, node
    // 1 another 20 and the distance is 15, the loop uses up 10 and stops at i = 1 with 5
    // remaining, so t is 0.25. Segments of zero length are stepped over until the last node.
    while (length <= remaining && i + 1 < n) {
        remaining -= length;
        ++i;
        from = to;
        to = point(i);
        length = std::hypot(to.x - from.x, to.z - from.z);
    }
    const float t = length > 0.0f ? std::clamp(remaining / length, 0.0f, 1.0f) : 1.0f;
    const Vector3 d = FlatUnit(Minus(to, from));
    // On the segment to the last node the result is that node itself, however little of the
    // segment was used, since there is no next segment to blend with.
    if (i == n - 1) {
        out.point = to;
        out.direction = d;
        return;
    }
    if (i >= 1) {
        out.point = Vector3{from.x + t * (to.x - from.x), start.y, from.z + t * (to.z - from.z)};
        const Vector3 next = FlatUnit(Minus(point(i + 1), to));
        // The direction turns from this segment's to the next one's as t grows, so it does not
        // jump at a node. At t = 0.25 it is three parts this segment and one part the next.
        out.direction = FlatUnit(Vector3{(1.0f - t) * d.x + t * next.x, 0.0f, (1.0f - t) * d.z + t * next.z});
        return;
    }
    // On the first segment the line bends round the circle through the car
    // and the first two nodes.
    const Vector3 p0 = point(0);
    float radius = 0.0f;
    Vector2 centre{};
    AIPath::CircleThrough(start, p0, point(1), radius, centre);
    radius = std::fabs(radius);
    // Written as a negated comparison so that a NaN radius also takes the straight line toward the
    // first node. The curvature is left as the caller set it.
    if (!(radius > 1e-6f)) {
        out.point = Vector3{start.x + distance * d.x, start.y, start.z + distance * d.z};
        out.direction = d;
        return;
    }
    // Arc length over radius: 10 along a circle of radius 40 is 0.25 radians.
    const float angle = distance / radius;
    // The centre is a Vector2 whose y holds the world z.
    const float rx = start.x - centre.x, rz = start.z - centre.y;
    // The sense of turning that moves the car toward the first node.
    const float sense = rx * (p0.z - start.z) - rz * (p0.x - start.x) >= 0.0f ? 1.0f : -1.0f;
    const float c = std::cos(sense * angle), s = std::sin(sense * angle);
    const float qx = rx * c - rz * s, qz = rx * s + rz * c;
    out.point = Vector3{centre.x + qx, start.y, centre.y + qz};
    Vector3 tangent = FlatUnit(Vector3{-qz, 0.0f, qx});
    // The tangent formula ignores the sense of turning, so its sign is settled here. Below a
    // quarter turn the tangent facing the first node is taken, from a quarter turn on the one
    // facing away from it.
    const bool toward = tangent.x * (p0.x - out.point.x) + tangent.z * (p0.z - out.point.z) > 0.0f;
    if ((!toward && angle < kPi * 0.5f) || (toward && angle >= kPi * 0.5f))
        tangent = Vector3{-tangent.x, 0.0f, -tangent.z};
    out.direction = tangent;
    // Not signed, because the radius was made positive above; the side of the bend is not told.
    out.curvature = 1.0f / radius;
}

float VehicleRecordFloat(const AIVehicle& driver, uint32_t offset) {
    const Attrib::Instance& record = driver.GetPhysicsAttributes();
    const Attrib::Collection* c = record.GetCollection();
    // The size test keeps the four bytes inside the record; a shorter record reads as 0.
    if (c == nullptr || c->GetClass() == nullptr || record.GetLayoutPointer() == nullptr ||
        c->GetClass()->GetLayoutSize() < offset + 4)
        return 0.0f;
    float value;
    // Copied byte by byte because an offset into raw bytes promises neither a float object nor its
    // alignment.
    std::memcpy(&value, static_cast<const uint8_t*>(record.GetLayoutPointer()) + offset, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
}

float CurveValue(uint32_t classKey, uint32_t collectionKey, uint32_t key, float x) {
    const Attrib::Instance instance(classKey, collectionKey);
    const Attrib::Attribute a = instance.Get(key);
    // The element must be at least as large as a Curve before its storage is read as one.
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(Curve)) return 0.0f;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return 0.0f;
    // Read in place: the curve's arrays stay the collection's.
    const float y = Curve::ViewOf(*static_cast<const Curve*>(p)).GetValue(x);
    return std::isfinite(y) ? y : 0.0f;
}

// ---- the simple controls ----------------------------------------------------------------

UCrc32 AIVehicleControlNone::GetName() const {
    return AI::ClassKey("AIVehicleControlNone");
}

UCrc32 AIVehicleControlReverse::GetName() const {
    return AI::ClassKey("AIVehicleControlReverse");
}

bool AIVehicleControlReverse::IsActive() const {
    // The transmission is tested here because Update uses it unchecked. While the reverse timer
    // runs the home position is a direction, and Update would wrongly subtract the car's position
    // from it.
    return mParams.vehicle != nullptr && mParams.vehicleAI != nullptr && mParams.transmission != nullptr &&
           (mParams.vehicleAI->GetControlRequests() & IVehicleAI::kRequestReverse) != 0 &&
           !mParams.vehicleAI->IsReverseTimerRunning();
}

void AIVehicleControlReverse::Update(float) {
    AIVehicle* owner = mParams.owner;
    // Gear 0 is reverse, 1 neutral and 2 the first forward gear.
    const bool reverse = mParams.transmission->GetGear() == 0;
    // Above a speed of 15 in a forward gear the flag clears and no change of direction is
    // considered.
    owner->SetReversingFlag(reverse || mParams.vehicle->GetSpeed() < 15.0f);
    if (!owner->IsReversingFlag()) return;
    const Body body = BodyOf(mParams);
    // The cosine between the car's heading and the way to the target. It is 0 when the car stands
    // exactly on the target, and then neither shift happens.
    const float c =
        Vector3Dot(Unit(Minus(mParams.vehicleAI->GetHomePosition(), body.position)), body.forward);
    if (reverse && c > 0.0f) mParams.transmission->Shift(2);
    // Reverse needs a target more than about 135 degrees off the nose, but leaving it only needs
    // one ahead of the car's side axis. The gap stops the gearbox from flipping: at a cosine of
    // -0.3 either gear is kept.
    if (!reverse && c < -0.707f) mParams.transmission->Shift(0);
}

UCrc32 AIVehicleControlSteering::GetName() const {
    return AI::ClassKey("AIVehicleControlSteering");
}

bool AIVehicleControlSteering::IsActive() const {
    // A chassis is not required, so Update has to cope without one.
    return mParams.vehicle != nullptr && mParams.vehicleAI != nullptr &&
           (mParams.vehicleAI->GetControlRequests() & IVehicleAI::kRequestSteering) != 0;
}

void AIVehicleControlSteering::Update(float) {
    IInput* input = Input();
    AIVehicle* owner = mParams.owner;
    if (input == nullptr) return;
    // Written first so that the early return below leaves the wheels straight.
    input->SetSteering(0.0f);
    const Body body = BodyOf(mParams);
    if (mParams.vehicleAI->GetSeekValue() == 0.0f && body.speedXZ < 1.0f) return;
    // While reversing out the drive target is a direction, not a place.
    const Vector3& target = mParams.vehicleAI->GetHomePosition();
    const Vector3 d = FlatUnit(owner->IsReverseTimerRunning() ? target : Minus(target, body.position));
    const Vector3 f = FlatUnit(body.forward);
    // The signed angle to the target, positive toward +x for a car facing +z. The clamp guards
    // asin against rounding. Asin folds angles past 90 degrees back, so a target 150 degrees off
    // reads as 30; the case for targets behind makes up for that.
    const float a = std::asin(std::clamp(f.z * d.x - f.x * d.z, -1.0f, 1.0f));
    const float maxSteer = MaxSteerRadians(mParams.chassis);
    const float ratio = maxSteer > 0.0f ? a / maxSteer : 0.0f;
    const float gain = mParams.chassis != nullptr ? owner->SteeringResponse() : 0.0f;
    owner->SetHardTurn(false);
    float steer;
    if (mParams.transmission != nullptr && mParams.transmission->IsReversing()) {
        // Backing up, the car swings the other way for the same wheel angle, so the sign turns.
        steer = -ratio;
    } else if (Vector3Dot(f, d) < -0.2f) {
        // Behind: full lock toward its side.
        steer = ratio < 0.0f ? -1.0f : 1.0f;
        // Reached when the target is more than about 101 degrees off the nose. The simple throttle
        // answers the flag with full gas and handbrake.
        owner->SetHardTurn(true);
    } else {
        // With the handbrake on, the angle is used without the car's response gain. The simple
        // throttle runs after this control, so the handbrake it set is the one from the previous
        // update.
        steer = input->GetHandbrake() != 0.0f ? ratio : gain * ratio;
    }
    input->SetSteering(std::isfinite(steer) ? std::clamp(steer, -1.0f, 1.0f) : 0.0f);
}

UCrc32 AIVehicleControlThrottle::GetName() const {
    return AI::ClassKey("AIVehicleControlThrottle");
}

bool AIVehicleControlThrottle::IsActive() const {
    return mParams.vehicle != nullptr && mParams.vehicleAI != nullptr &&
           (mParams.vehicleAI->GetControlRequests() & IVehicleAI::kRequestThrottle) != 0;
}

void AIVehicleControlThrottle::Update(float) {
    IInput* input = Input();
    if (input == nullptr) return;
    AIVehicle* owner = mParams.owner;
    IVehicle* vehicle = mParams.vehicle;
    ITransmission* gearbox = mParams.transmission;
    float gas = 0.0f, brake = 0.0f, handbrake = 0.0f;
    const bool reverse = gearbox != nullptr && gearbox->IsReversing();
    // A damaged traffic car stops in neutral.
    if (gearbox != nullptr && vehicle->GetDriverClass() == DRIVER_TRAFFIC) {
        const bool damaged = vehicle->IsDamaged();
        // Shifts only when gear and damage disagree: a damaged car not in neutral goes there, and
        // a healthy one found in neutral leaves it.
        if (damaged != (gearbox->GetGear() == 1)) gearbox->Shift(damaged ? 1 : (reverse ? 0 : 2));
        if (damaged) {
            input->SetGas(0.0f);
            input->SetBrake(0.0f);
            input->SetHandbrake(0.0f);
            return;
        }
    }
    const float v = vehicle->GetSpeed(), s = mParams.vehicleAI->GetSeekValue();
    if (!owner->IsReversingFlag() && owner->IsHardTurn()) {
        gas = 1.0f;
        handbrake = 1.0f;
    }
    // A desired speed below 0.5 counts as a wish to stop and gets full brake.
    if (s >= 0.5f) {
        if (reverse) {
            (v > 1.0f ? brake : gas) = 1.0f;
        } else if (v >= -1.0f) {
            // Just above the desired speed neither pedal is pressed, so the car coasts instead of
            // alternating. With 20 wanted, 22 coasts and 23 brakes; below a desired speed of 5
            // there is no such band, so 4.5 brakes when 4 is wanted.
            if (v <= s)
                gas = 1.0f;
            else if (std::fabs(s - v) > 2.5f || s < 5.0f)
                brake = 1.0f;
        } else {
            // Not in reverse but rolling back faster than 1: the roll is braked off before gas is
            // given.
            brake = 1.0f;
        }
    } else {
        brake = 1.0f;
    }
    input->SetGas(gas);
    input->SetBrake(brake);
    input->SetHandbrake(handbrake);
}

// ---- the PID steering -------------------------------------------------------------------

AIVehicleControlSteeringPid::AIVehicleControlSteeringPid(AIVehicleControlParams& params)
    : AIVehicleControl(params) {
    mTracker.emplace(kTrackerSteps, kTrackerRates, kTrackerIntegralScale);
    // Maps the record's value from 20..140 to 0..1, so 80 gives 0.5 and a missing record gives 0.
    // It is worked out once; Reset does not touch it.
    if (mParams.owner != nullptr && mParams.vehicle != nullptr)
        mCarRating =
            std::clamp((VehicleRecordFloat(*mParams.owner, kRatingOffset) - 20.0f) / 120.0f, 0.0f, 1.0f);
}

UCrc32 AIVehicleControlSteeringPid::GetName() const {
    return AI::ClassKey("AIVehicleControlSteeringPid");
}

void AIVehicleControlSteeringPid::Reset() {
    mTracker.emplace(kTrackerSteps, kTrackerRates, kTrackerIntegralScale);
}

bool AIVehicleControlSteeringPid::IsActive() const {
    return mParams.vehicle != nullptr && mParams.vehicleAI != nullptr && mParams.chassis != nullptr &&
           (mParams.vehicleAI->GetControlRequests() & IVehicleAI::kRequestSteering) != 0;
}

void AIVehicleControlSteeringPid::Update(float dt) {
    IInput* input = Input();
    AIVehicle* owner = mParams.owner;
    IChassis* chassis = mParams.chassis;
    if (input == nullptr) return;
    input->SetSteering(0.0f);
    const Body body = BodyOf(mParams);
    const Vector3 p = body.position, f = body.forward, u = body.up;
    const float v = Vector3Length(body.velocity);
    // Below a walking pace the velocity's direction is no course: it is the
    // sideways jitter of a car that barely moves (a start on spinning wheels),
    // and steering on it swings the wheels from lock to lock, which scrubs
    // the car down to a crawl for seconds. The car's heading stands in then.
    const Vector3 w = v < kCourseSpeed ? f : Unit(body.velocity);
    // Grows with the landing timer: 0 at 0, 0.6 at 0.5 and 1 from about 1.39 on. It lengthens the
    // far look-ahead up to twofold and fades out the near direction.
    const float g = std::min(1.2f * std::sqrt(0.5f * std::max(owner->GetLandingTimer(), 0.0f)), 1.0f);
    const PathRing* ring = owner->GetPathRing();
    const int count = ring != nullptr ? ring->GetCount() : 0;

    // The direction of the line near the car and the point farther along it.
    Vector3 bPoint = p, aDir = f;
    float delta = 0.0f;
    if (count >= 1) {
        bPoint = ring->Node(0).Point3();
        delta = Vector3Length(Minus(bPoint, p));
    } else {
        // Errors against a line that is gone must not steer the car on the next one.
        mTracker->Reset(0.0f);
    }
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const bool raceOn = race.Exists() && race.GetState() == 1 && race.HasRaceParameters();
    // The look-ahead needs a line of two nodes: on a shorter one it would
    // hand back the world's +z axis as the line's direction, and the car
    // would steer toward that instead of its one node (or straight on).
    if (count >= 2 && (delta < 8.0f || (raceOn && race.GetMasterTimerTime() > 5.0f))) {
        // Until the car is within 8 of node 0, or the race timer has passed 5, it aims at node 0
        // itself and keeps its own heading as the line's direction.
        AILookAhead near;
        near.point = p;
        // A tenth of a second of travel at the present speed.
        LookAheadOnPath(*ring, p, 0.1f * v, near);
        aDir = near.direction;
        // The bounds are the curvatures of circles of radius 30 and 10. The value is nonzero only
        // when the near look-ahead ended on the first segment.
        const float k = RampFloat(near.curvature, 1.0f / 30.0f, 0.1f);
        AILookAhead far;
        far.point = p;
        // The reach is a time of travel: 0.4 seconds with k and g at 0, which is 12 m at 30 m/s,
        // and 1.2 seconds or 36 m with both at 1.
        LookAheadOnPath(*ring, p, (0.4f + 0.2f * k * k) * (1.0f + g) * v, far);
        bPoint = far.point;
    }

    // Cases in which the wheels stay straight.
    if (!owner->IsReverseTimerRunning() && v < 0.03f) return;
    if (raceOn && race.GetRaceType() >= 16 && race.GetRaceType() <= 22)
        if (const GRacerInfo* racer = race.GetRacerInfo(mParams.simable))
            if ((race.GetRacerFinishReasons(racer) & 0x2u) != 0) return;
    if (chassis == nullptr || (!chassis->IsWheelOnGround(0) && !chassis->IsWheelOnGround(1))) return;

    const Vector3 bTo = Unit(Minus(bPoint, p));
    // The signed angle from x to y about the car's own up axis, so it still holds on a banked
    // road. Positive is toward the car's side vector, and a zero vector gives 0.
    auto theta = [&](const Vector3& x, const Vector3& y) {
        const Vector3 c{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
        return std::asin(std::clamp(Vector3Dot(c, u), -1.0f, 1.0f));
    };
    // With g at 0 the near angles weigh 0.8 and the far ones 4; with g at 1 the near ones drop out
    // and the far ones weigh 5.
    const float wA = 0.4f + 0.1f * g, wB = 0.1f * (1.0f - g);
    // This curve is read in miles per hour, while the limit curve below takes metres per second.
    const float gain = CurveValue(kCurveClass, kGainCollection, kGainCurve, v * 2.23699f);
    const float bank = count >= 1 ? ring->Node(0).bank : 0.0f;
    // Both the course of travel and the heading are measured against the line, so a sliding car is
    // corrected for each. The bank of the first node shifts the error even when the angles are
    // zero.
    float err = gain * (8.0f * wB * (theta(w, aDir) + theta(f, aDir)) +
                        10.0f * wA * (theta(w, bTo) + theta(f, bTo))) +
                0.5f * -bank;
    // The tracker keeps its samples, so one NaN would spoil the steps that follow.
    if (!std::isfinite(err)) err = 0.0f;
    mTracker->Record(err, dt);

    const float kP = VehicleRecordFloat(*owner, kGainP);
    const float kI = VehicleRecordFloat(*owner, kGainI);
    const float kD = VehicleRecordFloat(*owner, kGainD);
    // 26.821636 m/s is 60 mph. For a rating of 1 this rises from 0 at 60 mph to 1 at 120 mph; at
    // 90 mph it is 0.5, or 0.25 for a rating of 0.5.
    const float fs = std::clamp((v - 26.821636f) * mCarRating / 26.821636f, 0.0f, 1.0f);
    // Cuts the rate gain at speed, to 0.6 of its value at fs = 0.5 and to 0.2 at most. A car rated
    // 0 keeps the full gain.
    const float kDs = (1.0f - 0.8f * fs) * kD;
    const float out = kI * mTracker->GetIntegral() + kP * mTracker->GetValue() + kDs * mTracker->GetRate();
    const float maxSteer = MaxSteerRadians(chassis);
    const float ratio = maxSteer > 0.0f ? out / maxSteer : 0.0f;
    const float limit = std::clamp(CurveValue(kCurveClass, kLimitCollection, kLimitCurve, v), -1.0f, 1.0f);
    owner->SetHardTurn(false);
    float steer;
    // Full lock here ignores both the tracker and the speed limit on steering.
    if (owner->IsReverseTimerRunning()) {
        // The drive target is then a direction: full lock toward its side.
        steer = Vector3Dot(mParams.vehicleAI->GetHomePosition(), body.side) > 0.0f ? 1.0f : -1.0f;
    } else {
        // The limit both scales and bounds the result: at 0.5 a ratio of 0.8 gives 0.4, and a
        // ratio of 3 is held at 0.5. A missing limit curve reads as 0 and keeps the wheels
        // straight.
        steer = Clamp(limit * ratio, -limit, limit);
    }
    if (!std::isfinite(steer)) steer = 0.0f;
    input->SetSteering(steer);

    // In a grip race (by its parameters, running or not) and in drift
    // driving the traction control follows the steering.
    const bool grip =
        race.Exists() && race.HasRaceParameters() && race.RaceTypeToRaceMode(race.GetRaceType()) == 1;
    if (grip || mParams.vehicle->GetRaceMode() == IVehicle::RACE_MODE_DRIFT) {
        const float a = std::fabs(steer);
        // The level rises with the amount of lock, whichever side it is on: 0.05 gives 1, 0.1
        // gives 2, 0.2 gives 3 and 0.5 gives 4.
        const int level = a < 0.0888889f ? 1 : (a < 0.1555556f ? 2 : (a < 0.2666667f ? 3 : 4));
        mParams.vehicle->SetAid(0, level, true);
    }
}
