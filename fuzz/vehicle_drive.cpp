// Drives a player's car whose attributes come from the input for 120 steps
// of scripted controls:
//   floats: mass, drag, downforce, section width, aspect ratio and rim size
//   (front, rear), brake torque (front, rear), front drive share, idle and
//   red line rpm, final drive, shift time, traction-control slip; then a
//   gear count byte (modulo 13) and that many gear ratios; then a flags byte
//   (bit 0: no traction curve; bit 1: no speed-band grip, steering scale or
//   steering speed at all); then one byte per step (bits 0 to 6: gas,
//   brake, steer left, steer right, handbrake, shift up, shift down held);
//   then a band count byte (modulo 70, 0: the fixture's bands) and that many
//   grip pairs (front, rear) and steering scales; then a byte of extras
//   (bit 0: the car is a tractor pulling a trailer of the same figures;
//   bit 1: a spike strip lies across the road) and the strip's distance
//   ahead of the car in metres (modulo 40). Bytes past the end read as
//   zero. Whatever the figures, the drive must not fault; a car whose
//   figures are those of a road car (Plausible) must also stay finite (its
//   trailer too), in a gear it has, and its punctured tyres stay punctured.
#include "ai/tests/support/DriveRig.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
    float Float() {
        uint8_t b[4];
        for (uint8_t& x : b)
            x = Byte();
        float f;
        std::memcpy(&f, b, sizeof f);
        return f;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

bool Within(float v, float low, float high) {
    return v >= low && v <= high; // false for NaN
}

// Figures in the ranges of road cars: a damaged record outside them may send
// the car anywhere (the sanitizers still watch it), one inside them must not.
bool Plausible(const DriveTest::CarFigures& f) {
    const PerformanceTest::CarSpec& c = f.spec;
    bool ok = Within(c.mass, 100.0f, 20000.0f) && Within(c.drag, 0.0f, 10.0f) &&
              Within(c.downforce, 0.0f, 10.0f) && Within(c.frontDriveShare, 0.0f, 1.0f) &&
              Within(c.redLine, 1000.0f, 20000.0f) && Within(c.minRpm, 0.0f, c.redLine) &&
              Within(c.finalDrive, 0.5f, 20.0f) && Within(c.shiftTime, 0.0f, 5.0f) &&
              Within(f.tractionSlip, 0.0f, 10.0f);
    for (int axle = 0; axle < 2; ++axle)
        ok = ok && Within(c.sectionWidth[axle], 100.0f, 500.0f) &&
             Within(c.aspectRatio[axle], 10.0f, 100.0f) && Within(c.rimSize[axle], 10.0f, 30.0f) &&
             Within(c.brakeTorque[axle], 0.0f, 20000.0f);
    for (const float g : c.gears)
        ok = ok && Within(g, -20.0f, 20.0f);
    for (const auto& [front, rear] : c.bandGrip)
        ok = ok && Within(front, 0.0f, 10.0f) && Within(rear, 0.0f, 10.0f);
    for (const float scale : f.steeringScale)
        ok = ok && Within(scale, 0.0f, 10.0f);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    DriveTest::CarFigures figures;
    PerformanceTest::CarSpec& c = figures.spec;
    c.mass = in.Float();
    c.drag = in.Float();
    c.downforce = in.Float();
    for (int axle = 0; axle < 2; ++axle) {
        c.sectionWidth[axle] = in.Float();
        c.aspectRatio[axle] = in.Float();
        c.rimSize[axle] = in.Float();
    }
    c.brakeTorque[0] = in.Float();
    c.brakeTorque[1] = in.Float();
    c.frontDriveShare = in.Float();
    c.minRpm = in.Float();
    c.redLine = in.Float();
    c.finalDrive = in.Float();
    c.shiftTime = in.Float();
    figures.tractionSlip = in.Float();
    c.gears.resize(in.Byte() % 13);
    for (float& g : c.gears)
        g = in.Float();
    c.efficiency.assign(c.gears.size(), 0.9f);
    const uint8_t flags = in.Byte();
    figures.tractionCurve = (flags & 1) == 0;
    if ((flags & 2) != 0) {
        c.bandGrip.clear();
        figures.steeringScale.clear();
        figures.steeringSpeed.clear();
    }
    uint8_t steps[120];
    for (uint8_t& step : steps)
        step = in.Byte();
    // More bands than the chassis reads (64) are allowed: overlong arrays.
    if (const int bands = in.Byte() % 70; bands > 0) {
        c.bandGrip.resize(size_t(bands));
        for (auto& [front, rear] : c.bandGrip) {
            front = in.Float();
            rear = in.Float();
        }
        figures.steeringScale.resize(size_t(bands));
        for (float& scale : figures.steeringScale)
            scale = in.Float();
    }
    const uint8_t extras = in.Byte();
    const float stripAhead = float(in.Byte() % 40);
    figures.tractor = (extras & 1) != 0;
    figures.damageable = (extras & 2) != 0;

    DriveTest::Rig rig(figures);
    if (rig.Car() == nullptr) return 0;
    if ((extras & 2) != 0) rig.AddSpikeStrip(Vector3{0.0f, 0.05f, rig.Car()->GetPosition().z + stripAhead});
    const bool plausible = Plausible(figures);
    int punctured = 0;
    for (const uint8_t controls : steps) {
        for (int bit = 0; bit <= DriveTest::kShiftDown; ++bit)
            rig.Press(DriveTest::Control(bit), (controls & (1u << bit)) != 0);
        const DriveTest::Sample s = rig.Frame();
        if (!plausible) continue;
        // A road car stays one: a finite place, speed and engine speed, and
        // a gear of its gearbox.
        const float values[] = {s.speed,      s.position.x, s.position.y, s.position.z,
                                s.velocity.x, s.velocity.y, s.velocity.z, s.rpm};
        for (const float v : values)
            if (!std::isfinite(v)) std::abort();
        // A punctured tyre stays so (it is never tested again).
        const int now = rig.PuncturedTyres();
        if (now < punctured) std::abort();
        punctured = now;
        if (IVehicle* trailer = rig.Trailer(); trailer != nullptr && trailer->GetSimable() != nullptr) {
            const Vector3& at = trailer->GetSimable()->GetPosition();
            if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) std::abort();
        }
        // Gear 0 is reverse, 1 neutral; a car without forward ratios stays in first.
        const int topGear = std::max(2, int(c.gears.size()) - 1);
        if (s.gear < 0 || s.gear > topGear) std::abort();
    }
    return 0;
}
