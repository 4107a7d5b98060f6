#pragma once
// The test car of the sample data folder: TESTCAR and its kin in the global
// bundle, the vinyls file and the car's geometry and texture packs.
#include "files/writers/BundleWriter.h"
#include "tools/mkdata/SampleData.h"
#include "vehicle/assembly/writers/DrivableCarWriter.h"

#include <cstdint>
#include <utility>

namespace SampleData {

// TESTCAR's vault, car types (with the sample's other car kept), search
// chains, part pack, car-type presets, paint materials and vinyl placement
// data. Its car-type table and placement data follow the bundle's earlier
// ones and take their place.
void AddTestCarChunks(FileWriters::BundleWriter& bundle);
// "CARS\VINYLS\VINYLS.BIN" with its index and TESTCAR's vinyls.
File TestCarVinylsFile();
// TESTCAR's geometry and texture packs the car loader streams its part
// models and skins from.
File TestCarGeometryPackFile();
File TestCarTexturePackFile();

// TESTCAR's tyres, both axles alike: a force law whose grip peaks at the
// slip the traction control and the anti-lock brakes hold (about 0.15), so
// that the assisted car uses the grip it has. Inline, so that the driving
// tests measure the sample's car without linking the sample.
inline void SetTestCarTyres(DrivableCarWriter::CarFigures& figures) {
    // The tyre law's words (front; the rear's follow 4 bytes on). The
    // longitudinal stiffness Cs (376) puts the saturation curve's top at a
    // slip of about 0.15; the lateral stiffness A1 (456) puts it at a slip
    // angle of about 6 degrees; the saturation curve C1..C4 (408, 400, 392,
    // 384) rises to 1.02 there and falls to 0.95 by a slip of 0.5.
    const std::pair<uint32_t, float> tyre[] = {
        {376, 12.0f}, {456, 32.0f}, {408, 1.42f}, {400, 1.757f}, {392, 1.954f}, {384, 0.0396f},
    };
    for (auto [offset, value] : tyre)
        for (uint32_t at : {offset, offset + 4}) {
            bool found = false;
            for (auto& entry : figures.spec.layout)
                if (entry.first == at) entry.second = value, found = true;
            if (!found) figures.spec.layout.push_back({at, value});
        }
}

} // namespace SampleData
