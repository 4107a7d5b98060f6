/*
 * Plays an engine sound at a given RPM by stepping through a coded recording cut into grains and
 * stretching each grain to one engine cycle. Create checks the data and copies its RPM and grain
 * tables behind the instance; RequestSamples notes the wanted count, which Process then produces.
 * At intervals Process picks a new grain near the one for the current RPM and crossfades to it;
 * otherwise it plays straight on. The HarvelSynthData methods convert between RPM, sample position
 * and fractional grain number, and decode and resample the samples. Each Process ends by caching
 * the coded blocks at the play position, from which the next crossfade takes its outgoing side.
 */
#include "audio/codecs/HarvelPlayer.h"

#include "audio/codecs/ZavPcm.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Voice.h"
#include "core/Console.h"
#include "core/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>
#include <xmmintrin.h>

namespace xj::audio::core {

namespace {

constexpr float kDefaultRpm = 1000.0f;
// The same upper limit as the RPM and grain spread rows of kRanges; keep them equal.
constexpr float kRpmLimit = 20000.0f;
constexpr float kDecisionInterval = 0.01f;
constexpr float kCrossfadeSeconds = 0.0005f;
// Short steps make Process look up the grain length again at least every 64 input samples, so the
// pitch follows the recording.
constexpr int32_t kMaxStepInputs = 64;
// Process uses channels of the output set beyond the audible one as work space: this one for one
// side of a crossfade, and all from kScratchChannel upwards as a single run for resampling.
constexpr uint32_t kTemporaryChannel = 2;
constexpr uint32_t kScratchChannel = 3;

int32_t ReadLE32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
float ReadFloat(const uint8_t* p) {
    const int32_t bits = ReadLE32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// nearest(v): 0.5 added away from zero, then truncated.
int32_t Nearest(float v) {
    return SaturatingTrunc(v >= 0.0f ? v + 0.5f : v - 0.5f);
}

int32_t Floor(float v) {
    return SaturatingTrunc(std::floor(v));
}

struct Header {
    float minRpm;
    float maxRpm;
    int32_t intervals;
    int32_t grains;
    int32_t sampleCount;
    int32_t sampleRate;
};

bool ReadHeader(const uint8_t* d, Header* h) {
    // Reads 32 bytes in all without knowing the size, so a caller that has the size tests it
    // first, as Check does. The counts are taken as they are; CountsUsable has to pass before they
    // size anything.
    if (!d || std::memcmp(d, "Lomb2", 5) != 0) return false;
    h->minRpm = ReadFloat(d + 8);
    h->maxRpm = ReadFloat(d + 12);
    h->intervals = ReadLE32(d + 16);
    h->grains = ReadLE32(d + 20);
    h->sampleCount = ReadLE32(d + 24);
    h->sampleRate = ReadLE32(d + 28);
    return true;
}

bool CountsUsable(const Header& h) {
    return h.intervals >= 1 && h.intervals <= kHarvelMaxCount && h.grains >= 1 && h.grains <= kHarvelMaxCount;
}

uint32_t TableBytes(const Header& h) {
    // Both tables hold boundaries, one more than the intervals or grains between them: 10
    // intervals and 20 grains take 44 + 84 = 128 bytes.
    return 4u * uint32_t(h.intervals + 1) + 4u * uint32_t(h.grains + 1);
}

uint32_t BaseSize() {
    return AlignUp(uint32_t(sizeof(HarvelPlayer)), 8);
}

// ---- Plug-in ----------------------------------------------------------------

struct EnableCommand {
    CommandHandler mHandler;
    HarvelPlayer* mInstance;
};

uint32_t RunStart(void* record) {
    static_cast<EnableCommand*>(record)->mInstance->mEnabled = 1;
    return sizeof(EnableCommand);
}
uint32_t RunStop(void* record) {
    static_cast<EnableCommand*>(record)->mInstance->mEnabled = 0;
    return sizeof(EnableCommand);
}

void HandleEvent(PlugIn* instance, int32_t eventIndex, void*) {
    // The event only queues a command; mEnabled changes when its handler runs. If no room can be
    // reserved the event is dropped. Anything other than EVENT_START counts as a stop.
    auto* c = static_cast<EnableCommand*>(CommandBuffer::Reserve(instance->mSystem, sizeof(EnableCommand)));
    if (!c) return;
    c->mHandler = eventIndex == HarvelPlayer::EVENT_START ? RunStart : RunStop;
    c->mInstance = static_cast<HarvelPlayer*>(instance);
}

void Nothing(PlugIn*) {}
uint32_t NoCycles(PlugIn*) {
    return 0;
}
void Destroy(PlugIn* instance, uint32_t) {
    // There is nothing to free: the tables lie in the instance's own memory and the recording
    // belongs to the caller.
    instance->mOperations = &PlugIn::kBaseOperations;
}

const PlugInOperations kOperations = {Nothing, HandleEvent, NoCycles, Destroy};

const void* SynthDataOf(const void* creationParameters) {
    return creationParameters
               ? static_cast<const HarvelPlayer::CreationParams*>(creationParameters)->pSynthData
               : nullptr;
}

uint32_t InstanceSize(const VoiceEntry* entry) {
    Header h;
    const auto* data = static_cast<const uint8_t*>(SynthDataOf(entry->mCreationParameters));
    // Unusable data gets no room for tables. That is sufficient because Create repeats these tests
    // and fails before Parse would write any.
    if (!ReadHeader(data, &h) || !CountsUsable(h)) return BaseSize();
    return BaseSize() + TableBytes(h);
}

bool Create(PlugIn* instance, const void* creationParameters) {
    auto* p = static_cast<HarvelPlayer*>(instance);
    p->mOperations = &kOperations;
    HarvelSynthData& d = p->mData;
    std::memset(static_cast<void*>(&d), 0, sizeof(d));
    d.mLastSample = 0.0f;
    // 0 is a valid block index, so -1 stands for no cache and, below, for nothing decoded.
    d.mCacheFirst = -1;
    d.mDecodedIndex = -1;
    for (ParameterSlot& s : p->mSlots)
        s.mDouble = 0.0;
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM].mFloat = kDefaultRpm;
    p->mParameters = p->mSlots;
    p->mSlots[HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD].mFloat = 0.0f;
    p->mEnabled = 0;
    p->mSamplesWanted = 0;
    const auto* data = static_cast<const uint8_t*>(SynthDataOf(creationParameters));
    p->mDataPointer = data;
    // Creation has a plain pointer: it runs every check that needs no size.
    if (!HarvelSynthData::CheckHeaderAndTables(data)) return false;
    // The same offset that InstanceSize reserved the tables at; the two have to change together.
    auto* tables = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(p) + BaseSize());
    if (!d.Parse(data, tables)) return false;
    p->mDataRate = float(d.mSampleRate);
    // Starts as the system's rate, so that Process can tell whether the data's rate differs and
    // must be announced first.
    p->mOutputRate = p->mSystem->GetSampleRate();
    if (d.mSampleRate == 0) return false;
    p->mPlayPosition = 0;
    // The seed is fixed, so every instance draws the same sequence of random grain offsets.
    p->mRandomState = 0x12345678u;
    p->mNextDecision = 0.0;
    p->mSlots[HarvelPlayer::ATTRIBUTE_GETSAMPLERATE].mFloat = p->mDataRate;
    p->mSlots[HarvelPlayer::ATTRIBUTE_GETMINRPM].mFloat = d.mMinRpm;
    p->mSlots[HarvelPlayer::ATTRIBUTE_GETMAXRPM].mFloat = d.mMaxRpm;
    d.mCacheFirst = -1;
    std::memset(d.mCache, 0, sizeof(d.mCache));
    return true;
}

uint32_t RequestSamples(PlugIn* instance, FrameContext*, bool, uint32_t wanted) {
    static_cast<HarvelPlayer*>(instance)->mSamplesWanted = int32_t(wanted);
    return 0;
}

// Input samples for `outputs` output samples of a grain of `length` samples
// at `cycle` samples per engine cycle, held within the scratch.
int32_t InputsFor(float length, float outputs, float cycle, int32_t limit) {
    // Each grain is to last one cycle. A grain of 5000 samples with a cycle of 5760 needs 5000 *
    // 256 / 5760 = 222 inputs for 256 outputs.
    const int32_t m = SaturatingTrunc(length * outputs / cycle);
    return m < 0 ? 0 : (m > limit ? limit : m);
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<HarvelPlayer*>(instance);
    if (!p->mEnabled) return 0;
    HarvelSynthData& d = p->mData;
    if (p->mOutputRate != p->mDataRate) {
        // The first call only announces the data's rate.
        context->SetSampleCount(0);
        context->SetChannelCount(p->mOutputChannels);
        context->SetDataRate(p->mDataRate);
        // Equal rates let the next call produce samples. When the data already has the system's
        // rate, this step never happens.
        p->mOutputRate = p->mDataRate;
        return 1;
    }
    int32_t wanted = p->mSamplesWanted;
    context->SetSampleCount(uint32_t(wanted));
    context->SetChannelCount(p->mOutputChannels);
    context->SetDataRate(p->mDataRate);
    BufferSet* set = context->GetOutput();
    float* output = set->GetChannel(0);
    float* temporary = set->GetChannel(kTemporaryChannel);
    float* scratch = set->GetChannel(kScratchChannel);
    // One place is kept back because GetSamples puts the previous sample in front of the inputs.
    // With a capacity of 6 channels and a stride of 256, the scratch holds 768 floats and takes
    // 767 inputs.
    const int32_t scratchLimit = int32_t((set->mChannelCapacity - kScratchChannel) * set->mChannelStride) - 1;

    // Attributes are held within their range records before use.
    ParameterSlot& rpmSlot = p->mSlots[HarvelPlayer::ATTRIBUTE_SETRPM];
    ParameterSlot& spreadSlot = p->mSlots[HarvelPlayer::ATTRIBUTE_SETGRAINSPREAD];
    rpmSlot.mFloat = ClampToRange(rpmSlot.mFloat, 0.0f, kRpmLimit, kDefaultRpm);
    spreadSlot.mFloat = ClampToRange(spreadSlot.mFloat, 0.0f, kRpmLimit, 0.0f);
    const float rpm = rpmSlot.mFloat;
    const float spread = spreadSlot.mFloat;

    const float rate = p->mDataRate;
    const int32_t fade = SaturatingTrunc(rate * kCrossfadeSeconds);
    // Output samples in two revolutions: 48000 * 120 / 1000 = 5760 at 1000 RPM. At 0 RPM this is
    // infinite, InputsFor gives 0 and the play position stands still.
    const float cycle = rate * 120.0f / rpm;
    const float grains = float(d.mGrains);
    int32_t written = 0;

    // A request shorter than the fade leaves mNextDecision alone, so the decision waits for a call
    // that can hold the whole crossfade.
    if (p->mNextDecision <= context->GetVoiceTime() && wanted >= fade) {
        const float w = spread < grains - 1.0f ? spread : grains - 1.0f;
        const float j = d.PositionToGrain(p->mPlayPosition);
        const float target = d.PositionToGrain(d.RpmToPosition(rpm));
        // r is the low edge of a window w grains wide, centred on the target and moved to stay
        // within the recording. With 100 grains and w = 10, a target of 50 gives 45; a target of
        // 98 gives 93, held to 88.
        float r = target - w / 2.0f;
        if (r < 0.0f)
            r = 0.0f;
        else if (r > grains - w - 2.0f)
            r = grains - w - 2.0f;
        const float v = r + RandomFloatWithState(w, p->mRandomState);
        const int32_t x = d.GrainToPosition(v);
        int32_t a = p->mPlayPosition;
        // The jump covers a whole number of grains, so the phase within the engine cycle is kept.
        // From j = 50.3, a choice of v = 45.9 goes back 4 grains to 46.3, and v = 55.9 goes
        // forward 5 to 55.3. A choice less than one grain behind, or no more than a grain length
        // ahead, changes nothing and playback runs on.
        if (x < p->mPlayPosition) {
            const int32_t k = SaturatingTrunc(j - v);
            if (k > 0) a = d.GrainToPosition(j - float(k));
        } else if (x > p->mPlayPosition + SaturatingTrunc(d.GrainLength(j))) {
            a = d.GrainToPosition(j + float(SaturatingTrunc(v - j)));
        }
        p->mNextDecision = context->GetVoiceTime() + double(kDecisionInterval);
        if (a != p->mPlayPosition) {
            // Without a cache (the first decision) the jump has no crossfade.
            const int32_t n = d.mCacheFirst < 0 ? 0 : fade;
            const float nf = float(n);
            const int32_t m1 = InputsFor(d.GrainLength(j), nf, cycle, scratchLimit);
            // The outgoing side starts where the last call stopped, which is where FillCache began
            // the cache. With n = 0 both reads and both loops do nothing and only the position
            // moves.
            d.GetSamples(p->mPlayPosition, m1, n, temporary, scratch, true);
            for (int32_t i = 0; i < n; ++i)
                output[i] = (1.0f - float(i) / nf) * temporary[i];
            p->mPlayPosition = a;
            const int32_t m2 = InputsFor(d.GrainLength(d.PositionToGrain(a)), nf, cycle, scratchLimit);
            // The incoming side lies elsewhere in the recording, so it is not read through the
            // cache. The two weights add up to 1 at each sample: at i = 6 of 24 they are 0.75 and
            // 0.25.
            d.GetSamples(a, m2, n, temporary, scratch, false);
            for (int32_t i = 0; i < n; ++i)
                output[i] += (float(i) / nf) * temporary[i];
            wanted -= n;
            // The fade-in has already played m2 inputs from the new position, so the loop below
            // carries on after them.
            p->mPlayPosition += m2;
            written = n;
        }
    }

    while (wanted > 0) {
        const float length = d.GrainLength(d.PositionToGrain(p->mPlayPosition));
        int32_t c = wanted;
        int32_t m = InputsFor(length, float(c), cycle, scratchLimit);
        if (m > kMaxStepInputs) {
            m = kMaxStepInputs;
            // Finds how many outputs 64 inputs fill. With a cycle of 5760 and a steady grain
            // length of 5000 that is 73, so 256 outputs are made as 73, 73, 73 and 37. At least 1
            // is needed for the loop to advance.
            c = SaturatingTrunc(cycle * float(kMaxStepInputs) / length);
            if (c < 1) c = 1;
            if (c > wanted) c = wanted;
        }
        d.GetSamples(p->mPlayPosition, m, c, output + written, scratch, false);
        written += c;
        wanted -= c;
        p->mPlayPosition += m;
    }
    p->mSamplesWanted = 0;
    // A block holds 32 samples, so the shift gives the block of the play position. This has to
    // follow the last change of the position, or the next fade-out would miss the cache.
    d.FillCache(p->mPlayPosition >> 5);
    context->SwapBuffers();
    return 1;
}

const int8_t kChannelConfiguration[] = {0, 1, kChannelsEnd, kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},    // the synthesis data
    {0, RANGE_FLOAT, 0.0, 20000.0, {0, 0}},  // engine speed, RPM
    {0, RANGE_FLOAT, 0.0, 20000.0, {0, 0}},  // grain spread
    {1, RANGE_FLOAT, 0.0, 196000.0, {0, 0}}, // sample rate of the data
    {1, RANGE_FLOAT, 0.0, 20000.0, {0, 0}},  // minimum RPM
    {1, RANGE_FLOAT, 0.0, 20000.0, {0, 0}},  // maximum RPM
};

