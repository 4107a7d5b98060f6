// The world's share of one frame:
// - the trigger scan of 20 cars over 1,000 triggers on a 1 km grid.
//   Target: under 50 µs.
// - the scenery selection of two views over 5,000 instances in ten sections.
//   Target: under 1 ms.
// - FindAt among 64 dynamic surfaces. Target: under 1 µs.
// - ServiceAll of 100 body connections (reported).
// The world reads stored records, so these run in the i386 builds only.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/FrameAllocator.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/sim/SimObject.h"
#include "world/WorldConn.h"
#include "world/WorldConnPackets.h"
#include "world/WorldServices.h"
#include "world/collision/WTrigger.h"
#include "world/collision/tests/TriggerBody.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/streaming/SceneryDrawing.h"
#include "world/streaming/tests/support/TrackWriter.h"
#include "world/surfaces/DynamicSurface.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// ---- the trigger scan -----------------------------------------------------------------------

constexpr int kCars = 20;
constexpr int kTriggers = 1000;
constexpr float kGridSide = 1024.0f;
// One step at 60 steps a second, shared by the trigger, surface and connection benchmarks.
constexpr float kDt = 1.0f / 60.0f;

// Does nothing with the event, so the benchmark times the scan and not a handler's work.
void IgnoreTrigger(EGTriggerInternal&) {}

// The grid, the triggers (boxes, spheres and cylinders of 2 to 8 m) and the
// cars, each driving its own straight line across the grid.
struct TriggerWorld {
    std::unique_ptr<WorldTest::Track> track;
    // Declared before the triggers, which are built with raw pointers to these events: members are
    // destroyed in reverse order, so the triggers go first. Holding each event by unique_ptr keeps
    // its address fixed while the vector grows.
    std::vector<std::unique_ptr<WTriggerEvent>> events;
    std::vector<std::unique_ptr<WTrigger>> triggers;
    std::vector<std::unique_ptr<TriggerTest::Car>> cars;

    TriggerWorld() {
        WorldTest::GridSpec g;
        g.cellSize = 16.0f;
        g.rows = g.columns = uint32_t(kGridSide / g.cellSize);
        // No packs are given: the triggers need the grid but no collision geometry.
        track = std::make_unique<WorldTest::Track>(g, std::vector<WorldTest::PackSpec>{});
        EGTriggerInternal::SetImmediate(&IgnoreTrigger);
        // The fixed seed gives the same layout on each run with the same library, so timings can
        // be compared.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> place(10.0f, kGridSide - 10.0f), size(2.0f, 8.0f);
        const uint32_t shapes[3] = {WTrigger::kShapeBox, WTrigger::kShapeSphere, WTrigger::kShapeCylinder};
        for (int i = 0; i < kTriggers; ++i) {
            events.push_back(std::make_unique<WTriggerEvent>(
                WTriggerEvent{EGTriggerInternal::kKind.GetValue(), uint32_t(i)}));
            Matrix4 m = Matrix4Identity();
            // Row 3 of the matrix holds the translation; y stays 0.
            m.m[3][0] = place(rng);
            m.m[3][2] = place(rng);
            const float s = size(rng);
            const uint32_t flags = WTrigger::kArmed | 0x4000 | WTrigger::kCreatorOwned;
            auto t = std::make_unique<WTrigger>(m, Vector3{s, 3.0f, s}, events.back().get(), flags >> 8);
            // The shape bits are replaced after construction. Taking i modulo 3 gives 334 boxes,
            // 333 spheres and 333 cylinders.
            t->flags = (t->flags & ~uint32_t(WTrigger::kShapeMask)) | shapes[i % 3];
            // The manager gets the raw pointer. Moving the unique_ptr into the vector afterwards
            // does not move the trigger itself, so the pointer stays good until the destructor
            // removes it.
            WTriggerManager::Add(t.get());
            triggers.push_back(std::move(t));
        }
        for (int i = 0; i < kCars; ++i) {
            cars.push_back(std::make_unique<TriggerTest::Car>());
            auto& body = cars.back()->body;
            body.position = Vector3{place(rng), 0.5f, place(rng)};
            const float heading = float(i) * 0.7f;
            // The speed is 40 m/s for each car, only the direction differs: car 1, at 0.7 rad,
            // gets about 25.8 along x and 30.6 along z.
            body.velocity = Vector3{40.0f * std::sin(heading), 0.0f, 40.0f * std::cos(heading)};
        }
    }
    // The body runs before the members are destroyed, so each trigger is taken out of the manager
    // while it still exists.
    ~TriggerWorld() {
        for (auto& t : triggers)
            WTriggerManager::Remove(t.get());
        EGTriggerInternal::SetImmediate(nullptr);
    }
    // Moves the cars first, then runs one scan for the whole set at their new places.
    void Step() {
        for (auto& car : cars) {
            Vector3& p = car->body.position;
            p.x += car->body.velocity.x * kDt;
            p.z += car->body.velocity.z * kDt;
            // Reversing the speed brings the car back next step by as much as it went over, so it
            // bounces once. A step is at most 0.67 m, which keeps it inside the grid.
            if (p.x < 1.0f || p.x > kGridSide - 1.0f) car->body.velocity.x = -car->body.velocity.x;
            if (p.z < 1.0f || p.z > kGridSide - 1.0f) car->body.velocity.z = -car->body.velocity.z;
        }
        WTriggerManager::Update(kDt);
    }
};

