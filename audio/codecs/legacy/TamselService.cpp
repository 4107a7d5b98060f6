/*
 * Runs the legacy library inside an audio-core voice. TamselServiceStart starts the library and
 * builds a voice from two plug-ins, the one described here and a Send. A timer then drives
 * OnFrame, which mixes into a buffer owned by the plug-in, and Process copies that buffer into the
 * voice. Mixing alternates with TamselTick, which advances wobbles, fades and envelopes, and with
 * the service list. Callbacks, list head and voice pointer sit in one shared state object, while
 * the tick schedule belongs to the plug-in instance.
 */
#include "audio/codecs/legacy/TamselService.h"

#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SubMix.h"
#include "core/Console.h"
#include "platform/sys/Time.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace xj::audio::core;

// A permutation, so no two legacy channels share a block: channel 2, for instance, is mixed into
// block 4, which begins 1024 floats into the buffer.
const uint8_t kTamselChannelMap[6] = {1, 2, 4, 3, 0, 5};

namespace {

constexpr int kMaxFrameCallbacks = 6;
constexpr int32_t kTickRestart = 30000;
constexpr uint32_t kMixBufferBytes = 6 * 256 * sizeof(float);
// How long the service start waits for the audio thread's first frame.
constexpr uint32_t kFrameWaitMs = 5000;

struct ServiceState {
    void (*frameCallbacks[kMaxFrameCallbacks])() = {};
    int frameCallbackCount = 0;
    // Nodes are linked in place, so their storage must last for as long as they are on the list.
    TamselServiceNode* serviceList = nullptr;
    Voice* voice = nullptr;
};

ServiceState gService;

// Gives the rate in whole hertz, or 0 when it is below 1, at least 1.0e9 or not a number. The
// upper limit keeps the result within 32 bits.
int32_t RoundedRate(float rate) {
    return rate >= 1.0f && rate < 1.0e9f ? int32_t(std::lround(rate)) : 0;
}

void RunServiceList() {
    for (TamselServiceNode* node = gService.serviceList; node != nullptr;) {
        // The successor is read before the callback runs, so a callback may unlink its own node,
        // which clears next, without cutting the walk short.
        TamselServiceNode* next = node->next;
        if (node->callback != nullptr) node->callback(node->userData);
        node = next;
    }
}

// After a failed set-up OnFrame still records the new rate, so the next attempt comes with the
// next rate change.
void Reconfigure(int32_t rate) {
    TamselConfig config;
    TamselGetConfig(&config);
    const uint32_t outputs = uint32_t(config.speakerCount) + config.extraChannels;
    TamselFreeMixer();
    const TamselMixerSetup setup = {rate, &TamselOnVoiceFinished, uint8_t(TamselVoiceCount()),
                                    uint8_t(outputs > 255 ? 255 : outputs), 0};
    if (TamselMixerInit(&setup) != 0) ConsolePrintf("Tamsel: the mixer could not be set up again\n");
}

void OnFrame(void* userData, float) {
    auto* p = static_cast<TamselServicePlugIn*>(userData);
    float* local[6];
    for (int c = 0; c < 6; ++c)
        local[c] = p->mpChannelBuf[c];
    // Clearing the buffer makes Process hand out silence instead of repeating the last frame.
    if (!TamselIsRunning()) {
        std::memset(p->mpMixBufStart, 0, kMixBufferBytes);
        return;
    }
    const float rate = p->mSystem->GetSampleRate();
    // The schedule counts samples at the old rate, so it is cleared along with a rate change; with
    // samplesToTick at 0 the mix below begins with a tick.
    if (rate != p->mfOutputRate) {
        Reconfigure(RoundedRate(rate));
        p->mfOutputRate = rate;
        p->mSchedule = TamselTickSchedule{};
    }
    TamselServiceMixFrame(&p->mSchedule, RoundedRate(rate), local);
}

// ---- The plug-in ----

void Release(PlugIn* instance) {
    auto* p = static_cast<TamselServicePlugIn*>(instance);
    // The timer goes first, because OnFrame writes into the buffer freed below. Clearing the flag
    // and the pointer keeps a second call from removing the timer or freeing the buffer twice.
    if (p->mbTimerAdded == 1) p->mSystem->RemoveTimer(&p->mTimer);
    p->mbTimerAdded = 0;
    if (gService.voice == p->mVoice) gService.voice = nullptr;
    TamselStop();
    if (p->mpMixBufStart != nullptr) p->mSystem->Free(p->mpMixBufStart);
    p->mpMixBufStart = nullptr;
}

void HandleEvent(PlugIn*, int32_t, void*) {}

uint32_t TimerCycles(PlugIn* instance) {
    return static_cast<TamselServicePlugIn*>(instance)->mTimer.mCycles;
}

const PlugInOperations kOperations = {Release, HandleEvent, TimerCycles, PlugIn::kBaseOperations.mDestroy};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(TamselServicePlugIn);
}

