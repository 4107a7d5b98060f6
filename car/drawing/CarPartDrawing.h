#pragma once
// Start-up and shared state of car part drawing: the part model and emitter
// position pools, the debug models drawn for missing models, the constant
// matrices and the process-wide drawing switches.
#include "core/Matrix.h"
#include "core/Service.h"

#include <cstdint>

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

// Creates "CarPartModelPool" (1024 slots of 24 bytes) and the constant
// matrices (a half turn about z, the mirror in y).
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
};
CarDrawSwitches& GetCarDrawSwitches();
void SetDriverVisible(bool visible);

// The car part database's name-hash table (byte 1 of a part indexes it):
// installed with the database; 0 for an index past it or without one.
void InstallCarPartNameHashes(const uint32_t* hashes, uint32_t count);
uint32_t CarPartNameHash(uint32_t index);

// Slots the part table knows; IsBodyMountedSlot is false for brakes and wheels.
bool IsBodyMountedSlot(int slot);
