/*
 * Plugs the car drawing code into the renderer, the game flow and start-up. InstallCarRendering
 * hands static adapter objects to the renderer's services, and from then on the renderer reaches
 * cars through those objects. The flow hooks set the car loader's mode and pool size as the game
 * enters the front end or loads a track, and empty it when the track unloads. PartModelsStep takes
 * over a start-up step and first runs whatever was installed there, so InstallCarRendering has to
 * be called before that step runs. The particle adapter shares state with its callers: each group
 * holds a pointer back to a car effect node.
 */
#include "car/drawing/CarRenderingStartup.h"

#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarLights.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/DebugVehicleSelection.h"
#include "car/drawing/FrontEndCar.h"
#include "car/drawing/GuidanceArrow.h"
#include "car/drawing/RaceLineArrows.h"
#include "car/drawing/SceneSway.h"
#include "car/drawing/SimpleRenderConns.h"
#include "car/drawing/VehicleRenderConn.h"
#include "car/loader/CarLoader.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/GameMain.h"
#include "render/frame/FrameServices.h"
#include "render/lighting/LightingServices.h"
#include "render/particles/EmitterCollections.h"
#include "render/particles/EmitterSystem.h"
#include "render/resources/StreamingPacks.h"
#include "render/resources/Views.h"
#include "render/world/WorldRenderService.h"
#include "render/world/WorldRenderUpdate.h"

#include <memory>

namespace {

class FrameCarsForRenderer final : public render::FrameCars {
public:
    // The hook's value is a plain number, and anything other than 0 counts as true.
    void ConnectionsViewHook(int view, int value) override {
        PrepareAllVehicles(render::GetView(view), value != 0);
    }
    void DrawCars(const render::eView& view, bool race, int, int) override {
        if (race)
            DrawAllVehicles(view, false, 0);
        else
            DrawFrontEndCars(view, false, 0);
    }
    bool BestLineOn() override { return RaceLineArrows::ArrowsWanted(); }
    void SubmitBestLine(const render::eView& view) override { RaceLineArrows::DrawRaceLineArrows(view); }
    void SubmitCarFlares(const render::eView& view) override { DrawAllVehicleExtras(view, 0, 0); }
    // Both switches have to be non-zero, so values of 1 and 0 turn the shadows off.
    bool CarShadowsOn() override {
        const CarDrawSwitches& switches = GetCarDrawSwitches();
        return switches.carShadows[0] != 0 && switches.carShadows[1] != 0;
    }
    void DrawCarShadows(const render::eView& view) override { DrawAllVehicleShadows(view); }
};

class RenderUpdates final : public render::CarRenderUpdates {
public:
    // Only the sway phase depends on dt; the bias and the pending cars are handled once per call,
    // however long the step was.
    void UpdateCarRendering(float dt) override {
        SceneSway::UpdateSwayPhase(dt);
        CarLights::UpdateMipMapBias();
        CreatePendingCarRenderInfos();
    }
    void UpdateCarRenderConns(float dt) override {
        UpdateAllSmackableConns(dt);
        UpdateVehicleAndFragmentConns(dt);
    }
};

// The lighting's headlight records follow the car each player view's
// camera follows (player 0 is view 1, player 1 view 2): its render matrix's
// translation row and first row.
class LightingCarsForRenderer final : public render::LightingCars {
public:
    // The range test comes first, so a matrix is requested for views 1 and 2 only. On false,
    // position and direction keep whatever the caller had in them.
    bool FollowedCarMatrix(int player, float position[3], float direction[3]) override {
        Matrix4 m;
        if (player < 0 || player > 1 || !VehicleRenderConn::FollowedRenderMatrix(player + 1, m)) return false;
        for (int i = 0; i < 3; ++i) {
            position[i] = m.m[3][i];
            direction[i] = m.m[0][i];
        }
        return true;
    }
    void UpdateMipMapBias() override { CarLights::UpdateMipMapBias(); }
    // Called for the allocation alone; the returned pointer is not needed here.
    void StartCarRendering() override { StartCarRenderTables(); }
};

// The car's particle effects on the renderer's emitter groups.
class CarParticleEffects final : public CarEffects {
public:
    CarEffectGroup* CreateGroup(uint32_t key, uint32_t flags, const Matrix4& matrix,
                                CarEffectNode& node) override {
        render::EmitterGroup* group = render::EmitterSystem::CreateEmitterGroupByKey(key, flags);
        if (group == nullptr) return nullptr;
        // The group keeps the node's address, so the node must stay where it is until Forget has
        // run or Shutdown has cleared the callback.
        group->SetOwnerCallback(&node, &Forget);
        group->SetLocalWorldInitial(&matrix.m[0][0]);
        // CarEffectGroup serves as an opaque handle: the pointer is really an EmitterGroup, and
        // Group() casts it back.
        return reinterpret_cast<CarEffectGroup*>(group);
    }
    // Matrix, intensity and velocity are set before Update, so the step of dt works with this
    // call's values. With a null velocity the group keeps the one it had.
    void Run(CarEffectGroup& group, const Matrix4& matrix, float intensity, const float* velocity,
             float dt) override {
        render::EmitterGroup& g = Group(group);
        g.SetLocalWorld(&matrix.m[0][0]);
        g.Enable();
        g.intensity = intensity;
        g.StopEmitting(false);
        if (velocity != nullptr) g.SetVelocity(velocity);
        g.Update(dt);
    }
    // A null matrix disables the group where it was last placed.
    void Disable(CarEffectGroup& group, const Matrix4* matrix) override {
        if (matrix != nullptr) Group(group).SetLocalWorld(&matrix->m[0][0]);
        Group(group).Disable();
    }
    void Shutdown(CarEffectGroup& group) override {
        // The callback is cleared before the group is destroyed, so Forget cannot write to the
        // node from here. The node's group and key therefore keep their old values, and the caller
        // must not use that group again.
        Group(group).SetOwnerCallback(nullptr, nullptr);
        render::EmitterSystem::DestroyGroup(&Group(group));
    }
    // No node is tied to a one-shot group and no handle is returned, so the caller cannot move or
    // stop it later; the result tells only whether a group was made.
    bool FireOneShot(uint32_t key, float intensity, const Matrix4& matrix, const float* velocity) override {
        return render::EmitterSystem::FireOneShotGroup(key, CarRenderConn::kOneShotGroupFlags,
                                                       &matrix.m[0][0], intensity, velocity) != nullptr;
    }

private:
    // Valid only for handles that came from CreateGroup, since the cast checks nothing.
    static render::EmitterGroup& Group(CarEffectGroup& group) {
        return reinterpret_cast<render::EmitterGroup&>(group);
    }
    // A group that ended by itself: its node forgets it.
    static void Forget(void* owner, render::EmitterGroup*) {
        // The cast matches the CarEffectNode pointer that CreateGroup passed as owner; passing
        // another type there would break it.
        auto* node = static_cast<CarEffectNode*>(owner);
        node->group = nullptr;
        node->key = 0;
    }
};

// The world render service's debug vehicle cycling: the selection is made on
// the first request.
class VehicleCycling final : public render::DebugVehicleCycling {
public:
    void LoadNextVehicle() override {
        // A null selection makes the request do nothing.
        if (DebugVehicleSelection* selection = CreateDebugVehicleSelection()) selection->SelectNext();
    }
};

class Relocation final : public render::CarRenderRelocation {
public:
    void RelocateRenderData() override { RefreshCarRenderInfos(0); }
};

// The part models' pool and matrices and the debug models, made with the
// car and render pools at start-up (after the steps installed before).
InitHook gPreviousPools = nullptr;
bool PartModelsStep(GameStartup& startup) {
    // The earlier step runs first, and its failure ends start-up's step here before any part model
    // is made.
    if (gPreviousPools != nullptr && !gPreviousPools(startup)) return false;
    InitCarPartModels();
    InitCarDebugModels();
    CarLights::InitCustomizationLightMaterials();
    return true;
}

// False when the value cannot be read as well as when it is 0.
bool RaceFlag() {
    int flag = 0;
    return CarFrontEndDataService::Get().GetInt(3035, flag) && flag != 0;
}

void EnterFrontEnd(void*) {
    CarLoader& loader = TheCarLoader();
    loader.SetMode(0, 0);
    loader.SetPoolSize(TheCarPoolSettings().Bytes(false));
}

void LoadTrack(void*) {
    CarLoader& loader = TheCarLoader();
    // Read once, so that the loader's mode and the pool size agree: a set flag gives SetMode(2, 1)
    // and Bytes(true).
    const bool flag = RaceFlag();
    loader.SetMode(2, flag ? 1 : 0);
    loader.SetPoolSize(TheCarPoolSettings().Bytes(flag));
}

void UnloadTrack(void*) {
    TheCarLoader().ReleaseAll();
}

// The wait makes the commit synchronous: the caller does not go on until the loader reports that
// it is idle.
void CommitRenderAssets(ECommitRenderAssets&) {
    CarLoader& loader = TheCarLoader();
    loader.Begin(nullptr, nullptr);
    loader.WaitUntilIdle();
}

} // namespace

