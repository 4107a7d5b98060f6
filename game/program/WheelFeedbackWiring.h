#pragma once
// The steering wheel's view of the local player's car: each frame the input
// library asks it for the first local player's vehicle (speed, the
// steering's feel, front wheel contacts, the front wheels' side forces, the
// surfaces under them and the wheels' speeds over them, the rear wheels'
// skids), its engine (speed, limit, the buzz of a flat-out engine on
// nitrous) and the race (drag mode, staged, a racer racing, input paused).
// The program entry installs it.
#include "input/WheelFeedback.h"

class ProgramWheelFeedback final : public WheelFeedbackSource {
public:
    bool Read(WheelFeedbackFrame& frame) override;
    float GetTime() override;
    // The first local player's port; once the players are gone, the last
    // one's, so that its wheel falls back to the idle spring rather than
    // keep the last car's forces.
    int GetPlayerPort() override;

    // The surface attributes a front wheel's vibration reads.
    static constexpr uint32_t kSurfaceThresholdKey = 0xE289A6B0u;  // float
    static constexpr uint32_t kSurfaceEffectKindKey = 0x46226745u; // int32
    static constexpr uint32_t kSurfaceScaleKey = 0x2D1022A0u;      // float
    // The race status state of a racer racing.
    static constexpr int kRacingState = 8;

private:
    int mPort = -1;
};

void InstallWheelFeedback();
