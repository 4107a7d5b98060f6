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
#include "physics/shapes/CollisionShape.h"
#include "platform/fs/tests/TempFolder.h"
#include "platform/sys/Time.h"
#include "world/WorldConn.h"
#include "world/WorldStartup.h"
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionMgr.h"
#include "world/props/PropModels.h"
#include "world/props/Props.h"
#include "world/props/WorldInstall.h"
#include "world/streaming/SceneryDrawing.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/TrackStreamingStartup.h"
#include "world/streaming/WorldMarkers.h"
#include "world/writers/SampleTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using TrackWriters::SampleCircuit;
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

// The circuit closes on itself (place and heading), is about 1.5 km round,
// turns once round, and keeps its road inside the collision grid with room
// to spare.
TEST(SampleCircuitShape, IsAClosedLoopInsideTheGrid) {
    const float length = SampleCircuit::Length();
    EXPECT_GT(length, 1400.0f);
    EXPECT_LT(length, 1600.0f);
    const SampleCircuit::Station start = SampleCircuit::At(0.0f), end = SampleCircuit::At(length - 0.01f);
    EXPECT_NEAR(end.point.x, start.point.x, 0.05f);
    EXPECT_NEAR(end.point.z, start.point.z, 0.05f);
    EXPECT_NEAR(end.heading.z, 1.0f, 1e-3f);
    // No jump along the line, and the heading turns by one turn in all.
    float turned = 0.0f;
    SampleCircuit::Station previous = start;
    for (float d = 1.0f; d <= length; d += 1.0f) {
        const SampleCircuit::Station at = SampleCircuit::At(d);
        const float step = std::hypot(at.point.x - previous.point.x, at.point.z - previous.point.z);
        ASSERT_NEAR(step, 1.0f, 0.02f) << d;
        turned += std::asin(
            std::clamp(previous.heading.z * at.heading.x - previous.heading.x * at.heading.z, -1.0f, 1.0f));
        previous = at;
    }
    EXPECT_NEAR(turned, 6.2831853f, 0.01f);
    float minX, minZ, maxX, maxZ;
    SampleCircuit::Bounds(minX, minZ, maxX, maxZ);
    const float margin = SampleCircuit::kRoadHalfWidth + 50.0f;
    EXPECT_GT(minX - margin, SampleTrack::kGridMinX);
    EXPECT_GT(minZ - margin, SampleTrack::kGridMinZ);
    EXPECT_LT(maxX + margin, SampleTrack::kGridMinX + SampleTrack::kGridSize);
    EXPECT_LT(maxZ + margin, SampleTrack::kGridMinZ + SampleTrack::kGridSize);
    EXPECT_NEAR(SampleCircuit::Locate(end.point.x, end.point.z), 0.0f, 1.0f);
}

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
    // The spectators stand off the road, on the ground, facing it.
    const uint32_t crowd = StringHash(SampleTrack::kCrowdMarker);
    ASSERT_EQ(CountMarkers(0, crowd), 2 * SampleTrack::kCrowdPerRow);
    for (int i = 0; i < CountMarkers(0, crowd); ++i) {
        const WorldMarker* m = FindMarker(0, crowd, i);
        const float x = -m->position[1], z = m->position[0];
        const float d = SampleCircuit::Locate(x, z);
        const SampleCircuit::Station at = SampleCircuit::At(d);
        const float across = std::hypot(x - at.point.x, z - at.point.z);
        EXPECT_GT(across, SampleCircuit::kRoadHalfWidth + 4.0f) << i;
        EXPECT_EQ(m->Heading(), SampleTrack::kCrowdHeading);
        float height = -1.0f;
        EXPECT_TRUE(FindWorldHeight(Vector3{x, 5.0f, z}, height, nullptr));
        EXPECT_NEAR(height, m->position[2], 0.05f) << i;
    }
    ASSERT_NE(WCollisionAssets::Get(), nullptr);
    EXPECT_EQ(WCollisionAssets::Get()->GetOwnTriggers().size(), 1u) << "the wet patch";
    EXPECT_TRUE(IsPrecullerCellMarked(340.0f, 0.0f));
    EXPECT_NE(WorldConn::GetServer(), nullptr);
    // The ground stands under the whole circuit and its grid (the ground's
    // squares each hold their points within reach of their centre), at the
    // ground's height: flat, but over the crest (its 5 m quads follow the
    // crest's curve to a few centimetres).
    int missing = 0;
    for (float d = 0.0f; d < SampleCircuit::Length(); d += 5.0f) {
        const SampleCircuit::Station at = SampleCircuit::At(d);
        for (float side : {-SampleCircuit::kRoadHalfWidth, 0.0f, SampleCircuit::kRoadHalfWidth}) {
            float height = -1.0f;
            const Vector3 p{at.point.x + side * at.heading.z, 5.0f, at.point.z - side * at.heading.x};
            if (!FindWorldHeight(p, height, nullptr) ||
                std::fabs(height - SampleTrack::GroundHeight(p.x, p.z)) > 0.05f)
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0) << "points of the road without ground";
    float top = -1.0f;
    EXPECT_TRUE(FindWorldHeight(Vector3{SampleTrack::kCrestX, 5.0f, SampleTrack::kCrestZ}, top, nullptr));
    EXPECT_NEAR(top, SampleTrack::kCrestHeight, 0.01f) << "the crest's top";
    for (const Vector3& corner :
         {SampleTrack::GridOrigin(), Vector3{SampleTrack::kGridMinX + SampleTrack::kGridSize - 1.0f, 5.0f,
                                             SampleTrack::kGridMinZ + SampleTrack::kGridSize - 1.0f}}) {
        float height = -1.0f;
        EXPECT_TRUE(FindWorldHeight(Vector3{corner.x + 0.5f, 5.0f, corner.z + 0.5f}, height, nullptr));
    }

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

// The overpass over the back straight: a car's box on the road passes under
// its deck, anywhere across the road, while the pillars beside the verges
// and the deck's edges are walls a car's box runs into from any side; the
// ground under the deck is the road's, and the deck's top is ground too.
TEST_F(SampleTrackLoad, CarsPassUnderTheOverpassButNotThroughItsPillarsOrItsDeck) {
    using O = SampleTrack::Overpass;
    Write(Stream());
    Boot();
    const Vector3 centre = O::Centre();
    const SampleCircuit::Station at = SampleCircuit::At(SampleCircuit::Locate(centre.x, centre.z));
    ASSERT_NEAR(std::fabs(at.heading.z), 1.0f, 1e-3f) << "the back straight runs along z";

    WCollider* collider = WCollider::Create(0, 1, WCollider::kAllKinds, 0);
    const WCollisionMgr mgr(0);
    // Whether a car's box (4.4 m long, 1.8 m wide, 1.4 m high, heading along
    // z) at (x, y, z) off the overpass's middle touches a wall.
    auto hitsWall = [&](float x, float y, float z) {
        const Vector3 p{centre.x + x, y, centre.z + z};
        collider->Update(p, 3.0f, false);
        CollisionShape car(Matrix4Identity(), p, Vector3{0.9f, 0.7f, 2.2f}, CollisionShape::kBox,
                           Vector3{0.0f, 0.0f, 0.0f});
        return mgr.CollideBarriers(car, collider->GetBarriers(), nullptr, nullptr, false);
    };
    const struct {
        const char* what;
        float x, y, z;
        bool wall;
    } cases[] = {
        {"on the road under the deck's middle", 0.0f, 0.8f, 0.0f, false},
        {"on the road under the deck's edge", 0.0f, 0.8f, O::kDeckHalfLength, false},
        {"on the road's edge under the deck", SampleCircuit::kRoadHalfWidth - 1.0f, 0.8f, 0.0f, false},
        {"nosing into a pillar along the verge", O::kPillarAcross, 0.8f, -O::kPillarHalf - 2.0f, true},
        {"backing into a pillar along the verge", -O::kPillarAcross, 0.8f, O::kPillarHalf + 2.0f, true},
        {"sideways into a pillar from the road", O::kPillarAcross - O::kPillarHalf - 0.8f, 0.8f, 0.0f, true},
        {"beside the pillar, clear of it", O::kPillarAcross - O::kPillarHalf - 1.2f, 0.8f, 0.0f, false},
        {"level with the deck, into its edge", 0.0f, O::kDeckLow + 0.5f, O::kDeckHalfLength + 2.0f, true},
        {"on the deck's top", 0.0f, O::kDeckHigh + 0.75f, 0.0f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hitsWall(c.x, c.y, c.z), c.wall) << c.what;

    // Under the deck a car's wheels find the road, through the car's
    // collider as through the world's height query; from above the deck
    // the ground is the deck's top.
    const Vector3 wheel{centre.x + 3.0f, 0.3f, centre.z + 1.0f};
    collider->Update(wheel, 3.0f, false);
    WCollisionTri tri(0.025f);
    tri.FindUnderPointWithCollider(collider, wheel, false);
    ASSERT_TRUE(tri.IsValid());
    EXPECT_NEAR(tri.GetHeightAt(wheel), 0.0f, 0.01f) << "a wheel on the road under the deck";
    WCollider::Release(collider);
    float height = -1.0f;
    EXPECT_TRUE(FindWorldHeight(Vector3{centre.x, 1.0f, centre.z}, height, nullptr));
    EXPECT_NEAR(height, 0.0f, 0.01f) << "the road under the deck";
    EXPECT_TRUE(FindWorldHeight(Vector3{centre.x + 5.0f, O::kDeckHigh + 1.0f, centre.z}, height, nullptr));
    EXPECT_NEAR(height, O::kDeckHigh, 0.01f) << "the deck's top";
}

// The sign's post is the track's static collision box: made at track load
// (the first: id 0x8000) and found through its cell by a collider near it.
TEST_F(SampleTrackLoad, TheSignsPostIsAStaticCollisionBoxOfTheTrack) {
    using S = SampleTrack::Sign;
    Write(Stream());
    Boot();
    const Vector3 post{-S::kRenderY, 0.0f, S::kRenderX}; // simulation axes
    WCollider* collider = WCollider::Create(0, 1, WCollider::kAllKinds, 0);
    collider->Update(Vector3{post.x, 0.8f, post.z - 2.5f}, 3.0f, false);
    ASSERT_EQ(collider->GetObjects().size(), 1u);
    const WCollisionObject& box = *collider->GetObjects()[0];
    EXPECT_EQ(box.id, 0x8000u);
    const Vector3 centre = box.Centre();
    EXPECT_NEAR(centre.x, post.x, 1e-4f);
    EXPECT_NEAR(centre.y, 0.5f * S::kPostHeight, 1e-4f);
    EXPECT_NEAR(centre.z, post.z, 1e-4f);
    EXPECT_NEAR(box.half[0], S::kPostHalf, 1e-4f);
    EXPECT_NEAR(box.half[1], 0.5f * S::kPostHeight, 1e-4f);
    collider->Update(Vector3{post.x, 0.8f, post.z - 40.0f}, 3.0f, false);
    EXPECT_TRUE(collider->GetObjects().empty()) << "nothing near the start";
    WCollider::Release(collider);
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
