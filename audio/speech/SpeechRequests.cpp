/*
 * Carries speech events from a post to the moment they may be spoken. PostSpeechRequest takes a
 * request from the pool and puts it on the incoming list; SpeechUpdate sorts that list, has
 * SelectSentence build the sentences and fills the play queue, from which NextToPlay picks. While
 * a sentence is built, gBuilding names the request that OnPhrase adds samples to. CheckEventRules
 * decides whether a request goes on, waits or is dropped. The lists hold bare pointers into the
 * pool, so a request is first reset, which lets go of its samples, and then freed.
 */
#include "audio/speech/SpeechRequests.h"

#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/speech/GameSpeech.h"
#include "audio/speech/PersistantSpeechData.h"
#include "audio/speech/VoiceActor.h"
#include "core/Random.h"
#include "core/SlotPool.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace Speech {

namespace {

constexpr int kSpeechLevelOption = 5008;
constexpr uint32_t kClearAllEvent = 556;

std::vector<ScheduledSpeechEvent*> gIncoming, gReady, gPlay, gInterrupt;
SlotPool* gRequestPool = nullptr;
ScheduledSpeechEvent* gBuilding = nullptr;
// Starts at 65535 seconds, so the silence rule does not hold back an event with an ordinary
// threshold until another value is set through SilenceSeconds.
float gSilence = 0xffff;
uint16_t gSequence = 0;
uint32_t gSequenceFrame = 0xFFFFFFFFu;
SpeechWorld gWorld;

// The clock counts 4000 ticks to the second, so 6000 ticks give 1.5.
float Seconds(int32_t ticks) {
    return float(ticks) * 0.00025f;
}

// The subtraction is unsigned, so a tick counter that wraps past its largest value still gives the
// right short interval.
float SecondsSince(int32_t ticks) {
    return Seconds(int32_t(uint32_t(SpeechNow()) - uint32_t(ticks)));
}

// Reads a field at a byte offset of the attribute layout. An invalid instance or a layout too
// short for the field gives zero, so callers see a missing field as 0. The copy avoids any demand
// on the offset's alignment.
template <class T> T LayoutValue(const Attrib::Instance& a, uint32_t offset) {
    T v{};
    if (a.IsValid() && Attrib::Gen::Fits(a.GetCollection(), 0, offset + sizeof(T)))
        std::memcpy(&v, static_cast<const uint8_t*>(a.GetLayoutPointer()) + offset, sizeof v);
    return v;
}

// A NaN would make every ordered comparison in the rules false, so a value that is not finite
// counts as 0.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

bool SpeechOff() {
    if (!IsAudioEnabled() || SpeechMode() == 3 || QZXSound::Get() == nullptr || gRequestPool == nullptr)
        return true;
    // Only a level that is read successfully and equals exactly 0 turns speech off; if the option
    // cannot be read, speech stays on.
    float level = 1.0f;
    if (AudioService<AudioFrontEndServices>().GetFloat(kSpeechLevelOption, &level) && level == 0.0f)
        return true;
    return false;
}

void Remove(std::vector<ScheduledSpeechEvent*>& list, const ScheduledSpeechEvent* r) {
    list.erase(std::remove(list.begin(), list.end(), r), list.end());
}

void DropAll(std::vector<ScheduledSpeechEvent*>& list) {
    for (ScheduledSpeechEvent* r : list) {
        ResetRequest(r);
        FreeRequest(r);
    }
    list.clear();
}

// Puts requests back at the front of the incoming list, keeping their order.
void ToIncomingFront(const std::vector<ScheduledSpeechEvent*>& requests) {
    gIncoming.insert(gIncoming.begin(), requests.begin(), requests.end());
}

bool IsQueued(const ScheduledSpeechEvent* r) {
    for (auto* list : {&gIncoming, &gReady, &gPlay, &gInterrupt})
        if (std::find(list->begin(), list->end(), r) != list->end()) return true;
    return false;
}

// Whether the event is one of the references of the list attribute.
bool ListNames(const Attrib::Instance& a, uint32_t key, uint32_t eventId) {
    const Attrib::Attribute list = a.Get(key);
    // The element size is checked before the cast below, so a list of some smaller type is treated
    // as naming nothing.
    if (!list.IsValid() || list.mNode->mDefinition->mElementSize < sizeof(Attrib::RefSpec)) return false;
    for (uint32_t i = 0; i < list.GetLength(); ++i) {
        const auto* ref = static_cast<const Attrib::RefSpec*>(list.GetElementPointer(i));
        if (ref != nullptr && EventIdOfCollection(ref->GetCollectionKey()) == eventId) return true;
    }
    return false;
}

// Once the delay has run out, the flag is cleared and the reference time restarts, so the time-out
// is counted from the end of the delay. With a delay of 2 seconds the request is pending for 8000
// ticks, and its time-out starts after that.
bool StartDelayPending(ScheduledSpeechEvent* r) {
    if ((r->flags & kRequestStartDelay) == 0) return false;
    if (SecondsSince(r->referenceTime) < EventFloat(r->eventId, EventLayout::kStartDelay)) return true;
    r->referenceTime = SpeechNow();
    r->flags = uint16_t(r->flags & ~kRequestStartDelay);
    return false;
}

bool OnVoice(uint32_t eventId) {
    return IsCurrentSpeechEvent(eventId);
}

} // namespace

