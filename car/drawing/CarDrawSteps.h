#pragma once
// The steps of drawing a car that belong to the car's lights, wheels,
// shadow, damage skin and effects rather than to the drawable car itself:
// the drawable car and the car's render connection call them at their
// places. The damage-skinned meshes are built, attached, drawn and freed
// through the renderer's skinned meshes; the lights' context, the drop
// shadow and flares, the damage skins and their deformation, the motion
// steps and the damage bursts run here. Steps this system has no content
// for are kept at their places and change nothing: the damage-state and
// skinning preparation, the damage-zone and damage-part set-up, the
// per-view and per-view light updates, the camera-relative and detail
// passes, the road-noise step, the step after the attached effects, the
// wheel placement, the steps after a draw and after all draws, and the
// special zones (there are none).
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class CarRenderInfo;
class CarRenderConn;
class IAttachmentSystem;
class RideInfo;
struct eSolid;
namespace RenderConn {
class Pkt_Car_Service;
}
namespace render {
struct eModel;
struct eView;
struct ModelColourBlock;
} // namespace render

namespace CarRenderSteps {

// ---- the drawable car
void PrepareDamageState(CarRenderInfo& car, IAttachmentSystem* attachments);
void SetUpLights(CarRenderInfo& car);
void UpdateLightsForView(CarRenderInfo& car, const render::eView& view);
// Lights of the five light masks of a service packet.
void UpdateLights(CarRenderInfo& car);
void SetUpDamageZones(CarRenderInfo& car);
// The zones turned by the larger steering angle, seen from the camera
// position in car space.
void OrientDamageZones(CarRenderInfo& car, const Vector3& cameraInCar, float angle);
void PrepareSkinning(CarRenderInfo& car);
// Whether a slot takes part in the damage-skinned mesh.
bool IsSkinnedSlot(int slot);
// The damage-skinned mesh of a LOD from the 113 models with their palette
// indices and weights; null when none can be built.
render::eModel* BuildSkinnedMesh(CarRenderInfo& car, int lod, render::eModel* const* models,
                                 const int16_t* paletteIndex, const float* weights);
void AttachToSkinnedMesh(CarRenderInfo& car, int slot, int lod, render::eModel* model);
void DetachFromSkinnedMesh(CarRenderInfo& car, int slot, int lod, render::eModel* model);
void DestroySkinnedMesh(CarRenderInfo& car, int lod);
// Whether a model's solid has a damage-skinned copy; releases it.
bool HasSkinnedCopy(const render::eModel* model);
void ReleaseSkinnedCopy(render::eModel* model);
// The damage skins of the listed models for the attachment system.
void BuildDamageSkins(CarRenderInfo& car, const uint32_t* hashes, int count, IAttachmentSystem* attachments);
// Deforms the damaged parts gathered at a LOD.
void ApplyDeformation(CarRenderInfo& car, const uint32_t* entries, eSolid* const* solids,
                      const void* const* records, int count);
void SetUpMorphModels(CarRenderInfo& car);
void DestroyMorphModels(CarRenderInfo& car);
void SetUpDamageParts(CarRenderInfo& car, int firstSlot, int lastSlot);
// Per-view update of the car's view-dependent state.
void PerViewUpdate(CarRenderInfo& car, const render::eView& view);
// The pass drawn with the camera-relative matrix (views other than the
// shadow and depth views, outside reflections).
void ProjectionPass(CarRenderInfo& car, const render::eView& view, const Matrix4& cameraRelative);
// The numbered passes after the parts (1 the wheels, 2 the shadow, 3 the
// glass and vinyl overlay, 4 the interior, 5 the window overlay, 6 the
// flares) and the detail pass.
void DrawPass(CarRenderInfo& car, int pass, const render::eView& view, int lod, uint32_t renderFlags,
              const render::ModelColourBlock* lighting);
void DrawDetailPass(CarRenderInfo& car, const render::eView& view, int lod, uint32_t renderFlags,
                    const render::ModelColourBlock* lighting);
// The two steps after a skinned car's mesh: 0 the ground shadow, 1 the
// flares (the passes 2 and 6 of a car drawn part by part).
void AfterSkinnedMesh(CarRenderInfo& car, const render::eView& view, int step, int lod, uint32_t renderFlags,
                      const render::ModelColourBlock* lighting);

// ---- the car render connection
// Steps of the per-frame update, in order.
void StepA(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet);
void StepB(CarRenderConn& car, float dt);
void StepC(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet);
void StepD(CarRenderConn& car, float dt, float speed, const RenderConn::Pkt_Car_Service& packet);
void StepE(CarRenderConn& car, const RenderConn::Pkt_Car_Service& packet);
void StepF(CarRenderConn& car, float dt, float speed, const RenderConn::Pkt_Car_Service& packet);
void StepG(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet);
void StepH(CarRenderConn& car, float dt, const RenderConn::Pkt_Car_Service& packet);
// The effect update with the wheels' slip factor.
void UpdateEffects(CarRenderConn& car, float factor, float scale, float dt);
// The three steps after the attached effects: one with the packet, two
// with the light bits that changed.
void AfterEffects(CarRenderConn& car, const RenderConn::Pkt_Car_Service& packet, float dt);
void FourthLightMaskChanged(CarRenderConn& car, uint32_t changedBits);
void SecondLightMaskChanged(CarRenderConn& car, uint32_t changedBits);
// The wheel placement of the drawable car.
void PlaceWheels(CarRenderConn& car, CarRenderInfo& drawable);
// After a Draw of the connection.
void AfterDraw(CarRenderConn& car, const render::eView& view);
// After every connection was drawn into a view.
void AfterDrawAll(const render::eView& view);
// Whether the car is inside one of the two special zones.
bool IsInSpecialZone(const CarRenderConn& car);

} // namespace CarRenderSteps
