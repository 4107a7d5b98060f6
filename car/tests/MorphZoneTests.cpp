// The body-shaping zones: record operations, linked zones, the split of a
// two-sided zone's slider, the wind-tunnel response and the tuning values
// kept by slider.
#include "car/config/MorphZones.h"

#include "attrib/Database.h"
#include "attrib/Types.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/drawing/BodyMorph.h"
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace Morphsmith;

// The changed flag is raised only by a store that alters a value, so writing the same value again
// does not mark the zone.
TEST(MorphZones, RecordsMarkChangesOnlyForDifferentValues) {
    MorphZone zone{};
    SetValue(zone, 3, 0.0f);
    EXPECT_EQ(zone.mChanged, 0) << "an equal value";
    SetValue(zone, 3, 0.25f);
    EXPECT_EQ(zone.mChanged, 1);
    // Cleared by hand, so that a flag wrongly raised by the repeated store would show.
    zone.mChanged = 0;
    SetValue(zone, 3, 0.25f);
    EXPECT_EQ(zone.mChanged, 0);
    SetValue(zone, 11, 1.0f); // past the values: nothing
    EXPECT_EQ(zone.mChanged, 0);

    std::vector<MorphZone> zones(kZones);
    uint8_t leading = 7;
    zones[9].mValues[10] = 0.5f;
    // Reset follows the same rule: zone 9 held 0.5 and is marked, while zone 8 was already zero
    // and stays unmarked.
    Reset(leading, zones.data());
    EXPECT_EQ(leading, 0);
    EXPECT_EQ(zones[9].mValues[10], 0.0f);
    EXPECT_EQ(zones[9].mChanged, 1);
    EXPECT_EQ(zones[8].mChanged, 0);

    std::vector<float> values(kZones * kValues);
    // Each value is different, so one that lands in the wrong zone or position breaks the round
    // trip.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i) / 1000.0f;
    SetFromArray(zones.data(), values.data());
    std::vector<float> back(values.size(), -1.0f);
    GetAsArray(zones.data(), back.data());
    EXPECT_EQ(back, values);
    RideInfo ride;
    CopyFrom(zones.data(), &ride);
    // The array load left this value non-zero, so the 0 must come from the new ride. The call
    // after it only has to accept a null ride.
    EXPECT_EQ(zones[40].mValues[10], 0.0f);
    CopyFrom(zones.data(), nullptr);
}

