// The profile and career files with their real records, saved and loaded
// through the manager and the save-device library on a temporary root: what
// a career keeps across a save, what a damaged or unwritable file does to
// the game's values and to the file, the chunk order of a profile, and the
// bounds every stored count meets.
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "game/main/StartupOptions.h"
#include "gameplay/RaceProgressTable.h"
#include "input/ControllerConfig.h"
#include "input/dinput/InputLayer.h"
#include "platform/fs/Root.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/input/ScriptedInput.h"
#include "platform/settings/MemorySettingsStore.h"
#include "save/MemcardFiles.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/records/CareerRecords.h"
#include "save/records/ProfileRecords.h"
#include "save/tests/support/SaveTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace QZ::Memcard {
namespace {

using platform::fs::testing::TempFolder;
using testing::EnvelopeIsSound;
using testing::RecordingScreen;
using testing::ScopedRecordLists;

std::map<uint32_t, std::string>& Texts() {
    static std::map<uint32_t, std::string> texts;
    return texts;
}

const char* Text(uint32_t key) {
    auto it = Texts().find(key);
    return it == Texts().end() ? nullptr : it->second.c_str();
}

uint32_t Hash(const char* text) {
    uint32_t h = 0xFFFFFFFFu;
    for (; *text; ++text)
        h = h * 33 + static_cast<unsigned char>(*text);
    return h;
}

class SavedRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        RaceProgressTable::Install(&races);
        RegisterProfileRecords();
        RegisterCareerRecords();
        MemcardFrontEndHooks hooks;
        hooks.localizedText = &Text;
        hooks.profileName = &CurrentProfileName;
        hooks.careerName = &CurrentCareerName;
        QRVMemcardInterface::SetHooks(hooks);
        MemcardFileSet files = CreateMemcardFiles();
        profile = files.profile.get();
        career = static_cast<MemcardCareer*>(files.career.get());
        iface = new QRVMemcardInterface(std::move(files.profile), std::move(files.career),
                                        std::move(files.ghost));
        manager = std::make_unique<MemcardManager>();
        manager->Init(iface, {{5, "OK"}, {3, "No"}, {4, "Yes"}});
        manager->GetLibrary()->SetRoot(tmp.Path());
        iface->RegisterScreen(&screen);
        for (IMemcardSavable* r : RegisteredSavables(kFileKindCareer))
            r->SetDefaults(kFileKindCareer);
        GetUserProfile(0)->SetName("Bob");
        SetCurrentCareerName("01");
    }
    void TearDown() override {
        manager.reset();
        RaceProgressTable::Install(nullptr);
        QRVMemcardInterface::SetHooks({});
    }
    // Runs frames, answering every notice the library shows with its first
    // option.
    void Settle() {
        for (int i = 0; i < 30; ++i) {
            manager->Update(16);
            if (!screen.log.empty() && screen.log.back().rfind("show", 0) == 0) {
                shown.push_back(screen.log.back());
                manager->AnswerMessage(1);
            }
        }
    }
    std::string Last() const { return screen.log.empty() ? "" : screen.log.back(); }
    FECareer& Career() { return *GetFECareer(); }

    RaceProgressTable races{4};
    ScopedRecordLists lists;
    TempFolder tmp;
    RecordingScreen screen;
    std::vector<std::string> shown;
    IMemcardFile* profile = nullptr;
    MemcardCareer* career = nullptr;
    QRVMemcardInterface* iface = nullptr;
    std::unique_ptr<MemcardManager> manager;
};

