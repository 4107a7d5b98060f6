/*
 * Keeps one table of lobby game attributes, in which a key's position in the name list is also the
 * row of its value. Set and Get both go through Find, so they accept the same spellings and treat
 * an unknown key alike. CreateGameAttributeInterface has to run before GetGameAttributeInterface
 * returns anything but null.
 */
#include "online/play/GameAttributes.h"

#include "core/String.h"

#include <cstring>

namespace {

// The order matters: entry i names row i of values_. With "version" at 0 and "game_type" at 2,
// Set("GAME_TYPE", ...) writes values_[2].
const char* const kKeys[GameAttributeInterface::kCount] = {"version",
                                                           "matchmaking_state",
                                                           "game_type",
                                                           "hub_key",
                                                           "hub_event",
                                                           "difficulty",
                                                           "n2o",
                                                           "ai_opponents",
                                                           "collision_detection",
                                                           "handicap",
                                                           "min_online_player",
                                                           "max_online_player",
                                                           "hub_state",
                                                           "hub_private",
                                                           "skill",
                                                           "player_disc",
                                                           "location",
                                                           "invites",
                                                           "playnow_partition",
                                                           "listening_port"};

GameAttributeInterface* gAttributes = nullptr;

} // namespace

GameAttributeInterface::GameAttributeInterface() : values_{} {}

const char* GameAttributeInterface::KeyAt(int i) {
    return i >= 0 && i < kCount ? kKeys[i] : nullptr;
}

int GameAttributeInterface::Find(const char* key) {
    if (key == nullptr) return -1;
    for (int i = 0; i < kCount; ++i)
        if (StringsEqualNoCase(kKeys[i], key)) return i;
    return -1;
}

bool GameAttributeInterface::Set(const char* key, const char* value) {
    const int i = Find(key);
    if (i < 0) return false;
    StrCpyTruncate(values_[i], value, kValueSize);
    return true;
}

// A known key that was never set gives an empty text, not null. The pointer leads into the table
// itself, so a later Set of the same key changes the text behind it.
const char* GameAttributeInterface::Get(const char* key) const {
    const int i = Find(key);
    return i >= 0 ? values_[i] : nullptr;
}

GameAttributeInterface* GetGameAttributeInterface() {
    return gAttributes;
}

// The static is built on the first call only; calling again publishes the same object with its
// values kept.
void CreateGameAttributeInterface() {
    static GameAttributeInterface attributes;
    gAttributes = &attributes;
}
