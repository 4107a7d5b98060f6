/*
 * Drives scenery drawing from written track chunks to recorded draw calls, with a fake renderer
 * answering the queries on the way. The fixture's Load writes and loads sections; Frame registers
 * one view, builds the draw records and submits them, in that order, and returns the model keys
 * that were drawn. Keys are chosen so that they tell sections, instances or level-of-detail slots
 * apart. Size, slot choice and the small helpers are called directly with numbers. The frame
 * allocator, the preculler cells and the game flow outlive a single test object, so the fixture or
 * the test resets them.
 */
#include "core/FrameAllocator.h"
#include "game/flow/GameFlowManager.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/SceneryDrawing.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace TrackTest;

namespace {

// Views are the renderer's; here each is a few bytes of its own that the
// fake renderer describes.
struct View {
    // The fake finds a view by its address alone and does not read these bytes, so a View has to
    // stay where it is between being described in the renderer's map and being drawn.
    alignas(16) char bytes[64] = {};
    const render::eView& Get() const { return reinterpret_cast<const render::eView&>(bytes); }
};

// The key itself is dressed up as a pointer, so a drawn model can be turned back into its key by
// KeyOf. The fake must never dereference it.
eModel* ModelOf(uint32_t key) {
    return reinterpret_cast<eModel*>(uintptr_t(key));
}
uint32_t KeyOf(const eModel* model) {
    return uint32_t(reinterpret_cast<uintptr_t>(model));
}

struct Drawn {
    uint32_t model;
    uint32_t flags;
    bool matrix;
};

struct FakeRenderer : WorldRenderServices {
    std::map<const render::eView*, WorldViewInfo> views;
    std::vector<Drawn> drawn;
    int layout = 0;
    int detail = 2;
    int keepOption = 2;
    std::map<uint32_t, WorldModelInfo> models;
    eModel* CreateWorldModel(uint32_t key) override { return ModelOf(key); }
    // A view the test has not described answers false and leaves the output untouched. Tests that
    // need a position therefore add the view to the map before the frame is built.
    bool GetViewInfo(const render::eView& v, WorldViewInfo& out) override {
        auto it = views.find(&v);
        if (it == views.end()) return false;
        out = it->second;
        return true;
    }
    // Each box gets the same answer, which the drawing takes as fully inside the view. What a test
    // finds missing was thus dropped by section choice, size, masks, preculling or a limit, not by
    // the view's edges.
    int GetVisibleState(const render::eView&, const float*, const float*, const Matrix4*) override { return 2; }
    void RenderModel(const render::eView&, eModel* model, const Matrix4* matrix, const void*, uint32_t flags,
                     const int16_t*) override {
        drawn.push_back(Drawn{KeyOf(model), flags, matrix != nullptr});
    }
    int GetViewLayoutMode() override { return layout; }
    int GetWorldDetailLevel() override { return detail; }
    int GetSceneryDetailOption() override { return keepOption; }
    // The map starts empty, so unless a test fills it the slot is chosen without level-of-detail
    // data, as 2 minus the detail level; the default detail of 2 gives slot 0, the instance's
    // first key.
    bool GetModelInfo(eModel* model, WorldModelInfo& out) override {
        auto it = models.find(KeyOf(model));
        if (it == models.end()) return false;
        out = it->second;
        return true;
    }
    // A set drops order and repeats. Tests that count draws of one shared model have to look at
    // the drawn list itself.
    std::set<uint32_t> DrawnModels() const {
        std::set<uint32_t> out;
        for (const Drawn& d : drawn)
            out.insert(d.model);
        return out;
    }
};

// A section of one instance at `at` whose four level-of-detail slots are the
// models key, key + 1, key + 2 and key + 3.
ScenerySectionSpec OneInstance(int16_t number, uint32_t key, float x, float y, uint32_t flags = 0) {
    ScenerySectionSpec s;
    s.number = number;
    s.models.push_back(SceneryModelSpec{{key, key + 1, key + 2, key + 3}, 0});
    SceneryInstanceSpec i;
    i.flags = flags;
    i.position[0] = x;
    i.position[1] = y;
    // -1 keeps the instance out of preculling; the preculler test overwrites it with bitmap index
    // 0.
    i.precullIndex = -1;
    s.instances.push_back(i);
    // A node lists instances as numbers from 0 up and child nodes as negated node indices. The 0
    // here is therefore instance 0, and the root, node 0, can never be named as a child.
    s.nodes.push_back({0});
    return s;
}

class SceneryDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gFrameAllocator.Init(0x200000, 0));
        renderer.views[&player.Get()] = Info(1, 0, 0);
        // A cell left marked by an earlier test would switch preculling off around the camera at
        // the origin.
        ClearPrecullerCells();
    }
    void TearDown() override {
        // The bundles go while the frame allocator is still up, the reverse of the order in which
        // they were made.
        mBundles.clear();
        gFrameAllocator.Shutdown();
    }
    static WorldViewInfo Info(int id, float x, float y) {
        WorldViewInfo v;
        v.id = id;
        v.position[0] = v.point[0] = x;
        v.position[1] = v.point[1] = y;
        v.direction[0] = 1.0f;
        v.pixelScale = 1000.0f;
        return v;
    }
    void Load(const std::function<void(ChunkBuilder&)>& write) {
        ChunkBuilder b;
        write(b);
        // The bundle is kept until TearDown because the sections drawn by later Frame calls live
        // in its loaded data.
        mBundles.push_back(std::make_unique<LoadedBundle>(b.Finish()));
        ASSERT_TRUE(mBundles.back()->IsLoaded());
    }
    std::set<uint32_t> Frame(uint32_t passFlags = 0x20) {
        renderer.drawn.clear();
        SceneryViewList list;
        list.RegisterView(player.Get(), 1, 0);
        list.BuildDrawRecords();
        list.SubmitView(player.Get(), passFlags);
        return renderer.DrawnModels();
    }

    FakeRenderer renderer;
    // Declared after the renderer it points to, so it is built later and destroyed first.
    ScopedWorldServices<WorldRenderServices> installed{&renderer};
    View player;
    std::vector<std::unique_ptr<LoadedBundle>> mBundles;
};

