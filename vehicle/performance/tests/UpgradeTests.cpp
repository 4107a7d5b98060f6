// Upgrades and tuning: blending powers from fitted parts, the blended car,
// direct references, value changes, tuning sliders and ranges, part
// statistics; and performance matching.
#include "attrib/Database.h"
#include "core/Console.h"
#include "vehicle/performance/PerformanceMatching.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/Upgrades.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "vehicle/performance/writers/UpgradeWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Physics;
using namespace Physics::Upgrades;
using UpgradeWriter::Target;

uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}
const uint32_t kGears = VehicleKey::kGearRatio;
const uint32_t kToe = VehicleKey::kToe;
const uint32_t kMass = Key("MASS");
const uint32_t kDownforce = Key("DOWNFORCE");

// A ride of fitted parts by slot.
class TestRide final : public UpgradeRide {
public:
    Slot GetSlot(int slot) const override {
        for (const auto& [s, part] : parts)
            if (s == slot) return part;
        return Slot{};
    }
    const char* GetSlotName(int) const override { return "SLOT"; }
    // Looks the collection up at once and keeps the pointer, so the vault must be loaded before a
    // part is fitted and stay loaded while the ride is used. The kit number is stored unchecked,
    // which lets a test pass one that is out of range.
    void Fit(int slot, uint32_t classKey, uint32_t key, uint16_t kit) {
        parts.push_back({slot, Slot{true, Attrib::FindCollection(classKey, key), kit}});
    }
    std::vector<std::pair<int, Slot>> parts;
};

// Runs f with diagnostics on and answers what they printed.
std::string Printed(const std::function<void()>& f) {
    SetConsolePrintEnabled(true);
    testing::internal::CaptureStdout();
    f();
    const std::string out = testing::internal::GetCapturedStdout();
    SetConsolePrintEnabled(false);
    return out;
}

