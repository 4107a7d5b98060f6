// The career's event records on a small race database: the three selection
// lists and their rules, the labels, stepping with its blocked ends, the
// record rows by category, the row-count scripts and the layout picture that
// arrives late.
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/options/FECareerStats.h"
#include "frontend/screens/options/tests/StatsTexts.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/dal/tests/DALGameplayData.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "game/events/EventSys.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/RaceProgressTable.h"
#include "tools/mkdata/StatsSample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using screentest::PackageBuilder;
using screentest::ScriptOf;
using statstest::LanguageOf;
using statstest::Object;

// The location stored with a track decides its label: 6000 and 6022 lead to the two different
// track label hashes checked in the stepping test.
constexpr uint32_t kTrackA = 0x53000001u; // location 6000
constexpr uint32_t kTrackB = 0x53000002u; // location 6022
constexpr uint32_t kTrackC = 0x53000003u; // only a flagged race
// The order matters: StatsData numbers the layouts 1 to 4 in this order, and the label test
// expects TRACK_CONFIG_001 for the first and TRACK_CONFIG_002 for the second.
constexpr uint32_t kLayoutA1 = 0x54000001u, kLayoutA2 = 0x54000002u, kLayoutB1 = 0x54000003u,
                   kLayoutC1 = 0x54000004u;
// Attribute keys of the two flags that keep a race out of the lists. One flag alone already takes
// away the layout, while both together also take away the race type.
constexpr uint32_t kFlagA = 0x096FDDEBu, kFlagB = 0x8CB01ABFu;

struct RaceSpec {
    uint32_t key;
    const char* id;
    // With sub-type 0, kinds 1, 2 and 3 come out as types 0, 3 and 6, the numbers the race type
    // list is compared with.
    int32_t kind; // race type = base of the kind + sub-type 0
    uint32_t layout;
    bool flagA, flagB;
};
// Each row exists for one rule. st.a1 and st.a1b share track, type and layout, so a selection can
// hold two events; st.a2 gives the layout list a second entry; the flagged rows test what is left
// out.
const RaceSpec kRaces[] = {
    {0x55000001u, "st.a1", 1, kLayoutA1, false, false},  // type 0
    {0x55000002u, "st.a2", 1, kLayoutA2, false, false},  // type 0
    {0x55000003u, "st.a1b", 1, kLayoutA1, false, false}, // type 0, second event
    {0x55000004u, "st.flag", 3, kLayoutA1, true, false}, // type 6: listed as a type, no layout
    {0x55000005u, "st.b1", 2, kLayoutB1, false, false},  // type 3
    {0x55000006u, "st.both", 1, kLayoutB1, true, true},  // left out everywhere
    {0x55000007u, "st.c1", 1, kLayoutC1, false, true},   // track C only by a flagged race
};

