/*
 * Adjusts one frame's eye, aim, up vector and field of view through separate behaviours that all
 * write to the same DCFrame. Each Update fetches its tuning, returns early when its enabling flag
 * is off, compares the anchor's state with the tuning and then adds to or blends the frame.
 * Timers, latches and the look-ahead yaw live in the behaviours between frames. The order of the
 * calls matters where a behaviour reads what is already in the frame, as DCDrift does with the eye
 * and the target.
 */
#include "camera/DCBehaviors.h"

#include "camera/CameraAnchor.h"
#include "camera/CameraMath.h"
#include "camera/CameraMover.h"
#include "camera/CameraSettings.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/performance/Curve.h"

#include <cmath>
#include <cstring>

using namespace CameraMath;
using CameraSettingsData::LayoutFlag;
using CameraSettingsData::LayoutValue;

namespace {

constexpr float kDegreesToRadians = 3.14159265f / 180.0f;

// Rebinds to the collection the camera settings' reference names, or to
// "default".
void BindFromReference(Attrib::Instance& settings, uint32_t classKey, const Attrib::Instance& camera,
                       uint32_t reference) {
    // Runs on each Update of its callers, so a switch to other camera settings takes effect
    // without a separate call.
    CameraSettingsData::BindReferenceOrDefault(settings, classKey,
                                               CameraSettingsData::ReferencedKey(camera, reference));
}

void BindDefault(Attrib::Instance& settings, uint32_t classKey) {
    if (!settings.IsValid()) CameraSettingsData::BindDefault(settings, classKey);
}

// Element `index` of an inline float array stored in the layout at
// `offset` ({allocated, count, element size, flags}, then the elements); 0
// when it is not there.
float LayoutArrayFloat(const Attrib::Instance& instance, uint32_t offset, uint32_t index) {
    // The header takes 8 bytes. An array at offset 4 therefore has element 1 at byte 16, and the
    // next array can start at 20. An unbound instance reads a count of 0 and ends at the index
    // test.
    const uint16_t count = LayoutValue<uint16_t>(instance, offset + 2);
    const uint16_t size = LayoutValue<uint16_t>(instance, offset + 4);
    if (index >= count || size != sizeof(float)) return 0.0f;
    return LayoutValue<float>(instance, offset + 8 + index * 4);
}

// A curve read in place from a layout: its ranges and arrays, owning
// nothing.
bool LayoutCurve(const Attrib::Instance& instance, uint32_t offset, Curve& out) {
    const Attrib::Collection* c = instance.GetCollection();
    const Attrib::Class* cls = c != nullptr ? c->GetClass() : nullptr;
    const auto* layout = static_cast<const uint8_t*>(instance.GetLayoutPointer());
    if (cls == nullptr || layout == nullptr || cls->GetLayoutSize() < offset + sizeof(Curve)) return false;
    const uint8_t* p = layout + offset;
    // The fixed positions leave four bytes for each pointer, so this copy relies on 32-bit
    // pointers.
    std::memcpy(&out.xMin, p + 0, 4);
    std::memcpy(&out.xMax, p + 4, 4);
    std::memcpy(&out.yMin, p + 8, 4);
    std::memcpy(&out.yMax, p + 12, 4);
    std::memcpy(&out.X, p + 16, sizeof(float*));
    std::memcpy(&out.xCount, p + 20, 4);
    std::memcpy(&out.Y, p + 24, sizeof(float*));
    std::memcpy(&out.yCount, p + 28, 4);
    std::memcpy(&out.Y2, p + 32, sizeof(float*));
    std::memcpy(&out.y2Count, p + 36, 4);
    return true;
}

} // namespace

float LayoutCurveValue(const Attrib::Instance& instance, uint32_t offset, float x) {
    Curve c;
    if (!LayoutCurve(instance, offset, c)) return 0.0f;
    const float v = c.GetValue(x);
    c.Clear();
    return v;
}

float LayoutCurveLength(const Attrib::Instance& instance, uint32_t offset) {
    // This is the curve's xMax. The timers below count down from it, which treats the curve as
    // starting at 0 and its x as seconds.
    return LayoutValue<float>(instance, offset + 4);
}

