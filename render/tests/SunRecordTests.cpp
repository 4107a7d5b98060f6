#include "core/Chunk.h"
#include "core/Hash.h"
#include "render/lighting/Sun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace render {
namespace {

// A sun-record chunk whose payload starts on a 16-byte boundary, plus
// `extra` bytes after the last whole record.
struct SunChunk {
    SunChunk(const std::vector<SunRecord>& records, uint32_t extra = 0) {
        const uint32_t bytes = uint32_t(records.size() * sizeof(SunRecord)) + extra;
        storage.assign(16 + bytes, 0);
        header = reinterpret_cast<ChunkHeader*>(storage.data() + 8);
        header->id = kSunRecordChunk;
        header->size = bytes;
        if (!records.empty())
            std::memcpy(storage.data() + 16, records.data(), records.size() * sizeof(SunRecord));
    }
    std::vector<uint8_t> storage;
    ChunkHeader* header = nullptr;
};

SunRecord Record(const char* name, uint32_t type, float value) {
    SunRecord r{};
    r.type = type;
    r.nameHash = StringHash(name);
    r.values[0] = value, r.values[1] = value + 1, r.values[2] = value + 2;
    return r;
}

TEST(SunRecords, TheLastUsableRecordOfANameIsSelected) {
    ASSERT_NE(FindChunkLoader(kSunRecordChunk), nullptr) << "the loader is registered";
    SunChunk chunk({Record("MIDDAY", 2, 1.0f), Record("SUNSET", 2, 5.0f), Record("MIDDAY", 2, 9.0f),
                    Record("E3DEMO", 1, 3.0f)},
                   100);
    // The chunk's storage may not start on a 16-byte boundary itself: the
    // loader takes the records from the first one of the payload.
    if ((reinterpret_cast<uintptr_t>(chunk.header->GetData()) & 15u) != 0)
        GTEST_SKIP() << "unaligned storage";
    ASSERT_EQ(LoadSunRecords(chunk.header), 1);
    EXPECT_EQ(SunRecordCount(), 4) << "the bytes after the last whole record are no record";
    const SunRecord* midday = eSelectSunRecord(StringHash("MIDDAY"));
    ASSERT_NE(midday, nullptr);
    EXPECT_EQ(SunValues()[0], 9.0f);
    EXPECT_EQ(SunValues()[2], 11.0f);
    EXPECT_EQ(eSelectSunRecord(StringHash("E3DEMO")), nullptr) << "a record of another type is not usable";
    EXPECT_EQ(SunValues()[0], 0.0f);
    EXPECT_EQ(eSelectSunRecord(StringHash("NOSUCH")), nullptr);
    EXPECT_EQ(SelectedSunRecord(), nullptr);
    // Midday outside the time of day 1.
    ASSERT_NE(eSelectSunForTimeOfDay(), nullptr);
    EXPECT_EQ(SelectedSunRecord()->nameHash, StringHash("MIDDAY"));

    SunChunk other({});
    EXPECT_EQ(UnloadSunRecords(other.header), 1);
    EXPECT_EQ(SunRecordCount(), 4) << "another chunk's unload keeps the table";
    EXPECT_EQ(UnloadSunRecords(chunk.header), 1);
    EXPECT_EQ(SunRecordCount(), 0);
    EXPECT_EQ(SelectedSunRecord(), nullptr);
    EXPECT_EQ(SunValues()[0], 0.0f);
}

} // namespace
} // namespace render
