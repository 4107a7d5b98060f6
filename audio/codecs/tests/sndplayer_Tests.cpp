/*
 * Plays generated samples through the sample player in steps of 256-sample frames and compares the
 * recorded passes with the reference signal of each sample. A test builds a voice, makes a sample
 * from a SampleSpec, queues it with Play or an event, and keeps the float handle it gets back to
 * ask later whether that request is done. The rig's list of passes is shared by successive steps
 * of a test, so it is cleared wherever the next comparison has to start at index 0. Attributes are
 * published before a frame's decoding, so a value read after a frame describes the state before
 * that frame was decoded.
 */
#include "audio/codecs/tests/PlayerFixture.h"
#include "audio/codecs/tools/SeekTableWriter.h"

#include <algorithm>

namespace {

using namespace player_test;

// The default of 512 samples per stream block is a whole number of coded groups for both codecs:
// 16 groups of 32 for Zav0, 4 groups of 128 for Zav1.
SampleSpec Spec(uint8_t storage, uint8_t codec = kCodecZav1, uint8_t channels = 2, uint32_t rate = 48000) {
    SampleSpec s;
    s.storage = storage;
    s.codecIndex = codec;
    s.channels = channels;
    s.rate = rate;
    s.streamBlockSamples = 512;
    return s;
}

// Takes its spec by value, so the caller's copy stays unlooped. The loop section runs from
// loopStart to the end of the sample; ramLength matters for a gigastream, where it sets how many
// samples lie in the RAM part.
SampleSpec Looped(SampleSpec s, int32_t loopStart, int32_t ramLength = 0) {
    s.looped = true;
    s.loopStart = loopStart;
    s.ramLength = ramLength;
    return s;
}

using PlayerBasics = PlayerTest;

// One voice plays the three cases in turn, so this also covers a player going from one storage
// type to the next.
TEST_F(PlayerBasics, EachStorageTypePlaysItsSampleThrough) {
    struct Case {
        const char* what;
        SampleSpec spec;
    } cases[] = {
        {"RAM, Zav1 stereo", Spec(STORAGE_RAM)},
        {"stream, Zav0 mono", Spec(STORAGE_STREAM, kCodecZav0, 1)},
        {"gigastream, Zav1 stereo",
         [] {
             // 700 of the 3,000 samples lie in RAM and 2,300 come from the stream. 700 is no
             // multiple of 256, so the join falls inside a frame.
             SampleSpec s = Spec(STORAGE_GIGASTREAM);
             s.ramLength = 700;
             return s;
         }()},
    };
    ASSERT_NE(Build(), nullptr);
    for (const Case& c : cases) {
        // Without this, index 0 of Played would still be the first sample of the case before.
        rig.Passes().clear();
        const Sample s = Make(c.spec, 3000, c.what[0] == 's' ? "stream" : "giga");
        const float handle = Play(s);
        EXPECT_FALSE(Done(handle)) << c.what;
        FramesUntilDone(handle);
        ASSERT_TRUE(Done(handle)) << c.what;
        for (uint32_t ch = 0; ch < c.spec.channels; ++ch) {
            const std::vector<float> played = Played(ch);
            // The passes hold the sample whole, then the voice's silence.
            ExpectSame(played, 0, s.reference[ch], 0, 3000, c.what);
            for (size_t i = 3000; i < played.size(); ++i)
                ASSERT_EQ(played[i], 0.0f) << c.what;
        }
        // With nothing playing the length attribute reads 0, not the 3,000 / 48,000 s of the
        // sample that just ended.
        EXPECT_EQ(Attribute(SndPlayer1::ATTRIBUTE_GETSAMPLELENGTH), 0.0) << c.what;
    }
}

// A looped request has no end of its own, so each case stops it, destroys the voice and lets the
// next case build a new one.
TEST_F(PlayerBasics, LoopedSamplesRepeatTheirLoopSectionInEveryPart) {
    struct Case {
        const char* what;
        SampleSpec spec;
    } cases[] = {
        {"RAM, loop start 0", Looped(Spec(STORAGE_RAM), 0)},
        {"RAM, loop start 1000", Looped(Spec(STORAGE_RAM), 1000)},
        {"stream, loop start 1000", Looped(Spec(STORAGE_STREAM), 1000)},
        {"gigastream, loop start in the RAM part", Looped(Spec(STORAGE_GIGASTREAM), 500, 700)},
        {"gigastream, loop start in the stream part", Looped(Spec(STORAGE_GIGASTREAM), 1500, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig& r = rig;
        (void)r;
        ASSERT_NE(Build(), nullptr);
        const Sample s = Make(c.spec, 2000, "loop");
        const float handle = Play(s);
        std::vector<double> positions;
        // 40 frames are 10,240 samples, enough for several passes of the longest loop, 2,000
        // samples. The position is read after each frame to catch the jumps back.
        for (int f = 0; f < 40; ++f) {
            Frames(1);
            positions.push_back(Attribute(SndPlayer1::ATTRIBUTE_GETSAMPLEPOSITION));
        }
        EXPECT_FALSE(Done(handle)) << "a looped request never ends";
        // The sample once, then its loop section again and again.
        const std::vector<float> played = Played(0);
        // The allowance of 2,000 samples, almost eight frames, leaves time for a stream's first
        // read before decoding starts.
        ASSERT_GE(played.size(), 40u * 256u - 2000u);
        // With loop start 1500 the loop is 500 samples long, so copies are expected at 2000, 2500,
        // 3000 and so on. A copy cut off by the end of the recording is not compared.
        const size_t loop = size_t(2000 - c.spec.loopStart);
        ExpectSame(played, 0, s.reference[0], 0, 2000, "the first pass");
        for (size_t at = 2000; at + loop <= played.size(); at += loop)
            ExpectSame(played, at, s.reference[0], size_t(c.spec.loopStart), loop, "a loop");
        // The position attribute jumps back at every loop.
        int backs = 0;
        for (size_t i = 1; i < positions.size(); ++i)
            if (positions[i] < positions[i - 1]) ++backs;
        // The shortest loop, 500 samples, is longer than a frame, so two jumps cannot fall between
        // neighbouring readings and be counted as one. For 10,240 samples and a loop of 1,000 the
        // quotient is 8 and at least 7 jumps are asked for; the one less allows for an attribute
        // that lags behind the decoding.
        EXPECT_GE(backs, int((played.size() - 2000) / loop) - 1);
        // Positions are in seconds and stay below the sample's end, about 0.0417 s, however often
        // the loop has run.
        for (double p : positions) {
            EXPECT_GE(p, 0.0);
            EXPECT_LT(p, 2000.0 / 48000.0);
        }
        // The division is done in float and widened afterwards. 2000 / 48000 has no exact binary
        // form, so a division in double would give another value and the exact comparison would
        // fail.
        EXPECT_EQ(Attribute(SndPlayer1::ATTRIBUTE_GETSAMPLELENGTH), double(2000.0f / 48000.0f));
        rig.Event(SndPlayer1::EVENT_STOP, nullptr);
        Frames(2);
        EXPECT_TRUE(Done(handle));
        // A fresh voice for the next case.
        rig.GetSystem()->Lock();
        // Destroy is called with the system lock held. The passes are cleared after the extra
        // frame, so nothing recorded up to then can shift the start of the next case.
        Voice::Destroy(rig.GetVoice());
        rig.GetSystem()->Unlock();
        Frames(1);
        rig.Passes().clear();
    }
}

// The three requests are queued before any frame runs, so the next one is waiting when its
// predecessor ends. The joins must then add no samples: the parts lie at 0, 1000 and 1800, and end
// at 2400.
TEST_F(PlayerBasics, StitchedRequestsOfOtherRatesJoinWithOneEmptyPass) {
    ASSERT_NE(Build(), nullptr);
    const Sample a = Make(Spec(STORAGE_RAM, kCodecZav1, 2, 48000), 1000);
    // Differs from its neighbours in codec, rate and channel count, so both joins change the
    // format.
    const Sample b = Make(Spec(STORAGE_RAM, kCodecZav0, 1, 32000), 800, "b", 0.02f);
    const Sample c = Make(Spec(STORAGE_RAM, kCodecZav1, 2, 48000), 600, "c", 0.03f);
    const float ha = Play(a);
    const float hb = Play(b);
    const float hc = Play(c);
    EXPECT_EQ(hb, ha + 1.0f);
    EXPECT_EQ(hc, hb + 1.0f);
    // Requests play in the order they were queued, so the end of the last one covers the other
    // two.
    FramesUntilDone(hc);
    // The passes in order: a's samples, an empty pass announcing b's rate
    // and channel, b's samples from its first, the same into c.
    std::vector<const Pass*> passes;
    for (const Pass& p : rig.Passes())
        passes.push_back(&p);
    std::vector<float> left;
    std::vector<std::pair<float, uint8_t>> formats;
    for (const Pass* p : passes) {
        // A pass without samples carries just a format. It is kept apart so that it leaves no
        // trace in the joined signal.
        if (p->count == 0) {
            formats.push_back({p->rate, p->channels});
            continue;
        }
        ASSERT_TRUE(p->rate == 48000.0f || p->rate == 32000.0f);
        left.insert(left.end(), p->samples[0].begin(), p->samples[0].end());
    }
    ASSERT_GE(formats.size(), 2u);
    EXPECT_EQ(formats[0], std::make_pair(32000.0f, uint8_t(1)));
    EXPECT_EQ(formats[1], std::make_pair(48000.0f, uint8_t(2)));
    ExpectSame(left, 0, a.reference[0], 0, 1000, "a");
    ExpectSame(left, 1000, b.reference[0], 0, 800, "b");
    ExpectSame(left, 1800, c.reference[0], 0, 600, "c");
    // Nothing more than the three and the silence after them.
    for (size_t i = 2400; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f);
}

// The two distances fall on either side of the 256-sample frame: 100 starts within the coming
// frame, 300 in the one after it.
TEST_F(PlayerBasics, StartTimesAreSampleAccurate) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 600);
    for (int ahead : {100, 300}) {
        rig.Passes().clear();
        SndPlayer1::PlayParams1 p = Params(s);
        const double now = rig.GetSystem()->mTime;
        // Start times are absolute, in seconds of the system's clock, so the distance is added to
        // the current mTime.
        p.startTime = now + double(ahead) / 48000.0;
        const float handle = Play(p);
        FramesUntilDone(handle);
        const std::vector<Pass>& passes = rig.Passes();
        if (ahead == 100) {
            // 100 zero samples in one pass, then decoding from sample 100 of
            // the same frame.
            ASSERT_GE(passes.size(), 2u);
            EXPECT_EQ(passes[0].frame, passes[1].frame);
            EXPECT_EQ(passes[0].count, 100u);
            for (float v : passes[0].samples[0])
                EXPECT_EQ(v, 0.0f);
            EXPECT_EQ(passes[1].samples[0][0], s.reference[0][0]);
        } else {
            // 300 ahead: that frame plays nothing; the next one starts with
            // 44 zeros.
            ASSERT_GE(passes.size(), 2u);
            EXPECT_EQ(passes[0].count, 44u);
            EXPECT_GT(passes[0].frame, 0u);
            EXPECT_EQ(passes[1].samples[0][0], s.reference[0][0]);
        }
        const std::vector<float> played = Played(0);
        // The frame that played nothing left no pass, so it adds no zeros to Played: the offset
        // for 300 is 300 - 256 = 44.
        ExpectSame(played, size_t(ahead == 100 ? 100 : 44), s.reference[0], 0, 600, "after the start");
    }
}

TEST_F(PlayerBasics, ModifyStartTimeMovesOnlyAStartStillAhead) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 2000);
    SndPlayer1::PlayParams1 p = Params(s);
    // 2,000 samples are almost eight frames, so the request is still waiting after the one frame
    // that follows.
    p.startTime = rig.GetSystem()->mTime + 2000.0 / 48000.0;
    const float handle = Play(p);
    Frames(1);
    // Still ahead: moved to 100 samples into the next frame.
    SndPlayer1::ModifyStartTimeParams m{rig.GetSystem()->mTime + 100.0 / 48000.0, handle};
    rig.Event(SndPlayer1::EVENT_MODIFYSTARTTIME, &m);
    rig.Passes().clear();
    Frames(1);
    ASSERT_GE(rig.Passes().size(), 2u);
    EXPECT_EQ(rig.Passes()[0].count, 100u);
    // Started: a new start time changes nothing.
    m.newStartTime = rig.GetSystem()->mTime + 0.5;
    rig.Event(SndPlayer1::EVENT_MODIFYSTARTTIME, &m);
    rig.Passes().clear();
    Frames(1);
    ASSERT_EQ(rig.Passes().size(), 1u);
    EXPECT_EQ(rig.Passes()[0].count, 256u);
    // The frame before held 100 zeros and then 256 - 100 = 156 samples, so this one continues at
    // sample 156.
    EXPECT_EQ(rig.Passes()[0].samples[0][0], s.reference[0][156]);
}

