/*
 * Tests the vinyl chunk loaders, the key table, the catalogue searches and the placement maths on
 * chunks and payloads built in memory. Small helpers nest raw chunks, so a test can leave out,
 * repeat or damage a single part. The catalogue points straight into the chunk it was bound to, so
 * that copy has to outlive the queries made on it. The registry, its key table and the catalogue
 * are shared by the whole process; a test that fills one empties it again, or the counts and
 * misses expected later would be wrong.
 */
#include "car/vinyl/VinylShapeData.h"
#include "car/vinyl/tests/support/VinylShapeWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace {

using namespace VinylTest;

// Starts from an empty buffer, so the result is one whole chunk that can be nested in the payload
// of another.
Bytes Chunk(uint32_t id, const Bytes& data) {
    Bytes out;
    AppendChunk(out, id, data);
    return out;
}
// The words are copied as they lie in memory, so the bytes follow the machine's own order.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out(words.size() * 4);
    std::memcpy(out.data(), words.begin(), out.size());
    return out;
}
// No padding goes between the parts, so a part whose length is not a multiple of four shifts those
// after it. The misaligned table row below depends on this.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Between them the two layers carry each effect once, so a test can check both that a present
// effect is bound and that an absent one stays null. The components of each colour differ from one
// another, so a swapped channel shows.
ShapeSetSpec FixtureSet() {
    ShapeSetSpec set;
    set.key = 0x12345678u;
    set.aspect = 0.5f;
    set.layers.resize(2);
    AddSquare(set.layers[0], 1000, 1000, 30000, 30000);
    set.layers[0].fill = VinylFill{FileColour(0x11, 0x22, 0x33, 0xFF)};
    set.layers[0].stroke = VinylStroke{FileColour(1, 2, 3, 4), 0.01f, kStrokeCentred};
    AddSquare(set.layers[1], 5000, 5000, 9000, 9000);
    set.layers[1].shadow = VinylShadow{FileColour(5, 6, 7, 8), 0.1f, 0.1f, 0.0f};
    set.layers[1].innerBand = VinylInnerBand{FileColour(9, 10, 11, 12), 1, {}, 0.1f, 0.5f};
    set.layers[1].offsetBand = VinylOffsetBand{FileColour(13, 14, 15, 16), 0, 0, 0.1f, 0.5f};
    set.layers[1].gradient =
        VinylGradient{45.0f, 0, FileColour(17, 18, 19, 20), FileColour(21, 22, 23, 24), 0, 1, 0, 1, 0, 0};
    return set;
}

TEST(VinylShapeSet, LoadsBindsConvertsColoursAndUnloadsThroughTheRegisteredLoader) {
    ASSERT_NE(FindChunkLoader(kVinylShapeSetChunk), nullptr);
    AlignedChunk chunk(ShapeSetChunk(FixtureSet()));
    ASSERT_EQ(LoadChunkWithRegisteredLoader(chunk.Get()), 1);
    VinylShapeSet* set = VinylRegistry::Find(0x12345678u);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(VinylRegistry::Count(), 1);
    EXPECT_FLOAT_EQ(set->aspect, 0.5f);
    ASSERT_EQ(set->layerCount, 2u);
    const VinylShapeLayer& a = *set->layers[0];
    const VinylShapeLayer& b = *set->layers[1];
    EXPECT_EQ(a.pathCount, 1u);
    // A square is one start point plus three points for each of its four segments, 1 + 4 * 3 = 13.
    // Point 3 therefore ends the first edge, at the corner with x 30000.
    EXPECT_EQ(a.pointCount, 13u);
    EXPECT_EQ(a.points[3].x, 30000);
    ASSERT_TRUE(a.fill && a.stroke && !a.shadow && !a.gradient);
    ASSERT_TRUE(b.shadow && b.innerBand && b.offsetBand && b.gradient && !b.fill);
    // Red and blue change places: colour words hold red in bits 16-23.
    EXPECT_EQ(a.fill->colour, 0xFF112233u);
    // FileColour(1, 2, 3, 4) is red 1, green 2, blue 3 and alpha 4; the loaded word holds alpha on
    // top, then red, green and blue.
    EXPECT_EQ(a.stroke->colour, 0x04010203u);
    EXPECT_EQ(b.shadow->colour, 0x08050607u);
    EXPECT_EQ(b.innerBand->colour, 0x0C090A0Bu);
    EXPECT_EQ(b.offsetBand->colour, 0x100D0E0Fu);
    EXPECT_EQ(b.gradient->colour0, 0x14111213u);
    EXPECT_EQ(b.gradient->colour1, 0x18151617u);
    EXPECT_EQ(b.stroke, nullptr);

    // The same set twice would corrupt the registry's links: refused.
    EXPECT_EQ(LoadVinylShapeSetChunk(chunk.Get()), 0);
    AlignedChunk other([] {
        ShapeSetSpec s = FixtureSet();
        s.key = 7;
        return ShapeSetChunk(s);
    }());
    // Key 7 and storage of its own let this set be registered beside the first. First() still
    // answers the older set, as the new one goes in behind it.
    ASSERT_EQ(LoadVinylShapeSetChunk(other.Get()), 1);
    EXPECT_EQ(VinylRegistry::Count(), 2);
    EXPECT_EQ(VinylRegistry::First(), set);

    EXPECT_EQ(UnloadChunkWithRegisteredLoader(chunk.Get()), 1);
    // Unloading undoes the binding as well as the registration, so the set no longer leads to its
    // layers.
    EXPECT_EQ(set->layers, nullptr);
    EXPECT_EQ(VinylRegistry::Find(0x12345678u), nullptr);
    // With the older set unlinked, the remaining one has become the first.
    EXPECT_EQ(VinylRegistry::Find(7), VinylRegistry::First());
    EXPECT_EQ(UnloadVinylShapeSetChunk(other.Get()), 1);
    EXPECT_EQ(UnloadVinylShapeSetChunk(other.Get()), 1); // not registered: nothing to do
    EXPECT_EQ(VinylRegistry::Count(), 0);
}