// Loads one small vault per test: a stock and a high-end car that differ in gears, toe, mass and
// downforce, and parts whose effects on them can be worked out by hand. The tests find the
// collections by the same strings, hashed through Key.
class Upgrades : public ::testing::Test {
protected:
    void SetUp() override {
        PerformanceTest::PerformanceVault v("upgrades");
        Attrib::VaultWriter& w = v.Writer();
        // The classes have to exist before collections are added to them. The vehicle class
        // already comes from the constructor of v, so two more reference attributes can be added
        // to it below.
        UpgradeWriter::DefineClasses(w);
        const uint32_t ref = Key("Attrib::RefSpec");
        w.Define(kVehicleClassKey, kForcedInductionRefKey, ref, 12);
        w.Define(kVehicleClassKey, kCarAudioRefKey, ref, 12);
        w.AddClass(kForcedInductionClassKey, 0);
        w.AddClass(kCarAudioClassKey, 0);
        w.AddCollection(kForcedInductionClassKey, Key("turbo"));
        w.AddCollection(kCarAudioClassKey, Key("loud"));
        v.AddNos(Key("nitro"), 1.5f, 3.0f);

        PerformanceTest::CarSpec stock;
        stock.gears = {3.0f, 2.0f};
        stock.toe = {{0.1f, 0.2f}};
        stock.mass = 1000.0f;
        stock.downforce = 0.1f;
        v.AddVehicle(Key("stock"), stock);
        PerformanceTest::CarSpec high = stock;
        high.gears = {4.0f, 3.0f, 2.0f, 1.0f};
        high.toe = {{0.3f, 0.6f}};
        high.mass = 1400.0f;
        high.downforce = 0.5f;
        v.AddVehicle(Key("high"), high);

        // gearsA and gearsB aim at the same target, so fitting both gives 0.7 + 0.6 = 1.3, past
        // the limit of 1. The -1 names no single component, where a 0 would pick the front of a
        // pair such as toe.
        UpgradeWriter::AddUpgradeSet(w, Key("gearsA"), {Target{kVehicleClassKey, kGears, -1, 0.7f}});
        UpgradeWriter::AddUpgradeSet(w, Key("gearsB"), {Target{kVehicleClassKey, kGears, -1, 0.6f}});
        UpgradeWriter::AddUpgradeSet(w, Key("mass"), {Target{kVehicleClassKey, kMass, -1, 0.8f}});
        UpgradeWriter::AddUpgradeSet(w, Key("half"), {Target{kVehicleClassKey, kGears, -1, 0.5f}});
        auto sets = [&](const char* name, const char* set, float amount) {
            UpgradeWriter::PartPhysics physics;
            physics.sets = {{Key(set), amount}};
            UpgradeWriter::AddPartPhysics(w, Key(name), physics);
        };
        sets("ppA", "gearsA", 1.0f);
        sets("ppB", "gearsB", 1.0f);
        sets("ppMass", "mass", 1.5f);
        sets("ppHalf", "half", 1.0f);
        UpgradeWriter::PartPhysics boost;
        boost.forcedInduction = Key("turbo");
        boost.nos = Key("nitro");
        boost.stats = {{Key("speed"), 0.5f}, {Key("grip"), 0.25f}};
        // Operation 2 multiplies and 1 adds, so mass becomes 1000 * 0.5 and downforce 0.1 + 0.25.
        // 7 is no known operation; its value of 100 would show in the mass if it were applied.
        boost.modifications = {{kVehicleClassKey, kMass, 2, 0.5f},
                               {kVehicleClassKey, kDownforce, 1, 0.25f},
                               {kVehicleClassKey, kMass, 7, 100.0f}};
        UpgradeWriter::AddPartPhysics(w, Key("ppBoost"), boost);
        UpgradeWriter::AddCarPart(w, Key("partA"), {Key("ppA")});
        // Two physics references make kit numbers 0 and 1 valid here, and 2 the first that is
        // refused.
        UpgradeWriter::AddCarPart(w, Key("partB"), {Key("ppB"), Key("ppMass")});
        UpgradeWriter::AddCarPart(w, Key("partHalf"), {Key("ppHalf")});
        UpgradeWriter::AddCarPart(w, Key("partBoost"), {Key("ppBoost")},
                                  {Attrib::RefSpec(kCarAudioClassKey, Key("loud"))});
        UpgradeWriter::AddCarKit(w, Key("kitMass"), {Key("ppMass")});
        UpgradeWriter::PartPhysics range1;
        range1.presets = {{Key("weight"), false, 0.4f}};
        range1.ranges = {{Key("weight"), 0.3f}};
        UpgradeWriter::AddPartPhysics(w, Key("ppRange1"), range1);
        UpgradeWriter::PartPhysics range2;
        range2.ranges = {{Key("weight"), 0.8f}};
        UpgradeWriter::AddPartPhysics(w, Key("ppRange2"), range2);
        UpgradeWriter::AddCarPart(w, Key("partRange"), {Key("ppRange1")});

        Physics::Upgrades::TuningTargetLayout massTarget{0, 80.0f, 0, 120.0f, kVehicleClassKey, kMass};
        UpgradeWriter::AddTuningTarget(w, Key("massTarget"), massTarget);
        Physics::Upgrades::TuningTargetLayout gearTarget{0, 50.0f, 0, 200.0f, kVehicleClassKey, kGears};
        UpgradeWriter::AddTuningTarget(w, Key("secondGear"), gearTarget, 1);
        // The stock car has two gears, so element 9 does not exist in it. The gearing slider
        // drives this target next to the valid one, and the second gear must still change.
        UpgradeWriter::AddTuningTarget(w, Key("noGear"), gearTarget, 9);
        UpgradeWriter::AddSlider(w, Key("weight"), {{Key("massTarget"), true}});
        UpgradeWriter::AddSlider(w, Key("gearing"), {{Key("secondGear"), true}, {Key("noGear"), true}});
        vault = v.Load();
        ASSERT_NE(vault, nullptr);
    }
    void TearDown() override {
        // Order matters: an upgraded car has a loaded collection as its parent, so such cars are
        // collected while the vault is still there. The database is cleaned last, after the vault
        // has been released.
        Physics::Upgrades::CollectGarbage();
        vault.reset();
        Attrib::Database::Get().CollectGarbage();
    }