TEST_F(PlayerBasics, SeekingThroughATableStartsAtThePreRoll) {
    ASSERT_NE(Build(), nullptr);
    SampleSpec spec = Spec(STORAGE_STREAM);
    // 1,152 samples are nine Zav1 groups of 128, and the sample is eight such blocks, 9,216
    // samples long.
    spec.streamBlockSamples = 1152;
    const Sample s = Make(spec, 1152 * 8, "seek");
    // One record per block of the file, with its size in bytes and its samples; the last field is
    // 1 in the final record alone.
    std::vector<SeekRecordSpec> records;
    for (size_t i = 0; i < s.file.blocks.size(); ++i)
        records.push_back({int32_t(s.file.blocks[i].bytes), 0, s.file.blocks[i].samples,
                           i + 1 == s.file.blocks.size() ? 1 : 0});
    const std::vector<uint8_t> table = WriteSeekTable(true, 0, 529, records);
    SndPlayer1::PlayParams1 p = Params(s);
    // The half sample keeps the target away from a rounding edge: 5000.5 still truncates to 5,000
    // when the conversion to seconds and back is slightly off.
    p.seekTime = 5000.5 / 48000.0;
    // The parameters hold a pointer into the vector, so the table has to stay alive while the
    // player may read it.
    p.pSeekTable = table.data();
    p.seekTableBytes = uint32_t(table.size());
    const float handle = Play(p);
    // The read is queued in the first frame; decoding starts in the frame
    // after the file thread has served it, the first or the second.
    Frames(2);
    // Block 3 (from sample 3,456) decoded with 1,015 samples dropped: the
    // first sample heard is 4,471, the 529 of the pre-roll before 5,000.
    const std::vector<float> played = Played(0);
    ExpectSame(played, 0, s.reference[0], 4471, 256, "after the seek");
    // The player's position counts from the start of the sample, not from the seek: 4,471 plus
    // what has been played. It is taken before the next frame because that frame publishes the
    // attribute before it decodes further.
    const uint32_t position = uint32_t(4471 + played.size());
    EXPECT_EQ(player->mPosition, position);
    Frames(1);
    EXPECT_EQ(Attribute(SndPlayer1::ATTRIBUTE_GETSAMPLEPOSITION), double(float(position) / 48000.0f));
    FramesUntilDone(handle);
    ExpectSame(Played(0), 0, s.reference[0], 4471, size_t(1152 * 8 - 4471), "to the end");

    // A seek on a looped sample is ignored: it plays from the start.
    rig.Passes().clear();
    const Sample looped = Make(Looped(Spec(STORAGE_RAM), 0), 3000, "looped");
    // Params replaces the whole structure, so the seek fields have to be set again.
    p = Params(looped);
    // 0.04 s is sample 1,920, well inside the 3,000, so a seek that took effect would show in the
    // comparison.
    p.seekTime = 0.04;
    p.pSeekTable = table.data();
    p.seekTableBytes = uint32_t(table.size());
    Play(p);
    Frames(2);
    ExpectSame(Played(0), 0, looped.reference[0], 0, 512, "looped");
    rig.Event(SndPlayer1::EVENT_STOP, nullptr);
    Frames(1);
}

