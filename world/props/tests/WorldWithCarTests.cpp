// The world's triggers, connections and props met by a whole car driving on
// the rig's track, and the name tables the car and the renderer keep.
#include "ai/tests/support/DriveRig.h"
#include "car/CarSlotID.h"
#include "game/events/Events.h"
#include "game/sim/SimSystem.h"
#include "render/cars/CarLights.h"
#include "world/WorldConn.h"
#include "world/collision/WTrigger.h"
#include "world/props/tests/PropFixture.h"
#include "world/streaming/Scenery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace PropTest;

// Event types in the order they arrived. SetUp empties the list, and the trigger test clears it
// again before its second half so that the two counts stay apart.
std::vector<int> gStates;
// Object of the latest event; Heard overwrites it on each call, so it means something once gStates
// holds at least one entry.
const void* gObject = nullptr;
void Heard(EGTriggerInternal& e) {
    gStates.push_back(e.mEventType);
    gObject = e.mObject;
}

// The rig without its car; the test adds it once the world is ready.
class CarOnTrack : public PropWorld {
protected:
    void SetUp() override {
        // The last argument, false, leaves the car out, so a test can place triggers or props
        // before AddPlayerCar.
        mRig = std::make_unique<DriveTest::Rig>(DriveTest::CarFigures{}, DriveTest::kPedals, false);
        // With both updates installed as simulation hooks, the tests drive frames without calling
        // the trigger manager or WorldConn themselves.
        Sim::SetHook(Sim::HOOK_TRIGGER_UPDATE, &WTriggerManager::Update);
        Sim::SetHook(Sim::HOOK_WORLD_UPDATE, &WorldConn::ServiceAll);
        WorldConn::Init();
        Prepare(false);
        gStates.clear();
        EGTriggerInternal::SetImmediate(&Heard);
    }
    void TearDown() override {
        // The handler goes first, so that nothing fired during the rest of the teardown reaches
        // the globals.
        EGTriggerInternal::SetImmediate(nullptr);
        PropWorld::TearDown();
        // The manager was given raw pointers, while the fixture owns the triggers and destroys
        // them after TearDown, so they have to be taken out here.
        for (WTrigger* t : mTriggers)
            WTriggerManager::Remove(t);
        Sim::SetHook(Sim::HOOK_TRIGGER_UPDATE, nullptr);
        Sim::SetHook(Sim::HOOK_WORLD_UPDATE, nullptr);
        // WorldConn is still running while the rig goes; the car joined the rig after
        // WorldConn::Init, and so Shutdown comes last.
        mRig.reset();
        WorldConn::Shutdown();
    }
    // A gameplay trigger's world volume: an upright cylinder across the road
    // whose event builds EGTriggerInternal with the trigger's key.
    WTrigger* GameplayTrigger(float z, bool oneShot) {
        // Allocated on its own because the trigger keeps the event's address, which must hold when
        // the vector grows.
        mEvents.push_back(std::make_unique<WTriggerEvent>(WTriggerEvent{EGTriggerInternal::kKind.GetValue(), 0xABC}));
        Matrix4 m = Matrix4Identity();
        // Row 3 of the matrix is the position: x stays 0, y is 1 and z is the distance along the
        // track.
        m.m[3][1] = 1.0f;
        m.m[3][2] = z;
        // The flags are combined at their places in the trigger's word, then shifted down by 8 for
        // the constructor. A flag in the low eight bits would be lost on the way.
        const uint32_t flags = WTrigger::kArmed | WTrigger::kCreatorOwned | 0x0400 | (oneShot ? uint32_t(WTrigger::kOneShot) : 0u);
        mOwnedTriggers.push_back(std::make_unique<WTrigger>(m, Vector3{8, 2, 0.5f}, mEvents.back().get(), flags >> 8));
        WTrigger* t = mOwnedTriggers.back().get();
        // The shape is replaced before Add, so the manager is handed a finished cylinder; the
        // other flag bits stay as the constructor left them.
        t->flags = (t->flags & ~uint32_t(WTrigger::kShapeMask)) | WTrigger::kShapeCylinder;
        WTriggerManager::Add(t);
        mTriggers.push_back(t);
        return t;
    }
    // Drives on at full gas for `frames` frames.
    void Drive(int frames) {
        // The gas is not released afterwards, so a second Drive carries on from the speed the
        // first one reached.
        mRig->Press(DriveTest::kGas, true);
        for (int i = 0; i < frames; ++i)
            mRig->Frame();
    }

