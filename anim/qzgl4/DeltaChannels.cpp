// Block-delta channels: a key frame at the start of every block of 2^s
// frames, one quantised step per frame between.
//
// FnDeltaF1 (21) / FnDeltaF3 (20): u16 type, u16 tag, ptr index table (u16
// per item) at 4, ptr frame times at 8, u16 frames at 12, u16 n at 14, u8 s
// at 16, u8 c at 17, items' parameters from 20 (12 bytes per float
// {min, range, u16 step offset, u16 step scale}; F3 keeps three columns of
// each), the blocks, then c u16 indices at an even offset and c values (F3:
// three floats) at a multiple of 4.
// FnDeltaQ (17) / FnDeltaQFast (18): u16 frames at 4, u8 n at 6, u8 c at 7,
// ptr frame times at 8, ptr bone table at 12, u8 s at 16, per-bone
// parameters from 18 (12 / 16 bytes), blocks of 6-byte keys and 3-byte
// steps, c constant bone numbers, at an even offset c 6-byte keys.
// FnDeltaSingleQ (19): u16 frames at 4, u8 n at 6, u8 s at 7, ptr frame
// times at 8, ptr bone table at 12, 14-byte per-bone records from 16, then
// blocks of 2-byte keys and 1-byte steps.
#include "anim/qzgl4/Channels.h"
#include "anim/qzgl4/MemoryPoolManager.h"

#include <cmath>
#include <utility>

