/*
 * Turns the grid's per-frame state into one-time messages to gameplay and the host. Each latch
 * holds until Reset, so repeated Steps post nothing twice.
 */
#include "game/program/OnlineGridReports.h"

#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GMessageAdapters.h"
#include "online/play/race/OnlineRaceState.h"

void OnlineGridReports::Reset() {
    *this = OnlineGridReports{};
}

void OnlineGridReports::Step(bool introAtMatchup, bool released, int32_t onlineState) {
    // Latched before the report below, which still needs it after the intro has left its matchup.
    if (introAtMatchup) introEnteredMatchup_ = true;
    const bool ended = onlineState == OnlineRaceState::kIdle || onlineState == OnlineRaceState::kOver;
    if (introAtMatchup && ended && !matchupAnswered_) {
        matchupAnswered_ = true;
        Hermes::MNotifyMatchupEntered answer;
        answer.Post(Hermes::Ports::kGameplay);
    }
    const bool awaitingHost =
        onlineState == OnlineRaceState::kLoadingEvent || onlineState == OnlineRaceState::kStartScheduled;
    if (!released || !awaitingHost || reported_) return;
    reported_ = true;
    if (introEnteredMatchup_)
        PostRacersReady();
    else
        PostGridReady();
}
