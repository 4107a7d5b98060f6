/*
 * Checks how the user's folders are chosen, created and validated. The tests set HOME and the XDG
 * variables for a scope, build a Folders from them and compare the paths it returns, mostly below
 * a temporary folder. Other tests cover folders given directly, the messages for a bad data
 * folder, and the long-path and current-directory helpers. The variables must be set before
 * FromEnvironment is called.
 */
#include "platform/fs/Folders.h"

#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace platform::fs {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

// Follows symbolic links, and also gives false when the path is missing or cannot be examined.
bool IsDir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Folders, ChosenFromTheXdgEnvironment) {
    TempFolder tmp;
    const std::string home = tmp.Sub("home");
    const std::string xdg = tmp.Sub("xdg");
    struct Case {
        const char* name;
        const char* configHome; // null: unset
        const char* dataHome;
        const char* cacheHome;
        const char* userDirs; // the user-dirs file in the config base; null: none
        // The config and cache paths end in the program's own subfolder, while localData is the
        // bare data home.
        std::string documents, localData, config, cache;
    };
    // In the last row the documents entry is "$HOME/" itself, which switches the folder off, so
    // the default under home is expected instead of home.
    const Case cases[] = {
        {"defaults", nullptr, nullptr, nullptr, nullptr, home + "/Documents", home + "/.local/share",
         home + "/.config/tarmac", home + "/.cache/tarmac"},
        {"xdg homes", xdg.c_str(), "/XDG/data", "/XDG/cache", nullptr, home + "/Documents", "/XDG/data",
         xdg + "/tarmac", "/XDG/cache/tarmac"},
        {"relative values are ignored", "rel/config", "rel/data", "", nullptr, home + "/Documents",
         home + "/.local/share", home + "/.config/tarmac", home + "/.cache/tarmac"},
        {"user-dirs under $HOME", nullptr, nullptr, nullptr,
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         home + "/Dokumente", home + "/.local/share", home + "/.config/tarmac", home + "/.cache/tarmac"},
        {"user-dirs absolute, in XDG_CONFIG_HOME", xdg.c_str(), nullptr, nullptr,
         "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs", home + "/.local/share", xdg + "/tarmac",
         home + "/.cache/tarmac"},
        {"user-dirs switched off", nullptr, nullptr, nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/\"\n",
         home + "/Documents", home + "/.local/share", home + "/.config/tarmac", home + "/.cache/tarmac"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv homeEnv("HOME", home.c_str());
        ScopedEnv configEnv("XDG_CONFIG_HOME", c.configHome);
        ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHome);
        ScopedEnv cacheEnv("XDG_CACHE_HOME", c.cacheHome);
        // This compares pointers, not text. It works because the rows took xdg.c_str() from the
        // same unchanged string; "rel/config" is another pointer and leads to the default base
        // under home.
        const std::string userDirs =
            (c.configHome == xdg.c_str() ? xdg : home + "/.config") + "/user-dirs.dirs";
        // Write takes a path relative to the temporary folder, so the prefix and its slash are cut
        // off. The file is deleted at the end of the row so that a later row cannot pick it up.
        if (c.userDirs) tmp.Write(userDirs.substr(tmp.Path().size() + 1), c.userDirs);

        const Folders folders = Folders::FromEnvironment();
        const std::pair<FolderKind, std::string> expected[] = {{FolderKind::Documents, c.documents},
                                                               {FolderKind::LocalData, c.localData},
                                                               {FolderKind::Config, c.config},
                                                               {FolderKind::Cache, c.cache}};
        // With the create flag false the paths are compared as text, so rows such as "/XDG/data"
        // need no real folder.
        for (const auto& [kind, path] : expected) {
            std::string out;
            ASSERT_TRUE(folders.Get(kind, false, out));
            EXPECT_EQ(out, path);
        }
        ::unlink(userDirs.c_str());
    }
}

TEST(Folders, CreateFlagAndFixedFolders) {
    TempFolder tmp;
    {
        ScopedEnv homeEnv("HOME", tmp.Sub("home").c_str());
        ScopedEnv configEnv("XDG_CONFIG_HOME", nullptr);
        std::string out;
        // Asking without the flag must leave the disk alone; the same request with the flag then
        // makes the folder, including the missing parents on the way.
        ASSERT_TRUE(Folders::FromEnvironment().Get(FolderKind::Config, false, out));
        EXPECT_FALSE(IsDir(out));
        ASSERT_TRUE(Folders::FromEnvironment().Get(FolderKind::Config, true, out));
        EXPECT_TRUE(IsDir(out));
        EXPECT_EQ(out, tmp.Sub("home/.config/tarmac"));
    }
    {
        ScopedEnv homeEnv("HOME", nullptr);
        std::string out;
        // Without HOME there is no base for the documents folder, and the message has to name the
        // variable so that the user knows what to set.
        const Status st = Folders::FromEnvironment().Get(FolderKind::Documents, false, out);
        EXPECT_EQ(st.error, Error::NotFound);
        EXPECT_NE(st.message.find("HOME"), std::string::npos);
    }
    const Folders fixed = Folders::Fixed(tmp.Sub("docs"), tmp.Sub("local"), tmp.Sub("cfg"), "");
    std::string out;
    ASSERT_TRUE(fixed.Get(FolderKind::Documents, true, out));
    EXPECT_EQ(out, tmp.Sub("docs"));
    EXPECT_TRUE(IsDir(out));
    EXPECT_FALSE(fixed.Get(FolderKind::Cache, false, out));

    tmp.Write("file", "x");
    // The parent is a plain file. The kind expected here is NotAFolder, although ErrorFromErrno
    // maps ENOTDIR to NotFound.
    EXPECT_EQ(CreateFolders(tmp.Sub("file/below")).error, Error::NotAFolder);
}

TEST(DataFolder, MissingOrWrongFolderGivesAClearMessage) {
    TempFolder tmp;
    tmp.Write("plain.txt", "x");
    std::string message;
    EXPECT_TRUE(CheckDataFolder(tmp.Path(), message));
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(CheckDataFolder("", message)); // the current folder

    const std::pair<std::string, const char*> bad[] = {
        {tmp.Sub("no-data"), "data folder not found: "},
        {tmp.Sub("plain.txt"), "data folder is not a folder: "},
    };
    // The message still holds the previous row's text, so the exact comparison also shows that it
    // is replaced and not appended to.
    for (const auto& [folder, text] : bad) {
        EXPECT_FALSE(CheckDataFolder(folder, message));
        EXPECT_EQ(message, text + folder);
    }
}

TEST(Folders, LongPathAndCurrentDirectory) {
    TempFolder tmp;
    std::string out;
    EXPECT_TRUE(LongPathName(tmp.Path(), out));
    EXPECT_EQ(out, tmp.Path());
    EXPECT_FALSE(LongPathName(tmp.Sub("missing"), out));
    // This has to stop the test on failure, because back() on an empty string is undefined.
    ASSERT_TRUE(CurrentDirectory(out));
    EXPECT_EQ(out.back(), '/');
}

} // namespace
} // namespace platform::fs
