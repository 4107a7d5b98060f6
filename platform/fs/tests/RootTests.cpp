/*
 * Exercises Root and the File handles it gives out against real files in a temporary folder. Most
 * tests lay out files with TempFolder, which works behind the root's back, then act through game
 * paths in another case and check the returned Status and the bytes on disk. They cover lookup and
 * its cache, refusals, drive letters, folder changes, searches, injected faults, times and free
 * space. Since a Root keeps cached listings, the order of steps inside a test matters.
 */
#include "platform/fs/Root.h"

#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::fs {
namespace {

using testing::TempFolder;

// Reads a whole file through the root. Failures come back as marker texts, so a comparison with
// the expected content fails and prints what went wrong.
std::string ReadAll(Root& root, std::string_view path, Status* status = nullptr) {
    File f = root.Open(path, OpenMode::Read, status);
    if (!f.IsOpen()) return "<missing>";
    std::string out(static_cast<size_t>(f.Size()), '\0');
    if (f.Read(out.data(), out.size()) != static_cast<int64_t>(out.size())) return "<short>";
    return out;
}

TEST(Root, FindsFilesWhateverTheCaseOfThePath) {
    TempFolder tmp;
    tmp.Write("global/GAMEPLAY.BIN", "gameplay");
    tmp.Write("Tracks/StreamL2RA.bun", "stream");
    tmp.Write("memcard/LOCALE_ENGLISH.loc", "locale");
    Root root(tmp.Path());

    // The last row shows that ".." is folded together with the component before it, leaving
    // GLOBAL\gameplay.bin to be looked up.
    const std::pair<const char*, const char*> cases[] = {
        {"GLOBAL\\GamePlay.bin", "gameplay"},
        {"global/GAMEPLAY.BIN", "gameplay"},
        {"Global/gameplay.BIN", "gameplay"},
        {"TRACKS\\STREAML2RA.BUN", "stream"},
        {".\\tracks\\\\streaml2ra.bun", "stream"},
        {"MEMCARD/locale_english.LOC", "locale"},
        {"tracks\\..\\GLOBAL\\gameplay.bin", "gameplay"},
    };
    for (const auto& [path, content] : cases) {
        Status st;
        EXPECT_EQ(ReadAll(root, path, &st), content) << path << ": " << st.message;
        EXPECT_TRUE(root.Exists(path)) << path;
    }
    std::string native;
    ASSERT_TRUE(root.Resolve("GLOBAL\\GamePlay.bin", Root::Want::Existing, native));
    // The native path carries the spelling found on disk, not the one in the request; on a
    // case-sensitive file system the requested spelling would not open.
    EXPECT_EQ(native, tmp.Sub("global/GAMEPLAY.BIN"));

    Status st;
    EXPECT_FALSE(root.Open("GLOBAL\\MISSING.BIN", OpenMode::Read, &st).IsOpen());
    EXPECT_EQ(st.error, Error::NotFound);
    // The message quotes the game path as the caller wrote it, which lets a log line be traced
    // back to the request.
    EXPECT_NE(st.message.find("GLOBAL\\MISSING.BIN"), std::string::npos) << st.message;
    EXPECT_FALSE(root.Exists("GLOBAL"));                  // a folder is not a file
    EXPECT_FALSE(root.Exists("GLOBAL\\GAMEPLAY.BIN\\x")); // a file is not a folder
}

// A caller may treat a missing file as normal and carry on, so a file that exists but cannot be
// opened must give a different error. The permission checks need a user whom file modes bind.
TEST(Root, WhatCannotBeReadIsNotReportedMissing) {
    TempFolder tmp;
    tmp.Write("GLOBAL/GAMEPLAY.BIN", "gameplay");
    tmp.MakeFolder("GLOBAL/FOLDER.BIN");
    tmp.Write("LOCKED/TEXTS.BIN", "texts");
    Root root(tmp.Path());
    Status st;
    EXPECT_FALSE(root.Open("GLOBAL\\MISSING.BIN", OpenMode::Read, &st).IsOpen());
    EXPECT_EQ(st.error, Error::NotFound);
    EXPECT_FALSE(root.Open("GLOBAL\\FOLDER.BIN", OpenMode::Read, &st).IsOpen());
    EXPECT_EQ(st.error, Error::NotAFile);
    // Permissions hold back everyone but the administrator.
    if (geteuid() == 0) return;
    // The folder can still be listed, so the lookup succeeds and the open itself fails. EACCES has
    // no kind of its own: it becomes Io, with the number kept in systemError.
    ASSERT_EQ(::chmod(tmp.Sub("GLOBAL/GAMEPLAY.BIN").c_str(), 0), 0);
    EXPECT_FALSE(root.Open("GLOBAL\\GAMEPLAY.BIN", OpenMode::Read, &st).IsOpen());
    EXPECT_EQ(st.error, Error::Io);
    EXPECT_EQ(st.systemError, EACCES);
    // Here the folder cannot even be listed, so nobody can tell whether the file exists, and
    // NotFound would be a guess. The mode is put back at the end because a locked folder cannot be
    // emptied by its owner.
    ASSERT_EQ(::chmod(tmp.Sub("LOCKED").c_str(), 0), 0);
    EXPECT_FALSE(root.Open("LOCKED\\TEXTS.BIN", OpenMode::Read, &st).IsOpen());
    EXPECT_EQ(st.error, Error::Io) << st.message;
    EXPECT_EQ(st.systemError, EACCES);
    ::chmod(tmp.Sub("LOCKED").c_str(), 0700);
}

// Needs a case-sensitive file system, since the three names differ only in case and must exist
// side by side.
TEST(Root, ExactSpellingWinsOverACaseVariant) {
    TempFolder tmp;
    tmp.Write("dup/Name.txt", "mixed");
    tmp.Write("dup/NAME.TXT", "upper");
    tmp.Write("dup/name.txt", "lower");
    Root root(tmp.Path());
    // Upper-case letters sort before lower-case ones in byte order, so the listing runs NAME.TXT,
    // Name.txt, name.txt. Taking the first match without regard to case would return "upper" for
    // each of these requests.
    EXPECT_EQ(ReadAll(root, "DUP\\name.txt"), "lower");
    EXPECT_EQ(ReadAll(root, "DUP\\Name.txt"), "mixed");
    EXPECT_EQ(ReadAll(root, "DUP\\NAME.TXT"), "upper");
    // No exact match: the first name in byte order ("NAME.TXT") is taken.
    EXPECT_EQ(ReadAll(root, "DUP\\nAmE.TxT"), "upper");
}

TEST(Root, RefusesPathsThatLeaveTheRoot) {
    TempFolder tmp;
    tmp.Write("outside.txt", "secret");
    tmp.Write("data/inside.txt", "inside");
    tmp.Write("elsewhere/linked.txt", "linked");
    ASSERT_EQ(::symlink(tmp.Sub("elsewhere").c_str(), tmp.Sub("data/Link").c_str()), 0);
    // The root is the subfolder "data", so "..\outside.txt" would reach a real file if the path
    // were let through.
    Root root(tmp.Sub("data"));

    // In the third row "inside.txt" gives depth 1, the first ".." returns to 0 and the second
    // would leave the root. The path is refused on its text alone, before anyone asks whether
    // inside.txt is a folder.
    const std::pair<const char*, Error> refused[] = {
        {"..\\outside.txt", Error::EscapesRoot},
        {"..\\..\\outside.txt", Error::EscapesRoot},
        {"inside.txt\\..\\..\\outside.txt", Error::EscapesRoot},
        {"/etc/passwd", Error::AbsolutePath},
        {"\\outside.txt", Error::AbsolutePath},
        {"C:\\outside.txt", Error::DriveNotMapped},
    };
    for (const auto& [path, error] : refused) {
        Status st;
        EXPECT_FALSE(root.Open(path, OpenMode::Read, &st).IsOpen()) << path;
        EXPECT_EQ(st.error, error) << path;
        EXPECT_FALSE(st.message.empty());
        // Writing and removing are refused the same way.
        EXPECT_EQ(root.Open(path, OpenMode::Write, &st).IsOpen(), false) << path;
        EXPECT_EQ(st.error, error) << path;
        EXPECT_EQ(root.Remove(path).error, error) << path;
    }
    // Checked after the attempts to write and remove: opening for writing truncates, so one that
    // got through would have emptied this file.
    EXPECT_EQ(tmp.Read("outside.txt"), "secret");
    // A link inside the data folder may lead elsewhere: the user put it there.
    EXPECT_EQ(ReadAll(root, "LINK\\LINKED.TXT"), "linked");
}

TEST(Root, DriveLettersGoThroughTheDriveMap) {
    TempFolder tmp;
    tmp.Write("disc/MOVIES/Intro_english_ntsc.vp6", "movie");
    // Nothing is written under "data", so a file found below can only have come from the mapped
    // folder.
    Root root(tmp.Sub("data"));
    Status st;
    EXPECT_FALSE(root.Open("D:\\MOVIES\\intro_english_ntsc.vp6", OpenMode::Read, &st).IsOpen());
    EXPECT_EQ(st.error, Error::DriveNotMapped);
    // Mapped as 'd' and unmapped as 'D': the case of the letter does not matter, neither here nor
    // in a path.
    root.MapDrive('d', tmp.Sub("disc"));
    EXPECT_EQ(ReadAll(root, "D:\\MOVIES\\intro_english_ntsc.vp6"), "movie");
    EXPECT_EQ(ReadAll(root, "d:movies/INTRO_ENGLISH_NTSC.VP6"), "movie");
    root.UnmapDrive('D');
    // The disc folder has been listed by now, but a cached listing must not keep an unmapped
    // letter working.
    EXPECT_FALSE(root.Exists("D:\\MOVIES\\intro_english_ntsc.vp6"));
}

TEST(Root, ListingCacheFollowsChanges) {
    TempFolder tmp;
    tmp.Write("saves/old.bin", "old");
    Root root(tmp.Path());
    ASSERT_TRUE(root.Exists("SAVES\\OLD.BIN")); // the folder is now cached

    // Made behind the root's back: a miss reads the folder again.
    tmp.Write("saves/New.bin", "new");
    // The cached listing holds only old.bin. The miss causes a second read of the folder, which
    // finds New.bin.
    EXPECT_EQ(ReadAll(root, "saves\\NEW.BIN"), "new");

    // Made through the root: found at once, in the spelling given.
    ASSERT_TRUE(root.CreateFolder("SAVES\\Profile"));
    // The folder is found as "Profile" whatever the case asked for, while the new file takes its
    // name as written in the request.
    File f = root.Open("saves\\PROFILE\\Profile", OpenMode::Write);
    ASSERT_TRUE(f.IsOpen());
    ASSERT_EQ(f.Write("abc", 3), 3);
    f.Close();
    EXPECT_EQ(tmp.Read("saves/Profile/Profile"), "abc");

    // Removed behind the root's back, then re-made in another case: after
    // Invalidate the new spelling is found.
    ::unlink(tmp.Sub("saves/old.bin").c_str());
    tmp.Write("saves/OLD.BIN", "again");
    // A stale hit is not a miss: "old.bin" is still in the cached listing, so without this call
    // the lookup would settle on a name that is gone and the folder would not be read again.
    root.Invalidate();
    EXPECT_EQ(ReadAll(root, "saves\\old.bin"), "again");

    // The file goes first because RemoveFolder accepts only an empty folder. Both calls must also
    // drop their names from the cache, or the check below could find a leftover entry.
    ASSERT_TRUE(root.Remove("SAVES\\PROFILE\\PROFILE"));
    ASSERT_TRUE(root.RemoveFolder("saves\\profile"));
    EXPECT_FALSE(root.Exists("saves\\Profile\\Profile"));
}

TEST(File, ReadWriteSeekAppendAndShortReads) {
    TempFolder tmp;
    Root root(tmp.Path());
    {
        File f = root.Open("out.bin", OpenMode::Write);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Write("0123456789", 10), 10);
        EXPECT_EQ(f.Size(), 10);
        EXPECT_TRUE(f.Close());
    }
    {
        File f = root.Open("OUT.BIN", OpenMode::Append);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Seek(0, SeekFrom::Begin), 0);
        EXPECT_EQ(f.Write("ab", 2), 2); // appends whatever the position
    }
    // The append handle has gone out of scope by now. The two bytes follow the first ten in spite
    // of the seek to 0, which leaves 12 bytes for the reads below.
    EXPECT_EQ(tmp.Read("out.bin"), "0123456789ab");

    File f = root.Open("Out.Bin", OpenMode::Read);
    ASSERT_TRUE(f.IsOpen());
    char buf[16] = {};
    EXPECT_EQ(f.Seek(8, SeekFrom::Begin), 8);
    EXPECT_EQ(f.Read(buf, sizeof buf), 4); // short read: only 4 bytes left
    EXPECT_EQ(std::string(buf, 4), "89ab");
    // At the end of the file a read gives 0, which differs from the -1 of a failed call.
    EXPECT_EQ(f.Read(buf, sizeof buf), 0);
    // ReadAt takes its own offset, so it gets bytes 2 to 4 although the position stands at the
    // end.
    EXPECT_EQ(f.ReadAt(2, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    // Two bytes before the end of 12 is position 10. A position before the start is refused with
    // -1.
    EXPECT_EQ(f.Seek(-2, SeekFrom::End), 10);
    EXPECT_EQ(f.Seek(-1, SeekFrom::Begin), -1);
    EXPECT_EQ(f.Write("x", 1), -1); // read-only handle

    // Opening for writing truncates.
    ASSERT_TRUE(root.Open("out.bin", OpenMode::Write).IsOpen());
    EXPECT_EQ(tmp.Read("out.bin"), "");

    Status st;
    tmp.MakeFolder("folder");
    EXPECT_FALSE(root.Open("FOLDER", OpenMode::Read, &st).IsOpen());
    EXPECT_EQ(st.error, Error::NotAFile);
    // Only the last component may be missing when a file is created; the folder "missing" is not
    // made on the way.
    EXPECT_FALSE(root.Open("missing\\x.bin", OpenMode::Write, &st).IsOpen());
    EXPECT_EQ(st.error, Error::NotFound);
}

TEST(File, SizesBeyondFourGigabytes) {
    TempFolder tmp;
    Root root(tmp.Path());
    File f = root.Open("big.bin", OpenMode::Write);
    ASSERT_TRUE(f.IsOpen());
    // This is 4294967301. An offset cut to 32 bits would become 5 and the size 6, which the size
    // check would catch even if reading and writing were cut alike.
    const int64_t far = (int64_t(1) << 32) + 5;
    ASSERT_EQ(f.Seek(far, SeekFrom::Begin), far); // sparse: no disk space used
    ASSERT_EQ(f.Write("z", 1), 1);
    EXPECT_EQ(f.Size(), far + 1);
    f.Close();
    File r = root.Open("BIG.BIN", OpenMode::Read);
    char c = 0;
    EXPECT_EQ(r.ReadAt(far, &c, 1), 1);
    EXPECT_EQ(c, 'z');
}

TEST(Root, InjectedWriteFaults) {
    TempFolder tmp;
    Root root(tmp.Path());
    Status st;
    // The fault covers both ways of opening for writing, File and C stream, and has to strike
    // before a file is created.
    root.SetFaults(Faults{.failOpenForWrite = true});
    EXPECT_FALSE(root.Open("a.bin", OpenMode::Write, &st).IsOpen());
    EXPECT_EQ(st.error, Error::Io);
    EXPECT_EQ(root.OpenStream("a.bin", "wb", &st), nullptr);
    EXPECT_EQ(tmp.Read("a.bin"), "");

    // SetFaults replaces the whole set, so the open fault above is gone. With a limit of 5 the
    // first write takes 3 bytes, the second 2 of its 4 and the third none, which leaves "abcde".
    root.SetFaults(Faults{.writeLimit = 5});
    File f = root.Open("a.bin", OpenMode::Write);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Write("abc", 3), 3);
    EXPECT_EQ(f.Write("defg", 4), 2); // the short write is visible to the caller
    EXPECT_EQ(f.Write("h", 1), 0);
    f.Close();
    EXPECT_EQ(tmp.Read("a.bin"), "abcde");
}

