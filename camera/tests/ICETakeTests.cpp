/*
 * Exercises camera takes from the bottom up: the element table, the bit-packed values, the layout
 * of a take record, then the loading of bundles into contexts and groups. Most tests describe a
 * take with the writer, turn it into bytes with WriteTake or WriteTakeBundle, and read those bytes
 * back through the library's own accessors or loaders. Contexts and their groups are global state,
 * so the fixture empties them after each test. Tests that load a bundle successfully also unload
 * it while its byte vector is still alive.
 */
#include "camera/ice/ICEElements.h"
#include "camera/ice/ICETakes.h"
#include "camera/writers/ICETakeWriter.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace ICE;
using CameraWriters::Take;

namespace {

class IceTakes : public ::testing::Test {
protected:
    void SetUp() override { BuildChannelTable(); }
    // Groups go but the contexts stay. The inner loop rereads the list head each turn, so it ends
    // only because RemoveGroup unlinks the group it is given. This also runs when an ASSERT has
    // left a test early.
    void TearDown() override {
        for (ICEContext* c = FirstContext(); c != nullptr; c = c->next)
            while (c->groups != nullptr)
                RemoveGroup(c->groups);
    }
};

// A view into the vector, not a copy: the vector must outlive the pointer and keep its storage.
ChunkHeader* Chunk(std::vector<uint8_t>& bytes) {
    return reinterpret_cast<ChunkHeader*>(bytes.data());
}

TEST_F(IceTakes, ElementTableAndChannels) {
    EXPECT_EQ(Elements().GetNumElements(), 87u);
    EXPECT_EQ(Elements().GetNumCurveElements(), 53u);
    EXPECT_EQ(Elements().GetNumPerKeyElements(), 34u);
    struct Row {
        uint32_t index;
        const char* key;
        uint32_t channel, perKey, type, bits, shape, tangent;
    };
    // Indices 0 to 52 are curves and 53 to 86 are per-key elements, so the rows include both sides
    // of that border (52 and 53) and the last element.
    const Row rows[] = {
        {0, "EYE_X", 0, 0, kTypeFloat, 32, kCubicEye, kTangentEye},
        {6, "DUTCH", 0, 0, kTypeQuantised, 10, kCubicEye, kTangentEye},
        {10, "LENS_LENGTH_AUX", 1, 0, kTypeQuantised, 9, kCubicLens, kTangentLens},
        {14, "APERTURE", 2, 0, kTypeUnsigned, 6, kCubicFocus, kTangentFocus},
        {23, "TIME_SCALE", 5, 0, kTypeUnsigned, 7, kNoElement, kNoElement},
        {52, "SHAKE_POS_Z", 17, 0, kTypeQuantised, 16, kNoElement, kNoElement},
        {53, "CUBIC_EYE", 0, 1, kTypeUnsigned, 1, kNoElement, kNoElement},
        {70, "SHAKE_TYPE", 4, 1, kTypeUnsigned, 5, kNoElement, kNoElement},
        {71, "EVENT_TAG", 6, 1, kTypeTag, 32, kNoElement, kNoElement},
        {84, "TAKE_START", 16, 1, kTypeQuantised, 16, kNoElement, kNoElement},
        {86, "CONTAINS_SUBTAKE", 16, 1, kTypeUnsigned, 1, kNoElement, kNoElement},
    };
    for (const Row& r : rows) {
        const ICEElementDesc& d = Desc(r.index);
        SCOPED_TRACE(r.key);
        EXPECT_STREQ(d.key, r.key);
        EXPECT_EQ(d.channel, r.channel);
        EXPECT_EQ(d.perKey, r.perKey);
        EXPECT_EQ(d.type, r.type);
        EXPECT_EQ(d.bits, r.bits);
        EXPECT_EQ(d.shapeElement, r.shape);
        EXPECT_EQ(d.tangentElement, r.tangent);
    }
    EXPECT_EQ(Desc(kEventTag).display.freeValue, 1u);
    EXPECT_STREQ(Desc(kShakeType).display.options[4], "WalkSlow");
    EXPECT_EQ(Desc(kLensflareSunv).display.flagA, 1u);
    EXPECT_FLOAT_EQ(ElementRange(kLensLength, 2), 24.0f);
    // A float holds 24 significant bits, so 0x0FFFFFFF becomes 268435456 on both sides of this
    // comparison.
    EXPECT_FLOAT_EQ(ElementRange(kEventTag, 1), float(0x0FFFFFFF));
    EXPECT_FLOAT_EQ(ElementRange(kEyeX, 3), 0.0f);

    // The sum alone would miss an element listed under the wrong channel, so each listed element
    // must also name the channel that lists it.
    uint32_t total = 0;
    for (uint32_t c = 0; c < kNumChannels; ++c) {
        const ICEChannel& ch = GetChannel(c);
        total += ch.numCurves + ch.numPerKey;
        for (uint32_t i = 0; i < ch.numCurves; ++i)
            EXPECT_EQ(Desc(ch.curves[i]).channel, c);
        for (uint32_t i = 0; i < ch.numPerKey; ++i)
            EXPECT_EQ(Desc(ch.perKey[i]).channel, c);
    }
    EXPECT_EQ(total, 87u);
    EXPECT_STREQ(GetChannel(0).name, "MAIN");
    EXPECT_EQ(GetChannel(0).numCurves, 10u);
    EXPECT_EQ(GetChannel(0).numPerKey, 12u);
    EXPECT_STREQ(GetChannel(17).name, "SHAKE_DATA");
    EXPECT_EQ(GetChannel(16).perKey[1], kTakeNumber);
}

TEST_F(IceTakes, QuantiserKeepsTheDefaultExact) {
    // The lens runs from 10 to 500 with a default of 24, in 9 bits (codes 0 to 511). The default
    // takes code 15, near its 14/490 share of the range, which leaves 511 - 15 = 496 codes above
    // it. A single step for the whole range would not land on 24 exactly.
    const ICEElementDesc& lens = Desc(kLensLength);
    EXPECT_FLOAT_EQ(lens.codeOfDefault, 15.0f);
    EXPECT_FLOAT_EQ(lens.codeAbove, 496.0f);
    EXPECT_EQ(EncodeQuantised(lens, 24.0f), 15u);
    EXPECT_FLOAT_EQ(DecodeQuantised(lens, 15), 24.0f);
    EXPECT_EQ(EncodeQuantised(lens, 10.0f), 0u);
    EXPECT_EQ(EncodeQuantised(lens, 1000.0f), 511u); // clamped to the maximum
    EXPECT_FLOAT_EQ(DecodeQuantised(lens, 511), 500.0f);
    // Each side of the default has its own step.
    EXPECT_NEAR(DecodeQuantised(lens, 14) - 24.0f, -14.0f / 15.0f, 1e-4f);
    EXPECT_NEAR(DecodeQuantised(lens, 16) - 24.0f, 476.0f / 496.0f, 1e-4f);
    EXPECT_FLOAT_EQ(RoundHalfUp(2.5f), 3.0f);
    // Halves go towards positive infinity; std::round would give -3 here.
    EXPECT_FLOAT_EQ(RoundHalfUp(-2.5f), -2.0f);
}

TEST_F(IceTakes, PackedValuesStraddleBytesMostSignificantBitFirst) {
    uint8_t data[8] = {};
    ElementWord w;
    w.f = 0.25f; // DUTCH maximum: code 1023
    WriteValue(kDutch, data, 1, w);
    // Value 1 occupies bits 10..19: the low 6 bits of byte 1, the high 4 of byte 2.
    EXPECT_EQ(data[0], 0x00);
    EXPECT_EQ(data[1], 0x3F);
    EXPECT_EQ(data[2], 0xF0);
    // The neighbours are written after value 1 and share its bytes: value 0 ends in the top 2 bits
    // of byte 1, and value 2 starts in the low 4 bits of byte 2. A write that touched bits beyond
    // its own 10 would spoil the reads below.
    w.f = -0.25f;
    WriteValue(kDutch, data, 0, w);
    w.f = 0.0f;
    WriteValue(kDutch, data, 2, w);
    EXPECT_FLOAT_EQ(ReadValue(kDutch, data, 0).f, -0.25f);
    EXPECT_FLOAT_EQ(ReadValue(kDutch, data, 1).f, 0.25f);
    EXPECT_FLOAT_EQ(ReadValue(kDutch, data, 2).f, 0.0f);
    // A 32-bit tag and a float are whole words.
    w.u = 0x0ABCDEF1u;
    WriteValue(kEventTag, data, 1, w);
    EXPECT_EQ(ReadValue(kEventTag, data, 1).u, 0x0ABCDEF1u);
    // Value 1 starts at byte 4, and its most significant byte comes first whatever the machine's
    // byte order.
    EXPECT_EQ(data[4], 0x0A);
}

TEST_F(IceTakes, RecordLayoutForEmptySingleAndJumpChannels) {
    Take take;
    take.Keys(kChannelTag, {});                    // K = 1
    take.Keys(kChannelLens, {0.25f, 0.5f, 0.75f}); // K = 4
    // A jump at key 2 of the lens channel: a fresh pair of slots.
    take.channels[kChannelLens].slotMap = {1, 3};
    // Four segments without a jump need 5 slots, with a map of {1, 2}. The fresh pair at the jump
    // adds a slot and moves the last map entry to 3.
    take.channels[kChannelLens].slots = 6;
    take.Set(kNearClip, {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f});
    // The colour channel has no keys in this take, so this value must add nothing to the record's
    // size.
    take.SetInt(kColourOverride, {1});
    std::vector<uint8_t> record = CameraWriters::WriteTake(take);
    // 92 + slot map 2*2 + times (3 lens + 0 tag) * 2 = 102 -> 104; then the
    // lens channel's data and one 32-bit tag word.
    uint32_t expected = 104;
    // These hold one value per slot, and each element's data is rounded up to whole 32-bit words.
    // LENS_LENGTH_AUX has 9 bits: 6 * 9 = 54 bits, so 2 words or 8 bytes.
    for (uint32_t e : {kLensLengthAux, kNearClip, kTangentLens})
        expected += 4 * ((6 * Desc(e).bits + 31) / 32);
    expected += 4 + 4 + 4; // CUBIC_LENS and LENS_OVERRIDE (4 values of 1 bit), EVENT_TAG
    EXPECT_EQ(record.size(), expected);
    uint32_t size = 0;
    const char* why = nullptr;
    ASSERT_TRUE(CheckTake(record.data(), uint32_t(record.size()), &size, &why)) << why;
    EXPECT_EQ(size, expected);
    const auto& t = *reinterpret_cast<const ICETakeData*>(record.data());
    EXPECT_EQ(SlotMap(t, kChannelLens)[1], 3u);
    // Times are fractions of 65535: 0.75 * 65535 = 49151.25, stored as 49151. The key at time 0
    // has no stored time, so index 2 is the third time given.
    EXPECT_EQ(KeyTimes(t, kChannelLens)[2], 49151u);
    EXPECT_NEAR(ReadValue(kNearClip, ElementData(t, kNearClip), 5).f, 16.0f, 0.05f);
    EXPECT_EQ(ElementValueCount(t, kColourOverride), 0u); // channel 12 has no keys
    // With its last word cut off, the record must be refused.
    EXPECT_FALSE(CheckTake(record.data(), uint32_t(record.size()) - 4, &size, &why));
    // The writer keeps integers to their range: the colour override stores only 0.
    Take colour;
    colour.Keys(kChannelColour, {});
    colour.SetInt(kColourOverride, {1});
    std::vector<uint8_t> c = CameraWriters::WriteTake(colour);
    const auto& ct = *reinterpret_cast<const ICETakeData*>(c.data());
    EXPECT_EQ(ReadValue(kColourOverride, ElementData(ct, kColourOverride), 0).u, 0u);
    EXPECT_EQ(EditableTakeSize() % 4, 0u);
    EXPECT_GT(EditableTakeSize(), kEditableHeadSize);
}

TEST_F(IceTakes, WrittenTakeReadsBackWithinOneCodeStep) {
    Take take;
    // Two times make three segments: 4 slots for each curve and 3 values for each per-key element.
    // The single raw focus time makes 3 slots, hence the three far values.
    take.Keys(kChannelMain, {0.3f, 0.6f});
    take.Keys(kChannelRawFocus, {0.5f});
    const std::vector<float> lens = {12.0f, 24.0f, 137.3f, 499.0f};
    const std::vector<float> dutch = {-0.2f, 0.0f, 0.11f, 0.249f};
    const std::vector<float> far = {0.0f, 1234.5f, 9999.0f};
    take.Set(kLensLength, lens);
    take.Set(kDutch, dutch);
    take.Set(kEyeX, {1.5f, -2.25f, 3.0f, 7.0f});
    take.Set(kFarFocus, far);
    take.SetInt(kSpaceEye, {0, 3, 2});
    std::vector<uint8_t> record = CameraWriters::WriteTake(take);
    const auto& t = *reinterpret_cast<const ICETakeData*>(record.data());
    // The tolerance is one code step on the value's own side of the default: for the lens, 14/15
    // (about 0.93) at 12 and 476/496 (about 0.96) at 137.3.
    auto step = [](uint32_t e, float v) {
        const ICEElementDesc& d = Desc(e);
        return v < d.defaultValue.f ? d.rangeBelow / d.codeOfDefault : d.rangeAbove / d.codeAbove;
    };
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(ReadValue(kLensLength, ElementData(t, kLensLength), i).f, lens[i],
                    step(kLensLength, lens[i]));
        EXPECT_NEAR(ReadValue(kDutch, ElementData(t, kDutch), i).f, dutch[i], step(kDutch, dutch[i]));
    }
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(ReadValue(kFarFocus, ElementData(t, kFarFocus), i).f, far[i], step(kFarFocus, far[i]));
    }
    EXPECT_FLOAT_EQ(ReadValue(kEyeX, ElementData(t, kEyeX), 1).f, -2.25f);
    EXPECT_EQ(ReadValue(kSpaceEye, ElementData(t, kSpaceEye), 1).u, 3u);
    // Unset values are the defaults.
    EXPECT_FLOAT_EQ(ReadValue(kTangentEye, ElementData(t, kTangentEye), 2).f, 1.0f);
}

