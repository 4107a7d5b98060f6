/*
 * Exercises the list of codecs and the decoders made from it, from registration through block
 * queueing to the samples that come out. Each fixture test has its own Rig, whose System has
 * already registered the built-in codecs. A decoder is created from a descriptor, given encoded
 * blocks with AddBlock, which fill its ring, and drained with Read, which takes the blocks in
 * order. Decoders must be destroyed before the test ends, because the fixture then counts the
 * allocator's live blocks. The last test checks the limits of that allocator by itself.
 */
#include "audio/codecs/CodecList.h"
#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/ZavPcm.h"
#include "audio/codecs/tools/DecodeRun.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/codecs/tools/SampleFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace audio_tool;

constexpr uint32_t kZav0 = MakeFourCC('Z', 'a', 'v', '0');
constexpr uint32_t kZav1 = MakeFourCC('Z', 'a', 'v', '1');
constexpr uint32_t kP6B0 = MakeFourCC('P', '6', 'B', '0');
constexpr uint32_t kP6L0 = MakeFourCC('P', '6', 'L', '0');

// Interleaved test signal in which each channel has its own frequency and offset, so that swapped
// channels or a shift of one frame change the values. With two channels it stays within 0.7.
std::vector<float> Ramp(uint32_t frames, uint32_t channels) {
    std::vector<float> v(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            v[i * channels + c] = 0.6f * std::sin(0.01f * float(i) * float(c + 1)) + 0.1f * float(c);
    return v;
}

class Codecs : public ::testing::Test {
protected:
    // The System holds blocks of its own, so it is shut down before the count. What is left after
    // that was leaked by the test or by the code under test.
    void TearDown() override {
        rig->Shutdown();
        EXPECT_EQ(rig->allocator.Live(), 0u) << "blocks left behind";
    }
    CodecRegistry* List() { return rig->GetSystem()->GetCodecRegistry(); }
    // The descriptor is passed in directly, so a codec can be tried without being in the list. The
    // ring has 4 entries unless a test needs another size.
    Decoder* Create(const CodecDescriptor* codec, uint8_t channels, uint8_t ring = 4) {
        return Decoder::Create(List(), codec, channels, ring, rig->GetSystem());
    }
    std::unique_ptr<Rig> rig = std::make_unique<Rig>();
};

TEST_F(Codecs, TheFirstRegistrationOfAnIdWins) {
    CodecRegistry* list = List();
    const uint32_t count = list->mCount;
    // A copy with the same id at another address. Register has to return the entry already listed,
    // and linking this one would leave the list pointing at a local that is gone after the test.
    CodecDescriptor clash = *GetZav0Descriptor();
    EXPECT_EQ(CodecList::Register(list, &clash), GetZav0Descriptor());
    EXPECT_EQ(list->mCount, count);
    EXPECT_EQ(CodecList::Find(list, kZav0), GetZav0Descriptor());
}

TEST_F(Codecs, StartUpListsTheBuiltInsOnly) {
    // The rig's System registered its built-ins with the codec library
    // installed.
    CodecRegistry* list = List();
    EXPECT_EQ(list->mCount, 4u);
    EXPECT_EQ(list->mHead, GetQL30Descriptor()) << "registered last";
    EXPECT_EQ(list->mTail, GetZav1Descriptor()) << "registered first";
    // New entries go in at the head and are linked through the descriptors' own mNext, so walking
    // the list gives the reverse of the order of registration.
    EXPECT_EQ(list->mHead->mNext, GetQL31Descriptor());
    EXPECT_EQ(list->mHead->mNext->mNext, GetZav0Descriptor());
    for (uint32_t id : {kZav0, kZav1, MakeFourCC('Q', 'L', '3', '0'), MakeFourCC('Q', 'L', '3', '1')})
        EXPECT_NE(CodecList::Find(list, id), nullptr) << std::hex << id;
    for (uint32_t id : {kP6B0, kP6L0, MakeFourCC('M', 'P', '3', '0'), MakeFourCC('L', '3', '2', 'P'),
                        MakeFourCC('L', '3', '2', 'S'), MakeFourCC('Q', 'X', 'm', '0')})
        EXPECT_EQ(CodecList::Find(list, id), nullptr) << std::hex << id;
    // A caller that wants PCM registers it.
    EXPECT_EQ(CodecList::Register(list, GetP6L0Descriptor()), GetP6L0Descriptor());
    EXPECT_EQ(CodecList::Find(list, kP6L0), GetP6L0Descriptor());
}

TEST_F(Codecs, CreateLaysOutTheDecoderRingAndFrameBlock) {
    struct Case {
        CodecDescriptor* codec;
        uint32_t samplesPerFrame;
        uint32_t alignment;
    } cases[] = {{GetZav0Descriptor(), 32, 16},
                 {GetZav1Descriptor(), 128, 16},
                 {GetP6B0Descriptor(), 0, 16},
                 {GetP6L0Descriptor(), 0, 16}};
    for (const Case& c : cases) {
        for (uint8_t channels : {1, 2, 6}) {
            Decoder* d = Create(c.codec, channels, 20);
            ASSERT_NE(d, nullptr);
            uint32_t alignment = 0;
            const uint32_t size = c.codec->mGetInstanceSize(channels, &alignment);
            // The codec's instance comes first, rounded up to 8 bytes, and the 20 ring entries
            // follow it. A codec with frames adds padding to a 16-byte boundary and a FrameBlock.
            uint32_t total = 20 * uint32_t(sizeof(DecoderBlock)) + AlignUp(size, 8);
            if (c.samplesPerFrame) total = AlignUp(total, 16) + uint32_t(sizeof(FrameBlock));
            EXPECT_EQ(d->mTotalSize, total);
            EXPECT_EQ(d->mRingPosition, AlignUp(size, 8));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % c.alignment, 0u);
            EXPECT_EQ(d->mFrameBased, c.samplesPerFrame ? 1 : 0);
            EXPECT_EQ(d->mCodecId, c.codec->mId);
            EXPECT_EQ(d->mSelf, d);
            if (c.samplesPerFrame) {
                EXPECT_EQ(d->mFrameBlockPosition % 16, 0);
                EXPECT_EQ(d->mFrameBlockPosition, AlignUp(d->mRingPosition + 20 * sizeof(DecoderBlock), 16));
                // The decoded samples of a frame are an allocation of their own, aligned to 128
                // bytes, and so are not part of mTotalSize.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(d->mFrameMemory) % 128, 0u);
                EXPECT_EQ(d->GetFrameBlock()->mChannelStride, c.samplesPerFrame);
                EXPECT_EQ(d->GetFrameBlock()->mChannels, channels);
            } else {
                EXPECT_EQ(d->mFrameMemory, nullptr);
            }
            Decoder::Destroy(d);
        }
    }
    // Just outside the limits: the channel count may be neither 0 nor 65, the ring size neither 0
    // nor 255.
    EXPECT_EQ(Create(GetZav1Descriptor(), 0), nullptr);
    EXPECT_EQ(Create(GetZav1Descriptor(), 65), nullptr);
    EXPECT_EQ(Create(GetZav1Descriptor(), 2, 0), nullptr);
    EXPECT_EQ(Create(GetZav1Descriptor(), 2, 255), nullptr) << "no ring index may equal the refusal";
    // The frame samples are "Decoder block storage": without them nothing
    // is made and nothing is kept.
    const size_t live = rig->allocator.Live();
    // Makes only the second allocation fail, so the decoder allocated before it has to be given
    // back. The count taken above shows whether it was.
    rig->allocator.failName = "Decoder block storage";
    EXPECT_EQ(Create(GetZav1Descriptor(), 2), nullptr);
    Decoder* pcm = Create(GetP6B0Descriptor(), 2);
    EXPECT_NE(pcm, nullptr) << "PCM has no frame block";
    Decoder::Destroy(pcm);
    rig->allocator.failName = "Decoder";
    EXPECT_EQ(Create(GetP6B0Descriptor(), 2), nullptr);
    // Cleared before the count, so that later allocations in this test and in the shutdown are not
    // refused.
    rig->allocator.failName = nullptr;
    EXPECT_EQ(rig->allocator.Live(), live);
}

