#pragma once
#include "platform/fs/Status.h"

#include <string>

namespace platform::fs {

// The user's folders the program keeps files in.
enum class FolderKind {
    Documents, // saved games: the user-dirs documents folder, else $HOME/Documents
    LocalData, // local application data: $XDG_DATA_HOME, else $HOME/.local/share
    Config,    // settings: $XDG_CONFIG_HOME/tarmac, else $HOME/.config/tarmac
    Cache,     // $XDG_CACHE_HOME/tarmac, else $HOME/.cache/tarmac
};

// Where each kind of folder lives: from the XDG base directories of the
// environment (read when asked, so a changed environment is seen), or fixed
// folders a headless run or a test sets.
class Folders {
public:
    static Folders FromEnvironment();
    static Folders Fixed(std::string documents, std::string localData, std::string config, std::string cache);

    // The native path of a folder. With `create`, missing folders on the way
    // are made (readable by the owner only, as the XDG rules ask).
    Status Get(FolderKind kind, bool create, std::string& out) const;

private:
    bool fixed_ = false;
    std::string paths_[4];
};

// Makes a folder and any missing parents.
Status CreateFolders(const std::string& nativePath, unsigned mode = 0700);

// The program's first check of its data folder ("" means the current
// folder). False, with a message naming the folder, when it is missing, is
// not a folder or cannot be read.
bool CheckDataFolder(const std::string& folder, std::string& message);

// The long form of a path: succeeds (giving the path unchanged) when the path
// exists. Short names do not exist on this platform.
bool LongPathName(const std::string& path, std::string& out);
// The current folder followed by "/".
bool CurrentDirectory(std::string& out);

} // namespace platform::fs