PlugInDescriptor gDescriptor = {
    .mName = "HarvelPlayer",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = RequestSamples,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('H', 'r', 'v', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 1, 5, 2),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

// ---- HarvelSynthData ----------------------------------------------------------

bool HarvelSynthData::CheckHeaderAndTables(const void* data) {
    Header h;
    const auto* d = static_cast<const uint8_t*>(data);
    if (!ReadHeader(d, &h) || !CountsUsable(h)) return false;
    if (h.sampleCount <= 0 || h.sampleRate <= 0) return false;
    // RpmToPosition divides by the difference of the two, so they may not be equal. The negated
    // comparison also rejects NaN.
    if (!(h.minRpm < h.maxRpm) || !std::isfinite(h.minRpm) || !std::isfinite(h.maxRpm)) return false;
    const uint8_t* rpm = d + kHarvelHeaderBytes;
    for (int32_t i = 0; i <= h.intervals; ++i) {
        const int32_t v = ReadLE32(rpm + 4 * i);
        // RPM entries are positions of samples and must lie inside the recording, but they need
        // not ascend.
        if (v < 0 || v >= h.sampleCount) return false;
    }
    const uint8_t* grain = rpm + 4 * (h.intervals + 1);
    int32_t previous = ReadLE32(grain);
    if (previous < 0) return false;
    for (int32_t i = 1; i <= h.grains; ++i) {
        const int32_t v = ReadLE32(grain + 4 * i);
        // Strictly ascending boundaries make every grain at least one sample long, which the
        // divisions in PositionToGrain rely on. The last boundary is an end, so it may equal the
        // sample count.
        if (v <= previous) return false;
        previous = v;
    }
    return previous <= h.sampleCount;
}

bool HarvelSynthData::Check(const void* data, uint32_t bytes) {
    Header h;
    const auto* d = static_cast<const uint8_t*>(data);
    if (!d || bytes < kHarvelHeaderBytes || !ReadHeader(d, &h) || !CountsUsable(h) || h.sampleCount <= 0)
        return false;
    // The recording is stored in whole sub-blocks: 100 samples take (100 + 31) / 32 = 4. The sums
    // are done in 64 bits so that large counts cannot wrap past the size test.
    const uint64_t recording = uint64_t(kZavSubBlockBytes) * ((uint64_t(h.sampleCount) + 31u) / 32u);
    if (uint64_t(kHarvelHeaderBytes) + TableBytes(h) + recording > bytes) return false;
    return CheckHeaderAndTables(data);
}

bool HarvelSynthData::Parse(const uint8_t* data, int32_t* tableMemory) {
    Header h;
    if (!ReadHeader(data, &h)) return false;
    mMinRpm = h.minRpm;
    mMaxRpm = h.maxRpm;
    mIntervals = h.intervals;
    mGrains = h.grains;
    mSampleCount = h.sampleCount;
    mSampleRate = h.sampleRate;
    const uint8_t* tables = data + kHarvelHeaderBytes;
    // The copy gives the tables int32_t alignment, which the source data need not have.
    // tableMemory must have room for TableBytes.
    std::memcpy(tableMemory, tables, TableBytes(h));
    const auto* self = reinterpret_cast<const uint8_t*>(this);
    // The tables are found by their distance from this object, so they have to lie above it in
    // memory and keep that distance.
    mRpmTablePosition = uint32_t(reinterpret_cast<const uint8_t*>(tableMemory) - self);
    mGrainTablePosition = mRpmTablePosition + 4u * uint32_t(h.intervals + 1);
    // The recording is not copied, so the caller's data has to outlive this object.
    mRecording = tables + TableBytes(h);
    mDecodedIndex = -1;
    mGrainHint = 0;
    const int32_t* g = GrainTable();
    float shortest = float(mSampleCount);
    for (int32_t i = 0; i < mGrains; ++i) {
        const float length = float(g[i + 1] - g[i]);
        if (length < shortest) shortest = length;
    }
    // PositionToGrain uses this to limit how many grains a given distance can span.
    mShortestGrain = shortest;
    return true;
}

int32_t HarvelSynthData::RpmToPosition(float rpm) const {
    if (mIntervals < 1) return 0;
    const int32_t* t = RpmTable();
    if (rpm <= mMinRpm) return t[0];
    if (rpm >= mMaxRpm) return t[mIntervals];
    // With 4 intervals from 1000 to 5000 RPM, 2500 gives f = 1.5, halfway between entries 1 and 2;
    // for entries of 8000 and 12000 the result is 10000.
    const float f = (rpm - mMinRpm) * float(mIntervals) / (mMaxRpm - mMinRpm);
    int32_t i = Floor(f);
    // Rounding could bring f up to mIntervals just below the maximum, and t[i + 1] would then lie
    // past the table.
    if (i > mIntervals - 1) i = mIntervals - 1;
    if (i < 0) i = 0;
    return Nearest(float(t[i]) + (f - float(i)) * float(t[i + 1] - t[i]));
}

int32_t HarvelSynthData::GrainToPosition(float x) const {
    if (mGrains < 1) return 0;
    const int32_t* g = GrainTable();
    if (x <= 0.0f) return g[0];
    if (x >= float(mGrains)) return g[mGrains];
    int32_t i = Floor(x);
    if (i > mGrains - 1) i = mGrains - 1;
    // With boundaries 2 and 3 at 1000 and 1400, x = 2.25 gives 1100. PositionToGrain is the
    // inverse, apart from the rounding to a whole sample.
    return Nearest(float(g[i]) + (x - float(i)) * float(g[i + 1] - g[i]));
}

float HarvelSynthData::PositionToGrain(int32_t s) const {
    const int32_t* g = GrainTable();
    if (mGrains <= 0 || s <= g[0]) return 0.0f;
    if (s >= g[mGrains]) return float(mGrains);
    // Playback mostly moves forward in small steps, so the grain found last and the one after it
    // are tried first. The hint is written even though the method is const.
    for (int32_t b = mGrainHint; b >= 0 && b < mGrains && b <= mGrainHint + 1; ++b)
        if (g[b] <= s && s < g[b + 1]) {
            mGrainHint = b;
            return float(b) + float(s - g[b]) / float(g[b + 1] - g[b]);
        }
    // Interpolation search, narrowed by what the shortest grain allows; the
    // range always keeps grain[lo] <= s < grain[hi].
    int32_t lo = 0;
    int32_t hi = mGrains;
    // Each round that finds nothing takes at least one grain off the range, so the bound is enough
    // for the search to end.
    for (int32_t guard = 0; guard <= mGrains + 1; ++guard) {
        int32_t b = lo + Floor(float(s - g[lo]) / float(g[hi] - g[lo]) * float(hi - lo));
        if (b < lo) b = lo;
        if (b > hi - 1) b = hi - 1;
        if (s < g[b]) {
            hi = b;
            // No grain is shorter than mShortestGrain, so 250 samples before g[b] with a shortest
            // grain of 100 means at most 3 grains back. The other branch limits hi in the same
            // way.
            const int32_t back = b - SaturatingTrunc(std::ceil(float(g[b] - s) / mShortestGrain));
            lo = lo > back ? lo : back;
        } else if (s >= g[b + 1]) {
            lo = b + 1;
            const int32_t ahead = b + 1 + SaturatingTrunc(std::ceil(float(s - g[b]) / mShortestGrain));
            hi = hi < ahead ? hi : ahead;
        } else {
            mGrainHint = b;
            return float(b) + float(s - g[b]) / float(g[b + 1] - g[b]);
        }
    }
    return 0.0f;
}

float HarvelSynthData::GrainLength(float x) const {
    if (mGrains < 1) return 0.0f;
    const int32_t* g = GrainTable();
    const int32_t last = mGrains;
    auto local = [&](int32_t k) {
        if (k <= 0) return float(g[1] - g[0]);
        if (k >= last) return float(g[last] - g[last - 1]);
        // At an inner boundary the length is the mean of the two grains that meet there.
        // Interpolating between boundaries makes the pitch glide: with grains of 400 and 500
        // samples, boundary 1 has 450 and x = 0.5 gives 425.
        return float(g[k + 1] - g[k - 1]) / 2.0f;
    };
    if (x < 0.0f) return local(0);
    if (x >= float(last)) return local(last);
    const int32_t i = Floor(x);
    const float a = local(i);
    return a + (x - float(i)) * (local(i + 1) - a);
}

const uint8_t* HarvelSynthData::CodedBlock(int32_t block, bool fromCache) const {
    static const uint8_t kSilent[kZavSubBlockBytes] = {};
    // DecodeBlock asks for four blocks at once and may run past the end. All-zero bytes decode to
    // zero samples, as both start samples and all residuals are 0.
    if (block < 0 || block >= BlockCount()) return kSilent;
    // A block the cache does not hold comes from the recording.
    if (fromCache && mCacheFirst >= 0 && block >= mCacheFirst &&
        block - mCacheFirst < int32_t(kHarvelCacheBlocks))
        return mCache + (block - mCacheFirst) * kZavSubBlockBytes;
    return mRecording + block * kZavSubBlockBytes;
}

// Four consecutive blocks side by side, each sample in single precision as
// ((residual + c1 y[n-1]) + c2 y[n-2]): the same arithmetic as one block at
// a time, four times over.
void HarvelSynthData::DecodeBlock(int32_t block, bool fromCache) {
    const uint8_t* coded[kHarvelDecodedBlocks];
    alignas(16) float y2[4], y1[4], c1[4], c2[4], unit[4];
    for (uint32_t lane = 0; lane < kHarvelDecodedBlocks; ++lane) {
        coded[lane] = CodedBlock(block + int32_t(lane), fromCache);
        // Each header word carries a start sample in its upper 12 bits and a 4-bit field below:
        // 0x1232 in the first word means predictor 2 and a sample of 0x1230 = 4656. The low field
        // of the second word is the shift.
        const uint16_t w0 = uint16_t(coded[lane][0] | (coded[lane][1] << 8));
        const uint16_t w1 = uint16_t(coded[lane][2] | (coded[lane][3] << 8));
        const ZavPredictor p = GetZavPredictor(w0 & 15u);
        const uint32_t shift = w1 & 15u;
        y2[lane] = float(int16_t(uint16_t(w0 & 0xFFF0u)));
        y1[lane] = float(int16_t(uint16_t(w1 & 0xFFF0u)));
        c1[lane] = p.c1;
        c2[lane] = p.c2;
        // 2^(12 - shift); shifts 13 to 15 give a zero residual term.
        unit[lane] = shift <= 12 ? float(1u << (12 - shift)) : 0.0f;
    }
    __m128 rows[32];
    __m128 prev2 = _mm_load_ps(y2);
    __m128 prev1 = _mm_load_ps(y1);
    const __m128 vc1 = _mm_load_ps(c1);
    const __m128 vc2 = _mm_load_ps(c2);
    const __m128 vunit = _mm_load_ps(unit);
    // The two header samples are the first outputs; 15 bytes with two residuals each supply the
    // other 30.
    rows[0] = prev2;
    rows[1] = prev1;
    for (uint32_t k = 0; k < 15; ++k) {
        const __m128i bytes =
            _mm_setr_epi32(coded[0][4 + k], coded[1][4 + k], coded[2][4 + k], coded[3][4 + k]);
        // The high nibble first, then the low one, each sign-extended.
        const __m128i nibbles[2] = {_mm_srai_epi32(_mm_slli_epi32(bytes, 24), 28),
                                    _mm_srai_epi32(_mm_slli_epi32(bytes, 28), 28)};
        for (uint32_t half = 0; half < 2; ++half) {
            const __m128 residual = _mm_mul_ps(_mm_cvtepi32_ps(nibbles[half]), vunit);
            const __m128 y = _mm_add_ps(_mm_add_ps(residual, _mm_mul_ps(vc1, prev1)), _mm_mul_ps(vc2, prev2));
            rows[2 + 2 * k + half] = y;
            prev2 = prev1;
            prev1 = y;
        }
    }
    // A row holds the same sample of four blocks. Transposing four rows at a time puts the 32
    // samples of each block in sequence, one block after another in mDecoded.
    for (uint32_t g = 0; g < 32; g += 4) {
        __m128 a = rows[g], b = rows[g + 1], c = rows[g + 2], e = rows[g + 3];
        _MM_TRANSPOSE4_PS(a, b, c, e);
        _mm_storeu_ps(mDecoded + g, a);
        _mm_storeu_ps(mDecoded + 32 + g, b);
        _mm_storeu_ps(mDecoded + 64 + g, c);
        _mm_storeu_ps(mDecoded + 96 + g, e);
    }
    mDecodedIndex = block;
}

bool HarvelSynthData::GetSamples(int32_t start, int32_t inputs, int32_t outputs, float* destination,
                                 float* scratch, bool fromCache) {
    // (More inputs than 32767 would overflow the 16.16 resampling step.)
    if (start < 0 || int64_t(start) + inputs - 1 >= mSampleCount || inputs < 0 || inputs > 32767) {
        ConsolePrintf(
            "HarvelSynthData::GetSamples FAILED! Startsample=%d numInputSamples=%d mSampleCount=%d\n", start,
            inputs, mSampleCount);
        // A failed call delivers silence and leaves mLastSample alone. Process ignores the result
        // and still advances, so past the end of the recording it stays silent until a decision
        // jumps back.
        if (outputs > 0) std::memset(destination, 0, size_t(outputs) * sizeof(float));
        return false;
    }
    // Equal counts need no resampling and go straight to the destination. Otherwise scratch needs
    // room for inputs + 1 values, the first being the last sample of the previous call, so that
    // interpolation joins up across calls.
    float* to = inputs == outputs ? destination : scratch + 1;
    if (inputs != outputs) scratch[0] = mLastSample;
    // Runs of samples inside the decoded blocks, decoding on where they end.
    for (int32_t i = 0; i < inputs;) {
        const int32_t s = start + i;
        const int32_t block = s >> 5;
        // Decoded blocks are used again whatever fromCache says, since the cache holds copies of
        // the same coded bytes.
        if (mDecodedIndex < 0 || block < mDecodedIndex ||
            block >= mDecodedIndex + int32_t(kHarvelDecodedBlocks))
            DecodeBlock(block, fromCache);
        // With blocks 2 to 5 decoded, sample 100 is at 100 - 64 = 36, and up to 92 samples can be
        // taken before the next decode.
        const int32_t first = s - mDecodedIndex * 32;
        const int32_t run = std::min(inputs - i, int32_t(kHarvelDecodedBlocks * 32) - first);
        const float* from = mDecoded + first;
        for (int32_t k = 0; k < run; ++k)
            to[i + k] = from[k] * (1.0f / 32768.0f);
        i += run;
    }
    if (inputs != outputs && outputs > 0) {
        // In 16.16 fixed point, 222 inputs for 256 outputs give a step of 56832, about 0.867.
        // Starting one step in, the first output lies between the previous call's last sample and
        // the first new one.
        const int32_t step = int32_t(uint32_t(inputs) * 65536u / uint32_t(outputs));
        int32_t position = step;
        int32_t j = 0;
        // Four outputs at a time, each lane with the operations of one
        // output (the fraction's scaling by 2^-16 is exact either way).
        const __m128 unit = _mm_set1_ps(1.0f / 65536.0f);
        const __m128i fraction = _mm_set1_epi32(65535);
        // The strict comparison leaves at least one output over, because the last is set
        // separately below.
        for (; j + 4 < outputs; j += 4) {
            const int32_t p[4] = {position, position + step, position + 2 * step, position + 3 * step};
            const int32_t at[4] = {p[0] >> 16, p[1] >> 16, p[2] >> 16, p[3] >> 16};
            const __m128 a = _mm_setr_ps(scratch[at[0]], scratch[at[1]], scratch[at[2]], scratch[at[3]]);
            const __m128 b =
                _mm_setr_ps(scratch[at[0] + 1], scratch[at[1] + 1], scratch[at[2] + 1], scratch[at[3] + 1]);
            const __m128 f = _mm_mul_ps(
                _mm_cvtepi32_ps(_mm_and_si128(_mm_setr_epi32(p[0], p[1], p[2], p[3]), fraction)), unit);
            _mm_storeu_ps(destination + j, _mm_add_ps(a, _mm_mul_ps(f, _mm_sub_ps(b, a))));
            position += 4 * step;
        }
        for (; j + 1 < outputs; ++j) {
            const int32_t at = position >> 16;
            destination[j] =
                scratch[at] + (float(position & 65535) / 65536.0f) * (scratch[at + 1] - scratch[at]);
            position += step;
        }
        // Taken exactly from the last input, so the rounded-down step leaves no drift and the next
        // call continues from this very value.
        destination[outputs - 1] = scratch[inputs];
    }
    mLastSample = inputs > 0 ? to[inputs - 1] : 0.0f;
    return true;
}

void HarvelSynthData::FillCache(int32_t firstBlock) {
    mCacheFirst = firstBlock;
    std::memset(mCache, 0, sizeof(mCache));
    const int32_t blocks = BlockCount();
    // Blocks outside the recording stay zero, which matches the silent block that CodedBlock
    // returns for them.
    for (uint32_t i = 0; i < kHarvelCacheBlocks; ++i) {
        const int32_t k = firstBlock + int32_t(i);
        if (k < 0 || k >= blocks) continue;
        std::memcpy(mCache + i * kZavSubBlockBytes, mRecording + k * kZavSubBlockBytes, kZavSubBlockBytes);
    }
}

PlugInDescriptor* HarvelPlayer::GetDescriptor() {
    return &gDescriptor;
}

} // namespace xj::audio::core
