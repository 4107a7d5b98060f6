/*
 * Tests how a Root reports failed writes, flushes, closes and renames, and what is left on disk
 * afterwards. Faults are set on the Root before a file is opened, a shared helper then writes ten
 * bytes in two halves, and the stored bytes are read back through TempFolder, which does not go
 * through the Root. The last test sets no faults and covers replacing files, including names given
 * in another case, and flushing folders.
 */
#include "platform/fs/Root.h"

#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::fs {
namespace {

using testing::TempFolder;

// Writes "0123456789" to NAME in two writes, flushes and closes; answers
// what each step said.
struct WriteOutcome {
    // These defaults are also the answer when the open fails: no bytes, no error and neither step
    // done.
    int64_t first = 0, second = 0;
    bool flushed = false, closed = false;
    Error lastError = Error::None;
};

WriteOutcome WriteTen(Root& root, const char* name) {
    WriteOutcome o;
    File f = root.Open(name, OpenMode::Write);
    if (!f.IsOpen()) return o;
    o.first = f.Write("01234", 5);
    o.second = f.Write("56789", 5);
    // Read before Flush and Close, so the value reflects the two writes alone.
    o.lastError = f.LastWriteError();
    o.flushed = f.Flush();
    o.closed = f.Close();
    return o;
}

// The fault position counts bytes over the whole file, not per write. With ShortWrite at 7, the
// first write stores all 5 bytes and the second only 2, leaving "0123456". NoSpace at 10 never
// triggers, since exactly ten bytes are written. Only Crash also stops the Root.
TEST(RootFaults, FaultAtAByteStopsTheWriteThere) {
    struct Case {
        WriteFaults::Kind kind;
        int64_t at;
        int64_t first, second;
        Error error;
        const char* stored;
        bool stops;
    } cases[] = {
        {WriteFaults::Kind::ShortWrite, 7, 5, 2, Error::Io, "0123456", false},
        {WriteFaults::Kind::ShortWrite, 0, 0, 0, Error::Io, "", false},
        {WriteFaults::Kind::NoSpace, 3, 3, 0, Error::NoSpace, "012", false},
        {WriteFaults::Kind::NoSpace, 10, 5, 5, Error::None, "0123456789", false},
        {WriteFaults::Kind::Crash, 6, 5, 1, Error::Io, "012345", true},
    };
    for (const Case& c : cases) {
        // A new folder and Root for each case keep files and a stopped state from reaching the
        // next one.
        TempFolder tmp;
        Root root(tmp.Path());
        Faults faults;
        faults.writeFault = c.kind;
        faults.writeFaultAt = c.at;
        root.SetFaults(faults);
        const WriteOutcome o = WriteTen(root, "F.BIN");
        EXPECT_EQ(o.first, c.first) << c.at;
        EXPECT_EQ(o.second, c.second) << c.at;
        EXPECT_EQ(o.lastError, c.error) << c.at;
        EXPECT_EQ(tmp.Read("F.BIN"), c.stored) << c.at;
        EXPECT_EQ(root.Stopped(), c.stops) << c.at;
        if (c.stops) {
            // After the stop nothing changes any more, not even a clean-up.
            EXPECT_FALSE(o.flushed);
            EXPECT_FALSE(o.closed);
            EXPECT_FALSE(root.Remove("F.BIN"));
            EXPECT_FALSE(root.Replace("F.BIN", "G.BIN"));
            EXPECT_FALSE(root.CreateFolder("SUB"));
            EXPECT_FALSE(root.Open("H.BIN", OpenMode::Write).IsOpen());
            EXPECT_EQ(tmp.Read("F.BIN"), c.stored);
            // Setting empty faults lifts the stop, so the same Root can remove the file again.
            root.SetFaults(Faults{});
            EXPECT_FALSE(root.Stopped());
            EXPECT_TRUE(root.Remove("F.BIN"));
        }
    }
}

TEST(RootFaults, FlushCloseAndRenameFailuresAreReported) {
    TempFolder tmp;
    Root root(tmp.Path());
    Faults faults;
    faults.failFlush = true;
    root.SetFaults(faults);
    WriteOutcome o = WriteTen(root, "A.BIN");
    EXPECT_FALSE(o.flushed);
    EXPECT_TRUE(o.closed);

    // Starting from empty faults leaves one failure active at a time; here the flush must succeed
    // again while the close fails.
    faults = Faults{};
    faults.failClose = true;
    root.SetFaults(faults);
    o = WriteTen(root, "B.BIN");
    EXPECT_TRUE(o.flushed);
    EXPECT_FALSE(o.closed);

    faults = Faults{};
    faults.failRename = true;
    root.SetFaults(faults);
    EXPECT_FALSE(root.Replace("A.BIN", "B.BIN"));
    EXPECT_FALSE(root.Rename("A.BIN", "C.BIN"));
    EXPECT_EQ(tmp.Read("B.BIN"), "0123456789");
}

TEST(RootReplace, MovesAFileOverAnotherWhateverTheCase) {
    TempFolder tmp;
    tmp.Write("save/Entry", "old");
    tmp.Write("save/Entry.new", "new");
    tmp.MakeFolder("save/Folder");
    Root root(tmp.Path());
    // Both names differ in case from those on disk. The result is read back as "Entry", so the
    // existing target's spelling is kept.
    ASSERT_TRUE(root.Replace("SAVE/entry.NEW", "save/ENTRY"));
    EXPECT_EQ(tmp.Read("save/Entry"), "new");
    EXPECT_FALSE(root.Exists("save/Entry.new"));
    // Onto a missing name it is a plain move.
    tmp.Write("save/x", "x");
    EXPECT_TRUE(root.Replace("save/x", "save/y"));
    EXPECT_EQ(tmp.Read("save/y"), "x");
    // Folders are never replaced, nor moved as files.
    EXPECT_EQ(root.Replace("save/y", "save/Folder").error, Error::NotAFile);
    EXPECT_EQ(root.Replace("save/Folder", "save/z").error, Error::NotAFile);
    EXPECT_EQ(root.Replace("save/missing", "save/z").error, Error::NotFound);
    EXPECT_TRUE(root.FlushFolder("save"));
    EXPECT_TRUE(root.FlushFolder("."));
    EXPECT_FALSE(root.FlushFolder("nothing"));
}

} // namespace
} // namespace platform::fs
