/*
 * Pins down how a blueprint record behaves and where its bytes lie. Most tests turn a record into
 * a 1,964-byte image and compare it with an expected one, so a write to a wrong offset or a stray
 * neighbour shows up as well as a missing one. Tables of cases drive the edits: those that must
 * land, those that must be refused, and layer edits that run on both the vinyl and the decal
 * table. Records are local to their tests; the display-name formatter is shared by the whole
 * process, so its test installs one and sets it back to null.
 */
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the object's raw bytes, the pad byte at 1831 included. This works because the record is
// trivially copyable and its layout has no hidden gaps.
Bytes Image(const FEBlueprint& bp) {
    const auto* p = reinterpret_cast<const uint8_t*>(&bp);
    return Bytes(p, p + sizeof(bp));
}

// Expected values are spelled low byte first whatever the host, so the image comparisons hold on a
// little-endian machine.
Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Copies the bits instead of converting the value: 0.25f is 0x3E800000 and gives 00 00 80 3E.
Bytes FloatBytes(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return Le32(u);
}

// Overwrites in place and does not grow the image, so offset plus length must stay inside it.
void Put(Bytes& image, size_t offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + std::ptrdiff_t(offset));
}

// The whole record as construction and clear leave it; `kept` fills the
// ranges clear does not write (zero after construction).
Bytes DefaultImage(uint8_t kept) {
    // What no line below touches is expected to be zero, such as the identity, name, share number,
    // paint-valid flags, blueprint type, both layer counts, morph values and tuning.
    Bytes image(1964, 0x00);
    Put(image, 10, Bytes(2, kept));
    // Bytes 52-375 are the 162 two-byte part ids; all ones in both bytes is kNoPart.
    std::fill(image.begin() + 52, image.begin() + 376, 0xFF);
    // The 12 paints of 12 bytes keep their old content through a clear; only their valid flags at
    // 376 go to zero.
    Put(image, 388, Bytes(144, kept));
    Put(image, 548, Le32(1));
    Put(image, 556, FloatBytes(0.5f));
    // All 20 layers of 26 bytes become 0xFF throughout, which differs from both a layer made by
    // its own constructor and a zeroed inserted one.
    std::fill(image.begin() + 560, image.begin() + 1080, 0xFF);
    // The mirror bits outlive a clear while the count right behind them, at 1084, is zeroed. Code
    // that fills a cleared record cannot assume that the bits start at zero.
    Put(image, 1080, Bytes(4, kept));
    std::fill(image.begin() + 1088, image.begin() + 1368, 0xFF);
    Put(image, 1368, Bytes(4, kept));
    Put(image, 1376, Le32(0xFFFFFFFF));
    Put(image, 1831, Bytes(1, kept)); // padding: untouched by clear
    Put(image, 1960, Bytes(4, kept));
    return image;
}

// The size check has to come first, since the loop indexes both images by the length of one. Its
// ASSERT leaves only this helper; the calling test runs on.
void ExpectSameImage(const Bytes& got, const Bytes& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[k]) {
            // Stops after one report, because a shifted field would otherwise print hundreds of
            // lines. The int casts make the bytes print as numbers, not characters.
            ADD_FAILURE() << "first difference at byte " << k << ": " << int(got[k])
                          << " != " << int(want[k]);
            return;
        }
}

TEST(FEBlueprint, ConstructionWritesEveryByteOverDirtyMemory) {
    alignas(FEBlueprint) uint8_t storage[sizeof(FEBlueprint)];
    // A non-zero fill exposes any byte the constructor skips; fresh stack memory might happen to
    // be zero and hide it.
    std::memset(storage, 0xA5, sizeof(storage));
    auto* bp = new (storage) FEBlueprint;
    // Construction also zeroes the ranges that Clear leaves alone, hence 0x00 for the kept bytes
    // here and the fill value in the next test.
    Bytes want = DefaultImage(0x00);
    ExpectSameImage(Image(*bp), want);
    EXPECT_EQ(bp->GetVinylLayerCount(), 0);
    EXPECT_EQ(bp->GetDecalLayerCount(), 0);
}