    std::unique_ptr<DriveTest::Rig> mRig;
    // Declared before mOwnedTriggers and so destroyed after it: the events outlive the triggers
    // that point to them.
    std::vector<std::unique_ptr<WTriggerEvent>> mEvents;
    std::vector<std::unique_ptr<WTrigger>> mOwnedTriggers;
    // The triggers handed to the manager, which TearDown takes out again.
    std::vector<WTrigger*> mTriggers;
};

TEST_F(CarOnTrack, ACarCrossingAGameplayTriggerReportsEachTouchingStepAndAOneShotOnce) {
    GameplayTrigger(20.0f, false);
    PVehicle* car = mRig->AddPlayerCar();
    ASSERT_NE(car, nullptr);
    Drive(360);
    // 25 is 5 beyond the trigger at 20, so the events are counted after a crossing and not on the
    // way to it.
    ASSERT_GT(car->GetPosition().z, 25.0f) << "the car crossed the trigger";
    EXPECT_GT(gStates.size(), 1u) << "a plain trigger fires on every touching step";
    for (int s : gStates)
        EXPECT_EQ(s, EGTriggerInternal::kInside);
    // gObject is an untyped address, so the car must be converted to the same base first; a base
    // inside a class may start at another address than the whole object.
    EXPECT_EQ(gObject, static_cast<const UCOM::Object*>(car)) << "the car's object is reported";

    gStates.clear();
    // Placed 30 ahead of where the car is now, so the car has yet to reach it. The first trigger
    // is still registered but lies behind the car and adds nothing to the new count.
    GameplayTrigger(car->GetPosition().z + 30.0f, true);
    Drive(240);
    EXPECT_EQ(gStates.size(), 1u) << "a one-shot trigger fires once";
}

TEST_F(CarOnTrack, ACarsWorldBodyIsPublishedEveryFrameInRenderAxes) {
    PVehicle* car = mRig->AddPlayerCar();
    ASSERT_NE(car, nullptr);
    // Made from the car's world ID before any frame has run; it has to be bound by the end of the
    // drive.
    WorldConn::Reference view(car->GetWorldID());
    Drive(120);
    ASSERT_TRUE(view.IsBound());
    const Matrix4* m = view.GetMatrix();
    ASSERT_NE(m, nullptr);
    const Vector3 p = car->GetPosition();
    // Simulation (x, y, z) becomes render (z, -x, y): a car at (2, 1, 50) is published at (50, -2,
    // 1). The speed along z therefore shows up as x below.
    EXPECT_NEAR(m->m[3][0], p.z, 1e-3f);
    EXPECT_NEAR(m->m[3][1], -p.x, 1e-3f);
    EXPECT_NEAR(m->m[3][2], p.y, 1e-3f);
    EXPECT_GT(view.GetVelocity()->x, 1.0f) << "driving along the simulation's z";
    EXPECT_EQ(WorldConn::WorldBodyConn::Count(), 1u);
}

TEST_F(CarOnTrack, ACarDrivingIntoAPropKnocksItOver) {
    // The cone stands 25 along z, the direction the car drives in, and is loaded before the car is
    // added.
    PropSpec cone = Prop(kCone, 0, 0.0f);
    cone.position[2] = 25.0f;
    cone.position[1] = 0.5f;
    LoadedBundle& bundle = LoadProps(101, {cone});
    ASSERT_TRUE(bundle.IsLoaded());
    // Taken before the hit, to prove afterwards that the knocked-over object uses this very model.
    Props::Scenery* prop = Props::Records(Props::FirstChunk())[0].prop;
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(mRig->AddPlayerCar(), nullptr);
    Drive(360);
    ASSERT_EQ(Smackables().size(), 1u);
    EXPECT_EQ(Smackables()[0]->model, prop);
    EXPECT_EQ(TheOpenings().opened, 1);
    EXPECT_NE(EntryFlags(0) & kSceneryStaticHidden, 0) << "the static copy is hidden";
}