TEST_F(PlayerBasics, StopFadesEveryChannelOverSixteenSamples) {
    // The voice entry says one channel; the request has two. The second
    // channel has no last sample and fades from 0.
    ASSERT_NE(Build(4.0f, 1), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 5000);
    const float handle = Play(s);
    Frames(2);
    // The fade starts from the last sample that was output. If that were 0, a missing fade could
    // not be told from a correct one.
    const float last = Played(0).back();
    ASSERT_NE(last, 0.0f);
    rig.Event(SndPlayer1::EVENT_STOP, nullptr);
    rig.Passes().clear();
    Frames(1);
    ASSERT_GE(rig.Passes().size(), 1u);
    const Pass& fade = rig.Passes()[0];
    EXPECT_EQ(fade.count, 16u);
    ASSERT_EQ(fade.channels, 2);
    // Repeats the fade's arithmetic step by step in float. A closed form such as last * (15 - i) /
    // 16 could round differently, and the comparison is exact.
    float v = last;
    for (uint32_t i = 0; i < 16; ++i) {
        v -= last / 16.0f;
        EXPECT_EQ(fade.samples[0][i], v) << i;
        EXPECT_EQ(fade.samples[1][i], 0.0f) << i;
    }
    // The sixteen rounded subtractions may leave a tiny rest, so the end of the ramp is compared
    // with a tolerance.
    EXPECT_NEAR(fade.samples[0][15], 0.0f, 1e-6f);
    for (size_t i = 1; i < rig.Passes().size(); ++i)
        for (float x : rig.Passes()[i].samples[0])
            EXPECT_EQ(x, 0.0f);
    EXPECT_TRUE(Done(handle));
    EXPECT_EQ(rig.GetVoice()->mState, VOICE_PLAYING) << "a live request leaves the voice alive";

    // EXPELMODE_DIE: the stop ends the voice too.
    SndPlayer1::PlayParams1 p = Params(s);
    p.expelMode = 1.0f;
    Play(p);
    Frames(1);
    rig.Event(SndPlayer1::EVENT_STOP, nullptr);
    Frames(1);
    EXPECT_NE(rig.GetVoice()->mState, VOICE_PLAYING);
}

