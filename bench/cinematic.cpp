// One update of an in-game cinematic scene: 30 race cars posed from their
// body and steering tracks, each put on the ground by a height query, and 8
// characters playing the sample walk. The scene, its track bank and the
// skeleton are read as stored images (the i386 builds only). The cars stand
// behind a plain set of scene car services whose ground is a flat plane, so
// the figure is the scene's own work, not the world's collision queries.
#include "anim/AnimBank.h"
#include "anim/AnimController.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/SceneCars.h"
#include "anim/cinematics/SceneData.h"
#include "anim/cinematics/writers/SceneDataWriter.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "anim/writers/AnimImageWriter.h"
#include "bench/support/AlignedChunk.h"
#include "core/Format.h"
#include "core/Hash.h"
#include "files/writers/BundleWriter.h"
#include "render/world/SpaceNode.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a whole cinematic in memory, plays it and times one scene update at a time. CarTracks and
// Scene write the images, Block and LoadImage hold them in aligned memory for the loaders, and the
// player then makes the scene by its key. While it runs, the scene looks its racers up in
// BenchCinematic and reads or moves them through BenchCars, both of which answer from small local
// records. Setup goes from the animation library through banks and scene data to the scene, and
// the end of the benchmark takes these down again.
constexpr int kCars = 30;
constexpr int kCharacters = 8;
constexpr int kTrackFrames = 300;
constexpr int kSceneFrames = 600;
constexpr const char* kScene = "BenchIntro";
constexpr const char* kPrefix = "B";

// Stored bytes in 16-byte-aligned memory, as a loaded bundle holds them.
struct Block {
    explicit Block(const std::vector<uint8_t>& bytes) : size(bytes.size()) {
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 100 bytes become 112. The size field keeps the true length, which bounds the walk in
        // Find.
        data = static_cast<uint8_t*>(std::aligned_alloc(16, (size + 15) & ~size_t(15)));
        std::memcpy(data, bytes.data(), bytes.size());
    }
    ~Block() { std::free(data); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Walks the top-level chunks only and does not look inside containers. The result points into
    // this block and is valid no longer than the block itself; null means that no chunk has the
    // id.
    ChunkHeader* Find(uint32_t id) {
        for (size_t at = 0; at + 8 <= size;) {
            auto* c = reinterpret_cast<ChunkHeader*>(data + at);
            if (c->id == id) return c;
            // The stored size leaves out the 8-byte header: a chunk of size 24 at offset 0 puts
            // the next one at 32.
            at += 8 + c->size;
        }
        return nullptr;
    }
    uint8_t* data;
    size_t size;
};

// A bank or skeleton image loaded as its chunk.
std::unique_ptr<bench::AlignedChunk> LoadImage(const std::vector<uint8_t>& image, uint32_t chunkId) {
    // The loader is given the chunk in place, so the caller keeps the returned owner until the
    // chunk has been unloaded.
    auto b = std::make_unique<bench::AlignedChunk>(chunkId, image);
    if (chunkId == kAnimBankChunk)
        LoadBankChunk(b->chunk);
    else
        LoadSkeletonChunk(b->chunk);
    return b;
}

// Bone 1's translation over the frames: a car along its lane, and the
// steering values (steer, gas, brake) and (handbrake, clutch, nitrous).
uint32_t Track(AnimWriters::ImageWriter& w, float x0, float dx, float y, float z) {
    AnimWriters::StatelessF3Block b;
    b.frames = kTrackFrames;
    b.indices = {20};
    b.scales = {1.0f / 64, 1.0f / 64, 1.0f / 64};
    for (int f = 0; f < kTrackFrames; ++f) {
        const float x = x0 + dx * float(f);
        // Values are stored as 16-bit integers in steps of 1/64, matching the scales above: 0.5
        // becomes 32. The wrap at 500 keeps the product at or below 32000, inside the range of
        // int16_t. Small values are rounded: 0.02 becomes 1, which reads back as about 0.0156.
        b.values.push_back(static_cast<int16_t>(std::lround(std::fmod(x, 500.0f) * 64.0f)));
        b.values.push_back(static_cast<int16_t>(std::lround(y * 64.0f)));
        b.values.push_back(static_cast<int16_t>(std::lround(z * 64.0f)));
    }
    return AnimWriters::WriteStatelessF3(w, b);
}

std::vector<uint8_t> CarTracks() {
    AnimWriters::ImageWriter w;
    std::vector<AnimWriters::BankEntry> entries;
    char name[40];
    // Cars are numbered from 1, as the track names and the "car%d" racer names are. Each gets
    // three tracks, for instance BZPM_Car1_t, BZPM_CarSteering1_t and BZPM_CarSteeringB1_t, so the
    // bank holds 90.
    for (int n = 1; n <= kCars; ++n) {
        FormatStringN(name, sizeof name, "%sZPM_Car%d_t", kPrefix, n);
        // The car moves 0.5 per frame in its own lane: lane 1 lies at 3, lane 30 at 90.
        entries.push_back({name, Track(w, 0.0f, 0.5f, float(n) * 3.0f, 0.0f)});
        FormatStringN(name, sizeof name, "%sZPM_CarSteering%d_t", kPrefix, n);
        entries.push_back({name, Track(w, 0.1f, 0.0f, 1.0f, 0.0f)});
        FormatStringN(name, sizeof name, "%sZPM_CarSteeringB%d_t", kPrefix, n);
        entries.push_back({name, Track(w, 0.0f, 0.0f, 0.02f, 1.0f)});
    }
    AnimWriters::WriteBank(w, "BenchTracks", entries, 0);
    return w.Finish();
}

NISWriters::SceneSpec Scene() {
    NISWriters::SceneSpec s;
    s.name = kScene;
    s.trackPrefix = kPrefix;
    s.type = 0; // slots the 30 racers
    s.drivesCars = 1;
    s.frames = kSceneFrames;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < kCharacters; ++i) {
        AnimEntityDescription d{};
        d.kind = 1;
        char owner[24];
        FormatStringN(owner, sizeof owner, "BenchWalker%d", i);
        d.ownerKey = StringHash(owner);
        std::memcpy(d.local, identity, sizeof d.local);
        // Element 12 is the first translation value, so the characters stand 2 apart, from 0 to
        // 14.
        d.local[12] = float(i) * 2.0f;
        d.channelKeys[1] = StringHash("SampleWalk");
        d.placement = 99;
        s.entities.push_back(d);
        // The event uses the same owner key as the entity; that shared key is what ties the two
        // together.
        s.events.push_back({d.ownerKey, 0, 0, static_cast<uint16_t>(kSceneFrames)});
    }
    return s;
}

