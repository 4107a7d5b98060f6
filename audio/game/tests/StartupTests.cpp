// Start-up of the sound system: pools, the audio core, the master voice and
// the reverb network, built with stand-ins for the plug-ins not in this
// build; and the same entry points with audio disabled.
#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/codecs/legacy/TamselConfig.h"
#include "audio/codecs/legacy/TamselDecode.h"
#include "audio/codecs/legacy/TamselService.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/engine/modules/writers/UlmaModuleWriter.h"
#include "audio/engine/plugins/Route.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/game/NISRevManager.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/StateManagers.h"
#include "audio/game/SubMixMgr.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/splicer/SpliceManager.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "render/handoff/RenderOptions.h"

#include <algorithm>
#include <map>

namespace sound_test {
namespace {

using namespace xj::audio::core;
using namespace GamePlugInIds;

// Puts the top byte first, so 0x546D5330 reads "TmS0". Failed comparisons then print four letters
// instead of a number.
std::string IdText(uint32_t id) {
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// Needs Start() with audio enabled: with audio disabled mWrapper stays null, so that test looks at
// the pointer itself and does not call this.
XJAudioCoreWrapper& Wrapper() {
    return *QZXSound::Get()->mWrapper;
}

// Holds render option 31 for a test.
class AudioDetail {
public:
    // The old value is read in the initialiser, before the body overwrites it.
    explicit AudioDetail(int value) : mPrevious(RenderPlatform::GetOption(31)) {
        RenderPlatform::SetOption(31, value);
    }
    // Runs on each way out of the scope, so a failed ASSERT that leaves the test early still
    // restores the option for the tests that follow.
    ~AudioDetail() { RenderPlatform::SetOption(31, mPrevious); }

private:
    int mPrevious;
};

using StartupTest = SoundSystemTest;

TEST_F(StartupTest, PoolsNestAndTheCoreRunsOnTheInnerOne) {
    Start();
    ASSERT_TRUE(IsAudioEnabled());
    MemoryPool* audio = GetMemoryPool(AudioPoolNumber);
    ASSERT_NE(audio, nullptr);
    EXPECT_STREQ(audio->GetName(), "Audio Memory Pool");
    EXPECT_EQ(audio->RangeSize(), uint32_t(kAudioPoolSize));
    MemoryPool* core = GetMemoryPool(TheVODUCoreAllocator.PoolNumber);
    // 0 is what the allocator holds when no core pool was made, as the test with audio disabled
    // checks.
    ASSERT_NE(TheVODUCoreAllocator.PoolNumber, 0);
    EXPECT_STREQ(core->GetName(), "Tamsel11 Memory Pool");
    EXPECT_EQ(core->RangeSize(), uint32_t(kAudioCorePoolSize));
    // One small block shows the nesting: it has to lie inside the ranges of both pools, which
    // holds only if the core's pool was cut out of the audio pool.
    void* inner = TheVODUCoreAllocator.Alloc(64, "probe", 0);
    EXPECT_TRUE(core->Contains(inner));
    EXPECT_TRUE(audio->Contains(inner));
    TheVODUCoreAllocator.Free(inner, 64);
    // The core's pool is one block of the audio pool, so at most the difference of the two sizes
    // can still be free in one piece. Other allocations make it smaller, hence an upper bound and
    // not an equality.
    EXPECT_LE(GetPoolLargestFree(AudioPoolNumber), kAudioPoolSize - kAudioCorePoolSize);

    System* system = GetAudioSystem();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(Wrapper().mCore, system);
    EXPECT_EQ(system->GetAllocator(), &TheVODUCoreAllocator);
    EXPECT_EQ(system->mCpuBudget, 100.0f);
    EXPECT_EQ(system->mLockCallback, Vrisk::LockMutex); // the core and the runtime share one lock

    // The managers sit in their slots with their indices; slot 4 stays empty.
    for (int slot = 0; slot < 8; ++slot) {
        CSTATEMGR_Base* m = QZXSound::Get()->mManagers[slot];
        if (slot == 4) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr) << slot;
        EXPECT_EQ(m->mIndex, uint32_t(slot));
    }
    // The engine-rev manager is made and live.
    ASSERT_NE(NIS_RevManager::Get(), nullptr);
    EXPECT_EQ(QZXSound::Get()->mRevManager, NIS_RevManager::Get());
    // The splice manager with its 20 pooled mono voices and no stereo ones.
    ASSERT_NE(TheSpliceManager(), nullptr);
    EXPECT_EQ(TheSpliceManager()->FreeVoices(false), 20);
    EXPECT_EQ(TheSpliceManager()->FreeVoices(true), 0);
    // The mixer's master, for the eight manager slots.
    ASSERT_NE(GetMixMaster(), nullptr);
    EXPECT_EQ(GetMixMaster()->mGroups, 8);
    EXPECT_EQ(QZXUlmaManager::Get()->mBudgetReset, -2);

    // The legacy library's set-up and start.
    TamselConfig config;
    TamselGetConfig(&config);
    EXPECT_EQ(config.bankCount, 32);
    EXPECT_EQ(config.voiceCount, 128);
    EXPECT_EQ(config.streamCount, 32);
    EXPECT_EQ(config.sseEnable, 1);
    EXPECT_EQ(config.resampleQuality, 25);
    EXPECT_NE(TamselCodecCellAt(4, 2)->create, nullptr) << "MPEG streams";
    EXPECT_NE(TamselCodecCellAt(5, 2)->create, nullptr) << "QzLayer3 streams";
    EXPECT_TRUE(TamselIsRunning());
    ASSERT_NE(TamselServiceVoice(), nullptr);
    EXPECT_STREQ(TamselServiceVoice()->mName, "Tamsel Service");
    // The bridge plug-in mixes legacy channel k into the block of voice output
    // channel 1, 2, 4, 3, 0, 5; its timer is registered.
    auto* bridge = static_cast<TamselServicePlugIn*>(TamselServiceVoice()->GetInstance(0));
    EXPECT_EQ(bridge->mbTimerAdded, 1);
    // The index is the legacy channel and the value is the block it mixes into. Blocks are 256
    // elements long, so legacy channel 2 starts at 256 * 4 = 1024 elements past mpMixBufStart, and
    // channel 4 at the very start.
    const int expected[6] = {1, 2, 4, 3, 0, 5};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(bridge->mpChannelBuf[k], bridge->mpMixBufStart + 256 * expected[k]) << k;
}

TEST_F(StartupTest, GamePlugInsAreRegisteredAfterTheBuiltInsInOrder) {
    Start();
    PlugInRegistry* registry = GetAudioSystem()->GetPlugInRegistry();
    std::vector<PlugInDescriptor*> all;
    for (PlugInDescriptor* d = registry->mHead; d != nullptr; d = d->mRegistryLink)
        all.push_back(d);
    // The order of the linked list is not relied on; mRegistryIndex gives the order of
    // registration, and the checks below need that order.
    std::sort(all.begin(), all.end(),
              [](PlugInDescriptor* a, PlugInDescriptor* b) { return a->mRegistryIndex < b->mRegistryIndex; });
    // Whichever of them the core registers itself come earlier; the rest
    // follow in the wrapper's order, then the legacy bridge's, then the
    // reverbs'.
    const uint32_t gameOrder[] = {kHarvelPlayer,        kPeakingIir2,  kPan2D, kLowPassButterworth,
                                  kHighPassButterworth, kReverbModel1, kDelay, kHighPassIir2,
                                  kLowPassIir2,         kRoute,        kGain};
    std::vector<std::string> expected;
    std::vector<std::string> seen;
    // Starts at the past-the-end index as a mark for "not found". The ASSERT after the search
    // catches it before the index is used to split the list.
    size_t firstGame = all.size();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]->mId == kHarvelPlayer) firstGame = i;
    ASSERT_LT(firstGame, all.size());
    // Takes everything from the first game plug-in to the end, so an additional registration, a
    // missing one or two swapped ones make the lists differ.
    for (size_t i = firstGame; i < all.size(); ++i)
        seen.push_back(IdText(all[i]->mId));
    for (uint32_t id : gameOrder) {
        // Looks only at the plug-ins registered ahead of the game's first one. An id found there
        // was already registered by the core and does not appear a second time.
        const bool builtIn = std::any_of(all.begin(), all.begin() + firstGame,
                                         [id](PlugInDescriptor* d) { return d->mId == id; });
        // A built-in id is dropped from the expected list, but its place in the order still
        // counts: the bridge's entry below is added after kHighPassButterworth whether or not that
        // one was built in.
        if (!builtIn) expected.push_back(IdText(id));
        // The legacy library's bridge registers itself when its service
        // starts, before the reverbs are set up.
        if (id == kHighPassButterworth) expected.push_back("TmS0");
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Wrapper().mHarvelDescriptor, registry->FindById(kHarvelPlayer));
    EXPECT_EQ(Wrapper().mSndPlayerDescriptor, registry->FindById(kSndPlayer1));
    EXPECT_EQ(Wrapper().mSendDescriptor, registry->FindById(kSend));
}

