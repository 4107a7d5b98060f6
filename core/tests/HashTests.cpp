/*
 * Checks several 32-bit string and byte hashes, a seeded CRC and a 64-bit string hash against
 * fixed keys, edge cases and plainer reference versions written out here. The name tables drive
 * loops that put each name through equivalent entry points, which must agree on one key.
 * ReferenceCksum stands on its own, while ReferenceLookup8 borrows the mixing step from
 * HashDetail, so it checks how bytes are gathered and not the mix itself.
 */
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keys stated for these names by the message, port, factory and attribute
// tables that use them.
struct NameKey {
    const char* name;
    uint32_t key;
};

constexpr NameKey kLookup2Keys[] = {
    {"Gameplay", 0x20D60DBF},
    {"Frontend", 0x4B505784},
    {"MCountdownDone", 0xd98fa287},
    {"MEnterPostRaceFlow", 0x634f0350},
    {"MNotifyRacerFinished", 0x6bff60a2},
    {"ROOT", 0x9756DF79},
    {"controller", 0x2DEE1998},
    {"race", 0xD1E66B67},
    {"config1", 0xFB4FDD40},
    {"config2", 0x5AFEB130},
    {"fRacer", 0xb1413031},
    {"SPAWNED", 0x855BA4A5},
};

constexpr NameKey kStringHashKeys[] = {
    {"SKYDOME_ENVMAP_XENON", 0xEC6185C8},        {"WINDOW_FRONT", 0x7B220DDF},
    {"BCHUNK_AI_RACELINE", 0x55F3C2A5},          {"MEMCARD_ROOT", 0x59F2D89B},
    {"GameplayBinarySavableHelper", 0x1FB48CF2}, {"RaceDataBinarySavableHelper", 0xC6A10F17},
    {"VehicleBinarySavableHelper", 0x34B74942},
};

// INIT and init share a key because this hash folds a-z to upper case first.
constexpr NameKey kNoCaseKeys[] = {
    {"INIT", 0x001744B3},
    {"init", 0x001744B3},
    {"NULL", 0x001a20ba},
    {"BUTTON_PRESSED", 0x0C407210},
};

// Keys are usable in constant expressions, so static registrations need no
// constructor to have run.
static_assert(UCrc32("Gameplay").GetValue() == 0x20D60DBF);
static_assert(Attrib::StringToKey("race") == 0xD1E66B67);
static_assert(StringHash("WINDOW_FRONT") == 0x7B220DDF);
static_assert(FEHashUpper("init") == 0x001744B3);

TEST(Hash, Lookup2KeysOfNamedThings) {
    for (const NameKey& k : kLookup2Keys) {
        SCOPED_TRACE(k.name);
        // The byte forms are given the length without the terminator; counting it would hash one
        // more byte than the string forms do.
        const uint32_t length = uint32_t(std::string(k.name).size());
        EXPECT_EQ(UCrc32(k.name).GetValue(), k.key);
        EXPECT_EQ(HashString32(k.name), k.key);
        EXPECT_EQ(Attrib::StringToKey(k.name), k.key);
        EXPECT_EQ(HashBytes32(static_cast<const void*>(k.name), length), k.key);
        EXPECT_EQ(HashBytes32Unaligned(k.name, length), k.key);
    }
}

TEST(Hash, Lookup2EmptyAndNullAreZero) {
    // Empty and null input both give 0, the value of the null key, so a caller cannot tell them
    // from a missing name. A null pointer gives 0 even with a length of 5.
    EXPECT_EQ(UCrc32("").GetValue(), 0u);
    EXPECT_EQ(UCrc32(static_cast<const char*>(nullptr)).GetValue(), 0u);
    EXPECT_TRUE(UCrc32().IsNull());
    EXPECT_EQ(UCrc32(0), UCrc32());
    EXPECT_EQ(HashString32(nullptr), 0u);
    EXPECT_EQ(HashBytes32(static_cast<const void*>("abc"), 0), 0u);
    EXPECT_EQ(HashBytes32(static_cast<const void*>(nullptr), 5), 0u);
    EXPECT_EQ(HashBytes32Unaligned("abc", 0), 0u);
}

