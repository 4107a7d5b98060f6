#include "frontend/engine/hud/HudWidgets.h"

#include "core/Hash.h"
#include "frontend/engine/text/FEFormat.h"

#include <cstdio>
#include <initializer_list>

Countdown::Countdown(const char* packageName, int playerNumber) : HudElement(packageName, playerNumber) {
    CollectObjects();
}

void Countdown::CollectObjects() {
    ClearObjects();
    for (const char* group :
         {"321_GO_GROUP", "321GO_PULSE_GROUP", "MAIN_TICK_GROUP", "321_GO_TEXT_GROUP", "COUNTDOWN_RING"})
        AddGroupObjects(FindByName(group));
}

GameplayDebug::GameplayDebug(const char* packageName, int playerNumber)
    : HudElement(packageName, playerNumber) {
    AddGroupObjects(FindByName("GAMEPLAY_DEBUG_GROUP"));
    for (int i = 0; i < kLines; ++i) {
        char name[24];
        std::snprintf(name, sizeof(name), "DEBUG_TEXT_%d", i + 1);
        mLines[i] = FindByName(name);
        SetLine(i, "");
    }
}

void GameplayDebug::SetLine(int index, const char* text) {
    if (index < 0 || index >= kLines) return;
    FEPrintfObject(mLines[index], "{0:s}", text != nullptr ? text : "");
}

const char* HudWidgetLabel(int slot) {
    static constexpr const char* kLabels[HudSlots::kCount] = {"Hud_Tachometer",
                                                              "Hud_RaceOverMessage",
                                                              "Hud_LeaderBoard",
                                                              "Hud_LeaderBoard4Up",
                                                              "Hud_SplitTime",
                                                              "Hud_WrongWIndi",
                                                              nullptr,
                                                              "Hud_SectorDisplay",
                                                              "Hud_321Go",
                                                              "Hud_NitrousGauge",
                                                              "Hud_BoostGauge",
                                                              "Hud_Minimap",
                                                              "Hud_GenericMessage",
                                                              "Hud_TimeExtension",
                                                              "Hud_RaceInformation",
                                                              "Hud_DriftScores",
                                                              "Hud_RevolutionWheel",
                                                              "Hud_FeFadeToBlack",
                                                              "Hud_GameplayDebug",
                                                              "Hud_PositionIndicator",
                                                              "Hud_DragStats",
                                                              "Hud_TurnIndicator",
                                                              "Hud_DragStagingMeter",
                                                              "Hud_LapTime"};
    return slot >= 0 && slot < HudSlots::kCount ? kLabels[slot] : nullptr;
}