// Builds the race database in memory: the class and its attributes are defined first, then races,
// tracks, layouts and the hub template are added as collections of that class. Tracks point to
// layouts through their children arrays, and races point to layouts through the track layout
// attribute, so a race reaches its track only by way of the layout.
GameplayData::PackParts StatsData() {
    using R = GRaceParameters;
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32"),
                   text = Attrib::StringToKey("QZ::Reflection::Text"),
                   b8 = Attrib::StringToKey("QZ::Reflection::Bool"), key = CollectionKeyTypeKey();
    constexpr uint32_t kRaceRoot = 0xD1E66B67u, kHubRoot = 0xD8DF001Au, kTracksRoot = 0x41B22371u,
                       kTemplateHub = 0xF73E31D7u;
    Attrib::VaultWriter w("gpcore");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    // The trailing true marks the attribute as an array; the track root and the tracks fill it
    // through SetArray.
    w.Define(C, kChildrenAttribute, key, 4, true);
    for (uint32_t k : {R::kRaceKind, R::kRaceSubType, R::kNumLaps, 0xD335030Bu, 0xDB89AB5Cu, 0xF77B36C2u})
        w.Define(C, k, i32, 4);
    w.Define(C, R::kEventID, text, 4);
    w.Define(C, kFlagA, b8, 1);
    w.Define(C, kFlagB, b8, 1);
    w.Define(C, R::kTrackLayout, key, 4);
    w.AddCollection(C, kRaceRoot);
    for (const RaceSpec& r : kRaces) {
        w.AddCollection(C, r.key, kRaceRoot);
        w.SetText(C, r.key, R::kEventID, r.id);
        w.Set(C, r.key, R::kRaceKind, r.kind);
        w.Set(C, r.key, R::kRaceSubType, int32_t(0));
        w.Set(C, r.key, R::kNumLaps, int32_t(1));
        w.Set(C, r.key, R::kTrackLayout, r.layout);
        // The flags are written only when set, so an unflagged race has no such attribute at all
        // and the code under test has to read a missing flag as false.
        if (r.flagA) w.Set(C, r.key, kFlagA, uint8_t(1));
        if (r.flagB) w.Set(C, r.key, kFlagB, uint8_t(1));
    }
    w.AddCollection(C, kTracksRoot);
    // Track C is a child of the root like the others, so its absence from the expected list can
    // come only from its one race being flagged.
    const uint32_t tracks[3] = {kTrackA, kTrackB, kTrackC};
    w.SetArray(C, kTracksRoot, kChildrenAttribute, 4, 3, tracks);
    const uint32_t layoutsA[2] = {kLayoutA1, kLayoutA2};
    w.AddCollection(C, kTrackA);
    w.SetArray(C, kTrackA, kChildrenAttribute, 4, 2, layoutsA);
    w.Set(C, kTrackA, 0xF77B36C2u, int32_t(6000));
    w.AddCollection(C, kTrackB);
    w.SetArray(C, kTrackB, kChildrenAttribute, 4, 1, &kLayoutB1);
    w.Set(C, kTrackB, 0xF77B36C2u, int32_t(6022));
    w.AddCollection(C, kTrackC);
    w.SetArray(C, kTrackC, kChildrenAttribute, 4, 1, &kLayoutC1);
    int number = 1;
    // The counter runs on across tracks, so layout B1 gets number 3 although it is the first
    // layout of its track.
    for (uint32_t layout : {kLayoutA1, kLayoutA2, kLayoutB1, kLayoutC1}) {
        w.AddCollection(C, layout);
        w.Set(C, layout, 0xDB89AB5Cu, int32_t(number++));
    }
    // The template the custom hubs are made from.
    w.AddCollection(C, kHubRoot);
    w.AddCollection(C, kTemplateHub, kHubRoot);
    w.Set(C, kTemplateHub, 0xD335030Bu, int32_t(8));
    const Attrib::VaultImage image = w.Build();
    return {"gpcore", image.mBin, image.mVlt};
}

// Stands in for the texture loader. It only writes down what is asked for and never reports a load
// as finished, so a test decides itself when a picture arrives by calling
// FEStreamedImage::OnLoaded with the recorded slot.
class Streaming final : public FEStreamedImageTextures {
public:
    void Load(uint32_t hash, int slot) override { loads.push_back({hash, slot}); }
    void Release(uint32_t hash) override { released.push_back(hash); }
    std::vector<std::pair<uint32_t, int>> loads;
    std::vector<uint32_t> released;
};

// The picture the data layer names for an event.
uint32_t Preview(const char* event) {
    // Goes through the same data access as the screens, so it gives a proper answer only after the
    // fixture has loaded the database.
    return uint32_t(FEScreenInt(3051, int(Attrib::StringToKey(event)), 0));
}

class CareerStats : public ::testing::Test {
protected:
    void SetUp() override {
        // The event queues are shared by the whole process, so they are emptied on both sides of a
        // test to keep events from crossing over.
        EventSys::InitQueues();
        DALManager::Get().Init();
        data = std::make_unique<DALTest::LoadedGameplay>(StatsData());
        ASSERT_TRUE(data->loaded);
        // A table may already be installed by other code in the same process. The fixture adds its
        // own only when there is none, and ownTable then tells TearDown whether there is something
        // to uninstall.
        if (RaceProgressTable::Get() == nullptr) {
            ownTable = std::make_unique<RaceProgressTable>(16, &data->Database());
            RaceProgressTable::Install(ownTable.get());
        }
        FEStreamedImage::Reset();
    }
    void TearDown() override {
        // Teardown runs against the order of setup. The screen was built on a package found in the
        // engine, so it has to go before the engine does.
        screen.reset();
        if (cFEng::Get() != nullptr) cFEng::DestroyFEng();
        FEStreamedImage::Reset();
        // The global pointer is cleared before the table is freed, and the table goes before data
        // because it was built on that database.
        if (ownTable) RaceProgressTable::Install(nullptr);
        ownTable.reset();
        data.reset();
        EventSys::InitQueues();
    }
    static uint32_t EventOf(const char* id) { return Attrib::StringToKey(id); }

