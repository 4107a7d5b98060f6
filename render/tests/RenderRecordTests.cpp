/*
 * Checks how submitted models become draw calls: a texture's bytes are packed into a render-state
 * word, meshes are filed as records with sort keys in a list slot, the slot is sorted, and drawing
 * plays the records' commands into the effects and a logging device. Records, list slots, the slot
 * counter and the frame statistics are shared by the functions under test, so record numbers carry
 * on from one submission to the next until they are reset. SortNextRenderList has to run before
 * DrawRenderList, which takes the slot it returns and leaves it empty.
 */
#include "render/frame/RenderRecords.h"

#include "render/resources/Textures.h"
#include "render/tests/RecordFixture.h"
#include "render/tests/TestTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace render;
using namespace render::testing;
using namespace platform::gfx;

namespace {

// --- the texture render-state word ---

TEST(TextureRenderState, WordFollowsTheRecordsBytesClassAndName) {
    struct Case {
        const char* name;
        const char* className;
        int8_t blend;
        uint8_t alphaKind, flags, addressing, filter, scroll;
        uint32_t start, word;
        uint8_t alphaUsage;
    };
    // The two Bloom Alpha Mask rows show the name overruling the class: GLOW gets 0x0BC0F123,
    // while SFX_TRACKBARRIER_07 ends with the same word as ROAD. For the tree classes the name
    // makes no difference, so both tree rows expect one word.
    const Case cases[] = {
        {"ROAD", "", 0, 0, 0, 0, 0, 0, 0, 0x0B80F123, 0},
        // Alpha kind 1, blend 2, U mirror and V wrap, filter 2, scrolling.
        {"WATER", "", 2, 1, 0, 4 | 2, 2, 1, 0, 0x0BD3625C, 0},
        // Every bit set before: the steps clear what they must.
        {"SIGN", "", 1, 0, 2, 1 | 8, 0, 0, 0xFFFFFFFF, 0xFBA69659, 0},
        // The tree classes alpha-test whatever their name.
        {"SFX_TRACKBARRIER", "Tree Leaves", 0, 0, 0, 0, 0, 0, 0, 0x0BA0F125, 2},
        {"CARD", "Tree Cards", 0, 0, 0, 0, 0, 0, 0, 0x0BA0F125, 2},
        {"GLOW", "Bloom Alpha Mask", 0, 0, 0, 0, 0, 0, 0, 0x0BC0F123, 0},
        {"SFX_TRACKBARRIER_07", "Bloom Alpha Mask", 0, 0, 0, 0, 0, 0, 0, 0x0B80F123, 0},
    };
    for (const Case& c : cases) {
        TestTexture tex(c.name, 4, 4, 1, kTextureFormatArgb32, {});
        TextureInfo& t = tex.Info();
        // A row without a class name gets a class hash of zero instead of the hash of an empty
        // string.
        t.classHash = c.className[0] ? StringHash(c.className) : 0;
        t.blendType = c.blend;
        t.alphaKind = c.alphaKind;
        t.flags = c.flags;
        t.addressingFlags = c.addressing;
        t.filter = c.filter;
        t.scrollType = c.scroll;
        // The word is seeded first because the build edits it in place. From all ones SIGN ends as
        // 0xFBA69659, so some old bits are cleared and others survive the call.
        tex.platform.flags = c.start;
        BuildTextureRenderState(t);
        EXPECT_EQ(tex.platform.flags, c.word) << c.name << " " << c.className;
        EXPECT_EQ(t.alphaUsage, c.alphaUsage) << c.name;
    }
}

// The key is the depth times 100 in mode 2, and 200000 minus that in the other modes tested, so
// that an ascending sort puts far things first. Results below zero are held at zero.
TEST(RenderDepthKey, FarFirstExceptForAlphaModeTwo) {
    struct Case {
        float z;
        int mode;
        uint32_t key;
    };
    // Traced: depth 10 in mode 1 gives 200000 - 1000 = 199000, and depth -1 in mode 0 gives 200000
    // + 100 = 200100. Depth 2500 in mode 0 would give -50000 and is clamped to 0, as is -100 for
    // depth -1 in mode 2.
    const Case cases[] = {
        {-1.0f, 2, 0}, {-1.0f, 0, 200100}, {2500.0f, 0, 0}, {2500.0f, 2, 250000}, {10.0f, 1, 199000},
    };
    for (const Case& c : cases) {
        // One point serves as both corners, so the box centre is the point itself, and with null
        // matrices its z is used as the depth unchanged.
        const float box[3] = {0, 0, c.z};
        EXPECT_EQ(RenderDepthKey(box, box, nullptr, nullptr, c.mode), c.key) << c.z << " " << c.mode;
    }
    // The centre goes through the world matrix and the view-projection.
    const float max[3] = {2, 2, 2}, min[3] = {0, 0, 0};
    // Translation sits in the last row, so element 14 moves z by 4. Swapping rows and columns
    // would lose that shift and change the key below.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1};
    float vp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};
    EXPECT_EQ(RenderDepthKey(max, min, vp, world, 2), 250u); // (1 + 4) x 0.5 x 100
}

