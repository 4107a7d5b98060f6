/*
 * Checks the lookup tables behind the effects: descriptors found by name, resource names made from
 * paths, parameters found by hash and vertex elements found by usage code. A descriptor is the
 * common source: a name finds its row, an eEffect built from that row answers offset queries, and
 * the last test adds up the same row's element sizes and compares them with the C++ vertex
 * records. The parameter table has to be built before it finds names. The effects are made without
 * a graphics device, so only table data is under test.
 */
#include "core/Hash.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/writers/SolidPackWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

namespace {

TEST(EffectDescriptors, HoldEveryIdOnceInTheirStoredOrderAndAreFoundIgnoringCase) {
    const EffectDescriptor* table = EffectDescriptorTable();
    std::set<uint32_t> ids;
    for (uint32_t row = 0; row < kEffectCount; ++row)
        ids.insert(table[row].id);
    // The set drops duplicates, so a full count means no id repeats. With the largest id equal to
    // kEffectCount - 1, the ids are exactly 0 to kEffectCount - 1.
    EXPECT_EQ(ids.size(), kEffectCount);
    EXPECT_EQ(*ids.rbegin(), kEffectCount - 1);
    // The car rows come before the visual treatment, the particles after the
    // grass rows; then ids 13 to 31 in order.
    const char* const firstRows[] = {
        "STANDARD", "TREELEAVES",       "WORLD",     "WORLDBONE",    "WORLDNORMALMAP", "CAR", "CARNORMALMAP",
        "CARVINYL", "VISUAL_TREATMENT", "GRASSCARD", "GRASSTERRAIN", "PARTICLES",      "SKY"};
    for (uint32_t row = 0; row < 13; ++row)
        EXPECT_STREQ(table[row].name, firstRows[row]) << row;
    // From row 13 on, row and id coincide; before that they may differ, so a row must not be
    // indexed by id.
    for (uint32_t row = 13; row < kEffectCount; ++row)
        EXPECT_EQ(table[row].id, row);

    // Every id's creation name finds the row of that id.
    for (uint32_t id = 0; id < kEffectCount; ++id) {
        // A round trip: id to name, name to row, and the row must carry the same id although rows
        // are not stored in id order.
        const EffectDescriptor* d = FindEffectDescriptor(EffectNameForId(id));
        ASSERT_NE(d, nullptr) << id;
        EXPECT_EQ(d->id, id);
    }
    ASSERT_NE(FindEffectDescriptor("worlddepthshader"), nullptr);
    EXPECT_EQ(FindEffectDescriptor("worlddepthshader")->id, uint32_t(EEFFECT_WorldDepthShader));
    EXPECT_EQ(FindEffectDescriptor("particles")->id, uint32_t(EEFFECT_PARTICLES));
    // An unknown name and a null name both give null, so callers have to test the result.
    EXPECT_EQ(FindEffectDescriptor("GLASSREFLECTSHADER"), nullptr);
    EXPECT_EQ(FindEffectDescriptor(nullptr), nullptr);
}

// The name is the path without its folders and last extension, in upper case, between "IDI_" and
// "_FX". Both slash kinds end a folder, and a path that is only a folder leaves an empty middle.
TEST(EffectDescriptors, ResourceNameRule) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"fx\\standard.efx", "IDI_STANDARD_FX"},
        {"tunnel.fx", "IDI_TUNNEL_FX"},
        {"fx\\worlddepth.efx", "IDI_WORLDDEPTH_FX"},
        {"fx\\Particles.efx", "IDI_PARTICLES_FX"},
        {"a/b\\c.tar.efx", "IDI_C.TAR_FX"}, // only the last extension goes
        {"plain", "IDI_PLAIN_FX"},
        {"fx\\", "IDI__FX"},
    };
    for (const Case& c : cases) {
        char name[256];
        ASSERT_TRUE(MakeEffectResourceName(c.path, name, sizeof(name))) << c.path;
        EXPECT_STREQ(name, c.name);
    }
    // Too long for the buffer: refused, nothing half written.
    char small[16];
    // "IDI_WORLDNORMALMAP_FX" takes 21 characters and a terminator, 22 in all, against 16
    // available.
    EXPECT_FALSE(MakeEffectResourceName("fx\\worldnormalmap.efx", small, sizeof(small)));
    EXPECT_STREQ(small, "");
    char exact[16]; // "IDI_STANDARD_FX" and its terminator
    // 15 characters and the terminator fill the 16 bytes exactly, which catches a size check that
    // is off by one.
    EXPECT_TRUE(MakeEffectResourceName("standard.efx", exact, sizeof(exact)));
    EXPECT_STREQ(exact, "IDI_STANDARD_FX");
}

