// The streamed player on the engine's own sample player, with the output
// thread writing into the memory sink: two segments of a music file queued
// one after the other play back to back, the first to its end, the second
// straight after it.
#include "audio/codecs/CodecList.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/CodecService.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/engine/tests/dac_TestFixture.h"
#include "audio/speech/music/Wayreave.h"
#include "audio/speech/music/WayreaveInternal.h"
#include "audio/speech/music/WayreavePlayer.h"
#include "audio/speech/music/writers/MusicWriters.h"
#include "audio/speech/music/tests/support/TestPlugIns.h"
#include "files/Stream.h"
#include "files/tests/support/FileSysTestFolder.h"

#include <cmath>
#include <memory>

namespace music_test {
namespace {

using namespace xj::audio::core;
using platform::audio::MemorySinkConfig;

// Plays two synthetic segments through the real sample player and checks the sound that reaches
// the memory sink. Segment encodes a sine into a header part for the data block and a stream part
// for the music file. The fixture starts the codecs, the audio engine and the music library in
// that order and takes them down in reverse. The test queues both segments before any output is
// made, steps the output thread while file reads catch up, then finds the heard range in the
// captured samples and measures its length, gaps and loudness.
constexpr uint32_t kFrames = 9600; // 200 ms at 48 kHz

audio_tool::SampleFile Segment(float amplitude, float step) {
    std::vector<float> signal(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
        signal[i] = amplitude * std::sin(step * float(i));
    audio_tool::SampleSpec spec;
    // Stream storage splits the sample in two: the small part kept in memory and the part read
    // from the file.
    spec.storage = xj::audio::core::STORAGE_STREAM;
    return audio_tool::WriteSampleFile(spec, signal);
}

class MusicOnTheSink : public audio_test::DacFixture {
protected:
    void SetUp() override {
        // The codec service has to exist before the engine starts, and it is reset only after the
        // engine has gone in TearDown.
        codecs = std::make_unique<ScopedCodecService>(GetCodecLibraryService());
        DacFixture::SetUp();
        RegisterMusicPlugIns(system, false);
        SubMixParams name{"Master"};
        Build(MemorySinkConfig(), {{&name, SubMix::GetDescriptor(), 6}});
        // The chain built here ends in a sub mix that is made the master, which gives the music
        // voices a place to send their sound.
        system->SetMasterSubMix(master->GetInstance(0));
        Event(EVENT_START);
        Step(20); // past the start's silence
        // The counting allocator goes in before the library is connected to the engine, so that
        // TearDown can prove that all of its memory came back.
        WAYR_setallocator(&libraryAllocator, 0);
        ASSERT_EQ(WAYR_vectortoxjaudiocore(), WAYR_OK);
    }
    void TearDown() override {
        WAYR_destroy(kWayreaveAllStreams);
        EXPECT_EQ(WAYR_shutdown(), 1);
        // The pool and the voice go at the next frames.
        for (int i = 0; i < 200 && (i < 4 || system->mPendingPoolReleases); ++i)
            Step();
        EXPECT_EQ(libraryAllocator.Live(), 0u);
        DacFixture::TearDown();
        codecs.reset();
    }
    // Steps the output thread, letting the pool's reads finish in between.
    void Run(int steps, StreamPool* pool) {
        for (int i = 0; i < steps; ++i) {
            Step();
            // State 1 is a read in progress. Steps run faster than real time, so without this wait
            // the output could overtake the file and leave gaps that normal playback wouldn't
            // have. Entry 0 is the one looked at, as a single stream plays.
            for (int t = 0; t < 2000 && xj::core::filesys::Stream::GetState(pool->GetEntry(0)->mStream) == 1;
                 ++t)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::unique_ptr<ScopedCodecService> codecs;
    xj::core::testing::FileSysTestFolder folder;
    audio_test::CountingAllocator libraryAllocator;
};

TEST_F(MusicOnTheSink, TwoQueuedSegmentsPlayBackToBack) {
    const audio_tool::SampleFile a = Segment(0.5f, 0.03f);
    const audio_tool::SampleFile b = Segment(0.25f, 0.07f);
    // The memory part of each segment must fit a 16-byte entry of the data block.
    ASSERT_LE(a.ram.size(), 16u);
    ASSERT_LE(b.ram.size(), 16u);
    // The music file: each segment's stream part at its 128-byte position.
    const uint32_t positionA = 1;
    // Rounds up to the next whole position: a stream part of 1000 bytes takes (1000 + 127) / 128 =
    // 8 units, so B would lie at position 9.
    const uint32_t positionB = positionA + uint32_t(a.stream.size() + 127) / 128;
    std::vector<uint8_t> file(size_t(positionB) * 128, 0);
    std::copy(a.stream.begin(), a.stream.end(), file.begin() + positionA * 128);
    // The file is exactly positionB * 128 bytes long by now, zero-filled after the first segment,
    // so appending puts B at its position.
    file.insert(file.end(), b.stream.begin(), b.stream.end());
    folder.Write("sound/wydata/track.mus", file);

    MapSpec spec;
    NodeSpec first;
    first.kind = 1;
    first.branches = {{0, 127, 1}};
    NodeSpec second;
    second.kind = 2;
    spec.nodes = {first, second};
    // 200 ms is the length of the 9600 frames at 48 kHz. The map's lengths have to agree with the
    // sound.
    spec.segments = {{positionA, 200}, {positionB, 200}};
    spec.streamDefs = {{0, 0, 0, {}}};
    std::vector<uint8_t> image = WriteMap(spec);
    std::vector<uint8_t> data = WriteStreamData({{positionA, a.ram}, {positionB, b.ram}});
    ASSERT_EQ(WAYR_addmapfile(image.data(), uint32_t(image.size())), 0);
    const WayreaveHandle stream = 0x11000001u;
    ASSERT_EQ(WAYR_createstreamtrack(stream, "SOUND\\WYData\\Track.mus", 2500), 0);
    auto* player = static_cast<WayreaveStreamedPlayer*>(WAYR_createstreamimp(stream, 3, 0.5f));
    ASSERT_NE(player, nullptr);
    ASSERT_NE(player->GetPool(), nullptr);
    ASSERT_EQ(WAYR_cachestreamdata(stream, data.data(), int32_t(data.size())), WAYR_OK);
    {
        ASSERT_EQ(WAYR_lock("test", kWayreaveWaitForever), 1);
        gWayreave.mCurrent = gWayreave.mMaps[0];
        WayreaveStream* s = gWayreave.mMaps[0]->mStreams[0];
        s->mNode = 0;
        EXPECT_GT(WayreaveStreamOps::PlayNode(s), 0);
        // Follows the branch from node 0 and queues the second segment while the first hasn't
        // started, so the player knows what comes next in good time.
        EXPECT_GT(WayreaveStreamOps::Advance(s), 0);
        EXPECT_EQ(s->mNode, 1);
        WAYR_unlock();
    }
    Run(60, player->GetPool());

    const std::vector<int16_t> all = sink->Captured();
    const uint32_t channels = sink->CurrentFormat().channels;
    ASSERT_GE(channels, 1u);
    const size_t frames = all.size() / channels;
    // Gives the loudest channel of a frame, so a frame counts as silent only if all its channels
    // are zero. The value is widened to int before abs, since 32768 doesn't fit 16 bits.
    auto level = [&](size_t f) {
        int v = 0;
        for (uint32_t c = 0; c < channels; ++c)
            v = std::max(v, std::abs(int(all[f * channels + c])));
        return v;
    };
    size_t start = 0;
    while (start < frames && level(start) == 0)
        ++start;
    size_t end = frames;
    while (end > start && level(end - 1) == 0)
        --end;
    ASSERT_LT(start, frames) << "nothing was heard";
    // Both segments, with no gap between them.
    EXPECT_NEAR(double(end - start), 2.0 * kFrames, 16.0);
    size_t silent = 0;
    for (size_t f = start; f < end; ++f) {
        silent = level(f) == 0 ? silent + 1 : 0;
        // A sine touches zero at its crossings for a frame or so. Eight silent frames in a row can
        // only be a hole.
        ASSERT_LT(silent, 8u) << "a gap at frame " << f - start;
    }
    // The louder first segment comes first.
    auto energy = [&](size_t from, size_t to) {
        double e = 0.0;
        for (size_t f = from; f < to; ++f)
            e += double(level(f)) * double(level(f));
        return e / double(to - from);
    };
    // Leaves out 500 frames at either end of each segment, to keep the seam and the edges out of
    // the measurement. The amplitudes are 0.5 and 0.25, so the mean squares differ by 2 * 2 = 4.
    const double ratio =
        energy(start + 500, start + kFrames - 500) / energy(start + kFrames + 500, end - 500);
    EXPECT_NEAR(ratio, 4.0, 0.8);
}

} // namespace
} // namespace music_test