void BM_TriggerScan(benchmark::State& state) {
    TriggerWorld world;
    for (auto _ : state)
        world.Step();
    // Empties the general queue while the world, which owns the trigger events, is still alive.
    EventSys::GetQueue(EventSys::kGeneralQueue)->Clear();
}
BENCHMARK(BM_TriggerScan)->Unit(benchmark::kMicrosecond);

// ---- the scenery selection --------------------------------------------------------------------

constexpr int kSections = 10;
// Must equal the fifty leaves of ten instances that SceneryWorld builds; the leaves refer to
// instances by index.
constexpr int kPerSection = 500;

// Storage whose address stands for a view. BenchRenderer compares addresses and never reads the
// bytes as an eView, so each View must stay where it is while registered.
struct View {
    alignas(16) char bytes[64] = {};
    const render::eView& Get() const { return reinterpret_cast<const render::eView&>(bytes); }
};

// The renderer's side: two player views looking along +x from either end of
// the scenery; a box is culled when it lies wholly behind the view.
struct BenchRenderer : WorldRenderServices {
    // The two arrays run in parallel: info[i] describes views[i].
    View views[2];
    WorldViewInfo info[2];
    // The key itself serves as the model pointer. It is nonzero for the keys used here, but it
    // must not be dereferenced.
    eModel* CreateWorldModel(uint32_t key) override { return reinterpret_cast<eModel*>(uintptr_t(key)); }
    // A view that is not one of the two gives false and leaves out untouched.
    bool GetViewInfo(const render::eView& v, WorldViewInfo& out) override {
        for (int i = 0; i < 2; ++i)
            if (&v == &views[i].Get()) {
                out = info[i];
                return true;
            }
        return false;
    }
    // Returns 0 for a box behind the view, 2 for one wholly in front and 1 for one that straddles
    // it. Only x is tested. For view 0 at x = -20, a box from 0 to 10 gives front 30 and back 20,
    // hence 2.
    int GetVisibleState(const render::eView& v, const float* boxMin, const float* boxMax,
                        const Matrix4*) override {
        const WorldViewInfo& i = &v == &views[0].Get() ? info[0] : info[1];
        if (boxMin[0] == boxMax[0]) return 1; // a node without a box: look inside
        const float front = (boxMax[0] - i.position[0]) * i.direction[0];
        const float back = (boxMin[0] - i.position[0]) * i.direction[0];
        if (front < 0.0f && back < 0.0f) return 0;
        return front > 0.0f && back > 0.0f ? 2 : 1;
    }
};

// Ten global sections of 500 instances each, on a culling tree of a root,
// five inner nodes and fifty leaves of ten instances.
struct SceneryWorld {
    BenchRenderer renderer;
    // Takes the renderer's address, so it is declared after the renderer and is destroyed before
    // it.
    ScopedWorldServices<WorldRenderServices> installed{&renderer};
    std::unique_ptr<TrackTest::LoadedBundle> bundle;

