/*
 * Streams 16-bit sample packets owned by the caller through a decoder. Play, stop and submit
 * events become command records, whose Run functions change the player's state and its linked
 * queue; the query for a finished packet is answered directly. The timer function Tick creates the
 * decoder after a play, moves packets from the queue into a small ring of block entries and frees
 * the used ones. Process reads samples from the entry at the decode index and marks it consumed
 * when it runs dry. An entry thus goes from free to ready to consumed and back to free.
 */
#include "audio/engine/plugins/PacketPlayer.h"

#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/PlugInSupport.h"

#include <cstring>
#include <new>

namespace xj::audio::core {

namespace {

using Packet = PacketPlayer::Packet;
using BlockEntry = PacketPlayer::BlockEntry;

// The codec of each format index.
constexpr uint32_t kFormatCodecs[] = {MakeFourCC('P', '6', 'L', '0')};
// Matches the single 16-bit format offered; Feed uses it to turn sample frames into bytes.
constexpr uint32_t kBytesPerSample = 2;

// Steps around the ring of entries, from the last one back to 0. Both the allocate and the decode
// index move only this way, so entries are decoded in the order they were filled.
uint8_t NextEntry(uint8_t i) {
    return uint8_t((i + 1) % PacketPlayer::kBlockEntries);
}

// The offset at which the kept last samples begin. InstanceSize and Create both use it, so the
// reserved space and the stored offset agree.
uint32_t FixedSize() {
    return AlignUp(uint32_t(sizeof(PacketPlayer)), 8);
}

// Clamps before converting, since casting a negative or oversized float to a byte is undefined.
// NaN becomes 0 and a fraction is dropped: 2.9 gives 2.
uint8_t Truncated(float value, float most) {
    const float v = ClampToRange(value, 0.0f, most, 0.0f);
    return uint8_t(v);
}

// Both indices return to 0 together, so the next packet is stored in the same entry that Process
// will look at first.
void FreeEntries(PacketPlayer* p) {
    for (BlockEntry& b : p->mBlocks)
        b = {nullptr, 0, 0, PacketPlayer::BLOCK_FREE};
    p->mAllocateIndex = p->mDecodeIndex = 0;
}

// Does nothing harmful when there is no decoder, so play and stop can call it in any state. The
// entries still hold ring numbers of the old decoder afterwards, so both callers that go on
// playing or idling also call FreeEntries.
void ForgetDecoder(PacketPlayer* p) {
    if (p->mDecoder) Codecs().DestroyDecoder(p->mDecoder);
    p->mDecoder = nullptr;
    p->mScratchSize = 0;
}

// ---- Commands ----

struct PlayCommand {
    // The handler comes first in all three records, and each handler returns the size of its own
    // record type.
    CommandHandler mHandler;
    PacketPlayer* mInstance;
    // Already cut to a whole number by HandleEvent, so the cast back to a byte in RunPlay is
    // exact; the same holds for mChannels.
    float mFormat;
    float mRate;
    float mChannels;
};
struct StopCommand {
    CommandHandler mHandler;
    PacketPlayer* mInstance;
};
struct SubmitCommand {
    CommandHandler mHandler;
    PacketPlayer* mInstance;
    Packet* mPacket;
};

// Only requests playback: the decoder itself is created by the next Tick that sees
// STATE_REQUESTED. The queue is left alone, so packets submitted before the play are still heard.
uint32_t RunPlay(void* record) {
    auto* c = static_cast<PlayCommand*>(record);
    PacketPlayer* p = c->mInstance;
    ForgetDecoder(p);
    // Entries of the old decoder name rings of no decoder now: their
    // packets are done.
    FreeEntries(p);
    p->mCodecIndex = uint8_t(c->mFormat);
    p->mSampleRate = c->mRate;
    p->mChannels = uint8_t(c->mChannels);
    p->mState = PacketPlayer::STATE_REQUESTED;
    p->mExternal->mSamplesSubmitted = 0;
    p->mExternal->mCodecIndex = p->mCodecIndex;
    return sizeof(PlayCommand);
}

// Drops everything at once. Packets that were queued or held in entries are afterwards found in
// neither place, which makes IsDone report them as done.
uint32_t RunStop(void* record) {
    PacketPlayer* p = static_cast<StopCommand*>(record)->mInstance;
    ForgetDecoder(p);
    p->mSampleRate = 0.0f;
    p->mChannels = 0;
    p->mCodecIndex = 0;
    p->mState = PacketPlayer::STATE_STOPPED;
    for (Packet* q = p->mQueueHead; q;) {
        // The link must be read before it is cleared, or the rest of the queue would be lost.
        Packet* next = q->link;
        q->link = nullptr;
        q = next;
    }
    p->mQueueHead = p->mQueueTail = nullptr;
    FreeEntries(p);
    // Lets Process ramp down from the last samples it delivered, as the decoder that could supply
    // more is gone.
    p->mFadeCounter = PacketPlayer::kFadeSamples;
    return sizeof(StopCommand);
}

// Appends at the tail and works in any state. The packet is not copied but chained through its own
// link field, so it must stay alive and must not be queued twice at a time.
uint32_t RunSubmit(void* record) {
    auto* c = static_cast<SubmitCommand*>(record);
    PacketPlayer* p = c->mInstance;
    Packet* packet = c->mPacket;
    // A packet used before could carry an old link, which would tie stale packets to the end of
    // the queue.
    packet->link = nullptr;
    if (p->mQueueTail)
        p->mQueueTail->link = packet;
    else
        p->mQueueHead = packet;
    p->mQueueTail = packet;
    return sizeof(SubmitCommand);
}

// Looks through the queue first, then the entries. A consumed entry already counts as done, even
// if Tick has not freed it yet, and a packet found in neither place is done as well.
bool IsDone(const PacketPlayer* p, const Packet* packet) {
    for (const Packet* q = p->mQueueHead; q; q = q->link)
        if (q == packet) return false;
    for (const BlockEntry& b : p->mBlocks)
        if (b.mState != PacketPlayer::BLOCK_FREE && b.mPacket == packet)
            return b.mState == PacketPlayer::BLOCK_CONSUMED;
    return true;
}

// May return null, in which case HandleEvent drops the event without any effect.
template <class T> T* Reserve(PacketPlayer* p) {
    return static_cast<T*>(CommandBuffer::Reserve(p->mSystem, sizeof(T)));
}

// Checks and limits the parameters before a record is reserved, so the Run functions can use their
// values as they are.
void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* p = static_cast<PacketPlayer*>(instance);
    switch (eventIndex) {
    case PacketPlayer::EVENT_PLAY: {
        if (!parameters) return;
        const auto* params = static_cast<const PacketPlayer::PlayParams*>(parameters);
        auto* c = Reserve<PlayCommand>(p);
        if (!c) return;
        c->mHandler = RunPlay;
        c->mInstance = p;
        // An upper limit of 0 leaves only index 0, the one entry of kFormatCodecs. Another format
        // needs a higher limit here and in kRanges.
        c->mFormat = float(Truncated(params->sampleFormat, 0.0f));
        // NaN becomes 48000. A rate of 0 is let through, which is why Tick tests the rate before
        // dividing by it.
        c->mRate = ClampToRange(params->sampleRate, 0.0f, 192000.0f, 48000.0f);
        c->mChannels = float(Truncated(params->numChannels, 8.0f));
        return;
    }
    case PacketPlayer::EVENT_STOP: {
        auto* c = Reserve<StopCommand>(p);
        if (!c) return;
        c->mHandler = RunStop;
        c->mInstance = p;
        return;
    }
    case PacketPlayer::EVENT_SUBMIT: {
        if (!parameters) return;
        Packet* packet = static_cast<const PacketPlayer::SubmitParams*>(parameters)->packet;
        if (!packet) return;
        auto* c = Reserve<SubmitCommand>(p);
        if (!c) return;
        c->mHandler = RunSubmit;
        c->mInstance = p;
        c->mPacket = packet;
        return;
    }
    case PacketPlayer::EVENT_ISPACKETDONE: {
        if (!parameters) return;
        auto* q = static_cast<PacketPlayer::IsPacketDoneParams*>(parameters);
        // The answer is written into the caller's own parameter block, so it is there when the
        // event returns.
        q->isPacketDone = IsDone(p, q->packet) ? 1.0f : 0.0f;
        return;
    }
    default:
        return;
    }
}

// ---- The timer ----

// Hands queued packets to the decoder while entries are free; the number
// handed over.
uint32_t Feed(PacketPlayer* p, uint8_t continuation) {
    uint32_t handed = 0;
    while (p->mQueueHead && p->mBlocks[p->mAllocateIndex].mState == PacketPlayer::BLOCK_FREE) {
        Packet* packet = p->mQueueHead;
        p->mQueueHead = packet->link;
        // Without this the tail would still name the packet just taken, and RunSubmit would append
        // behind it instead of starting a new queue.
        if (!p->mQueueHead) p->mQueueTail = nullptr;
        packet->link = nullptr;
        // Computed in 64 bits so that a large packet cannot wrap to a small size. 256 frames of
        // two channels give 256 x 2 x 2 = 1024 bytes.
        const uint64_t bytes = uint64_t(packet->numSampleFrames) * p->mChannels * kBytesPerSample;
        // Starting as refused sends a packet that fails the checks below down the same path as one
        // the decoder turns away.
        uint8_t ring = kBlockRefused;
        // The limits protect the two casts in the call: the frame count must fit a signed 32-bit
        // number and the byte count an unsigned one.
        if (packet->data && packet->numSampleFrames > 0 && packet->numSampleFrames <= 0x7FFFFFFFu &&
            bytes <= 0xFFFFFFFFu)
            ring = Codecs().AddBlock(p->mDecoder, packet->data, uint32_t(bytes),
                                     int32_t(packet->numSampleFrames), continuation, 0, nullptr, 0);
        // A packet the decoder refuses is dropped: found nowhere, it is done.
        if (ring == kBlockRefused) continue;
        BlockEntry& b = p->mBlocks[p->mAllocateIndex];
        b = {packet, 0, ring, PacketPlayer::BLOCK_READY};
        p->mExternal->mLatestEntry = p->mAllocateIndex;
        p->mExternal->mSamplesSubmitted += packet->numSampleFrames;
        // Moves on only after a packet was accepted; after a refusal the same free entry is tried
        // with the next packet.
        p->mAllocateIndex = NextEntry(p->mAllocateIndex);
        ++handed;
    }
    return handed;
}

// On failure the state stays STATE_REQUESTED, so the next Tick tries again.
bool StartDecoder(PacketPlayer* p) {
    if (p->mCodecIndex >= sizeof(kFormatCodecs) / sizeof(kFormatCodecs[0])) return false;
    const uint32_t id = kFormatCodecs[p->mCodecIndex];
    // The lock spans the search, the registration and the creation of the decoder, and is released
    // before the result is tested, so the failure path does not leave it held.
    p->mSystem->Lock();
    CodecRegistry* list = p->mSystem->GetCodecRegistry();
    const CodecDescriptor* codec = Codecs().Find(list, id);
    // The raw format's codec is not among the start-up codecs: the first
    // play registers it.
    if (!codec) codec = Codecs().RegisterUnlisted(list, id);
    // The decoder gets the same number of blocks as there are entries here.
    Decoder* d =
        codec ? Codecs().CreateDecoder(list, codec, p->mChannels, PacketPlayer::kBlockEntries, p->mSystem)
              : nullptr;
    p->mSystem->Unlock();
    if (!d) return false;
    p->mDecoder = d;
    const uint32_t total = Codecs().TotalSize(d);
    p->mScratchSize = uint16_t(total > 0xFFFFu ? 0xFFFFu : total);
    // The first packets go in with continuation 0; the later calls from Tick pass 1.
    Feed(p, 0);
    return true;
}

void Tick(void* userData, float) {
    auto* p = static_cast<PacketPlayer*>(userData);
    if (p->mVoice && p->mVoice->mState == VOICE_RELEASED) return;
    // A consumed entry is freed only when its decoder ring is empty as well, or when no decoder is
    // left to own the ring.
    for (BlockEntry& b : p->mBlocks)
        if (b.mState == PacketPlayer::BLOCK_CONSUMED &&
            (!p->mDecoder || Codecs().SamplesLeft(p->mDecoder, b.mRing) == 0))
            b = {nullptr, 0, 0, PacketPlayer::BLOCK_FREE};
    // Idle and stopped players report a played time of 0 and leave the queue untouched.
    if (p->mState != PacketPlayer::STATE_REQUESTED && p->mState != PacketPlayer::STATE_PLAYING) {
        p->mSlots[0].mDouble = 0.0;
        return;
    }
    // Samples divided by the rate: 24000 samples at 48000 give 0.5 seconds.
    p->mSlots[0].mDouble = p->mSampleRate > 0.0f ? double(p->mSamplesPlayed) / double(p->mSampleRate) : 0.0;
    // Runs until the entries are full or the queue is empty. Feed returning 0 means the queue is
    // empty, because the loop enters it only with a free entry. After a start the loop goes round
    // again in the playing state to use entries that are still free.
    while (p->mBlocks[p->mAllocateIndex].mState == PacketPlayer::BLOCK_FREE) {
        if (p->mState == PacketPlayer::STATE_REQUESTED) {
            if (!StartDecoder(p)) return;
            p->mState = PacketPlayer::STATE_PLAYING;
        } else if (Feed(p, 1) == 0) {
            return;
        }
    }
}

// ---- Process ----

void Announce(PacketPlayer* p, FrameContext* context, uint32_t samples) {
    context->SetSampleCount(samples);
    context->SetChannelCount(p->mOutputChannels);
    context->SetDataRate(p->mOutputRate);
}

// Delivers at most one entry's samples per call. A pending fade goes first, then a change of
// format, then decoding. It returns 0 when samples were wanted but none could be decoded.
uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<PacketPlayer*>(instance);
    const uint32_t maxPerCall = p->mMaxPerCall < kFrameSamples ? p->mMaxPerCall : kFrameSamples;
    BufferSet* output = context->GetOutput();
    const uint32_t channels = FrameChannels(p->mOutputChannels);

