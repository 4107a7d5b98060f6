/*
 * Turns submitted models into one draw record per mesh part and later replays the records in
 * sorted order. RenderModel picks each part's effect and textures, AddRenderRecord stores the
 * record and puts its index and sort key into the current list slot, and RenderModel then appends
 * the parameter uploads as commands inside the record. SortNextRenderList orders the slot and
 * moves on to the next, and DrawRenderList runs the result on the render thread. Records keep
 * pointers to meshes, matrices, colour blocks and palettes, so all of these must stay valid and
 * unchanged until the list is drawn.
 */
#include "render/frame/RenderRecords.h"

#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "render/device/VertexBufferManager.h"
#include "render/effects/EffectSystem.h"
#include "render/frame/FrameBuild.h"
#include "render/handoff/MergedMesh.h"
#include "render/handoff/PlatformMesh.h"
#include "render/lighting/Lighting.h"
#include "render/resources/Models.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace render {

namespace {

// List entries refer to records by their index here, so a record must not be overwritten before
// the lists naming it are drawn.
RenderRecord gRecords[kMaxRenderRecords];
int gRecordCount = 0;
RenderListSlot gSlots[kRenderListSlotCount];
int gSlotCounter = 0;
RenderFrameStatistics gStatistics;
bool gSecondLayer = true;

// The slots of the last values uploaded by the commands.
enum CommandValue {
    // These index EffectCommandLastValues, where each kind of upload remembers its last source.
    kLightMaterialValue,
    kLocalColourValue,
    kColourOverrideValue,
    kAnimationValue,
    kPaletteValue
};

constexpr uint32_t kHashTreeLeaves = StringHash("Tree Leaves");
constexpr uint32_t kHashTreeCards = StringHash("Tree Cards");
constexpr uint32_t kHashMultiPassBlend = StringHash("MultiPass Blend");
constexpr uint32_t kHashBloomAlphaMask = StringHash("Bloom Alpha Mask");

// A bit named in both masks ends up set, because the clearing comes first.
uint32_t Bits(uint32_t word, uint32_t clear, uint32_t set) {
    return (word & ~clear) | set;
}

const TextureInfo* TableTexture(const eSolid& solid, uint32_t index) {
    if (!solid.textureTable || int(index) >= solid.textureCount) return nullptr;
    return static_cast<const TextureInfo*>(
        static_cast<const SolidTableEntry*>(solid.textureTable)[index].object);
}

const void* SolidLightMaterial(const eSolid& solid, uint32_t index) {
    if (!solid.lightMaterialTable || int(index) >= solid.lightMaterialCount) return nullptr;
    return static_cast<const SolidTableEntry*>(solid.lightMaterialTable)[index].object;
}

// The texture "GHOSTCAR", without bit 22. Looked up at each use: a pointer
// kept across uses would outlive the pack that holds the texture.
const TextureInfo* GhostCarTexture() {
    static const uint32_t kGhostCar = StringHash("GHOSTCAR");
    TextureInfo* texture = GetTextureInfo(kGhostCar, 1);
    if (texture && texture->platform) texture->platform->flags &= ~0x400000u;
    return texture;
}

// A texture's alpha-usage byte and its layer byte (the signed byte after the
// mip-bias index).
uint8_t AlphaUsage(const TextureInfo* t) {
    return t ? t->alphaUsage : 0;
}
int8_t Layer(const TextureInfo* t) {
    // The byte is read as signed, so a layer can be negative. AddRenderRecord relies on that to
    // place such a texture last.
    return t ? int8_t(reinterpret_cast<const uint8_t*>(t)[61]) : 0;
}

// --- commands (render thread) ---

struct PointerPayload {
    const void* source;
    uint32_t pad;
};
// RenderModel passes the command size as a literal 16, so the header and this payload must add up
// to exactly that.
static_assert(sizeof(ExtraCommand) + sizeof(PointerPayload) == 16);

// Skips an upload whose source was bound last.
bool SameSource(CommandValue slot, const void* source) {
    // The comparison is by address and not by content. A block changed in place between two draws
    // of the same effect would not be uploaded again.
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(source));
    if (EffectCommandLastValues[slot] == word) return true;
    EffectCommandLastValues[slot] = word;
    return false;
}