TEST(Root, StreamsOnGamePaths) {
    TempFolder tmp;
    tmp.MakeFolder("Sound");
    Root root(tmp.Path());
    // The caller owns the stream and ends it with fclose; the root only turns the game path into a
    // native one.
    std::FILE* out = root.OpenStream("SOUND\\capture.aif", "wb");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fwrite("FORM", 1, 4, out), 4u);
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(tmp.Read("Sound/capture.aif"), "FORM");
    Status st;
    EXPECT_EQ(root.OpenStream("..\\x", "wb", &st), nullptr);
    EXPECT_EQ(st.error, Error::EscapesRoot);
    // The accepted modes are "rb", "wb" and "ab"; another one gives a null stream.
    EXPECT_EQ(root.OpenStream("x", "r+", &st), nullptr);
}

TEST(Root, FolderOperationsAndTheirErrors) {
    TempFolder tmp;
    tmp.Write("a/one.txt", "1");
    tmp.Write("a/two.txt", "2");
    Root root(tmp.Path());

    // The folder on disk is "a", and names that differ only in case count as the same entry.
    EXPECT_EQ(root.CreateFolder("A").error, Error::AlreadyExists);
    // A missing parent is an error; CreateFolder makes one level at a time.
    EXPECT_EQ(root.CreateFolder("nope\\deeper").error, Error::NotFound);
    EXPECT_EQ(root.RemoveFolder("A").error, Error::NotEmpty);
    EXPECT_EQ(root.RemoveFolder(".").error, Error::Refused);
    // The kind of entry is checked in both directions: RemoveFolder refuses a file, and Remove
    // refuses a folder.
    EXPECT_EQ(root.RemoveFolder("a\\one.txt").error, Error::NotAFolder);
    EXPECT_EQ(root.Remove("A").error, Error::NotAFile);
    EXPECT_EQ(root.Remove("a\\three.txt").error, Error::NotFound);

    // Rename never replaces another entry; a change of case is allowed.
    EXPECT_EQ(root.Rename("A\\ONE.TXT", "a\\Two.txt").error, Error::AlreadyExists);
    EXPECT_EQ(tmp.Read("a/two.txt"), "2");
    // The new name matches the source entry itself, so it is not taken by another one. A clash
    // test that ignored this would refuse every change of case.
    ASSERT_TRUE(root.Rename("A\\ONE.TXT", "a\\One.TXT"));
    EXPECT_EQ(tmp.Read("a/One.TXT"), "1");
    ASSERT_TRUE(root.Rename("a\\one.txt", "a\\three.txt"));
    // The listing must have lost the old name and gained the new one for this read to find the
    // file.
    EXPECT_EQ(ReadAll(root, "A\\THREE.TXT"), "1");
    // The target goes through the same path rules as the source, so a rename cannot move a file
    // out of the root.
    EXPECT_EQ(root.Rename("a\\three.txt", "..\\three.txt").error, Error::EscapesRoot);
}

