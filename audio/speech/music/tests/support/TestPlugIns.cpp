/*
 * Simulates a streaming player whose queue and time line a test can inspect. PlayerCreate ties a
 * new instance to the state set last; play events then append requests to that state, and
 * StartNext moves through them by index. Time passes in Advance, called by a test or by
 * PlayerProcess when auto-advance is on. Publish copies the outcome into the plug-in's parameter
 * slots, so each change of the state has to end with it for readers of the attributes to see it.
 */
#include "audio/speech/music/tests/support/TestPlugIns.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/SndPlayer1.h"

namespace music_test {

using namespace xj::audio::core;

namespace {

ScriptedPlayerState* gState = nullptr;

struct ScriptedPlayer : PlugIn {
    ParameterSlot mSlots[3];
    ScriptedPlayerState* mState;
};

// Does nothing until an instance exists, so a test may set up or advance the state beforehand.
// When idle, position and length read 0 but slot 0 still holds the last handle.
void Publish(ScriptedPlayerState* s) {
    if (!s->instance) return;
    auto* p = static_cast<ScriptedPlayer*>(s->instance);
    p->mSlots[0].mFloat = s->current;
    p->mSlots[1].mDouble = s->playing ? s->position : 0.0;
    p->mSlots[2].mDouble = s->playing ? s->length : 0.0;
}

// With the queue used up this goes idle and leaves current alone. Started requests stay in the
// vector; only next moves past them.
void StartNext(ScriptedPlayerState* s) {
    if (s->next >= s->requests.size()) {
        s->playing = false;
        s->position = 0.0;
        s->length = 0.0;
        return;
    }
    const ScriptedRequest& r = s->requests[s->next++];
    s->playing = true;
    s->current = r.handle;
    s->position = 0.0;
    s->length = r.seconds;
}

void HandleEvent(PlugIn* instance, int32_t index, void* parameters) {
    auto* p = static_cast<ScriptedPlayer*>(instance);
    ScriptedPlayerState* s = p->mState;
    if (!s) return;
    if (index == SndPlayer1::EVENT_PLAY && parameters) {
        auto* play = static_cast<SndPlayer1::PlayParams*>(parameters);
        ScriptedRequest r;
        // Taken before the push, so the first play gets handle 1, and 0 can stand for nothing
        // playing in playingAtQueue.
        r.handle = float(s->requests.size() + 1);
        r.fileOffset = play->streamFileOffset;
        r.path = play->pStreamFilePath ? play->pStreamFilePath : "";
        r.poolGuid = play->streamPoolGuid;
        SampleHeader h;
        // Without a readable header, or with a rate of 0, seconds stays 0 and Advance passes
        // straight over the request.
        if (play->pRamData && ParseSampleHeader(play->pRamData, 16, &h) && h.mSampleRate)
            r.seconds = double(h.mLength) / double(h.mSampleRate);
        r.playingAtQueue = s->playing ? s->current : 0.0f;
        // For example, 0.5 s into a 2 s request this records 1500 ms.
        r.remainingAtQueueMs = s->playing ? (s->length - s->position) * 1000.0 : 0.0;
        s->requests.push_back(r);
        play->requestHandle = r.handle;
        if (!s->playing) StartNext(s);
    } else if (index == SndPlayer1::EVENT_STOP) {
        ++s->stops;
        // Drops what was queued without erasing it, so handles keep counting: after three plays
        // and a stop, the next play gets 4.
        s->next = s->requests.size();
        s->playing = false;
        s->position = 0.0;
        s->length = 0.0;
    }
    Publish(s);
}

const PlugInOperations kOperations = {PlugIn::kBaseOperations.mShutdown, HandleEvent,
                                      PlugIn::kBaseOperations.mTimerCycles, PlugIn::kBaseOperations.mDestroy};

uint32_t PlayerSize(const VoiceEntry*) {
    return sizeof(ScriptedPlayer);
}

bool PlayerCreate(PlugIn* instance, const void*) {
    auto* p = static_cast<ScriptedPlayer*>(instance);
    p->mOperations = &kOperations;
    p->mParameters = p->mSlots;
    p->mSlots[0].mDouble = 0.0;
    p->mSlots[1].mDouble = 0.0;
    p->mSlots[2].mDouble = 0.0;
    // Read once, here: the state must be set before the player is created, and setting another
    // later does not move this instance. The state must outlive the player, which keeps the bare
    // pointer.
    p->mState = gState;
    if (gState) gState->instance = p;
    return true;
}

uint32_t PlayerRequest(PlugIn*, FrameContext*, bool, uint32_t wanted) {
    return wanted;
}

uint32_t PlayerProcess(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<ScriptedPlayer*>(instance);
    ScriptedPlayerState* s = p->mState;
    const uint32_t n = kFrameSamples;
    const bool playing = s && s->playing;
    // Chosen before time advances, so a request that ends inside this block still fills the whole
    // block with its level.
    const float value = playing ? s->level : 0.0f;
    for (uint32_t c = 0; c < p->GetOutputChannels(); ++c) {
        float* ch = context->GetInput()->GetChannel(c);
        for (uint32_t i = 0; i < n; ++i)
            ch[i] = value;
    }
    context->SetSampleCount(n);
    context->SetChannelCount(p->GetOutputChannels());
    context->SetDataRate(context->GetSampleRate());
    if (s && s->autoAdvance && s->playing) {
        s->Advance(double(n) / double(p->mSystem->GetSampleRate()));
        Publish(s);
    }
    return 1;
}

} // namespace

// Time left over from a finished request carries into the next. With requests of 1 s and 2 s,
// advancing 1.5 s from the start ends the first and leaves the second at 0.5 s. A step that
// exactly uses up a request already starts the next one, at 0.
void ScriptedPlayerState::Advance(double seconds) {
    while (playing && seconds > 0.0) {
        const double left = length - position;
        if (seconds < left) {
            position += seconds;
            break;
        }
        seconds -= left;
        StartNext(this);
    }
    Publish(this);
}

void SetScriptedPlayerState(ScriptedPlayerState* state) {
    gState = state;
}

PlugInDescriptor* ScriptedPlayerDescriptor() {
    // Both objects are static, so the returned pointer stays valid and repeated calls give the
    // same descriptor.
    static const int8_t channels[] = {0, kChannelsFixedByVoice, -1, -1};
    static PlugInDescriptor d = {"ScriptedPlayer",
                                 PlayerSize,
                                 PlayerCreate,
                                 PlayerRequest,
                                 PlayerProcess,
                                 channels,
                                 nullptr,
                                 nullptr,
                                 0,
                                 nullptr,
                                 MakeFourCC('S', 'n', 'P', '1'),
                                 PlugInDescriptor::MakeFlags(PLUGINTYPE_INPUT_SOURCE, 1, 3, 6),
                                 0,
                                 1,
                                 0,
                                 0};
    return &d;
}

void RegisterMusicPlugIns(System* system, bool scriptedPlayer) {
    system->Lock();
    if (scriptedPlayer) system->GetPlugInRegistry()->Register(ScriptedPlayerDescriptor());
    system->RegisterBuiltIns();
    system->Unlock();
}

} // namespace music_test
