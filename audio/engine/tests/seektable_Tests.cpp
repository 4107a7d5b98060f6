#include "audio/engine/core/SeekTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace xj::audio::core;

void PutBE32(std::vector<uint8_t>* t, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        t->push_back(uint8_t(v >> shift));
}

struct Record {
    int32_t bytes, data, samples, flag;
};

// A fixed-record table ending with a record of sample count -1.
std::vector<uint8_t> FixedTable(uint16_t priming, const std::vector<Record>& records, uint32_t dataOffset = 0,
                                uint8_t format = 0x03) {
    std::vector<uint8_t> t = {0, format, uint8_t(priming >> 8), uint8_t(priming)};
    PutBE32(&t, dataOffset);
    for (const Record& r : records) {
        PutBE32(&t, uint32_t(r.bytes));
        PutBE32(&t, uint32_t(r.data));
        PutBE32(&t, uint32_t(r.samples));
        PutBE32(&t, uint32_t(r.flag));
    }
    PutBE32(&t, 0);
    PutBE32(&t, 0);
    PutBE32(&t, uint32_t(-1));
    PutBE32(&t, 0);
    return t;
}

// Eight blocks of 1,152 samples, 400 bytes each, the last flagged.
std::vector<Record> EightBlocks() {
    std::vector<Record> r;
    for (int i = 0; i < 8; ++i)
        r.push_back({400, 0, 1152, i == 7 ? 1 : 0});
    return r;
}

// The two-byte integer of the compact encoding (96 to 6,239 and their
// negatives).
std::vector<uint8_t> Two(int32_t v) {
    const uint32_t m = v < 0 ? uint32_t(-1 - v) : uint32_t(v);
    const uint32_t raw = ((m - 96) << 1) | (v < 0 ? 1u : 0u);
    return {uint8_t(0xC0 | (raw >> 8)), uint8_t(raw)};
}

// Looks up in a copy of exactly the table's size, so that a read past it
// is caught.
bool Find(const std::vector<uint8_t>& table, int32_t sample, SeekPoint* p) {
    std::vector<uint8_t> exact(table);
    return p->Find(exact.data(), uint32_t(exact.size()), sample);
}

TEST(SeekTable, WorkedExamplesPickTheBlockPreRollAndDrop) {
    const std::vector<uint8_t> table = FixedTable(529, EightBlocks());
    struct Case {
        int32_t sample;
        int32_t start, drop, preRoll, byteOffset;
        uint8_t last;
    } cases[] = {
        {5000, 3456, 1015, 529, 3 * 400, 0}, // t = 4,471 lies in block 3
        {100, 0, 0, 100, 0, 0},              // t = 0: the first block, pre-roll is the sample itself
        {529, 0, 0, 529, 0, 0},
        {1152 + 529, 1152, 0, 529, 400, 0},
        // t = 7,759 lies in block 6, s = 8,288 in the last block: its fill wins.
        {8288, 8064, 0, 224, 7 * 400, 1},
        {9215, 8064, 622, 529, 7 * 400, 1},
    };
    for (const Case& c : cases) {
        SeekPoint p;
        ASSERT_TRUE(Find(table, c.sample, &p)) << c.sample;
        EXPECT_EQ(p.mStartSample, c.start) << c.sample;
        EXPECT_EQ(p.mSamplesToDrop, c.drop) << c.sample;
        EXPECT_EQ(p.mPreRoll, c.preRoll) << c.sample;
        EXPECT_EQ(p.mByteOffset, c.byteOffset) << c.sample;
        EXPECT_EQ(p.mLastBlock, c.last) << c.sample;
        EXPECT_EQ(p.mFormat, 0x03) << c.sample;
        EXPECT_EQ(p.mPrimingSamples, 529) << c.sample;
    }
}

TEST(SeekTable, IntegersOfTheCompactEncoding) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t value;
    } cases[] = {
        {{0x00}, 0},
        {{0x03}, -2},
        {{0xBE}, 95},
        {{0xBF}, -96},
        {{0xC0, 0x00}, 96},
        {{0xC0, 0x01}, -97},
        {{0xEF, 0xFE}, 6239},
        {{0xFB, 0xFF, 0xFE}, 399455},
        {{0xFE, 0xFF, 0xFF, 0xFF}, -25565280},
        {{0xF0, 0x00, 0x00}, 6240},
        {{0xFC, 0x00, 0x00, 0x00}, 399456},
        {{0xFF, 0x00, 0x00, 0x01, 0x00}, 256},
        {{0xFF, 0x80, 0x00, 0x00, 0x00}, INT32_MIN},
    };
    for (const Case& c : cases) {
        int32_t v = 12345;
        EXPECT_EQ(ReadSeekInteger(c.bytes.data(), uint32_t(c.bytes.size()), &v), c.bytes.size());
        EXPECT_EQ(v, c.value) << int(c.bytes[0]);
        // One byte short: nothing is read.
        EXPECT_EQ(ReadSeekInteger(c.bytes.data(), uint32_t(c.bytes.size() - 1), &v), 0u);
    }
}