TEST_F(PlayerBasics, ADyingRequestStopsItsVoiceWhenItEnds) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 700);
    SndPlayer1::PlayParams1 p = Params(s);
    p.expelMode = 1.0f;
    const float handle = Play(p);
    FramesUntilDone(handle);
    // The voice is given two more frames after its request's end to reach VOICE_RELEASED.
    Frames(2);
    EXPECT_EQ(rig.GetVoice()->mState, VOICE_RELEASED);
}

TEST_F(PlayerBasics, BufferedReportsForRamAndStream) {
    ASSERT_NE(Build(), nullptr);
    const Sample ram = Make(Spec(STORAGE_RAM), 3000, "ram");
    const Sample stream = Make(Spec(STORAGE_STREAM), 3000, "stream");
    const float hr = Play(ram);
    const float hs = Play(stream);
    Frames(1);
    // The result fields start at -1, which no answer uses, so a 0 or 1 found afterwards was
    // written by the event. A RAM sample has no stream bytes to wait for and counts as fully
    // buffered.
    SndPlayer1::GetRequestBufferedParams b{hr, -1.0f, -1.0f};
    rig.Event(SndPlayer1::EVENT_GETREQUESTBUFFERED, &b);
    EXPECT_EQ(b.streamBytesBuffered, 0.0f);
    EXPECT_EQ(b.isFullyBuffered, 1.0f);
    // The stream request is still queued behind the RAM one, yet its data has been read already.
    b = {hs, -1.0f, -1.0f};
    rig.Event(SndPlayer1::EVENT_GETREQUESTBUFFERED, &b);
    EXPECT_EQ(b.streamBytesBuffered, float(stream.file.stream.size()))
        << "the whole stream part has been read";
    EXPECT_EQ(b.isFullyBuffered, 1.0f);
    // Once the player holds blocks of the read, they are not counted twice.
    Frames(2);
    b = {hs, -1.0f, -1.0f};
    rig.Event(SndPlayer1::EVENT_GETREQUESTBUFFERED, &b);
    EXPECT_EQ(b.streamBytesBuffered, float(stream.file.stream.size())) << "while blocks are held";
    // A handle that was not given out is answered with 0 in both fields instead of leaving them as
    // they were.
    b = {hs + 7.0f, -1.0f, -1.0f};
    rig.Event(SndPlayer1::EVENT_GETREQUESTBUFFERED, &b);
    EXPECT_EQ(b.streamBytesBuffered, 0.0f);
    EXPECT_EQ(b.isFullyBuffered, 0.0f);
    FramesUntilDone(hs);
}

