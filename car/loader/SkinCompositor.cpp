/*
 * Moves a skin compositor through numbered states, one transition per Step, so that the work can
 * be spread over many service calls. No painting happens here: mState says which stage is due,
 * mCounter counts tiles and layers against mTileCount and mTotalSteps, and the flags choose the
 * branches. A run starts from mState 1 with the flags and counts already filled in, and it ends at
 * 0.
 */
#include "car/loader/SkinCompositor.h"

#include "world/streaming/TrackStreamer.h"

#include <cstring>

void SkinCompositor::Reset() {
    Stop();
    mTileCount = 0;
    mTotalSteps = 0;
    // Assigned after Stop, which only adds kIdle, so that kCompress and the tile and layer flags
    // go too; mJobMemory is kept.
    mFlags = kIdle;
    mPendingJob = nullptr;
}

void SkinCompositor::Stop() {
    mState = 0;
    mCounter = 0;
    Set(kIdle, true);
    for (void*& surface : mSurfaces)
        surface = nullptr;
}

void SkinCompositor::OnEvents(const uint32_t* keys, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t key = keys[i];
        bool stop = key == kStopAndDropLayersEvent || key == kStopAndDropSecondLayerEvent;
        for (uint32_t s : kStopEvents)
            stop = stop || key == s;
        if (!stop) continue;
        if (key == kStopAndDropLayersEvent) Set(kHasLayers, false);
        if (key == kStopAndDropSecondLayerEvent) Set(kSecondLayer, false);
        Stop();
    }
}

void SkinCompositor::Step() {
    switch (mState) {
    case 1:
        if (Has(kHasTiles)) {
            mState = 3;
            mCounter = 0;
        } else if (Has(kHasLayers)) {
            mState = Has(kCompress) ? 11 : 10;
            // Counting on from the tiles leaves mTotalSteps - mTileCount layer passes: with 2
            // tiles and a total of 4, the counts reached are 3 and 4.
            mCounter = mTileCount;
        } else {
            mState = 2;
            mCounter = 0;
        }
        break;
    case 2:
    case 10:
        mState = 5;
        break;
    case 3:
        if (mCounter < mTileCount)
            mState = 4;
        else
            mState = Has(kSecondLayer) ? 7 : 10;
        break;
    case 4:
    case 5:
    case 6:
        if (Has(kWaiting)) {
            mState = 8;
            Set(kIdle, false);
        } else {
            mState = 9;
            Set(kIdle, true);
        }
        break;
    case 7:
        mState = 11;
        break;
    case 8:
        if (!(Has(kWaiting) && !Has(kIdle))) mState = 9;
        break;
    case 9:
        ++mCounter;
        if (Has(kHasTiles) && mCounter == mTileCount)
            mState = Has(kSecondLayer) ? 7 : 10;
        else if (Has(kHasTiles) && mCounter < mTileCount)
            mState = 4;
        else if (mCounter == mTotalSteps)
            mState = Has(kCompress) ? 13 : 12;
        else if (mCounter > mTotalSteps)
            mState = 9;
        else if (Has(kCompress) && mCounter >= mTileCount)
            mState = 6;
        else
            mState = 5;
        break;
    case 11:
        mState = 6;
        break;
    case 12:
        if (mPendingJob != nullptr) {
            // A running job holds state 12 until Poll returns true; the encoder is released before
            // the record that refers to it is freed.
            if (mPendingJob->mState == TextureCompressJob::kRunning && !mPendingJob->Poll()) break;
            mPendingJob->ReleaseEncoder();
            if (mJobMemory != nullptr)
                mJobMemory->Free(mPendingJob);
            else
                TrackStreamer::Get().FreeUserMemory(mPendingJob);
            mPendingJob = nullptr;
        }
        mState = 0;
        break;
    default: // 0, 13 and anything unknown
        mState = 0;
        break;
    }
}