// A layer container from raw sub-chunks.
Bytes RawLayer(std::initializer_list<Bytes> parts) {
    return Chunk(kVinylLayerChunk, Cat(parts));
}
// Word 2 is the layer count and word 4 the key, 99, by which the good set is looked up later.
Bytes Header(uint32_t layers) {
    return Chunk(kVinylShapeHeaderChunk, Words({0, 0, layers, 0, 99, 0, 0, 0}));
}
// One zeroed four-byte slot for each layer; the number of slots has to equal the header's layer
// count.
Bytes Table(uint32_t slots) {
    return Chunk(kVinylLayerTableChunk, Bytes(slots * 4, 0));
}
// Word 0 is the path count and word 2 the point count. Both must agree with the tables that follow
// in the same layer.
Bytes Record(uint32_t paths, uint32_t points) {
    return Chunk(kVinylLayerRecordChunk, Words({paths, 0, points, 0, 0, 0, 0, 0, 0, 0}));
}
// An entry holds the first point in its low half and the number of segments in its high half:
// 0x00020001 would be two segments starting at point 1.
Bytes Paths(std::initializer_list<uint32_t> entries) {
    return Chunk(kVinylPathsChunk, Words(entries));
}
// A point takes four bytes, two 16-bit coordinates.
Bytes Points(uint32_t n) {
    return Chunk(kVinylPointsChunk, Bytes(n * 4, 0));
}
Bytes Fill() {
    return Chunk(kVinylFillChunk, Words({0x11223344u}));
}
// One path of one segment: first point 0, one segment (points 0 to 3).
Bytes GoodLayer() {
    return RawLayer({Record(1, 4), Paths({0x00010000u}), Points(4), Fill()});
}

