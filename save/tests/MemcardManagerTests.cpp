/*
 * Drives the save manager, its interface and the disk library behind them in a temporary folder,
 * with a screen that records every event as a line of text. An accepted save or load is only
 * started by its call: the work is done over later updates, and the results come back through the
 * manager to the registered screen. Most tests therefore start a request, run frames and read the
 * last recorded line. Others call the manager's callbacks directly, to feed it entries, sizes or
 * results. A "loaded" line means that the library read the file; gMemcardLoadAborted tells whether
 * the manager then turned it down.
 */
#include "save/MemcardManager.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALSubLayers.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "game/recorder/Joylog.h"
#include "platform/fs/tests/TempFolder.h"
#include "save/DALMemcard.h"
#include "save/QRVMemcardInterface.h"
#include "save/SaveFormat.h"
#include "save/records/WholeBlockRecords.h"
#include "save/tests/support/SaveTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace QZ::Memcard {
namespace {

using platform::fs::testing::TempFolder;
using testing::ContainerFile;
using testing::EnvelopeIsSound;
using testing::MakeSaveFile;
using testing::RecordingScreen;
using testing::ScopedRecordLists;
using testing::TestRecord;

// Fixture with a profile file of kind 0 and a career file of kind 1. The raw pointers are
// borrowed: the interface owns both files and the manager owns the interface, so none of them may
// be used once the manager is gone.
class MemcardManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        auto profile = std::make_unique<ContainerFile>(0);
        auto career = std::make_unique<ContainerFile>(1);
        // Taken before the moves below, which leave both unique_ptrs null.
        profileFile = profile.get();
        careerFile = career.get();
        iface = new QRVMemcardInterface(std::move(profile), std::move(career), nullptr);
        manager = std::make_unique<MemcardManager>();
        manager->Init(iface, {{5, "OK"}, {3, "No"}, {4, "Yes"}, {7, "Overwrite?"}, {8, "Saved"}});
        // Set before the first request, so that saves land in the temporary folder.
        manager->GetLibrary()->SetRoot(tmp.Path());
        iface->RegisterScreen(&screen);
        settings.i = 11;
        settings.f = 2.5f;
        settings.block[20] = 7;
    }
    void TearDown() override {
        // The screen and the temporary folder are members, so they are still alive while the
        // manager and the interface are destroyed here.
        manager.reset(); // deletes the interface too
    }
    // Nothing is answered here, so a request that shows a message gets no further until the test
    // answers it.
    void Frames(int n = 20) {
        for (int i = 0; i < n; ++i)
            manager->Update(16);
    }
    // Runs frames, acknowledging any notice the library shows.
    void Settle() {
        for (int i = 0; i < 20; ++i) {
            manager->Update(16);
            // With position 0, rfind matches only at the start of the line. While a show line is
            // still the last one, the answer is given again on the next frame.
            if (Last().rfind("show", 0) == 0) manager->AnswerMessage(1);
        }
    }
    std::string Last() const { return screen.log.empty() ? "" : screen.log.back(); }

    // Members are built in this order and destroyed in reverse, so the record lists exist before
    // the two records and outlast them.
    ScopedRecordLists lists;
    TestRecord settings{"Settings", 0};
    TestRecord progress{"Progress", 1, true};
    TempFolder tmp;
    RecordingScreen screen;
    ContainerFile* profileFile = nullptr;
    ContainerFile* careerFile = nullptr;
    QRVMemcardInterface* iface = nullptr;
    std::unique_ptr<MemcardManager> manager;
};

// The file is a 28-byte envelope, a 64-byte header and 20480 bytes of data: 28 + 64 + 20480 =
// 20572.
TEST_F(MemcardManagerTest, ProfileSavesAndLoadsBackEqual) {
    manager->Save(profileFile, true);
    Frames();
    EXPECT_EQ(Last(), "saved ALIAS_Alias1");
    EXPECT_TRUE(profileFile->IsSaved());
    EXPECT_EQ(profileFile->DataBuffer(), nullptr); // released after the save
    const std::string file = tmp.Read("ALIAS_Alias1/ALIAS_Alias1");
    ASSERT_EQ(file.size(), 20572u);
    EXPECT_TRUE(EnvelopeIsSound(file, 64, 20480));

    // Cleared first, so the values checked below can only have come from the file.
    settings.i = 0, settings.f = 0, settings.block[20] = 0;
    manager->Load(profileFile, true);
    Frames();
    EXPECT_EQ(Last(), "loaded ALIAS_Alias1");
    EXPECT_EQ(gMemcardLoadAborted, 0);
    EXPECT_TRUE(profileFile->IsLoaded());
    EXPECT_EQ(settings.i, 11);
    EXPECT_EQ(settings.f, 2.5f);
    EXPECT_EQ(settings.block[20], 7);
}