TEST_F(SceneryDrawing, WithoutASectionUnderTheCameraTheSectionsEndingInZeroToNineAreDrawn) {
    Load([](ChunkBuilder& b) {
        // Only the last two digits count here: 109 ends in 09 and 2600 in 00, so both are drawn,
        // while 110 ends in 10 and is not. Keys 16 apart leave room for the four slots of each
        // section, so a wrong slot would show up as a wrong key.
        for (int16_t n : {101, 105, 109, 110, 2600})
            WriteScenerySection(b, OneInstance(n, uint32_t(n) * 16, 100, 0));
    });
    // At distance 100 with a radius of 7 a model is 75 pixels: slot 2 - 2.
    EXPECT_EQ(Frame(), (std::set<uint32_t>{101 * 16, 105 * 16, 109 * 16, 2600 * 16}));
    // -1 stands for no section under the first player's camera.
    EXPECT_EQ(SceneryViewList::PlayerOneSection(), -1);
}

TEST_F(SceneryDrawing, UnderACameraTheGlobalSectionsAndTheVisibilityListAreDrawn) {
    Load([](ChunkBuilder& b) {
        LayoutSpec layout;
        layout.regularCount = 10;
        // The rectangle surrounds the camera at the origin, which makes 101 the current section.
        // Its visibility list then decides: 110 is drawn although the fallback of the test before
        // would leave it out, and 105 is loaded but unlisted and so not drawn. 2612 needs no
        // listing.
        layout.boundaries.push_back(BoundarySpec{101, Rect(-50, -50, 50, 50)});
        layout.visibility.push_back(VisibilitySpec{101, {101, 110}});
        WriteLayout(b, layout);
        for (int16_t n : {101, 105, 110, 2612})
            WriteScenerySection(b, OneInstance(n, uint32_t(n) * 16, 100, 0));
    });
    EXPECT_EQ(Frame(), (std::set<uint32_t>{101 * 16, 110 * 16, 2612 * 16}));
    EXPECT_EQ(SceneryViewList::PlayerOneSection(), 101);
}

