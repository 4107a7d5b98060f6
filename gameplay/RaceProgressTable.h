#pragma once
// The player's per-race progress: one 28-byte record per race that has been
// touched, keyed by the race's event-ID hash, with availability and
// completion bits and the best results. Used records are contiguous from the
// start; a record whose key is 0 is free and ends every search. Saved whole
// with the profile.
#include "core/Service.h"

#include <cstdint>
#include <utility>
#include <vector>

class GRaceDatabase;
class GRaceParameters;

struct RaceProgressRecord {
    uint32_t key; // event-ID hash; 0: free
    uint32_t flags;
    uint32_t bestEventScore;
    uint32_t best[3];          // values 1-3 of the race kind: float or unsigned bits
    uint16_t bestTopSpeed;     // hundredths
    uint16_t bestAverageSpeed; // hundredths
};
static_assert(sizeof(RaceProgressRecord) == 28);

// Progress flags.
constexpr uint32_t kProgressCompleted = 0x01;       // in a non-career play mode
constexpr uint32_t kProgressCompletedCareer = 0x02; // in the career (play mode 3)
constexpr uint32_t kProgressAvailable0 = 0x04;      // for query kind 0
constexpr uint32_t kProgressAvailable3 = 0x08;      // for query kind 3 (career)
constexpr uint32_t kProgressAvailable2 = 0x10;      // for query kind 2
constexpr uint32_t kProgressNew = 0x20;             // newly completed
constexpr uint32_t kProgressRecordBeaten = 0x40;    // the record score was beaten

// Online statistic updates queued by every best-result update and submitted
// together.
class OnlineStatUpdates {
public:
    virtual ~OnlineStatUpdates() = default;
    // kind: 0 the value, 1 keep the higher, 2 keep the lower. The key is
    // the race's event-ID hash printed with "%X".
    virtual void Add(int statistic, float value, int kind, const char* key) = 0;
    virtual void Submit() = 0;
};
class NullOnlineStatUpdates final : public OnlineStatUpdates {
public:
    void Add(int, float, int, const char*) override {}
    void Submit() override {}
};
using OnlineStatUpdatesService = Service<OnlineStatUpdates, NullOnlineStatUpdates>;

// What a racer did in a race, from the racer information.
struct RacerResult {
    float raceTime;        // seconds, the racer's race timer
    float bestLapTime;     // seconds
    float topSpeed;        // m/s
    float distance;        // metres driven
    float kind1Score;      // kind 1
    float resultValue;     // kinds 2 and 7: the value its ranking uses
    uint32_t kind2Count;   // kind 2
    float checkpointBest;  // kind 2: highest per-checkpoint value
    float sectorPoints;    // kind 4
    uint32_t sectorsOwned; // kind 4
    float bestSector;      // kind 4
    float dragTiming;      // kind 6: first drag timing value
    float timeToSpeed;     // kind 6: race time when 26.8218 m/s was first reached
};

class RaceProgressTable {
public:
    static constexpr uint32_t kRecordSize = sizeof(RaceProgressRecord);

    // Zero-filled records for `capacity` races; availability comes from the
    // database's races (none without one).
    explicit RaceProgressTable(uint32_t capacity, GRaceDatabase* database = nullptr);

    // The table of the race database; null while none exists.
    static RaceProgressTable* Get();
    static void Install(RaceProgressTable* table);

    uint32_t GetCapacity() const { return static_cast<uint32_t>(mRecords.size()); }
    const RaceProgressRecord& Record(uint32_t index) const { return mRecords[index]; }

    // The hash's record, or the first free one claimed for it; null when the
    // table is full (and for hash 0, which marks free records).
    RaceProgressRecord* FindOrAdd(uint32_t hash);
    bool TestFlags(uint32_t hash, uint32_t mask);
    bool GetRecord(uint32_t hash, RaceProgressRecord* out);
    uint32_t GetBestScore(uint32_t hash);
    void AcknowledgeNew(uint32_t hash);
    // Clears the race's flags and values; the key stays, so used records
    // stay contiguous.
    void ResetRecord(uint32_t hash);
    // Play mode 3 sets 0x02, others 0x01; the first time, 0x20 too.
    void MarkCompleted(uint32_t hash, int playMode);
    void UpdateBests(uint32_t hash, int raceKind, const RacerResult& racer);
    // Records the event score; true (and 0x40) when it beats both the
    // previous best and the race's record score.
    bool CheckRecordBroken(uint32_t hash, float recordScore, uint32_t eventScore);
    // Every score of the map becomes -1, then each used record gives its best
    // event score to the first entry of its race still at -1.
    void FillBestScores(std::vector<std::pair<GRaceParameters*, int>>& map) const;
    void InitAvailability();
    void Reset();

    // Saved form: min(capacity, count) records, the cursor advanced.
    void Save(uint8_t*& cursor, uint32_t count) const;
    // Clears the table, then copies min(capacity, count) records.
    void Load(const uint8_t*& cursor, uint32_t count);
    uint32_t GetSaveSize() const { return GetCapacity() * kRecordSize; }

    // The keep operations; each queues two online statistic updates.
    static void KeepLower(float x, uint32_t& stored, bool emptyIsZero, int a, int b, uint32_t hash);
    static void KeepHigher(float x, uint32_t& stored, int a, int b, uint32_t hash);
    static void KeepHigherInt(uint32_t n, uint32_t& stored, int a, int b, uint32_t hash);
    static void KeepHigherHundredths(uint32_t n, uint16_t& stored, int a, int b, uint32_t hash);

private:
    std::vector<RaceProgressRecord> mRecords;
    GRaceDatabase* mDatabase;
};
