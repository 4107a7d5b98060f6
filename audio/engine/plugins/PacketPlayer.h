#pragma once
// PacketPlayer: a source that plays raw sample data the caller submits as
// packets, in FIFO order, through the codec library's decoder of the play's
// format. A packet is lent to the player from its submission until it is
// done (EVENT_ISPACKETDONE answers at once); a done packet belongs to the
// caller again and need not be removed. A stage-1 timer ("PacketPlayer")
// starts the decoder and hands queued packets to it through 20 block
// entries; the process step only decodes.
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

#include <cstdint>

namespace xj::audio::core {

struct Decoder;

class PacketPlayer : public PlugIn {
public:
    enum Attribute : uint32_t { ATTRIBUTE_GETTIMEPLAYED = 0 };
    enum Event : int32_t { EVENT_PLAY = 0, EVENT_STOP = 1, EVENT_SUBMIT = 2, EVENT_ISPACKETDONE = 3 };
    enum Format : int32_t { FORMAT_16BIT_INT_LE = 0 };
    enum StreamState : uint8_t { STATE_IDLE = 0, STATE_REQUESTED = 1, STATE_PLAYING = 2, STATE_STOPPED = 4 };
    enum BlockState : uint8_t { BLOCK_FREE = 0, BLOCK_READY = 1, BLOCK_CONSUMED = 2 };

    // Owned by the caller; the link word is the player's while queued.
    struct Packet {
        uint32_t numSampleFrames;
        uint32_t unused;
        const void* data; // in the play's format
        Packet* link;
    };

    struct PlayParams {
        float sampleFormat; // a Format value
        float sampleRate;
        float numChannels;
    };
    struct SubmitParams {
        Packet* packet;
    };
    struct IsPacketDoneParams {
        Packet* packet;
        float isPacketDone; // out: 0 or 1
    };

    static constexpr uint32_t kBlockEntries = 20;
    static constexpr uint8_t kFadeSamples = 16;

    struct External {
        uint32_t mSamplesSubmitted;
        uint8_t mCodecIndex;
        uint8_t mLatestEntry; // the block entry that took the latest packet
    };

    struct BlockEntry {
        Packet* mPacket;
        uint32_t mConsumed;
        uint8_t mRing;
        uint8_t mState;
    };

    static PlugInDescriptor* GetDescriptor();
    static const PlugInHelp* GetHelp();

    float* LastSamples() {
        return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(this) + mLastSampleOffset);
    }

    ParameterSlot mSlots[1];
    Timer mTimer;
    External* mExternal;
    BlockEntry mBlocks[kBlockEntries];
    Packet* mQueueHead;
    Packet* mQueueTail;
    Decoder* mCurrentDecoder;
    Decoder* mDecoder;
    float mSampleRate;
    uint16_t mScratchSize;
    uint8_t mState;
    uint8_t mChannels;
    uint8_t mCodecIndex;
    uint32_t mSamplesPlayed;
    float mOutputRate;
    uint16_t mMaxPerCall;
    uint16_t mLastSampleOffset;
    uint8_t mConfiguredChannels;
    uint8_t mLastSampleValid;
    uint8_t mFadeCounter;
    uint8_t mAllocateIndex;
    uint8_t mDecodeIndex;
    uint8_t mTimerRegistered;
};

} // namespace xj::audio::core
