#pragma once
// Routines the AI's parts share: the racing action's subscriptions to the
// racer messages of the gameplay port.
#include "game/hermes/Hermes.h"

#include <cstdint>

namespace AI {

// Subscribes a handler of `owner` (its thunk reaches the owner's member) to
// "MNotifyRacerReady" (or "MNotifyRacerStarted") on the port, whatever the
// message's target; the record takes the next subscription id. Answers the
// subscription's handle, 0 when refused.
uint32_t SubscribeRacerReady(void* owner, Hermes::Thunk thunk, Hermes::PortKey port);
uint32_t SubscribeRacerStarted(void* owner, Hermes::Thunk thunk, Hermes::PortKey port);

} // namespace AI
