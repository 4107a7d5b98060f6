// The movie player end to end, headless: real stream, real VP6 decoder and
// decode thread, fake renderers, a manual clock and mid-frame times.
#include "movie/tests/PlayerTestRig.h"

#include "files/tests/support/FileSysTestFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xj::movie::test {
namespace {

using ::movie::test::MovieFileWriter;
using ::movie::test::PayloadBytes;

void AddVideo(TestMovie& m, size_t from, size_t to) {
    for (size_t i = from; i < to && i < m.packets.size(); ++i)
        m.file.Video(m.packets[i]);
}

TEST(PlayerLifecycle, WithoutAllocatorEverythingIsRefusedInState7) {
    MoviePlayer p(nullptr);
    FakeVideoRenderer video;
    EXPECT_EQ(p.GetState(), MoviePlayer::kUnusable);
    p.SetVideoRenderer(&video);
    p.SetVolume(0.5f);
    EXPECT_EQ(p.Open("MOVIES\\none.vp6", 0, 0, 0, 0), -1);
    p.Prepare(4096, 0);
    EXPECT_TRUE(p.Begin(true));
    p.Update();
    p.Pause();
    p.Resume();
    EXPECT_EQ(p.Present(), MoviePlayer::kUnusable);
    EXPECT_FALSE(p.IsDone());
    p.Close();
    EXPECT_EQ(p.GetState(), MoviePlayer::kUnusable);
    EXPECT_EQ(p.GetVolume(), 1.0f);
}

TEST(PlayerLifecycle, StagesAndBuffersComeFromTheAllocatorWithTheirLabels) {
    PlayerRig rig;
    std::vector<RecordingAllocator::Entry> e = rig.allocator.Entries();
    ASSERT_GE(e.size(), 3u);
    const char* stages[] = {"MovieDecoder object", "MovieRenderer object", "MovieTimer object"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e[size_t(i)].label, stages[i]);
        EXPECT_EQ(e[size_t(i)].flags, 1u);
        EXPECT_EQ(e[size_t(i)].alignment, 4u);
    }
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kCreated);
    EXPECT_EQ(rig.player->GetVolume(), 1.0f);
    EXPECT_EQ(rig.player->GetFrameOnScreen(), -1);
    EXPECT_EQ(rig.player->GetTargetFrame(), 0);

    rig.Install();
    TestMovie m = MakeMovie(3, 3);
    AddVideo(m, 0, 3);
    rig.Load(m.file.Bytes(), 8192);
    bool buffer = false;
    for (const RecordingAllocator::Entry& entry : rig.allocator.Entries()) {
        if (entry.label != "Video Stream Buffer") continue;
        buffer = true;
        EXPECT_EQ(entry.size, 8192u);
        EXPECT_EQ(entry.flags, 1u);
        EXPECT_EQ(entry.alignment, 16u);
    }
    EXPECT_TRUE(buffer);
    ASSERT_TRUE(rig.player->Begin(true));
    EXPECT_EQ(rig.allocator.Count("VideoRenderable object"), 6u);
    EXPECT_EQ(rig.operations.created, 6);
    rig.player.reset(); // destruction closes a player left open
    EXPECT_EQ(rig.operations.destroyed, 6);
    EXPECT_EQ(rig.allocator.Live(), 0u);
}

TEST(PlayerLifecycle, OpenFailsForAMissingFileAndPrepareThenMakesNoStream) {
    PlayerRig rig;
    rig.Install();
    EXPECT_EQ(rig.player->Open("MOVIES\\missing.vp6", 0, 0, 0, 0), -1);
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kCreated);
    rig.player->Prepare(4096, 0);
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kPrepared);
    EXPECT_EQ(rig.allocator.Count("Video Stream Buffer"), 0u);
    EXPECT_EQ(rig.player->Open("MOVIES\\missing.vp6", 0, 0, 0, 0), -1) << "only in state 0";
    // No stream: nothing will come, so Begin goes on without video and the
    // movie ends at once.
    EXPECT_TRUE(rig.player->Begin(true));
    EXPECT_FALSE(rig.player->HasVideo());
    EXPECT_EQ(rig.Frame(), MoviePlayer::kFinished);
}