SpeechWorld& TheSpeechWorld() {
    return gWorld;
}

std::vector<ScheduledSpeechEvent*>& IncomingRequests() {
    return gIncoming;
}
std::vector<ScheduledSpeechEvent*>& ReadyRequests() {
    return gReady;
}
std::vector<ScheduledSpeechEvent*>& PlayQueue() {
    return gPlay;
}
std::vector<ScheduledSpeechEvent*>& InterruptRequests() {
    return gInterrupt;
}
SlotPool*& RequestPool() {
    return gRequestPool;
}
ScheduledSpeechEvent*& BuildingRequest() {
    return gBuilding;
}
float& SilenceSeconds() {
    return gSilence;
}

// An id without a collection gives an empty instance, which LayoutValue reads as zeros.
Attrib::Instance EventAttributes(uint32_t eventId) {
    const uint32_t key = CollectionOfEventId(eventId);
    return key != 0 ? Attrib::Instance(Attrib::FindCollection(kSpeechEventClass, key)) : Attrib::Instance();
}

float EventFloat(uint32_t eventId, uint32_t offset) {
    return Finite(LayoutValue<float>(EventAttributes(eventId), offset));
}

bool IsInterrupting(uint32_t eventId) {
    const Attrib::Instance a = EventAttributes(eventId);
    return GameplayAttrib::Read<uint8_t>(&a, EventKey::kInterrupting) != 0;
}

// The comparison is strict. An event whose time-out reads as 0 therefore times out as soon as one
// tick has passed since the reference time.
bool TimedOut(const ScheduledSpeechEvent* r) {
    return SecondsSince(r->referenceTime) > EventFloat(r->eventId, EventLayout::kTimeOut);
}

// ---- Request primitives ----------------------------------------------------------------

void ResetRequest(ScheduledSpeechEvent* r) {
    // Undoes a built sentence but keeps the event, arguments, speaker and times, so the same
    // request can be built again later. It stays in whatever list holds it.
    if (r == nullptr) return;
    for (SpeechSampleData*& s : r->samples) {
        if (s != nullptr) LetGoSample(s);
        s = nullptr;
    }
    r->phraseCount = 0;
    r->ready = 0;
    r->appended = 0;
    // Deferred sample requests point at this request. They must go with it, or one could be
    // carried out for a request that has been freed or rebuilt.
    std::vector<SPCHSampleRequest>& deferred = DeferredSampleRequests();
    deferred.erase(std::remove_if(deferred.begin(), deferred.end(),
                                  [r](const SPCHSampleRequest& d) { return d.request == r; }),
                   deferred.end());
    if (gBuilding == r) gBuilding = nullptr;
}

