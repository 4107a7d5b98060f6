/*
 * Five layer 3 codecs turn blocks of coded data into planar float output, with channel c starting
 * at out + c * stride. A decode call takes a new block once its sample count has run out, decodes
 * one packet of each stream (or one MPEG frame), drops samples that are startup delay or lie
 * before the start offset, scales the rest and returns the samples per channel, or -1. Channels
 * are carried in pairs, one decoder core per pair, and the cores read their packets in turn
 * through one shared read pointer. QL31, L32P and L32S share one state and decode function, with
 * mMode choosing the packet format. Init must run before decode, and release destroys what was
 * built in place.
 */
#include "audio/codecs/Layer3Codecs.h"

#include "audio/codecs/MpegFrame.h"
#include "audio/codecs/QZLayer3Frame.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

#include <cstring>
#include <new>

namespace xj::audio::core {

namespace {

// Cores and raw samples both stay in the 16-bit range until this factor is applied once at the
// end, so -32768 becomes -1.0.
constexpr float kOutputScale = 1.0f / 32768.0f;

uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t ReadBE16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
// Not scaled here: raw samples overwrite decoded ones in the same buffer, and ScaleChannels later
// treats both alike.
float Sample16(const uint8_t* p) {
    return float(int16_t(ReadBE16(p)));
}

// Gives 0 for a null pointer or one at or past the end, so the length checks below can compare
// unsigned values without a negative distance wrapping to a huge one.
uint32_t Remaining(const uint8_t* p, const uint8_t* end) {
    return p && end && p < end ? uint32_t(end - p) : 0u;
}

// The early return matters because a negative n would turn into a huge unsigned count in the call
// below.
void ScaleChannels(float* out, uint32_t stride, uint32_t channels, int32_t n) {
    if (n <= 0) return;
    for (uint32_t c = 0; c < channels; ++c)
        ScaleInPlace(out + c * stride, kOutputScale, uint32_t(n));
}

// ---- 'QL31', 'L32P', 'L32S' --------------------------------------------------

struct Ql31State {
    QZLayer3FrameDecoder* mCurrent;
    const uint8_t* mData;
    QZLayer3FrameDecoder** mCores;
    // Samples per channel still owed from the current block; at 0 or below, the next decode call
    // takes a new block.
    int32_t mSamplesLeft;
    uint8_t mChannels;
    uint8_t mStreams;
    // Startup samples still to be dropped. Only Ql31Packet drops them; L32Packet relies on the
    // trim field of its packets instead.
    int32_t mDelayLeft;
    // Samples still to be dropped after the delay to reach the block's start offset; Ql31Seek
    // lowers it by what it skips without decoding.
    int32_t mStartSkip;
    uint8_t mMode; // 0 'QL31', 1 'L32P', 2 'L32S'
    // Set by a block that is not a continuation, and cleared only once every stream has decoded a
    // packet, because each core has to be restarted.
    uint8_t mResetPending;
    const uint8_t* mEnd;
    void* mCoreBlock;
};

// Rounded up to a multiple of 16 so that each core in the shared block stays 16-byte aligned: a
// size of 1,000 would give a stride of 1,008.
constexpr uint32_t kCoreStride = (sizeof(QZLayer3FrameDecoder) + 15u) & ~15u;

// Two channels per stream, the last stream being mono for an odd count: 5 channels give 3 streams.
uint32_t StreamCount(uint32_t channels) {
    return (channels + 1) / 2;
}

uint32_t Ql31InstanceSize(uint32_t channels, uint32_t* alignment) {
    *alignment = 16;
    return uint32_t(sizeof(Decoder) + sizeof(Ql31State) + 4 * StreamCount(channels));
}

// Destroys the cores by hand, since they were built with placement new, then frees their block. A
// null mCoreBlock makes it a no-op, which covers both a failed allocation and a second call. The
// owner is chosen as in Ql31Init, so the block goes back to the system it came from.
void Ql31Release(Decoder* d) {
    Ql31State* s = d->State<Ql31State>();
    if (!s->mCoreBlock) return;
    for (uint32_t i = 0; i < s->mStreams; ++i)
        if (s->mCores[i]) s->mCores[i]->~QZLayer3FrameDecoder();
    System* owner = d->mOwner ? d->mOwner : GetAudioSystem();
    if (owner) owner->Free(s->mCoreBlock);
    s->mCoreBlock = nullptr;
}

bool Ql31Init(Decoder* d, uint8_t mode) {
    Ql31State* s = d->State<Ql31State>();
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->mChannels = d->mChannels;
    s->mStreams = uint8_t(StreamCount(d->mChannels));
    // The core pointers lie directly behind the state, in the room that Ql31InstanceSize adds for
    // them.
    s->mCores = reinterpret_cast<QZLayer3FrameDecoder**>(s + 1);
    s->mMode = mode;
    s->mDelayLeft = int32_t(kLayer3StartupDelay);
    for (uint32_t i = 0; i < s->mStreams; ++i)
        s->mCores[i] = nullptr;
    System* owner = d->mOwner ? d->mOwner : GetAudioSystem();
    if (!owner) return false;
    s->mCoreBlock = owner->Allocate(kCoreStride * s->mStreams, "QZLayer3Core Instances", 16);
    if (!s->mCoreBlock) return false;
    for (uint32_t i = 0; i < s->mStreams; ++i) {
        void* at = static_cast<uint8_t*>(s->mCoreBlock) + i * kCoreStride;
        s->mCores[i] = new (at) QZLayer3FrameDecoder(Layer3Variant::kC, nullptr);
        // Only the last stream of an odd channel count matches: with 5 channels, i = 2 equals 5 /
        // 2 and is mono; with 4 channels i stops at 1 and both streams are stereo.
        const uint32_t channels = i == uint32_t(d->mChannels / 2) ? 1u : 2u;
        if (!s->mCores[i]->AllocateHistories(channels)) {
            // Cores not yet built are still null here, so the release destroys just those that
            // exist.
            Ql31Release(d);
            return false;
        }
    }
    return true;
}

bool Ql31InitMode0(Decoder* d) {
    return Ql31Init(d, 0);
}
bool Ql31InitMode1(Decoder* d) {
    return Ql31Init(d, 1);
}
bool Ql31InitMode2(Decoder* d) {
    return Ql31Init(d, 2);
}

// The block's start offset: frames skipped through the seek table.
bool Ql31Seek(Ql31State* s, const DecoderBlock* e) {
    const int32_t sk = s->mStartSkip;
    const bool reset = s->mResetPending != 0;
    if (!e->mSeekTable) return true; // nothing to skip with: decode from the block's start
    // This sets what Ql31Packet still has to drop as delay. It stays nonzero only for a reset
    // block in mode 0 or 2 with an offset below 47, where one frame's 576 samples are taken off;
    // otherwise the remaining skip is carried by mStartSkip alone.
    if (reset && sk < 47 && s->mMode != 1)
        s->mDelayLeft -= 576;
    else
        s->mDelayLeft = 0;
    int32_t f, covered;
    // After a reset the first samples decoded are startup delay, so f frames cover only f * 576
    // minus that delay of the wanted offset, and nothing is counted as covered below two frames.
    // Without a reset, or in mode 1, frames count in full: an offset of 1,000 skips 1 frame and
    // leaves 424 samples to drop.
    if (reset && s->mMode != 1) {
        f = (sk + int32_t(kLayer3StartupDelay)) / 576;
        covered = f >= 2 ? f * 576 - int32_t(kLayer3StartupDelay) : 0;
    } else {
        f = sk / 576;
        covered = f * 576;
    }
    s->mStartSkip = sk - covered;
    // Mode 0 has a table entry per frame, the other modes one per ten frames. Using f - 1 leaves 1
    // to 10 frames to walk: f = 25 uses 2 entries and walks 5 frames, f = 20 uses 1 and walks 10.
    // For f = 0 the division truncates to 0 and nothing moves.
    const int32_t entries = s->mMode == 0 ? f : (f - 1) / 10;
    const uint8_t* table = static_cast<const uint8_t*>(e->mSeekTable);
    int64_t offset = 0;
    const int64_t room = int64_t(Remaining(s->mData, s->mEnd));
    for (int32_t j = 0; j < entries; ++j) {
        // Entries are signed 16-bit steps that add up, so the running sum is checked after each
        // one and has to stay inside the block.
        offset += int16_t(ReadBE16(table + 2 * j));
        if (offset < 0 || offset > room) return false;
    }
    s->mData += offset;
    if (s->mMode != 0 && entries >= 0) {
        // Every frame has one packet per stream, so whole frames are passed by walking that many
        // packets. The low 12 bits of a packet's first word are its length including the word
        // itself, which is why a length below 2 fails.
        const int32_t packets = (f - 10 * entries) * s->mStreams;
        for (int32_t j = 0; j < packets; ++j) {
            if (Remaining(s->mData, s->mEnd) < 2) return false;
            const uint32_t length = ReadBE16(s->mData) & 0x0FFFu;
            if (length < 2 || length > Remaining(s->mData, s->mEnd)) return false;
            s->mData += length;
        }
    }
    return true;
}

// One packet of one stream: its samples written at out[0] (and out[1]);
// the bytes taken, or 0 on a decode error.
struct PacketResult {
    // A successful packet is at least one byte long, so 0 can stand for an error.
    uint32_t bytes;
    int32_t n;
    // The two dropped parts are reported rather than subtracted at once, because all streams of a
    // round must drop the same samples; Ql31Decode subtracts them after the last stream.
    int32_t delayPart;
    int32_t startPart;
};

bool DecodeCoreFrame(Ql31State* s, QZLayer3FrameDecoder* core, const uint8_t* frame, const uint8_t* end,
                     float* const* outs, uint32_t coreChannels) {
    core->SetDataEnd(end);
    // The first frame after a reset goes through BeginFrame; later ones only move the core's read
    // position. The data end is set before either.
    if (s->mResetPending) {
        if (core->BeginFrame(frame) < 0) return false;
    } else {
        core->SetDataPosition(frame);
    }
    if (core->DecodeFrame(outs) < 0) return false;
    (void)coreChannels;
    return true;
}

// Reads a flag byte, a frame and, if the flag is 0xEE, a block of raw samples that replaces part
// of the decoded ones. The kept samples are then moved to the front of the output.
PacketResult Ql31Packet(Ql31State* s, QZLayer3FrameDecoder* core, const uint8_t* p, float* const* outs,
                        uint32_t coreChannels) {
    PacketResult r = {0, 0, 0, 0};
    const uint8_t* end = s->mEnd;
    if (Remaining(p, end) < 2) return r;
    const bool raw = p[0] == 0xEE;
    const uint8_t* frame = p + 1;
    if (!DecodeCoreFrame(s, core, frame, end, outs, coreChannels)) return r;
    int32_t n = 576;
    // Delay is dropped first and the start skip comes out of what remains. With 100 samples of
    // delay and a skip of 500, d is 100, t is 476 and n is 0, leaving 24 to skip in the next
    // packet.
    const int32_t d = s->mDelayLeft > 0 ? (s->mDelayLeft < 576 ? s->mDelayLeft : 576) : 0;
    n -= d;
    const int32_t t = s->mStartSkip > 0 ? (s->mStartSkip < n ? s->mStartSkip : n) : 0;
    n -= t;
    const int32_t front = d + t;
    uint32_t bytes = 1 + core->mFrameLength;
    if (raw) {
        const uint8_t* block = p + bytes;
        if (Remaining(block, end) < 8) return r;
        const uint32_t count = ReadBE32(block);
        const uint32_t offset = ReadBE32(block + 4);
        // The 8 header bytes are consumed even when the raw count is 0, which is valid here and
        // means that no samples follow.
        bytes += 8;
        if (count > 0) {
            // Count and offset are each limited to 576 before they are added, so the sum cannot
            // wrap. The offset counts from the end of the delay, hence the added d.
            if (count > 576 || offset > 576 || uint32_t(d) + offset + count > 576) return r;
            const uint32_t rawBytes = 2 * count * coreChannels;
            if (Remaining(block + 8, end) < rawBytes) return r;
            // Raw samples are stored channel after channel. They have to be written before the
            // move below, which shifts them together with the decoded samples.
            for (uint32_t c = 0; c < coreChannels; ++c)
                for (uint32_t i = 0; i < count; ++i)
                    outs[c][uint32_t(d) + offset + i] = Sample16(block + 8 + 2 * (c * count + i));
            bytes += rawBytes;
        }
    }
    if (n > 0 && front > 0)
        for (uint32_t c = 0; c < coreChannels; ++c)
            std::memmove(outs[c], outs[c] + front, uint32_t(n) * sizeof(float));
    r = {bytes, n, d, t};
    return r;
}

// Reads a packet that states its own length, so frame and raw samples are bounded by the packet as
// well as by the block. The short form is a 16-bit word and a frame; the top bit of the word adds
// a 32-bit field that describes trimming and raw samples.
PacketResult L32Packet(Ql31State* s, QZLayer3FrameDecoder* core, const uint8_t* p, float* const* outs,
                       uint32_t coreChannels) {
    PacketResult r = {0, 0, 0, 0};
    const uint8_t* end = s->mEnd;
    if (Remaining(p, end) < 2) return r;
    const uint16_t word = ReadBE16(p);
    const bool extended = (word & 0x8000u) != 0;
    const uint32_t length = word & 0x0FFFu;
    uint32_t kind = 0, trim = 0, rawCount = 0, frameLength = 0;
    const uint8_t* frame = p + 2;
    if (extended) {
        if (length < 6 || Remaining(p, end) < 6) return r;
        const uint32_t ext = ReadBE32(p + 2);
        // From the top, the field holds 2 bits of kind and then 10 bits each of trim, raw count
        // and frame length. 0x03200064 is kind 0, trim 50, no raw samples and a 100-byte frame, so
        // 526 samples are kept from sample 50 on.
        kind = ext >> 30;
        trim = (ext >> 20) & 1023u;
        rawCount = (ext >> 10) & 1023u;
        frameLength = ext & 1023u;
        frame = p + 6;
    } else {
        if (length < 2) return r;
        frameLength = length - 2;
    }
    if (length > Remaining(p, end)) return r;
    const uint8_t* packetEnd = p + length;
    const bool hasFrame = !(extended && frameLength == 0);
    if (frameLength > uint32_t(packetEnd - frame)) return r;
    if (hasFrame) {
        if (!DecodeCoreFrame(s, core, frame, frame + frameLength, outs, coreChannels)) return r;
    } else {
        // With no frame the buffer is cleared first, since raw samples may fill only part of it.
        for (uint32_t c = 0; c < coreChannels; ++c)
            std::memset(outs[c], 0, 576 * sizeof(float));
    }
    int32_t n;
    // With a frame, only kind 0 shortens the output, by the trim. Without one, the length follows
    // from the raw count: that count for kind 0, twice it for kind 2, and a full 576 for kind 3.
    switch (kind) {
    case 0:
        n = hasFrame ? 576 - int32_t(trim) : int32_t(rawCount);
        break;
    case 1:
        n = hasFrame ? 576 : int32_t(rawCount);
        break;
    case 2:
        n = hasFrame ? 576 : 2 * int32_t(rawCount);
        break;
    default:
        n = 576;
        break;
    }
    if (n < 0 || n > 576 || trim > 576) return r;
    // Only kind 0 removes the trimmed samples; kind 2 keeps their place and silences them further
    // down.
    int32_t front = kind == 0 ? int32_t(trim) : 0;
    const int32_t t = s->mStartSkip > 0 ? (s->mStartSkip < n ? s->mStartSkip : n) : 0;
    n -= t;
    front += t;
    if (rawCount > 0) {
        if (trim + rawCount > 576) return r;
        const uint8_t* raw = frame + frameLength;
        const uint32_t rawBytes = 2 * rawCount * coreChannels;
        if (uint32_t(packetEnd - raw) < rawBytes) return r;
        // Raw samples are interleaved by channel here, unlike in Ql31Packet, and start at the trim
        // position.
        for (uint32_t i = 0; i < rawCount; ++i)
            for (uint32_t c = 0; c < coreChannels; ++c)
                outs[c][trim + i] = Sample16(raw + 2 * (i * coreChannels + c));
    }
    if (uint32_t(front) + uint32_t(n > 0 ? n : 0) > 576) return r;
    if (n > 0 && front > 0)
        for (uint32_t c = 0; c < coreChannels; ++c)
            std::memmove(outs[c], outs[c] + front, uint32_t(n) * sizeof(float));
    // Silences what is left of the trimmed part after the move. For kind 2 without a frame, trim
    // 100 and raw count 100 give 200 samples; a start skip of 30 keeps 170, with the raw samples
    // now at 70 to 169 and the first 70 set to zero.
    if (kind == 2 && int32_t(trim) - front > 0) {
        const uint32_t zeros = uint32_t(int32_t(trim) - front);
        for (uint32_t c = 0; c < coreChannels; ++c)
            std::memset(outs[c], 0, (zeros < 576 ? zeros : 576) * sizeof(float));
    }
    r = {length, n, 0, t};
    return r;
}

int32_t Ql31Decode(Decoder* d, float* out, uint32_t stride, int32_t) {
    Ql31State* s = d->State<Ql31State>();
    if (s->mSamplesLeft <= 0) {
        const DecoderBlock* e = d->TakeBlock();
        s->mData = e->mData;
        s->mEnd = e->mData + e->mBytes;
        if (!e->mContinuation) {
            s->mResetPending = 1;
            s->mDelayLeft = int32_t(kLayer3StartupDelay);
            s->mStartSkip = 0;
        }
        s->mStartSkip = e->mStartOffset;
        // The start offset is taken off the block's count, so samples skipped by seeking or
        // dropped later are not counted again.
        s->mSamplesLeft = e->mSampleCount - e->mStartOffset;
        if (e->mStartOffset > 0 && !Ql31Seek(s, e)) {
            for (uint32_t c = 0; c < d->mChannels; ++c)
                std::memset(out + c * stride, 0, 576 * sizeof(float));
            // A failed seek gives up the whole block, so the next call takes a new one.
            s->mSamplesLeft = 0;
            return -1;
        }
    }
    int32_t n = 0;
    // Repeats while a round yields nothing because all its samples were dropped. With no delay
    // left and a skip of 600, the first round gives 0 samples and the second gives 552.
    do {
        const uint8_t* start = s->mData;
        int32_t delayPart = 0, startPart = 0;
        for (uint32_t i = 0; i < s->mStreams; ++i) {
            QZLayer3FrameDecoder* core = s->mCores[i];
            s->mCurrent = core;
            const uint32_t coreChannels = (2 * i + 1 < d->mChannels) ? 2u : 1u;
            // For a mono stream both pointers name the same channel, so the second never lies past
            // the last one: with 3 channels, stream 1 has channel 2 twice.
            float* outs[2] = {out + 2 * i * stride, out + (2 * i + (coreChannels > 1 ? 1 : 0)) * stride};
            const PacketResult r = s->mMode == 0 ? Ql31Packet(s, core, s->mData, outs, coreChannels)
                                                 : L32Packet(s, core, s->mData, outs, coreChannels);
            if (r.bytes == 0) {
                for (uint32_t c = 0; c < d->mChannels; ++c)
                    std::memset(out + c * stride, 0, 576 * sizeof(float));
                // The read pointer returns to the start of the round, so the streams cannot get
                // out of step after one of them fails.
                s->mData = start;
                return -1;
            }
            s->mData += r.bytes;
            n = r.n;
            delayPart = r.delayPart;
            startPart = r.startPart;
        }
        s->mResetPending = 0;
        if (s->mDelayLeft > 0) s->mDelayLeft -= delayPart;
        if (s->mStartSkip > 0) s->mStartSkip -= startPart;
        ScaleChannels(out, stride, d->mChannels, n);
    } while (n <= 0 && Remaining(s->mData, s->mEnd) > 0);
    // The data ran out before any sample was kept, so the block is dropped.
    if (n <= 0) {
        s->mSamplesLeft = 0;
        return -1;
    }
    // Cuts the tail of the last frame: with 100 samples left, a full frame returns 100.
    if (n > s->mSamplesLeft) n = s->mSamplesLeft;
    if (s->mSamplesLeft >= 0) s->mSamplesLeft -= n;
    return n;
}

// ---- 'QL30' ------------------------------------------------------------------

constexpr uint32_t kQl30ArraySamples = 1728; // three frames
// Three records of 576 samples fill a channel array exactly, so this limit and kQl30ArraySamples
// must change together.
constexpr uint32_t kQl30MaxRecords = 3;

// One core with its skip count and the raw samples it holds. The constructor sets up only the
// core; Ql30Reset must run before the other fields are read.
struct Ql30Stream {
    QZLayer3FrameDecoder mCore;
    int32_t mAvailable;
    int32_t mPosition;
    // Startup samples still to be dropped, counted separately for each stream.
    int32_t mSkip;
    uint8_t mFirstFrame;
    // Set while raw samples wait to be copied. They can outlast their own record when all of its
    // decoded samples were skipped.
    uint8_t mRawHeld;
    uint32_t mRawCount;
    uint32_t mRawOffset;
    uint32_t mRawPosition;
    float mRaw[2][576];
    Ql30Stream() : mCore(Layer3Variant::kB, nullptr) {}
};

struct Ql30Set {
    const uint8_t* mRead;
    int32_t mSamplesLeft;
    float** mChannelArrays;
    // The channel count rounded up to even, so that each stream has two arrays; with 3 channels
    // the fourth is filled but not output.
    uint8_t mEvenChannels;
    uint8_t mChannels;
    uint8_t mStreams;
    Ql30Stream* mStreamDecoders;
    const uint8_t* mEnd;
    void* mArrays;
};

struct Ql30State {
    Ql30Set* mSet;
    const uint8_t* mPacket;
    int32_t mSamplesLeft;
    Ql30Set mSetStorage;
};

uint32_t Ql30InstanceSize(uint32_t, uint32_t* alignment) {
    *alignment = 16;
    return uint32_t(sizeof(Decoder) + sizeof(Ql30State));
}

// Init calls this before the stream decoders exist, hence the null test. Clearing the set's sample
// count also makes Ql30Decode point the set at the new block.
void Ql30Reset(Ql30Set* set) {
    if (set->mStreamDecoders)
        for (uint32_t i = 0; i < set->mStreams; ++i) {
            Ql30Stream& st = set->mStreamDecoders[i];
            st.mSkip = int32_t(kLayer3StartupDelay);
            st.mAvailable = 0;
            st.mFirstFrame = 1;
            st.mRawHeld = 0;
        }
    set->mSamplesLeft = 0;
}

bool Ql30Init(Decoder* d) {
    Ql30State* s = d->State<Ql30State>();
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->mSet = &s->mSetStorage;
    Ql30Reset(s->mSet);
    return true;
}

// The stream decoders lie inside the mArrays block and must be destroyed before it is freed.
// Before the first build, or after an earlier release, there is nothing to do.
void Ql30Release(Decoder* d) {
    Ql30Set* set = d->State<Ql30State>()->mSet;
    if (!set || !set->mArrays) return;
    for (uint32_t i = 0; i < set->mStreams; ++i)
        set->mStreamDecoders[i].~Ql30Stream();
    if (System* system = GetAudioSystem()) system->Free(set->mArrays);
    set->mArrays = nullptr;
    set->mStreamDecoders = nullptr;
}

// Makes one allocation for the pointer table, the channel arrays and the stream decoders, in that
// order. The table is rounded up to 16 bytes and an array takes 6,912, a multiple of 16, so the
// decoders start 16-byte aligned too.
bool Ql30Build(Decoder* d, Ql30Set* set) {
    set->mChannels = d->mChannels;
    set->mEvenChannels = uint8_t((d->mChannels + 1u) & ~1u);
    set->mStreams = uint8_t(StreamCount(d->mChannels));
    const uint32_t pointers = (set->mEvenChannels * uint32_t(sizeof(float*)) + 15u) & ~15u;
    const uint32_t arrays = set->mEvenChannels * kQl30ArraySamples * uint32_t(sizeof(float));
    const uint32_t streams = set->mStreams * uint32_t(sizeof(Ql30Stream));
    System* system = GetAudioSystem();
    if (!system) return false;
    uint8_t* block =
        static_cast<uint8_t*>(system->Allocate(pointers + arrays + streams, "CQZLayer3DecF-Arrays", 16));
    if (!block) return false;
    std::memset(block, 0, pointers + arrays);
    set->mArrays = block;
    set->mChannelArrays = reinterpret_cast<float**>(block);
    for (uint32_t c = 0; c < set->mEvenChannels; ++c)
        set->mChannelArrays[c] = reinterpret_cast<float*>(block + pointers) + c * kQl30ArraySamples;
    set->mStreamDecoders = reinterpret_cast<Ql30Stream*>(block + pointers + arrays);
    for (uint32_t i = 0; i < set->mStreams; ++i)
        new (&set->mStreamDecoders[i]) Ql30Stream();
    // Ql30Reset clears the sample count that the caller has just set for this block, so it is kept
    // across the call.
    const int32_t left = set->mSamplesLeft;
    Ql30Reset(set);
    set->mSamplesLeft = left;
    return true;
}

// The g frame records of one stream into its channel arrays; the samples
// produced, or -1 on an error.
int32_t Ql30Records(Ql30Set* set, uint32_t index, uint32_t g) {
    Ql30Stream& st = set->mStreamDecoders[index];
    float* arrays[2] = {set->mChannelArrays[2 * index], set->mChannelArrays[2 * index + 1]};
    int32_t n = 0;
    uint32_t b = 0;
    for (uint32_t r = 0; r < g; ++r) {
        if (Remaining(set->mRead, set->mEnd) < 2) return -1;
        const uint8_t flag = *set->mRead++;
        const uint8_t* frame = set->mRead;
        QZLayer3FrameDecoder& core = st.mCore;
        core.SetDataEnd(set->mEnd);
        if (st.mFirstFrame) {
            if (core.BeginFrame(frame) < 0) {
                --set->mRead;
                return -1;
            }
            // Cleared only after BeginFrame succeeds, so a failed start is attempted again on the
            // next call.
            st.mFirstFrame = 0;
        } else {
            core.SetDataPosition(frame);
        }
        if (core.DecodeFrame() < 0) return -1;
        set->mRead += core.mFrameLength;
        st.mAvailable = 576;
        st.mPosition = 0;
        const uint32_t coreChannels = core.mChannels;
        if (flag) {
            if (Remaining(set->mRead, set->mEnd) < 8) return -1;
            const uint32_t count = ReadBE32(set->mRead);
            const uint32_t offset = ReadBE32(set->mRead + 4);
            // Raw samples stay inside their frame.
            if (count == 0 || count > 576 || offset > 576 || offset + count > 576) return -1;
            const uint32_t bytes = 2 * count * coreChannels;
            if (Remaining(set->mRead + 8, set->mEnd) < bytes) return -1;
            for (uint32_t c = 0; c < coreChannels; ++c)
                for (uint32_t i = 0; i < count; ++i)
                    st.mRaw[c][i] = Sample16(set->mRead + 8 + 2 * (c * count + i));
            set->mRead += 8 + bytes;
            st.mRawHeld = 1;
            st.mRawCount = count;
            st.mRawOffset = offset;
            st.mRawPosition = 0;
        }
        // Drops the delay across records: a skip of 600 leaves nothing of the first record and 24
        // to skip, so the second gives 552 samples from position 24.
        if (st.mSkip > 0) {
            if (st.mSkip < 576) {
                st.mPosition = st.mSkip;
                st.mAvailable = 576 - st.mSkip;
                st.mSkip = 0;
            } else {
                st.mSkip -= 576;
                st.mAvailable = 0;
            }
        }
        const uint32_t k = uint32_t(st.mAvailable);
        if (k > 0) {
            for (uint32_t c = 0; c < 2; ++c) {
                // A mono core fills both arrays with its one channel.
                const uint32_t from = c < coreChannels ? c : 0;
                std::memcpy(arrays[c] + b, core.mDecodedFrame + from * 576 + st.mPosition, k * sizeof(float));
            }
            // Raw samples overwrite decoded ones, so this copy has to follow the one above. The
            // offset counts from the first sample kept of this record.
            if (st.mRawHeld) {
                const uint32_t left = st.mRawCount - st.mRawPosition;
                const uint32_t m = k < left ? k : left;
                if (b + st.mRawOffset + m > kQl30ArraySamples) return -1;
                for (uint32_t c = 0; c < coreChannels; ++c)
                    std::memcpy(arrays[c] + b + st.mRawOffset, st.mRaw[c] + st.mRawPosition,
                                m * sizeof(float));
                st.mRawPosition += m;
                if (st.mRawPosition >= st.mRawCount) st.mRawHeld = 0;
            }
            st.mPosition += int32_t(k);
            b += k;
            n += int32_t(k);
        }
    }
    return n;
}

// One packet group into the frame block: n samples per channel, or -1.
int32_t Ql30Group(Decoder* d, Ql30Set* set, float* out, uint32_t stride) {
    const uint8_t* start = set->mRead;
    uint32_t g = 0;
    int32_t n = 0;
    for (uint32_t i = 0; i < set->mStreams; ++i) {
        if (Remaining(set->mRead, set->mEnd) < 1) {
            set->mRead = start;
            return -1;
        }
        // Every stream starts with a count byte, but only the first stream's is used; the others
        // are stepped over.
        if (i == 0) g = *set->mRead;
        ++set->mRead;
        if (g > kQl30MaxRecords) {
            set->mRead = start;
            return -1;
        }
        const int32_t produced = Ql30Records(set, i, g);
        // Checked before copying, as more than stride samples would run into the next channel of
        // the output.
        if (produced < 0 || produced > int32_t(stride)) {
            set->mRead = start;
            return -1;
        }
        n = produced;
        const uint32_t first = 2 * i;
        for (uint32_t c = first; c < first + 2 && c < d->mChannels; ++c)
            std::memcpy(out + c * stride, set->mChannelArrays[c], uint32_t(n) * sizeof(float));
    }
    // Only the reported length is cut to what the block still owes; the samples beyond it have
    // already been copied.
    if (n > set->mSamplesLeft) n = set->mSamplesLeft;
    if (set->mSamplesLeft >= 0) set->mSamplesLeft -= n;
    return n;
}

int32_t Ql30Decode(Decoder* d, float* out, uint32_t stride, int32_t) {
    Ql30State* s = d->State<Ql30State>();
    Ql30Set* set = s->mSet;
    if (s->mSamplesLeft <= 0) {
        const DecoderBlock* e = d->TakeBlock();
        // For a block that is not a continuation, the reset brings the set's count to 0, so the
        // test below loads the new data. Otherwise the set reads on where it was while it still
        // has samples owed.
        if (!e->mContinuation) Ql30Reset(set);
        s->mPacket = e->mData;
        s->mSamplesLeft = e->mSampleCount;
        if (set->mSamplesLeft <= 0) {
            set->mRead = e->mData;
            set->mEnd = e->mData + e->mBytes;
            set->mSamplesLeft = e->mSampleCount;
            // The arrays are allocated with the first block rather than in Ql30Init, and kept for
            // later ones.
            if (!set->mArrays && !Ql30Build(d, set)) return -1;
        }
    }
    int32_t n;
    // A group lost entirely to the startup delay yields 0 samples, so the next one is decoded at
    // once.
    do {
        n = Ql30Group(d, set, out, stride);
        if (n < 0) {
            for (uint32_t c = 0; c < d->mChannels; ++c)
                std::memset(out + c * stride, 0, stride * sizeof(float));
            return -1;
        }
        ScaleChannels(out, stride, d->mChannels, n);
    } while (n <= 0 && set->mSamplesLeft > 0 && Remaining(set->mRead, set->mEnd) > 0);
    if (n <= 0) return -1;
    s->mSamplesLeft -= n;
    return n;
}

// ---- 'MP30' ------------------------------------------------------------------

struct Mp30State {
    MpegFrameDecoder* mDecoder;
    const uint8_t* mFrame; // saved frame pointer
    const uint8_t* mEnd;
    int32_t mSamplesLeft;
    uint8_t mStarted;
};

// The decoder lives inside the codec instance, behind the state, at an offset rounded up to 16
// bytes.
constexpr uint32_t kMp30DecoderOffset = (sizeof(Decoder) + sizeof(Mp30State) + 15u) & ~15u;

uint32_t Mp30InstanceSize(uint32_t, uint32_t* alignment) {
    *alignment = 16;
    return uint32_t(kMp30DecoderOffset + sizeof(MpegFrameDecoder));
}

bool Mp30Init(Decoder* d) {
    Mp30State* s = d->State<Mp30State>();
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    // The state is already zeroed here, so a release after this failure finds a null decoder and
    // does nothing.
    if (d->mChannels > 2) return false;
    void* at = reinterpret_cast<uint8_t*>(d) + kMp30DecoderOffset;
    s->mDecoder = new (at) MpegFrameDecoder(Layer3Variant::kC, nullptr);
    return s->mDecoder->AllocateHistories(d->mChannels);
}

void Mp30Release(Decoder* d) {
    Mp30State* s = d->State<Mp30State>();
    // Only the destructor is run; the memory belongs to the instance.
    if (s->mDecoder) s->mDecoder->~MpegFrameDecoder();
    s->mDecoder = nullptr;
}

int32_t Mp30Decode(Decoder* d, float* out, uint32_t stride, int32_t) {
    Mp30State* s = d->State<Mp30State>();
    MpegFrameDecoder* m = s->mDecoder;
    if (s->mSamplesLeft <= 0) {
        const DecoderBlock* e = d->TakeBlock();
        s->mFrame = e->mData;
        s->mEnd = e->mData + e->mBytes;
        s->mSamplesLeft = e->mSampleCount;
        m->SetDataEnd(s->mEnd);
        // A continuation block still begins a new stream if none has been started successfully
        // yet.
        const int32_t r =
            (!e->mContinuation || !s->mStarted) ? m->BeginMpegStream(e->mData) : m->ContinueAt(e->mData);
        if (r < 0) {
            s->mSamplesLeft = 0;
            return -1;
        }
        s->mStarted = 1;
    }
    m->SetDataEnd(s->mEnd);
    // The position kept in the state decides which frame is decoded; it is written to the decoder
    // before each frame and read back after it.
    m->mNextFrame = s->mFrame;
    const int32_t r = m->DecodeMpegFrame(&m->mOutput[0][0]);
    // A frame whose header did not parse, or that leaves the block, is an
    // error; one whose main data reaches before the stored data plays as
    // silence while its data stays stored for the next frame.
    if (r < 0 && m->mNextFrame == s->mFrame) return -1;
    const uint32_t samples = m->mSamplesPerFrame;
    for (uint32_t c = 0; c < d->mChannels; ++c) {
        float* o = out + c * stride;
        // Channels that the stream does not have are silent, so a mono stream on a two-channel
        // voice sounds only in channel 0.
        if (r < 0 || c >= m->mChannels)
            std::memset(o, 0, samples * sizeof(float));
        else
            std::memcpy(o, m->mOutput[c], samples * sizeof(float));
    }
    ScaleChannels(out, stride, d->mChannels, int32_t(samples));
    s->mFrame = m->mNextFrame;
    // The frame is returned whole, so the count may go below zero: 1,000 left minus 1,152 gives
    // -152, and the next call takes a new block.
    s->mSamplesLeft -= int32_t(samples);
    return int32_t(samples);
}

CodecDescriptor gQL30 = {
    .mGetInstanceSize = Ql30InstanceSize,
    .mInit = Ql30Init,
    .mRelease = Ql30Release,
    .mDecode = Ql30Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('Q', 'L', '3', '0'),
    .mSamplesPerFrame = 1152,
    .mBlockBytes = nullptr,
};
// This descriptor and the next two differ only in their id and in the init function that sets the
// mode. A round of packets yields at most 576 samples per channel.
CodecDescriptor gQL31 = {
    .mGetInstanceSize = Ql31InstanceSize,
    .mInit = Ql31InitMode0,
    .mRelease = Ql31Release,
    .mDecode = Ql31Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('Q', 'L', '3', '1'),
    .mSamplesPerFrame = 576,
    .mBlockBytes = nullptr,
};
CodecDescriptor gL32P = {
    .mGetInstanceSize = Ql31InstanceSize,
    .mInit = Ql31InitMode1,
    .mRelease = Ql31Release,
    .mDecode = Ql31Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('L', '3', '2', 'P'),
    .mSamplesPerFrame = 576,
    .mBlockBytes = nullptr,
};
CodecDescriptor gL32S = {
    .mGetInstanceSize = Ql31InstanceSize,
    .mInit = Ql31InitMode2,
    .mRelease = Ql31Release,
    .mDecode = Ql31Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('L', '3', '2', 'S'),
    .mSamplesPerFrame = 576,
    .mBlockBytes = nullptr,
};
CodecDescriptor gMP30 = {
    .mGetInstanceSize = Mp30InstanceSize,
    .mInit = Mp30Init,
    .mRelease = Mp30Release,
    .mDecode = Mp30Decode,
    .mNext = nullptr,
    .mId = MakeFourCC('M', 'P', '3', '0'),
    .mSamplesPerFrame = 1152,
    .mBlockBytes = nullptr,
};

} // namespace

// The getters return the address of the one static descriptor of each codec, not a copy, so a
// change made through the pointer is seen by everyone who holds it.
CodecDescriptor* GetQL30Descriptor() {
    return &gQL30;
}
CodecDescriptor* GetQL31Descriptor() {
    return &gQL31;
}
CodecDescriptor* GetL32PDescriptor() {
    return &gL32P;
}
CodecDescriptor* GetL32SDescriptor() {
    return &gL32S;
}
CodecDescriptor* GetMP30Descriptor() {
    return &gMP30;
}

} // namespace xj::audio::core
