/*
 * Race results enter as plain numbers and are folded into one flat array of records found by
 * linear search, with zero keys marking the free tail. Nearly every operation goes through
 * FindOrAdd, so asking about an unknown race claims a slot for it as well. The keep functions
 * update one stored best and queue that best, not the new result, as two online statistics.
 * Availability bits are worked out from the database on construction and on Reset, while Load
 * takes the flags as they were saved.
 */
#include "gameplay/RaceProgressTable.h"

#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace {

// Not owned: Install only replaces the pointer, so the installer must keep the table alive and
// clear this before destroying it.
RaceProgressTable* gTable = nullptr;

float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Sends one value twice: statistic a as a plain value, statistic b under the keep rule kindB.
// Eight hex digits and the terminator fit the key buffer.
void Queue(int a, int b, float best, int kindB, uint32_t hash) {
    char key[16];
    std::snprintf(key, sizeof(key), "%X", hash);
    OnlineStatUpdates& stats = OnlineStatUpdatesService::Get();
    stats.Add(a, best, 0, key);
    stats.Add(b, best, kindB, key);
}

uint32_t Hundredths(float value) {
    return static_cast<uint32_t>(TruncateToInt(value * 100.0f));
}

} // namespace

RaceProgressTable::RaceProgressTable(uint32_t capacity, GRaceDatabase* database)
    : mRecords(capacity, RaceProgressRecord{}), mDatabase(database) {
    InitAvailability();
}

RaceProgressTable* RaceProgressTable::Get() {
    return gTable;
}

void RaceProgressTable::Install(RaceProgressTable* table) {
    gTable = table;
}

// The search may stop at the first zero key because used records have no gaps. The array keeps its
// size after construction, so returned pointers stay valid, but Reset and Load overwrite what they
// point at.
RaceProgressRecord* RaceProgressTable::FindOrAdd(uint32_t hash) {
    if (hash == 0) return nullptr;
    for (RaceProgressRecord& r : mRecords) {
        if (r.key == hash) return &r;
        if (r.key == 0) {
            r = RaceProgressRecord{};
            r.key = hash;
            return &r;
        }
    }
    return nullptr;
}

bool RaceProgressTable::TestFlags(uint32_t hash, uint32_t mask) {
    const RaceProgressRecord* r = FindOrAdd(hash);
    return r && (r->flags & mask) != 0;
}

bool RaceProgressTable::GetRecord(uint32_t hash, RaceProgressRecord* out) {
    const RaceProgressRecord* r = FindOrAdd(hash);
    if (!r) return false;
    if (out) *out = *r;
    return true;
}

uint32_t RaceProgressTable::GetBestScore(uint32_t hash) {
    const RaceProgressRecord* r = FindOrAdd(hash);
    return r ? r->bestEventScore : 0;
}

void RaceProgressTable::AcknowledgeNew(uint32_t hash) {
    if (RaceProgressRecord* r = FindOrAdd(hash)) r->flags &= ~uint32_t(kProgressNew);
}

void RaceProgressTable::ResetRecord(uint32_t hash) {
    if (RaceProgressRecord* r = FindOrAdd(hash)) {
        *r = RaceProgressRecord{};
        // A zero key left here would end later searches early and hide every record behind this
        // one.
        r->key = hash;
    }
}

void RaceProgressTable::MarkCompleted(uint32_t hash, int playMode) {
    RaceProgressRecord* r = FindOrAdd(hash);
    if (!r) return;
    const uint32_t bit = playMode == 3 ? kProgressCompletedCareer : kProgressCompleted;
    // Tested per completion bit, so a race finished outside the career is marked new again on its
    // first career finish, even if it was acknowledged in between.
    if (!(r->flags & bit)) r->flags |= kProgressNew;
    r->flags |= bit;
}

// With emptyIsZero, stored bits of 0 mean no result yet: 62.5 fills an empty slot, 60.0 then
// replaces it, and 65.0 leaves 60.0 in place.
void RaceProgressTable::KeepLower(float x, uint32_t& stored, bool emptyIsZero, int a, int b, uint32_t hash) {
    if (AsFloat(stored) > x || (stored == 0 && emptyIsZero)) stored = Bits(x);
    Queue(a, b, AsFloat(stored), 2, hash);
}

void RaceProgressTable::KeepHigher(float x, uint32_t& stored, int a, int b, uint32_t hash) {
    if (x > AsFloat(stored)) stored = Bits(x);
    Queue(a, b, AsFloat(stored), 1, hash);
}

void RaceProgressTable::KeepHigherInt(uint32_t n, uint32_t& stored, int a, int b, uint32_t hash) {
    if (n > stored) stored = n;
    Queue(a, b, static_cast<float>(stored), 1, hash);
}

void RaceProgressTable::KeepHigherHundredths(uint32_t n, uint16_t& stored, int a, int b, uint32_t hash) {
    if (static_cast<float>(n) / 100.0f > static_cast<float>(stored) / 100.0f)
        stored = static_cast<uint16_t>(n);
    Queue(a, b, static_cast<float>(stored) / 100.0f, 1, hash);
}

