/*
 * Runs voices through whole audio frames and checks their samples, running order, release and
 * stealing. Scripted sources supply the samples and probe plug-ins record how they are called;
 * both are configured through parameter objects that the test keeps alive. A voice is built first
 * and then exercised by Frame, whose result tells whether there was output. Calls that destroy
 * voices are made between Lock and Unlock, and a further frame runs before their effect is
 * checked. The stealing tests replace the clock, so that load follows from the probes' settings
 * alone.
 */
#include "audio/engine/tests/core_TestPlugIns.h"

#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

class Voices : public MixFixture {
protected:
    Voice* SourceVoice(const SourceScript& script, uint8_t priority = 1,
                       std::vector<uint32_t>* requests = nullptr, std::vector<double>* times = nullptr,
                       ProbeParams* probe = nullptr) {
        // Each parameter block is allocated on its own, so the pointer given to the voice stays
        // valid when the vector grows. The script is kept by address too and must outlive the
        // frames that read it.
        params_.push_back(std::make_unique<TestSourceParams>());
        TestSourceParams* sp = params_.back().get();
        sp->script = &script;
        sp->requests = requests;
        sp->voiceTimes = times;
        std::vector<VoiceEntry> entries = {{sp, TestSourceDescriptor(), script.channels}};
        // The probe comes after the source in the chain, so it sees the samples the source
        // produced.
        if (probe) entries.push_back({probe, ProbeDescriptor(), script.channels});
        return MakeVoice(priority, entries);
    }
    std::vector<std::unique_ptr<TestSourceParams>> params_;
};

TEST_F(Voices, ASourceGivingAtMostOneHundredSamplesFillsTheFrameInThreePasses) {
    SourceScript script;
    script.ramp = true;
    script.perPass = 100;
    std::vector<uint32_t> requests;
    std::vector<double> times;
    ASSERT_NE(SourceVoice(script, 1, &requests, &times), nullptr);
    // Set before the frame, as the start from which the pass times are counted.
    system->mTime = 2.0;
    EXPECT_EQ(Frame(), 1);
    // Each pass asks for what is still missing: 256, then 256 - 100 = 156, then 156 - 100 = 56.
    // The last request is below the source's limit and fills the frame.
    EXPECT_EQ(requests, (std::vector<uint32_t>{256, 156, 56}));
    ASSERT_EQ(times.size(), 3u);
    // The time moves on by the samples already given, so the third pass starts 200 samples after
    // the frame does.
    EXPECT_DOUBLE_EQ(times[0], 2.0);
    EXPECT_DOUBLE_EQ(times[1], 2.0 + 100.0 / 48000.0);
    EXPECT_DOUBLE_EQ(times[2], 2.0 + 200.0 / 48000.0);
    // An unbroken ramp shows that the passes are joined without a gap, an overlap or a repeated
    // sample.
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(Out(0)[i], RampValue(i)) << i;
    EXPECT_EQ(context->GetSampleCount(), 256u);
}

TEST_F(Voices, ASourceEndingInsideTheFrameIsPaddedWithZeros) {
    SourceScript script;
    script.values[0] = 0.25f;
    script.total = 40;
    ASSERT_NE(SourceVoice(script), nullptr);
    EXPECT_EQ(Frame(), 1);
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(Out(0)[i], i < 40 ? 0.25f : 0.0f) << i;
    // From the next frame on the source has nothing and no tail: no output.
    EXPECT_EQ(Frame(), 0);
}

TEST_F(Voices, APassSucceedingWithoutASampleEndsTheFrame) {
    SourceScript script;
    // Success with no samples makes no progress, so asking again for the same rest could go on
    // without end.
    script.zeroSuccess = true;
    ASSERT_NE(SourceVoice(script), nullptr);
    EXPECT_EQ(Frame(), 0);
}

