// Delta streams and keyed channels.
//
// Delta stream: u16 v values, u8 bits per step (4, 8, 16), pad, then per
// value {float step base, float step scale, float start value}, then one row
// per frame step (v nibbles, low nibble first; v bytes; or v u16).
// FnDeltaLerpChan (10) / FnDeltaQuatChan (11): ptr stream at 4, u16 frames
// at 8, u16 output indices from 10 (one per value / per quaternion).
// FnKeyLerpChan (12) / FnKeyQuatChan (13): ptr stream at 4 (row r takes key r
// to r + 1), ptr key times at 8 (keys 1 ..), u16 key count at 12, u16 output
// indices from 14.
#include "anim/qzgl4/Channels.h"
#include "anim/qzgl4/MemoryPoolManager.h"

namespace QZGL4Anim {

// Frame 0 is the third float of each 12-byte entry. The buffer has to start from it, because the
// rows hold changes and not finished values.
void DeltaStream::Reset(float* buffer) const {
    for (int i = 0; i < values; ++i)
        buffer[i] = RdF32(data + 4 + i * 12 + 8);
}

// Returns the change that one row makes to one value: raw * scale + base. The row offset depends
// on the value count and bit width, so both must match the bound data.
float DeltaStream::Step(int row, int value) const {
    const uint8_t* rows = data + 4 + values * 12;
    uint32_t raw;
    if (bits == 4) {
        // Nibble rows are rounded up to whole bytes. Five values take 3 bytes, so value 3 of row 2
        // is the high nibble of byte 6 + 1.
        const uint8_t* r = rows + row * ((values + 1) / 2);
        const uint8_t b = r[value / 2];
        raw = (value & 1) ? (b >> 4) : (b & 15);
    } else if (bits == 8) {
        raw = rows[row * values + value];
    } else {
        raw = RdU16(rows + (row * values + value) * 2);
    }
    const uint8_t* p = data + 4 + value * 12;
    return static_cast<float>(raw) * RdF32(p + 4) + RdF32(p);
}

void DeltaStream::AddRow(int row, float* buffer) const {
    for (int i = 0; i < values; ++i)
        buffer[i] += Step(row, i);
}

// With no pool there is nothing to give the buffers back to, so they are left alone.
FnDeltaLerpChan::~FnDeltaLerpChan() {
    if (MemoryPoolManager* pool = Pool()) {
        pool->Free(mBuffer);
        pool->Free(mBlend);
    }
}

// The buffers were sized for the old stream, so they go back to the pool, and the null mBuffer
// makes Prepare read the new header. mCurrent at -1 makes the next BringTo begin from the start
// values.
void FnDeltaLerpChan::Bind(uint8_t* data) {
    if (MemoryPoolManager* pool = Pool()) {
        pool->Free(mBuffer);
        pool->Free(mBlend);
    }
    mBuffer = mBlend = nullptr;
    FnAnimMemoryMap::Bind(data);
    mCurrent = -1;
    mLastMask = nullptr;
    mMasked = false;
}

int FnDeltaLerpChan::Frames() const {
    return RdU16(mData + 8);
}

bool FnDeltaLerpChan::GetLength(float* length) {
    *length = static_cast<float>(Frames());
    return true;
}

bool FnDeltaLerpChan::Prepare() {
    // A non-null buffer doubles as the prepared mark, so the header is read on the first
    // evaluation after a Bind and not again.
    if (mBuffer != nullptr) return true;
    MemoryPoolManager* pool = Pool();
    if (pool == nullptr || mData == nullptr) return false;
    mStream.data = StreamData();
    mStream.values = RdU16(mStream.data);
    mStream.bits = mStream.data[2];
    mBuffer = static_cast<float*>(pool->Alloc(static_cast<uint32_t>(mStream.values) * 4));
    mBlend = static_cast<float*>(pool->Alloc(static_cast<uint32_t>(mStream.values) * 4));
    return true;
}

// Leaves mBuffer holding frame f, where row r leads from frame r to r + 1. Going from 5 to 7 adds
// rows 5 and 6; going from 5 back to 3 resets and adds rows 0 to 2, so a step back costs more the
// later its target.
void FnDeltaLerpChan::BringTo(int f) {
    if (mCurrent < 0 || f == 0 || f < mCurrent) {
        mStream.Reset(mBuffer);
        for (int r = 0; r < f; ++r)
            mStream.AddRow(r, mBuffer);
    } else {
        for (int r = mCurrent; r < f; ++r)
            mStream.AddRow(r, mBuffer);
    }
    mCurrent = f;
}

void FnDeltaLerpChan::CheckMask(const uint32_t* mask) {
    // Masks are compared by pointer, not by content. A change makes the next BringTo rebuild from
    // the start values.
    if (mask != mLastMask || (mask == nullptr && mMasked)) {
        mCurrent = -1;
        mLastMask = mask;
        mMasked = mask != nullptr;
    }
}

bool FnDeltaLerpChan::Selected(int item, const uint32_t* mask, uint32_t outCount) const {
    const uint32_t e = RdU16(Indices() + item * 2);
    const uint32_t width = Quaternions() ? 4 : 1;
    // The whole item has to fit in the output: a quaternion at index 8 needs 12 floats. The mask
    // is asked about the bone that owns the first float.
    return e + width <= outCount && MaskSelects(mask, e / kBoneFloats);
}

bool FnDeltaLerpChan::Evaluate(float time, Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    if (!Prepare()) return false;
    CheckMask(mask);
    const int frames = Frames();
    const int k = TruncTime(time);
    // Times past the end hold the last frame. No row leads out of it, which is why blending also
    // needs f + 1 < frames.
    int f = k < 0 ? 0 : (k > frames - 1 ? frames - 1 : k);
    BringTo(f);
    // Between -1 and 0 the first row extrapolates; at or below -1 as well.
    const bool blend = time != static_cast<float>(k) && k + 1 < frames && f + 1 < frames;
    // At time 2.25 the buffer holds frame 2 and a quarter of row 2 is added on output. mBuffer
    // itself stays on the whole frame, since later BringTo calls add to it.
    const float w = time - static_cast<float>(k);
    const int width = Quaternions() ? 4 : 1;
    const int items = mStream.values / width;
    const uint8_t* indices = Indices();
    for (int i = 0; i < items; ++i) {
        if (!Selected(i, mask, out.count)) continue;
        const uint32_t e = RdU16(indices + i * 2);
        for (int j = 0; j < width; ++j) {
            const int v = i * width + j;
            out.values[e + j] = blend ? mBuffer[v] + w * mStream.Step(f, v) : mBuffer[v];
        }
    }
    return true;
}

// ---- keyed channels -------------------------------------------------------------------

bool FnKeyDeltaChan::GetLength(float* length) {
    // Key 0 has no stored time, so the last key's time is entry keys - 2. Three keys with stored
    // times 4 and 9 give a length of 10.
    const int keys = Frames();
    const uint8_t* times = RdPtr(mData + 8);
    *length = (keys > 1 ? static_cast<float>(RdU16(times + (keys - 2) * 2)) : 0.0f) + 1.0f;
    return true;
}

bool FnKeyDeltaChan::Evaluate(float time, Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    if (!Prepare()) return false;
    CheckMask(mask);
    const int keys = Frames();
    const uint8_t* times = RdPtr(mData + 8);
    auto keyTime = [&](int k) { return k == 0 ? 0 : static_cast<int>(RdU16(times + (k - 1) * 2)); };
    const int ti = TruncTime(time);
    int k = mKey < 0 ? 0 : (mKey > keys - 1 ? keys - 1 : mKey);
    // The key count is tested first, because with one key there is no stored time for keyTime(1)
    // to read.
    if (keys <= 1 || time < static_cast<float>(keyTime(1))) {
        k = 0;
    } else {
        // The search resumes from the key of the last call, so steady playback moves few keys.
        // Comparing with the truncated time is enough because key times are whole numbers.
        while (k > 0 && keyTime(k) > ti)
            --k;
        while (k < keys - 1 && keyTime(k + 1) <= ti)
            ++k;
    }
    mKey = k;
    BringTo(k);
    const float tk = static_cast<float>(keyTime(k));
    // Times before 0 and from the last key on hold a key unblended.
    const bool blend = !(time == tk || k == keys - 1 || (k == 0 && time < 0));
    // With stored times 4 and 9, time 6.5 lies on key 1 and gives 2.5 / 5 = 0.5. The search stops
    // before a key later than the time, so equal key times cannot make the divisor zero.
    const float w = blend ? (time - tk) / (static_cast<float>(keyTime(k + 1)) - tk) : 0.0f;
    const int width = Quaternions() ? 4 : 1;
    const int items = mStream.values / width;
    const uint8_t* indices = Indices();
    for (int i = 0; i < items; ++i) {
        if (!Selected(i, mask, out.count)) continue;
        float* o = out.values + RdU16(indices + i * 2);
        const float* a = mBuffer + i * width;
        if (!blend) {
            for (int j = 0; j < width; ++j)
                o[j] = a[j];
        } else if (width == 1) {
            o[0] = a[0] + w * mStream.Step(k, i);
        } else {
            // QuatNlerp takes two whole quaternions, so the next key is built in full before
            // weighting.
            float b[4];
            for (int j = 0; j < 4; ++j)
                b[j] = a[j] + mStream.Step(k, i * 4 + j);
            QuatNlerp(w, a, b, o);
        }
    }
    return true;
}

} // namespace QZGL4Anim