// The first save is silent and only puts a file in place; the second, with false, asks before it
// overwrites and reports the end. Answers are positions in the list of options, counted from 1,
// and position 2 lets the overwrite go on.
TEST_F(MemcardManagerTest, MessagesReachTheScreenAndAnswersTheLibrary) {
    manager->Save(profileFile, true);
    Frames();
    screen.log.clear();
    manager->Save(profileFile, false);
    Frames(2);
    ASSERT_FALSE(screen.log.empty());
    EXPECT_EQ(screen.log.front(), "show Overwrite? /2 Yes No");
    manager->AnswerMessage(2);
    Frames(3);
    EXPECT_EQ(Last(), "show Saved /1 OK");
    manager->AnswerMessage(1);
    Frames(2);
    EXPECT_EQ(Last(), "saved ALIAS_Alias1");
}

// Two layers can refuse a file. Damage or wrong sizes make the library fail with 8; an intact file
// with a version word that the manager does not accept is reported as loaded, with the abort flag
// set. Either way the records keep their values and the data buffer is released.
TEST_F(MemcardManagerTest, RefusedLoadsLeaveTheRecordsAlone) {
    manager->Save(profileFile, true);
    Frames();
    const std::string good = tmp.Read("ALIAS_Alias1/ALIAS_Alias1");
    const std::string h = good.substr(28, 64), d = good.substr(92);
    // Builds a new envelope around the changed header, so the file stays intact for the library
    // and only the version word can cause the refusal.
    auto withHeaderWord = [&](size_t offset, uint32_t value) {
        std::string copy = h;
        std::memcpy(copy.data() + offset, &value, 4);
        return MakeSaveFile(copy, d);
    };
    // Byte 600 of the flipped file is byte 508 of the data, 600 - 92. Its envelope is not rebuilt,
    // so the two no longer match.
    const struct {
        const char* what;
        std::string file;
        const char* outcome;
        bool aborted;
    } cases[] = {
        {"career file as a profile", MakeSaveFile(std::string(28, '\0'), std::string(747520, '\0')),
         "failed 1 8", false},
        {"header version 2", withHeaderWord(8, 2), "loaded ALIAS_Alias1", true},
        {"game version 2", withHeaderWord(12, 2), "loaded ALIAS_Alias1", true},
        {"flipped data byte", good.substr(0, 600) + char(good[600] ^ 1) + good.substr(601), "failed 1 8",
         false},
    };
    for (const auto& c : cases) {
        tmp.Write("ALIAS_Alias1/ALIAS_Alias1", c.file);
        // 99 differs from the 11 stored in the file, so a record loaded by mistake would show.
        settings.i = 99;
        screen.log.clear();
        manager->Load(profileFile, true);
        Settle();
        EXPECT_EQ(Last(), c.outcome) << c.what;
        EXPECT_EQ(settings.i, 99) << c.what;
        EXPECT_EQ(settings.loads, 0) << c.what;
        EXPECT_EQ(gMemcardLoadAborted, c.aborted ? 1 : 0) << c.what;
        EXPECT_FALSE(profileFile->IsLoaded()) << c.what;
        EXPECT_EQ(profileFile->DataBuffer(), nullptr) << c.what;
    }
    // Left by the third case: the flipped file after it was refused before its own version word
    // was recorded.
    EXPECT_EQ(gLastHeaderGameVersion, 2);
}

// Puts the library's question about sizes directly: 1 refuses, 0 accepts and hands out buffers. A
// career file must have a 28-byte header and 747520 bytes of data, and a refusal must leave no
// header buffer behind.
TEST_F(MemcardManagerTest, LoadReadyChecksTheFileKindsSizes) {
    uint8_t* hs = nullptr;
    uint8_t* ds = nullptr;
    EXPECT_EQ(manager->OnLoadReady("CAREER_X", 28, 747520, &hs, &ds), 1); // no current file
    manager->Load(careerFile, true);
    EXPECT_EQ(manager->OnLoadReady("CAREER_X", 64, 747520, &hs, &ds), 1);
    EXPECT_EQ(careerFile->HeaderBuffer(), nullptr);
    EXPECT_EQ(manager->OnLoadReady("CAREER_X", 28, 747520, &hs, &ds), 0);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ds) % 16, 0u);
    EXPECT_EQ(ds[0] | ds[747519], 0); // zeroed
    // A failure after the buffers were handed out has to release them; its second argument becomes
    // the last result.
    manager->OnFailed(1, 8);
    EXPECT_EQ(careerFile->DataBuffer(), nullptr);
    EXPECT_EQ(manager->GetLastResult(), 8);
}

