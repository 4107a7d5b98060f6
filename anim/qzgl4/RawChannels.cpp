// Stateless (uncompressed 16-bit) channels, raw pose and value channels and
// discrete state channels.
//
// FnStatelessF3 (23, in place): ptr attributes at 4, ptr frame times at 8,
// ptr u16 output indices at 12 (animated, then constant vectors), u16 frames
// at 16, u8 n at 18, u8 c at 19, 32-byte vector records from 24 (float scale
// x, y, z at 16), frames of n x 3 s16, at a multiple of 4 c constant vectors.
// FnStatelessQ (22, in place): ptr attributes at 4, ptr frame times at 8, ptr
// bone bytes at 12, ptr translation block (FnStatelessF3) at 16, u16 frames
// at 20, u8 n at 22, u8 c at 23, frames of n x 4 u16 from 24, c constants.
// FnRawPoseChannel (0): u32 signature words L at 4, u32 stride at 8, u32
// frames at 12, two signature tables, frames of stride floats.
// FnRawLinearChannel (2): u16 n at 4, u16 frames at 6, n u16 indices from 8,
// frames of n floats after them (n rounded up to even).
// FnRawStateChan (16): u16 length at 4, u16 keys at 6, u8 fields at 8, u8 key
// size at 9, u16 descriptors from 10, keys at a multiple of 4.
#include "anim/qzgl4/Channels.h"

#include <cmath>