namespace QZGL4Anim {

namespace {

// Rounds an offset up to a multiple of 2, so 7 becomes 8 and 8 stays. Offsets are counted from the
// block's start and not from an address.
uint32_t EvenU(uint32_t v) {
    return (v + 1) & ~1u;
}
// Rounds up to a multiple of 4 in the same way: 106 becomes 108.
uint32_t FourU(uint32_t v) {
    return (v + 3) & ~3u;
}

// FnDeltaQ's rotation from a buffer {x, y, z, w}: over-unit x, y, z are
// normalised with w = 0. The buffer itself keeps the key plus the summed
// steps, so that stepping either way from any cached frame gives what a
// fresh decode of the frame gives.
void QRotation(const float* b, float* r) {
    // Squared length of x, y and z. For (0.8, 0.8, 0) it is 1.28, so the result is about (0.707,
    // 0.707, 0) with w = 0.
    const float q = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    if (q > 1) {
        const float inv = 1.0f / std::sqrt(q);
        r[0] = b[0] * inv;
        r[1] = b[1] * inv;
        r[2] = b[2] * inv;
        r[3] = 0;
    } else {
        r[0] = b[0];
        r[1] = b[1];
        r[2] = b[2];
        r[3] = b[3];
    }
}

// Takes w from unit length: x = 0.6 with y = z = 0 gives 0.8, or -0.8 when negative. Over-unit x,
// y, z are left as they are, because scaling them here would break later steps that add to or
// subtract from them.
void RebuildW(float* b, bool negative) {
    const float q = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    if (q > 1) {
        b[3] = 0;
    } else {
        b[3] = std::sqrt(1 - q);
        if (negative) b[3] = -b[3];
    }
}

// A FnDeltaQ key {u16 k0, k1, k2}: x from k0's top 15 bits, w rebuilt with
// k0's bit 0 as its sign. An over-unit key is brought to unit length with
// w = 0 here, so the steps of its block start from the unit rotation.
void DecodeQKey(const uint8_t* k, float* b) {
    const uint16_t k0 = RdU16(k);
    // The 15-bit value spans -1 to 1. A k0 of 0xFFFF gives 32767 and so x = 1, and its low bit
    // also makes w negative.
    b[0] = static_cast<float>(k0 >> 1) * 2.0f / 32767.0f - 1.0f;
    b[1] = static_cast<float>(RdU16(k + 2)) * 2.0f / 65535.0f - 1.0f;
    b[2] = static_cast<float>(RdU16(k + 4)) * 2.0f / 65535.0f - 1.0f;
    const float q = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    // Scaling in place is allowed here because a key is a fresh start: every later step of the
    // block, forward or back, is counted from this scaled value.
    if (q > 1) {
        const float root = std::sqrt(q);
        b[0] /= root;
        b[1] /= root;
        b[2] /= root;
        b[3] = 0;
    } else {
        RebuildW(b, (k0 & 1) != 0);
    }
}

// A FnDeltaQFast key: four 12-bit values, w from the three low nibbles.
void DecodeQFastKey(const uint8_t* k, float* b) {
    const uint16_t k0 = RdU16(k), k1 = RdU16(k + 2), k2 = RdU16(k + 4);
    // The first three take the top 12 bits of each word. Low nibbles A, B and C join to 0xABC =
    // 2748, which gives w = 2748 * 2 / 4095 - 1, about 0.342.
    const uint32_t v[4] = {static_cast<uint32_t>(k0 >> 4), static_cast<uint32_t>(k1 >> 4),
                           static_cast<uint32_t>(k2 >> 4),
                           static_cast<uint32_t>(((k0 & 15) << 8) | ((k1 & 15) << 4) | (k2 & 15))};
    for (int j = 0; j < 4; ++j)
        b[j] = static_cast<float>(v[j]) * 2.0f / 4095.0f - 1.0f;
}

// Linear blend of the four components, scaled back to unit length: halfway between (1, 0, 0, 0)
// and (0, 1, 0, 0) gives about 0.707 in both. The result goes through a local array, so out may be
// one of the inputs.
void BlendNormalise(const float* a, const float* b, float w, float* out) {
    float r[4];
    for (int i = 0; i < 4; ++i)
        r[i] = a[i] + w * (b[i] - a[i]);
    const float len2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    // A blend of exact opposites can have no length; it then gives all zeros instead of dividing
    // by zero.
    const float inv = len2 > 0 ? 1.0f / std::sqrt(len2) : 0.0f;
    for (int i = 0; i < 4; ++i)
        out[i] = r[i] * inv;
}

// The mask covers the pose's bones only: a bone past the pose is neither
// looked up nor written.
bool BoneInPose(Out out, uint32_t bone) {
    // The rotation ends 8 floats into a bone's group, so that is the room asked for. The 64-bit
    // product keeps a large bone number from wrapping into range.
    return static_cast<uint64_t>(bone) * kBoneFloats + 8 <= out.count;
}

// The rotation takes floats 4 to 7 of the bone's group. A bone that does not fit entirely is
// skipped, never written in part.
void WriteRotation(Out out, uint32_t bone, const float* r) {
    const uint64_t o = static_cast<uint64_t>(bone) * kBoneFloats + 4;
    if (o + 4 > out.count) return;
    for (int i = 0; i < 4; ++i)
        out.values[o + i] = r[i];
}

} // namespace

// ---- shared stepping -------------------------------------------------------------

FnBlockDelta::~FnBlockDelta() {
    if (MemoryPoolManager* pool = Pool()) {
        pool->Free(mBuffer);
        pool->Free(mNextBuffer);
        pool->Free(mParams);
    }
}

void FnBlockDelta::Bind(uint8_t* data) {
    // The old buffers go first, since their size came from the old block's item count.
    if (MemoryPoolManager* pool = Pool()) {
        pool->Free(mBuffer);
        pool->Free(mNextBuffer);
        pool->Free(mParams);
    }
    // EnsureBuffers takes a null mBuffer as the sign to allocate, and clearing all three also
    // keeps the destructor from freeing them a second time.
    mBuffer = mNextBuffer = mParams = nullptr;
    FnAnimMemoryMap::Bind(data);
    // The cached frame numbers have no buffers behind them any more.
    mCurrent = mNext = -1;
    mTimeCache = 0;
    mLastMask = nullptr;
    mMasked = false;
}

// Needs a bound block but no buffers, so asking for the length costs no allocation.
bool FnBlockDelta::GetLength(float* length) {
    const Layout l = GetLayout();
    *length = TableLength(l.frames, l.times);
    return true;
}

bool FnBlockDelta::EnsureBuffers() {
    // One pointer stands for all three allocations, as they are made and dropped together.
    if (mBuffer != nullptr) return true;
    MemoryPoolManager* pool = Pool();
    if (pool == nullptr || mData == nullptr) return false;
    const Layout l = GetLayout();
    // Size of one decoded frame: 20 bones with 4 floats take 320 bytes.
    const uint32_t bytes = static_cast<uint32_t>(l.items * l.width) * 4;
    mBuffer = static_cast<float*>(pool->Alloc(bytes));
    mNextBuffer = static_cast<float*>(pool->Alloc(bytes));
    // Unpacks the parameters now, because DecodeKey and ApplyStep may read them straight after
    // this returns.
    Prepare();
    return true;
}

// Adds the full blocks and the shorter last one, each padded to an even length. With 10 frames,
// shift 2 and 3 bytes per step frame, two full blocks take 16 bytes each (5 * 3 padded) and the
// remaining 2 frames take 10 (3 * 3 padded), so the end is 42 bytes past the first block. The
// constants are found from this, so it must match the stored padding exactly.
uint32_t FnBlockDelta::BlocksEnd(const Layout& l) const {
    const uint32_t unit = static_cast<uint32_t>(l.items * l.stepBytes);
    const uint32_t full = static_cast<uint32_t>(l.frames) >> l.shift;
    const uint32_t rest = static_cast<uint32_t>(l.frames) & ((1u << l.shift) - 1);
    return static_cast<uint32_t>(l.blocks - mData) + full * EvenU(unit * ((1u << l.shift) + 1)) +
           (rest ? EvenU(unit * (rest + 1)) : 0);
}

const uint8_t* FnBlockDelta::BlockStart(const Layout& l, int block) const {
    const uint32_t unit = static_cast<uint32_t>(l.items * l.stepBytes);
    // A block of 2^s frames is a key worth two step frames plus 2^s - 1 steps, which makes 2^s + 1
    // units.
    const uint32_t whole = EvenU(unit * ((1u << l.shift) + 1));
    return l.blocks + static_cast<uint32_t>(block) * whole;
}

const uint8_t* FnBlockDelta::StepFrame(const Layout& l, const uint8_t* block, int position) const {
    return block + static_cast<uint32_t>(l.items * l.stepBytes) * static_cast<uint32_t>(position + 1);
}

void FnBlockDelta::BringTo(const Layout& l, int f) {
    // The usual case in forward play: the frame blended towards last time becomes the current one
    // without decoding. The other buffer now holds the old frame, so mNext is cleared and will be
    // filled again if a blend needs it.
    if (f == mNext) {
        std::swap(mBuffer, mNextBuffer);
        mCurrent = f;
        mNext = -1;
        return;
    }
    if (f == mCurrent) return;
    const int positions = (1 << l.shift) - 1;
    // With shift 4, frame 37 splits into block 2 and position 5.
    const int block = f >> l.shift, pos = f & positions;
    const uint8_t* b = BlockStart(l, block);
    int start;
    const bool back = mCurrent >= 0 && f < mCurrent;
    // Steps are relative to their own block's key, so a cached frame helps only within the same
    // block. Position 0 is the key itself, and a backward move also restarts when the channel does
    // not step back.
    if (mCurrent < 0 || (mCurrent >> l.shift) != block || pos == 0 || (back && !StepsGoBack())) {
        DecodeKey(b, mBuffer);
        Finish(b, true, mBuffer);
        start = 0;
        if (mNext == f) mNext = -1;
    } else {
        start = mCurrent & positions;
    }
    if (pos > start) {
        // From a key this adds steps 1 to pos; from a cached position 3 to position 5 it adds
        // steps 4 and 5.
        for (int p = start + 1; p <= pos; ++p)
            ApplyStep(StepFrame(l, b, p), mBuffer, 1.0f);
        // One call after the last step is enough: the sign of w is stored per frame and does not
        // depend on the frames passed on the way.
        Finish(StepFrame(l, b, pos), false, mBuffer);
    } else if (pos < start) {
        // Undoes steps from the cached position down to the one after the target, so going from 7
        // to 5 subtracts steps 7 and 6.
        for (int p = start; p > pos; --p)
            ApplyStep(StepFrame(l, b, p), mBuffer, -1.0f);
        Finish(pos == 0 ? b : StepFrame(l, b, pos), pos == 0, mBuffer);
    }
    mCurrent = f;
}

bool FnBlockDelta::Evaluate(float time, Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    if (!EnsureBuffers()) return false;
    // A different mask pointer forgets both frames, so the next lookup starts from a key.
    if (mask != mLastMask || (mask == nullptr && mMasked)) {
        mCurrent = mNext = -1;
        mLastMask = mask;
        mMasked = mask != nullptr;
    }
    const Layout l = GetLayout();
    const FrameAt at = FindFrame(time, l.frames, l.times, &mTimeCache);
    BringTo(l, at.frame);
    // An exact hit needs no second frame, and the last frame has none, so the index n below stays
    // within the channel.
    const bool blend = at.weight != 0.0f && at.frame < l.frames - 1;
    // Repeated calls between the same two frames find the next one already decoded and just blend
    // with a new weight.
    if (blend && mNext != at.frame + 1) {
        const int n = at.frame + 1;
        const int positions = (1 << l.shift) - 1;
        const uint8_t* b = BlockStart(l, n >> l.shift);
        // The next frame opens a new block, such as frame 16 after 15 with shift 4. It has a key
        // there and no step leading to it.
        if ((n & positions) == 0) {
            DecodeKey(b, mNextBuffer);
            Finish(b, true, mNextBuffer);
        } else {
            // BringTo has just put frame n - 1 in mBuffer, so a copy plus one step gives frame n
            // and leaves the current frame intact for the blend.
            std::memcpy(mNextBuffer, mBuffer, static_cast<uint32_t>(l.items * l.width) * 4);
            ApplyStep(StepFrame(l, b, n & positions), mNextBuffer, 1.0f);
            Finish(StepFrame(l, b, n & positions), false, mNextBuffer);
        }
        mNext = n;
    }
    Write(out, mask, mBuffer, mNextBuffer, at.weight, blend);
    WriteConstants(out, mask);
    return true;
}

// ---- FnDeltaF1, FnDeltaF3 -----------------------------------------------------------

FnBlockDelta::Layout FnDeltaF1::GetLayout() const {
    const int k = Components();
    Layout l;
    l.frames = RdU16(mData + 12);
    l.items = RdU16(mData + 14);
    l.width = k;
    l.stepBytes = k;
    l.shift = mData[16];
    l.times = RdPtr(mData + 8);
    // Parameters take 12 bytes per float, so five F3 items put the blocks at 20 + 5 * 36 = 200.
    l.blocks = mData + 20 + l.items * 12 * k;
    return l;
}

void FnDeltaF1::Prepare() {
    const int k = Components();
    const int n = RdU16(mData + 14);
    // Four floats for each component, in the order key scale, step offset, step scale and minimum.
    mParams = static_cast<float*>(Pool()->Alloc(static_cast<uint32_t>(n * k) * 16));
    for (int i = 0; i < n; ++i) {
        // The four columns of an item hold k entries each, which is why their offsets grow with k:
        // minima, ranges, step offsets, then step scales.
        const uint8_t* p = mData + 20 + i * 12 * k;
        for (int j = 0; j < k; ++j) {
            const float min = RdF32(p + j * 4);
            const float range = RdF32(p + 4 * k + j * 4);
            const float a = RdU16(p + 8 * k + j * 2);
            const float b = RdU16(p + 10 * k + j * 2);
            float* q = mParams + (i * k + j) * 4;
            // Precomputed so that a key value is min + u16 * q[0]. A minimum of -5 and a range of
            // 10 let keys run from -5 to 5.
            q[0] = range / 65535.0f;
            // Together with the next line, a step is byte * q[2] + q[1]. With range 10, a = 0 and
            // b = 65535, byte 0 gives -10 and byte 255 gives +10.
            q[1] = range * (2.0f * a / 65535.0f - 1.0f);
            q[2] = 2.0f * b * range / 65535.0f / 255.0f;
            q[3] = min;
        }
    }
}

void FnDeltaF1::DecodeKey(const uint8_t* key, float* buffer) const {
    const int values = RdU16(mData + 14) * Components();
    for (int v = 0; v < values; ++v) {
        const float* q = mParams + v * 4;
        buffer[v] = q[3] + static_cast<float>(RdU16(key + v * 2)) * q[0];
    }
}

void FnDeltaF1::ApplyStep(const uint8_t* step, float* buffer, float sign) const {
    const int values = RdU16(mData + 14) * Components();
    for (int v = 0; v < values; ++v) {
        const float* q = mParams + v * 4;
        // The same amount is computed in both directions, so subtracting undoes what adding did,
        // up to float rounding.
        const float d = static_cast<float>(step[v]) * q[2] + q[1];
        buffer[v] = sign > 0 ? buffer[v] + d : buffer[v] - d;
    }
}

void FnDeltaF1::Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
                      bool blend) const {
    const int k = Components();
    const int n = RdU16(mData + 14);
    const uint8_t* indices = RdPtr(mData + 4);
    for (int i = 0; i < n; ++i) {
        const uint32_t e = RdU16(indices + i * 2);
        // The whole item must fit, so a three-float item is never cut off at the end. The mask
        // counts bones, hence the division of the float index.
        if (e + k > out.count || !MaskSelects(mask, e / kBoneFloats)) continue;
        for (int j = 0; j < k; ++j) {
            const float a = current[i * k + j];
            // Plain interpolation; these values are not rotations and need no scaling back to unit
            // length.
            out.values[e + j] = blend ? a + w * (next[i * k + j] - a) : a;
        }
    }
}