    // Answers 0 for an attribute or element that is not there, the same as for a stored 0.
    static float FloatAt(const Attrib::Instance& i, uint32_t key, uint32_t n = 0) {
        const void* p = i.GetAttributePointer(key, n);
        float v = 0.0f;
        if (p != nullptr) std::memcpy(&v, p, 4);
        return v;
    }

    std::unique_ptr<Attrib::Test::LoadedVault> vault;
};

// Accumulating sums set power times set amount for a target and stops at 1. 0.7 + 0.6 = 1.3 is cut
// in the running total, while 0.8 * 1.5 = 1.2 is cut within the one part, and the two cuts print
// different messages.
TEST_F(Upgrades, PowersAccumulateAndAreClampedWithTheirMessages) {
    struct Case {
        const char* what;
        std::vector<const char*> parts;
        UpgradeTarget target;
        float power;
        const char* message;
    };
    const UpgradeTarget gears{kVehicleClassKey, kGears, 0, {}, -1};
    const UpgradeTarget mass{kVehicleClassKey, kMass, 0, {}, -1};
    const Case cases[] = {
        {"two parts, 0.7 + 0.6", {"ppA", "ppB"}, gears, 1.0f, "clamp the total blending power"},
        {"0.8 in a set of amount 1.5", {"ppMass"}, mass, 1.0f, "clamp the blending power of upgrade part"},
        {"one part", {"ppA"}, gears, 0.7f, "Created upgrade of 0.700000"},
    };
    for (const Case& c : cases) {
        UpgradeMap map;
        const std::string out = Printed([&] {
            for (const char* part : c.parts)
                AccumulatePartUpgrade(map, Key(part));
        });
        // Checked first because operator[] on the next line would insert an entry for a missing
        // target.
        ASSERT_EQ(map.count(c.target), 1u) << c.what;
        EXPECT_FLOAT_EQ(map[c.target], c.power) << c.what;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
    }
    UpgradeMap map;
    EXPECT_NE(Printed([&] { AccumulatePartUpgrade(map, Key("nothing")); }).find("invalid part"),
              std::string::npos);
    EXPECT_TRUE(map.empty());
}