// A movie stored inside a larger file: only its byte range is read, and
// the bytes after it (which would break the container) are never routed.
TEST(PlayerLifecycle, PlaysAByteRangeOfALargerFile) {
    PlayerRig rig;
    rig.Install();
    TestMovie m = MakeMovie(3, 3);
    AddVideo(m, 0, 3);
    Bytes file = PayloadBytes(100, 5);
    file.insert(file.end(), m.file.Bytes().begin(), m.file.Bytes().end());
    const Bytes after(64, 0xFF);
    file.insert(file.end(), after.begin(), after.end());
    rig.folder.Write("MOVIES/clip_english_ntsc.vp6", file);
    ASSERT_EQ(rig.player->Open("MOVIES\\clip_english_ntsc.vp6", 100, 0, uint32_t(m.file.Size()), 0), 0);
    rig.player->Prepare(65536, 0);
    ASSERT_TRUE(rig.player->Begin(true));
    EXPECT_EQ(rig.player->GetFrameCount(), 3u);
    ASSERT_TRUE(rig.PlayToEnd());
    EXPECT_EQ(rig.player->GetFrameOnScreen(), 2);
}

// 0 → 1 → 2 → 3 → 5 → 6 on a silent movie, showing the decoder's pictures
// at mid-frame times and finishing with its last frame on screen.
TEST(PlayerPlayback, SilentMovieWalksTheStatesAndEndsAtItsLastFrame) {
    PlayerRig rig;
    rig.Install();
    TestMovie m = MakeMovie(6, 6);
    AddVideo(m, 0, 6);
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kCreated);
    rig.Load(m.file.Bytes());
    ASSERT_TRUE(rig.player->Begin(true));
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kBegun);
    EXPECT_EQ(rig.player->GetWidth(), 32);
    EXPECT_EQ(rig.player->GetHeight(), 16);
    EXPECT_EQ(rig.player->GetFrameCount(), 6u);
    EXPECT_EQ(rig.player->GetFrameRate(), 10.0f);
    EXPECT_FALSE(rig.player->IsAudioPresent());
    EXPECT_EQ(rig.video.inits, 1);
    EXPECT_EQ(rig.audio.inits, 0) << "a movie without sound starts no audio renderer";

    // Setters after Begin change nothing.
    FakeVideoRenderer otherVideo;
    FakeAudioRenderer otherAudio;
    otherAudio.started = true;
    otherAudio.time = 5000.0f;
    rig.player->SetVideoRenderer(&otherVideo);
    rig.player->SetAudioRenderer(&otherAudio);
    rig.player->SetRenderableCount(2);
    rig.player->SetVideoDecoder(nullptr);

    ASSERT_TRUE(rig.ShowFrame(0));
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kPlaying);
    uint32_t now = 0;
    for (int frame : {1, 3, 4}) {
        SCOPED_TRACE(frame);
        const uint32_t midFrame = 100 * uint32_t(frame) + 50;
        rig.clock.clock().AdvanceMs(midFrame - now);
        now = midFrame;
        EXPECT_EQ(rig.player->GetState(), MoviePlayer::kPlaying);
        ASSERT_TRUE(rig.ShowFrame(frame));
        EXPECT_EQ(rig.player->GetTargetFrame(), frame);
    }
    rig.clock.clock().AdvanceMs(100);
    ASSERT_TRUE(rig.ShowFrame(5));
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kFinished);
    EXPECT_TRUE(rig.player->IsDone());
    EXPECT_EQ(otherVideo.inits, 0);
    EXPECT_TRUE(otherVideo.shown.empty());
    EXPECT_EQ(rig.operations.created, 6);

    // Each picture shown is the encoder's picture of its frame.
    ASSERT_FALSE(rig.video.shown.empty());
    for (const FakeVideoRenderer::Shown& s : rig.video.shown) {
        ASSERT_GE(s.frame, 0);
        ASSERT_LT(size_t(s.frame), m.pictures.size());
        EXPECT_EQ(s.luma, m.pictures[size_t(s.frame)].y) << "frame " << s.frame;
    }
    rig.player->Close();
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kClosed);
    EXPECT_TRUE(rig.player->IsDone());
    EXPECT_EQ(rig.player->Present(), MoviePlayer::kClosed);
}