void FnDeltaF1::WriteConstants(Out out, const uint32_t*) const {
    const Layout l = GetLayout();
    const int k = Components();
    const int c = mData[17];
    const uint32_t blocksEnd = BlocksEnd(l);
    // Indices follow the blocks at an even offset and the values follow them at a multiple of 4.
    // With blocks ending at 101 and c = 2, the indices are at 102 and the values at 108.
    const uint8_t* indices = mData + EvenU(blocksEnd);
    const uint8_t* values = mData + FourU(EvenU(blocksEnd) + 2u * c);
    for (int i = 0; i < c; ++i) {
        const uint32_t e = RdU16(indices + i * 2);
        if (e + k > out.count) continue;
        for (int j = 0; j < k; ++j)
            out.values[e + j] = RdF32(values + (i * k + j) * 4);
    }
}

// ---- FnDeltaQ, FnDeltaQFast -----------------------------------------------------------

FnBlockDelta::Layout FnDeltaQ::GetLayout() const {
    Layout l;
    l.frames = RdU16(mData + 4);
    l.items = mData[6];
    l.width = 4;
    l.stepBytes = 3;
    l.shift = mData[16];
    l.times = RdPtr(mData + 8);
    // The fast format has a fourth component to describe, which makes its per-bone parameters 16
    // bytes instead of 12.
    l.blocks = mData + 18 + l.items * (mType == kDeltaQFast ? 16 : 12);
    return l;
}

