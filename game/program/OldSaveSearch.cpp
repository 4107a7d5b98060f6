/*
 * Counts old-save entries in folders named by a language text and two settings, and reports each
 * count to the memory-card manager as if the entries had been found one by one. The names have to
 * be in place before a search, which then runs from clear to done in a single call.
 */
#include "game/program/OldSaveSearch.h"

#include "frontend/screens/common/FEMemcardFolders.h"
#include "platform/settings/ISettingsStore.h"
#include "save/QRVMemcardInterface.h"
#include "save/device/Ostrel.h"

int OldSaveFolders::Count(int search) const {
    if (search < 0 || search > 2) return 0;
    const std::string& name = names[search];
    return FEMemcardFolders::CountOldSaves(localData, name) + FEMemcardFolders::CountOldSaves(documents, name);
}

void ReadOldSaveFolderNames(OldSaveFolders& folders, const char* languageText,
                            platform::settings::ISettingsStore* settings, const char* settingsKey) {
    folders.names[0] = languageText != nullptr ? languageText : "";
    folders.names[1].clear();
    folders.names[2].clear();
    // The last two names are cleared above, so these early returns leave no stale values.
    if (settings == nullptr || settingsKey == nullptr) return;
    const platform::settings::Key key = settings->OpenKey(settingsKey, platform::settings::Access::Read);
    if (key == platform::settings::kNoKey) return;
    settings->QueryString(key, "OldSaveFolder1", folders.names[1]);
    settings->QueryString(key, "OldSaveFolder2", folders.names[2]);
    settings->CloseKey(key);
}

void PCMemcardManager::Search(int which) {
    // While replaying, the recording holds the search's answers.
    if (GetInterface() != nullptr && GetInterface()->IsReplaying()) return;
    const int count = mFolders.Count(which);
    OnClearEntries();
    // One blank entry is reported count times, as only the number matters.
    Ostrel::EntryInfo info{};
    for (int i = 0; i < count; ++i)
        OnEntryFound(info);
    OnFindEntriesDone(0);
}
