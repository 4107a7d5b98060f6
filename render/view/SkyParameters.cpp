/*
 * Builds the block of sky values from five attribute collections, choosing and weighting them by
 * the sun's height. Create binds the collections, and UpdateSun has to run before Update, because
 * Update takes the height from the stored sun direction. One instance is owned through gSky, while
 * readers get a separate non-owning pointer that CreateSkyParameters publishes and
 * ReleaseSkyParameters withdraws. UpdateSkySun and UpdateSkyParameters act on the owned instance
 * and do nothing while there is none.
 */
#include "render/view/SkyParameters.h"

#include "render/handoff/ViewSetUp.h"
#include "render/lighting/LightContext.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace render {
namespace {

constexpr float kDefaults[SkyParameters::kBlockSize] = {
    0.61f, 0.49f, 0.23f, 1.0f,   // 0-3
    0.14f, 0.16f, 0.22f, 0.3f,   // 4-7
    0.58f, 0.53f, 0.42f, 1.0f,   // 8-11
    0.4f,  0.4f,  0.45f, 1.0f,   // 12-15
    1.0f,  2.5f,  0.0f,  0.0f,   // 16-19
    0.27f, 0.46f, 0.96f, 1.0f,   // 20-23
    0.19f, 0.25f, 0.38f, 1.0f,   // 24-27
    2.0f,  0.0f,  8.0f,  -0.16f, // 28-31
    4.0f,                        // 32
};
constexpr float kFarDistance = 100000.0f;
constexpr float kSettledEntry7 = 0.3f;

// Block entry ← layout word.
struct WordSource {
    uint8_t entry;
    uint8_t word;
};
// Words are four-byte indexes into the layout: the highest, 24, reads bytes 96 to 99, the last of
// kLayoutSize. Entries fed neither from here nor by a keyed attribute, such as 3 and 12-15, keep
// their defaults.
constexpr WordSource kWords[] = {{0, 12}, {1, 13}, {2, 14},  {4, 16},  {5, 17},  {6, 18},
                                 {8, 0},  {9, 1},  {10, 2},  {16, 24}, {17, 23}, {24, 4},
                                 {25, 5}, {26, 6}, {28, 20}, {29, 21}, {32, 22}};
// Block entries ← keyed attributes (a vector for 20-22).
constexpr uint32_t kVectorKey = 0x1D76EA96u;
constexpr uint32_t kEntry30Key = 0x00756239u;
constexpr uint32_t kEntry31Key = 0x2EF8A8BFu;

float LayoutWord(const SkyParameters::Instance& instance, int word) {
    float value;
    std::memcpy(&value, instance.GetLayoutBytes() + word * 4, 4);
    return value;
}

// Element `component` of a keyed attribute's value, 0 when it is absent.
float Component(const void* attribute, int component) {
    if (!attribute) return 0.0f;
    float value;
    std::memcpy(&value, static_cast<const uint8_t*>(attribute) + component * 4, 4);
    return value;
}

float Keyed(const SkyParameters::Instance& instance, uint32_t key) {
    return Component(instance.GetAttributePointer(key, 0), 0);
}

std::unique_ptr<SkyParameters> gSky;

} // namespace

// x is not clamped, so a value outside 0 to 1 extrapolates. A keyed attribute missing from one
// collection blends with 0: from 0.4, nothing in `to` and x 0.25 give 0.3.
void SkyParameters::Blend(float* block, const Instance& to, const Instance& from, float x) const {
    auto mix = [x](float t, float f) { return f + x * (t - f); };
    for (const WordSource& w : kWords)
        block[w.entry] = mix(LayoutWord(to, w.word), LayoutWord(from, w.word));
    const void* toVector = to.GetAttributePointer(kVectorKey, 0);
    const void* fromVector = from.GetAttributePointer(kVectorKey, 0);
    for (int i = 0; i < 3; ++i)
        block[20 + i] = mix(Component(toVector, i), Component(fromVector, i));
    block[30] = mix(Keyed(to, kEntry30Key), Keyed(from, kEntry30Key));
    block[31] = mix(Keyed(to, kEntry31Key), Keyed(from, kEntry31Key));
}

void SkyParameters::Create() {
    for (int i = 0; i < 5; ++i)
        collections_[i].BindKey(kCollections[i]);
    std::copy(kDefaults, kDefaults + kBlockSize, block_);
    // Update needs the bound collections, the sun direction and defaults for the entries Blend
    // leaves alone, so those steps come first.
    UpdateSun();
    Update(0.1f);
}

void SkyParameters::UpdateSun() {
    const TimeOfDayLighting* lighting = GetTimeOfDayLighting();
    std::copy(lighting->sunDirection, lighting->sunDirection + 4, sunDirection_);
    std::copy(lighting->secondDirection, lighting->secondDirection + 4, secondDirection_);
    for (int i = 0; i < 3; ++i) {
        sunFar_[i] = sunDirection_[i] * kFarDistance;
        secondFar_[i] = secondDirection_[i] * kFarDistance;
    }
    sunFar_[3] = secondFar_[3] = 1.0f;
}

void SkyParameters::Update(float x) {
    const Instance& a = collections_[0];
    const Instance& b = collections_[1];
    const Instance& c = collections_[2];
    const Instance& d = collections_[3];
    const Instance& e = collections_[4];
    const float s = sunDirection_[2];
    // A height of 0.3 gives (0.3 - 0.5) * -4 = 0.8.
    const float t = (std::clamp(s, 0.25f, 0.5f) - 0.5f) * -4.0f; // 1 with the sun low, 0 high
    // A height of -0.1 gives 0.4.
    const float n = std::clamp(s, -0.25f, 0.0f) / -0.25f;        // 0 above the horizon, 1 at -0.25
    blendFactor_ = x;
    if (n > 0.0f) {
        // Below the horizon the depth alone moves the block from b to e; x plays no part and the
        // stored factor becomes 0.
        Blend(block_, e, b, n);
        blendFactor_ = 0.0f;
    } else {
        float p[kBlockSize], q[kBlockSize];
        // Both scratch blocks start from the current one, so entries Blend does not write are
        // equal in p and q and pass through the final mix unchanged.
        std::copy(block_, block_ + kBlockSize, p);
        std::copy(block_, block_ + kBlockSize, q);
        Blend(p, d, b, x);
        Blend(q, c, a, x);
        // Low sun (t = 1) takes the b-to-d blend, high sun (t = 0) the a-to-c blend.
        for (int i = 0; i < kBlockSize; ++i)
            block_[i] = q[i] + t * (p[i] - q[i]);
    }
    block_[7] = kSettledEntry7;
}

void CreateSkyParameters() {
    // A repeated call keeps the same object, so pointers already handed out stay valid.
    if (!gSky) gSky = std::make_unique<SkyParameters>();
    gSky->Create();
    SetSkyParameters(gSky.get());
}

void ReleaseSkyParameters() {
    // Cleared before the object is destroyed, so readers are not left with a dangling pointer; a
    // different set published through SetSkyParameters stays in place.
    if (GetSkyParameters() == gSky.get()) SetSkyParameters(nullptr);
    gSky.reset();
}

namespace {
const SkyParameters* gCurrent = nullptr;
} // namespace

const SkyParameters* GetSkyParameters() {
    return gCurrent;
}

void UpdateSkySun() {
    if (gSky) gSky->UpdateSun();
}

void UpdateSkyParameters(float blend) {
    if (gSky) gSky->Update(blend);
}

void SetSkyParameters(const SkyParameters* parameters) {
    gCurrent = parameters;
}

} // namespace render
