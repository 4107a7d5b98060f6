/*
 * Turns a flasher request into a posted EFlasherGeneric event. The three entry points form a
 * chain: the text hash becomes a string, the script name becomes a hash, and the last one checks
 * the player and posts.
 */
#include "frontend/engine/hud/HudFlashers.h"

#include "core/Hash.h"
#include "frontend/engine/text/Localizer.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"

namespace {

// Index among the local players; a player not found there counts as 0.
int PlayerNumber(const IPlayer& player) {
    for (unsigned i = 0; i < IPlayer::Count(PLAYER_LOCAL); ++i)
        if (IPlayer::Get(PLAYER_LOCAL, i) == &player) return int(i);
    return 0;
}

} // namespace

void PostGenericFlasher(const char* text, const char* script, int priority, IPlayer* player, int looping) {
    PostGenericFlasherStyle(text, FEHashUpper(script), priority, player, looping);
}

void PostGenericFlasherStyle(const char* text, uint32_t style, int priority, IPlayer* player, int looping) {
    if (player == nullptr || !player->IsLocal()) return;
    // Only a looping value of exactly 1 posts 2; any other value posts 1.
    EFlasherGeneric::Post(PlayerNumber(*player), text, 0u, style, looping == 1 ? 2 : 1, 1, priority);
}

void PostGenericFlasherByHash(uint32_t textHash, const char* script, int priority, IPlayer* player,
                              int looping) {
    PostGenericFlasher(GetLocalizedString(textHash), script, priority, player, looping);
}
