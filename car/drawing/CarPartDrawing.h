#pragma once
// Start-up and shared state of car part drawing: the part model and emitter
// position pools, the debug models drawn for missing models, the constant
// matrices and the process-wide drawing switches.
#include "core/Matrix.h"
#include "core/Service.h"

#include <cstdint>

class RideInfo;
struct SlotPool;
namespace render {
struct eModel;
struct eView;
struct ModelColourBlock;
} // namespace render

// Where car parts are submitted: the view's render lists (eView::RenderModel)
// unless a test records them instead.
class CarModelSubmitter {
public:
    virtual ~CarModelSubmitter() = default;
    virtual void Submit(const render::eView& view, const render::eModel& model, const Matrix4& matrix,
                        const render::ModelColourBlock* lighting, uint32_t flags) = 0;
};
class ViewCarModelSubmitter final : public CarModelSubmitter {
public:
    void Submit(const render::eView& view, const render::eModel& model, const Matrix4& matrix,
                const render::ModelColourBlock* lighting, uint32_t flags) override;
};
using CarModelSubmitterService = Service<CarModelSubmitter, ViewCarModelSubmitter>;

// Body-morphing screens: the wind-tunnel rig shown for the selected zone.
struct CarMorphZoneRecord {
    float values[11];
    uint8_t changed;
};
void SetWindTunnelActive(uint32_t value);
void SetWindTunnelSelection(int zone, int slider);
// Once per frame with the ride's zone records (at least 39).
void UpdateWindTunnel(CarMorphZoneRecord* zones);

// Creates "CarPartModelPool" (1024 slots, one model each, growing) and the
// constant matrices (a half turn about z, the mirror in y).
void InitCarPartModels();
void ShutdownCarPartModels();
SlotPool* CarPartModelPool();
// Binds the two debug models: the missing-model key 0x0C7395A8 and
// "DEBUG_LOD_CUBE", drawn for an empty table entry.
void InitCarDebugModels();
render::eModel* CarDebugCubeModel();
// "CarEmitterPositionSlotPool" (300 slots of 20 bytes).
void InitCarEmitterPositions();
void ShutdownCarEmitterPositions();
SlotPool* CarEmitterPositionPool();

const Matrix4& CarHalfTurnZ();
const Matrix4& CarMirrorY();

// Drawing switches other subsystems set.
struct CarDrawSwitches {
    uint8_t attachmentPlacement = 1; // parts placed by their attachment
    int32_t showDriver = 1;
    int32_t reflectionPass = 0; // blink, driver height and placed parts skipped
    int32_t windTunnelType = 1; // slot of the wind-tunnel rig drawn (103..112)
    // Car drawing as a whole: cars are drawn, damage skinning, the second
    // detail pass, the projection pass; the forced LODs (-1: not forced);
    // the low-detail switch; texture preloading; the forced LOD also sets
    // every slot's LOD range while slotRangesFollowForcedLod is on.
    uint8_t carsDrawn = 1;
    uint8_t damageSkinning = 1;
    uint8_t detailPass = 1;
    uint8_t projection = 1;
    int32_t forcedLod = -1;
    int32_t forcedSecondaryLod = -1;
    uint8_t lowDetail = 0;
    uint8_t texturePreload = 0;
    uint8_t slotRangesFollowForcedLod = 0;
    // The view reflection value at or below which (plus 0.05) a reflection
    // raises the view's minimum size by 10.
    float reflectionThreshold = 0.25f;
    // How many passes a car drawn in several passes takes (0: one).
    int32_t passCount = 0;
    // The two car-shadow switches: the cars cast shadow-map shadows while
    // both are on.
    uint8_t carShadows[2] = {1, 1};
};
CarDrawSwitches& GetCarDrawSwitches();

// What car drawing reads of the views that the views do not carry: each
// view's minimum projected size and reflection value, the renderer's car
// matrix (applied to a car's orientation for the box test) and its current
// base matrix (the camera-relative matrix's rotation), and the count of
// kind-1 cars each view drew. Sizes and values start at zero and the
// matrices at identity; whoever owns the views sets them.
struct CarViewValues {
    static constexpr int kViews = 47;
    float minimumSize[kViews] = {};
    float reflection[kViews] = {};
    Matrix4 carMatrix = Matrix4Identity();
    Matrix4 baseMatrix = Matrix4Identity();
    uint32_t carCounts[kViews] = {};
    // The kind-1 cars with their first flasher group on, per view.
    uint32_t flareCounts[kViews] = {};
    // Cars farther than 80 times this from every view run no effects.
    float effectDistanceScale = 1.0f;
};
CarViewValues& GetCarViewValues();
void SetDriverVisible(bool visible);

// The car part database's name-hash table (byte 1 of a part indexes it):
// installed with the database; 0 for an index past it or without one.
void InstallCarPartNameHashes(const uint32_t* hashes, uint32_t count);
uint32_t CarPartNameHash(uint32_t index);

// Slots the part table knows; IsBodyMountedSlot is false for brakes and wheels.
bool IsBodyMountedSlot(int slot);

// The LOD range a slot's models are bound over: the car's range clamped to
// the slot's own (while the forced LOD sets every range, LOD words 0 and
// 1). Both ends are kept inside 0..4. False when the slot uses the car's.
bool GetCarSlotLodRange(const RideInfo& ride, int slot, bool frontEnd, int* lowest, int* highest);
// Clamps a LOD pair into 0..4 with lowest <= highest.
void ClampLodRange(int* lowest, int* highest);
