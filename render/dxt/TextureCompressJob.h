#pragma once
// One block-compression job of a 32-bit texture into a compressed texture of
// the same size, run on the job threads. The caller allocates the record with
// room behind it for the encoder, prepares it, starts it and polls it once a
// frame until it reports completion; both textures stay locked from Start
// until then, and nobody else may touch them meanwhile.
//
//   prepared (1) -> Start -> running (2) -> Poll true -> finished (4)
//       -> ReleaseEncoder, then the caller frees the record.
//
// Game thread only (the encoding runs on the job threads).
#include <cstdint>

struct TextureInfo;
class DxtEncoder;

struct TextureCompressJobDesc {
    TextureInfo* mSource;
    TextureInfo* mDestination;
    int32_t mQuality;
    void* mScheduler; // a QZ::Jobs::LocalBackend, or null for the process's
    int32_t mPriority;
    uint8_t mWaitFlag;
};

struct TextureCompressJob {
    enum State : int32_t { kPrepared = 1, kRunning = 2, kFinished = 4 };
    TextureInfo* mSource;
    TextureInfo* mDestination;
    void* mSourceBits;
    void* mDestinationBits;
    uint32_t mReserved;
    void* mScheduler;
    int32_t mPriority;
    int32_t mQuality;
    int32_t mState;
    uint8_t mWaitFlag;
    void* mEncoderStorage;
    DxtEncoder* mEncoder;

    // Locks both textures and hands the image to the encoder; state 2. The
    // destination's format code picks the layout (0x22 DXT1, 0x24 DXT3,
    // 0x26 DXT5). A job that cannot run (not prepared, a texture that does
    // not lock, another destination format, a 32-bit source of another size,
    // sides that are not multiples of 4, no memory for the encoder's job)
    // writes nothing: false, and the next Poll reports it finished.
    bool Start();
    // False unless running; with the wait flag (or without job threads to
    // run it) waits for the encoder first; false while it is unfinished;
    // otherwise unlocks both textures, state 4, true.
    bool Poll();
    // Returns the encoder's job and error record to the allocator.
    void ReleaseEncoder();
};
static_assert(sizeof(TextureCompressJob) == 48);

// The room a job record needs behind it for its encoder.
constexpr int kTextureCompressEncoderBytes = 64;

// Prepares the record from the description: no locked bits, state 1, encoder
// storage at the first 4-byte boundary after the record, no encoder.
TextureCompressJob* InitDxtJob(TextureCompressJob* job, const TextureCompressJobDesc& desc);

// The layout (0, 1, 2) a destination format code compresses to; -1 for
// codes this job does not write.
int32_t DxtFormatOfTexture(uint8_t formatCode);
