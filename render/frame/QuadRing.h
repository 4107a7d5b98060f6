#pragma once
// The 2-D quad ring: groups of textured quads that the front end and the HUD
// write during the frame build, drawn on the render thread at the end of the
// view. Five slots are used in turn: the game thread fills the write slot
// while the render thread draws a slot handed to it earlier.
//
//   BeginQuadGroup(n);                 // room for n quads, or the group is skipped
//   QuadVertex* q = NextQuad();        // four corners, null past n
//   SetQuadTexture(texture);           // the first value of each setter wins
//   SetQuadEffect(EEFFECT_STANDARD);
//   EndQuadGroup();                    // committed only with a texture and an effect
//
// The slots are system memory: drawing copies a slot's quads to the device
// as triangle lists, so nothing has to be made again after a device reset.
#include "render/device/TextureRecords.h"

#include <cstdint>

namespace render {

struct ViewRenderState;

// One corner: position, packed colour, base and second-layer coordinates.
struct QuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
    float u2, v2;
};
static_assert(sizeof(QuadVertex) == 32);

// A committed group.
struct QuadCommand {
    uint32_t firstIndex; // first quad x 4
    uint32_t quadCount;
    const TextureInfo* texture;
    const TextureInfo* secondTexture;
    float matrix[16]; // with hasMatrix: the world matrix, drawn with the view
    bool hasMatrix;
    uint32_t effect; // an effect id; kNoQuadEffect until set
};

constexpr uint32_t kQuadRingSlots = 5;
constexpr uint32_t kNoQuadEffect = 0xFFFFFFFFu;
// D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2: the layout drawn without an effect.
constexpr uint32_t kQuadVertexFvf = 0x242;

// Makes the five slots (quads and commands each); a second call keeps them.
void CreateQuadRing(int quads, int commands);
void DestroyQuadRing();
// Device reset: the slots live in system memory and survive it.
void ReleaseQuadRingBuffers();
void RecreateQuadRingBuffers();

// Game thread.
void BeginQuadGroup(uint32_t quads);
QuadVertex* NextQuad();
void SetQuadTexture(const TextureInfo* texture);
void SetQuadSecondTexture(const TextureInfo* texture);
void SetQuadMatrix(const float* matrix16);
void SetQuadEffect(uint32_t effect);
void EndQuadGroup();
// Ends the write slot's frame: it becomes the read slot (returned) and the
// next slot, emptied, takes the writes.
uint32_t RotateQuadRing();

// Render thread: draws a slot's commands in order, their colour channels
// doubled (0x80 is full intensity, alpha as written). Nothing without a
// device or off the render thread.
void DrawQuadRing(uint32_t slot, const ViewRenderState* view);

// What a slot holds (tests and diagnostics).
uint32_t QuadRingWriteSlot();
uint32_t QuadRingCommandCount(uint32_t slot);
const QuadCommand* QuadRingCommand(uint32_t slot, uint32_t index);
const QuadVertex* QuadRingVertices(uint32_t slot);

} // namespace render