void FnDeltaQ::Prepare() {
    const int n = mData[6];
    // Half of these numbers are step offsets and half are step scales, for three components or for
    // four.
    const int per = mType == kDeltaQFast ? 8 : 6;
    const int half = per / 2;
    mParams = static_cast<float*>(Pool()->Alloc(static_cast<uint32_t>(n * per) * 4));
    for (int i = 0; i < n; ++i) {
        const uint8_t* p = mData + 18 + i * per * 2;
        for (int j = 0; j < half; ++j) {
            // Offsets span -1 to 1 while scales span 0 to 2, so a step can cover any part of the
            // distance between two components.
            mParams[i * per + j] = RdU16(p + j * 2) * 2.0f / 65535.0f - 1.0f;
            mParams[i * per + half + j] = RdU16(p + (half + j) * 2) * 2.0f / 65535.0f;
        }
    }
}

void FnDeltaQ::DecodeKey(const uint8_t* key, float* buffer) const {
    const int n = mData[6];
    for (int i = 0; i < n; ++i)
        DecodeQKey(key + i * 6, buffer + i * 4);
}

void FnDeltaQ::ApplyStep(const uint8_t* step, float* buffer, float sign) const {
    const int n = mData[6];
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = step + i * 3;
        const float* q = mParams + i * 6;
        float* b = buffer + i * 4;
        // The low bit of the first byte is the sign of w, which leaves 7 bits for x and hence the
        // divisor 127. With 0xFF, dx is q[3] + q[0]; y and z use whole bytes.
        const float dx = static_cast<float>(s[0] >> 1) * q[3] / 127.0f + q[0];
        const float dy = static_cast<float>(s[1]) * q[4] / 255.0f + q[1];
        const float dz = static_cast<float>(s[2]) * q[5] / 255.0f + q[2];
        // Just x, y and z move. The fourth float stays out of date until Finish rebuilds it for
        // the frame reached.
        if (sign > 0) {
            b[0] += dx;
            b[1] += dy;
            b[2] += dz;
        } else {
            b[0] -= dx;
            b[1] -= dy;
            b[2] -= dz;
        }
    }
}

