/*
 * Exercises the file layer on small files that each test writes first: finding them by game-style
 * paths, seeking and reading, writing and appending, and loading a whole file into a pool block.
 * Handles come from bOpen and go back through bClose, while loaded blocks belong to the caller,
 * who returns them with PoolFree.
 */
#include "files/bFile.h"

#include "core/MemoryPool.h"
#include "files/tests/FileTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using FileTest::DataFolderTest;

using FileLayerTest = DataFolderTest;

// Takes the size from the open handle and expects a single read to deliver all of it, so it must
// be called before anything has moved the position.
std::string ReadAll(bFile* f) {
    std::string out(static_cast<size_t>(bFile::GetOpenSize(f)), '\0');
    EXPECT_EQ(bReadBlocking(f, out.data(), static_cast<int>(out.size())), static_cast<int>(out.size()));
    return out;
}

TEST_F(FileLayerTest, GamePathsFindFilesWrittenInAnotherCase) {
    Write("Global/GamePlay.bin", "gameplay");
    Write("CARS/Damage/car1.damage", "dmg");
    Write("memcard/LOCALE_ENGLISH.loc", "loc");
    struct Case {
        const char* path;
        const char* contents;
    };
    // Folder and file names both differ in case from what was written, and the last path also has
    // two backslashes in a row, which count as one separator.
    const Case cases[] = {
        {"GLOBAL\\GAMEPLAY.BIN", "gameplay"},  {"global/gameplay.bin", "gameplay"},
        {"Global\\GamePlay.bin", "gameplay"},  {"cars\\DAMAGE\\CAR1.damage", "dmg"},
        {"MEMCARD/locale_english.LOC", "loc"}, {"memcard\\\\LOCALE_ENGLISH.loc", "loc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(bFileExists(c.path));
        EXPECT_EQ(bFileSize(c.path), static_cast<int>(std::strlen(c.contents)));
        bFile* f = bOpen(c.path, kFileModeRead);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ReadAll(f), c.contents);
        bClose(f);
    }
}

TEST_F(FileLayerTest, MissingAndRefusedPaths) {
    Write("GLOBAL/A.BIN", "a");
    // In order: a missing file, a missing folder, a step above the data folder, a leading
    // separator, an empty path, and a folder where a file is expected.
    for (const char* path :
         {"GLOBAL\\B.BIN", "NOWHERE\\A.BIN", "..\\A.BIN", "\\GLOBAL\\A.BIN", "", "GLOBAL"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(bFileExists(path));
        EXPECT_EQ(bFileSize(path), -1);
        EXPECT_EQ(bOpen(path, kFileModeRead), nullptr);
        // Starts at a nonzero value so that the check for 0 shows a failed load really writes the
        // size.
        int size = 123;
        EXPECT_EQ(bLoadFile(path, &size, 0), nullptr);
        EXPECT_EQ(size, 0);
    }
    EXPECT_FALSE(bFileExists(nullptr));
    EXPECT_EQ(bFile::GetOpenSize(nullptr), 0);
    // The file exists here, so it is the mode 3 that is refused.
    EXPECT_EQ(bOpen("GLOBAL\\A.BIN", 3), nullptr);
}

TEST_F(FileLayerTest, SeekModesAndShortReads) {
    Write("DATA.BIN", "0123456789");
    bFile* f = bOpen("data.bin", kFileModeRead);
    ASSERT_NE(f, nullptr);
    struct Step {
        int offset, mode, position; // position -1: refused
        const char* next3;          // what a 3-byte read then gives
    };
    // The steps share one handle, so their order matters: reading "89" leaves the position at 10,
    // and the relative step of -5 then lands on 5. Position 10 is the end and gives no bytes, 11
    // back from the end would be -1 and is refused, and 20 is accepted although it lies past the
    // end.
    const Step steps[] = {
        {4, kSeekAbsolute, 4, "456"},
        {-2, kSeekFromEnd, 8, "89"},
        {-5, kSeekRelative, 5, "567"},
        {0, kSeekFromEnd, 10, ""},
        {-11, kSeekFromEnd, -1, ""},
        {-1, kSeekAbsolute, -1, ""},
        {0, 7, -1, ""},
        {20, kSeekAbsolute, 20, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.offset);
        SCOPED_TRACE(s.mode);
        EXPECT_EQ(bSeek(f, s.offset, s.mode), s.position);
        if (s.position < 0) continue;
        char buf[3] = {};
        const int got = bReadBlocking(f, buf, 3);
        // A negative result must not become a string length, so it counts as no bytes.
        EXPECT_EQ(std::string(buf, got > 0 ? got : 0), s.next3);
    }
    bClose(f);
}

TEST_F(FileLayerTest, WriteEmptiesAndAppendAdds) {
    Write("LOG.TXT", "old contents");
    bFile* w = bOpen("log.txt", kFileModeWrite);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(bWrite(w, "one\n", 4), 4);
    EXPECT_EQ(bReadBlocking(w, nullptr, 0), -1); // not a reading handle
    bClose(w);
    EXPECT_EQ(mFolder.Read("LOG.TXT"), "one\n");

    bFile* a = bOpen("LOG.TXT", kFileModeAppend);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bWrite(a, "two\n", 4), 4);
    bClose(a);
    EXPECT_EQ(mFolder.Read("LOG.TXT"), "one\ntwo\n");

    // A new file is created in the folder whose name matches in another case.
    mFolder.MakeFolder("Tracks");
    bFile* n = bOpen("TRACKS\\HOT.TXT", kFileModeAppend);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(bWrite(n, "x", 1), 1);
    bClose(n);
    EXPECT_EQ(mFolder.Read("Tracks/HOT.TXT"), "x");
}

TEST_F(FileLayerTest, LoadFileGivesTheBytesInAPoolBlockWithoutTerminator) {
    const std::string text = "line one\r\nline two";
    Write("CREDITS/EN.TXT", text);
    int size = 0;
    // Main pool, from the top, 64-byte aligned.
    auto* block = static_cast<char*>(bLoadFile("credits\\en.txt", &size, 0x1040));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, static_cast<int>(text.size()));
    // The length is passed because the block has no terminator to stop at.
    EXPECT_EQ(std::string(block, size), text);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    PoolFree(block);

    Write("EMPTY.TXT", "");
    block = static_cast<char*>(bLoadFile("EMPTY.TXT", &size, 0));
    // An empty file still yields a block. The size is 0 for a failed load too, so only the pointer
    // tells the two apart.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    PoolFree(block);
}

} // namespace
