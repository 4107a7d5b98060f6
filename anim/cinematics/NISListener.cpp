/*
 * Turns two kinds of message into cinematic actions for as long as one activity object lives. The
 * constructor subscribes a handler on each port and adds a task, and the destructor undoes both.
 * The freeze handler only passes a flag to the camera code. The ready handler first checks whose
 * racer is ready, then sends the crowd stimulus, starts the waiting characters and posts the flag
 * girl message, in that order.
 */
#include "anim/cinematics/NISListener.h"

#include "anim/cinematics/AnimScene.h"
#include "camera/Camera.h"
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"

namespace NIS {

namespace {
Sim::ActivityFactory::Prototype sRegister(UCrc32("NISListenerActivity"), &NISListenerActivity::Construct);
} // namespace

Sim::IActivity* NISListenerActivity::Construct(Sim::Param param) {
    if (sCurrent != nullptr) return nullptr;
    return new NISListenerActivity(param);
}

NISListenerActivity::NISListenerActivity(const Sim::Param&) : Sim::Activity(1) {
    sCurrent = this;
    using Hermes::Handler;
    mSubscriptions[0] =
        Handler::Subscribe(Handler::ForMember<NISListenerActivity, &NISListenerActivity::OnFreezeCamera>(
                               this, Hermes::MFreezeCamera::kKind),
                           Hermes::Ports::kCameraMessagePort);
    mSubscriptions[1] =
        Handler::Subscribe(Handler::ForMember<NISListenerActivity, &NISListenerActivity::OnRacerReady>(
                               this, Hermes::MNotifyRacerReady::kKind),
                           Hermes::Ports::kGameplay);
    mTask = AddTask(kListenerTaskList, kListenerTaskRate);
}

NISListenerActivity::~NISListenerActivity() {
    RemoveTask(mTask);
    // The handlers were bound to this object, so both must be unsubscribed before it is gone.
    for (uint32_t id : mSubscriptions)
        Hermes::Unsubscribe(id);
    // Once this is null, Construct can make a listener again.
    if (sCurrent == this) sCurrent = nullptr;
}

void NISListenerActivity::OnFreezeCamera(const Hermes::Message& message) {
    SetCameraFrozen(static_cast<const Hermes::MFreezeCamera&>(message).IsFrozen != 0);
}

void NISListenerActivity::OnRacerReady(const Hermes::Message& message) {
    IPlayer* player = IPlayer::Get(PLAYER_LOCAL, 0);
    ISimable* racer = player != nullptr ? player->GetSimable() : nullptr;
    const HSIMABLE ready = static_cast<const Hermes::MNotifyRacerReady&>(message).Racer;
    // A message about another racer stops here, as does one that comes while the player has no
    // simable.
    if (racer == nullptr || racer->GetInstanceHandle() != ready) return;
    const Vector3 at = racer->GetPosition();
    EProcessAreaStimulus::Post(StringHash("StartLight"), StringHash("StartBoth"), StringHash("QUEUE_ALLOW"),
                               kStartStimulusRadius, at);
    CAnimPlayer& p = CAnimPlayer::Get();
    if (p.GetCurrentScene() != nullptr && p.GetCurrentWord() != 0) {
        p.GetCurrentScene()->StartCharacters();
        // Clearing the word keeps a second ready message from starting the characters again; the
        // stimulus and the flag girl message would still go out.
        p.SetCurrentWord(0);
    }
    Hermes::MNISFlagGirlStart start;
    start.Post(Hermes::Ports::kGameplay);
}

} // namespace NIS
