#pragma once
// The game-play moment: a message to the cinematic camera's moment ports
// naming a place, two directions, an object and a word, which a listening
// cinematic may answer with a camera moment. A punctured tyre on a
// player's car sends one to "TireBlo"; the moment-stream event sends its
// own to "MomentStrm".
#include "game/hermes/Hermes.h"
#include "game/hermes/ScriptMessages.h"

#include <cstdint>

struct MGamePlayMoment : Hermes::Message {
    static constexpr uint32_t kKind = 0xBA8F9948u;
    MGamePlayMoment() : Hermes::Message(UCrc32(kKind), 72) {}
    float vectors[3][4] = {};
    uint32_t words[2] = {};
};
static_assert(Hermes::MessageSizeIs<MGamePlayMoment>(72));
static_assert(UCrc32("MGamePlayMoment").GetValue() == MGamePlayMoment::kKind);

class ETirePunctured;
class EMomentStrm;
namespace CameraEvents {
// The tyre's moment, for a player's car with a chassis.
void OnTirePunctured(ETirePunctured& event);
// The event's vectors and words as a moment on "MomentStrm".
void OnMomentStream(EMomentStrm& event);
} // namespace CameraEvents