// The names of the car part groups, ids 1 to 112 and then the group of id
// 0, as the world registers them; the car's part-model table holds them in
// this order from its id 0.
const char* const kPartGroups[113] = {
    "BADGING_BUMPER_SET_FRONT", "BADGING_BUMPER_SET_REAR", "BADGING_FENDER_FRONT_LEFT",
    "BADGING_FENDER_FRONT_RIGHT", "BADGING_FENDER_REAR_LEFT", "BADGING_FENDER_REAR_RIGHT", "BADGING_TRUNK", "BASE",
    "BODY", "BODY_DOORLINE", "BRAKE", "BRAKELIGHT_GLASS_LEFT", "BRAKELIGHT_GLASS_RIGHT", "BRAKELIGHT_LEFT",
    "BRAKELIGHT_RIGHT", "BRAKEROTOR", "BUMPER_FRONT", "BUMPER_FRONT_EXTRA", "BUMPER_REAR", "BUMPER_REAR_EXTRA",
    "DAMAGE_BODY", "DAMAGE_BRAKELIGHT_LEFT", "DAMAGE_BRAKELIGHT_RIGHT", "DAMAGE_BUMPER_FRONT",
    "DAMAGE_BUMPER_REAR", "DAMAGE_DOOR_LEFT", "DAMAGE_DOOR_REAR_LEFT", "DAMAGE_DOOR_REAR_RIGHT",
    "DAMAGE_DOOR_RIGHT", "DAMAGE_FENDER_FRONT_LEFT", "DAMAGE_FENDER_FRONT_RIGHT", "DAMAGE_HEADLIGHT_LEFT",
    "DAMAGE_HEADLIGHT_RIGHT", "DAMAGE_HOOD", "DAMAGE_SIDEMIRROR_LEFT", "DAMAGE_SIDEMIRROR_RIGHT", "DAMAGE_TRUNK",
    "DAMAGE_WINDOW_FRONT", "DAMAGE_WINDOW_FRONT_LEFT", "DAMAGE_WINDOW_FRONT_RIGHT", "DAMAGE_WINDOW_REAR",
    "DAMAGE_WINDOW_REAR_LEFT", "DAMAGE_WINDOW_REAR_RIGHT", "DAMAGE0_FRONT", "DAMAGE0_FRONTLEFT",
    "DAMAGE0_FRONTRIGHT", "DAMAGE0_REAR", "DAMAGE0_REARLEFT", "DAMAGE0_REARRIGHT", "DECAL_FRONT_WINDOW",
    "DECAL_REAR_WINDOW", "DOOR_LEFT", "DOOR_REAR_LEFT", "DOOR_REAR_RIGHT", "DOOR_RIGHT", "DOORHANDLE_FRONT_LEFT",
    "DOORHANDLE_FRONT_RIGHT", "DOORHANDLE_REAR_LEFT", "DOORHANDLE_REAR_RIGHT", "DRIVER", "ENGINE", "EXHAUST",
    "FENDER_FRONT_LEFT", "FENDER_FRONT_RIGHT", "HEADLIGHT_GLASS_LEFT", "HEADLIGHT_GLASS_RIGHT", "HEADLIGHT_LEFT",
    "HEADLIGHT_RIGHT", "HOOD", "PLATES", "ROLL_CAGE", "ROOF", "ROOF_INSIDE", "ROOFSCOOP", "SEAT",
    "SIDEMIRROR_LEFT", "SIDEMIRROR_RIGHT", "SKIRT_LEFT", "SKIRT_RIGHT", "SPOILER", "STEERINGWHEEL", "TRUNK",
    "UNIVERSAL_SPOILER_BASE", "WHEEL", "WHEEL_REAR", "WINDOW_FRONT", "WINDOW_FRONT_LEFT", "WINDOW_FRONT_RIGHT",
    "WINDOW_REAR", "WINDOW_REAR_LEFT", "WINDOW_REAR_RIGHT", "WINDTUNNEL", "BODY_PAINT_GROUP", "CHASSIS",
    "DRIVETRAIN_PACKAGE", "ENGINE_PACKAGE", "FORCED_INDUCTION_PACKAGE", "INTERIOR", "LIVERY", "NITROUS_PACKAGE",
    "PAINT", "PAINT_SWATCH", "RIM_PAINT", "ROLLCAGE_PAINT", "ROLLCAGE_PAINT_GROUP", "SUSPENSION_PACKAGE", "TIRE",
    "TIRE_PACKAGE", "VECTORVINYL", "VINYL_PAINT", "WHEEL_PAINT_GROUP", "WINDOW_TINT", "WINDOW_TINT_GROUP",
};