void FnDeltaQ::Finish(const uint8_t* frameBytes, bool isKey, float* buffer) const {
    if (isKey) return; // the key's decoding rebuilt w
    const int n = mData[6];
    for (int i = 0; i < n; ++i)
        RebuildW(buffer + i * 4, (frameBytes[i * 3] & 1) != 0);
}

void FnDeltaQ::Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
                     bool blend) const {
    const int n = mData[6];
    const uint8_t* bones = RdPtr(mData + 12);
    for (int i = 0; i < n; ++i) {
        // The range test comes first so that the mask is not asked about a bone outside the pose.
        if (!BoneInPose(out, bones[i]) || !MaskSelects(mask, bones[i])) continue;
        float a[4], r[4];
        // Normalises a copy. Scaling the buffer itself would change the sums that later steps
        // build on.
        QRotation(current + i * 4, a);
        if (blend) {
            float b[4];
            QRotation(next + i * 4, b);
            BlendNormalise(a, b, w, r);
            WriteRotation(out, bones[i], r);
        } else {
            WriteRotation(out, bones[i], a);
        }
    }
}

void FnDeltaQ::WriteConstants(Out out, const uint32_t* mask) const {
    const Layout l = GetLayout();
    const int c = mData[7];
    const uint32_t end = BlocksEnd(l);
    const uint8_t* bones = mData + end;
    // The bone numbers take one byte each, so an end of 200 with 5 bones puts the keys at 206.
    const uint8_t* keys = mData + EvenU(end + static_cast<uint32_t>(c));
    for (int i = 0; i < c; ++i) {
        if (!BoneInPose(out, bones[i]) || !MaskSelects(mask, bones[i])) continue;
        const uint8_t* k = keys + i * 6;
        float r[4];
        // The shared code serves both formats, but their 6-byte keys are packed differently, so
        // the type has to pick the decoder.
        if (mType == kDeltaQFast) {
            DecodeQFastKey(k, r);
        } else {
            float b[4];
            DecodeQKey(k, b);
            QRotation(b, r);
        }
        WriteRotation(out, bones[i], r);
    }
}