TEST_F(StartupTest, MasterVoiceAndDacFollowTheAudioDetail) {
    // Each case is a whole start and reset of the sound system, because the detail has to be in
    // place before Start() for the wrapper to pick it up.
    struct Case {
        int detail;
        bool sixChannels;
        float rate;
    } cases[] = {{1, true, 48000.0f}, {0, false, 22050.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        AudioDetail detail(c.detail);
        // Bit n of the mask stands for n channels: stereo alone is 4, stereo with six channels is
        // 4 + 64 = 68.
        sinkConfig.channelCounts = c.sixChannels ? ((1u << 2) | (1u << 6)) : (1u << 2);
        Start();
        XJAudioCoreWrapper& w = Wrapper();
        ASSERT_NE(w.mMasterVoice, nullptr);
        EXPECT_STREQ(w.mMasterVoice->mName, "VODU Mastering Voice");
        EXPECT_EQ(w.mMasterVoice->mPriority, 255);
        ASSERT_EQ(w.mMasterVoice->mPlugInCount, 2);
        PlugIn* subMix = w.mMasterVoice->GetInstance(0);
        EXPECT_EQ(subMix->mDescriptor->mId, kSubMix);
        // The master mixes six channels in both cases, even where the sink offers only stereo.
        EXPECT_EQ(subMix->GetOutputChannels(), 6);
        EXPECT_STREQ(static_cast<SubMix*>(subMix)->GetName(), "Master");
        EXPECT_EQ(w.mMasterVoice->GetInstance(1)->mDescriptor->mId, kDac);
        // The Dac ends the chain, so it has no output channels to pass on.
        EXPECT_EQ(w.mMasterVoice->GetInstance(1)->GetOutputChannels(), 0);
        EXPECT_EQ(GetAudioSystem()->GetMasterSubMix(), subMix);
        EXPECT_EQ(w.mDac, w.mMasterVoice->GetInstance(1));
        EXPECT_EQ(w.mAudioDetail, c.detail);
        // The 5.1 flag only records the Dac's answer.
        EXPECT_EQ(w.m51Supported, c.sixChannels ? 1 : 0);

        WaitForAudioFrames(3);
        auto* dac = static_cast<Dac*>(w.mDac);
        {
            // The inner scope drops the lock before ResetAudioForTesting runs; without the braces
            // it would be released only at the end of the loop body, after the reset.
            AudioCoreLock lock(GetAudioSystem());
            EXPECT_EQ(dac->mAttributes[ATTRIBUTE_GETSAMPLERATE].mFloat, c.rate);
            // Stereo is expected in both cases: a sink that can take six channels sets the 5.1
            // flag but does not change the Dac's mode or the two channels of the sink's format.
            // Only the sample rate follows the detail.
            EXPECT_EQ(dac->mAttributes[ATTRIBUTE_GETMODE].mFloat, float(MODE_STEREO));
        }
        EXPECT_TRUE(Dac::IsStarted());
        EXPECT_EQ(sink->CurrentFormat().samplesPerSecond, uint32_t(c.rate));
        EXPECT_EQ(sink->CurrentFormat().channels, 2);
        ResetAudioForTesting();
    }
}

// The network as the tables give it: voice name, SubMix name, priority and
// each plug-in with its output channel count.
struct ExpectedVoice {
    const char* name;
    const char* subMix;
    int priority;
    // Listed in instance order, so the position here is the index passed to At() and used as the
    // plug-in number in the connection checks.
    std::vector<std::pair<uint32_t, int>> plugIns;
};

// The signal stays mono until kPan2D spreads it over six channels. The Send at index 4 taps it
// before the pan and feeds the reverb model; the one at index 6 takes the panned signal to the
// master. This vector must be defined before the table below, which copies it during static
// initialisation.
const std::vector<std::pair<uint32_t, int>> kPosDelay = {
    {kSubMix, 1}, {kDelay, 1}, {kHighPassIir2, 1}, {kLowPassIir2, 1}, {kSend, 1}, {kPan2D, 6}, {kSend, 6}};
// Differs from kPosDelay only at index 4, where a gain replaces the Send, so a world chain has a
// single way out: index 6, to the master. It too must be defined before the table that copies it.
const std::vector<std::pair<uint32_t, int>> kChain = {
    {kSubMix, 1}, {kDelay, 1}, {kHighPassIir2, 1}, {kLowPassIir2, 1}, {kGain, 1}, {kPan2D, 6}, {kSend, 6}};
// Compared index by index with the voices of mPosVerb, so the rows must keep the order of the
// voice indices (kSpeechVerb, kMusicVerb, kPosDelay0 and so on) and there must be a row for each
// index below kPosVoiceCount.
const ExpectedVoice kExpectedPos[] = {
    {"voduPosVerb::mpSpeechVerbSubVoice",
     "SpeechVerbSubMix",
     200,
     {{kSubMix, 1}, {kPeakingIir2, 1}, {kSend, 1}, {kSend, 1}, {kSend, 1}, {kSend, 1}, {kSend, 1}}},
    {"voduPosVerb::mpMusicVerbSubVoice",
     "MusicVerbSubMix",
     201,
     {{kSubMix, 1},
      {kGain, 1},
      {kPeakingIir2, 1},
      {kSend, 1},
      {kSend, 1},
      {kSend, 1},
      {kSend, 1},
      {kSend, 1}}},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_0]", "PosDelaySubMix", 202, kPosDelay},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_1]", "PosDelaySubMix", 202, kPosDelay},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_2]", "PosDelaySubMix", 202, kPosDelay},
    {"voduPosVerb::mpDelayPosSubVoice[POSDELAY_3]", "PosDelaySubMix", 202, kPosDelay},
    {"Reverb Model 1 Sub", "rvrbmodel1", 203, {{kSubMix, 1}, {kReverbModel1, 2}, {kRoute, 2}, {kRoute, 2}}},
    {"voduPosVerb::mpReverbDelayVoice Left",
     "rvrbdelaysub",
     204,
     {{kSubMix, 1}, {kSend, 1}, {kGain, 1}, {kDelay, 1}, {kSend, 1}}},
    {"voduPosVerb::mpReverbDelayVoice Right",
     "rvrbdelaysub",
     204,
     {{kSubMix, 1}, {kSend, 1}, {kGain, 1}, {kDelay, 1}, {kSend, 1}}},
    {"voduPosVerb::mpReverbFilterVoice Left",
     "rvrbdelayfiltsub",
     205,
     {{kSubMix, 1}, {kHighPassIir2, 1}, {kLowPassIir2, 1}, {kGain, 1}, {kPan2D, 6}, {kSend, 6}}},
    {"voduPosVerb::mpReverbFilterVoice Right",
     "rvrbdelayfiltsub",
     205,
     {{kSubMix, 1}, {kHighPassIir2, 1}, {kLowPassIir2, 1}, {kGain, 1}, {kPan2D, 6}, {kSend, 6}}},
};
// Rows follow the voice indices of mWorldVerb: the verb, then the left and right chains. The
// newline at the end of the chain names is part of the name and is compared with it.
const ExpectedVoice kExpectedWorld[] = {
    {"voduWorldVerb::mpWorldVerbSubMix",
     "WorldReverbSubMix",
     210,
     {{kSubMix, 1},
      {kPeakingIir2, 1},
      {kSend, 1},
      {kSend, 1},
      {kSend, 1},
      {kReverbModel1, 2},
      {kGain, 2},
      {kRoute, 2},
      {kRoute, 2}}},
    {"World Reverb Left Chain\n", "SplitDelaySubMix", 212, kChain},
    {"World Reverb Right Chain\n", "SplitDelaySubMix", 212, kChain},
};

