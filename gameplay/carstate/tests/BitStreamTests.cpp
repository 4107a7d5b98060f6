/*
 * Checks the bit buffer under the packed records: bit order, the limits of its fixed storage, and
 * how it reports damage. Writes and reads keep separate positions in one buffer, so a test can
 * write and then read back from the start without rewinding. A failure is remembered until Reset,
 * which is why the tests reset between independent checks.
 */
#include "gameplay/carstate/BitStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The byte count includes a last byte that is only partly filled, so 18 written bits come back as
// three bytes.
std::vector<uint8_t> Bytes(const BitStream& s) {
    return std::vector<uint8_t>(s.GetBuffer(), s.GetBuffer() + s.GetByteCount());
}

TEST(BitStream, PacksValuesMostSignificantBitFirstAcrossBytes) {
    BitStream s;
    // The first byte is 101 followed by the top five bits of the 13-bit value, 11010, which makes
    // 10111010 or 0xBA.
    s.WriteBits(5, 3);
    s.WriteBits(0x1ABC, 13);
    s.WriteBits(0xDEADBEEF, 32);
    EXPECT_EQ(s.GetWritePosition(), 48);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xBA, 0xBC, 0xDE, 0xAD, 0xBE, 0xEF}));

    // Peeking must leave the read position alone, so the read after it returns the same three
    // bits.
    EXPECT_EQ(s.PeekBits(3), 5u);
    EXPECT_EQ(s.GetReadPosition(), 0);
    EXPECT_EQ(s.ReadBits(3), 5u);
    EXPECT_EQ(s.ReadBits(13), 0x1ABCu);
    EXPECT_EQ(s.ReadBits(32), 0xDEADBEEFu);
    EXPECT_FALSE(s.Failed());
}

TEST(BitStream, AFilledByteClearsTheNextOneForLaterWrites) {
    // Stale bytes from an earlier message must not leak into the next one.
    BitStream s;
    const uint8_t stale[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Assign followed by Reset leaves the ones in storage and only rewinds the stream, which sets
    // up the stale bytes.
    s.Assign(stale, 4);
    s.Reset();
    s.WriteBits(0xA, 4);
    s.WriteBits(0x5, 4); // fills the rest of byte 0 exactly
    EXPECT_EQ(s.GetBuffer()[1], 0x00);
    s.WriteBits(1, 1);
    s.WriteBits(0, 9);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xA5, 0x80, 0x00}));
}

TEST(BitStream, AFullBufferRefusesFurtherWritesAndStoresNothingPastIt) {
    BitStream s;
    // One leading bit puts every following 32-bit write across five bytes. With the last 24 and 7
    // bits the sum is again a multiple of 32, so the buffer ends exactly full.
    s.WriteBits(1, 1);
    for (uint32_t k = 0; k < BitStream::kBits / 32 - 1; ++k)
        s.WriteBits(k * 2654435761u, 32);
    s.WriteBits(0xABCDEF, 24);
    // This write fills the rest of the last byte exactly; the zero byte that
    // would follow it lies outside the buffer and must not be stored.
    s.WriteBits(0x55, 7);
    EXPECT_EQ(s.GetWritePosition(), BitStream::kBits);
    EXPECT_FALSE(s.Failed());

    s.WriteBits(1, 1);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.GetWritePosition(), BitStream::kBits);

    EXPECT_EQ(s.ReadBits(1), 1u);
    uint32_t last = 0;
    for (int k = 0; k < BitStream::kBits / 32 - 1; ++k)
        last = s.ReadBits(32);
    // 510 is the loop's last k, which fixes the buffer at 512 words of 32 bits; the product wraps
    // modulo 2^32 on both sides.
    EXPECT_EQ(last, 510u * 2654435761u);
    EXPECT_EQ(s.ReadBits(24), 0xABCDEFu);
    EXPECT_EQ(s.ReadBits(7), 0x55u);
}

TEST(BitStream, ReadingPastTheWrittenBitsGivesZerosAndFails) {
    BitStream s;
    const uint8_t stale[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    s.Assign(stale, 4);
    s.Assign(stale, 1); // bytes 1 to 3 still hold ones, but were not written
    EXPECT_EQ(s.ReadBits(4), 0xFu);
    // Only four written bits remain. They keep their place at the top of the 12-bit result and
    // zeros fill the rest, giving 0xF00; even a peek past the end sets the failure.
    EXPECT_EQ(s.PeekBits(12), 0xF00u);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.ReadBits(12), 0xF00u);
    // The read position stops at the end of the written bits and does not run on by the width
    // asked for.
    EXPECT_EQ(s.GetReadPosition(), 8);
    EXPECT_EQ(s.ReadBits(32), 0u);
    EXPECT_EQ(s.GetReadPosition(), 8);

    s.Reset();
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(s.ReadBits(1), 0u);
    EXPECT_TRUE(s.Failed());
}

