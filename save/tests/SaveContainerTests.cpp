#include "core/Hash.h"
#include "save/MemcardSavable.h"
#include "save/MemcardSavableImpl.h"
#include "save/SaveFormat.h"
#include "save/SaveSignature.h"
#include "save/device/BlockCrc.h"
#include "save/tests/support/SaveTestSupport.h"

#include "game/main/GameMain.h"
#include "platform/settings/MemorySettingsStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace QZ::Memcard {
namespace {

using testing::FillRecord;
using testing::ScopedRecordLists;
using testing::TestRecord;

uint32_t At32(const std::vector<uint8_t>& d, size_t offset) {
    uint32_t v;
    std::memcpy(&v, d.data() + offset, 4);
    return v;
}

// A profile-sized data block with the writer's view of it.
struct Block {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kProfileDataSize, 0);
    MemcardSavableImpl impl{kFileKindProfile};
    int32_t Write() { return impl.Write(bytes.data()); }
    void Read() { impl.Read(bytes.data(), 0); }
};

TEST(BlockCrc, MatchesABitwiseComputation) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(100000);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng());
    for (size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 1000, 100000})
        EXPECT_EQ(Ostrel::BlockCrc(data.data(), n), testing::BitwiseBlockCrc(data.data(), n)) << n;
    EXPECT_EQ(Ostrel::BlockCrc("abc", 3), 0u);
    // Four bytes: nothing follows the loaded register, so it is its own inverse.
    const uint8_t four[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(Ostrel::BlockCrc(four, 4), 0x12345678u);
}

// The checksum is the message-through-register form of CRC-32/BZIP2 (poly
// 0x04C11DB7, initial value and final XOR 0xFFFFFFFF, not reflected): a block
// ending in four zero bytes checks to the CRC of what comes before them, and
// four other last bytes are XORed into it. So the catalogue's check value of
// CRC-32/BZIP2, 0xFC891918 for "123456789", comes out.
TEST(BlockCrc, IsTheBzip2CrcOfAllButTheLastFourBytes) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0, 0, 0};
    EXPECT_EQ(Ostrel::BlockCrc(check, sizeof check), 0xFC891918u);
    const uint8_t tail[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(Ostrel::BlockCrc(tail, sizeof tail), 0xFC891918u ^ 0x01020304u);
}

TEST(SaveContainer, LayoutOfChunksAndValueRecords) {
    ScopedRecordLists lists;
    {
        Block empty;
        EXPECT_EQ(empty.Write(), 0);
        EXPECT_EQ(At32(empty.bytes, 16), 0u);
        EXPECT_EQ(At32(empty.bytes, 448), kRootChunkId);
        EXPECT_EQ(empty.bytes[456], 1);
    }
    TestRecord first("First", 0, true);
    first.i = 0x11223344;
    Block one;
    EXPECT_EQ(one.Write(), 36);
    EXPECT_EQ(At32(one.bytes, 460), StringHash("First"));
    EXPECT_EQ(At32(one.bytes, 464), 24u); // head 460, record 480-495, next head 496
    EXPECT_EQ(one.bytes[468], 1);
    EXPECT_EQ(At32(one.bytes, 480), 1u); // tag
    EXPECT_EQ(At32(one.bytes, 484), 4u);
    EXPECT_EQ(one.bytes[488], 0);
    EXPECT_EQ(At32(one.bytes, 492), 0x11223344u);

    // A later chunk: the byte, float and 21-byte block take 16, 32 and 48 bytes.
    struct Empty : IMemcardSavable {
        Empty() : IMemcardSavable("Empty", 0) {}
        void Save(int) override {}
        bool Load(int) override { return true; }
        void SetDefaults(int) override {}
    } empty;
    TestRecord full("Full", 0);
    Block many;
    const int32_t root = many.Write();
    EXPECT_EQ(At32(many.bytes, 16), 3u);
    EXPECT_EQ(At32(many.bytes, 496 + 4), 4u); // a record writing nothing
    // Int at 528, byte at 544, float head 560, block head 592, next head 640.
    EXPECT_EQ(At32(many.bytes, 544 + 4), 1u);
    EXPECT_EQ(At32(many.bytes, 560 + 4), 8u);
    EXPECT_EQ(At32(many.bytes, 592 + 4), 25u);
    EXPECT_EQ(At32(many.bytes, 512 + 4), 116u);
    EXPECT_EQ(root, 180);
    EXPECT_EQ(At32(many.bytes, 448 + 4), static_cast<uint32_t>(root));
    // A first chunk that writes nothing has length 8.
    ScopedRecordLists inner;
    Empty alone;
    Block e;
    e.Write();
    EXPECT_EQ(At32(e.bytes, 464), 8u);
}