// Each car a small record; the ground a flat plane at height 0.
struct Car {
    bool animated = false;
    int gearOverride = 0;
    Vector3 position{};
};

class BenchCars final : public NIS::SceneCarServices {
public:
    Car cars[kCars];
    // The token is a Car's address dressed up as an IVehicle pointer. No IVehicle lies behind it,
    // so it may only be passed around and turned back by Of; calling a method on it would be
    // undefined behaviour. It stays valid as long as this object does.
    IVehicle* Token(int i) { return reinterpret_cast<IVehicle*>(&cars[i]); }
    Car& Of(IVehicle* v) { return *reinterpret_cast<Car*>(v); }

    void Measure(IVehicle*, NIS::RideMeasure& out) override {
        out = NIS::RideMeasure();
        out.hasBody = true;
        out.mass = 1400.0f;
        out.height = 0.6f;
    }
    bool IsAnimationDriven(IVehicle* c) override { return Of(c).animated; }
    void SetAnimationDriven(IVehicle* c, bool on) override { Of(c).animated = on; }
    void Activate(IVehicle*) override {}
    void Deactivate(IVehicle*) override {}
    bool HasRigidBody(IVehicle*) override { return true; }
    void Stop(IVehicle*) override {}
    void SetOrientation(IVehicle*, const Matrix4&) override {}
    void SetPositionAtRest(IVehicle* c, const Vector3& p) override { Of(c).position = p; }
    void SetLinearVelocity(IVehicle*, const Vector3&) override {}
    Vector3 BodyPosition(IVehicle* c) override { return Of(c).position; }
    Vector3 BodyForward(IVehicle*) override { return Vector3{0, 0, 1}; }
    // Takes the point as it is, without a height query of its own. BodyPosition then returns
    // whatever this or SetPositionAtRest stored last.
    void PlaceOnGround(IVehicle* c, const Vector3& p, const Vector3&) override { Of(c).position = p; }
    void SetSteering(IVehicle*, float) override {}
    void SetGas(IVehicle*, float) override {}
    void SetBrake(IVehicle*, float) override {}
    void SetHandbrake(IVehicle*, float) override {}
    void SetClutch(IVehicle*, float) override {}
    void SetNitrous(IVehicle*, bool) override {}
    int GetGearOverride(IVehicle* c) override { return Of(c).gearOverride; }
    void SetGearOverride(IVehicle* c, int v) override { Of(c).gearOverride = v; }
    void Shift(IVehicle*, int) override {}
    bool AttachCar(Sim::Activity&, IVehicle*) override { return true; }
    void DetachCar(Sim::Activity&, IVehicle*) override {}
    void TakeOver(IVehicle*) override {}
    void GiveBack(IVehicle*) override {}
    void PutUnderRemoteControl(IVehicle*) override {}
    void Dismiss(IVehicle*) override {}
    void ResetAfterIntro(IVehicle*) override {}
    void ShowDriverPart(IVehicle*) override {}
    std::vector<std::vector<std::string>> OpponentCharacters() override { return {}; }
    NIS::SceneCarList ReadSceneCars(uint32_t) override { return {}; }
    // Makes no cars, so the scene has just the racers that the benchmark registered.
    IVehicle* MakeSceneCar(uint32_t, const char*, IVehicleCache*) override { return nullptr; }
    bool FindGround(const Vector3& point, float* height, Vector3* normal) override {
        // Keeps the compiler from dropping the caller's work on the point, which the flat answer
        // does not depend on.
        benchmark::DoNotOptimize(point);
        *height = 0.0f;
        *normal = Vector3{0, 1, 0};
        return true;
    }
};