TEST(RenderListSort, MatchesAStableSortAtEverySize) {
    // The sizes cover the empty list, a single entry, both sides of 16, and lists long enough to
    // hold many equal keys.
    for (uint32_t count : {0u, 1u, 15u, 16u, 17u, 33u, 1000u, 5000u}) {
        std::vector<RenderListEntry> entries(count);
        // Seeding from the count gives each size its own sequence that repeats on every run. The
        // unsigned multiplication below is meant to wrap.
        uint32_t seed = count + 1;
        for (uint32_t i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 6 bits, so there are at most 64 different keys. The record field
            // holds the starting index, which is why comparing records alone also proves that ties
            // kept their order.
            entries[i] = {i, seed >> 26}; // few keys: many ties keep their order
        }
        std::vector<RenderListEntry> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const RenderListEntry& a, const RenderListEntry& b) { return a.key < b.key; });
        SortRenderListEntries(entries.data(), count);
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(entries[i].record, expected[i].record) << count << " at " << i;
    }
}

// --- records, lists and submission ---

class RenderRecordTest : public RecordFixture {};

TEST_F(RenderRecordTest, RecordLimitAndSlotOverflow) {
    eEffect* world = GetEffect(EEFFECT_WORLD);
    const EffectMaterial set{};
    // One more record than the slot has room for: the last call still returns a record, although
    // its list entry is dropped.
    for (int i = 0; i < kMaxRenderListEntries + 1; ++i)
        ASSERT_NE(AddRenderRecord(world, nullptr, &solid.parts[0], &solid.solid, 0, nullptr, set), nullptr);
    // The entry that does not fit the slot still took a record.
    EXPECT_EQ(RenderRecordCount(), kMaxRenderListEntries + 1);
    EXPECT_EQ(GetRenderListSlot(0).count, uint64_t(kMaxRenderListEntries));
    // The slot is already full, so each of these calls adds a record and drops an entry. The loop
    // still ends, because the record count grows regardless.
    while (RenderRecordCount() < kMaxRenderRecords)
        AddRenderRecord(world, nullptr, &solid.parts[0], &solid.solid, 0, nullptr, set);
    EXPECT_EQ(AddRenderRecord(world, nullptr, &solid.parts[0], &solid.solid, 0, nullptr, set), nullptr);
    EXPECT_EQ(RenderRecordCount(), kMaxRenderRecords);
    // A model's meshes are refused as well once the frame is full.
    EXPECT_EQ(RenderModel(GetView(1), solid.model, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(RenderRecordCount(), kMaxRenderRecords);
    // The frame's statistics count both losses; the next frame build clears
    // them.
    EXPECT_EQ(FrameStatistics().refusedRecords, 2u);
    EXPECT_EQ(FrameStatistics().droppedEntries, uint32_t(kMaxRenderRecords - kMaxRenderListEntries));
    RenderCommandBuffer frame;
    frame.Init();
    BuildRenderFrame(frame);
    EXPECT_EQ(FrameStatistics().refusedRecords, 0u);
    EXPECT_EQ(FrameStatistics().droppedEntries, 0u);
    ResetFrameBuildState();
}

// A model's replacement table stands in for the solid's textures while the
// model is submitted, and the solid gets its own table back afterwards, also
// when the frame's records run out.
TEST_F(RenderRecordTest, AModelsReplacementsHoldForItsSubmissionOnly) {
    TestTexture chrome{"CHROME", 4, 4, 1, kTextureFormatArgb32, {}};
    eReplacementTextureTable::Entry entries[2];
    eReplacementTextureTable table;
    table.Init(entries, 2);
    // Slot 1 maps the hash of the solid's texture to the hash of CHROME. Its resolved pointer is
    // filled in by hand, so the records can be compared with CHROME by address.
    table.SetReplacedHash(1, texture.Info().nameHash);
    table.SetReplacementHash(1, chrome.Info().nameHash);
    entries[1].resolved = &chrome.Info();
    solid.model.replacements = &table;
    // The submission swaps the solid's table pointer and keeps the old one in savedTable.
    // Afterwards this pointer must be back and savedTable null, or the next model using the solid
    // would draw with the wrong textures.
    const void* own = solid.solid.textureTable;

    ASSERT_EQ(RenderModel(GetView(1), solid.model, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(RenderRecordCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(GetRenderRecord(i).textures.textureInfo, &chrome.Info()) << i;
    EXPECT_EQ(solid.solid.textureTable, own);
    EXPECT_EQ(table.savedTable, nullptr);

    // Without the table the solid's own texture is drawn.
    solid.model.replacements = nullptr;
    RenderModel(GetView(1), solid.model, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    // Records 0 and 1 belong to the first submission, so the first mesh of this one is record 2.
    EXPECT_EQ(GetRenderRecord(2).textures.textureInfo, &texture.Info());

    solid.model.replacements = &table;
    const EffectMaterial set{};
    // Filling up to one short of the limit lets the first of the two meshes in and refuses the
    // second, which ends the submission while the replacement table is in place.
    while (RenderRecordCount() < kMaxRenderRecords - 1)
        AddRenderRecord(GetEffect(EEFFECT_WORLD), nullptr, &solid.parts[0], &solid.solid, 0, nullptr, set);
    EXPECT_EQ(RenderModel(GetView(1), solid.model, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(RenderRecordCount(), kMaxRenderRecords);
    EXPECT_EQ(solid.solid.textureTable, own);
    EXPECT_EQ(table.savedTable, nullptr);
    // The table and its entries are locals, while the model belongs to the fixture, so the pointer
    // is taken out before they go.
    solid.model.replacements = nullptr;
    table.Release();
}

TEST_F(RenderRecordTest, SortKeysAndSortedLists) {
    eEffect* world = GetEffect(EEFFECT_WORLD); // id 2
    TestTexture plain("PLAIN", 4, 4, 1, kTextureFormatArgb32, {});
    TestTexture layered("LAYER", 4, 4, 1, kTextureFormatArgb32, {});
    // Byte 61 of the texture info is the layer number. It is written through a byte pointer and
    // comes back as the low part of the second entry's key.
    reinterpret_cast<uint8_t*>(&layered.Info())[61] = 3;
    TestTexture alpha("ALPHA", 4, 4, 1, kTextureFormatArgb32, {});
    alpha.Info().alphaUsage = 2;

    EffectMaterial opaque{};
    opaque.textureInfo = &plain.Info();
    opaque.renderState = 0x800000;
    solid.parts[0].renderKey = 0x12345678;
    AddRenderRecord(world, nullptr, &solid.parts[0], &solid.solid, 0x10, nullptr, opaque);
    EffectMaterial layer = opaque;
    layer.textureInfo = &layered.Info();
    AddRenderRecord(world, nullptr, &solid.parts[0], &solid.solid, 0, nullptr, layer);
    EffectMaterial blended = opaque;
    blended.textureInfo = &alpha.Info();
    // Equal z bounds put the box centre at depth 7, which is 700 in key units. Both records added
    // below use it.
    solid.solid.boxMin[2] = solid.solid.boxMax[2] = 7.0f;
    AddRenderRecord(world, nullptr, &solid.parts[0], &solid.solid, 0, nullptr, blended);
    AddRenderRecord(world, nullptr, &solid.parts[0], &solid.solid, kSubmitDepthSort, nullptr,
                    EffectMaterial{});

    const RenderListSlot& slot = GetRenderListSlot(0);
    ASSERT_EQ(slot.count, 4u);
    // The top byte is 1 | 2 x 4 = 9 and the low 24 bits are 0x345678 ^ 0x10 = 0x345668, giving
    // 0x09345668. The other three keys have the top bit set, so layered and depth-sorted records
    // come after this opaque one.
    EXPECT_EQ(slot.entries[0].key, ((1u | 2u * 4) << 24) | ((0x12345678 ^ 0x10) & 0xFFFFFF));
    EXPECT_EQ(slot.entries[1].key, 0x80000003u);
    EXPECT_EQ(slot.entries[2].key, 0x80000000u | 700u);
    EXPECT_EQ(slot.entries[3].key, 0x80000000u | (200000u - 700u));

    RenderListSlot* sorted = SortNextRenderList();
    ASSERT_EQ(sorted, &GetRenderListSlot(0));
    EXPECT_EQ(RenderListSlotCounter(), 1);
    const uint32_t order[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sorted->entries[i].record, order[i]);
    // An empty slot travels as null and the counter stays.
    EXPECT_EQ(SortNextRenderList(), nullptr);
    EXPECT_EQ(RenderListSlotCounter(), 1);
}

TEST_F(RenderRecordTest, ModelSubmitsOneRecordPerMeshAndDrawsThemInKeyOrder) {
    // Not ready while a mesh has no vertex block.
    const int32_t buffer = solid.parts[1].vertexBuffer;
    // One unready mesh holds back the whole model: the first mesh could be drawn, yet no record is
    // filed for it either.
    solid.parts[1].vertexBuffer = -1;
    EXPECT_EQ(RenderModel(GetView(1), solid.model, solid.matrix, nullptr, 0, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(RenderRecordCount(), 0);
    solid.parts[1].vertexBuffer = buffer;

    ModelColourBlock colour{};
    colour.kind = 2;
    colour.colourMatrix[0] = 0.5f;
    RenderModel(GetView(1), solid.model, solid.matrix, &colour, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(RenderRecordCount(), 2);
    const RenderRecord& car = GetRenderRecord(1);
    EXPECT_EQ(car.effect, GetEffect(EEFFECT_CAR));
    EXPECT_EQ(car.textures.textureInfo, &texture.Info());
    EXPECT_EQ(car.textures.textures[0], texture.platform.texture);
    EXPECT_EQ(car.worldMatrix, solid.matrix);
    // The car mesh has a light material and the effect takes a colour.
    EXPECT_EQ(car.commandCount, 2u);

    device->ClearLog();
    DrawRenderList(&GetViewRenderState(1), SortNextRenderList());
    std::vector<std::string> draws;
    for (const std::string& line : device->Log())
        if (line.rfind("DrawIndexedPrimitive", 0) == 0) draws.push_back(line);
    // WORLD (id 2) sorts before CAR (id 7); the car part starts at index 3.
    EXPECT_EQ(draws,
              (std::vector<std::string>{
                  "DrawIndexedPrimitive 4 " + std::to_string(solid.parts[0].firstElement) + " 0 3 0 1",
                  "DrawIndexedPrimitive 4 " + std::to_string(solid.parts[1].firstElement) + " 0 3 3 1"}));
    // Drawing empties the slot, so its entries cannot be drawn a second time.
    EXPECT_EQ(GetRenderListSlot(0).count, 0u);
    // The commands reached the car effect.
    eEffect* e = GetEffect(EEFFECT_CAR);
    EXPECT_EQ(Value(e, EffectParam::cvDiffuseColour, 4)[0], 0.5f);
    // The effect takes a minimum and a range, not a minimum and a maximum. The products are 2 x 3
    // = 6 and 5 x 7 = 35, so the range is 35 - 6 = 29.
    EXPECT_FLOAT_EQ(Value(e, EffectParam::cvDiffuseMin, 4)[0], 2.0f * 3.0f);
    EXPECT_FLOAT_EQ(Value(e, EffectParam::cvDiffuseRange, 4)[0], 5.0f * 7.0f - 6.0f);
}

TEST_F(RenderRecordTest, SubmissionFlagsChangeWhatIsFiled) {
    TestTexture ghost("GHOSTCAR", 4, 4, 1, kTextureFormatArgb32, {});
    // Alpha meshes skipped with 0x40: the WORLD mesh is alpha-blended.
    texture.platform.flags = kStateAlphaBlend;
    RenderModel(GetView(1), solid.model, solid.matrix, nullptr, kSubmitSkipAlphaMeshes, nullptr, nullptr,
                nullptr);
    EXPECT_EQ(RenderRecordCount(), 0);
    // The ghost car replaces the car effect and its textures.
    texture.platform.flags = 0;
    RenderModel(GetView(1), solid.model, solid.matrix, nullptr, kSubmitGhostCar, nullptr, nullptr, nullptr);
    ASSERT_EQ(RenderRecordCount(), 2);
    EXPECT_EQ(GetRenderRecord(0).effect, GetEffect(EEFFECT_WORLD));
    EXPECT_EQ(GetRenderRecord(1).effect, GetEffect(EEFFECT_GHOSTCAR));
    EXPECT_EQ(GetRenderRecord(1).textures.textureCount, 1u);
    // Alpha-tested meshes get a second layer while the flag is set.
    ResetRenderRecords();
    texture.platform.flags = kStateWorldAlphaReference;
    SetSecondLayer(false);
    RenderModel(GetView(1), solid.model, solid.matrix, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(RenderRecordCount(), 2);
    SetSecondLayer(true);
    RenderModel(GetView(1), solid.model, solid.matrix, nullptr, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(RenderRecordCount(), 6);
    // With the layer on, the two meshes add four records, 2 to 5. Each layer directly follows its
    // base record, so record 3 is the first mesh's layer, with the 0x9a5 bits cleared and the
    // 0x658 bits set.
    EXPECT_EQ(GetRenderRecord(3).textures.renderState, (kStateWorldAlphaReference & ~0x9a5u) | 0x658u);
    EXPECT_EQ(texture.Info().alphaUsage, 2);
}

TEST_F(RenderRecordTest, SkinnedMeshesCarryAPaletteOfTransposedBones) {
    solid.parts[0].effect = 0; // a mesh without a material is not submitted
    solid.parts[1].word80 = kMeshSkinned;
    // The slots list the bones in palette order and 0xFF ends the list. Bone 1 comes first and
    // bone 0 second, so a palette that ignored the slots would fail the checks below.
    solid.parts[1].partSlots[0] = 1;
    solid.parts[1].partSlots[1] = 0;
    solid.parts[1].partSlots[2] = 0xFF;
    float bones[32] = {};
    // Each element holds its own index, so a value found in the palette tells where it came from:
    // 20 is element 4 of bone 1.
    for (int i = 0; i < 32; ++i)
        bones[i] = float(i);
    RenderModel(GetView(1), solid.model, solid.matrix, nullptr, kSubmitSkinned, bones, nullptr, nullptr);
    ASSERT_EQ(RenderRecordCount(), 1);
    EXPECT_EQ(GetRenderRecord(0).commandCount, 2u); // light material, skinned palette
    uint32_t count = 0;
    const float* palette = BuildPalette(solid.parts[1], bones, &count);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(palette[1], bones[16 + 4]); // bone 1, transposed
    EXPECT_EQ(palette[16 + 4], bones[1]); // bone 0, transposed

    device->ClearLog();
    DrawRenderList(&GetViewRenderState(1), SortNextRenderList());
    // Element 1 of the uploaded palette is bone 1's element 4, 16 + 4 = 20, which shows that the
    // reordered and transposed matrices reach the effect when the record is drawn.
    EXPECT_EQ(Value(GetEffect(EEFFECT_CAR), EffectParam::camBlendMatrices, 32)[1], 20.0f);
}

} // namespace