// ---- DCNos: pulls the camera back and widens the view while nitrous burns

void DCNos::Update(float dt, bool, bool, const Attrib::Instance& camera, const CameraAnchor& anchor,
                   const bVector3&, DCFrame& frame) {
    BindFromReference(mSettings, kClass, camera, CameraSettingsData::kNitrousRef);
    if (!LayoutFlag(mSettings, 24)) return;
    const float fadeOut = LayoutValue<float>(mSettings, 4);
    const float fadeIn = LayoutValue<float>(mSettings, 8);
    const float minimum = LayoutValue<float>(mSettings, 12);
    const float pullBack = LayoutValue<float>(mSettings, 16);
    const float increase = LayoutValue<float>(mSettings, 20);
    const bool engaged = anchor.nitrous && anchor.speed > minimum * kBehaviourMph;
    if (engaged != mActive) {
        mActive = engaged;
        // A switch starts a full fade, even while the opposite fade is still running.
        mTimer = engaged ? fadeIn : fadeOut;
    }
    float c;
    if (mTimer > 0.0f) {
        // Fading in over 0.5 s with 0.2 s left gives c = 1 - 0.4 = 0.6; fading out, c falls from 1
        // towards 0.
        c = engaged ? 1.0f - mTimer / fadeIn : mTimer / fadeOut;
        // Must come before the return below: the first frame of a fade-in has c = 0, and the timer
        // would otherwise stay at its start and the fade would never begin.
        mTimer -= dt;
        if (!(c > 0.0f)) return;
    } else {
        if (!engaged) return;
        c = 1.0f;
    }
    if (c > 1.0f) c = 1.0f; // a fade time changed to 0 meanwhile
    frame.fov += DegreesToAngleUnits(increase * c);
    frame.eye.x -= c * pullBack;
}

// ---- DCBraking: lifts the camera and drops the aim during hard braking

void DCBraking::Update(float, bool, bool lookingBack, const Attrib::Instance& camera,
                       const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) {
    BindFromReference(mSettings, kClass, camera, CameraSettingsData::kBrakingRef);
    if (!LayoutFlag(mSettings, 16)) return;
    const float minimum = LayoutValue<float>(mSettings, 4);
    const float drop = LayoutValue<float>(mSettings, 8);
    const float lift = LayoutValue<float>(mSettings, 12);
    const float threshold = LayoutValue<float>(mSettings, 20);
    // Starting needs all of these at once, while staying on needs only the brake, some speed and
    // no impact. A deceleration that hovers around the threshold thus cannot switch the lift on
    // and off. The threshold is in hundredths: 50 asks for acceleration.x below -0.5.
    if (!mActive && !lookingBack && anchor.braking && anchor.impactA < 0.01f && anchor.driftLarge < 0.2f &&
        anchor.speed > minimum * kBehaviourMph && acceleration.x + threshold * 0.01f < 0.0f)
        mActive = true;
    if (!mActive) return;
    frame.eye.z += lift;
    frame.target.z -= drop;
    // Tested after the offsets are applied, so the frame that ends the effect still carries them.
    if (!anchor.braking || anchor.speed <= 0.1f || anchor.impactA >= 0.01f) mActive = false;
}

// ---- DCGearChange: a short kick of the eye on each gear change

void DCGearChange::Update(float dt, bool, bool, const Attrib::Instance& camera, const CameraAnchor& anchor,
                          const bVector3&, DCFrame& frame) {
    BindFromReference(mSettings, kClass, camera, CameraSettingsData::kGearChangeRef);
    if (!LayoutFlag(mSettings, 52)) return;
    const float length = LayoutCurveLength(mSettings, 0);
    const float fade = LayoutValue<float>(mSettings, 48);
    // Counting down before the trigger lets a new kick start at x = 0 of its curve. Braking cuts a
    // running kick short, yet a gear change in that same frame can still start one, which the next
    // braking frame ends.
    if (mTimer > 0.0f) mTimer -= dt;
    if (anchor.braking) mTimer = 0.0f;
    if (!(mTimer > 0.0f) && anchor.speed > 10.0f && anchor.gearChanged) mTimer = length;
    // Also read while no kick is running, then at the curve's end or just past it, so a curve that
    // does not finish at 0 leaves a constant offset on the eye.
    float offset = LayoutCurveValue(mSettings, 0, length - mTimer);
    // The kick weakens in a straight line with speed: half at half the fade speed, none from the
    // fade speed on. A fade of 0 turns this off.
    if (fade > 0.0f) offset *= 1.0f - Clamp01(anchor.speed / (fade * kBehaviourMph));
    if (std::isfinite(offset)) frame.eye.x += offset;
}