TEST(SeekTable, RunDecodersHoldAndStep) {
    // Header 5 then increment 1,152: a hold run of six records.
    std::vector<uint8_t> hold = {5 << 1};
    for (uint8_t b : Two(1152))
        hold.push_back(b);
    // Header -3 (a step run of four records), increment 10, then 1, 2, 3.
    const std::vector<uint8_t> step = {(2 << 1) | 1, 10 << 1, 1 << 1, 2 << 1, 3 << 1};
    struct Case {
        std::vector<uint8_t> bytes;
        std::vector<int32_t> values;
    } cases[] = {{hold, {1152, 1152, 1152, 1152, 1152, 1152}}, {step, {10, 11, 13, 16}}};
    for (const Case& c : cases) {
        SeekCursor cursor{c.bytes.data(), uint32_t(c.bytes.size())};
        SeekRunDecoder d;
        for (int32_t expected : c.values) {
            int32_t v;
            ASSERT_TRUE(d.Next(&cursor, &v));
            EXPECT_EQ(v, expected);
        }
        EXPECT_EQ(cursor.mLeft, 0u);
        int32_t v;
        EXPECT_FALSE(d.Next(&cursor, &v)) << "the run is used up and the bytes too";
    }
}

TEST(SeekTable, CompactTableAgreesWithFixedRecords) {
    // The four value positions read in turn from one cursor: byte size (hold
    // of 9 at 400), data size (hold of 9 at 0), sample count (hold of 8 at
    // 1,152), flag (hold of 7 at 0); at record 7 the flag opens a hold of 2
    // adding 1 (it covers the terminator too); at the terminator the sample
    // count opens a hold adding -1,153.
    std::vector<uint8_t> t = {0, 0x13, 0x02, 0x11, 0, 0, 0, 0};
    auto put = [&t](const std::vector<uint8_t>& b) { t.insert(t.end(), b.begin(), b.end()); };
    put({8 << 1});
    put(Two(400));
    put({8 << 1, 0});
    put({7 << 1});
    put(Two(1152));
    put({6 << 1, 0});
    put({1 << 1, 1 << 1});
    put({0});
    put(Two(-1153));
    const std::vector<uint8_t> fixed = FixedTable(0x0211, EightBlocks(), 0, 0x03);
    for (int32_t s : {0, 529, 1152, 4000, 5000, 8000, 9215, 9216, 20000}) {
        SeekPoint a, b;
        const bool fa = Find(t, s, &a);
        ASSERT_EQ(fa, Find(fixed, s, &b)) << s;
        if (!fa) continue;
        EXPECT_EQ(a.mStartSample, b.mStartSample) << s;
        EXPECT_EQ(a.mSamplesToDrop, b.mSamplesToDrop) << s;
        EXPECT_EQ(a.mByteOffset, b.mByteOffset) << s;
        EXPECT_EQ(a.mLastBlock, b.mLastBlock) << s;
    }
}

TEST(SeekTable, NothingFoundLeavesEveryFieldZero) {
    const std::vector<uint8_t> good = FixedTable(529, EightBlocks());
    std::vector<uint8_t> badVersion = good;
    badVersion[0] = 1;
    std::vector<uint8_t> badFormat = good;
    badFormat[1] = 0x23;
    const std::vector<uint8_t> negativeFirst = FixedTable(0, {{400, 0, -5, 0}});
    // A block that does not reach the sample, then the terminator: the fill
    // made in the first block is cleared.
    const std::vector<uint8_t> shortTable = FixedTable(600, {{400, 0, 1152, 0}});
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        int32_t sample;
    } cases[] = {
        {"version 1", badVersion, 100},
        {"encoding 2", badFormat, 100},
        {"negative first count", negativeFirst, 0},
        {"sample past the last block", good, 9216},
        {"terminator clears a fill", shortTable, 1500},
        {"cut in the first record", std::vector<uint8_t>(good.begin(), good.begin() + 20), 100},
        {"no terminator", std::vector<uint8_t>(good.begin(), good.end() - 16), 9300},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 8), 0},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 7), 0},
    };
    for (const Case& c : cases) {
        SeekPoint p;
        std::memset(&p, 0x5A, sizeof p);
        EXPECT_FALSE(Find(c.table, c.sample, &p)) << c.what;
        EXPECT_EQ(p.mBlockData, nullptr) << c.what;
        EXPECT_EQ(p.mStartSample, 0) << c.what;
        EXPECT_EQ(p.mSamplesToDrop, 0) << c.what;
        EXPECT_EQ(p.mPreRoll, 0) << c.what;
        EXPECT_EQ(p.mByteOffset, 0) << c.what;
        EXPECT_EQ(p.mFormat, 0) << c.what;
    }
}

TEST(SeekTable, BlockDataPointsIntoTheDecoderDataOrCountsFromNull) {
    std::vector<Record> records = {{400, 12, 1152, 0}, {380, 20, 1152, 0}, {390, 8, 1152, 1}};
    // Decoder data right after the table (offset = its size), 40 bytes.
    std::vector<uint8_t> table = FixedTable(0, records, 0);
    const uint32_t offset = uint32_t(table.size());
    table = FixedTable(0, records, offset);
    table.resize(table.size() + 40);
    SeekPoint p;
    ASSERT_TRUE(Find(table, 2500, &p));
    EXPECT_EQ(p.mStartSample, 2304);
    EXPECT_EQ(p.mByteOffset, 780);
    EXPECT_EQ(p.mLastBlock, 1);
    ASSERT_TRUE(p.Find(table.data(), uint32_t(table.size()), 2500));
    EXPECT_EQ(p.mBlockData, table.data() + offset + 32);

    const std::vector<uint8_t> none = FixedTable(0, records, 0);
    ASSERT_TRUE(Find(none, 1200, &p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.mBlockData), 12u);

    // Decoder data that would lie past the table's end is refused.
    table.resize(table.size() - 1);
    EXPECT_FALSE(Find(table, 2500, &p));
    EXPECT_TRUE(Find(table, 1200, &p)) << "an earlier block's data still fits";
}

} // namespace
