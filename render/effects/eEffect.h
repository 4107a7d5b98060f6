#pragma once
// The shader effect object. Each of the renderer's 32 effects wraps one
// runtime effect built from the program's embedded resources, the vertex
// declaration its meshes use, its techniques ordered by detail level and a
// slot per fixed parameter number (EffectParameters.h), so that a draw sets
// parameters by number with no name lookup.
//
// Everything here belongs to the render thread, except UpdateTextures (game
// thread, once per frame before the frame is built).
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/fx/Effect.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectParameters.h"

#include <cstdint>
#include <string>
#include <vector>

struct TextureInfo;
namespace render {
struct ViewRenderState;
}

// The texture set of a draw: render-state word, the first texture record, and
// up to five textures bound to their parameter handles.
struct EffectMaterial {
    uint32_t renderState = 0;
    const TextureInfo* textureInfo = nullptr;
    uint32_t textureCount = 0;
    platform::gfx::fx::Handle handles[5] = {};
    platform::gfx::IBaseTexture* textures[5] = {};
};
constexpr uint32_t kMaterialTextureSlots = 5;

// Render-state word bits.
constexpr uint32_t kStateDepthWrite = 0x1;
constexpr uint32_t kStateCull = 0x2;
constexpr uint32_t kStateAlphaTest = 0x4;
constexpr uint32_t kStateAlphaBlend = 0x8;
constexpr uint32_t kStateWorldAlphaReference = 0x200000;
// Draw flags.
constexpr uint32_t kDrawScaleUVs = 0x80;
constexpr uint32_t kDrawInvertCull = 0x40000;
constexpr uint32_t kDrawSecondCarShadowBias = 0x40000000;

// Start flag: the mesh is skinned (the matrix-palette techniques are used).
constexpr uint32_t kEffectStartSkinned = 0x20000000;
// Effect flag: indexed draws go to the class's own DrawIndexedOverride.
constexpr uint32_t kEffectFlagOwnIndexedDraw = 0x10;

class eEffect {
public:
    struct ParameterSlot {
        char name[32];
        uint32_t nameHash;
        platform::gfx::fx::Handle handle;
    };

    struct Technique {
        std::string name;
        int32_t index = -1;
        int32_t shaderLevel = 0;
        int32_t shadowDetail = 0;
    };

    // Builds the effect at once (see Recreate) on the device the effect
    // system was started with.
    eEffect(uint32_t id, uint32_t flags, const EffectParameterTable* table,
            const EffectDescriptor* descriptor);
    virtual ~eEffect();

    eEffect(const eEffect&) = delete;
    eEffect& operator=(const eEffect&) = delete;

    // --- operations the effect classes may replace ---
    // Sets the transform parameters for a draw (world matrix row-major);
    // nothing when world matrix, view and effect are the last ones given.
    virtual void SetTransforms(const float* worldMatrix, const render::ViewRenderState* view,
                               bool alternativeProjection);
    // Draws a screen-covering quad with the texture (24-byte vertices,
    // half-texel offset uvs, v exchanged when flipped).
    virtual void DrawFullScreenQuad(platform::gfx::IBaseTexture* texture, bool flipVertically);
    // The class's own indexed draw (used only with kEffectFlagOwnIndexedDraw).
    virtual void DrawIndexedOverride(uint32_t vertexCount, int32_t baseVertex, uint32_t startIndex,
                                     uint32_t primitiveCount);
    // After the technique is set, before Begin: the world colours of the time
    // of day, when there are any.
    virtual void OnBeginTechnique();
    virtual void OnEndTechnique();
    // Game thread: looks up the textures the class binds later.
    virtual void UpdateTextures();

    // --- per-draw state (render thread) ---
    // The quad of DrawFullScreenQuad with its corners at y = +-0.75.
    void DrawLetterboxQuad(platform::gfx::IBaseTexture* texture, bool flipVertically);
    void SetMaterial(const EffectMaterial& material, uint32_t drawFlags);
    // DIFFUSE_TEXTURE, blend state and texture offset from a texture record.
    void SetMaterialTextures(const TextureInfo* holder);
    // The same, then OPACITY_TEXTURE from the second record (or the white
    // texture without one).
    void SetMaterialTexturesWithOpacity(const TextureInfo* holder, const TextureInfo* opacity);
    void ApplyBlendState(uint32_t renderState);
    void SetCullMode(uint32_t renderState, uint32_t drawFlags);
    void SetShadowParameters(const EffectMaterial& material, uint32_t drawFlags);
    void SetAmbientColour();
    void SetTextureOffset(const TextureInfo* texture);
    void PrepareDraw(const EffectMaterial& material, uint32_t drawFlags, const float* worldMatrix,
                     const render::ViewRenderState* view);
    void DrawIndexed(uint32_t vertexCount, int32_t baseVertex, uint32_t startIndex, uint32_t primitiveCount,
                     uint32_t renderState);
    void SetStreams(platform::gfx::IVertexBuffer* vertices, uint32_t stride,
                    platform::gfx::IIndexBuffer* indices);