// ---- DCDrift: swings an outside camera towards where the road goes

DCDrift::DCDrift() {
    BindDefault(mSettings, kClass);
}

void DCDrift::Update(float, bool outside, bool, const Attrib::Instance& camera, const CameraAnchor& anchor,
                     const bVector3&, DCFrame& frame) {
    if (!outside || !anchor.altCamera) return;
    BindDefault(mSettings, kClass);
    if (!LayoutFlag(mSettings, 104)) return;
    // The tuning arrays hold a pair of values each, and this flag picks the one used throughout.
    const uint32_t i = anchor.lookFlagB ? 1 : 0;
    const float low = LayoutArrayFloat(mSettings, 4, i);
    const float high = LayoutArrayFloat(mSettings, 20, i);
    const float perSpeed = LayoutArrayFloat(mSettings, 36, i);
    const float minimum = LayoutArrayFloat(mSettings, 52, i);
    const float weight = LayoutArrayFloat(mSettings, 68, i);
    const float mix = LayoutArrayFloat(mSettings, 84, i);
    const float lift = LayoutValue<float>(mSettings, 100);

    const bVector3 forward = Row(anchor.orientation, 0);
    WRoadNav nav;
    nav.SetNavMode(WRoadNav::kNavHuman);
    const Vector3 heading = RenderToSim(forward);
    nav.InitAtPoint(RenderToSim(anchor.position), heading);
    if (nav.IsValid()) {
        // The larger of the two distances wins: speed 40 with perSpeed 0.5 and a minimum of 10
        // looks 20 ahead, speed 10 looks 10 ahead.
        const float ahead = anchor.speed * perSpeed > minimum ? anchor.speed * perSpeed : minimum;
        if (std::isfinite(ahead)) nav.IncNavPosition(ahead, heading);
    }
    if (nav.IsValid()) {
        const bVector3 world = Sub(SimToRender(nav.position), anchor.position);
        // Into the car's axes: the transpose of its rotation.
        bVector3 r = V(Dot(world, Row(anchor.orientation, 0)), Dot(world, Row(anchor.orientation, 1)), 0.0f);
        // With z dropped before normalising, r is a pure direction in the car's ground plane, and
        // the distance to the road point no longer counts.
        r = Normalise(r);
        const float k = Clamp01((anchor.speed - low * kBehaviourMph) / ((high - low) * kBehaviourMph));
        // mix sets how much the drift matters. At 0 the drift is ignored, at 1 the weight is
        // proportional to it; a mix of 0.25 and a drift of 0.4 give 0.1 + 0.75 = 0.85.
        const float w = (anchor.driftSmall * mix + (1.0f - mix)) * k * weight;
        // The eye's distance behind the car, taken before the eye is changed because all four
        // blends need the old value. At w = 1 the target lies at b * r and the eye at -b * r, so
        // the line of sight passes through the car along the road direction.
        const float b = -frame.eye.x;
        if (std::isfinite(w) && std::isfinite(b)) {
            frame.target.x = w * b * r.x + (1.0f - w) * frame.target.x;
            frame.target.y = w * b * r.y + (1.0f - w) * frame.target.y;
            frame.eye.x = (1.0f - w) * frame.eye.x - w * b * r.x;
            frame.eye.y = (1.0f - w) * frame.eye.y - w * b * r.y;
        }
    }
    // Outside the road test: the lift applies even when no road was found.
    if (!LayoutFlag(camera, CameraSettingsData::kNoDriftLift)) frame.eye.z += lift;
}

// ---- DCDodgeCars: rolls the camera towards cars the player closes on