// Takes the request out of all four lists before its slot returns to the pool, so none of them
// keeps a dangling pointer. Samples are not let go here, which is why callers run ResetRequest
// first. Code that walks one of these lists must not free from inside the walk.
void FreeRequest(ScheduledSpeechEvent* r) {
    if (r == nullptr || gRequestPool == nullptr) return;
    for (auto* list : {&gIncoming, &gReady, &gPlay, &gInterrupt})
        Remove(*list, r);
    if (gBuilding == r) gBuilding = nullptr;
    gRequestPool->Free(r);
}

// A negative position appends and advances the count; a given position fills that slot and leaves
// the count alone. On false no hold was taken, so the caller still has to deal with the sample.
bool AppendSample(ScheduledSpeechEvent* r, SpeechSampleData* sample, int position) {
    if (r == nullptr || sample == nullptr) return false;
    const int at = position >= 0 ? position : r->appended;
    if (at >= kMaxRequestSamples) return false;
    if (r->samples[at] != nullptr) LetGoSample(r->samples[at]);
    HoldSample(sample);
    r->samples[at] = sample;
    if (position < 0) ++r->appended;
    return true;
}

void ClearAllRequests() {
    DropAll(gIncoming);
    DropAll(gReady);
    DropAll(gPlay);
    DropAll(gInterrupt);
    DeferredSampleRequests().clear();
}

// Clears the speaker from every request that still points at it and returns how many were changed.
// The rules call methods on the speaker, so this has to run before a speaker is destroyed.
int ForgetSpeaker(const VoiceActor* speaker) {
    int changed = 0;
    for (auto* list : {&gIncoming, &gReady, &gPlay, &gInterrupt})
        for (ScheduledSpeechEvent* r : *list)
            if (r->speaker == speaker) {
                r->speaker = nullptr;
                ++changed;
            }
    // The request being built and the one being spoken may be in no list. They are handled here
    // only when not queued, so that none is counted twice.
    if (gBuilding != nullptr && gBuilding->speaker == speaker && !IsQueued(gBuilding)) {
        gBuilding->speaker = nullptr;
        ++changed;
    }
    if (GameSpeech* module = GetSpeechModule(1)) {
        ScheduledSpeechEvent* current = module->Current();
        if (current != nullptr && current->speaker == speaker && !IsQueued(current)) {
            current->speaker = nullptr;
            ++changed;
        }
    }
    return changed;
}

// ---- Posting ------------------------------------------------------------------------------

