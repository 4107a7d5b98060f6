// Drives a player's car whose attributes come from the input for 120 steps
// of scripted controls:
//   floats: mass, drag, downforce, section width, aspect ratio and rim size
//   (front, rear), brake torque (front, rear), front drive share, idle and
//   red line rpm, final drive, shift time, traction-control slip; then a
//   gear count byte (modulo 13) and that many gear ratios; then a flags byte
//   (bit 0: no traction curve); then one byte per step (bits 0 to 6: gas,
//   brake, steer left, steer right, handbrake, shift up, shift down held).
//   Bytes past the end read as zero.
#include "ai/tests/support/DriveRig.h"

#include <cstddef>
#include <cstdint>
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
    figures.tractionCurve = (in.Byte() & 1) == 0;

    DriveTest::Rig rig(figures);
    if (rig.Car() == nullptr) return 0;
    for (int step = 0; step < 120; ++step) {
        const uint8_t controls = in.Byte();
        for (int bit = 0; bit <= DriveTest::kShiftDown; ++bit)
            rig.Press(DriveTest::Control(bit), (controls & (1u << bit)) != 0);
        rig.Frame();
    }
    return 0;
}
