#pragma once
// The widgets' reads of the data-access layer and of the race: a value of a
// data id (0 when unhandled), the settings number a player's values are read
// for, the current race's kind and whether the game is online.
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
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

// The interface of the simulated object; null without one.
template <class T> T* Face(const ISimable* simable) {
    T* out = nullptr;
    if (simable != nullptr) static_cast<const UCOM::IUnknown*>(simable)->QueryInterface(&out);
    return out;
}

// The player's racer in the live race; null without one.
inline GRacerInfo* RacerOf(const IPlayer* player) {
    GRaceStatus* race = GRaceStatus::Get();
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    return race != nullptr && simable != nullptr ? race->GetRacerInfo(simable->GetInstanceHandle()) : nullptr;
}

// The racer's slot in the race; -1 when it has none.
inline int SlotOf(const GRacerInfo* racer) {
    GRaceStatus* race = GRaceStatus::Get();
    for (int i = 0; race != nullptr && i < race->GetRacerCount(); ++i)
        if (&race->Slot(i) == racer) return i;
    return -1;
}

inline bool IsDragKind(int kind) {
    return kind == 6 || kind == 7;
}

inline bool IsOnlineGame() {
    int online = 0;
    return ScreenDataAccess().GetInt(3036, &online, -1, -1, -1) && online != 0;
}

} // namespace HudData
