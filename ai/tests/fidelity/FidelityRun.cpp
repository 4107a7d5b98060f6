// The scripted drive's fidelity check. One run of the driving rig's player
// car, its controls pressed on a fixed script through the scripted keyboard
// with a gusting wind (so the random generator is drawn from), dumps every
// step's state: position, orientation, velocities, wheel spins and
// compressions, rpm, gear and the wind's force. Runs in fresh processes must
// give the same bytes, and so must a replay of the first run's input
// recording with no input device at all.
//
//   ai_fidelity capture <dump> <recording>   run, recording the input
//   ai_fidelity run <dump>                   run
//   ai_fidelity replay <dump> <recording>    replay the recorded input, no devices
//   ai_fidelity compare <dump> <dump>...     the dumps must be identical
#include "ai/tests/support/DriveRig.h"
#include "game/recorder/Joylog.h"
#include "physics/RigidBody.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using DriveTest::Control;

constexpr int kPerSecond = 60;
constexpr int kSteps = 14 * kPerSecond;

// One step of the dump. Field names for the report of a difference.
struct StepRecord {
    float position[3];
    float orientation[4];
    float linearVelocity[3];
    float angularVelocity[3];
    float wheelSpin[4];
    float compression[4];
    float rpm;
    int32_t gear;
    float wind[3];
};
static_assert(sizeof(StepRecord) == 26 * 4);

struct Field {
    const char* name;
    size_t offset;
    int count;
};
const Field kFields[] = {
    {"position", offsetof(StepRecord, position), 3},
    {"orientation", offsetof(StepRecord, orientation), 4},
    {"linear velocity", offsetof(StepRecord, linearVelocity), 3},
    {"angular velocity", offsetof(StepRecord, angularVelocity), 3},
    {"wheel spin", offsetof(StepRecord, wheelSpin), 4},
    {"wheel compression", offsetof(StepRecord, compression), 4},
    {"rpm", offsetof(StepRecord, rpm), 1},
    {"gear", offsetof(StepRecord, gear), 1},
    {"wind", offsetof(StepRecord, wind), 3},
};

// The script: each control held over its spans of seconds.
struct Span {
    Control control;
    float from, to;
};
const Span kScript[] = {
    {DriveTest::kGas, 0.5f, 7.0f},       {DriveTest::kSteerRight, 2.0f, 3.0f},
    {DriveTest::kSteerLeft, 4.0f, 4.5f}, {DriveTest::kHandbrake, 5.0f, 5.3f},
    {DriveTest::kBrake, 7.0f, 9.5f},     {DriveTest::kBrake, 10.0f, 12.0f},
    {DriveTest::kGas, 12.0f, 14.0f},     {DriveTest::kSteerLeft, 12.5f, 13.5f},
};

bool Held(Control c, int step) {
    const float t = float(step) / kPerSecond;
    for (const Span& s : kScript)
        if (s.control == c && t >= s.from && t < s.to) return true;
    return false;
}

