// The race-day panel: a record's fields and distance lines, the package's
// objects by play mode, repair markers and event count, and the highlight's
// moves within the events.
#include "online/play/screens/RaceDayPanel.h"

#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/career/FERaceDaySettings.h"
#include "game/events/EventSys.h"
#include "gameplay/GRaceDayRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using screentest::Shown;
using screentest::TextOf;

// Drives the shared race-day panel against a package built in memory, then checks both the panel's
// own fields and the texts and icons it wrote into the package. The fixture brings up the front
// end with that package and its information screen, and installs the numbered values and language
// strings the panel draws on. A test makes a record, hands it to Fill and reads the outcome back
// by object hash. The panel and the number formats outlive a single test, so whatever a test sets
// on them has to be put back.
constexpr const char* kPackage = "RaceDayInfo.fng";
constexpr uint32_t kRace = 0x1111, kHandle = 7, kTrack = 0x2222;

// The length is cut to whole hundreds before any scaling: 16480 counts as 164 hundreds and gives
// 16.4, while 99 gives 0 in both units. The conversion factor is applied to that cut value, not to
// the raw length.
TEST(RaceDayPanelDistance, HundredsInTenthsInEitherUnit) {
    struct Row {
        int32_t length;
        bool metric;
        float value;
    } rows[] = {{16480, true, 16.4f},
                {16480, false, 16.4f * 0.621504f},
                {99, true, 0.0f},
                {99, false, 0.0f},
                {100, true, 0.1f}};
    for (const Row& r : rows) {
        // Starts at zero so that a call leaving the unit unwritten fails the check on the hash.
        uint32_t unit = 0;
        EXPECT_FLOAT_EQ(r.value, RaceDayPanel::Distance(r.length, r.metric, &unit)) << r.length;
        EXPECT_EQ(r.metric ? 0x61279603u : 0x49870DB2u, unit);
    }
    // The unit pointer may be null. 16.4 times 0.621504 is about 10.193.
    EXPECT_NEAR(10.193, RaceDayPanel::Distance(16480, false, nullptr), 0.001);
}

class RaceDayPanelScreen : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        screentest::PackageBuilder p(kPackage);
        for (uint32_t hash : {0x292792F3u, 0xC99562B5u, 0xD9DA344Du, 0x4D329226u, 0xC43E719Eu, 0x2E15EBDFu,
                              0xDE6AD890u, 0xA05CD9FCu, 0x30A0F138u, 0xECB3BFC0u, 0x072353F8u})
            p.Text(hash);
        // Icon names count from 1, one for each event the panel can mark.
        for (int i = 1; i <= 8; ++i)
            p.Image("MODE_ICON" + std::to_string(i));
        // The image has to be in the records before the push, because the front end loads the
        // package by this name.
        records.images[kPackage] = p.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
        screen = std::make_unique<FERaceDayMoreInfoScreen>(
            ScreenConstructorData{kPackage, cFEng::Get()->FindPackage(kPackage), 0});
        // The panel's lookups are answered by number. 3001 gives the length that later reads as
        // 16.4, and 4008 and 3047 give the string keys of "Harbour" and "Sprint".
        values.values[3024] = kHandle;
        values.values[3001] = 16480;
        values.values[3047] = 0x3047;
        values.values[3058] = 0x3058;
        values.values[3051] = 0x3051;
        values.values[4008] = 0x4008;
        values.values[5052] = 1;
    }
    void TearDown() override {
        // Loading the texts parsed the number formats: the other tests of
        // this program print numbers with the formats as they were.
        strings.reset();
        // The accessor hands out a const reference to the shared formats, so writing the saved
        // copy back needs the cast.
        const_cast<FELanguageFormats&>(GetLanguageFormats()) = formats;
        // The screen was built on a package owned by the front end, so it goes before the front
        // end does.
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
    }
    static std::string Text(uint32_t hash) { return TextOf(FEngFindObject(kPackage, hash)); }
    static FEObject* Object(const std::string& name) {
        return FEngFindObject(kPackage, FEHashUpper(name.c_str()));
    }
    // Events get consecutive race keys from kRace and three laps each. Play mode 0 reads as solo,
    // 1 is split screen and 2 is online.
    static Gameplay::GHubRecord Record(uint32_t playMode, int repairs, int events) {
        Gameplay::GHubRecord r;
        r.SetRaceName("Sunday Sprint");
        r.SetTrack(kTrack);
        r.SetDifficulty(2);
        r.SetRepairMarkers(repairs);
        r.SetPlayMode(playMode);
        r.SetIsChallenge(true);
        for (int i = 0; i < events; ++i)
            r.AddEvent(kRace + uint32_t(i), 3);
        return r;
    }

    // Members are built in declaration order, so this copy is taken before the strings below load
    // and change the formats.
    const FELanguageFormats formats = GetLanguageFormats();
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    screentest::Values values;
    ScopedScreenDataAccess access{values};
    std::unique_ptr<FERaceDayMoreInfoScreen> screen;
    // Held by pointer so that TearDown can drop the strings before it restores the formats. The
    // laps pattern takes the lap count, the distance to one decimal and the unit's text.
    std::unique_ptr<flowtest::Strings> strings = std::make_unique<flowtest::Strings>(
        std::vector<FEWriters::LanguageString>{{0x4008u, "Harbour"},
                                               {0x3047u, "Sprint"},
                                               {0x61279603u, "km"},
                                               {0x2B1D728Cu, "{0:d} laps, {1:f.1} {2:s}"},
                                               {0xB33CC978u, "n/a"},
                                               {0x686DCADCu, "none"},
                                               {0xD7A786DCu, "Online"},
                                               {0x29D67E79u, "Solo"},
                                               {0x70E01038u, "Yes"}});
};

