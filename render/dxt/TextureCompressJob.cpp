/*
 * Runs one texture's compression through a record the caller owns. Start checks the pair, locks
 * the source and then the destination, and builds the encoder in the bytes behind the record. Poll
 * unlocks both textures once the encoder is done and moves the state to finished, after which
 * ReleaseEncoder destroys the encoder. A start that fails on a prepared job leaves mEncoder null,
 * and that null lets the next Poll finish at once instead of waiting for rows nobody encodes.
 */
#include "render/dxt/TextureCompressJob.h"

#include "core/Jobs.h"
#include "render/device/TextureRecords.h"
#include "render/dxt/DxtEncoder.h"
#include "render/handoff/PlatformTexture.h"

#include <new>

// Rounding up to a 4-byte boundary skips at most 3 bytes, so in the worst case 61 of the 64 are
// left for the encoder.
static_assert(sizeof(DxtEncoder) <= size_t(kTextureCompressEncoderBytes) - 3,
              "the encoder fits the room behind a job record at any 4-byte boundary");

TextureCompressJob* InitDxtJob(TextureCompressJob* job, const TextureCompressJobDesc& desc) {
    job->mSource = desc.mSource;
    job->mDestination = desc.mDestination;
    job->mSourceBits = nullptr;
    job->mDestinationBits = nullptr;
    job->mReserved = 0;
    job->mScheduler = desc.mScheduler;
    job->mPriority = desc.mPriority;
    job->mQuality = desc.mQuality;
    job->mState = TextureCompressJob::kPrepared;
    job->mWaitFlag = desc.mWaitFlag;
    const uintptr_t tail = reinterpret_cast<uintptr_t>(job + 1);
    job->mEncoderStorage = reinterpret_cast<void*>((tail + 3) & ~uintptr_t(3));
    job->mEncoder = nullptr;
    return job;
}

int32_t DxtFormatOfTexture(uint8_t formatCode) {
    switch (formatCode) {
    case kTextureFormatDxt1:
        return Dxt::kDxt1;
    case kTextureFormatDxt3:
        return Dxt::kDxt3;
    case kTextureFormatDxt5:
        return Dxt::kDxt5;
    default:
        return -1;
    }
}

namespace {

// A non-null bits pointer stands for a lock held, so a half-locked pair gives back just its one
// lock, and clearing both makes a second call do nothing.
void UnlockBoth(TextureCompressJob& job) {
    if (job.mSourceBits != nullptr) render::UnlockTextureLevel0(*job.mSource);
    if (job.mDestinationBits != nullptr) render::UnlockTextureLevel0(*job.mDestination);
    job.mSourceBits = nullptr;
    job.mDestinationBits = nullptr;
}

} // namespace

bool TextureCompressJob::Start() {
    if (mState != kPrepared) return false;
    // Whatever happens now, the next poll sees a job that has run.
    mState = kRunning;
    if (mSource == nullptr || mDestination == nullptr) return false;
    const int32_t format = DxtFormatOfTexture(mDestination->formatCode);
    const int width = mSource->width, height = mSource->height;
    if (format < 0 || mSource->formatCode != kTextureFormatArgb32 || width <= 0 || height <= 0 ||
        width % 4 != 0 || height % 4 != 0 || mDestination->width != width || mDestination->height != height)
        return false;
    mSourceBits = render::LockTextureLevel0(*mSource);
    mDestinationBits = mSourceBits != nullptr ? render::LockTextureLevel0(*mDestination) : nullptr;
    if (mSourceBits == nullptr || mDestinationBits == nullptr) {
        UnlockBoth(*this);
        return false;
    }
    auto* scheduler = mScheduler != nullptr ? static_cast<QZ::Jobs::LocalBackend*>(mScheduler)
                                            : &QZ::Jobs::GetLocalBackend();
    mEncoder =
        new (mEncoderStorage) DxtEncoder(format, mQuality, mSourceBits, width, height, scheduler, mPriority);
    if (!mEncoder->Start(mDestinationBits)) {
        // Placement new took no memory, so the destructor alone undoes it; the null keeps Poll
        // from asking an encoder that did not start.
        mEncoder->~DxtEncoder();
        mEncoder = nullptr;
        UnlockBoth(*this);
        return false;
    }
    return true;
}

bool TextureCompressJob::Poll() {
    if (mState != kRunning) return false;
    if (mEncoder != nullptr) {
        // Without job threads nothing else would ever run the rows.
        const auto* scheduler = mScheduler != nullptr ? static_cast<QZ::Jobs::LocalBackend*>(mScheduler)
                                                      : &QZ::Jobs::GetLocalBackend();
        if (mWaitFlag != 0 || scheduler->GetThreadCount() == 0) mEncoder->Wait();
        if (!mEncoder->IsComplete()) return false;
    }
    // After a failed start no bits are held, so this does nothing and the job simply becomes
    // finished.
    UnlockBoth(*this);
    mState = kFinished;
    return true;
}

void TextureCompressJob::ReleaseEncoder() {
    if (mEncoder == nullptr) return;
    mEncoder->~DxtEncoder();
    mEncoder = nullptr;
}