void Copy(float* out, const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

StepRecord Record(PVehicle& car) {
    StepRecord r{};
    const IRigidBody& body = *car.GetRigidBody();
    Copy(r.position, body.GetPosition());
    const Quaternion& q = body.GetOrientation();
    std::memcpy(r.orientation, &q, sizeof r.orientation);
    Copy(r.linearVelocity, body.GetLinearVelocity());
    Copy(r.angularVelocity, body.GetAngularVelocity());
    IChassis& chassis = *car.GetChassis();
    for (int i = 0; i < 4; ++i) {
        r.wheelSpin[i] = chassis.GetWheelAngularVelocity(i);
        r.compression[i] = chassis.GetWheelCompression(i);
    }
    r.rpm = car.GetEngine() != nullptr ? car.GetEngine()->GetRPM() : 0.0f;
    r.gear = car.GetTransmission() != nullptr ? car.GetTransmission()->GetGear() : -99;
    if (auto* c = dynamic_cast<Chassis*>(&chassis)) Copy(r.wind, c->GetWind().force);
    return r;
}

enum class Mode { kCapture, kRun, kReplay };

int Drive(Mode mode, const char* dumpPath, const char* recording) {
    std::remove(dumpPath);
    DriveTest::Rig rig(DriveTest::CarFigures{}, DriveTest::kPedals, true, DriveTest::Ground{},
                       mode == Mode::kReplay ? DriveTest::kNoDevices : DriveTest::kKeyboard);
    PVehicle* car = rig.Car();
    if (car == nullptr || car->GetChassis() == nullptr || car->GetRigidBody() == nullptr) {
        std::fprintf(stderr, "the rig's car was refused\n");
        return 1;
    }
    // Gusts of 4 to 12 m/s from the side, a new strength every 2 s.
    car->GetChassis()->SetWind(4.0f, 12.0f, 90.0f);
    if (mode == Mode::kCapture && !Joylog::StartCapture(recording)) {
        std::fprintf(stderr, "capture: %s\n", Joylog::LastError().c_str());
        return 1;
    }
    if (mode == Mode::kReplay && !Joylog::StartReplay(recording)) {
        std::fprintf(stderr, "replay: %s\n", Joylog::LastError().c_str());
        return 1;
    }
    std::vector<StepRecord> dump;
    dump.reserve(kSteps);
    for (int step = 0; step < kSteps; ++step) {
        if (mode != Mode::kReplay)
            for (Control c : {DriveTest::kGas, DriveTest::kBrake, DriveTest::kSteerLeft,
                              DriveTest::kSteerRight, DriveTest::kHandbrake})
                rig.Press(c, Held(c, step));
        rig.Frame();
        dump.push_back(Record(*car));
    }
    if (mode == Mode::kReplay && (!Joylog::IsReplaying() || !Joylog::LastError().empty())) {
        std::fprintf(stderr, "the replay ended early: %s\n", Joylog::LastError().c_str());
        return 1;
    }
    if (mode != Mode::kRun && !Joylog::Stop()) {
        std::fprintf(stderr, "the recording could not be written\n");
        return 1;
    }
    FILE* f = std::fopen(dumpPath, "wb");
    const bool written =
        f != nullptr && std::fwrite(dump.data(), sizeof(StepRecord), dump.size(), f) == dump.size();
    if (f != nullptr && std::fclose(f) != 0) return 1;
    if (!written) {
        std::fprintf(stderr, "%s could not be written\n", dumpPath);
        return 1;
    }
    return 0;
}

bool Load(const char* path, std::vector<StepRecord>& out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    StepRecord r;
    while (std::fread(&r, sizeof r, 1, f) == 1)
        out.push_back(r);
    std::fclose(f);
    return true;
}

// Names the first step and field where b differs from a.
bool Same(const std::vector<StepRecord>& a, const std::vector<StepRecord>& b, const char* name) {
    if (a.size() != b.size()) {
        std::fprintf(stderr, "%s: %zu steps against %zu\n", name, b.size(), a.size());
        return false;
    }
    for (size_t step = 0; step < a.size(); ++step) {
        if (std::memcmp(&a[step], &b[step], sizeof(StepRecord)) == 0) continue;
        for (const Field& field : kFields) {
            const auto* pa = reinterpret_cast<const uint8_t*>(&a[step]) + field.offset;
            const auto* pb = reinterpret_cast<const uint8_t*>(&b[step]) + field.offset;
            if (std::memcmp(pa, pb, size_t(field.count) * 4) != 0)
                std::fprintf(stderr, "%s: step %zu differs first in its %s\n", name, step, field.name);
        }
        return false;
    }
    return true;
}

int Compare(int count, char** paths) {
    std::vector<StepRecord> first;
    if (!Load(paths[0], first) || first.size() != size_t(kSteps)) {
        std::fprintf(stderr, "%s: missing or short\n", paths[0]);
        return 1;
    }
    // The run must have moved, and the wind drawn new gust strengths.
    std::set<float> gusts;
    float farthest = 0.0f;
    for (const StepRecord& r : first) {
        if (r.wind[0] != 0.0f || r.wind[2] != 0.0f) gusts.insert(std::hypot(r.wind[0], r.wind[2]));
        farthest = std::fmax(farthest, std::hypot(r.position[0], r.position[2]));
    }
    int failures = 0;
    if (gusts.size() < 3) {
        std::fprintf(stderr, "%s: the wind drew %zu gust strengths\n", paths[0], gusts.size());
        ++failures;
    }
    if (farthest < 50.0f) {
        std::fprintf(stderr, "%s: the car never drove off\n", paths[0]);
        ++failures;
    }
    for (int i = 1; i < count; ++i) {
        std::vector<StepRecord> other;
        if (!Load(paths[i], other)) {
            std::fprintf(stderr, "%s: missing\n", paths[i]);
            ++failures;
        } else if (!Same(first, other, paths[i])) {
            ++failures;
        }
    }
    if (failures == 0) std::printf("%d dumps of %d steps are identical\n", count, kSteps);
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "capture" && argc == 4) return Drive(Mode::kCapture, argv[2], argv[3]);
    if (mode == "run" && argc == 3) return Drive(Mode::kRun, argv[2], nullptr);
    if (mode == "replay" && argc == 4) return Drive(Mode::kReplay, argv[2], argv[3]);
    if (mode == "compare" && argc >= 4) return Compare(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: ai_fidelity capture|run|replay|compare ...\n");
    return 2;
}
