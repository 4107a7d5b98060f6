/*
 * Finds the block at which decoding must start to reach a given sample, by walking a seek table's
 * records from the front and summing their sample counts, byte sizes and decoder-data sizes. Find
 * checks the header, then draws records through a reader that hides whether they are fixed 16-byte
 * entries or run-coded integers. In the compact form four run decoders share one cursor, each with
 * its own run state, so the fields must be read in record order.
 */
#include "audio/engine/core/SeekTable.h"

#include <cstring>

namespace xj::audio::core {

namespace {

constexpr uint32_t kMaxSeekRecords = 1u << 22;

uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

struct SeekRecord {
    int64_t byteSize;
    int64_t dataSize;
    int32_t sampleCount;
    int32_t flag;
};

// Reads records in either encoding, never past the table's end.
class RecordReader {
public:
    RecordReader(const uint8_t* table, uint32_t bytes, bool compact)
        : mCompact(compact), mCursor{table + 8, bytes - 8} {}

    bool Next(SeekRecord* r) {
        int32_t v[4];
        if (mCompact) {
            for (uint32_t i = 0; i < 4; ++i)
                if (!mDecoders[i].Next(&mCursor, &v[i])) return false;
        } else {
            if (mCursor.mLeft < 16) return false;
            for (uint32_t i = 0; i < 4; ++i)
                v[i] = int32_t(ReadBE32(mCursor.mData + 4 * i));
            mCursor.mData += 16;
            mCursor.mLeft -= 16;
        }
        r->byteSize = v[0];
        r->dataSize = v[1];
        r->sampleCount = v[2];
        r->flag = v[3];
        return true;
    }

private:
    bool mCompact;
    SeekCursor mCursor;
    SeekRunDecoder mDecoders[4];
};

} // namespace

// Each longer form continues where the shorter one ends, which is what the bias is for: one byte
// reaches magnitude 95, two bytes cover 96 to 6239, three cover 6240 to 399455. The lowest raw bit
// is the sign, and negatives are -1 - magnitude so that zero has a single code. The bytes C0 05
// give raw 5, magnitude 2 + 96 = 98 and value -99. A first byte of FF is followed by a plain
// 32-bit value.
uint32_t ReadSeekInteger(const uint8_t* b, uint32_t available, int32_t* value) {
    if (available == 0) return 0;
    const uint32_t b0 = b[0];
    uint32_t length;
    uint32_t raw;
    uint32_t bias;
    if (b0 < 0xC0) {
        length = 1;
        raw = b0;
        bias = 0;
    } else if (b0 < 0xF0) {
        length = 2;
        bias = 96;
        raw = 0;
    } else if (b0 < 0xFC) {
        length = 3;
        bias = 6240;
        raw = 0;
    } else if (b0 < 0xFF) {
        length = 4;
        bias = 399456;
        raw = 0;
    } else {
        if (available < 5) return 0;
        *value = int32_t(ReadBE32(b + 1));
        return 5;
    }
    if (available < length) return 0;
    if (length > 1) {
        static const uint32_t kMask[5] = {0, 0, 0x3F, 0x0F, 0x03};
        raw = b0 & kMask[length];
        for (uint32_t i = 1; i < length; ++i)
            raw = (raw << 8) | b[i];
    }
    const uint32_t sign = raw & 1u;
    const int32_t magnitude = int32_t((raw >> 1) + bias);
    *value = sign ? -1 - magnitude : magnitude;
    return length;
}

bool SeekRunDecoder::Next(SeekCursor* cursor, int32_t* value) {
    auto readInteger = [cursor](int32_t* out) {
        const uint32_t used = ReadSeekInteger(cursor->mData, cursor->mLeft, out);
        cursor->mData += used;
        cursor->mLeft -= used;
        return used != 0;
    };
    int32_t v;
    // A run opens with a header and an increment, which is added to the value the previous run
    // left. Header 2 means three records holding the result; header -1 means two records, the
    // second of which reads an increment of its own.
    if (mRunLeft == 0) {
        int32_t header;
        if (!readInteger(&header) || !readInteger(&v)) return false;
        if (header >= 0) {
            mRunLeft = uint32_t(header) + 1u;
            mStep = 0;
        } else {
            mRunLeft = 1u - uint32_t(header);
            mStep = 1;
        }
        mValue += uint32_t(v);
    } else if (mStep) {
        if (!readInteger(&v)) return false;
        mValue += uint32_t(v);
    }
    --mRunLeft;
    *value = int32_t(mValue);
    return true;
}

bool SeekPoint::Find(const void* tableMemory, uint32_t bytes, int32_t sample) {
    std::memset(this, 0, sizeof(*this));
    const auto* table = static_cast<const uint8_t*>(tableMemory);
    if (!table || bytes < 8 || table[0] != 0 || sample < 0) return false;
    const uint8_t format = table[1];
    const uint32_t encoding = format >> 4;
    if (encoding > 1) return false;
    const int32_t priming = int32_t((uint32_t(table[2]) << 8) | table[3]);
    const uint32_t dataOffset = ReadBE32(table + 4);

    const int64_t s = sample;
    // The decoder needs the priming samples before the one asked for, so the block holding t is
    // wanted, not the one holding s.
    int64_t t = s - priming;
    if (t < 0) t = 0;

    RecordReader reader(table, bytes, encoding == 1);
    SeekRecord r;
    if (!reader.Next(&r) || r.sampleCount < 0) return false;

    SeekPoint point = {};
    bool found = false;
    int64_t start = 0;
    int64_t byteOffset = 0;
    int64_t dataRunning = 0;
    // Compact runs can describe huge numbers of records in a few bytes; no
    // sample reaches past this many blocks.
    for (uint32_t records = 1; records <= kMaxSeekRecords; ++records) {
        // With blocks of 1000 samples, priming 200 and sample 1100, t is 900 and block 0 is
        // chosen, with 200 samples of pre-roll and 900 to drop. The walk still goes on until a
        // block ends past the sample itself. A block flagged 1 replaces an earlier choice even
        // when it starts after t.
        if ((start <= t && t < start + r.sampleCount) || r.flag == 1) {
            // The block's decoder data must lie in the table.
            if (dataOffset != 0 && (dataRunning < 0 || r.dataSize < 0 ||
                                    int64_t(dataOffset) + dataRunning + r.dataSize > int64_t(bytes)))
                break;
            if (start > INT32_MAX || byteOffset > INT32_MAX || byteOffset < 0) break;
            const int64_t sinceStart = s - start;
            const int64_t preRoll = sinceStart < priming ? sinceStart : priming;
            point.mBlockData = dataOffset != 0 ? table + dataOffset + dataRunning
                                               : reinterpret_cast<const uint8_t*>(uintptr_t(dataRunning));
            point.mStartSample = int32_t(start);
            point.mPreRoll = int32_t(preRoll);
            point.mSamplesToDrop = int32_t(sinceStart - preRoll);
            point.mByteOffset = int32_t(byteOffset);
            point.mLastBlock = r.flag == 1 ? 1 : 0;
            found = true;
        }
        start += r.sampleCount;
        if (s < start) {
            if (!found) break;
            point.mFormat = format;
            point.mPrimingSamples = priming;
            *this = point;
            return true;
        }
        byteOffset += r.byteSize;
        dataRunning += r.dataSize;
        if (!reader.Next(&r) || r.sampleCount < 0) break;
    }
    return false;
}

} // namespace xj::audio::core