// With room for one request the second Play finds no place. Its handle still has to become done,
// or a caller waiting on it would wait for ever.
TEST_F(PlayerBasics, OneRequestQueueDropsTheSecondPlay) {
    ASSERT_NE(Build(1.0f), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 1000);
    const float first = Play(s);
    const float second = Play(s);
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(second, 2.0f) << "a dropped request still has its handle";
    Frames(2); // the attributes are published before each frame's decoding
    EXPECT_FALSE(Done(first));
    EXPECT_FALSE(Done(second)) << "not while something plays";
    FramesUntilDone(first);
    EXPECT_TRUE(Done(second));
    EXPECT_TRUE(Done(first));
    // Only the first was played.
    ExpectSame(Played(0), 0, s.reference[0], 0, 1000, "the first");
    const std::vector<float> played = Played(0);
    for (size_t i = 1000; i < played.size(); ++i)
        ASSERT_EQ(played[i], 0.0f);
}

TEST_F(PlayerBasics, HandlesRiseFromOneAndWrapAfter4194304) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 300);
    EXPECT_EQ(Play(s), 1.0f);
    // Sets the last handle given, so that the next one is the highest, 4,194,304 or 2 to the 22nd.
    // A float holds whole numbers exactly up to 2 to the 24th, so neighbouring handles stay
    // distinct. After the highest the count goes back to 1, leaving out 0.
    player->mHandleBlock[0] = 4194303.0f;
    EXPECT_EQ(Play(s), 4194304.0f);
    EXPECT_EQ(Play(s), 1.0f);
    EXPECT_EQ(Play(s), 2.0f);
    // Eight frames are 2,048 samples, more than the 1,200 of the four queued requests.
    Frames(8);
}