TEST_F(SavedRecordTest, CareerProgressComesBackFromItsFile) {
    Career().mCash = 48250;
    Career().mFlags = 0x401;
    Career().mHubCars[0] = 7;
    Career().mTables[0].mHandles[2][0] = 11;
    Career().mTables[1].mHandles[3][1] = 12; // only bank 0, variant 0 is kept
    CareerMessages(Career())[5] = {5, 1, 300};
    GetFEStats()->SetStat(12, 3.5f);
    UnlockSystem::Get()->Unlock(0xABCD);
    GetFEMarkerManager()->AddMarker(16);
    manager->Save(career, true);
    Settle();
    ASSERT_EQ(Last(), "saved CAREER_01");
    const std::string file = tmp.Read("CAREER_01/CAREER_01");
    ASSERT_EQ(file.size(), 28u + 28u + 747520u);
    EXPECT_TRUE(EnvelopeIsSound(file, 28, 747520));

    for (IMemcardSavable* r : RegisteredSavables(kFileKindCareer))
        r->SetDefaults(kFileKindCareer);
    SetCurrentCareerName("01");
    ASSERT_EQ(Career().mCash, 0);
    manager->Load(career, true);
    Settle();
    EXPECT_EQ(Last(), "loaded CAREER_01");
    EXPECT_TRUE(career->IsLoaded());
    EXPECT_TRUE(career->IsInSync());
    EXPECT_EQ(Career().mCash, 48250);
    EXPECT_EQ(Career().mFlags, 0x401u);
    EXPECT_EQ(Career().mHubCars[0], 7);
    EXPECT_EQ(Career().mTables[0].mHandles[2][0], 11);
    EXPECT_EQ(Career().mTables[1].mHandles[3][1], -1);
    EXPECT_EQ(CareerMessages(Career())[5].value, 300);
    EXPECT_STREQ(CurrentCareerName(), "01");
    EXPECT_EQ(GetFEStats()->GetStat(12), 3.5f);
    EXPECT_TRUE(UnlockSystem::Get()->IsUnlocked(0xABCD));
    EXPECT_EQ(GetFEMarkerManager()->CountMarkersOfType(16), 1);
}

// A defaulted career (a new career file) holds the starting money, and
// 10,000 more with the start-up option for it.
TEST_F(SavedRecordTest, ADefaultedCareerHoldsTheStartingMoney) {
    const int32_t starting = StartingCareerMoney();
    const bool extra = TheStartupOptionDefaults.extraStartingMoney;
    const struct {
        int32_t starting;
        bool extra;
        int32_t cash;
    } cases[] = {{0, false, 0}, {10000, false, 10000}, {10000, true, 20000}, {2500, true, 12500}};
    for (const auto& c : cases) {
        SetStartingCareerMoney(c.starting);
        TheStartupOptionDefaults.extraStartingMoney = c.extra;
        Career().mCash = 77;
        for (IMemcardSavable* r : RegisteredSavables(kFileKindCareer))
            r->SetDefaults(kFileKindCareer);
        EXPECT_EQ(Career().mCash, c.cash) << c.starting << (c.extra ? " with the option" : "");
    }
    SetStartingCareerMoney(starting);
    TheStartupOptionDefaults.extraStartingMoney = extra;
}

TEST_F(SavedRecordTest, ThePresetCarsOptionFillsEveryModeSlotOfANewCareer) {
    auto defaults = [] {
        for (IMemcardSavable* r : RegisteredSavables(kFileKindCareer))
            r->SetDefaults(kFileKindCareer);
    };
    defaults();
    EXPECT_EQ(Career().mHubCars[0], -1);
    EXPECT_EQ(Career().GetModeSlotValue(1, 1, 4), -1);
    SetPresetCareerCars(true);
    defaults();
    SetPresetCareerCars(false);
    const char* const cars[] = {"350ZFPGREEN", "350ZFPGREENDRIFT", "COBALTFPBLUE", "COBALTFPBLUE",
                                "COBALTFPBLUE"};
    for (int bank = 0; bank < 2; ++bank) {
        for (int mode = 0; mode < 5; ++mode)
            for (int variant = 0; variant < 2; ++variant)
                EXPECT_EQ(uint32_t(Career().GetModeSlotValue(variant, bank, mode)), StringHash(cars[mode]))
                    << bank << " " << mode << " " << variant;
        EXPECT_EQ(Career().GetBankByte(0, bank), 0);
        EXPECT_EQ(Career().GetBankByte(1, bank), 0);
    }
    EXPECT_EQ(uint32_t(Career().mHubCars[0]), StringHash("350ZFPGREEN"));
}