    // The stop fade: every channel ramps from its last sample to 0.
    if (p->mFadeCounter && p->mLastSampleValid) {
        // The fade may take several calls, as the counter is lowered by what each call delivers. A
        // play that arrives meanwhile is heard only after the fade has ended.
        const uint32_t n = RunStopFade(output, channels, p->LastSamples(), p->mConfiguredChannels,
                                       &p->mFadeCounter, maxPerCall);
        if (p->mFadeCounter == 0) p->mLastSampleValid = 0;
        context->SwapBuffers();
        Announce(p, context, n);
        return 1;
    }
    // Without valid last samples there is nothing to ramp down from, so a pending fade is dropped.
    p->mFadeCounter = 0;

    uint32_t decoded = 0;
    if (p->mState == PacketPlayer::STATE_PLAYING && p->mDecoder) {
        if (p->mSampleRate != p->mOutputRate || p->mChannels != p->mOutputChannels) {
            // One empty pass while the chain adapts to the stream's format.
            p->mOutputRate = p->mSampleRate;
            // The local channel count was taken from the old format, so decoding has to wait for
            // the next call, when both agree.
            p->mOutputChannels = p->mChannels;
            Announce(p, context, 0);
            return 1;
        }
        BlockEntry& b = p->mBlocks[p->mDecodeIndex];
        if (b.mState == PacketPlayer::BLOCK_READY) {
            // The scratch memory is needed only during the read and is given back by the release
            // at the end of this block, so nothing may keep a pointer into it.
            FrameScratchMark mark;
            FrameScratch::Mark(&mark);
            FrameScratch::Alloc(&mark, p->mScratchSize);
            p->mCurrentDecoder = p->mDecoder;
            const int32_t left = Codecs().SamplesLeft(p->mDecoder, b.mRing);
            // Never asks beyond the current entry: with 100 samples left and room for 256, only
            // 100 are read, and the next entry waits for the next call.
            const int32_t want = left < int32_t(maxPerCall) ? left : int32_t(maxPerCall);
            const int32_t got = want > 0 ? Codecs().Read(p->mDecoder, output, want) : 0;
            decoded = got > 0 ? uint32_t(got) : 0;
            p->mSamplesPlayed += decoded;
            b.mConsumed += decoded;
            // An entry whose decoder has nothing left (or cannot deliver) is
            // done.
            if (Codecs().SamplesLeft(p->mDecoder, b.mRing) == 0 || (want > 0 && decoded == 0)) {
                b.mState = PacketPlayer::BLOCK_CONSUMED;
                p->mDecodeIndex = NextEntry(p->mDecodeIndex);
            }
            p->mCurrentDecoder = nullptr;
            FrameScratch::Release(&mark);
        }
    }