void FnDeltaQFast::Bind(uint8_t* data) {
    FnBlockDelta::Bind(data);
    // Runs after the base has bound the block and cleared the old buffers; a null block leaves the
    // channel without any.
    if (data != nullptr) EnsureBuffers();
}

void FnDeltaQFast::DecodeKey(const uint8_t* key, float* buffer) const {
    const int n = mData[6];
    for (int i = 0; i < n; ++i)
        DecodeQFastKey(key + i * 6, buffer + i * 4);
}

void FnDeltaQFast::ApplyStep(const uint8_t* step, float* buffer, float sign) const {
    const int n = mData[6];
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = step + i * 3;
        // Each byte gives 6 bits to x, y or z and its low 2 bits to w. Low pairs 1, 2 and 3 join
        // to 16 + 8 + 3 = 27 of 63.
        const uint32_t e[4] = {static_cast<uint32_t>(s[0] >> 2), static_cast<uint32_t>(s[1] >> 2),
                               static_cast<uint32_t>(s[2] >> 2),
                               static_cast<uint32_t>(((s[0] & 3) << 4) | ((s[1] & 3) << 2) | (s[2] & 3))};
        // Eight floats per bone: four offsets, then four scales, as Prepare laid them out.
        const float* q = mParams + i * 8;
        for (int j = 0; j < 4; ++j) {
            const float d = static_cast<float>(e[j]) * q[4 + j] / 63.0f + q[j];
            buffer[i * 4 + j] = sign > 0 ? buffer[i * 4 + j] + d : buffer[i * 4 + j] - d;
        }
    }
}