TEST(ScenerySizes, AtTwiceTheRadiusAnInstanceGetsTheFullScale) {
    // The results fit scale * radius / (distance - radius): 640 * 10 / (20 - 10) is 640 and 640 *
    // 10 / (30 - 10) is 320. Nearer than twice the radius the result stays at the full scale,
    // which also covers a camera inside the sphere, where the divisor would be negative.
    EXPECT_EQ(ScenerySizeOnScreen(640.0f, 10.0f, 20.0f), 640);
    EXPECT_EQ(ScenerySizeOnScreen(640.0f, 10.0f, 30.0f), 320);
    EXPECT_EQ(ScenerySizeOnScreen(640.0f, 10.0f, 5.0f), 640);
    EXPECT_EQ(ScenerySizeOnScreen(640.0f, 10.0f, std::nanf("")), 640) << "not a number: the full scale";
    // 2e30 * 1 / (3 - 1) is 1e30, far beyond an int. The limit is 2147483520, the largest float
    // below 2^31, because 2147483647 itself would round up to 2^31 as a float and overflow the
    // conversion.
    EXPECT_EQ(ScenerySizeOnScreen(2e30f, 1.0f, 3.0f), 2147483520) << "held to an int";
}

TEST(SceneryLod, TheSlotFollowsTheViewTheSizeAndTheDetailLevel) {
    WorldModelInfo lod;
    // Version 40 counts as having level-of-detail data and 39 does not, so the row using `old`
    // falls back to 2 minus the detail level just as a null pointer does. With a distance scale of
    // 10, twice the scale is 20: size 20 passes and 19 does not.
    lod.version = 40;
    lod.distanceScale = 10.0f;
    WorldModelInfo old;
    old.version = 39;
    struct Row {
        const char* what;
        uint32_t viewFlags, instanceFlags;
        int size;
        float distance;
        int layout, detail;
        const WorldModelInfo* info;
        int slot;
    } rows[] = {
        {"a 0x3000 view: flag 0x200 takes slot 2", 0x1000, 0x200, 32, 100, 0, 2, nullptr, 2},
        {"  below 32 nothing", 0x2000, 0x200, 31, 100, 0, 2, nullptr, -1},
        {"  flag 0x100 the finest", 0x1000, 0x100, 40, 100, 0, 2, nullptr, 0},
        {"  others the coarsest", 0x1000, 0, 40, 100, 0, 2, nullptr, 3},
        {"a 0x40 view: slot 2 from 32", 0x40, 0, 32, 100, 0, 0, nullptr, 2},
        {"  not below", 0x40, 0, 31, 100, 0, 0, nullptr, -1},
        {"split screen: slot 2 from 23", 0, 0, 23, 100, 3, 2, nullptr, 2},
        {"  not below", 0, 0, 22, 100, 3, 2, nullptr, -1},
        {"nothing below 18", 0, 0, 17, 10, 0, 2, &lod, -1},
        {"near the view: the detail level's slot", 0, 0, 20, 24, 0, 1, &lod, 1},
        {"large for its scale: the same", 0, 0, 87, 100, 0, 0, &lod, 2},
        {"twice its scale at detail 2: slot 1", 0, 0, 20, 100, 0, 2, &lod, 1},
        {"twice its scale at detail 1: slot 2", 0, 0, 20, 100, 0, 1, &lod, 2},
        {"small for its scale: slot 2", 0, 0, 19, 100, 0, 2, &lod, 2},
        {"without level-of-detail data: 2 - the level", 0, 0, 19, 100, 0, 2, &old, 0},
        {"  and without a model's data at all", 0, 0, 19, 100, 0, 1, nullptr, 1},
    };
    // Several rows sit on either side of a limit: 32 and 31, 23 and 22, 20 and 19. The size 17 row
    // is at distance 10, nearer than the row that counts as near at 24, and still gives -1, so the
    // lower size limit is applied before nearness.
    for (const Row& r : rows)
        EXPECT_EQ(ChooseSceneryLod(r.viewFlags, r.instanceFlags, r.size, r.distance, r.layout, r.detail, r.info),
                  r.slot)
            << r.what;
}