    // The records' package with three rows.
    void OpenScreen() {
        const char* p = FECareerStatsStateManager::kPackage;
        PackageBuilder b(p);
        // Three rows are enough for the two rows a circuit race shows, and they match the highest
        // row-count script, SET_3.
        for (int i = 1; i <= 3; ++i)
            b.Image("ROW_" + std::to_string(i))
                .Text("COLUMN_1_DATA_" + std::to_string(i))
                .Text("COLUMN_2_DATA_" + std::to_string(i));
        b.Text(FECareerStatsStateManager::kTrackLabel)
            .Text(FECareerStatsStateManager::kRaceTypeLabel)
            .Text(FECareerStatsStateManager::kLayoutLabel)
            .Text("TITLE_DATA")
            .Image(FEStatsScreen::kPicture)
            .Image("ScrollBar", {"SHOW", "HIDE"})
            .Image(FEStatsScreen::kRowCountObject, {"SET_0", "SET_1", "SET_2", "SET_3"});
        // The image has to be on record under the package's name before the push, since the engine
        // gets the package contents from these records.
        records.images[p] = b.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(p, 0);
        cFEng::Get()->UpdateEngineNow();
        // The screen receives the package pointer itself, so the package must be pushed and
        // updated before this lookup.
        screen = std::make_unique<FEStatsScreen>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    }

    // Each service double is declared before the Scoped object that installs it. Members are
    // destroyed in reverse order, so a double is uninstalled before it goes away.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    statstest::FormattedTexts texts;
    DALTextsService::Scoped textsInstalled{texts};
    Streaming streaming;
    FEStreamedImageTexturesService::Scoped streamingInstalled{streaming};
    std::unique_ptr<DALTest::LoadedGameplay> data;
    std::unique_ptr<RaceProgressTable> ownTable;
    std::unique_ptr<FEStatsScreen> screen;
};

TEST_F(CareerStats, ListsLabelsAndSteps) {
    OpenScreen();
    FECareerStatsStateManager flow(nullptr);
    EXPECT_EQ(FECareerStatsStateManager::GetCurrent(), &flow);
    flow.OnActivate();
    // Track C has only a flagged race; the race with both flags is left out
    // of every list; the race with one flag lists its type but no layout.
    EXPECT_EQ(flow.Tracks(), (std::vector<uint32_t>{kTrackA, kTrackB}));
    // Type 6 comes from st.flag alone, whose single flag does not stop its type from being listed.
    EXPECT_EQ(flow.RaceTypes(), (std::vector<int>{0, 6}));
    EXPECT_EQ(flow.Layouts(), (std::vector<uint32_t>{kLayoutA1, kLayoutA2}));
    // Only races matching track, type and layout together count: st.a2 is on track A with type 0
    // too, but its layout is A2.
    EXPECT_EQ(flow.Events(), (std::vector<uint32_t>{EventOf("st.a1"), EventOf("st.a1b")}));
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kTrackLabel), 0x420DC9B5u);
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kRaceTypeLabel), 0x17910C12u);
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kLayoutLabel), FEHashUpper("TRACK_CONFIG_001"));
    EXPECT_EQ(LanguageOf(FEHashUpper("TITLE_DATA")), 0xDEB33B6Cu);

    // A step back at the start and past the end changes nothing.
    flow.OnLeft(0);
    // Buttons 0 and 1 step the layout back and forward, the triggers step the race type, and left
    // and right step the track.
    flow.OnButtonPressed0();
    flow.OnLeftTriggerPressed();
    EXPECT_EQ(flow.TrackIndex(), 0);
    EXPECT_EQ(flow.LayoutIndex(), 0);
    EXPECT_EQ(flow.RaceTypeIndex(), 0);
    flow.OnButtonPressed1();
    EXPECT_EQ(flow.Events(), (std::vector<uint32_t>{EventOf("st.a2")}));
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kLayoutLabel), FEHashUpper("TRACK_CONFIG_002"));
    // A2 is the last of two layouts, so a second press stays at index 1 instead of wrapping to 0.
    flow.OnButtonPressed1();
    EXPECT_EQ(flow.LayoutIndex(), 1);

    // The type listed only by a flagged race: no layouts, no events, no rows.
    flow.OnRightTriggerPressed();
    EXPECT_EQ(flow.RaceTypeIndex(), 1);
    EXPECT_TRUE(flow.Layouts().empty());
    EXPECT_TRUE(flow.Events().empty());
    EXPECT_TRUE(flow.Rows().empty());
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kRaceTypeLabel), 0x17910BF0u);

    // A track step starts every list again; track B has one race type.
    flow.OnRight(0);
    EXPECT_EQ(flow.TrackIndex(), 1);
    // st.both also runs on layout B1 and would add type 0 here if its two flags did not remove it.
    EXPECT_EQ(flow.RaceTypes(), (std::vector<int>{3}));
    EXPECT_EQ(flow.RaceTypeIndex(), 0);
    EXPECT_EQ(flow.Layouts(), (std::vector<uint32_t>{kLayoutB1}));
    EXPECT_EQ(LanguageOf(FECareerStatsStateManager::kTrackLabel), 0x420DCA1Au);
    // With a single race type both triggers are blocked, and track B is the last track, so the
    // step right is blocked as well.
    flow.OnRightTriggerPressed();
    flow.OnLeftTriggerPressed();
    flow.OnRight(0);
    EXPECT_EQ(flow.RaceTypeIndex(), 0);
    EXPECT_EQ(flow.TrackIndex(), 1);

    // Outside sub-state 0 nothing steps.
    flow.SetSubState(1);
    // From track index 1 a step left would normally reach 0, so an unchanged index shows that the
    // sub-state stopped it.
    flow.OnLeft(0);
    EXPECT_EQ(flow.TrackIndex(), 1);
}

