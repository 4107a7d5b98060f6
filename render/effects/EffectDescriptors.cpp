/*
 * Holds the constant table that describes each effect and turns its entries into what the device
 * and the resource loader need. A row is found by name, its layout codes are translated one
 * element at a time into declaration types, sizes and usages, and its path is reduced to a
 * resource name. The table is read-only and the functions keep no state, so they can be called in
 * any order.
 */
#include "render/effects/EffectDescriptors.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Element {stream, type code, usage code, usage index}; the list ends with
// the terminator.
#define E(usage, type, index)                                                                                \
    { 0, type, usage, index }
// The layout array has 17 places and those after the last initializer are zero, which would read
// as valid elements of type 0 and usage 0. The terminator is therefore what ends a list, and both
// its codes are refused by the translate functions.
#define END                                                                                                  \
    { -1, kVertexTypeEnd, kVertexUsageEnd, 0 }

// Rows are not in id order: row 5 is CAR with id 7, and PARTICLES (9) follows GRASSTERRAIN (12).
// Use the id field, never the row position. E takes usage before type, so E(3, 1, 1) is a Float2
// declared as TEXCOORD1 in stream 0. Element order and sizes must match the vertices drawn:
// STANDARD takes 12 + 4 + 8 + 8 = 32 bytes. Each row needs a name, since the search compares them
// all without a null check.
const EffectDescriptor kDescriptors[kEffectCount] = {
    {"STANDARD", 0, {E(0, 2, 0), E(2, 4, 0), E(3, 1, 0), E(3, 1, 1), END}, "fx\\standard.efx"},
    {"TREELEAVES",
     1,
     {E(0, 2, 0), E(2, 4, 0), E(1, 2, 0), E(7, 3, 0), E(3, 1, 0), END},
     "fx\\treeleaves.efx"},
    {"WORLD", 2, {E(0, 2, 0), E(1, 2, 0), E(2, 4, 0), E(3, 1, 0), E(3, 1, 1), END}, "fx\\world.efx"},
    {"WORLDBONE",
     3,
     {E(0, 2, 0), E(1, 2, 0), E(2, 4, 0), E(3, 1, 0), E(5, 2, 0), E(6, 2, 0), E(7, 2, 0), END},
     "fx\\worldbone.efx"},
    {"WORLDNORMALMAP",
     4,
     {E(0, 2, 0), E(1, 2, 0), E(2, 4, 0), E(3, 1, 0), E(4, 1, 1), E(7, 3, 0), E(9, 10, 2), E(10, 10, 3), END},
     "fx\\worldnormalmap.efx"},
    {"CAR", 7, {E(0, 11, 0), E(3, 9, 0), E(2, 4, 0), E(1, 8, 0), E(7, 8, 0), END}, "fx\\car.efx"},
    {"CARNORMALMAP",
     5,
     {E(0, 11, 0), E(3, 9, 0), E(2, 4, 0), E(1, 8, 0), E(7, 8, 0), END},
     "fx\\carnormalmap.efx"},
    {"CARVINYL", 6, {E(0, 11, 0), E(3, 9, 0), E(2, 4, 0), E(1, 8, 0), E(7, 8, 0), END}, "fx\\carvinyl.efx"},
    {"VISUAL_TREATMENT",
     8,
     {E(0, 2, 0), E(3, 1, 0), E(3, 1, 1), E(3, 1, 2), E(3, 1, 3), E(3, 1, 4), E(3, 1, 5), E(3, 1, 6),
      E(3, 1, 7), END},
     "fx\\visualtreatment.efx"},
    {"GRASSCARD",
     11,
     {E(0, 2, 0), E(2, 4, 0), E(1, 8, 0), E(7, 8, 0), E(3, 1, 0), E(3, 1, 1), END},
     "fx\\grasscard.efx"},
    {"GRASSTERRAIN",
     12,
     {E(0, 2, 0), E(3, 1, 0), E(3, 1, 1), E(3, 1, 2), E(9, 10, 3), E(1, 8, 0), E(7, 8, 0), E(2, 4, 0), END},
     "fx\\grassterrain.efx"},
    {"PARTICLES", 9, {E(0, 2, 0), E(2, 4, 0), E(3, 1, 0), E(3, 3, 1), END}, "fx\\Particles.efx"},
    {"SKY", 10, {E(0, 2, 0), E(1, 2, 0), E(2, 4, 0), E(3, 1, 0), E(3, 1, 1), END}, "fx\\sky.efx"},
    {"WorldDepthShader", 13, {E(0, 2, 0), E(1, 2, 0), E(2, 4, 0), E(3, 1, 0), END}, "fx\\worlddepth.efx"},
    {"ScreenEffectShader", 14, {E(0, 2, 0), E(2, 4, 0), E(3, 1, 0), END}, "fx\\screeneffect.efx"},
    {"UCAP",
     15,
     {E(0, 2, 0), E(3, 1, 0), E(5, 2, 0), E(6, 2, 0), E(10, 3, 1), E(11, 3, 2), E(12, 3, 3), E(13, 3, 4),
      E(14, 3, 5), E(15, 3, 6), E(16, 3, 7), E(16, 3, 8), END},
     "fx\\ucap.efx"},
    {"WATER", 16, {E(0, 2, 0), E(2, 4, 0), E(3, 1, 0), END}, "water.efx"},
    {"GHOSTCAR", 17, {E(0, 11, 0), E(3, 9, 0), E(2, 4, 0), E(1, 8, 0), E(7, 8, 0), END}, "ghostcar.efx"},
    {"ROAD",
     18,
     {E(0, 2, 0), E(3, 1, 0), E(3, 1, 1), E(3, 1, 2), E(9, 10, 3), E(1, 8, 0), E(2, 4, 0), END},
     "road.efx"},
    {"ROADLIGHTMAP",
     19,
     {E(0, 2, 0), E(3, 1, 0), E(3, 1, 1), E(3, 1, 2), E(9, 10, 3), E(1, 8, 0), E(2, 4, 0), END},
     "roadlightmap.efx"},
    {"WORLDCONSTANT", 20, {E(0, 2, 0), E(3, 1, 0), E(2, 4, 0), END}, "worldconstant.efx"},
    {"TERRAIN",
     21,
     {E(0, 2, 0), E(3, 1, 0), E(3, 1, 1), E(3, 1, 2), E(1, 8, 0), E(7, 8, 0), E(2, 4, 0), E(9, 10, 3),
      E(10, 10, 4), END},
     "terrain.efx"},
    {"WORLDBAKEDLIGHTING",
     22,
     {E(0, 2, 0), E(2, 4, 0), E(3, 1, 0), E(4, 1, 1), E(9, 10, 2), E(10, 10, 3), E(1, 8, 0), END},
     "fx\\worldbakedlighting.efx"},
    {"SHADOWMAPMESH", 23, {E(0, 2, 0), END}, "fx\\shadowmapmesh.efx"},
    {"DEBUGPOLY", 24, {E(0, 3, 0), E(3, 1, 0), END}, "fx\\debugpoly.efx"},
    {"CROWD", 25, {E(0, 2, 0), E(2, 4, 0), E(3, 1, 0), END}, "fx\\crowd.efx"},
    {"WORLDDECAL", 26, {E(0, 2, 0), E(2, 4, 0), E(3, 1, 0), E(3, 1, 1), END}, "fx\\worlddecal.efx"},
    {"SMOKE", 27, {E(0, 2, 0), E(3, 1, 0), E(1, 8, 0), END}, "fx\\smoke.efx"},
    {"FLAG", 28, {E(0, 2, 0), E(2, 4, 0), E(1, 8, 0), E(3, 1, 0), E(3, 1, 3), END}, "fx\\flag.efx"},
    {"TUNNEL",
     29,
     {E(0, 2, 0), E(3, 1, 0), E(3, 1, 1), E(9, 10, 2), E(10, 10, 3), E(2, 4, 0), E(1, 8, 0), END},
     "tunnel.fx"},
    {"WORLDENVIROMAP",
     30,
     {E(0, 2, 0), E(3, 1, 0), E(4, 1, 1), E(9, 10, 2), E(10, 10, 3), E(2, 4, 0), E(1, 8, 0), E(7, 8, 0), END},
     "worldenviromap.fx"},
    {"ALWAYSFACING",
     31,
     {E(0, 2, 0), E(2, 4, 0), E(1, 8, 0), E(7, 8, 0), E(3, 1, 0), END},
     "fx\\alwaysfacing.efx"},
};