// Copying the bytes reads a float at any offset without alignment or aliasing trouble.
float MaterialFloat(const uint8_t* m, int offset) {
    float f;
    std::memcpy(&f, m + offset, 4);
    return f;
}

void LightMaterialCommand(const void* payload, eEffect& e) {
    const auto* m = static_cast<const uint8_t*>(static_cast<const PointerPayload*>(payload)->source);
    if (!m || SameSource(kLightMaterialValue, m)) return;
    auto v = [m](int o) { return MaterialFloat(m, o); };
    const float s = SpecularScale();
    // Each colour is a level times a channel, and the range is the upper colour less the lower
    // one. With a lower level of 0.5 and channel of 0.4 the minimum is 0.2, and with an upper
    // level of 1 and channel of 0.8 the range is 0.6.
    const float diffuseMin[4] = {v(100) * v(104), v(100) * v(108), v(100) * v(112), v(132)};
    const float diffuseRange[4] = {v(116) * v(120) - diffuseMin[0], v(116) * v(124) - diffuseMin[1],
                                   v(116) * v(128) - diffuseMin[2], v(136) - v(132)};
    const float specularMin[4] = {s * v(152) * v(156), s * v(152) * v(160), s * v(152) * v(164), 0};
    const float specularRange[4] = {s * v(168) * v(172) - specularMin[0],
                                    s * v(168) * v(176) - specularMin[1],
                                    s * v(168) * v(180) - specularMin[2], 0};
    e.SetVector(EffectParam::cvDiffuseMin, diffuseMin);
    e.SetVector(EffectParam::cvDiffuseRange, diffuseRange);
    e.SetVector(EffectParam::cvSpecularMin, specularMin);
    e.SetVector(EffectParam::cvSpecularRange, specularRange);
    const float envMin[4] = {0.5f * v(240) * v(244), 0.5f * v(240) * v(248), 0.5f * v(240) * v(252), 0};
    const float envRange[4] = {0.5f * v(256) * v(260) - envMin[0], 0.5f * v(256) * v(264) - envMin[1],
                               0.5f * v(256) * v(268) - envMin[2], 0};
    const float specularPower[4] = {v(140), v(140), v(140), v(140)};
    // The small addition keeps an exponent of zero in the material from reaching the effect as
    // exactly zero.
    const float powers[4] = {v(84) + 0.0001f, v(140) + 0.0001f, v(228) + 0.0001f, v(184) + 0.0001f};
    // The divisor is held at 1/512 or more, so a clamp of zero gives a scale of 512 instead of a
    // division by zero.
    const float clamps[4] = {v(88), v(232), 1.0f / std::max(v(88), 1.0f / 512.0f),
                             1.0f / std::max(v(232), 1.0f / 512.0f)};
    const float flakes[4] = {v(92), v(144), v(272), v(276) - v(272)};
    const float vinyl[4] = {v(96), v(148), v(236), v(280)};
    // Each setter does nothing for a parameter the effect does not have.
    e.SetVector(EffectParam::cvEnvmapMin, envMin);
    e.SetVector(EffectParam::cvEnvmapRange, envRange);
    e.SetVector(EffectParam::cfSpecularPower, specularPower);
    e.SetFloat(EffectParam::cfEnvmapPower, v(228));
    e.SetVector(EffectParam::cvPowers, powers);
    e.SetVector(EffectParam::cvClampAndScales, clamps);
    e.SetVector(EffectParam::cvFlakes, flakes);
    e.SetVector(EffectParam::cvVinylScales, vinyl);
}

void LocalColourCommand(const void* payload, eEffect& e) {
    const auto* block =
        static_cast<const ModelColourBlock*>(static_cast<const PointerPayload*>(payload)->source);
    if (!block || SameSource(kLocalColourValue, block)) return;
    e.SetMatrixArray(EffectParam::cmLocalColourMatrix, block->colourMatrix, 1);
    e.SetMatrixTransposed(EffectParam::cmLocalDirectionMatrix, block->directionMatrix);
    // The harmonics are uploaded only for effects that have the parameter. RenderModel tested just
    // the direction matrix before queuing this command.
    if (e.IsBound(EffectParam::cavHarmonicCoeff))
        e.SetVectorArray(EffectParam::cavHarmonicCoeff, &block->harmonics[0][0], 10);
}

