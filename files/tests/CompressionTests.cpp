#include "files/Compression.h"

#include "files/codecs/Comp.h"
#include "files/codecs/Huff.h"
#include "files/codecs/Jdlz.h"
#include "files/tests/support/CodecWriters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace CodecTest;

namespace {

struct Sample {
    const char* name;
    Bytes data;
};

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = [] {
        std::vector<Sample> s;
        s.push_back({"empty", {}});
        s.push_back({"one byte", {0x5A}});
        s.push_back({"two bytes", {1, 2}});
        s.push_back({"run", Bytes(70000, 'r')});
        s.push_back({"short period", [] {
                         Bytes b(5000);
                         for (size_t i = 0; i < b.size(); ++i)
                             b[i] = static_cast<uint8_t>("abc"[i % 3]);
                         return b;
                     }()});
        s.push_back({"period 11", [] {
                         Bytes b(40000);
                         for (size_t i = 0; i < b.size(); ++i)
                             b[i] = static_cast<uint8_t>("periodic 11"[i % 11] + (i / 4000));
                         return b;
                     }()});
        // Runs of every short period, whose matches repeat bytes they write.
        s.push_back({"periods 1 to 20", [] {
                         Bytes b;
                         for (int round = 0; round < 8; ++round)
                             for (size_t period = 1; period <= 20; ++period)
                                 for (size_t i = 0; i < 400; ++i)
                                     b.push_back(static_cast<uint8_t>(i % period * 37 + period * 11 + round));
                         return b;
                     }()});
        s.push_back({"text", TextLike(200000, 1)});
        s.push_back({"records", Records(100000, 2)});
        s.push_back({"random", RandomBytes(65536, 3)});
        s.push_back({"narrow noise", SkewedNoise(30000, 4)});
        s.push_back({"fibonacci", FibonacciSkewed(24)});
        s.push_back({"text then random", [] {
                         Bytes b = TextLike(20000, 5);
                         Bytes r = RandomBytes(3000, 6);
                         b.insert(b.end(), r.begin(), r.end());
                         return b;
                     }()});
        s.push_back({"mixed 1 MiB", Mixed(1 << 20, 7)});
        // Eight even symbols take 3-bit codes, whose boundaries a decoder
        // starting on a byte meets only when that byte's bit is a multiple
        // of three: long streams of them join some segments and not others.
        s.push_back({"eight even symbols", [] {
                         Bytes b = RandomBytes(150000, 8);
                         for (uint8_t& v : b)
                             v &= 7;
                         return b;
                     }()});
        return s;
    }();
    return samples;
}

CompressionHeader HeaderOf(const Bytes& block) {
    CompressionHeader h;
    std::memcpy(&h, block.data(), sizeof h);
    return h;
}

std::string MagicOf(const Bytes& block) {
    return std::string(reinterpret_cast<const char*>(block.data()), 4);
}

// Unpacks into a separate buffer of exactly the unpacked size.
bool UnpacksApart(const Bytes& block, const Bytes& expected) {
    Bytes out(expected.size());
    uint32_t got = DecompressBlock(block.data(), block.size(), out.data(), out.size());
    return got == expected.size() && out == expected;
}

// Unpacks with the block in the last bytes of a buffer of max(unpacked,
// packed) bytes and the output at its start.
bool UnpacksInPlace(const Bytes& block, const Bytes& expected) {
    Bytes buf(std::max(block.size(), expected.size()));
    size_t at = buf.size() - block.size();
    std::memcpy(buf.data() + at, block.data(), block.size());
    uint32_t got = DecompressBlock(buf.data() + at, block.size(), buf.data(), buf.size());
    buf.resize(expected.size());
    return got == expected.size() && buf == expected;
}

} // namespace

