#pragma once
// RawPuller2: a source that asks a caller's callback for every frame's
// samples. The callback runs on the audio thread, must return quickly, and
// may send this plug-in's events itself while holding the System lock.
#include "audio/engine/core/PlugIn.h"

#include <cstdint>

namespace xj::audio::core {

class RawPuller2 : public PlugIn {
public:
    enum Event : int32_t { EVENT_PLAY = 0, EVENT_STOP = 1 };

    // Writes `frames` frames in block layout (all of channel 0, then all of
    // channel 1, ...), nominally within -1..1; false when it has no data.
    using PullCallback = bool (*)(uint32_t frames, float* destination, float pitch, void* context);

    struct PlayParams {
        float numChannels;
        float sampleRate;
        void* pContext;
        PullCallback pPullCallback;
    };

    // One pull buffer is shared by every instance: a call asks for at most
    // this many floats over all channels.
    static constexpr uint32_t kPullFloats = 3072;

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    PullCallback mCallback; // null while stopped
    void* mContext;
    float mSampleRate;
    uint32_t mMaxPerCall;
    uint8_t mFormatChanged;
    uint8_t mChannels;
};

} // namespace xj::audio::core