TEST(EffectParameterTable, SortedByUnsignedHashAndFindsEveryNumber) {
    EffectParameterTable table;
    EXPECT_EQ(table.Find(StringHash("Cull_Mode")), -1); // not built yet
    table.Build();
    // Equal neighbours pass here, but two names with the same hash would fail the next loop, since
    // Find can return only one number for a hash.
    for (uint32_t i = 1; i < kEffectParameterCount; ++i)
        EXPECT_LE(table.At(i - 1).hash, table.At(i).hash);
    for (uint32_t n = 0; n < kEffectParameterCount; ++n)
        EXPECT_EQ(table.Find(StringHash(EffectParameterName(n))), int32_t(n)) << EffectParameterName(n);
    EXPECT_EQ(table.Find(StringHash("NotAParameter")), -1);
    EXPECT_EQ(table.Find(StringHash("cull_mode")), -1); // names are case-sensitive

    // These pin the numbers of a few parameters, so inserting or moving a name in the list shows
    // up here.
    EXPECT_EQ(EffectParam::camBlendMatrices, 10u);
    EXPECT_EQ(EffectParam::Cull_Mode, 35u);
    EXPECT_EQ(EffectParam::FECOLORWRITEFLAG, 60u);
    EXPECT_EQ(EffectParam::WorldView, 130u);
    EXPECT_EQ(EffectParam::cfMipMapBias, 182u);
    EXPECT_STREQ(EffectParameterName(EffectParam::cfSkyDomeRotation), "cfSkyDomeRotation");
    // One past the last number gives null instead of a read beyond the table.
    EXPECT_EQ(EffectParameterName(kEffectParameterCount), nullptr);
}

TEST(EffectVertexLayout, ElementOffsetsByUsageCode) {
    EffectParameterTable table;
    table.Build();
    // No device: the effect is built without runtime effect or declaration,
    // but its layout answers.
    struct Case {
        const char* effect;
        // Codes need not rise with the offsets: CAR has code 3 at 8, ahead of code 1 at 16. A code
        // the layout lacks gives -1.
        int32_t usage;
        int32_t offset;
    } cases[] = {
        {"WORLDNORMALMAP", 0, 0},
        {"WORLDNORMALMAP", 1, 12},
        {"WORLDNORMALMAP", 2, 24},
        {"WORLDNORMALMAP", 3, 28},
        {"WORLDNORMALMAP", 4, 36},
        {"WORLDNORMALMAP", 7, 44},
        {"WORLDNORMALMAP", 9, 60},
        {"WORLDNORMALMAP", 10, 64},
        {"WORLDNORMALMAP", 5, -1},
        {"CAR", 3, 8},
        {"CAR", 1, 16},
        {"CAR", 7, 24},
        {"UCAP", 16, 140}, // the first of two elements with the code
        {"SHADOWMAPMESH", 3, -1},
        {"PARTICLES", 3, 16},
    };
    for (const Case& c : cases) {
        eEffect effect(0, 0, &table, FindEffectDescriptor(c.effect));
        EXPECT_FALSE(effect.Valid());
        EXPECT_EQ(effect.GetVertexElementOffset(c.usage), c.offset) << c.effect << " usage " << c.usage;
    }
    // An effect without a descriptor can still be asked, and answers -1.
    eEffect none(0, 0, &table, nullptr);
    EXPECT_EQ(none.GetVertexElementOffset(0), -1);
}