    SceneryWorld() {
        gFrameAllocator.Init(0x400000, 0);
        for (int v = 0; v < 2; ++v) {
            WorldViewInfo& i = renderer.info[v];
            i.id = v + 1;
            // View 0 stands at x = -20 and faces +x; view 1 stands at 1020 and faces -x. The
            // instance boxes lie between -5 and 1005, so both views have the whole scenery in
            // front of them, which is the heaviest case for the selection.
            i.position[0] = i.point[0] = v == 0 ? -20.0f : 1020.0f;
            i.direction[0] = v == 0 ? 1.0f : -1.0f;
            i.pixelScale = 1000.0f;
        }
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> place(0.0f, 1000.0f);
        TrackTest::ChunkBuilder b;
        for (int s = 0; s < kSections; ++s) {
            TrackTest::ScenerySectionSpec spec;
            spec.number = int16_t(2600 + s);
            for (uint32_t m = 0; m < 8; ++m) {
                // Models are 0x1000 apart and sections 16 apart, so the four keys of a model clash
                // with no other: model 1 of section 2 has 0x2020 to 0x2023.
                const uint32_t key = 0x1000u * (m + 1) + uint32_t(s) * 16u;
                spec.models.push_back(TrackTest::SceneryModelSpec{{key, key + 1, key + 2, key + 3}, 0});
            }
            for (int i = 0; i < kPerSection; ++i) {
                TrackTest::SceneryInstanceSpec inst;
                inst.modelIndex = int16_t(i % 8);
                inst.position[0] = place(rng);
                inst.position[1] = place(rng) - 500.0f;
                inst.precullIndex = -1;
                // Each box is a 10 m cube around the instance's position.
                for (int k = 0; k < 3; ++k) {
                    inst.boxMin[k] = inst.position[k] - 5.0f;
                    inst.boxMax[k] = inst.position[k] + 5.0f;
                }
                spec.instances.push_back(inst);
            }
            // A negative child -n means node n and a child of 0 or more means an instance, so the
            // order of the pushes fixes the numbering: root 0, inner nodes 1 to 5, leaves 6 to 55.
            // Inner loop values n = 2, l = 3 give -29, which is leaf 23 with instances 230 to 239.
            spec.nodes.push_back({-1, -2, -3, -4, -5});
            for (int n = 0; n < 5; ++n) {
                std::vector<int16_t> leaves;
                for (int l = 0; l < 10; ++l)
                    leaves.push_back(int16_t(-(6 + n * 10 + l)));
                spec.nodes.push_back(leaves);
            }
            for (int l = 0; l < 50; ++l) {
                std::vector<int16_t> instances;
                for (int i = 0; i < 10; ++i)
                    instances.push_back(int16_t(l * 10 + i));
                spec.nodes.push_back(instances);
            }
            spec.modelRadius = 3.0f;
            TrackTest::WriteScenerySection(b, spec);
        }
        bundle = std::make_unique<TrackTest::LoadedBundle>(b.Finish());
    }
    ~SceneryWorld() {
        // The bundle must go before the frame allocator is shut down. Left to member destruction,
        // it would outlive this body.
        bundle.reset();
        gFrameAllocator.Shutdown();
    }
};