void RaceProgressTable::UpdateBests(uint32_t hash, int raceKind, const RacerResult& racer) {
    RaceProgressRecord* r = FindOrAdd(hash);
    if (!r) return;
    KeepHigherHundredths(Hundredths(racer.topSpeed), r->bestTopSpeed, 0, 1, hash);
    const float average = racer.raceTime > 0 ? racer.distance / racer.raceTime : 0.0f;
    KeepHigherHundredths(Hundredths(average), r->bestAverageSpeed, 2, 3, hash);
    // The race kind decides what each slot holds and whether its bits are a float or an integer,
    // so a race must be updated with the same kind each time.
    uint32_t* v = r->best;
    switch (raceKind) {
    case 1:
        KeepLower(racer.raceTime, v[0], true, 26, 27, hash);
        KeepHigher(racer.kind1Score, v[1], 28, 29, hash);
        break;
    case 2:
        KeepHigher(racer.resultValue, v[0], 30, 31, hash);
        KeepHigherInt(racer.kind2Count, v[1], 32, 33, hash);
        KeepHigher(racer.checkpointBest, v[2], 34, 35, hash);
        break;
    case 3:
        KeepLower(racer.raceTime, v[0], true, 6, 7, hash);
        KeepLower(racer.bestLapTime, v[1], true, 8, 9, hash);
        break;
    case 4:
        KeepHigherInt(static_cast<uint32_t>(TruncateToInt(racer.sectorPoints)), v[0], 10, 11, hash);
        KeepHigherInt(racer.sectorsOwned, v[1], 12, 13, hash);
        KeepHigherInt(static_cast<uint32_t>(TruncateToInt(racer.bestSector)), v[2], 14, 15, hash);
        break;
    case 5:
        KeepLower(racer.bestLapTime, v[0], true, 16, 17, hash);
        break;
    case 6:
        KeepLower(racer.raceTime, v[0], true, 18, 19, hash);
        KeepLower(racer.dragTiming, v[1], true, 20, 21, hash);
        KeepLower(racer.timeToSpeed, v[2], true, 22, 23, hash);
        break;
    case 7:
        KeepHigher(racer.resultValue, v[0], 24, 25, hash);
        break;
    default:
        break;
    }
    OnlineStatUpdatesService::Get().Submit();
}

bool RaceProgressTable::CheckRecordBroken(uint32_t hash, float recordScore, uint32_t eventScore) {
    RaceProgressRecord* r = FindOrAdd(hash);
    if (!r) return false;
    const int32_t record = TruncateToInt(recordScore);
    // Read before KeepHigherInt overwrites it; afterwards the stored best is at least eventScore
    // and the test below could not succeed.
    const uint32_t previous = r->bestEventScore;
    KeepHigherInt(eventScore, r->bestEventScore, 4, 5, hash);
    // Widened so an unsigned best and a signed record compare correctly. With a previous best of
    // 800 and a record of 1000, a score of 900 is stored but returns false; 1001 returns true, and
    // a tie does not count.
    const int64_t larger = std::max<int64_t>(previous, record);
    if (larger >= int64_t(eventScore)) return false;
    r->flags |= kProgressRecordBeaten;
    return true;
}

void RaceProgressTable::FillBestScores(std::vector<std::pair<GRaceParameters*, int>>& map) const {
    for (auto& entry : map)
        entry.second = -1;
    size_t filled = 0;
    for (const RaceProgressRecord& r : mRecords) {
        if (r.key == 0 || filled == map.size()) break;
        for (auto& entry : map) {
            // An entry left at -1 has no record matched to it, while 0 means a record exists
            // without a score.
            if (entry.second == -1 && entry.first && entry.first->GetEventIDHash() == r.key) {
                entry.second = static_cast<int>(r.bestEventScore);
                ++filled;
                break;
            }
        }
    }
}

void RaceProgressTable::InitAvailability() {
    if (!mDatabase) return;
    for (uint32_t i = 0; i < mDatabase->GetRaceCount(); ++i) {
        GRaceParameters* race = mDatabase->GetRace(i);
        if (!race || race->IsFlag8CB01ABF()) continue;
        const bool b0 = race->RecordFlag(0x01), b1 = race->RecordFlag(0x02), b2 = race->RecordFlag(0x04);
        const bool b5 = race->IsFlagFF5EE5D6(), b13 = race->IsFlagA4E6FCFD();
        // Skips races that would get no availability bit, so they use up no record.
        if (!b0 && !b1 && !(b2 && !b5) && b13) continue;
        RaceProgressRecord* r = FindOrAdd(race->GetEventIDHash());
        if (!r) continue;
        // Assigns rather than adds, which would wipe completion bits; it therefore runs only on
        // freshly cleared records. With b0 set and b13 clear the flags become 0x04 | 0x08 = 0x0C.
        r->flags = (b0 || (b2 && !b5) ? kProgressAvailable0 : 0) | (b1 ? kProgressAvailable2 : 0) |
                   (!b13 ? kProgressAvailable3 : 0);
    }
}

void RaceProgressTable::Reset() {
    std::fill(mRecords.begin(), mRecords.end(), RaceProgressRecord{});
    InitAvailability();
}

void RaceProgressTable::Save(uint8_t*& cursor, uint32_t count) const {
    const uint32_t n = count < GetCapacity() ? count : GetCapacity();
    if (n) std::memcpy(cursor, mRecords.data(), n * kRecordSize);
    // Moves by the records written, not by count: capacity 100 and count 150 advance it 2800
    // bytes. Load steps the same way, so both need matching capacity and count.
    cursor += n * kRecordSize;
}

void RaceProgressTable::Load(const uint8_t*& cursor, uint32_t count) {
    // Clearing first leaves the records beyond the loaded ones free, so no old entry survives
    // behind a shorter save.
    std::fill(mRecords.begin(), mRecords.end(), RaceProgressRecord{});
    const uint32_t n = count < GetCapacity() ? count : GetCapacity();
    if (n) std::memcpy(mRecords.data(), cursor, n * kRecordSize);
    cursor += n * kRecordSize;
}
