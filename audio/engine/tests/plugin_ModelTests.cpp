/*
 * Tests the plug-in model around the mixer: how descriptors are registered and looked up by id,
 * how a voice builds its chain of instances, and how parameters reach them. Parameter changes made
 * under the system lock are queued as commands that the system's next processing step carries out,
 * and the mix then reads the result, so several tests depend on that order. Small probe and source
 * plug-ins record what the mixer hands them. The last test covers the per-frame scratch memory, a
 * stack that grows downwards and must be released in reverse order.
 */
#include "audio/engine/core/Dac.h"
#include "audio/engine/tests/core_TestPlugIns.h"

#include "core/Console.h"

#include <gtest/gtest.h>

using namespace xj::audio::core;
using namespace audio_test;

namespace {

class PlugInModel : public MixFixture {};

// Copies the probe's descriptor under another id. The registry link is cleared so that the copy
// starts outside any list, and the name pointer is kept as given, so callers pass string literals.
PlugInDescriptor MakeDescriptor(uint32_t id, const char* name) {
    PlugInDescriptor d = *ProbeDescriptor();
    d.mId = id;
    d.mName = name;
    d.mRegistryLink = nullptr;
    return d;
}

// Register returns the descriptor that holds the id afterwards, which is how a caller learns that
// its own was turned away. The registry links the descriptors themselves, as the pointer
// comparisons show, so the same object may be offered twice without being counted twice.
TEST_F(PlugInModel, FirstRegistrationOfAnIdWins) {
    PlugInRegistry* r = system->GetPlugInRegistry();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(system->GetPlugInRegistry(), r);
    PlugInDescriptor a = MakeDescriptor(MakeFourCC('A', 'a', 'a', '0'), "A");
    PlugInDescriptor clash = MakeDescriptor(MakeFourCC('A', 'a', 'a', '0'), "Clash");
    PlugInDescriptor b = MakeDescriptor(MakeFourCC('B', 'b', 'b', '0'), "B");

    EXPECT_EQ(r->Register(&a), &a);
    EXPECT_EQ(r->Register(&a), &a);
    EXPECT_EQ(r->mCount, 1u);
    // The clashing descriptor is dropped: the caller gets the earlier one and the count stays at
    // 1.
    EXPECT_EQ(r->Register(&clash), &a);
    EXPECT_EQ(r->Register(&b), &b);
    EXPECT_EQ(r->mCount, 2u);
    EXPECT_EQ(r->FindById(MakeFourCC('A', 'a', 'a', '0')), &a);
    EXPECT_EQ(r->FindById(MakeFourCC('B', 'b', 'b', '0')), &b);
    EXPECT_EQ(r->FindById(MakeFourCC('Z', 'z', 'z', '0')), nullptr);
    EXPECT_EQ(a.mRegistryIndex, 0u);
    EXPECT_EQ(b.mRegistryIndex, 1u);
    // New entries go in at the head, so the list runs from newest to oldest while the indices
    // count up in order of registration.
    EXPECT_EQ(r->mHead, &b);
    EXPECT_EQ(r->mTail, &a);
}

TEST_F(PlugInModel, BuiltInsAreRegisteredInTheirOrderWithTheCodecList) {
    system->RegisterBuiltIns();
    PlugInRegistry* r = system->GetPlugInRegistry();
    ASSERT_NE(system->mCodecRegistry, nullptr);
    // The codec list exists after the call but starts out empty.
    EXPECT_EQ(system->mCodecRegistry->mCount, 0u);
    const uint32_t order[] = {MakeFourCC('D', 'a', 'c', '0'), MakeFourCC('R', 'c', 'h', '0'),
                              MakeFourCC('S', 'e', 'n', '0'), MakeFourCC('S', 'n', 'P', '1'),
                              MakeFourCC('S', 'u', 'b', '0')};
    // Starts below 0 so that an index of 0 passes the first comparison. Only rising indices are
    // asked for, so other built-ins may stand between the ones listed.
    int last = -1;
    for (uint32_t id : order) {
        PlugInDescriptor* d = r->FindById(id);
        ASSERT_NE(d, nullptr);
        EXPECT_GT(int(d->mRegistryIndex), last);
        last = d->mRegistryIndex;
    }
    EXPECT_EQ(Dac::GetDescriptor()->mId, 0x44616330u); // 'D' 'a' 'c' '0', first in the top byte
    // Registering again changes nothing.
    const uint32_t count = r->mCount;
    // Each id is already taken by its own descriptor, so the count must not move.
    system->RegisterBuiltIns();
    EXPECT_EQ(r->mCount, count);
}

// The middle frame is done by hand, commands first and mixing second, so that the parameter can be
// set between the two steps.
TEST_F(PlugInModel, ParameterSetInFrameNIsSeenFromFrameNPlusOne) {
    SourceScript script;
    TestSourceParams sp{&script};
    std::vector<float> seen;
    ProbeParams pp;
    pp.seen = &seen;
    PlugIn** instances = nullptr;
    ASSERT_NE(MakeVoice(1, {{&sp, TestSourceDescriptor(), 1}, {&pp, ProbeDescriptor(), 1}}, &instances),
              nullptr);
    Frame();
    // Frame n: its commands have run; the game sets the parameter while it mixes.
    system->Process();
    system->Lock();
    // The command is queued after this frame's commands were run, so it waits for the next frame.
    EXPECT_TRUE(instances[1]->SetParameter(0, 0.75f));
    system->Unlock();
    // The mix works on the voice list as it stands after the commands have run, hence the copy at
    // this point and not earlier.
    mix.mVoiceList = system->mVoiceList;
    mix.mVoiceCount = system->mVoiceCount;
    mix.mSampleRate = 48000.0f;
    MixVoices(context, &mix);
    Frame();
    // One value for each of the three frames: the probe still sees 0 in the middle one and 0.75 in
    // the last.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], 0.0f);
    EXPECT_EQ(seen[2], 0.75f);
    float value = 0.0f;
    EXPECT_TRUE(instances[1]->GetParameterFloat(0, &value));
    EXPECT_EQ(value, 0.75f);
}

// The probe has a single attribute, index 0, so index 1 is the first one past the end. A refusal
// must also leave the command buffer untouched, which the unchanged write offset shows.
TEST_F(PlugInModel, SetParameterBeyondTheAttributesIsRefused) {
    ProbeParams pp;
    PlugIn** instances = nullptr;
    ASSERT_NE(MakeVoice(1, {{&pp, ProbeDescriptor(), 1}}, &instances), nullptr);
    const uint32_t used = system->mCommandWriteOffset;
    system->Lock();
    EXPECT_FALSE(instances[0]->SetParameter(1, 2.0f));
    system->Unlock();
    EXPECT_EQ(system->mCommandWriteOffset, used);
    float value;
    EXPECT_FALSE(instances[0]->GetParameterFloat(1, &value));
}

// The voice keeps a running sum: replacing the tail of 100 by 50 takes it from 400 to 400 - 100 +
// 50 = 350, without touching the other plug-in's 300.
TEST_F(PlugInModel, VoiceTailIsTheSumOfItsPlugInsTails) {
    ProbeParams a, b;
    a.tail = 100.0f;
    b.tail = 300.0f;
    PlugIn** instances = nullptr;
    Voice* v = MakeVoice(1, {{&a, ProbeDescriptor(), 1}, {&b, ProbeDescriptor(), 1}}, &instances);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mTailLength, 400.0f);
    instances[0]->SetTailLength(50.0f);
    EXPECT_EQ(v->mTailLength, 350.0f);
    EXPECT_EQ(instances[0]->mTailLength, 50.0f);
}

