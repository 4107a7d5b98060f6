/*
 * Brings the animation library and the scene code to a known state before each test and takes them
 * down afterwards, users first and then the memory they read. Scene data and bank images are used
 * in place, so `data` and `banks` own the bytes from loading until TearDown has unloaded them. The
 * placement and overlay hooks are free functions, so what they report and record is static and
 * SetUp resets it.
 */
#include "SceneFixture.h"

#include "anim/cinematics/SceneMemory.h"

#include <cmath>

namespace scenetest {

Matrix4 SceneTest::sRotation = Matrix4Identity();
Matrix4 SceneTest::sTranslation = Matrix4Identity();
int SceneTest::sPlacements = 0;
std::vector<std::string> SceneTest::sOverlays;

namespace {
void Placement(Matrix4& r, Matrix4& t) {
    ++SceneTest::sPlacements;
    r = SceneTest::sRotation;
    t = SceneTest::sTranslation;
}
void Overlay(const char* name) {
    SceneTest::sOverlays.push_back(name != nullptr ? name : "(removed)");
}
} // namespace

AnimWriters::Bytes TrackBank(const std::vector<std::pair<std::string, std::vector<float>>>& tracks) {
    using namespace AnimWriters;
    ImageWriter w;
    std::vector<BankEntry> entries;
    for (const auto& t : tracks) {
        StatelessF3Block b;
        b.frames = static_cast<uint16_t>(t.second.size() / 3);
        b.indices = {20}; // bone 1's translation
        b.scales = {1.0f / 128, 1.0f / 128, 1.0f / 128};
        for (float v : t.second)
            b.values.push_back(static_cast<int16_t>(std::lround(v * 128.0f)));
        entries.push_back({t.first, WriteStatelessF3(w, b)});
    }
    WriteBank(w, "Tracks", entries, 0);
    return w.Finish();
}

void SceneTest::SetUp() {
    QZGL4Anim::StartAnimationLibrary(QZGL4Anim::kAnimationPoolSize);
    LoadBank(AnimWriters::SampleSkeletonImage(), kAnimSkeletonChunk);
    CreateAnimControllerPool();
    NIS::InstallSceneCarServices(&cars);
    NIS::InstallScenePlacement(Placement);
    NIS::InstallSceneOverlaySwitch(Overlay);
    sRotation = Matrix4Identity();
    sTranslation = Matrix4Identity();
    sPlacements = 0;
    sOverlays.clear();
    nis = std::make_unique<FakeCinematic>();
}

void SceneTest::TearDown() {
    NIS::CAnimPlayer::Get().DestroyAll();
    NIS::ClearSceneCarTable();
    // A container stays in `data` even when LoadScenes reported it refused, so the unloader is
    // called for that one too.
    for (auto& d : data)
        if (ChunkHeader* c = d->Find(NIS::kSceneDataContainer)) NIS::UnloadSceneChunks(c);
    data.clear();
    for (auto& b : banks) {
        // The header sits 8 bytes in, as LoadBank laid it out. Both unloaders run on each image,
        // whichever loader took it.
        auto* c = reinterpret_cast<ChunkHeader*>(b->Data() + 8);
        UnloadBankChunk(c);
        UnloadSkeletonChunk(c);
    }
    banks.clear();
    nis.reset();
    DeleteAnimControllerPool();
    QZGL4Anim::StopAnimationLibrary();
    render::DeletePendingSpaceNodes();
    // The services pointer refers to the fixture's own `cars`, which dies with the test. It is
    // cleared only here so that the steps above can still reach the cars.
    NIS::InstallSceneCarServices(nullptr);
    NIS::InstallScenePlacement(nullptr);
    NIS::InstallSceneOverlaySwitch(nullptr);
    NIS::InstallOnlineGameQuery(nullptr);
    NIS::SetNextSceneHandle(1);
    NIS::CAnimPlayer::Get().pipState = 0;
}

bool SceneTest::LoadScenes(const std::vector<NISWriters::SceneSpec>& scenes) {
    FileWriters::BundleWriter w;
    NISWriters::AddSceneData(w, scenes);
    data.push_back(std::make_unique<AlignedBytes>(w.Finish()));
    ChunkHeader* c = data.back()->Find(NIS::kSceneDataContainer);
    return c != nullptr && NIS::LoadSceneChunks(c) == 1;
}

void SceneTest::LoadBank(const AnimWriters::Bytes& image, uint32_t chunkId) {
    // The image starts on a 16-byte boundary behind its header.
    std::vector<uint8_t> bytes(16 + image.size(), 0);
    std::memcpy(bytes.data() + 16, image.data(), image.size());
    auto b = std::make_unique<AlignedBytes>(bytes);
    auto* c = reinterpret_cast<ChunkHeader*>(b->Data() + 8);
    c->id = chunkId;
    c->size = static_cast<uint32_t>(image.size());
    const int handled = chunkId == kAnimBankChunk ? LoadBankChunk(c) : LoadSkeletonChunk(c);
    // A failed assertion leaves only this function, so a refused image is not added to `banks` and
    // is freed without being unloaded.
    ASSERT_EQ(handled, 1);
    banks.push_back(std::move(b));
}

NISWriters::SceneSpec SceneTest::Scene(const char* name, uint16_t type, int32_t frames, uint32_t drivesCars) {
    NISWriters::SceneSpec s;
    s.name = name;
    s.trackPrefix = "T";
    s.type = type;
    s.frames = frames;
    s.drivesCars = drivesCars;
    return s;
}

// The car is filed under the hash of its name: after Racer(2), GetCar(HashString32("car2")) on the
// fake cinematic returns it.
IVehicle* SceneTest::Racer(int number) {
    IVehicle* v = cars.Add();
    char name[16];
    std::snprintf(name, sizeof name, "car%d", number);
    nis->racers[HashString32(name)] = v;
    return v;
}

} // namespace scenetest