TEST(BitStream, BadWidthsAndAssignLengthsAreRefused) {
    BitStream s;
    s.WriteBits(1, 0);
    EXPECT_TRUE(s.Failed());
    s.Reset();
    s.WriteBits(1, 33);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.GetWritePosition(), 0);

    std::vector<uint8_t> big(BitStream::kBytes + 1, 0x11);
    for (int length : {-1, BitStream::kBytes + 1}) {
        // Without this reset the failure left by the previous check would satisfy the Failed test
        // below.
        s.Reset();
        EXPECT_FALSE(s.Assign(big.data(), length)) << length;
        EXPECT_TRUE(s.Failed());
        EXPECT_EQ(s.GetWritePosition(), 0);
    }
    s.Reset();
    EXPECT_TRUE(s.Assign(big.data(), BitStream::kBytes));
    EXPECT_EQ(s.GetWritePosition(), BitStream::kBits);
}

TEST(BitStream, StringsTravelWithASixteenBitLength) {
    BitStream s;
    s.WriteString16("abc");
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x00, 0x03, 0x61, 0x62, 0x63}));
    char text[8];
    // The filler has no zero byte, so the text can only end after "abc" if the read stores the
    // terminator itself.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(s.ReadString16(text, sizeof text), 3);
    EXPECT_STREQ(text, "abc");
    EXPECT_FALSE(s.Failed());
}

// A length field read from a peer: what is stored and what is returned.
TEST(BitStream, LengthFieldsNeverStorePastTheDestination) {
    struct Case {
        const char* what;
        uint16_t length;
        int present; // bytes that follow the length field
        bool string;
        int capacity;
        int result;
        bool failed;
        const char* stored; // the terminated text, for strings
        int zeroAt = -1;    // a following byte sent as 0
    };
    // Lengths are signed 16-bit: 0xFFFF comes back as -1 and 0x8000 as -32768, neither counting as
    // a failure. A string needs one byte more than its length, so length 3 fits a capacity of 4
    // and length 4 does not. A string whose bytes run out keeps its announced length as the
    // result, but sets the failure.
    const Case cases[] = {
        {"zero length", 0, 4, false, 4, 0, false, nullptr},
        {"negative length", 0xFFFF, 4, false, 4, -1, false, nullptr},
        {"exactly the capacity", 4, 4, false, 4, 4, false, nullptr},
        {"one past the capacity", 5, 5, false, 4, -1, true, nullptr},
        {"string empty", 0, 0, true, 4, 0, false, ""},
        {"string negative", 0x8000, 3, true, 4, -32768, false, ""},
        {"string filling with its terminator", 3, 3, true, 4, 3, false, "abc"},
        {"string without room for its terminator", 4, 4, true, 4, -1, true, ""},
        {"string far too long", 0x7FFF, 8, true, 32, -1, true, ""},
        {"string cut short", 3, 1, true, 8, 3, true, "a"},
        {"string holding a zero byte", 3, 3, true, 8, -1, true, "", 1},
    };
    for (const Case& c : cases) {
        BitStream s;
        s.WriteBits(c.length, 16);
        for (int k = 0; k < c.present; ++k)
            s.WriteBits(c.length == 3 && c.present == 3 && c.capacity == 8 && k == 1 ? 0u : uint32_t('a' + k),
                        8);
        uint8_t destination[40];
        // The guard value shows any store at or beyond the capacity; 40 bytes leave a margin even
        // for the largest capacity, 32.
        std::memset(destination, 0xEE, sizeof destination);
        const int result = c.string ? s.ReadString16(reinterpret_cast<char*>(destination), c.capacity)
                                    : s.ReadBytes16(destination, c.capacity);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(s.Failed(), c.failed) << c.what;
        for (int k = c.capacity; k < int(sizeof destination); ++k)
            ASSERT_EQ(destination[k], 0xEE) << c.what << " byte " << k;
        if (c.string) {
            EXPECT_STREQ(reinterpret_cast<char*>(destination), c.stored) << c.what;
        }
        if (!c.string && c.result > 0) {
            EXPECT_EQ(std::memcmp(destination, "abcd", size_t(c.result)), 0) << c.what;
        }
        // A refused block must still be stepped over, or the next field would be read from its
        // middle. The string cut short returns 3 and is not covered here.
        if (c.failed && c.present > 0 && c.result < 0) {
            EXPECT_EQ(s.GetReadPosition(), s.GetWritePosition()) << c.what << ": the bytes are skipped";
        }
    }
}

TEST(BitStream, ABlockThatCannotFitIsNotStartedAndFloatsKeepTheirBits) {
    BitStream s;
    // The two length bytes bring this block to one byte more than the buffer holds. The position
    // stays 0, so not even the length is written.
    std::vector<uint8_t> block(BitStream::kBytes - 1, 0x42);
    s.WriteBytes16(block.data(), int(block.size()));
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.GetWritePosition(), 0);

    s.Reset();
    // The single bit moves the floats off byte boundaries, so their bits must survive being split.
    s.WriteBits(1, 1);
    for (float x : {0.0f, -1.5f, 1e30f, std::nanf("")})
        s.WriteFloat(x);
    EXPECT_EQ(s.ReadBits(1), 1u);
    EXPECT_EQ(s.ReadFloat(), 0.0f);
    EXPECT_EQ(s.ReadFloat(), -1.5f);
    EXPECT_EQ(s.ReadFloat(), 1e30f);
    EXPECT_TRUE(std::isnan(s.ReadFloat()));
    EXPECT_FALSE(s.Failed());
}

} // namespace
