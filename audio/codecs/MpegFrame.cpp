/*
 * Turns back-to-back MPEG frames into samples by separating each frame's side information from its
 * main data, which may begin in earlier frames. DecodeMpegFrame has NextFrame check and step over
 * the frame, reads the side information straight from the input, appends the main data to a ring,
 * then copies the unread stretch into a linear buffer for DecodeGranule. mTotal and mBytesRead
 * count bytes stored and read, and their remainders modulo the ring size give ring positions.
 * SetDataEnd must come before BeginMpegStream or ContinueAt, since header parsing refuses a
 * pointer without an end.
 */
#include "audio/codecs/MpegFrame.h"

#include <cstring>

namespace xj::audio::core {

MpegFrameDecoder::MpegFrameDecoder(Layer3Variant variant, const Layer3Memory* memory)
    : Layer3Decoder(variant, memory) {}

int32_t MpegFrameDecoder::ParseAt(const uint8_t* p) {
    uint32_t header = mStoredHeader;
    if (p) {
        if (!mDataEnd || p >= mDataEnd || mDataEnd - p < 4) return -1;
        header = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    return ParseHeader(header);
}

int32_t MpegFrameDecoder::NextFrame() {
    mFrameStart = mNextFrame;
    mBits.Reset(mNextFrame, mDataEnd);
    if (ParseAt(mNextFrame) < 0) return -1;
    // With no pointer only the stored header word was parsed, so there is no frame to measure or
    // step over.
    if (!mNextFrame) return 0;
    // The whole frame must lie before the data end.
    if (uint32_t(mDataEnd - mNextFrame) - 4u < mFrameLength) return -1;
    mReadPointer = mNextFrame + 4;
    mNextFrame = mReadPointer + mFrameLength;
    mBits.Reset(mReadPointer, mDataEnd);
    return 0;
}

int32_t MpegFrameDecoder::CheckHeader() {
    return ParseAt(mReadPointer) < 0 ? -1 : 0;
}

int32_t MpegFrameDecoder::BeginMpegStream(const uint8_t* data) {
    mFrameBegun = 1;
    mReadPointer = mFrameStart = mNextFrame = data;
    // The header comes first because the ring allocation needs mChannels. mNextFrame stays at
    // data, so the first DecodeMpegFrame parses this header again.
    if (!data || ParseAt(data) < 0) return -1;
    if (mVariant == Layer3Variant::kA) {
        if (!AllocSynthesisHistory(mChannels)) return -1;
    } else if (!mSynthesisHistory) {
        return -1;
    }
    ClearSynthesis();
    mSamplesPerFrame = uint16_t(mLsf ? 576 : 1152);
    mGranulesPerFrame = uint8_t(mLsf ? 1 : 2);
    mWriteIndex = 0;
    mBytesRead = 0;
    mResBitCount = 0;
    mResWindow = 0;
    mTotal = 0;
    mBits.Reset(data, mDataEnd);
    return 0;
}

int32_t MpegFrameDecoder::ContinueAt(const uint8_t* data) {
    mReadPointer = mFrameStart = mNextFrame = data;
    if (!data || ParseAt(data) < 0) return -1;
    mBits.Reset(data, mDataEnd);
    return 0;
}

uint32_t MpegFrameDecoder::ReservoirGetBits(uint32_t n) {
    uint32_t v = 0;
    while (n > 0) {
        // The window keeps its unread bits at the top, and a byte counts as read once loaded. From
        // a byte boundary, 12 bits take 8 and then 4, leaving 4 in the window.
        if (mResBitCount == 0) {
            mResWindow = uint32_t(mRing[mBytesRead % kReservoirBytes]) << 24;
            ++mBytesRead;
            mResBitCount = 8;
        }
        const uint32_t take = n < mResBitCount ? n : mResBitCount;
        v = (take == 32 ? 0u : v << take) | (mResWindow >> (32 - take));
        mResWindow <<= take;
        mResBitCount -= take;
        n -= take;
    }
    return v;
}

int32_t MpegFrameDecoder::DecodeMpegFrame(float* out) {
    if (NextFrame() < 0) return -1;
    if (mLayer != 3) return -1;
    if (!mSynthesisHistory || mChannels > mHistoryChannels) return -1;
    mSamplesPerFrame = uint16_t(mLsf ? 576 : 1152);
    mGranulesPerFrame = uint8_t(mLsf ? 1 : 2);
    // A protection bit of 0 means that a 16-bit CRC follows the header.
    const uint32_t crc = mProtectionBit ? 0u : 2u;
    if (crc) mBits.ReadBits(16);
    const uint32_t channels = mChannels;
    if (!mLsf) {
        mMainDataBegin = mBits.ReadBits(9);
        mBits.ReadBits(channels == 1 ? 5 : 3);
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (uint32_t i = 0; i < 4; ++i)
                mScfsiFlags[ch][i] = uint8_t(mBits.ReadBits(1));
        ReadSideInfo(mBits, 0, false);
        ReadSideInfo(mBits, 1, false);
    } else {
        mMainDataBegin = mBits.ReadBits(8);
        mBits.ReadBits(channels == 1 ? 1 : 2);
        ReadSideInfo(mBits, 0, false);
    }
    // Sizes in bytes: MPEG-1 stereo has 9 + 3 + 8 scfsi bits and four records of 59 bits, 256 bits
    // or 32 bytes.
    const uint32_t sideInfo = mLsf ? (channels == 1 ? 9u : 17u) : (channels == 1 ? 17u : 32u);
    if (mFrameLength < sideInfo + crc) return -1;
    const uint32_t m = mFrameLength - sideInfo - crc;
    const uint8_t* mainData = mReadPointer + crc + sideInfo;
    // Store this frame's main data (within the frame, which lies within the data).
    for (uint32_t done = 0; done < m;) {
        // A copy stops at the ring's end and resumes at its start: 400 bytes at index 2000 go in
        // as 48 and 352.
        const uint32_t room = kReservoirBytes - mWriteIndex;
        const uint32_t n = m - done < room ? m - done : room;
        std::memcpy(mRing + mWriteIndex, mainData + done, n);
        mWriteIndex = (mWriteIndex + n) % kReservoirBytes;
        done += n;
    }
    // Bring the reader to a byte boundary.
    if (mResBitCount == 8) {
        --mBytesRead;
    }
    mResBitCount = 0;
    mResWindow = 0;
    const int32_t consumed = int32_t(mBytesRead);
    // Bytes left over between the last read and this frame's main data: with 1000 stored,
    // main_data_begin 100 and 880 consumed, 20 are skipped. A negative value means the data wanted
    // has already been passed or was never stored.
    const int32_t skip = mTotal - int32_t(mMainDataBegin) - consumed;
    mTotal += int32_t(m);
    if (skip < 0) return -1;
    // Lowering both counters by one ring length keeps them small without changing their difference
    // or ring positions.
    if (consumed > int32_t(kReservoirBytes)) {
        mTotal -= int32_t(kReservoirBytes);
        mBytesRead -= kReservoirBytes;
    }
    mBytesRead += uint32_t(skip);
    // The granules read the stored bytes from here to the end of what is
    // stored, laid out in one piece.
    const int32_t availableBytes = mTotal - int32_t(mBytesRead);
    if (availableBytes < 0 || availableBytes > int32_t(kReservoirBytes)) {
        // Counting everything as read drops the stored data, so the next frame is accepted only if
        // its main_data_begin is 0.
        mBytesRead = uint32_t(mTotal);
        return -1;
    }
    const uint32_t available = uint32_t(availableBytes);
    alignas(16) uint8_t linear[kReservoirBytes];
    const uint32_t first = mBytesRead % kReservoirBytes;
    const uint32_t head = available < kReservoirBytes - first ? available : kReservoirBytes - first;
    std::memcpy(linear, mRing + first, head);
    std::memcpy(linear + head, mRing, available - head);
    BitReader bits;
    bits.Reset(linear, linear + available);
    bool ok = true;
    for (uint32_t g = 0; g < mGranulesPerFrame && ok; ++g) {
        float* channelsOut[2] = {out + g * 576, out + kMpegOutputSamples + g * 576};
        ok = DecodeGranule(bits, linear, available * 8u, g, channelsOut);
    }
    const uint32_t position = bits.Position(linear);
    if (!ok || position > available * 8u) {
        mBytesRead = uint32_t(mTotal);
        return -1;
    }
    mBytesRead += position / 8u;
    // The unused bits of a partly read byte go to the window: position 1003 is 125 bytes and 3
    // bits, so 5 bits remain and 126 bytes count as read.
    if (position & 7u) {
        mResWindow = uint32_t(linear[position / 8u]) << (24 + (position & 7u));
        mResBitCount = 8u - (position & 7u);
        ++mBytesRead;
    }
    return 0;
}

} // namespace xj::audio::core
