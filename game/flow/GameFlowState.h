#pragma once

// The global game-flow state.
enum GameFlowState : int {
    kGameFlowState_None = 0, // before start-up enters the front end
    kGameFlowState_LoadingFrontEnd = 1,
    kGameFlowState_UnloadingFrontEnd = 2,
    kGameFlowState_InFrontEnd = 3,
    kGameFlowState_LoadingRegion = 4,
    kGameFlowState_LoadingTrack = 5,
    kGameFlowState_Racing = 6,
    kGameFlowState_UnloadingTrack = 7,
    kGameFlowState_UnloadingRegion = 8,
    kGameFlowState_DemoScreen = 9,
};

const char* GameFlowStateName(GameFlowState state);
