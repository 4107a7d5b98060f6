#pragma once
// Seek tables (".sek" files loaded beside a compressed sample): the sample's
// blocks in order with their byte sizes, the sizes of their entries in the
// table's per-block decoder data and their sample counts, so that playback
// can start at any sample without decoding from the beginning.
//
// Layout, big-endian: version (byte, 0), format (byte: bits 4-7 the record
// encoding, 0 fixed or 1 compact; bits 0-3 travel with the result), priming
// samples (16 bits), offset of the per-block decoder data from the table's
// start (32 bits, 0 = none), then the block records {byte size, decoder-data
// size, sample count (negative ends the table), flag (1 = last block)}:
// four 32-bit values each in the fixed encoding, four run-coded integers in
// the compact one.
#include <cstdint>

namespace xj::audio::core {

// The block to decode first to reach a sample. A zero start sample and
// block pointer mean that no seek is in force.
struct SeekPoint {
    const uint8_t* mBlockData; // the block's entry in the decoder data (an offset from null without any)
    int32_t mStartSample;      // first sample of the block
    int32_t mSamplesToDrop;    // decoded samples to drop after the pre-roll
    int32_t mPreRoll;          // samples the decoder needs before the sample asked for
    int32_t mByteOffset;       // of the block in the sample data
    int32_t mFormat;           // the table's format byte
    int32_t mPrimingSamples;
    uint8_t mLastBlock; // 1 when the chosen block is the sample's last

    // Looks `sample` up in a table of `bytes` bytes; nothing is read past
    // them. False, with every field 0, for a negative sample, or when the
    // table is not version 0, has
    // another encoding, ends before a negative sample count or does not
    // reach the sample, or when the chosen block's decoder data lies outside
    // the table.
    bool Find(const void* table, uint32_t bytes, int32_t sample);
};

// A run-coded integer of the compact encoding (1 to 5 bytes). Returns the
// bytes used, 0 when the integer runs past `available`.
uint32_t ReadSeekInteger(const uint8_t* bytes, uint32_t available, int32_t* value);

// The shared read position of the four run decoders.
struct SeekCursor {
    const uint8_t* mData;
    uint32_t mLeft;
};

// One value position of the compact encoding: runs of records that hold a
// value or step it by a coded increment per record.
class SeekRunDecoder {
public:
    // The next record's value; false when the cursor runs out.
    bool Next(SeekCursor* cursor, int32_t* value);

    uint32_t mValue = 0;   // current value (two's complement)
    uint32_t mRunLeft = 0; // records left in the run
    uint8_t mStep = 0;     // 1: a step run, 0: a hold run
};

} // namespace xj::audio::core