void FnDeltaQFast::Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
                         bool blend) const {
    const int n = mData[6];
    const uint8_t* bones = RdPtr(mData + 12);
    for (int i = 0; i < n; ++i) {
        if (!BoneInPose(out, bones[i]) || !MaskSelects(mask, bones[i])) continue;
        // A blend is scaled back to unit length, while a single frame is copied with the four
        // components as decoded.
        if (blend) {
            float r[4];
            BlendNormalise(current + i * 4, next + i * 4, w, r);
            WriteRotation(out, bones[i], r);
        } else {
            WriteRotation(out, bones[i], current + i * 4);
        }
    }
}

// ---- FnDeltaSingleQ ---------------------------------------------------------------------

namespace {
constexpr int kSingleParams = 13; // before[4], after[4], axis min, w min, axis scale, w scale, axis
}

FnBlockDelta::Layout FnDeltaSingleQ::GetLayout() const {
    Layout l;
    l.frames = RdU16(mData + 4);
    l.items = mData[6];
    // The float pair is the component along the moving axis, then w.
    l.width = 2;
    l.stepBytes = 1;
    l.shift = mData[7];
    l.times = RdPtr(mData + 8);
    l.blocks = mData + 16 + l.items * 14;
    return l;
}

void FnDeltaSingleQ::Prepare() {
    const int n = mData[6];
    mParams = static_cast<float*>(Pool()->Alloc(static_cast<uint32_t>(n * kSingleParams) * 4));
    const float kTwoPi = 6.2831855f, kPi = 3.14159265f;
    for (int i = 0; i < n; ++i) {
        const uint8_t* r = mData + 16 + i * 14;
        float* q = mParams + i * kSingleParams;
        // Maps 0 to 65535 onto -pi to pi. A and B are the bone's two fixed angles, taken in x, y,
        // z order with the moving axis left out.
        const float A = kTwoPi * RdU16(r) / 65535.0f - kPi;
        const float B = kTwoPi * RdU16(r + 2) / 65535.0f - kPi;
        const int axis = r[12];
        static const float kIdentity[4] = {0, 0, 0, 1};
        // The fixed turns are split around the moving one to keep the x, y, z order: what comes
        // earlier goes to q and what comes later to q + 4. For axis 0 both fixed angles come
        // later, for axis 1 one lies on each side, and otherwise both come earlier.
        if (axis == 0) {
            std::memcpy(q, kIdentity, 16);
            EulerToQuat(0, A, B, q + 4);
        } else if (axis == 1) {
            EulerToQuat(A, 0, 0, q);
            EulerToQuat(0, 0, B, q + 4);
        } else {
            EulerToQuat(A, B, 0, q);
            std::memcpy(q + 4, kIdentity, 16);
        }
        q[8] = RdU16(r + 4) * 2.0f / 65535.0f - 1.0f;
        q[9] = RdU16(r + 6) * 2.0f / 65535.0f - 1.0f;
        q[10] = RdU16(r + 8) * 2.0f / 65535.0f;
        q[11] = RdU16(r + 10) * 2.0f / 65535.0f;
        // Kept as a float to share the array; Write turns it back into an index, which a small
        // whole number survives exactly.
        q[12] = static_cast<float>(axis);
    }
}