// An ASSERT in here leaves only this helper, so one bad voice does not stop the checks of the
// next. The two ASSERTs guard what follows: an unbuilt voice has no plug-ins to read, and a wrong
// count would let the loop run past the last instance.
void ExpectVoice(const VoduVoice& v, const ExpectedVoice& e) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(v.IsBuilt());
    EXPECT_STREQ(v.voice->mName, e.name);
    EXPECT_EQ(v.voice->mPriority, e.priority);
    ASSERT_EQ(v.voice->mPlugInCount, e.plugIns.size());
    for (size_t i = 0; i < e.plugIns.size(); ++i) {
        EXPECT_EQ(IdText(v.At(int(i))->mDescriptor->mId), IdText(e.plugIns[i].first)) << i;
        EXPECT_EQ(v.At(int(i))->GetOutputChannels(), e.plugIns[i].second) << i;
    }
    // The cast relies on instance 0 being a SubMix, which each row of both tables begins with.
    EXPECT_STREQ(static_cast<SubMix*>(v.At(0))->GetName(), e.subMix);
}

// Accepts only a Send or a Route: whatever is not a Send is cast to Route. The result is null
// while the plug-in is not connected.
SubMix* TargetOf(PlugIn* p) {
    if (p->mDescriptor->mId == kSend) return static_cast<Send*>(p)->mConnection.mTarget;
    return static_cast<Route*>(p)->mConnection.mTarget;
}

