#pragma once
// Sound controls: blocks inside a module instance whose requested state
// (stopped, playing, paused) the module code writes and the sound-control
// host function steps every tick. A playing control owns a module voice
// made by the current voice factory from an entry of the module's sound
// table; the control applies the module's parameters (pitch, volume, send
// level, filter cut-offs, panning) to it and reports its position and
// remaining time back to the module.
#include "audio/engine/modules/Ulma.h"

#include <cstdint>

// A sound control as it lies in an instance (the head the loader checks,
// then the parameters and the outputs).
#pragma pack(push, 1)
struct UlmaSoundControl {
    void* module;
    void* soundTable; // {count (32-bit), 12-byte entries}
    UlmaVoice* voice;
    uint8_t currentState; // 0 stopped, 1 playing, 2 paused
    uint8_t previousState;
    uint8_t parameterCount;
    uint8_t hasPositionOutputs;
    uint8_t unused;
    uint8_t hasStatusOutputs;
    uint8_t pad[2];
    int32_t selectedSound;
    int32_t requestedState;
    // parameterCount × {type (byte, padded), last applied, current}, then
    // the outputs: remaining time and position (ms) when position outputs
    // are on, then 8 status words when status outputs are on.
};
#pragma pack(pop)
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(UlmaSoundControl) == 28);
#endif

// A sound-table entry.
#pragma pack(push, 1)
struct UlmaSoundEntry {
    int16_t sample; // -1: no sound
    uint8_t priority;
    uint8_t pans[5]; // channels 1 to 5; the sixth is the stream offset's low byte
    uint32_t streamOffset;
};
#pragma pack(pop)
static_assert(sizeof(UlmaSoundEntry) == 12);

// Makes module voices; operations in slot order.
class UlmaVoiceFactory {
public:
    // A playing voice for a sample of a module's bank, or null. Angles are
    // in 1/65536 turn, one per channel.
    virtual UlmaVoice* CreateVoice(const void* sample, uint8_t priority, const uint16_t angles[6],
                                   const char* streamPath, uint32_t streamOffset) = 0;
    virtual void ForgetDescriptors() = 0;
    virtual void Destroy() = 0;

protected:
    ~UlmaVoiceFactory() = default;
};

// The current factory (null: the built-in one).
void UlmaSetVoiceFactory(UlmaVoiceFactory* factory);
UlmaVoiceFactory* UlmaCurrentVoiceFactory();
UlmaVoiceFactory* UlmaBuiltInVoiceFactory();
// The legacy library's shutdown: the current factory forgets its
// descriptors; a factory other than the built-in one is replaced by it,
// which forgets its descriptors too.
void UlmaResetVoiceFactory();

// Pan offsets by channel count (angles in 1/65536 turn; 256 past the count
// and in the rows of 3 and 5 channels).
const uint16_t* UlmaChannelOffsets(uint32_t channels);

// What a built-in module voice is made of (tests).
namespace xj::audio::core {
class Voice;
class PlugIn;
} // namespace xj::audio::core
struct UlmaVoiceParts {
    xj::audio::core::Voice* main;
    xj::audio::core::Voice* panners[5];
    xj::audio::core::PlugIn* pans[5]; // mono: the main voice's Pan2D
    xj::audio::core::PlugIn* resample;
    xj::audio::core::PlugIn* send; // the effects send, or null
    xj::audio::core::PlugIn* gain;
    uint8_t channels;
    uint8_t pannerCount;
};
// False for a voice the built-in factory did not make.
bool UlmaVoicePartsForTesting(UlmaVoice* voice, UlmaVoiceParts* parts);

// One step of a control: 0 without a voice, 1 while its sound plays, 2
// while it is paused.
int32_t UlmaStepSoundControl(UlmaSoundControl* control);