TEST_F(SceneryDrawing, ViewFlagsComeFromTheIdTheLayoutAndTheRace) {
    struct Race : WorldGameplayServices {
        int GetRaceStatusState() override { return 1; }
    } race;
    SceneryViewList list;
    View views[14];
    const int ids[] = {1, 2, 25, 3, 15, 5, 6, 27, 28, 41, 46, 7};
    const uint32_t expected[] = {0x801A, 0x801A, 0x801A, 0x58,   0x58,      0x8001098,
                                 0x8001098, 0x8118, 0x8118, 0x8002198, 0x8002198, 0x18};
    renderer.layout = 3;
    {
        // The race is installed only while views are registered. The records are read after it has
        // gone, which shows that the flags are settled at registration.
        ScopedWorldServices<WorldGameplayServices> racing(&race);
        for (int i = 0; i < 12; ++i)
            list.RegisterView(views[i].Get(), ids[i], 0x100000);
        list.RegisterView(views[12].Get(), 9, 0); // a 13th view is ignored
    }
    // Stops the test here on a wrong count, since the loop below reads twelve records.
    ASSERT_EQ(list.viewCount, 12);
    // Each record also carries the caller's 0x100000 and the bits 0x1 and 0x4. For id 7 that makes
    // 0x18 | 0x100000 | 0x5 = 0x10001D.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(list.GetRecord(i)->flags, expected[i] | 0x100000 | 0x1 | 0x4) << ids[i];
    // Player views count from 0, so 1 is the second player's, registered with id 2.
    EXPECT_EQ(list.GetPlayerView(1)->id, 2);
    EXPECT_EQ(list.views[11], 7);
}

TEST_F(SceneryDrawing, SubmitTakesItsMasksFromThePassFlags) {
    Load([](ChunkBuilder& b) {
        ScenerySectionSpec s;
        s.number = 101;
        const uint32_t flags[] = {0, 0x200, 0x100000, 0x20, 0x4000000};
        for (uint32_t i = 0; i < 5; ++i) {
            // The first three slots share one key, so the slot chosen cannot change the result and
            // the key names the instance: 0x100 has no flags, 0x200 has flag 0x200, 0x300 has
            // 0x100000, 0x400 has 0x20 and 0x500 has 0x4000000.
            s.models.push_back(SceneryModelSpec{{0x100 * (i + 1), 0x100 * (i + 1), 0x100 * (i + 1), 0}, 0});
            SceneryInstanceSpec inst;
            inst.flags = flags[i];
            inst.modelIndex = int16_t(i);
            inst.position[0] = 100;
            inst.precullIndex = -1;
            s.instances.push_back(inst);
        }
        s.nodes.push_back({0, 1, 2, 3, 4});
        WriteScenerySection(b, s);
    });
    struct Row {
        const char* what;
        uint32_t pass;
        int keep;
        std::set<uint32_t> models;
    } rows[] = {
        {"the player pass (0x20): no mask, every instance", 0x20, 2, {0x100, 0x200, 0x300, 0x400, 0x500}},
        {"0x20 instances need the scenery option at 2", 0x20, 1, {0x100, 0x200, 0x300, 0x500}},
        {"a required 0x2000 (pass 0x10) takes flag 0x200 only", 0x10, 2, {0x200}},
        {"an excluded 0x2000 (pass 0x8) takes all but flag 0x200", 0x8, 2, {0x100, 0x300, 0x400, 0x500}},
        {"pass 0x100 requires 0x10000: flag 0x100000", 0x100, 2, {0x300}},
    };
    for (const Row& r : rows) {
        renderer.keepOption = r.keep;
        EXPECT_EQ(Frame(r.pass), r.models) << r.what;
    }
    // The registered view's flags (0x801A for view 1) do not mask the pass:
    // with them, 0x10 would keep only instances with 0x200.
    renderer.keepOption = 2;
    Frame(0x20);
    for (const Drawn& d : renderer.drawn)
        EXPECT_EQ(d.flags & 0x4, 0x4u) << "fully inside the view";
}