TEST_F(RaceDayPanelScreen, ARecordFillsThePanelAndItsFirstEvent) {
    RaceDayPanel& panel = RaceDayPanel::Get();
    panel.Fill(nullptr); // nothing
    const Gameplay::GHubRecord solo = Record(0, 0, 3);
    panel.Fill(&solo);
    EXPECT_STREQ("Sunday Sprint", panel.name);
    EXPECT_STREQ("Harbour", panel.trackName);
    // The difficulty number is appended to a label name and hashed, so 2 selects HUB_DIFFICULTY_2.
    EXPECT_EQ(StringHash("HUB_DIFFICULTY_2"), panel.difficultyText);
    EXPECT_EQ(3, panel.eventCount);
    EXPECT_STREQ("3 laps, 16.4 km", panel.events[0].distance);
    // The selection counts from 1, and Fill puts it on the first event.
    EXPECT_EQ(1, panel.selectedEvent);
    EXPECT_EQ("Sunday Sprint", Text(0x292792F3u));
    EXPECT_EQ("Harbour", Text(0xC99562B5u));
    EXPECT_EQ("Solo", Text(0xC43E719Eu));
    EXPECT_EQ("none", Text(0xDE6AD890u)) << "no repair markers";
    EXPECT_EQ("Yes", Text(0x30A0F138u));
    EXPECT_EQ("Sprint", Text(0xECB3BFC0u));
    EXPECT_EQ("3 laps, 16.4 km", Text(0x072353F8u));
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(i <= 3, Shown(Object("MODE_ICON" + std::to_string(i)))) << i;

    const Gameplay::GHubRecord online = Record(2, 4, 1);
    panel.Fill(&online);
    EXPECT_EQ("n/a", Text(0xDE6AD890u)) << "multiplayer shows no repair count";
    EXPECT_EQ("Online", Text(0xC43E719Eu));
    // Split screen still shows the count of 4, so it is the online mode, not a second player, that
    // hides it.
    const Gameplay::GHubRecord split = Record(1, 4, 1);
    panel.Fill(&split);
    EXPECT_EQ("4", Text(0xDE6AD890u));
}

TEST_F(RaceDayPanelScreen, TheHighlightMovesWithinTheEvents) {
    RaceDayPanel& panel = RaceDayPanel::Get();
    const Gameplay::GHubRecord record = Record(0, 1, 3);
    panel.Fill(&record);
    // The result tells whether the highlight moved; a refused step leaves the selection where it
    // was.
    EXPECT_FALSE(panel.MoveSelection(-1)) << "not below 1";
    EXPECT_TRUE(panel.MoveSelection(1));
    EXPECT_TRUE(panel.MoveSelection(1));
    EXPECT_EQ(3, panel.selectedEvent);
    EXPECT_FALSE(panel.MoveSelection(1)) << "not past the event count";
    EXPECT_EQ(3, panel.selectedEvent);
}

TEST_F(RaceDayPanelScreen, ANamedPackageCarriesItsOwnCopyAndThePanelHides) {
    RaceDayPanel& panel = RaceDayPanel::Get();
    screen.reset(); // no information screen: only a named package is written
    panel.SetPackage(kPackage);
    const Gameplay::GHubRecord record = Record(0, 1, 2);
    panel.Fill(&record);
    EXPECT_EQ("Sunday Sprint", Text(0x292792F3u));
    panel.SetVisible(false);
    EXPECT_FALSE(Shown(FEngFindObject(kPackage, 0x292792F3u)));
    EXPECT_FALSE(Shown(Object("MODE_ICON1")));
    // Showing the panel again has to apply the event count anew: with two events, icons 1 and 2
    // return and icon 3 does not.
    panel.SetVisible(true);
    EXPECT_TRUE(Shown(FEngFindObject(kPackage, 0x292792F3u)));
    EXPECT_TRUE(Shown(Object("MODE_ICON2")));
    EXPECT_FALSE(Shown(Object("MODE_ICON3"))) << "icons past the events stay hidden";
    // The panel is shared, so a name left set would carry over into the next test.
    panel.SetPackage(nullptr);
}

} // namespace
