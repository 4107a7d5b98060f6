#pragma once
// ReverbIR1: the reverberation of a room by convolution with an impulse
// response file the caller holds in memory (16-byte aligned, kept until
// another file is applied, the reverb is stopped or the plug-in released).
// The file comes through an event; until one is applied, and after a stop,
// the plug-in outputs silence, so a reverb voice adds nothing while the dry
// signal takes its parallel path.
#include "audio/engine/core/ConvolutionEngine.h"
#include "audio/engine/core/PlugIn.h"

namespace xj::audio::core {

class ReverbIR1 : public PlugIn {
public:
    enum Event : int32_t { EVENT_APPLYREVERB = 0, EVENT_STOPREVERB = 1 };
    enum State : uint32_t { STATE_INACTIVE = 0, STATE_ACTIVE = 1 };
    static constexpr uint32_t kHeaderBytes = 48;
    static constexpr uint32_t kHeaderWords = 9;

    struct ReverbParams {
        void* pReverbIRFile;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    // The header as the plug-in reads it (words byte-reversed), checked:
    // false for a block size B not a power of two from 256 to 32768, a kept
    // bandwidth above B, a spectrum length odd or above 2B + 2, a channel
    // count neither 1 nor outputs, or a length of 0 or less. With bytes
    // given (non-zero) the records must also lie within the file.
    static bool CheckHeader(const uint32_t words[kHeaderWords], uint32_t outputs, uint32_t bytes);
    // The whole file against its size, for a loader that knows it.
    static bool CheckFile(const void* data, uint32_t bytes, uint32_t outputs);
    static void ReadHeader(const void* file, uint32_t words[kHeaderWords]);

    const uint8_t* mFile;
    uint32_t mHeader[kHeaderWords];
    int16_t* mResponse;
    ConvolutionEngine mEngine;
    uint8_t* mLayoutFlag; // the file's word 8
    uint32_t mState;
    uint8_t mReported; // a refused file was reported
};

} // namespace xj::audio::core