TEST_F(PlugInModel, InstancesGetTheirHeadFromTheVoice) {
    SourceScript script;
    TestSourceParams sp{&script};
    ProbeParams pp;
    PlugIn** instances = nullptr;
    Voice* v = MakeVoice(7, {{&sp, TestSourceDescriptor(), 2}, {&pp, ProbeDescriptor(), 6}}, &instances);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mLastSourceIndex, 0u);
    // The source comes first in the chain and has no inputs; after it, each plug-in's input count
    // is the output count of the one before, here 2.
    EXPECT_EQ(instances[0]->GetInputChannels(), 0u);
    EXPECT_EQ(instances[0]->GetOutputChannels(), 2u);
    EXPECT_EQ(instances[1]->GetInputChannels(), 2u);
    EXPECT_EQ(instances[1]->GetOutputChannels(), 6u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(instances[i]->mVoice, v);
        EXPECT_EQ(instances[i]->mSystem, system);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(instances[i]) % 16u, 0u);
    }
}

// Sizes are rounded up to a multiple of 128 bytes, so 100 takes 128 and 300 takes 384. Blocks are
// cut from the top downwards, which puts the second one 128 + 384 = 512 bytes below the start.
TEST(FrameScratch, NestsLikeAStackAndStopsOnOverrun) {
    FrameScratch::Attach(nullptr);
    FrameState* s = FrameScratch::State();
    EXPECT_EQ(uint32_t(s->mRegionTop - s->mRegionBase), FrameScratch::kRegionBytes);
    uint8_t* top = s->mCurrentTop;
    FrameScratchMark outer, inner;
    FrameScratch::Mark(&outer);
    EXPECT_EQ(FrameScratch::Alloc(&outer, 100), 128u);
    EXPECT_EQ(outer.mBlock, top - 128);
    FrameScratch::Mark(&inner);
    EXPECT_EQ(FrameScratch::Alloc(&inner, 300), 384u);
    EXPECT_EQ(inner.mBlock, top - 512);
    // The inner mark goes first; releasing both brings the top back to where it began.
    FrameScratch::Release(&inner);
    FrameScratch::Release(&outer);
    EXPECT_EQ(s->mCurrentTop, top);

    FrameScratchMark all;
    FrameScratch::Mark(&all);
    // A request for exactly the whole region still fits; only going beyond it is an overrun.
    EXPECT_EQ(FrameScratch::Alloc(&all, FrameScratch::kRegionBytes), FrameScratch::kRegionBytes);
    FrameScratch::Release(&all);
    // Runs in a child process, since an overrun ends the program instead of returning an error.
    // After rounding, the two requests come to 20096 + 4096 = 24192 bytes.
    EXPECT_EXIT(
        {
            FrameScratchMark m;
            FrameScratch::Alloc(&m, 20000);
            FrameScratch::Alloc(&m, 4000);
        },
        ::testing::ExitedWithCode(3), "frame scratch");
}

} // namespace
