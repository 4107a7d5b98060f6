/*
 * Works out planar directions and plane-crossing times, and puts two racer message subscriptions
 * through one helper that takes the message kind as its argument.
 */
#include "ai/AISupport.h"

#include "game/hermes/ScriptMessages.h"

namespace AI {

Vector2& Normalise2D(Vector2& out, const Vector2& v) {
    const float length = Length2D(v);
    if (length > 1.1920929e-7f)
        out = Vector2{v.x / length, v.y / length};
    else
        out = v;
    return out;
}

bool PlaneCrossTime(const Vector3& n, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                    float x, float& t) {
    // The speed along n. Only an exact zero is refused, so a nearly parallel motion gives a very
    // large t. With n = (1, 0, 0), a - b = (2, 0, 0), c - d = (4, 0, 0) and x = 10, t is (10 - 4)
    // / 2 = 3.
    const float den = n.x * (a.x - b.x) + n.y * (a.y - b.y) + n.z * (a.z - b.z);
    if (den == 0.0f) return false;
    t = (x - (n.x * (c.x - d.x) + n.y * (c.y - d.y) + n.z * (c.z - d.z))) / den;
    return true;
}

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