// The column picks the set of links: zone 0 has eleven receivers in column 1 and none in column 2.
// Zones without links must leave the others as they were.
TEST(MorphZones, ASourceIsCopiedIntoTheZonesLinkedToIt) {
    struct Case {
        int source, column;
        std::vector<int> receivers;
    } cases[] = {
        {15, 0, {17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
        {15, 1, {17, 18, 19, 20, 21, 22, 23, 24, 25, 26}},
        {2, 0, {3}},
        {1, 0, {39}},
        {0, 1, {1, 2, 3, 6, 7, 8, 9, 10, 11, 39, 40}},
        {4, 0, {}},
        {41, 0, {}},
        {0, 2, {}},
    };
    for (const Case& c : cases) {
        std::vector<MorphZone> zones(kZones);
        // Source 41 lies past the zones and cannot be prepared, but it is still passed on and must
        // change nothing.
        if (c.source < kZones) {
            zones[size_t(c.source)].mValues[2] = 0.75f;
            zones[size_t(c.source)].mChanged = 1;
        }
        CopyToLinked(zones.data(), c.source, c.column);
        std::vector<int> got;
        // A receiver needs both the value and the raised flag; a copy without the flag would not
        // count. Zones are collected in ascending order, so the expected lists must be ascending
        // too.
        for (int z = 0; z < kZones; ++z)
            if (z != c.source && zones[size_t(z)].mValues[2] == 0.75f && zones[size_t(z)].mChanged == 1)
                got.push_back(z);
        EXPECT_EQ(got, c.receivers) << c.source << " column " << c.column;
    }
}

// One slider drives two shapes. Below the middle the first gets 1 - 2v, above it the second gets
// 2v - 1, and at 0.5 both are 0: 0.25 gives 0.5 and 0, 0.75 gives 0 and 0.5. Zone 14 has the
// halves the other way round, and NaN counts as 0.
TEST(MorphZones, ASplitSliderGivesEachHalfItsWeight) {
    struct Case {
        int zone;
        float v;
        float atSplit, afterSplit;
    } cases[] = {
        {4, 0.5f, 0, 0},      {4, 0.0f, 1, 0},  {4, 1.0f, 0, 1},  {13, 0.25f, 0.5f, 0},
        {13, 0.75f, 0, 0.5f}, {14, 0.0f, 0, 1}, {14, 1.0f, 1, 0}, {5, NAN, 1, 0},
    };
    for (const Case& c : cases) {
        float values[kValues];
        // Distinct inputs let the check behind the split tell which one was read.
        for (int i = 0; i < kValues; ++i)
            values[i] = 0.01f * float(i);
        const int split = SplitIndex(c.zone);
        // The table repeats the value at the split: the two halves share it.
        values[SplitIndexTable(c.zone)[split]] = c.v;
        float out[kValues];
        ComputeZoneWeights(out, values, c.zone, SplitIndexTable(c.zone), split);
        EXPECT_FLOAT_EQ(out[split], c.atSplit) << c.zone << " " << c.v;
        EXPECT_FLOAT_EQ(out[split + 1], c.afterSplit) << c.zone << " " << c.v;
        // Past the two halves, values pass through unchanged from the input the table names.
        EXPECT_FLOAT_EQ(out[split + 2], values[SplitIndexTable(c.zone)[split + 2]]);
        EXPECT_FLOAT_EQ(out[0], 0.0f);
    }
    // For zone 14 outputs 3 and 4 both read input 3. From there on the table runs one behind, as
    // zone 4 shows with output 6 reading input 5.
    EXPECT_EQ(SplitIndex(14), 3);
    EXPECT_EQ(SplitIndexTable(14)[4], 3);
    EXPECT_EQ(SplitIndexTable(4)[6], 5);
}

// Which zones are two-sided is worked out from the ride's parts, so a ride without parts has none.
// The hood switch is separate: it gives zone 12 an offset of 0.5 at index 0 but not at index 5.
TEST(MorphZones, SplitOffsetsFollowTheTwoSidedZonesAndTheHoodSwitch) {
    RideInfo ride;
    RebuildTwoSided(ride);
    for (int z : {4, 5, 13, 14})
        EXPECT_FALSE(IsTwoSided(z)) << z;
    EXPECT_EQ(GetZoneSplitOffset(4, 5), 0.0f);
    SetHoodSplitSwitch(true);
    EXPECT_EQ(GetZoneSplitOffset(12, 0), 0.5f);
    EXPECT_EQ(GetZoneSplitOffset(12, 5), 0.0f);
    RebuildTwoSided(ride);
    EXPECT_EQ(GetZoneSplitOffset(12, 0), 0.0f) << "the rebuild clears the switch";
    // Highlight models: the non-zero hashes of the zone's row.
    uint32_t hashes[kZones * BodyMorph::kModelsPerZone] = {};
    hashes[13 * BodyMorph::kModelsPerZone + 0] = 5;
    hashes[13 * BodyMorph::kModelsPerZone + 4] = 6;
    // The two hashes have zeros between them, so counting must not stop at the first zero.
    EXPECT_EQ(CountZoneTargets(13, hashes), 2);
    EXPECT_EQ(CountZoneTargets(12, hashes), 0);
    // A zone past the last must give 0 without reading beyond the array.
    EXPECT_EQ(CountZoneTargets(41, hashes), 0);
    // No frame in progress: the highlight switch is set at once.
    SetMorphHighlight(1);
    EXPECT_EQ(MorphHighlight(), 1);
    // The highlight is global, so it is switched off again for the tests that follow.
    SetMorphHighlight(0);
}

// The curve is fixed at both ends, 0 to 0 and 1 to 1, and lies above a straight line at the middle
// checked here: 0.5 gives about 0.787.
TEST(MorphZones, TheResponseCurve) {
    EXPECT_NEAR(MorphResponse(0.5f, 4, 0), 0.78667f, 1e-5f);
    for (int zone : {0, 4, 13, 40})
        for (int i : {0, 3, 10}) {
            EXPECT_EQ(MorphResponse(0.0f, zone, i), 0.0f) << zone << " " << i;
            EXPECT_NEAR(MorphResponse(1.0f, zone, i), 1.0f, 1e-6f) << zone << " " << i;
        }
    EXPECT_EQ(MorphResponse(NAN, 4, 0), 0.0f);
    // Infinity is treated as no input at all and is not clamped to 1.
    EXPECT_EQ(MorphResponse(INFINITY, 4, 0), 0.0f);
}

// A vault with the slider list (two sliders, then the aerodynamic value),
// a part whose physics names a response of two weights.
constexpr uint32_t kSliderClass = 0x51;
constexpr uint32_t kPartClass = Attrib::StringToKey("carpart");
constexpr uint32_t kPart = Attrib::StringToKey("spoiler_a");
constexpr uint32_t kPhysicsClass = Attrib::StringToKey("physics");
constexpr uint32_t kPhysics = Attrib::StringToKey("spoiler_a.physics");

// The position in the slider list is also the index into a ride's mTuning: 0x1001 is 0, 0x1002 is
// 1 and the aerodynamic value is 2. The caller must hold the returned vault for as long as it uses
// these values.
std::unique_ptr<Attrib::Test::LoadedVault> TuningVault(float w0, float w1) {
    Attrib::Test::VaultWriter w("morphtuning");
    w.AddClass(kTuningSliderClassKey, 0);
    w.Define(kTuningSliderClassKey, kTuningSlidersKey, Attrib::StringToKey("SliderRef"), 8, true);
    w.AddCollection(kTuningSliderClassKey, kTuningSliderCollectionKey);
    // Three references of 8 bytes, each a class key followed by a collection key.
    const uint32_t sliders[6] = {kSliderClass, 0x1001,       kSliderClass,
                                 0x1002,       kSliderClass, kAeroCollectionKey};
    w.SetArray(kTuningSliderClassKey, kTuningSliderCollectionKey, kTuningSlidersKey, 8, 3, sliders);
    w.AddClass(kPartClass, 0);
    w.Define(kPartClass, kPhysicsRefsKey, Attrib::StringToKey("Attrib::RefSpec"), 12, true);
    w.AddCollection(kPartClass, kPart);
    // One reference of 12 bytes: class key, collection key and a third word of 0. It leads from
    // the part to the collection holding the response weights.
    const uint32_t refs[3] = {kPhysicsClass, kPhysics, 0};
    w.SetArray(kPartClass, kPart, kPhysicsRefsKey, 12, 1, refs);
    w.AddClass(kPhysicsClass, 0);
    w.Define(kPhysicsClass, kAeroResponseKey, Attrib::StringToKey("float"), 4, true);
    w.AddCollection(kPhysicsClass, kPhysics);
    const float weights[2] = {w0, w1};
    w.SetArray(kPhysicsClass, kPhysics, kAeroResponseKey, 4, 2, weights);
    return std::make_unique<Attrib::Test::LoadedVault>("morphtuning", w.Build());
}

TEST(MorphZones, TuningValuesByTheirSlider) {
    auto vault = TuningVault(0.5f, 0.25f);
    ASSERT_NE(vault->Get(), nullptr);
    RideInfo ride;
    EXPECT_EQ(FindTuningSlider(kSliderClass, 0x1002), 1);
    // An index of 0 can mean the first slider or an unlisted one, so a caller that stores by this
    // index alone would overwrite the first slider.
    EXPECT_EQ(FindTuningSlider(kSliderClass, 0x9999), 0) << "not listed: the first slider's index";
    SetTuningValue(ride, kSliderClass, 0x1002, 0.4f);
    ride.mTuning[0].mValue = 0.7f;
    SetTuningValue(ride, kSliderClass, 0x9999, 0.1f);
    EXPECT_EQ(ride.mTuning[0].mValue, 0.7f) << "an unlisted slider stores nothing";
    EXPECT_EQ(ride.mTuning[1].mValue, 0.4f);
    SetTuningValue(ride, kSliderClass, kAeroCollectionKey, 0.9f);
    EXPECT_EQ(ride.mTuning[2].mValue, 0.0f) << "computed, not stored";
    EXPECT_EQ(GetTuningValue(ride, kSliderClass, 0x1002, nullptr).mValue, 0.4f);

    FEBlueprint blueprint{};
    SetBlueprintTuningValue(blueprint, kSliderClass, 0x1001, 0.3f);
    // Written directly over the 0.3 set before, which shows that the first slider reads from
    // element 0.
    blueprint.mTuning[0] = 0.6f;
    SetBlueprintTuningValue(blueprint, kSliderClass, 0x9999, 0.2f);
    EXPECT_EQ(GetBlueprintTuningValue(blueprint, kSliderClass, 0x1001), 0.6f);
    // Reading an unlisted slider falls back to the first one's value, although writing to it is
    // ignored.
    EXPECT_EQ(GetBlueprintTuningValue(blueprint, kSliderClass, 0x9999), 0.6f);
}

// The aerodynamic value: the spoiler's two response weights times the
// response of its zone's two sliders, clamped to 0..1.
TEST(MorphZones, TheAerodynamicValueWeighsTheZonesResponse) {
    struct Case {
        // A slider at 1 has response 1, so the sums are easy to follow: 0.5 + 0.25 = 0.75, and 0.9
        // + 0.9 = 1.8 is clamped to 1. A NaN weight adds nothing, leaving 0.25.
        float w0, w1, x0, x1, expected;
    } cases[] = {
        {0.5f, 0.25f, 1, 1, 0.75f},
        {0.5f, 0.25f, 1, 0, 0.5f},
        {0.5f, 0.25f, 0.5f, 0, 0.5f * MorphResponse(0.5f, 13, 0)},
        {0.9f, 0.9f, 1, 1, 1.0f},
        {NAN, 0.25f, 1, 1, 0.25f},
    };
    for (const Case& c : cases) {
        // The weights live in the vault, so each case needs one of its own.
        auto vault = TuningVault(c.w0, c.w1);
        ASSERT_NE(vault->Get(), nullptr);
        RideInfo ride;
        // The part has no attribute list; its weights are reached through the collection and the
        // physics reference stored there.
        const CarPart spoiler{1, 0, CarPart::kNoAttributes, Attrib::FindCollection(kPartClass, kPart), 0,
                              0, 0};
        ASSERT_NE(spoiler.mCollection, nullptr);
        ride.SetPart(kCarSlotSpoiler, &spoiler, false);
        ride.mMorphZones[13].mValues[0] = c.x0;
        ride.mMorphZones[13].mValues[1] = c.x1;
        // Gives zone 13 two models, as many as there are sliders and weights.
        uint32_t hashes[kZones * BodyMorph::kModelsPerZone] = {};
        hashes[13 * BodyMorph::kModelsPerZone + 0] = 1;
        hashes[13 * BodyMorph::kModelsPerZone + 1] = 2;
        const RideTuning t = GetTuningValue(ride, kSliderClass, kAeroCollectionKey, hashes);
        EXPECT_NEAR(t.mValue, c.expected, 1e-6f) << c.w0 << " " << c.x0 << " " << c.x1;
        // Reading the aerodynamic value also stores it in the ride, while SetTuningValue refuses
        // to write that element.
        EXPECT_EQ(ride.mTuning[2].mValue, t.mValue);
    }
}

} // namespace