TEST_F(Upgrades, ThePartMapAcceptsKitNumbersBelowTheirReferencesAndShapesThePowers) {
    TestRide ride;
    ride.Fit(3, kCarPartClassKey, Key("partHalf"), 0);
    ride.Fit(4, kCarPartClassKey, Key("partB"), 2); // partB has two kits: 2 is refused
    // Kit number 7 is far beyond the single reference of this kit, yet it is not refused as it
    // would be for a car part: the kit enters the map as 0.
    ride.Fit(5, kCarKitClassKey, Key("kitMass"), 7);
    // An occupied slot without a collection is reported and skipped, so two of the four slots
    // remain in the map.
    ride.parts.push_back({6, UpgradeRide::Slot{true, nullptr, 0}});
    UpgradePartMap parts;
    const std::string out = Printed([&] { GetUpgradePartMap(ride, parts); });
    EXPECT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts.count(Key("partB")), 0u);
    EXPECT_EQ(parts[Key("kitMass")], 0u) << "a kit is used at its first physics";
    EXPECT_NE(out.find("has a kit number (2) higher than the number of physics references in that part (2)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("has NULL partAttributes"), std::string::npos);

    UpgradeMap map;
    GetUpgradeMapFromUpgradeParts(parts, map, 1.08f);
    const UpgradeTarget gears{kVehicleClassKey, kGears, 0, {}, -1};
    // The shaping raises a power p to 1 - 1.08 * p. For p = 0.5 the exponent is 0.46, which lifts
    // it to about 0.727; a shaping of 0 makes the exponent 1 and leaves p alone.
    EXPECT_NEAR(map[gears], std::pow(0.5f, 0.46f), 1e-5f); // about 0.727
    EXPECT_NEAR(map[gears], 0.727f, 0.001f);
    const UpgradeTarget mass{kVehicleClassKey, kMass, 0, {}, -1};
    EXPECT_FLOAT_EQ(map[mass], 1.0f); // 1^(1 - 1.08) stays within 0..1
    // The map still holds the shaped powers here. Getting 0.5 back shows that the call starts over
    // instead of adding to what it finds.
    GetUpgradeMapFromUpgradeParts(parts, map, 0.0f);
    EXPECT_FLOAT_EQ(map[gears], 0.5f) << "no shaping";
}

// Uses a hand-made map instead of parts, so the powers are exact. A target becomes (1 - power) *
// stock + power * high, and attributes outside the map stay as in stock.
TEST_F(Upgrades, TheUpgradedCarBlendsItsTargetsTowardTheHighEnd) {
    const Attrib::Instance stock = PerformanceTest::Vehicle(Key("stock"));
    const Attrib::Instance high = PerformanceTest::Vehicle(Key("high"));
    UpgradeMap map;
    map[UpgradeTarget{kVehicleClassKey, kGears, 0, {}, -1}] = 0.5f;
    map[UpgradeTarget{kVehicleClassKey, kMass, 0, {}, -1}] = 0.8f;
    map[UpgradeTarget{kVehicleClassKey, kToe, 0, {}, 0}] = 1.0f;
    Attrib::Instance out;
    DynamicCarFromUpgrading(out, stock, high, map);
    // The result is a new writable collection with the stock one as its parent, which is why
    // attributes that were not blended, such as the torque curve, can still be read through it.
    ASSERT_TRUE(out.IsWritable());
    EXPECT_EQ(out.GetParentCollectionKey(), Key("stock"));
    // 2 and 4 elements at 0.5: 3 (the integer part of 3.01); the third is
    // added at 0 and blended.
    ASSERT_EQ(out.Get(kGears).GetLength(), 3u);
    // Halfway between 3 and 4, between 2 and 3, and, for the gear that stock does not have,
    // between 0 and 2.
    EXPECT_FLOAT_EQ(FloatAt(out, kGears, 0), 3.5f);
    EXPECT_FLOAT_EQ(FloatAt(out, kGears, 1), 2.5f);
    EXPECT_FLOAT_EQ(FloatAt(out, kGears, 2), 1.0f);
    EXPECT_FLOAT_EQ(FloatAt(out, kMass), 0.2f * 1000.0f + 0.8f * 1400.0f);
    // Only the front of the toe pair.
    EXPECT_FLOAT_EQ(FloatAt(out, kToe, 0), 0.3f);
    const float* toe = static_cast<const float*>(out.GetAttributePointer(kToe, 0));
    EXPECT_FLOAT_EQ(toe[1], 0.2f);
    // The loaded collections are untouched.
    EXPECT_EQ(stock.Get(kGears).GetLength(), 2u);
    EXPECT_FLOAT_EQ(FloatAt(stock, kMass), 1000.0f);
    // The torque curve stays the stock one, read through the copy.
    EXPECT_NEAR(VehicleView(out).TorqueCurve().GetValue(4000.0f), 350.0f, 0.5f);

    // A blend of every attribute between the two cars.
    Attrib::Instance mid;
    // A quarter of the way is 1000 + 0.25 * 400 for mass and 0.1 + 0.25 * 0.4 for downforce. The
    // gear count of 2.51 is cut to 2, so no gear is added.
    DynamicCollectionFromUpgrading(mid, stock, high, 0.25f);
    EXPECT_FLOAT_EQ(FloatAt(mid, kMass), 1100.0f);
    EXPECT_NEAR(FloatAt(mid, kDownforce), 0.2f, 1e-6f);
    EXPECT_EQ(mid.Get(kGears).GetLength(), 2u); // 2.5 + 0.01
    Attrib::Instance same;
    // At 0 there is nothing to blend, and the stock collection itself is handed back rather than a
    // copy.
    DynamicCollectionFromUpgrading(same, stock, high, 0.0f);
    EXPECT_EQ(same.GetCollection(), stock.GetCollection());
}

// Position 0 means 100 %, and either side runs to its own limit. For the weight slider a positive
// position p gives 1 + p * (120 - 100) / 100, a negative one 1 + p * (100 - 80) / 100. Positions
// are limited to -1..1 first.
TEST_F(Upgrades, TuningSlidersScaleWithinTheirPercents) {
    const Attrib::Instance stock = PerformanceTest::Vehicle(Key("stock"));
    struct Case {
        const char* slider;
        float position;
        uint32_t key, element;
        float expected;
    } cases[] = {
        {"weight", 1.0f, kMass, 0, 1200.0f},         // +1 at 120 %: x 1.2
        {"weight", -0.5f, kMass, 0, 900.0f},         // -0.5 at 80 %: x 0.9
        {"weight", 3.0f, kMass, 0, 1200.0f},         // limited to +1
        {"weight", std::nanf(""), kMass, 0, 800.0f}, // NaN is limited to -1
        {"gearing", 1.0f, kGears, 1, 4.0f},          // one element, x 2
        {"gearing", 1.0f, kGears, 0, 3.0f},          // the others stay
    };
    for (const Case& c : cases) {
        Attrib::Instance out;
        Tune(out, stock, {{Key(c.slider), c.position}});
        EXPECT_FLOAT_EQ(FloatAt(out, c.key, c.element), c.expected) << c.slider << " " << c.position;
    }
    // A slider nobody knows, and an element past the attribute's, change
    // nothing.
    Attrib::Instance out;
    Tune(out, stock, {{Key("unknown"), 1.0f}});
    EXPECT_FLOAT_EQ(FloatAt(out, kMass), 1000.0f);
    EXPECT_EQ(out.Get(kGears).GetLength(), 2u);
}

TEST_F(Upgrades, PartsPointTheCarAtTheirCollectionsAndChangeItsValues) {
    const Attrib::Instance stock = PerformanceTest::Vehicle(Key("stock"));
    TestRide ride;
    ride.Fit(10, kCarPartClassKey, Key("partBoost"), 0);
    Attrib::Instance altered;
    // The forced induction and nos references come from the part's physics, the car audio one from
    // the part's own audio list, so the checks below cover both routes.
    AlterFromParts(altered, stock, ride);
    auto refOf = [](const Attrib::Instance& i, uint32_t key) {
        Attrib::RefSpec r;
        if (const void* p = i.GetAttributePointer(key, 0)) std::memcpy(static_cast<void*>(&r), p, sizeof r);
        return r.GetCollectionKey();
    };
    EXPECT_EQ(refOf(altered, kForcedInductionRefKey), Key("turbo"));
    EXPECT_EQ(refOf(altered, kNosRefKey), Key("nitro"));
    EXPECT_EQ(refOf(altered, kCarAudioRefKey), Key("loud"));
    EXPECT_EQ(refOf(stock, kNosRefKey), 0u);
    Attrib::Instance none;
    EXPECT_NE(Printed([&] { Alter(none, stock, Key("nothing")); }).find("invalid physics or audio part"),
              std::string::npos);

    // Multiply by 0.5, add 0.25; the unknown operation is reported and does
    // nothing.
    Attrib::Instance modified;
    const std::string out = Printed([&] { ModifyFromParts(modified, stock, ride); });
    EXPECT_FLOAT_EQ(FloatAt(modified, kMass), 500.0f);
    EXPECT_FLOAT_EQ(FloatAt(modified, kDownforce), 0.35f);
    EXPECT_NE(out.find("unknown value modification type"), std::string::npos);

    StatTotals stats;
    GetPartStatTotals(ride, stats);
    const float s = 0.5f;
    // For the amount 0.5 the sum is 0.5 + 0.25 + 0.125 = 0.875, and 1 - exp(-0.875) is about
    // 0.583. The form keeps a total from passing 1 however large the sum gets.
    EXPECT_NEAR(stats[Key("speed")], 1.0f - std::exp(-(s + s * s + s * s * s)), 1e-6f);
    EXPECT_EQ(stats.count(Key("grip")), 1u);
}

TEST_F(Upgrades, TuningRangesGrowWithTheirPartsAndKeepThePreset) {
    const Attrib::RefSpec slider(kTuningSliderClassKey, Key("weight"));
    TuningMap map;
    // The first part presets the slider at 0.4 (which enters it in the map)
    // and widens it by 0.3 either side; the preset lies outside, so the
    // bound moves to it.
    const std::string first = Printed([&] { AccumulatePartTuning(map, Key("ppRange1")); });
    EXPECT_FLOAT_EQ(map[slider].lower, -0.3f);
    EXPECT_FLOAT_EQ(map[slider].upper, 0.4f);
    EXPECT_FLOAT_EQ(map[slider].preset, 0.4f);
    EXPECT_NE(first.find("Tuning range expanded by 0.300000"), std::string::npos) << first;
    // The second adds 0.8: both bounds are clamped to -1..1, and its preset
    // (none) is 0.
    const std::string second = Printed([&] { AccumulatePartTuning(map, Key("ppRange2")); });
    // -0.3 - 0.8 = -1.1 and 0.4 + 0.8 = 1.2 both pass the limits. The upper sum starts from the
    // bound that the first preset had moved, not from 0.3.
    EXPECT_FLOAT_EQ(map[slider].lower, -1.0f);
    EXPECT_FLOAT_EQ(map[slider].upper, 1.0f);
    // The newest part decides the preset: the earlier 0.4 is not kept when a later part brings
    // none.
    EXPECT_FLOAT_EQ(map[slider].preset, 0.0f);
    EXPECT_NE(second.find("clamp the resulting upper bound"), std::string::npos) << second;
    EXPECT_NE(second.find("clamp the resulting lower bound"), std::string::npos) << second;

    // From fitted parts: kits bring no tuning. The map's presets tune the car.
    TestRide ride;
    ride.Fit(1, kCarPartClassKey, Key("partRange"), 0);
    ride.Fit(2, kCarKitClassKey, Key("kitMass"), 0);
    UpgradePartMap parts;
    GetUpgradePartMap(ride, parts);
    TuningMap fromParts;
    const std::string out = Printed([&] { GetTuningMapFromUpgradeParts(parts, fromParts); });
    ASSERT_EQ(fromParts.size(), 1u);
    EXPECT_NE(out.find("invalid part in the upgrade part map"), std::string::npos);
    Attrib::Instance tuned;
    TuneFromMap(tuned, PerformanceTest::Vehicle(Key("stock")), fromParts);
    // The preset of 0.4 toward the 120 % end gives a factor of 1 + 0.4 * 0.2 = 1.08, so 1080.
    EXPECT_FLOAT_EQ(FloatAt(tuned, kMass), 1000.0f * (1.0f + 0.4f * 0.2f));
}

// ---- matching ---------------------------------------------------------------------------

class Matching : public ::testing::Test {
protected:
    // The stock and high-end cars differ in downforce alone, so a blend shows in that one metric.
    // The car's own physics starts out equal to stock.
    void SetUp() override {
        PerformanceTest::PerformanceVault v("matching");
        PerformanceTest::CarSpec stock;
        stock.downforce = 0.1f;
        v.AddVehicle(Key("stock"), stock);
        PerformanceTest::CarSpec high = stock;
        high.downforce = 0.5f;
        v.AddVehicle(Key("high"), high);
        v.AddVehicle(Key("own"), stock);
        // Slot 0 is the physics the car drives with, 1 the stock reference and 2 the high-end one.
        v.AddPVehicle(Key("car"), {Key("own"), Key("stock"), Key("high")});
        v.AddPVehicle(Key("flat"), {Key("own"), Key("stock"), Key("stock")});
        v.AddPVehicle(Key("orphan"), {Key("own")});
        // Downforce rates over 0..2, higher is better.
        v.AddStats(Key("grip"), 0, {{DOWNFORCE, 0.0f, 2.0f}});
        vault = v.Load();
        // Has to follow Load, because the ranges added with AddStats are in the vault.
        LoadPerformanceTables();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the tables go first, then the blended cars, then the vault they
        // were made from.
        ClearPerformanceTables();
        Physics::Upgrades::CollectGarbage();
        vault.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    // The downforce of the physics the car drives with.
    static float Downforce(const Attrib::Instance& pvehicle) {
        // MatchPerformance puts its blended physics in slot 0, so reading that slot shows the
        // result of a match.
        return VehicleView(Info::ReferenceVehicle(pvehicle, 0)).Float(VehicleLayout::kDownforceCoefficient);
    }
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
};

TEST_F(Matching, TheCarIsBlendedToTheRequestedRating) {
    struct Case {
        const char* what;
        MatchRequest request;
        float blend, downforce;
    } cases[] = {
        {"the stock rating", {DOWNFORCE, 1, 0.05f}, 0.0f, 0.1f},
        {"the high-end rating", {DOWNFORCE, 1, 0.25f}, 1.0f, 0.5f},
        {"half way", {DOWNFORCE, 1, 0.15f}, 0.5f, 0.3f},
        {"half way, in metric units", {DOWNFORCE, 0, 0.3f}, 0.5f, 0.3f},
        {"beyond the high end", {DOWNFORCE, 1, 0.9f}, 4.25f, 0.5f},
    };
    for (const Case& c : cases) {
        Attrib::Instance car = PerformanceTest::PVehicle(Key("car"));
        EXPECT_NEAR(GetMatchBlend(car, c.request, 0), c.blend, 1e-4f) << c.what;
        ASSERT_TRUE(MatchPerformance(car, c.request, 0)) << c.what;
        EXPECT_TRUE(car.IsWritable());
        EXPECT_NEAR(Downforce(car), c.downforce, 1e-4f) << c.what;
        // Within 1 % of the target at once: the blend of the estimate stands.
        Info::CorrectedPerformance p;
        p.Build(car, 0);
        if (c.blend <= 1.0f) {
            EXPECT_NEAR(p.ratings[DOWNFORCE], c.downforce / 2.0f, 1e-4f) << c.what;
        }
        Physics::Upgrades::CollectGarbage();
    }
}

TEST_F(Matching, WithoutReferencesNothingIsMatched) {
    Attrib::Instance flat = PerformanceTest::PVehicle(Key("flat"));
    // With equal references the span to divide by is 0, and the answer is a plain 0 instead of an
    // infinity or NaN.
    EXPECT_EQ(GetMatchBlend(flat, {DOWNFORCE, 1, 0.2f}, 0), 0.0f) << "equal references";
    Attrib::Instance orphan = PerformanceTest::PVehicle(Key("orphan"));
    // This car has neither slot 1 nor slot 2. The match fails and leaves it on its loaded
    // collection, which is why it is still not writable.
    EXPECT_FALSE(MatchPerformance(orphan, {DOWNFORCE, 1, 0.2f}, 0));
    EXPECT_FALSE(orphan.IsWritable());
    Attrib::Instance none;
    EXPECT_FALSE(MatchPerformance(none, {DOWNFORCE, 1, 0.2f}, 0));
    Attrib::Instance car = PerformanceTest::PVehicle(Key("car"));
    // Metric numbers outside the known ones are refused at both ends: 99 here, -1 in the next
    // check.
    EXPECT_EQ(GetMatchBlend(car, {99, 1, 0.2f}, 0), 0.0f) << "an unknown metric";
    EXPECT_FALSE(MatchPerformance(car, {-1, 1, 0.2f}, 0));
}

} // namespace