namespace QZGL4Anim {

// The 15 magnitude bits land on float bits 15 to 29: 7 bits of exponent and 8 of mantissa, unlike
// the usual half format. Float bit 30 stays 0, so magnitudes stay below 2. For example, 0x7F00
// becomes 0x3F800000, which is 1.0.
float StatelessHalf(uint16_t h) {
    const uint32_t bits = (static_cast<uint32_t>(h >> 15) << 31) | (static_cast<uint32_t>(h & 0x7FFF) << 15);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// ---- FnStatelessF3 --------------------------------------------------------------------

bool FnStatelessF3::GetLength(float* length) {
    *length = TableLength(RdU16(mData + 16), RdPtr(mData + 8));
    return true;
}

void FnStatelessF3::SetUseFrameRate(bool on) {
    mUseFrameRate = on ? 1 : 0;
    // An mRate of 0 counts as not read yet, so the attribute is looked up only when no rate is
    // held.
    if (on && mRate == 0) GetAttribute(kAttributeFPS, &mRate);
}

// Takes a frame already found, so that FnStatelessQ can drive its translation block with the
// rotation's frame. That frame may lie past this block's own last one, which is why it is clamped
// first.
void FnStatelessF3::EvaluateAt(FrameAt at, Out out, const uint32_t* mask) const {
    const int frames = RdU16(mData + 16), n = mData[18], c = mData[19];
    if (at.frame > frames - 1) {
        at.frame = frames - 1;
        at.weight = 0;
    }
    // The last frame has no successor; without this test the blend would read beyond the frames.
    const bool blend = at.weight != 0.0f && at.frame < frames - 1;
    const uint8_t* indices = RdPtr(mData + 12);
    const uint8_t* data = mData + 24 + 32 * n;
    const uint32_t frameBytes = static_cast<uint32_t>(n) * 6;
    const uint8_t* a = data + frameBytes * static_cast<uint32_t>(at.frame);
    for (int i = 0; i < n; ++i) {
        const uint32_t e = RdU16(indices + i * 2);
        // e is a float index into the whole pose, so dividing by kBoneFloats gives the bone for
        // the mask. A vector that would not fit in out is skipped whole.
        if (e + 3 > out.count || !MaskSelects(mask, e / kBoneFloats)) continue;
        const uint8_t* scale = mData + 24 + 32 * i + 16;
        for (int j = 0; j < 3; ++j) {
            int16_t v;
            std::memcpy(&v, a + i * 6 + j * 2, 2);
            const float s = RdF32(scale + j * 4);
            const float va = s * static_cast<float>(v);
            if (blend) {
                int16_t u;
                std::memcpy(&u, a + frameBytes + i * 6 + j * 2, 2);
                const float vb = s * static_cast<float>(u);
                out.values[e + j] = va + at.weight * (vb - va);
            } else {
                out.values[e + j] = va;
            }
        }
    }
    // Frames of 6-byte vectors can end off a 4-byte boundary. With n = 1 and 3 frames, 24 + 32 +
    // 18 = 74 is rounded up to 76.
    const uint32_t constOffset = (24 + 32u * n + frameBytes * static_cast<uint32_t>(frames) + 3u) & ~3u;
    for (int i = 0; i < c; ++i) {
        const uint32_t e = RdU16(indices + (n + i) * 2);
        if (e + 3 > out.count || !MaskSelects(mask, e / kBoneFloats)) continue;
        for (int j = 0; j < 3; ++j)
            out.values[e + j] = RdF32(mData + constOffset + (i * 3 + j) * 4);
    }
}

bool FnStatelessF3::Evaluate(float time, Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    if (mUseFrameRate) time *= static_cast<float>(mRate);
    int cache = mCache;
    const FrameAt at = FindFrame(time, RdU16(mData + 16), RdPtr(mData + 8), &cache);
    mCache = cache;
    EvaluateAt(at, out, mask);
    return true;
}

// ---- FnStatelessQ ---------------------------------------------------------------------

bool FnStatelessQ::GetLength(float* length) {
    *length = TableLength(RdU16(mData + 20), RdPtr(mData + 8));
    return true;
}

bool FnStatelessQ::Evaluate(float time, Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    if (mUseFrameRate) time *= static_cast<float>(mRate);
    const int frames = RdU16(mData + 20), n = mData[22], c = mData[23];
    int cache = mCache;
    const FrameAt at = FindFrame(time, frames, RdPtr(mData + 8), &cache);
    mCache = cache;
    const bool blend = at.weight != 0.0f && at.frame < frames - 1;
    const uint8_t* bones = RdPtr(mData + 12);
    const uint32_t frameBytes = static_cast<uint32_t>(n) * 8;
    const uint8_t* a = mData + 24 + frameBytes * static_cast<uint32_t>(at.frame);
    for (int i = 0; i < n; ++i) {
        const uint32_t o = bones[i] * kBoneFloats + 4u;
        if (o + 4 > out.count || !MaskSelects(mask, bones[i])) continue;
        for (int j = 0; j < 4; ++j) {
            const float va = StatelessHalf(RdU16(a + i * 8 + j * 2));
            if (blend) {
                const float vb = StatelessHalf(RdU16(a + frameBytes + i * 8 + j * 2));
                out.values[o + j] = va + at.weight * (vb - va);
            } else {
                out.values[o + j] = va;
            }
        }
    }
    const uint8_t* constants = mData + 24 + frameBytes * static_cast<uint32_t>(frames);
    for (int i = 0; i < c; ++i) {
        const uint8_t bone = bones[n + i];
        const uint32_t o = bone * kBoneFloats + 4u;
        if (o + 4 > out.count || !MaskSelects(mask, bone)) continue;
        for (int j = 0; j < 4; ++j)
            out.values[o + j] = StatelessHalf(RdU16(constants + i * 8 + j * 2));
    }
    // A null pointer means there is no translation to add. EvaluateAt is called directly, so the
    // translation object's own cache and frame-rate option play no part.
    if (uint8_t* t = RdPtr(mData + 16)) {
        // The translation follows the rotation's frame and weight.
        reinterpret_cast<FnStatelessF3*>(t - kStatelessInPlaceBytes)->EvaluateAt(at, out, mask);
    }
    return true;
}

// ---- FnRawPoseChannel -----------------------------------------------------------------

bool FnRawPoseChannel::GetLength(float* length) {
    *length = static_cast<float>(RdU32(mData + 12));
    return true;
}

// The signature is read bone by bone: a count k, then k codes saying what the frame holds next: 0
// a quaternion (4 floats), 1 Euler angles in degrees (3), 2 a translation (3). The words 2, 0, 2,
// 0, 1, 1 give bone 0 a rotation and a translation, bone 1 nothing and bone 2 Euler angles, 10
// floats in all. cursor follows the frame while at follows the table.
bool FnRawPoseChannel::Evaluate(float time, Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    const uint32_t words = RdU32(mData + 4), stride = RdU32(mData + 8), frames = RdU32(mData + 12);
    int f = TruncTime(time);
    bool blend = false;
    float w = 0;
    if (time < 0) {
        f = 0;
    } else if (f >= static_cast<int>(frames) - 1) {
        // At or past the last frame blend stays false, as fb would point beyond the stored frames.
        f = static_cast<int>(frames) - 1;
    } else {
        w = time - static_cast<float>(f);
        blend = w != 0.0f && mInterpolate;
    }
    const uint8_t* table = mData + 16;
    // Both tables are skipped, at 4 bytes a word each. With 4 words, a stride of 7 and f = 2, the
    // frame starts at 16 + 32 + 56 = 104.
    const uint8_t* fa = mData + 16 + 8 * words + 4 * stride * static_cast<uint32_t>(f);
    const uint8_t* fb = fa + 4 * stride;
    uint32_t at = 0, cursor = 0, bone = 0;
    constexpr float kDegrees = 3.14159265f / 180.0f;
    while (at < words) {
        const uint32_t k = RdU32(table + at * 4);
        ++at;
        // 64 bits keep a large bone number from wrapping and passing the range test.
        const uint64_t base = static_cast<uint64_t>(bone) * kBoneFloats;
        const bool selected = base + kBoneFloats <= out.count && MaskSelects(mask, bone);
        for (uint32_t c = 0; c < k && at < words; ++c, ++at) {
            const uint32_t code = RdU32(table + at * 4);
            if (code > 2) return true; // reported at load: nothing past it is known
            const uint32_t n = code == 0 ? 4 : 3;
            float a[4], b[4];
            for (uint32_t i = 0; i < n; ++i) {
                a[i] = RdF32(fa + (cursor + i) * 4);
                b[i] = blend ? RdF32(fb + (cursor + i) * 4) : 0.0f;
            }
            // cursor moves on before the selection test, since a skipped bone's floats still take
            // up room in the frame.
            cursor += n;
            if (!selected) continue;
            if (code == 2) {
                if (base + 11 > out.count) continue;
                float* o = out.values + base + 8;
                if (blend)
                    Vec3Lerp(w, a, b, o);
                else
                    std::memcpy(o, a, 12);
                continue;
            }
            if (base + 8 > out.count) continue;
            float qa[4], qb[4];
            if (code == 1) {
                // Each frame's angles become a quaternion first and the blend runs on those, so
                // the angles themselves are never interpolated.
                EulerToQuat(a[0] * kDegrees, a[1] * kDegrees, a[2] * kDegrees, qa);
                if (blend) EulerToQuat(b[0] * kDegrees, b[1] * kDegrees, b[2] * kDegrees, qb);
            } else {
                std::memcpy(qa, a, 16);
                std::memcpy(qb, b, 16);
            }
            float* o = out.values + base + 4;
            if (blend)
                QuatNlerp(w, qa, qb, o);
            else
                std::memcpy(o, qa, 16);
        }
        ++bone;
    }
    return true;
}

// ---- FnRawLinearChannel ----------------------------------------------------------------

bool FnRawLinearChannel::GetLength(float* length) {
    *length = static_cast<float>(RdU16(mData + 6));
    return true;
}

bool FnRawLinearChannel::Update(float, float time, Out out) {
    if (out.handlers) return false;
    const int n = RdU16(mData + 4), frames = RdU16(mData + 6);
    int f = TruncTime(time);
    bool blend = false;
    if (time < 0) {
        f = 0;
    } else if (f >= frames - 1) {
        f = frames - 1;
    } else {
        blend = time - static_cast<float>(f) != 0.0f && mInterpolate;
    }
    // Outside the stored frames w can be any size, but blend is false then, so it goes unused.
    const float w = time - static_cast<float>(f);
    const uint8_t* indices = mData + 8;
    // With n = 3 the indices take 8 bytes, padding included, so frame 0 starts at 16.
    const uint8_t* a = mData + 8 + 2 * ((n + 1) & ~1) + 4 * n * f;
    for (int i = 0; i < n; ++i) {
        const uint32_t e = RdU16(indices + i * 2);
        if (e >= out.count) continue;
        const float va = RdF32(a + i * 4);
        out.values[e] = blend ? va + w * (RdF32(a + 4 * n + i * 4) - va) : va;
    }
    return true;
}

// ---- FnRawStateChan ---------------------------------------------------------------------

bool FnRawStateChan::GetLength(float* length) {
    *length = static_cast<float>(RdU16(mData + 4));
    return true;
}

namespace {
// With 2 fields the descriptors end at 14, so key 0 starts at 16, the next multiple of 4.
const uint8_t* StateKey(const uint8_t* d, int k) {
    const int m = d[8];
    return d + ((10 + 2 * m + 3) & ~3) + k * d[9];
}
float StateTime(const uint8_t* d, int k) {
    return RdF32(StateKey(d, k));
}
} // namespace

// A descriptor holds a width code in its top 3 bits, a store size in bits 11 and 12 and a byte
// offset in the low 8. 0x6805 means width code 3 (8 bits) and a two-byte store at offset 5. Width
// codes 6 and 7 read nothing and repeat the last value read. The 4 bytes skipped at the start of
// the key are its time.
void FnRawStateChan::Unpack(int key, uint8_t* record, uint32_t size) const {
    const int m = mData[8];
    const uint8_t* k = StateKey(mData, key) + 4;
    uint32_t byte = 0, used = 0, last = 0;
    static const uint32_t kWidth[6] = {1, 2, 4, 8, 16, 32};
    for (int i = 0; i < m; ++i) {
        const uint16_t desc = RdU16(mData + 10 + i * 2);
        uint32_t value = last;
        if (desc < 0xC000) {
            const uint32_t width = kWidth[desc >> 13];
            if (width < 8) {
                // A field never straddles a byte: one that would starts the next.
                if (used + width > 8) {
                    ++byte;
                    used = 0;
                }
                // Bits are taken from the top of the byte down. In the byte 0xB4 a 2-bit field
                // gives 2 and a 4-bit field after it gives 13; another 4-bit field would not fit
                // in the 2 bits left.
                value = (k[byte] >> (8 - used - width)) & ((1u << width) - 1);
                used += width;
                if (used >= 8) {
                    ++byte;
                    used = 0;
                }
            } else {
                value = 0;
                std::memcpy(&value, k + byte, width / 8);
                byte += width / 8;
                used = 0;
            }
            last = value;
        }
        const uint32_t offset = desc & 0xFF;
        // Size code 2 stores nothing, yet the field's value can still be repeated by a later one.
        // Stores that would run past size are dropped.
        switch ((desc >> 11) & 3) {
        case 0:
            if (offset + 1 <= size) record[offset] = static_cast<uint8_t>(value);
            break;
        case 1:
            if (offset + 2 <= size) {
                const uint16_t v = static_cast<uint16_t>(value);
                std::memcpy(record + offset, &v, 2);
            }
            break;
        case 3:
            if (offset + 4 <= size) std::memcpy(record + offset, &value, 4);
            break;
        default:
            break;
        }
    }
}

bool FnRawStateChan::SampleState(float time, void* record, uint32_t size) {
    const int keys = RdU16(mData + 6);
    // The search starts from the key found last time, so steady playback takes few steps. k ends
    // on the last key not later than time, or on key 0 when time is before them all: with keys at
    // 0, 5 and 9, time 7 gives key 1. This needs key times in ascending order.
    int k = mKey < 0 ? 0 : (mKey >= keys ? keys - 1 : mKey);
    if (StateTime(mData, k) <= time) {
        while (k + 1 < keys && StateTime(mData, k + 1) <= time)
            ++k;
    } else {
        while (k > 0 && StateTime(mData, k) > time)
            --k;
    }
    mKey = k;
    Unpack(k, static_cast<uint8_t*>(record), size);
    return true;
}

// Scans from the first key for one strictly later than time whose record the predicate accepts.
// mKey is not touched, so sampling is not disturbed, and result is written only on success.
bool FnRawStateChan::FindStateTime(StatePredicate* predicate, float time, float* result) {
    const int keys = RdU16(mData + 6);
    // Offsets reach 255 and a store takes at most 4 bytes, so a record needs no more than 259
    // bytes and no store is dropped here.
    uint8_t scratch[260];
    for (int k = 0; k < keys; ++k) {
        if (!(StateTime(mData, k) > time)) continue;
        std::memset(scratch, 0, sizeof(scratch));
        Unpack(k, scratch, sizeof(scratch));
        if (predicate->Accept(scratch)) {
            *result = StateTime(mData, k);
            return true;
        }
    }
    return false;
}

} // namespace QZGL4Anim