// Rows after the first depart from the good set in the way their names tell. A path of s segments
// from point f uses points f to f + 3s, which must lie below the point count: with 4 points,
// 0x00010001 reaches point 4 and 0x00020000 reaches point 6, so both are refused. The two-byte
// chunk pushes the tables behind it off a four-byte boundary. The last row ends in a bare chunk
// header that claims 64 bytes where none follow.
TEST(VinylShapeSet, MalformedSetsAreRefusedAndNeverRegistered) {
    struct Row {
        const char* name;
        uint32_t id;
        Bytes payload;
    } rows[] = {
        {"the good set loads", kVinylShapeSetChunk, Cat({Header(1), Table(1), GoodLayer()})},
        {"wrong container id", 0x8003CE01u, Cat({Header(1), Table(1), GoodLayer()})},
        {"a part before the layer record", kVinylShapeSetChunk,
         Cat({Header(1), Table(1), RawLayer({Fill(), Record(1, 4), Paths({0x00010000u}), Points(4)})})},
        {"two layer tables", kVinylShapeSetChunk, Cat({Header(1), Table(1), Table(1), GoodLayer()})},
        {"table size differs from the count", kVinylShapeSetChunk, Cat({Header(1), Table(2), GoodLayer()})},
        {"fewer layers than the count", kVinylShapeSetChunk, Cat({Header(2), Table(2), GoodLayer()})},
        {"more layers than the table", kVinylShapeSetChunk,
         Cat({Header(1), Table(1), GoodLayer(), GoodLayer()})},
        {"a layer before the table", kVinylShapeSetChunk, Cat({Header(1), GoodLayer(), Table(1)})},
        {"no header", kVinylShapeSetChunk, Cat({Table(1), GoodLayer()})},
        {"short header", kVinylShapeSetChunk,
         Cat({Chunk(kVinylShapeHeaderChunk, Words({0, 0, 1, 0})), Table(1), GoodLayer()})},
        {"path count differs", kVinylShapeSetChunk,
         Cat({Header(1), Table(1), RawLayer({Record(2, 4), Paths({0x00010000u}), Points(4)})})},
        {"point count differs", kVinylShapeSetChunk,
         Cat({Header(1), Table(1), RawLayer({Record(1, 5), Paths({0x00010000u}), Points(4)})})},
        {"segments past the point table", kVinylShapeSetChunk,
         Cat({Header(1), Table(1), RawLayer({Record(1, 4), Paths({0x00010001u}), Points(4)})})},
        {"two segments over four points", kVinylShapeSetChunk,
         Cat({Header(1), Table(1), RawLayer({Record(1, 4), Paths({0x00020000u}), Points(4)})})},
        {"an empty layer", kVinylShapeSetChunk, Cat({Header(1), Table(1), RawLayer({})})},
        {"a layer without a record", kVinylShapeSetChunk, Cat({Header(1), Table(1), RawLayer({Fill()})})},
        {"a short stroke record", kVinylShapeSetChunk,
         Cat({Header(1), Table(1),
              RawLayer({Record(1, 4), Paths({0x00010000u}), Points(4),
                        Chunk(kVinylStrokeChunk, Words({1, 2}))})})},
        {"a misaligned points table", kVinylShapeSetChunk,
         Cat({Header(1), Table(1),
              RawLayer({Record(1, 4), Chunk(0x3CE20u, Bytes(2, 0)), Paths({0x00010000u}), Points(4)})})},
        {"a chunk running past its container", kVinylShapeSetChunk,
         Cat({Header(1), Table(1), GoodLayer(), Words({kVinylFillChunk, 64})})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes chunk;
        AppendChunk(chunk, r.id, r.payload);
        // A fresh copy for each row, so nothing a load has written into one chunk can reach the
        // next.
        AlignedChunk aligned(chunk);
        // The expected result hangs on this exact name, so renaming the first row means changing
        // the string here too.
        const bool good = std::strcmp(r.name, "the good set loads") == 0;
        EXPECT_EQ(LoadVinylShapeSetChunk(aligned.Get()), good ? 1 : 0);
        EXPECT_EQ(VinylRegistry::Count(), good ? 1 : 0);
        if (good) {
            // In the file word 0x11223344 the bytes 0x22 and 0x44 change places, which gives
            // 0x11443322.
            EXPECT_EQ(VinylRegistry::Find(99)->layers[0]->fill->colour, 0x11443322u);
            // Taken out before its chunk goes out of scope, and so that the later rows start from
            // a count of 0.
            UnloadVinylShapeSetChunk(aligned.Get());
        }
        EXPECT_EQ(VinylRegistry::Count(), 0);
    }
}

TEST(VinylRegistry, KeyByIndexChecksTheHighBitAndTheCount) {
    const VinylRegistry::KeyEntry entries[3] = {{0xA, 0}, {0xB, 0}, {0xC, 0}};
    VinylRegistry::SetKeyTable(entries, 3);
    // The index is cut to its low 16 bits, so 0x10001 reads entry 1. If bit 15 is set the answer
    // is 0, which covers 0x8000, 0x8001 and also -1, whose low half is 0xFFFF. Index 3 is one past
    // the last entry and gives 0 as well.
    const std::pair<int, uint32_t> rows[] = {{0, 0xA},    {2, 0xC}, {3, 0},        {0x8000, 0},
                                             {0x8001, 0}, {-1, 0},  {0x10001, 0xB}};
    for (const auto& [n, key] : rows)
        EXPECT_EQ(VinylRegistry::GetKeyByIndex(n), key) << n;
    // The table is shared state, so it is detached before the local array goes out of scope. With
    // a count of 0 even index 0 answers 0.
    VinylRegistry::SetKeyTable(nullptr, 0);
    EXPECT_EQ(VinylRegistry::GetKeyByIndex(0), 0u);
}

// A car is its key, a begin and end into table B, a begin and end into table E, and the two sizes.
// Ends are exclusive, so the last car, with 3 to 3 twice, has empty ranges. The keys rise as
// unsigned numbers; read as signed, 0x80000000 would belong first and a search could miss it.
std::vector<VinylCatalogueCar> Cars() {
    return {{0x100, 0, 2, 0, 1, 2.0f, 1.5f},
            {0x200, 2, 3, 1, 3, 3.0f, 1.0f},
            {0x80000000u, 3, 3, 3, 3, 4.0f, 4.0f}};
}

TEST(VinylCatalogue, BindsItsTablesAndAnswersSizesThroughTheCache) {
    ASSERT_NE(FindChunkLoader(kVinylCatalogueChunk), nullptr);
    const Bytes payload = CataloguePayload(Cars(), 3, 2, 3, 1);
    Bytes chunk;
    AppendChunk(chunk, kVinylCatalogueChunk, payload);
    AlignedChunk aligned(chunk);
    ASSERT_EQ(LoadChunkWithRegisteredLoader(aligned.Get()), 1);
    VinylCatalogue& c = VinylCatalogue::Get();
    EXPECT_EQ(c.countA, 3u);
    const uint8_t* data = aligned.Get()->GetData();
    // The header takes 24 bytes and a car 28, so table B starts at 24 + 3 * 28 = 108. Comparing
    // addresses shows that the tables are bound in place and not copied.
    EXPECT_EQ(c.tableB, data + 24 + 3 * 28);
    // Table C holds 2 entries of 24 bytes, and table D one four-byte word for each of them.
    EXPECT_EQ(c.tableD, c.tableC + 2 * 24);
    EXPECT_EQ(c.tableE, c.tableD + 2 * 4);
    EXPECT_EQ(c.tableG, c.tableF + 8);
    float size[2];
    for (int repeat = 0; repeat < 2; ++repeat) { // the second answer comes from the cache
        EXPECT_TRUE(c.GetSize(0x200, size));
        EXPECT_EQ(size[0], 3.0f);
        EXPECT_EQ(size[1], 1.0f);
    }
    EXPECT_TRUE(c.GetSize(0x80000000u, size)); // sorted unsigned
    EXPECT_EQ(size[0], 4.0f);
    // A key that is not there answers false but still writes a size of 1 by 1, in place of the 4.0
    // left from the query before.
    EXPECT_FALSE(c.GetSize(0x150, size));
    EXPECT_EQ(size[0], 1.0f);
    EXPECT_EQ(size[1], 1.0f);
    // A refused catalogue chunk answers 0, and unloading it, or any chunk
    // the catalogue is not bound to, leaves the catalogue alone.
    Bytes spoilt;
    AppendChunk(spoilt, kVinylCatalogueChunk, Words({0x5757DA1Bu, 0, 0, 0, 0, 0}));
    AlignedChunk bad(spoilt);
    EXPECT_EQ(LoadVinylCatalogueChunk(bad.Get()), 0);
    // The refused load also dropped the earlier binding, so a key the catalogue held before is now
    // missed.
    EXPECT_FALSE(c.GetSize(0x100, size));
    // Bound again, so that unloading the refused chunk has a live binding to leave in place.
    ASSERT_EQ(LoadVinylCatalogueChunk(aligned.Get()), 1);
    EXPECT_EQ(UnloadVinylCatalogueChunk(bad.Get()), 1);
    EXPECT_TRUE(c.GetSize(0x100, size));
    EXPECT_EQ(UnloadChunkWithRegisteredLoader(aligned.Get()), 1);
    // The last answer was for this same key, so a cache entry that outlived the unload would show
    // here.
    EXPECT_FALSE(c.GetSize(0x100, size));
}

TEST(VinylCatalogue, WrongMagicSizeOrRangesLeaveAnEmptyCatalogue) {
    // The chunk copy is gone when this returns, while a bound catalogue points into it. The test
    // therefore queries the catalogue after a refused bind has emptied it, and not after a good
    // one.
    const auto bind = [](Bytes payload) {
        Bytes chunk;
        AppendChunk(chunk, kVinylCatalogueChunk, payload);
        AlignedChunk aligned(chunk);
        const bool ok = VinylCatalogue::Get().Bind(aligned.Get()->GetData(), aligned.Get()->size);
        return ok;
    };
    // Offsets count from the payload's start: 24 bytes of header, then 28 for each car. So b[24 +
    // 28 + 8] is the second car's end in table B, raised to 4 where the table has 3 entries, and
    // b[24 + 4] = 3 makes the first car's range run from 3 to 2. Filling the five counts with 0xFF
    // makes products such as 0xFFFFFFFF * 28, which do not fit 32 bits.
    struct Row {
        const char* name;
        std::function<void(Bytes&)> spoil;
    } rows[] = {
        {"wrong magic", [](Bytes& b) { b[0] ^= 1; }},
        {"one byte short", [](Bytes& b) { b.pop_back(); }},
        {"four bytes over", [](Bytes& b) { b.resize(b.size() + 4); }},
        {"shorter than the header", [](Bytes& b) { b.resize(20); }},
        {"counts that overflow 32 bits", [](Bytes& b) { std::memset(&b[4], 0xFF, 20); }},
        {"a range past table B", [](Bytes& b) { b[24 + 28 + 8] = 4; }},
        {"a range past table E", [](Bytes& b) { b[24 + 28 + 16] = 4; }},
        {"a range that runs backwards", [](Bytes& b) { b[24 + 4] = 3; }},
    };
    ASSERT_TRUE(bind(CataloguePayload(Cars(), 3, 2, 3, 1)));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A good catalogue goes in first, so the checks below show that a refusal empties what was
        // bound, not merely that nothing was there.
        ASSERT_TRUE(bind(CataloguePayload(Cars(), 3, 2, 3, 1)));
        Bytes payload = CataloguePayload(Cars(), 3, 2, 3, 1);
        r.spoil(payload);
        EXPECT_FALSE(bind(payload));
        float size[2];
        EXPECT_FALSE(VinylCatalogue::Get().GetSize(0x100, size));
        EXPECT_EQ(VinylCatalogue::Get().countA, 0u);
    }
    VinylCatalogue::Get().Clear();
}

