// The vehicle layer over a player's car with its interfaces, and the camera
// views of the car's camera set.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarTypeDatabase.h"
#include "car/PhysicsFromRideInfo.h"
#include "frontend/dal/DALVehicle.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/dal/tests/DALWorld.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace DALTest;

// Wraps the data layer's getters so that tests can name just the id and the output. The return
// value says whether the id was handled, which is separate from what was written.
class Vehicle : public World {
protected:
    bool F(DALDataId id, float& out, int player = 0) { return Dal().GetFloat(id, &out, player, -1, -1); }
    // The extra argument b carries a second index, such as the slot for id 2036, and -1 leaves it
    // out.
    bool I(DALDataId id, int& out, int player = 0, int b = -1) {
        return Dal().GetInt(id, &out, player, b, -1);
    }
};

TEST_F(Vehicle, WithoutAPlayerOnlyTheAlwaysWritingIdsAnswer) {
    // The 7 is a marker value: an id that is not handled must leave it, and one that always writes
    // must replace it with its fallback.
    float f = 7.0f;
    EXPECT_FALSE(F(2000, f));
    EXPECT_EQ(f, 7.0f);
    ASSERT_TRUE(F(2011, f));
    EXPECT_EQ(f, 0.0f);
    ASSERT_TRUE(F(2012, f));
    EXPECT_EQ(f, 0.0f);
    int v = 7;
    ASSERT_TRUE(I(2013, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(I(2030, v));
    EXPECT_EQ(v, 1) << "1 without a race";
    ASSERT_TRUE(I(2033, v));
    EXPECT_EQ(v, 1);
    v = 7;
    EXPECT_FALSE(I(2032, v));
    EXPECT_FALSE(I(2036, v, 0, 3)) << "slot 3";
    // Starts with text in it, so the empty result shows that the buffer is cleared even though the
    // id returns false.
    char text[8] = "xx";
    EXPECT_FALSE(Dal().GetString(2038, text, sizeof(text), 0, -1, -1));
    EXPECT_STREQ(text, "") << "outside a hub: an empty text, not handled";
}

TEST_F(Vehicle, SpeedsEngineGearboxAndTheFlags) {
    // Supplies the player's car with its interfaces, and the values read below come from its
    // fields.
    TestCar car;
    float f = 0.0f;
    int v = 0;
    car.vehicle->speed = 10.0f;
    // This setting selects the unit for id 2000. A speed of 10 m/s reads 36 with 1 set (x 3.6) and
    // 22.3699 with 0 (miles per hour).
    ASSERT_TRUE(Dal().SetInt(5052, 1, -1, -1, -1));
    ASSERT_TRUE(F(2000, f));
    EXPECT_FLOAT_EQ(f, 36.0f);
    ASSERT_TRUE(Dal().SetInt(5052, 0, -1, -1, -1));
    ASSERT_TRUE(F(2000, f));
    EXPECT_FLOAT_EQ(f, 22.3699f);
    // Id 2001 ignores the unit setting and gives the stored 10 m/s.
    ASSERT_TRUE(F(2001, f));
    EXPECT_EQ(f, 10.0f);
    // 250 km/h in m/s, the speed at which id 2010 reaches 1.
    car.vehicle->speed = 250.0f / 3.6f;
    ASSERT_TRUE(F(2010, f));
    EXPECT_EQ(f, 1.0f);
    car.vehicle->speed = 0.0f;
    ASSERT_TRUE(F(2010, f));
    EXPECT_EQ(f, 0.0f);
    ASSERT_TRUE(F(2011, f));
    EXPECT_EQ(f, 0.6f);
    car.induction->type = 0;
    ASSERT_TRUE(F(2012, f));
    EXPECT_EQ(f, 0.0f) << "no forced induction";

    // Flag A hides the control value; flag B zeroes the gear values and
    // lights the perfect shift inside the window; flag C is the staging flag.
    ASSERT_TRUE(F(2008, f));
    EXPECT_EQ(f, -0.25f);
    car.vehicle->flagA = true;
    EXPECT_FALSE(F(2008, f));
    ASSERT_TRUE(I(2016, v));
    EXPECT_EQ(v, 7);
    ASSERT_TRUE(I(2017, v));
    EXPECT_EQ(v, 2);
    ASSERT_TRUE(I(2020, v));
    EXPECT_EQ(v, 0) << "flag B clear";
    // Id 2016 gave 7 just before, so the 0 that follows is due to this flag alone.
    car.vehicle->flagB = true;
    ASSERT_TRUE(I(2016, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(I(2019, v));
    EXPECT_EQ(v, 1);
    // Both ends of the window count: 2500 and 3500 light the shift, and one rpm beyond either end
    // does not.
    for (auto [rpm, lit] : std::vector<std::pair<float, int>>{{2500, 1}, {3500, 1}, {2499, 0}, {3501, 0}}) {
        car.engine->rpm = rpm;
        ASSERT_TRUE(I(2020, v));
        EXPECT_EQ(v, lit) << rpm;
    }
    car.raceEngine->width = 0.0f;
    // 2500 lit the shift a moment ago, so the zero width is what turns it off here.
    car.engine->rpm = 2500.0f;
    ASSERT_TRUE(I(2020, v));
    EXPECT_EQ(v, 0) << "no window";
    car.vehicle->flagC = true;
    ASSERT_TRUE(I(2035, v));
    EXPECT_EQ(v, 1);
    // The player's binding and the driver class decide whether it drives.
    ASSERT_TRUE(I(2022, v));
    EXPECT_EQ(v, 1);
    car.vehicle->driverClass = DRIVER_TRAFFIC;
    ASSERT_TRUE(I(2022, v));
    EXPECT_EQ(v, 0);
    // The driver is made human again before the binding is disabled, so that the second 0 has a
    // single cause.
    car.vehicle->driverClass = DRIVER_HUMAN;
    car.inputPlayer->disabled = true;
    ASSERT_TRUE(I(2022, v));
    EXPECT_EQ(v, 0);
    ASSERT_TRUE(I(2026, v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(I(2021, v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(I(2000, v, 1)) << "no player 1";
}

// Takes away one interface at a time and checks whether the id still answers. An id that needs two
// interfaces has a row for each, such as 2005 and 2020.
TEST_F(Vehicle, EachIdWithOneInterfaceMissing) {
    struct Case {
        DALDataId id;
        bool isFloat;
        CarFace missing;
        bool handled; // the ids that always write stay handled
    } cases[] = {
        {2000, true, kFaceVehicle, false},       {2001, true, kFaceVehicle, false},
        {2002, true, kFaceEngine, false},        {2003, true, kFaceEngine, false},
        {2004, true, kFaceEngine, false},        {2005, true, kFacePerpetrator, false},
        {2005, true, kFaceVehicle, false},       {2008, true, kFaceInput, false},
        {2008, true, kFaceVehicle, false},       {2010, true, kFaceVehicle, false},
        {2011, true, kFaceInduction, true},      {2012, true, kFaceInduction, true},
        {2013, false, kFaceEngine, true},        {2014, false, kFaceInduction, true},
        {2015, false, kFaceGearbox, false},      {2016, false, kFaceGearbox, false},
        {2016, false, kFaceVehicle, false},      {2017, false, kFaceGearbox, false},
        {2018, false, kFaceGearbox, false},      {2019, false, kFaceVehicle, false},
        {2020, false, kFaceRaceEngine, false},   {2020, false, kFaceEngine, false},
        {2021, false, kFaceHumanAI, false},      {2022, false, kFaceInputPlayer, false},
        {2026, false, kFaceEngineDamage, false}, {2027, false, kFaceVehicle, false},
        {2028, false, kFaceVehicle, false},      {2029, false, kFaceVehicle, false},
        {2035, false, kFaceVehicle, false},      {2031, false, kFaceVehicle, true},
    };
    for (const Case& c : cases) {
        // Built anew for each row with every interface except the missing one, so no row affects
        // the next.
        TestCar car(kAllFaces & ~unsigned(c.missing));
        float f = 42.0f;
        int v = 42;
        const bool answered = c.isFloat ? F(c.id, f) : I(c.id, v);
        EXPECT_EQ(answered, c.handled) << c.id << " without face " << c.missing;
        // An id that is not handled must leave both markers of 42 alone.
        if (!c.handled) {
            EXPECT_EQ(f, 42.0f) << c.id;
            EXPECT_EQ(v, 42) << c.id;
        } else {
            // Just one of the two variables is passed to the getter and the other keeps its 42, so
            // a zero in either must be the written fallback.
            EXPECT_TRUE(f == 0.0f || v == 0) << c.id << ": the fallback is written";
        }
    }
}

TEST_F(Vehicle, TheNitrousFlagOfTheRunningRace) {
    RaceData data;
    // Stands in for a running race. Its parameters are swapped between the two checks, so the flag
    // has to be read from the current race on each call.
    LiveRace live(6);
    int v = 7;
    live.status->SetRaceParameters(&data.Race(kGripRace));
    ASSERT_TRUE(I(2030, v));
    EXPECT_EQ(v, 1);
    live.status->SetRaceParameters(&data.Race(kDragRace));
    ASSERT_TRUE(I(2030, v));
    EXPECT_EQ(v, 0) << "the race leaves its cars' nitrous off";
}

// The first normaliser keeps views 0 to 4 as they are, and so does the one for driving. They
// differ outside that range, where one falls back to 3 and the other to 2.
TEST(CameraViews, NormalisersKeepTheDrivingViews) {
    const int normal[6] = {0, 1, 2, 3, 4, 3};
    const int drive[6] = {0, 1, 2, 3, 4, 2};
    for (int view = 0; view < 5; ++view) {
        EXPECT_EQ(NormalizeCameraView(view), normal[view]) << view;
        EXPECT_EQ(NormalizeCameraViewForDrive(view), drive[view]) << view;
    }
    for (int other : {-1, 5, 99}) {
        EXPECT_EQ(NormalizeCameraView(other), 3);
        EXPECT_EQ(NormalizeCameraViewForDrive(other), 2);
    }
}

// A camera set for the car type "CAMCAR": view records that say which views
// the car offers.
class CameraSet : public World {
protected:
    static constexpr uint32_t kSetClass = 0xA5B543B7, kRecordClass = 0x82DB3963;
    void SetUp() override {
        World::SetUp();
        using Attrib::StringToKey;
        Attrib::VaultWriter w("dalcameras");
        // The car is linked to its views by names: its vehicle record says "CAMCAR", the type
        // table maps that to the collection "CAMCAR_R", and the hash of that name is the key of
        // the camera set.
        w.AddClass(kPVehicleClassKey, 0);
        w.Define(kPVehicleClassKey, 0x9047C9E0, StringToKey("Attrib::StringKey"), 8, true);
        w.AddCollection(kPVehicleClassKey, kCar);
        w.SetStringKeyArray(kPVehicleClassKey, kCar, 0x9047C9E0, {"CAMCAR"});
        w.AddClass(kSetClass, 0);
        const uint32_t views[9] = {0x7EC95311, 0x7C16918B, 0xFF75EFD9, 0xF882A69B, 0xF8E4CDD5,
                                   0x0EFD238F, 0xFBAB2C4C, 0xF02EC178, 0x85B50860};
        for (uint32_t key : views)
            w.Define(kSetClass, key, StringToKey("GCollectionKey"), 4);
        const uint32_t set = Attrib::HashString("CAMCAR_R");
        w.AddCollection(kSetClass, set);
        w.AddClass(kRecordClass, 64);
        // One byte per view record, in the order of the attribute keys above: 1 offers the view
        // and 0 does not.
        const uint8_t available[9] = {1, 0, 1, 1, 1, 1, 0, 0, 1};
        for (int i = 0; i < 9; ++i) {
            const uint32_t record = 0x77000000u + uint32_t(i);
            w.AddCollection(kRecordClass, record);
            // The availability byte lies at offset 60 of the 64-byte record layout.
            w.SetLayout(kRecordClass, record, 60, available[i]);
            w.Set(kSetClass, set, views[i], record);
        }
        w.AddCollection(kRecordClass, set); // the set's own record: view 1
        w.SetLayout(kRecordClass, set, 60, uint8_t(1));
        mVault = std::make_unique<Attrib::Test::LoadedVault>("dalcameras", w.Build());

        mTable.assign(32 + sizeof(CarTypeInfo), 0);
        // Puts the payload 12 bytes past a 16-byte boundary, so the entry 4 bytes further on is
        // aligned to 16. With a buffer that starts at 8 modulo 16, the padding is 8, the payload
        // begins at offset 20 and the entry at 24. The 32 spare bytes cover the largest case, 15 +
        // 12 + 4 = 31.
        uint8_t* payload = mTable.data() + ((16 - reinterpret_cast<uintptr_t>(mTable.data()) % 16) % 16) + 12;
        CarTypeInfo info = {};
        std::strcpy(info.mBaseName, "CAMCAR");
        std::strcpy(info.mCollectionName, "CAMCAR_R");
        info.mCarTypeHash = StringHash("CAMCAR");
        info.mCarTypeKey = StringHash("CAMCAR");
        std::memcpy(payload + 4, &info, sizeof(info));
        ASSERT_TRUE(CarTypeDatabase::LoadTable(payload, 4 + sizeof(CarTypeInfo)));
        // Drops any camera set found earlier, so the next lookup uses this vault and this type
        // table.
        ResetCameraSetLookup();
        car = std::make_unique<TestCar>();
        car->vehicle->attributes = Attrib::Instance(Attrib::FindCollection(kPVehicleClassKey, kCar));
    }
    void TearDown() override {
        // The car's attributes refer to a collection in the vault, so the car goes first. The
        // lookup and the type table follow, and the vault is released after them.
        car.reset();
        ResetCameraSetLookup();
        CarTypeDatabase::UnloadTable();
        mVault.reset();
        World::TearDown();
    }
    static constexpr uint32_t kCar = 0x7A000001u;
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
    std::vector<uint8_t> mTable;
    std::unique_ptr<TestCar> car;
};

TEST_F(CameraSet, ViewsFollowTheRecordsAndThe5038StepSkipsTheOthers) {
    // View 1 is offered by the set's own record, the one added separately in the set-up.
    const bool one[9] = {true, true, false, true, false, true, true, false, false};
    for (int view = 0; view < 9; ++view)
        EXPECT_EQ(IsCameraViewAvailable(view), one[view]) << view;
    EXPECT_FALSE(IsCameraViewAvailable(9));
    {
        StandInLayer event;
        // Makes the event layer report two players. The layer is removed at the end of this block,
        // so the stepping below runs with one player again.
        event.ints[{3035, -1}] = 1;
        ScopedLayer installed(3, event);
        EXPECT_FALSE(IsCameraViewAvailable(1)) << "two players";
        EXPECT_TRUE(IsCameraViewAvailable(5)) << "the two-player record of view 5";
    }
    // Stepping the grip view of a grip race: from 3 up, view 4 is skipped
    // to 0; from 0 down, 4 is skipped to 3.
    LiveRace live(6);
    PlayerSettings& p = Player(0);
    // Starts beside the view that cannot be used, so a single step up has to pass over it and wrap
    // round to 0.
    p.mAids[PlayerSettings::kCameraGrip] = 3;
    ASSERT_TRUE(Dal().AddInt(5038, 1, 0, -1, -1));
    EXPECT_EQ(p.mAids[PlayerSettings::kCameraGrip], 0) << "view 4 is never available";
    // The step also has to raise the changed flag, not just store the new view.
    EXPECT_TRUE(DALOptionWords::CameraChanged());
    ASSERT_TRUE(Dal().AddInt(5038, -1, 0, -1, -1));
    EXPECT_EQ(p.mAids[PlayerSettings::kCameraGrip], 3);
    ASSERT_TRUE(Dal().AddInt(5038, 5, 0, -1, -1)) << "another delta stores the view unchanged";
    EXPECT_EQ(p.mAids[PlayerSettings::kCameraGrip], 3);
}

} // namespace