TEST_F(CareerStats, CreatorAndScreenRow) {
    RegisterCareerStats();
    const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(FECareerStatsStateManager::kPackage));
    ASSERT_NE(row, nullptr);
    EXPECT_NE(row->factory, nullptr);
    FEStateManager* flow = CreateCareerStats(nullptr);
    EXPECT_EQ(FECareerStatsStateManager::GetCurrent(), flow);
    // The destructor has to clear the current pointer, otherwise GetCurrent would go on handing
    // out a deleted flow.
    delete flow;
    EXPECT_EQ(FECareerStatsStateManager::GetCurrent(), nullptr);
}

TEST_F(CareerStats, SamplePackageHoldsElevenRows) {
    const char* p = FECareerStatsStateManager::kPackage;
    records.images[p] = SampleData::EventRecordsPackage();
    cFEng::CreateFEng();
    cFEng::Get()->PushPackage(p, 0);
    cFEng::Get()->UpdateEngineNow();
    screen = std::make_unique<FEStatsScreen>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    // Checks the sample package against the screen code: it must hold as many rows as the screen
    // can show at once, and each object addressed by hash must exist in it.
    EXPECT_EQ(screen->GetSlotCount(), FEStatsScreen::kVisibleRows);
    for (uint32_t hash :
         {FEStatsScreen::kPicture, FEStatsScreen::kRowCountObject, FECareerStatsStateManager::kTrackLabel,
          FECareerStatsStateManager::kRaceTypeLabel, FECareerStatsStateManager::kLayoutLabel})
        EXPECT_NE(Object(hash), nullptr) << std::hex << hash;
}