TEST_F(StartupTest, ReverbNetworkIsBuiltAndConnectedAsTabled) {
    Start();
    voduSubMixMgr* mgr = Wrapper().mSubMixMgr;
    ASSERT_NE(mgr, nullptr);
    const VoduVoice* pos = mgr->mPosVerb->mVoices;
    const VoduVoice* world = mgr->mWorldVerb->mVoices;
    for (int i = 0; i < kPosVoiceCount; ++i)
        ExpectVoice(pos[i], kExpectedPos[i]);
    for (int i = 0; i < kWorldVoiceCount; ++i)
        ExpectVoice(world[i], kExpectedWorld[i]);

    // Published inputs.
    EXPECT_EQ(Wrapper().mSpeechVerbInput, pos[kSpeechVerb].At(0));
    EXPECT_EQ(Wrapper().mMusicVerbInput, pos[kMusicVerb].At(0));
    EXPECT_EQ(Wrapper().mWorldVerbInput, world[kWorldVerb].At(0));
    EXPECT_EQ(UlmaGetReverbDestination(), world[kWorldVerb].At(0));

    // Connections are made on the audio thread.
    WaitForAudioFrames(3);
    AudioCoreLock lock(GetAudioSystem());
    auto subMixOf = [](const VoduVoice& v) { return static_cast<SubMix*>(v.At(0)); };
    auto* master = static_cast<SubMix*>(Wrapper().mMasterInstances[0]);
    // One expected connection: the instance index of a Send or Route within a voice and the SubMix
    // it should feed, or null for one that stays unconnected.
    struct Link {
        const VoduVoice* from;
        int plugIn;
        SubMix* to;
    };
    // Plug-in numbers follow the tables above. The reverb model voice, for example, holds its
    // SubMix at 0 and the model at 1, so its two Routes are 2 and 3.
    std::vector<Link> links = {
        {&pos[kSpeechVerb], 2, subMixOf(pos[kReverbModel])},
        {&pos[kMusicVerb], 3, nullptr}, // not connected here
        {&pos[kReverbModel], 2, subMixOf(pos[kReverbDelayLeft])},
        {&pos[kReverbModel], 3, subMixOf(pos[kReverbDelayRight])},
        {&world[kWorldVerb], 7, subMixOf(world[kWorldLeftChain])},
        {&world[kWorldVerb], 8, subMixOf(world[kWorldRightChain])},
        {&world[kWorldVerb], 2, subMixOf(pos[kReverbModel])},
        {&world[kWorldVerb], 3, subMixOf(world[kWorldLeftChain])},
        {&world[kWorldVerb], 4, subMixOf(world[kWorldRightChain])},
        {&world[kWorldLeftChain], 6, master},
        {&world[kWorldRightChain], 6, master},
    };
    // The music verb has a gain at index 1 that the speech verb lacks, so its Sends sit one place
    // higher. For d = 2, speech Send 5 and music Send 6 both feed position delay 2. This relies on
    // the four delay voices having consecutive indices.
    for (int d = 0; d < 4; ++d) {
        links.push_back({&pos[kSpeechVerb], 3 + d, subMixOf(pos[kPosDelay0 + d])});
        links.push_back({&pos[kMusicVerb], 4 + d, subMixOf(pos[kPosDelay0 + d])});
        links.push_back({&pos[kPosDelay0 + d], 4, subMixOf(pos[kReverbModel])});
        links.push_back({&pos[kPosDelay0 + d], 6, master});
    }
    // Both Sends of a delay voice go to the filter voice of the same side: index 1 ahead of the
    // gain and delay, index 4 behind them. Adding side needs each right voice to follow its left
    // one directly.
    for (int side = 0; side < 2; ++side) {
        links.push_back({&pos[kReverbDelayLeft + side], 1, subMixOf(pos[kReverbFilterLeft + side])});
        links.push_back({&pos[kReverbDelayLeft + side], 4, subMixOf(pos[kReverbFilterLeft + side])});
        links.push_back({&pos[kReverbFilterLeft + side], 5, master});
    }
    for (const Link& l : links)
        EXPECT_EQ(TargetOf(l.from->At(l.plugIn)), l.to) << l.from->voice->mName << " plug-in " << l.plugIn;
    // The routes take one channel each: the left from channel 0, the right from 1.
    EXPECT_EQ(static_cast<Route*>(pos[kReverbModel].At(2))->mSourceChannel, 0);
    EXPECT_EQ(static_cast<Route*>(pos[kReverbModel].At(3))->mSourceChannel, 1);
    EXPECT_EQ(static_cast<Route*>(world[kWorldVerb].At(8))->mSourceChannel, 1);

    // Both reverb models: space size 80 m, and the reverb time of 0.01 s
    // raised by the plug-in to its shortest, 0.366 s.
    for (PlugIn* model : {pos[kReverbModel].At(1), world[kWorldVerb].At(5)}) {
        float size = 0.0f;
        float time = 0.0f;
        // Parameter 1 is the space size and parameter 0 the reverb time.
        ASSERT_TRUE(model->GetParameterFloat(1, &size));
        ASSERT_TRUE(model->GetParameterFloat(0, &time));
        EXPECT_EQ(size, 80.0f);
        EXPECT_EQ(time, 0.366f);
    }
}