TEST_F(Codecs, AddBlockFillsFreeEntriesAndRefusesShortBlocks) {
    Decoder* d = Create(GetZav1Descriptor(), 2, 2);
    ASSERT_NE(d, nullptr);
    // Room for three stereo blocks: 76 bytes hold 128 samples of one channel, so 384 samples need
    // 3 * 2 * 76 = 456 bytes. A block started counts in full, which is why 257 samples do not fit
    // in the 304 bytes of two.
    std::vector<uint8_t> data(76 * 2 * 3, 0);
    struct Refused {
        const char* what;
        const void* data;
        uint32_t bytes;
        int32_t count, offset;
    } refused[] = {
        {"no data", nullptr, 456, 384, 0},
        {"no samples", data.data(), 456, 0, 0},
        {"negative count", data.data(), 456, -5, 0},
        {"negative offset", data.data(), 456, 384, -1},
        {"offset past the block", data.data(), 456, 384, 384},
        {"too short for its samples", data.data(), 455, 384, 0},
        {"too short for the last partial block", data.data(), 304, 257, 0},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(Decoder::AddBlock(d, r.data, r.bytes, r.count, 1, r.offset, nullptr, 0), kBlockRefused)
            << r.what;
        // A refusal must leave the ring as it was, or the next good block would land in the wrong
        // entry.
        EXPECT_EQ(d->Ring()[0].mSampleCount, 0) << r.what;
        EXPECT_EQ(d->mWriteIndex, 0) << r.what;
    }
    // A block added while the ring is empty starts at its own offset.
    EXPECT_EQ(Decoder::AddBlock(d, data.data(), 456, 384, 1, 300, nullptr, 7), 0);
    EXPECT_EQ(d->mConsumed, 300);
    EXPECT_EQ(Decoder::SamplesLeft(d, 0), 84);
    EXPECT_EQ(Decoder::AddBlock(d, data.data(), 152, 100, 0, 10, nullptr, 0), 1);
    EXPECT_EQ(Decoder::SamplesLeft(d, 1), 90) << "a later entry: count less its offset";
    EXPECT_EQ(d->mConsumed, 300) << "not the entry being read";
    // Both entries taken: the next add changes nothing.
    EXPECT_EQ(Decoder::AddBlock(d, data.data() + 10, 152, 128, 1, 0, nullptr, 0), 0);
    // The ring keeps the caller's pointer and makes no copy, so the encoded bytes must outlive
    // their use by the decoder.
    EXPECT_EQ(d->Ring()[0].mData, data.data());
    EXPECT_EQ(d->Ring()[0].mExtraFlag, 7);
    Decoder::Destroy(d);
}

