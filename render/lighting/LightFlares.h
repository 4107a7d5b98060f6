#pragma once
// World light flares: the glows of street lights, traffic lights, signs and
// car lights. Each flare is turned into one or two camera-facing sprites of
// the flare batch from the flare elements of its type, faded by distance,
// facing and (for directional types) the player camera's aim; mirrored in
// the reflection views. Flare instances are added by the world code every
// frame (300 at most); four blink channels make the blinking types blink.
#include "core/Matrix.h"

#include <cstdint>

namespace render {

struct eView;

// A flare (48 bytes): the layout of flare pack records and of the frame's
// flare instances.
struct FlareRecord {
    uint32_t links[2];
    uint32_t reserved[2];
    float position[3];
    float reflectionHeight; // 999: not found yet, 9999: no ground under it
    float direction[3];
    int8_t type; // 0 to 31
    uint8_t flags;
    uint8_t pad[2];
};
static_assert(sizeof(FlareRecord) == 48);

constexpr float kFlareHeightUnknown = 999.0f;
constexpr float kFlareNoGround = 9999.0f;
constexpr int kFlareTypes = 32;
constexpr int kFlareElements = 32;
constexpr int kMaxFlareInstances = 300;
// Flare flags: facing counts from both sides; facing scales the intensity.
constexpr uint8_t kFlareTwoSided = 1;
constexpr uint8_t kFlareFacingIntensity = 4;

// A flare element: sizes at intensity 0 and 1, colour 0-255, facing
// exponent, offset toward the camera, bounds of the depth factor and the
// flare texture index (0 to 4).
struct FlareElement {
    float size0, size1;
    float red, green, blue, alpha;
    float facingExponent;
    float cameraOffset;
    float depthMin, depthMax;
    int32_t texture;
};

// The attribute class the flare elements are read from (four colour floats
// at 0, floats at 16 to 36, the texture index at 40), and the collection of
// element n: "flare_element_NN".
constexpr uint32_t kFlareElementClass = 0xC7C5806Du;
uint32_t FlareElementCollectionKey(int element);
// The texture reflected flares are drawn with, and flare texture 0 to 4.
constexpr uint32_t kReflectionFlareTexture = 0x3394FE62u;
uint32_t FlareTextureHash(int index);

// Once: the instance records cleared and the elements loaded.
void eInitFlares();
// Reloads the elements from their collections (nothing while the database
// has no flare-element class; an element without a collection, or one with
// a value that is not finite or a texture index outside 0-4, keeps its
// values). A requested reload (one is at start) runs with the frame's flare
// timers once the class is there.
void eLoadFlareElements();
void RequestFlareElementReload();
FlareElement& eGetFlareElement(int index);
// The elements of a type: first and count (1 or 2).
void FlareTypeElements(int type, int& first, int& count);

// The next instance (the caller fills position, direction and type), null
// when 300 are in use (counted); the last one taken back.
FlareRecord* eAddFlareInstance(uint32_t viewMask);
void eRemoveLastFlareInstance();
int FlareInstanceCount();
// Instance n of the frame (null past the count) and its view mask.
FlareRecord* FlareInstance(int n, uint32_t** viewMask = nullptr);
// Whether flares are drawn for a view kind: the player, rear-view,
// reflection and environment views, while flares are on.
bool FlaresDrawnForView(int viewId);
uint32_t FlareInstanceOverflow();
// Records the type as seen this frame: type 1 answers whether 5 was seen,
// 2 whether 6 was, 5 and 6 whether 1 was; other types 0.
int eNoteFlareType(int type);

// Once a frame with the frame time: the blink timers (0.5, 0.4, 0.45 and
// 0.33 s) invert their channels; the instances, the overflow count and the
// seen types cleared.
void eUpdateFlareTimers(float seconds);
bool FlareBlinkChannel(int channel);
// The frame's switches: flares off, the world's flag of type 23, the
// half-size switch of the camera offset.
void SetFlaresEnabled(bool on);
void SetFlareType23Switch(bool on);
void SetFlareHalfSizeSwitch(bool on);
// The ground under a point for the reflection views (false: none found).
using FlareGroundQuery = bool (*)(const float point[3], float* height);
void SetFlareGroundQuery(FlareGroundQuery query);

// The light flares the world filled in (through the renderer's world side)
// copied into their instances; run as a view's flare window opens.
void SyncWorldLightFlares();

// The frame's instances for a view, each by the type's rules.
void eDrawFlaresForView(const eView& view);
// One flare: mode 0 normal, 1 rear-view and environment (wider, brighter),
// 2 reflected; reflectionHeight null to use (or find) the cached ground.
void eDrawFlare(const eView& view, FlareRecord& flare, const Matrix4* matrix, float intensity, bool recompute,
                int mode, const float* reflectionHeight, float size);

// Tests and restart: instances, timers, switches and elements back to start.
void ResetLightFlares();

} // namespace render