TEST_F(PlayerBasics, IsRequestDoneFollowsTheCurrentRequest) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 1000);
    const float h1 = Play(s);
    EXPECT_FALSE(Done(h1)) << "queued, not yet taken";
    Frames(1);
    EXPECT_EQ(Attribute(SndPlayer1::ATTRIBUTE_GETCURRENTREQUEST), 0.0) << "published before the first decode";
    Frames(1);
    EXPECT_EQ(Attribute(SndPlayer1::ATTRIBUTE_GETCURRENTREQUEST), double(h1));
    EXPECT_FALSE(Done(h1)) << "playing";
    // A request that fails to queue (a header that cannot play) is done once
    // it has been taken while nothing plays.
    std::vector<uint8_t> broken = s.file.ram;
    broken[1] = broken[2] = 0;
    broken[3] = 0; // rate 0
    SndPlayer1::PlayParams1 p = Params(s);
    p.pRamData = broken.data();
    const float h2 = Play(p);
    Frames(1);
    EXPECT_FALSE(Done(h2)) << "something plays";
    FramesUntilDone(h1);
    EXPECT_TRUE(Done(h1));
    EXPECT_TRUE(Done(h2));
    // Handles are compared with the last one given, so one from the future does not count as done
    // even while the player is idle.
    EXPECT_FALSE(Done(h2 + 1.0f)) << "a handle not yet given";
}