TEST(Compression, EveryCodecRoundTripsApartAndInPlace) {
    for (const Sample& s : Samples()) {
        for (const char* magic : {"JDLZ", "HUFF", "COMP", "RAWW"}) {
            SCOPED_TRACE(std::string(s.name) + " / " + magic);
            Bytes block = EncodeBlock(magic, s.data);
            EXPECT_TRUE(IsCompressedBlock(block.data(), block.size()));
            EXPECT_TRUE(UnpacksApart(block, s.data));
            EXPECT_TRUE(UnpacksInPlace(block, s.data));
        }
        SCOPED_TRACE(std::string(s.name) + " / CompressBlock");
        Bytes block = Compress(s.data);
        EXPECT_TRUE(UnpacksApart(block, s.data));
        EXPECT_TRUE(UnpacksInPlace(block, s.data));
        // The trusting two-argument form reads the sizes from the header.
        Bytes out(s.data.size() + 1, 0xEE);
        EXPECT_EQ(DecompressBlock(block.data(), out.data()), s.data.size());
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(Compression, PackedDataShrinksWhereItShould) {
    // A codec that silently stored everything would still round-trip.
    const Bytes text = TextLike(200000, 1);
    EXPECT_LT(EncodeJdlz(text).size(), text.size() / 2);
    EXPECT_LT(EncodeComp(text).size(), text.size() * 2 / 3);
    EXPECT_LT(EncodeHuff(text).size(), text.size() * 3 / 4);
    const Bytes noise = SkewedNoise(30000, 4);
    EXPECT_LT(EncodeHuff(noise).size(), noise.size() * 5 / 8 + 200);
    // The code-length limit still gives a complete, compact code.
    const Bytes fib = FibonacciSkewed(24);
    EXPECT_LT(EncodeHuff(fib).size(), fib.size() / 3);
}

TEST(Compression, EncodersKeepNothingFromThePreviousCall) {
    // The match finder's tables outlive a call: a large input in between
    // must not change what a small one packs to.
    const Bytes small = TextLike(3000, 7);
    const Bytes large = TextLike(200000, 8);
    const Bytes jdlz = EncodeJdlz(small);
    const Bytes comp = EncodeComp(small);
    EncodeJdlz(large);
    EncodeComp(large);
    EXPECT_EQ(EncodeJdlz(small), jdlz);
    EXPECT_EQ(EncodeComp(small), comp);
}

TEST(Compression, EncodersUseTheirRoomExactly) {
    // CompressBlock gives "JDLZ" just less room than the "HUFF" total: a
    // limited encoder must give the unlimited result whenever that fits.
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        for (auto encode : {Codec::JdlzEncode, Codec::CompEncode}) {
            const size_t n = s.data.size();
            Bytes free(2 * n + 16);
            const ptrdiff_t size = encode(s.data.data(), n, free.data(), free.size());
            ASSERT_GE(size, 0);
            free.resize(static_cast<size_t>(size));
            Bytes exact(free.size());
            EXPECT_EQ(encode(s.data.data(), n, exact.data(), exact.size()), size);
            EXPECT_TRUE(exact == free);
            if (size > 0) {
                Bytes tight(free.size() - 1);
                EXPECT_EQ(encode(s.data.data(), n, tight.data(), tight.size()), -1);
            }
        }
    }
}

TEST(Compression, BlockNeverExceedsTheBound) {
    for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 4096u, 65537u}) {
        SCOPED_TRACE(n);
        Bytes data = RandomBytes(n, static_cast<uint32_t>(n) + 11);
        EXPECT_EQ(CompressBound(n), 2 * n + 24);
        // Exactly the bound: any write past it is caught by the sanitizer.
        Bytes out(CompressBound(n));
        size_t total = CompressBlock(data.data(), n, out.data());
        EXPECT_GE(total, 16u);
        EXPECT_LE(total, CompressBound(n));
        out.resize(total);
        EXPECT_TRUE(UnpacksApart(out, data));
    }
}

TEST(Compression, CompressBlockFollowsTheChoiceRule) {
    // "HUFF" total first; "JDLZ" when strictly smaller; else "RAWW" when
    // n + 16 is strictly smaller than the "HUFF" total; else "HUFF".
    bool sawJdlz = false, sawRaww = false, sawHuff = false;
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        const size_t n = s.data.size();
        const size_t huffTotal = 16 + EncodeHuff(s.data).size();
        const size_t jdlzTotal = 16 + EncodeJdlz(s.data).size();
        std::string expected = jdlzTotal < huffTotal ? "JDLZ" : n + 16 < huffTotal ? "RAWW" : "HUFF";
        Bytes block = Compress(s.data);
        EXPECT_EQ(MagicOf(block), expected);
        EXPECT_EQ(HeaderOf(block).packedSize, block.size());
        EXPECT_EQ(HeaderOf(block).unpackedSize, n);
        sawJdlz |= expected == "JDLZ";
        sawRaww |= expected == "RAWW";
        sawHuff |= expected == "HUFF";
    }
    EXPECT_TRUE(sawJdlz && sawRaww && sawHuff) << "the samples no longer reach every branch";
}