// The word-reading form must equal the byte-wise form for every tail length
// and any alignment, including bytes above 0x7F.
TEST(Hash, WordAndByteFormsAgree) {
    std::vector<unsigned char> data(80);
    // The multiplier is odd, so the 80 bytes all differ. Many lie above 0x7F, where reading them
    // as signed char would sign-extend and change the hash.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 37 + 0x81);
    // Offsets 0 to 3 put the start at each position within a 4-byte word.
    for (uint32_t offset = 0; offset < 4; ++offset) {
        for (uint32_t length = 1; length + offset <= data.size(); ++length) {
            const unsigned char* p = data.data() + offset;
            const uint32_t words = HashBytes32(static_cast<const void*>(p), length);
            const uint32_t bytes = HashBytes32Unaligned(reinterpret_cast<const char*>(p), length);
            ASSERT_EQ(words, bytes) << "offset " << offset << " length " << length;
        }
    }
}

TEST(Hash, StringHashKeysOfNamedThings) {
    for (const NameKey& k : kStringHashKeys) {
        SCOPED_TRACE(k.name);
        // Chunk ids clear bit 31; the stated race-line id already has it clear.
        EXPECT_EQ(StringHash(k.name), k.key);
    }
    for (const NameKey& k : kNoCaseKeys) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(StringHashNoCase(k.name), k.key);
        EXPECT_EQ(FEHashUpper(k.name), k.key);
    }
    EXPECT_NE(StringHash("init"), StringHash("INIT"));
}

