/*
 * Turns music-flow notices into state changes and control messages. The constructor subscribes one
 * handler per port; most of those handlers change the state through SetState or Reset, and Update
 * reads that state to decide whether to send. A level option of zero drops the flow back to idle
 * in Update, and it then stays idle until a later notice activates it.
 */
#include "audio/speech/soundai/MusicFlow.h"

#include "audio/game/QZXSound.h"
#include "audio/speech/GameSpeech.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <cstring>

namespace Speech {

namespace {

// The first payload word of a notice (0 when the message has none).
int32_t FirstWord(const Hermes::Message& m) {
    // A message too short for one word reads as 0, which OnPostRaceFlow takes as a request to
    // clear its flag.
    int32_t a = 0;
    if (m.GetSize() >= sizeof(Hermes::Message) + sizeof a) std::memcpy(&a, m.GetPayload(), sizeof a);
    return a;
}

template <void (MusicFlow::*Member)(const Hermes::Message&)>
uint32_t SubscribeFlow(MusicFlow* flow, const char* port) {
    Hermes::Handler h = Hermes::Handler::ForMember<MusicFlow, Member>(flow, Hermes::MNotifyMusicFlow::kKind);
    h.acceptAnyTarget = true;
    return Hermes::Handler::Subscribe(h, Hermes::PortKey(port));
}

} // namespace

void SendMusicCue(const char* port, int32_t a, int32_t b, int32_t c, int32_t d) {
    // The control message under the kind the front end and the music
    // object carry.
    struct {
        Hermes::Message header;
        int32_t words[4];
    } m{Hermes::Message(Hermes::Kinds::kMControlWayreave, 32), {a, b, c, d}};
    m.header.Send(Hermes::PortKey(port));
}

MusicFlow::MusicFlow() {
    uint32_t* s = mSubscriptions;
    *s++ = SubscribeFlow<&MusicFlow::OnInit>(this, "Init");
    *s++ = SubscribeFlow<&MusicFlow::OnPartUpdate>(this, "PartUpdate");
    *s++ = SubscribeFlow<&MusicFlow::OnTerminate>(this, "Terminate");
    *s++ = SubscribeFlow<&MusicFlow::OnInteractiveDone>(this, "InteractiveDone");
    *s++ = SubscribeFlow<&MusicFlow::OnUserTunes>(this, "X360UserTunes");
    *s++ = SubscribeFlow<&MusicFlow::OnPostRaceFlow>(this, "PostRaceFlow");
    *s++ = SubscribeFlow<&MusicFlow::OnTransition>(this, "Transition");
}

// The handlers are bound to this object, so they have to go before it does; an id of 0 marks a
// slot without a subscription.
MusicFlow::~MusicFlow() {
    for (uint32_t id : mSubscriptions)
        if (id != 0) Hermes::Unsubscribe(id);
}

// Any value but kIdle ends as kActive. Passing 999, which equals neither state, gets past the
// equality test even while active and so renews mStartStamp, whereas passing 333 then changes
// nothing.
void MusicFlow::SetState(int32_t state) {
    if (state == mState) return;
    if (state == kIdle) {
        mPreviousState = mState;
        mState = kIdle;
        return;
    }
    if (mState != kActive) mPreviousState = mState;
    mState = kActive;
    mStartStamp = SpeechNow();
    mActive = 1;
}

void MusicFlow::Reset() {
    mStartStamp = 0;
    mIntensity = 0.0f;
    mState = kIdle;
    mFlags = 3;
}

void MusicFlow::Update() {
    const QZXSound* sound = QZXSound::Get();
    const float level = sound != nullptr ? sound->GetLevelOption() : 0.0f;
    if (level == 0.0f) {
        if (mState != kIdle) Reset();
        return;
    }
    // The intensity is scaled and cut to a whole number: 0.5 gives 63.5, so 63 is sent.
    if (mState != kIdle) SendMusicCue("Control", 0, 0, int32_t(mIntensity * 127.0f), 0);
}

void MusicFlow::OnInit(const Hermes::Message&) {
    if (mState != kActive) SetState(kActive);
}

void MusicFlow::OnPartUpdate(const Hermes::Message& m) {
    if (m.GetSize() >= sizeof(Hermes::Message) + sizeof mPartWords)
        std::memcpy(mPartWords, m.GetPayload(), sizeof mPartWords);
}

void MusicFlow::OnTerminate(const Hermes::Message&) {
    SetState(999);
}

void MusicFlow::OnInteractiveDone(const Hermes::Message&) {
    Reset();
}

void MusicFlow::OnUserTunes(const Hermes::Message&) {
    mUserTunes = 1;
}

void MusicFlow::OnPostRaceFlow(const Hermes::Message& m) {
    const int32_t v = FirstWord(m);
    if (v != 0 && v != 1) return;
    if (v == 0)
        mFlags &= ~kPostRaceMusic;
    else
        mFlags |= kPostRaceMusic;
    // An active flow restarts its stamp for either value; an idle one sends the cue just for 1.
    if (mState != kIdle)
        SetState(999);
    else if ((mFlags & kPostRaceMusic) != 0)
        SendMusicCue("Force", 0, 0, 1, 0);
}

void MusicFlow::OnTransition(const Hermes::Message&) {
    SetState(kIdle);
}

} // namespace Speech