void ColourOverrideCommand(const void* payload, eEffect& e) {
    const auto* block =
        static_cast<const ModelColourBlock*>(static_cast<const PointerPayload*>(payload)->source);
    if (!block || SameSource(kColourOverrideValue, block)) return;
    // Only the first four floats of the colour matrix are used here, as a plain colour.
    e.SetVector(EffectParam::cvDiffuseColour, block->colourMatrix);
}

struct PalettePayload {
    const float* palette;
    uint32_t count;
};
void PaletteCommand(const void* payload, eEffect& e) {
    const auto* p = static_cast<const PalettePayload*>(payload);
    if (!p->palette || SameSource(kPaletteValue, p->palette)) return;
    e.SetMatrixArray(EffectParam::camBlendMatrices, p->palette, p->count);
}

// BuildPalette allocates a new palette for every part, so its address says nothing about equal
// contents. The identity is made from the bone array and the part's bone list instead, which lets
// parts sharing both skip the upload.
struct SkinnedPalettePayload {
    const float* palette;
    uint32_t count;
    uint32_t identity;
    uint32_t pad[3];
};
static_assert(sizeof(ExtraCommand) + sizeof(SkinnedPalettePayload) == 32);
void SkinnedPaletteCommand(const void* payload, eEffect& e) {
    const auto* p = static_cast<const SkinnedPalettePayload*>(payload);
    if (!p->palette || EffectCommandLastValues[kPaletteValue] == p->identity) return;
    EffectCommandLastValues[kPaletteValue] = p->identity;
    e.SetMatrixArray(EffectParam::camBlendMatrices, p->palette, p->count);
}

void AnimationCommand(const void* payload, eEffect& e) {
    const void* data = static_cast<const PointerPayload*>(payload)->source;
    // Null data is not filtered out, unlike in the other commands, because RunAnimationDataCommand
    // draws the mean shape without data.
    if (SameSource(kAnimationValue, data)) return;
    RunAnimationDataCommand(e, data);
}

} // namespace

uint32_t MeshBoneCount(const PlatformMeshPart& mesh) {
    // The bone list ends at the first 0xFF or after 16 entries, so slots 3, 7, 0xFF give 2.
    uint32_t n = 0;
    while (n < 16 && mesh.partSlots[n] != 0xFF)
        ++n;
    return n;
}

// --- the texture render-state word ---

uint32_t TextureRenderStateWord(TextureInfo& t, uint32_t w) {
    // The steps below run in a fixed order, and later ones override bits set by earlier ones. Bits
    // that no step names keep the value passed in.
    w = (w & ~0x4u) | (t.alphaKind == 1 ? 0x4u : 0u);
    w = Bits(w, 0x400000, 0x800000);
    if ((t.flags & 2) || t.alphaKind == 1)
        w &= ~(0x2u | 0x400000u);
    else
        w |= 0x2;
    // For the types listed, the two masks together cover bits 4 to 11, so nothing of the old value
    // remains there: type 0 leaves 0x12 in them and type 1 leaves 0x65. Bit 3 is clear for type 0
    // and set for the others. A type without a case keeps its old bits 4 to 11.
    if (t.blendType == 0) {
        w = Bits(w, 0xed8, 0x121);
    } else {
        w |= 0x8;
        switch (t.blendType) {
        case 1:
            w = Bits(w, 0x9a0, 0x650);
            break;
        case 2:
            w = Bits(w, 0xda0, 0x420250);
            break;
        case 3:
            w = Bits(w, 0xbe0, 0x410);
            break;
        case 5:
            w = Bits(w, 0x780, 0x870);
            break;
        case 6:
            w = Bits(w, 0xd80, 0x270);
            break;
        default:
            break;
        }
    }
    // Each axis gets a two-bit value, and the mirrored order of tests matters when both flags of
    // an axis are set: the higher flag wins. Addressing flags of 6 give u = 2 and v = 1, which
    // adds 0x6000 to the word.
    const uint32_t u = (t.addressingFlags & 4) ? 2 : (t.addressingFlags & 1) ? 1 : 3;
    const uint32_t v = (t.addressingFlags & 8) ? 2 : (t.addressingFlags & 2) ? 1 : 3;
    w = (w & ~0xF000u) | (u << 12) | (v << 14);
    w = (w & ~(3u << 19)) | (uint32_t(t.filter & 3) << 19);
    w = Bits(w, 0x4000000, 0x1000000 | 0x2000000 | 0x8000000);
    if (t.classHash == kHashTreeLeaves || t.classHash == kHashTreeCards ||
        t.classHash == kHashMultiPassBlend) {
        // Comes after the blend switch because it takes back bit 3 set there. Bit 21 is what makes
        // RenderModel submit the mesh a second time, and the alpha usage of 2, written into the
        // texture itself, selects the uninverted depth key.
        w = Bits(w, 0xA, 0x200000 | 0x5);
        t.alphaUsage = 2;
    }
    if (t.classHash == kHashBloomAlphaMask) w |= 0x400000;
    w = (w & ~0x10000u) | (t.scrollType != 0 ? 0x10000u : 0u);
    // Sixteen characters are compared, so this matches any name with that prefix. It stands last
    // so that bit 22 stays clear even if the blend type or the class hash has set it.
    if (t.nameLength > 0 && std::strncmp(t.name, "SFX_TRACKBARRIER", 16) == 0) w &= ~0x400000u;
    return w;
}