// Fills the three result words of a record as raw 32-bit values. Whether a word is a float or an
// integer depends on the category that reads it, so the caller chooses the encoding.
RaceProgressRecord Words(uint32_t v1, uint32_t v2, uint32_t v3) {
    RaceProgressRecord r{};
    r.key = 1;
    r.best[0] = v1;
    r.best[1] = v2;
    r.best[2] = v3;
    return r;
}
// Copies the bit pattern instead of converting the value; a cast would turn 12.5 into 12 and the
// rows would read that as a different float.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST(CareerStatsRows, EachCategorysRowsInOrder) {
    using Row = FECareerStatsStateManager::RecordRow;
    // The numbers are format kinds as DALFormatStatValue takes them: 0 for a time and 5 for a
    // speed, as used again in the test of the shown rows.
    constexpr int T = 0, I = 1, S = 5;
    // Each column keeps its own greatest value, whichever record holds it. Here that gives 12.5
    // and 40.25 from the first record and 9.5 from the second.
    const std::vector<RaceProgressRecord> floats = {Words(Bits(12.5f), Bits(40.25f), Bits(3.75f)),
                                                    Words(Bits(11.0f), Bits(-2.0f), Bits(9.5f))};
    const std::vector<RaceProgressRecord> counts = {Words(5, 6, 7), Words(2, 9, 1)};
    // Category 7 shows these floats as integers with the fraction cut off, so 6.9 becomes 6 and
    // 8.2 becomes 8.
    const std::vector<RaceProgressRecord> truncated = {Words(0, Bits(6.9f), Bits(8.2f))};
    // A count in V2 and a speed in V1.
    const std::vector<RaceProgressRecord> mixed = {Words(Bits(12.5f), 9, 0), Words(Bits(3.0f), 4, 0)};
    // The rows are compared in order, since a category may show its second word first, as category
    // 1 does with 40.25 before 12.5. For category 6 the metric switch changes only the third label
    // and leaves the value 9.5 alone; categories 0 and 9 give no rows.
    const struct {
        int category;
        const std::vector<RaceProgressRecord>* records;
        bool metric;
        std::vector<Row> rows;
    } cases[] = {
        {1, &floats, false, {{0x6EF7F402u, 40.25f, S}, {0x4B3C37FFu, 12.5f, T}}},
        {2, &mixed, false, {{0x049D3C57u, 9, I}, {0xBD1B3434u, 12.5f, S}}},
        {3, &floats, false, {{0xBF28518Fu, 40.25f, T}, {0x4B3C37FFu, 12.5f, T}}},
        {4, &counts, false, {{0x45B42410u, 5, I}, {0xFDDDDBAAu, 9, I}, {0x0B59FA34u, 7, I}}},
        {5, &floats, false, {{0xBF28518Fu, 12.5f, T}}},
        {6, &floats, false, {{0xCBDF22A7u, 40.25f, T}, {0x4B3C37FFu, 12.5f, T}, {0x5E50E68Bu, 9.5f, T}}},
        {6, &floats, true, {{0xCBDF22A7u, 40.25f, T}, {0x4B3C37FFu, 12.5f, T}, {0xCAE8154Bu, 9.5f, T}}},
        {7, &truncated, false, {{0x8AF7C5F6u, 6, I}, {0xB249AA0Bu, 8, I}}},
        {8, &counts, false, {{0x86988658u, 5, I}, {0x90025010u, 9, I}, {0xC2F8FAE3u, 7, I}}},
        {10, &counts, false, {{0xF75CEB17u, 5, I}, {0xD4BE8C54u, 9, I}, {0xEA383F96u, 7, I}}},
        {9, &counts, false, {}},
        {0, &counts, false, {}},
        // No records read: every value starts from 0.
        {5, nullptr, false, {{0xBF28518Fu, 0.0f, T}}},
    };
    const std::vector<RaceProgressRecord> none;
    for (const auto& c : cases)
        EXPECT_EQ(FECareerStatsStateManager::RecordRows(c.category, c.records ? *c.records : none, c.metric),
                  c.rows)
            << c.category << (c.metric ? " metric" : "");
    // A negative time never beats the starting 0.
    EXPECT_EQ(FECareerStatsStateManager::RecordRows(5, {Words(Bits(-4.0f), 0, 0)}, false).front().value,
              0.0f);
}

TEST(CareerStatsLabels, RaceTypes) {
    // Several types share a label, such as 0 and 2, or 7, 33 and 36. Types without a label give 0.
    const struct {
        int type;
        uint32_t label;
    } cases[] = {{0, 0x17910C12u},  {2, 0x17910C12u},  {5, 0x17910C30u},  {7, 0x17910BF0u},
                 {33, 0x17910BF0u}, {36, 0x17910BF0u}, {8, 0x17910C0Au},  {11, 0x17910C10u},
                 {12, 0x17910C2Fu}, {15, 0u},          {18, 0x17910BEAu}, {21, 0x17910C33u},
                 {22, 0u},          {31, 0x17910BEDu}, {32, 0u}};
    for (const auto& c : cases)
        EXPECT_EQ(FECareerStatsStateManager::RaceTypeLabelOf(c.type), c.label) << c.type;
}