TEST_F(SceneryDrawing, TheSharedBufferStopsAtSixThousandRecords) {
    Load([](ChunkBuilder& b) {
        // 1,000 instances under a tree of 111 nodes.
        ScenerySectionSpec s;
        s.number = 101;
        s.models.push_back(SceneryModelSpec{{0x10, 0x10, 0x10, 0}, 0});
        s.nodes.push_back({});
        for (int16_t a = 0; a < 10; ++a) {
            // Each branch takes 11 nodes, itself and ten leaves, after the root. Branch 0 is node
            // 1 with leaves 2 to 11, branch 1 is node 12, and so on: 1 + 10 + 100 = 111 nodes.
            s.nodes[0].push_back(int16_t(-(1 + a * 11)));
            s.nodes.push_back({});
            const size_t mid = s.nodes.size() - 1;
            for (int16_t c = 0; c < 10; ++c) {
                // The branch is reached by index each time because adding a leaf to s.nodes may
                // move the whole vector, which would leave a reference to it dangling.
                s.nodes[mid].push_back(int16_t(-(mid + 1 + size_t(c))));
                std::vector<int16_t> leaf;
                for (int16_t k = 0; k < 10; ++k) {
                    leaf.push_back(int16_t(s.instances.size()));
                    SceneryInstanceSpec i;
                    i.position[0] = 100;
                    i.precullIndex = -1;
                    s.instances.push_back(i);
                }
                s.nodes.push_back(leaf);
            }
        }
        WriteScenerySection(b, s);
    });
    View views[7];
    SceneryViewList list;
    for (int i = 0; i < 7; ++i) {
        renderer.views[&views[i].Get()] = Info(1, 0, 0);
        list.RegisterView(views[i].Get(), 7, 0);
    }
    list.BuildDrawRecords();
    // The views share one buffer and fill it in the order they were registered: six views of 1,000
    // instances take records 0 to 5999, so the seventh starts at the limit and stays empty.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.GetRecord(i)->next - list.GetRecord(i)->first, 1000) << i;
    EXPECT_EQ(list.GetRecord(6)->next, kMaxSceneryDrawRecords);
    EXPECT_EQ(list.GetRecord(6)->next - list.GetRecord(6)->first, 0) << "no room: not drawn, no error";
}

TEST_F(SceneryDrawing, ATreeDeeperThanTheWalkStopsIt) {
    Load([](ChunkBuilder& b) {
        // A chain of 80 nodes (node 2k), each holding an instance, an empty
        // node (2k + 1) pushed first and the rest of the chain last: the
        // empty nodes pile up on the walk's stack of 64.
        ScenerySectionSpec s;
        s.number = 101;
        s.models.push_back(SceneryModelSpec{{0x10, 0x10, 0x10, 0}, 0});
        for (int16_t k = 0; k < 80; ++k) {
            // Following the chain takes one entry off the stack and puts two on, so each step
            // leaves one more empty node waiting. After some 63 steps the 64 places are used up,
            // well before the chain ends at 80.
            std::vector<int16_t> children{k, int16_t(-(2 * k + 1))};
            if (k + 1 < 80) children.push_back(int16_t(-(2 * k + 2)));
            s.nodes.push_back(children);
            s.nodes.push_back({});
            SceneryInstanceSpec i;
            i.position[0] = 100;
            i.precullIndex = -1;
            s.instances.push_back(i);
        }
        WriteScenerySection(b, s);
    });
    Frame();
    // Counts draws, since all instances share one model. The bounds show that the walk got most of
    // the way and then gave up, without fixing the exact step.
    EXPECT_LT(renderer.drawn.size(), 80u);
    EXPECT_GE(renderer.drawn.size(), 60u);
}