platform::gfx::IBaseTexture* FindTextureByName(const char* name) {
    return name ? DeviceTextureOf(GetTextureInfo(StringHash(name), 1)) : nullptr;
}

void BuildTextureRenderState(TextureInfo& texture) {
    // The old word is fed back in, so a rebuild keeps the bits that the function does not decide.
    if (texture.platform) texture.platform->flags = TextureRenderStateWord(texture, texture.platform->flags);
}

void BuildTextureSet(EffectMaterial& set, const PlatformMeshPart& mesh, const eSolid& solid) {
    set = EffectMaterial{};
    const uint32_t n = std::min<uint32_t>(mesh.textureCount, kMaterialTextureSlots);
    for (uint32_t i = 0; i < n; ++i) {
        // Empty mesh slots are left out and the set is packed: with handles in slots 0 and 2 only,
        // they land at 0 and 1. The first texture found in the solid's table supplies the render
        // state for the whole set.
        if (!mesh.textures[i]) continue;
        const TextureInfo* t = TableTexture(solid, mesh.textureSlots[i]);
        if (!set.textureInfo && t) {
            set.textureInfo = t;
            set.renderState = t->platform ? t->platform->flags : 0;
        }
        set.handles[set.textureCount] = mesh.textures[i];
        set.textures[set.textureCount] = DeviceTextureOf(t);
        ++set.textureCount;
    }
}

// --- records and lists ---

bool RenderRecord::AppendCommand(RenderCommandCallback callback, uint32_t size, const void* payload) {
    // The size counts the header as well, so the payload must provide the remaining bytes. A
    // command that does not fit leaves the record as it was.
    if (size < sizeof(ExtraCommand) || commandEnd + size > commandStorage + kExtraCommandStorage)
        return false;
    const ExtraCommand header{callback, size};
    std::memcpy(commandEnd, &header, sizeof header);
    std::memcpy(commandEnd + sizeof header, payload, size - sizeof header);
    commandEnd += size;
    ++commandCount;
    return true;
}

uint32_t RenderDepthKey(const float boxMax[3], const float boxMin[3], const float* vp, const float* W,
                        int alphaMode) {
    // The centre of the box stands for the whole mesh. Vectors are rows here, so translation sits
    // in elements 12 to 14, and elements 2, 6, 10 and 14 of the view-projection give the depth
    // before any division by w.
    const float c[4] = {(boxMax[0] + boxMin[0]) * 0.5f, (boxMax[1] + boxMin[1]) * 0.5f,
                        (boxMax[2] + boxMin[2]) * 0.5f, 1.0f};
    float w[4];
    for (int j = 0; j < 4; ++j)
        w[j] = W ? c[0] * W[j] + c[1] * W[4 + j] + c[2] * W[8 + j] + c[3] * W[12 + j] : c[j];
    const float z = vp ? w[0] * vp[2] + w[1] * vp[6] + w[2] * vp[10] + w[3] * vp[14] : w[2];
    float d = z * 100.0f;
    // Keys sort ascending, so this turns the order round for every mode but 2. Depths 10 and 50
    // give 199000 and 195000, putting the larger depth first, while mode 2 gives 1000 and 5000.
    // Past a depth of 2000 the inverted key is held at 0, and the stable sort keeps submission
    // order.
    if (alphaMode != 2) d = 200000.0f - d;
    // Written as a negated test so that a NaN depth also becomes 0.
    if (!(d > 0.0f)) d = 0.0f;
    // This is the largest float below 2 to the power 31, so the conversion to a signed integer
    // cannot overflow.
    if (d > 2147483520.0f) d = 2147483520.0f;
    return uint32_t(int32_t(d)) & 0x7FFFFFFF;
}

