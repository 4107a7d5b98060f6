/*
 * Registers input's start-up and frame steps as hooks, so no device is touched until the program
 * runs them. In each frame the wheel forces follow the device update.
 */
#include "input/InputStartup.h"

#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "input/InputSystem.h"
#include "input/SimRandom.h"
#include "input/WheelFeedback.h"

void InstallInputStartup() {
    InstallSimRandom();
    SetInitHook(InitStep::Input, [](GameStartup&) {
        InputSystem& input = InputSystem::Get();
        input.SetEnabled(true);
        input.CreateDevices();
        return true;
    });
    SetFrameHook(FrameStep::Input, [](const FrameContext&) {
        InputSystem::Get().Update();
        UpdatePlayerWheelForces();
    });
}
