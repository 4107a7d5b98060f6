#pragma once
// The lens flare: a chain of up to 15 screen sprites laid along the line
// from the sun through the screen centre, each sized, turned, coloured and
// faded by how far the sun lies from the centre. The flares are read once
// from attribute collections of the lens-flare class; each frame the chain
// of the chosen flare is placed for the player view and written into the
// 2-D quad ring.
#include <cstdint>

namespace render {

constexpr uint32_t kLensFlareClass = 0x8950FAEAu;
constexpr uint32_t kLensFlareLayoutSize = 76;
// A non-empty text names the element's texture by name hash.
constexpr uint32_t kLensFlareTextureNameKey = 0x8CB2BAE4u;
// Value 1: the rotation does not follow the sun's distance from the centre.
constexpr uint32_t kLensFlareRotationModeKey = 0x1CF7C8C1u;
constexpr int kLensFlares = 4;
constexpr int kLensFlareElements = 15;
// The nine textures every flare has: "LF_A" ... "LF_SUN".
constexpr int kLensFlareTextures = 9;

// Element flags: the size, intensity and rotation follow the sun's screen
// distance; the colour and alpha blend from centre to edge with it; drawn
// added to the scene. The loader sets all six.
constexpr uint32_t kLensSizeFollows = 1;
constexpr uint32_t kLensIntensityFollows = 2;
constexpr uint32_t kLensRotationFollows = 4;
constexpr uint32_t kLensColourBlends = 8;
constexpr uint32_t kLensAlphaBlends = 0x10;
constexpr uint32_t kLensAdditive = 0x20;

// The collection layout of an element (76 bytes): enabled word; half width
// and half height; position factors along the flare axis; base size and
// size exponent; intensity base and exponent; rotation in degrees; colour
// at the centre and at the edge (0 to 1); alpha at the centre and at the
// edge; the texture index (0 to 8, one of the nine).
struct LensFlareLayout {
    int32_t enabled;
    float halfWidth, halfHeight;
    float factorX, factorY;
    float sizeBase, sizeExponent;
    float intensityBase, intensityExponent;
    float rotation;
    float centreColour[3], edgeColour[3];
    float centreAlpha, edgeAlpha;
    int32_t textureIndex;
};
static_assert(sizeof(LensFlareLayout) == kLensFlareLayoutSize);

struct LensFlareElement {
    bool enabled = false;
    uint32_t flags = 0;
    uint32_t textureHash = 0;
    float halfWidth = 0, halfHeight = 0;
    float factorX = 0, factorY = 0;
    float sizeBase = 0, sizeExponent = 1;
    float intensityBase = 0, intensityExponent = 1;
    float rotation = 0;
    int rotationMode = 0;
    float centreColour[3] = {}, edgeColour[3] = {};
    float centreAlpha = 0, edgeAlpha = 0;
    // Results of the last update.
    float size = 0, rotationResult = 0, intensity = 0;
    float colour[3] = {};
    float alpha = 0;
    float screen[2] = {};
    float corner1[3] = {}, corner2[3] = {};
};

struct LensFlare {
    int elementCount = 0;
    LensFlareElement elements[kLensFlareElements];
    uint32_t textures[kLensFlareTextures] = {};
};

// The collection key of flare f's element e: "s%selem%s" with both numbers
// as two digits (flare 3, element 12: "s03elem12").
uint32_t LensFlareElementKey(int flare, int element);
// Reads the flares from their collections (nothing while the lens-flare
// class is not in the database): elements whose layout is finite and whose
// texture index is 0 to 8, in element order. Asks no reload afterwards.
void eLoadLensFlares();
void RequestLensFlareReload();
// Loads the flares first when a reload is pending.
void LoadLensFlaresIfRequested();
const LensFlare* GetLensFlare(int flare);

// The cinematic's lens-flare scale (intensity) and blend (alpha): 1 when
// nothing overrides them.
void SetLensFlareScales(float intensityScale, float alphaScale);
// 0: the sun where it projects; 1: at the screen centre; 2: far away.
void SetLensFlareDebugMode(int mode);
// The flare in use (0 until set).
int LensFlareNumber();
void SetLensFlareNumber(int flare);

// Places the flare's elements for a view-projection (row vectors: clip =
// position × matrix), the sun's position (w = 1) and the sun's visibility.
void eUpdateLensFlare(const float viewProjection[16], const float sunPosition[4], int flare, float intensity);
bool LensFlareSunBehind();
// One screen polygon per enabled element with an alpha of 0.01 or more,
// in the 640 x 480 screen of the 2-D quad ring; nothing when the sun is
// behind the camera.
void eDrawLensFlare(int flare);
// The frame build's step after the views: for view 1, while racing (or in
// the front end's state of type 16, or while a movie shows), the flare of
// the time of day's sun at the sun's visibility.
void UpdateAndDrawLensFlare();

// Tests: the table empty and the settings as at start.
void ResetLensFlares();

} // namespace render
