// The race-line table chunk and the race-line files it points to.
#include "ai/roadnav/WRaceLineTable.h"
#include "core/Chunk.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using xj::core::testing::FileSysTestFolder;

// A table chunk of the given entries (and `extra` trailing bytes).
std::vector<uint8_t> TableChunk(const std::vector<WRaceLineTable::Entry>& entries, uint32_t extra = 0) {
    // The payload is 16 bytes per entry plus `extra`; the vector starts out zeroed, so the
    // trailing bytes are zeros.
    std::vector<uint8_t> bytes(sizeof(ChunkHeader) + entries.size() * 16 + extra);
    // The size field leaves out the header itself but counts the trailing bytes, so a loader sees
    // a payload that need not be a multiple of 16.
    ChunkHeader h{ChunkIdFromName("BCHUNK_AI_RACELINE"), uint32_t(entries.size() * 16 + extra)};
    std::memcpy(bytes.data(), &h, sizeof h);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes.
    if (!entries.empty()) std::memcpy(bytes.data() + sizeof h, entries.data(), entries.size() * 16);
    return bytes;
}

// A race-line file: polyline i has counts[i] points at (i, k) and height k.
std::vector<uint8_t> LineFile(const uint32_t counts[3]) {
    // All points of the three polylines come first as x, y pairs, then all heights in the same
    // order. Counts {4, 5, 6} give 30 + 15 floats, or 180 bytes.
    std::vector<float> f;
    for (int i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < counts[i]; ++k) {
            f.push_back(float(i));
            f.push_back(float(k));
        }
    // The half added to each height tells it apart from the point's y, so a reader that mixes up
    // the two parts is noticed.
    for (int i = 0; i < 3; ++i)
        for (uint32_t k = 0; k < counts[i]; ++k)
            f.push_back(float(k) + 0.5f);
    std::vector<uint8_t> out(f.size() * 4);
    std::memcpy(out.data(), f.data(), out.size());
    return out;
}

// Holds a loaded table for one scope. The chunk bytes live as long as the fixture, because the
// destructor hands the same header back to the unloader before the members are destroyed.
struct TableFixture {
    explicit TableFixture(const std::vector<WRaceLineTable::Entry>& entries, uint32_t extra = 0)
        : chunk(TableChunk(entries, extra)) {
        // The region name becomes part of the file name, so it has to match the "L4RA" in the
        // files the tests write.
        WRaceLineTable::SetRegionNameSource(
            [](char* out, int capacity) { std::snprintf(out, size_t(capacity), "L4RA"); });
        EXPECT_EQ(LoadChunkWithRegisteredLoader(Header()), 1);
        bSetDataFolder(folder.Folder().c_str());
    }
    ~TableFixture() {
        UnloadChunkWithRegisteredLoader(Header());
        WRaceLineTable::Unload();
        WRaceLineTable::SetRegionNameSource(nullptr);
    }
    ChunkHeader* Header() { return reinterpret_cast<ChunkHeader*>(chunk.data()); }
    std::vector<uint8_t> chunk;
    FileSysTestFolder folder;
};

TEST(RaceLineTable, ChunkLoaderIsRegisteredAndIgnoresARemainder) {
    const ChunkLoader* loader = FindChunkLoader(0x55F3C2A5u | 0x80000000u);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetLoadFunction(), &WRaceLineTable::LoadChunk);
    // Two entries and 15 bytes make a payload of 47, one byte short of a third entry.
    TableFixture t(std::vector<WRaceLineTable::Entry>{{0x11, {2, 2, 0}}, {0x22, {3, 3, 3}}}, 15);
    EXPECT_EQ(WRaceLineTable::NumEntries(), 2);
    EXPECT_EQ(WRaceLineTable::Find(0x22), 1);
    EXPECT_EQ(WRaceLineTable::Find(0x33), -1);
    EXPECT_EQ(WRaceLineTable::Find(0), -1);
    // Another chunk is not the table's.
    ChunkHeader other{0x1234, 0};
    EXPECT_EQ(WRaceLineTable::LoadChunk(&other), 0);
    EXPECT_EQ(WRaceLineTable::UnloadChunk(t.Header()), 1);
    EXPECT_EQ(WRaceLineTable::Find(0x22), -1);
    // Loading the same bytes again leaves a table in place for the fixture's destructor to unload.
    EXPECT_EQ(WRaceLineTable::LoadChunk(t.Header()), 1);
}