TEST(FEBlueprint, ClearResetsDefaultsAndLeavesKeptFieldsAlone) {
    FEBlueprint bp;
    // Fills the fields with a value that is no default, so the comparison tells apart what Clear
    // wrote and what it kept. The cast to void* tells the compiler that overwriting a class object
    // is intended.
    std::memset(static_cast<void*>(&bp), 0x5A, sizeof(bp));
    bp.Clear();
    ExpectSameImage(Image(bp), DefaultImage(0x5A));
}

TEST(FEBlueprint, FreshLayersHaveTheirConstructorPlacement) {
    FEVinylLayer vinyl;
    FEDecalLayer decal;
    // Part -1, then eight placement bytes of which the sixth and seventh (layer bytes 7 and 8)
    // start at 0xFF.
    const Bytes header = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0};
    const Bytes noColour = {0xFF, 0xFF, 0, 0};
    Bytes v(reinterpret_cast<uint8_t*>(&vinyl), reinterpret_cast<uint8_t*>(&vinyl) + 26);
    Bytes d(reinterpret_cast<uint8_t*>(&decal), reinterpret_cast<uint8_t*>(&decal) + 14);
    EXPECT_EQ(Bytes(v.begin(), v.begin() + 10), header);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 10), header);
    // Colours begin at byte 10 in steps of four, so colour 3 covers bytes 22-25.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Bytes(v.begin() + 10 + 4 * c, v.begin() + 14 + 4 * c), noColour);
    EXPECT_EQ(Bytes(d.begin() + 10, d.end()), noColour);
}

// One edit and the only bytes it may change. Offset 0 holds the guid, so a countOffset of 0 can
// stand for "no count changes".
struct Landing {
    const char* name;
    std::function<bool(FEBlueprint&)> op;
    size_t offset;
    Bytes bytes;
    size_t countOffset; // layer count that becomes 1, or 0
};