RenderRecord* AddRenderRecord(eEffect* effect, const float* viewProjection, const PlatformMeshPart* mesh,
                              const eSolid* solid, uint32_t flags, const float* worldMatrix,
                              const EffectMaterial& textures) {
    if (!effect || !mesh) return nullptr;
    if (gRecordCount >= kMaxRenderRecords) {
        ++gStatistics.refusedRecords;
        return nullptr;
    }
    RenderRecord& r = gRecords[gRecordCount];
    r.mesh = mesh;
    r.flags = flags;
    r.effect = effect;
    r.worldMatrix = worldMatrix;
    r.textures = textures;
    r.vertexBuffer = mesh->vertexBuffer;
    r.vertexBase = mesh->firstElement;
    r.indexBuffer = nullptr;
    r.indexBase = nullptr;
    // Without a solid the record has no index buffer, and DrawRenderRecord then stops before its
    // draw call.
    if (solid && solid->platformMesh) {
        const auto* header = static_cast<const PlatformMeshHeader*>(solid->platformMesh);
        r.indexBuffer = header->indexBuffer;
        r.indexBase = header->indexData;
    }
    r.lowLod = (effect->LowLodTechnique().index >= 0 && (flags & (kSubmitLowLodA | kSubmitLowLodB))) ? 1 : 0;
    r.commandCount = 0;
    // The command pointers aim into the record's own storage, so a record copied by value would
    // still point at the original.
    r.commandBegin = r.commandEnd = r.commandStorage;
    r.solidData = solid;
    if (effect->Id() & 1) r.textures.renderState &= ~0x10000u;

    const TextureInfo* first = textures.textureInfo;
    uint32_t key;
    // Bit 31 puts every record of the first two branches behind those of the last, whose largest
    // possible top byte is 0x7F. Blended and depth-sorted meshes therefore draw after the rest of
    // their list.
    if ((effect->Flags() & 1) || AlphaUsage(first) != 0 || (flags & kSubmitDepthSort)) {
        static const float kZero[3] = {0, 0, 0};
        key = 0x80000000u | RenderDepthKey(solid ? solid->boxMax : kZero, solid ? solid->boxMin : kZero,
                                           viewProjection, worldMatrix, AlphaUsage(first));
    } else if (Layer(first) != 0) {
        // Layer 2 gives 0x80000002, early among the keys with bit 31, and layer -1 gives
        // 0xFFFFFFFF, the very last.
        key = 0x80000000u | uint32_t(int32_t(Layer(first)));
    } else {
        // Groups records by effect to reduce effect restarts. Effect 5 with state bit 23 set gives
        // a top byte of 0x15, or 0x17 for the low-detail technique, and the lower 24 bits then
        // bring equal meshes together.
        key = ((((r.textures.renderState >> 23) & 1) | (effect->Id() & 31) * 4) << 24) |
              ((mesh->renderKey ^ flags) & 0xFFFFFF) | (r.lowLod ? 0x2000000u : 0u);
    }
    // Once all slots have been used, the record is still stored but belongs to no list, so it is
    // not drawn.
    if (gSlotCounter < kRenderListSlotCount) {
        RenderListSlot& slot = gSlots[gSlotCounter];
        if (slot.count < kMaxRenderListEntries)
            slot.entries[slot.count++] = {uint32_t(gRecordCount), key};
        else
            ++gStatistics.droppedEntries;
    }
    ++gRecordCount;
    return &r;
}