// The static pointer owns the table for the rest of the program, so callers must not free it. It
// takes 2,000 x 16 = 32,000 bytes.
CarRenderTableRecord* StartCarRenderTables() {
    static std::unique_ptr<CarRenderTableRecord[]> table;
    if (!table) {
        table = std::make_unique<CarRenderTableRecord[]>(kCarRenderTableRecords);
        for (int i = 0; i < kCarRenderTableRecords; ++i)
            table[i].words[3] = 0;
    }
    return table.get();
}

void InstallCarRendering() {
    // The services are given bare addresses, so the adapters are static and outlive this call.
    static LightingCarsForRenderer lighting;
    render::LightingCarsService::Install(&lighting);
    static FrameCarsForRenderer frameCars;
    render::FrameCarsService::Install(&frameCars);
    InstallGuidanceArrow();
    static RenderUpdates updates;
    render::CarRenderUpdatesService::Install(&updates);
    render::InstallWorldRenderUpdate();
    static CarParticleEffects effects;
    CarEffectsService::Install(&effects);
    static VehicleCycling cycling;
    render::DebugVehicleCyclingService::Install(&cycling);
    static Relocation relocation;
    render::CarRenderRelocationService::Install(&relocation);
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::EnterFrontEnd, "CarLoaderFrontEnd", &EnterFrontEnd);
    flow.AddHook(GameFlowHook::LoadTrack, "CarLoaderTrack", &LoadTrack);
    flow.AddHook(GameFlowHook::UnloadTrack, "CarLoaderReleaseAll", &UnloadTrack);
    ECommitRenderAssets::SetAction(&CommitRenderAssets);
    const InitHook pools = SetInitHook(InitStep::CarAndRenderPools, &PartModelsStep);
    // SetInitHook hands back the hook it replaced. On a repeated call that would be PartModelsStep
    // itself, and storing it would make the step call itself without end, so the earlier value is
    // kept.
    if (pools != &PartModelsStep) gPreviousPools = pools;
}
