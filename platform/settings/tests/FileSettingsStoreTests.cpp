/*
 * Runs FileSettingsStore against real files in a temporary folder and checks both the answers of
 * its calls and the bytes left on disk. Where a result must come from the file and not from
 * memory, a second store is opened on the same path. Failures are brought about by replacing a
 * SettingsFileIo step, by hand-written damaged lines, or by putting something unreadable at the
 * path.
 */
#include "platform/settings/FileSettingsStore.h"

#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::settings {
namespace {

using fs::testing::TempFolder;

constexpr const char* kGameKey = "Software\\Company\\Game";

// A folder counts as existing too, since stat succeeds for it; a stat that fails for whatever
// reason counts as absent.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(FileSettingsStore, ValuesSurviveAReload) {
    TempFolder tmp;
    const std::string path = tmp.Sub("settings.ini");
    {
        FileSettingsStore store(path);
        EXPECT_TRUE(store.Problems().empty());
        EXPECT_EQ(store.OpenKey(kGameKey, Access::Read), kNoKey); // no file yet
        // The key is missing, so OpenKey fails inside this call and CreateKey supplies the handle.
        const Key key = OpenKeyForWriting(store, kGameKey);
        ASSERT_NE(key, kNoKey);
        EXPECT_TRUE(store.SetDword(key, "g_Width", 1024));
        EXPECT_TRUE(store.SetDword(key, "g_Brightness", 0xFFFFFFFFu));
        // Only names are barred from holding "=", so a text with "=" and backslashes must come
        // back unchanged.
        EXPECT_TRUE(store.SetString(key, "Install Dir", "C:\\Games\\Game\\ = x"));
        EXPECT_TRUE(store.SetDword(key, "G_WIDTH", 800)); // same value, another case
        store.CloseKey(key);
    }
    // 800 is 0x320, written as eight hex digits. The line keeps its first place and the spelling
    // "g_Width", although the last change used "G_WIDTH".
    EXPECT_EQ(tmp.Read("settings.ini"), "[Software\\Company\\Game]\n"
                                        "g_Width=dword:00000320\n"
                                        "g_Brightness=dword:ffffffff\n"
                                        "Install Dir=sz:C:\\Games\\Game\\ = x\n");
    EXPECT_FALSE(FileExists(path + ".new"));

