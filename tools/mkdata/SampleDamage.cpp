#include "tools/mkdata/SampleDamage.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "physics/damage/AttachRecords.h"
#include "physics/damage/DamageModels.h"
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

    // Every zone alike: the share of the zone's panels an impact presses in
    // grows with the speed into the zone, from nothing at a standstill to
    // the whole at 80 mph and more.
    const float x[2] = {0.0f, 1.0f}, y[2] = {0.0f, 1.0f}, y2[2] = {0.0f, 0.0f};
    const uint32_t xAt = w.AppendData(x, sizeof x), yAt = w.AppendData(y, sizeof y),
                   y2At = w.AppendData(y2, sizeof y2);
    const Attrib::Array header{kZoneRecords, kZoneRecords, uint16_t(sizeof(Curve)), 0};
    Curve curve;
    curve.xMin = 0.0f, curve.xMax = 80.0f; // mph
    curve.yMin = 0.0f, curve.yMax = 1.0f;  // share
    curve.xCount = curve.yCount = curve.y2Count = 2;
    const auto offset = [&](const void* field) {
        return uint32_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&curve));
    };

    // The stages, at the speeds into the zone whose shares begin them (mph):
    // a scrape below 10 leaves the zone whole, 10 begins a dent, 30 a heavy
    // dent, 60 a wreck. The zone's lights break when its panels are pressed
    // in by a third; its glass cracks at 0.4 and shatters at 0.7.
    float stages[kZoneRecords][8] = {};
    for (auto& s : stages) {
        s[0] = 10.0f, s[1] = 30.0f, s[2] = 60.0f;
        s[5] = 0.33f, s[6] = 0.4f, s[7] = 0.7f;
    }
    // The reduced rig's terms (the fourth float of the front centre zone 3,
    // the rear centre zone 7 and the side zone 9): a head-on hit at 15 m/s
    // dents the car to about level 1.5, one at 30 m/s wrecks it; the sides
    // are a little stiffer.
    stages[3][3] = 5.6f;
    stages[7][3] = 5.6f;
    stages[9][3] = 4.5f;

    // The full rig reads the zones of "front_engine", the reduced rig those
    // of "default": both carry the whole tuning.
    for (const uint32_t collection : {Attrib::StringToKey("front_engine"), Attrib::kDefaultCollectionKey}) {
        w.AddCollection(cls, collection);
        w.SetLayoutBytes(cls, collection, 0, &header, sizeof header);
        for (uint32_t i = 0; i < kZoneRecords; ++i) {
            const uint32_t at = uint32_t(sizeof header + i * sizeof(Curve));
            w.SetLayoutBytes(cls, collection, at, &curve, sizeof curve);
            w.SetLayoutPointer(cls, collection, at + offset(&curve.X), xAt);
            w.SetLayoutPointer(cls, collection, at + offset(&curve.Y), yAt);
            w.SetLayoutPointer(cls, collection, at + offset(&curve.Y2), y2At);
        }
        w.SetArray(cls, collection, kZoneStagesKey, 32, kZoneRecords, stages);
    }
}

void AddDamageSettings(Attrib::VaultWriter& w) {
    using namespace DamageRig;
    const uint32_t byteType = Attrib::StringToKey("QZ::Reflection::UInt8");
    const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");

    // The settings both rigs share. A car that rolls over onto its roof is
    // crushed from above; props lighter than 5 kg never hit a part's joints
    // and props count fully from 200 kg (the sample's cone, bin and sign
    // only scratch them); the reduced rig ignores contacts below 2 m/s.
    constexpr uint32_t settings = kDamageTuningClass;
    constexpr uint32_t rollCrushes = 0x68BB3200u, rollHardness = 0xAE191938u, lightMass = 0x2F0A6E4Fu,
                       heavyMass = 0x9EDA11FBu, impactThreshold = 0xAB58BFB4u;
    w.AddClass(settings, 0);
    w.Define(settings, rollCrushes, byteType, 1);
    w.Define(settings, rollHardness, floatType, 4);
    w.Define(settings, lightMass, floatType, 4);
    w.Define(settings, heavyMass, floatType, 4);
    w.Define(settings, impactThreshold, floatType, 4);
    const uint32_t defaults = Attrib::kDefaultCollectionKey;
    w.AddCollection(settings, defaults);
    w.Set(settings, defaults, rollCrushes, uint8_t(1));
    w.Set(settings, defaults, rollHardness, 2.0f);
    w.Set(settings, defaults, lightMass, 5.0f);
    w.Set(settings, defaults, heavyMass, 200.0f);
    w.Set(settings, defaults, impactThreshold, 2.0f);

    // The handling of a damaged car (the factor at byte 4 scales its drag,
    // the one at byte 8 its downforce): a dented car pushes a little more
    // air and is held a little less, a badly damaged one more so.
    constexpr uint32_t factors = DamagePhysics::kFactorClass;
    w.AddClass(factors, 12);
    const struct {
        uint32_t collection;
        float drag, downforce;
    } levels[2] = {{DamagePhysics::kLevel1Collection, 1.05f, 0.95f},
                   {DamagePhysics::kLevel2Collection, 1.12f, 0.85f}};
    for (const auto& level : levels) {
        w.AddCollection(factors, level.collection, 0, 12);
        w.SetLayout(factors, level.collection, 0, 1.0f);
        w.SetLayout(factors, level.collection, 4, level.drag);
        w.SetLayout(factors, level.collection, 8, level.downforce);
    }
}

} // namespace SampleData
