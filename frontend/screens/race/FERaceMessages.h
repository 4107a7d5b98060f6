#pragma once
// The messages the race flows leave a race with, on the "Gameplay" port
// (posted: delivered at the end of the frame).
#include <cstdint>

// MNotifyEscaped: one payload word, the reason (20 bytes).
void PostNotifyEscaped(int32_t reason);
// MFlowReadyForOutro and MNotifyExitHeat: the header alone (16 bytes).
void PostFlowReadyForOutro();
void PostNotifyExitHeat();
// MFreezeCamera with freeze clear, posted to "CameraMessagePort".
void PostUnfreezeCamera();
