#pragma once
// Small helpers the signal-processing plug-ins share.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/Voice.h"

#include <cmath>
#include <cstdint>

namespace xj::audio::core {

// The frame buffers hold kMaxChannels channels; a larger count from a voice
// entry is processed only that far.
inline uint32_t FrameChannels(uint32_t channels) {
    return channels < kMaxChannels ? channels : kMaxChannels;
}

// The normalised angle of a frequency, float(2 pi f / rate) with 2 pi as the
// single-precision 6.2831855.
inline float NormalisedAngle(float frequency, float rate) {
    return 6.2831855f * frequency / rate;
}

// Single-precision pi as the filter designs use it.
constexpr float kPiFloat = 3.1415927f;

// Degrees to radians with the single-precision pi.
inline float DegreesToRadians(float degrees) {
    return degrees * kPiFloat / 180.0f;
}

// An angle (radians) wrapped into [-front, 2 pi - front), so that the front
// pair of speakers around 0 comes first.
inline float WrapFromFront(float angle, float front) {
    float t = (angle + front) * 0.15915494f;
    t -= std::floor(t);
    return 6.2831855f * t - front;
}

// A band of centre angle wc and width wb covers the whole spectrum (the
// band-pass filters then step aside). The comparisons are strict.
inline bool BandCoversSpectrum(float wc, float wb) {
    if (wc <= kPiFloat / 2.0f) return 2.0f * (kPiFloat - wc) < wb;
    return wb > 2.0f * wc;
}

// The channel configuration of plug-ins that keep the channel count: any
// input count, the same count out.
inline constexpr int8_t kSameChannelsOut[] = {kChannelsAny, kChannelsSameAsInput, kChannelsEnd, kChannelsEnd};

// The players' stop fade: every channel ramps from its last sample to 0
// over the samples the counter has left (at most maxPerCall of them this
// call); channels beyond the configured count have no last sample and start
// from 0. Returns the samples written; the counter drops by them.
inline uint32_t RunStopFade(BufferSet* output, uint32_t channels, float* last, uint32_t configured,
                            uint8_t* fadeCounter, uint32_t maxPerCall) {
    const uint32_t fade = *fadeCounter;
    const uint32_t n = fade < maxPerCall ? fade : maxPerCall;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        float v = ch < configured ? last[ch] : 0.0f;
        const float step = v / float(fade);
        float* out = output->GetChannel(ch);
        for (uint32_t i = 0; i < n; ++i) {
            v -= step;
            out[i] = v;
        }
        if (ch < configured) last[ch] = v;
    }
    *fadeCounter = uint8_t(fade - n);
    return n;
}

// Keeps each channel's last decoded sample for a later stop fade.
inline void KeepLastSamples(const BufferSet* output, uint32_t channels, float* last, uint32_t configured,
                            uint32_t decoded) {
    const uint32_t keep = channels < configured ? channels : configured;
    for (uint32_t ch = 0; ch < keep; ++ch)
        last[ch] = output->GetChannel(ch)[decoded - 1];
}

// Instance operations that do nothing, for plug-ins that override only some.
inline void NoShutdown(PlugIn*) {}
inline void NoEvent(PlugIn*, int32_t, void*) {}
inline uint32_t NoTimerCycles(PlugIn*) {
    return 0;
}
// The memory belongs to the voice block.
inline void DestroyInPlace(PlugIn*, uint32_t) {}

// The descriptor of a filter: a standard plug-in over any channel count with
// attributes only.
constexpr PlugInDescriptor FilterDescriptor(const char* name, InstanceSizeFunction size,
                                            CreateFunction create, ProcessFunction process,
                                            const int8_t* channels, const RangeRecord* ranges, uint32_t id,
                                            uint8_t attributes) {
    return {
        .mName = name,
        .mInstanceSize = size,
        .mCreate = create,
        .mRequestSamples = nullptr,
        .mProcess = process,
        .mChannelConfiguration = channels,
        .mRanges = ranges,
        .mEvents = nullptr,
        .mReserved = 0,
        .mRegistryLink = nullptr,
        .mId = id,
        .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, attributes, 0),
        .mMapperMark = 0,
        .mPlayerMark = 0,
        .mRegistryIndex = 0,
        .mReserved2 = 0,
    };
}

