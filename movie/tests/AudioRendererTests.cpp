#include "movie/player/AudioRenderer_Tamsel.h"

#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/writers/TamselStreamWriter.h"
#include "movie/tests/PlayerTestRig.h"

#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace xj::movie::test {
namespace {

// A movie of `frames` pictures at 10 a second with a 48 kHz mono PCM track
// of the same length, one data chunk of the track after each picture.
TestMovie MovieWithTrack(int frames) {
    TestMovie m = MakeMovie(frames, uint32_t(frames));
    const uint32_t perFrame = 4800;
    std::vector<int16_t> tone(perFrame * uint32_t(frames));
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(std::lround(9000.0 * std::sin(double(i) * 0.03)));
    const std::vector<uint8_t> stream =
        tamsel_writer::WriteStream({tone}, 48000, tamsel_writer::kPcm16, perFrame);
    // The track's chunks become the movie's English audio chunks.
    std::vector<std::pair<char, std::vector<uint8_t>>> chunks;
    for (size_t at = 0; at + 8 <= stream.size();) {
        uint32_t size;
        std::memcpy(&size, stream.data() + at + 4, 4);
        chunks.emplace_back(char(stream[at + 2]), std::vector<uint8_t>(stream.begin() + long(at + 8),
                                                                       stream.begin() + long(at + size)));
        at += size;
    }
    size_t next = 0;
    m.file.Audio(chunks[next].first, "en", chunks[next].second); // the header
    ++next;
    for (int i = 0; i < frames; ++i) {
        m.file.Video(m.packets[size_t(i)]);
        if (next < chunks.size() && chunks[next].first == 'D') {
            m.file.Audio('D', "en", chunks[next].second);
            ++next;
        }
    }
    for (; next < chunks.size(); ++next)
        m.file.Audio(chunks[next].first, "en", chunks[next].second);
    return m;
}

class MovieSound {
public:
    MovieSound() {
        for (int c = 0; c < 6; ++c) {
            out[c].assign(256, 0.0f);
            pointers[c] = out[c].data();
        }
    }
    // One frame of the game and one 256-sample frame of the library's mix,
    // with the stream service's turn (the track's data keeps coming
    // however fast the frames run). The clock moves on by the mixed frame's
    // length, as real time does while a mix plays: once the track has
    // played out the movie's clock is the player's stopwatch, and pictures
    // the decode thread has not finished by then (nothing binds it to the
    // pace of these frames) must still come.
    int Frame(PlayerRig& rig) {
        const int state = rig.Frame();
        TamselStreamService();
        TamselMix(pointers, 256);
        TamselDeliverQueueEvents();
        rig.clock.clock().AdvanceNs(uint64_t(256) * 1000000000u / 48000u);
        return state;
    }
    std::vector<float> out[6];
    float* pointers[6] = {};
};

int32_t PlayedMs(int32_t play) {
    TamselPlayStatus status{};
    TamselStreamGetPlayStatus(play, &status);
    return status.state == 2 ? status.playedMs : -1;
}

TEST(MovieSoundThroughTheLegacyLibrary, TheMovieClockFollowsThePlayedMillisecondsAndPauseHoldsIt) {
    AudioRenderer_Tamsel sound; // outlives the player that holds it
    PlayerRig rig;
    rig.Install();
    rig.player->SetAudioRenderer(&sound);
    TestMovie m = MovieWithTrack(10);
    rig.Load(m.file.Bytes(), 1 << 18);
    ASSERT_TRUE(rig.player->Begin(true));
    rig.player->SetVolume(0.5f);
    EXPECT_EQ(sound.GetVolume(), 0.5f);
    EXPECT_EQ(sound.GetTime(), -1.0f) << "not started";
    EXPECT_EQ(sound.GetChannel(), -1);

    MovieSound mix;
    const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
    // Before the first picture the library reads the track's header and
    // holds the play: nothing is heard yet.
    const TamselStreamChannel* held = TamselStreamChannelAt(rig.audioDecoder.GetStreamHandle());
    ASSERT_NE(held, nullptr);
    while ((held->currentPlay == nullptr || held->currentPlay->dataRate == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        TamselStreamService();
        platform::sys::SleepMs(0);
    }
    ASSERT_TRUE(held->currentPlay != nullptr && held->currentPlay->dataRate != 0)
        << "timed out waiting for the library to read the track's header";
    for (int i = 0; i < 20; ++i) {
        TamselStreamService();
        TamselMix(mix.pointers, 256);
        TamselDeliverQueueEvents();
    }
    EXPECT_LT(held->currentPlay->preBuffer, 0);
    EXPECT_LE(PlayedMs(rig.audioDecoder.GetVoiceHandle()), 0) << "held until the picture starts";
    while (sound.GetChannel() < 0 && std::chrono::steady_clock::now() < deadline)
        mix.Frame(rig);
    ASSERT_EQ(sound.GetChannel(), rig.audioDecoder.GetStreamHandle())
        << "bound on Start (timed out waiting for the first picture to start the sound)";
    ASSERT_EQ(sound.GetPlay(), rig.audioDecoder.GetVoiceHandle());
    const TamselStreamChannel* ch = TamselStreamChannelAt(sound.GetChannel());
    ASSERT_NE(ch, nullptr);
    for (const TamselSpeakerEntry& e : ch->speakers)
        EXPECT_EQ(e.volume, 0.5f) << "the volume reaches every speaker";

    // The sound plays: the movie's clock is the play's played milliseconds.
    while (PlayedMs(sound.GetPlay()) < 300 && std::chrono::steady_clock::now() < deadline)
        mix.Frame(rig);
    rig.Frame();
    const int32_t played = PlayedMs(sound.GetPlay());
    ASSERT_GE(played, 300) << "timed out waiting for 300 ms of the track to be played";
    EXPECT_EQ(sound.GetTime(), float(played));
    EXPECT_EQ(rig.player->GetTargetFrame(), played / 100) << "the pictures follow the sound";

    // Paused: rate 0, nothing more is played and the clock is not the sound's.
    rig.player->Pause();
    EXPECT_EQ(ch->start.pitchScale, 0);
    EXPECT_EQ(sound.GetTime(), -1.0f);
    for (int i = 0; i < 20; ++i)
        mix.Frame(rig);
    EXPECT_EQ(PlayedMs(sound.GetPlay()), played);

    rig.player->Resume();
    EXPECT_EQ(ch->start.pitchScale, AudioRenderer_Tamsel::kNormalRate);
    int state = MoviePlayer::kPlaying;
    while (state != MoviePlayer::kFinished && std::chrono::steady_clock::now() < deadline)
        state = mix.Frame(rig);
    EXPECT_EQ(state, MoviePlayer::kFinished)
        << "the movie ends with its sound (timed out waiting for the end: picture "
        << rig.player->GetFrameOnScreen() << " on screen, picture " << rig.player->GetTargetFrame()
        << " due, " << PlayedMs(sound.GetPlay()) << " ms played)";
    EXPECT_EQ(rig.player->GetFrameOnScreen(), 9);
}

TEST(MovieSoundThroughTheLegacyLibrary, WithoutAStreamTheRendererStaysSilent) {
    // No library running: the decoder opens nothing and every call is a no-op.
    TamselStop();
    AudioRenderer_Tamsel sound;
    RecordingAllocator allocator;
    MovieAudioDecoder decoder(&allocator);
    sound.Init(&allocator, 48000, 1);
    sound.SetSource(&MovieAudioDecoder::FetchOperation, &decoder);
    sound.SetVolume(0.75f);
    sound.Start();
    EXPECT_EQ(sound.GetChannel(), -1);
    EXPECT_EQ(sound.GetTime(), -1.0f);
    sound.Pause();
    sound.Resume();
    sound.Stop();
    EXPECT_EQ(sound.GetVolume(), 0.75f);
    // No source at all.
    AudioRenderer_Tamsel unbound;
    unbound.Start();
    EXPECT_EQ(unbound.GetTime(), -1.0f);
}

} // namespace
} // namespace xj::movie::test