TEST(Root, SearchOrderAndPatterns) {
    TempFolder tmp;
    tmp.Write("saves/ALIAS_bob/ALIAS_bob", "x");
    tmp.MakeFolder("saves/alias_Amy");
    tmp.MakeFolder("saves/CAREER_bob");
    tmp.Write("saves/Zeta.txt", "12345");
    tmp.Write("saves/beta.TXT", "1");
    Root root(tmp.Path());

    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // Folded names sort as alias_amy, alias_bob, beta.txt, career_bob, zeta.txt; plain byte order
    // would put ALIAS_bob, CAREER_bob and Zeta.txt ahead of alias_Amy. The SHADOW_ row has no
    // match, which is a success with an empty list.
    const Case cases[] = {
        {"SAVES\\*", {".", "..", "alias_Amy", "ALIAS_bob", "beta.TXT", "CAREER_bob", "Zeta.txt"}},
        {"saves/*.*", {".", "..", "alias_Amy", "ALIAS_bob", "beta.TXT", "CAREER_bob", "Zeta.txt"}},
        {"saves\\ALIAS_*", {"alias_Amy", "ALIAS_bob"}},
        {"saves\\*.txt", {"beta.TXT", "Zeta.txt"}},
        {"saves\\?eta.*", {"beta.TXT", "Zeta.txt"}},
        {"saves\\alias_bob\\*", {".", "..", "ALIAS_bob"}},
        {"saves\\SHADOW_*", {}},
    };
    for (const Case& c : cases) {
        std::vector<DirEntry> found;
        const Status st = root.Search(c.pattern, found);
        ASSERT_TRUE(st) << c.pattern << ": " << st.message;
        std::vector<std::string> names;
        for (const DirEntry& e : found)
            names.push_back(e.name);
        EXPECT_EQ(names, c.names) << c.pattern;
    }

    std::vector<DirEntry> found;
    ASSERT_TRUE(root.Search("saves\\*", found));
    // Two dot entries and five real ones. Zeta.txt comes last, at index 6, and its size is that of
    // "12345".
    ASSERT_EQ(found.size(), 7u);
    EXPECT_TRUE(found[0].isFolder && found[1].isFolder);
    EXPECT_TRUE(found[2].isFolder);
    EXPECT_FALSE(found[6].isFolder);
    EXPECT_EQ(found[6].size, 5);

    // Wildcards belong in the last component only, which rules out "sa*\x", and a pattern ending
    // in a separator has no last component to match.
    const std::pair<const char*, Error> bad[] = {
        {"missing\\*", Error::NotFound}, {"saves\\Zeta.txt\\*", Error::NotAFolder},
        {"sa*\\x", Error::BadPattern},   {"saves\\", Error::BadPattern},
        {"..\\*", Error::EscapesRoot},   {"\\*", Error::AbsolutePath},
    };
    for (const auto& [pattern, error] : bad) {
        EXPECT_EQ(root.Search(pattern, found).error, error) << pattern;
        // The list still held the seven entries of the search above, so this shows that a failed
        // search clears it.
        EXPECT_TRUE(found.empty());
    }
}

