#include "ai/tests/support/RaceLineGoal.h"

#include "ai/AIFactories.h"
#include "ai/AIGoal.h"
#include "ai/IInput.h"
#include "core/Math.h"
#include "vehicle/assembly/PVehicle.h"

#include <cmath>

namespace DriveTest {

namespace {

const RaceLine* sLine = nullptr;
int sSteps = 0;

float Flat(const Vector3& a, const Vector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The fraction along segment a-b nearest to p (x, z).
float Along(const Vector3& a, const Vector3& b, const Vector3& p) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    if (len2 <= 0.0f) return 0.0f;
    const float t = ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return Vector3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

class RaceLineGoal : public AIGoal {
public:
    explicit RaceLineGoal(ISimable* simable) : mCar(dynamic_cast<PVehicle*>(simable)) {}

    static AIGoal* Construct(ISimable* simable) { return new RaceLineGoal(simable); }

    bool IsActive() const override { return sLine != nullptr; }

    void Update(float dt) override {
        ++sSteps;
        IInput* input = mCar != nullptr ? mCar->GetInput() : nullptr;
        if (input == nullptr || sLine == nullptr) return;
        const Vector3 position = mCar->GetPosition();
        const float speed = mCar->GetSpeed();
        const Vector3 target = sLine->Ahead(position, std::fmax(15.0f, 1.5f * speed));
        // The direction of travel (the body's heading at a standstill): the
        // line is followed by where the car goes, not where it points.
        Matrix4 m;
        mCar->GetTransform(m);
        Vector3 velocity{};
        mCar->GetLinearVelocity(velocity);
        const float heading = std::hypot(velocity.x, velocity.z) > 1.0f ? std::atan2(velocity.x, velocity.z)
                                                                        : std::atan2(m.m[2][0], m.m[2][2]);
        // Steer at the point ahead, damped by how fast the angle to it
        // changes (not by the turn itself, which a bend needs held). The
        // rate is measured against the body, which turns smoothly; the
        // direction of travel jitters from step to step.
        const float bearing = std::atan2(target.x - position.x, target.z - position.z);
        const float error = Wrap(bearing - heading);
        const float bodyError = Wrap(bearing - std::atan2(m.m[2][0], m.m[2][2]));
        const float rate = mStepped && dt > 0.0f ? Wrap(bodyError - mError) / dt : 0.0f;
        mError = bodyError;
        mStepped = true;
        input->SetSteering(ClampFloat(kSteerGain * error + kSteerDamping * rate, -1.0f, 1.0f));
        const float over = speed - sLine->speed;
        input->SetGas(ClampFloat(-over * 0.5f, 0.0f, 1.0f));
        input->SetBrake(ClampFloat(over * 0.2f - 0.2f, 0.0f, 1.0f));
    }

private:
    static constexpr float kSteerGain = 1.0f;    // per radian
    static constexpr float kSteerDamping = 3.0f; // per radian a second

    static float Wrap(float a) {
        while (a > kPi)
            a -= kTwoPi;
        while (a < -kPi)
            a += kTwoPi;
        return a;
    }

    PVehicle* mCar;
    float mError = 0.0f;
    bool mStepped = false;
};

AIGoalFactory::Prototype sRegister(AI::ClassKey(kRaceLineGoalName), &RaceLineGoal::Construct);

} // namespace

const UCrc32 kRaceLineGoal = AI::ClassKey(kRaceLineGoalName);

float RaceLine::Distance(const Vector3& p) const {
    float best = 1e30f;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const Vector3& a = points[i];
        const Vector3& b = points[(i + 1) % n];
        best = std::fmin(best, Flat(Lerp(a, b, Along(a, b, p)), p));
    }
    return best;
}

Vector3 RaceLine::Ahead(const Vector3& p, float ahead) const {
    const size_t n = points.size();
    if (n == 0) return p;
    size_t segment = 0;
    float t = 0.0f, best = 1e30f;
    for (size_t i = 0; i < n; ++i) {
        const Vector3& a = points[i];
        const Vector3& b = points[(i + 1) % n];
        const float u = Along(a, b, p);
        const float d = Flat(Lerp(a, b, u), p);
        if (d < best) {
            best = d;
            segment = i;
            t = u;
        }
    }
    // Walk the line forward from the nearest point.
    for (size_t k = 0; k < n; ++k) {
        const Vector3& a = points[segment];
        const Vector3& b = points[(segment + 1) % n];
        const float rest = Flat(a, b) * (1.0f - t);
        if (ahead <= rest) return Lerp(a, b, 1.0f - (rest - ahead) / std::fmax(Flat(a, b), 1e-6f));
        ahead -= rest;
        segment = (segment + 1) % n;
        t = 0.0f;
    }
    return points[segment];
}

float RaceLine::Length() const {
    float total = 0.0f;
    for (size_t i = 0; i < points.size(); ++i)
        total += Flat(points[i], points[(i + 1) % points.size()]);
    return total;
}

RaceLine Oval(float z0, float straight, float radius, float spacing) {
    RaceLine line;
    const int along = int(straight / spacing);
    const int around = int(kPi * radius / spacing);
    // Up the +x side, round the far end, down the -x side, round the near end.
    for (int i = 0; i < along; ++i)
        line.points.push_back({radius, 0.0f, z0 + float(i) * straight / float(along)});
    for (int i = 0; i < around; ++i) {
        const float a = kPi * float(i) / float(around);
        line.points.push_back({radius * std::cos(a), 0.0f, z0 + straight + radius * std::sin(a)});
    }
    for (int i = 0; i < along; ++i)
        line.points.push_back({-radius, 0.0f, z0 + straight - float(i) * straight / float(along)});
    for (int i = 0; i < around; ++i) {
        const float a = kPi + kPi * float(i) / float(around);
        line.points.push_back({radius * std::cos(a), 0.0f, z0 + radius * std::sin(a)});
    }
    return line;
}

void SetRaceLine(const RaceLine* line) {
    sLine = line;
}

int RaceLineGoalSteps() {
    return sSteps;
}

void ResetRaceLineGoalSteps() {
    sSteps = 0;
}

} // namespace DriveTest
