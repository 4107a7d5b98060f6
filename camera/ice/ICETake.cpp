/*
 * Plays one take record: finds a channel's current key by time, turns that key's two value slots
 * into a cubic, and leaves the result in mValues for Value and ValueInt. Attach points the tracks
 * and mData into the record's own memory, so the record must outlive the binding; it evaluates
 * nothing, so a forced SetTime should follow. When the assembly channel has keys, SetTime
 * evaluates it first, since its values choose the plain take and start time that drive the other
 * channels.
 */
#include "camera/ice/ICETake.h"

#include <cmath>
#include <cstdint>

namespace ICE {
namespace {

// Puts a time on the 16-bit grid of the stored key times, so that times compare exactly as
// integers: 0.5 gives 32767.5 and so 32768.
uint16_t Quantise(float t) {
    // A time that is not a number (a damaged key) counts as the start, as
    // times before it do.
    if (!(t > 0.0f)) return 0;
    t = t > 1.0f ? 1.0f : t;
    return uint16_t(RoundHalfUp(t * 65535.0f));
}

// An integer element's value, rounded half up. Damaged keys can give any
// float: one that is not a number counts as 0 and the others are held to the
// integer's range (converting them as they are is undefined).
int32_t RoundToInt(float v) {
    const float r = RoundHalfUp(v);
    if (!(r == r)) return 0;
    if (r >= 2147483648.0f) return INT32_MAX;
    if (r < -2147483648.0f) return INT32_MIN;
    return int32_t(r);
}

bool IsFloatType(uint32_t type) {
    return type == kTypeQuantised || type == kTypeFloat;
}

float AsFloat(uint32_t type, ElementWord w) {
    if (IsFloatType(type)) return w.f;
    return type == kTypeSigned ? float(w.i) : float(w.u);
}

int32_t AsInt(uint32_t type, ElementWord w) {
    return IsFloatType(type) ? RoundToInt(w.f) : w.i;
}

} // namespace

ICETake::ICETake() {
    BuildChannelTable();
    for (ElementWord& v : mValues)
        v.u = 0;
    for (Track& t : mTracks)
        t = Track{0, 0, kNoKey, nullptr, nullptr};
    for (Segment& s : mSegments)
        s = Segment{};
    for (const uint8_t*& d : mData)
        d = nullptr;
    // Forced, as mTime is already 0 and an unforced call would return at once. It reads the
    // channel table, which must be built by now.
    SetTime(0.0f, true);
}

// With a take, the old current key is kept, and EvaluateChannel checks it against the new key
// count. An equal key index is not seen as a change, so the old record's cubics stay until a
// forced evaluation.
void ICETake::BindChannel(uint32_t channel, ICETakeData* take) {
    Track& t = mTracks[channel];
    const uint16_t current = t.current;
    if (take != nullptr) {
        t = Track{take->channels[channel].slotCount, take->channels[channel].keyCount, current,
                  SlotMap(*take, channel), KeyTimes(*take, channel)};
    } else {
        t = Track{0, 0, kNoKey, nullptr, nullptr};
    }
    for (uint32_t e = 0; e < kNumElements; ++e) {
        if (Desc(e).channel != channel) continue;
        mData[e] = take != nullptr ? ElementData(*take, e) : nullptr;
        if (take == nullptr) mValues[e].u = 0;
    }
}

void ICETake::Attach(ICETakeData* take, bool keepAssembly) {
    for (uint32_t c = 0; c < kNumChannels; ++c) {
        if (keepAssembly && c == kChannelAssembly) continue;
        BindChannel(c, take);
    }
    if (keepAssembly) {
        mSub = take;
    } else {
        mMain = take;
        mSub = nullptr;
    }
}

// The first of the two neighbouring slots a key's segment runs between. The map leaves out the
// first and last keys, whose slots are 0 and slots - 2: with 4 keys and 6 slots, key 1 reads
// slotMap[0] and key 3 gives 4.
uint32_t ICETake::Slot(const Track& track, uint32_t key) const {
    if (key == 0) return 0;
    if (key + 1 < track.keys) return track.slotMap[key - 1];
    return track.slots >= 2 ? track.slots - 2u : 0u;
}

// Key 0 has no stored time, and the index after the last key gives 1, so a key ends where the next
// index starts. Stored times 16384 and 49152 start keys 1 and 2 at about 0.25 and 0.75.
float ICETake::KeyTime(uint32_t channel, uint32_t key) const {
    const Track& t = mTracks[channel];
    if (key == 0) return 0.0f;
    if (key < t.keys) return float(t.keyTimes[key - 1]) / 65535.0f;
    return 1.0f;
}

float ICETake::Length(uint32_t channel, uint32_t key) const {
    if (key == kNoKey) return 1.0f;
    return KeyTime(channel, key + 1) - KeyTime(channel, key);
}

float ICETake::ValueAt(uint32_t element, uint32_t index) const {
    const ICEElementDesc& d = Desc(element);
    if (mTracks[d.channel].keys == 0 || mData[element] == nullptr) return AsFloat(d.type, d.defaultValue);
    return AsFloat(d.type, ReadValue(element, mData[element], index));
}

int32_t ICETake::ValueAtInt(uint32_t element, uint32_t index) const {
    const ICEElementDesc& d = Desc(element);
    if (mTracks[d.channel].keys == 0 || mData[element] == nullptr) return AsInt(d.type, d.defaultValue);
    return AsInt(d.type, ReadValue(element, mData[element], index));
}

// Changes only the record. The cubics and current values keep the old number until the key is
// evaluated afresh, which at an unchanged key takes force.
void ICETake::WriteValueAt(uint32_t element, uint32_t index, ElementWord value) {
    if (mData[element] == nullptr) return;
    // The bound records are the take's own data, written in place.
    WriteValue(element, const_cast<uint8_t*>(mData[element]), index, value);
}

float ICETake::Value(uint32_t element) const {
    return AsFloat(Desc(element).type, mValues[element]);
}

int32_t ICETake::ValueInt(uint32_t element) const {
    return AsInt(Desc(element).type, mValues[element]);
}

// The tangent at the start (side 0) or end (side 1) of key k's segment, measured over the
// segment's own 0..1. Without a shape element, or with shape 0, it is the chord; two chord
// tangents make a straight line.
float ICETake::Tangent(uint32_t e, const Track& track, uint32_t k, int side, float chord) const {
    const ICEElementDesc& d = Desc(e);
    if (d.shapeElement == kNoElement || ValueAtInt(d.shapeElement, k) == 0) return chord;
    const uint32_t channel = d.channel;
    float tangent = chord;
    const int32_t n = side == 0 ? int32_t(k) - 1 : int32_t(k) + 1;
    if (n >= 0 && n <= int32_t(track.keys) - 1) {
        const uint32_t sk = Slot(track, k), sn = Slot(track, uint32_t(n));
        // Segments join only where one's end slot is the other's start slot; elsewhere the curve
        // may jump, and the neighbour must not bend it.
        const bool shared = side == 0 ? sk == sn + 1 : sk + 1 == sn;
        if (shared) {
            const float m = Length(channel, k), o = Length(channel, uint32_t(n));
            const float total = m + o;
            const float a = ValueAt(e, sn + 1) - ValueAt(e, sn);
            float v = 1.0f, w = 0.0f;
            if (total > 0.00001f) {
                v = o / total;
                w = m / total;
            }
            // The mean of both slopes over time, the shorter segment weighing more, rescaled to
            // this segment's length. With m 0.25, o 0.75, chord 1 and a 6, w2 is 1/12 and the
            // tangent 0.5 + 0.75 = 1.25. The test on o avoids a division by zero.
            const float w2 = o > 0.00001f ? w * m / o : w;
            tangent = a * w2 + chord * v;
        }
    }
    if (d.tangentElement != kNoElement) {
        const uint32_t s = Slot(track, k) + (side == 0 ? 0u : 1u);
        tangent *= ValueAt(d.tangentElement, s);
    }
    return tangent;
}

bool ICETake::EvaluateChannel(uint32_t channel, float t, bool force) {
    Track& track = mTracks[channel];
    const ICEChannel& ch = GetChannel(channel);
    float t0 = 0.0f, t1 = 1.0f;
    bool changed = false;
    uint32_t k = kNoKey;
    if (track.keys > 0) {
        const uint16_t q = Quantise(t);
        const uint32_t last = track.keys - 1u;
        const uint32_t c = track.current;
        bool stays = false;
        if (c <= last) {
            const uint16_t s = Quantise(KeyTime(channel, c)), e = Quantise(KeyTime(channel, c + 1));
            // A key owns its start but not its end, which belongs to the next key. The last key
            // owns its end too, or time 1 would have no key.
            if (q >= s && (q < e || (c == last && q <= e))) {
                stays = true;
                k = c;
                t0 = s / 65535.0f;
                t1 = e / 65535.0f;
            }
        }
        if (!stays) {
            // Finds the first key that ends after q, else the last key, and so passes over keys of
            // no length. With ends 16384, 49152 and 65535, q 49152 gives key 2. The key times must
            // be in order.
            uint32_t lo = 0, hi = last;
            while (lo < hi) {
                const uint32_t mid = lo + (hi - lo) / 2;
                if (q < Quantise(KeyTime(channel, mid + 1)))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            k = lo;
            t0 = Quantise(KeyTime(channel, k)) / 65535.0f;
            t1 = Quantise(KeyTime(channel, k + 1)) / 65535.0f;
        }
        changed = k != track.current;
        track.current = uint16_t(k);
    }
    if (changed || force) {
        for (uint32_t i = 0; i < ch.numCurves; ++i) {
            const uint32_t e = ch.curves[i];
            Segment& seg = mSegments[e];
            float p0, p1, m0, m1;
            if (track.keys > 0) {
                const uint32_t s = Slot(track, k);
                p0 = ValueAt(e, s);
                p1 = ValueAt(e, s + 1);
                m0 = Tangent(e, track, k, 0, p1 - p0);
                m1 = Tangent(e, track, k, 1, p1 - p0);
            } else {
                p0 = p1 = ElementRange(e, 2);
                m0 = m1 = 0.0f;
            }
            if (p0 != seg.p0 || p1 != seg.p1 || m0 != seg.m0 || m1 != seg.m1) seg.mark = 2;
            seg.p0 = p0;
            seg.p1 = p1;
            seg.m0 = m0;
            seg.m1 = m1;
            // Ends and tangents become powers of u that give p0 at 0 and p1 at 1. For p0 2, p1 4
            // and zero tangents, a is -4, b 6, c 0 and d 2, so u 0.5 gives 3.
            seg.a = m0 + m1 - 2.0f * (p1 - p0);
            seg.b = 3.0f * (p1 - p0) - m1 - 2.0f * m0;
            seg.c = m0;
            seg.d = p0;
        }
        for (uint32_t i = 0; i < ch.numPerKey; ++i) {
            const uint32_t e = ch.perKey[i];
            const ICEElementDesc& d = Desc(e);
            mValues[e] = track.keys > 0 && mData[e] != nullptr ? ReadValue(e, mData[e], k) : d.defaultValue;
        }
    }
    // A segment of no length is evaluated at its start.
    const float span = t1 - t0;
    const float u = span > 0.0f ? (t - t0) / span : 0.0f;
    for (uint32_t i = 0; i < ch.numCurves; ++i) {
        const uint32_t e = ch.curves[i];
        const Segment& seg = mSegments[e];
        const float v = ((seg.a * u + seg.b) * u + seg.c) * u + seg.d;
        if (IsFloatType(Desc(e).type))
            mValues[e].f = v;
        else
            mValues[e].i = RoundToInt(v);
    }
    return changed;
}

bool ICETake::SetTime(float x, bool force, bool skipAssembly) {
    x = x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
    if (!force && x == mTime) return false;
    mTime = x;
    if (mMain != nullptr && mTracks[kChannelAssembly].keys > 0 && !skipAssembly) {
        const bool changed = EvaluateChannel(kChannelAssembly, x, force);
        if (ValueInt(kContainsSubtake) != 0) {
            SelectSubTake(uint32_t(ValueInt(kTakeNumber)), false);
            float sub = Value(kTakeStart);
            if (mSub != nullptr && mSub->duration > 0.0f) {
                const float keyTime = KeyTime(kChannelAssembly, mTracks[kChannelAssembly].current);
                // Time since the key began, carried over in seconds. With durations 10 and 5, a
                // key at 0.2, take start 0.1 and x 0.3, sub is 0.1 + 0.1 * 10 / 5 = 0.3.
                sub = Value(kTakeStart) + (x - keyTime) * mMain->duration / mSub->duration;
            }
            mSubTime = sub < 0.0f ? 0.0f : sub > 1.0f ? 1.0f : sub;
            // A key change forces the other channels, since a newly bound record keeps the old key
            // indices.
            for (uint32_t c = 0; c < kNumChannels; ++c)
                if (c != kChannelAssembly) EvaluateChannel(c, mSubTime, changed || force);
            return changed;
        }
        // An assembly key without a sub-take holds the camera where it is,
        // without shake.
        mValues[kShakeAmplitude].f = 0.0f;
        mValues[kShakeFrequency].f = 0.0f;
        return changed;
    }
    for (uint32_t c = 0; c < kNumChannels; ++c)
        EvaluateChannel(c, x, force);
    return false;
}

void ICETake::SelectSubTake(uint32_t n, bool reevaluate) {
    if (mMain == nullptr || mMain->group == nullptr) return;
    int32_t position = -1;
    int32_t i = 0;
    for (ICETakeData* t = mMain->group->plain.head; t != nullptr; t = t->next, ++i) {
        if (t == mSub) {
            position = i;
            break;
        }
    }
    if (mSub != nullptr && position == int32_t(n)) return;
    if (ICETakeData* take = NthPlainTake(mMain->group, n)) Attach(take, true);
    // The assembly channel is skipped so that its key cannot choose another sub-take over this
    // one.
    if (reevaluate) SetTime(0.0f, true, true);
}

void ICETake::Release() {
    // Read before Attach clears it. The block is freed last, so the tracks are not left pointing
    // into freed memory.
    ICETakeData* main = mMain;
    Attach(nullptr, false);
    if (main != nullptr && main->owned != 0) ReleaseOwnedTake(main);
}

} // namespace ICE
