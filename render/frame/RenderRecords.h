#pragma once
// Render records and render lists. Everything 3-D a frame draws reaches the
// render thread as a render record: one per mesh of a solid, with its effect,
// world matrix, texture set and a few extra parameter commands (light
// material, colour matrices, bone palettes, animation data). A model is
// turned into records for one view (eView::RenderModel) and each record is
// filed with a 32-bit sort key into the current render-list slot; the frame
// sorts a slot (SortNextRenderList) and a draw record replays it in key
// order. Also here: the texture render-state word every texture carries.
//
// Records, slots and counters are written by the game thread during the
// frame build and read by the render thread while it draws that frame.
#include "render/device/TextureRecords.h"
#include "render/effects/eEffect.h"
#include "render/frame/RenderListSort.h"

#include <cstdint>

namespace render {

struct eModel;
struct eView;
struct PlatformMeshPart;
struct ViewRenderState;

constexpr int kMaxRenderRecords = 9000;
// Slots a frame can sort; a slot past the last is never filed or drawn.
constexpr int kRenderListSlotCount = 64;

// Submission flags read here.
constexpr uint32_t kSubmitSkipAlphaMeshes = 0x40;
constexpr uint32_t kSubmitLowLodA = 0x400;
constexpr uint32_t kSubmitLowLodB = 0x800;
constexpr uint32_t kSubmitDepthSort = 0x4000;
constexpr uint32_t kSubmitGhostCar = 0x2000000;
constexpr uint32_t kSubmitSkinned = 0x20000000;

// An extra command: {callback, byte size, payload}; run on the render
// thread with its payload and the record's effect.
using RenderCommandCallback = void (*)(const void* payload, eEffect& effect);
struct ExtraCommand {
    RenderCommandCallback callback;
    uint32_t size; // the whole command, 16 or 32
};
static_assert(sizeof(ExtraCommand) == 8);
constexpr uint32_t kExtraCommandStorage = 72;

// A caller's extra commands, appended to every record of a model.
struct ExtraCommandBlock {
    const uint8_t* begin;
    const uint8_t* end;
};

// A mesh is skinned when bit 0 of its word at byte 80 is set; its bone
// indices are its 16 part-slot bytes, ended by 255.
constexpr uint16_t kMeshSkinned = 1;

struct RenderRecord {
    const PlatformMeshPart* mesh;
    uint32_t flags;
    eEffect* effect;
    const float* worldMatrix;
    EffectMaterial textures; // the texture set
    int32_t vertexBuffer;    // the buffer manager's buffer of the mesh
    int32_t vertexBase;      // its first element there
    platform::gfx::IIndexBuffer* indexBuffer;
    const uint8_t* indexBase; // the mesh's index data, for its start index
    uint8_t lowLod;
    uint32_t commandCount;
    alignas(4) uint8_t commandStorage[kExtraCommandStorage];
    uint8_t* commandEnd;
    uint8_t* commandBegin;
    const eSolid* solidData;

    // Appends a command of `size` bytes (header included); false, nothing
    // appended, when the storage is full.
    bool AppendCommand(RenderCommandCallback callback, uint32_t size, const void* payload);
};

struct RenderListSlot {
    uint64_t count;
    RenderListEntry entries[kMaxRenderListEntries];
};

// The texture set of a mesh from the solid's texture table.
void BuildTextureSet(EffectMaterial& set, const PlatformMeshPart& mesh, const eSolid& solid);
// The texture render-state word of a texture, from its current word (the
// tree and blend classes also get alpha usage 2).
uint32_t TextureRenderStateWord(TextureInfo& texture, uint32_t current);
void BuildTextureRenderState(TextureInfo& texture);
// The device texture of the texture named (looked up by its hash), the
// default texture's when none has that name; null when neither has one.
platform::gfx::IBaseTexture* FindTextureByName(const char* name);

// The record, or null when the frame holds 9000 already.
RenderRecord* AddRenderRecord(eEffect* effect, const float* viewProjection, const PlatformMeshPart* mesh,
                              const eSolid* solidData, uint32_t flags, const float* worldMatrix,
                              const EffectMaterial& textures);
// The 31-bit depth key of a box's centre (row-major matrices, row vectors).
uint32_t RenderDepthKey(const float boxMax[3], const float boxMin[3], const float* viewProjection,
                        const float* worldMatrix, int alphaMode);

// A colour block handed with a model, laid out as a light context (the
// world models hand theirs): kind 0 local colour matrices and harmonics,
// kind 2 a colour override (the first row of the colour matrix).
struct ModelColourBlock {
    int32_t kind;
    uint32_t reserved[3];
    float colourMatrix[16];
    float directionMatrix[16];
    float eye[4];
    float matrix[16];
    float harmonics[10][4];
};
static_assert(sizeof(ModelColourBlock) == 384);

// Turns the model into records for the view. 0 when submitted (or nothing
// to submit), else 1 + the index of the first mesh that is not ready.
int RenderModel(const eView& view, const eModel& model, const float* worldMatrix,
                const ModelColourBlock* colour, uint32_t flags, const float* boneMatrices,
                const void* animationData, const ExtraCommandBlock* extra);

// The second-layer flag: whether alpha-tested meshes get a second record.
void SetSecondLayer(bool on);
bool SecondLayer();

// The frame's statistics record: its two per-frame counters, cleared at the
// start of each frame build, count the records refused at the frame's limit
// and the entries that found their list slot full.
struct RenderFrameStatistics {
    uint32_t refusedRecords = 0;
    uint32_t droppedEntries = 0;
};
RenderFrameStatistics& FrameStatistics();

// The per-frame counters, zeroed by the frame build.
void ResetRenderRecords();
int RenderRecordCount();
int RenderListSlotCounter();
const RenderRecord& GetRenderRecord(int index);
RenderListSlot& GetRenderListSlot(int index);
// Sorts the current slot by key and advances the counter; null (counter
// kept) when the slot is empty.
RenderListSlot* SortNextRenderList();

// Render thread: replays a sorted slot, then empties it.
void DrawRenderList(const ViewRenderState* view, RenderListSlot* slot);
void DrawRenderRecord(eEffect*& current, const RenderRecord& record, const ViewRenderState* view,
                      uint32_t& currentPassKey);
// No extra command counted as bound on any effect (tests; each list starts
// its own effect afresh).
void ResetRenderRecordDrawState();

// The animation-data command run directly on an effect: uploads the PCA
// weights of an animation record's frame.
void RunAnimationDataCommand(eEffect& effect, const void* payload);
// The frame count of PCA animation data (a texture's extension record); 0
// while the data carries no frame table.
int32_t PcaAnimationFrameCount(const void* animationData);

// The entries of a mesh's bone palette (its part slots up to the 0xFF end).
uint32_t MeshBoneCount(const PlatformMeshPart& mesh);
// Palettes: bone matrices transposed into frame memory. Null, with the
// shortfall recorded, when frame memory is exhausted.
const float* BuildPalette(const PlatformMeshPart& mesh, const float* boneMatrices, uint32_t* count);

} // namespace render
