#pragma once
// Asking the HUD for a flasher: a one-shot or looping message of the primary
// channel, queued as the generic-flasher event for a local player (nothing
// for a missing or remote player). The event shows it on the player's HUD
// when processed, so the text must outlive the frame: localised strings and
// texts the caller keeps.
#include <cstdint>

class IPlayer;

void PostGenericFlasher(const char* text, const char* script, int priority, IPlayer* player, int looping);
// As PostGenericFlasher with the localised string of the hash.
void PostGenericFlasherByHash(uint32_t textHash, const char* script, int priority, IPlayer* player,
                              int looping);
// As PostGenericFlasher with the style's FE hash.
void PostGenericFlasherStyle(const char* text, uint32_t style, int priority, IPlayer* player, int looping);
