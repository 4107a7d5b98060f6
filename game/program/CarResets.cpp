/*
 * Counts the resets of the first local player's car and keeps the last pair of positions for the
 * summary line. NoteReset passes each event to the earlier action first, then drops those whose
 * vehicle handle isn't the player's.
 */
#include "game/program/CarResets.h"

#include "game/events/Events.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"

#include <cstdio>

namespace {

EVehicleReset::Hook gBefore = nullptr;
int gResets = 0;
Vector3 gFrom{}, gTo{};

void NoteReset(EVehicleReset& event) {
    if (gBefore != nullptr) gBefore(event);
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    if (car == nullptr || car->GetInstanceHandle() != event.mVehicle) return;
    ++gResets;
    gFrom = event.mOldPosition;
    gTo = event.mNewPosition;
}

} // namespace

void InstallCarResetReport() {
    // Without this check a second install would store NoteReset as its own predecessor, and the
    // next reset would call itself without end.
    if (EVehicleReset::GetAction() == &NoteReset) return;
    gBefore = EVehicleReset::GetAction();
    EVehicleReset::SetAction(&NoteReset);
}

std::string FormatCarResetSummary() {
    char line[160];
    if (gResets == 0) return "tarmac: player's car reset 0 times";
    std::snprintf(line, sizeof line,
                  "tarmac: player's car reset %d time%s, last from x %.1f z %.1f to x %.1f z %.1f", gResets,
                  gResets == 1 ? "" : "s", double(gFrom.x), double(gFrom.z), double(gTo.x), double(gTo.z));
    return line;
}
