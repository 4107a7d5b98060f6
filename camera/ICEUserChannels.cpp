/*
 * Carries the current values of a cinematic take out to the view camera and the game's effects,
 * with one small handler class for each group of elements. Apply and Simulate read the take afresh
 * on each call, while Reset and End put outside state back. Lens, fade, letterbox and focus go to
 * the camera found through the current mover; the rest goes to the CinematicEffects service or to
 * CameraAI's anchor switch. Some handlers keep state between calls, such as the last tag or the
 * overlay shown, and rely on Restart or a take time of zero to forget part of it.
 */
#include "camera/ICEUserChannels.h"

#include "camera/Camera.h"
#include "camera/CameraDirector.h"
#include "camera/ICECameraMover.h"
#include "camera/ICESystem.h"
#include "camera/ice/ICEElements.h"
#include "core/Angle16.h"

#include <algorithm>
#include <cmath>

namespace ICE {

// The index is the value stored in a take's overlay element, so reordering the names changes what
// takes show. OverlayName's bound of 6 must change with the array.
const char* const kOverlayPackages[6] = {"<NONE>",  "FLASHERS.fng", "DOTS.fng",
                                         "DUX.fng", "WINGS.fng",    "Transition_01.fng"};

namespace {

CinematicEffects& Effects() {
    return CinematicEffectsService::Get();
}

// The current cinematic camera's view camera, or null.
Camera* ViewCamera() {
    // Looked up on each write because the mover can be detached or replaced; without a camera the
    // writers below do nothing.
    ICECameraMover* mover = System::GetMover();
    ICECamera* camera = mover != nullptr ? mover->GetCamera() : nullptr;
    return camera != nullptr ? camera->GetViewCamera() : nullptr;
}

void WriteFocus(const float (&v)[4]) {
    if (Camera* camera = ViewCamera())
        for (int i = 0; i < 4; ++i)
            camera->SetFocus(i, v[i]); // nothing while frozen
}

void ClearFocus() {
    const float zero[4] = {};
    WriteFocus(zero);
}

void WriteFade(float r, float g, float b, float amount) {
    if (Camera* camera = ViewCamera()) {
        camera->current.fade[0] = r;
        camera->current.fade[1] = g;
        camera->current.fade[2] = b;
        camera->current.fade[3] = amount;
    }
}

void WriteLetterbox(float size) {
    if (Camera* camera = ViewCamera()) camera->current.letterbox = size;
}

const char* OverlayName(int id) {
    return id >= 0 && id < 6 ? kOverlayPackages[id] : kOverlayPackages[0];
}

class ICEUserChannelLens final : public ICEChannelHandler {
public:
    void Apply(ICETake& take, float) override {
        Camera* camera = ViewCamera();
        if (camera == nullptr) return;
        // The aux length replaces the normal one while the override is set. A length of 5 is
        // treated as 10 by the clamp.
        const float length =
            take.ValueInt(kLensOverride) != 0 ? take.Value(kLensLengthAux) : take.Value(kLensLength);
        camera->SetFieldOfView(LensToFieldOfView(std::clamp(length, 10.0f, 500.0f)));
        camera->current.nearPlane = std::clamp(take.Value(kNearClip), 0.05f, 100.0f);
    }
};

class ICEUserChannelFade final : public ICEChannelHandler {
public:
    void Reset() override { WriteFade(0, 0, 0, 0); }
    void End() override { WriteFade(0, 0, 0, 0); }
    void Apply(ICETake& take, float) override {
        static const float kColours[5][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const int32_t colour = take.ValueInt(kFadeToColor);
        // An unknown colour returns before the write, so the camera keeps the fade it had.
        if (colour < 0 || colour > 4) return;
        const float amount = std::clamp(take.Value(kFade) * 0.01f, 0.0f, 1.0f);
        WriteFade(kColours[colour][0], kColours[colour][1], kColours[colour][2], amount);
    }
};

class ICEUserChannelLetterBox final : public ICEChannelHandler {
public:
    static constexpr float kFullSize = 0.125f;
    void Reset() override { WriteLetterbox(0.0f); }
    void End() override { WriteLetterbox(0.0f); }
    void Apply(ICETake& take, float) override {
        // The element is a percentage of the full size: 40 gives 0.125 * 0.4 = 0.05.
        WriteLetterbox(kFullSize * std::clamp(take.Value(kLetterbox) * 0.01f, 0.0f, 1.0f));
    }
};

// Fires the sequence events of the take's tag keys. mLastKey is the key reached so far and
// mLastTag the tag handled last, so keys passed over in one long step still fire in order.
class ICEUserChannelEvents final : public ICEChannelHandler {
public:
    // The engine never calls it.
    void Notify() override { Effects().StartSequence(); }
    void Restart() override { mLastKey = kNoKey; }
    void Simulate(ICETake& take, float) override {
        if (take.GetTime() <= 0.0f) {
            mLastKey = kNoKey;
            mLastTag = 0;
        }
        const uint16_t k = take.CurrentKey(kChannelTag);
        if (k == kNoKey) return;
        if (mLastKey == kNoKey) mLastKey = k;
        // The range includes the last key again: from key 2 to key 5 it visits 2, 3, 4 and 5, and
        // key 2 stays silent because its tag still equals mLastTag.
        Fire(take, mLastKey, k);
        mLastKey = k;
    }
    void End() override {
        if (ICETake* take = System::GetActiveTake()) {
            const uint16_t count = take->KeyCount(kChannelTag);
            const uint32_t from = mLastKey == kNoKey ? 0u : mLastKey;
            // Tags the take has not reached are fired now, so a camera that ends early still sends
            // them.
            if (count > 0) Fire(*take, from, count - 1u);
            // One past the last key, so a second End finds an empty range.
            mLastKey = count;
        }
        Effects().ClearCarRenderingFlag();
    }

private:
    void Fire(const ICETake& take, uint32_t from, uint32_t to) {
        for (uint32_t i = from; i <= to; ++i) {
            const uint32_t tag = uint32_t(take.ValueAtInt(kEventTag, i));
            // Tag 0 fires nothing but is remembered, so the tags 7, 7, 0, 7 fire 7 twice: at the
            // first key and again after the 0.
            if (tag != 0 && tag != mLastTag) Effects().FireSequenceEvent(tag);
            mLastTag = tag;
        }
    }