TEST(PlayerPlayback, WithSoundItEndsOnlyOnceTheAudioPortIsEmpty) {
    PlayerRig rig;
    rig.Install();
    TestMovie m = MakeMovie(4, 4);
    const Bytes sound = PayloadBytes(40, 1);
    m.file.Audio('H', "en", sound);
    for (int i = 0; i < 4; ++i) {
        m.file.Video(m.packets[size_t(i)]);
        m.file.Audio('D', "en", sound).Audio('D', "fr", sound);
    }
    m.file.Audio('E', "en", sound);
    rig.Load(m.file.Bytes());
    ASSERT_TRUE(rig.player->Begin(true));
    rig.player->SetVolume(0.25f);
    EXPECT_TRUE(rig.player->IsAudioPresent());
    EXPECT_EQ(rig.audio.inits, 1);
    EXPECT_EQ(rig.audio.source, &rig.audioDecoder);
    EXPECT_GE(rig.audioDecoder.GetStreamHandle(), 0);
    EXPECT_EQ(rig.audio.volume, 0.25f);
    EXPECT_FALSE(rig.audio.started);

    // The sound library does not take its chunks yet.
    ASSERT_TRUE(rig.ShowFrame(0, false));
    EXPECT_TRUE(rig.audio.started) << "the first Present starts the sound";
    rig.audio.time = 350.0f; // the sound's clock drives the frames
    ASSERT_TRUE(rig.ShowFrame(3, false));
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kPlaying) << "audio still unread";
    EXPECT_EQ(rig.Frame(false), MoviePlayer::kPlaying);
    // The sound library reads up to a header, or eight blocks, per frame.
    int state = rig.Frame(true);
    for (int i = 0; i < 3 && state != MoviePlayer::kFinished; ++i)
        state = rig.Frame(true);
    EXPECT_EQ(state, MoviePlayer::kFinished);

    // Every chunk of the port was taken and given back.
    TamselStreamStatus status{};
    ASSERT_EQ(TamselStreamGetStatus(rig.audioDecoder.GetStreamHandle(), &status), 0);
    EXPECT_EQ(xj::core::filesys::ReturnField12(rig.audioDecoder.GetPort()), 0u);
}

TEST(PlayerPlayback, PauseHoldsTheFrameAndResumeGoesOnFromIt) {
    PlayerRig rig;
    rig.Install();
    TestMovie m = MakeMovie(6, 6);
    AddVideo(m, 0, 6);
    rig.Load(m.file.Bytes());
    ASSERT_TRUE(rig.player->Begin(true));
    ASSERT_TRUE(rig.ShowFrame(0));
    rig.clock.clock().AdvanceMs(150);
    ASSERT_TRUE(rig.ShowFrame(1));

    rig.player->Pause();
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kPlaying);
    rig.clock.clock().AdvanceMs(1000);
    for (int i = 0; i < 5; ++i)
        rig.Frame();
    EXPECT_EQ(rig.player->GetTargetFrame(), 1);
    EXPECT_EQ(rig.player->GetFrameOnScreen(), 1);

    rig.player->Resume();
    rig.player->Resume(); // a second Resume keeps the time counted
    rig.clock.clock().AdvanceMs(100);
    ASSERT_TRUE(rig.ShowFrame(2));
    EXPECT_EQ(rig.player->GetTargetFrame(), 2);
}

