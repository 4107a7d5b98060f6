/*
 * Checks the minimap from its text files to the icons on screen. One file gives a map's x, y,
 * rotation and scale, the other lists the flipped maps, and a map without an entry is not shown.
 * The widget tests write both files to a temporary data folder, make the widget, which reads them,
 * and call Update before looking at the icons. Cars and extra vehicles are plain test objects
 * whose positions are set directly.
 */
#include "frontend/engine/hud/tests/HudWidgetFixture.h"

#include "files/bFile.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "gameplay/GRacerInfo.h"
#include "platform/fs/tests/TempFolder.h"
#include "tools/mkdata/SampleData.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace hudtest;

constexpr const char* kMap = "MINIMAP_77";

// A vehicle on the list of every vehicle, at rest at the origin.
class ListedVehicle final : public UCOM::Object, public StubVehicle {
public:
    // Joins the list on construction, which is what later makes it an extra vehicle on the map.
    // UCOM::Object is the first base, so it is complete when StubVehicle receives this.
    ListedVehicle() : UCOM::Object(1), StubVehicle(this) { JoinAllVehicles(); }
    ISimable* GetSimable() override { return nullptr; }
    const ISimable* GetSimable() const override { return nullptr; }
    const Vector3& GetPosition() const override { return position; }
    const Attrib::Instance& GetVehicleAttributes() const override { return attributes; }
    Vector3 position{};
    Attrib::Instance attributes;
};

TEST(MinimapEntry, ReadFromTheTwoFiles) {
    // Each bad line is wrong in one way only, so a failure names its cause. A good line is a name,
    // a colon, then x, y, rotation and scale.
    const std::string offsets =
        "// offsets\nMINIMAP_1: 10 -20 90 2\nminimap_2: 1, 2, 3\nMINIMAP_3: 1 2 1e999 1\n"
        "MINIMAP_4: 1 2 3 0\nMINIMAP_5 = 5 6 7 8\n";
    // Lists another map, so MINIMAP_1 reads as not flipped. Being listed is enough; nothing has to
    // follow the colon.
    const std::string flip = "MINIMAP_5:\n";
    Minimap::Transform t;
    ASSERT_TRUE(
        Minimap::ReadEntry("MINIMAP_1", offsets.data(), offsets.size(), flip.data(), flip.size(), &t));
    EXPECT_EQ(std::tie(t.x, t.y, t.rotation, t.scale, t.flipped),
              std::make_tuple(10.0f, -20.0f, 90.0f, 2.0f, false));
    for (const auto& [name, why] :
         {std::tuple{"minimap_2", "three numbers only"}, std::tuple{"MINIMAP_3", "a number beyond a float"},
          std::tuple{"MINIMAP_4", "a zero scale"}, std::tuple{"MINIMAP_5", "no key (no colon)"},
          std::tuple{"MINIMAP_9", "not listed"}})
        EXPECT_FALSE(Minimap::ReadEntry(name, offsets.data(), offsets.size(), flip.data(), flip.size(), &t))
            << why;
    EXPECT_FALSE(Minimap::ReadEntry("MINIMAP_1", offsets.data(), offsets.size(), nullptr, 0, &t))
        << "a missing flip file means no map";
    const std::string flipped = "MINIMAP_1:";
    ASSERT_TRUE(
        Minimap::ReadEntry("minimap_1", offsets.data(), offsets.size(), flipped.data(), flipped.size(), &t))
        << "keys are found without regard to case";
    EXPECT_TRUE(t.flipped);
    const std::string longName(64, 'M');
    // The entry itself is well formed, so only the 64 characters of its name can make the read
    // fail.
    const std::string listed = longName + ": 1 2 3 4";
    EXPECT_FALSE(
        Minimap::ReadEntry(longName.c_str(), listed.data(), listed.size(), flip.data(), flip.size(), &t))
        << "a name over 63 characters";
    // The quote is still open when the data ends; the read must stop at the given size and answer
    // false.
    const std::string unterminated = "\"MINIMAP_1: 1 2 3 4";
    EXPECT_FALSE(Minimap::ReadEntry("MINIMAP_1", unterminated.data(), unterminated.size(), flip.data(),
                                    flip.size(), &t));
}

class HudMinimap : public HudWidgetTest {
protected:
    void SetUp() override {
        HudWidgetTest::SetUp();
        // The map's name is found in two steps: 3023 gives 42, and 3068 asked with that 42 gives
        // the name. 5054 is the minimap option, on.
        values.ints[{3023, -1}] = 42;
        values.strings[{3068, 42}] = kMap;
        values.ints[{5054, -2}] = 1;
    }
    void Files(const std::string& offsets, const char* flip) {
        folder.Write(SampleData::NativePath(Minimap::kOffsetsFile), offsets);
        // Null writes no flip file, while an empty string writes an empty one that flips no map.
        if (flip != nullptr) folder.Write(SampleData::NativePath(Minimap::kFlipFile), flip);
        bSetDataFolder(folder.Path().c_str());
    }
    Minimap& Map() {
        // Call Files first: whether there is a map is already settled when this helper returns.
        Minimap& m = Make<Minimap>(HudSlots::kMinimap);
        m.Reset(car.player.get(), 0);
        if (!m.IsShown()) m.ToggleShown(); // as the HUD's race mask shows it
        return m;
    }
    // A missing object counts as hidden, so the icon counts do not read through null.
    bool Hidden(const FEObject* o) { return o == nullptr || (o->flags & FEObjFlag_Hidden) != 0; }
    // A racer with a car at the simulation point (x, 0, z).
    void Opponent(float x, float z) {
        // Held by pointer, so a car stays where it is when the vector grows after its handle was
        // given out.
        cars.push_back(std::make_unique<DALTest::TestCar>());
        cars.back()->vehicle->driverClass = DRIVER_RACER;
        cars.back()->simable.position = Vector3{x, 0.0f, z};
        status->AddRacer(cars.back()->Handle());
    }