TEST_F(Voices, AStoppingVoiceRunsItsTailAndIsReleasedByTheTailCheck) {
    struct Case {
        float tail;
        int silentFrames;
    };
    // A tail of 1000 needs four frames of 256: three cover only 768, four cover 1024. With no tail
    // the voice is released without a silent frame.
    for (const Case c : {Case{0.0f, 0}, Case{1000.0f, 4}}) {
        SourceScript script;
        script.values[0] = 1.0f;
        script.total = 256;
        script.stopWhenDone = true;
        std::vector<float> seen;
        ProbeParams probe;
        probe.tail = c.tail;
        probe.seen = &seen;
        Voice* v = SourceVoice(script, 1, nullptr, nullptr, &probe);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(Frame(), 1); // the source's only frame
        int silent = 0;
        // The limit of 10 keeps the test from hanging if the voice is never released. The frame
        // that releases it gives no output and is not counted.
        while (v->mState != VOICE_RELEASED && silent < 10) {
            if (Frame() == 1) ++silent;
        }
        EXPECT_EQ(silent, c.silentFrames) << c.tail;
        EXPECT_EQ(v->mReleaseReason, RELEASE_FINISHED);
        EXPECT_EQ(system->mVoiceCount, 0u);
        EXPECT_EQ(system->mReleasedVoices, v);
        // The probe logs one entry per run: the source's frame plus the silent ones, so 1 or 5.
        EXPECT_EQ(seen.size(), size_t(1 + c.silentFrames));
        // Destroying a released voice takes it off the released list.
        system->Lock();
        EXPECT_TRUE(Voice::Destroy(v));
        system->Unlock();
        Frame();
        EXPECT_EQ(system->mReleasedVoices, nullptr);
    }
}

TEST_F(Voices, VoicesRunByPriorityTheNewestFirstAmongEquals) {
    std::vector<uint32_t> order;
    ProbeParams a, b, c;
    // All three probes write to one log, which therefore holds the order across voices.
    a.orderLog = b.orderLog = c.orderLog = &order;
    a.id = 1;
    b.id = 2;
    c.id = 3;
    ASSERT_NE(MakeVoice(5, {{&a, ProbeDescriptor(), 1}}), nullptr);
    ASSERT_NE(MakeVoice(5, {{&b, ProbeDescriptor(), 1}}), nullptr);
    ASSERT_NE(MakeVoice(3, {{&c, ProbeDescriptor(), 1}}), nullptr);
    Frame();
    // Priority 3 runs before 5, and of the two voices at 5 the later one, b, runs first.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(Voices, FirstFrameFlagFollowsTheCompletedCount) {
    std::vector<bool> flags;
    ProbeParams a, b;
    a.firstFrames = b.firstFrames = &flags;
    ASSERT_NE(MakeVoice(1, {{&a, ProbeDescriptor(), 1}, {&b, ProbeDescriptor(), 1}}), nullptr);
    Frame();
    Frame();
    // Two probes run in each of two frames, so the first pair belongs to frame one. There only the
    // second probe of the chain sees the flag set; in frame two neither does.
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false, false}));
}

TEST_F(Voices, AFailedCreationLeavesNoTrace) {
    ProbeParams queues, fails;
    // The first plug-in queues a command and succeeds, then the second fails. Undoing the creation
    // must therefore take back a command as well as memory.
    queues.queueCommandOnCreate = true;
    fails.failCreate = true;
    const size_t live = allocator.Live();
    const uint32_t used = system->mCommandWriteOffset;
    EXPECT_EQ(MakeVoice(1, {{&queues, ProbeDescriptor(), 1}, {&fails, ProbeDescriptor(), 1}}), nullptr);
    // Both are shut down, including the one whose own creation failed.
    EXPECT_EQ(ProbeShutdowns(), 2);
    EXPECT_EQ(system->mCommandWriteOffset, used);
    EXPECT_EQ(allocator.Live(), live);
    Frame();
    // The frame would run the command if it were still queued, by then on behalf of a voice that
    // does not exist.
    EXPECT_EQ(ProbeCommandRuns(), 0);
    EXPECT_EQ(system->mVoiceCount, 0u);

    allocator.failAll = true;
    EXPECT_EQ(MakeVoice(1, {{&queues, ProbeDescriptor(), 1}}), nullptr);
    allocator.failAll = false;
}

TEST_F(Voices, AVoiceTheListCannotTakeIsReleasedWithReasonOne) {
    ProbeParams p;
    Voice* v = MakeVoice(1, {{&p, ProbeDescriptor(), 1}});
    ASSERT_NE(v, nullptr);
    // Set after the voice exists, so that only the list's growth fails, inside the frame. The
    // voice then goes to the released list and is not lost.
    allocator.failName = "xj::audio::core::System::mpVoiceListNodes";
    Frame();
    allocator.failName = nullptr;
    EXPECT_EQ(v->mState, VOICE_RELEASED);
    EXPECT_EQ(v->mReleaseReason, RELEASE_LIST_FULL);
    EXPECT_EQ(system->mReleasedVoices, v);
}