TEST_F(SceneryDrawing, ThePrecullerScriptMarksCellsOfTheCurrentRegionWherePrecullingIsNotTrusted) {
    Load([](ChunkBuilder& b) {
        b.Chunk(TrackLayoutChunks::kRegions, Regions({{"SAMPLE", 4}}));
        ScenerySectionSpec s = OneInstance(101, 0x40, 100, 0);
        s.instances[0].precullIndex = 0;
        s.precullBitmaps = 1;
        s.precullBits = {{0, 0}}; // not seen from cell 0
        WriteScenerySection(b, s);
    });
    TheGameFlowManager().LoadRegion(4);
    // The region becomes current only once the game flow has been serviced. The script's commands
    // are matched against that region's name, so this has to come before the script is loaded.
    TheGameFlowManager().Service();
    ASSERT_EQ(TheGameFlowManager().CurrentRegion(), 4u);
    EXPECT_TRUE(Frame().empty()) << "the precull bit hides it";
    // The first command marks the cell around (5, 5), which also holds the camera at (0, 0). The
    // unknown word FLIP, the line without coordinates and the one with a nan must neither mark a
    // cell nor disturb the commands that were good.
    const std::string script = PrecullerScript({{"sample", "SET", 5, 5, 0},
                                                {"OTHER", "SET", 40, 40, 0},
                                                {"SAMPLE", "SET", 100, 100, 0},
                                                {"SAMPLE", "CLR", 100, 100, 0},
                                                {"SAMPLE", "FLIP", 200, 200, 0}}) +
                               "BOOBOO: SAMPLE 0 SET\nBOOBOO: SAMPLE 0 SET 0 nan 0 0\n";
    LoadPrecullerScriptText("test", script.data(), uint32_t(script.size()), true);
    EXPECT_TRUE(IsPrecullerCellMarked(0, 0)) << "the region's name is compared without regard to case";
    EXPECT_FALSE(IsPrecullerCellMarked(40, 40)) << "another region's command";
    EXPECT_FALSE(IsPrecullerCellMarked(100, 100)) << "set, then cleared";
    EXPECT_FALSE(IsPrecullerCellMarked(200, 200));
    EXPECT_EQ(Frame(), (std::set<uint32_t>{0x40})) << "preculling is off in a marked cell";
    // Loading an empty script the same way drops the marks of the one before.
    LoadPrecullerScriptText("test", "", 0, true);
    EXPECT_FALSE(IsPrecullerCellMarked(0, 0));
    EXPECT_FALSE(LoadPrecullerScript("no such script", false));
    TheGameFlowManager().Reset();
}

TEST(SceneryHelpers, SmallFunctionsOfTheRenderer) {
    const int16_t entries[4] = {5, -2, 7, 9};
    // Index 1 reads the entry, -2. Index 4, one past the last entry, gives 0, and a negative index
    // gives -1, so neither reads outside the four entries.
    EXPECT_EQ(SelectReplacementTexture(entries, 1), -2);
    EXPECT_EQ(SelectReplacementTexture(entries, 4), 0);
    EXPECT_EQ(SelectReplacementTexture(entries, -1), -1);
    // The second and the lowest byte change places, 0x22 with 0x44, while 0x11 and 0x33 stay.
    EXPECT_EQ(SwapColourRedBlue(0x11223344u), 0x11443322u);
}

} // namespace