TEST(FEBlueprint, OperationsWriteOnlyTheirOwnBytes) {
    // Eight different values, so that swapped or shifted placement bytes would show.
    const uint8_t placement[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const int16_t part = 0x0A0B;
    // The layer setters are bounded by the 20-entry table and not by the count: placement is
    // written to layer 19 of an empty record and the count stays 0. Guid text is accepted in lower
    // case, and each group of four digits becomes one 16-bit part stored low byte first.
    const Landing cases[] = {
        {"part id of last slot",
         [](FEBlueprint& b) { return b.SetPartId(161, 0x1234); },
         52 + 322,
         {0x34, 0x12},
         0},
        {"paint colour of area 11", [](FEBlueprint& b) { return b.SetPaintColour(11, 0.25f, 0.75f); },
         388 + 132 + 4,
         [] {
             // Paint 11 starts at 388 + 11 x 12 = 520; the extra 4 skips its two part references.
             // The paint's valid flag is expected to stay as it was.
             Bytes b = FloatBytes(0.25f), s = FloatBytes(0.75f);
             b.insert(b.end(), s.begin(), s.end());
             return b;
         }(),
         0},
        {"vinyl mirror wraps at 32",
         [](FEBlueprint& b) {
             // The bit number is taken modulo 32: 33 sets bit 1, value 0x02. The mirror setters do
             // not refuse a layer beyond the table.
             b.SetVinylMirror(33, true);
             return true;
         },
         1080,
         {0x02, 0, 0, 0},
         0},
        {"decal mirror",
         [](FEBlueprint& b) {
             b.SetDecalMirror(31, true);
             return true;
         },
         1368,
         {0, 0, 0, 0x80},
         0},
        {"vinyl placement of layer 19",
         [&](FEBlueprint& b) { return b.SetVinylPlacement(19, placement); },
         560 + 19 * 26 + 2,
         {1, 2, 3, 4, 5, 6, 7, 8},
         0},
        {"decal placement of layer 0",
         [&](FEBlueprint& b) { return b.SetDecalPlacement(0, placement); },
         1088 + 2,
         {1, 2, 3, 4, 5, 6, 7, 8},
         0},
        {"morph value 0.999 stores 99",
         [](FEBlueprint& b) {
             // Values are stored as whole hundredths, cut off and not rounded: 0.999 x 100 = 99.9
             // becomes 99. Zone 40, value 10 is byte 1830, the last one before the pad.
             b.SetMorphValue(40, 10, 0.999f);
             return true;
         },
         1380 + 40 * 11 + 10,
         {99},
         0},
        {"morph value of zone 3 value 2",
         [](FEBlueprint& b) {
             b.SetMorphValue(3, 2, 1.0f);
             return true;
         },
         1380 + 3 * 11 + 2,
         {100},
         0},
        {"name",
         [](FEBlueprint& b) {
             b.SetName("Kit");
             return true;
         },
         16,
         {'K', 'i', 't'},
         0},
        {"guid",
         [](FEBlueprint& b) { return b.SetGuidFromText("0001abcd000000008000"); },
         0,
         {0x01, 0x00, 0xCD, 0xAB, 0, 0, 0, 0, 0x00, 0x80},
         0},
        {"vinyl colour 3 of layer 2",
         [](FEBlueprint& b) { return b.SetVinylColour(2, 3, 0x0102, 12, 8); },
         560 + 2 * 26 + 10 + 12,
         {0x02, 0x01, 20, 0},
         0},
        {"decal colour of layer 1",
         [](FEBlueprint& b) { return b.SetDecalColour(1, 0, 0x0304, 1, 1); },
         1088 + 14 + 10,
         {0x04, 0x03, 236, 224},
         0},
        {"vinyl layer part",
         [](FEBlueprint& b) { return b.SetVinylLayerPart(5, 0x0123); },
         560 + 5 * 26,
         {0x23, 0x01},
         0},
        {"inserted vinyl layer is zeroed with its part",
         [&](FEBlueprint& b) { return b.InsertVinylLayer(7, &part); }, 560,
         [] {
             // Index 7 in an empty table is brought down to the count, so the layer lands at 0.
             // All 26 bytes are zero except the part, 0x0A0B with its low byte first.
             Bytes b(26, 0);
             b[0] = 0x0B, b[1] = 0x0A;
             return b;
         }(),
         1084},
        {"inserted decal layer without a part", [](FEBlueprint& b) { return b.InsertDecalLayer(0, nullptr); },
         1088, Bytes(14, 0), 1372},
    };
    for (const Landing& c : cases) {
        SCOPED_TRACE(c.name);
        FEBlueprint bp;
        // Starts from the record's own fresh image, so a change of defaults fails the construction
        // test and not every case here.
        Bytes want = Image(bp);
        Put(want, c.offset, c.bytes);
        if (c.countOffset) Put(want, c.countOffset, Le32(1));
        EXPECT_TRUE(c.op(bp));
        ExpectSameImage(Image(bp), want);
    }
}

TEST(FEBlueprint, RefusedOperationsChangeNothing) {
    const uint8_t placement[8] = {};
    // NaN makes every ordered comparison false, so a test for "below 0 or above 1" would let it
    // through; the range check has to accept only what lies inside.
    const float nan = std::nanf("");
    // An insert index must lie inside the table even though smaller ones above the count are
    // brought down to it: 7 is accepted in an empty record, 20 is not. SetMorphValue returns
    // nothing, so its cases supply false themselves and only the image comparison tests them.
    const std::pair<const char*, std::function<bool(FEBlueprint&)>> cases[] = {
        {"part slot 162", [](FEBlueprint& b) { return b.SetPartId(162, 1); }},
        {"part slot -1", [](FEBlueprint& b) { return b.SetPartId(-1, 1); }},
        {"paint 12", [](FEBlueprint& b) { return b.SetPaintColour(12, 0.5f, 0.5f); }},
        {"paint -1", [](FEBlueprint& b) { return b.SetPaintColour(-1, 0.5f, 0.5f); }},
        {"vinyl placement 20", [&](FEBlueprint& b) { return b.SetVinylPlacement(20, placement); }},
        {"decal placement -1", [&](FEBlueprint& b) { return b.SetDecalPlacement(-1, placement); }},
        {"vinyl colour 4", [](FEBlueprint& b) { return b.SetVinylColour(0, 4, 1, 0, 0); }},
        {"decal colour 1", [](FEBlueprint& b) { return b.SetDecalColour(0, 1, 1, 0, 0); }},
        {"vinyl colour of layer 20", [](FEBlueprint& b) { return b.SetVinylColour(20, 0, 1, 0, 0); }},
        {"vinyl layer part 20", [](FEBlueprint& b) { return b.SetVinylLayerPart(20, 1); }},
        {"insert at 20", [](FEBlueprint& b) { return b.InsertVinylLayer(20, nullptr); }},
        {"delete from empty", [](FEBlueprint& b) { return b.DeleteVinylLayer(0); }},
        {"move in empty", [](FEBlueprint& b) { return b.MoveDecalLayer(true, 0); }},
        {"guid with a non-digit", [](FEBlueprint& b) { return b.SetGuidFromText("0001ABCD0000000G8000"); }},
        {"guid too short", [](FEBlueprint& b) { return b.SetGuidFromText("0001ABCD"); }},
        {"guid of 19 digits", [](FEBlueprint& b) { return b.SetGuidFromText("0001ABCD00000000800"); }},
        {"guid empty", [](FEBlueprint& b) { return b.SetGuidFromText(""); }},
        {"guid null", [](FEBlueprint& b) { return b.SetGuidFromText(nullptr); }},
        {"guid of 21 digits", [](FEBlueprint& b) { return b.SetGuidFromText("0001ABCD000000008000F"); }},
        {"guid followed by text", [](FEBlueprint& b) { return b.SetGuidFromText("0001ABCD000000008000 x"); }},
        {"1,000 digits", [&](FEBlueprint& b) { return b.SetGuidFromText(std::string(1000, 'A').c_str()); }},
        {"morph zone 41", [](FEBlueprint& b) { return b.SetMorphValue(41, 0, 0.5f), false; }},
        {"morph value 11", [](FEBlueprint& b) { return b.SetMorphValue(0, 11, 0.5f), false; }},
        {"morph 1.5", [](FEBlueprint& b) { return b.SetMorphValue(0, 0, 1.5f), false; }},
        {"morph below 0", [](FEBlueprint& b) { return b.SetMorphValue(0, 0, -0.01f), false; }},
        {"morph NaN", [&](FEBlueprint& b) { return b.SetMorphValue(0, 0, nan), false; }},
    };
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        FEBlueprint bp;
        // A non-zero guid is in place first, so a parser that clears or half-writes the parts
        // before it finds the bad text is caught.
        bp.SetGuidFromText("11112222333344445555");
        const Bytes before = Image(bp);
        EXPECT_FALSE(op(bp));
        ExpectSameImage(Image(bp), before);
    }
}