TEST_F(StartupTest, ModulesRunFromTheLibrarysServiceListWhileAnyIsLoaded) {
    Start();
    UlmaWriterClass c;
    c.className = {"Nothing", 1};
    UlmaWriterImage image = WriteUlmaModule({c}, 1);
    // The 16 spare bytes leave room to round the start up to a multiple of 16, which skips at most
    // 15. A block at 0x1008 gives (0x1008 + 15) & ~15 = 0x1010. The vector holds the module's
    // memory, so it must outlive the unload.
    std::vector<uint8_t> block(image.bytes.size() + 16);
    // Static so that the allocation callback below can reach it without a capture.
    static uint8_t* target;
    target = reinterpret_cast<uint8_t*>((uintptr_t(block.data()) + 15) & ~uintptr_t(15));
    const int32_t id = UlmaLoadModule(image.bytes.data(), uint32_t(image.bytes.size()), nullptr, 0,
                                      [](void*, uint32_t, uint32_t) -> void* { return target; });
    ASSERT_GT(id, 0);
    TamselServiceNode* head = nullptr;
    {
        // The list belongs to the audio thread, so it is read under the lock, which is released
        // again before the test waits for frames.
        AudioCoreLock lock(GetAudioSystem());
        head = TamselServiceListHead();
    }
    ASSERT_NE(head, nullptr);
    // A return of 0 only accepts the request. Whether the module is gone is asked after the audio
    // thread has had two more frames.
    EXPECT_EQ(UlmaUnloadModule(id), 0);
    WaitForAudioFrames(2);
    EXPECT_TRUE(UlmaIsModuleUnloaded(id));
    AudioCoreLock lock(GetAudioSystem());
    // Compares addresses only and does not read through head, since that node is expected to have
    // left the list.
    for (TamselServiceNode* n = TamselServiceListHead(); n != nullptr; n = n->next)
        EXPECT_NE(n, head); // the updater left with the last module
}