TEST(PlayerPlayback, ANegativeAudioTimeHandsTheClockToTheStopwatch) {
    PlayerRig rig;
    rig.Install();
    TestMovie m = MakeMovie(8, 8);
    m.file.Audio('H', "en", PayloadBytes(16, 2));
    AddVideo(m, 0, 8);
    rig.Load(m.file.Bytes());
    ASSERT_TRUE(rig.player->Begin(true));
    ASSERT_TRUE(rig.ShowFrame(0));
    ASSERT_TRUE(rig.audio.started);

    struct Step {
        float audioMs;      // what the sound reports
        uint32_t advanceMs; // the stopwatch's clock moves on
        int target;
    };
    const Step steps[] = {
        {-1.0f, 120, 1}, // sound reports nothing: the stopwatch (120 ms)
        {450.0f, 0, 4},  // sound plays: its time
        {-5.0f, 100, 2}, // sound stalls: the stopwatch again (220 ms)
        {0.0f, 0, 0},    // zero counts as the sound's time
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.audioMs);
        rig.audio.time = s.audioMs;
        rig.clock.clock().AdvanceMs(s.advanceMs);
        rig.Frame();
        EXPECT_EQ(rig.player->GetTargetFrame(), s.target);
    }
}

TEST(PlayerBegin, WaitsForTheHeaderOnlyWhenAsked) {
    PlayerRig rig;
    rig.Install();
    TestMovie m = MakeMovie(2, 2);
    AddVideo(m, 0, 2);
    rig.folder.Write("MOVIES/clip_english_ntsc.vp6", m.file.Bytes());
    ASSERT_EQ(rig.player->Open("MOVIES\\clip_english_ntsc.vp6", 0, 0, 0, 0), 0);
    {
        xj::core::testing::WorkerGate gate; // the file system reads nothing yet
        rig.player->Prepare(65536, 0);
        EXPECT_FALSE(rig.player->Begin(false));
        EXPECT_FALSE(rig.player->Begin(false));
        EXPECT_EQ(rig.player->GetState(), MoviePlayer::kPrepared);
        rig.player->Update(); // not begun: nothing happens
        EXPECT_EQ(rig.player->Present(), MoviePlayer::kPrepared);
        gate.Release();
        EXPECT_TRUE(rig.player->Begin(true));
    }
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kBegun);
    EXPECT_TRUE(rig.player->HasVideo());
    EXPECT_TRUE(rig.player->Begin(false)) << "other states answer true";
}

