/*
 * Puts a car-state record onto a vehicle's body in one of three ways: exactly as recorded while
 * airborne, fitted to the road when the body is too far from the record, or through its velocities
 * alone when it is close enough. Controls, gear and any ghost driver are then set in all three
 * cases. The record may be rewritten on the way, so a caller must not count on getting it back
 * unchanged.
 */
#include "gameplay/CarStateApply.h"

#include "ai/IVehicleCompanions.h"

#include <cmath>

namespace {

Vector3 Toward(const Vector3& from, const Vector3& to, float f) {
    return {from.x + f * (to.x - from.x), from.y + f * (to.y - from.y), from.z + f * (to.z - from.z)};
}

} // namespace

void ApplyToVehicle(QuantizedCarState& state, CarBody& body, int kind) {
    const Vector3 w = {state.angularVelocity.x, state.angularVelocity.y, state.angularVelocity.z};
    if (state.airborne && !body.HeldToGround()) {
        body.SetPosition(state.position);
        body.SetOrientation(state.orientation);
        body.SetVelocity(state.velocity);
        body.SetAngularVelocity(w);
    } else {
        const Vector3 at = body.Position();
        if (Vector3Distance(at, state.position) > kApplyPositionTolerance) {
            if (kind == QuantizedCarState::kOnlineRacer) {
                // A body at x = 0 with a record at x = 4 is sent to x = 1, so repeated calls close
                // the gap in steps.
                const float f = 0.25f;
                state.position = Toward(at, state.position, f);
                state.velocity = Toward(body.Velocity(), state.velocity, f);
                Quaternion q = body.Orientation();
                const Quaternion& r = state.orientation;
                // q and -q are the same rotation. A negative dot product means a straight mix
                // would take the long way round, so one side is negated first.
                if (q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w < 0.0f) q = {-q.x, -q.y, -q.z, -q.w};
                Quaternion mixed = {q.x + f * (r.x - q.x), q.y + f * (r.y - q.y), q.z + f * (r.z - q.z),
                                    q.w + f * (r.w - q.w)};
                UMath::NormalizeQuaternion(mixed);
                state.orientation = mixed;
                const Vector3 bw = body.AngularVelocity();
                const Vector3 mw = Toward(bw, w, f);
                state.angularVelocity.x = mw.x;
                state.angularVelocity.y = mw.y;
                state.angularVelocity.z = mw.z;
            }
            Vector3 target = state.position;
            body.GroundFit(state, target);
            body.SetPosition(target);
            body.SetOrientation(state.orientation);
            // Only the spin about y comes from the record; the body keeps its own x and z rates.
            const Vector3 own = body.AngularVelocity();
            body.SetAngularVelocity({own.x, state.angularVelocity.y, own.z});
            body.SetVelocity(state.velocity);
        } else {
            body.SetVelocity(state.velocity);
            body.SetAngularVelocity(
                {state.angularVelocity.x, state.angularVelocity.y, state.angularVelocity.z});
        }
    }
    body.SetControls(state.steering, state.gas, state.brake, state.handbrake, state.nitrous != 0);
    // Forward gears are left to the car's own transmission.
    if (state.gear < 2 || body.Gear() < 2) body.SetGear(state.gear);
    if (IAIVehicleGhost* ghost = body.GhostDriver()) {
        ghost->SetRecordedSteer(state.steering);
        ghost->SetRecordedGas(state.gas);
        ghost->SetRecordedBrake(state.brake);
        ghost->SetRecordedHandbrake(state.handbrake);
    }
}