void FnDeltaSingleQ::DecodeKey(const uint8_t* key, float* buffer) const {
    const int n = mData[6];
    for (int i = 0; i < n; ++i) {
        // Two bytes per bone, the axis component and then w, with 0 meaning -1 and 255 meaning 1.
        buffer[i * 2] = key[i * 2] * 2.0f / 255.0f - 1.0f;
        buffer[i * 2 + 1] = key[i * 2 + 1] * 2.0f / 255.0f - 1.0f;
    }
}

void FnDeltaSingleQ::ApplyStep(const uint8_t* step, float* buffer, float sign) const {
    const int n = mData[6];
    for (int i = 0; i < n; ++i) {
        const float* q = mParams + i * kSingleParams;
        // The high nibble moves the axis component and the low one moves w. A step of 0xF0 adds
        // the full scale plus offset to the first and just the offset q[9] to w.
        const float da = static_cast<float>(step[i] >> 4) * q[10] / 15.0f + q[8];
        const float dw = static_cast<float>(step[i] & 15) * q[11] / 15.0f + q[9];
        if (sign > 0) {
            buffer[i * 2] += da;
            buffer[i * 2 + 1] += dw;
        } else {
            buffer[i * 2] -= da;
            buffer[i * 2 + 1] -= dw;
        }
    }
}

void FnDeltaSingleQ::Write(Out out, const uint32_t* mask, const float* current, const float* next, float w,
                           bool blend) const {
    const int n = mData[6];
    const uint8_t* bones = RdPtr(mData + 12);
    for (int i = 0; i < n; ++i) {
        if (!BoneInPose(out, bones[i]) || !MaskSelects(mask, bones[i])) continue;
        const float* q = mParams + i * kSingleParams;
        const int axis = static_cast<int>(q[12]);
        // Builds the rotation about the moving axis, with the other two components zero. Axis
        // indexes this array, so it must be 0, 1 or 2.
        float a[4] = {0, 0, 0, current[i * 2 + 1]};
        a[axis] = current[i * 2];
        float R[4];
        if (blend) {
            float b[4] = {0, 0, 0, next[i * 2 + 1]};
            b[axis] = next[i * 2];
            // Blending happens before the fixed turns are joined on, so it acts on the moving axis
            // alone and leaves them exact.
            BlendNormalise(a, b, w, R);
        } else {
            std::memcpy(R, a, sizeof(R));
        }
        float t[4], r[4];
        QuatMultiply(q, R, t);     // R (x) before
        QuatMultiply(t, q + 4, r); // after (x) R (x) before
        WriteRotation(out, bones[i], r);
    }
}

} // namespace QZGL4Anim
