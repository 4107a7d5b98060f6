// Builds part-physics records from the input (upgrade sets and their targets,
// tuning presets and ranges, value changes, statistics, tuning targets) over
// two known cars and runs the whole upgrade and tuning pipeline on them.
// Kit numbers, element indices, operation codes and NaN amounts must never
// index past an array or reach an integer conversion unchecked.
#include "vehicle/performance/Upgrades.h"
#include "attrib/Database.h"
#include "fuzz/InputReader.h"
#include "vehicle/performance/PerformanceMatching.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"
#include "vehicle/performance/writers/UpgradeWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Physics;
using namespace Physics::Upgrades;

using Reader = InputReader;

// Records are written and later looked up through this same hash, so a name must be spelled alike
// in both places to meet its record.
uint32_t Key(const char* name) {
    return Attrib::StringToKey(name);
}

// Attribute keys the data may name: the cars' own, and one nobody has.
uint32_t AttributeKey(uint8_t b) {
    // Built on the first call, since Key runs at run time. The index wraps at the table's length,
    // so adding a key changes what existing inputs choose: with seven keys, byte 13 picks entry 6,
    // the last.
    static const uint32_t keys[] = {VehicleKey::kGearRatio,  VehicleKey::kToe, Key("MASS"), Key("TORQUE"),
                                    Key("SPRING_STIFFNESS"), VehicleKey::kNos, 0x12345678u};
    return keys[b % (sizeof keys / sizeof keys[0])];
}
uint32_t ClassKey(uint8_t b) {
    // Unlike the table above, this one is indexed with a literal 4, which has to change with the
    // number of entries.
    static const uint32_t keys[] = {kVehicleClassKey, kNosClassKey, kForcedInductionClassKey, 0x0BADu};
    return keys[b % 4];
}

// A ride backed by a plain list. A slot number at or past its end answers a default Slot, so the
// pipeline may ask for more slots than the input filled: with three slots, GetSlot(3) is empty.
class Ride final : public UpgradeRide {
public:
    Slot GetSlot(int slot) const override { return slot < int(slots.size()) ? slots[size_t(slot)] : Slot{}; }
    const char* GetSlotName(int) const override { return "FUZZ"; }
    std::vector<Slot> slots;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Reader in{data, size};
    PerformanceTest::PerformanceVault v("fuzz_upgrades");
    Attrib::VaultWriter& w = v.Writer();
    UpgradeWriter::DefineClasses(w);
    w.AddClass(kForcedInductionClassKey, 0);
    w.Define(kVehicleClassKey, kForcedInductionRefKey, Key("Attrib::RefSpec"), 12);
    v.AddNos(Key("nitro"), 1.0f, 2.0f);
    PerformanceTest::CarSpec stock;
    stock.toe = {{0.1f, 0.2f}};
    v.AddVehicle(Key("stock"), stock);
    // Copied after the toe is set, so both specs share it; only the gears and mass set below
    // differ.
    PerformanceTest::CarSpec high = stock;
    high.gears = {4.0f, 3.0f, 2.0f, 1.5f, 1.2f, 1.0f, 0.9f, 0.8f};
    high.mass = 1800.0f;
    v.AddVehicle(Key("high"), high);
    v.AddPVehicle(Key("car"), {Key("stock"), Key("stock"), Key("high")});

