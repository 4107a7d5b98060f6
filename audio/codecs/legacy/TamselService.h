#pragma once
// The bridge between the legacy library and the audio core. The library
// has no thread of its own: it runs inside one audio-core voice, "Tamsel
// Service", whose chain is the TamselService plug-in ('TmS0') followed by a
// Send into the game's mix. The plug-in's stage-1 timer runs, once per
// 256-sample frame on the audio thread, the library's frame callbacks (the
// stream service), its 100 Hz tick with the service list, and the mixer,
// in slices between tick boundaries that are whole multiples of 16 samples
// (restarting after 30,000 ticks); its process operation then hands the
// six mixed channels to the voice.
//
// Legacy mixer channel k lands on voice output channel 1, 2, 4, 3, 0, 5 for
// k = 0 to 5.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

constexpr uint32_t kTamselServiceId = xj::audio::core::MakeFourCC('T', 'm', 'S', '0');
// Voice output channel of each legacy mixer channel.
extern const uint8_t kTamselChannelMap[6];

struct TamselTickSchedule {
    int32_t tickCount;        // 100 Hz ticks since the last reset
    int32_t tickSamplesTotal; // samples from the reset to the next tick boundary
    int32_t samplesToTick;    // samples still to mix before the next tick
};

struct TamselServicePlugIn : xj::audio::core::PlugIn {
    xj::audio::core::Timer mTimer;
    float* mpMixBufStart;   // six blocks of 256 floats, 128-byte aligned
    float* mpChannelBuf[6]; // where legacy channel k is mixed (the block of its output channel)
    float mfOutputRate;     // the rate the mixer was last set up at
    TamselTickSchedule mSchedule;
    uint8_t mbTimerAdded;
};

xj::audio::core::PlugInDescriptor* TamselServiceDescriptor();
const xj::audio::core::PlugInHelp* TamselServiceHelp();

// One frame of the library: the frame callbacks, then `samples` samples
// mixed into the six channel pointers in slices between tick boundaries,
// each tick running TamselTick and the service list, the stream events
// delivered after each slice. `rate` is the output rate in Hz.
void TamselServiceMixFrame(TamselTickSchedule* schedule, int32_t rate, float* const channels[6],
                           int32_t samples = 256);

// The 100 Hz tick: the tick counter, then for every voice in use its pitch
// wobble, volume wobble, fade and envelope, and its gains when they changed.
void TamselTick();

// Frame callbacks (at most six, run once per audio-core frame in order).
bool TamselAddFrameCallback(void (*callback)());
void TamselRemoveFrameCallback(void (*callback)());
void TamselClearFrameCallbacks();
int TamselFrameCallbackCount();

// The service list: nodes run at every tick in list order.
struct TamselServiceNode {
    TamselServiceNode* next;
    TamselServiceNode** backLink; // the pointer that points at this node
    void (*callback)(void* userData);
    void* userData;
};
void TamselLinkServiceNode(TamselServiceNode* node); // at the head
void TamselUnlinkServiceNode(TamselServiceNode* node);
TamselServiceNode* TamselServiceListHead();

// Starts the library inside the audio core once: waits until the audio
// thread has completed a frame, applies the configuration again, starts the
// library (TamselStart) and builds the "Tamsel Service" voice feeding
// `destination` (null: the master SubMix). 0 (also when already started),
// or the translated code of a failed configuration read.
int TamselServiceStart(void* destination);
// The service voice, or null.
xj::audio::core::Voice* TamselServiceVoice();
