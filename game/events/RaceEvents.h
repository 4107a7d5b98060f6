#pragma once
// Events of the race runtime that the race's presentation acts on. Like the
// game's other events each carries an action hook that its owner installs;
// without one, processing does nothing.
#include "game/events/Events.h"

// A local player's car was totalled: the player's totalled animation is
// shown (general queue).
class EShowTotalledAnim : public EventSys::TypedEvent<EShowTotalledAnim> {
public:
    GAME_EVENT_KIND(EShowTotalledAnim)
    explicit EShowTotalledAnim(int player) : mPlayer(player) {}
    int mPlayer; // the player's number
};