    // Each set takes 0 to 5 targets. The braced list evaluates its reads from left to right, which
    // fixes how input bytes map to fields; separate function arguments would not promise that
    // order.
    for (const char* set : {"set0", "set1"}) {
        std::vector<UpgradeWriter::Target> targets;
        for (int n = in.Byte() % 6; n > 0; --n)
            targets.push_back({ClassKey(in.Byte()), AttributeKey(in.Byte()), int32_t(in.Word()), in.Float()});
        UpgradeWriter::AddUpgradeSet(w, Key(set), targets);
    }
    for (const char* target : {"target0", "target1"}) {
        TuningTargetLayout layout{int32_t(in.Word()), in.Float(),          int32_t(in.Byte() % 3),
                                  in.Float(),         ClassKey(in.Byte()), AttributeKey(in.Byte())};
        // Bytes below 128 read another word for an element from 0 to 63, which can lie well past
        // the high car's eight gears. Other bytes pass -1 and read no word, so later fields start
        // earlier in the input.
        const uint8_t element = in.Byte();
        UpgradeWriter::AddTuningTarget(w, Key(target), layout, element < 128 ? int(in.Word() % 64) : -1);
    }
    UpgradeWriter::AddSlider(w, Key("slider"),
                             {{Key("target0"), (in.Byte() & 1) != 0}, {Key("target1"), true}});
    UpgradeWriter::AddRampSlider(w, Key("ramp"), Key("target1"), (in.Byte() & 1) != 0);
    UpgradeWriter::PartPhysics physics;
    // Up to three entries drawn from two names, so a set can be listed more than once with
    // different amounts.
    for (int n = in.Byte() % 4; n > 0; --n)
        physics.sets.push_back({Key(in.Byte() & 1 ? "set1" : "set0"), in.Float()});
    // Presets and ranges all name the one slider, so several entries can compete for it.
    for (int n = in.Byte() % 4; n > 0; --n)
        physics.presets.push_back({Key("slider"), (in.Byte() & 1) != 0, in.Float()});
    for (int n = in.Byte() % 4; n > 0; --n)
        physics.ranges.push_back({Key("slider"), in.Float()});
    for (int n = in.Byte() % 5; n > 0; --n)
        physics.modifications.push_back({ClassKey(in.Byte()), AttributeKey(in.Byte()), int32_t(in.Word()),
                                         in.Float(), (in.Byte() & 1) != 0});
    for (int n = in.Byte() % 4; n > 0; --n)
        physics.stats.push_back({in.Word() % 5, in.Float()});
    physics.nos = in.Byte() & 1 ? Key("nitro") : 0;
    UpgradeWriter::AddPartPhysics(w, Key("physics"), physics);
    // No record called "nothing" is written here, so the part also carries a reference with no
    // physics behind it.
    UpgradeWriter::AddCarPart(w, Key("part"), {Key("physics"), Key("nothing")});
    UpgradeWriter::AddCarKit(w, Key("kit"), {Key("physics")});
    auto loaded = v.Load();
    if (loaded == nullptr) return 0;

    Ride ride;
    // Bit 0 picks the class and bit 2 the name, independently: 5 looks up the kit among kits,
    // while 1 looks up "part" among kits, where none was written. Bit 1 sets the slot's leading
    // flag.
    for (int n = in.Byte() % 6; n > 0; --n) {
        const uint8_t b = in.Byte();
        const uint32_t cls = b & 1 ? kCarKitClassKey : kCarPartClassKey;
        ride.slots.push_back({(b & 2) != 0, Attrib::FindCollection(cls, b & 4 ? Key("kit") : Key("part")),
                              uint16_t(in.Word())});
    }
    const Attrib::Instance stockCar = PerformanceTest::Vehicle(Key("stock"));
    const Attrib::Instance highCar = PerformanceTest::Vehicle(Key("high"));
    UpgradePartMap parts;
    // The part map gathered here feeds both the upgrade map and the tuning map below.
    GetUpgradePartMap(ride, parts);
    UpgradeMap map;
    GetUpgradeMapFromUpgradeParts(parts, map, in.Float());
    // Adds the record by key, so its upgrades are met even when the ride has no slots.
    AccumulatePartUpgrade(map, Key("physics"));
    TuningMap tuning;
    GetTuningMapFromUpgradeParts(parts, tuning);
    AccumulatePartTuning(tuning, Key("physics"));
    Attrib::Instance car;
    // From here each stage takes the previous result: car, altered, modified, tuned, ramped. The
    // later blend starts again from the two source cars.
    DynamicCarFromUpgrading(car, stockCar, highCar, map);
    Attrib::Instance altered, modified, tuned, ramped, blended;
    AlterFromParts(altered, car, ride);
    ModifyFromParts(modified, altered, ride);
    TuneFromMap(tuned, modified, tuning);
    Tune(ramped, tuned, {{Key("slider"), in.Float()}, {Key("ramp"), in.Float()}});
    DynamicCollectionFromUpgrading(blended, stockCar, highCar, in.Float());
    StatTotals stats;
    GetPartStatTotals(ride, stats);
    Attrib::Instance pvehicle = PerformanceTest::PVehicle(Key("car"));
    // The first figure runs from -1 to 48, so a negative one is tried too.
    MatchPerformance(pvehicle, {int32_t(in.Byte() % 50) - 1, uint8_t(in.Byte() & 1), in.Float()}, 0);

    // The derived cars drop their collections before the collection passes and before the loaded
    // vault is released.
    car = altered = modified = tuned = ramped = blended = pvehicle = Attrib::Instance();
    Physics::Upgrades::CollectGarbage();
    loaded.reset();
    Attrib::Database::Get().CollectGarbage();
    return 0;
}
