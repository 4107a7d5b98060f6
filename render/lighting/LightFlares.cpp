/*
 * Collects the flares of a frame and draws them as camera-facing sprites in each view.
 * UpdateFlareTimers loads pending element data, advances the blink channels and empties the
 * instance list, so it has to run before the frame's flares are added with eAddFlareInstance.
 * eDrawFlaresForView then filters the list by type, blink state and view mask and hands each
 * survivor to eDrawFlare, which mirrors, culls and fades it and emits one sprite per element of
 * its type. The list has a fixed size, and its records are written during drawing too, since
 * reflection heights are cached in them.
 */
#include "render/lighting/LightFlares.h"

#include "render/lighting/Sun.h"

#include "attrib/Database.h"
#include "core/Hash.h"
#include "core/Timer.h"
#include "render/device/RenderServices.h"
#include "render/frame/Flares.h"
#include "render/handoff/RenderPlatform.h"
#include "render/resources/Views.h"
#include "render/view/ViewPlatform.h"
#include "render/world/ViewOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace render {
namespace {

constexpr uint32_t kTextureHashes[5] = {0x8868656Fu, 0x88D8E8A2u, 0x3394FE62u, 0xB959C377u, 0x3055B5B9u};
// Seconds a channel holds its state before it flips, so a full on-off cycle takes about twice as
// long.
constexpr float kBlinkPeriods[4] = {0.5f, 0.4f, 0.45f, 0.33f};
// The view-space depth at which a flare element has its own size.
constexpr float kDepthScale = 360.0f;
// The camera value of the reflected flares' sphere (8.8 x value + 1.2).
constexpr float kReflectionCameraValue = 1.0f;

struct Instance {
    FlareRecord record;
    // Bit n admits the instance to the view with id n.
    uint32_t viewMask;
};

FlareElement gElements[kFlareElements];
Instance gInstances[kMaxFlareInstances];
int gInstanceCount = 0;
// Counts the instances refused since the last timer update.
uint32_t gOverflow = 0;
// One bit per flare type noted since the last timer update.
uint32_t gSeenTypes = 0;
float gTimers[4] = {};
uint32_t gChannels[4] = {};
bool gEnabled = true;
bool gType23 = false;
bool gHalfSize = false;
FlareGroundQuery gGroundQuery = nullptr;
uint32_t gLastTicks = 0;
// False until the first timer update; gLastTicks means nothing before that.
bool gTicking = false;
bool gReloadElements = true;

void ClearInstance(FlareRecord& r) {
    r = FlareRecord{};
    // A flare points straight down unless its owner sets a direction. The unknown height makes the
    // first reflection view ask for the ground.
    r.direction[2] = -1.0f;
    r.reflectionHeight = kFlareHeightUnknown;
}

// Row vectors, with the translation in row 3; a null matrix is the identity. With a matrix, in and
// out must be different arrays, because out is written while in is still being read.
void Transform(const Matrix4* m, const float in[3], float out[3]) {
    if (m == nullptr) {
        std::memcpy(out, in, 3 * sizeof(float));
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = in[0] * m->m[0][k] + in[1] * m->m[1][k] + in[2] * m->m[2][k] + m->m[3][k];
}

// As Transform but without the translation, for directions. Any scale in the matrix stays in the
// result.
void Rotate(const Matrix4* m, const float in[3], float out[3]) {
    if (m == nullptr) {
        std::memcpy(out, in, 3 * sizeof(float));
        return;
    }
    for (int k = 0; k < 3; ++k)
        out[k] = in[0] * m->m[0][k] + in[1] * m->m[1][k] + in[2] * m->m[2][k];
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Normalise(float v[3]) {
    const float l = std::sqrt(Dot(v, v));
    if (l > 0.0f)
        for (int k = 0; k < 3; ++k)
            v[k] /= l;
}

bool IsDirectional(int type) {
    return type == 14 || type == 15 || type == 16 || (type >= 22 && type <= 28) || type == 30;
}

// Tests the box around the sphere, so a sphere just outside a corner of the view may still count
// as visible.
bool SphereVisible(const eView& view, const float p[3], float r) {
    const float lo[3] = {p[0] - r, p[1] - r, p[2] - r}, hi[3] = {p[0] + r, p[1] + r, p[2] + r};
    return view.GetVisibleState(lo, hi, nullptr) != 0;
}

uint8_t Byte(float v) {
    // The negated test also sends NaN to 0. The upper limit is checked before the conversion
    // because a float too large for int has no defined result.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : uint8_t(int(v));
}

} // namespace

uint32_t FlareElementCollectionKey(int element) {
    char name[32];
    std::snprintf(name, sizeof name, "flare_element_%02d", element);
    return Attrib::StringToKey(name);
}

uint32_t FlareTextureHash(int index) {
    return index >= 0 && index < 5 ? kTextureHashes[index] : kTextureHashes[0];
}

void eInitFlares() {
    for (Instance& i : gInstances) {
        ClearInstance(i.record);
        i.viewMask = 0;
    }
    gInstanceCount = 0;
    eLoadFlareElements();
}

void RequestFlareElementReload() {
    gReloadElements = true;
}

void eLoadFlareElements() {
    // The request stays pending while the class is absent, so the next UpdateFlareTimers tries
    // again.
    if (Attrib::Database::Get().GetClass(kFlareElementClass) == nullptr) return;
    gReloadElements = false;
    for (int n = 0; n < kFlareElements; ++n) {
        const Attrib::Collection* c =
            Attrib::FindCollection(kFlareElementClass, FlareElementCollectionKey(n));
        // Ten floats and a texture index make 44 bytes; a shorter layout would be read past its
        // end.
        if (c == nullptr || c->GetLayout() == nullptr || c->GetClass() == nullptr ||
            c->GetClass()->GetLayoutSize() < 44)
            continue;
        float f[10];
        int32_t texture;
        std::memcpy(f, c->GetLayout(), sizeof f);
        std::memcpy(&texture, static_cast<const uint8_t*>(c->GetLayout()) + 40, 4);
        // One bad number or texture index rejects the whole element, which then keeps its earlier
        // values.
        bool usable = texture >= 0 && texture <= 4;
        for (float v : f)
            usable = usable && std::isfinite(v);
        if (!usable) continue;
        FlareElement& e = gElements[n];
        e.red = f[0] * 255.0f, e.green = f[1] * 255.0f, e.blue = f[2] * 255.0f, e.alpha = f[3] * 255.0f;
        e.cameraOffset = f[4];
        e.facingExponent = f[5];
        e.size0 = f[6];
        e.depthMin = f[7];
        e.size1 = f[8];
        e.depthMax = f[9];
        e.texture = texture;
    }
}

FlareElement& eGetFlareElement(int index) {
    return gElements[index >= 0 && index < kFlareElements ? index : 0];
}

// Yields a run of consecutive elements: type 0 gives 0 and 1, type 5 gives 6, type 12 gives 11. An
// unknown type has a count of 0 and so draws nothing.
void FlareTypeElements(int type, int& first, int& count) {
    // Types 0, 8 and 9 use elements 0 and 1; 1 to 7 use 2 to 8; 10 to 13 use
    // 9 to 12; 14 to 31 use 14 to 31 (element 13 is unused).
    count = 1;
    if (type == 0 || type == 8 || type == 9) {
        first = 0, count = 2;
    } else if (type >= 1 && type <= 7) {
        first = type + 1;
    } else if (type >= 10 && type <= 13) {
        first = type - 1;
    } else if (type >= 14 && type <= 31) {
        first = type;
    } else {
        first = 0, count = 0;
    }
}

// Returns a cleared record inside the fixed array for the caller to fill, or null when the array
// is full. The slot is reused once the list has been emptied, so the pointer must not be kept
// beyond the frame.
FlareRecord* eAddFlareInstance(uint32_t viewMask) {
    if (gInstanceCount >= kMaxFlareInstances) {
        ++gOverflow;
        return nullptr;
    }
    Instance& i = gInstances[gInstanceCount++];
    ClearInstance(i.record);
    i.viewMask = viewMask;
    return &i.record;
}

void eRemoveLastFlareInstance() {
    if (gInstanceCount > 0) --gInstanceCount;
}

int FlareInstanceCount() {
    return gInstanceCount;
}

// Both pointers lead into the live list, so a caller can change the record and its view mask in
// place.
FlareRecord* FlareInstance(int n, uint32_t** viewMask) {
    if (n < 0 || n >= gInstanceCount) return nullptr;
    if (viewMask != nullptr) *viewMask = &gInstances[n].viewMask;
    return &gInstances[n].record;
}

// Only answers the question; eDrawFlaresForView itself checks the enabled switch but not this list
// of views.
bool FlaresDrawnForView(int id) {
    return gEnabled && (id == 1 || id == 2 || id == 3 || id == 5 || id == 6 || (id >= 41 && id <= 46));
}

uint32_t FlareInstanceOverflow() {
    return gOverflow;
}

int eNoteFlareType(int type) {
    if (type < 0 || type >= kFlareTypes) return 0;
    // The type is recorded before the question is answered, and the answer depends on call order:
    // type 1 noted first returns 0, and type 5 noted after it returns 1.
    gSeenTypes |= 1u << type;
    const auto seen = [](int t) { return (gSeenTypes >> t) & 1u ? 1 : 0; };
    switch (type) {
    case 1:
        return seen(5);
    case 2:
        return seen(6);
    case 5:
    case 6:
        return seen(1);
    default:
        return 0;
    }
}

void eUpdateFlareTimers(float seconds) {
    for (int c = 0; c < 4; ++c) {
        gTimers[c] += seconds;
        // The timer restarts from zero and drops the excess, so a long frame flips a channel once
        // at most. With steps of 0.2 s the 0.5 s channel flips at the third step.
        if (gTimers[c] > kBlinkPeriods[c]) {
            gTimers[c] = 0.0f;
            gChannels[c] = ~gChannels[c];
        }
    }
    // The timer step also starts a new frame: the instances of the last one are gone from here on.
    gInstanceCount = 0;
    gOverflow = 0;
    gSeenTypes = 0;
}

bool FlareBlinkChannel(int channel) {
    // The mask maps a number outside 0 to 3, negative ones included, onto one of the four
    // channels.
    return gChannels[channel & 3] != 0;
}

void SetFlaresEnabled(bool on) {
    gEnabled = on;
}

void SetFlareType23Switch(bool on) {
    gType23 = on;
}

void SetFlareHalfSizeSwitch(bool on) {
    gHalfSize = on;
}

void SetFlareGroundQuery(FlareGroundQuery query) {
    gGroundQuery = query;
}

void eDrawFlaresForView(const eView& view) {
    if (!gEnabled) return;
    const int id = view.id;
    const bool glow = id == 7 || id == 8;
    for (int n = 0; n < gInstanceCount; ++n) {
        Instance& i = gInstances[n];
        const int type = i.record.type;
        if (type == 18 && !FlareBlinkChannel(0)) continue;
        // The whole part of the x position picks the channel, so flares at different places blink
        // out of step while each fixed one keeps its rhythm. For x = -5.7: -5, remainder -1, plus
        // 4 gives channel 3. For x = 6.2 it is channel 2.
        if ((type == 17 || type == 29) &&
            !FlareBlinkChannel(int(std::fmod(std::trunc(i.record.position[0]), 4.0f) + 4.0f) & 3))
            continue;
        if (type == 19 && !FlareBlinkChannel(2)) continue;
        if (glow && (type == 14 || type == 15 || type == 17 || type == 18 || type == 19 || type == 29))
            continue;
        if (type == 23 && !gType23) continue;
        if (type == 15) continue;
        // Type 21 fades with the player view's overlay; without one it is full.
        const float intensity = type == 21 ? FadingFlareIntensity() : 1.0f;
        if (id < 0 || id >= 32 || ((i.viewMask >> id) & 1u) == 0) continue;
        // View 3 uses mode 1, with larger and brighter sprites but a shorter reach. Views 5 and 6
        // use mode 2, the reflection on the ground. The others use mode 0.
        if (id == 3 || (id >= 41 && id <= 46))
            eDrawFlare(view, i.record, nullptr, intensity, false, 1, nullptr, 1.0f);
        else if (id == 5 || id == 6)
            eDrawFlare(view, i.record, nullptr, intensity, false, 2, nullptr, 1.0f);
        else
            eDrawFlare(view, i.record, nullptr, 1.0f, false, 0, nullptr, 1.0f);
    }
}

void eDrawFlare(const eView& view, FlareRecord& flare, const Matrix4* matrix, float intensity, bool recompute,
                int mode, const float* reflectionHeight, float size) {
    const int id = view.id;
    float eye[3], forward[3];
    ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    float p[3];
    Transform(matrix, flare.position, p);
    // Kept from before the mirroring, since the reflection's size depends on the real height above
    // the ground.
    const float unmirroredZ = p[2];
    float ground = flare.reflectionHeight;

    // 1. The reflection views see the flare mirrored about the ground.
    if (id == 5 || id == 6) {
        if (reflectionHeight != nullptr) {
            // With a given height, a flare more than 10 units below the eye has no reflection.
            // Otherwise it is mirrored: at height 8 over a surface at 5 it moves to 2.
            if (p[2] < eye[2] - 10.0f) return;
            ground = *reflectionHeight;
            p[2] = 2.0f * ground - p[2];
        } else {
            // The ground is queried once per record and the answer cached. A failed query is
            // stored as kFlareNoGround, which keeps it from being repeated in each reflection
            // view.
            if (flare.reflectionHeight == kFlareHeightUnknown || recompute) {
                float h = 0.0f;
                flare.reflectionHeight =
                    gGroundQuery != nullptr && gGroundQuery(p, &h) && std::isfinite(h) ? h : kFlareNoGround;
            }
            ground = flare.reflectionHeight;
            if (ground != kFlareNoGround) p[2] = 2.0f * ground - p[2];
        }
    }

    // 2. Visibility.
    const float reflectionRadius = 8.8f * kReflectionCameraValue + 1.2f;
    if (mode == 2) {
        // A reflection needs a known ground; without one nothing is drawn in this mode.
        if (ground == kFlareHeightUnknown || ground == kFlareNoGround) return;
        if (!SphereVisible(view, p, reflectionRadius)) return;
    } else if (mode == 1) {
        if (!SphereVisible(view, p, 2.0f)) return;
    } else if (view.IsPointInside(p) == 0) {
        return;
    }

    // 3. Directional flares only glow toward the player camera they face.
    const int type = flare.type;
    if (IsDirectional(type)) {
        if (id != 1 && id != 2) return;
        float to[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
        Normalise(to);
        const float c = Dot(forward, to);
        // About 16 degrees off the camera's forward axis at most. The intensity passed in is
        // replaced by a ramp: for a unit forward vector 0.96 gives 0, 0.98 gives 0.5 and 1 gives
        // 1.
        if (!(c >= 0.96f)) return;
        intensity = std::max(0.0f, Dot(forward, forward)) * (c - 0.96f) / 0.04f;
    }

    // 4. Distance fade.
    const float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    // A squared distance, and so are the limits: 30000 is about 173 units and 40000 is 200. In
    // mode 1 they are about 84 and 100. Halfway, at D = 35000, the fade is 0.5.
    const float D = Dot(d, d);
    float nearLimit = 30000.0f, farLimit = 40000.0f;
    if (mode == 1) {
        nearLimit = 7000.0f, farLimit = 10000.0f;
        intensity *= 1.5f;
        size *= 2.0f;
    }
    if (!(D <= farLimit)) return;
    const float fade = D <= nearLimit ? 1.0f : 1.0f - (D - nearLimit) / (farLimit - nearLimit);

    // 5. Facing and the sprites of the type's elements.
    float toEye[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
    Normalise(toEye);
    float dir[3];
    Rotate(matrix, flare.direction, dir);
    float f = Dot(toEye, dir);
    if ((flare.flags & kFlareTwoSided) != 0)
        f = std::fabs(f);
    else if (f < 0.0f)
        f = 0.0f;
    int first = 0, count = 0;
    FlareTypeElements(type, first, count);
    const eViewPlatform* platform = eViewPlatform::Get(id);
    // Without view data the depth stays at the reference value, which makes the size factor 1
    // before clamping.
    float depth = kDepthScale;
    if (platform != nullptr) {
        const Matrix4& v = platform->view;
        depth = p[0] * v.m[0][2] + p[1] * v.m[1][2] + p[2] * v.m[2][2] + v.m[3][2];
    }
    for (int k = 0; k < count; ++k) {
        const FlareElement& e = gElements[first + k];
        const uint32_t texture = mode == 2 ? kReflectionFlareTexture : FlareTextureHash(e.texture);
        float I = intensity;
        // Facing of 0.5 with an exponent of 2 leaves a quarter of the intensity. The cap at 1
        // applies only to flares with this flag.
        if ((flare.flags & kFlareFacingIntensity) != 0)
            I = std::min(1.0f, std::pow(f, e.facingExponent) * intensity);
        // Intensity 0 gives size0 and 1 gives size1; above 1 the size runs on past size1.
        float s = e.size0 + (e.size1 - e.size0) * I;
        if (!(s > 0.0f)) continue;
        const float offset = gHalfSize ? e.cameraOffset * 0.5f : e.cameraOffset;
        const float at[3] = {p[0] + toEye[0] * offset, p[1] + toEye[1] * offset, p[2] + toEye[2] * offset};
        // Sprites grow with depth, which offsets their shrinking on screen: a depth of 720 doubles
        // the size if depthMax allows it. The inner max keeps the upper bound from falling below
        // the lower one, which std::clamp requires.
        const float factor = std::clamp(depth / kDepthScale, e.depthMin, std::max(e.depthMin, e.depthMax));
        s *= factor * size;
        // Alpha is the top byte, then red, green and blue. The factor 2 lets a channel of 255
        // saturate at intensity 0.5. Distance fades the alpha only.
        const uint32_t colour = uint32_t(Byte(2.0f * I * e.alpha * fade)) << 24 |
                                uint32_t(Byte(2.0f * I * e.red)) << 16 |
                                uint32_t(Byte(2.0f * I * e.green)) << 8 | uint32_t(Byte(2.0f * I * e.blue));
        float half = s;
        if (mode == 2) {
            // The reflection is ten times the element's size, and half of that when the flare is
            // less than 4 units above the ground.
            half = s * reflectionRadius;
            if (unmirroredZ - ground < 4.0f) half *= 0.5f;
        }
        float rotation = 0.0f;
        // The sprite turns as the flare moves across the screen: at x = 320 of 640 the rotation is
        // 120. The minimum width of 1 avoids a division by zero, and a failed projection gives 0.
        if (mode == 0) {
            float screen[3];
            view.ProjectToScreen(screen, p);
            const float width = float(std::max(1, int(RenderPlatform::ScreenWidth())));
            const float r = screen[0] / width * 240.0f;
            rotation = std::isfinite(r) ? std::trunc(r) : 0.0f;
        }
        AddFlare(colour, at, half, half, texture, type, rotation);
    }
}

void UpdateFlareTimers() {
    const uint32_t now = RealTimeTicks;
    // 4000 ticks make a second, so 200 ticks are 0.05 s. The first call counts as no time, and
    // unsigned subtraction stays right when the counter wraps.
    const float seconds = gTicking ? float(now - gLastTicks) / 4000.0f : 0.0f;
    gLastTicks = now;
    gTicking = true;
    if (gReloadElements) eLoadFlareElements();
    eUpdateFlareTimers(seconds);
}

void ResetLightFlares() {
    for (FlareElement& e : gElements)
        e = FlareElement{};
    for (Instance& i : gInstances) {
        ClearInstance(i.record);
        i.viewMask = 0;
    }
    gInstanceCount = 0;
    gOverflow = 0;
    gSeenTypes = 0;
    for (int c = 0; c < 4; ++c)
        gTimers[c] = 0.0f, gChannels[c] = 0;
    gEnabled = true;
    gType23 = gHalfSize = false;
    gGroundQuery = nullptr;
    // The next timer update then takes zero seconds, so the old tick count can stay.
    gTicking = false;
    gReloadElements = true;
}

} // namespace render
