#pragma once
// Light flares and headlights: the flare batch (camera-facing sprites of 44
// bytes a corner, 128 a slot, five slots used in turn) that the flare
// submitters fill while a player view's flare window is open and the flares
// record draws late in the view; and the headlight textures looked up at the
// renderer start.
#include <cstdint>

struct TextureInfo;

namespace render {

struct ViewRenderState;

constexpr uint32_t kFlareBatchQuads = 128;
constexpr uint32_t kFlareBatchSlots = 5;

// One corner of a flare sprite: the flare centre in every corner, the
// corner offset (half width and half height with the corner's signs), the
// rotation in radians and the streak weight.
struct FlareVertex {
    float x, y, z;
    uint32_t colour; // ARGB
    float u, v;
    float cornerX, cornerY;
    float rotation;
    float streak;
    float unused;
};
static_assert(sizeof(FlareVertex) == 44);

// The flare texture page's rectangle of a texture, from the page tables
// (the whole page when no table is known).
struct FlareRect {
    float uLeft, uRight, vTop, vBottom;
};

// Renderer start: the flare batch made (CreateFlareBatch); the headlight textures
// ("HEADLIGHT_XENON", "HEADLIGHTS", "HEADLIGHTCLIP") looked up, each falling
// back to the default texture.
void CreateFlarePage();
void CreateHeadlights();
const TextureInfo* HeadlightTexture(int index);
// With the device and again after a reset: the batch's two textures looked
// up ("FLARE_TEXTURE_PAGE" and "STREAKFLARES_I", each falling back to the
// default texture); the sprites are drawn from memory, so a reset only
// closes the window.
void CreateFlareBatch();
void ReleaseFlareBatch();

// The player view's flare window: empties the slot and accepts flares into
// it until closed.
void OpenFlareBatch(uint32_t slot);
void CloseFlareBatch();
bool FlareBatchAccepting();
uint32_t FlareBatchCount(uint32_t slot);
const FlareVertex* FlareBatchQuad(uint32_t slot, uint32_t quad);

// Appends one flare to the open slot (dropped when the batch is not
// accepting or the slot is full); the rotation is in degrees; types 13 and
// above 16 streak.
void AddFlare(uint32_t colour, const float position[3], float halfWidth, float halfHeight,
              uint32_t textureHash, int type, float rotationDegrees);

// Render thread: the flares record's body, the slot's sprites drawn with the
// particle effect's "flares" technique, depth test on and depth writes off.
void DrawFlares(const ViewRenderState* view, uint32_t slot);

} // namespace render
