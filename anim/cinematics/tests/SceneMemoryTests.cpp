// Scene memory: the size limit, the block sources, the banks packed at
// 16-byte steps, the flag-girl sets loaded first, unloading; the start
// marker search and the scene placement from the published start.
#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/SceneMemory.h"
#include "anim/cinematics/tests/SceneFixture.h"
#include "anim/cinematics/writers/SceneDataWriter.h"
#include "core/Hash.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "world/streaming/WorldMarkers.h"

#include <gtest/gtest.h>

#include <tuple>

#include <chrono>
#include <cmath>
#include <thread>

using namespace NIS;
using scenetest::AlignedBytes;
using xj::core::testing::FileSysTestFolder;

namespace {

void ServiceUntilIdle() {
    for (int i = 0; i < 2000 && HasPendingResourceLoads(); ++i) {
        ServiceResourceLoading();
        if (HasPendingResourceLoads()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

class SceneMemory : public ::testing::Test {
protected:
    void SetUp() override {
        // Bank files: sizes by index.
        const std::vector<std::pair<std::string, uint64_t>> files = {{"NIS_Big", kSceneMemoryLimit},
                                                                     {"NIS_Over", kSceneMemoryLimit + 1},
                                                                     {"NIS_Main", 20000},
                                                                     {"NIS_Stream", 20001},
                                                                     {"NIS_One", 1},
                                                                     {"NIS_Girls", 32}};
        bSetDataFolder(folder.Folder().c_str());
        std::vector<std::string> banks;
        for (const auto& f : files) {
            folder.WriteSparse(f.first, f.second, {0});
            banks.push_back(f.first);
        }
        banks.push_back("NIS_Missing");
        const std::vector<NISWriters::SceneListEntry> scenes = {
            {"Big", 1, 0, 0, 0, 0},       {"Over", 1, 1, 0, 0, 0},    {"Main", 1, 2, 0, 0, 0},
            {"Stream", 1, 3, 0, 0, 0},    {"Ones", 1, 4, 1, 4, 0},    {"FGirl1BV3", 1, 5, 0, 0, 0},
            {"Girls", 1, 4, 0, 0, 0x800}, {"Missing", 1, 6, 0, 0, 0}, {"Marked", 0, 0, 0, 0, 0},
            {"Far", 0, 0, 0, 0, 0}};
        FileWriters::BundleWriter w;
        NISWriters::AddSceneTables(w, scenes, banks, {{"Marked", 5}, {"Far", 29}, {"NoKind", -1}});
        tables = std::make_unique<AlignedBytes>(w.Finish());
        ASSERT_EQ(LoadSceneTables(tables->Find(kSceneTablesContainer)), 1);
    }
    void TearDown() override {
        ResetSceneMemory();
        UnloadSceneTables(tables->Find(kSceneTablesContainer));
        InstallSceneGround(nullptr);
        bSetDataFolder(nullptr);
    }
    FileSysTestFolder folder;
    std::unique_ptr<AlignedBytes> tables;
};

TEST_F(SceneMemory, SizeLimitAndBlockSources) {
    struct Case {
        const char* scene;
        bool streamer;
        bool loads;
        int source;
    };
    const Case cases[] = {
        {"Big", false, true, kMainPools},      {"Over", true, false, -1},
        {"Main", true, true, kMainPools},      {"Stream", false, true, kMainPools},
        {"Stream", true, true, kFallbackPool}, // no streamer pool here: the fallback
        {"Missing", false, false, -1},         {"Unknown", false, false, -1},
    };
    for (const Case& k : cases) {
        const uint32_t h = StringHash(k.scene);
        EXPECT_EQ(LoadScene(h, k.streamer), k.loads) << k.scene;
        if (!k.loads) continue;
        EXPECT_EQ(LastSceneBlockSource(), k.source) << k.scene;
        EXPECT_TRUE(IsSceneLoading());
        EXPECT_FALSE(LoadScene(StringHash("Main"), false)); // one load at a time
        EXPECT_FALSE(UnloadScene(h));
        ServiceUntilIdle();
        EXPECT_FALSE(IsSceneLoading()) << k.scene;
        EXPECT_EQ(LoadedBankCount(h), 1) << k.scene;
        EXPECT_TRUE(UnloadScene(h)) << k.scene;
        EXPECT_EQ(LoadedBankCount(h), 0) << k.scene;
        EXPECT_FALSE(UnloadScene(h)) << k.scene;
    }
}

TEST_F(SceneMemory, BanksOfOneByteStillTakeSixteen) {
    const uint32_t h = StringHash("Ones");
    ASSERT_TRUE(LoadScene(h, false));
    ServiceUntilIdle();
    ASSERT_EQ(LoadedBankCount(h), 2);
    EXPECT_EQ(static_cast<const uint8_t*>(LoadedBankMemory(h, 1)) -
                  static_cast<const uint8_t*>(LoadedBankMemory(h, 0)),
              16);
    EXPECT_TRUE(UnloadScene(h));
}

TEST_F(SceneMemory, FlagGirlSetLoadsFirstAndGoesWithTheScene) {
    const uint32_t h = StringHash("Girls");
    const uint32_t girls = StringHash("FGirl1BV3"); // variant 0
    EXPECT_FALSE(LoadScene(h, false));              // starts the set
    EXPECT_TRUE(IsSceneLoading());
    EXPECT_FALSE(LoadScene(h, false)); // while the set loads
    ServiceUntilIdle();
    EXPECT_EQ(LoadedBankCount(girls), 1);
    EXPECT_TRUE(LoadScene(h, false)); // now the scene itself
    ServiceUntilIdle();
    EXPECT_EQ(LoadedBankCount(h), 1);
    EXPECT_TRUE(UnloadScene(h));
    EXPECT_EQ(LoadedBankCount(girls), 0);
    EXPECT_EQ(LoadedBankCount(h), 0);
}

TEST_F(SceneMemory, NothingWithoutAList) {
    UnloadSceneTables(tables->Find(kSceneTablesContainer));
    EXPECT_FALSE(LoadScene(StringHash("Main"), false));
    ASSERT_EQ(LoadSceneTables(tables->Find(kSceneTablesContainer)), 1);
}

// Markers of one kind written into a chunk whose records start aligned.
struct Markers {
    explicit Markers(const std::vector<std::array<float, 3>>& at, const char* kind,
                     const std::vector<uint16_t>& headings = {}) {
        std::vector<uint8_t> bytes(16 + 48 * at.size(), 0);
        for (size_t i = 0; i < at.size(); ++i) {
            WorldMarker m{};
            m.nameKey = StringHash(kind);
            std::memcpy(m.position, at[i].data(), 12);
            const uint16_t heading = i < headings.size() ? headings[i] : 0;
            m.values[12] = uint8_t(heading), m.values[13] = uint8_t(heading >> 8);
            std::memcpy(bytes.data() + 16 + 48 * i, &m, 48);
        }
        buffer = std::make_unique<AlignedBytes>(bytes);
        chunk = reinterpret_cast<ChunkHeader*>(buffer->Data() + 8);
        chunk->id = kWorldMarkerChunk;
        chunk->size = uint32_t(48 * at.size());
        EXPECT_EQ(LoadWorldMarkers(chunk), 1);
    }
    ~Markers() { UnloadWorldMarkers(chunk); }
    std::unique_ptr<AlignedBytes> buffer;
    ChunkHeader* chunk;
};

TEST_F(SceneMemory, StartMarkerScoresDistanceAndHeading) {
    Markers other({{0, 0, 0}}, "HUBMarker");
    // The last marker is nearer but faces the other way.
    Markers m({{10, 0, 0}, {0, 4, 0}, {0, 4, 0}, {0, 3, 0}}, "ScaffoldingMoment", {0, 0, 0, 32768});
    int index = -7;
    float score = -7;
    const bVector3 at{0, 0, 0, 0};
    WorldMarker* best = FindStartMarker(StringHash("Marked"), at, &index, &score, 0);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(index, 1); // the earlier of two equal scores
    EXPECT_FLOAT_EQ(score, 4.0f);
    // The heading difference to each marker's own heading adds 25 x the
    // difference / 65536, folded into half a turn: a quarter turn either way
    // adds 6.25 to both near markers, and the one facing the other way wins
    // when the heading is its own.
    for (auto [heading, bestIndex, bestScore] :
         {std::tuple{16384, 3, 3.0f + 6.25f}, {49152, 3, 3.0f + 6.25f}, {32768, 3, 3.0f}}) {
        FindStartMarker(StringHash("Marked"), at, &index, &score, Angle16(heading));
        EXPECT_EQ(index, bestIndex) << heading;
        EXPECT_FLOAT_EQ(score, bestScore) << heading;
    }
    // Index 29 names nothing; -1 and an absent scene have no start location.
    index = -7;
    EXPECT_EQ(FindStartMarker(StringHash("Far"), at, &index, &score, 0), nullptr);
    EXPECT_EQ(FindStartMarker(StringHash("NoKind"), at, &index, &score, 0), nullptr);
    EXPECT_EQ(FindStartMarker(StringHash("Nowhere"), at, &index, &score, 0), nullptr);
    EXPECT_EQ(index, -7);
}

bool GroundAtFive(const bVector3&, float* h) {
    *h = 5.0f;
    return true;
}
bool NoGround(const bVector3&, float*) {
    return false;
}

TEST_F(SceneMemory, PublishedStartAndSceneMatrices) {
    PublishNISStartLocation(bVector3{1, 2, 3, 0}, 16384 + 8192);
    bVector3 p{};
    Angle16 a = 1;
    EXPECT_TRUE(GetNISStartLocation(&p, &a, true));
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(a, 16384 + 8192);
    EXPECT_TRUE(GetNISStartLocation(&p, &a, false));
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(a, 0);

    Matrix4 r, t;
    BuildSceneMatrices(r, t, false);
    EXPECT_EQ(t.m[3][0], 0.0f);
    EXPECT_EQ(r.m[0][0], 1.0f);
    InstallSceneGround(GroundAtFive);
    BuildSceneMatrices(r, t, true);
    EXPECT_EQ(t.m[3][0], 1.0f);
    EXPECT_EQ(t.m[3][1], 2.0f);
    EXPECT_EQ(t.m[3][2], 5.0f); // the ground's height
    // The heading less a quarter turn: an eighth of a turn about z.
    EXPECT_NEAR(r.m[0][0], std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(std::fabs(r.m[0][1]), std::sqrt(0.5f), 1e-4f);
    EXPECT_NEAR(r.m[2][2], 1.0f, 1e-6f);
    InstallSceneGround(NoGround);
    BuildSceneMatrices(r, t, true);
    EXPECT_EQ(t.m[3][2], 3.0f); // no ground: the start's own height
}

} // namespace