TEST_F(Codecs, ReadStopsAtTheRingsEndAndCutsFramesAtBlockEnds) {
    const std::vector<float> signal = Ramp(1024, 1);
    const std::vector<uint8_t> zav1 = EncodePayload(kZav1, 1, 48000, signal.data(), 1024);
    const std::vector<uint8_t> zav0 = EncodePayload(kZav0, 1, 48000, signal.data(), 1024);
    std::vector<float> out(1000);
    BufferSet set{rig->GetSystem(), out.data(), 0, 1000, 1};

    // 1000 asked of one 128-sample block: 128.
    Decoder* d = Create(GetZav1Descriptor(), 1);
    ASSERT_EQ(Decoder::AddBlock(d, zav1.data(), 76, 128, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(Decoder::Read(d, &set, 1000), 128);
    EXPECT_EQ(Decoder::SamplesLeft(d, 0), 0);
    EXPECT_EQ(Decoder::Read(d, &set, 1000), 0);
    Decoder::Destroy(d);

    // 'Zav0' blocks of 40 and 72 samples (two and three frames): the frames
    // past 40 and 72 are dropped, and the second block starts on its own.
    d = Create(GetZav0Descriptor(), 1);
    // A mono 'Zav0' frame is 19 bytes for 32 samples. Forty samples need two frames, 38 bytes, of
    // which 24 samples are surplus; 72 need three frames, 57 bytes, again with 24 surplus. The
    // read gives 40 + 72 = 112.
    ASSERT_EQ(Decoder::AddBlock(d, zav0.data(), 38, 40, 0, 0, nullptr, 0), 0);
    ASSERT_EQ(Decoder::AddBlock(d, zav0.data() + 38, 57, 72, 1, 0, nullptr, 0), 1);
    EXPECT_EQ(Decoder::Read(d, &set, 1000), 112);
    float direct[32];
    // Decodes the first frame by hand for comparison: two little-endian header words, then 15
    // bytes of sample data.
    DecodeZavSubBlock(uint16_t(zav0[0] | zav0[1] << 8), uint16_t(zav0[2] | zav0[3] << 8), zav0.data() + 4, 1,
                      direct);
    EXPECT_EQ(out[0], direct[0]);
    EXPECT_EQ(out[31], direct[31]);
    DecodeZavSubBlock(uint16_t(zav0[38] | zav0[39] << 8), uint16_t(zav0[40] | zav0[41] << 8),
                      zav0.data() + 42, 1, direct);
    EXPECT_EQ(out[40], direct[0]) << "the second block's first frame, not the first block's third";
    Decoder::Destroy(d);
}

// A frame-based codec that fails every frame.
int32_t FailingDecode(Decoder*, float*, uint32_t, int32_t) {
    return -1;
}

TEST_F(Codecs, ANegativeFrameEndsThatRead) {
    // Altered on a copy, because the real descriptor is shared with the list. The copy must live
    // until the decoder is destroyed.
    CodecDescriptor failing = *GetZav0Descriptor();
    failing.mDecode = FailingDecode;
    failing.mId = MakeFourCC('F', 'a', 'i', 'l');
    Decoder* d = Create(&failing, 1);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> data(19 * 4);
    ASSERT_EQ(Decoder::AddBlock(d, data.data(), 76, 128, 0, 0, nullptr, 0), 0);
    std::vector<float> out(256);
    BufferSet set{rig->GetSystem(), out.data(), 0, 256, 1};
    // The codec's -1 does not reach the caller, who sees a read of 0 samples, the same as from an
    // empty ring.
    EXPECT_EQ(Decoder::Read(d, &set, 256), 0);
    EXPECT_EQ(Decoder::SamplesLeft(d, 0), 128) << "the block stays";
    Decoder::Destroy(d);
}

TEST_F(Codecs, StartOffsetsDropTheFirstSamplesOfTheFirstBlock) {
    const uint32_t total = 1000;
    const std::vector<float> signal = Ramp(total, 2);
    for (uint32_t id : {kZav1, kP6B0}) {
        const std::vector<uint8_t> stream = EncodePayload(id, 2, 48000, signal.data(), total);
        std::vector<float> whole, cut;
        DecodeOptions o;
        o.blockSamples = 512;
        ASSERT_TRUE(DecodeStream(*rig, id, 2, stream, total, o, &whole));
        // 300 is 2 * 128 + 44, so for 'Zav1' the start lies inside the third frame, which must be
        // decoded in full and lose its first 44 samples. In the interleaved output 300 stereo
        // frames are 600 values.
        o.startOffset = 300;
        ASSERT_TRUE(DecodeStream(*rig, id, 2, stream, total, o, &cut));
        ASSERT_EQ(cut.size(), whole.size() - 600) << std::hex << id;
        for (size_t i = 0; i < cut.size(); ++i)
            ASSERT_EQ(cut[i], whole[i + 600]) << std::hex << id << " at " << i;
    }
}

// A size read from damaged data is refused, however large, as the game's
// pools refuse it; none wraps into a small block.
TEST(RigAllocator, RefusesWhatNoPoolHolds) {
    CountingAllocator allocator;
    // The first size is one byte over the limit. The second would be negative as a 32-bit int, and
    // the third would wrap to a few bytes if a header were added to it in 32 bits.
    for (const size_t size : {CountingAllocator::kLargestBlock + 1, size_t(0x80000010u), size_t(0xFFFFFFF8u)})
        EXPECT_EQ(allocator.Alloc(size, "large", 0), nullptr) << size;
    void* block = allocator.Alloc(CountingAllocator::kLargestBlock, "largest", 0);
    EXPECT_NE(block, nullptr);
    allocator.Free(block, 0);
    EXPECT_EQ(allocator.Live(), 0u);
}

} // namespace