    uint16_t mLastKey = kNoKey;
    uint32_t mLastTag = 0;
};

// Shows one front-end overlay at a time. mShown holds the id in its low seven bits and, in the top
// bit, a removal still waiting for the package to load. mLastValue keeps a steady value from
// pushing the package again.
class ICEUserChannelOverlays final : public ICEChannelHandler {
public:
    static constexpr uint8_t kPendingRemoval = 0x80;
    static constexpr uint8_t kIdMask = 0x7F;
    void Reset() override { Hide(); }
    void End() override { Hide(); }
    void Restart() override { mLastValue = 0; }
    void Apply(ICETake& take, float) override {
        if (take.GetTime() <= 0.0f) mLastValue = 0;
        const int32_t v = take.ValueInt(kOverlay);
        if (v > 0 && v != mLastValue) {
            // Hide must come first: Show refuses to push while an overlay is up without the
            // pending bit.
            Hide();
            Show(v);
        } else if (v == 0) {
            // Repeated on each call while the value is 0, which carries out a removal that had to
            // wait for loading.
            Hide();
        }
        mLastValue = v;
    }

private:
    void Show(int32_t id) {
        if (id == 0) return;
        if ((mShown & kIdMask) != 0 && (mShown & kPendingRemoval) == 0) return;
        Effects().PostLoadingScreenOff();
        mShown = uint8_t(id & kIdMask);
        Effects().PushOverlay(OverlayName(mShown));
    }
    void Hide() {
        if ((mShown & kIdMask) == 0) return;
        const char* name = OverlayName(mShown & kIdMask);
        // A package is popped only once loaded. Until then the id stays with the pending bit, so 2
        // becomes 0x82 and a later Hide still knows what to pop.
        if (Effects().IsOverlayLoaded(name)) {
            Effects().PopOverlay(name);
            mShown = 0;
        } else {
            mShown |= kPendingRemoval;
        }
    }