    Announce(p, context, decoded);
    // A call that was allowed no samples is not taken as the stream running dry and still returns
    // 1.
    if (decoded == 0 && maxPerCall != 0) return 0;
    if (decoded) {
        // Keeps the final sample of each channel as the starting point of a later stop fade. This
        // happens before the swap, while the output set still holds the new samples.
        KeepLastSamples(output, channels, p->LastSamples(), p->mConfiguredChannels, decoded);
        p->mLastSampleValid = 1;
        context->SwapBuffers();
    }
    return 1;
}

// ---- Life ----

void Shutdown(PlugIn* instance) {
    // The timer goes first, because Tick uses the decoder and mExternal, which are released next.
    auto* p = static_cast<PacketPlayer*>(instance);
    if (p->mTimerRegistered) {
        p->mSystem->RemoveTimer(&p->mTimer);
        p->mTimerRegistered = 0;
    }
    ForgetDecoder(p);
    if (p->mExternal) p->mSystem->Free(p->mExternal);
    p->mExternal = nullptr;
}

uint32_t TimerCycles(PlugIn* instance) {
    return static_cast<PacketPlayer*>(instance)->mTimer.mCycles;
}

const PlugInOperations kOperations = {Shutdown, HandleEvent, TimerCycles, DestroyInPlace};