    // Ends whatever technique runs, makes this effect's chosen technique
    // current and begins the pass.
    void Start(uint32_t pass, const char* techniqueName, uint32_t flags);
    bool HasTechnique(const char* name) const;

    // Setters by parameter number; each does nothing when the slot is empty.
    void SetFloat(uint32_t n, float value);
    void SetInt(uint32_t n, int32_t value);
    void SetTexture(uint32_t n, platform::gfx::IBaseTexture* texture);
    void SetVector(uint32_t n, const float* vector4);
    void SetVectorArray(uint32_t n, const float* vectors4, uint32_t count);
    void SetMatrixArray(uint32_t n, const float* matrices16, uint32_t count);
    void SetMatrixTransposed(uint32_t n, const float* matrix16);
    bool IsBound(uint32_t n) const { return n < kEffectParameterCount && slots_[n].handle != nullptr; }
    void CommitChanges();

    // The handle of the top-level parameter with exactly this name; else the
    // name itself, which the runtime accepts as a handle and ignores on set.
    platform::gfx::fx::Handle FindParameterByName(const char* name) const;
    // Byte offset in a stream-0 vertex of the first layout element with the
    // usage code, or -1.
    int32_t GetVertexElementOffset(int32_t usageCode) const;

    void OnLostDevice();
    void OnResetDevice();

    // Releases the runtime effect and builds effect, declaration and
    // technique lists again.
    void Recreate();
    // Re-divides the techniques for a maximum shader level and shadow detail.
    void SetDetailLevels(int32_t maxShaderLevel, int32_t maxShadowDetail);

    // --- state ---
    uint32_t Id() const { return id_; }
    uint32_t Flags() const { return flags_; }
    bool Valid() const { return valid_; }
    uint32_t PassCount() const { return passCount_; }
    uint32_t TechniqueIndex() const { return techniqueIndex_; }
    platform::gfx::fx::Handle TechniqueHandle() const { return technique_; }
    platform::gfx::fx::Effect* RuntimeEffect() const { return effect_; }
    platform::gfx::IVertexDeclaration* VertexDeclaration() const { return vertexDeclaration_; }
    const EffectDescriptor* Descriptor() const { return descriptor_; }
    const ParameterSlot& Slot(uint32_t n) const { return slots_[n]; }
    const std::vector<uint32_t>& StreamOffsets() const { return streamOffsets_; }
    const Technique& DefaultTechnique() const { return defaultTechnique_; }
    const Technique& LowLodTechnique() const { return lowLodTechnique_; }
    const std::vector<Technique>& AcceptedTechniques() const { return acceptedTechniques_; }
    const std::vector<Technique>& RejectedTechniques() const { return rejectedTechniques_; }

private:
    void DrawQuad(platform::gfx::IBaseTexture* texture, bool flip, float top, float bottom);
    void BuildVertexDeclaration();
    void CreateRuntimeEffect();
    void BindParameters();
    void ScanTechniques();
    void SetRaw(uint32_t n, const void* data, uint32_t bytes);
    // Ends this effect's running technique when it is the current one.
    void EndIfCurrent();

    uint32_t id_;
    uint32_t techniqueIndex_ = 0;
    platform::gfx::fx::Handle technique_ = nullptr;
    uint32_t passCount_ = 0;
    platform::gfx::fx::Effect* effect_ = nullptr;
    platform::gfx::IVertexDeclaration* vertexDeclaration_ = nullptr;
    const EffectDescriptor* descriptor_;
    ParameterSlot slots_[kEffectParameterCount];
    std::vector<uint32_t> streamOffsets_;
    Technique defaultTechnique_;
    std::vector<Technique> rejectedTechniques_;
    std::vector<Technique> acceptedTechniques_;
    const EffectParameterTable* parameterTable_;
    uint32_t flags_;
    bool valid_ = false;
    Technique lowLodTechnique_;

    friend void EndCurrentEffect();
};

// --- the effect system's draw state (render thread) ---
extern eEffect* CurrentEffect;
extern const char* ForcedTechniqueName;
extern const char* ForcedSkinnedTechniqueName;
extern int32_t LowLodTechniqueMode;
extern int32_t DepthOnlyMode;
// The last values uploaded by the render-record commands (light material,
// local colour, animation data, palette); kNoEffectCommandValue forces the
// next upload.
constexpr uint32_t kNoEffectCommandValue = 0xEAEAEAEAu;
extern uint32_t EffectCommandLastValues[6];

// Ends the current effect's pass and technique, if any.
void EndCurrentEffect();

// The texts of the missing-technique message, and whether it has been shown
// in this run.
constexpr const char* kTechniqueErrorCaption = "Shader Error - Technique Not Found";
constexpr const char* kTechniqueErrorFormat = "Unable to find technique %s in shader %s";
bool TechniqueErrorShown();