TEST(Hash, StringHashEdgeCases) {
    // The running value starts at 0xFFFFFFFF and no byte changes it, so empty input gives that
    // value and not 0 as with the keys above.
    EXPECT_EQ(StringHash(""), 0xFFFFFFFFu);
    EXPECT_EQ(StringHash(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(StringHashNoCase(nullptr), 0xFFFFFFFFu);
    // One byte: h = 0xFFFFFFFF * 33 + c = c - 33 (mod 2^32); bytes are unsigned.
    EXPECT_EQ(StringHash("A"), uint32_t('A') - 33u);
    // 0xE9 is 233, so the hash is 200. A signed char would contribute -23 instead and give a
    // different value.
    EXPECT_EQ(StringHash("\xE9"), 0xE9u - 33u);
    // Only a-z fold: '{' and '`' neighbour the letters and stay as they are.
    EXPECT_EQ(StringHashNoCase("a{`z"), StringHash("A{`Z"));
    EXPECT_EQ(StringHashNoCase("\xE9"), StringHash("\xE9"));
}

TEST(Hash, StringHash33ContinuesAHash) {
    // The hash of the first part is the start value for the second, so a joined name need not be
    // built. The pairs with an empty part show that it leaves the running value as it is.
    const char* parts[][2] = {{"CAR_BODY", "_WHEEL"}, {"TEXTURE", "_EU"}, {"", "X"}, {"HUB", ""}};
    for (auto& p : parts) {
        const std::string joined = std::string(p[0]) + p[1];
        EXPECT_EQ(StringHash33(p[1], StringHash(p[0])), StringHash(joined.c_str())) << joined;
    }
    // Started from 0xFFFFFFFF, the continuing form equals StringHash, as its key in the table
    // above shows.
    EXPECT_EQ(StringHash33("MEMCARD_ROOT", 0xFFFFFFFFu), 0x59F2D89Bu);
    EXPECT_EQ(StringHash33(nullptr, 1234u), 1234u);
}

TEST(Hash, FEHashFormatHashesTheFormattedName) {
    EXPECT_EQ(FEHashFormat("RACE_NAME_%03d", 7), StringHashNoCase("RACE_NAME_007"));
    EXPECT_EQ(FEHashFormat("%s", "init"), 0x001744B3u);
    // Names are cut to the 255 characters that fit the buffer.
    const std::string longName(300, 'q');
    EXPECT_EQ(FEHashFormat("%s", longName.c_str()), StringHashNoCase(longName.substr(0, 255).c_str()));
}

// Bit-at-a-time CRC of the POSIX cksum program, written independently of the
// table-driven code: the bytes, then the length's significant bytes low byte
// first, then the complement.
uint32_t ReferenceCksum(const std::vector<unsigned char>& bytes, uint32_t seed) {
    uint32_t crc = seed;
    auto feed = [&](unsigned char byte) {
        for (int bit = 7; bit >= 0; --bit) {
            // Bits go in from the highest down: the bit leaving the register is combined with the
            // next input bit, and the polynomial is applied when they differ.
            const bool top = ((crc >> 31) ^ ((byte >> bit) & 1u)) != 0;
            crc <<= 1;
            if (top) crc ^= 0x04C11DB7u;
        }
    };
    for (unsigned char b : bytes)
        feed(b);
    // Leading zero bytes of the length are not fed: 300 feeds 2C then 01, and 0 feeds nothing.
    // Empty input with seed 0 therefore ends as ~0, which is 4294967295.
    for (uint32_t n = uint32_t(bytes.size()); n != 0; n >>= 8)
        feed(static_cast<unsigned char>(n));
    return ~crc;
}

// Byte i is i * multiplier + add modulo 256, so Pattern(256, 1, 0) holds each byte value once.
std::vector<unsigned char> Pattern(size_t length, unsigned multiplier, unsigned add) {
    std::vector<unsigned char> v(length);
    for (size_t i = 0; i < length; ++i)
        v[i] = static_cast<unsigned char>(i * multiplier + add);
    return v;
}

TEST(Hash, CksumSeedZeroMatchesThePosixProgram) {
    // Expected values printed by `cksum` on this machine for the same bytes
    // (e.g. `printf 123456789 | cksum` prints 930766865 9). cksum starts from
    // 0 and appends the length, so seed 0 is the one that must match it.
    struct Case {
        std::vector<unsigned char> bytes;
        uint32_t expected;
    };
    const std::string digits = "123456789";
    const std::string sky = "SKYDOME_ENVMAP_XENON";
    const Case cases[] = {
        {{}, 4294967295u},
        {{'a'}, 1220704766u},
        {std::vector<unsigned char>(digits.begin(), digits.end()), 930766865u},
        {std::vector<unsigned char>(sky.begin(), sky.end()), 327300381u},
        {Pattern(256, 1, 0), 1313719201u},                // length bytes 00 01
        {Pattern(300, 7, 3), 614254054u},                 // length bytes 2C 01
        {std::vector<unsigned char>(70000), 1774371287u}, // three length bytes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CksumCrc32(c.bytes.data(), uint32_t(c.bytes.size()), 0), c.expected) << c.bytes.size();
    }
}

TEST(Hash, CksumWithSeedMatchesReference) {
    const std::vector<unsigned char> inputs[] = {
        {},
        {0x00},
        {0xFF, 0x80, 0x7F},
        Pattern(17, 13, 5),
        Pattern(255, 3, 1),
        Pattern(256, 1, 0),
        Pattern(4099, 31, 7),
    };
    // The empty input and Pattern(256, 1, 0) with seed 0 also stand in the cksum table above,
    // which ties the reference to that program's output.
    for (uint32_t seed : {0xFFFFFFFFu, 0x12345678u, 0u}) {
        for (const auto& in : inputs) {
            EXPECT_EQ(CksumCrc32(in.data(), uint32_t(in.size()), seed), ReferenceCksum(in, seed))
                << "seed " << seed << " length " << in.size();
        }
    }
    // A null pointer counts as no bytes.
    EXPECT_EQ(CksumCrc32(nullptr, 10, 0xFFFFFFFFu), ReferenceCksum({}, 0xFFFFFFFFu));
}

} // namespace

namespace {
// The 64-bit lookup hash written the classic way (byte switch over the tail),
// to check the packed form across every tail length.
uint64_t ReferenceLookup8(const unsigned char* k, uint32_t length, uint64_t level) {
    uint64_t a = level, b = level, c = 0x9e3779b97f4a7c13ull;
    uint32_t len = length;
    // Reads eight bytes with the first as the lowest, whatever the machine's byte order or the
    // pointer's alignment.
    auto w = [](const unsigned char* p) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    };
    // Whole 24-byte blocks are mixed here, leaving 0 to 23 bytes for the switch: a length of 73
    // takes three rounds and leaves 1.
    while (len >= 24) {
        a += w(k);
        b += w(k + 8);
        c += w(k + 16);
        HashDetail::Lookup8Mix(a, b, c);
        k += 24;
        len -= 24;
    }
    // The total length is added at the low end of c, which is why the tail bytes for c start at a
    // shift of 8 in case 17, while those for a and b start at 0.
    c += length;
    // Each case adds one byte and falls through to the ones before it. With 10 bytes left, k[9]
    // and k[8] go into b and k[7] to k[0] into a; a break in between would drop the lower bytes.
    switch (len) {
    case 23:
        c += uint64_t(k[22]) << 56;
        [[fallthrough]];
    case 22:
        c += uint64_t(k[21]) << 48;
        [[fallthrough]];
    case 21:
        c += uint64_t(k[20]) << 40;
        [[fallthrough]];
    case 20:
        c += uint64_t(k[19]) << 32;
        [[fallthrough]];
    case 19:
        c += uint64_t(k[18]) << 24;
        [[fallthrough]];
    case 18:
        c += uint64_t(k[17]) << 16;
        [[fallthrough]];
    case 17:
        c += uint64_t(k[16]) << 8;
        [[fallthrough]];
    case 16:
        b += uint64_t(k[15]) << 56;
        [[fallthrough]];
    case 15:
        b += uint64_t(k[14]) << 48;
        [[fallthrough]];
    case 14:
        b += uint64_t(k[13]) << 40;
        [[fallthrough]];
    case 13:
        b += uint64_t(k[12]) << 32;
        [[fallthrough]];
    case 12:
        b += uint64_t(k[11]) << 24;
        [[fallthrough]];
    case 11:
        b += uint64_t(k[10]) << 16;
        [[fallthrough]];
    case 10:
        b += uint64_t(k[9]) << 8;
        [[fallthrough]];
    case 9:
        b += k[8];
        [[fallthrough]];
    case 8:
        a += uint64_t(k[7]) << 56;
        [[fallthrough]];
    case 7:
        a += uint64_t(k[6]) << 48;
        [[fallthrough]];
    case 6:
        a += uint64_t(k[5]) << 40;
        [[fallthrough]];
    case 5:
        a += uint64_t(k[4]) << 32;
        [[fallthrough]];
    case 4:
        a += uint64_t(k[3]) << 24;
        [[fallthrough]];
    case 3:
        a += uint64_t(k[2]) << 16;
        [[fallthrough]];
    case 2:
        a += uint64_t(k[1]) << 8;
        [[fallthrough]];
    case 1:
        a += k[0];
        [[fallthrough]];
    default:
        break;
    }
    // This mix runs even when no tail is left, so that the length still spreads through the
    // result.
    HashDetail::Lookup8Mix(a, b, c);
    return c;
}
} // namespace

TEST(Hash, HashString64MatchesTheClassicFormAtEveryTailLength) {
    // Null and empty input are special cases: the reference would still mix for length 0, so the
    // comparison starts at length 1.
    EXPECT_EQ(HashString64(nullptr), 0u);
    EXPECT_EQ(HashString64(""), 0u);
    std::string text;
    // Lengths 1 to 73 meet each tail of 0 to 23 bytes at least three times, with up to three whole
    // blocks before it.
    for (int n = 1; n <= 73; ++n) {
        // Every third character lies in 0x80 to 0xB1 and the others in 'A' to 'r'. None is zero,
        // so c_str() does not end early and both forms see the same length.
        text.push_back(static_cast<char>('A' + (n * 7) % 50 + (n % 3 == 0 ? 0x80 - 'A' : 0)));
        // The last argument must be the start value HashString64 uses itself; with another level
        // the results would differ.
        EXPECT_EQ(HashString64(text.c_str()),
                  ReferenceLookup8(reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<uint32_t>(text.size()), 0xabcdef0011223344ull))
            << n;
    }
    // Holds at compile time, so HashString64 must stay usable in constant expressions.
    static_assert(HashString64("key") != 0);
}