TEST_F(IceTakes, ContextsInOrder) {
    const uint32_t numbers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1000};
    ICEContext* c = FirstContext();
    for (uint32_t n : numbers) {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->number, n);
        c = c->next;
    }
    // The list must end after 1000, so an added context fails here until the numbers above include
    // it.
    EXPECT_EQ(c, nullptr);
    EXPECT_STREQ(FindContext(1000)->name, "Shake");
    EXPECT_EQ(FindContext(1000)->shakeLibrary, 1);
    // The chunk id is not the context number: here 0x80000011 belongs to 14, and in the bundles
    // below 0x80000004 fills context 1 and 0x80000006 context 3.
    EXPECT_EQ(FindContext(14)->chunkId, 0x80000011u);
    EXPECT_EQ(FindContext(12)->scene, 1);
    EXPECT_EQ(FindContext(13)->scene, 0);
}

// The duration doubles as a label by which the loading test tells takes apart.
Take Plain(float duration) {
    Take t;
    t.duration = duration;
    t.Keys(kChannelMain, {0.5f});
    return t;
}

// Its keys on the assembly channel are what place it in a group's assembly list instead of the
// plain one.
Take Assembly() {
    Take t;
    t.Keys(kChannelAssembly, {0.5f});
    t.SetInt(kTakeNumber, {0, 1});
    return t;
}

