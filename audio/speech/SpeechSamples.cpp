/*
 * Turns the phrases chosen by the scheduler into shared sample records and answers what each
 * speech event has played before. A deferred phrase passes through ProcessSampleRequests to
 * GetSampleData, which finds or makes its record, and then to AppendSample, which hands it to the
 * request. The sample map and the pool share these records, while the id and history tables are
 * both sorted by event id so that they can be searched by halving. SamplePool() has to be set
 * before a new record can be made, and BuildEventTables has to run before a play can be recorded.
 * All of this is process-wide state used without a lock.
 */
#include "audio/speech/SpeechSamples.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "audio/game/AudioMemory.h"
#include "audio/speech/GameSpeech.h"
#include "audio/speech/SpeechRequests.h"
#include "audio/speech/VoiceActor.h"
#include "core/SlotPool.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/AttribRead.h"

#include <algorithm>
#include <cstring>

namespace Speech {

namespace {

constexpr uint32_t kMostProbes = 500;

SpchSampleMap gMap;
SlotPool* gSamplePool = nullptr;
std::vector<SpeechEventPair> gIdMap;
std::vector<HistoryPair> gHistory;
std::vector<uint32_t> gRecent;
std::vector<SPCHSampleRequest> gDeferred;
uint32_t gLastSpeaker = 0;

// Counts the forward steps in a ring of n slots, so it also works when a chain wraps: from 498 to
// 1 with n = 500 is 3.
uint32_t Distance(int from, int to, int n) {
    return uint32_t(to >= from ? to - from : to + n - from);
}

// The halving search relies on gHistory being sorted by event id. The returned pointer lasts until
// BuildEventTables refills the vector.
HistoryPair* FindHistory(uint32_t id) {
    auto it = std::lower_bound(gHistory.begin(), gHistory.end(), id,
                               [](const HistoryPair& p, uint32_t v) { return p.eventId < v; });
    return it != gHistory.end() && it->eventId == id ? &*it : nullptr;
}

} // namespace

// ---- The sample map ------------------------------------------------------------------

uint64_t PhraseKey(int32_t bankHandle, uint32_t start) {
    // Handle bit i goes to bit 2i and start bit i to bit 2i + 1, so different pairs give different
    // keys. Handle 3 with start 1 gives 1 + 4 + 2 = 7, and the key is 8.
    uint64_t key = 0;
    const uint32_t h = uint32_t(bankHandle);
    for (int i = 0; i < 32; ++i) {
        key |= uint64_t((h >> i) & 1u) << (2 * i);
        key |= uint64_t((start >> i) & 1u) << (2 * i + 1);
    }
    return key + 1;
}

void SpchSampleMap::Free() {
    if (mSlots != nullptr && !mNotOwned) AudioFree(mSlots);
    mSlots = nullptr;
    mSlotCount = 0;
    mCount = 0;
    mLongest = 0;
}

// Entries are placed again one by one because a home slot depends on the slot count. The samples
// themselves do not move, so pointers to them stay good.
bool SpchSampleMap::Rebuild(int slots) {
    Slot* old = mSlots;
    const int oldCount = mSlotCount;
    const bool oldOwned = !mNotOwned;
    // Each round tries one more slot until the longest probe is at most 500; past 4096 extra slots
    // the table is taken as it is.
    for (int n = slots;; ++n) {
        auto* fresh = static_cast<Slot*>(AudioAlloc(sizeof(Slot) * size_t(n), "SpeechSampleMap node"));
        if (fresh == nullptr) return false;
        mSlots = fresh;
        mSlotCount = n;
        mCount = 0;
        mLongest = 0;
        mNotOwned = false;
        // An empty slot is one whose value is its own address, so the array can't be copied to
        // another place byte by byte: every empty slot would then look used.
        for (int i = 0; i < n; ++i)
            mSlots[i] = Slot{0, 0, &mSlots[i], 0};
        for (int i = 0; i < oldCount; ++i) {
            const Slot& s = old[i];
            if (s.value == &old[i]) continue;
            Place((uint64_t(s.keyHigh) << 32) | s.keyLow, static_cast<SpeechSampleData*>(s.value));
        }
        if (mLongest <= kMostProbes || n > slots + 4096) break;
        AudioFree(mSlots);
    }
    if (old != nullptr && oldOwned) AudioFree(old);
    return true;
}

// The probe length kept at the home slot bounds the search, and an empty slot on the way does not
// end it. The empty test has to precede the key test because Remove leaves the old key words in
// the slot it empties.
SpeechSampleData* SpchSampleMap::Find(uint64_t key) const {
    if (mCount == 0 || mSlotCount == 0) return nullptr;
    const uint32_t lo = uint32_t(key), hi = uint32_t(key >> 32);
    const int home = Home(lo);
    for (uint32_t step = 0; step <= mSlots[home].probe; ++step) {
        const int i = int((uint32_t(home) + step) % uint32_t(mSlotCount));
        if (!Empty(i) && mSlots[i].keyLow == lo && mSlots[i].keyHigh == hi)
            return static_cast<SpeechSampleData*>(mSlots[i].value);
    }
    return nullptr;
}

// Walks from the home slot to the first empty one and gives up if the key turns up on the way.
// With home 7 and slots 7 and 8 taken, the entry lands in 9 and the probe at slot 7 becomes 2.
bool SpchSampleMap::Place(uint64_t key, SpeechSampleData* sample) {
    const uint32_t lo = uint32_t(key), hi = uint32_t(key >> 32);
    const int home = Home(lo);
    for (int step = 0; step < mSlotCount; ++step) {
        const int i = (home + step) % mSlotCount;
        if (!Empty(i)) {
            if (mSlots[i].keyLow == lo && mSlots[i].keyHigh == hi) return false;
            continue;
        }
        // The probe belongs to the chains that start at this slot, not to the entry stored in it,
        // so it is carried over.
        mSlots[i] = Slot{lo, hi, sample, mSlots[i].probe};
        if (mSlots[home].probe < uint32_t(step)) mSlots[home].probe = uint32_t(step);
        if (mLongest < uint32_t(step)) mLongest = uint32_t(step);
        ++mCount;
        return true;
    }
    return false;
}

// The table is allocated on the first insertion and grows by a slot when full. The result is that
// of Place alone; a rebuild for long probes afterwards doesn't change it.
bool SpchSampleMap::Insert(uint64_t key, SpeechSampleData* sample) {
    if (mSlotCount == 0 && !Rebuild(kSampleMapSlots)) return false;
    if (mCount >= mSlotCount && !Rebuild(mSlotCount + 1)) return false;
    const bool placed = Place(key, sample);
    if (mLongest > kMostProbes) Rebuild(mSlotCount);
    return placed;
}

void SpchSampleMap::RecomputeProbes() {
    mLongest = 0;
    for (int i = 0; i < mSlotCount; ++i)
        mSlots[i].probe = 0;
    for (int i = 0; i < mSlotCount; ++i) {
        if (Empty(i)) continue;
        const int home = Home(mSlots[i].keyLow);
        const uint32_t d = Distance(home, i, mSlotCount);
        if (mSlots[home].probe < d) mSlots[home].probe = d;
        if (mLongest < d) mLongest = d;
    }
}

// A sample doesn't record its key, so the slot is found by scanning for the pointer.
bool SpchSampleMap::Remove(const SpeechSampleData* sample) {
    int at = -1;
    for (int i = 0; i < mSlotCount && at < 0; ++i)
        if (!Empty(i) && mSlots[i].value == sample) at = i;
    if (at < 0) return false;
    mSlots[at].value = &mSlots[at];
    --mCount;
    // The entries after it in the cluster move back where their home allows,
    // so none is cut off from its home slot.
    int hole = at;
    for (int j = (at + 1) % mSlotCount; !Empty(j); j = (j + 1) % mSlotCount) {
        const int home = Home(mSlots[j].keyLow);
        // An entry may move only if the hole is not before its home. With 500 slots, hole 6 and
        // entry at 8, home 5 gives 1 <= 3 and it moves; home 7 gives 499 <= 1 and it stays.
        if (Distance(home, hole, mSlotCount) <= Distance(home, j, mSlotCount)) {
            mSlots[hole].keyLow = mSlots[j].keyLow;
            mSlots[hole].keyHigh = mSlots[j].keyHigh;
            mSlots[hole].value = mSlots[j].value;
            mSlots[j].value = &mSlots[j];
            hole = j;
        }
        if (j == at) break;
    }
    // Moves and the removal can shorten chains, and Place only ever raises the probe lengths, so
    // they are measured afresh here.
    RecomputeProbes();
    return true;
}

SpchSampleMap& SampleMap() {
    return gMap;
}

SlotPool*& SamplePool() {
    return gSamplePool;
}

void HoldSample(SpeechSampleData* sample) {
    if (sample == nullptr) return;
    ++sample->uses;
    sample->inUse = 1;
}

// A count already at zero is left there rather than wrapping round. After this call the caller
// must not use the pointer, since the record may have gone back to the pool.
void LetGoSample(SpeechSampleData* sample) {
    if (sample == nullptr) return;
    if (sample->uses > 0) --sample->uses;
    if (sample->uses > 0) return;
    sample->inUse = 0;
    if (sample->keep == 0) ReleaseSample(sample);
}

void ReleaseSample(SpeechSampleData* sample) {
    if (sample == nullptr) return;
    // The map has to forget the sample before the pool takes the memory, or Find would hand out a
    // freed record.
    gMap.Remove(sample);
    if (gSamplePool != nullptr) gSamplePool->Free(sample);
}

// The record comes back without being held: a new one has a use count of zero, and the holder is
// expected to call HoldSample.
SpeechSampleData* GetSampleData(GameSpeech* module, const PhraseOut& phrase) {
    const uint64_t key = PhraseKey(phrase.bankHandle, phrase.start);
    if (SpeechSampleData* found = gMap.Find(key)) return found;
    if (gSamplePool == nullptr || module == nullptr) return nullptr;
    const BankTableEntry* bank = module->FindBank(phrase.bankHandle);
    // The phrase's offset and sample header lie in the bank's sample table.
    const uint32_t at = phrase.start / 256;
    // The four offset bytes must lie within the table. A start of 2560 gives byte 10, so the
    // offset fills bytes 10 to 13 and the header begins at 14.
    if (bank == nullptr || bank->sampleTable == nullptr || uint64_t(at) + 4 > bank->sampleTableBytes)
        return nullptr;
    auto* s = static_cast<SpeechSampleData*>(gSamplePool->FastMalloc());
    if (s == nullptr) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->ready = 1;
    s->created = SpeechNow();
    // Copied bytewise because the position need not be a multiple of four. The header below is
    // only pointed at, so the bank's table must outlive this record.
    std::memcpy(&s->offset, bank->sampleTable + at, 4);
    s->header = bank->sampleTable + at + 4;
    s->headerBytes = bank->sampleTableBytes - at - 4;
    s->streamName = bank->name;
    if (!gMap.Insert(key, s)) {
        gSamplePool->Free(s);
        return nullptr;
    }
    return s;
}

// ---- The event tables ------------------------------------------------------------------

void BuildEventTables() {
    gIdMap.clear();
    gHistory.clear();
    gIdMap.reserve(kEventIdCount);
    gHistory.reserve(kEventIdCount);
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(kSpeechEventClass);
    if (cls == nullptr) return;
    for (uint32_t key = cls->GetFirstCollectionKey(); key != 0; key = cls->GetNextCollectionKey(key)) {
        if (gIdMap.size() >= kEventIdCount) break;
        const Attrib::Instance event(Attrib::FindCollection(kSpeechEventClass, key));
        // The layout must reach past the id field, that is, be at least 24 bytes long, before the
        // id is read from it.
        if (!event.IsValid() || cls->GetLayoutSize() < EventLayout::kEventId + 4) continue;
        uint32_t id = 0;
        std::memcpy(&id, static_cast<const uint8_t*>(event.GetLayoutPointer()) + EventLayout::kEventId, 4);
        // Inserting at the upper bound keeps the table sorted while it grows, with equal ids in
        // order of arrival; the lookups then find the first of them.
        const auto at = std::upper_bound(gIdMap.begin(), gIdMap.end(), id,
                                         [](uint32_t v, const SpeechEventPair& p) { return v < p.eventId; });
        gIdMap.insert(at, SpeechEventPair{key, id});
        const auto h = std::upper_bound(gHistory.begin(), gHistory.end(), id,
                                        [](uint32_t v, const HistoryPair& p) { return v < p.eventId; });
        gHistory.insert(h, HistoryPair{id, 0, 0, 0});
    }
    ClearEventHistory();
}

void ClearEventHistory() {
    for (HistoryPair& h : gHistory) {
        h.lastPlayed = 0;
        h.playCount = 0;
        h.speakerMask = 0;
    }
}

uint32_t EventIdOfCollection(uint32_t collectionKey) {
    // The table is sorted by event id, not by collection key, so this direction needs a full scan.
    for (const SpeechEventPair& p : gIdMap)
        if (p.collectionKey == collectionKey) return p.eventId;
    return kNoEventId;
}

uint32_t CollectionOfEventId(uint32_t eventId) {
    auto it = std::lower_bound(gIdMap.begin(), gIdMap.end(), eventId,
                               [](const SpeechEventPair& p, uint32_t v) { return p.eventId < v; });
    return it != gIdMap.end() && it->eventId == eventId ? it->collectionKey : 0;
}

int PlayCount(uint32_t eventId) {
    const HistoryPair* h = FindHistory(eventId);
    return h != nullptr ? h->playCount : -1;
}

int32_t LastPlayTime(uint32_t eventId) {
    const HistoryPair* h = FindHistory(eventId);
    return h != nullptr ? h->lastPlayed : 0;
}

void RecordPlay(uint32_t eventId, uint32_t speaker) {
    HistoryPair* h = FindHistory(eventId);
    if (h == nullptr) return;
    ++h->playCount;
    h->lastPlayed = SpeechNow();
    // Only speakers 0 to 4 have a bit in the mask; speaker 3 sets 8. Others still count as a play.
    if (speaker <= 4) h->speakerMask = uint16_t(h->speakerMask | (1u << speaker));
}

const std::vector<uint32_t>& RecentEvents() {
    return gRecent;
}

void ClearRecentEvents() {
    gRecent.clear();
}

uint32_t LastSpeaker() {
    return gLastSpeaker;
}

// A start is written to the history and the recent list, while a finish only sends the message.
// Both update the last speaker, but ids 0 and 1 leave it as it was.
void ReportSentence(ScheduledSpeechEvent* request, bool finished) {
    if (request == nullptr) return;
    const uint32_t speaker = request->speaker != nullptr ? request->speaker->GetSpeakerId() : 0;
    if (speaker >= 2) gLastSpeaker = speaker;
    if (finished) {
        Hermes::MNotifySpeechStatus status;
        status.Event = request;
        status.Send(Hermes::Ports::kGameplay);
        return;
    }
    RecordPlay(request->eventId, speaker);
    // The newest goes in front and the eleventh falls off the end. An event that starts twice is
    // listed twice.
    gRecent.insert(gRecent.begin(), request->eventId);
    if (gRecent.size() > size_t(kRecentEvents)) gRecent.pop_back();
}

std::vector<SPCHSampleRequest>& DeferredSampleRequests() {
    return gDeferred;
}

int ProcessSampleRequests(GameSpeech* module) {
    if (gDeferred.empty()) return 1;
    // The stable sort keeps requests with equal sort keys in the order they were queued. The
    // request pointers must still be live when this runs.
    std::stable_sort(
        gDeferred.begin(), gDeferred.end(),
        [](const SPCHSampleRequest& a, const SPCHSampleRequest& b) { return a.sortKey < b.sortKey; });
    for (const SPCHSampleRequest& r : gDeferred)
        if (r.request != nullptr) AppendSample(r.request, GetSampleData(module, r.phrase), r.position);
    gDeferred.clear();
    return 1;
}

} // namespace Speech