TEST(RaceLineTable, LoadsTheFilesOfALayout) {
    // `counts` goes into the table entry and `fileCounts` shapes the file, so a row can make the
    // two disagree.
    struct Case {
        const char* what;
        uint32_t key;
        uint32_t counts[3];
        const char* file; // written
        uint32_t fileCounts[3];
        int extraBytes; // appended to the file
        bool loaded;
        bool named; // a file that is there but cannot be used is named once
        bool zeroed = false;
    };
    // For counts {4, 5, 6} the fitting size is 180 bytes: the long file has 184, the short one
    // 168. In the overflow row the counts add up to 2^32 + 4, which wraps to 4 in 32 bits.
    const Case cases[] = {
        {"R- file", 0xab, {4, 5, 6}, "R", {4, 5, 6}, 0, true, false},
        {"A- file alone", 0xab, {4, 5, 6}, "A", {4, 5, 6}, 0, true, false},
        {"K3 = 0 reads four parts", 0xab, {4, 5, 0}, "R", {4, 5, 0}, 0, true, false},
        {"no file", 0xab, {4, 5, 6}, nullptr, {}, 0, false, false},
        {"file too long", 0xab, {4, 5, 6}, "R", {4, 5, 6}, 4, false, true},
        {"file too short", 0xab, {4, 5, 6}, "R", {4, 5, 5}, 0, false, true},
        {"nothing but zero bytes", 0xab, {4, 5, 6}, "R", {4, 5, 6}, 0, false, true, true},
        {"counts overflow", 0xab, {0x80000000u, 0x80000000u, 4}, "R", {4, 5, 6}, 0, false, true},
        {"key 0", 0, {4, 5, 6}, "R", {4, 5, 6}, 0, false, false},
    };
    for (const Case& c : cases) {
        TableFixture t(std::vector<WRaceLineTable::Entry>{{c.key, {c.counts[0], c.counts[1], c.counts[2]}}});
        if (c.file != nullptr) {
            std::vector<uint8_t> bytes = LineFile(c.fileCounts);
            bytes.resize(bytes.size() + size_t(c.extraBytes));
            // Zeroing keeps the length, so only the content can make this file unusable.
            if (c.zeroed) bytes.assign(bytes.size(), 0);
            t.folder.Write(std::string("AIRaceLines/") + c.file + "-L4RA-ab.rcl", bytes);
        }
        // Rows share file names, so a report left from an earlier row would be taken for this
        // one's.
        ForgetDataFileReports();
        EXPECT_EQ(WRaceLineTable::Load(c.key), c.loaded) << c.what;
        // The null test must come first: a row without a file has no name to build.
        EXPECT_EQ(c.file != nullptr &&
                      WasDataFileReported((std::string("AIRaceLines\\") + c.file + "-L4RA-ab.rcl").c_str()),
                  c.named)
            << c.what;
        WorldRaceLine& store = WorldRaceLine::Get();
        EXPECT_EQ(store.IsLoaded(), c.loaded) << c.what;
        if (!c.loaded) continue;
        EXPECT_EQ(store.GetKey(), c.key);
        for (int i = 0; i < 3; ++i) {
            // ASSERT ends the test on a wrong size, before back() could be called on an empty
            // list.
            ASSERT_EQ(store.GetPoints(i).size(), c.counts[i]) << c.what << " " << i;
            ASSERT_EQ(store.GetHeights(i).size(), c.counts[i]) << c.what << " " << i;
            if (c.counts[i] == 0) continue;
            // The last point of polyline 2 with 6 points is (2, 5), its height 5.5.
            EXPECT_EQ(store.GetPoints(i).back().x, float(i));
            EXPECT_EQ(store.GetPoints(i).back().y, float(c.counts[i] - 1));
            EXPECT_EQ(store.GetHeights(i).back(), float(c.counts[i] - 1) + 0.5f);
        }
    }
}

TEST(RaceLineTable, TheLoadedKeyReadsNothing) {
    TableFixture t(std::vector<WRaceLineTable::Entry>{{0xab, {4, 5, 6}}});
    const uint32_t counts[3] = {4, 5, 6};
    t.folder.Write("AIRaceLines/R-L4RA-ab.rcl", LineFile(counts));
    ASSERT_TRUE(WRaceLineTable::Load(0xab));
    // Taken after the first load, so an equal count later shows that no further file was read.
    const uint32_t files = DataFilesLoaded();
    // The file is gone, yet the held line answers.
    t.folder.Write("AIRaceLines/R-L4RA-ab.rcl", {});
    EXPECT_TRUE(WRaceLineTable::Load(0xab));
    EXPECT_EQ(DataFilesLoaded(), files);
    EXPECT_EQ(WorldRaceLine::Get().GetPoints(2).size(), 6u);
    WRaceLineTable::Unload();
    EXPECT_FALSE(WorldRaceLine::Get().IsLoaded());
    // Unloading dropped the held line, so the key has to be read from the file again, which is now
    // empty.
    EXPECT_FALSE(WRaceLineTable::Load(0xab));
}

TEST(RaceLineTable, FileNamesFitSixtyFourBytes) {
    char name[WRaceLineTable::kNameSize];
    ASSERT_TRUE(WRaceLineTable::FormatFileName(name, "R", "L4RA", 0x55F3C2A5u));
    EXPECT_STREQ(name, "AIRaceLines\\R-L4RA-55f3c2a5.rcl");
    // The folder, "R-" and 60 letters already take 74 characters, more than the buffer holds.
    EXPECT_FALSE(WRaceLineTable::FormatFileName(name, "R", std::string(60, 'x').c_str(), 1));
}

} // namespace