TEST_F(SavedRecordTest, ADamagedCareerIsRefusedAndTheGameKeepsItsValues) {
    Career().mCash = 1000;
    manager->Save(career, true);
    Settle();
    std::string file = tmp.Read("CAREER_01/CAREER_01");
    file[28 + 28 + 900] ^= 0x10; // one data byte
    tmp.Write("CAREER_01/CAREER_01", file);
    Career().mCash = 2500; // the progress since
    manager->Load(career, false);
    Settle();
    EXPECT_EQ(Last(), "failed 1 8");
    EXPECT_FALSE(shown.empty()); // the library's message was put up
    EXPECT_EQ(Career().mCash, 2500);
    EXPECT_FALSE(career->IsLoaded());
    EXPECT_EQ(tmp.Read("CAREER_01/CAREER_01"), file); // the file is left as it was
}

TEST_F(SavedRecordTest, ACareerSaveThatCannotBeWrittenLeavesTheOldFile) {
    Career().mCash = 1000;
    manager->Save(career, true);
    Settle();
    const std::string good = tmp.Read("CAREER_01/CAREER_01");
    platform::fs::Faults faults;
    faults.writeFault = platform::fs::WriteFaults::Kind::NoSpace;
    faults.writeFaultAt = 4096;
    manager->GetLibrary()->GetRootFiles()->SetFaults(faults);
    Career().mCash = 5000;
    manager->Save(career, true);
    Settle();
    EXPECT_EQ(Last().rfind("failed 1", 0), 0u) << Last();
    EXPECT_EQ(tmp.Read("CAREER_01/CAREER_01"), good);
}

TEST_F(SavedRecordTest, AProfileKeepsItsChunksInRegistrationOrder) {
    ::OnlineUserProfile& account = GetOnlineUserProfile();
    account.Reset();
    std::strcpy(account.mAccountName, "racer");
    std::strcpy(account.mPassword, "hunter2secret");
    account.mRememberAccount = 1;
    platform::settings::MemorySettingsStore store;
    SetOnlineLoginStore(&store);
    // What the settings hold of the remembered login ("-" for nothing).
    auto stored = [&](const char* value) {
        const platform::settings::Key key =
            store.OpenKey(OnlineUserProfileSavable::kSettingsKey, platform::settings::Access::Read);
        std::string text = "-";
        if (key != platform::settings::kNoKey && !store.QueryString(key, value, text)) text = "-";
        store.CloseKey(key);
        return text;
    };
    // The service's token for the account is kept as soon as it comes.
    SetRememberedLoginToken("TOKEN-42");
    EXPECT_EQ("TOKEN-42", stored(OnlineUserProfileSavable::kLoginTokenValue));
    GetSettings()->mGameplay.mAutoSave = 1;
    GetSettings()->mPlayers[2].mAids[0] = 2;
    manager->Save(profile, true);
    Settle();
    ASSERT_EQ(Last(), "saved ALIAS_Bob");
    const std::string file = tmp.Read("ALIAS_Bob/ALIAS_Bob");
    ASSERT_EQ(file.size(), 28u + 64u + 20480u);
    EXPECT_STREQ(file.c_str() + 28 + 20, "Bob");
    // Walk the chunk heads from the first one.
    const char* data = file.data() + 28 + 64;
    std::vector<uint32_t> ids;
    uint32_t at = 460;
    uint32_t root;
    std::memcpy(&root, data + 452, 4);
    while (at < 460 + root) {
        uint32_t id, length;
        std::memcpy(&id, data + at, 4);
        std::memcpy(&length, data + at + 4, 4);
        ids.push_back(id);
        at += 12 + length;
    }
    std::vector<uint32_t> expected;
    for (const char* name :
         {"Jukebox", "VideoSettings", "ForceFeedbackSettings", "GameplaySettings", "AudioSettings",
          "PCControllerSettings", "PlayerSettings0", "PlayerSettings1", "PlayerSettings2", "PlayerSettings3",
          "UserProfile", "OnlineUserProfile", "ProfileStats"})
        expected.push_back(Hash(name));
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(file.find("hunter2secret"), std::string::npos); // the password never reaches the file
    EXPECT_NE(file.find("racer"), std::string::npos);

    GetSettings()->mGameplay.mAutoSave = 0;
    GetSettings()->mPlayers[2].mAids[0] = 0;
    GetUserProfile(0)->SetName("Someone");
    profile->SetEntryName("Bob");
    manager->Load(profile, true);
    Settle();
    EXPECT_EQ(Last(), "loaded ALIAS_Bob");
    EXPECT_STREQ(CurrentProfileName(), "Bob");
    EXPECT_EQ(GetSettings()->mGameplay.mAutoSave, 1);
    EXPECT_EQ(GetSettings()->mPlayers[2].mAids[0], 2);
    // Remembered: the token comes back from the settings store; the password
    // is kept nowhere.
    EXPECT_EQ("-", stored(OnlineUserProfileSavable::kPasswordValue));
    const platform::settings::Key key = store.CreateKey(OnlineUserProfileSavable::kSettingsKey);
    ASSERT_TRUE(store.SetString(key, OnlineUserProfileSavable::kLoginTokenValue, "TOKEN-43"));
    store.CloseKey(key);
    manager->Load(profile, true);
    Settle();
    EXPECT_STREQ(GetRememberedLoginToken(), "TOKEN-43");
    EXPECT_STREQ(account.mPassword, "");
    // Not remembered: the store drops it at the next save.
    account.mRememberAccount = 0;
    manager->Save(profile, true);
    Settle();
    EXPECT_EQ("-", stored(OnlineUserProfileSavable::kLoginTokenValue));
    account.mRememberAccount = 1;
    manager->Load(profile, true);
    Settle();
    EXPECT_STREQ(GetRememberedLoginToken(), "");
    SetOnlineLoginStore(nullptr);
    SetRememberedLoginToken("");
}