    FileSettingsStore again(path);
    EXPECT_TRUE(again.Problems().empty());
    // The leading, doubled and trailing backslashes are dropped and case is folded, so this names
    // the same key as kGameKey.
    const Key key = again.OpenKey("\\software\\COMPANY\\\\game\\", Access::Read);
    ASSERT_NE(key, kNoKey);
    uint32_t v = 0;
    std::string s;
    EXPECT_TRUE(again.QueryDword(key, "g_width", v));
    EXPECT_EQ(v, 800u);
    EXPECT_TRUE(again.QueryDword(key, "g_Brightness", v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_TRUE(again.QueryString(key, "INSTALL DIR", s));
    EXPECT_EQ(s, "C:\\Games\\Game\\ = x");
    EXPECT_FALSE(again.QueryDword(key, "CD Drive", v));
}

TEST(FileSettingsStore, ADeletedValueLeavesTheFileAndTheOthersStay) {
    TempFolder tmp;
    const std::string path = tmp.Sub("settings.ini");
    FileSettingsStore store(path);
    const Key key = store.CreateKey(kGameKey);
    ASSERT_TRUE(store.SetDword(key, "g_Width", 640));
    ASSERT_TRUE(store.SetString(key, "Secret", "s3cret"));
    ASSERT_TRUE(store.SetDword(key, "g_Height", 480));
    // The name is matched without regard to case. The second call finds nothing to remove and
    // returns true without writing.
    EXPECT_TRUE(store.DeleteValue(key, "SECRET"));
    EXPECT_TRUE(store.DeleteValue(key, "Secret")) << "a value not there is gone already";
    // 640 is 0x280 and 480 is 0x1e0; the two remaining values keep their order.
    EXPECT_EQ(tmp.Read("settings.ini"), "[Software\\Company\\Game]\n"
                                        "g_Width=dword:00000280\n"
                                        "g_Height=dword:000001e0\n");
    std::string s;
    EXPECT_FALSE(store.QueryString(key, "Secret", s));
    const Key reading = store.OpenKey(kGameKey, Access::Read);
    // A handle opened for reading and the handle kNoKey are both refused, and the query below
    // shows that the value stayed.
    EXPECT_FALSE(store.DeleteValue(reading, "g_Width"));
    EXPECT_FALSE(store.DeleteValue(kNoKey, "g_Width"));
    uint32_t v = 0;
    EXPECT_TRUE(store.QueryDword(reading, "g_Width", v));
}

// A failed write or rename leaves the old file byte for byte, the store keeps
// answering the old values, and the next write succeeds.
TEST(FileSettingsStore, FailedWriteKeepsThePreviousFile) {
    // Each case makes one of the two disk steps fail; the other step remains the default one.
    struct Case {
        const char* name;
        bool failWrite;
        bool failRename;
    };
    for (const Case c : {Case{"rename fails", false, true}, Case{"write fails half-way", true, false}}) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const std::string path = tmp.Sub("settings.ini");
        {
            FileSettingsStore first(path);
            const Key key = first.CreateKey(kGameKey);
            ASSERT_TRUE(first.SetDword(key, "g_Width", 640));
            ASSERT_TRUE(first.SetString(key, "CD Drive", "D"));
        }
        // Taken before the failing store exists, as the reference for the byte-for-byte
        // comparison.
        const std::string before = tmp.Read("settings.ini");

        // The lambdas are copied into std::function objects and along with io into the store. A
        // shared flag lets the test switch all those copies at once, where a bool captured by
        // value would stay fixed.
        auto failing = std::make_shared<bool>(true);
        SettingsFileIo io = SettingsFileIo::Default();
        // Kept apart from io, whose steps are replaced below, so that the lambdas can still call
        // the default ones.
        const SettingsFileIo real = SettingsFileIo::Default();
        if (c.failWrite)
            io.writeFile = [failing, real](const std::string& p, const std::string& bytes,
                                           std::string& error) {
                if (!*failing) return real.writeFile(p, bytes, error);
                // Half of the contents really reaches the disk before the failure is reported, so
                // the test also covers a partly written file. The error is set afterwards so that
                // the simulated reason is the one left in it.
                std::string half = bytes.substr(0, bytes.size() / 2);
                real.writeFile(p, half, error); // a torn file on disk
                error = "simulated crash while writing";
                return false;
            };
        if (c.failRename)
            io.rename = [failing, real](const std::string& from, const std::string& to, std::string& error) {
                if (!*failing) return real.rename(from, to, error);
                error = "simulated rename failure";
                return false;
            };

        FileSettingsStore store(path, io);
        const Key key = store.OpenKey(kGameKey, Access::Full);
        ASSERT_NE(key, kNoKey);
        // The failed calls take different ways back: g_Width gets its old value again, the new
        // g_Height is dropped, the deleted "CD Drive" is put back, and CreateKey removes the key
        // it added.
        EXPECT_FALSE(store.SetDword(key, "g_Width", 1920));
        EXPECT_FALSE(store.SetDword(key, "g_Height", 1080));
        EXPECT_FALSE(store.DeleteValue(key, "CD Drive"));
        EXPECT_FALSE(store.LastError().empty());
        EXPECT_EQ(store.CreateKey("Software\\Other"), kNoKey);

        // The settings file must be unchanged, and the half-written bytes must not remain beside
        // it as a ".new" file.
        EXPECT_EQ(tmp.Read("settings.ini"), before);
        EXPECT_FALSE(FileExists(path + ".new"));
        uint32_t v = 0;
        EXPECT_TRUE(store.QueryDword(key, "g_Width", v));
        EXPECT_EQ(v, 640u);
        EXPECT_FALSE(store.QueryDword(key, "g_Height", v));
        {
            // This store uses the default steps and reads from disk, so 640 here is what the file
            // holds and not what the failing store remembers.
            FileSettingsStore reader(path);
            const Key k = reader.OpenKey(kGameKey, Access::Read);
            EXPECT_TRUE(reader.QueryDword(k, "g_Width", v));
            EXPECT_EQ(v, 640u);
        }

        *failing = false;
        // With the flag off, the same store and handle work again. This write puts out the whole
        // tree, so 640 and "D" in the new reader show that none of the undone changes slipped into
        // the file.
        EXPECT_TRUE(store.SetDword(key, "g_Height", 1080));
        EXPECT_TRUE(store.LastError().empty());
        FileSettingsStore reader(path);
        const Key k = reader.OpenKey(kGameKey, Access::Read);
        std::string s;
        EXPECT_TRUE(reader.QueryDword(k, "g_Width", v));
        EXPECT_EQ(v, 640u);
        EXPECT_TRUE(reader.QueryDword(k, "g_Height", v));
        EXPECT_EQ(v, 1080u);
        EXPECT_TRUE(reader.QueryString(k, "CD Drive", s));
        EXPECT_EQ(s, "D");
    }
}

TEST(FileSettingsStore, DamagedLinesAreReportedSkippedAndKept) {
    TempFolder tmp;
    const std::string path = tmp.Sub("settings.ini");
    // The numbers in the margin are the line numbers that the reported problems must carry. In the
    // last line the space after \xfe also ends the hex escape.
    const std::string damaged = "stray=dword:1\n"               // 1: before any key
                                "; a comment\n"                 // 2
                                "[Software\\Company\\Game]\r\n" // 3: CRLF is fine
                                "g_Width=dword:400\n"           // 4
                                "g_Height=dword:12345678Z\n"    // 5: not hex
                                "g_Refresh=dword:123456789\n"   // 6: more than 8 digits
                                "no equals sign\n"              // 7
                                "g_VSyncOn=bool:1\n"            // 8: unknown type
                                "[unclosed\n"                   // 9
                                "[]\n"                          // 10
                                "g_Width=dword:500\n"           // 11: a later value wins
                                "Install Dir=sz:\n"             // 12: empty text
                                "\x01\xff\xfe garbage\n";       // 13
    tmp.Write("settings.ini", damaged);

    FileSettingsStore store(path);
    const std::string expectedLines[] = {
        "line 1:", "line 5:", "line 6:", "line 7:", "line 8:", "line 9:", "line 10:", "line 13:"};
    // The sizes must match before the loop, which uses the same index for both lists.
    ASSERT_EQ(store.Problems().size(), std::size(expectedLines));
    for (size_t i = 0; i < std::size(expectedLines); ++i)
        EXPECT_NE(store.Problems()[i].find(path + " " + expectedLines[i]), std::string::npos)
            << store.Problems()[i];
    // Reading again meets the same damaged lines, so the answer is false. Load also closes open
    // keys, which is why the key is opened only after it.
    EXPECT_FALSE(store.Load());

    const Key key = store.OpenKey(kGameKey, Access::Full);
    ASSERT_NE(key, kNoKey);
    uint32_t v = 0;
    // Starts with other text so that the empty string checked below must have come from the query.
    std::string s = "unchanged";
    EXPECT_TRUE(store.QueryDword(key, "g_Width", v));
    EXPECT_EQ(v, 0x500u);
    EXPECT_FALSE(store.QueryDword(key, "g_Height", v));
    EXPECT_FALSE(store.QueryDword(key, "g_Refresh", v));
    EXPECT_TRUE(store.QueryString(key, "Install Dir", s));
    EXPECT_EQ(s, "");

    // Writing back keeps every line it could not read, in place.
    ASSERT_TRUE(store.SetDword(key, "g_Width", 0x280));
    const std::string written = tmp.Read("settings.ini");
    for (const char* kept : {"stray=dword:1\n", "; a comment\n", "g_Height=dword:12345678Z\n",
                             "no equals sign\n", "[unclosed\n", "\x01\xff\xfe garbage\n"})
        EXPECT_NE(written.find(kept), std::string::npos) << kept;
    // The changed value is written with eight digits, whereas the file first held "400" and "500".
    EXPECT_NE(written.find("g_Width=dword:00000280\n"), std::string::npos);
}

TEST(FileSettingsStore, UnreadableFileIsReportedAndNeverReplaced) {
    struct Case {
        const char* name;
        bool folder; // a folder where the file should be; otherwise a file too large to be settings
    };
    for (const Case c : {Case{"folder in its place", true}, Case{"far too large", false}}) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const std::string path = tmp.Sub("settings.ini");
        // The folder is given an entry of its own so that the last check can tell that it is still
        // there. The large file is 4 bytes of header followed by 3 << 20 (3145728) bytes of 'x'.
        if (c.folder)
            tmp.MakeFolder("settings.ini/keep");
        else
            tmp.Write("settings.ini", "[K]\n" + std::string(3 << 20, 'x'));

        FileSettingsStore store(path);
        ASSERT_FALSE(store.Problems().empty());
        EXPECT_NE(store.Problems()[0].find(path), std::string::npos) << store.Problems()[0];
        // The large file does begin with "[K]", yet the key is missing: nothing is taken from a
        // file that is refused.
        EXPECT_EQ(store.OpenKey("K", Access::Read), kNoKey);
        // The key is valid in itself, so it is the write that fails; the message checked below
        // comes from Persist through lastError_.
        EXPECT_EQ(store.CreateKey(kGameKey), kNoKey);
        EXPECT_NE(store.LastError().find("not replaced"), std::string::npos) << store.LastError();
        // The 4 header bytes make the untouched file 3145732 bytes long, just over the limit
        // compared here.
        EXPECT_TRUE(c.folder ? FileExists(path + "/keep") : tmp.Read("settings.ini").size() > (3u << 20));
    }
}

TEST(FileSettingsStore, DefaultPathIsInTheConfigFolder) {
    TempFolder tmp;
    const fs::Folders folders = fs::Folders::Fixed("", "", tmp.Sub("cfg/tarmac"), "");
    std::string path;
    ASSERT_TRUE(FileSettingsStore::DefaultPath(folders, path));
    EXPECT_EQ(path, tmp.Sub("cfg/tarmac/settings.ini"));
    FileSettingsStore store(path);
    // Creating a key writes the file even though no value has been set, so the file must exist
    // afterwards.
    EXPECT_NE(store.CreateKey(kGameKey), kNoKey);
    EXPECT_TRUE(FileExists(path));
}

} // namespace
} // namespace platform::settings
