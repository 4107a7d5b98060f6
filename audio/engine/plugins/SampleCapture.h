#pragma once
// SampleCapture and AiffWriter: take a copy of the signal where they sit in
// a voice without changing it. SampleCapture hands each frame to a client
// callback as 16-bit samples, converted to the requested channel count and
// rate (most useful on the master voice, to record whole mixes); AiffWriter
// writes the signal to an AIFF file (a debugging aid: its file writes run on
// the audio thread and can stall it). Each process call only stages one
// frame; the delivery runs in a timer after the frame's commands.
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

#include <cstdint>
#include <cstdio>

namespace xj::audio::core {

class SampleCapture : public PlugIn {
public:
    enum Event : int32_t { EVENT_START = 0, EVENT_STOP = 1 };
    // Called on the audio thread once per frame; its result is ignored.
    using Callback = int32_t (*)(const void* buffer, uint32_t bytes, void* userData);

    struct StartParams {
        float samplingRate;   // Hz
        float numChannels;    // 1 to 6
        float samplingFormat; // 0: 16-bit little-endian
        Callback callback;
        void* userData;
    };

    static constexpr uint32_t kHistory = 6;

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    Timer mTimer;
    ParameterSlot mSlots[1]; // 1 while a capture runs with its timer
    float mRate;
    int32_t mChannels;
    int32_t mFormat;
    Callback mCallback; // non-null while a capture runs
    void* mUserData;
    float mLastRatio;
    uint32_t mMostFrames; // the largest output frame count per frame
    uint32_t mStep;       // 16.16
    uint32_t mPhase;      // 16.16 start of the next frame's reads in its row
    uint32_t mCapacity;
    uint32_t mFilled;
    uint8_t mBytesPerSample;
    uint8_t* mBuffer;
    uint8_t mCarried;
    uint8_t mReserve;
    uint8_t mTimerAdded;
    float mHistory[6][kHistory];
};

class AiffWriter : public PlugIn {
public:
    enum Event : int32_t { EVENT_START = 0, EVENT_STOP = 1 };
    struct StartParams {
        const char* pFileName; // overwritten when it exists
    };
    static constexpr uint32_t kHeaderBytes = 82;

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    // The 10-byte IEEE extended form of an integer rate, as AIFF stores it.
    static void WriteExtendedRate(uint32_t rate, uint8_t out[10]);

    Timer mTimer;
    std::FILE* mFile; // null while closed
    uint8_t* mBlock;  // channels x 512 bytes
    uint32_t mFrames; // sample frames written
    uint32_t mRate;   // 0 until the first frame after a start
    uint8_t mBlockReady;
    uint8_t mTimerAdded;
};

} // namespace xj::audio::core