TEST(Compression, CompressBlockMayWriteRightAfterItsSource) {
    // The script heap packs its used bytes into its own free tail.
    const Bytes data = Records(20000, 9);
    Bytes heap(data.size() + CompressBound(data.size()));
    std::memcpy(heap.data(), data.data(), data.size());
    size_t total = CompressBlock(heap.data(), data.size(), heap.data() + data.size());
    Bytes block(heap.begin() + static_cast<ptrdiff_t>(data.size()),
                heap.begin() + static_cast<ptrdiff_t>(data.size() + total));
    EXPECT_TRUE(UnpacksApart(block, data));
}

TEST(Compression, RecognisesMagicAndVersion) {
    struct Case {
        const char* magic;
        uint8_t version;
        bool compressed;
    } cases[] = {
        {"JDLZ", 2, true},  {"JDLZ", 1, false}, {"HUFF", 1, true},     {"HUFF", 2, false},
        {"COMP", 1, true},  {"COMP", 0, false}, {"RAWW", 1, true},     {"RAWW", 2, false},
        {"jdlz", 2, false}, {"ZLIB", 1, false}, {"\x1bLua", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " " + std::to_string(c.version));
        Bytes block = MakeBlock(c.magic, c.version, 0, {});
        EXPECT_EQ(IsCompressedBlock(block.data()), c.compressed);
        EXPECT_EQ(IsCompressedBlock(block.data(), block.size()), c.compressed);
        EXPECT_FALSE(IsCompressedBlock(block.data(), 15));
    }
    EXPECT_FALSE(IsCompressedBlock(nullptr));
    EXPECT_FALSE(IsCompressedBlock(nullptr, 16));
}