int PostSpeechRequest(uint32_t argumentBytes, const uint32_t* arguments, const VriskLookupRecord* lookup,
                      VriskHandle* handle, VoiceActor* speaker) {
    // Returns 0 when queued. Otherwise: -1 no simulation, -6 speech off, -7 bad arguments, -2
    // unknown event, -4 already queued, -3 lost the replay draw, -5 pool exhausted.
    if (!Sim::Exists()) return -1;
    if (SpeechOff()) return -6;
    // The arguments fill the words after the key of a 64-byte block.
    if (argumentBytes > kArgumentBlockBytes - 4 || (argumentBytes % 4) != 0 ||
        (argumentBytes != 0 && arguments == nullptr))
        return -7;
    // A zero argument word refuses the whole post. With a 64-byte block up to 15 words fit, since
    // the first word is kept for the key.
    for (uint32_t i = 0; i < argumentBytes / 4; ++i)
        if (arguments[i] == 0) return -7;
    if (lookup == nullptr || lookup->name == nullptr) return -2;
    char lower[128];
    size_t n = 0;
    // The key is computed from the lower-case name, so the spelling's case does not matter. The
    // cast to unsigned char is needed because tolower is undefined for negative values.
    for (; lookup->name[n] != '\0' && n + 1 < sizeof lower; ++n)
        lower[n] = char(std::tolower(static_cast<unsigned char>(lookup->name[n])));
    lower[n] = '\0';
    const uint32_t collection = Attrib::StringToKey(lower);
    const uint32_t eventId = EventIdOfCollection(collection);
    if (eventId == kNoEventId) return -2;
    const Attrib::Instance attributes(Attrib::FindCollection(kSpeechEventClass, collection));
    if (eventId == kClearAllEvent && AnyRaceFlag()) ClearAllRequests();
    // One request per event: a second post refreshes it.
    for (auto* list : {&gIncoming, &gReady, &gPlay, &gInterrupt}) {
        for (ScheduledSpeechEvent* r : *list) {
            if (r->eventId != eventId) continue;
            // A post with a speaker refreshes the request only if the speaker differs; a post
            // without one refreshes it only if the request has none either. A named speaker is
            // thus never replaced by nobody. The result is -4 in each case, and the request keeps
            // its place, priority and sequence.
            if (speaker != nullptr ? r->speaker != speaker : r->speaker == nullptr) {
                r->referenceTime = SpeechNow();
                r->speaker = speaker;
                std::memset(r->arguments + 1, 0, kArgumentBlockBytes - 4);
                if (argumentBytes != 0) std::memcpy(r->arguments + 1, arguments, argumentBytes);
            }
            return -4;
        }
    }
    // A replay is subject to the replay chance unless the event is exempt.
    if (PlayCount(eventId) > 0 && LayoutValue<uint8_t>(attributes, EventLayout::kReplayWithoutChance) == 0) {
        // The draw is made only for an event that has already played. With a chance of 0.3, a draw
        // of 0.5 refuses the post and a draw of 0.2 lets it through.
        const float draw = gWorld.replayDraw != nullptr ? gWorld.replayDraw() : PresentationRandomFloat(1.0f);
        if (!(gWorld.replayChance >= draw)) return -3;
    }
    // The events this one cancels lose their queued requests.
    std::vector<ScheduledSpeechEvent*> cancelled;
    for (auto* list : {&gIncoming, &gReady, &gPlay, &gInterrupt})
        for (ScheduledSpeechEvent* r : *list)
            if (ListNames(attributes, EventKey::kCancels, r->eventId)) cancelled.push_back(r);
    // The requests were gathered first because FreeRequest erases from the very lists the loop
    // above walks.
    for (ScheduledSpeechEvent* r : cancelled) {
        ResetRequest(r);
        FreeRequest(r);
    }
    auto* r = static_cast<ScheduledSpeechEvent*>(gRequestPool->FastMalloc());
    if (r == nullptr) return -5;
    std::memset(r, 0, sizeof *r);
    // The sequence restarts at 0 in each real frame. It orders requests posted within one frame,
    // whose reference times can be equal.
    if (gSequenceFrame != RealTimeFrames) {
        gSequenceFrame = RealTimeFrames;
        gSequence = 0;
    }
    r->eventId = eventId;
    r->lookup = lookup;
    r->handle = handle;
    r->speaker = speaker;
    r->referenceTime = r->postTime = SpeechNow();
    r->sequence = gSequence++;
    // Interrupting events are raised by 100, so a base of 30 becomes 130 and lands above the limit
    // of 100 that NextToPlay tests. The clamp keeps the value within a byte: 200 + 100 is stored
    // as 255, not wrapped to 44.
    int priority = LayoutValue<int16_t>(attributes, EventLayout::kPriority);
    if (GameplayAttrib::Read<uint8_t>(&attributes, EventKey::kInterrupting) != 0) priority += 100;
    r->priority = uint8_t(priority < 0 ? 0 : (priority > 255 ? 255 : priority));
    if (Finite(LayoutValue<float>(attributes, EventLayout::kStartDelay)) > 0.0f)
        r->flags |= kRequestStartDelay;
    r->arguments[0] = 0;
    if (argumentBytes != 0) std::memcpy(r->arguments + 1, arguments, argumentBytes);
    gIncoming.push_back(r);
    return 0;
}