DCDodgeCars::DCDodgeCars() {
    BindDefault(mSettings, kClass);
}

void DCDodgeCars::Update(float, bool, bool, const Attrib::Instance&, const CameraAnchor& anchor,
                         const bVector3&, DCFrame& frame) {
    BindDefault(mSettings, kClass);
    if (!LayoutFlag(mSettings, 4) || !(anchor.speed > 5.0f)) return;
    const float low = LayoutValue<float>(mSettings, 8);
    const float high = LayoutValue<float>(mSettings, 12);
    const float minimum = LayoutValue<float>(mSettings, 16);
    const float maximum = LayoutValue<float>(mSettings, 20);
    const float falloff = LayoutValue<float>(mSettings, 24);
    const bVector3 travel = Normalise(anchor.velocity);
    for (int n = 0, count = CountCameraTrackedBodies(); n < count; ++n) {
        IBody* body = GetCameraTrackedBody(n);
        if (body == nullptr) continue;
        Matrix4 m;
        body->GetTransform(m);
        Vector3 v{};
        body->GetLinearVelocity(v);
        const bVector3 o = Sub(SimToRender(Vector3{m.m[3][0], m.m[3][1], m.m[3][2]}), anchor.position);
        const float d2 = Dot(o, o);
        // A body exactly at the anchor has d2 = 0 and fails the first comparison, which also keeps
        // the division by d2 below away from zero.
        if (!(minimum * minimum < d2 && d2 < maximum * maximum)) continue;
        const bVector3 dir = Normalise(o);
        // Keeps bodies within 60 degrees of the direction of travel.
        if (!(Dot(dir, travel) > 0.5f)) continue;
        const bVector3 bodyVelocity = SimToRender(v);
        // Full effect up to the falloff distance, then by the inverse square: a quarter at twice
        // that distance.
        const float near = Clamp01(falloff * falloff / d2);
        // The size of the velocity difference, whatever its direction; the cone test above is what
        // limits this to bodies ahead.
        const float closing = Length(Sub(anchor.velocity, bodyVelocity));
        const float k = Clamp01((closing - low * kBehaviourMph) / ((high - low) * kBehaviourMph));
        const float facing = Dot(Normalise(bodyVelocity), travel);
        // Head-on traffic gives 1 and traffic going the same way 0, so together with k the lean
        // can reach twice its direction vector before near scales it.
        const float oncoming = facing < 0.0f ? -facing : 0.0f;
        // Contributions of several bodies add up, and the result is not normalised here.
        frame.up = Add(frame.up, Scale(dir, (k + oncoming) * near));
    }
}

// ---- DCLookAhead: turns the aim towards the road ahead

namespace {
constexpr uint32_t kLookDistances = 0x6B276105u;
constexpr uint32_t kLookSpeedLast = 0xB5DF21B2u;
constexpr uint32_t kLookSpeedFirst = 0x81809458u;
constexpr uint32_t kLookAngleLow = 0x0D5360BAu;
constexpr uint32_t kLookAngleHigh = 0xEDDC5881u;
constexpr uint32_t kLookMinSpeed = 0xCF0C1BF5u;
constexpr uint32_t kLookMaxSpeed = 0xAD422D0Au;
constexpr uint32_t kLookMaxYaw = 0x89006F5Au;
constexpr uint32_t kLookGain = 0xA7ED5CB9u;
constexpr uint32_t kLookMaxYawRate = 0xA975CA59u;

// The look-ahead distance: four points spread over the speed range,
// linear between them, clamped at the ends.
float LookDistance(const Attrib::Instance& s, float speed) {
    float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < 4; ++i)
        if (const float* p = CameraSettingsData::ArrayElement<float>(s, kLookDistances, i)) d[i] = *p;
    const float first = CameraSettingsData::ScalarFloat(s, kLookSpeedFirst) * kBehaviourMph;
    const float last = CameraSettingsData::ScalarFloat(s, kLookSpeedLast) * kBehaviourMph;
    const float t = Ramp(speed, first, last) * 3.0f;
    // The top of the range stays in the last segment, since index 3 would read d[4]. With
    // distances 10, 20, 40, 60 and a speed halfway through the range, t = 1.5 gives i = 1 and 20 +
    // 20 * 0.5 = 30.
    const int i = t >= 3.0f ? 2 : int(t);
    return d[i] + (d[i + 1] - d[i]) * (t - float(i));
}
} // namespace