TEST_F(PlayerBasics, AStreamPoolStealReleasesEveryRequest) {
    ASSERT_NE(Build(), nullptr);
    rig.GetSystem()->Lock();
    // 10 lies below the 50 used further down, which lets the other user take the stream from this
    // voice.
    Voice::SetStealValue(rig.GetVoice(), 10.0f);
    rig.GetSystem()->Unlock();
    Frames(1);
    // Looped, so the request cannot end by itself before the steal; that it is done afterwards is
    // the steal's effect.
    const Sample stream = Make(Looped(Spec(STORAGE_STREAM), 0), 3000, "stream");
    const Sample ram = Make(Spec(STORAGE_RAM), 3000, "ram");
    const float hs = Play(stream);
    const float hr = Play(ram);
    Frames(3);
    ASSERT_FALSE(Done(hs));
    // Another user at priority 50 takes every stream of the pool.
    rig.GetSystem()->Lock();
    StreamPoolEntry* a = StreamPool::AcquireStream(pool, 50.0f, nullptr, this);
    StreamPoolEntry* b = StreamPool::AcquireStream(pool, 50.0f, nullptr, &folder);
    rig.GetSystem()->Unlock();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The remaining use is the one just acquired.
    EXPECT_EQ(a->mUseCount, 1) << "the player gave its use back when told";
    // The RAM request is released too, although it needs no stream: the steal empties the whole
    // queue.
    for (uint32_t i = 0; i < player->mMaxRequests; ++i)
        EXPECT_EQ(player->Requests()[i].mState, SndPlayer1::REQUEST_FREE) << i;
    rig.Passes().clear();
    Frames(2);
    EXPECT_TRUE(Done(hs));
    EXPECT_TRUE(Done(hr));
    // Unlike EVENT_STOP, the steal leaves no fade: whatever is recorded after it is zero.
    for (float v : Played(0))
        EXPECT_EQ(v, 0.0f);
    StreamPool::ReleaseStream(a);
    StreamPool::ReleaseStream(b);
}

TEST_F(PlayerBasics, FurtherRamBlockBoundariesAreFollowed) {
    ASSERT_NE(Build(), nullptr);
    SampleSpec spec = Spec(STORAGE_RAM);
    // 2,000 samples in blocks of 300 make seven blocks, the last with 200. 300 is no multiple of
    // Zav1's 128, so block ends fall inside coded groups.
    spec.ramBlockSamples = 300;
    const Sample s = Make(spec, 2000);
    ASSERT_GE(s.file.blocks.size(), 7u);
    EXPECT_TRUE(SndPlayer1::CheckSampleFile(s.file.ram.data(), uint32_t(s.file.ram.size())));
    FramesUntilDone(Play(s));
    ExpectSame(Played(0), 0, s.reference[0], 0, 2000, "seven RAM blocks");
    // And in a gigastream's RAM part, looped inside it.
    rig.Passes().clear();
    // The RAM part is five blocks of 200, and the loop start 450 lies inside the third, so the way
    // back leads from the stream into the middle of a RAM block.
    spec = Looped(Spec(STORAGE_GIGASTREAM), 450, 1000);
    spec.ramBlockSamples = 200;
    const Sample g = Make(spec, 2000, "giga");
    const float h = Play(g);
    // 20 frames are 5,120 samples. The two comparisons need 2,000 + 1,550 = 3,550; the rest is
    // room for the start.
    Frames(20);
    ExpectSame(Played(0), 0, g.reference[0], 0, 2000, "the first pass");
    ExpectSame(Played(0), 2000, g.reference[0], 450, 1550, "the loop");
    rig.Event(SndPlayer1::EVENT_STOP, nullptr);
    Frames(1);
    EXPECT_TRUE(Done(h));
}

TEST_F(PlayerBasics, ACodecThatIsNotListedFailsItsRequestAtOnce) {
    ASSERT_NE(Build(), nullptr);
    // Codec index 2 ('P6B0', a complete codec that nothing registers) and 9
    // (past the table) in otherwise sound samples.
    const Sample zav = Make(Spec(STORAGE_RAM), 500, "zav");
    std::vector<uint8_t> pcm = zav.file.ram, beyond = zav.file.ram;
    // The codec index is the low four bits of the first header byte. The high four are kept, so
    // the copy differs from the playable sample in the codec alone.
    pcm[0] = uint8_t((pcm[0] & 0xF0) | 2);
    beyond[0] = uint8_t((beyond[0] & 0xF0) | 9);
    SndPlayer1::PlayParams1 p = Params(zav);
    p.pRamData = pcm.data();
    const float h1 = Play(p);
    p.pRamData = beyond.data();
    const float h2 = Play(p);
    const float hz = Play(zav);
    Frames(2);
    EXPECT_TRUE(Done(h1));
    EXPECT_TRUE(Done(h2));
    FramesUntilDone(hz, 4);
    EXPECT_TRUE(Done(hz)) << "the request behind them is not held up";
    // Comparing from index 0 shows that the two failed requests put neither sound nor silence in
    // front.
    ExpectSame(Played(0), 0, zav.reference[0], 0, 500, "the Zav request plays first");
}

} // namespace