// ---- The rules ---------------------------------------------------------------------------

int CheckEventRules(ScheduledSpeechEvent* r, uint32_t mask) {
    // 0. The start delay.
    if (StartDelayPending(r)) return kWait;
    // Each rule below has its own mask bit, while the start delay above is tested under any mask,
    // so a delayed request waits and cannot time out. Only the time-out and the play limit drop a
    // request; the other rules make it wait, since their conditions can still change.
    const Attrib::Instance a = EventAttributes(r->eventId);
    auto keyedFloat = [&](uint32_t key) { return Finite(GameplayAttrib::Read<float>(&a, key)); };
    // 1. The time-out.
    if ((mask & 0x2) != 0 && TimedOut(r)) return kDrop;
    // 2. The play limit (only where the event sets one).
    if ((mask & 0x4) != 0 && a.Get(EventKey::kMostPlays).IsValid()) {
        // A negative limit means no limit. With a limit of 2, the request is dropped once the
        // event has played twice.
        const int32_t most = GameplayAttrib::Read<int32_t>(&a, EventKey::kMostPlays);
        if (most >= 0 && PlayCount(r->eventId) >= most) return kDrop;
    }
    // 3. Silence.
    if ((mask & 0x8) != 0) {
        const float silence = keyedFloat(EventKey::kSilence);
        if (silence > 0.0f && silence > gSilence) return kWait;
    }
    // 4. The repeat interval.
    if ((mask & 0x10) != 0 && PlayCount(r->eventId) > 0) {
        // While a race flag is set, events 556 to 558 may repeat without keeping the interval.
        const bool exempt = r->eventId >= 556 && r->eventId <= 558 && AnyRaceFlag();
        if (!exempt &&
            SecondsSince(LastPlayTime(r->eventId)) < EventFloat(r->eventId, EventLayout::kMinimumInterval))
            return kWait;
    }
    // 5. The distance range.
    if ((mask & 0x20) != 0 && r->speaker != nullptr) {
        // The first value is the greatest distance and the second, four bytes on, the least. With
        // values 50 and 10, distances of 60 and 5 wait and 30 passes; with a count of 1 only the
        // upper limit applies.
        const uint32_t count = LayoutValue<uint32_t>(a, EventLayout::kDistanceCount);
        const float d = r->speaker->GetDistance();
        if (count >= 1 && d > EventFloat(r->eventId, EventLayout::kDistanceRange)) return kWait;
        if (count >= 2 && d < EventFloat(r->eventId, EventLayout::kDistanceRange + 4)) return kWait;
    }
    // 6. Prerequisites.
    if ((mask & 0x40) != 0) {
        const Attrib::Attribute list = a.Get(EventKey::kPrerequisites);
        if (list.IsValid() && list.GetLength() > 0 &&
            list.mNode->mDefinition->mElementSize >= sizeof(Attrib::RefSpec)) {
            const float window = EventFloat(r->eventId, EventLayout::kPrerequisiteWindow);
            // One prerequisite is enough. It is met if it is on the voice now, or if it played
            // within the window; with no window it must be at the front of the recent events. With
            // a window of 5 seconds, an event played 4 seconds ago counts. Ids that do not resolve
            // are skipped, so a list of nothing else keeps the request waiting.
            bool met = false;
            for (uint32_t i = 0; i < list.GetLength() && !met; ++i) {
                const auto* ref = static_cast<const Attrib::RefSpec*>(list.GetElementPointer(i));
                const uint32_t id =
                    ref != nullptr ? EventIdOfCollection(ref->GetCollectionKey()) : kNoEventId;
                if (id == kNoEventId) continue;
                if (OnVoice(id))
                    met = true;
                else if (window > 0.0f)
                    met = PlayCount(id) > 0 && SecondsSince(LastPlayTime(id)) <= window;
                else
                    met = !RecentEvents().empty() && RecentEvents().front() == id;
            }
            if (!met) return kWait;
        }
    }
    // 7. The speaker's object.
    if ((mask & 0x80) != 0 && r->speaker != nullptr &&
        GameplayAttrib::Read<uint8_t>(&a, EventKey::kObjectValid) != 0) {
        // The owner is looked up by handle each time, because the object may have gone since the
        // request was posted.
        const uint32_t owner = r->speaker->GetOwner();
        if (owner == 0 || ISimable::FindInstance(reinterpret_cast<HSIMABLE>(uintptr_t(owner))) == nullptr)
            return kWait;
    }
    // 8. The speaker's marker.
    if ((mask & 0x100) != 0 && r->speaker != nullptr &&
        GameplayAttrib::Read<uint8_t>(&a, EventKey::kMarkerSet) != 0 && r->speaker->GetMarker() == 0)
        return kWait;
    // 9. The player's speed (a maximum only where the event sets one).
    if ((mask & 0x200) != 0) {
        // The magnitude is used, so a negative speed counts like a positive one. Without a sound
        // AI the speed is 0, and an event with a positive minimum waits.
        const float s = gWorld.soundAI ? std::fabs(gWorld.playerSpeed) : 0.0f;
        if (s < EventFloat(r->eventId, EventLayout::kMinimumSpeed)) return kWait;
        if (a.Get(EventKey::kMaximumSpeed).IsValid() && s > keyedFloat(EventKey::kMaximumSpeed)) return kWait;
    }
    return kGo;
}