DCLookAhead::DCLookAhead() : mNav(std::make_unique<WRoadNav>()) {
    BindDefault(mSettings, kClass);
}

void DCLookAhead::Reset() {
    mYaw = 0.0f;
    // Unless the car is within 20 of the origin, the next Update sees this as a jump and places
    // the navigation point anew.
    mLastPosition = V(0.0f, 0.0f, 0.0f);
}

void DCLookAhead::Place(const CameraAnchor& anchor) {
    mNav->SetNavMode(WRoadNav::kNavHuman);
    mNav->InitAtPoint(RenderToSim(anchor.position), RenderToSim(Row(anchor.orientation, 0)));
    mNav->ClearPath();
}

void DCLookAhead::Update(float dt, bool, bool, const Attrib::Instance& camera, const CameraAnchor& anchor,
                         const bVector3&, DCFrame& frame) {
    // While switched off the last position is not updated either, so after a longer drive the
    // first active frame sees a large move and starts from a fresh point.
    if (!LayoutFlag(camera, CameraSettingsData::kLookAheadOn)) return;
    BindDefault(mSettings, kClass);
    const float moved = Length(Sub(anchor.position, mLastPosition));
    mLastPosition = anchor.position;
    const float speed = Length(anchor.velocity);
    const float L = LookDistance(mSettings, speed);
    auto distance = [&] { return Length(Sub(SimToRender(mNav->position), anchor.position)); };
    float d = distance();
    // Places the point anew when it is invalid, when it lies more than 50 beyond the wanted
    // distance, or when the car jumped by more than 20 in one update. The 0.1 test stops a
    // standing car from repeating the search each frame for a point that is too far off.
    if (!mNav->IsValid() || (d > L + 50.0f && moved > 0.1f) || moved > 20.0f) {
        Place(anchor);
        d = distance();
    }
    if (mNav->IsValid()) {
        const bVector3 forward = Row(anchor.orientation, 0);
        // The point is only ever pushed forward. When the wanted distance shrinks it waits until
        // the car has caught up.
        if (L > d && !mNav->IsStuck()) {
            mNav->IncNavPosition(L - d, RenderToSim(forward));
            d = distance();
        }
        bVector3 a = Sub(SimToRender(mNav->position), anchor.position);
        a.z = 0.0f;
        a = Normalise(a);
        const bVector3 f = Normalise(V(forward.x, forward.y, 0.0f));
        // Rounding can carry the dot product slightly past 1, where acos returns NaN, hence the
        // clamp. The angle has no sign; the cross product supplies the side.
        float bend = std::acos(Clamp(Dot(a, f), -1.0f, 1.0f));
        if (Cross(a, f).z < 0.0f) bend = -bend;
        const float along = Dot(SimToRender(mNav->forward), forward);
        // A road direction that opposes the car weakens the bend: along = -0.25 keeps 0.75 of it,
        // along = -1 none.
        if (along < 0.0f) bend *= along + 1.0f;
        const float low = CameraSettingsData::ScalarFloat(mSettings, kLookAngleLow) * kDegreesToRadians;
        const float high = CameraSettingsData::ScalarFloat(mSettings, kLookAngleHigh) * kDegreesToRadians;
        // Bends up to the low angle are ignored: with low 5 and high 45 degrees a bend of 25 gives
        // 0.5. The sign is put back afterwards.
        float s = Clamp01((std::fabs(bend) - low) / (high - low));
        if (bend < 0.0f) s = -s;
        s *= Clamp01((speed - CameraSettingsData::ScalarFloat(mSettings, kLookMinSpeed)) /
                     (CameraSettingsData::ScalarFloat(mSettings, kLookMaxSpeed) -
                      CameraSettingsData::ScalarFloat(mSettings, kLookMinSpeed)));
        const float desired = s * CameraSettingsData::ScalarFloat(mSettings, kLookMaxYaw) * kDegreesToRadians;
        const float maxRate =
            std::fabs(CameraSettingsData::ScalarFloat(mSettings, kLookMaxYawRate) * kDegreesToRadians);
        // The yaw follows in proportion to the remaining gap, limited to the maximum rate. With a
        // gain of 1 and a step of 1/30 s an unlimited update would close the whole gap.
        const float rate =
            Clamp((desired - mYaw) * 30.0f * CameraSettingsData::ScalarFloat(mSettings, kLookGain), -maxRate,
                  maxRate);
        const float next = mYaw + rate * dt;
        if (std::isfinite(next)) mYaw = next;
    }
    // Without a road (or while it cannot be followed) the last aim stays.
    float s, c;
    SinCosAngle16(UnitsToAngle(mYaw * kRadiansToAngle16), s, c);
    // Adds a vector of length 1 turned by the yaw, so at yaw 0 the target just moves 1 further
    // along x. The turn this gives the view depends on how far the target already is from the eye.
    frame.target.x += c;
    frame.target.y -= s;
}

