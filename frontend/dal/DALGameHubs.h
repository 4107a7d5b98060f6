#pragma once
// The career game and its hubs as the data-access layers read them. Each
// answers null (a kind of 0) while no career game runs or for a hub it does
// not know.
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"

#include <cstdint>

namespace DALGameHubs {

// A hub's kind attribute, and the kind of the career's hubs.
inline constexpr uint32_t kHubKind = 0xD335030B;
inline constexpr int32_t kCareerKind = 6;

inline GKelmorathGame* Game() {
    return GKelmorathGame::Get();
}

inline GHub* CurrentHub() {
    GKelmorathGame* game = Game();
    return game != nullptr ? game->GetCurrentHub() : nullptr;
}

inline GHub* FindHub(uint32_t key) {
    GKelmorathGame* game = Game();
    return game != nullptr ? game->FindHub(key) : nullptr;
}

inline int32_t HubKind(const GHub* hub) {
    return hub != nullptr ? GameplayAttrib::Read<int32_t>(hub, kHubKind) : 0;
}

} // namespace DALGameHubs
