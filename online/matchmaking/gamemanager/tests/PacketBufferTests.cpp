/*
 * Pins down the packet buffer's byte layout, its size limits and its behaviour when a read or
 * write cannot finish. The tests fill a buffer and compare its raw bytes, or hand them to a second
 * buffer that reads them back. Fields carry no type tags, so a reader has to ask for them in the
 * order they were written. A step that fails puts the position back where it began, and the first
 * error sticks and blocks the steps after it.
 */
#include "online/matchmaking/gamemanager/PacketBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Zorv::GameManagerPacketBuffer;
using Zorv::SystemPacket;

std::vector<uint8_t> Bytes(const GameManagerPacketBuffer& b) {
    return {b.Data(), b.Data() + b.Length()};
}

TEST(GameManagerPacket, IntegersAreBigEndianAndSignedFormsOffsetBinary) {
    struct Case {
        const char* name;
        void (*write)(GameManagerPacketBuffer&);
        std::vector<uint8_t> bytes;
    };
    // Signed values are stored with half their range added, which flips the top bit: -1 as S8 is
    // 0x80 - 1 = 0x7F, and -2 as S32 is 0x80000000 - 2 = 0x7FFFFFFE. A string is an S32 byte count
    // and then its characters with no terminator; a null pointer writes just a count of 0.
    const Case cases[] = {
        {"U16", [](GameManagerPacketBuffer& b) { b.WriteU16(0x1234); }, {0x12, 0x34}},
        {"U32", [](GameManagerPacketBuffer& b) { b.WriteU32(0xA1B2C3D4u); }, {0xA1, 0xB2, 0xC3, 0xD4}},
        {"U64",
         [](GameManagerPacketBuffer& b) { b.WriteU64(0x0102030405060708ull); },
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"S8 0", [](GameManagerPacketBuffer& b) { b.WriteS8(0); }, {0x80}},
        {"S8 -1", [](GameManagerPacketBuffer& b) { b.WriteS8(-1); }, {0x7F}},
        {"S16 20", [](GameManagerPacketBuffer& b) { b.WriteS16(20); }, {0x80, 0x14}},
        {"S32 -2", [](GameManagerPacketBuffer& b) { b.WriteS32(-2); }, {0x7F, 0xFF, 0xFF, 0xFE}},
        {"S64 1", [](GameManagerPacketBuffer& b) { b.WriteS64(1); }, {0x80, 0, 0, 0, 0, 0, 0, 1}},
        {"Bool", [](GameManagerPacketBuffer& b) { b.WriteBool(true); }, {1}},
        {"String", [](GameManagerPacketBuffer& b) { b.WriteString("ab"); }, {0x80, 0, 0, 2, 'a', 'b'}},
        {"absent String", [](GameManagerPacketBuffer& b) { b.WriteString(nullptr); }, {0x80, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameManagerPacketBuffer b(16);
        c.write(b);
        EXPECT_EQ(0, b.Error());
        EXPECT_EQ(c.bytes, Bytes(b));
    }
}

// The fields take 1+2+4+8+8+1+1 bytes, then 4+3 for the blob and 4+5 for the string, 41 in all.
// Remaining() reaching 0 at the end therefore shows that reader and writer agree on the widths.
// -32768 is the lowest S16 and is stored as 0x0000.
TEST(GameManagerPacket, WrittenFieldsReadBack) {
    GameManagerPacketBuffer w(200);
    w.WriteS8(-100);
    w.WriteS16(-32768);
    w.WriteS32(-123456789);
    w.WriteS64(-5000000000ll);
    w.WriteU64(0xFEDCBA9876543210ull);
    w.WriteBool(true);
    w.WriteU8(2); // not 1: read as false
    w.WriteBlob("\x01\x02\x03", 3);
    w.WriteString("racer");
    ASSERT_EQ(0, w.Error());

    GameManagerPacketBuffer r(w.Data(), w.Length());
    EXPECT_EQ(-100, r.ReadS8());
    EXPECT_EQ(-32768, r.ReadS16());
    EXPECT_EQ(-123456789, r.ReadS32());
    EXPECT_EQ(-5000000000ll, r.ReadS64());
    EXPECT_EQ(0xFEDCBA9876543210ull, r.ReadU64());
    EXPECT_TRUE(r.ReadBool());
    EXPECT_FALSE(r.ReadBool());
    uint8_t blob[8];
    int32_t n = -1;
    r.ReadBlob(blob, &n, sizeof(blob));
    EXPECT_EQ(3, n);
    char text[16];
    r.ReadString(text, 15);
    EXPECT_STREQ("racer", text);
    EXPECT_EQ(0, r.Error());
    EXPECT_EQ(0, r.Remaining());
}

TEST(GameManagerPacket, StorageBySize) {
    GameManagerPacketBuffer none(0);
    EXPECT_EQ(0, none.Capacity());
    none.WriteU8(1);
    EXPECT_EQ(Zorv::kPacketOverflow, none.Error());

    GameManagerPacketBuffer big(5000);
    EXPECT_EQ(5000, big.Capacity());
    for (int i = 0; i < 1250; ++i)
        big.WriteU32(uint32_t(i));
    EXPECT_EQ(0, big.Error());
    EXPECT_EQ(5000, big.Length());

    // A null source counts as having no bytes, whatever length comes with it: the read yields 0
    // and the overrun error.
    GameManagerPacketBuffer empty(nullptr, 10);
    EXPECT_EQ(0, empty.ReadU8());
    EXPECT_EQ(Zorv::kPacketOverrun, empty.Error());
}

// The constructor has already written the type byte, 0x80 + 3 = 0x83, so 1197 more bytes put the
// position at 1198. The 4-byte write no longer fits and must leave both position and length there,
// with no part of it in the packet.
TEST(GameManagerPacket, OverflowLeavesThePacketAsItWasAndSticks) {
    SystemPacket p(3);
    ASSERT_EQ(SystemPacket::kSize, p.Capacity());
    EXPECT_EQ(0x83, p.Data()[0]);
    std::vector<uint8_t> fill(1197, 0xAA);
    p.WriteBytes(fill.data(), int32_t(fill.size()));
    ASSERT_EQ(1198, p.Position());

    p.WriteU32(7);
    EXPECT_EQ(Zorv::kPacketOverflow, p.Error());
    EXPECT_EQ(1198, p.Position());
    EXPECT_EQ(1198, p.Length());
    p.WriteU8(1); // would fit, but the first error sticks
    EXPECT_EQ(1198, p.Length());

    SystemPacket q(1, 42);
    EXPECT_EQ(5, q.Length());
    GameManagerPacketBuffer r(q.Data(), q.Length());
    EXPECT_EQ(0x81, r.ReadU8());
    EXPECT_EQ(42, r.ReadS32());
}

TEST(GameManagerPacket, StringOrBlobThatDoesNotFitIsRolledBack) {
    GameManagerPacketBuffer b(10);
    b.WriteU16(0xBEEF);
    // Eight bytes are left here, enough for the 4-byte count but not for the 16 characters behind
    // it. The count has to be withdrawn too, or a reader would meet a length with no text after
    // it.
    b.WriteString("longer than fits");
    EXPECT_EQ(Zorv::kPacketOverflow, b.Error());
    EXPECT_EQ(2, b.Length());
    EXPECT_EQ(2, b.Position());
    EXPECT_EQ((std::vector<uint8_t>{0xBE, 0xEF}), Bytes(b));
}

TEST(GameManagerPacket, ObjectFailureBecomesTheErrorAndRollsBack) {
    struct Failing : Zorv::PacketObject {
        // Both methods move the buffer before they fail, so that there is something to undo: the
        // written length has to go from 5 back to 1, and the read position from 3 back to 1.
        int32_t WriteTo(GameManagerPacketBuffer& b) const override {
            b.WriteU32(1);
            return -7;
        }
        int32_t ReadFrom(GameManagerPacketBuffer& b) override {
            b.ReadU16();
            return -8;
        }
    } object;
    GameManagerPacketBuffer w(16);
    w.WriteU8(9);
    w.WriteObject(object);
    EXPECT_EQ(-7, w.Error());
    EXPECT_EQ(1, w.Length());

    const uint8_t bytes[] = {1, 2, 3};
    GameManagerPacketBuffer r(bytes, 3);
    r.ReadU8();
    r.ReadObject(object);
    EXPECT_EQ(-8, r.Error());
    EXPECT_EQ(1, r.Position());
}

// Three bytes cannot supply a U32, so the result is 0 rather than a partial 0x112233, and the
// position does not move.
TEST(GameManagerPacket, OverrunYieldsZeroAndSticks) {
    const uint8_t bytes[] = {0x11, 0x22, 0x33};
    GameManagerPacketBuffer r(bytes, 3);
    EXPECT_EQ(0u, r.ReadU32());
    EXPECT_EQ(Zorv::kPacketOverrun, r.Error());
    EXPECT_EQ(0, r.ReadU8()); // a byte remains, but the error sticks
    EXPECT_EQ(0, r.Position());
}

// Unlike a blob, a text over the limit is no error: the reader stores the first 128 of the 200
// characters but steps over all 200. Otherwise the next read would return an 'x', 0x78, in place
// of 0x5A.
TEST(GameManagerPacket, LongStringIsConsumedWholeAndCut) {
    GameManagerPacketBuffer w(300);
    w.WriteString(std::string(200, 'x').c_str());
    w.WriteU8(0x5A);
    GameManagerPacketBuffer r(w.Data(), w.Length());
    char text[129];
    std::memset(text, 'q', sizeof(text));
    r.ReadString(text, 128);
    EXPECT_EQ(std::string(128, 'x'), std::string(text));
    EXPECT_EQ(0x5A, r.ReadU8());
    EXPECT_EQ(0, r.Error());
}

TEST(GameManagerPacket, BadLengthsAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t max;
        int32_t error;
        int32_t position; // of a failed blob: back at its length field
    };
    // In the first case all nine bytes are present but exceed the caller's 8, which makes it an
    // overflow; the others run out of data or have a bad count. 0x7FFFFFFF stands for 0x80000000 -
    // 1, a count of -1, and must be caught before it is used as a size.
    const Case cases[] = {
        {"blob longer than max", {0x80, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, Zorv::kPacketOverflow, 0},
        {"blob past the end", {0x80, 0, 0, 5, 1, 2}, 8, Zorv::kPacketOverrun, 0},
        {"negative length", {0x7F, 0xFF, 0xFF, 0xFF}, 8, Zorv::kPacketOverrun, 0},
        {"truncated length", {0x80, 0}, 8, Zorv::kPacketOverrun, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameManagerPacketBuffer r(c.bytes.data(), int32_t(c.bytes.size()));
        uint8_t blob[8];
        int32_t n = -1;
        r.ReadBlob(blob, &n, c.max);
        EXPECT_EQ(c.error, r.Error());
        EXPECT_EQ(0, n);
        EXPECT_EQ(c.position, r.Position());

        GameManagerPacketBuffer s(c.bytes.data(), int32_t(c.bytes.size()));
        char text[4] = "abc";
        s.ReadString(text, 3);
        if (c.error == Zorv::kPacketOverrun) {
            EXPECT_EQ(Zorv::kPacketOverrun, s.Error());
            EXPECT_STREQ("abc", text); // nothing stored
        }
    }
}

TEST(GameManagerPacket, AttributeListsRoundTripWithinTheirTexts) {
    struct Store : Zorv::PacketAttributes {
        std::vector<std::pair<std::string, std::string>> pairs;
        int32_t PairCount() const override { return int32_t(pairs.size()); }
        void PairAt(int32_t i, char (&key)[kTextSize], char (&value)[kTextSize]) const override {
            std::strncpy(key, pairs[size_t(i)].first.c_str(), kTextSize);
            std::strncpy(value, pairs[size_t(i)].second.c_str(), kTextSize);
        }
        void AddPair(const char* key, const char* value) override { pairs.emplace_back(key, value); }
    } out, in;
    // The 80-character key is there to be cut; it comes back with 63. The list begins with its
    // pair count as a signed byte, 0x80 + 2 = 0x82.
    out.pairs = {{"mode", "drift"}, {std::string(80, 'k'), "v"}};
    GameManagerPacketBuffer w(400);
    w.WriteAttributeList(out);
    ASSERT_EQ(0, w.Error());
    EXPECT_EQ(0x82, w.Data()[0]);
    GameManagerPacketBuffer r(w.Data(), w.Length());
    r.ReadAttributeList(in);
    ASSERT_EQ(2u, in.pairs.size());
    EXPECT_EQ("drift", in.pairs[0].second);
    EXPECT_EQ(std::string(63, 'k'), in.pairs[1].first);
}

} // namespace
