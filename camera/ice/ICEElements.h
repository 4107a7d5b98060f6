#pragma once
// The cinematic engine's elements: the 87 named values a camera take
// animates (eye and look points, lens, focus, shake, time scale, screen
// effects, the edit list of sub-takes), grouped into 18 channels. An
// element's index is its identity: take records store the elements' values
// in index order and every user names elements by index.
#include "core/FastMem.h"

#include <cstddef>
#include <cstdint>

namespace ICE {

enum Element : uint32_t {
    kEyeX = 0,
    kEyeY = 1,
    kEyeZ = 2,
    kLookX = 3,
    kLookY = 4,
    kLookZ = 5,
    kDutch = 6,
    kTangentEye = 7,
    kTangentLook = 8,
    kLensLength = 9,
    kLensLengthAux = 10,
    kNearClip = 11,
    kTangentLens = 12,
    kFocalDistance = 13,
    kAperture = 14,
    kTangentFocus = 15,
    kNearFocus = 16,
    kFarFocus = 17,
    kBlurFalloff = 18,
    kBlurIntensity = 19,
    kTangentRawfocus = 20,
    kShakeAmplitude = 21,
    kShakeFrequency = 22,
    kTimeScale = 23,
    kLetterbox = 24,
    kFade = 25,
    kLensflareScale = 26,
    kLensflareBlend = 27,
    kLensflareSunv = 28,
    kLensflareFlarev = 29,
    kLensflareLat = 30,
    kColourTintCx = 31,
    kColourTintCy = 32,
    kColourTintCz = 33,
    kColourSaturation = 34,
    kGradPosX = 35,
    kGradPosY = 36,
    kGradStartCx = 37,
    kGradStartCy = 38,
    kGradStartCz = 39,
    kGradEndCx = 40,
    kGradEndCy = 41,
    kGradEndCz = 42,
    kGradRadiusX = 43,
    kGradRadiusY = 44,
    kGradIntensity = 45,
    kSmokeLimit = 46,
    kShakeQuatX = 47,
    kShakeQuatY = 48,
    kShakeQuatZ = 49,
    kShakePosX = 50,
    kShakePosY = 51,
    kShakePosZ = 52,
    kCubicEye = 53,
    kCubicLook = 54,
    kSpaceEye = 55,
    kSpaceLook = 56,
    kAvatarEye = 57,
    kAvatarLook = 58,
    kAvoidDynamicObjects = 59,
    kAvoidStaticObjects = 60,
    kPlayerSpaceLockToRenderObject = 61,
    kPlayerSpaceNoroll = 62,
    kPlayerSpaceLag = 63,
    kPlayerSpaceBungee = 64,
    kCubicLens = 65,
    kLensOverride = 66,
    kCubicFocus = 67,
    kCubicRawfocus = 68,
    kRawfocusOverride = 69,
    kShakeType = 70,
    kEventTag = 71,
    kOverlay = 72,
    kFadeToColor = 73,
    kFreezeActive = 74,
    kFreezeFrame = 75,
    kLensflareOverride = 76,
    kColourOverride = 77,
    kGradOverride = 78,
    kAnchorFreezeActive = 79,
    kSmokeActive = 80,
    kSmokeEmitter = 81,
    kSmokeHeat = 82,
    kSmokeKill = 83,
    kTakeStart = 84,
    kTakeNumber = 85,
    kContainsSubtake = 86,
};

constexpr uint32_t kNumElements = 87;
constexpr uint32_t kNumCurveElements = 53;  // elements 0 to 52
constexpr uint32_t kNumPerKeyElements = 34; // elements 53 to 86
constexpr uint32_t kNumChannels = 18;
constexpr uint32_t kNoElement = 0xFFFF;

enum Channel : uint32_t {
    kChannelMain,
    kChannelLens,
    kChannelFocus,
    kChannelRawFocus,
    kChannelShake,
    kChannelTime,
    kChannelTag,
    kChannelOverlay,
    kChannelLetterbox,
    kChannelFade,
    kChannelFreeze,
    kChannelLensFlare,
    kChannelColour,
    kChannelGradFilter,
    kChannelAnchorFreeze,
    kChannelSmoke,
    kChannelAssembly,
    kChannelShakeData,
};

enum ElementType : uint32_t {
    kTypeSigned = 0,
    kTypeUnsigned = 1,
    kTypeTag = 2,
    kTypeQuantised = 3,
    kTypeFloat = 4,
};

// A 32-bit element value: a float for the quantised and float types, an
// integer for the others.
union ElementWord {
    float f;
    int32_t i;
    uint32_t u;
};

// What the authoring tool shows; the engine carries it and never reads it.
struct ElementDisplay {
    uint32_t group;
    uint32_t colour;
    uint32_t colourAlt;
    float floats[3];
    uint32_t freeValue; // 1 for an open number rather than a range
    const char* const* options;
    uint32_t optionCount;
    uint8_t flagA;
    uint8_t flagB;
};

struct ICEElementDesc {
    // From the small-block allocator, under the engine's name for it.
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICEElementDesc"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICEElementDesc");
    }

    const char* key;
    const char* label;
    uint32_t channel;
    uint32_t perKey; // 1: one step value per key; 0: a curve over value slots
    uint32_t type;
    uint32_t bits;
    ElementWord defaultValue;
    ElementWord minimum;
    ElementWord maximum;
    uint32_t shapeElement;   // per-key element choosing cubic (non-zero) or linear
    uint32_t tangentElement; // curve element scaling the tangents
    ElementDisplay display;
    // Derived for quantised floats when the channel table is built.
    float codeAbove = 0.0f;
    float rangeAbove = 0.0f;
    float codeOfDefault = 0.0f;
    float rangeBelow = 0.0f;
};

