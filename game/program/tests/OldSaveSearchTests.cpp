#include "game/program/OldSaveSearch.h"

#include "frontend/dal/DALManager.h"
#include "game/events/EventSys.h"
#include "platform/settings/MemorySettingsStore.h"
#include "save/MemcardFiles.h"
#include "save/QRVMemcardInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace QZ::Memcard;
constexpr const char* kKey = "Software\\Tarmac";

class OldSaveSearch : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("tarmac-old-saves-" + std::to_string(getpid()));
        fs::remove_all(base);
        File("local/Old Game/one");
        File("local/Old Game/two");
        File("docs/Old Game/three");
        File("docs/Sibling/four");
        folders.localData = (base / "local").string();
        folders.documents = (base / "docs").string();
    }
    void TearDown() override { fs::remove_all(base); }
    void File(const std::string& path) {
        fs::create_directories((base / path).parent_path());
        std::ofstream(base / path) << "save";
    }
    fs::path base;
    OldSaveFolders folders;
};

// The three folders: the language text's, then the two settings; each is
// counted under both base folders, an unset name counts nothing.
TEST_F(OldSaveSearch, EachSearchCountsItsFolderUnderBothBases) {
    platform::settings::MemorySettingsStore store;
    const platform::settings::Key key = store.CreateKey(kKey);
    ASSERT_NE(key, platform::settings::kNoKey);
    ASSERT_TRUE(store.SetString(key, "OldSaveFolder1", "Sibling"));
    store.CloseKey(key);
    ReadOldSaveFolderNames(folders, "Old Game", &store, kKey);
    EXPECT_EQ(folders.names[0], "Old Game");
    EXPECT_EQ(folders.names[1], "Sibling");
    EXPECT_EQ(folders.names[2], "");
    EXPECT_EQ(folders.Count(0), 3);
    EXPECT_EQ(folders.Count(1), 1);
    EXPECT_EQ(folders.Count(2), 0);
    EXPECT_EQ(folders.Count(3), 0);

    OldSaveFolders unset = folders;
    ReadOldSaveFolderNames(unset, nullptr, nullptr, kKey);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(unset.Count(i), 0) << "without a text or settings every name is empty";
}

// The manager's searches hand the counts over as the found entries of the
// current search, as the old-save flow reads them (the first search runs the
// second, the third the fourth).
TEST_F(OldSaveSearch, TheManagersSearchesReportTheCounts) {
    folders.names[0] = "Old Game";
    folders.names[1] = "Sibling";
    DALManager::Get().Init(); // the interface's reports go through its task queue
    auto manager = std::make_unique<PCMemcardManager>();
    MemcardFileSet files = CreateMemcardFiles();
    auto* iface = new QRVMemcardInterface(std::move(files.profile), std::move(files.career), std::move(files.ghost));
    manager->Init(iface, {}); // the manager owns the interface
    manager->SetOldSaveFolders(folders);
    iface->SetOtherFolderFlag(true);
    struct Row {
        void (PCMemcardManager::*search)();
        int found;
    } rows[] = {{&PCMemcardManager::OtherFolderSearch1, 3},
                {&PCMemcardManager::OtherFolderSearch2, 3},
                {&PCMemcardManager::OtherFolderSearch3, 1},
                {&PCMemcardManager::OtherFolderSearch4, 1},
                {&PCMemcardManager::OtherFolderSearch5, 0}};
    for (const Row& r : rows) {
        ((*manager).*r.search)();
        EventSys::PumpGeneralQueue();
        EXPECT_EQ(manager->GetEntryCount(), r.found);
        EXPECT_EQ(manager->GetLastResult(), 0);
    }
    manager.reset();
    EventSys::PumpGeneralQueue();
}

} // namespace