// A settings file from before kept the remembered password itself: it is
// read once, serves the next automatic login from memory, and the file is
// written again without it at once; the token that login brings is kept.
TEST_F(SavedRecordTest, ARememberedPasswordFromBeforeIsReadOnceAndReplacedByTheToken) {
    ::OnlineUserProfile& account = GetOnlineUserProfile();
    account.Reset();
    std::strcpy(account.mAccountName, "racer");
    account.mRememberAccount = 1;
    manager->Save(profile, true);
    Settle();
    platform::settings::MemorySettingsStore store;
    const platform::settings::Key key = store.CreateKey(OnlineUserProfileSavable::kSettingsKey);
    ASSERT_TRUE(store.SetString(key, OnlineUserProfileSavable::kPasswordValue, "hunter2secret"));
    store.CloseKey(key);
    SetOnlineLoginStore(&store);
    auto stored = [&](const char* value) {
        const platform::settings::Key k =
            store.OpenKey(OnlineUserProfileSavable::kSettingsKey, platform::settings::Access::Read);
        std::string text = "-";
        if (!store.QueryString(k, value, text)) text = "-";
        store.CloseKey(k);
        return text;
    };
    manager->Load(profile, true);
    Settle();
    EXPECT_STREQ(account.mPassword, "hunter2secret");
    EXPECT_EQ("-", stored(OnlineUserProfileSavable::kPasswordValue)) << "gone from the settings at once";
    SetRememberedLoginToken("TOKEN-7");
    EXPECT_EQ("TOKEN-7", stored(OnlineUserProfileSavable::kLoginTokenValue));
    // The start after: the token, and no password anywhere.
    manager->Load(profile, true);
    Settle();
    EXPECT_STREQ(account.mPassword, "");
    EXPECT_STREQ(GetRememberedLoginToken(), "TOKEN-7");
    SetOnlineLoginStore(nullptr);
    SetRememberedLoginToken("");
}

