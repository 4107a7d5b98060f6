/*
 * Folds the bodies of the listed vehicles into a running hash after each frame that advanced the
 * simulation. AfterSimulation runs the earlier hook, then hands the frame's step count to
 * WatchCarStates, which works on a copy of the hash and stores it only if it found a body. Each
 * look continues from the last one's hash, so the order of frames counts too.
 */
#include "game/program/CarStateWatch.h"

#include "core/Quaternion.h"
#include "core/Vector.h"
#include "game/main/Frame.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"

#include <cinttypes>
#include <cstdio>

namespace {

CarStateWatch gWatch;
FrameHook gSimulationBefore = nullptr;

// Each byte is xored in before the multiplication, as FNV-1a requires, and the product wraps at 64
// bits. Bytes are taken in memory order, so the machine's byte order affects the result.
void Fold(uint64_t& hash, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        hash ^= p[i];
        hash *= 0x100000001B3ull;
    }
}

void AfterSimulation(const FrameContext& frame) {
    if (gSimulationBefore != nullptr) gSimulationBefore(frame);
    if (frame.steps > 0) WatchCarStates(gWatch, uint32_t(frame.steps));
}

} // namespace

void WatchCarStates(CarStateWatch& watch, uint32_t steps) {
    const unsigned count = IVehicle::Count(VEHICLE_ALL);
    uint32_t cars = 0;
    uint64_t hash = watch.hash;
    for (unsigned i = 0; i < count; ++i) {
        IVehicle* car = IVehicle::Get(VEHICLE_ALL, i);
        ISimable* simable = car != nullptr ? car->GetSimable() : nullptr;
        const IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
        if (body == nullptr) continue;
        const Vector3& p = body->GetPosition();
        const Quaternion& q = body->GetOrientation();
        const Vector3& v = body->GetLinearVelocity();
        const Vector3& w = body->GetAngularVelocity();
        // A plain float array has no padding, so no stray bytes reach the hash; the order of the
        // values is part of the result.
        const float values[13] = {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z, w.x, w.y, w.z};
        // The list index goes in as well: with bodies at 0 and 2 only, those two numbers are
        // folded, so a changed place in the list changes the hash.
        Fold(hash, &i, sizeof i);
        Fold(hash, values, sizeof values);
        ++cars;
    }
    if (cars == 0) return;
    watch.hash = hash;
    watch.steps += steps;
    if (cars > watch.mostCars) watch.mostCars = cars;
}

void InstallCarStateWatch() {
    gWatch = CarStateWatch{};
    gSimulationBefore = SetFrameHook(FrameStep::Simulation, &AfterSimulation);
}

const CarStateWatch& LastCarStateWatch() {
    return gWatch;
}

std::string FormatCarStateSummary(const CarStateWatch& w) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "tarmac: car states: %" PRIu32 " steps, %" PRIu32 " cars at most, hash %016" PRIx64,
                  w.steps, w.mostCars, w.hash);
    return line;
}
