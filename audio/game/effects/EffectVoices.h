#pragma once
// Effect voices: instances of sound-object classes that the loaded sound
// modules bring. An object hands its voice a record of 32-bit parameter
// words (word 0 the instance, words 1..N the parameters whose order and
// meaning the module's class defines), rewrites the words once per audio
// frame and notifies the instance with a pointer to word 1.
//
// Also the car values several effect objects derive the same way from the
// car's audio record and its wheel controller.
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/SoundHandles.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
class CARSFX;
class SndBase;
class QZX_CarState;
class SFXCTL_Wheel;
class SFXCTL_3DObjPos;

// One voice's record in the runtime's memory: the instance, then the words.
struct EffectVoice {
    VriskInstance* instance;
    // Word k (1..N) of the record.
    int32_t* Words() { return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(this) + sizeof(instance)); }
    const int32_t* Words() const {
        return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(this) + sizeof(instance));
    }
    int32_t& Word(int k) { return Words()[k - 1]; }
    int32_t Word(int k) const { return Words()[k - 1]; }
};

// Label of the allocation: the node's class name and object id (null node:
// the label given, or none for an empty one).
// Allocates a record of `wordCount` words, writes the initial words and
// creates the class's instance (an unresolved class is resolved and the
// creation tried once more). Null when the runtime has no memory; the
// record may hold a null instance.
EffectVoice* CreateEffectVoice(SoundHandleId cls, const SndBase* node, int wordCount, const int32_t* initial,
                               const char* label = nullptr);
// Notifies the instance with its words (nothing without record or instance).
void NotifyEffectVoice(EffectVoice* voice);
// Releases the instance and frees the record; the pointer becomes null.
void ReleaseEffectVoice(EffectVoice*& voice);
// The instance's reference count (0 without record or instance); at 1 only
// the object still holds it: it has finished.
int32_t EffectVoiceRefCount(const EffectVoice* voice);

// A figure truncated to an integer: 0 when it is not a number, limited to
// +-2e9 outside that.
int32_t TruncFigure(float v);

// The dependencies of an object that sounds on the car's two sides: index 0
// the wheel controller, 8 the right and 9 the left position controller.
// True when the controller was one of them.
bool TakeSideDependency(SndBase* controller, SFXCTL_Wheel*& wheel, SFXCTL_3DObjPos*& left,
                        SFXCTL_3DObjPos*& right);
// Points the left position controller at wheel 0 and the right one at
// wheel 1 (no velocity source); nothing without the wheel controller.
void PlaceSides(const SFXCTL_Wheel* wheel, SFXCTL_3DObjPos* left, SFXCTL_3DObjPos* right);

// Value limited to lo..hi.
inline int32_t ClampWord(int64_t v, int64_t lo, int64_t hi) {
    return int32_t(v < lo ? lo : (v > hi ? hi : v));
}
// Mixer output k of an object read as a level (0..32767), raw (0..65535)
// or pitch (signed cents as ratio x 4096); 0 without a connection.
int32_t OutLevel(const CARSFX& node, int k);
int32_t OutRaw(const CARSFX& node, int k);
int32_t OutPitch(const CARSFX& node, int k);

// Hundredths of a mile per hour of the car's velocity, truncated (0 for a
// missing record).
int32_t EffectSpeedValue(const QZX_CarState* car);
// (|v| - |v_prev|) limited to -10..10, x 3276.7 truncated.
int32_t EffectSpeedChange(const QZX_CarState* car);
// A side's load balance: side 0 the left (wheels 0 and 3), 1 the right.
int32_t SideLoadBalance(const SFXCTL_Wheel* wheels, int side);
// The damage figure x 32767, truncated.
int32_t DamageLevel(const QZX_CarState* car);
// The wheel that speaks for a side in a camera view.
int LeadingWheel(int cameraView, int side);
// The int attribute 0xC0DC1031 of a surface (0 when missing).
int32_t SurfaceSoundType(const Attrib::Instance& surface);
// The int attribute 0xAD5769A4 of a surface (0 when missing).
int32_t SurfaceRumbleType(const Attrib::Instance& surface);

namespace EffectKey {
inline constexpr uint32_t kSurfaceSoundType = 0xC0DC1031u;
inline constexpr uint32_t kRumbleType = 0xAD5769A4u;
} // namespace EffectKey