void BM_ScenerySelection(benchmark::State& state) {
    SceneryWorld world;
    if (!world.bundle->IsLoaded()) {
        state.SkipWithError("the scenery did not load");
        return;
    }
    int records = 0;
    for (auto _ : state) {
        // Comes before the list is built, so each pass starts on a swapped frame buffer as a frame
        // does.
        SwapFrameMallocBuffers();
        SceneryViewList list;
        list.RegisterView(world.renderer.views[0].Get(), 1, 0);
        list.RegisterView(world.renderer.views[1].Get(), 2, 0);
        list.BuildDrawRecords();
        // For each view, next minus first is the number of records written; the sum covers both
        // views and is reported from the last pass.
        records = list.GetRecord(0)->next - list.GetRecord(0)->first + list.GetRecord(1)->next -
                  list.GetRecord(1)->first;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_ScenerySelection)->Unit(benchmark::kMicrosecond);

// ---- the surface query ------------------------------------------------------------------------

constexpr uint32_t kRoadClass = 0xFB111FEFu;

void BM_SurfaceFindAt(benchmark::State& state) {
    const uint32_t puddle = Attrib::StringToKey("bench_puddle"), wet = Attrib::StringToKey("bench_wet");
    // The two classes are added before their collections, and the road collection exists because
    // the puddle layout refers to it.
    Attrib::Test::VaultWriter w("surfaces");
    w.AddClass(kDynamicSurfaceClass, sizeof(DynamicSurfaceLayout));
    w.AddClass(kRoadClass, 0);
    w.AddCollection(kRoadClass, wet);
    DynamicSurfaceLayout layout{};
    const float linear[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    std::memcpy(layout.radiusCurve, linear, sizeof linear);
    std::memcpy(layout.colourCurve, linear, sizeof linear);
    layout.roadSurface = Attrib::RefSpec(kRoadClass, wet);
    // Equal start and end radii keep each surface at 2 m, and a lifetime of 1000 dwarfs the single
    // kDt update, so the set stays the same throughout the queries.
    layout.startRadius = layout.endRadius = 2.0f;
    layout.minLifetime = layout.maxLifetime = 1000.0f;
    w.AddCollection(kDynamicSurfaceClass, puddle);
    w.SetLayoutBytes(kDynamicSurfaceClass, puddle, 0, &layout, sizeof layout);
    Attrib::Test::LoadedVault vault("surfaces", w.Build());
    DynamicSurface::InitPool();
    const Attrib::Instance instance(kDynamicSurfaceClass, puddle);
    // Fills the pool in rows of eight, 5 m apart: surface 10 lies at x = 10, z = 5. With a 2 m
    // radius no two overlap.
    for (int i = 0; i < DynamicSurface::kPoolSize; ++i)
        DynamicSurface::Create(Vector3{float(i % 8) * 5.0f, 0.0f, float(i / 8) * 5.0f}, Vector3{0, 1, 0},
                               instance);
    DynamicSurface::UpdateAll(kDt);
    std::vector<Vector3> points;
    // A 2.6 m spacing against surfaces 5 m apart mixes hits and misses. Point 1, at x = 2.6, is
    // over 2 m from both neighbours; point 2, at 5.2, falls on surface 1.
    for (int i = 0; i < 256; ++i)
        points.push_back(Vector3{float(i % 16) * 2.6f, 0.2f, float(i / 16) * 2.6f});
    size_t at = 0;
    int found = 0;
    for (auto _ : state) {
        found += DynamicSurface::FindAt(points[at]) != nullptr;
        // The mask wraps 255 to 0, which needs the number of points to stay a power of two.
        at = (at + 1) & 255;
    }
    benchmark::DoNotOptimize(found);
    state.counters["surfaces"] = double(DynamicSurface::Count());
    // The surfaces are released while the instance and vault they were created from still exist.
    DynamicSurface::ShutdownPool();
}
BENCHMARK(BM_SurfaceFindAt);

// ---- the body connections ---------------------------------------------------------------------

// A simulated object serving its body connection from plain fields.
class Source : public Sim::Object {
public:
    // The cast is unchecked. It holds because this object opens nothing but a body connection, so
    // its packets are taken to be body service packets.
    bool OnService(Sim::Connection*, Sim::Packet* packet) override {
        auto* p = static_cast<WorldConn::Pkt_Body_Service*>(packet);
        p->mMatrix = matrix;
        p->mVelocity = velocity;
        return true;
    }
    // The open packet names the connection class itself. It carries the matrix as it stands now;
    // later values travel through OnService.
    void Open(uint32_t worldId) {
        const WorldConn::Pkt_Body_Open open(matrix, worldId);
        connection = OpenConnection(open.ConnectionClass().GetValue(), open);
    }
    // Connections outlive their source: it closes its own.
    ~Source() override { CloseConnection(connection); }
    Sim::Connection* connection = nullptr;
    Matrix4 matrix = Matrix4Identity();
    Vector3 velocity{10, 0, 20};
};

void BM_ServiceAll(benchmark::State& state) {
    WorldConn::Init();
    std::vector<std::unique_ptr<Source>> sources;
    for (uint32_t i = 0; i < 100; ++i) {
        sources.push_back(std::make_unique<Source>());
        sources.back()->Open(0x1000000u + i);
    }
    for (auto _ : state)
        WorldConn::ServiceAll(kDt);
    // Counted before the sources are cleared, since clearing them closes their connections.
    state.counters["connections"] = double(WorldConn::WorldBodyConn::Count());
    // Each source closes its connection on destruction, so they must go before WorldConn shuts
    // down.
    sources.clear();
    WorldConn::Shutdown();
}
BENCHMARK(BM_ServiceAll)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, which runs the benchmarks registered in the files linked with this one.
BENCHMARK_MAIN();