// Room for one float per configured channel follows the object, rounded up to 8 bytes: three
// channels need 12 and get 16.
uint32_t InstanceSize(const VoiceEntry* entry) {
    return FixedSize() + AlignUp(uint32_t(entry->mOutputChannels) * 4u, 8);
}

bool Create(PlugIn* instance, const void*) {
    auto* p = static_cast<PacketPlayer*>(instance);
    p->mOperations = &kOperations;
    p->mParameters = p->mSlots;
    p->mSlots[0].mDouble = 0.0;
    // The timer is constructed in place inside the instance.
    new (&p->mTimer) Timer();
    p->mTimerRegistered = 0;
    // Stays fixed as the capacity of the last-sample array, while mOutputChannels later changes
    // with the stream.
    p->mConfiguredChannels = p->mOutputChannels;
    p->mLastSampleOffset = uint16_t(FixedSize());
    p->mExternal = static_cast<PacketPlayer::External*>(
        p->mSystem->Allocate(sizeof(PacketPlayer::External), "PacketPlayer RequestExternal array", 16));
    if (!p->mExternal) return false;
    std::memset(p->mExternal, 0, sizeof(PacketPlayer::External));
    FreeEntries(p);
    p->mQueueHead = p->mQueueTail = nullptr;
    p->mCurrentDecoder = nullptr;
    p->mDecoder = nullptr;
    p->mSampleRate = 0.0f;
    p->mScratchSize = 0;
    p->mState = PacketPlayer::STATE_IDLE;
    p->mChannels = 0;
    p->mCodecIndex = 0;
    p->mSamplesPlayed = 0;
    p->mOutputRate = p->mSystem->GetSampleRate();
    // Nothing can be delivered until RequestSamples has stored a limit.
    p->mMaxPerCall = 0;
    p->mLastSampleValid = 0;
    p->mFadeCounter = 0;
    std::memset(p->LastSamples(), 0, p->mConfiguredChannels * sizeof(float));
    // Registered last, so Tick finds every field set.
    if (System::RegisterTimer(p->mSystem, &p->mTimer, Tick, p, "PacketPlayer", 1, 1) != 0) return false;
    p->mTimerRegistered = 1;
    return true;
}