// Files and set-ups that lose the header, the video, the sound or their
// end: each movie still finishes.
TEST(PlayerRobustness, EveryMovieStillEnds) {
    struct Case {
        std::string name;
        Bytes file;
        uint32_t ring = 65536;
        bool soundLibrary = true;
        bool failingInit = false;
        bool video = true;
        int lastFrame = -1;    // the frame on screen at the end
        int audioAtBegin = -1; // checked when 0 or 1
    };
    std::vector<Case> cases;
    const Bytes sound = PayloadBytes(24, 3);
    {
        TestMovie m = MakeMovie(4, 4);
        Case c{"no header", MovieFileWriter().Video(m.packets[0]).Video(m.packets[1]).Bytes()};
        c.video = false;
        cases.push_back(c);
    }
    {
        TestMovie m = MakeMovie(4, 10);
        AddVideo(m, 0, 4);
        Case c{"header counts more frames than the file holds", m.file.Bytes()};
        c.lastFrame = 3;
        cases.push_back(c);
    }
    {
        TestMovie m = MakeMovie(5, 5);
        AddVideo(m, 0, 5);
        const Bytes& whole = m.file.Bytes();
        const Bytes cut(whole.begin(), whole.end() - long(m.packets[4].size() / 2));
        Case c{"file cut inside the last chunk", cut};
        c.lastFrame = 3;
        cases.push_back(c);
    }
    {
        // The ring stalls, holding the blocks nobody takes before Begin,
        // before the sound's first chunk is reached.
        TestMovie m = MakeMovie(5, 5);
        AddVideo(m, 0, 3);
        const uint32_t ring = 1024;
        const size_t held = m.file.Size();
        m.file.Chunk("XTRA", PayloadBytes(ring - 8 - held / 2, 9));
        m.file.Audio('H', "en", sound);
        AddVideo(m, 3, 5);
        m.file.Audio('D', "en", sound).Audio('E', "en", sound);
        Case c{"sound first seen after the third video chunk", m.file.Bytes()};
        c.ring = ring;
        c.audioAtBegin = 0;
        c.lastFrame = 4;
        cases.push_back(c);
    }
    {
        TestMovie m = MakeMovie(4, 4);
        m.file.Audio('H', "en", sound);
        AddVideo(m, 0, 4);
        m.file.Audio('E', "en", sound);
        Case c{"no stream player for the sound", m.file.Bytes()};
        c.soundLibrary = false;
        c.lastFrame = 3;
        cases.push_back(c);
    }
    {
        TestMovie m = MakeMovie(4, 4);
        AddVideo(m, 0, 4);
        Case c{"video decoder Init fails", m.file.Bytes()};
        c.failingInit = true;
        c.lastFrame = 3;
        cases.push_back(c);
    }
    {
        TestMovie m = MakeMovie(4, 4);
        AddVideo(m, 0, 2);
        m.file.RawChunk("MVfr", 5, {});
        AddVideo(m, 2, 4);
        Case c{"chunk under 8 bytes", m.file.Bytes()};
        c.lastFrame = 1;
        cases.push_back(c);
    }
    {
        TestMovie m = MakeMovie(4, 4);
        AddVideo(m, 0, 2);
        m.file.Chunk("XTRA", Bytes(5000));
        AddVideo(m, 2, 4);
        Case c{"chunk larger than the buffer", m.file.Bytes()};
        c.ring = 4096;
        c.lastFrame = 1;
        cases.push_back(c);
    }
    {
        TestMovie m = MakeMovie(2, 2);
        Case c{
            "header under 32 bytes",
            MovieFileWriter().RawChunk("MVhd", 16, Bytes(8)).Video(m.packets[0]).Video(m.packets[1]).Bytes()};
        c.video = false;
        cases.push_back(c);
    }
    struct BadHeader {
        const char* name;
        int width, height;
        int32_t rate;
        uint16_t scale;
    };
    for (const BadHeader& b :
         {BadHeader{"zero rate denominator", 32, 16, 10, 0}, BadHeader{"zero rate", 32, 16, 0, 1},
          BadHeader{"negative rate", 32, 16, -10, 1}, BadHeader{"width 0", 0, 16, 10, 1},
          BadHeader{"height above 4080", 32, 4096, 10, 1}}) {
        TestMovie m = MakeMovie(2, 2);
        MovieFileWriter w;
        w.Header(b.width, b.height, 2, b.rate, b.scale)
            .Audio('H', "en", sound)
            .Video(m.packets[0])
            .Video(m.packets[1]);
        Case c{b.name, w.Bytes()};
        c.video = false;
        cases.push_back(c);
    }
    {
        // Chunks nobody reads before Begin fill the ring before the header.
        TestMovie m = MakeMovie(2, 2);
        MovieFileWriter w;
        for (int i = 0; i < 12; ++i)
            w.Chunk("XTRA", PayloadBytes(56, uint32_t(i)));
        w.Header(32, 16, 2, 10, 1).Video(m.packets[0]).Video(m.packets[1]);
        Case c{"buffer full before the header", w.Bytes()};
        c.ring = 512;
        c.video = false;
        cases.push_back(c);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(c.soundLibrary);
        FailingInitDecoder failing;
        if (c.failingInit) rig.decoder = &failing;
        rig.Install();
        rig.Load(c.file, c.ring);
        ASSERT_TRUE(rig.player->Begin(true));
        EXPECT_EQ(rig.player->HasVideo(), c.video);
        if (c.audioAtBegin >= 0) {
            EXPECT_EQ(rig.player->IsAudioPresent(), c.audioAtBegin == 1);
        }
        ASSERT_TRUE(rig.PlayToEnd());
        EXPECT_EQ(rig.player->GetFrameOnScreen(), c.lastFrame);
        if (!c.video) {
            EXPECT_TRUE(rig.video.shown.empty());
        }
        rig.player->Close();
    }
}