const float* BuildPalette(const PlatformMeshPart& mesh, const float* bones, uint32_t* count) {
    const uint32_t n = MeshBoneCount(mesh);
    *count = n;
    if (!bones || n == 0) return nullptr;
    // The command stores only this pointer, so the frame memory has to last until the render
    // thread has run it.
    auto* palette = static_cast<float*>(FrameMalloc(64 * n));
    if (!palette) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const float* b = bones + 16 * mesh.partSlots[i];
        // Copies each bone matrix transposed: the translation element b[12] lands in palette
        // element 3 of its bone.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                palette[16 * i + r * 4 + c] = b[c * 4 + r];
    }
    return palette;
}

namespace {

// The model's texture substitutions, applied to its solid for the length of
// its submission and taken back on every way out, so the solid never keeps
// the shared substituted table (negative flags: applied as last resolved).
class AppliedReplacements {
public:
    AppliedReplacements(const eModel& model, uint32_t flags)
        : solid_(const_cast<eSolid*>(model.solid)), table_(model.replacements) {
        if (table_) eApplyModelReplacements(solid_, table_, int32_t(flags) >= 0);
    }
    ~AppliedReplacements() {
        // Restores only when a table was saved.
        if (table_ && table_->savedTable) eRestoreModelReplacements(solid_, table_);
    }
    // A copy would restore the solid's table a second time.
    AppliedReplacements(const AppliedReplacements&) = delete;
    AppliedReplacements& operator=(const AppliedReplacements&) = delete;

private:
    eSolid* solid_;
    eReplacementTextureTable* table_;
};

} // namespace