TEST_F(Voices, SixteenVoicesMixAHundredFramesWithoutAllocating) {
    SourceScript script;
    script.channels = 2;
    script.values[0] = 0.1f;
    script.values[1] = 0.2f;
    ProbeParams probe;
    for (int i = 0; i < 16; ++i)
        ASSERT_NE(SourceVoice(script, uint8_t(i), nullptr, nullptr, &probe), nullptr);
    Timer t;
    ASSERT_EQ(system->AddTimer(
                  &t, [](void*, float) {}, nullptr, "t", 1, 1),
              0);
    // The first frame takes the voices into the list and may allocate for that, so the count is
    // read only after it.
    Frame();
    EXPECT_EQ(system->mVoiceCount, 16u);
    const uint32_t calls = allocator.Calls();
    for (int i = 0; i < 100; ++i)
        Frame();
    EXPECT_EQ(allocator.Calls(), calls);
    // The timer lives on this stack frame and must be off the system's list before the function
    // returns.
    system->RemoveTimer(&t);
}

// Stealing: each probe call advances the manual clock, which is the cycle
// counter, so the voices' cycle averages are exact.
class Stealing : public Voices {
protected:
    // Made with the fixture object, so the manual clock is in place before SetUp runs and stays
    // until after TearDown.
    platform::sys::testing::ManualClockScope scope;
};

TEST_F(Stealing, LowestStealValueFirstThenTheOldestWithLastFrameCountingAsZero) {
    ProbeParams p;
    p.cyclesPerCall = 1000000;
    Voice* a = MakeVoice(1, {{&p, ProbeDescriptor(), 1}}); // created in frame 1
    Frame();
    Voice* b = MakeVoice(1, {{&p, ProbeDescriptor(), 1}}); // frame 2
    Frame();
    Voice* c = MakeVoice(1, {{&p, ProbeDescriptor(), 1}}); // frame 3
    Frame();
    ASSERT_TRUE(a && b && c);
    LoadMonitor monitor;
    monitor.Init(system);
    EXPECT_EQ(system->mCpuRate, 1.0e9f);

    struct Case {
        float a, b, c;
        Voice* expected;
    };
    // The frame counter is 4 now: c (frame 3) counts as created in frame 0.
    const Case cases[] = {
        {50, 50, 50, c}, {50, 40, 50, b}, {60, 50, 50, c}, {50, 60, 60, a}, {100, 100, 100, nullptr}};
    // With 50, 50, 50 the age decides and c wins as frame 0. With 50, 40, 50 the lowest value, b,
    // wins whatever its age. At 100 no voice may be taken, so the answer is null.
    for (const Case& k : cases) {
        a->mStealValue = k.a;
        b->mStealValue = k.b;
        c->mStealValue = k.c;
        EXPECT_EQ(monitor.FindVoiceToSteal(), k.expected) << k.a << " " << k.b << " " << k.c;
    }
}

TEST_F(Stealing, VoicesAreStolenOnlyBelowAFullBudgetAndBelowStealValueHundred) {
    struct Case {
        float budget;
        float stealValue;
        int stolen;
    };
    // Budget 50 at 48 kHz and a 1e9 Hz counter: 2,666,667 cycles a frame;
    // four voices of 1,000,000 each exceed it by one and a third voices.
    for (const Case k : {Case{100.0f, 10.0f, 0}, Case{50.0f, 100.0f, 0}, Case{50.0f, 10.0f, 2}}) {
        ProbeParams p;
        p.cyclesPerCall = 1000000;
        std::vector<Voice*> voices;
        for (int i = 0; i < 4; ++i)
            voices.push_back(MakeVoice(1, {{&p, ProbeDescriptor(), 1}}));
        // The voices have to run first, since Update judges them by measured cycle averages.
        for (int i = 0; i < 3; ++i)
            Frame();
        for (Voice* v : voices)
            v->mStealValue = k.stealValue;
        system->mCpuBudget = k.budget;
        LoadMonitor monitor;
        monitor.Init(system);
        monitor.mStopwatch.Start();
        monitor.Update();
        int stolen = 0;
        for (Voice* v : voices) {
            if (v->mState == VOICE_RELEASED) {
                EXPECT_EQ(v->mReleaseReason, RELEASE_STOLEN);
                ++stolen;
            }
        }
        EXPECT_EQ(stolen, k.stolen) << k.budget << " " << k.stealValue;
        // Restores the full budget and removes all voices, stolen ones included, so the next case
        // starts empty. The last frame runs while the probe parameters of this case still exist.
        system->mCpuBudget = 100.0f;
        system->Lock();
        for (Voice* v : voices)
            Voice::Destroy(v);
        system->Unlock();
        Frame();
    }
}

} // namespace