// Remembers how much the following Process call may deliver, saturated to the 16-bit field, and
// asks for no input because the player is itself the source.
uint32_t RequestSamples(PlugIn* instance, FrameContext*, bool, uint32_t wanted) {
    static_cast<PacketPlayer*>(instance)->mMaxPerCall = uint16_t(wanted > 0xFFFFu ? 0xFFFFu : wanted);
    return 0;
}

const int8_t kChannelConfiguration[] = {0, kChannelsFixedByVoice, kChannelsEnd, kChannelsEnd};

// The attribute comes first, then the parameters of the events in event order. The leading 1
// stands on the two values that are read back.
const RangeRecord kRanges[] = {
    {1, RANGE_DOUBLE, 0.0, 2251799813685248.0, {0, 0}}, // ATTRIBUTE_GETTIMEPLAYED
    {0, RANGE_INTEGER, 0.0, 0.0, {0, 0}},               // sampleFormat
    {0, RANGE_FLOAT, 0.0, 192000.0, {0, 0}},            // sampleRate
    {0, RANGE_FLOAT, 0.0, 8.0, {0, 0}},                 // numChannels
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},               // packet (submit)
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},               // packet (query)
    {1, RANGE_INTEGER, 0.0, 1.0, {0, 0}},               // isPacketDone
};