// Empty packets repeat the picture before them: through a run the real
// picture stays on screen numbered with the run's highest frame, also when
// the run is the newest the decoder has made.
TEST(PlayerPlayback, RepeatedFramesKeepTheRealPictureOnScreen) {
    PlayerRig rig;
    rig.Install();
    TestMovie m = MakeMovie(5, 5, {3, 4});
    AddVideo(m, 0, 5);
    m.file.Chunk("XTRA", PayloadBytes(4, 1)); // the last empty payload is followed by bytes
    rig.Load(m.file.Bytes());
    ASSERT_TRUE(rig.player->Begin(true));
    ASSERT_TRUE(rig.ShowFrame(0));
    rig.clock.clock().AdvanceMs(750); // past the movie's end: the decoder's newest slots are the run
    ASSERT_TRUE(rig.ShowFrame(4));
    EXPECT_EQ(rig.player->GetState(), MoviePlayer::kFinished);
    const FakeVideoRenderer::Shown& last = rig.video.shown.back();
    EXPECT_FALSE(last.repeat);
    EXPECT_EQ(last.luma, m.pictures[2].y);
}

} // namespace
} // namespace xj::movie::test

namespace xj::movie::test {
namespace {

uint32_t gCallerMs = 0;
uint32_t CallerMs(void*) {
    return gCallerMs;
}

// With the caller's clock the pictures follow it, not the system's counter
// nor the sound's time, and a pause holds it.
TEST(PlayerPlayback, TheCallersClockIsTheMovieTime) {
    PlayerRig rig;
    rig.Install();
    gCallerMs = 5000;
    rig.player->SetTimeSource(&CallerMs, nullptr);
    TestMovie m = MakeMovie(6, 6);
    AddVideo(m, 0, 6);
    rig.Load(m.file.Bytes());
    ASSERT_TRUE(rig.player->Begin(true));
    rig.audio.started = true;
    rig.audio.time = 450.0f; // not the clock
    ASSERT_TRUE(rig.ShowFrame(0));
    rig.clock.clock().AdvanceMs(10000);
    for (int i = 0; i < 20; ++i)
        rig.Frame();
    EXPECT_EQ(rig.player->GetFrameOnScreen(), 0) << "the system's counter is not the clock";
    gCallerMs += 250;
    ASSERT_TRUE(rig.ShowFrame(2));
    rig.player->Pause();
    gCallerMs += 1000;
    rig.player->Resume();
    gCallerMs += 100;
    ASSERT_TRUE(rig.ShowFrame(3)) << "the pause's second is not counted";
}

} // namespace
} // namespace xj::movie::test

namespace xj::movie::test {
namespace {

// The clock counts only the time it runs, over every pause: the caller's
// clock and the stopwatch alike, a second pause as the first, and a pause
// asked twice counts once.
TEST(MovieClock, CountsOnlyTheRunningTimeOverEveryPause) {
    platform::sys::testing::ManualClockScope clock;
    for (bool caller : {true, false}) {
        SCOPED_TRACE(caller ? "the caller's clock" : "the stopwatch");
        MovieTimer timer(nullptr);
        gCallerMs = 7000;
        if (caller) timer.SetTimeSource(&CallerMs, nullptr);
        const auto pass = [&](uint32_t ms) {
            gCallerMs += ms;
            clock.clock().AdvanceMs(ms);
        };
        timer.Restart();
        pass(100);
        timer.Stop();
        pass(1000);
        timer.Stop();
        EXPECT_NEAR(timer.GetTime(), 100.0f, 0.01f);
        timer.Restart();
        pass(50);
        timer.Stop();
        pass(2000);
        EXPECT_NEAR(timer.GetTime(), 150.0f, 0.01f);
        timer.Restart();
        pass(25);
        EXPECT_NEAR(timer.GetTime(), 175.0f, 0.01f);
    }
}

} // namespace
} // namespace xj::movie::test
