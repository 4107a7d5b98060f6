/*
 * Creates, notifies and frees the voice records that effect objects use to drive sound-module
 * instances, and turns mixer outputs and car state into the integers written there. An owner
 * creates its voice, rewrites the words through Word(k) and notifies it, then releases it when
 * done. The value helpers keep no state between calls, and those that take a car or wheel pointer
 * answer 0 when it is null.
 */
#include "audio/game/effects/EffectVoices.h"

#include "audio/game/QZXSound.h"
#include "audio/game/SndBase.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/WheelControllers.h"
#include "gameplay/AttribRead.h"

#include <cmath>
#include <cstring>

// The initial array must hold at least wordCount words; its element 0 becomes Word(1).
EffectVoice* CreateEffectVoice(SoundHandleId cls, const SndBase* node, int wordCount, const int32_t* initial,
                               const char* label) {
    // A label that is given wins over the node. An empty one sets nothing, and the node is then
    // ignored too.
    if (label != nullptr) {
        if (label[0] != '\0') QZXSound::SetAllocLabel(label);
    } else if (node != nullptr) {
        QZXSound::LabelAllocFor(node);
    }
    // One block holds the instance pointer with the words right behind it: with 8-byte pointers,
    // 24 words take 8 + 96 = 104 bytes.
    const uint32_t size = uint32_t(sizeof(VriskInstance*)) + 4u * uint32_t(wordCount);
    auto* voice = static_cast<EffectVoice*>(Vrisk::Alloc(size));
    if (voice == nullptr) return nullptr;
    voice->instance = nullptr;
    std::memcpy(voice->Words(), initial, 4u * uint32_t(wordCount));
    VriskInstance* instance = nullptr;
    // A failed creation still yields a record, with a null instance: notifying it does nothing,
    // its count reads 0, and releasing it just frees the memory.
    if (CreateSoundInstance(cls, voice->Words(), &instance) < 0) instance = nullptr;
    voice->instance = instance;
    return voice;
}

void NotifyEffectVoice(EffectVoice* voice) {
    if (voice == nullptr || voice->instance == nullptr) return;
    Vrisk::Instance::Notify(voice->instance, voice->Words());
}

// The instance goes first, because its pointer is lost with the record. Nulling the owner's
// pointer makes a second call do nothing.
void ReleaseEffectVoice(EffectVoice*& voice) {
    if (voice == nullptr) return;
    if (voice->instance != nullptr) Vrisk::Instance::Release(voice->instance);
    Vrisk::Free(voice);
    voice = nullptr;
}

int32_t EffectVoiceRefCount(const EffectVoice* voice) {
    if (voice == nullptr || voice->instance == nullptr) return 0;
    int32_t count = 0;
    Vrisk::Instance::GetRefCount(voice->instance, &count);
    return count;
}

// The mask wraps instead of limiting: 0x8000 reads as 0, not as 0x7FFF.
int32_t OutLevel(const CARSFX& node, int k) {
    return node.GetMixOutput(k, Zandrel::DMixIO::kLevel) & 0x7FFF;
}
int32_t OutRaw(const CARSFX& node, int k) {
    return node.GetMixOutput(k, Zandrel::DMixIO::kRaw) & 0xFFFF;
}
int32_t OutPitch(const CARSFX& node, int k) {
    return node.GetMixOutput(k, Zandrel::DMixIO::kRatio);
}

namespace {
float Length(const Vector3& v) {
    // An overflowing or NaN sum counts as 0, so it never reaches the integer conversions in the
    // callers.
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return std::isfinite(l) ? l : 0.0f;
}
} // namespace

// A velocity of length 10 gives 2236.99, stored as 2236.
int32_t EffectSpeedValue(const QZX_CarState* car) {
    if (car == nullptr) return 0;
    const float s = Length(car->velocity) * 2.23699f * 100.0f;
    if (!(s > 0.0f)) return 0;
    return s >= 2.0e9f ? 2000000000 : int32_t(s);
}

// Positive while gaining speed: a gain of 2 gives 6553, and anything beyond 10 either way counts
// as 10.
int32_t EffectSpeedChange(const QZX_CarState* car) {
    if (car == nullptr) return 0;
    float d = Length(car->velocity) - Length(car->previousVelocity);
    d = d < -10.0f ? -10.0f : (d > 10.0f ? 10.0f : d);
    return int32_t(d * 3276.7f);
}

// Measures the side's share against an even 50: 50 gives 0, 75 gives 16383 and 25 gives -16383.
// Sums outside 0..100 are held at the ends.
int32_t SideLoadBalance(const SFXCTL_Wheel* wheels, int side) {
    if (wheels == nullptr) return 0;
    const float s = side == 0 ? wheels->mShare[0] + wheels->mShare[3] : wheels->mShare[1] + wheels->mShare[2];
    const float b = s >= 50.0f ? (s - 50.0f) * 0.02f * 32767.0f : -(50.0f - s) * 0.02f * 32767.0f;
    return ClampWord(int64_t(b), -32767, 32767);
}

int32_t DamageLevel(const QZX_CarState* car) {
    if (car == nullptr || !std::isfinite(car->damage)) return 0;
    return ClampWord(int64_t(car->damage * 32767.0f), -0x7FFFFFFF, 0x7FFFFFFF);
}

// Chooses within the same wheel pairs that SideLoadBalance adds up: 0 and 3 for side 0, 1 and 2
// otherwise. Views 0 and 1 take the front wheel.
int LeadingWheel(int cameraView, int side) {
    const bool front = cameraView == 0 || cameraView == 1;
    if (side == 0) return front ? 0 : 3;
    return front ? 1 : 2;
}

int32_t SurfaceSoundType(const Attrib::Instance& surface) {
    return GameplayAttrib::Read<int32_t>(&surface, EffectKey::kSurfaceSoundType);
}

int32_t SurfaceRumbleType(const Attrib::Instance& surface) {
    return GameplayAttrib::Read<int32_t>(&surface, EffectKey::kRumbleType);
}

int32_t TruncFigure(float v) {
    if (!std::isfinite(v)) return 0;
    // The 2e9 limit lies inside the range of int32_t, so the cast is defined.
    return v >= 2.0e9f ? 2000000000 : (v <= -2.0e9f ? -2000000000 : int32_t(v));
}

// True means that the class index matched; the stored pointer is still null if the cast failed.
bool TakeSideDependency(SndBase* controller, SFXCTL_Wheel*& wheel, SFXCTL_3DObjPos*& left,
                        SFXCTL_3DObjPos*& right) {
    if (controller == nullptr) return false;
    switch (controller->GetClassRecord()->ClassIndex()) {
    case 0:
        wheel = dynamic_cast<SFXCTL_Wheel*>(controller);
        return true;
    case 8:
        right = dynamic_cast<SFXCTL_3DObjPos*>(controller);
        return true;
    case 9:
        left = dynamic_cast<SFXCTL_3DObjPos*>(controller);
        return true;
    default:
        return false;
    }
}

void PlaceSides(const SFXCTL_Wheel* wheel, SFXCTL_3DObjPos* left, SFXCTL_3DObjPos* right) {
    if (wheel == nullptr) return;
    if (left != nullptr) {
        left->SetSourcePosition(wheel->WheelPosition(0));
        left->SetVelocitySource(nullptr);
    }
    if (right != nullptr) {
        right->SetSourcePosition(wheel->WheelPosition(1));
        right->SetVelocitySource(nullptr);
    }
}
