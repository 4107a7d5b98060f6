// The loading screens on loaded packages: the package and caller value each
// raise picks, the hold until accept for the rows that ask for it (prompt no
// earlier than 5 s), the tip pictures and texts by row, and the screens
// built in place in their set-aside storage.
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEHubScreens.h"
#include "frontend/screens/race/LoadingScreens.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"

#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "tools/mkdata/HubSample.h"
#include "tools/mkdata/SampleData.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/TrackStreamingStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace screentest;

// Test time in clock units, 4000 to the second: the checks below use 5 * 4000 for 5 s. It moves
// only when a test changes it, so limits can be hit exactly.
uint32_t gNow = 0;
uint32_t TestClock() {
    return gNow;
}

// Adds up the flags of the delete-HUDs events. A raise that posts the event once with flag 1
// leaves 1, and a repeated event would show as 2.
int gDeleteHuds = 0;

// Builds the loading packages in memory, installs the loading screens on a new engine, and
// replaces the clock and the delete-HUDs action with ones a test can read and set. The two flags
// and the clock are static and outlive a test, so they are set again for every one.
class LoadingScreens_ : public ::testing::Test {
protected:
    void SetUp() override {
        PackageBuilder plain(LoadingScreen::kPackage);
        plain.Image(LoadingScreen::kShownObject).Image("IMAGE_GROUP", {"SHOW"});
        records.images[LoadingScreen::kPackage] = plain.Build();
        PackageBuilder tips(LoadingTips::kPackage);
        tips.Text(LoadingTips::kTitle).Text(LoadingTips::kText).Image("IMAGE_GROUP", {"SHOW"});
        for (uint32_t h : LoadingTips::kImages)
            tips.Image(h);
        tips.Image(LoadingTips::kAppearObject, {"APPEAR"});
        records.images[LoadingTips::kPackage] = tips.Build();
        // Built without objects, so the controller package can be loaded but has nothing to look
        // up.
        records.images[LoadingTips::kControllerPackage] =
            PackageBuilder(LoadingTips::kControllerPackage).Build();
        cFEng::CreateFEng();
        LoadingScreens::Install();
        LoadingScreenBase::SetClock(&TestClock);
        gNow = 1000;
        gDeleteHuds = 0;
        // The action is a plain function without captures, which is why it counts into a global.
        ESetShouldDeleteHuds::SetAction([](ESetShouldDeleteHuds& e) { gDeleteHuds += e.mFlag; });
        LoadingScreenFlags::SetContinue(false);
        LoadingScreenFlags::SetControllerWait(false);
    }
    // The loading screen is lowered while the engine still exists. The action and the clock are
    // put back after the pump, because events delivered by it may still use them.
    void TearDown() override {
        LoadingScreens::Off(10);
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        ESetShouldDeleteHuds::SetAction(nullptr);
        LoadingScreenBase::SetClock(nullptr);
    }
    // The caller value travels with the push and is the tip row that the screen is opened for. The
    // package can be found only after the engine update.
    FEPackage* Load(const char* name, int caller) {
        cFEng::Get()->PushPackage(name, uint32_t(caller));
        cFEng::Get()->UpdateEngineNow();
        return cFEng::Get()->FindPackage(name);
    }
    // The package's screen as the factory makes it on load.
    MenuScreen* Open(const char* name, int row) {
        FEPackage* package = Load(name, row);
        EXPECT_NE(package, nullptr) << name;
        // Returns null when the package has no factory or when the factory refuses, so callers
        // check it before use. The caller deletes the screen, which also frees its storage for the
        // next one.
        const ScreenFactoryRow* factory = FindScreenFactoryRow(FEHashUpper(name));
        if (factory == nullptr || factory->factory == nullptr) return nullptr;
        return factory->factory(ScreenConstructorData{name, package, row});
    }
    static void Tick(MenuScreen* screen) {
        screen->NotificationMessage(LoadingScreenBase::kTick, nullptr, 0, nullptr);
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    Values data;
    ScopedScreenDataAccess access{data};
};

TEST(LoadingTipTable, RowsByIndexWithRowNineOutsideTheTable) {
    // Rows 10 to 34 hold tips 001 to 025, the row being the tip number plus 9. Tip 026 is left
    // out, so from row 35 the difference is 8: 35 holds 027 and 58 holds 050. Row 65 is the last
    // with a name of its own, and indexes outside the table, below or above, give TIP_NONE.
    const struct {
        int row;
        const char* name;
    } cases[] = {
        {10, "LOAD_TIP_001"},         {34, "LOAD_TIP_025"},      {35, "LOAD_TIP_027"}, {58, "LOAD_TIP_050"},
        {59, "LOAD_TIP_ONLINE_NEWS"}, {65, "CONTROLLER_CONFIG"}, {-1, "TIP_NONE"},     {66, "TIP_NONE"},
        {0x7FFFFFFF, "TIP_NONE"}};
    for (const auto& c : cases)
        EXPECT_STREQ(LoadingTipRowAt(c.row).name, c.name) << c.row;
    for (int r = 0; r < LoadingTipFlags::kRows; ++r) {
        EXPECT_STRNE(LoadingTipTable()[r].name, "LOAD_TIP_026") << r;
        // Rows 0 to 4 hold until accept and no later row does, so row 4 is the last one that can
        // test the hold.
        EXPECT_EQ((LoadingTipTable()[r].flags & LoadingTipFlags::kHoldsForAccept) != 0, r <= 4) << r;
    }
    for (int value : {0, 4, 7, 8, 59, -3})
        EXPECT_EQ(SelectLoadingTipRow(value), 9) << value;
}

TEST_F(LoadingScreens_, EveryRaiseIsThePlainScreenOnRowNineAndGoesOnAtOnce) {
    // Set before the raise, so that finding it still set afterwards shows the raise didn't clear
    // it.
    LoadingScreenFlags::SetControllerWait(true);
    LoadingScreens::On(3, 4);
    cFEng::Get()->UpdateEngineNow();
    EXPECT_STREQ(LoadingScreens::CurrentPackage(), LoadingScreen::kPackage);
    EXPECT_TRUE(cFEng::Get()->IsPackageLoaded(LoadingScreen::kPackage));
    EXPECT_EQ(records.callerValues[LoadingScreen::kPackage], 9u);
    EXPECT_TRUE(LoadingScreenFlags::ControllerWait()) << "row 9 leaves the controller wait";
    // The delete-HUDs event waits in the queue, so the count is valid only after a pump.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gDeleteHuds, 1);

    // A second raise while it is up changes nothing.
    LoadingScreens::On(4, 7);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gDeleteHuds, 1);