TEST(WorldNameTablesOfNeighbours, TheCarsPartGroupsAndTheRenderersLightSlotsAreTheWorldsLists) {
    for (int i = 0; i < 113; ++i)
        EXPECT_STREQ(GetCarPartModelName(i), kPartGroups[i]) << i;
    // The valid indices are 0 to 112, so 113 is the first one past the end and must give null.
    EXPECT_EQ(GetCarPartModelName(113), nullptr);
    // The expected rows in table order. Single lights have one bit, and the later rows combine
    // them: 0x7000 is 0x1000, 0x2000 and 0x4000, and 0x500 is 0x100 and 0x400. A part of 0 stands
    // for a light without a part key.
    struct Light {
        uint32_t mask;
        const char* name;
        uint32_t part;
    } lights[] = {
        {0x1, "LIGHT_LHEAD", StringHash("HEADLIGHT_LEFT")},
        {0x2, "LIGHT_RHEAD", StringHash("HEADLIGHT_RIGHT")},
        {0x4, "LIGHT_CHEAD", 0x2850CB49},
        {0x8, "LIGHT_LBRAKE", StringHash("BRAKELIGHT_LEFT")},
        {0x10, "LIGHT_RBRAKE", StringHash("BRAKELIGHT_RIGHT")},
        {0x20, "LIGHT_CBRAKE", 0x3617DCFC},
        {0x40, "LIGHT_LREVERSE", 0x5BB6BA05},
        {0x80, "LIGHT_RREVERSE", 0xD2FCC238},
        {0x100, "LIGHT_LRSIGNAL", 0},
        {0x200, "LIGHT_RRSIGNAL", 0},
        {0x400, "LIGHT_LFSIGNAL", 0},
        {0x800, "LIGHT_RFSIGNAL", 0},
        {0x1000, "LIGHT_COPRED", 0x1E4150B4},
        {0x2000, "LIGHT_COPBLUE", 0xE662C161},
        {0x4000, "LIGHT_COPWHITE", 0xB4348DBA},
        {0x7000, "LIGHT_COPS", 0},
        {0x500, "LIGHT_LSIGNAL", 0},
        {0xA00, "LIGHT_RSIGNAL", 0},
        {0x7, "LIGHT_HEADLIGHTS", 0},
        {0xC0, "LIGHT_REVERSE", 0},
        {0x38, "LIGHT_BRAKELIGHTS", 0},
        {0, "", 0},
    };
    const render::CarLightEntry* table = render::GetCarLightTable();
    // Rows are compared by position, so the order counts as well as the content, down to the
    // closing row with mask 0.
    for (size_t i = 0; i < std::size(lights); ++i) {
        EXPECT_EQ(table[i].mask, lights[i].mask) << i;
        EXPECT_STREQ(table[i].name, lights[i].name) << i;
        EXPECT_EQ(table[i].nameKey, Attrib::StringToKey(lights[i].name)) << i;
        EXPECT_EQ(table[i].damageKey, lights[i].part) << i;
    }
}

} // namespace