int ClassifyRequest(ScheduledSpeechEvent* r) {
    // Held and delayed requests wait before anything else is looked at. Ordinary events then
    // become ready without a rule check, which NextToPlay makes once their sentence is built;
    // interrupting events must pass every rule here first.
    if ((r->flags & kRequestHeld) != 0) return kWait;
    if (StartDelayPending(r)) return kWait;
    if (!IsInterrupting(r->eventId)) return kReady;
    const int rule = CheckEventRules(r, kEveryRule);
    return rule == kGo ? kInterrupt : rule;
}

// ---- Building and the play queue ----------------------------------------------------------

void OnPhrase(const PhraseOut& phrase) {
    // Phrases belong to whichever request gBuilding names, so one that arrives while nothing is
    // being built, or on another channel, is ignored.
    if (phrase.channel != 0 || SpeechIsShutDown() || gBuilding == nullptr) return;
    SpeechSampleData* sample = GetSampleData(GetSpeechModule(1), phrase);
    // A phrase past a request's seven samples has no holder: it goes at once.
    if (!AppendSample(gBuilding, sample) && sample != nullptr && sample->uses == 0 && sample->keep == 0)
        ReleaseSample(sample);
}

int SelectSentence(ScheduledSpeechEvent* r, bool buildOnly) {
    GameSpeech* module = GetSpeechModule(1);
    if (!IsAudioEnabled() || SpeechMode() == 3 || r == nullptr) return -2;
    // The event goes to the scheduler through its sound-object entry.
    SpeechEventPayload payload{kArgumentBlockBytes, r->arguments};
    r->arguments[0] = 0;
    int fired = r->handle != nullptr ? Vrisk::FireEvent(r->handle, &payload) : VRISK_UNRESOLVED;
    // A handle that fails to fire is resolved again from the lookup record and fired once more;
    // there is no third try.
    if (fired < 0 && r->handle != nullptr && r->lookup != nullptr) {
        Vrisk::ResolveSymbolHandle(r->handle, r->lookup);
        fired = Vrisk::FireEvent(r->handle, &payload);
    }
    // This must be set before the channel is serviced and spoken, since OnPhrase discards phrases
    // while it is null.
    gBuilding = r;
    const uint32_t channel = module != nullptr ? module->GetChannel() : 0;
    if (SpeechSched_ServiceChannel(channel) == 0) {
        Hermes::MNotifySpeechStatus status;
        status.Event = r;
        status.Send(Hermes::Ports::kNoSentence);
        gBuilding = nullptr;
        return -5;
    }
    // A build-only call leaves gBuilding set, so later phrases still reach this request until it
    // is reset, freed or replaced by another.
    if (buildOnly) return fired;
    const int spoken = SpeechSched_SpeakChannel(channel);
    // Counts above the limit are stored as one more than the limit, so they stay recognisable as
    // too long and cannot wrap in the byte: with seven samples, 9 is stored as 8, and 256 does not
    // become 0.
    r->phraseCount = uint8_t(spoken > kMaxRequestSamples ? kMaxRequestSamples + 1 : spoken);
    gBuilding = nullptr;
    // A sentence longer than a request's samples cannot be played.
    if (spoken == 0 || spoken > kMaxRequestSamples) return -2;
    return fired;
}