// A slot outside the table answers 0, while an empty slot answers 0xFFFF, so callers must not take
// one for the other. Morph values answer -1, which lies outside the valid 0.0-1.0.
TEST(FEBlueprint, GettersAnswerTheirOutOfRangeValues) {
    FEBlueprint bp;
    bp.SetPartId(0, 0x0102);
    bp.SetMorphValue(40, 10, 0.5f);
    EXPECT_EQ(bp.GetPartId(0), 0x0102);
    EXPECT_EQ(bp.GetPartId(161), 0xFFFF);
    EXPECT_EQ(bp.GetPartId(162), 0);
    EXPECT_EQ(bp.GetPartId(-1), 0);
    EXPECT_FLOAT_EQ(bp.GetMorphValue(40, 10), 0.5f);
    EXPECT_EQ(bp.GetMorphValue(41, 0), -1.0f);
    EXPECT_EQ(bp.GetMorphValue(0, 11), -1.0f);
    EXPECT_EQ(bp.GetMorphValue(-1, 0), -1.0f);
}

// Front is towards index 0 and back towards the count; the moves map to the towardsBack argument
// as false and true.
enum class Op { Delete, MoveFront, MoveBack, Insert };

// The state before and after one layer edit. Only as many parts as are listed get compared, and
// some cases list slots beyond the count to pin down what is left there.
struct LayerCase {
    const char* name;
    uint32_t count;
    uint32_t mirror;
    Op op;
    int index;
    bool ok;
    std::vector<int16_t> parts; // first layers afterwards; 0 is an inserted layer
    uint32_t wantMirror;
    uint32_t wantCount;
};

