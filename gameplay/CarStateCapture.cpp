// A car state captured from a live vehicle: what its controls, engine,
// gearbox, chassis and bodies report at one instant.
#include "ai/IInput.h"
#include "core/Matrix.h"
#include "core/UCOM.h"
#include "gameplay/carstate/QuantizedCarState.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <algorithm>

namespace {

// The blend rate a captured state asks for: over 0.075 s.
constexpr float kCaptureBlendRate = 13.333333f;
// Principal inertia values at or below this are used as they stand.
constexpr float kTinyInertia = 1e-6f;

} // namespace

void QuantizedCarState::Capture(const UCOM::Object& vehicle, float t) {
    if (const IInput* input = vehicle.QueryInterface<IInput>()) {
        steering = input->GetSteering();
        gas = input->GetGas();
        brake = input->GetBrake();
        handbrake = input->GetHandbrake();
        const IEngine* engine = vehicle.QueryInterface<IEngine>();
        nitrous = engine != nullptr && engine->GetNOSCharge() > 0.0f && input->IsNitrousOn() ? 1 : 0;
    }
    if (const ITransmission* gearbox = vehicle.QueryInterface<ITransmission>())
        gear = static_cast<uint8_t>(std::clamp(gearbox->GetGear(), 0, 7));

    // A vehicle without a chassis counts as on the ground, with its
    // suspension at rest.
    airborne = 0;
    if (const IChassis* chassis = vehicle.QueryInterface<IChassis>()) {
        const int wheels = chassis->GetNumWheels();
        if (wheels == 0 || chassis->GetNumWheelsOnGround() < wheels) airborne = 1;
        for (int i = 0; i < 4; ++i)
            compression[i] = chassis->GetWheelCompression(i);
    } else {
        std::fill(std::begin(compression), std::end(compression), 0.0f);
    }

    if (const IRigidBody* body = vehicle.QueryInterface<IRigidBody>()) {
        position = body->GetPosition();
        velocity = body->GetLinearVelocity();
        orientation = body->GetOrientation();
        const Vector3& spin = body->GetAngularVelocity();
        angularVelocity.x = spin.x;
        angularVelocity.y = spin.y;
        angularVelocity.z = spin.z;
        if (const ICollisionBody* collision = vehicle.QueryInterface<ICollisionBody>()) {
            acceleration = {0.0f, 0.0f, 0.0f};
            if (Vector3LengthSquared(velocity) > 1.0f && !collision->IsSleeping()) {
                const Vector3& force = collision->GetForce();
                const float inverseMass = body->GetInverseMass();
                acceleration = {force.x * inverseMass, force.y * inverseMass, force.z * inverseMass};
            }
            // The torque through the world inverse inertia M^T D M: into the
            // body's axes, scaled per axis, and back.
            const Matrix4& m = collision->GetWorldMatrix();
            const Vector3& inertia = collision->GetInertia();
            const float moments[3] = {inertia.x, inertia.y, inertia.z};
            const Vector3& torque = collision->GetTorque();
            Vector3 result{0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 3; ++k) {
                const Vector3 row{m.m[k][0], m.m[k][1], m.m[k][2]};
                const float d = moments[k] > kTinyInertia ? 1.0f / moments[k] : moments[k];
                const float v = Vector3Dot(torque, row) * d;
                result.x += v * row.x;
                result.y += v * row.y;
                result.z += v * row.z;
            }
            angularAcceleration.x = result.x;
            angularAcceleration.y = result.y;
            angularAcceleration.z = result.z;
        }
    }

    blendRate = kCaptureBlendRate;
    blendProgress = 1.0f;
    time = t;
}
