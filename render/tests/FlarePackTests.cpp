// Flare packs: loaded with their section's bundle, registered with the
// section, refused when damaged, and drawn while racing for the sections
// visible from the camera's section.
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderServices.h"
#include "render/frame/Flares.h"
#include "render/lighting/FlarePacks.h"
#include "render/lighting/LightFlares.h"
#include "render/resources/Views.h"
#include "render/tests/LoadedBundle.h"
#include "render/view/ViewPlatform.h"
#include "world/streaming/SectionRecords.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/writers/TrackWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace render {
namespace {

// Builds a record at (x, y, 0) that faces back along -y, towards a viewer at the origin looking
// along +y as in the drawing test. Fields not set here stay zero, and the type is narrowed to
// eight bits.
FlareRecord Flare(int type, float x, float y) {
    FlareRecord f{};
    f.position[0] = x;
    f.position[1] = y;
    f.direction[1] = -1.0f;
    f.type = int8_t(type);
    f.reflectionHeight = kFlareHeightUnknown;
    return f;
}

// Nests a header chunk and a records chunk in one pack chunk. A negative countInHeader writes the
// true number of flares; any other value goes in as given, so a test can make the header claim 2
// flares over a single record.
FileWriters::Bytes Pack(uint32_t section, const std::vector<FlareRecord>& flares, uint32_t version = 3,
                        int countInHeader = -1) {
    eFlarePackHeader h{};
    h.version = version;
    h.flareCount = uint16_t(countInHeader < 0 ? int(flares.size()) : countInHeader);
    h.section = section;
    FileWriters::Bytes header(sizeof h), records(flares.size() * sizeof(FlareRecord));
    std::memcpy(header.data(), &h, sizeof h);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!flares.empty()) std::memcpy(records.data(), flares.data(), records.size());
    FileWriters::BundleWriter w;
    w.Begin(kFlarePackChunk)
        .Chunk(kFlarePackHeaderChunk, header)
        .Chunk(kFlarePackRecordsChunk, records)
        .End();
    return w.Finish();
}

// Finds the header among the first chunk's children, or returns null. The pointer is compared by
// address with the registered pack, so use it only while the bundle lives.
eFlarePackHeader* HeaderOf(LoadedBundle& b) {
    ChunkWalker walker(b.Chunks()[0]);
    while (ChunkHeader* c = walker.Next())
        if (c->id == kFlarePackHeaderChunk) {
            uint8_t* p = nullptr;
            uint32_t n = 0;
            AlignedPayload(c, &p, &n);
            return reinterpret_cast<eFlarePackHeader*>(p);
        }
    return nullptr;
}

TEST(FlarePacks, LoadRegistersWithTheSectionAndUnloadClearsIt) {
    ASSERT_NE(FindChunkLoader(kFlarePackChunk), nullptr);
    {
        // The inner scope ends the bundle's life before the last two checks, which expect its pack
        // and section record to be gone.
        LoadedBundle b(Pack(2101, {Flare(0, 1, 50), Flare(18, -3, 60)}));
        EXPECT_EQ(b.Load(), std::vector<int>{1});
        ASSERT_EQ(FlarePackCount(), 1);
        eFlarePackHeader* h = HeaderOf(b);
        EXPECT_EQ(FirstFlarePack(), h);
        EXPECT_EQ(h->seen, 1);
        ASSERT_NE(FindSectionRecord(2101), nullptr);
        EXPECT_EQ(FindSectionRecord(2101)->flarePack, h);
        float lo[3], hi[3];
        FlarePackBox(*h, lo, hi);
        // The box spans both flares: x of 1 and -3 gives a low of -3, y of 50 and 60 a high of 60.
        EXPECT_EQ(lo[0], -3.0f);
        EXPECT_EQ(hi[1], 60.0f);
        LoadChunkWithRegisteredLoader(b.Chunks()[0]); // a second load links nothing twice
        EXPECT_EQ(FlarePackCount(), 1);
    }
    EXPECT_EQ(FlarePackCount(), 0);
    EXPECT_EQ(FindSectionRecord(2101), nullptr);
}

