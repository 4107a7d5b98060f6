#include "tools/mkdata/SampleCarDrawing.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace SampleCarDrawing {

namespace {

constexpr uint32_t kCarRenderClass = 0xA5B543B7;
constexpr uint32_t kWheelRecords = 0x5E39D209;

} // namespace

void AddCarRenderAttributes(Attrib::VaultWriter& w) {
    w.Define(kCarRenderClass, kWheelRecords, Attrib::StringToKey("UMath::Vector4"), 16, true);
    // Front-left, front-right, rear-right, rear-left {x forward, y left, z
    // up, radius}: just outside the body's sides, the suspension's travel
    // above the bottom of its box.
    const float wheels[4][4] = {{1.4f, 1.0f, -0.55f, 0.33f},
                                {1.4f, -1.0f, -0.55f, 0.33f},
                                {-1.4f, -1.0f, -0.55f, 0.33f},
                                {-1.4f, 1.0f, -0.55f, 0.33f}};
    // The test car's render collection (its car type's collection name).
    const uint32_t car = Attrib::HashString("TESTCAR_R");
    w.AddCollection(kCarRenderClass, car);
    w.SetArray(kCarRenderClass, car, kWheelRecords, 16, 4, wheels);
}

} // namespace SampleCarDrawing
