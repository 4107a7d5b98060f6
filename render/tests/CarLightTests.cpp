/*
 * Checks the lookup from light names to bit masks, the table behind it, and the path by which a
 * damage event breaks a named light on a vehicle. The damage tests put a recording interface and a
 * plain handle on one object, hand over the handle, and read the mask that reached the recorder.
 * The remaining tests cover the zero-ended list of zone bits and the creation and deletion of the
 * damage slot pools.
 */
#include "render/cars/CarLights.h"

#include "core/Hash.h"
#include "core/SlotPool.h"
#include "game/events/Events.h"
#include "physics/damage/IDamageableVehicle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render {
namespace {

// A group name gives the bits of its members together: LIGHT_COPS is 0x7000, which includes the
// 0x4000 of LIGHT_COPWHITE. LIGHT_LSIGNAL also has two bits, 0x400 and 0x100. Names that stand for
// no light give 0.
TEST(CarLights, BitsByNameKey) {
    struct Case {
        const char* name;
        uint32_t mask;
    } cases[] = {
        {"LIGHT_LHEAD", 0x1},
        {"LIGHT_COPWHITE", 0x4000},
        {"LIGHT_HEADLIGHTS", 0x7},
        {"LIGHT_COPS", 0x7000},
        {"LIGHT_LSIGNAL", 0x500},
        {"LIGHT_BRAKELIGHTS", 0x38},
        {"", 0},
        {"LIGHT_NONE", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetCarLightBit(Attrib::StringToKey(c.name)), c.mask) << c.name;
}

TEST(CarLights, TableEndsWithTheEmptyEntryAndBreakableLightsAreTheSingles) {
    const CarLightEntry* table = GetCarLightTable();
    const CarLightEntry& end = table[kCarLightEntryCount - 1];
    EXPECT_EQ(end.mask, 0u);
    EXPECT_STREQ(end.name, "");
    EXPECT_EQ(end.nameKey, Attrib::StringToKey(""));
    std::vector<std::string> breakable;
    // The walk has no count and stops at the first zero mask, so a real light with mask 0 would
    // hide the entries after it.
    for (const CarLightEntry* e = table; e->mask != 0; ++e) {
        EXPECT_EQ(e->nameKey, Attrib::StringToKey(e->name));
        // A zero damageKey marks an entry that cannot be broken by itself. Group names are
        // therefore absent from the list below, though they do have masks.
        if (e->damageKey != 0) breakable.push_back(e->name);
    }
    EXPECT_EQ(breakable,
              (std::vector<std::string>{"LIGHT_LHEAD", "LIGHT_RHEAD", "LIGHT_CHEAD", "LIGHT_LBRAKE",
                                        "LIGHT_RBRAKE", "LIGHT_CBRAKE", "LIGHT_LREVERSE", "LIGHT_RREVERSE",
                                        "LIGHT_COPRED", "LIGHT_COPBLUE", "LIGHT_COPWHITE"}));
    // The keys that name their parts.
    EXPECT_EQ(table[0].damageKey, 0xA7E6EA53u);
    EXPECT_EQ(table[1].damageKey, 0xA532FC46u);
    EXPECT_EQ(table[3].damageKey, 0xD947F346u);
    EXPECT_EQ(table[4].damageKey, 0x02B52399u);
}

// Keeps only the first set of light bits. The other queries answer false and the other setters do
// nothing, so a call that went to the wrong set would leave broken unchanged and fail the test.
class RecordingLightDamage final : public IDamageableVehicle {
public:
    explicit RecordingLightDamage(UCOM::Object* owner) : IDamageableVehicle(owner) {}
    bool TestLightBitsA(uint32_t mask) const override { return (broken & mask) != 0; }
    // Touches just the bits in the mask: with 0x7 broken, repairing 0x1 leaves 0x6.
    void SetLightBitsA(uint32_t mask, bool damaged) override { broken = damaged ? broken | mask : broken & ~mask; }
    bool TestLightBitsB(uint32_t) const override { return false; }
    void SetLightBitsB(uint32_t, bool) override {}
    bool TestGlassBitsA(uint32_t) const override { return false; }
    void SetGlassBitsA(uint32_t, bool) override {}
    bool TestGlassBitsB(uint32_t) const override { return false; }
    void SetGlassBitsB(uint32_t, bool) override {}
    void SetAuxValue(float) override {}
    uint32_t broken = 0;
};

// Another interface of the vehicle, through which the event reaches it.
class VehicleHandle final : public UCOM::IUnknown {
public:
    static const char* IdName() { return "VehicleHandle"; }
    explicit VehicleHandle(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<VehicleHandle>()) {}
};

TEST(CarLights, DamageLightsEventBreaksTheNamedLightOnTheVehicle) {
    // The object is declared before its interfaces, so it is destroyed after them.
    UCOM::Object car;
    RecordingLightDamage damage(&car);
    VehicleHandle handle(&car);
    const struct {
        const char* name;
        uint32_t broken;
    } cases[] = {{"LIGHT_HEADLIGHTS", 0x7}, {"LIGHT_COPRED", 0x1000}, {"LIGHT_NONE", 0}, {"", 0}};
    for (const auto& c : cases) {
        // Cleared for each case, since bits would otherwise add up from one name to the next.
        // After the last case it is 0, which the final check of this test relies on.
        damage.broken = 0;
        BreakNamedLight(&handle, Attrib::StringToKey(c.name));
        EXPECT_EQ(damage.broken, c.broken) << c.name;
    }
    // A vehicle without light damage, or none at all, changes nothing.
    UCOM::Object bare;
    // This object has a handle but no damage interface, so the lookup from the handle finds
    // nothing to break.
    VehicleHandle other(&bare);
    BreakNamedLight(&other, Attrib::StringToKey("LIGHT_LHEAD"));
    BreakNamedLight(nullptr, Attrib::StringToKey("LIGHT_LHEAD"));
    // The installed action finds the vehicle by its handle; no such vehicle:
    // nothing happens.
    InstallDamageLightsAction();
    EXPECT_EQ(EDamageLights::GetAction(), &HearDamageLights);
    EDamageLights event(nullptr, Attrib::StringToKey("LIGHT_LHEAD"));
    event.Process();
    // The action is global to the event class; it is removed so that later tests do not inherit
    // it.
    EDamageLights::SetAction(nullptr);
    EXPECT_EQ(damage.broken, 0u);
}

TEST(CarLights, DamageZoneBitsEndWithZero) {
    std::vector<uint32_t> bits;
    // The list carries no length, so its closing zero is what ends the loop.
    for (const uint32_t* b = GetDamageZoneBits(); *b != 0; ++b)
        bits.push_back(*b);
    EXPECT_EQ(bits, (std::vector<uint32_t>{0x1, 0x2, 0x4, 0x8, 0x10, 0x20}));
}

TEST(CarLights, DamagePoolsAreMadeOnce) {
    CreateVehicleDamagePools();
    SlotPool* parts = VehicleDamagePartSlotPool();
    SlotPool* zones = VehiclePartDamageZoneSlotPool();
    ASSERT_NE(parts, nullptr);
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(parts->SlotSize, 112);
    EXPECT_EQ(parts->NumSlots, 240);
    EXPECT_STREQ(parts->Name, "VehicleDamagePartSlotPool");
    EXPECT_EQ(zones->SlotSize, 24);
    EXPECT_EQ(zones->NumSlots, 100);
    EXPECT_STREQ(zones->Name, "VehiclePartDamageZoneSlotPool");
    // A second creation must keep the existing pool, because slots already handed out belong to
    // it.
    CreateVehicleDamagePools();
    EXPECT_EQ(VehicleDamagePartSlotPool(), parts);
    DeleteVehicleDamagePools();
    EXPECT_EQ(VehicleDamagePartSlotPool(), nullptr);
}

} // namespace
} // namespace render