TEST(FlarePacks, OtherVersionsAreIgnoredAndDamagedPacksRefused) {
    struct Case {
        const char* what;
        FileWriters::Bytes bytes;
        // The loader's expected result: 1 for a pack passed over because of its version, 0 for one
        // refused. Neither may leave a pack or a section record behind.
        int answer;
    };
    FlareRecord badType = Flare(0, 0, 0);
    badType.type = 40;
    FlareRecord nan = Flare(0, NAN, 0);
    const Case cases[] = {
        {"version 2 is ignored", Pack(7, {Flare(0, 0, 0)}, 2), 1},
        {"a count past the records", Pack(7, {Flare(0, 0, 0)}, 3, 2), 0},
        {"a type outside 0-31", Pack(7, {badType}), 0},
        {"a position not finite", Pack(7, {nan}), 0},
    };
    for (const Case& c : cases) {
        LoadedBundle b(c.bytes);
        EXPECT_EQ(b.Load(), std::vector<int>{c.answer}) << c.what;
        EXPECT_EQ(FlarePackCount(), 0) << c.what;
        EXPECT_EQ(FindSectionRecord(7), nullptr) << c.what;
    }
    // A pack with 40 zero bytes as its header and no records chunk must answer 0, not the 1 that
    // version 2 gets.
    FileWriters::BundleWriter w;
    w.Begin(kFlarePackChunk).Chunk(kFlarePackHeaderChunk, FileWriters::Bytes(40, 0)).End();
    LoadedBundle shortHeader(w.Finish());
    EXPECT_EQ(shortHeader.Load(), std::vector<int>{0});
}

// A camera at the origin looking along +y, racing on a track whose section
// 101 (round the origin) sees itself and 110.
struct Cameras final : ViewCameras {
    void EyeAndForward(const void*, float eye[3], float forward[3]) override {
        for (int i = 0; i < 3; ++i)
            eye[i] = 0.0f, forward[i] = i == 1 ? 1.0f : 0.0f;
    }
    // Any non-null pointer will do, since EyeAndForward ignores the camera it is handed.
    const void* MoverCamera(const CameraMoverNode*) override { return this; }
    void DeleteMover(CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

TEST(FlarePacks, SectionFlaresOfTheVisibleSectionsAreDrawnWhileRacing) {
    ResetLightFlares();
    eViewPlatform& r = *eViewPlatform::Get(1);
    eViewPlatform::SetIdentity(r);
    // A plane of (0, 0, 0, 1) evaluates to 1 at every point, so a flare's position cannot change
    // the outcome of a plane test.
    for (float* p : r.planes)
        p[0] = p[1] = p[2] = 0.0f, p[3] = 1.0f;
    r.view = Matrix4Identity();
    // The third column takes depth from world y, to match the camera's forward: a flare at (0, 50,
    // 0) lies at depth 50, well under the depthMax of 1000.
    r.view.m[0][2] = 0.0f, r.view.m[1][2] = 1.0f, r.view.m[2][2] = 0.0f;
    FlareElement& e = eGetFlareElement(0);
    e = FlareElement{};
    e.size1 = 1.0f;
    e.alpha = 100.0f;
    e.depthMax = 1000.0f;
    Cameras cameras;
    ViewCamerasService::Scoped installed{cameras};
    int camera = 0;
    eView player{1, "EVIEW_PLAYER1"};
    player.camera = &camera;

    using namespace TrackWriters;
    ChunkBuilder layoutBytes;
    LayoutSpec layout;
    layout.regularCount = 10;
    // The square holds the eye at (0, 0), which puts the camera in section 101.
    layout.boundaries.push_back(BoundarySpec{101, Rect(-50, -50, 50, 50)});
    layout.visibility.push_back(VisibilitySpec{101, {101, 110}});
    WriteLayout(layoutBytes, layout);
    LoadedBundle track(layoutBytes.Finish());
    ChunkHeader* container = track.Chunks()[0];
    ASSERT_EQ(TrackSectionLayout::LoadLayoutChunk(container), 1);

    LoadedBundle seen(Pack(110, {Flare(0, 0, 50), Flare(0, 2, 50)}));
    // Were this pack drawn too, the batch would hold 3 flares instead of 2.
    LoadedBundle unseen(Pack(105, {Flare(0, 0, 40)})); // not in 101's list
    seen.Load();
    unseen.Load();

    GameFlowManager& flow = TheGameFlowManager();
    flow.Reset();
    OpenFlareBatch(0);
    eDrawSectionFlares(player, 0);
    EXPECT_EQ(FlareBatchCount(0), 0u) << "only while racing";
    flow.SetPendingTrack("TEST", 0);
    flow.BootIntoRace();
    // The limit of eight services makes a flow that never reaches racing fail at the assertion
    // below instead of looping for ever.
    for (int i = 0; i < 8 && flow.GetState() != kGameFlowState_Racing; ++i)
        flow.Service();
    ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
    eDrawSectionFlares(player, 0);
    EXPECT_EQ(FlareBatchCount(0), 2u) << "the two flares of section 110";
    CloseFlareBatch();
    flow.Reset();
    // The layout was loaded by a direct call, so it is unloaded the same way, while the track
    // bundle that holds the chunk still exists.
    TrackSectionLayout::UnloadLayoutChunk(container);
    ResetLightFlares();
}

} // namespace
} // namespace render