// Vinyl and decal tables share their rules: run every case on both.
template <typename Layer>
void RunLayerCase(const LayerCase& c, Layer* layers, uint32_t& count, uint32_t& mirror,
                  const std::function<bool(Op, int)>& apply) {
    // Tags all 20 slots, those beyond the count too, so that it can be seen which layer ended up
    // where.
    for (int k = 0; k < FEBlueprint::kMaxLayers; ++k)
        layers[k].mPart = int16_t(100 + k);
    // Written straight into the record, since no layer edit could produce the damaged count of 25.
    count = c.count;
    mirror = c.mirror;
    EXPECT_EQ(apply(c.op, c.index), c.ok);
    EXPECT_EQ(count, c.wantCount);
    EXPECT_EQ(mirror, c.wantMirror);
    for (size_t k = 0; k < c.parts.size(); ++k)
        EXPECT_EQ(layers[k].mPart, c.parts[k]) << "layer " << k;
}

TEST(FEBlueprint, LayerEditsMoveMirrorBitsWithTheirLayers) {
    // Deleting layer 1 of 4 shifts 102 and 103 down but leaves the old 103 in slot 3. Mirror bits
    // follow: 1010 loses bit 1, old bit 3 moves to bit 2 and bit 3 stays, giving 1100. Inserting
    // at 1 turns 0111 into 1101, the new layer starting unmirrored. With a count of 25, index 21
    // passes a count check yet lies outside the table, and moving 19 back would touch slot 20;
    // both are refused and the count is not repaired.
    const LayerCase cases[] = {
        {"delete 1 of 4", 4, 0b1010, Op::Delete, 1, true, {100, 102, 103, 103, 104}, 0b1100, 3},
        {"delete the only layer", 1, 0b1, Op::Delete, 0, true, {100, 101}, 0b1, 0},
        {"delete the last layer", 3, 0b111, Op::Delete, 2, true, {100, 101, 102}, 0b111, 2},
        {"delete at the count", 4, 0b1010, Op::Delete, 4, false, {100, 101, 102, 103, 104}, 0b1010, 4},
        {"delete below 0", 4, 0, Op::Delete, -1, false, {100}, 0, 4},
        {"move 1 towards the back", 4, 0b0010, Op::MoveBack, 1, true, {100, 102, 101, 103}, 0b0100, 4},
        {"move 2 towards the front", 4, 0b0100, Op::MoveFront, 2, true, {100, 102, 101, 103}, 0b0010, 4},
        {"move 0 towards the front", 4, 0b1, Op::MoveFront, 0, false, {100, 101}, 0b1, 4},
        {"move the last towards the back",
         4,
         0b1000,
         Op::MoveBack,
         3,
         false,
         {100, 101, 102, 103},
         0b1000,
         4},
        {"move past the count", 4, 0, Op::MoveFront, 5, false, {100, 101, 102, 103, 104, 105}, 0, 4},
        {"insert at 1", 3, 0b0111, Op::Insert, 1, true, {100, 0, 101, 102, 104}, 0b1101, 4},
        {"insert past the count appends", 2, 0b11, Op::Insert, 10, true, {100, 101, 0, 103}, 0b011, 3},
        {"insert into a full table", 20, 0, Op::Insert, 0, false, {100, 101}, 0, 20},
        {"damaged count: delete", 25, 0, Op::Delete, 21, false, {100}, 0, 25},
        {"damaged count: move", 25, 0, Op::MoveBack, 19, false, {100}, 0, 25},
        {"damaged count: insert", 25, 0, Op::Insert, 3, false, {100}, 0, 25},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        FEBlueprint bp;
        // The count and mirror word go in by reference to the record's own fields, so the helper
        // sets them up and reads the result from the same place the edit works on.
        RunLayerCase(c, bp.mVinylLayers, bp.mNumVinylLayers, bp.mVinylMirrorBits, [&](Op op, int i) {
            switch (op) {
            case Op::Delete:
                return bp.DeleteVinylLayer(i);
            case Op::MoveFront:
                return bp.MoveVinylLayer(false, i);
            case Op::MoveBack:
                return bp.MoveVinylLayer(true, i);
            default:
                return bp.InsertVinylLayer(i, nullptr);
            }
        });
        RunLayerCase(c, bp.mDecalLayers, bp.mNumDecalLayers, bp.mDecalMirrorBits, [&](Op op, int i) {
            switch (op) {
            case Op::Delete:
                return bp.DeleteDecalLayer(i);
            case Op::MoveFront:
                return bp.MoveDecalLayer(false, i);
            case Op::MoveBack:
                return bp.MoveDecalLayer(true, i);
            default:
                return bp.InsertDecalLayer(i, nullptr);
            }
        });
    }
}

