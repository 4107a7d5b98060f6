#pragma once
// The PC's searches for old saves: the memory-card manager's three
// other-folder searches each count the entries of one folder, looked for
// under the local application data folder and under the documents folder.
// The first folder is named by the language text of old saves, the other
// two by settings ("OldSaveFolder1" and "OldSaveFolder2" under the game's
// settings key), which name the saves folders of earlier games and are
// empty, so count nothing, unless set.
#include "save/MemcardManager.h"

#include <string>

namespace platform::settings {
class ISettingsStore;
}

struct OldSaveFolders {
    std::string localData;
    std::string documents;
    std::string names[3]; // searches 2, 4 and 5 of the manager

    // Entries in the folder of one search (0-2) under both base folders.
    int Count(int search) const;
};

// The folder names: the language text, then the two settings (absent
// settings leave the names empty).
void ReadOldSaveFolderNames(OldSaveFolders& folders, const char* languageText,
                            platform::settings::ISettingsStore* settings, const char* settingsKey);

class PCMemcardManager : public QZ::Memcard::MemcardManager {
public:
    void SetOldSaveFolders(OldSaveFolders folders) { mFolders = std::move(folders); }
    const OldSaveFolders& GetOldSaveFolders() const { return mFolders; }

    void OtherFolderSearch2() override { Search(0); }
    void OtherFolderSearch4() override { Search(1); }
    void OtherFolderSearch5() override { Search(2); }

private:
    // The count goes to the manager as the found entries of the current
    // search (the front end has set the other-folder flag, so they are only
    // counted), then the search is done.
    void Search(int which);
    OldSaveFolders mFolders;
};