TEST_F(SavedRecordTest, ControllersAreStoredAsFarAsTheProfileHasRoom) {
    // Room after the keyboard rows in a profile with the other records.
    const uint64_t room = 20480 - 8000;
    const struct {
        int present;
        uint64_t room;
        int stored;
    } cases[] = {{0, room, 0}, {3, room, 3}, {8, room, 5}, {8, 0, 0}, {-1, room, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PCControllerSettingsSavable::ControllersThatFit(c.present, c.room), c.stored)
            << c.present << " " << c.room;
}

// Two present pads that report one id: the stored rows of that id are read
// once, into the first of them, and the controller stored after them is read
// in full. The layer numbers controllers as it enumerates them, so the twin
// is a device made after the enumeration, which starts the numbers afresh.
TEST_F(SavedRecordTest, TwoPadsWithOneIdTakeTheirStoredRowsOnce) {
    namespace CC = ControllerConfig;
    platform::input::ScriptedInput input;
    SetInputLayerPlatform(&input, &input);
    // However the test ends: the layer goes, and a fresh enumeration numbers
    // the controllers from 0 again (the twin moved the count on).
    struct Cleanup {
        ~Cleanup() {
            CC::Close();
            while (InputLayerManager* layer = InputLayerManager::Instance())
                layer->Release();
            CC::Open();
            CC::Close();
            SetInputLayerPlatform(nullptr, nullptr);
        }
    } cleanup;
    input.AddKeyboard();
    input.AddController("Pad A");
    const uint32_t padB = input.AddController("Pad B");
    CC::Open();
    InputLayerManager* layer = CC::GetLayer();
    ASSERT_NE(layer, nullptr);
    // The test's reference keeps the layer, and so the twin, over the
    // reopening, which then lists all three.
    layer->AddRef();
    ASSERT_NE(InputLayerDevice::Create(layer, {platform::input::kDeviceGamepad, padB}), nullptr);
    CC::Close();
    CC::Open();
    ASSERT_EQ(CC::GetGameControllerCount(), 3);
    ASSERT_EQ(CC::GetController(0)->GetId(), CC::GetController(2)->GetId());
    ASSERT_NE(CC::GetController(0)->GetId(), CC::GetController(1)->GetId());
    const auto binding = [](int pad) { return CC::GetBinding(CC::kDeviceController, 0, true, pad); };
    for (int pad = 0; pad < 3; ++pad)
        *binding(pad) = ControllerBinding{ControllerBinding::kButton, pad, 10 + pad};
    manager->Save(profile, true);
    Settle();
    ASSERT_EQ(Last(), "saved ALIAS_Bob");
    for (int pad = 0; pad < 3; ++pad)
        *binding(pad) = ControllerBinding{};
    manager->Load(profile, true);
    Settle();
    EXPECT_EQ(Last(), "loaded ALIAS_Bob");
    const struct {
        int32_t type, key, code;
    } expected[3] = {{ControllerBinding::kButton, 0, 10}, {ControllerBinding::kButton, 1, 11}, {0, 0, 0}};
    for (int pad = 0; pad < 3; ++pad) {
        EXPECT_EQ(binding(pad)->type, expected[pad].type) << pad;
        EXPECT_EQ(binding(pad)->key, expected[pad].key) << pad;
        EXPECT_EQ(binding(pad)->code, expected[pad].code) << pad;
    }
}

// A career block whose counts are edited after writing, then loaded again.
class CareerCountTest : public SavedRecordTest {
protected:
    // The career file's data block with the value record `index` of the
    // named chunk set to `value`.
    std::string WithValue(const char* chunk, int index, int32_t value) {
        std::string file = good;
        char* data = file.data() + 56;
        uint32_t at = 460;
        while (at + 12 <= 747520) {
            uint32_t id, length;
            std::memcpy(&id, data + at, 4);
            std::memcpy(&length, data + at + 4, 4);
            if (id == Hash(chunk)) {
                const uint32_t value_at = ((at + 12 + 15) & ~15u) + 16u * static_cast<uint32_t>(index) + 12;
                std::memcpy(data + value_at, &value, 4);
                break;
            }
            at += 12 + length;
        }
        return file;
    }
    // Stores the file again with sound checksums, then loads it.
    bool LoadEdited(const std::string& file) {
        tmp.Write("CAREER_01/CAREER_01", testing::MakeSaveFile(file.substr(28, 28), file.substr(56)));
        manager->Load(career, true);
        Settle();
        return gMemcardLoadAborted == 0;
    }
    std::string good;
};

TEST_F(CareerCountTest, StoredCountsBeyondTheirTablesFailTheLoad) {
    GetFEMarkerManager()->AddMarker(3);
    UnlockSystem::Get()->Unlock(5);
    manager->Save(career, true);
    Settle();
    ASSERT_EQ(Last(), "saved CAREER_01");
    good = tmp.Read("CAREER_01/CAREER_01");
    ASSERT_TRUE(LoadEdited(good));
    // The message count is the career record's 34th 16-byte slot (its five
    // floats take two each); the unlock and marker counts the first of theirs.
    const struct {
        const char* what;
        const char* chunk;
        int index;
        int32_t value;
    } cases[] = {{"151 messages", "FECareer", 33, 151},
                 {"1,001 unlocks", "UnlockSystem", 0, 1001},
                 {"a marker count past the chunk", "MarkerSystem", 0, 0x7FFFFFFF},
                 {"five stats", "CareerStats", 0, 5},
                 {"six race days", "CustomRaceDayMemcard", 1, 6}};
    for (const auto& c : cases) {
        EXPECT_FALSE(LoadEdited(WithValue(c.chunk, c.index, c.value))) << c.what;
        EXPECT_EQ(Last(), "loaded CAREER_01") << c.what;
    }
    EXPECT_TRUE(LoadEdited(WithValue("FECareer", 33, 150)));
}

} // namespace
} // namespace QZ::Memcard