#undef E
#undef END

} // namespace

// Points at kEffectCount rows of static storage that the caller must not free.
const EffectDescriptor* EffectDescriptorTable() {
    return kDescriptors;
}

// A null name gives null before it can reach strcasecmp. "worlddepthshader" finds the
// WorldDepthShader row, and the pointer returned is into the static table.
const EffectDescriptor* FindEffectDescriptor(const char* name) {
    if (!name) return nullptr;
    for (const EffectDescriptor& d : kDescriptors)
        if (strcasecmp(d.name, name) == 0) return &d;
    return nullptr;
}

// On false, type and size are left unwritten; on success both are written, so neither may be null.
bool TranslateVertexType(int32_t code, platform::gfx::DeclType* type, uint32_t* size) {
    using platform::gfx::DeclType;
    struct Row {
        DeclType type;
        uint32_t size;
    };
    // Indexed by type code, so the order is fixed by the codes used in the layouts. Codes 8 and 11
    // both give Short4N, and 9 and 12 both give Short2N, so a device type cannot be turned back
    // into one code.
    static const Row kTypes[13] = {
        {DeclType::Float1, 4},   {DeclType::Float2, 8},    {DeclType::Float3, 12},   {DeclType::Float4, 16},
        {DeclType::D3DColor, 4}, {DeclType::Float16_2, 4}, {DeclType::Float16_4, 8}, {DeclType::Dec3N, 4},
        {DeclType::Short4N, 8},  {DeclType::Short2N, 4},   {DeclType::UByte4, 4},    {DeclType::Short4N, 8},
        {DeclType::Short2N, 4},
    };
    // The table has exactly kVertexTypeEnd entries, so this test also bounds the index; a new code
    // means raising both. The terminator's own code 13 fails here.
    if (code < 0 || code >= kVertexTypeEnd) return false;
    *type = kTypes[code].type;
    *size = kTypes[code].size;
    return true;
}