bool Create(PlugIn* instance, const void*) {
    auto* p = static_cast<TamselServicePlugIn*>(instance);
    p->mOperations = &kOperations;
    // The timer is constructed in place, ahead of the registration that uses it.
    new (&p->mTimer) Timer();
    p->mbTimerAdded = 0;
    p->mpMixBufStart = static_cast<float*>(
        p->mSystem->Allocate(kMixBufferBytes, "xj::audio::core::TamselService::mpMixBufStart", 128));
    if (p->mpMixBufStart == nullptr) return false;
    std::memset(p->mpMixBufStart, 0, kMixBufferBytes);
    // Each pointer aims at the block of its output channel, so Process can copy the blocks in
    // plain order.
    for (int k = 0; k < 6; ++k)
        p->mpChannelBuf[k] = p->mpMixBufStart + kTamselChannelMap[k] * 256;
    // With the current rate recorded, OnFrame sets the mixer up again only once the rate differs
    // from it.
    p->mfOutputRate = p->mSystem->GetSampleRate();
    p->mSchedule = TamselTickSchedule{};
    if (System::RegisterTimer(p->mSystem, &p->mTimer, OnFrame, p, "TamselService", 1, 1) != 0) {
        p->mSystem->Free(p->mpMixBufStart);
        p->mpMixBufStart = nullptr;
        return false;
    }
    p->mbTimerAdded = 1;
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* p = static_cast<TamselServicePlugIn*>(instance);
    BufferSet* out = context->GetOutput();
    for (uint32_t c = 0; c < 6; ++c)
        std::memcpy(out->GetChannel(c), p->mpMixBufStart + c * 256, 256 * sizeof(float));
    context->SwapBuffers();
    context->SetChannelCount(6);
    return 1;
}

const int8_t kChannelConfiguration[] = {0, 6, kChannelsEnd, kChannelsEnd};

const PlugInHelp kHelp = {
    "Runs the legacy sound library's internals and bridges the legacy mixer's output into "
    "an audio-core voice.",
    nullptr, 0, nullptr, 0};