TEST_F(CareerStats, RowsShowTheFirstEventsRecordByCategory) {
    RaceProgressTable* table = RaceProgressTable::Get();
    ASSERT_NE(table, nullptr);
    // Records are found by the hash of the event's id text, not by the race's collection key
    // 0x55000001.
    RaceProgressRecord* record = table->FindOrAdd(EventOf("st.a1"));
    ASSERT_NE(record, nullptr);
    const float time = 83.25f, speed = 41.5f;
    std::memcpy(&record->best[0], &time, 4);
    std::memcpy(&record->best[1], &speed, 4);
    // Category 1 has rows for the first two words only, so this 7 must not show up and the row
    // count stays at 2.
    record->best[2] = 7;
    OpenScreen();
    FECareerStatsStateManager flow(nullptr);
    flow.OnActivate();

    const int category = FEScreenInt(3014, int(EventOf("st.a1")), 0);
    ASSERT_EQ(category, 1) << "a circuit race is category 1";
    char speedText[64], timeText[64];
    // The expected texts come from the same formatter as the rows, so the test checks which value
    // and format are chosen and not how the text looks.
    DALFormatStatValue(speed, 5, speedText, sizeof(speedText));
    DALFormatStatValue(time, 0, timeText, sizeof(timeText));
    ASSERT_EQ(flow.Rows().size(), 2u);
    EXPECT_NE(std::string(timeText), "");
    EXPECT_NE(std::string(speedText), "");
    EXPECT_EQ(flow.Rows()[0].second, speedText);
    EXPECT_EQ(flow.Rows()[1].second, timeText);
    // The rows reach the screen; fewer than twelve: no scroll bar.
    EXPECT_EQ(screentest::TextOf(Object(FEHashUpper("COLUMN_2_DATA_1"))), speedText);
    EXPECT_EQ(ScriptOf(Object(FEHashUpper("ScrollBar"))), "HIDE");
    EXPECT_EQ(ScriptOf(Object(FEStatsScreen::kRowCountObject)), "SET_2");
    // Only the selection's first event's record counts: a better result of
    // its second event is not shown.
    RaceProgressRecord* second = table->FindOrAdd(EventOf("st.a1b"));
    ASSERT_NE(second, nullptr);
    const float faster = 99.0f;
    std::memcpy(&second->best[1], &faster, 4);
    // Stepping to layout A2 and back makes the flow build its rows again. Had it taken the best of
    // both events, the speed would now be 99 instead of 41.5.
    flow.OnButtonPressed1();
    flow.OnButtonPressed0();
    EXPECT_EQ(flow.Rows()[0].second, speedText);
}

TEST_F(CareerStats, LatePictureShowsTheLastOneAskedFor) {
    OpenScreen();
    FEObject* picture = Object(FEStatsScreen::kPicture);
    ASSERT_NE(picture, nullptr);
    // Held by pointer so that the flow can be destroyed in the middle of the test while a load is
    // still open.
    auto flow = std::make_unique<FECareerStatsStateManager>(nullptr);
    flow->OnActivate();
    ASSERT_EQ(streaming.loads.size(), 1u);
    EXPECT_EQ(streaming.loads[0].first, Preview("st.a1"));
    const int slot = streaming.loads[0].second;
    // The layout changes while the first picture loads: the second waits.
    flow->OnButtonPressed1();
    // Only one load runs at a time. The new wish is remembered in WantedPicture and is not sent to
    // the loader until the first load reports back.
    EXPECT_EQ(streaming.loads.size(), 1u);
    EXPECT_EQ(flow->WantedPicture(), Preview("st.a2"));
    // The picture that arrives is no longer the wanted one, so it is released without being shown
    // and the load of st.a2 starts in its place.
    FEStreamedImage::OnLoaded(slot);
    EXPECT_EQ(streaming.released, (std::vector<uint32_t>{Preview("st.a1")}));
    ASSERT_EQ(streaming.loads.size(), 2u);
    EXPECT_EQ(streaming.loads[1].first, Preview("st.a2"));
    // The same slot serves the second load, and this time the arriving picture is the wanted one
    // and is shown.
    FEStreamedImage::OnLoaded(slot);
    EXPECT_TRUE(screentest::Shown(picture));

    // Gone while a load is in flight: the texture goes when it arrives.
    flow->OnButtonPressed0();
    flow.reset();
    // The completion comes after the flow has gone, so it must not touch the flow and has to
    // release the texture itself.
    FEStreamedImage::OnLoaded(slot);
    EXPECT_EQ(streaming.released.back(), Preview("st.a1"));
}

} // namespace