class ICEElementManager {
public:
    ICEElementManager();
    ~ICEElementManager();
    ICEElementManager(const ICEElementManager&) = delete;
    ICEElementManager& operator=(const ICEElementManager&) = delete;

    uint32_t GetNumElements() const { return mNumElements; }
    uint32_t GetNumPerKeyElements() const { return mNumPerKey; }
    uint32_t GetNumCurveElements() const { return mNumCurves; }
    ICEElementDesc* GetDesc(uint32_t element) { return element < kNumElements ? mDescs[element] : nullptr; }

private:
    uint32_t mNumElements = 0;
    uint32_t mNumPerKey = 0;
    uint32_t mNumCurves = 0;
    ICEElementDesc* mDescs[kNumElements] = {};
};

// The process's element manager, built during static initialisation.
ICEElementManager& Elements();
const ICEElementDesc& Desc(uint32_t element);

struct ICEChannel {
    const char* name;
    uint32_t numCurves;
    uint32_t numPerKey;
    uint16_t curves[kNumCurveElements];
    uint16_t perKey[kNumPerKeyElements];
};

// Names the channels, prepares every quantiser and fills the channels'
// element lists. Built once; later calls do nothing.
void BuildChannelTable();
const ICEChannel& GetChannel(uint32_t channel);

// The minimum (which 0), maximum (1) or default (2) of an element as a
// float; 0 for any other selector.
float ElementRange(uint32_t element, uint32_t which);

// The quantiser of a quantised float (the channel table must be built).
uint32_t EncodeQuantised(const ICEElementDesc& desc, float value);
float DecodeQuantised(const ICEElementDesc& desc, uint32_t code);
// Rounding used by the engine: the floor, plus one when the fraction is at
// least one half.
float RoundHalfUp(float x);

// Value `index` of an element inside its packed data, by the element's type;
// writing leaves the neighbouring values' bits unchanged.
ElementWord ReadValue(uint32_t element, const void* data, uint32_t index);
void WriteValue(uint32_t element, void* data, uint32_t index, ElementWord value);

} // namespace ICE