TEST(FEBlueprint, LayerMovesCarryAllTheirBytes) {
    FEBlueprint bp;
    const int16_t part = 7;
    ASSERT_TRUE(bp.InsertVinylLayer(0, &part));
    ASSERT_TRUE(bp.InsertVinylLayer(1, nullptr));
    // Layer 0 gets a part, a colour and a placement while layer 1 stays zeroed, so a move that
    // carried only the part would be noticed.
    ASSERT_TRUE(bp.SetVinylColour(0, 2, 0x0555, 3, 4));
    const uint8_t placement[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    ASSERT_TRUE(bp.SetVinylPlacement(0, placement));
    FEVinylLayer moved;
    std::memcpy(static_cast<void*>(&moved), &bp.mVinylLayers[0], sizeof(moved));
    ASSERT_TRUE(bp.MoveVinylLayer(true, 0));
    EXPECT_EQ(std::memcmp(&bp.mVinylLayers[1], &moved, sizeof(moved)), 0);
    // Removing the zeroed layer, now in front, shifts the full one back to index 0; this checks
    // the delete path's copying as well as the swap.
    ASSERT_TRUE(bp.DeleteVinylLayer(0));
    EXPECT_EQ(std::memcmp(&bp.mVinylLayers[0], &moved, sizeof(moved)), 0);
}

TEST(FEBlueprint, DamagedCountReadsAsAFullTable) {
    FEBlueprint bp;
    // As a signed number this is -1, which a signed "not above 20" test would let through; the
    // limit has to be applied to the unsigned value.
    bp.mNumVinylLayers = 0xFFFFFFFF;
    bp.mNumDecalLayers = 21;
    EXPECT_EQ(bp.GetVinylLayerCount(), 20);
    EXPECT_EQ(bp.GetDecalLayerCount(), 20);
}

TEST(FEBlueprint, GuidTextRoundTrips) {
    const struct {
        uint16_t parts[5];
        const char* text;
    } cases[] = {
        {{0x0001, 0xABCD, 0, 0, 0x8000}, "0001ABCD000000008000"},
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "FFFFFFFFFFFFFFFFFFFF"},
        {{0, 0, 0, 0, 1}, "00000000000000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FEBlueprint bp;
        std::memcpy(bp.mGuid, c.parts, sizeof(bp.mGuid));
        char text[32];
        ASSERT_TRUE(bp.GetGuidText(text, sizeof(text)));
        EXPECT_STREQ(text, c.text);
        FEBlueprint back;
        // Pre-filled so that parts equal to zero must really be written by the parser.
        std::memset(back.mGuid, 0x77, sizeof(back.mGuid));
        ASSERT_TRUE(back.SetGuidFromText(text));
        EXPECT_EQ(std::memcmp(back.mGuid, c.parts, sizeof(c.parts)), 0);
    }
    // All-zero parts give an empty text, which parses to nothing.
    FEBlueprint zero;
    char text[32];
    ASSERT_TRUE(zero.GetGuidText(text, sizeof(text)));
    EXPECT_STREQ(text, "");
    FEBlueprint bp;
    bp.mGuid[0] = 1;
    // Twenty bytes hold the digits but not the terminator, one short of kGuidTextSize. The call
    // fails and leaves an empty text, not a shortened guid.
    char small[20];
    std::memset(small, 'x', sizeof(small));
    EXPECT_FALSE(bp.GetGuidText(small, sizeof(small)));
    EXPECT_STREQ(small, "");
}

// One record from a save or another machine passes only with layer counts
// 0-20 and a blueprint type 0-3, at exactly one record's size; a name that
// fills its field is a stored form and passes.
TEST(FEBlueprint, RecordCheckRefusesCountsAndTypesOutsideTheirTables) {
    const struct {
        const char* what;
        std::function<void(FEBlueprint&)> edit;
        bool ok;
    } cases[] = {
        {"fresh", [](FEBlueprint&) {}, true},
        {"full tables", [](FEBlueprint& b) { b.mNumVinylLayers = b.mNumDecalLayers = 20; }, true},
        {"full name", [](FEBlueprint& b) { std::memset(b.mName, 'N', sizeof b.mName); }, true},
        {"type 3", [](FEBlueprint& b) { b.mBlueprintType = 3; }, true},
        {"21 vinyls", [](FEBlueprint& b) { b.mNumVinylLayers = 21; }, false},
        {"huge decals", [](FEBlueprint& b) { b.mNumDecalLayers = 0xFFFFFFFFu; }, false},
        {"type 4", [](FEBlueprint& b) { b.mBlueprintType = 4; }, false},
    };
    for (const auto& c : cases) {
        FEBlueprint bp;
        c.edit(bp);
        // Records arrive at any alignment.
        Bytes bytes(sizeof bp + 1);
        // Starting one byte in means that the check cannot read the data through an FEBlueprint
        // pointer; it has to copy the fields out.
        std::memcpy(bytes.data() + 1, &bp, sizeof bp);
        EXPECT_EQ(FEBlueprint::CheckRecord(bytes.data() + 1, sizeof bp), c.ok) << c.what;
    }
    FEBlueprint bp;
    EXPECT_FALSE(FEBlueprint::CheckRecord(&bp, sizeof bp - 1));
    EXPECT_FALSE(FEBlueprint::CheckRecord(nullptr, sizeof bp));
}

TEST(FEBlueprint, NamesStayInsideTheirField) {
    FEBlueprint bp;
    bp.mShareNumber = 0x11223344; // follows the name field
    // Of these 36 characters 32 are kept and no terminator is stored, so mName must be read with
    // its length.
    bp.SetName("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(std::string(bp.mName, 32), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(bp.mShareNumber, 0x11223344);
    const struct {
        int size;
        const char* want;
    } cases[] = {{64, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
                 {33, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
                 {5, "ABCD"},
                 {1, ""}};
    // The size includes the terminator: 33 bytes hold the full name, 5 hold four characters and 1
    // holds only the terminator.
    for (const auto& c : cases) {
        char out[64];
        std::memset(out, 'x', sizeof(out));
        bp.GetName(out, c.size);
        EXPECT_STREQ(out, c.want) << "size " << c.size;
    }
    // A shorter name must zero the rest of the field, or the old name's tail would stay in the
    // bytes that are saved and shared.
    bp.SetName("Short");
    EXPECT_EQ(std::string(bp.mName, 32), std::string("Short") + std::string(27, '\0'));
}

struct Formatted {
    uint32_t templateHash = 0, modeHash = 0;
    int number = 0;
    std::string name;
};
// The formatter is a plain function pointer and cannot capture, so what it receives is recorded
// here. The name is kept as a copy, independent of the caller's buffer.
Formatted gFormatted;

bool RecordingFormatter(char* text, int size, uint32_t templateHash, uint32_t modeHash, int number,
                        const char* name) {
    gFormatted = {templateHash, modeHash, number, name};
    std::snprintf(text, size_t(size), "%d %s", number, name);
    return true;
}

TEST(FEBlueprint, DisplayNameHandsModeNumberAndNameToTheFormatter) {
    // Type 4 is outside the table and yields the same mode hash as type 0, so an unchecked record
    // still gets a display name.
    const struct {
        uint32_t type;
        uint32_t mode;
    } modes[] = {{0, 0xAC8A4B87}, {1, 0x3D9D71EE}, {2, 0xAC88A553}, {3, 0x3EABB786}, {4, 0xAC8A4B87}};
    SetBlueprintDisplayNameFormatter(RecordingFormatter);
    for (const auto& m : modes) {
        FEBlueprint bp;
        bp.mBlueprintType = m.type;
        bp.mShareNumber = 42;
        std::memset(bp.mName, 'N', sizeof(bp.mName)); // unterminated, as a peer may send it
        char text[64];
        ASSERT_TRUE(bp.GetDisplayName(text, sizeof(text)));
        EXPECT_EQ(gFormatted.templateHash, 0xC6942EA8u);
        EXPECT_EQ(gFormatted.modeHash, m.mode) << "type " << m.type;
        EXPECT_EQ(gFormatted.number, 42);
        // The share number follows the name directly and its first byte, 42, is the character '*'.
        // Reading past the field would give 33 or more characters, so the name has to be bounded
        // before it is handed over.
        EXPECT_EQ(gFormatted.name, std::string(32, 'N'));
        EXPECT_EQ(std::string(text), "42 " + std::string(32, 'N'));
    }
    // Removes the process-wide formatter, which also sets up the refusal below: false, with the
    // old text emptied.
    SetBlueprintDisplayNameFormatter(nullptr);
    char text[8] = "x";
    EXPECT_FALSE(FormatBlueprintDisplayName(1, 2, "n", text, sizeof(text)));
    EXPECT_STREQ(text, "");
}

TEST(FEBlueprint, PaintAndLayerColourConversions) {
    // Positions are cut off, then held in range: (1 - 0.5) x 13 = 6.5 gives 6, and 1.5 gives -6.5,
    // held at 0. NaN must end at 0 too, since converting it to an integer is undefined. A first
    // coordinate of 0 gives 13, one above the chooser's highest s.
    const struct {
        float first, second;
        uint8_t s, v;
    } toPosition[] = {
        {1.0f, 1.0f, 0, 0},  {0.0f, 0.0f, 13, 8},          {0.5f, 0.5f, 6, 4},
        {1.5f, -0.5f, 0, 8}, {std::nanf(""), 0.75f, 0, 2},
    };
    for (const auto& c : toPosition) {
        uint8_t s = 0xEE, v = 0xEE;
        PaintPositionFromColour(c.first, c.second, &s, &v);
        EXPECT_EQ(s, c.s) << c.first;
        EXPECT_EQ(v, c.v) << c.second;
    }
    float first, second;
    PaintColourFromPosition(12, 8, &first, &second);
    // Exact comparison works because the expected value is written as the same float expression;
    // 8/8 is exact, so the second coordinate is exactly 0.
    EXPECT_EQ(first, 1.0f - 12.0f / 13.0f);
    EXPECT_EQ(second, 0.0f);

    // Positions outside the chooser are held at its ends: -3 counts as 0 and 99 as 8. The scaling
    // is not a plain rounding of 255: 12/13 of 255 is 235.4, yet position 1 must give 236.
    const struct {
        int s, v;
        uint8_t first, second;
    } toBytes[] = {{0, 0, 255, 255}, {12, 8, 20, 0}, {1, 1, 236, 224}, {6, 4, 138, 128}, {-3, 99, 255, 0}};
    for (const auto& c : toBytes) {
        uint8_t a, b;
        LayerColourBytesFromPosition(c.s, c.v, &a, &b);
        EXPECT_EQ(a, c.first) << c.s;
        EXPECT_EQ(b, c.second) << c.v;
    }
}

TEST(FEBlueprint, BodyKitUnlockBitOnlyInsideTheTable) {
    // The kit type picks the word and the number its bit, so the table is 4 words of 32 bits: type
    // 3, number 31 is word 3, mask 0x80000000.
    const struct {
        uint32_t type, number;
        bool ok;
        int word;
        uint32_t mask;
    } cases[] = {{1, 0, true, 1, 1u},  {3, 31, true, 3, 0x80000000u}, {0, 5, true, 0, 0x20u},
                 {4, 0, false, -1, 0}, {0, 32, false, -1, 0},         {0xFFFFFFFF, 1, false, -1, 0}};
    for (const auto& c : cases) {
        FEBlueprint bp;
        bp.mBodyKitType = c.type;
        bp.mBodyKitNumber = c.number;
        // These starting values are also what the refused cases expect back, so a false answer
        // must leave both outputs untouched.
        int word = -1;
        uint32_t mask = 0;
        EXPECT_EQ(bp.GetBodyKitUnlockBit(&word, &mask), c.ok) << c.type << "/" << c.number;
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(mask, c.mask);
    }
}

} // namespace
