#include "tools/mkdata/SampleDamage.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "physics/damage/AttachRecords.h"
#include "physics/damage/writers/DamageImageWriter.h"
#include "vehicle/performance/Curve.h"

namespace SampleData {

void AddDamageImages(std::vector<File>& files) {
    const std::vector<uint8_t> image = DamageRig::SmallCarDamageImage();
    for (const char* carType : {"TESTCAR", "TESTCAR2", "SAMPLE_CAR"})
        files.push_back({std::string("CARS\\Damage\\") + carType + ".damage", image});
}

namespace {

constexpr uint32_t kStageRecord = Attrib::StringToKey("DamageZoneStages");
constexpr uint16_t kZoneRecords = 14;

} // namespace

void AddDamageZoneTuning(Attrib::VaultWriter& w) {
    using namespace DamageRig;
    // The curves hold pointers to their points, which only a layout can
    // carry in a vault: the class's layout is the array of the 14 curves.
    constexpr uint32_t cls = kZoneTuningClass;
    constexpr uint32_t layoutSize = sizeof(Attrib::Array) + kZoneRecords * sizeof(Curve);
    w.AddClass(cls, layoutSize);
    w.Define(cls, kZoneCurveKey, CurveTypeKey(), sizeof(Curve), true, 0);
    w.Define(cls, kZoneStagesKey, kStageRecord, 32, true);
    const uint32_t engine = Attrib::StringToKey("front_engine");
    w.AddCollection(cls, engine);

    // Every zone alike: the share of the zone's panels an impact presses in
    // grows with the speed into the zone, from nothing at a standstill to
    // the whole at 80 mph and more.
    const float x[2] = {0.0f, 1.0f}, y[2] = {0.0f, 1.0f}, y2[2] = {0.0f, 0.0f};
    const uint32_t xAt = w.AppendData(x, sizeof x), yAt = w.AppendData(y, sizeof y),
                   y2At = w.AppendData(y2, sizeof y2);
    const Attrib::Array header{kZoneRecords, kZoneRecords, uint16_t(sizeof(Curve)), 0};
    w.SetLayoutBytes(cls, engine, 0, &header, sizeof header);
    Curve curve;
    curve.xMin = 0.0f, curve.xMax = 80.0f; // mph
    curve.yMin = 0.0f, curve.yMax = 1.0f;  // share
    curve.xCount = curve.yCount = curve.y2Count = 2;
    const auto offset = [&](const void* field) {
        return uint32_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&curve));
    };
    for (uint32_t i = 0; i < kZoneRecords; ++i) {
        const uint32_t at = uint32_t(sizeof header + i * sizeof(Curve));
        w.SetLayoutBytes(cls, engine, at, &curve, sizeof curve);
        w.SetLayoutPointer(cls, engine, at + offset(&curve.X), xAt);
        w.SetLayoutPointer(cls, engine, at + offset(&curve.Y), yAt);
        w.SetLayoutPointer(cls, engine, at + offset(&curve.Y2), y2At);
    }

    // The stages, at the speeds into the zone whose shares begin them (mph):
    // a scrape below 10 leaves the zone whole, 10 begins a dent, 30 a heavy
    // dent, 60 a wreck. The zone's lights break when its panels are pressed
    // in by a third; its glass cracks at 0.4 and shatters at 0.7.
    float stages[kZoneRecords][8] = {};
    for (auto& s : stages) {
        s[0] = 10.0f, s[1] = 30.0f, s[2] = 60.0f;
        s[5] = 0.33f, s[6] = 0.4f, s[7] = 0.7f;
    }
    w.SetArray(cls, engine, kZoneStagesKey, 32, kZoneRecords, stages);
}

} // namespace SampleData