// The running cinematic as the scene asks it: its racers by "car%d".
class BenchCinematic final : public INIS {
public:
    // Unregister runs while racers still exists, because members are destroyed only after the
    // destructor's body.
    ~BenchCinematic() override { Unregister(); }
    std::map<uint32_t, IVehicle*> racers;
    void AddRaceCars(int, const char*) override {}
    void SetStartLocation(const Vector3&, float) override {}
    void SetStartLocationAngle(const bVector3&, Angle16) override {}
    void Start(int, const char*, int, int) override {}
    void End() override {}
    bool IsPlaying() const override { return true; }
    ICE::ICEScene* GetCameraScene() override { return nullptr; }
    int GetNamedCarCount() const override { return kCars + 3; }
    const char* GetCarName(int) const override { return ""; }
    bool GetCarMatrix(int, Matrix4&, bool) const override { return false; }
    int GetSceneType() const override { return 0; }
    // An unknown key gives null, without adding an entry to the map.
    IVehicle* GetCar(uint32_t key) const override {
        auto it = racers.find(key);
        return it != racers.end() ? it->second : nullptr;
    }
    int GetSceneCarCount() const override { return kCars; }
};

void BM_SceneUpdate30Cars8Characters(benchmark::State& state) {
    QZGL4Anim::StartAnimationLibrary(QZGL4Anim::kAnimationPoolSize);
    CreateAnimControllerPool();
    std::vector<std::unique_ptr<bench::AlignedChunk>> banks;
    banks.push_back(LoadImage(AnimWriters::SampleSkeletonImage(), kAnimSkeletonChunk));
    banks.push_back(LoadImage(AnimWriters::SampleBankImage(), kAnimBankChunk));
    banks.push_back(LoadImage(CarTracks(), kAnimBankChunk));
    FileWriters::BundleWriter w;
    NISWriters::AddSceneData(w, {Scene()});
    Block sceneData(w.Finish());
    ChunkHeader* container = sceneData.Find(NIS::kSceneDataContainer);
    // Exactly one scene was written, so any other count means that the image was not taken as
    // intended.
    if (container == nullptr || NIS::LoadSceneChunks(container) != 1) {
        state.SkipWithError("the scene data was refused");
        return;
    }
    BenchCars cars;
    NIS::InstallSceneCarServices(&cars);
    auto cinematic = std::make_unique<BenchCinematic>();
    char name[16];
    for (int n = 1; n <= kCars; ++n) {
        FormatStringN(name, sizeof name, "car%d", n);
        // Name and token differ by one: "car1" is cars[0] and "car30" is cars[29]. The key comes
        // from HashString32, while the scene and the walkers are keyed by StringHash.
        cinematic->racers[HashString32(name)] = cars.Token(n - 1);
    }
    NIS::CAnimPlayer& player = NIS::CAnimPlayer::Get();
    NIS::CAnimScene* scene = player.FindScene(player.CreateSceneByKey(StringHash(kScene), 0));
    if (scene == nullptr) {
        state.SkipWithError("the scene was not made");
        return;
    }
    scene->Play();
    int steps = 0;
    for (auto _ : state) {
        // Rewound now and then so that every update poses cars on a track.
        if (++steps == kSceneFrames) {
            // Seeking is kept out of the measured time. At 1/60 s per update, 600 updates are 10 s
            // of scene between rewinds.
            state.PauseTiming();
            scene->Seek(0.0f);
            steps = 0;
            state.ResumeTiming();
        }
        scene->Update(1.0f / 60.0f);
        benchmark::DoNotOptimize(cars.cars[kCars - 1].position);
    }
    int posed = 0;
    // A check that the scene did its work: a car that was never placed still has its initial z of
    // 0 and is not counted.
    for (const Car& c : cars.cars)
        if (c.animated && c.position.z != 0.0f) ++posed;
    state.counters["cars posed"] = posed;
    state.counters["characters"] = static_cast<double>(scene->entities.size());
    // Scenes go first, then the chunks they were made from, then the banks, and the library last,
    // so nothing is taken away while a scene still exists.
    player.DestroyAll();
    NIS::ClearSceneCarTable();
    NIS::UnloadSceneChunks(container);
    for (auto& b : banks) {
        // Each chunk is offered to both unloaders, so the loop need not know whether it holds a
        // bank or a skeleton.
        UnloadBankChunk(b->chunk);
        UnloadSkeletonChunk(b->chunk);
    }
    cinematic.reset();
    DeleteAnimControllerPool();
    QZGL4Anim::StopAnimationLibrary();
    render::DeletePendingSpaceNodes();
    // The services object is a local of this function, so its pointer must be withdrawn before the
    // function returns.
    NIS::InstallSceneCarServices(nullptr);
}
BENCHMARK(BM_SceneUpdate30Cars8Characters);

} // namespace

// Defines main, which a program may have only once; another source with this macro could not be
// linked into the same program.
BENCHMARK_MAIN();
