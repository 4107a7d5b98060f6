/*
 * Computes the value of one animation track at a time and writes it into the caller's data block
 * at the track's offset. Evaluate finds the keys around the time, turns the time into a factor
 * between them according to the loop mode, and lets Blend mix the two and add the base key. Step
 * tracks copy a key instead of blending. Keys are reached through ResolveHead, so a track that
 * refers to another's list reads the shared keys.
 */
#include "core/Angle16.h"
#include "frontend/engine/fe/FEScript.h"
#include "frontend/engine/fe/FETypes.h"
#include "frontend/engine/fe/FEUtil.h"

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace {
const FEKeyNode* Next(const FEKeyNode* k) {
    return static_cast<const FEKeyNode*>(k->next);
}
const FEKeyNode* Prev(const FEKeyNode* k) {
    return static_cast<const FEKeyNode*>(k->prev);
}

// The first key at or after t, else the last key.
const FEKeyNode* FindAtOrAfter(const FEKeyNode* first, int32_t t) {
    // Stops at the first key that reaches t, so the list has to be in rising order of time. Null
    // comes back only for an empty list.
    const FEKeyNode* k = first;
    for (; k != nullptr; k = Next(k)) {
        if (k->time >= t) return k;
        if (k->next == nullptr) return k;
    }
    return nullptr;
}

const FEKeyNode* Last(const FEKeyNode* first) {
    while (first->next != nullptr)
        first = Next(first);
    return first;
}

float Factor(float numerator, float span) {
    // Two keys at the same time give a span of 0; the factor is then 0 instead of a division by
    // zero.
    return span <= 0.00001f ? 0.0f : numerator / span;
}

template <class T> T Load(const unsigned char* p) {
    // Copying the bytes out lets p have any alignment.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes from + base (f = 0), to + base (f = 1) or the blend.
void Blend(uint32_t type, uint32_t size, const unsigned char* from, const unsigned char* to,
           const unsigned char* base, float f, unsigned char* out) {
    // At exactly 0 or 1 the key is taken as it is, so a track standing on a key gives its exact
    // value with no rounding from the blend.
    const unsigned char* key = f == 0.0f ? from : f == 1.0f ? to : nullptr;
    if (type == FEParamType_Quaternion) {
        const FEQuaternion b = Load<FEQuaternion>(base);
        FEQuaternion q;
        if (key != nullptr) {
            q = Load<FEQuaternion>(key);
        } else {
            const FEQuaternion a = Load<FEQuaternion>(from);
            FEQuaternion c = Load<FEQuaternion>(to);
            float d = a.x * c.x + a.y * c.y + a.z * c.z + a.w * c.w;
            // q and -q are the same rotation. Flipping one when the dot product is negative makes
            // the blend take the shorter way round.
            if (d < 0) {
                c = FEQuaternion{-c.x, -c.y, -c.z, -c.w};
                d = -d;
            }
            if (d < 0.999f) {
                // The arc cosine of d, got as a quarter turn (0x4000 of 65536) minus the arc sine:
                // d = 0.5 gives about 60 degrees. Nearly equal rotations take the other branch,
                // since the sine divided by here would be close to 0.
                const float theta = static_cast<float>(0x4000 - ASinAngle16(d)) * (6.2831853f / 65536.0f);
                const float s = std::sin(theta);
                const float wa = std::sin((1.0f - f) * theta) / s;
                const float wc = std::sin(f * theta) / s;
                q = FEQuaternion{a.x * wa + c.x * wc, a.y * wa + c.y * wc, a.z * wa + c.z * wc,
                                 a.w * wa + c.w * wc};
            } else {
                q = QuaternionNormalize(FEQuaternion{a.x + (c.x - a.x) * f, a.y + (c.y - a.y) * f,
                                                     a.z + (c.z - a.z) * f, a.w + (c.w - a.w) * f});
            }
        }
        const FEQuaternion r = FEQuaternionMultiply(q, b);
        std::memcpy(out, &r, sizeof r);
        return;
    }
    const bool integer = type == FEParamType_Int || type == FEParamType_Color;
    for (uint32_t c = 0; c < size / 4; ++c) {
        if (integer) {
            // Words of a package may hold any value: the sums wrap as 32-bit
            // words and the step is taken wide, so that no value overflows.
            const uint32_t bv = Load<uint32_t>(base + c * 4);
            uint32_t v;
            if (key != nullptr) {
                v = Load<uint32_t>(key + c * 4) + bv;
            } else {
                const int32_t a = Load<int32_t>(from + c * 4), z = Load<int32_t>(to + c * 4);
                // The half rounds the step before the cast cuts it towards zero: from 10 to 20 at
                // f = 0.25 the step is 2.5 + 0.5 = 3, giving 13 before the base is added.
                const float step = static_cast<float>(int64_t(z) - a) * f + 0.5f;
                // Casting a NaN or a float outside the int32_t range is undefined, so those cases
                // are settled before the cast.
                const int32_t whole = !(step == step)          ? 0
                                      : step >= 2147483648.0f  ? INT32_MAX
                                      : step <= -2147483648.0f ? INT32_MIN
                                                               : static_cast<int32_t>(step);
                v = uint32_t(whole) + bv + uint32_t(a);
            }
            std::memcpy(out + c * 4, &v, 4);
        } else {
            const float bv = Load<float>(base + c * 4);
            float v;
            if (key != nullptr) {
                v = Load<float>(key + c * 4) + bv;
            } else {
                const float a = Load<float>(from + c * 4), z = Load<float>(to + c * 4);
                v = (z - a) * f + (a + bv);
            }
            std::memcpy(out + c * 4, &v, 4);
        }
    }
}
// Key times come from the package: their differences are taken in 64 bits.
float Ticks(int64_t ticks) {
    return static_cast<float>(ticks);
}
int32_t Clamp32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
} // namespace

void FEKeyTrack::Evaluate(int32_t t, unsigned char* data, uint32_t dataSize) {
    if ((loopMode & kFinished) != 0) return;
    const uint32_t size = FEParamTypeSize(paramType);
    const uint32_t offset = GetDataOffset() * 4;
    // The size of the type must agree with the size stored in the track, because the copies below
    // read and write that many bytes.
    if (size == 0 || size != valueSize || data == nullptr || offset + size > dataSize) return;
    unsigned char* out = data + offset;
    const auto* first = static_cast<const FEKeyNode*>(keys.ResolveHead());
    const int32_t length = GetLength();

    if (interpolation == FEInterp_Step) {
        const FEKeyNode* k = first == nullptr ? &baseKey : t > length ? Last(first) : FindAtOrAfter(first, t);
        const FEKeyNode* prev = k != &baseKey ? Prev(k) : nullptr;
        // A key holds until the next is reached: with keys at 10 and 20, time 15 finds the key at
        // 20 and copies the one at 10. Before the first key there is no previous one, so the first
        // is used.
        std::memcpy(out, (prev != nullptr && t < k->time) ? prev->value : k->value, size);
    } else if (interpolation == FEInterp_Linear || interpolation == FEInterp_LinearRelative) {
        const uint32_t mode = loopMode & kLoopModeMask;
        if (first == nullptr || mode > 2) {
            std::memcpy(out, baseKey.value, size);
        } else {
            // Mirror reads the track backwards past its length.
            const int32_t time = (mode == 2 && t > length) ? Clamp32(2 * int64_t(length) - t) : t;
            const FEKeyNode* k = FindAtOrAfter(first, time);
            const FEKeyNode* from = k;
            const FEKeyNode* to = k;
            // With from and to both at k and f = 1, the result is k itself. Outside mode 1 that is
            // what holds the first value before the first key and the last value after the last.
            float f = 1.0f;
            if (mode == 1) {
                if (k->time < time) {
                    from = Last(first);
                    to = first;
                    // The gap from the last key round to the first. With length 100 and keys at 10
                    // and 90, the span is 20, so time 95 gives f = 5 / 20 = 0.25.
                    const float span = Ticks(int64_t(length) + first->time - from->time);
                    f = Factor(Ticks(int64_t(time) - from->time), span);
                } else if (k->time == time) {
                    f = 0.0f;
                } else if (Prev(k) != nullptr) {
                    from = Prev(k);
                    f = Factor(Ticks(int64_t(time) - from->time), Ticks(int64_t(k->time) - from->time));
                } else {
                    // The same gap seen from its far side, before the first key: in that example
                    // time 5 gives f = (10 + 5) / 20 = 0.75, so the value runs on smoothly over
                    // the loop point.
                    const FEKeyNode* w = FindAtOrAfter(first, length);
                    from = w;
                    const float span = Ticks(int64_t(k->time) + (int64_t(length) - w->time));
                    f = Factor(Ticks(int64_t(length) - w->time + time), span);
                }
            } else if (Prev(k) != nullptr && time < k->time) {
                from = Prev(k);
                f = Factor(Ticks(int64_t(time) - from->time), Ticks(int64_t(k->time) - from->time));
            }
            Blend(paramType, size, from->value, to->value, baseKey.value, f, out);
        }
    } else {
        return;
    }
    // Without keys the value cannot change with time, so one write is enough and later calls
    // return at the top.
    if (first == nullptr) loopMode |= kFinished;
}
