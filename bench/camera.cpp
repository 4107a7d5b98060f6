// Speed of the cameras' per-frame work:
// - BM_CameraApplyNoise: the vibration noise on a view matrix, every layer
//   of translation and rotation trembling (90 noise values a frame), on a
//   record of the stack;
// - BM_DrivingCameraUpdate (i386 builds only, as it needs the whole game's
//   libraries): one update of the driving camera behind the player's car on
//   the driving rig's track, with every behaviour and both framing
//   corrections (it reads attributes and the world's collision data).
#include "camera/CameraMath.h"
#include "camera/CameraNoise.h"

#include <benchmark/benchmark.h>

#if defined(TM_BENCH_CAMERA_DRIVE)
#include "ai/tests/support/DriveRig.h"
#include "attrib/tests/support/VaultWriter.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraInstall.h"
#include "camera/CameraMover.h"
#include "camera/DrivingCameraMover.h"
#include "camera/writers/CameraSettingsWriter.h"
#include "render/resources/Views.h"
#include "world/WorldConn.h"
#endif

namespace {

void BM_CameraApplyNoise(benchmark::State& state) {
    CameraParams params{};
    CameraNoise::Clear(params);
    params.fieldOfView = 14017;
    for (int i = 0; i < 3; ++i) {
        const float f = 1.0f + float(i);
        params.positionNoise[i] = {CameraMath::V(1.8f * f, 2.0f * f, 3.3f * f),
                                   CameraMath::V(0.03f, 0.07f, 0.1f)};
        params.rotationNoise[i] = {CameraMath::V(2.1f * f, 3.1f * f, 3.7f * f),
                                   CameraMath::V(0.8f, 0.4f, 0.6f)};
    }
    Matrix4 view = Matrix4Identity();
    float time = 0.0f;
    for (auto _ : state) {
        Matrix4 v = view;
        benchmark::DoNotOptimize(CameraNoise::Apply(params, v, time, 1.0f));
        benchmark::DoNotOptimize(v);
        time += 1.0f / 60.0f;
    }
}
BENCHMARK(BM_CameraApplyNoise);

#if defined(TM_BENCH_CAMERA_DRIVE)
struct ViewPlayer : DriveTest::TestPlayer {
    int GetViewIndex() const override { return 1; }
    ISimable* GetSimable() const override { return Sim::Entity::GetSimable(); }
};

Attrib::VaultImage CameraVault() {
    Attrib::VaultWriter w("camera_bench");
    CameraWriters::WriteSampleCameraSettings(w);
    return w.Build();
}

void BM_DrivingCameraUpdate(benchmark::State& state) {
    Attrib::Test::LoadedVault cameraVault("camera_bench", CameraVault());
    DriveTest::Rig rig;
    InstallCameras();
    render::WireViews();
    PVehicle* car = rig.Car();
    if (car == nullptr) {
        state.SkipWithError("the rig made no car");
        return;
    }
    // The rig's player is on no view: the driving camera follows an anchor
    // the car's frames fill.
    CameraAnchor anchor;
    DrivingCameraMover mover(1, &anchor, 0, 2, false);
    rig.Press(DriveTest::kGas, true);
    auto step = [&] {
        rig.Frame();
        Matrix4 sim;
        car->GetTransform(sim);
        anchor.Update(1.0f / 60.0f, WorldConn::ToRenderMatrix(sim));
        anchor.wheelsOnGround = true;
    };
    for (int i = 0; i < 90; ++i) {
        step();
        mover.Update(1.0f / 60.0f);
    }
    for (auto _ : state) {
        state.PauseTiming();
        step();
        state.ResumeTiming();
        mover.Update(1.0f / 60.0f);
    }
    render::ResetViewWiring();
}
BENCHMARK(BM_DrivingCameraUpdate)->Unit(benchmark::kMicrosecond);
#endif

} // namespace

BENCHMARK_MAIN();