TEST(SaveContainer, RecordsLoadBackAndKeepTheirPlaces) {
    ScopedRecordLists lists;
    TestRecord a("A", 0), b("B", 0), c("C", 0);
    a.i = 1, b.i = 2, c.i = 3;
    a.f = 1.5f, b.b = 200;
    const uint8_t withZero[21] = {9, 8, 0, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::memcpy(c.block, withZero, 21);
    Block block;
    ASSERT_GT(block.Write(), 0);
    a.i = b.i = c.i = 0, a.f = 0, b.b = 0;
    std::memset(c.block, 0, 21);
    gMemcardLoadAborted = 0;
    block.Read();
    EXPECT_EQ(gMemcardLoadAborted, 0);
    EXPECT_EQ(a.i, 1);
    EXPECT_EQ(b.i, 2);
    EXPECT_EQ(c.i, 3);
    EXPECT_EQ(a.f, 1.5f);
    EXPECT_EQ(b.b, 200);
    EXPECT_EQ(std::memcmp(c.block, withZero, 21), 0); // bytes after a zero too

    // The same data read by a list with a record inserted in the middle and
    // one appended: earlier records load, later ones keep their values.
    ScopedRecordLists changed;
    TestRecord a2("A", 0), inserted("New", 0), b2("B", 0), c2("C", 0), appended("Tail", 0);
    b2.i = c2.i = inserted.i = appended.i = 77;
    block.Read();
    EXPECT_EQ(a2.i, 1);
    EXPECT_EQ(inserted.i, 77);
    EXPECT_EQ(b2.i, 77);
    EXPECT_EQ(c2.i, 77);
    EXPECT_EQ(appended.i, 77);
    EXPECT_EQ(b2.loads + c2.loads + inserted.loads + appended.loads, 0);

    // Two records of one name share a chunk id; each reads its own chunk.
    ScopedRecordLists twins;
    TestRecord t1("Twin", 0), t2("Twin", 0);
    EXPECT_EQ(t1.ChunkId(), t2.ChunkId());
    t1.i = 10, t2.i = 20;
    Block tb;
    tb.Write();
    t1.i = t2.i = 0;
    tb.Read();
    EXPECT_EQ(t1.i, 10);
    EXPECT_EQ(t2.i, 20);
}

TEST(SaveContainer, RecordsOfOtherKindsAreNeverListed) {
    ScopedRecordLists lists;
    TestRecord other("Other", 2);
    TestRecord career("Career", 1);
    EXPECT_TRUE(RegisteredSavables(0).empty());
    ASSERT_EQ(RegisteredSavables(1).size(), 1u);
    EXPECT_EQ(RegisteredSavables(1)[0], &career);
}

// A record whose reads meet the wrong values.
struct Probe : IMemcardSavable {
    explicit Probe(int mode) : IMemcardSavable("Probe", 0), mode(mode) {}
    void Save(int) override {
        if (mode == 0) WriteByte(5, 0);
        if (mode == 1) WriteInt(5, 0);
        if (mode == 2) WriteBlock("abcdef", 6, 0);
        if (mode == 3) WriteFloat(2.0f, 0);
    }
    bool Load(int) override {
        if (mode == 0) value = ReadInt(true);                 // an int read meets a byte
        if (mode == 1) value = ReadInt(true) + ReadInt(true); // the second read runs past the chunk
        if (mode == 2) value = ReadBlock(buffer, 5, true);    // a block of another size
        if (mode == 3) value = static_cast<int>(ReadFloat(true)) + ReadByte(true);
        return true;
    }
    void SetDefaults(int) override {}
    int mode;
    int value = -1;
    uint8_t buffer[8] = {};
};

TEST(SaveContainer, FailedReadsMarkTheLoadAndReturnZero) {
    const struct {
        int mode;
        int value;
    } cases[] = {{0, 0}, {1, 5}, {2, 0}, {3, 2}};
    for (const auto& c : cases) {
        ScopedRecordLists lists;
        Probe probe(c.mode);
        Block block;
        block.Write();
        gMemcardLoadAborted = 0;
        block.Read();
        EXPECT_EQ(gMemcardLoadAborted, 1) << c.mode;
        EXPECT_EQ(probe.value, c.value) << c.mode;
    }
}

TEST(SaveContainer, HostileLengthsStayInsideTheBlock) {
    ScopedRecordLists lists;
    TestRecord r("R", 0);
    r.i = 42;
    Block block;
    block.Write();
    const struct {
        size_t offset;
        uint32_t value;
        bool aborted; // else the values inside the block still read
    } edits[] = {
        {464, 0xFFFFFFF0u, false}, // chunk length wraps: reads end at the block's end
        {464, 20000u, false},      // chunk runs past the block: the same
        {484, 0xFFFFFFFFu, true},  // value length wraps
        {484, 4000u, true},        // value runs past its chunk
        {464, 2u, true},           // chunk shorter than its first value
    };
    for (const auto& e : edits) {
        Block copy;
        copy.bytes = block.bytes;
        std::memcpy(copy.bytes.data() + e.offset, &e.value, 4);
        r.i = 7;
        gMemcardLoadAborted = 0;
        copy.Read(); // must not touch anything outside the block
        EXPECT_EQ(gMemcardLoadAborted, e.aborted ? 1 : 0) << e.offset << " " << e.value;
        if (!e.aborted) {
            EXPECT_EQ(r.i, 42);
        }
    }
}

TEST(SaveContainer, RecordsThatDoNotFitFailTheWrite) {
    ScopedRecordLists lists;
    FillRecord big("Big", 0, kProfileDataSize - 496 + 1);
    Block block;
    EXPECT_EQ(block.Write(), -1);
    ScopedRecordLists fits;
    FillRecord exact("Big", 0, kProfileDataSize - 496);
    Block ok;
    EXPECT_GT(ok.Write(), 0);
}

TEST(SaveContainer, VerifyChecksSignatureAndRecordCount) {
    ScopedRecordLists lists;
    TestRecord r("R", 0);
    Block block;
    block.Write();
    EXPECT_EQ(block.impl.Verify(block.bytes.data()), 0);
    for (size_t offset : {size_t(0), size_t(16), size_t(470), size_t(kProfileDataSize - 1)}) {
        Block copy;
        copy.bytes = block.bytes;
        copy.bytes[offset] ^= 0x01;
        EXPECT_EQ(copy.impl.Verify(copy.bytes.data()), 1) << offset;
    }
    TestRecord extra("Extra", 0);
    EXPECT_EQ(block.impl.Verify(block.bytes.data()), 1);
}

TEST(SaveContainer, ReservedBytesDoNotMatterToLoading) {
    ScopedRecordLists lists;
    TestRecord r("R", 0);
    r.i = 9;
    Block block;
    block.Write();
    std::memset(block.bytes.data() + 20, 0xAB, 428);
    r.i = 0;
    block.Read();
    EXPECT_EQ(r.i, 9);
}

TEST(SaveContainer, HeaderCheck) {
    const struct {
        uint32_t header;
        int32_t game;
        bool ok;
    } cases[] = {{1, 1, true}, {2, 1, false}, {0, 1, false}, {1, 2, false}, {1, 0, false}};
    for (const auto& c : cases) {
        gMemcardLoadAborted = 0;
        EXPECT_EQ(CheckHeader(c.header, c.game), c.ok);
        EXPECT_EQ(gMemcardLoadAborted, c.ok ? 0 : 1);
        EXPECT_EQ(gLastHeaderGameVersion, c.game);
    }
}

TEST(SaveContainer, DefaultAllReachesEveryRecord) {
    ScopedRecordLists lists;
    TestRecord a("A", 1), b("B", 1);
    MemcardSavableImpl career(kFileKindCareer);
    career.DefaultAll();
    EXPECT_EQ(a.defaults + b.defaults, 2);
    EXPECT_EQ(career.HeaderSize(), 28u);
    EXPECT_EQ(career.DataSize(), 747520u);
}

TEST(SaveSignature, IsHmacMd5UnderTheConfiguredKey) {
    // RFC 2202 test case 2.
    SetSaveSignatureKey("Jefe");
    uint8_t mac[16];
    const char* text = "what do ya want for nothing?";
    ComputeSaveSignature(text, std::strlen(text), mac);
    const uint8_t expected[16] = {0x75, 0x0c, 0x78, 0x3e, 0x6a, 0xb0, 0xb5, 0x03,
                                  0xea, 0xa8, 0x6e, 0x31, 0x0a, 0x5d, 0xb7, 0x38};
    EXPECT_EQ(std::memcmp(mac, expected, 16), 0);

    platform::settings::MemorySettingsStore store;
    const auto key = store.CreateKey(GetSettingsKeyPath());
    store.SetString(key, kSaveSignatureKeyValue, "from settings");
    store.CloseKey(key);
    SetSaveSignatureKey(kDefaultSaveSignatureKey);
    LoadSaveSignatureKey(store);
    EXPECT_EQ(GetSaveSignatureKey(), "from settings");

    // A block signed under another key still loads: only Verify notices.
    ScopedRecordLists lists;
    TestRecord r("R", 0);
    r.i = 5;
    Block block;
    block.Write();
    SetSaveSignatureKey(kDefaultSaveSignatureKey);
    EXPECT_EQ(block.impl.Verify(block.bytes.data()), 1);
    r.i = 0;
    block.Read();
    EXPECT_EQ(r.i, 5);
}

} // namespace
} // namespace QZ::Memcard
