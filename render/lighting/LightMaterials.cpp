// Light materials: 284-byte shading parameter records that arrive as chunks,
// registered in a list linked through their own words at 4 and 8, found by
// the name hash at 12.
#include "core/Hash.h"
#include "core/Math.h"
#include "game/flow/GameFlowManager.h"
#include "render/lighting/Lighting.h"

#include <cstring>

namespace render {
namespace {

// The two links are stored as whole pointers, four bytes apart and right before the name, so the
// layout holds only while a pointer takes four bytes.
constexpr uint32_t kNextOffset = 4;
constexpr uint32_t kPrevOffset = 8;
constexpr uint32_t kNameOffset = 12;
constexpr uint32_t kVersionOffset = 16;
constexpr uint32_t kUnblendedOffset = 280;
constexpr uint32_t kDefaultName = StringHash("DEFAULT");

// Blended float runs: {first offset, count}.
struct FloatRun {
    uint32_t offset;
    uint32_t count;
};
// Together with the colour groups these runs cover bytes 84 to 279 without gap or overlap: 17
// floats from 84 end at 152, where the first group starts, and 2 floats from 272 end at 280. A
// changed run must keep that fit, or values are blended twice or left out.
constexpr FloatRun kBlendedRuns[] = {{84, 17}, {184, 3}, {228, 3}, {272, 2}};
// A group is four floats: a scale, then the three colour values it multiplies.
constexpr uint32_t kColourGroups[] = {152, 168, 196, 212, 240, 256};

uint8_t* gHead = nullptr;
uint8_t* gTail = nullptr;
float gSpecularScale = 1.0f;

uint32_t Word(const uint8_t* m, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, m + offset, 4);
    return v;
}
uint8_t* Link(const uint8_t* m, uint32_t offset) {
    uint8_t* p;
    std::memcpy(&p, m + offset, sizeof p);
    return p;
}
void SetLink(uint8_t* m, uint32_t offset, uint8_t* p) {
    std::memcpy(m + offset, &p, sizeof p);
}
float Float(const void* m, uint32_t offset) {
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(m) + offset, 4);
    return v;
}
void SetFloat(void* m, uint32_t offset, float v) {
    std::memcpy(static_cast<uint8_t*>(m) + offset, &v, 4);
}

// Compares addresses, not names, so two records of the same name can both be in the list.
bool IsRegistered(const uint8_t* m) {
    for (uint8_t* p = gHead; p; p = Link(p, kNextOffset))
        if (p == m) return true;
    return false;
}

// The record of a light-material chunk, or null when it is not one this
// loader may use: too small, misaligned or of another version.
uint8_t* MaterialOf(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kLightMaterialChunk || chunk->size < kLightMaterialSize) return nullptr;
    uint8_t* m = chunk->GetData();
    if ((reinterpret_cast<uintptr_t>(m) & 3u) != 0) return nullptr;
    if (Word(m, kVersionOffset) != kLightMaterialVersion) return nullptr;
    return m;
}

} // namespace

// Appends the record at the tail, which keeps the list in load order. A return of 0 means a chunk
// of another kind; a record that is refused or already linked still counts as handled and gives 1.
int eLoadLightMaterialChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kLightMaterialChunk) return 0;
    uint8_t* m = MaterialOf(chunk);
    // Linking a record a second time would break the list: the tail, added again, would become its
    // own next and every walk would loop for ever.
    if (!m || IsRegistered(m)) return 1;
    SetLink(m, kNextOffset, nullptr);
    SetLink(m, kPrevOffset, gTail);
    if (gTail)
        SetLink(gTail, kNextOffset, m);
    else
        gHead = m;
    gTail = m;
    if (Word(m, kNameOffset) == kDefaultName) SetDefaultLightMaterial(m);
    return 1;
}

int eUnloadLightMaterialChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kLightMaterialChunk) return 0;
    uint8_t* m = MaterialOf(chunk);
    // The links are followed only once the record is known to be in the list; a refused record's
    // words there are not list links.
    if (!m || !IsRegistered(m)) return 1;
    uint8_t* next = Link(m, kNextOffset);
    uint8_t* prev = Link(m, kPrevOffset);
    if (prev)
        SetLink(prev, kNextOffset, next);
    else
        gHead = next;
    if (next)
        SetLink(next, kPrevOffset, prev);
    else
        gTail = prev;
    SetLink(m, kNextOffset, nullptr);
    SetLink(m, kPrevOffset, nullptr);
    // The default must not keep pointing into a chunk that is going away, so the static built-in
    // record takes its place.
    if (DefaultLightMaterial() == m) SetDefaultLightMaterial(BuiltInLightMaterial());
    return 1;
}

// With several records of one name, the one loaded first wins.
void* FindLightMaterial(uint32_t hash, bool wantDefault) {
    for (uint8_t* p = gHead; p; p = Link(p, kNextOffset))
        if (Word(p, kNameOffset) == hash) return p;
    return wantDefault ? DefaultLightMaterial() : nullptr;
}

// Bytes of the output below 84 are not written, so it keeps its own links, name and version.
void eBlendLightMaterials(void* out, const void* from, const void* to, float t) {
    t = ClampFloat(t, 0.0f, 1.0f);
    for (const FloatRun& run : kBlendedRuns) {
        for (uint32_t i = 0; i < run.count; ++i) {
            const uint32_t o = run.offset + i * 4;
            const float a = Float(from, o);
            SetFloat(out, o, a + (Float(to, o) - a) * t);
        }
    }
    // Colours are blended after multiplying by their scales, and the result gets scale 1. From
    // scale 2 and red 0.5 to scale 1 and red 0, t = 0.5 gives 1 + (0 - 1) * 0.5 = 0.5.
    for (uint32_t group : kColourGroups) {
        const float fi = Float(from, group);
        const float ti = Float(to, group);
        for (uint32_t c = 1; c < 4; ++c) {
            const float a = Float(from, group + c * 4) * fi;
            const float b = Float(to, group + c * 4) * ti;
            SetFloat(out, group + c * 4, a + (b - a) * t);
        }
        SetFloat(out, group, 1.0f);
    }
    // This word is copied from the first material whatever t is, even at t = 1.
    std::memcpy(static_cast<uint8_t*>(out) + kUnblendedOffset,
                static_cast<const uint8_t*>(from) + kUnblendedOffset, 4);
}

float SpecularScale() {
    return gSpecularScale;
}

void SetSpecularScale(float scale) {
    gSpecularScale = scale;
}

void eResetSpecularScale() {
    gSpecularScale = 1.0f;
}

// Both hooks put the scale back to 1, so a value set during one track does not carry over into the
// front end or the next track.
void InstallSpecularScaleResets(GameFlowManager& flow) {
    const GameFlowManager::Function reset = [](void*) { eResetSpecularScale(); };
    flow.AddHook(GameFlowHook::EnterFrontEnd, "specular scale", reset);
    flow.AddHook(GameFlowHook::LoadTrack, "specular scale", reset);
}

namespace {
const ChunkLoader gLightMaterialLoader(kLightMaterialChunk, eLoadLightMaterialChunk,
                                       eUnloadLightMaterialChunk);
} // namespace

} // namespace render
