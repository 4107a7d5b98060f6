#pragma once
// Start-up and shared state of car part drawing: the part model and emitter
// position pools, the debug models drawn for missing models, the constant
// matrices and the process-wide drawing switches.
#include "core/Matrix.h"

#include <cstdint>

struct SlotPool;
namespace render {
struct eModel;
}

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

// Slots the part table knows; IsBodyMountedSlot is false for brakes and wheels.
bool IsBodyMountedSlot(int slot);
