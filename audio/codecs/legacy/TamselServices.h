#pragma once
// Small services of the legacy sound library: its random-number generator
// and quarter-wave sine table (used by the sound-module host functions), the
// array-growth routine, the processor feature word computed before main, the
// translation of internal result codes into public ones, and the default
// stream start record. The lock bridge to the audio core is
// LockAudioCoreSystem / UnlockAudioCoreSystem (audio/engine/core).
#include <cstdint>

// Random-number state: six words, seeded by adding constants to a seed.
void TamselSeedRandom(uint32_t seed);
uint32_t TamselRandom();
// Test view of the state word k (0 to 5).
uint32_t TamselRandomWord(int k);

// Phase bits 0-7 index the quarter-wave table, bits 8-9 pick the quadrant;
// higher bits are ignored. One period is 1024 steps, amplitude 65535.
int32_t TamselSine(uint32_t phase);
// The quarter-wave table: 257 entries, the last 65535.
const uint16_t* TamselSineTable();

// Grows *array to hold at least `required` elements of `elementSize` bytes:
// the capacity becomes `required` when it was 0, else doubles until it is
// enough; the old contents move into the new block (16-byte aligned, from
// the audio core's allocator) and the old block is freed. Returns 0, or -1
// when the size overflows or the block cannot be had (the old array and
// capacity are then kept).
int TamselGrowArray(void** array, uint32_t* capacity, uint32_t required, uint32_t elementSize);

// Internal result code to public code.
int TamselTranslateResult(int code);

// The start record of a stream channel (16 bytes, given at open).
struct TamselStartRecord {
    uint8_t volume;    // 0..127
    uint8_t unused1;   // not read by streams
    uint8_t unused2;   // not read by streams
    uint8_t subVolume; // 0..127
    uint8_t sendLevel; // effect send, 0..127
    uint8_t pad;
    int16_t azimuth;     // of a mono sound
    uint16_t pitchScale; // 4096 = unity
    uint16_t stretch;    // time-stretch ratio, 4096 = 1.0
    int16_t lowpass;     // -1 = none
    uint16_t highpassHz; // 0 = none
};
static_assert(sizeof(TamselStartRecord) == 16, "the stream start record is 16 bytes");
// Fills the record with the defaults; returns 0.
int TamselDefaultStartRecord(TamselStartRecord* record);

// The processor feature word computed before main (bit 0 always, bit 1 SSE
// usable, bit 2 extended feature bit 31).
uint32_t TamselStartupFeatures();

// Blocks of the library: 16-byte aligned from the audio core's allocator
// under the given name (from the heap while there is no audio core).
void* TamselAllocate(uint32_t bytes, const char* name);
void TamselFree(void* block);
