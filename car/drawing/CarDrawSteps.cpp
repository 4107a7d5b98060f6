#include "car/drawing/CarDrawSteps.h"

#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"

namespace CarRenderSteps {

// ---- the drawable car

void PrepareDamageState(CarRenderInfo&, IAttachmentSystem*) {}
void SetUpLights(CarRenderInfo&) {}
void UpdateLightsForView(CarRenderInfo&, const render::eView&) {}
void UpdateLights(CarRenderInfo&) {}
void SetUpDamageZones(CarRenderInfo&) {}

void OrientDamageZones(CarRenderInfo& car, const Vector3&, float angle) {
    car.mDamageZones.orientation = angle;
}

void PrepareSkinning(CarRenderInfo&) {}

bool IsSkinnedSlot(int slot) {
    // Every body-mounted geometry slot; the wheels and brakes turn on their
    // own.
    return slot >= 0 && slot < CarRenderInfo::kNumPartSlots &&
           !((slot >= 10 && slot <= 13) || slot == 95 || slot == 96);
}

render::eModel* BuildSkinnedMesh(CarRenderInfo&, int, render::eModel* const*, const int16_t*, const float*) {
    return nullptr;
}

void AttachToSkinnedMesh(CarRenderInfo&, int, int, render::eModel*) {}
void DetachFromSkinnedMesh(CarRenderInfo&, int, int, render::eModel*) {}
void DestroySkinnedMesh(CarRenderInfo& car, int lod) {
    car.mSkinnedMeshes[lod] = CarSkinnedMesh{};
}
bool HasSkinnedCopy(const render::eModel*) {
    return false;
}
void ReleaseSkinnedCopy(render::eModel*) {}
void BuildDamageSkins(CarRenderInfo&, const uint32_t*, int, IAttachmentSystem*) {}
void ApplyDeformation(CarRenderInfo&, const uint32_t*, eSolid* const*, const void* const*, int) {}
void SetUpMorphModels(CarRenderInfo& car) {
    car.mMorphModelsValid = 0;
}
void DestroyMorphModels(CarRenderInfo& car) {
    car.mMorphModelsValid = 0;
}
void SetUpDamageParts(CarRenderInfo&, int, int) {}
void PerViewUpdate(CarRenderInfo&, const render::eView&) {}
void ProjectionPass(CarRenderInfo&, const render::eView&, const Matrix4&) {}
void DrawPass(CarRenderInfo&, int, const render::eView&, int, uint32_t, const render::ModelColourBlock*) {}
void DrawDetailPass(CarRenderInfo&, const render::eView&, int, uint32_t, const render::ModelColourBlock*) {}
void AfterSkinnedMesh(CarRenderInfo&, const render::eView&, int) {}
void DrawExtras(CarRenderInfo&, const Vector3&, const Matrix4&, int, int, bool) {}

// ---- the car render connection

void StepA(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet) {
    // The render matrix and motion values, and the light texture and colour.
    car.UpdateRenderMatrix(dt);
    car.SelectLightTextureAndColour(packet);
}

void StepB(CarRenderConn& car, float dt) {
    if (CarRenderInfo* info = car.mRenderInfo) {
        info->mCarMatrix = info->mRenderMatrix;
        info->UpdateBlink(dt);
    }
}

void StepC(CarRenderConn&, float, const RenderConn::Pkt_Car_Service&) {}
void StepD(CarRenderConn&, float, float, const RenderConn::Pkt_Car_Service&) {}
void StepE(CarRenderConn&, const RenderConn::Pkt_Car_Service&) {}
void StepF(CarRenderConn&, float, float, const RenderConn::Pkt_Car_Service&) {}
void StepG(CarRenderConn&, float, const RenderConn::Pkt_Car_Service&) {}
void StepH(CarRenderConn&, float, const RenderConn::Pkt_Car_Service&) {}
void UpdateEffects(CarRenderConn&, float, float, float) {}
void AfterEffects(CarRenderConn&, const RenderConn::Pkt_Car_Service&, float) {}
void FourthLightMaskChanged(CarRenderConn&, uint32_t) {}
void SecondLightMaskChanged(CarRenderConn&, uint32_t) {}
void PlaceWheels(CarRenderConn&, CarRenderInfo&) {}
void AfterDraw(CarRenderConn&, const render::eView&) {}
void AfterDrawAll(const render::eView&) {}

bool IsInSpecialZone(const CarRenderConn&) {
    return false;
}

} // namespace CarRenderSteps