// ---- DCImpact: jolts the camera on crashes and landings

void DCImpact::Reset() {
    mIntensity[0] = mIntensity[1] = 0.0f;
    mTimer[0] = mTimer[1] = 0.0f;
    mActive = false;
    mSettle = 0.0f;
}

void DCImpact::Update(float dt, bool, bool, const Attrib::Instance& camera, const CameraAnchor& anchor,
                      const bVector3&, DCFrame& frame) {
    BindFromReference(mSettings, kClass, camera, CameraSettingsData::kImpactRef);
    if (!LayoutFlag(mSettings, 96)) return;
    const float minimumSpeed = LayoutValue<float>(mSettings, 92) * kBehaviourMph;
    const float minimumIntensity = LayoutValue<float>(mSettings, 100);
    const bVector3& a = anchor.forwardAcceleration;
    // Channel 0 takes the larger horizontal part in either direction, channel 1 only a negative z:
    // -15 gives 0.5, while positive values clamp to 0.
    const float hit[2] = {
        Clamp01((std::fabs(a.x) > std::fabs(a.y) ? std::fabs(a.x) : std::fabs(a.y)) / 30.0f),
        Clamp01(a.z / -30.0f)};
    const bool cause[2] = {anchor.impactA > 0.0f || anchor.impactC > 0.0f, anchor.impactB > 0.0f};
    const uint32_t curves[2] = {0, 44};
    bool running = false;
    for (int i = 0; i < 2; ++i) {
        // A hit restarts its channel only when stronger than the one being played, so a lasting
        // contact does not hold the curve at its start.
        if (hit[i] >= minimumIntensity && anchor.speed > minimumSpeed && cause[i] && hit[i] > mIntensity[i]) {
            mIntensity[i] = hit[i];
            mTimer[i] = LayoutCurveLength(mSettings, curves[i]);
        }
        if (mIntensity[i] > 0.0f && mTimer[i] > 0.0f) {
            const float offset =
                mIntensity[i] *
                LayoutCurveValue(mSettings, curves[i], LayoutCurveLength(mSettings, curves[i]) - mTimer[i]);
            if (std::isfinite(offset)) (i == 0 ? frame.eye.x : frame.eye.z) += offset;
            running = true;
        }
        // Lowered after the offset is taken, so a new hit is first shown at x = 0. Clearing the
        // intensity at the end lets a weaker hit start the channel again.
        mTimer[i] -= dt;
        if (!(mTimer[i] > 0.0f)) mIntensity[i] = 0.0f;
    }
    if (running) {
        mActive = true;
    } else if (mActive) {
        // Runs in the first frame after both channels have stopped, since mActive remembers that
        // one was playing.
        mSettle = 0.5f;
        mActive = false;
    }
    if (mSettle > 0.0f) {
        // Raises extraTime to 0.25 at first and to less as the half second runs out; a larger
        // value already in the frame is kept.
        if (mSettle * 0.5f > frame.extraTime) frame.extraTime = mSettle * 0.5f;
        mSettle -= dt;
    }
}
