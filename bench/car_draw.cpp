// Speed of drawing cars: twelve complete test cars, each frame serviced
// (Update), then prepared and drawn part by part in view 1 and in the rear
// view (view 3), with the heap allocations a frame makes after warm-up.
// The parts go to a counting submitter instead of the render lists, so the
// figure is the car side's: level of detail, frame records, lights, damage
// state, replacement tables and the part pass.
#include "car/RideInfo.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/loader/CarLoader.h"
#include "car/tests/support/CarLoadWorld.h"
#include "core/FrameAllocator.h"
#include "game/sim/SimObject.h"
#include "render/device/RenderServices.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Views.h"
#include "render/view/ViewPlatform.h"
#include "world/WorldConnReference.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Every allocation through operator new is counted. The replacements stay
// out of line, so the compiler pairs no inlined malloc with a free.
namespace {
std::atomic<uint64_t> gAllocations{0};
} // namespace

__attribute__((noinline)) void* operator new(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](size_t size) {
    return ::operator new(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kCars = 12;

// The vehicle side: every service answered with the packet as it comes.
struct Vehicle : Sim::Object {
    bool OnService(Sim::Connection*, Sim::Packet*) override { return true; }
};

struct Counter : CarModelSubmitter {
    uint64_t parts = 0;
    void Submit(const render::eView&, const render::eModel&, const Matrix4&, const render::ModelColourBlock*,
                uint32_t) override {
        ++parts;
    }
};

// The eye 15 behind the row of cars, 3 up, looking along +x.
struct Eye : render::ViewCameras {
    void EyeAndForward(const void*, float e[3], float f[3]) override {
        e[0] = -15.0f, e[1] = 0.0f, e[2] = 3.0f;
        f[0] = 1.0f, f[1] = 0.0f, f[2] = 0.0f;
    }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

void BM_TwelveCarsDrawnInTwoViews(benchmark::State& state) {
    CarTest::LoadWorld world;
    if (!world.Loaded()) {
        state.SkipWithError("the test car's world did not load");
        return;
    }
    Eye eye;
    const render::ViewCamerasService::Scoped eyeInstalled(eye);
    Counter counter;
    const CarModelSubmitterService::Scoped submitter(counter);
    const int views[2] = {1, 3};
    render::eViewPlatform saved[2];
    for (int i = 0; i < 2; ++i) {
        saved[i] = *render::eViewPlatform::Get(views[i]);
        std::memset(render::eViewPlatform::Get(views[i])->planes, 0, sizeof saved[i].planes);
        render::GetView(views[i]).pixelScale = 1500.0f;
    }

    Vehicle vehicle;
    std::vector<std::unique_ptr<CarRenderConn>> cars;
    std::vector<std::unique_ptr<WorldConn::Body>> bodies;
    for (int i = 0; i < kCars; ++i) {
        const uint32_t worldId = 0x6000u + uint32_t(i);
        const RenderConn::Pkt_Car_Open open(TestCarWriter::kTestCar, worldId, 3, nullptr, 0, 1, 0, nullptr);
        cars.emplace_back(static_cast<CarRenderConn*>(
            Sim::Connection::CreateForPacket(&vehicle, open, RenderConn::kRenderConnectionValue)));
        bodies.push_back(std::make_unique<WorldConn::Body>(worldId));
        Matrix4 at = Matrix4Identity();
        at.m[3][0] = 6.0f * float(i % 4);
        at.m[3][1] = 3.0f * float(i / 4) - 3.0f;
        bodies.back()->SetMatrix(at);
    }
    CarTest::LoadWorld::Settle();
    CreatePendingCarRenderInfos();
    for (const auto& car : cars)
        if (car == nullptr || car->mRenderInfo == nullptr) {
            state.SkipWithError("a car did not load");
            return;
        }

    const auto frame = [&] {
        SwapFrameMallocBuffers();
        ++RenderFrameCounter;
        for (const auto& car : cars)
            car->Update(1.0f / 60.0f);
        for (int id : views) {
            const render::eView& view = render::GetView(id);
            PrepareAllVehicles(view, false);
            DrawAllVehicles(view, false, 0);
        }
    };
    for (int warm = 0; warm < 60; ++warm)
        frame();

    counter.parts = 0;
    const uint64_t before = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state)
        frame();
    const uint64_t allocations = gAllocations.load(std::memory_order_relaxed) - before;
    const double frames = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["allocations_per_frame"] = benchmark::Counter(double(allocations) / frames);
    state.counters["parts_per_frame"] = benchmark::Counter(double(counter.parts) / frames);
    state.counters["seconds_per_car_view"] =
        benchmark::Counter(double(state.iterations()) * kCars * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    cars.clear();
    bodies.clear();
    for (int i = 0; i < 2; ++i) {
        *render::eViewPlatform::Get(views[i]) = saved[i];
        render::GetView(views[i]).pixelScale = 0.0f;
    }
}
BENCHMARK(BM_TwelveCarsDrawnInTwoViews)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