// Several codes share a usage, and it is the element's usage index that separates them on the
// device: E(3, 1, 0) and E(4, 1, 1) become TEXCOORD0 and TEXCOORD1.
bool TranslateVertexUsage(int32_t code, platform::gfx::DeclUsage* usage) {
    using platform::gfx::DeclUsage;
    // Covers codes 0 to 8 only; 6 and 8 both give BlendIndices. Codes 9 to 16 take the TexCoord
    // fallback below and must not index this array.
    static const DeclUsage kUsages[9] = {
        DeclUsage::Position,     DeclUsage::Normal,   DeclUsage::Color,
        DeclUsage::TexCoord,     DeclUsage::TexCoord, DeclUsage::BlendWeight,
        DeclUsage::BlendIndices, DeclUsage::Tangent,  DeclUsage::BlendIndices,
    };
    if (code < 0 || code >= kVertexUsageEnd) return false;
    *usage = code < 9 ? kUsages[code] : DeclUsage::TexCoord;
    return true;
}

// Measures the whole name first and writes only if it fits, so a partial name is never left
// behind. out must not share memory with resourcePath, because it is cleared before the path is
// read.
bool MakeEffectResourceName(const char* resourcePath, char* out, size_t size) {
    if (!out || size == 0) return false;
    // Clearing here means each later failure returns an empty string.
    out[0] = '\0';
    if (!resourcePath) return false;
    const char* base = resourcePath;
    // Either slash ends a folder, and base ends up after the last one; a path without slashes is
    // used whole, as with "water.efx".
    for (const char* p = resourcePath; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    size_t length = std::strlen(base);
    // Searched from base, so a dot in a folder name does not count. Only the last extension goes:
    // "a.b.efx" keeps "a.b".
    if (const char* dot = std::strrchr(base, '.')) length = size_t(dot - base);
    static const char kPrefix[] = "IDI_";
    static const char kSuffix[] = "_FX";
    // Each sizeof counts a terminating zero, hence the two subtractions. "fx\car.efx" gives 4 + 3
    // + 3 = 10 characters and so needs a size of at least 11.
    const size_t total = sizeof(kPrefix) - 1 + length + sizeof(kSuffix) - 1;
    if (total + 1 > size) return false;
    char* w = out;
    std::memcpy(w, kPrefix, sizeof(kPrefix) - 1);
    w += sizeof(kPrefix) - 1;
    // The cast matters because toupper is undefined for negative char values other than EOF.
    for (size_t i = 0; i < length; ++i)
        *w++ = char(std::toupper(static_cast<unsigned char>(base[i])));
    // Copies the suffix with its terminating zero, which ends the string; this is the extra byte
    // counted in the size test.
    std::memcpy(w, kSuffix, sizeof(kSuffix));
    return true;
}