TEST_F(StartupTest, LfosMoveTheirTargetsAndWrapPastThePeriod) {
    Start();
    voduSubMixMgr* mgr = Wrapper().mSubMixMgr;
    const VoduVoice* pos = mgr->mPosVerb->mVoices;
    const VoduVoice* world = mgr->mWorldVerb->mVoices;
    // Listed by LFO index: the two verbs' peaking filters, the gains of the delay and filter
    // voices, left before right, then the world verb's peaking filter as LFO 6.
    PlugIn* const targets[kLfoCount] = {pos[kSpeechVerb].At(1),       pos[kMusicVerb].At(2),
                                        pos[kReverbDelayLeft].At(3),  pos[kReverbDelayRight].At(3),
                                        pos[kReverbFilterLeft].At(4), pos[kReverbFilterRight].At(4),
                                        world[kWorldVerb].At(1)};
    const float centres[kLfoCount] = {1.0f, 1.0f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    for (int i = 0; i < kLfoCount; ++i) {
        EXPECT_EQ(mgr->mLfos[i].target, targets[i]) << i;
        EXPECT_EQ(mgr->mLfos[i].parameter, 0u);
        EXPECT_EQ(mgr->mLfos[i].period, 1.0f);
        EXPECT_EQ(mgr->mLfos[i].depth, 0.5f);
        EXPECT_EQ(mgr->mLfos[i].centre, centres[i]);
        // With the scale equal to the centre and a depth of 0.5, each LFO swings by half its
        // centre: 0.5 to 1.5 around 1, and 0.15 to 0.45 around 0.3.
        EXPECT_EQ(mgr->mLfos[i].scale, centres[i]);
    }
    ASSERT_TRUE(mgr->mTimerAdded);
    EXPECT_STREQ(mgr->mTimer.mName, "LFO Timer");

    // The timer runs on the audio thread at every core frame: each target
    // holds what its LFO last computed. The timer's parameter sets are
    // commands the same core frame runs a moment later, after dropping the
    // lock in between: look while none is pending.
    WaitForAudioFrames(4);
    {
        AudioCoreLock lock(GetAudioSystem());
        // The lock is given up while waiting, so the audio thread can run its frame, and taken
        // again before the offset is read. The loop therefore ends with the lock held, as the
        // reads below need. The limit of 1000 tries turns commands that stay pending into a
        // failure instead of a hang.
        for (int tries = 0; GetAudioSystem()->mCommandWriteOffset != 0 && tries < 1000; ++tries) {
            GetAudioSystem()->Unlock();
            WaitForAudioFrames(1);
            GetAudioSystem()->Lock();
        }
        ASSERT_EQ(GetAudioSystem()->mCommandWriteOffset, 0u) << "commands stayed pending";
        for (int i = 0; i < kLfoCount; ++i) {
            float value = 0.0f;
            ASSERT_TRUE(targets[i]->GetParameterFloat(0, &value));
            EXPECT_GT(mgr->mLfos[i].phase, 0.0f) << i;
            EXPECT_EQ(value, mgr->mLfos[i].last) << i;
        }
    }

    // Steps by hand from phase 0: a quarter, a half, then 0.6 past the
    // period (phase 0.1) and 1.25 (phase 0.35).
    AudioCoreLock lock(GetAudioSystem());
    // The lock just taken is held to the end of the test. Without it the timer could advance the
    // phases between this reset and the steps made by hand.
    for (VoduLfo& l : mgr->mLfos)
        l.phase = 0.0f;
    // With a period of 1 s the phase grows by the elapsed seconds and keeps the fraction: 0.5 +
    // 0.6 = 1.1 becomes 0.1, and 0.1 + 1.25 = 1.35 becomes 0.35. The phase runs on from one step
    // to the next, so the order of the rows matters.
    struct Step {
        float elapsed;
        float phase;
        // The value is centre + scale * depth * sin(2 pi * phase). At phase 0.1 the sine is
        // 0.5878, which gives 1 + 0.5 * 0.5878 = 1.2939 here and 0.3 + 0.15 * 0.5878 = 0.3882 for
        // the narrow ones.
        float wide;   // LFOs 0 and 1
        float narrow; // LFOs 2 to 6
    } steps[] = {{0.25f, 0.25f, 1.5f, 0.45f},
                 {0.25f, 0.5f, 1.0f, 0.3f},
                 {0.6f, 0.1f, 1.2938926f, 0.3881678f},
                 {1.25f, 0.35f, 1.4045085f, 0.4213526f}};
    for (const Step& s : steps) {
        mgr->StepLfos(s.elapsed);
        for (int i = 0; i < kLfoCount; ++i) {
            EXPECT_NEAR(mgr->mLfos[i].phase, s.phase, 1e-5f) << i;
            EXPECT_NEAR(mgr->mLfos[i].last, i < 2 ? s.wide : s.narrow, 1e-5f) << i;
        }
    }
    // A period of 0 stands at the centre (its phase would be NaN).
    VoduLfo& still = mgr->mLfos[2];
    still.period = 0.0f;
    mgr->StepLfos(0.25f);
    // The previous step left this LFO at about 0.42, so a value of exactly the centre shows that
    // the step wrote it.
    EXPECT_EQ(still.last, still.centre);
}

TEST_F(StartupTest, AVoiceWithoutAllItsPlugInsIsLeftOutAndEverythingNamingItSkipped) {
    // Has to be in place before Start(), which registers the plug-ins and builds the voices. In
    // the tables two voices use kReverbModel1: the reverb model's and the world verb's.
    customPlugIns = StandInPlugInsWithout({kReverbModel1});
    plugIns = &customPlugIns;
    Start();
    voduSubMixMgr* mgr = Wrapper().mSubMixMgr;
    const VoduVoice* pos = mgr->mPosVerb->mVoices;
    const VoduVoice* world = mgr->mWorldVerb->mVoices;
    EXPECT_FALSE(pos[kReverbModel].IsBuilt());
    // At() gives null for a voice that was not built, and this null is what the published inputs,
    // Sends and LFOs naming the voice end up with.
    EXPECT_EQ(pos[kReverbModel].At(0), nullptr);
    EXPECT_FALSE(world[kWorldVerb].IsBuilt());
    EXPECT_EQ(Wrapper().mWorldVerbInput, nullptr);
    EXPECT_EQ(UlmaGetReverbDestination(), nullptr);
    // LFO 6 drives the world verb's peaking filter. That plug-in is available, but the voice is
    // left out as a whole, so the LFO has no target.
    EXPECT_EQ(mgr->mLfos[6].target, nullptr);
    for (int i : {kSpeechVerb, kMusicVerb, kPosDelay0, kReverbDelayLeft, kReverbFilterRight})
        EXPECT_TRUE(pos[i].IsBuilt()) << i;
    EXPECT_TRUE(world[kWorldLeftChain].IsBuilt());

    // The rest runs: the speech verb's Send to the missing model stays
    // unconnected, its others are connected, and the LFOs run.
    WaitForAudioFrames(4);
    AudioCoreLock lock(GetAudioSystem());
    // With the complete network, Send 2 feeds the reverb model and Send 3 the first position
    // delay, so the pair shows one skipped connection next to one that was made.
    EXPECT_EQ(static_cast<Send*>(pos[kSpeechVerb].At(2))->mConnection.mTarget, nullptr);
    EXPECT_EQ(static_cast<Send*>(pos[kSpeechVerb].At(3))->mConnection.mTarget,
              static_cast<SubMix*>(pos[kPosDelay0].At(0)));
    // A phase that has moved shows that the timer was added and steps the LFOs although one of
    // them has no target.
    EXPECT_GT(mgr->mLfos[0].phase, 0.0f);
}

TEST_F(StartupTest, AudioDisabledKeepsASmallPoolAndEveryEntryPointReturns) {
    // Must be cleared before Start(), which chooses the pool size and whether to build the audio
    // core by it.
    AudioEnabledSwitch = 0;
    Start();
    EXPECT_FALSE(IsAudioEnabled());
    EXPECT_EQ(MusicEnabledSwitch + SpeechEnabledSwitch + NISStreamEnabledSwitch,
              3); // cleared only when found
    ASSERT_GE(AudioPoolNumber, 0);
    EXPECT_EQ(GetMemoryPool(AudioPoolNumber)->RangeSize(), uint32_t(kAudioPoolSizeDisabled));
    EXPECT_EQ(TheVODUCoreAllocator.PoolNumber, 0); // no audio-core pool
    EXPECT_EQ(GetAudioSystem(), nullptr);
    ASSERT_NE(QZXSound::Get(), nullptr);
    EXPECT_EQ(QZXSound::Get()->mWrapper, nullptr);

    bool frontEnd = false;
    bool track = false;
    // The flags are checked straight after the calls with no wait between, so both loads must run
    // their callback before they return. A loading sequence waiting for the callback would
    // otherwise never go on.
    LoadFrontEndAudio([](void* u) { *static_cast<bool*>(u) = true; }, &frontEnd);
    LoadTrackAudio([](void* u) { *static_cast<bool*>(u) = true; }, &track);
    EXPECT_TRUE(frontEnd);
    EXPECT_TRUE(track);
    // With nothing to unload, the argument comes back unchanged.
    EXPECT_EQ(UnloadTrackAudio(7), 7);
    EXPECT_TRUE(IsNISStreamReady());
    EXPECT_EQ(NotifyAudioScreenPackage(1, "DEMO_SPLASH.fng"), 0);
    StartRaceAudio();
    UnloadFrontEndAudio();
    ReloadAudioAttributes();
    ShutdownAudio();
    QZXSound::Update(0.1f);
    SetSoundPauseReason(true, 1, "EPause");
    // The pause request above leaves no reason recorded, so none has to be taken back later.
    EXPECT_EQ(TheAudioPause.reasons, 0u);
    EXPECT_EQ(QZXSound::Get()->SetOutputMode(2), 2);
    // The sum was 3 after Start() and is 0 now: the calls in between have cleared all three
    // switches.
    EXPECT_EQ(MusicEnabledSwitch + SpeechEnabledSwitch + NISStreamEnabledSwitch, 0);
    EXPECT_TRUE(Take().empty());

    // Every larger allocation goes to the main pool; only the first prints
    // the audio pool's table.
    SetConsolePrintEnabled(true);
    // Printing is switched on only around the capture, so the captured text comes from these three
    // allocations.
    testing::internal::CaptureStdout();
    void* blocks[3];
    for (void*& b : blocks)
        b = AudioAlloc(20000, "big");
    const std::string printed = testing::internal::GetCapturedStdout();
    SetConsolePrintEnabled(false);
    // Each overflow is counted, although only the first one prints.
    EXPECT_EQ(AudioOverflowCount, 3);
    // AudioFree is given blocks from outside the audio pool here, so it has to handle those of the
    // main pool as well.
    for (void* b : blocks) {
        EXPECT_FALSE(GetMemoryPool(AudioPoolNumber)->Contains(b));
        AudioFree(b);
    }
    size_t dumps = 0;
    // Counts the tables by an entry that each of them lists once. Searching on from at + 1 steps
    // past the match just found, so the loop ends when no further one is left.
    for (size_t at = printed.find("AUD:QZXSound"); at != std::string::npos;
         at = printed.find("AUD:QZXSound", at + 1))
        ++dumps;
    EXPECT_EQ(dumps, 1u);
}

} // namespace
} // namespace sound_test
