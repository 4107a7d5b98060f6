// Phase, event and compound channels, and the keyed pose animation.
//
// FnPhaseChan (14): u16 frames at 4, u16 kept at 6, u8 flags at 8 (2
// looping; 8, 16, 32, 64 one sample every 1, 2, 4, 8 frames), u8 h at 9,
// samples from 10 + h (h below 2 counts as 2), angle b / 255 * 360 - 180.
// FnRawEventChannel (1): u32 count at 4, 16-byte events from 8 {u32 type,
// float time, 8 bytes payload}, sorted by time.
// FnVriskEventChannel (24): u32 count at 4, ptr descriptors at 8, ptr u16
// parameter offsets at 12, ptr parameter bits at 16, 8-byte events from 20
// {u16 descriptor, u16 parameter index, float time}.
// FnCompoundChannel (15): ptr attributes at 4, u16 children at 8, u16 length
// at 10, child block pointers from 12.
// FnPoseAnim (25, in place): u16 signature number at 4, u16 keys at 6, ptr
// u16 key times at 8, ptr key pose bytes at 12, ptr pose slots (16 bytes
// each) at 16, u16 poses at 20, u16 slots per pose at 22.
#include "anim/qzgl4/Channels.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "anim/qzgl4/PoseAnim.h"

#include <cmath>

