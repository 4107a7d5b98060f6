#pragma once
// The widgets' reads of the data-access layer and of the race: a value of a
// data id (0 when unhandled), the settings number a player's values are read
// for, the current race's kind and whether the game is online.
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "game/sim/Player.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"

namespace HudData {

inline int Int(int id, int a) {
    int v = 0;
    ScreenDataAccess().GetInt(id, &v, a, -1, -1);
    return v;
}

inline float Float(int id, int a) {
    float v = 0.0f;
    ScreenDataAccess().GetFloat(id, &v, a, -1, -1);
    return v;
}

// The player's settings number; the HUD's player number without a player.
inline int SettingsOf(const IPlayer* player, int playerNumber) {
    return player != nullptr ? player->GetSettingsIndex() : playerNumber;
}

// The kind of the race with parameters; 0 without one.
inline int RaceKind() {
    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    return parameters != nullptr ? RaceTypeToRaceKind(parameters->GetRaceType()) : 0;
}

inline bool IsDragKind(int kind) {
    return kind == 6 || kind == 7;
}

inline bool IsOnlineGame() {
    int online = 0;
    return ScreenDataAccess().GetInt(3036, &online, -1, -1, -1) && online != 0;
}

} // namespace HudData