    MenuScreen* screen =
        FindScreenFactoryRow(FEHashUpper(LoadingScreen::kPackage))
            ->factory({LoadingScreen::kPackage, cFEng::Get()->FindPackage(LoadingScreen::kPackage), 9});
    ASSERT_NE(screen, nullptr);
    // SetUp cleared this flag, so it was set during the raise or the building of the screen. Row 9
    // doesn't hold, and loading may go on at once.
    EXPECT_TRUE(LoadingScreenFlags::Continue());
    // A full minute passes with the controller wait on, which would bring up the prompt on a
    // holding row. Here it must stay hidden.
    gNow += 60 * 4000;
    Tick(screen);
    EXPECT_FALSE(static_cast<LoadingScreenBase*>(screen)->PromptShown());
    EXPECT_FALSE(static_cast<LoadingScreenBase*>(screen)->IsUnplugErrorAllowable());
    delete screen;

    // Lowering removes the package; the next raise brings it back.
    LoadingScreens::Off(10);
    cFEng::Get()->UpdateEngineNow();
    EXPECT_FALSE(cFEng::Get()->IsPackageLoaded(LoadingScreen::kPackage));
    // With nothing raised the current package is an empty string, not null.
    EXPECT_STREQ(LoadingScreens::CurrentPackage(), "");
    LoadingScreens::On(3, 4);
    cFEng::Get()->UpdateEngineNow();
    EXPECT_TRUE(cFEng::Get()->IsPackageLoaded(LoadingScreen::kPackage));
}