TEST(FileTimes, SecondsSince2000OnTheLocalClock) {
    // The results depend on the local zone, so it is pinned. tzset has to follow each change of
    // TZ, because localtime_r is not required to read the variable again.
    testing::ScopedEnv tz("TZ", "UTC0");
    ::tzset();
    EXPECT_EQ(SecondsSince2000Local(946684800), 0); // 2000-01-01 00:00 UTC
    // 90061 is one day, one hour, one minute and one second, so each term of the sum takes part.
    EXPECT_EQ(SecondsSince2000Local(946684800 + 90061), 90061);
    EXPECT_EQ(SecondsSince2000Local(0), -946684800);          // 1970 is before 2000
    EXPECT_EQ(SecondsSince2000Local(-1), 0);                  // before 1970
    // From 2000 to 2100 there are 36525 days, which makes 3155760000 seconds, more than a signed
    // 32-bit number can hold.
    EXPECT_EQ(SecondsSince2000Local(4102444800), 3155760000); // 2100, past 32-bit time
    {
        // In a POSIX zone string the offset counts hours west of Greenwich, so "-1" means one hour
        // east.
        testing::ScopedEnv cet("TZ", "CET-1");
        ::tzset();
        // 23:00 UTC on 31 December 1999 is midnight in a zone one hour east.
        EXPECT_EQ(SecondsSince2000Local(946684800 - 3600), 0);
    }
    ::tzset();
}

