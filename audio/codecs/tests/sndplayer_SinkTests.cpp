// The sample player in the master voice, on the real output thread over the
// memory sink: a stream sample read through a stream pool reaches the
// sink's capture as 16-bit samples, in order, nothing skipped or repeated.
#include "audio/codecs/CodecList.h"
#include "audio/codecs/ZavPcm.h"
#include "audio/codecs/tools/DecodeRun.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/plugins/Rechannel.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/engine/tests/dac_TestFixture.h"
#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"

#include <cmath>

namespace {

using namespace audio_test;
using platform::audio::MemorySinkConfig;

class PlayerOnTheSink : public DacFixture {
protected:
    void SetUp() override {
        scoped = std::make_unique<ScopedCodecService>(GetCodecLibraryService());
        DacFixture::SetUp();
        system->Lock();
        system->RegisterBuiltIns();
        pool = StreamPool::Create(MakeFourCC('S', 'i', 'n', 'k'), 1, 65536, 0, system, nullptr);
        system->Unlock();
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override {
        system->Lock();
        StreamPool::Release(pool);
        system->Unlock();
        for (int i = 0; i < 200 && (i < 2 || system->mPendingPoolReleases); ++i)
            Step();
        DacFixture::TearDown();
        scoped.reset();
    }
    std::unique_ptr<ScopedCodecService> scoped;
    xj::core::testing::FileSysTestFolder folder;
    StreamPool* pool = nullptr;
};

TEST_F(PlayerOnTheSink, AStreamSampleReachesTheCaptureInOrder) {
    // Left channel of a stereo stream sample.
    const uint32_t frames = 9600;
    std::vector<float> signal(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        signal[2 * i] = 0.5f * std::sin(0.02f * float(i) + 0.5f);
        signal[2 * i + 1] = 0.25f * std::sin(0.05f * float(i));
    }
    audio_tool::SampleSpec spec;
    spec.storage = xj::audio::core::STORAGE_STREAM;
    spec.channels = 2;
    spec.streamBlockSamples = 1024;
    const audio_tool::SampleFile file = audio_tool::WriteSampleFile(spec, signal);
    folder.Write("music.SNS", file.stream);

    const float maxRequests = 2.0f;
    Build(MemorySinkConfig(),
          {{&maxRequests, SndPlayer1::GetDescriptor(), 2}, {nullptr, Rechannel::GetDescriptor(), 6}});
    auto* player = static_cast<SndPlayer1*>(master->GetInstance(0));
    Event(EVENT_START);
    Step(20); // past the start's silence and fade-in
    SndPlayer1::PlayParams1 p{};
    p.pRamData = file.ram.data();
    p.pStreamFilePath = "music.SNS";
    p.streamPoolGuid = MakeFourCC('S', 'i', 'n', 'k');
    system->Lock();
    player->HandleEvent(SndPlayer1::EVENT_PLAY1, &p);
    system->Unlock();
    for (int i = 0; i < 40; ++i) {
        Step();
        for (int t = 0; t < 2000 && xj::core::filesys::Stream::GetState(pool->GetEntry(0)->mStream) == 1; ++t)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The reference: the stream part's blocks decoded one by one, as 16-bit.
    std::vector<int16_t> expected;
    {
        std::vector<float> decoded;
        uint32_t at = 0;
        while (at < file.stream.size()) {
            const uint32_t size = (uint32_t(file.stream[at]) << 24 | uint32_t(file.stream[at + 1]) << 16 |
                                   uint32_t(file.stream[at + 2]) << 8 | file.stream[at + 3]) &
                                  0x7FFFFFFFu;
            const uint32_t count = uint32_t(file.stream[at + 6]) << 8 | file.stream[at + 7];
            for (uint32_t i = 0; i < count; ++i)
                decoded.push_back(0.0f);
            float block[1024 * 2];
            // Decode straight from the payload: 'Zav1', two channels.
            for (uint32_t span = 0; span < (count + 127) / 128; ++span)
                for (uint32_t ch = 0; ch < 2; ++ch)
                    xj::audio::core::DecodeZav1BlockVector(&file.stream[at + 8 + (span * 2 + ch) * 76],
                                                           block + ch * 1024 + span * 128);
            for (uint32_t i = 0; i < count; ++i)
                decoded[decoded.size() - count + i] = block[i];
            at += size;
        }
        // The output fades in over the first 128 frames it writes after
        // silence.
        for (size_t i = 0; i < decoded.size(); ++i) {
            float x = std::fmax(-1.0f, std::fmin(1.0f, decoded[i]));
            if (i < 128) x *= float(i) / 128.0f;
            expected.push_back(int16_t(std::lrintf(x * 32767.0f)));
        }
    }
    const std::vector<int16_t> all = sink->Captured();
    ASSERT_EQ(sink->CurrentFormat().channels, 2u);
    // Find where the sample starts (its second sample: the first is faded
    // to nothing), then compare every left sample.
    size_t start = 0;
    while (start < all.size() / 2 && all[start * 2] == 0)
        ++start;
    ASSERT_GT(start, 0u);
    --start;
    ASSERT_LT(start + frames, all.size() / 2) << "the sample has not played through";
    for (uint32_t i = 0; i < frames; ++i)
        ASSERT_NEAR(all[(start + i) * 2], expected[i], 1) << i;
    for (size_t f = start + frames; f < all.size() / 2; ++f)
        ASSERT_EQ(all[f * 2], 0) << "silence after the sample";
}

} // namespace