TEST_F(LoadingScreens_, AHoldingRowWaitsForAcceptWithThePromptAfterFiveSeconds) {
    MenuScreen* screen = Open(LoadingScreen::kPackage, 4);
    ASSERT_NE(screen, nullptr);
    auto* base = static_cast<LoadingScreenBase*>(screen);
    EXPECT_EQ(base->TipRowIndex(), 4);
    // A holding row leaves the flag clear when it opens, where row 9 sets it.
    EXPECT_FALSE(LoadingScreenFlags::Continue());
    // Accept before the prompt does nothing.
    screen->NotificationMessage(LoadingScreenBase::kAccept, nullptr, 0, nullptr);
    EXPECT_FALSE(LoadingScreenFlags::Continue());
    // No prompt without gameplay waiting, however long.
    gNow += 20 * 4000;
    Tick(screen);
    EXPECT_FALSE(base->PromptShown());
    // Puts the clock back to the time the screen was opened, so that the next step measures
    // exactly 5 s from there.
    gNow = 1000;
    LoadingScreenFlags::SetControllerWait(true);
    gNow += 5 * 4000;
    Tick(screen);
    EXPECT_FALSE(base->PromptShown()) << "exactly 5 s is not yet more than 5 s";
    // Elapsed time was 20000 units, which is 5 s exactly. Four more make 20004, past the limit,
    // and the prompt appears.
    gNow += 4;
    Tick(screen);
    EXPECT_TRUE(base->PromptShown());
    EXPECT_TRUE(base->IsWaiting());
    EXPECT_TRUE(base->IsUnplugErrorAllowable());
    // The second accept message counts as well, and it works now because the prompt is up. The
    // wait ends and loading may continue.
    screen->NotificationMessage(LoadingScreenBase::kAcceptOnObject, nullptr, 0, nullptr);
    EXPECT_TRUE(LoadingScreenFlags::Continue());
    EXPECT_FALSE(base->IsWaiting());
    delete screen;
}

TEST_F(LoadingScreens_, ScreensAreBuiltInTheirOwnStorageOneAtATime) {
    MenuScreen* first = Open(LoadingScreen::kPackage, 9);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadingScreen::Get(), first);
    const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(LoadingScreen::kPackage));
    // The storage holds one screen. While the first is alive the factory returns null instead of
    // building over it.
    EXPECT_EQ(row->factory({LoadingScreen::kPackage, first->GetPackage(), 9}), nullptr);
    // Either state is right here, depending on whether the textures have arrived yet. What matters
    // is that building the screen asked for them.
    EXPECT_TRUE(LoadingScreenBase::TexturesRequested() || LoadingScreenBase::TexturesLoaded());
    delete first;
    EXPECT_EQ(LoadingScreen::Get(), nullptr);
    // Destroying the screen also withdraws a request that is still open.
    EXPECT_FALSE(LoadingScreenBase::TexturesRequested());
    MenuScreen* again =
        row->factory({LoadingScreen::kPackage, cFEng::Get()->FindPackage(LoadingScreen::kPackage), 9});
    EXPECT_EQ(again, first) << "the same storage serves again";
    delete again;
}

class News final : public LoadingScreenServices {
public:
    // Returns null when there is no news, otherwise 16-bit characters ended by a zero.
    const uint16_t* OnlineNewsText() override { return present ? text : nullptr; }
    bool present = false;
    uint16_t text[5] = {'N', 'E', 'W', 'S', 0};
};

