#pragma once
// Block compression of 32-bit images into 4 x 4 blocks: DXT1, DXT3, DXT5 and
// three alpha or red-only layouts. Pixels are 32-bit words with blue in byte
// 0, green 1, red 2, alpha 3; sides are multiples of 4. The effort of the
// colour endpoint search is a quality from 0 to 100 (car skins use 10).
//
// DxtEncoder spreads whole rows of blocks over the job threads: every job
// reads disjoint source rows and writes disjoint blocks, and only the error
// total is shared (added atomically).
#include "core/Jobs.h"

#include <cstdint>

namespace Dxt {

// Format codes; kSwapBytes or-ed into a code swaps the two bytes of every
// 16-bit word of each 8-byte part of the output.
enum Format : int32_t {
    kDxt1 = 0,        // colour with 1-bit transparency, 8 bytes
    kDxt3 = 1,        // explicit 4-bit alpha, then colour, 16 bytes
    kDxt5 = 2,        // interpolated alpha, then colour, 16 bytes
    kAlphaAndRed = 3, // interpolated alpha, then red as a second interpolated block, 16 bytes
    kExplicitAlphaOnly = 4,
    kInterpolatedAlphaOnly = 5,
    kFormatCount = 6
};
constexpr int32_t kSwapBytes = 0x800;

// Block flags: the low 16 bits of the flags word (the quality is in bits
// 16 to 31).
constexpr uint32_t kNoColourBlock = 0x10;
constexpr uint32_t kExplicitAlphaBlock = 0x100;
constexpr uint32_t kInterpolatedAlphaBlock = 0x200;
constexpr uint32_t kRedBlock = 0x400;
constexpr uint32_t kSwapFlag = 0x800;

// The block flags of a format code (with its swap bit), 0xFFFFFFFF for an
// unknown code; the block size in bytes, 0 for an unknown code.
uint32_t BlockFlags(int32_t format);
int BlockSize(int32_t format);
// The flags word of a format and quality (quality clamped to 0..100).
uint32_t FlagsWord(int32_t format, int32_t quality);

// Colour endpoints are 5:6:5 words: red in bits 11-15, green 5-10, blue 0-4.
uint16_t PackColour(int red, int green, int blue);

// Encodes one block of pixels (pitch in bytes between rows) into out (8 or
// 16 bytes by the flags); returns the colour block's error, the squared
// red-green-blue distance of its pixels to their palette entries (0 without
// a colour block).
uint32_t EncodeBlock(const uint8_t* pixels, int pitch, uint32_t flagsWord, uint8_t* out);

// Encodes a whole image on the calling thread; the error total. False for
// an unknown format or sides that are not positive multiples of 4.
bool EncodeImage(const void* source, int width, int height, int32_t format, int32_t quality,
                 void* destination, uint32_t* error);

// What the encoder's jobs share: the image width, the flags word and the
// accumulated error.
struct ErrorRecord {
    int32_t width;
    uint32_t flags;
    volatile int32_t error;
    int32_t zero;
};
static_assert(sizeof(ErrorRecord) == 16);

// The job function: encodes the block rows of the batches handed to it.
int EncodeBlockRows(QZ::Jobs::BatchIterator* batches, void* errorRecord);

} // namespace Dxt

// An image's compression on the job threads. Built in place (it holds only
// pointers and words); its job and error record come from the core's
// default allocator.
class DxtEncoder {
public:
    DxtEncoder(int32_t format, int32_t quality, const void* source, int32_t width, int32_t height,
               QZ::Jobs::LocalBackend* scheduler, int32_t priority);
    ~DxtEncoder();
    DxtEncoder(const DxtEncoder&) = delete;
    DxtEncoder& operator=(const DxtEncoder&) = delete;

    // Hands the image's block rows to the job threads, writing into the
    // destination. False (nothing started) for an unknown format, sides that
    // are not positive multiples of 4, no scheduler, or no memory for the
    // job; a second start of a started encoder is refused too.
    bool Start(void* destination);
    bool IsStarted() const { return mJob != nullptr; }
    // True once every row is encoded (or nothing was started).
    bool IsComplete() const;
    // Waits for completion, encoding rows on this thread meanwhile.
    void Wait();
    // Waits, then returns the job and the error record to the allocator.
    void Release();
    // The accumulated error (0 before completion is certain).
    uint32_t GetError() const;

private:
    QZ::Jobs::ParallelForJob* mJob;
    QZ::Jobs::LocalBackend* mScheduler;
    QZ::Jobs::JobFunctionDescriptor mFunction;
    int32_t mPriority;
    const void* mSource;
    int32_t mWidth;
    int32_t mHeight;
    int32_t mFormat;
    int32_t mQuality;
    Dxt::ErrorRecord* mError;
};
