/*
 * Counts players from the sizes of the global player lists.
 */
#include "game/sim/Player.h"

namespace Sim {

unsigned CountPlayers() {
    return IPlayer::Count(PLAYER_ALL);
}

unsigned CountLocalPlayers() {
    return IPlayer::Count(PLAYER_LOCAL);
}

} // namespace Sim