ScheduledSpeechEvent* NextToPlay() {
    if (gPlay.empty()) return nullptr;
    if (gPlay.size() >= 2) {
        // The leading requests above 100 keep the order in which SpeechUpdate put them at the
        // front. The rest are sorted by higher priority, then earlier reference time, then
        // sequence: 130, 40, 60 becomes 130, 60, 40.
        size_t lead = 0;
        while (lead < gPlay.size() && gPlay[lead]->priority > 100)
            ++lead;
        std::stable_sort(gPlay.begin() + long(lead), gPlay.end(),
                         [](const ScheduledSpeechEvent* a, const ScheduledSpeechEvent* b) {
                             if (a->priority != b->priority) return a->priority > b->priority;
                             if (a->referenceTime != b->referenceTime)
                                 return a->referenceTime < b->referenceTime;
                             return a->sequence < b->sequence;
                         });
    }
    for (size_t i = 0; i < gPlay.size(); ++i) {
        ScheduledSpeechEvent* r = gPlay[i];
        if (!r->ready) {
            // A request is ready only when all its phrases have samples; deferred ones can still
            // be absent.
            int present = 0;
            for (int k = 0; k < r->phraseCount && k < kMaxRequestSamples; ++k)
                if (r->samples[k] != nullptr) ++present;
            if (r->phraseCount > 0 && r->phraseCount <= kMaxRequestSamples && present == r->phraseCount) {
                r->ready = 1;
                // The time-out restarts here, so time spent waiting for samples is not held
                // against the sentence. A request with a start delay keeps its reference time,
                // because the delay is measured from it.
                if ((r->flags & kRequestStartDelay) == 0) r->referenceTime = SpeechNow();
            } else {
                if (r->phraseCount == 0 || r->phraseCount > kMaxRequestSamples || TimedOut(r)) {
                    ResetRequest(r);
                    FreeRequest(r);
                }
                // An incomplete request blocks those behind it until it is complete or times out,
                // which keeps the queue's order.
                return nullptr;
            }
        }
        const int rule = CheckEventRules(r, kEveryRule);
        if (rule == kDrop) {
            ResetRequest(r);
            FreeRequest(r);
            // Freeing has shifted the queue under the index, so the search ends here and the next
            // call starts from the front.
            return nullptr;
        }
        // The request is returned but stays in the play queue. One that has to wait is passed
        // over, and the next in order gets its chance.
        if (rule == kGo) return r;
    }
    return nullptr;
}