namespace QZ::Memcard {
namespace {

TEST_F(SavedRecordTest, MarkersAndUnlocksKeepTheirLimits) {
    UnlockSystem& unlocks = *UnlockSystem::Get();
    unlocks.SetDefaults(1);
    EXPECT_FALSE(unlocks.Unlock(0));
    EXPECT_TRUE(unlocks.Unlock(9));
    EXPECT_FALSE(unlocks.Unlock(9));
    for (uint32_t key = 100; unlocks.Count() < UnlockSystem::kCapacity; ++key)
        unlocks.Unlock(key);
    EXPECT_FALSE(unlocks.Unlock(5000)); // the table is full

    FEMarkerManager& markers = *GetFEMarkerManager();
    markers.Clear();
    const int32_t cash = GetFECareer()->mCash;
    RedeemMarker(12, 500, 0, 0); // money
    EXPECT_EQ(GetFECareer()->mCash, cash + 500);
    RedeemMarker(3, 0x77777, 0, 0);                         // an unlock
    EXPECT_FALSE(UnlockSystem::Get()->IsUnlocked(0x77777)); // the table was full
    unlocks.SetDefaults(1);
    RedeemMarker(3, 0x77777, 0, 0);
    EXPECT_TRUE(unlocks.IsUnlocked(0x77777));
    for (int i = 0; i < 25; ++i)
        RedeemMarker(16, 0, 0, 0);
    EXPECT_EQ(markers.CountMarkersOfType(16), 25);
    RedeemMarker(16, 0, 0, 0); // more than 24 owned: nothing more
    EXPECT_EQ(markers.CountMarkersOfType(16), 25);
    RedeemMarker(30, 0, 0, 0);
    EXPECT_EQ(markers.CountMarkersOfType(30), 1);
    // Types that give something else are not kept as markers.
    for (int32_t type : {3, 11, 12, 18, 19})
        EXPECT_EQ(markers.CountMarkersOfType(type), 0) << type;
}

TEST_F(SavedRecordTest, ACustomisableCarMarkerMakesACarFromTheOfferedOne) {
    FEPlayerCarDB& db = *GetPlayerCarDB();
    db.BuildDefaultCarList();
    for (FEPlayerCarEntry& e : db.mEntries)
        e.mHandle = -1;
    FEPlayerCarEntry& stock = db.mEntries[0];
    stock.mHandle = 77;
    stock.mVehicleKey = 0x1234;
    stock.mFlags = kCarFlagAllRaceModes;
    auto cars = [&db] {
        int n = 0;
        for (const FEPlayerCarEntry& e : db.mEntries)
            n += e.InUse() ? 1 : 0;
        return n;
    };
    RedeemMarker(19, 78, 2, 0); // no car 78: nothing
    EXPECT_EQ(cars(), 1);
    RedeemMarker(19, 77, 2, 0);
    ASSERT_EQ(cars(), 2);
    const FEPlayerCarEntry* made = nullptr;
    for (const FEPlayerCarEntry& e : db.mEntries)
        if (e.InUse() && e.mHandle != 77) made = &e;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mVehicleKey, 0x1234u);
    EXPECT_NE(made->mCustomization, FEPlayerCarEntry::kNoRecord);
    EXPECT_EQ(made->GetCarMode(), 2u);
}

TEST_F(SavedRecordTest, MarkedPartsAreKeptPerRewardMapAndClearedWithTheDefaults) {
    FEMarkerManager& markers = *GetFEMarkerManager();
    markers.Clear();
    const FEMarkerManager::Reward part{{4, 0xABCD, 1}};
    EXPECT_FALSE(markers.SetMarkerPart(0, 9, part)); // only maps 1 and 2 hold parts
    EXPECT_TRUE(markers.SetMarkerPart(1, 9, part));
    FEMarkerManager::Reward found{};
    EXPECT_TRUE(markers.FindMarkerPart(1, 9, &found));
    EXPECT_EQ(found.words[1], 0xABCDu);
    EXPECT_FALSE(markers.FindMarkerPart(2, 9, &found));
    EXPECT_FALSE(markers.FindMarkerPart(1, 10, &found));
    // A part marker whose key is not marked adds nothing and is not kept.
    RedeemMarker(18, 77, 10, 1);
    EXPECT_EQ(markers.CountMarkersOfType(18), 0);
    markers.Clear(); // the marker system's defaults
    EXPECT_FALSE(markers.FindMarkerPart(1, 9, &found));
}

} // namespace
} // namespace QZ::Memcard