    platform::fs::testing::TempFolder folder;
    DALTest::TestCar car;
    std::vector<std::unique_ptr<DALTest::TestCar>> cars;
};

TEST_F(HudMinimap, TheMapPlacesIconsThroughItsTransform) {
    Files(std::string(kMap) + ": 100 50 90 2\n", "");
    status->AddRacer(car.Handle());
    Minimap& map = Map();
    ASSERT_TRUE(map.HasMap());
    EXPECT_EQ(Minimap::Get(), &map);
    EXPECT_EQ(Minimap::GetMapTexture(), FEHashUpper(kMap));
    for (int i = 0; i < Minimap::kOpponentIcons; ++i)
        ASSERT_NE(map.GetOpponentIcon(i), nullptr) << "20 opponent clones";
    for (int i = 0; i < Minimap::kMarkerIcons; ++i)
        ASSERT_NE(map.GetMarkerIcon(i), nullptr) << "16 marker clones";

    // The car at simulation (x, z) = (-10, 120) is the map-plane point
    // (120, 10): less the offset (20, -40), turned a quarter (40, 20), halved
    // and y negated (20, -10), from the map's top-left corner (166, 56).
    car.simable.position = Vector3{-10.0f, 0.0f, 120.0f};
    Sim::AdvanceTime(0.1f);
    UpdateSimTimeCounters();
    map.Update(car.player.get());
    EXPECT_TRUE(Minimap::IsMapShown());
    float x = 0.0f, y = 0.0f;
    FEngGetObjectCenter(map.GetPlayerIcon(), &x, &y);
    EXPECT_NEAR(x, 186.0f, 1e-3f);
    EXPECT_NEAR(y, 46.0f, 1e-3f);
    EXPECT_FALSE(Hidden(map.GetPlayerIcon()));
    EXPECT_FALSE(Hidden(map.GetFinishIcon())) << "the finish line at the first refresh";

    // The option is read again in Update, not only when the map is made, so switching it off takes
    // effect during the race.
    values.ints[{5054, -2}] = 0;
    map.Update(car.player.get());
    EXPECT_FALSE(Minimap::IsMapShown()) << "the minimap option hides it";
    EXPECT_TRUE(Hidden(Object(0x600B0B81u)));
}

TEST_F(HudMinimap, OpponentsAndOtherVehiclesShareTwentyIcons) {
    Files(std::string(kMap) + ": 0 0 0 1\n", "");
    // The player's own car is a racer too, yet the first count is 7 and not 8: it gets no opponent
    // icon.
    status->AddRacer(car.Handle());
    for (int i = 0; i < 7; ++i)
        Opponent(float(i), 0.0f);
    Minimap& map = Map();
    auto shown = [&] {
        Sim::AdvanceTime(0.1f);
        UpdateSimTimeCounters();
        map.Update(car.player.get());
        int n = 0;
        for (int i = 0; i < Minimap::kOpponentIcons; ++i)
            n += Hidden(map.GetOpponentIcon(i)) ? 0 : 1;
        return n;
    };
    EXPECT_EQ(shown(), 7) << "one icon an opponent, the rest hidden";
    // The car stays in the race status; its driver class alone takes the icon away.
    cars[0]->vehicle->driverClass = DRIVER_TRAFFIC;
    EXPECT_EQ(shown(), 6) << "only racers";
    // The vehicle list holds at most twelve, so racers and extra vehicles
    // come to 18 icons at most: every listed vehicle as an extra one.
    std::vector<std::unique_ptr<ListedVehicle>> listed(12);
    for (auto& v : listed)
        v = std::make_unique<ListedVehicle>();
    // The twelve joined the list when they were constructed; this flag brings them onto the map.
    services.extraVehicles = true;
    EXPECT_EQ(shown(), 6 + 12);
    // Racers fill the icons first, 0 to 5, and the extras follow, 6 to 17, so this is the last
    // extra one.
    EXPECT_EQ(map.GetOpponentIcon(6 + 11)->handle, 0x2E3680ECu) << "the extra icons' texture";
}

TEST_F(HudMinimap, AMapMissingFromTheOffsetsHidesTheGroupAndAFlippedOneTurns) {
    // The option is on and the widget toggled to shown, so the missing entry alone hides the map.
    Files("MINIMAP_1: 0 0 0 1\n", "");
    Minimap& map = Map();
    EXPECT_FALSE(map.HasMap());
    map.Update(car.player.get());
    EXPECT_FALSE(Minimap::IsMapShown()) << "hidden for the whole race, option or not";
    EXPECT_TRUE(Hidden(Object(0x600B0B81u)));

    Files(std::string(kMap) + ": 0 0 0 1\n", (std::string(kMap) + ":\n").c_str());
    Minimap& flipped = Map();
    ASSERT_TRUE(flipped.HasMap());
    EXPECT_TRUE(flipped.GetTransform().flipped);
    const FEQuaternion q = Object(0x600B0B81u)->GetRotation();
    // A half turn about z has z = sin 90° = 1. The sign is dropped because q and -q are the same
    // rotation.
    EXPECT_NEAR(std::fabs(q.z), 1.0f, 1e-5f) << "half a turn";
}

} // namespace