TEST(Compression, RefusesDamagedBlocks) {
    const Bytes text = TextLike(3000, 21);
    const Bytes jdlz = EncodeBlock("JDLZ", text);
    const Bytes huff = EncodeBlock("HUFF", text);
    const Bytes comp = EncodeBlock("COMP", text);
    const uint32_t n = static_cast<uint32_t>(text.size());
    auto withHeader = [](Bytes block, auto edit) {
        CompressionHeader h;
        std::memcpy(&h, block.data(), 16);
        edit(h);
        std::memcpy(block.data(), &h, 16);
        return block;
    };
    const Bytes jdlzShort(jdlz.begin() + 16, jdlz.end() - 1);

    // Huffman tables (two symbols 'a' and 'b', dense or sparse form).
    auto dense = [](std::initializer_list<std::pair<int, int>> lengths) {
        Bytes p(1 + 128 + 4 + 1, 0);
        p[0] = 2;
        for (auto [sym, len] : lengths)
            p[1 + sym / 2] |= static_cast<uint8_t>(len << (4 * (sym & 1)));
        p[129] = 8; // eight coded symbols from one byte of bits
        return p;
    };

    // The hand-made tables are right: the same layouts with sound lengths.
    ASSERT_TRUE(UnpacksApart(MakeBlock("HUFF", 1, 8, dense({{'a', 1}, {'b', 1}})), Bytes(8, 'a')));
    ASSERT_TRUE(
        UnpacksApart(MakeBlock("HUFF", 1, 8, {3, 1, 'a', 'b', 0x11, 8, 0, 0, 0, 0xFF}), Bytes(8, 'b')));

    struct Case {
        const char* name;
        Bytes block;
        size_t blockLength; // 0: the block's size
        size_t destCapacity;
    } cases[] = {
        {"truncated", jdlz, jdlz.size() - 1, n},
        {"packed size past the end", withHeader(jdlz, [](auto& h) { h.packedSize += 10; }), 0, n},
        {"packed size below the header", withHeader(jdlz, [](auto& h) { h.packedSize = 15; }), 0, n},
        {"unknown magic", withHeader(jdlz, [](auto& h) { std::memcpy(h.magic, "JDLX", 4); }), 0, n},
        {"JDLZ version 1", withHeader(jdlz, [](auto& h) { h.version = 1; }), 0, n},
        {"HUFF version 2", withHeader(huff, [](auto& h) { h.version = 2; }), 0, n},
        {"header size 15", withHeader(comp, [](auto& h) { h.headerSize = 15; }), 0, n},
        {"header size 32", withHeader(huff, [](auto& h) { h.headerSize = 32; }), 0, n},
        {"destination too small", jdlz, 0, n - 1},
        {"JDLZ makes more than stated", withHeader(jdlz, [](auto& h) { h.unpackedSize -= 1; }), 0, n},
        {"JDLZ makes less than stated", withHeader(jdlz, [](auto& h) { h.unpackedSize += 1; }), 0, n + 1},
        {"HUFF makes more than stated", withHeader(huff, [](auto& h) { h.unpackedSize -= 1; }), 0, n},
        {"COMP makes more than stated", withHeader(comp, [](auto& h) { h.unpackedSize -= 1; }), 0, n},
        {"COMP makes less than stated", withHeader(comp, [](auto& h) { h.unpackedSize += 1; }), 0, n + 1},
        {"RAWW size mismatch", MakeBlock("RAWW", 1, 5, {1, 2, 3, 4}), 0, 5},
        {"JDLZ payload cut short", MakeBlock("JDLZ", 2, n, jdlzShort), 0, n},
        // Token: one literal 'x', then a match of 4 at offset 2 (one byte back
        // is all there is).
        {"JDLZ reference before the start", MakeBlock("JDLZ", 2, 5, {0, 0x10, 'x', 2, 0}), 0, 5},
        {"JDLZ offset zero", MakeBlock("JDLZ", 2, 5, {0, 0x10, 'x', 0, 0}), 0, 5},
        // A 255-run that never ends.
        {"JDLZ endless length", MakeBlock("JDLZ", 2, 100, {0, 0xF0, 255, 255, 255}), 0, 100},
        {"JDLZ tail longer than the output", MakeBlock("JDLZ", 2, 3, {4, 1, 2, 3, 4}), 0, 3},
        {"JDLZ tail field too long", MakeBlock("JDLZ", 2, 3, {0x83, 0x80, 0x80, 0x80, 0x80, 0, 1, 2, 3}), 0,
         3},
        // One flag byte: a match first, with nothing written yet.
        {"COMP reference before the start", MakeBlock("COMP", 1, 4, {0, 0x00, 0x00, 0x10}), 0, 4},
        {"COMP tail past the input", MakeBlock("COMP", 1, 4, {5, 1, 2, 3, 4}), 0, 4},
        {"HUFF over-subscribed", MakeBlock("HUFF", 1, 8, dense({{'a', 1}, {'b', 1}, {'c', 1}})), 0, 8},
        {"HUFF incomplete", MakeBlock("HUFF", 1, 8, dense({{'a', 1}, {'b', 2}})), 0, 8},
        {"HUFF one-symbol table", MakeBlock("HUFF", 1, 8, dense({{'a', 1}})), 0, 8},
        {"HUFF code too long", MakeBlock("HUFF", 1, 8, dense({{'a', 1}, {'b', 12}})), 0, 8},
        {"HUFF sparse duplicate symbol", MakeBlock("HUFF", 1, 8, {3, 1, 'a', 'a', 0x11, 8, 0, 0, 0, 0}), 0,
         8},
        {"HUFF sparse zero length", MakeBlock("HUFF", 1, 8, {3, 1, 'a', 'b', 0x01, 8, 0, 0, 0, 0}), 0, 8},
        {"HUFF coded count past the end", MakeBlock("HUFF", 1, 8, {3, 1, 'a', 'b', 0x11, 9, 0, 0, 0, 0}), 0,
         8},
        {"HUFF bits run out", MakeBlock("HUFF", 1, 8, {3, 1, 'a', 'b', 0x11, 8, 0, 0, 0}), 0, 8},
        {"HUFF unknown mode", MakeBlock("HUFF", 1, 1, {4, 0}), 0, 1},
        {"HUFF empty payload", MakeBlock("HUFF", 1, 0, {}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t length = c.blockLength ? c.blockLength : c.block.size();
        Bytes exact(c.block.begin(), c.block.begin() + static_cast<ptrdiff_t>(length));
        Bytes out(c.destCapacity);
        EXPECT_EQ(DecompressBlock(exact.data(), exact.size(), out.data(), out.size()), 0u);
    }
    Bytes out(n);
    EXPECT_EQ(DecompressBlock(nullptr, 16, out.data(), out.size()), 0u);
    EXPECT_EQ(DecompressBlock(jdlz.data(), jdlz.size(), nullptr, n), 0u);
    EXPECT_EQ(DecompressBlock(nullptr, out.data()), 0u);
    EXPECT_EQ(DecompressBlock(jdlz.data(), nullptr), 0u);
}

TEST(Compression, RefusesOverlapsThatWouldOverwriteInput) {
    const Bytes text = TextLike(4000, 31);
    const Bytes block = EncodeBlock("JDLZ", text);
    // Block before its output, overlapping it.
    Bytes buf(text.size() + block.size());
    std::memcpy(buf.data(), block.data(), block.size());
    EXPECT_EQ(DecompressBlock(buf.data(), block.size(), buf.data() + 8, text.size()), 0u);
    // Block inside the output but ending before it does.
    std::memcpy(buf.data() + 8, block.data(), block.size());
    EXPECT_EQ(DecompressBlock(buf.data() + 8, block.size(), buf.data(), text.size()), 0u);

    // A stream the encoder would not write: 'a' and a 99-byte run of it,
    // then 300 literals that cost more than they give. At the end of its
    // output the run would overwrite the literals before they are read.
    Bytes payload = {0, 0x1F, 'a', 1, 0, 80, 0xF0, 255, 30};
    payload.insert(payload.end(), 300, 'b');
    payload.insert(payload.end(), {1, 0});
    const Bytes runBlock = MakeBlock("JDLZ", 2, 404, payload);
    Bytes expected(100, 'a');
    expected.insert(expected.end(), 304, 'b');
    EXPECT_TRUE(UnpacksApart(runBlock, expected));
    EXPECT_FALSE(UnpacksInPlace(runBlock, expected));
}

TEST(Compression, ChainUnpacksInPlace) {
    const Bytes mixed = Mixed(300000, 41);
    const Bytes text = TextLike(50000, 42);
    Bytes withEmpty = Compress(TextLike(9000, 43));
    Bytes empty = Compress({});
    withEmpty.insert(withEmpty.end(), empty.begin(), empty.end());
    Bytes tail = Compress(Records(7000, 44));
    withEmpty.insert(withEmpty.end(), tail.begin(), tail.end());
    Bytes withEmptyExpected = TextLike(9000, 43);
    Bytes rec = Records(7000, 44);
    withEmptyExpected.insert(withEmptyExpected.end(), rec.begin(), rec.end());
    // Blocks of each kind; the plain block is paid for by the one after it.
    Bytes kinds = EncodeBlock("COMP", TextLike(6000, 45));
    for (const char* magic : {"HUFF", "JDLZ"}) {
        Bytes b = EncodeBlock(magic, TextLike(6000, 45));
        kinds.insert(kinds.end(), b.begin(), b.end());
    }
    Bytes raw = EncodeBlock("RAWW", Bytes(100, 'z'));
    Bytes rawAfter = EncodeBlock("JDLZ", Bytes(5000, 'y'));
    kinds.insert(kinds.end(), raw.begin(), raw.end());
    kinds.insert(kinds.end(), rawAfter.begin(), rawAfter.end());
    Bytes kindsExpected;
    for (int i = 0; i < 3; ++i) {
        Bytes t = TextLike(6000, 45);
        kindsExpected.insert(kindsExpected.end(), t.begin(), t.end());
    }
    kindsExpected.insert(kindsExpected.end(), 100, 'z');
    kindsExpected.insert(kindsExpected.end(), 5000, 'y');
    // A compressible tail pays for an incompressible block before it.
    Bytes randomFirst = EncodeBlock("RAWW", RandomBytes(1000, 46));
    Bytes runAfter = EncodeBlock("JDLZ", Bytes(4000, 'q'));
    randomFirst.insert(randomFirst.end(), runAfter.begin(), runAfter.end());
    Bytes randomFirstExpected = RandomBytes(1000, 46);
    randomFirstExpected.insert(randomFirstExpected.end(), 4000, 'q');

    struct Case {
        const char* name;
        Bytes chain;
        Bytes expected;
    } cases[] = {
        {"pieces of mixed data", MakeChain(mixed, 65536), mixed}, {"one block", Compress(text), text},
        {"empty block inside", withEmpty, withEmptyExpected},     {"every kind", kinds, kindsExpected},
        {"plain block first", randomFirst, randomFirstExpected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.chain.size(), c.expected.size());
        Bytes buf(c.expected.size(), 0xCD); // exactly the unpacked size
        std::memcpy(buf.data(), c.chain.data(), c.chain.size());
        EXPECT_TRUE(DecompressChainInPlace(buf.data(), buf.size()));
        EXPECT_TRUE(buf == c.expected);
    }
    EXPECT_TRUE(DecompressChainInPlace(Bytes(1).data(), 0));
}

TEST(Compression, ChainRefusesDamage) {
    const Bytes a = TextLike(8000, 51);
    const Bytes b = TextLike(8000, 52);
    const Bytes blockA = Compress(a);
    const Bytes blockB = Compress(b);
    Bytes good = blockA;
    good.insert(good.end(), blockB.begin(), blockB.end());
    const size_t length = a.size() + b.size();
    auto editSecond = [&](auto edit) {
        Bytes chain = good;
        CompressionHeader h;
        std::memcpy(&h, chain.data() + blockA.size(), 16);
        edit(h);
        std::memcpy(chain.data() + blockA.size(), &h, 16);
        return chain;
    };
    // Incompressible bytes last: their plain block is larger than its output.
    Bytes rawLast = blockA;
    Bytes rawB = EncodeBlock("RAWW", RandomBytes(500, 53));
    rawLast.insert(rawLast.end(), rawB.begin(), rawB.end());

    struct Case {
        const char* name;
        Bytes chain;
        size_t length;
    } cases[] = {
        {"sizes overshoot the buffer", editSecond([](auto& h) { h.unpackedSize += 1; }), length},
        {"sizes fall short", editSecond([](auto& h) { h.unpackedSize -= 100; }), length},
        {"packed size past the buffer",
         editSecond([&](auto& h) { h.packedSize = static_cast<uint32_t>(length); }), length},
        {"packed size below a header", editSecond([](auto& h) { h.packedSize = 0; }), length},
        {"bad magic", editSecond([](auto& h) { h.magic[0] = 'X'; }), length},
        {"bad version", editSecond([](auto& h) { h.version = 9; }), length},
        {"damaged payload",
         [&] {
             Bytes c = good;
             c[blockA.size() + 16] = 0xFF; // the stored tail no longer fits
             c[blockA.size() + 17] = 0x7F;
             return c;
         }(),
         length},
        {"cannot unpack in place", rawLast, a.size() + 500},
        {"buffer shorter than a header", Bytes(10, 0), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buf(c.length, 0);
        std::memcpy(buf.data(), c.chain.data(), std::min(c.chain.size(), c.length));
        EXPECT_FALSE(DecompressChainInPlace(buf.data(), buf.size()));
    }
    EXPECT_FALSE(DecompressChainInPlace(nullptr, 16));
}

// Streams assembled by hand from the format's rules (files/FORMATS.md), not by
// this project's encoders: each token kind of each codec, with and without a
// stored tail.
TEST(Compression, HandAssembledStreamsDecode) {
    auto text = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    auto repeat = [](Bytes b, size_t n, uint8_t v) {
        b.insert(b.end(), n, v);
        return b;
    };
    // COMP: 4096 literals in 512 full groups, then a 3-byte match from the
    // farthest offset (word 0x0FFF).
    Bytes farLiterals, farPayload = {0x00};
    for (int g = 0; g < 512; ++g) {
        farPayload.push_back(0xFF);
        for (int i = 0; i < 8; ++i) {
            const uint8_t v = static_cast<uint8_t>(g * 8 + i * 37);
            farLiterals.push_back(v);
            farPayload.push_back(v);
        }
    }
    farPayload.insert(farPayload.end(), {0x00, 0xFF, 0x0F});
    Bytes farOutput = farLiterals;
    farOutput.insert(farOutput.end(), farLiterals.begin(), farLiterals.begin() + 3);
    // JDLZ: a literal count of 15 + 255 + 0 = 270 (extension bytes 255, 0).
    Bytes longLiterals = {0x00, 0xF0, 0xFF, 0x00};
    Bytes longOutput;
    for (int i = 0; i < 270; ++i) {
        longLiterals.push_back(static_cast<uint8_t>(i));
        longOutput.push_back(static_cast<uint8_t>(i));
    }
    longLiterals.insert(longLiterals.end(), {0x04, 0x01}); // match of 4 from 260 back
    longOutput.insert(longOutput.end(), longOutput.begin() + 10, longOutput.begin() + 14);
    // HUFF: twelve symbols 'A'..'L' of lengths 1..10, 11, 11 (a complete
    // code); "LKA" is 11 ones, then 10 ones and a zero, then a zero.
    Bytes deepTable = {3, 11};
    for (char c = 'A'; c <= 'L'; ++c)
        deepTable.push_back(static_cast<uint8_t>(c));
    deepTable.insert(deepTable.end(), {0x21, 0x43, 0x65, 0x87, 0xA9, 0xBB, 3, 0, 0, 0, 0xFF, 0xFF, 0x1F});
    // HUFF dense table: symbols 0x00 and 0xFF, one bit each.
    Bytes dense(1 + 128, 0);
    dense[0] = 2;
    dense[1] = 0x01;   // symbol 0: length 1
    dense[128] = 0x10; // symbol 255: length 1 (high half of the last byte)
    dense.insert(dense.end(), {5, 0, 0, 0, 0x16});

    struct Case {
        const char* name;
        const char* magic;
        uint8_t version;
        Bytes payload;
        Bytes output;
    };
    const Case cases[] = {
        // flag 0x07: three literals, then word 0x3002 (offset 3, length 6)
        // copying its own output; tail "XYZ".
        {"COMP literals, overlapping match, tail",
         "COMP",
         1,
         {0x03, 0x07, 'a', 'b', 'c', 0x02, 0x30, 'X', 'Y', 'Z'},
         text("abcabcabcXYZ")},
        // word 0xF000: the longest match (18) at offset 1.
        {"COMP longest match", "COMP", 1, {0x00, 0x01, 'z', 0x00, 0xF0}, repeat({'z'}, 18, 'z')},
        // nine literals over two groups; the second group's unused flag bits
        // are set and ignored.
        {"COMP two groups",
         "COMP",
         1,
         {0x00, 0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0xFF, '9'},
         text("123456789")},
        {"COMP farthest offset", "COMP", 1, farPayload, farOutput},
        {"COMP only a stored tail", "COMP", 1, {0x02, 'h', 'i'}, text("hi")},
        // token 0x32: three literals and a match of 2 + 4 from offset 3; tail "XY".
        {"JDLZ literals, overlapping match, tail",
         "JDLZ",
         2,
         {0x02, 0x32, 'a', 'b', 'c', 0x03, 0x00, 'X', 'Y'},
         text("abcabcabcXY")},
        // token 0x1F: one literal, a match from offset 1 of 15 + 255 + 1 + 4.
        {"JDLZ match length extension",
         "JDLZ",
         2,
         {0x00, 0x1F, 'q', 0x01, 0x00, 0xFF, 0x01},
         repeat({'q'}, 275, 'q')},
        {"JDLZ literal count extension", "JDLZ", 2, longLiterals, longOutput},
        // a base-128 tail length of two bytes: 0x80 | 0, 1 = 128.
        {"JDLZ two-byte tail length", "JDLZ", 2, repeat({0x80, 0x01}, 128, 'T'), Bytes(128, 'T')},
        {"HUFF stored", "HUFF", 1, {0, 'x', 'y', 'z'}, text("xyz")},
        {"HUFF one symbol", "HUFF", 1, {1, 'k'}, text("kkkkk")},
        // 'a' 0, 'b' 10, 'c' 11: "abcab" is 0 10 11 0 10, packed from bit 0
        // up (0x5A); tail "Z".
        {"HUFF sparse table with tail",
         "HUFF",
         1,
         {3, 2, 'a', 'b', 'c', 0x21, 0x02, 5, 0, 0, 0, 0x5A, 'Z'},
         text("abcabZ")},
        {"HUFF dense table", "HUFF", 1, dense, {0x00, 0xFF, 0xFF, 0x00, 0xFF}},
        {"HUFF eleven-bit codes", "HUFF", 1, deepTable, text("LKA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes block = MakeBlock(c.magic, c.version, static_cast<uint32_t>(c.output.size()), c.payload);
        EXPECT_TRUE(UnpacksApart(block, c.output));
        // One payload byte short is refused.
        Bytes cut = c.payload;
        cut.pop_back();
        EXPECT_EQ(
            DecompressBlock(MakeBlock(c.magic, c.version, static_cast<uint32_t>(c.output.size()), cut).data(),
                            cut.size() + 16, Bytes(c.output.size()).data(), c.output.size()),
            0u);
    }
}