void SpeechUpdate() {
    // 1. Classify the incoming requests.
    std::vector<ScheduledSpeechEvent*> waiting;
    std::vector<ScheduledSpeechEvent*> incoming;
    // Working on a local copy lets FreeRequest edit the global lists without disturbing this loop.
    // Requests posted meanwhile collect in the emptied list and end up behind those put back.
    incoming.swap(gIncoming);
    for (ScheduledSpeechEvent* r : incoming) {
        switch (ClassifyRequest(r)) {
        case kReady:
            gReady.push_back(r);
            break;
        case kInterrupt:
            gInterrupt.push_back(r);
            break;
        case kWait:
            waiting.push_back(r);
            break;
        default:
            ResetRequest(r);
            FreeRequest(r);
            break;
        }
    }
    // 2. The waiting ones: only the time-out.
    std::vector<ScheduledSpeechEvent*> back;
    for (ScheduledSpeechEvent* r : waiting) {
        if (CheckEventRules(r, kTimeOutOnly) == kDrop) {
            ResetRequest(r);
            FreeRequest(r);
        } else if (IsInterrupting(r->eventId)) {
            gInterrupt.push_back(r);
        } else {
            back.push_back(r);
        }
    }
    // Waiting requests go back ahead of newer posts. The retries below are put in front of them in
    // turn.
    ToIncomingFront(back);
    // 3. The ready list, then the interrupting requests.
    std::vector<ScheduledSpeechEvent*> ready;
    ready.swap(gReady);
    std::vector<ScheduledSpeechEvent*> retry;
    for (ScheduledSpeechEvent* r : ready) {
        const int result = SelectSentence(r, false);
        // -5 means the scheduler found no sentence, so the request is given up. -2 means none that
        // can be played came out, so it is reset and tried again in a later update until it times
        // out.
        if (result == -5) {
            ResetRequest(r);
            FreeRequest(r);
        } else if (result == -2) {
            if (TimedOut(r)) {
                ResetRequest(r);
                FreeRequest(r);
            } else {
                ResetRequest(r);
                retry.push_back(r);
            }
        } else {
            gPlay.push_back(r);
        }
    }
    ToIncomingFront(retry);
    GameSpeech* module = GetSpeechModule(1);
    while (!gInterrupt.empty()) {
        ScheduledSpeechEvent* r = gInterrupt.front();
        ScheduledSpeechEvent* current = module != nullptr ? module->Current() : nullptr;
        if (current != nullptr) {
            // The current sentence gives way if its finish time is set, if its event is
            // interruptible, or if it is itself interrupting but has a lower priority. Between two
            // interrupting events, 140 displaces 130, while an equal 130 does not.
            const bool holding = current->finishTime != 0;
            const Attrib::Instance a = EventAttributes(current->eventId);
            const bool interruptible = LayoutValue<uint8_t>(a, EventLayout::kInterruptible) != 0;
            const bool mayCut = holding || interruptible ||
                                (IsInterrupting(current->eventId) && r->priority > current->priority);
            if (!mayCut) {
                std::vector<ScheduledSpeechEvent*> all;
                // While the current sentence may not be cut, all interrupting requests return to
                // the incoming list in order and are classified again in the next update.
                all.swap(gInterrupt);
                ToIncomingFront(all);
                break;
            }
        }
        const int result = SelectSentence(r, false);
        if (result == -5) {
            ResetRequest(r);
            FreeRequest(r);
            // FreeRequest has already removed the request from the list, so the loop moves on to
            // the next one and does end.
            continue;
        }
        if (result == -2 && !TimedOut(r)) {
            Remove(gInterrupt, r);
            ResetRequest(r);
            ToIncomingFront({r});
            break;
        }
        // Interrupting requests already queued make way for the new one, except those still under
        // a start delay. They are gathered first because freeing them changes the play queue.
        std::vector<ScheduledSpeechEvent*> dropped;
        for (ScheduledSpeechEvent* q : gPlay)
            if (IsInterrupting(q->eventId) && (q->flags & kRequestStartDelay) == 0) dropped.push_back(q);
        for (ScheduledSpeechEvent* q : dropped) {
            ResetRequest(q);
            FreeRequest(q);
        }
        Remove(gInterrupt, r);
        gPlay.insert(gPlay.begin(), r);
        // One interrupting request wins per update. The others are freed rather than put back, so
        // they are not spoken late.
        std::vector<ScheduledSpeechEvent*> others;
        others.swap(gInterrupt);
        for (ScheduledSpeechEvent* q : others) {
            ResetRequest(q);
            FreeRequest(q);
        }
        break;
    }
}

} // namespace Speech