TEST(FileTimes, ReadThroughTheRoot) {
    testing::ScopedEnv tz("TZ", "UTC0");
    ::tzset();
    TempFolder tmp;
    tmp.Write("Save/file", "x");
    // The two times differ so that a mix-up of access and modification would show. Asking for
    // times does not read the content, so the access time stays as set.
    struct timespec times[2] = {{946684800 + 100, 0}, {946684800 + 200, 0}}; // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.Sub("Save/file").c_str(), times, 0), 0);
    Root root(tmp.Path());
    FileTimes t;
    ASSERT_TRUE(root.Times("SAVE\\FILE", t));
    EXPECT_EQ(t.access, 100);
    EXPECT_EQ(t.modification, 200);
    // utimensat cannot set a birth time, so no exact value can be expected where the file system
    // keeps one.
    EXPECT_GT(t.creation, 0); // birth time (now) or the modification time
    EXPECT_EQ(root.Times("SAVE\\none", t).error, Error::NotFound);
    ::tzset();
}

TEST(Root, FreeSpaceRealOverriddenAndFailing) {
    TempFolder tmp;
    Root root(tmp.Path());
    DiskSpace space;
    ASSERT_TRUE(root.FreeSpace(space));
    // The real volume's figures are unknown, so only relations between them are checked.
    EXPECT_GT(space.totalClusters, 0u);
    EXPECT_GE(space.totalClusters, space.freeClusters);
    EXPECT_EQ(space.freeBytes, space.freeClusters * space.clusterBytes);

    // The fields are free blocks, total blocks, bytes per block and free bytes; 10 times 4096
    // gives 40960.
    root.OverrideFreeSpace(DiskSpace{10, 100, 4096, 40960});
    ASSERT_TRUE(root.FreeSpace(space));
    EXPECT_EQ(space.freeClusters, 10u);
    EXPECT_EQ(space.totalClusters, 100u);
    // The override is still in place, so this also shows that the fault takes precedence over it.
    root.SetFaults(Faults{.failFreeSpace = true});
    EXPECT_EQ(root.FreeSpace(space).error, Error::Io);

    // Overrides and faults belong to one Root, so this second one asks the system and fails
    // because its folder does not exist.
    Root gone(tmp.Sub("no-such-folder"));
    EXPECT_FALSE(gone.FreeSpace(space));
}

} // namespace
} // namespace platform::fs