TEST_F(IceTakes, LoadLinksGroupsAndAppendsToExistingOnes) {
    const uint32_t key = StringHash("Crash1");
    std::vector<uint8_t> first =
        CameraWriters::WriteTakeBundle({{0x80000004u, {{key, {Plain(1.0f), Assembly(), Plain(2.0f)}}}},
                                        {0x81234567u, {{key, {Plain(9.0f)}}}}});
    std::vector<uint8_t> second = CameraWriters::WriteTakeBundle({{0x80000004u, {{key, {Plain(3.0f)}}}}});
    // Nothing in this test registers the loader, so it must already be in the registry.
    EXPECT_TRUE(FindChunkLoader(kTakeBundleChunk) != nullptr);
    ASSERT_EQ(LoadChunkWithRegisteredLoader(Chunk(first)), 1);
    ICEGroup* g = FindGroup(1, key);
    ASSERT_NE(g, nullptr);
    // The take of 9 seconds has the same group key but sits under another context chunk, so it is
    // not counted here.
    EXPECT_EQ(g->plain.count, 2u);
    EXPECT_EQ(g->assembly.count, 1u);
    EXPECT_EQ(FindContext(1)->groupCount, 1u);
    ASSERT_EQ(LoadTakes(Chunk(second)), 1);
    // The pointer found before the second load is still the group: its take was appended, not put
    // in a new group.
    EXPECT_EQ(g->plain.count, 3u);
    EXPECT_EQ(NthTake(g, 0), g->assembly.head);
    // The index is not reduced by the number of assembly takes. Index 0 gives the assembly take,
    // but index 1 gives the second plain take (2 seconds), not the first (1 second), and index 3
    // is past the end.
    EXPECT_FLOAT_EQ(NthTake(g, 1)->duration, 2.0f);
    EXPECT_FLOAT_EQ(NthTake(g, 2)->duration, 3.0f);
    EXPECT_EQ(NthTake(g, 3), nullptr);
    EXPECT_EQ(NthTake(g, 1)->group, g);

    // Unloading removes the group with all its takes, and the context's
    // other groups go with it.
    FindOrCreateGroup(1, StringHash("SceneMade"));
    // Only the second bundle is unloaded, yet the takes of the first leave with the shared group.
    EXPECT_EQ(UnloadTakes(Chunk(second)), 1);
    EXPECT_EQ(FindGroup(1, key), nullptr);
    EXPECT_EQ(FindContext(1)->groupCount, 0u);
    std::vector<uint8_t> other(16, 0);
    Chunk(other)->id = 0x3B201;
    EXPECT_EQ(LoadTakes(Chunk(other)), 0);
    EXPECT_EQ(UnloadTakes(Chunk(other)), 0);
}