namespace QZGL4Anim {

// ---- phase -----------------------------------------------------------------------------

bool FnPhaseChan::GetLength(float* length) {
    *length = static_cast<float>(RdU16(mData + 4));
    return true;
}

// Turns a time into a fractional position in the byte samples and blends the two neighbouring
// angles linearly. A block of 9 frames with flag 16 has count 8 and step 2, so t = 5 gives i = 2
// and u = 0.5, halfway between samples 2 and 3.
float FnPhaseChan::Phase(float t) const {
    const int count = RdU16(mData + 4) - 1;
    const int flags = mData[8];
    // The lowest of the four rate bits wins when several are set: flags 24 gives step 1, not 2.
    // With none set there is one sample per frame.
    const int step = (flags & 8) ? 1 : (flags & 16) ? 2 : (flags & 32) ? 4 : (flags & 64) ? 8 : 1;
    const uint8_t* samples = mData + 10 + (mData[9] < 2 ? 2 : mData[9]);
    const float c = static_cast<float>(count);
    // NaN fails every comparison below, so neither the wrap nor the clamp would catch it; it is
    // turned into frame 0 here.
    if (!(t == t)) t = 0;
    // Wraps by whole periods of count frames. With c = 10, t = -13 becomes 7 and t = 23 becomes 3.
    // A time exactly at c is left there and doesn't jump to 0.
    if (flags & 2) {
        if (t < 0)
            t = c + (t - c * std::trunc(t / c));
        else if (t > c)
            t = (t - c) - c * std::trunc((t - c) / c);
    }
    // Outside the samples (a non-looping channel, or rounding) holds the ends.
    if (t < 0) t = 0;
    if (t > c) t = c;
    auto angle = [&](int i) { return static_cast<float>(samples[i]) / 255.0f * 360.0f - 180.0f; };
    const int i = TruncTime(t) / step;
    const float u = (t - static_cast<float>(i * step)) / static_cast<float>(step);
    const float p = angle(i);
    if (i < count / step + 1) return angle(i + 1) * u + p * (1 - u);
    return p * (u + 1) - u * angle(i - 1);
}

bool FnPhaseChan::Update(float, float time, Out out) {
    if (out.handlers || out.count < 1) return false;
    out.values[0] = Phase(time);
    return true;
}

// ---- events -----------------------------------------------------------------------------

bool FnRawEventChannel::Update(float previous, float time, Out out) {
    if (!out.handlers) return false;
    // With the handlers flag set, values holds no floats: it is the handler table passed through
    // the same field, and count is its number of entries.
    Handlers h{reinterpret_cast<EventHandler* const*>(out.values), out.count};
    return FireEvents(previous, time, h, nullptr);
}

// Fires the events in the interval (a, b], so consecutive calls that pass the previous b as a
// neither miss nor repeat an event. mIndex and mLast remember where the last call stopped and save
// a search from the start. Returns true even when nothing fired.
bool FnRawEventChannel::FireEvents(float a, float b, Handlers handlers, void* user) {
    const uint32_t n = EventCount();
    uint32_t i = mIndex > n ? n : mIndex;
    // The remembered index only suits times from mLast on. When a lies earlier, step back first;
    // the next loop then moves forward to the first event after a.
    if (mLast > a)
        while (i > 0 && EventTime(i - 1) > a)
            --i;
    while (i < n && EventTime(i) <= a)
        ++i;
    // Time running backwards is read as a loop: the rest of the events fire, then those from the
    // start up to b. With events at 0, 10 and 20, a = 18 and b = 2 fires 20, then 0, both with
    // time 2.
    if (a > b) {
        for (; i < n; ++i)
            Fire(i, b, handlers, user);
        i = 0;
    }
    // An empty interval still fires the events lying exactly at b, so calling again with the same
    // pair fires them again.
    if (a == b)
        while (i > 0 && EventTime(i - 1) >= b)
            --i;
    for (; i < n && EventTime(i) <= b; ++i)
        Fire(i, b, handlers, user);
    // Keeps the index on an existing event. Parking on the last one doesn't refire it, since the
    // next call skips events at or before a.
    if (i >= n && n > 0) i = n - 1;
    mIndex = i;
    mLast = b;
    return true;
}

// The handler receives a pointer straight into the bank data, and the time passed is the end of
// the interval; the event's own time is in the record at offset 4.
void FnRawEventChannel::Fire(uint32_t i, float time, Handlers handlers, void* user) {
    const uint8_t* e = mData + 8 + i * 16;
    const uint32_t type = RdU32(e);
    if (type < handlers.count && handlers.table[type] != nullptr)
        handlers.table[type]->OnEvent(time, e, user);
}

// Unpacks an event into a Record on the stack, so a handler must copy whatever it keeps. The
// descriptor gives the type, the parameter count, the flags and the index of its first entry in
// the shared base and width tables.
void FnVriskEventChannel::Fire(uint32_t i, float time, Handlers handlers, void* user) {
    const uint8_t* e = mData + 20 + i * 8;
    const uint8_t* descriptors = RdPtr(mData + 8);
    const uint8_t* desc = descriptors + 12 + RdU16(e) * 12;
    const uint32_t type = RdU32(desc);
    if (type >= handlers.count || handlers.table[type] == nullptr) return;
    Record r{};
    r.type = type;
    r.time = RdF32(e + 4);
    r.user = user;
    r.flags = RdU16(desc + 6);
    r.count = RdU16(desc + 4);
    r.values = r.value;
    const uint8_t* base = RdPtr(descriptors + 4);
    const uint8_t* widths = RdPtr(descriptors + 8);
    const uint8_t* stream = RdPtr(mData + 16);
    const uint32_t first = RdU32(desc + 8);
    // The stored offset counts bytes, so a parameter block starts on a byte boundary: offset 3
    // starts at bit 24. Within the block the parameters follow each other without padding.
    uint64_t bit = static_cast<uint64_t>(RdU16(RdPtr(mData + 12) + RdU16(e + 2) * 2)) * 8;
    for (uint32_t j = 0; j < r.count && j < 32; ++j) {
        const uint32_t width = widths[first + j];
        uint32_t v = 0;
        for (uint32_t b = 0; b < width; ++b, ++bit)
            v |= static_cast<uint32_t>((stream[bit >> 3] >> (bit & 7)) & 1u) << b;
        // Each parameter is stored as an unsigned distance from its base, lowest bit first. Base
        // 100 with width 3 and bits 1, 0, 1 gives 105; width 0 uses no bits and gives the base
        // itself.
        r.value[j] = RdU32(base + (first + j) * 4) + v;
    }
    // Unlike the raw channel, this passes the address of the record's user field, not the caller's
    // pointer itself.
    handlers.table[type]->OnEvent(time, &r, &r.user);
}

// ---- compound ------------------------------------------------------------------------------

FnCompoundChannel::~FnCompoundChannel() {
    ReleaseChildren();
}

void FnCompoundChannel::ReleaseChildren() {
    MemoryPoolManager* pool = Pool();
    if (mChildren != nullptr && pool != nullptr) {
        for (int i = 0; i < mChildCount; ++i)
            pool->DestroyObject(mChildren[i]);
        pool->Free(mChildren);
    }
    mChildren = nullptr;
    mChildCount = 0;
}

// The children were created from pointers in the old block. Dropping them makes the next
// MakeChildren build them from the new one.
void FnCompoundChannel::Bind(uint8_t* data) {
    ReleaseChildren();
    FnAnimMemoryMap::Bind(data);
}

// Builds the children on first use and keeps them until ReleaseChildren. Returns false when
// unbound, childless or without a pool, and the sampling calls then return false too.
bool FnCompoundChannel::MakeChildren() {
    if (mChildren != nullptr || mData == nullptr) return mChildren != nullptr;
    const int n = RdU16(mData + 8);
    MemoryPoolManager* pool = Pool();
    if (n == 0 || pool == nullptr) return false;
    mChildren = static_cast<FnAnim**>(pool->Alloc(static_cast<uint32_t>(n) * sizeof(FnAnim*)));
    for (int i = 0; i < n; ++i)
        mChildren[i] = pool->CreateForData(RdPtr(mData + 12 + i * 4));
    mChildCount = n;
    return true;
}

FnAnim* FnCompoundChannel::Child(int i) {
    if (!MakeChildren() || i < 0 || i >= mChildCount) return nullptr;
    return mChildren[i];
}

void FnCompoundChannel::SetUseFrameRate(bool on) {
    mUseFrameRate = on ? 1 : 0;
    // The rate is looked up once and kept. Without the attribute it stays 0, which GetLength and
    // FindStateTime treat as no conversion.
    if (on && mRate == 0) GetAttribute(kAttributeFPS, &mRate);
}

bool FnCompoundChannel::GetLength(float* length) {
    float l = static_cast<float>(RdU16(mData + 10));
    // 90 frames at rate 30 give a length of 3.
    if (mUseFrameRate && mRate != 0) l /= static_cast<float>(mRate);
    *length = l;
    return true;
}

// Calls every child, without stopping at the first success, and reports whether one succeeded.
// Going from last to first lets a lower-numbered child overwrite what a later one wrote to the
// same output. It declares a variable and returns, so it must be a method's whole body.
#define FOR_CHILDREN(call)                                                                                   \
    bool any = false;                                                                                        \
    if (!MakeChildren()) return false;                                                                       \
    for (int i = mChildCount - 1; i >= 0; --i)                                                               \
        if (mChildren[i] != nullptr && mChildren[i]->call) any = true;                                       \
    return any

bool FnCompoundChannel::Update(float previous, float time, Out out) {
    FOR_CHILDREN(Update(Scale(previous), Scale(time), out));
}
bool FnCompoundChannel::Evaluate(float time, Out out, const uint32_t* mask) {
    FOR_CHILDREN(Evaluate(Scale(time), out, mask));
}
bool FnCompoundChannel::Sample(float time, void* record) {
    FOR_CHILDREN(Sample(Scale(time), record));
}
bool FnCompoundChannel::SampleValue(float time, Out out) {
    FOR_CHILDREN(SampleValue(Scale(time), out));
}
bool FnCompoundChannel::FireEvents(float from, float to, Handlers handlers, void* user) {
    FOR_CHILDREN(FireEvents(Scale(from), Scale(to), handlers, user));
}
bool FnCompoundChannel::SampleValue2(float time, Out out) {
    FOR_CHILDREN(SampleValue2(Scale(time), out));
}
bool FnCompoundChannel::SampleState(float time, void* record, uint32_t size) {
    FOR_CHILDREN(SampleState(Scale(time), record, size));
}
bool FnCompoundChannel::SampleKeys(float time, const void* keys, Out out) {
    FOR_CHILDREN(SampleKeys(Scale(time), keys, out));
}
#undef FOR_CHILDREN

// Unlike the forwarding methods above, this stops at the first child that finds a state, trying
// the last child first.
bool FnCompoundChannel::FindStateTime(StatePredicate* predicate, float time, float* result) {
    if (!MakeChildren()) return false;
    for (int i = mChildCount - 1; i >= 0; --i) {
        if (mChildren[i] != nullptr && mChildren[i]->FindStateTime(predicate, Scale(time), result)) {
            // The child's answer is in its own frames; this brings it back to the caller's unit,
            // so frame 60 at rate 30 becomes 2.
            if (mUseFrameRate && mRate != 0) *result /= static_cast<float>(mRate);
            return true;
        }
    }
    return false;
}

const void* FnCompoundChannel::GetLinked() const {
    if (mChildren == nullptr) const_cast<FnCompoundChannel*>(this)->MakeChildren();
    for (int i = 0; i < mChildCount; ++i)
        if (mChildren[i] != nullptr)
            if (const void* p = mChildren[i]->GetLinked()) return p;
    return nullptr;
}

// ---- keyed pose animation ----------------------------------------------------------------------

bool FnPoseAnim::SampleKeys(float t, const void* signatures, Out out) {
    if (out.handlers) return false;
    const auto* table = static_cast<const PoseSignatureTable*>(signatures);
    if (table == nullptr) return false;
    // Signature numbers in the data are offset by two: number 0 selects table entry 2.
    const uint32_t n = RdU16(mData + 4) + 2u;
    if (n >= table->count) return false;
    const PoseSignature& sig = table->entries[n];
    const int slots = RdU16(mData + 22);
    // A signature wanting more slots than a pose holds would read into the next pose.
    if (sig.quatSlots + sig.vecSlots > static_cast<uint32_t>(slots) || sig.outIndex == nullptr) return false;
    const int keys = RdU16(mData + 6);
    const uint8_t* times = RdPtr(mData + 8);
    const uint8_t* poseOf = RdPtr(mData + 12);
    const uint8_t* poses = RdPtr(mData + 16);
    auto keyTime = [&](int k) { return static_cast<float>(RdU16(times + k * 2)); };
    // mSpare holds the key used last time. It is only a starting point for the search, so jumps in
    // either direction still find the right key.
    int k = static_cast<int>(mSpare);
    if (k < 0 || k >= keys) k = 0;
    bool blend = false;
    float d = 0;
    // Written as a negation so that NaN also lands on the first key.
    if (!(t > keyTime(0))) {
        k = 0;
    } else if (t >= keyTime(keys - 1)) {
        k = keys - 1;
    } else {
        // Afterwards keyTime(k) <= t < keyTime(k + 1). The strict upper bound keeps the divisor
        // below from being zero, even with duplicate key times.
        while (k > 0 && keyTime(k) > t)
            --k;
        while (k < keys - 2 && keyTime(k + 1) <= t)
            ++k;
        const float s = (t - keyTime(k)) / (keyTime(k + 1) - keyTime(k));
        // Smoothstep easing: between keys at 10 and 20, t = 12.5 gives s = 0.25 and d = 0.15625.
        d = s * s * (3 - 2 * s);
        blend = true;
    }
    mSpare = static_cast<uint32_t>(k);
    // Keys name their pose by a byte index, so several keys can share one stored pose.
    const uint8_t* a = poses + static_cast<uint32_t>(poseOf[k]) * slots * 16;
    const uint8_t* b = blend ? poses + static_cast<uint32_t>(poseOf[k + 1]) * slots * 16 : a;
    const uint32_t total = sig.quatSlots + sig.vecSlots;
    // Quaternion slots come first, then vectors. A slot that wouldn't fit completely in the output
    // is skipped and the rest still run.
    for (uint32_t s = 0; s < total; ++s) {
        const bool quat = s < sig.quatSlots;
        const uint32_t width = quat ? 4 : 3;
        const uint32_t e = sig.outIndex[s];
        if (e + width > out.count) continue;
        float va[4], vb[4];
        for (uint32_t j = 0; j < 4; ++j) {
            va[j] = RdF32(a + s * 16 + j * 4);
            vb[j] = RdF32(b + s * 16 + j * 4);
        }
        float* o = out.values + e;
        if (!blend)
            std::memcpy(o, va, width * 4);
        else if (quat)
            QuatNlerp(d, va, vb, o);
        else
            Vec3Lerp(d, va, vb, o);
    }
    return true;
}

} // namespace QZGL4Anim
