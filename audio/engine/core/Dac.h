#pragma once
// The output plug-in and clock of the audio engine. It sits last in the
// master voice; creating it starts the audio thread, which wakes every
// 10 ms, works out how many 256-sample frames the device needs and, for
// each, runs System::Process, mixes every voice and writes the master output
// as 16-bit samples in the device's channel order into the looping ring.
// Without a usable device it runs device-less: frames are mixed in real
// time and discarded, so everything above behaves the same.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/Voice.h"

#include <cstdint>

namespace platform::audio {
class IAudioOutput;
}

namespace xj::audio::core {

enum DacMode : uint32_t {
    MODE_MONO = 0,
    MODE_STEREO = 1,
    MODE_QUAD = 2,
    MODE_5POINT1 = 3,
    MODE_7POINT1 = 4,
    MODE_PROLOGIC2 = 5,
};

enum DacAttribute : uint32_t {
    ATTRIBUTE_GETMODE = 0,
    ATTRIBUTE_GETSAMPLERATE = 1,
    ATTRIBUTE_GETLATENCY = 2,
};

enum DacEvent : int32_t {
    EVENT_ENUMERATEMODE = 0,
    EVENT_SETMODE = 1,
    EVENT_SETSAMPLERATE = 2,
    EVENT_START = 3,
    EVENT_STOP = 4,
};

struct EnumerateModeParams {
    float mode;
    float isSupported;
    const char* pModeName;
};

struct SetModeParams {
    float mode;
};

struct SetSampleRateParams {
    float sampleRate;
};

class Dac : public PlugIn {
public:
    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();
    static bool Create(PlugIn* instance, const void* creationParameters);

    // The device the next Dac opens (null: none, so it runs device-less).
    // The game installs the output of its platform backends before building
    // the master voice.
    static void SetOutput(platform::audio::IAudioOutput* output);
    static platform::audio::IAudioOutput* GetOutput();

    // Orderly end: clears the running flag and waits for the audio thread to
    // leave (not when called on the audio thread itself).
    static void StopAudioThread(System* system);
    // Clears the shared state of the output plug-in.
    static void ResetStaticState();

    // Wake-ups of the audio thread so far; tests wait for it to move on.
    static uint32_t GetWakeUpCount();
    static bool IsStarted();
    static bool IsRunning();
    static uint8_t GetOutputChannels();
    static uint32_t GetSupportedModes(uint8_t* modes);
    static uint32_t GetSupportedRates(uint32_t* rates);

    // The latency target after a periodic adjustment with the smallest lead
    // seen (both in milliseconds): lowered while comfortably ahead, raised
    // when the lead was short.
    static float AdjustLatencyTarget(float target, float smallestLead);

    static uint32_t ThreadMain(void* instance);

    FrameContext* mFrameContext;
    ParameterSlot mAttributes[3];
    platform::audio::IAudioOutput* mDevice; // open device, or null
    uint8_t mPrimaryBuffer;                 // the device accepted the format
    uint8_t mSecondaryBuffer;               // the ring exists
    float mLatencyTarget;                   // ms
    float mSmallestLead;                    // ms
    uint32_t mWritePosition;                // sample frames
    uint32_t mBufferLength;                 // sample frames
    uint32_t mLargestStep;                  // sample frames
    uint32_t mSilentWakeUps;
    double mGraceEnd;
    uint32_t mPreviousWakeUp;
    uint32_t mLastWakeUp;
    double mNextLatencyAdjustment;
    uint8_t mBlockAlign;
    double mSamplesRendered;
    uint32_t mDevicelessStart;
    uint8_t mDeviceless;
};

} // namespace xj::audio::core