int RenderModel(const eView& view, const eModel& model, const float* worldMatrix,
                const ModelColourBlock* colour, uint32_t flags, const float* bones, const void* animationData,
                const ExtraCommandBlock* extra) {
    // Returns 0 when the model has no solid, when the record pool is full and when all went well.
    // It returns 1 without mesh data, and 1 plus the part index when a part lacks its vertex
    // buffer, so part 2 gives 3.
    const eSolid* solid = model.solid;
    if (!solid) return 0;
    const auto* header = static_cast<const PlatformMeshHeader*>(solid->platformMesh);
    if (!header || !header->parts) return 1;
    // Checked for all parts before the first record is added, so a model is not submitted with
    // some of its parts missing.
    for (int32_t i = 0; i < header->partCount; ++i)
        if (header->parts[i].vertexBuffer == -1) return 1 + i;
    // Has to stand before BuildTextureSet reads the solid's table. The records copy the resulting
    // textures, so restoring the table on return does not affect them.
    const AppliedReplacements replaced(model, flags);
    const float* viewProjection = GetViewRenderState(view.id).viewProjection;

    for (int32_t i = 0; i < header->partCount; ++i) {
        const PlatformMeshPart& mesh = header->parts[i];
        auto* effect = reinterpret_cast<eEffect*>(mesh.effect);
        if (!effect) continue;
        EffectMaterial set;
        BuildTextureSet(set, mesh, *solid);
        if ((flags & kSubmitSkipAlphaMeshes) && (set.renderState & (0x200000 | 0xC))) continue;
        // The swap happens before the record is added, so the sort key and the bound-parameter
        // tests below use the ghost effect.
        if ((flags & kSubmitGhostCar) &&
            (effect->Id() == EEFFECT_CAR || effect->Id() == EEFFECT_CARNORMALMAP)) {
            if (eEffect* ghost = GetEffect(EEFFECT_GHOSTCAR)) {
                effect = ghost;
                const TextureInfo* t = GhostCarTexture();
                set = EffectMaterial{};
                set.textureInfo = t;
                set.renderState = t && t->platform ? t->platform->flags : 0;
                set.textureCount = 1;
                set.handles[0] = effect->Slot(EffectParam::DIFFUSE_TEXTURE).handle;
                set.textures[0] = DeviceTextureOf(t);
            }
        }
        RenderRecord* r = AddRenderRecord(effect, viewProjection, &mesh, solid, flags, worldMatrix, set);
        // Parts already added stay in the list, and the rest of the model is dropped.
        if (!r) return 0;
        if (extra)
            for (const uint8_t* at = extra->begin; at + sizeof(ExtraCommand) <= extra->end;) {
                ExtraCommand c;
                std::memcpy(&c, at, sizeof c);
                // A size below the header's would stall the walk or misread the block, and one
                // past the end would read beyond it, so either ends the walk.
                if (c.size < sizeof c || at + c.size > extra->end) break;
                r->AppendCommand(c.callback, c.size, at + sizeof c);
                at += c.size;
            }
        // A value of 255 means that the part has no light material. An index outside the solid's
        // table gives null, which the command ignores.
        if (mesh.lightMaterial != 255 && effect->IsBound(EffectParam::cvDiffuseMin)) {
            const PointerPayload p{SolidLightMaterial(*solid, mesh.lightMaterial), 0};
            r->AppendCommand(&LightMaterialCommand, 16, &p);
        }
        // A block of another kind, or an effect lacking the matching parameter, adds no command.
        if (colour) {
            const PointerPayload p{colour, 0};
            if (colour->kind == 0 && effect->IsBound(EffectParam::cmLocalDirectionMatrix))
                r->AppendCommand(&LocalColourCommand, 16, &p);
            else if (colour->kind == 2 && effect->IsBound(EffectParam::cvDiffuseColour))
                r->AppendCommand(&ColourOverrideCommand, 16, &p);
        }
        // Remembers where the palette command begins so that the second-layer record can repeat
        // it. It goes back to null if the command did not fit.
        const uint8_t* paletteCommand = nullptr;
        if (bones && (mesh.partSlots[0] != 0xFF) && (mesh.word80 & kMeshSkinned)) {
            paletteCommand = r->commandEnd;
            uint32_t count = 0;
            const float* palette = BuildPalette(mesh, bones, &count);
            if (flags & kSubmitSkinned) {
                // The fold depends on the order of the bones: slots 1, 2 give 35 and slots 2, 1
                // give 67. For 1, 2 the identity is the bone address plus 66 plus 38115.
                uint32_t fold = 0;
                for (uint32_t k = 0; k < count; ++k)
                    fold = fold * 33 + mesh.partSlots[k];
                const SkinnedPalettePayload p{palette,
                                              count,
                                              uint32_t(reinterpret_cast<uintptr_t>(bones)) + count * 33 +
                                                  fold * 1089,
                                              {}};
                if (!r->AppendCommand(&SkinnedPaletteCommand, 32, &p)) paletteCommand = nullptr;
            } else {
                const PalettePayload p{palette, count};
                if (!r->AppendCommand(&PaletteCommand, 16, &p)) paletteCommand = nullptr;
            }
        }
        if (effect->IsBound(EffectParam::cafPcaMean)) {
            const PointerPayload p{animationData, 0};
            r->AppendCommand(&AnimationCommand, 16, &p);
        }
        if ((set.renderState & 0x200000) && gSecondLayer && set.textureInfo) {
            EffectMaterial second = set;
            // Replaces bits 4 to 11 with 0x65, the pattern of blend type 1, sets bit 3 and clears
            // bits 0 and 2. The same mesh is thus drawn once with its own state and once blended.
            second.renderState = (set.renderState & ~0x9a5u) | 0x658u;
            auto* first = const_cast<TextureInfo*>(set.textureInfo);
            // AddRenderRecord reads the alpha usage from the shared texture to choose the depth
            // order. Set to 1 for this one call, it gives the second record the inverted key, and
            // the 2 must be back before the next part is added.
            first->alphaUsage = 1;
            RenderRecord* r2 =
                AddRenderRecord(effect, viewProjection, &mesh, solid, flags, worldMatrix, second);
            first->alphaUsage = 2;
            if (!r2) return 0;
            if (paletteCommand) {
                ExtraCommand c;
                std::memcpy(&c, paletteCommand, sizeof c);
                r2->AppendCommand(c.callback, c.size, paletteCommand + sizeof c);
            }
        }
    }
    return 0;
}

void SetSecondLayer(bool on) {
    gSecondLayer = on;
}

bool SecondLayer() {
    return gSecondLayer;
}

// Only the two counters go back. The entry count of a slot is cleared by DrawRenderList, and the
// statistics run on.
void ResetRenderRecords() {
    gRecordCount = 0;
    gSlotCounter = 0;
}

RenderFrameStatistics& FrameStatistics() {
    return gStatistics;
}

int RenderRecordCount() {
    return gRecordCount;
}

int RenderListSlotCounter() {
    return gSlotCounter;
}

const RenderRecord& GetRenderRecord(int index) {
    return gRecords[index];
}

RenderListSlot& GetRenderListSlot(int index) {
    return gSlots[index];
}