namespace QZ::Memcard {
namespace {

TEST_F(SavedRecordTest, TheCareerHeaderGivesTheFileListItsDetails) {
    Texts()[kFrontEndHubKey] = "Front End";
    DALManager& dal = DALManager::Get();
    int value = -1;
    char text[16];
    // No header yet: the details are not answered.
    EXPECT_FALSE(dal.GetInt(19006, &value, -1, -1, -1));
    EXPECT_FALSE(dal.GetString(19005, text, sizeof(text), -1, -1, -1));
    manager->Save(career, true);
    Settle();
    ASSERT_EQ(Last(), "saved CAREER_01");
    const std::string file = tmp.Read("CAREER_01/CAREER_01");
    uint32_t hubKey = 0;
    int32_t progression = -1;
    std::memcpy(&progression, file.data() + 28 + 20, 4);
    std::memcpy(&hubKey, file.data() + 28 + 24, 4);
    EXPECT_EQ(progression, 0); // no career hub dominated
    EXPECT_EQ(hubKey, kFrontEndHubKey);
    EXPECT_FALSE(dal.GetInt(19006, &value, -1, -1, -1)); // a save drops its header

    // The file list's details: the header alone is read.
    Career().mCash = 5;
    career->SetSkipLoad(true);
    manager->Load(career, true);
    Settle();
    career->SetSkipLoad(false);
    EXPECT_EQ(Career().mCash, 5); // no record was read
    ASSERT_TRUE(dal.GetInt(19006, &value, -1, -1, -1));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(dal.GetString(19005, text, sizeof(text), -1, -1, -1));
    EXPECT_STREQ(text, "Front End");
    // A text that fills the buffer is copied without its terminator.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    ASSERT_TRUE(dal.GetString(19005, small, 4, -1, -1, -1));
    EXPECT_EQ(std::string(small, 5), "Fronx");
    Texts().erase(kFrontEndHubKey);
}

TEST_F(SavedRecordTest, AGhostWithoutANameOfItsOwnIsListedByItsTypeLabel) {
    Texts()[kShadowTypeLabelKey] = "Ghost";
    IMemcardFile* ghost = iface->GetGhostFile();
    ghost->BuildTypeLabel();
    const struct {
        const char* name;
        const char* listed;
    } cases[] = {{"", "Ghost"}, {"SF11", "Ghost SF11"}};
    for (const auto& c : cases) {
        ghost->SetEntryName(c.name);
        ghost->BuildSaveInfo();
        ASSERT_NE(ghost->GetSaveInfo(), nullptr);
        std::string listed;
        for (const char16_t* p = ghost->GetSaveInfo()->displayName; *p; ++p)
            listed += static_cast<char>(*p);
        EXPECT_EQ(listed, c.listed) << c.name;
    }
    // A saved ghost has no saved or in-sync state of its own.
    ghost->OnSaved();
    EXPECT_FALSE(ghost->IsSaved());
    EXPECT_FALSE(ghost->IsInSync());
    EXPECT_EQ(ghost->GetSaveInfo(), nullptr);
    Texts().erase(kShadowTypeLabelKey);
}

TEST_F(SavedRecordTest, TypeLabelsUnpackThroughTheLanguagesTable) {
    Texts()[kProfileTypeLabelKey] = "Profile";
    MemcardFrontEndHooks hooks = QRVMemcardInterface::Hooks();
    hooks.packedToWide = [](uint16_t* out, uint32_t count, const char* text) {
        if (count == 0 || std::strcmp(text, "Profile") != 0) return false;
        out[0] = 'P', out[1] = 0; // the table's own form of the text
        return true;
    };
    QRVMemcardInterface::SetHooks(hooks);
    profile->BuildTypeLabel();
    EXPECT_EQ(profile->TypeLabel()[0], u'P');
    EXPECT_EQ(profile->TypeLabel()[1], 0);
    // A text the table cannot unpack leaves the label empty.
    Texts()[kProfileTypeLabelKey] = "Other";
    profile->BuildTypeLabel();
    EXPECT_EQ(profile->TypeLabel()[0], 0);
    Texts().erase(kProfileTypeLabelKey);
}

} // namespace
} // namespace QZ::Memcard

