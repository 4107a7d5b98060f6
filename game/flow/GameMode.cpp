/*
 * Keeps the mode flag word and switches the three race-flow adapters to match it. The predicates
 * only read that word, except IsOnlineGame, which asks the installed query.
 */
#include "game/flow/GameMode.h"

uint8_t StreamingInstallFlag = 0;
DemoDiskState DemoDisk;

namespace {
uint32_t gFlags = 0;
const GameModeAdapters* gAdapters = nullptr;
bool (*gOnlineQuery)() = nullptr;
} // namespace

void SetGameModeAdapters(const GameModeAdapters* adapters) {
    gAdapters = adapters;
}

// The lowest set bit wins: flags 6 selects index 1 (online), yet IsDisconnectedGameMode still
// answers true. Flags without bits 1, 2 or 4 are stored but leave the adapters as they were.
void SetGameModeFlags(uint32_t flags) {
    gFlags = flags;
    int chosen = -1;
    for (int i = 0; i < 3; ++i)
        if (flags & (1u << i)) {
            chosen = i;
            break;
        }
    if (chosen < 0 || gAdapters == nullptr) return;
    // The others go off first, so two modes are not left active together.
    for (int i = 0; i < 3; ++i)
        if (i != chosen && gAdapters->activate[i] != nullptr) gAdapters->activate[i](false);
    if (gAdapters->activate[chosen] != nullptr) gAdapters->activate[chosen](true);
}

void DeactivateGameModeAdapters() {
    if (gAdapters != nullptr)
        for (int i = 0; i < 3; ++i)
            if (gAdapters->activate[i] != nullptr) gAdapters->activate[i](false);
    gFlags = 0;
}

uint32_t GetGameModeFlags() {
    return gFlags;
}

bool IsOnlineGameMode() {
    return (gFlags & (kGameMode_Online | kGameMode_Disconnected)) != 0;
}

bool IsDisconnectedGameMode() {
    return (gFlags & kGameMode_Disconnected) != 0;
}

bool IsOnlineGame() {
    return gOnlineQuery != nullptr && gOnlineQuery();
}

void SetOnlineGameQuery(bool (*query)()) {
    gOnlineQuery = query;
}
