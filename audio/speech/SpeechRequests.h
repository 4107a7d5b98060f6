#pragma once
// The speech request queue. A request to speak (one speech event with its
// arguments and the voice actor to say it) waits for its start delay or for
// silence, is dropped when it comes too late or too often, may cut into the
// commentary, is turned into a sentence by the scheduler and waits in a
// play queue ordered by priority until the game speech module takes it.
// Every rule is data: attributes of the speech event's collection.
#include "audio/engine/modules/Vrisk.h"
#include "audio/speech/SpeechSamples.h"

#include <cstdint>
#include <vector>

struct SlotPool;

namespace Attrib {
class Instance;
}

namespace Speech {

class VoiceActor;

// The speech event attribute class and its layout.
constexpr uint32_t kSpeechEventClass = 0xC593DD47u;
namespace EventLayout {
inline constexpr uint32_t kDistanceCount = 4; // u32: elements of the distance range (0..2)
inline constexpr uint32_t kDistanceRange = 8; // float x 2: maximum, minimum
inline constexpr uint32_t kEventId = 20;      // u32, 0..568
inline constexpr uint32_t kMinimumSpeed = 24;
inline constexpr uint32_t kMinimumInterval = 28; // seconds between two plays
inline constexpr uint32_t kInterruptible = 32;   // byte
inline constexpr uint32_t kStartDelay = 36;
inline constexpr uint32_t kTimeOut = 40;
inline constexpr uint32_t kHold = 44;
inline constexpr uint32_t kReplayWithoutChance = 48; // byte
inline constexpr uint32_t kPrerequisiteWindow = 52;
inline constexpr uint32_t kPriority = 56; // s16
inline constexpr uint32_t kSize = 60;
} // namespace EventLayout
namespace EventKey {
inline constexpr uint32_t kInterrupting = 0xAECBB4ADu;  // bool
inline constexpr uint32_t kCancels = 0x4710D6D5u;       // collection references
inline constexpr uint32_t kMostPlays = 0x7E18C2F8u;     // int (negative: no limit)
inline constexpr uint32_t kSilence = 0x793293DDu;       // float seconds
inline constexpr uint32_t kPrerequisites = 0xC8C5D475u; // collection references
inline constexpr uint32_t kObjectValid = 0x4B331604u;   // bool
inline constexpr uint32_t kMarkerSet = 0xE0241FC1u;     // bool
inline constexpr uint32_t kMaximumSpeed = 0xB9BEFDE0u;  // float
inline constexpr uint32_t kVolume = 0xFE3254EAu;        // byte, tenths
} // namespace EventKey

constexpr int kMaxRequestSamples = 7;
constexpr int kRequestPoolSlots = 200;
constexpr uint16_t kRequestHeld = 0x1;
constexpr uint16_t kRequestStartDelay = 0x2;

struct ScheduledSpeechEvent {
    const VriskLookupRecord* lookup;
    VriskHandle* handle;
    uint32_t eventId; // 569 until set
    VoiceActor* speaker;
    int32_t referenceTime; // ticks
    int32_t postTime;
    int32_t finishTime; // 0 until the voice finished the sentence
    SpeechSampleData* samples[kMaxRequestSamples];
    uint8_t phraseCount;
    uint8_t ready;
    uint8_t appended;
    uint8_t priority;
    uint16_t sequence;
    uint16_t flags;
    uint32_t arguments[kArgumentWords];
};

// The sound AI's values the rules read, until it supplies them: whether it
// exists, the player's speed (absolute, m/s), the listener's position, and
// the replay chance with the draw it is compared with.
struct SpeechWorld {
    bool soundAI = false;
    float playerSpeed = 0.0f;
    float listener[3] = {};
    float replayChance = 1.0f;
    float (*replayDraw)() = nullptr; // a uniform draw in [0, 1); null: the game's generator
};
SpeechWorld& TheSpeechWorld();

// The request lists.
std::vector<ScheduledSpeechEvent*>& IncomingRequests();
std::vector<ScheduledSpeechEvent*>& ReadyRequests();
std::vector<ScheduledSpeechEvent*>& PlayQueue();
std::vector<ScheduledSpeechEvent*>& InterruptRequests();
SlotPool*& RequestPool();
ScheduledSpeechEvent*& BuildingRequest();
// Seconds since the voice last fell silent (0xffff without a module).
float& SilenceSeconds();

// 0 queued; -1 no simulation; -6 speech off; -5 pool full; -7 arguments
// refused (a zero word, or more than a 64-byte block); -4 the event is
// queued already (its time, speaker and arguments refreshed when the
// speaker differs); -3 the replay chance refused it; -2 the lookup names no
// speech event.
int PostSpeechRequest(uint32_t argumentBytes, const uint32_t* arguments, const VriskLookupRecord* lookup,
                      VriskHandle* handle, VoiceActor* speaker);
void ClearAllRequests();

// The rules; mask bit i enables rule i (rule 0, the start delay, always
// applies). 0 go, 2 drop, 4 wait.
enum RuleResult : int { kGo = 0, kReady = 0, kInterrupt = 1, kDrop = 2, kWait = 4 };
constexpr uint32_t kTimeOutOnly = 0x2;
constexpr uint32_t kEveryRule = 0x3FF;
int CheckEventRules(ScheduledSpeechEvent* request, uint32_t mask);
int ClassifyRequest(ScheduledSpeechEvent* request);
int SelectSentence(ScheduledSpeechEvent* request, bool buildOnly);
ScheduledSpeechEvent* NextToPlay();
// The frame's processing of the lists.
void SpeechUpdate();

// Request primitives.
void ResetRequest(ScheduledSpeechEvent* request);
void FreeRequest(ScheduledSpeechEvent* request);
// Appends at the next position, or stores at `position` (0..6).
bool AppendSample(ScheduledSpeechEvent* request, SpeechSampleData* sample, int position = -1);
// The event's attribute collection (unbound when absent).
Attrib::Instance EventAttributes(uint32_t eventId);
float EventFloat(uint32_t eventId, uint32_t offset);
bool IsInterrupting(uint32_t eventId);
bool TimedOut(const ScheduledSpeechEvent* request);
// The phrase callback given to the scheduler.
void OnPhrase(const PhraseOut& phrase);
// Every request that names the speaker forgets it; the number changed.
int ForgetSpeaker(const VoiceActor* speaker);

} // namespace Speech
