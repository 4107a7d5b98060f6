#pragma once
// The garage's tuning flow, made by name: entry 0 tunes in the garage, any
// other entry tunes the current car outside it (the pause menu's row).
inline constexpr const char* kGarageTuningFlowName = "FECustomizeTuningStateManager";