TEST(VinylCatalogue, SearchesStayInsideTheirRange) {
    const std::vector<VinylCatalogueCar> cars = Cars();
    EXPECT_EQ(FindCatalogueEntry(cars.data(), 0, 3, 0x200), &cars[1]);
    // The range is half open: 0 to 1 covers the first car alone, so the key at index 1 is not
    // found although the array holds it.
    EXPECT_EQ(FindCatalogueEntry(cars.data(), 0, 1, 0x200), nullptr);
    EXPECT_EQ(FindCatalogueEntry(cars.data(), 2, 3, 0x80000000u), &cars[2]);
    EXPECT_EQ(FindCatalogueEntry(nullptr, 0, 3, 0x100), nullptr);
    // Entries are found by their first word; 10 falls between 9 and 12 and so has no match.
    const uint32_t textures[3][4] = {{5, 1, 1, 1}, {9, 2, 2, 2}, {12, 3, 3, 3}};
    EXPECT_EQ(FindVinylTextureEntry(textures, 0, 3, 12), textures[2]);
    EXPECT_EQ(FindVinylTextureEntry(textures, 0, 3, 10), nullptr);
}

TEST(VinylPlacement, SetComposeAndFitRectangles) {
    VinylPlacement p;
    // A quarter turn sends the x axis (a, b), of length 2, to (0, 2) and the y axis (c, d), of
    // length 3, to (-3, 0).
    p.SetRotationScale(2.0f, 3.0f, 0.25f, 0.5f, 1.5707964f);
    EXPECT_NEAR(p.a, 0.0f, 1e-4f);
    EXPECT_NEAR(p.b, 2.0f, 1e-4f);
    EXPECT_NEAR(p.c, -3.0f, 1e-4f);
    EXPECT_NEAR(p.d, 0.0f, 1e-4f);
    VinylPlacement s;
    // Keeping the centre at (0.5, 0.5) takes a shift of half of what the scale removes: (1 - 0.5)
    // / 2 = 0.25 and (1 - 0.25) / 2 = 0.375.
    s.SetCentredScale(0.5f, 0.25f);
    EXPECT_FLOAT_EQ(s.tx, 0.25f);
    EXPECT_FLOAT_EQ(s.ty, 0.375f);
    VinylPlacement out, shift;
    shift.Set(1, 0, 0, 1, 10, 20);
    // The last argument acts first, so its shift is scaled too: 0.5 * 10 + 0.25 = 5.25. The other
    // order would give 10.25.
    ComposePlacements(out, s, shift); // s after the shift
    EXPECT_FLOAT_EQ(out.tx, 0.5f * 10 + 0.25f);
    EXPECT_FLOAT_EQ(out.ty, 0.25f * 20 + 0.375f);
    EXPECT_FLOAT_EQ(out.a, 0.5f);

    // The aspect is height over width, and the shape is fitted inside the rectangle: 0.4 by 0.4 at
    // aspect 0.5 gives a height of 0.2, and 0.4 by 0.2 at aspect 2 gives a width of 0.2 / 2 = 0.1.
    struct Row {
        VinylPlacementRect rect;
        float aspect, width, height;
    } rows[] = {
        {{0.3f, 0.6f, 0.4f, 0.4f, 0.0f}, 0.5f, 0.4f, 0.2f}, // wider than tall: height shrinks
        {{0.5f, 0.5f, 0.4f, 0.2f, 0.0f}, 2.0f, 0.1f, 0.2f}, // taller: width shrinks
        {{0.5f, 0.4f, 0.2f, 0.2f, 0.7f}, 1.0f, 0.2f, 0.2f},
    };
    for (const Row& r : rows) {
        r.rect.ToPlacement(out, r.aspect);
        // The length of an axis does not change with rotation, so the same check serves the row
        // turned by 0.7.
        EXPECT_NEAR(std::hypot(out.a, out.b), r.width, 1e-3f);
        EXPECT_NEAR(std::hypot(out.c, out.d), r.height, 1e-3f);
        // The unit square's centre lands on the rectangle's centre.
        EXPECT_NEAR(out.a * 0.5f + out.c * 0.5f + out.tx, r.rect.x, 1e-3f);
        EXPECT_NEAR(out.b * 0.5f + out.d * 0.5f + out.ty, r.rect.y, 1e-3f);
    }
}

