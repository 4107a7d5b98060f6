// The sample track loaded as the program loads a track: the game flow boots
// into it, the region bundle and the always-loaded section come in through
// the chunk loaders, and the world's services see its content.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "files/FileSys.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "world/WorldConn.h"
#include "world/WorldStartup.h"
#include "world/collision/WCollisionAssets.h"
#include "world/props/PropModels.h"
#include "world/props/Props.h"
#include "world/props/WorldInstall.h"
#include "world/streaming/SceneryDrawing.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/TrackStreamingStartup.h"
#include "world/streaming/WorldMarkers.h"
#include "world/writers/SampleTrack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using TrackWriters::SampleTrack;

class SampleTrackLoad : public ::testing::Test {
protected:
    void SetUp() override {
        mTrack = SampleTrack::Build();
        bSetDataFolder(mFolder.Path().c_str());
        Attrib::Test::VaultWriter w("smack");
        w.AddClass(Props::kSmackableClass, 16);
        w.AddCollection(Props::kSmackableClass, Attrib::StringToKey(SampleTrack::kConeCollection));
        mVault = std::make_unique<Attrib::Test::LoadedVault>("smack", w.Build());
        TheGameFlowManager().Reset();
        InstallTrackStreaming();
        InstallWorld();
        ASSERT_TRUE(TrackStreamer::Get().InitMemoryPool(kTrackStreamingPoolSize));
        ASSERT_TRUE(WorldWiring::PoolsStep());
        const uint32_t none = 0;
        ASSERT_TRUE(Sim::Init(UCrc32(0), Sim::Param{}, &none, 0));
    }
    void TearDown() override {
        if (TheGameFlowManager().GetState() == kGameFlowState_Racing) {
            TheGameFlowManager().QuitRace();
            TheGameFlowManager().Service();
            TheGameFlowManager().Service();
        }
        Sim::Shutdown();
        TrackStreamer::Get().Shutdown();
        WaitForFileSystemIdle();
        TheGameFlowManager().ClearHooks();
        TheGameFlowManager().Reset();
        ClearFrameHooks();
        ClearInitHooks();
        for (int h = 0; h < Sim::NUM_HOOKS; ++h)
            Sim::SetHook(Sim::Hook(h), nullptr);
        mVault.reset();
    }
    void Write(const std::string& stream) {
        mFolder.Write("TRACKS/SAMPLE.BUN",
                      std::string(reinterpret_cast<const char*>(mTrack.regionBundle.data()),
                                  mTrack.regionBundle.size()));
        mFolder.Write("TRACKS/STREAMSAMPLE.BUN", stream);
        mFolder.Write("TRACKS/PrecullerBooBooScript.hoo", mTrack.precullerScript);
    }
    // Boots into the track and lets the streamer load what it needs.
    void Boot() {
        GameFlowManager& flow = TheGameFlowManager();
        ASSERT_TRUE(flow.SetPendingTrack(SampleTrack::kName, 0));
        flow.BootIntoRace();
        for (int i = 0; i < 3; ++i)
            flow.Service();
        ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
        for (int i = 0; i < 4000; ++i) {
            ServiceResourceLoading();
            TrackStreamingWiring::FrameStep();
            if (i > 10 && TrackStreamer::Get().IsLoadingComplete() &&
                TrackStreamer::Get().GetPendingReads() == 0)
                break;
            platform::sys::SleepMs(1);
        }
    }
    std::string Stream() const {
        return std::string(reinterpret_cast<const char*>(mTrack.streamFile.data()), mTrack.streamFile.size());
    }

    SampleTrack mTrack;
    platform::fs::testing::TempFolder mFolder;
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST_F(SampleTrackLoad, BootingIntoTheTrackBringsInItsWorld) {
    Write(Stream());
    Boot();
    EXPECT_TRUE(TrackStreamingWiring::IsRegionBundleLoaded());
    EXPECT_STREQ(TrackStreamer::Get().GetFileName(1), SampleTrack::kStreamFile);
    const TrackStreamingSection* global = TrackStreamer::Get().FindSection(2600);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->state, kSectionActivated) << "the global section loads without a car";
    // Its props stand, with their trigger boxes.
    ASSERT_NE(Props::FirstChunk(), nullptr);
    EXPECT_EQ(Props::CountSceneryModels(), 2);
    EXPECT_NE(Props::Records(Props::FirstChunk())[0].prop->GetTrigger(), nullptr);
    // Its drive-by triggers, the markers, the surface zone and the preculler
    // script of the region bundle.
    InitEventPools();
    const float atCone[3] = {30.0f, -3.0f, 0.0f};
    WorldEvent** events = QueryDriveByTriggers(atCone, 2600);
    ASSERT_NE(events, nullptr);
    EXPECT_NE(events[0], nullptr);
    EXPECT_NE(FindMarkerByName("CHECKPOINT", 0), nullptr);
    ASSERT_NE(WCollisionAssets::Get(), nullptr);
    EXPECT_EQ(WCollisionAssets::Get()->GetOwnTriggers().size(), 1u) << "the wet patch";
    EXPECT_TRUE(IsPrecullerCellMarked(340.0f, 0.0f));
    EXPECT_NE(WorldConn::GetServer(), nullptr);

    // Leaving the track takes it all away.
    TheGameFlowManager().QuitRace();
    TheGameFlowManager().Service();
    TheGameFlowManager().Service();
    EXPECT_EQ(Props::FirstChunk(), nullptr);
    EXPECT_EQ(Props::CountSceneryModels(), 0);
    EXPECT_EQ(WorldConn::GetServer(), nullptr);
    EXPECT_FALSE(TrackStreamingWiring::IsRegionBundleLoaded());
    EXPECT_EQ(FindMarkerByName("CHECKPOINT", 0), nullptr);
}

TEST_F(SampleTrackLoad, ADamagedPropsChunkIsRefusedAndTheTrackRunsOn) {
    std::string stream = Stream();
    // The props chunk's record count, far past its records.
    const uint32_t id = 0x34027;
    size_t at = 0;
    for (; at + 8 <= stream.size(); at += 4)
        if (std::memcmp(stream.data() + at, &id, 4) == 0) break;
    ASSERT_LT(at + 8, stream.size());
    const size_t data = (at + 8 + 15) / 16 * 16;
    const uint16_t many = 9000;
    std::memcpy(stream.data() + data + 10, &many, 2);
    Write(stream);
    Boot();
    const TrackStreamingSection* global = TrackStreamer::Get().FindSection(2600);
    ASSERT_NE(global, nullptr);
    EXPECT_NE(global->state, kSectionActivated) << "its section is refused with it";
    EXPECT_EQ(Props::FirstChunk(), nullptr) << "the chunk was refused";
    EXPECT_EQ(Props::CountSceneryModels(), 0);
    EXPECT_TRUE(TrackStreamingWiring::IsRegionBundleLoaded());
    EXPECT_NE(FindMarkerByName("START", 0), nullptr) << "what was loaded stays";
}

} // namespace
