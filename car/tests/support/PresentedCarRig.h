#pragma once
// The test car presented on the driving rig's track for one test: made by
// the vehicle factory with its drawing behaviour as the given player's car
// at the start of the straight (facing +z), its configuration loaded by the
// car loader from the test car's packs, and drawn into view 1 part by part
// through the simulation's render update. The world's side of the body is
// the test's: Frame publishes the matrix it is given before each frame.
// Header only.
#include "ai/tests/support/DriveRig.h"
#include "car/CarForVehicles.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarRenderingStartup.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/tests/support/CarLoadWorld.h"
#include "car/tests/support/ViewOneRecorder.h"
#include "core/FrameAllocator.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/SimSystem.h"
#include "render/frame/FrameServices.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Views.h"
#include "render/view/ViewPlatform.h"
#include "render/world/WorldRenderUpdate.h"
#include "vehicle/assembly/VehicleServices.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldConn.h"

#include <cstring>
#include <memory>

namespace CarTest {

class PresentedCarRig {
public:
    explicit PresentedCarRig(Sim::Entity& player) {
        if (!world.Loaded()) return;
        rig = std::make_unique<DriveTest::Rig>(DriveTest::CarFigures{}, DriveTest::kPedals, false);
        TheGameFlowManager().Reset();
        InstallCarRendering();
        platform = *render::eViewPlatform::Get(1);
        std::memset(render::eViewPlatform::Get(1)->planes, 0, sizeof platform.planes);
        render::GetView(1).pixelScale = 2000.0f;

        VehicleParams params;
        params.driverClass = DRIVER_HUMAN;
        params.attributes =
            Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey(DriveTest::Rig::kCarName));
        const Vector3 forward{0.0f, 0.0f, 1.0f}, position{0.0f, 1.0f, 0.0f};
        params.forward = &forward;
        params.position = &position;
        params.flags = VehicleParams::kFlagPlace;
        car = static_cast<PVehicle*>(SimableFactory::CreateInstance(UCrc32("PVehicle"), params));
        if (car == nullptr) return;
        player.AttachPhysics(car);
        body = std::make_unique<WorldConn::Body>(car->GetWorldID());
    }
    ~PresentedCarRig() {
        if (car != nullptr) {
            car->DetachEntity();
            delete car;
        }
        body.reset();
        if (rig == nullptr) return;
        Sim::SetHook(Sim::HOOK_RENDER_UPDATE, nullptr);
        render::FrameCarsService::Install(nullptr);
        render::CarRenderUpdatesService::Install(nullptr);
        render::CarRenderRelocationService::Install(nullptr);
        ECommitRenderAssets::SetAction(nullptr);
        TheGameFlowManager().Reset();
        *render::eViewPlatform::Get(1) = platform;
        render::GetView(1).pixelScale = 0.0f;
        rig.reset();
    }
    PresentedCarRig(const PresentedCarRig&) = delete;
    PresentedCarRig& operator=(const PresentedCarRig&) = delete;

    // The body takes the matrix; one frame runs (the render update reads
    // it); the loader's reads finish; view 1 is drawn.
    void Frame(const Matrix4& bodyMatrix) {
        body->SetMatrix(bodyMatrix);
        rig->Frame();
        LoadWorld::Settle();
        ++RenderFrameCounter;
        // A new frame draws into fresh frame memory, as the hand-off gives it.
        SwapFrameMallocBuffers();
        recorder.log.clear();
        render::FrameCarsService::Get().ConnectionsViewHook(1, 0);
        render::FrameCarsService::Get().DrawCars(render::GetView(1), true, 0, 0);
    }
    CarRenderConn* Connection() const {
        return static_cast<CarRenderConn*>(VehicleRenderConn::FindByWorldID(car->GetWorldID()));
    }

    LoadWorld world;
    VehicleCarTypesService::Scoped types{CarTypesForVehicles()};
    VehicleCarMemoryService::Scoped memory{CarMemoryForVehicles()};
    std::unique_ptr<DriveTest::Rig> rig;
    PVehicle* car = nullptr;
    std::unique_ptr<WorldConn::Body> body;
    render::eViewPlatform platform;
    ViewOneRecorder recorder;
    CarModelSubmitterService::Scoped submitter{recorder};
};

} // namespace CarTest