// Loading is all or nothing. In the slot map case the first take is sound, and still no group may
// appear.
TEST_F(IceTakes, DamagedBundleLinksNothing) {
    const uint32_t key = StringHash("Hub");
    Take bad = Plain(1.0f);
    // Two times give 4 slots and one map entry. A segment uses its slot and the next, so a start
    // at 3 would need slot 4.
    bad.Keys(kChannelLens, {0.25f, 0.5f});
    bad.channels[kChannelLens].slotMap = {3}; // S = 4: slot 3 has no successor
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> good =
        CameraWriters::WriteTakeBundle({{0x80000006u, {{key, {Plain(1.0f), Plain(2.0f)}}}}});
    std::vector<Case> cases;
    cases.push_back(
        {"slot map", CameraWriters::WriteTakeBundle({{0x80000006u, {{key, {Plain(1.0f), bad}}}}})});
    std::vector<uint8_t> count = good;
    // This offset and the one below are raw positions in the written bundle, and must follow any
    // change to its layout.
    count[28] = 3; // one take more than the group holds
    cases.push_back({"take count", count});
    std::vector<uint8_t> context = good;
    context[20] += 1; // a context chunk one byte past the bundle
    cases.push_back({"context size", context});
    Take backwards = Plain(1.0f);
    backwards.Keys(kChannelFade, {0.6f, 0.4f});
    cases.push_back({"key times", CameraWriters::WriteTakeBundle({{0x80000006u, {{key, {backwards}}}}})});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadTakes(Chunk(c.bytes)), 0);
        EXPECT_EQ(FindGroup(3, key), nullptr);
    }
    // The undamaged bytes load, so the edits above caused the refusals, and a count of 2 shows the
    // failed loads left no takes behind.
    EXPECT_EQ(LoadTakes(Chunk(good)), 1);
    EXPECT_EQ(FindGroup(3, key)->plain.count, 2u);
    UnloadTakes(Chunk(good));
}

TEST_F(IceTakes, OwnedTakesAreReleasedWithTheirGroup) {
    ICETakeData* take = CreateEditableTake();
    ASSERT_NE(take, nullptr);
    EXPECT_NE(take->owned, 0u);
    ICEGroup* g = FindOrCreateGroup(14, StringHash("FEICECAM_EDIT"));
    // Linked by hand, as no loader runs: the back pointer, both list ends and the count must
    // agree.
    take->group = g;
    g->plain.head = g->plain.tail = take;
    g->plain.count = 1;
    EXPECT_EQ(NthPlainTake(g, 0), take);
    RemoveGroup(g); // LeakSanitizer checks the block went with it
    // The lookup goes by key because neither g nor take may be used once the group is removed.
    EXPECT_EQ(FindGroup(14, StringHash("FEICECAM_EDIT")), nullptr);
}

} // namespace