// The vertex records the sample's writers fill lie as their effects' layouts
// say: each field where the table's element of that order starts, and the
// record as long as the layout.
TEST(EffectVertexLayout, WriterRecordsMatchTheirEffectsLayouts) {
    using namespace render;
// offsetof yields a size_t; the cast gives the uint32_t the vectors hold. The macro is undefined
// right after the table.
#define AT(T, f) uint32_t(offsetof(T, f))
    const struct {
        const char* effect;
        uint32_t size;
        // One entry per layout element, in the layout's order, because the loop below compares
        // them by index.
        std::vector<uint32_t> offsets;
    } cases[] = {
        {"WORLD",
         sizeof(WorldVertex),
         {AT(WorldVertex, position), AT(WorldVertex, normal), AT(WorldVertex, colour), AT(WorldVertex, uv),
          AT(WorldVertex, uv2)}},
        {"ROAD",
         sizeof(RoadVertex),
         {AT(RoadVertex, position), AT(RoadVertex, uv), AT(RoadVertex, uv2), AT(RoadVertex, uv3),
          AT(RoadVertex, blend), AT(RoadVertex, normal), AT(RoadVertex, colour)}},
        {"GRASSTERRAIN",
         sizeof(GrassTerrainVertex),
         {AT(GrassTerrainVertex, position), AT(GrassTerrainVertex, uv), AT(GrassTerrainVertex, uv2),
          AT(GrassTerrainVertex, uv3), AT(GrassTerrainVertex, blend), AT(GrassTerrainVertex, normal),
          AT(GrassTerrainVertex, tangent), AT(GrassTerrainVertex, colour)}},
        {"TERRAIN",
         sizeof(TerrainVertex),
         {AT(TerrainVertex, position), AT(TerrainVertex, uv), AT(TerrainVertex, uv2), AT(TerrainVertex, uv3),
          AT(TerrainVertex, normal), AT(TerrainVertex, tangent), AT(TerrainVertex, colour),
          AT(TerrainVertex, blend), AT(TerrainVertex, blend2)}},
        {"GRASSCARD",
         sizeof(GrassCardVertex),
         {AT(GrassCardVertex, position), AT(GrassCardVertex, colour), AT(GrassCardVertex, normal),
          AT(GrassCardVertex, tangent), AT(GrassCardVertex, uv), AT(GrassCardVertex, uv2)}},
        {"TREELEAVES",
         sizeof(TreeLeavesVertex),
         {AT(TreeLeavesVertex, position), AT(TreeLeavesVertex, colour), AT(TreeLeavesVertex, normal),
          AT(TreeLeavesVertex, tangent), AT(TreeLeavesVertex, uv)}},
        {"WORLDDECAL",
         sizeof(DecalVertex),
         {AT(DecalVertex, position), AT(DecalVertex, colour), AT(DecalVertex, uv), AT(DecalVertex, uv2)}},
        {"FLAG",
         sizeof(FlagVertex),
         {AT(FlagVertex, position), AT(FlagVertex, colour), AT(FlagVertex, normal), AT(FlagVertex, uv),
          AT(FlagVertex, wave)}},
    };
#undef AT
    for (const auto& c : cases) {
        // Adds the effect's name to failures inside this pass, as the checks themselves print only
        // numbers.
        SCOPED_TRACE(c.effect);
        const EffectDescriptor* d = FindEffectDescriptor(c.effect);
        ASSERT_NE(d, nullptr);
        uint32_t offset = 0;
        size_t n = 0;
        // The count limit ends the walk for a layout that fills its array and so has no end mark.
        for (; n < kMaxEffectVertexElements && d->vertexLayout[n].type != kVertexTypeEnd; ++n) {
            // Stops before c.offsets[n] would be read past its end when the layout has more
            // elements than the record lists.
            ASSERT_LT(n, c.offsets.size());
            EXPECT_EQ(c.offsets[n], offset) << "element " << n;
            platform::gfx::DeclType type;
            uint32_t size = 0;
            ASSERT_TRUE(TranslateVertexType(d->vertexLayout[n].type, &type, &size));
            // The running sum is the next element's start: a first element of 12 bytes puts the
            // second at 12.
            offset += size;
        }
        // Catches the opposite case, a record that lists more fields than the layout has.
        EXPECT_EQ(n, c.offsets.size());
        // sizeof includes padding at the end of the record, so padding the layout does not know of
        // fails here.
        EXPECT_EQ(offset, c.size);
    }
}

} // namespace