TEST_F(LoadingScreens_, TipPicturesAndTextsByRow) {
    // Row 59, the online news, uses the pictures of tip 026, the number the table leaves out. Rows
    // 60, 62 and 63 share their left and right pictures and differ in the middle one alone.
    const struct {
        int row;
        const char* left;
        const char* middle;
        const char* right;
    } cases[] = {
        {10, "LOAD_TIP_001_L", "LOAD_TIP_001_M", "LOAD_TIP_001_RIGHT"},
        {35, "LOAD_TIP_027_L", "LOAD_TIP_027_M", "LOAD_TIP_027_RIGHT"},
        {59, "LOAD_TIP_026_L", "LOAD_TIP_026_M", "LOAD_TIP_026_RIGHT"},
        {62, "KELMORATH_LOGO_LOADSCREEN", "LOAD_TIP_MOBILE_LOGO_B", "LOAD_TIP_MOBILE_LOGO_RIGHT"},
        {63, "KELMORATH_LOGO_LOADSCREEN", "LOAD_TIP_MOBILE_LOGO_A", "LOAD_TIP_MOBILE_LOGO_RIGHT"},
        {60, "KELMORATH_LOGO_LOADSCREEN", "LOAD_TIP_MOBILE_LOGO_C", "LOAD_TIP_MOBILE_LOGO_RIGHT"},
    };
    for (const auto& c : cases) {
        auto* tips = static_cast<LoadingTips*>(Open(LoadingTips::kPackage, c.row));
        ASSERT_NE(tips, nullptr) << c.row;
        // The order is fixed: the black texture first, then left, middle and right. Later checks
        // rely on it when they match a texture to the image at the same index.
        const uint32_t want[4] = {FEHashUpper("BLACK"), FEHashUpper(c.left), FEHashUpper(c.middle),
                                  FEHashUpper(c.right)};
        ASSERT_EQ(tips->TextureCount(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(tips->Textures()[i], want[i]) << c.row << " " << i;
        // The screen must go before the next row is opened, since its storage takes one at a time,
        // and before its package is unloaded.
        delete tips;
        cFEng::Get()->UnloadPackage(LoadingTips::kPackage);
    }
}

TEST_F(LoadingScreens_, ArrivedTexturesFillTheTipWithTheNewsWhenThereIsSome) {
    News news;
    LoadingScreenServicesService::Scoped installed(news);
    // Without news first, then with it, so both sources of the text are tried on the same row.
    for (bool present : {false, true}) {
        news.present = present;
        auto* tips = static_cast<LoadingTips*>(Open(LoadingTips::kPackage, 59));
        ASSERT_NE(tips, nullptr);
        const char* p = LoadingTips::kPackage;
        gNow += 4000;
        tips->TexturesLoaded();
        auto* title = static_cast<FEString*>(FEngFindObject(p, LoadingTips::kTitle));
        auto* text = static_cast<FEString*>(FEngFindObject(p, LoadingTips::kText));
        ASSERT_NE(title, nullptr);
        // The title comes from the language table in both passes. News replaces the text below it
        // and nothing else.
        EXPECT_EQ(title->languageHash, StringHash("LOAD_TIP_ONLINE_NEWS_TITLE"));
        if (present)
            EXPECT_EQ(TextOf(text), "NEWS");
        else
            EXPECT_EQ(text->languageHash, StringHash("LOAD_TIP_ONLINE_NEWS"));
        // Image 1 gets texture 1, the left picture, as index 0 belongs to the black one.
        EXPECT_EQ(FEngFindObject(p, LoadingTips::kImages[1])->handle, FEHashUpper("LOAD_TIP_026_L"));
        EXPECT_EQ(ScriptOf(FEngFindObject(p, LoadingTips::kAppearObject)), "APPEAR");
        delete tips;
        cFEng::Get()->UnloadPackage(p);
    }
}

} // namespace

// On the sample's loading packages and textures, through the real package manager: the raise
// loads "Loading.fng" from the front-end bundle, its screen comes up in
// place, and the shared loading textures arrive and show the image group.
namespace {

// Services the loads until none is pending, sleeping 1 ms a round so that other work can finish.
// It gives up after 2000 rounds, about two seconds at the least, and returns without an error, so
// callers check the result themselves.
void PumpLoads() {
    for (int i = 0; i < 2000 && HasPendingResourceLoads(); ++i) {
        ServiceResourceLoading();
        platform::sys::SleepMs(1);
    }
}

TEST(LoadingScreenOnSample, TheRaceStartRaisesThePlainScreenWithItsTextures) {
    // The loading textures go into the track streamer's pool.
    static const bool pool = TrackStreamer::Get().InitMemoryPool(kTrackStreamingPoolSize);
    // The pool is static, so it is set up once in the process even if the test is repeated, and
    // the stored result is checked each time.
    ASSERT_TRUE(pool);
    platform::fs::testing::TempFolder folder;
    std::vector<SampleData::File> files;
    SampleData::AddLoadingFiles(files);
    FileWriters::BundleWriter packages;
    SampleData::AddLoadingPackages(packages);
    files.push_back({"FRONTEND\\LOADING.BUN", packages.Finish()});
    // The game paths use backslashes, so they are converted before the files are written to the
    // temporary folder.
    for (const SampleData::File& f : files)
        folder.Write(SampleData::NativePath(f.gamePath),
                     std::string(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size()));
    // Must be set before the first load, as the bundle below is opened by its game path.
    bSetDataFolder(folder.Path().c_str());
    EventSys::InitQueues();
    // Installs the real package manager where the fixture above uses records in memory, so
    // packages come from the loaded bundle.
    FEPackageRecordsService::Scoped recordsInstalled{FEPackageManager::Get()};
    Values data;
    ScopedScreenDataAccess access{data};
    ResourceFile* frontEnd = LoadResourceFile("FRONTEND\\LOADING.BUN", 3, 0, 0, 0, nullptr, nullptr);
    // The load finishes in the background, so the bundle can be checked only after the loads have
    // been serviced.
    PumpLoads();
    ASSERT_TRUE(frontEnd != nullptr && frontEnd->IsLoaded());
    cFEng::CreateFEng();
    LoadingScreens::Install();
    // Cleared first, so that the flag found set further down must come from this raise.
    LoadingScreenFlags::SetContinue(false);

    // Raises through the event instead of calling On. The pump delivers it, and the engine update
    // then loads the package and makes its screen.
    ELoadingScreenOn::Post(3, 4);
    EventSys::PumpGeneralQueue();
    cFEng::Get()->UpdateEngineNow();
    LoadingScreen* screen = LoadingScreen::Get();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->TipRowIndex(), 9);
    EXPECT_TRUE(LoadingScreenFlags::Continue());
    // The textures are asked for but can't have arrived, as no load has been serviced since the
    // raise. The pump below moves them from requested to loaded.
    EXPECT_TRUE(LoadingScreenBase::TexturesRequested());
    PumpLoads();
    EXPECT_TRUE(LoadingScreenBase::TexturesLoaded());
    EXPECT_FALSE(LoadingScreenBase::TexturesRequested());
    EXPECT_EQ(ScriptOf(FEngFindObject(LoadingScreen::kPackage, StringHash("IMAGE_GROUP"))), "SHOW");

    ELoadingScreenOff::Post(10);
    EventSys::PumpGeneralQueue();
    cFEng::Get()->UpdateEngineNow();
    EXPECT_EQ(LoadingScreen::Get(), nullptr);
    EXPECT_FALSE(LoadingScreenBase::TexturesLoaded()) << "the textures go with the last loading screen";

    // The sample's hub screen packages load with the objects their screens
    // use, and with their screens made, as the program registers them (the
    // engine goes before the bundle below: its teardown lets the screens go
    // before their packages).
    RegisterHubScreens();
    RegisterHubMapCarSelect();
    // One object is looked up in each package. For the repair package it is the third bar of the
    // fifth row, which would be missing if the sample had fewer rows or bars.
    const struct {
        const char* package;
        uint32_t object;
    } hubPackages[] = {{"Car_Select.fng", FEHashUpper("CAR_TYPE_DATA")},
                       {"FePressStart.fng", 0x6BDEE191u},
                       {"FEHubProgress.fng", 0x6AF9734Cu},
                       {"FESdominate.fng", 0x87E1B5F2u},
                       {"FEHubForcedCarRepair.fng", FEHashUpper("DAMAGE_BAR_5_3")}};
    for (const auto& h : hubPackages) {
        cFEng::Get()->PushPackage(h.package, 0);
        cFEng::Get()->UpdateEngineNow();
        EXPECT_NE(FEngFindObject(h.package, h.object), nullptr) << h.package;
    }

    cFEng::DestroyFEng();
    UnloadResourceFile(frontEnd);
    // Services what the unload started before the package manager is emptied.
    PumpLoads();
    FEPackageManager::Get().Clear();
    EventSys::InitQueues();
    // File work must be finished before the data folder is reset and the temporary folder goes out
    // of scope.
    WaitForFileSystemIdle();
    bSetDataFolder(nullptr);
}

} // namespace
