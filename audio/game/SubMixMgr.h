#pragma once
// The fixed reverb network under the master voice: a positional reverb fed
// by speech, music and four positional-delay buses, and a world reverb; and
// the seven low-frequency oscillators that move filter, delay and pan
// parameters of the network from an audio-core timer.
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {
class PlugIn;
class Voice;
} // namespace xj::audio::core

class XJAudioCoreWrapper;

// A voice of the network and its plug-in instances (both null when the
// voice could not be built).
struct VoduVoice {
    xj::audio::core::Voice* voice = nullptr;
    xj::audio::core::PlugIn** instances = nullptr;

    bool IsBuilt() const { return voice != nullptr; }
    xj::audio::core::PlugIn* At(int index) const { return instances != nullptr ? instances[index] : nullptr; }
};

// One plug-in of a voice: its id, output channel count and, for a Delay,
// the maximum delay (seconds) that is its creation parameter.
struct VoduPlugIn {
    uint32_t id;
    uint8_t channels;
    float maxDelay;
};

struct VoduVoiceSpec {
    const char* voiceName;
    const char* subMixName;
    uint8_t priority;
    uint8_t count;
    VoduPlugIn plugIns[9];
};

// The voices, in the order they are built.
enum VoduPosVoice : int {
    kSpeechVerb,
    kMusicVerb,
    kPosDelay0,
    kPosDelay1,
    kPosDelay2,
    kPosDelay3,
    kReverbModel,
    kReverbDelayLeft,
    kReverbDelayRight,
    kReverbFilterLeft,
    kReverbFilterRight,
    kPosVoiceCount
};
enum VoduWorldVoice : int { kWorldVerb, kWorldLeftChain, kWorldRightChain, kWorldVoiceCount };

extern const VoduVoiceSpec kMasterVoiceSpec;
extern const VoduVoiceSpec kPosVerbSpecs[kPosVoiceCount];
extern const VoduVoiceSpec kWorldVerbSpecs[kWorldVoiceCount];

// Reverb model settings of both reverbs.
constexpr float kReverbSpaceSize = 80.0f;
constexpr float kReverbTime = 0.01f;

// Builds the voice a VoduVoiceSpec describes under the caller's lock and
// names it; a voice whose descriptors are not all registered is not built
// (diagnostic).
VoduVoice BuildVoduVoice(xj::audio::core::System* system, const VoduVoiceSpec& spec);
// Points a Send (or a Route, with its source channel) at a voice's SubMix;
// nothing when either is missing.
void ConnectSend(xj::audio::core::PlugIn* send, const VoduVoice& destination);
void ConnectRoute(xj::audio::core::PlugIn* route, const VoduVoice& destination, int sourceChannel);
// Queues a parameter change; nothing for a missing instance.
void SetVoduParameter(xj::audio::core::PlugIn* instance, uint32_t index, float value);
// The same, and nothing for a figure that is not a number.
void SetFiniteVoduParameter(xj::audio::core::PlugIn* instance, uint32_t index, float value);

class voduPosVerb {
public:
    void Init(XJAudioCoreWrapper* wrapper);
    void DestroyVoices(xj::audio::core::System* system);
    VoduVoice mVoices[kPosVoiceCount];
};

class voduWorldVerb {
public:
    void Init(XJAudioCoreWrapper* wrapper, const voduPosVerb& posVerb);
    void DestroyVoices(xj::audio::core::System* system);
    VoduVoice mVoices[kWorldVoiceCount];
};

struct VoduLfo {
    float period;
    float phase;
    float depth;
    float centre;
    float scale;
    float last;
    xj::audio::core::PlugIn* target;
    uint32_t parameter;
};

constexpr int kLfoCount = 7;
constexpr const char* kLfoTimerName = "LFO Timer";

class voduSubMixMgr {
public:
    ~voduSubMixMgr();
    void Init(XJAudioCoreWrapper* wrapper);
    // One step of every LFO by the elapsed time (the timer's callback).
    void StepLfos(float elapsed);
    static void LfoTimer(void* manager, float elapsed);

    XJAudioCoreWrapper* mWrapper = nullptr;
    xj::audio::core::Timer mTimer;
    bool mTimerAdded = false;
    VoduLfo mLfos[kLfoCount] = {};
    voduPosVerb* mPosVerb = nullptr;
    voduWorldVerb* mWorldVerb = nullptr;
};