// Parameter counts of play, stop, submit and query. They split the six ranges after the attribute
// into 3, 0, 1 and 2, so a new parameter must be added in both tables.
const EventRecord kEvents[] = {{3, 0}, {0, 0}, {1, 0}, {2, 0}};

const EnumValueHelp kFormatValues[] = {
    {"FORMAT_16BIT_INT_LE", "16-bit, little-endian", "16-bit little-endian signed PCM.", 0},
};
const EnumHelp kFormat = {"Sample format", "The format of the submitted data.", 1, kFormatValues};
const EnumValueHelp kBooleanValues[] = {
    {"false", "False", "", 0},
    {"true", "True", "", 1},
};
const EnumHelp kBoolean = {"Boolean", "", 2, kBooleanValues};

// Same order and length as kRanges.
const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_GETTIMEPLAYED", "Time played", "How long the stream has been playing.", "seconds", 0.0, 0.0,
     2251799813685248.0, nullptr, 0},
    {"sampleFormat", "Sample format", "The only format supported.", "audioInfo::Format", 0.0, 0.0, 0.0,
     &kFormat, 0},
    {"sampleRate", "Sample rate", "Rate of the submitted data.", "samples/sec", 48000.0, 0.0, 192000.0,
     nullptr, 0},
    {"numChannels", "Number of channels", "Channels of the submitted data.", "N/A", 2.0, 0.0, 8.0, nullptr,
     0},
    {"packet", "Packet being submitted", "", "", 0.0, 0.0, 0.0, nullptr, 0},
    {"packet", "Packet", "", "", 0.0, 0.0, 0.0, nullptr, 0},
    {"isPacketDone", "Is Packet Done", "", "Boolean", 0.0, 0.0, 1.0, &kBoolean, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_PLAY", "PlayParams", "PacketPlayer", "Sets the format and enters the playing state."},
    {"EVENT_STOP", "", "Stop", "Stops and drops every queued packet."},
    {"EVENT_SUBMIT", "SubmitParams", "Submit", "Appends one packet to the queue."},
    {"EVENT_ISPACKETDONE", "IsPacketDoneParams", "Is Packet Done",
     "Answers at once whether a packet is done."},
};

// The counts 7 and 4 are written by hand and must follow the two help tables.
const PlugInHelp kHelp = {"Plays raw sample data submitted in small packets, in FIFO order. A finished "
                          "packet belongs to the caller "
                          "again and need not be removed; use EVENT_ISPACKETDONE to learn a packet's state.",
                          kParameterHelp, 7, kEventHelp, 4};

// MakeFlags is given one attribute and four events, the latter being the length of kEvents.
PlugInDescriptor gDescriptor = {
    .mName = "PacketPlayer",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('P', 'P', 'l', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 0, 1, 4),
    .mMapperMark = 0,
    .mPlayerMark = 1,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* PacketPlayer::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* PacketPlayer::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