PlugInDescriptor gDescriptor = {
    .mName = "TamselService",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = nullptr,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = kTamselServiceId,
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* TamselServiceDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* TamselServiceHelp() {
    return &kHelp;
}

// ---- One frame
// ---------------------------------------------------------------------------------------------

void TamselServiceMixFrame(TamselTickSchedule* s, int32_t rate, float* const channels[6], int32_t samples) {
    // The pointers are copied because they advance with each slice, while the caller's array stays
    // as it was.
    float* local[6];
    for (int c = 0; c < 6; ++c)
        local[c] = channels[c];
    for (int i = 0; i < gService.frameCallbackCount; ++i)
        gService.frameCallbacks[i]();
    int32_t remaining = samples;
    while (remaining > 0) {
        if (rate <= 0) {
            // No rate to tick at: the frame is mixed whole.
            TamselMix(local, remaining);
            TamselDeliverQueueEvents();
            break;
        }
        // At 48,000 Hz a tick lasts 480 samples. From a cleared schedule the first frame ticks at
        // once, mixes 256 samples and leaves 224; the second mixes those 224, ticks, and mixes its
        // last 32.
        if (s->samplesToTick <= 0) {
            ++s->tickCount;
            TamselTick();
            RunServiceList();
            // The target comes from the running tick count, so rounding down to 16 does not build
            // up. At 44,100 Hz tick 1 aims at 441 and gives 432, tick 2 aims at 882 and gives 448,
            // in total 880. The product needs 64 bits: 96,000 times 30,000 is too large for
            // int32_t.
            const int64_t target = int64_t(rate) * s->tickCount / 100;
            // A rate below 1600 Hz can leave 0 samples here; the slice is then empty and the loop
            // comes round to the next tick.
            s->samplesToTick = int32_t((target - s->tickSamplesTotal) & 0x0FFFFFF0);
            s->tickSamplesTotal += s->samplesToTick;
            // The counters restart after the slice length is set, so the tick that triggers this,
            // number 30,001, still gets its own length.
            if (s->tickCount > kTickRestart) {
                s->tickCount = 0;
                s->tickSamplesTotal = 0;
            }
        }
        const int32_t n = s->samplesToTick < remaining ? s->samplesToTick : remaining;
        remaining -= n;
        s->samplesToTick -= n;
        TamselMix(local, n);
        TamselDeliverQueueEvents();
        for (int c = 0; c < 6; ++c)
            local[c] += n;
    }
}

// ---- The tick
// ----------------------------------------------------------------------------------------------

void TamselTick() {
    TamselSetTickCounter(TamselTickCounter() + 1);
    const int32_t voices = int32_t(TamselVoiceCount());
    for (int32_t slot = 0; slot < voices; ++slot) {
        TamselVoice* v = TamselVoiceAt(slot);
        if (v == nullptr || v->inUse != 1) continue;
        // The handle used for stopping: a voice with a main slot is stopped through the main
        // voice's handle, or -1 when that slot has no voice.
        const int32_t owner =
            v->mainSlot >= 0
                ? (TamselVoiceAt(v->mainSlot) != nullptr ? TamselVoiceAt(v->mainSlot)->handle : -1)
                : v->handle;
        bool gainChanged = false;
        if (v->handle >= 0 && v->pitchWobble != nullptr) {
            ++v->pitchWobbleIndex;
            if (v->pitchWobbleIndex >= v->pitchWobbleLength) v->pitchWobbleIndex = 0;
            v->pitchRatio = 0;
            TamselUpdatePitch(slot);
        }
        if (v->volumeWobble != nullptr) {
            ++v->volumeWobbleIndex;
            if (v->volumeWobbleIndex >= v->volumeWobbleLength) v->volumeWobbleIndex = 0;
            gainChanged = true;
        }
        // A fade is clamped once it reaches or passes its target, so a target below 0 ends the
        // voice. From volume 2.0 with rate -1.5 and target -1.0 the volume goes to 0.5, then to
        // -1.0, and the voice is stopped. A target of exactly 0 does not stop it.
        if (v->fadeRate != 0.0f) {
            v->volume += v->fadeRate;
            if ((v->fadeRate > 0.0f && v->volume >= v->fadeTarget) ||
                (v->fadeRate < 0.0f && v->volume <= v->fadeTarget)) {
                v->volume = v->fadeTarget;
                v->fadeRate = 0.0f;
            }
            if (v->volume < 0.0f) {
                TamselStopVoice(owner);
                continue;
            }
            gainChanged = true;
        }
        // A segment of n ticks adds its step n times, because the step is applied before the
        // segment is found to have run out.
        --v->envelopeTicksLeft;
        if (v->envelopeStep != 0) {
            v->envelopeLevel += v->envelopeStep;
            gainChanged = true;
        }
        if (v->envelopeTicksLeft <= 0) {
            ++v->envelopeIndex;
            // Running past the last segment ends the voice; the check comes before the table is
            // read at the new index.
            if (v->envelopeIndex >= v->envelopeSegments) {
                TamselStopVoice(owner);
                continue;
            }
            if (v->envelope == nullptr) {
                // No table: the level is held.
                v->envelopeTicksLeft = 0x7FFFFFFF;
                v->envelopeStep = 0;
            } else {
                const TamselEnvelopeSegment& seg = v->envelope[v->envelopeIndex];
                // A negative length holds the level: spread over 0x7FFFFFFF ticks, the step
                // divides down to 0 for any smaller difference.
                v->envelopeTicksLeft = seg.ticks < 0 ? 0x7FFFFFFF : seg.ticks;
                // A length of 0 becomes 1, which avoids a division by zero and makes the level
                // jump on the next tick.
                if (v->envelopeTicksLeft == 0) v->envelopeTicksLeft = 1;
                // The level is 16.16 fixed point. From 0 to 127 in 4 ticks the step is 8,323,072 /
                // 4 = 2,080,768. Starting from the level actually reached lets a segment absorb
                // the division remainder of the one before.
                v->envelopeStep =
                    int32_t((int64_t(seg.level) * 65536 - v->envelopeLevel) / v->envelopeTicksLeft);
            }
        }
        // The gains are worked out once per voice, after wobble, fade and envelope have all been
        // applied.
        if (gainChanged) {
            TamselUpdateCombinedGain(slot);
            TamselUpdateVoiceGains(slot);
        }
    }
}

// ---- Frame callbacks and the service list --------------------------------------------------------------

bool TamselAddFrameCallback(void (*callback)()) {
    // Duplicates are accepted: a callback added twice runs twice per frame.
    if (callback == nullptr || gService.frameCallbackCount >= kMaxFrameCallbacks) return false;
    gService.frameCallbacks[gService.frameCallbackCount++] = callback;
    return true;
}

void TamselRemoveFrameCallback(void (*callback)()) {
    // The gaps are closed in place, so the remaining callbacks keep their order; every copy of the
    // given one goes.
    int kept = 0;
    for (int i = 0; i < gService.frameCallbackCount; ++i)
        if (gService.frameCallbacks[i] != callback)
            gService.frameCallbacks[kept++] = gService.frameCallbacks[i];
    for (int i = kept; i < gService.frameCallbackCount; ++i)
        gService.frameCallbacks[i] = nullptr;
    gService.frameCallbackCount = kept;
}

void TamselClearFrameCallbacks() {
    for (auto& callback : gService.frameCallbacks)
        callback = nullptr;
    gService.frameCallbackCount = 0;
}

int TamselFrameCallbackCount() {
    return gService.frameCallbackCount;
}

void TamselLinkServiceNode(TamselServiceNode* node) {
    // A non-null backLink marks a node as linked, so linking it again does nothing, and a new node
    // has to arrive with backLink null.
    if (node == nullptr || node->backLink != nullptr) return;
    node->next = gService.serviceList;
    if (node->next != nullptr) node->next->backLink = &node->next;
    node->backLink = &gService.serviceList;
    gService.serviceList = node;
}

void TamselUnlinkServiceNode(TamselServiceNode* node) {
    // backLink points either at the list head or at the previous node's next, so removing the head
    // needs no case of its own.
    if (node == nullptr || node->backLink == nullptr) return;
    *node->backLink = node->next;
    if (node->next != nullptr) node->next->backLink = node->backLink;
    node->next = nullptr;
    node->backLink = nullptr;
}

TamselServiceNode* TamselServiceListHead() {
    return gService.serviceList;
}

// ---- Start ---------------------------------------------------------------------------------------------

int TamselServiceStart(void* destination) {
    if (TamselIsRunning()) return 0;
    System* system = GetAudioSystem();
    if (system != nullptr) {
        // The audio thread has completed at least one frame.
        system->Lock();
        const uint32_t frame = system->mFrameCounter;
        system->Unlock();
        const uint32_t start = platform::sys::TickCountMs();
        // The lock is held just for each look at the counter, and the thread yields in between.
        for (;;) {
            system->Lock();
            const bool after = system->IsFrameAfter(frame);
            system->Unlock();
            if (after) break;
            if (platform::sys::TickCountMs() - start > kFrameWaitMs) {
                ConsolePrintf("Tamsel: the audio thread ran no frame; the service starts without waiting\n");
                break;
            }
            platform::sys::YieldThread();
        }
    }
    TamselConfig config;
    const int read = TamselGetConfig(&config);
    if (read < 0) return TamselTranslateResult(read);
    TamselSetConfig(&config);
    // Started before the voice is built, since OnFrame gives silence until the library runs.
    TamselStart();
    if (system == nullptr) return 0;
    system->Lock();
    PlugInRegistry* registry = system->GetPlugInRegistry();
    PlugInDescriptor* send = Send::GetDescriptor();
    PlugInDescriptor* service = TamselServiceDescriptor();
    if (registry != nullptr) {
        send = registry->Register(send);
        service = registry->Register(service);
    }
    if (destination == nullptr) destination = system->GetMasterSubMix();
    // The order matters: the service fills the voice, the Send passes it on, and instances[1]
    // below counts on the Send being second.
    const VoiceEntry entries[2] = {{nullptr, service, 6}, {nullptr, send, 6}};
    PlugIn** instances = nullptr;
    Voice* voice = Voice::Create(0, 2, entries, &instances, system);
    if (voice != nullptr) {
        voice->SetName("Tamsel Service");
        gService.voice = voice;
        Send::ConnectByPointerParams connect{static_cast<SubMix*>(destination)};
        instances[1]->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
    } else {
        // The start still returns 0 in this case, and the recorded voice is not changed.
        ConsolePrintf("Tamsel: the service voice could not be built\n");
    }
    system->Unlock();
    return 0;
}

Voice* TamselServiceVoice() {
    return gService.voice;
}
