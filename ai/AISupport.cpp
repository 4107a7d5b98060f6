#include "ai/AISupport.h"

#include "game/hermes/ScriptMessages.h"

namespace AI {

namespace {

uint32_t Subscribe(void* owner, Hermes::Thunk thunk, UCrc32 kind, Hermes::PortKey port) {
    Hermes::Handler record;
    record.owner = owner;
    record.thunk = thunk;
    record.kind = kind.GetValue();
    record.id = Hermes::TakeSubscriptionId();
    record.acceptAnyTarget = true;
    return Hermes::Handler::Subscribe(record, port);
}

} // namespace

uint32_t SubscribeRacerReady(void* owner, Hermes::Thunk thunk, Hermes::PortKey port) {
    return Subscribe(owner, thunk, Hermes::MNotifyRacerReady::kKind, port);
}

uint32_t SubscribeRacerStarted(void* owner, Hermes::Thunk thunk, Hermes::PortKey port) {
    return Subscribe(owner, thunk, Hermes::MNotifyRacerStarted::kKind, port);
}

} // namespace AI