// The failure is reported inside Save itself, before any update has run. The frames after it show
// that no request was left behind to write later.
TEST_F(MemcardManagerTest, ASaveThatCannotBePreparedWritesNothing) {
    profileFile->failPrepare = true;
    manager->Save(profileFile, true);
    EXPECT_EQ(Last(), "failed 1 7");
    Frames();
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

// Entries are matched by prefix whatever its case, listed without it and sorted newest first:
// Noon, Midnight, x at 5 seconds, Old at 0. A name that is nothing but the prefix is counted but
// not listed, hence 5 counted and 4 in the list.
TEST_F(MemcardManagerTest, FoundEntriesAreBrokenDownAndSorted) {
    // 1 February 2005: 1,858 days after 1 January 2000.
    const int64_t feb1 = 1858LL * 86400;
    const struct {
        const char* name;
        int64_t time;
    } found[] = {{"ALIAS_Midnight", feb1}, {"ALIAS_Noon", feb1 + 12 * 3600},
                 {"CAREER_", 0},           {"career_x", 5},
                 {"OTHER_y", 0},           {"ALIAS_Old", 0}};
    manager->FindAll(profileFile);
    for (const auto& f : found) {
        Ostrel::EntryInfo info;
        std::strcpy(info.name, f.name);
        info.modification = static_cast<int32_t>(f.time);
        manager->OnEntryFound(info);
    }
    manager->OnFindEntriesDone(0);
    EXPECT_EQ(manager->GetEntryCount(), 5); // "CAREER_" counted, "OTHER_y" not
    const auto& e = manager->GetEntries();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_STREQ(e[0].name, "Noon");
    EXPECT_EQ(e[0].year, 2005);
    EXPECT_EQ(e[0].month, 2);
    EXPECT_EQ(e[0].day, 1);
    EXPECT_EQ(e[0].hour, 12);
    EXPECT_STREQ(e[1].name, "Midnight");
    EXPECT_STREQ(e[2].name, "x");
    EXPECT_EQ(e[2].kind, 1);
    EXPECT_EQ(e[2].second, 5);
    EXPECT_STREQ(e[3].name, "Old");
    EXPECT_EQ(profileFile->FoundCount(), 5);
    EXPECT_EQ(Last(), "found 0");
}

// The days sit on the edges of leap years. Counting from 0, day 59 is 31 + 28, which is 29
// February 2000. The years 2000 to 2099 take 36525 days, so day 36583 is 28 February 2100, and 1
// March follows because 2100 has no leap day.
TEST(MemcardEntryTime, GregorianBreakdown) {
    const struct {
        int64_t days;
        int year, month, day;
    } cases[] = {{0, 2000, 1, 1},   {59, 2000, 2, 29},   {60, 2000, 3, 1},     {365, 2000, 12, 31},
                 {366, 2001, 1, 1}, {1520, 2004, 2, 29}, {36583, 2100, 2, 28}, {36584, 2100, 3, 1}};
    for (const auto& c : cases) {
        MemcardEntry e{};
        // 3661 seconds are one hour, one minute and one second, packed as 10101 in the last check.
        BreakDownTime(c.days * 86400 + 3661, e);
        EXPECT_EQ(e.year, c.year) << c.days;
        EXPECT_EQ(e.month, c.month) << c.days;
        EXPECT_EQ(e.day, c.day) << c.days;
        EXPECT_EQ(e.hour * 10000 + e.minute * 100 + e.second, 10101) << c.days;
    }
    // A hostile time from a recording ends at once, clamped to the last second
    // of year 9999; a negative one reads as the epoch.
    MemcardEntry e{};
    BreakDownTime(INT64_MAX, e);
    EXPECT_EQ(e.year * 10000 + e.month * 100 + e.day, 99991231);
    EXPECT_EQ(e.hour * 10000 + e.minute * 100 + e.second, 235959);
    BreakDownTime(-5, e);
    EXPECT_EQ(e.year * 10000 + e.month * 100 + e.day, 20000101);
}

// No times are set, and the entries arrive as b, c, a; the list has to come out in rising order of
// name.
TEST_F(MemcardManagerTest, CareerEntriesSortByName) {
    manager->FindEntries(careerFile);
    for (const char* n : {"CAREER_b", "CAREER_c", "CAREER_a"}) {
        Ostrel::EntryInfo info;
        std::strcpy(info.name, n);
        manager->OnEntryFound(info);
    }
    manager->OnFindEntriesDone(0);
    ASSERT_EQ(manager->GetEntries().size(), 3u);
    EXPECT_STREQ(manager->GetEntries()[0].name, "a");
    EXPECT_STREQ(manager->GetEntries()[2].name, "c");
    // While other folders are searched, entries are only counted.
    iface->SetOtherFolderFlag(true);
    // A new search starts from nothing: the count is 1 and not 4, and the earlier list is gone.
    manager->FindEntries(careerFile);
    Ostrel::EntryInfo info;
    std::strcpy(info.name, "CAREER_z");
    manager->OnEntryFound(info);
    EXPECT_EQ(manager->GetEntryCount(), 1);
    EXPECT_TRUE(manager->GetEntries().empty());
}

// The monitor answers inside its call, while autosave and the boot check are given updates first.
// Removing the card ends the suspended state and leaves 3 as the last result.
TEST_F(MemcardManagerTest, MonitorAndAutosaveAnswers) {
    manager->SetMonitor(1);
    EXPECT_EQ(Last(), "monitor 0 1");
    manager->SetAutosave(1);
    Frames(2);
    EXPECT_EQ(Last(), "autosave 0 0 1");
    EXPECT_TRUE(manager->IsAutosaveSuspended());
    manager->OnCardRemoved();
    EXPECT_FALSE(manager->IsAutosaveSuspended());
    EXPECT_EQ(manager->GetLastResult(), 3);
    manager->BootupCheck();
    Frames(2);
    EXPECT_EQ(Last(), "boot 0 65536 0 0");
}

// Both delete messages are answered automatically, so plain frames reach the end. Deleting the
// entry that the profile file names also puts its records back to their defaults, once.
TEST_F(MemcardManagerTest, DeletingTheCurrentProfileDefaultsItsRecords) {
    manager->Save(profileFile, true);
    Frames();
    manager->SetMessageBits(1, Ostrel::kAutoDeleteConfirm | Ostrel::kAutoDeleteDone);
    manager->Delete(profileFile);
    Frames();
    EXPECT_EQ(Last(), "deleted ALIAS_Alias1");
    EXPECT_EQ(settings.defaults, 1);
    EXPECT_FALSE(std::filesystem::exists(tmp.Sub("ALIAS_Alias1")));
    // The do-not-default flag keeps them.
    manager->SetDoNotDefault(true);
    profileFile->DefaultAll();
    EXPECT_EQ(settings.defaults, 1);
    manager->Reset();
    EXPECT_FALSE(manager->GetDoNotDefault());
    EXPECT_EQ(iface->GetRegisteredScreen(), nullptr);
}

// The replay has to repeat the same requests and frame counts as the capture, so both runs go
// through one lambda. The recorded events then reach the screen in the same order while the
// library stays idle.
TEST_F(MemcardManagerTest, ACapturedSessionReplaysTheSameEvents) {
    const std::string capture = tmp.Sub("session.jlg");
    ASSERT_TRUE(Joylog::StartCapture(capture));
    auto session = [&] {
        manager->Save(profileFile, true);
        Frames(5);
        manager->FindAll(profileFile);
        Frames(2);
        // Set again after the search, so that the load asks for the entry just saved.
        profileFile->SetEntryName("Alias1");
        manager->Load(profileFile, true);
        Frames(5);
        manager->SetMonitor(1);
        manager->CheckCard();
        Frames(2);
    };
    session();
    ASSERT_TRUE(Joylog::Stop());
    const std::vector<std::string> live = screen.log;
    ASSERT_GE(live.size(), 5u);

    TempFolder other;
    // The new root is empty, so a load that went to the disk would fail and change the log.
    manager->GetLibrary()->SetRoot(other.Path());
    screen.log.clear();
    settings.i = 0;
    ASSERT_TRUE(Joylog::StartReplay(capture));
    session();
    Joylog::Stop();
    EXPECT_EQ(screen.log, live);
    EXPECT_TRUE(std::filesystem::is_empty(other.Path())); // no disk access
    EXPECT_FALSE(manager->GetLibrary()->IsBusy());        // no library call
    EXPECT_EQ(settings.i, 0);                             // nothing was read from disk
}

TEST_F(MemcardManagerTest, GameNameIsCutToTheLibrarysLength) {
    EXPECT_EQ(manager->NameLength(), 15);
    EXPECT_EQ(manager->GetGameName()[0], 0); // no title text installed
}

// --- interface, data layer and tasks ----------------------------------------

TEST_F(MemcardManagerTest, InterfaceAnswers) {
    // A kind is found from a whole prefix in either case, even with nothing after it; part of one,
    // such as CAR, gives -2. The number of kinds stays 3 although only two have a file object.
    EXPECT_EQ(iface->GetFile(0), profileFile);
    EXPECT_EQ(iface->GetFile(1), careerFile);
    EXPECT_EQ(iface->GetFile(3), nullptr);
    EXPECT_EQ(iface->FindKindOfEntry("career_x"), 1);
    EXPECT_EQ(iface->FindKindOfEntry("ALIAS_"), 0);
    EXPECT_EQ(iface->FindKindOfEntry("SHADOW_x"), -2); // no ghost file object here
    EXPECT_EQ(iface->FindKindOfEntry("CAR"), -2);
    EXPECT_EQ(iface->GetCurrentGameVersion(), 1);
    EXPECT_TRUE(iface->IsGameVersionValid(1));
    EXPECT_FALSE(iface->IsGameVersionValid(2));
    EXPECT_EQ(iface->ActiveMemcardStateType(), 3);
    EXPECT_EQ(iface->RegionValue(), 4);
    EXPECT_EQ(iface->GetNumFileKinds(), 3);
}

// The reads in the table depend on the writes before it: 19000 gives back the 42 kept in stat 12,
// and 19009 the checksum. An id may be readable yet refuse a write, as 19010 does, or take a write
// yet give no value, as 19015 does.
TEST_F(MemcardManagerTest, DataLayerServesTheMemcardIds) {
    DALManager& dal = DALManager::Get();
    CreateFECareer();
    GetFEStats()->SetStat(12, 0.0f);
    EXPECT_TRUE(dal.SetInt(19000, 42, -1, -1, -1));
    EXPECT_EQ(GetFEStats()->GetStat(12), 42.0f);
    EXPECT_TRUE(dal.SetInt(19009, 19009, -1, -1, -1));
    EXPECT_EQ(manager->GetCarDbChecksum(), 19009);
    EXPECT_TRUE(dal.SetInt(19015, 16, -1, -1, -1)); // one service step
    EXPECT_FALSE(dal.SetInt(19010, 1, -1, -1, -1));
    const struct {
        DALDataId id;
        int a;
        bool answered;
        int value;
    } cases[] = {
        {19000, -1, true, 42},    {19001, -1, true, 0},  {19002, -1, true, 0},  {19003, -1, true, 0},
        {19004, -1, true, 0},     {19006, -1, false, 0}, {19007, -1, true, 0},  {19008, -1, true, 0},
        {19009, -1, true, 19009}, {19010, -1, true, 1},  {19011, 2, true, 0},   {19011, 1, true, 1},
        {19012, -1, true, 0},     {19013, -1, true, 1},  {19015, -1, false, 0}, {19016, -1, false, 0}};
    for (const auto& c : cases) {
        // None of the expected values is -7, so an id that claims to answer but stores nothing is
        // caught.
        int v = -7;
        EXPECT_EQ(dal.GetInt(c.id, &v, c.a, -1, -1), c.answered) << c.id;
        if (c.answered) {
            EXPECT_EQ(v, c.value) << c.id;
        }
    }
    char text[8];
    EXPECT_FALSE(dal.GetString(19005, text, sizeof(text), -1, -1, -1));
    float f;
    EXPECT_FALSE(dal.GetFloat(19010, &f, -1, -1, -1));
    // The switch is static and outlives the fixture, so it is turned on again below for the tests
    // that follow.
    QRVMemcardInterface::SetSupportEnabled(false);
    int v = 0;
    EXPECT_FALSE(dal.GetInt(19010, &v, -1, -1, -1));
    QRVMemcardInterface::SetSupportEnabled(true);
    manager->SetCarDbChecksum(0);
}

// The car database's defaults build the starting garage (not an empty
// database) and, while the save layer holds no checksum, store the built
// database's; a checksum already held is kept.
TEST_F(MemcardManagerTest, CarDatabaseDefaultsBuildTheStartingGarageAndItsChecksum) {
    // Offers a single car and writes nothing when there is no room for it. Its first two keys must
    // reappear in the first slot of the database.
    struct OneCar : FECarDataSource {
        int ListDefaultCars(DefaultCar* rows, int max) override {
            if (max < 1) return 0;
            rows[0] = {0x501, 0x601, 0};
            return 1;
        }
    } source;
    SetFECarDataSource(&source);
    CreateUserProfiles();
    FEPlayerCarDB* db = GetPlayerCarDB();
    ASSERT_NE(db, nullptr);
    VehicleBinarySavableHelper vehicle;
    manager->SetCarDbChecksum(0);
    vehicle.SetDefaults(1);
    ASSERT_TRUE(db->mEntries[0].InUse());
    EXPECT_EQ(db->mEntries[0].mFrontendKey, 0x501u);
    EXPECT_EQ(db->mEntries[0].mVehicleKey, 0x601u);
    EXPECT_FALSE(db->mEntries[1].InUse());
    // Taken while the database was still marked as being built.
    db->mDefaultsInProgress = 1;
    // The flag is raised for this calculation so that it sees the same state as the one made while
    // the defaults were built.
    const int32_t expected = int32_t(db->ComputeChecksum());
    db->mDefaultsInProgress = 0;
    // A result of 0 could not be told from no checksum held.
    EXPECT_NE(expected, 0);
    EXPECT_EQ(manager->GetCarDbChecksum(), expected);

    manager->SetCarDbChecksum(77);
    vehicle.SetDefaults(1);
    EXPECT_EQ(manager->GetCarDbChecksum(), 77);
    EXPECT_TRUE(db->mEntries[0].InUse());
    // The source is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    SetFECarDataSource(nullptr);
    manager->SetCarDbChecksum(0);
}

// A screen that does not finish holds the running task, and those behind it wait; each FinishTask
// ends the running one and lets the next reach the screen.
TEST_F(MemcardManagerTest, TasksWithoutAScreenFinishAtOnce) {
    iface->RegisterScreen(nullptr);
    auto* queue = static_cast<DALMemcardTaskInterface*>(DALManager::Get().GetSubLayer(20));
    manager->OnRetry(4);
    manager->OnFailed(1, 9);
    EXPECT_TRUE(queue->Queue().empty());
    // With a screen that does not finish, tasks wait in order.
    screen.finish = false;
    iface->RegisterScreen(&screen);
    manager->OnRetry(4);
    manager->OnFailed(1, 9);
    EXPECT_EQ(screen.log, std::vector<std::string>{"retry 4"});
    QRVMemcardInterface::FinishTask();
    EXPECT_EQ(Last(), "failed 1 9");
    QRVMemcardInterface::FinishTask();
    EXPECT_TRUE(queue->Queue().empty());
}

// The texts are overwritten with others of the same length, so a task that had kept the callers'
// pointers would now read the x's.
TEST(OnShowMessageTask, OwnsCopiesOfItsTexts) {
    std::u16string title = u"Title", b0 = u"One", b1 = u"Two", b2 = u"Three";
    const char16_t* buttons[] = {b0.c_str(), b1.c_str(), b2.c_str()};
    OnShowMessageTask task(title.c_str(), 3, buttons);
    title.assign(u"xxxxx");
    b0.assign(u"xxx"), b1.assign(u"xxx"), b2.assign(u"xxxxx");
    ASSERT_EQ(task.mMessage.count, 3);
    EXPECT_EQ(testing::Narrow(task.mMessage.title), "Title");
    EXPECT_EQ(testing::Narrow(task.mMessage.buttons[2]), "Three");
    // A count from outside beyond the library's four, without texts.
    OnShowMessageTask odd(nullptr, 1000, nullptr);
    // 1000 is cut to 4, so index 3 is the last button, and without a text it reads as empty.
    EXPECT_EQ(odd.mMessage.count, 4);
    EXPECT_EQ(testing::Narrow(odd.mMessage.buttons[3]), "");
}

} // namespace
} // namespace QZ::Memcard