namespace QZ::Memcard {
namespace {

TEST_F(SavedRecordTest, ALoadedProfileHandsItsAudioValueToTheSoundManager) {
    static std::vector<int32_t> handed;
    handed.clear();
    MemcardGameHooks hooks = GetMemcardGameHooks();
    hooks.audioOutputMode = [](int32_t value) { handed.push_back(value); };
    SetMemcardGameHooks(hooks);
    GetSettings()->mAudio.mOutputMode = 2;
    manager->Save(profile, true);
    Settle();
    ASSERT_EQ(Last(), "saved ALIAS_Bob");
    EXPECT_TRUE(handed.empty()); // a save hands nothing
    GetSettings()->mAudio.mOutputMode = 0;
    manager->Load(profile, true);
    Settle();
    EXPECT_EQ(handed, std::vector<int32_t>{2});
    EXPECT_EQ(GetSettings()->mAudio.mOutputMode, 2);
    hooks.audioOutputMode = nullptr;
    SetMemcardGameHooks(hooks);
}

} // namespace
} // namespace QZ::Memcard

namespace QZ::Memcard {
namespace {

TEST_F(SavedRecordTest, TheCareersSecondLineFillsItsFirstNumberFieldOnly) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {{"{0:d}% done", " - 0% done"},
                 {"%d%% %s", " - 0%% %s"},
                 {"Progress: {0:d} of 100 {0:d}", " - Progress: 0 of 100 {0:d}"},
                 {"A text far longer than the line can take", " - A text far longer than the l"}};
    for (const auto& c : cases) {
        Texts()[kCareerProgressTextKey] = c.text;
        char line[64];
        career->BuildDescription(line, sizeof(line));
        EXPECT_STREQ(line, c.line) << c.text;
    }
    Texts().erase(kCareerProgressTextKey);
}

} // namespace
} // namespace QZ::Memcard
