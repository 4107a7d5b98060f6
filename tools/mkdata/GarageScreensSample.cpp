#include "tools/mkdata/GarageScreensSample.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FeGarageMain.h"
#include "frontend/garage/MorphsmithRules.h"
#include "frontend/garage/VinylPlacement.h"
#include "world/streaming/WorldMarkers.h"

#include <cstring>

namespace SampleData {

void AddGarageScreenTunables(Attrib::VaultWriter& w) {
    const uint32_t cls = Garage::kCustomizationClassKey;
    const uint32_t key = Attrib::StringToKey("customization");
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
    w.Define(cls, Garage::kCommitDelayKey, floatType, 4);
    w.Set(cls, key, Garage::kCommitDelayKey, kPlacementCommitDelay);
    for (int i = 0; i < 4; ++i) {
        w.Define(cls, Garage::kCameraThresholdKeys[i], floatType, 4);
        w.Set(cls, key, Garage::kCameraThresholdKeys[i], kPlacementThresholds[i]);
    }
    const uint32_t shortType = Attrib::StringToKey("QZ::Reflection::Int16");
    w.Define(cls, Garage::kMorphFineStepKey, shortType, 2);
    w.Set(cls, key, Garage::kMorphFineStepKey, kMorphFineStepHundredths);
    w.Define(cls, Garage::kMorphCoarseStepKey, shortType, 2);
    w.Set(cls, key, Garage::kMorphCoarseStepKey, kMorphCoarseStepHundredths);
    AddGarageCameraMoves(w, kGarageCameraMoves,
                         int(sizeof kGarageCameraMoves / sizeof kGarageCameraMoves[0]));
}

void AddGarageMarkers(FileWriters::BundleWriter& bundle) {
    const struct {
        const char* name;
        const float* position;
    } rows[] = {{"CarPosition_Main", kGarageMainPosition}, {"CarPosition_1", kGarageShowroomPosition}};
    FileWriters::Bytes payload;
    for (const auto& row : rows) {
        WorldMarker marker{};
        marker.nameKey = StringHash(row.name);
        std::memcpy(marker.position, row.position, sizeof marker.position);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&marker);
        payload.insert(payload.end(), bytes, bytes + sizeof marker);
    }
    bundle.Chunk(kWorldMarkerChunk, payload, 16);
}

void AddGarageCameraMoves(Attrib::VaultWriter& w, const GarageCameraMoveRow* rows, int count) {
    // The layout: the name's pointer, the position change's time and the
    // position number.
    const uint32_t cls = Garage::kCameraMoveClassKey;
    w.AddClass(cls, 12);
    w.Define(cls, Garage::kCameraMoveEnterTimeKey, Attrib::StringToKey("QZ::Reflection::Float"), 4);
    for (int i = 0; i < count; ++i) {
        const uint32_t key = Attrib::StringToKey(rows[i].name);
        w.AddCollection(cls, key);
        w.SetLayoutText(cls, key, 0, rows[i].name);
        w.SetLayout(cls, key, 4, rows[i].positionTime);
        w.SetLayout(cls, key, 8, rows[i].position);
        if (rows[i].enterTime >= 0.0f) w.Set(cls, key, Garage::kCameraMoveEnterTimeKey, rows[i].enterTime);
    }
}

} // namespace SampleData