// A filter and the filters of its kind that follow it directly in its voice,
// in the same pass (the source section or the rest) and with the same
// channel count, for one pass over the samples: each is prepared in turn
// (prepare decides its bypass and design; true when it filters) and the
// filtering ones, at most `most`, go into `run`; the followers are marked so
// that their own turn is skipped. Returns the number in `run`.
template <class Filter, class Prepare, class Channels>
uint32_t GatherCascade(Filter* f, ProcessFunction process, Filter** run, uint32_t most, Prepare prepare,
                       Channels channels) {
    uint32_t count = 0;
    if (prepare(f)) run[count++] = f;
    Voice* v = f->mVoice;
    if (v == nullptr) return count;
    PlugIn** instances = v->GetInstances();
    uint32_t at = 0;
    while (at < v->mPlugInCount && instances[at] != f)
        ++at;
    const uint32_t end = v->mLastSourceIndex != kNoSourceSection && at <= v->mLastSourceIndex
                             ? uint32_t(v->mLastSourceIndex) + 1
                             : v->mPlugInCount;
    for (uint32_t j = at + 1; j < end && count < most; ++j) {
        PlugIn* next = instances[j];
        if (v->mSlots[j].mProcess != process || next->mDescriptor->mProcess != process) break;
        auto* g = static_cast<Filter*>(next);
        if (channels(g) != channels(f)) break;
        if (prepare(g)) run[count++] = g;
        g->mRunByPrevious = 1;
    }
    return count;
}

// The lane process of a cascading filter (see LaneProcessFunction): each
// lane's cascade is gathered from its first filter (a filter its cascade's
// first one ran returns at once), one Stream per channel made by
// fill(stream, first filter, run, count, channel, context); streams of the
// same cascade length then run `kWidth` at a time through group(streams,
// length), a short last group filled with `spare`. A lane whose streams do
// not fit runs alone through alone(first filter, run, count, context).
template <class Filter, class Stream, uint32_t kWidth, uint32_t kLongest, uint32_t kMostStreams, class Gather,
          class Channels, class Fill, class Alone, class Group>
void RunCascadeLanes(PlugIn* const* instances, FrameContext* const* contexts, uint32_t lanes,
                     uint32_t* results, Gather gather, Channels channels, Fill fill, Alone alone,
                     const Stream* spare, Group group) {
    Stream streams[kMostStreams];
    uint32_t lengths[kMostStreams];
    uint32_t streamCount = 0;
    for (uint32_t l = 0; l < lanes; ++l) {
        results[l] = 1;
        auto* f = static_cast<Filter*>(instances[l]);
        if (f->mRunByPrevious) {
            f->mRunByPrevious = 0;
            continue;
        }
        Filter* run[kLongest];
        const uint32_t count = gather(f, run);
        if (count == 0) continue;
        const uint32_t n = channels(f);
        if (streamCount + n > kMostStreams) {
            alone(f, run, count, contexts[l]);
            continue;
        }
        for (uint32_t c = 0; c < n; ++c) {
            fill(streams[streamCount], run, count, c, contexts[l]);
            lengths[streamCount++] = count;
        }
        contexts[l]->SwapBuffers();
    }
    for (uint32_t length = 1; length <= kLongest; ++length) {
        const Stream* batch[kWidth];
        uint32_t n = 0;
        for (uint32_t i = 0; i < streamCount; ++i) {
            if (lengths[i] != length) continue;
            batch[n++] = &streams[i];
            if (n == kWidth) {
                group(batch, length);
                n = 0;
            }
        }
        if (n == 0) continue;
        for (uint32_t i = n; i < kWidth; ++i)
            batch[i] = spare;
        group(batch, length);
    }
}

} // namespace xj::audio::core