RenderListSlot* SortNextRenderList() {
    if (gSlotCounter >= kRenderListSlotCount) return nullptr;
    RenderListSlot& slot = gSlots[gSlotCounter];
    // An empty list does not use up a slot, so the next records go into this same one.
    if (slot.count == 0) return nullptr;
    SortRenderListEntries(slot.entries, uint32_t(slot.count));
    ++gSlotCounter;
    return &slot;
}

// --- drawing (render thread) ---

void ResetRenderRecordDrawState() {
    for (uint32_t& word : EffectCommandLastValues)
        word = kNoEffectCommandValue;
}

void DrawRenderRecord(eEffect*& current, const RenderRecord& r, const ViewRenderState* view,
                      uint32_t& passKey) {
    eEffect* e = r.effect;
    if (!e || !r.mesh) return;
    // The low-detail and skinned flags select the pass, so a change in either restarts the effect
    // even when the effect itself stays the same. In that case the remembered uploads remain.
    const uint32_t key = r.lowLod | (r.flags & kSubmitSkinned);
    if (e != current || key != passKey) {
        // Another effect has its own parameters: what the commands bound
        // last was bound on the previous one.
        if (e != current)
            for (uint32_t& word : EffectCommandLastValues)
                word = kNoEffectCommandValue;
        e->Start(0, nullptr, key);
        current = e;
        passKey = key;
    }
    e->PrepareDraw(r.textures, r.flags, r.worldMatrix, view);
    // Commands run in the order they were appended. AppendCommand refuses sizes below the
    // header's, so each step moves forward.
    for (const uint8_t* at = r.commandBegin; at < r.commandEnd;) {
        ExtraCommand c;
        std::memcpy(&c, at, sizeof c);
        if (c.callback) c.callback(at + sizeof c, *e);
        at += c.size;
    }
    // Flag 0x800000 turns shadow receiving off. It is written for every record because the
    // previous one may have left the other value.
    if (e->IsBound(EffectParam::ciReceiveShadow))
        e->SetInt(EffectParam::ciReceiveShadow, (r.flags & 0x800000) ? 0 : 1);
    const PlatformMeshPart& m = *r.mesh;
    const uint32_t stride = m.Stride();
    eD3DBufferManager* manager = BufferManager();
    platform::gfx::IVertexBuffer* vb =
        manager && r.vertexBuffer >= 0 ? manager->GetVertexBuffer(r.vertexBuffer) : nullptr;
    // The zero stride has to be caught here, before the division below.
    if (!vb || !r.indexBuffer || stride == 0) return;
    e->SetStreams(vb, stride, r.indexBuffer);
    const uint32_t vertices = m.vertexBytes / stride;
    // The part's first index is held as an address, and indices are two bytes wide. An address 192
    // bytes past the base gives start index 96.
    const uint32_t startIndex = r.indexBase ? uint32_t((m.firstIndex - uintptr_t(r.indexBase)) / 2) : 0;
    e->DrawIndexed(vertices, r.vertexBase, startIndex, m.indexCount / 3, r.textures.renderState);
}

void DrawRenderList(const ViewRenderState* view, RenderListSlot* slot) {
    if (!slot) return;
    // A list starts its first record's effect: since the previous list the
    // sky, batches, quads and other effects (and, between frames, the frame
    // end) have used the device, so what it holds is not that effect's.
    eEffect* current = nullptr;
    uint32_t passKey = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < slot->count; ++i)
        DrawRenderRecord(current, gRecords[slot->entries[i].record], view, passKey);
    // Emptying the list here makes the slot ready for new entries. A second call with the same
    // slot draws nothing.
    slot->count = 0;
}

// --- animation data ---

void RunAnimationDataCommand(eEffect& effect, const void*) {
    // Data without a frame table draws the mean shape: mean and first
    // weights from the defaults.
    static const float kMean[4] = {0, 0, 0, 0};
    static const float kWeights[4] = {0, 0, 0, 0};
    // AnimationCommand skips repeated sources, so successive records with the same data on one
    // effect upload these only once.
    effect.SetVector(EffectParam::cafPcaMean, kMean);
    effect.SetVector(EffectParam::cavPcaWeightsR, kWeights);
}

int32_t PcaAnimationFrameCount(const void*) {
    return 0;
}

} // namespace render