TEST(VinylPlacement, PackingClampsEveryFieldAtItsExtremes) {
    // The packed position is the centre's distance from 0.5 in 512ths, held to -512 to 511. In the
    // last row the centre's x is 0.5 - 0.25 = 0.25, which gives -0.25 * 512 = -128. A scale of 1
    // packs as 255 and a scale of 0 is lifted to 1. An angle of -0.0001 counts as just under a
    // full turn and packs as 255, and a skew below zero is held at 0.
    struct Row {
        const char* name;
        VinylPlacement p;
        int x, y, rotation, scaleX, scaleY, skew;
    } rows[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, 0, 0, 0, 255, 255, 0},
        {"half size, centred", {0.5f, 0, 0, 0.5f, 0.25f, 0.25f}, 0, 0, 0, 127, 127, 0},
        {"centre far right and down", {1, 0, 0, 1, 5, 5}, 511, 511, 0, 255, 255, 0},
        {"centre far left and up", {1, 0, 0, 1, -5, -5}, -512, -512, 0, 255, 255, 0},
        {"zero-length axes", {0, 0, 0, 0, 0.5f, 0.5f}, 0, 0, 0, 1, 1, 0},
        {"rotation just under a turn", {1, -0.0001f, 0.0001f, 1, 0, 0}, 0, 0, 255, 255, 255, 0},
        {"skew below zero", {1, 0, 0.2f, 1, 0, 0}, 51, 0, 0, 255, 255, 0},
        {"skewed y axis", {1, 0, -0.5f, 1, 0, 0}, -128, 0, 0, 255, 255, 9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VinylTransform t{};
        // Bit 0 starts set so that the last check proves the packing clears it; the skew sits in
        // the bits above.
        t.flags = 1;
        PackVinylPlacement(t, r.p);
        EXPECT_EQ(t.x, r.x);
        EXPECT_EQ(t.y, r.y);
        EXPECT_EQ(t.rotation, r.rotation);
        EXPECT_EQ(t.scaleX, r.scaleX);
        EXPECT_EQ(t.scaleY, r.scaleY);
        EXPECT_EQ(t.flags >> 1, r.skew);
        EXPECT_EQ(t.flags & 1, 0); // absolute mode
    }
}

} // namespace