    int32_t mLastValue = 0;
    uint8_t mShown = 0;
};

class ICEUserChannelFocus final : public ICEChannelHandler {
public:
    void Reset() override { ClearFocus(); }
    void End() override { ClearFocus(); }
    void Apply(ICETake& take, float) override {
        float v[4];
        ComputeFocus(take.Value(kLensLength), take.Value(kFocalDistance), take.Value(kAperture), v);
        WriteFocus(v);
    }
};

// Writes the same four focus values as ICEUserChannelFocus, but from explicit near and far limits.
// Without the override it leaves the camera's values as they are.
class ICEUserChannelRawFocus final : public ICEChannelHandler {
public:
    void Reset() override { ClearFocus(); }
    void End() override { ClearFocus(); }
    void Apply(ICETake& take, float) override {
        if (take.ValueInt(kRawfocusOverride) == 0) return;
        const float nearFocus = take.Value(kNearFocus), farFocus = take.Value(kFarFocus);
        float v[4] = {std::max((nearFocus + farFocus) * 0.5f, 0.0f), std::max(farFocus - nearFocus, 0.0f),
                      2.0f * take.Value(kBlurFalloff), 3.0f * take.Value(kBlurIntensity)};
        // Below full intensity the depth is stretched. Near 10, far 20 and blur intensity 0.5 give
        // centre 15, depth 10 and v[3] = 1.5, so the depth becomes 2 * 10 = 20. When near and far
        // coincide, the centre distance is stretched instead.
        if (v[3] < 3.0f) {
            // Next to no blur turns the focus off, which also keeps the division below away from
            // zero.
            if (v[3] <= 0.001f) {
                v[0] = v[1] = v[2] = v[3] = 0.0f;
            } else {
                v[1] = (3.0f / v[3]) * (v[1] > 0.001f ? v[1] : v[0]);
            }
        }
        WriteFocus(v);
    }
};

class ICEUserChannelFreezeBomb final : public ICEChannelHandler {
public:
    void TakeStarted() override { mRecord = Effects().GetFreezeRecord(); }
    void Restart() override {
        if (ICETake* take = System::GetActiveTake()) Simulate(*take, 0.0f);
    }
    void End() override {
        if (mRecord.IsBound()) mRecord.Set(0, 0);
        mRecord = CinematicFreezeRecord{};
        Effects().SetFreezeFrameFlag(false);
    }
    void Simulate(ICETake& take, float) override {
        // Fetched again each step because the record points into the scene's own fields and is
        // unbound without a scene. Set does not check its pointers, hence the test.
        mRecord = Effects().GetFreezeRecord();
        if (!mRecord.IsBound()) return;
        if (take.ValueInt(kFreezeActive) == 0) {
            mRecord.Set(0, 0);
            Effects().SetFreezeFrameFlag(false);
            return;
        }
        int32_t frame = take.ValueInt(kFreezeFrame);
        const uint16_t key = take.CurrentKey(kChannelFreeze);
        // Frame 0 asks for the key's own start: a key at 0.25 of a take lasting 10 gives 10 * 0.25
        // * 30 = 75.
        if (frame == 0 && key != kNoKey) {
            // Computed once: the key's start, written back into the take.
            frame = int32_t(take.MainTakeDuration() * take.KeyTime(kChannelFreeze, key) * 30.0f);
            ElementWord w;
            w.i = frame;
            take.WriteValueAt(kFreezeFrame, key, w);
        }
        mRecord.Set(frame, 1);
        Effects().SetFreezeFrameFlag(true);
    }

private:
    CinematicFreezeRecord mRecord;
};

// An angle in degrees wrapped to a whole 16-bit step.
float WholeStep(float degrees) {
    // 450 degrees gives 81920 units, which wraps to 16384 and comes back as 90. The step through a
    // 64-bit integer matters because converting an out-of-range float straight to a narrow integer
    // is undefined.
    const float units = std::trunc(degrees * 65536.0f) / 360.0f;
    const Angle16 a = std::isfinite(units) ? Angle16(int64_t(units)) : Angle16(0);
    return float(a) * 360.0f / 65536.0f;
}

class ICEUserChannelLensFlare final : public ICEChannelHandler {
public:
    void End() override { Effects().ClearLensFlare(); }
    void Apply(ICETake& take, float) override {
        if (take.ValueInt(kLensflareOverride) == 0) {
            Effects().ClearLensFlare();
            return;
        }
        Effects().SetLensFlare(take.Value(kLensflareBlend), take.Value(kLensflareScale),
                               WholeStep(take.Value(kLensflareLat)), take.Value(kLensflareSunv),
                               WholeStep(take.Value(kLensflareFlarev)));
    }
};

// The colour elements are carried in the takes but not applied.
class ICEUserChannelColour final : public ICEChannelHandler {};

class ICEUserChannelGradFilter final : public ICEChannelHandler {
public:
    void End() override { Clear(); }
    void Apply(ICETake& take, float) override {
        if (take.ValueInt(kGradOverride) == 0) {
            Clear();
            return;
        }
        float start[3], end[3];
        Wheel(take.Value(kGradStartCx), take.Value(kGradStartCy), take.Value(kGradStartCz), start);
        Wheel(take.Value(kGradEndCx), take.Value(kGradEndCy), take.Value(kGradEndCz), end);
        const float v[11] = {take.Value(kGradRadiusX),
                             take.Value(kGradRadiusY),
                             take.Value(kGradIntensity),
                             take.Value(kGradPosX),
                             take.Value(kGradPosY),
                             start[0],
                             start[1],
                             start[2],
                             end[0],
                             end[1],
                             end[2]};
        Effects().SetGradientFilter(v);
    }

private:
    static void Clear() {
        const float zero[11] = {};
        Effects().SetGradientFilter(zero);
    }
    // A point on the colour wheel (hue measured from the y axis) and a value.
    static void Wheel(float x, float y, float z, float (&rgb)[3]) {
        const float hue = float(ATan2Angle16(y, x)) / 65536.0f;
        // Saturation is the distance from the wheel's centre, capped at the rim: (0.3, 0.4) gives
        // 0.5 and (3, 4) gives 1.
        HsvToRgb(hue, std::min(std::sqrt(x * x + y * y), 1.0f), z, rgb);
    }
};

class ICEUserChannelAnchorFreeze final : public ICEChannelHandler {
public:
    // The switch lives in CameraAI and outlasts this handler, so destruction clears it as well as
    // End.
    ~ICEUserChannelAnchorFreeze() override { CameraAI::SetIceAnchorFrozen(false); }
    void End() override { CameraAI::SetIceAnchorFrozen(false); }
    void Simulate(ICETake& take, float) override {
        CameraAI::SetIceAnchorFrozen(take.ValueInt(kAnchorFreezeActive) != 0);
    }
};

class ICEUserChannelSmoke final : public ICEChannelHandler {
public:
    // Must run before Simulate and End, which write these saved switches back; otherwise they
    // would write the defaults of CarSmokeSwitches.
    void Reset() override { mSaved = Effects().GetSmoke(); }
    void End() override { Effects().SetSmoke(mSaved); }
    void Simulate(ICETake& take, float) override {
        if (take.ValueInt(kSmokeActive) == 0) {
            Effects().SetSmoke(mSaved);
            return;
        }
        CarSmokeSwitches s;
        const uint8_t on = take.ValueInt(kSmokeEmitter) != 0 ? 1 : 0;
        s.heat = on != 0 ? uint8_t(take.ValueInt(kSmokeHeat)) : 0;
        s.emitters[0] = s.emitters[1] = s.emitters[2] = on;
        s.limit = take.ValueInt(kSmokeLimit);
        Effects().SetSmoke(s);
        if (take.ValueInt(kSmokeKill) != 0) Effects().KillNonPersistentEmitters();
    }

private:
    CarSmokeSwitches mSaved;
};

} // namespace

// Works in millimetres and returns metres: the hyperfocal distance h gives the near and far limits
// of sharpness, and these give the centre and depth. Lens 50, distance 5 and index 12 give n = 4,
// h of about 20883 and limits of about 4040 and 6558, so the centre is 5.30, the depth 2.52 and
// the blur scale 1.13.
void ComputeFocus(float f, float focusDistance, float a, float (&out)[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    // The negated range test also catches NaN, leaving the four zeros that mean no depth of field.
    if (!(a >= 0.0f && a < 37.0f)) return;
    const int k = std::min(int(std::floor(a + 0.5f)), 36);
    const float n = std::pow(2.0f, float(k) / 6.0f);
    const float h = f + f * f / (n * 0.03f);
    // Kept at least one millimetre beyond the lens length, so s - f below stays positive.
    const float s = std::max(focusDistance * 1000.0f, f + 1.0f);
    const float nearLimit = s * (h - f) / (h + s - 2.0f * f);
    // Focused at or beyond h, sharpness has no far end and the formula would divide by zero or go
    // negative, so a very large limit is used.
    float farLimit = h - s > 0.00000001f ? s * (h - f) / (h - s) : 100000000.0f;
    if (nearLimit > farLimit) farLimit = nearLimit + 1.0f;
    out[0] = std::max((nearLimit + farLimit) * 0.5f / 1000.0f, 0.0f);
    out[1] = std::max((farLimit - nearLimit) / 1000.0f, 0.0f);
    out[2] = 1.0f + (f / (s - f)) * (f / n);
    out[3] = 3.0f;
}

// Hue 0.25 with s and v at 1 gives h6 = 1.5, sector 1 and f = 0.5, so the colour is (0.5, 1, 0).
void HsvToRgb(float hue, float s, float v, float (&rgb)[3]) {
    const float h6 = hue * 6.0f;
    int sector = int(std::floor(h6));
    const float f = h6 - float(sector);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    if (sector < 0 || sector > 5) sector = 0; // 6 is 0 again
    const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    rgb[0] = table[sector][0];
    rgb[1] = table[sector][1];
    rgb[2] = table[sector][2];
}

// Call after System::Startup, so the engine's handlers come first. The system owns the handlers
// and deletes them in Shutdown. Keep raw focus after focus, since both write the same camera
// values.
void AddUserChannelHandlers() {
    System::AddChannelHandler(new ICEUserChannelLens());
    System::AddChannelHandler(new ICEUserChannelFade());
    System::AddChannelHandler(new ICEUserChannelLetterBox());
    System::AddChannelHandler(new ICEUserChannelEvents());
    System::AddChannelHandler(new ICEUserChannelOverlays());
    System::AddChannelHandler(new ICEUserChannelFocus());
    System::AddChannelHandler(new ICEUserChannelRawFocus());
    System::AddChannelHandler(new ICEUserChannelFreezeBomb());
    System::AddChannelHandler(new ICEUserChannelLensFlare());
    System::AddChannelHandler(new ICEUserChannelColour());
    System::AddChannelHandler(new ICEUserChannelGradFilter());
    System::AddChannelHandler(new ICEUserChannelAnchorFreeze());
    System::AddChannelHandler(new ICEUserChannelSmoke());
}

} // namespace ICE
