#pragma once
// The tables the speech system keeps beside its request queue: the sample
// map that turns each chosen phrase into one shared sample record, the
// speech event id map and the event history (569 entries each, by speech
// event id), the list of recently started events, the report made when a
// sentence starts or finishes, and the deferred sample requests.
//
// A sample is shared by every request that chose its phrase and by the voice
// while it plays it: each holder counts itself in the sample's use count,
// and the sample is released once nothing holds it (unless it is kept).
#include "audio/speech/SpeechScheduler.h"

#include <cstdint>
#include <vector>

struct SlotPool;

namespace Speech {

class GameSpeech;
struct ScheduledSpeechEvent;

constexpr uint32_t kEventIdCount = 569;
constexpr uint32_t kNoEventId = 569;
constexpr int kSamplePoolSlots = 500;
constexpr int kSampleMapSlots = 500;
constexpr int kRecentEvents = 10;

struct SpeechSampleData {
    uint32_t word; // the pool's link while free; the stream entry's size once queued
    uint8_t ready;
    float requestHandle;
    uint8_t inUse; // some holder holds it
    uint8_t keep;
    int32_t created;    // ticks
    int32_t lastPlayed; // ticks
    uint32_t reserved;
    uint32_t offset;        // of the phrase in its bank's stream file
    const uint8_t* header;  // its sample header, in the sample table
    uint32_t headerBytes;   // bytes of the sample table after the header's start
    const char* streamName; // the bank's stream file
    uint32_t uses;          // requests and the voice holding it
};

// Marks one more holder; releases one (the sample goes once none is left
// and it is not kept).
void HoldSample(SpeechSampleData* sample);
void LetGoSample(SpeechSampleData* sample);

// The open-addressing map of samples by phrase key: slots {key low, key
// high, value (the slot itself when empty), probe length of the chains that
// start there}.
class SpchSampleMap {
public:
    struct Slot {
        uint32_t keyLow;
        uint32_t keyHigh;
        void* value;
        uint32_t probe;
    };
    ~SpchSampleMap() { Free(); }
    // Empties the map over `slots` new slots (the old storage freed).
    bool Rebuild(int slots);
    void Free();
    SpeechSampleData* Find(uint64_t key) const;
    // Inserts (an equal key already present is kept and nothing is
    // inserted); rebuilds bigger while the longest probe exceeds 500.
    bool Insert(uint64_t key, SpeechSampleData* sample);
    // Removes the slot holding the sample; the chains after it move back so
    // every entry stays reachable.
    bool Remove(const SpeechSampleData* sample);
    int Count() const { return mCount; }
    int SlotCount() const { return mSlotCount; }
    uint32_t LongestProbe() const { return mLongest; }
    const Slot* Slots() const { return mSlots; }

private:
    bool Empty(int i) const { return mSlots[i].value == &mSlots[i]; }
    int Home(uint32_t keyLow) const { return int(keyLow % uint32_t(mSlotCount)); }
    bool Place(uint64_t key, SpeechSampleData* sample);
    void RecomputeProbes();

    Slot* mSlots = nullptr;
    int mSlotCount = 0;
    int mCount = 0;
    uint32_t mLongest = 0;
    bool mNotOwned = false;
};

// The 64-bit key of a phrase: the bits of the bank handle and of the start
// interleaved, plus one.
uint64_t PhraseKey(int32_t bankHandle, uint32_t start);

struct SpeechEventPair {
    uint32_t collectionKey;
    uint32_t eventId;
};
struct HistoryPair {
    uint32_t eventId;
    int32_t lastPlayed; // ticks
    uint16_t playCount;
    uint16_t speakerMask;
};

struct SPCHSampleRequest {
    PhraseOut phrase;
    ScheduledSpeechEvent* request;
    uint32_t sortKey;
    uint8_t position;
};

// The process's tables.
SpchSampleMap& SampleMap();
SlotPool*& SamplePool();
// The sample of a phrase: found in the map, or made from the bank's sample
// table; null when the pool is empty or the phrase's entry does not lie in
// the table.
SpeechSampleData* GetSampleData(GameSpeech* module, const PhraseOut& phrase);
// Frees the sample and takes it out of the map.
void ReleaseSample(SpeechSampleData* sample);

// Built from the speech event attribute class at every initialisation.
void BuildEventTables();
void ClearEventHistory();
// 569 when absent; 0 when absent.
uint32_t EventIdOfCollection(uint32_t collectionKey);
uint32_t CollectionOfEventId(uint32_t eventId);
// -1 when the event is not in the table; 0 when absent.
int PlayCount(uint32_t eventId);
int32_t LastPlayTime(uint32_t eventId);
void RecordPlay(uint32_t eventId, uint32_t speaker);

// The recently started events, newest first.
const std::vector<uint32_t>& RecentEvents();
void ClearRecentEvents();
// The speaker id (2 or more) last heard.
uint32_t LastSpeaker();

// Reports a sentence's start (history and recent list) or its finish
// (MNotifySpeechStatus to "Gameplay").
void ReportSentence(ScheduledSpeechEvent* request, bool finished);

std::vector<SPCHSampleRequest>& DeferredSampleRequests();
// Drains the deferred requests in sort-key order.
int ProcessSampleRequests(GameSpeech* module);

} // namespace Speech
