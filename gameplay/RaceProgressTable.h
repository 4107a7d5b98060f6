#pragma once
// The race-progress table: one 28-byte record per race of the race database,
// stored whole in the career save.
#include <cstdint>
#include <vector>

struct RaceProgressRecord {
    uint32_t raceKey;
    uint32_t flags; // completion and reward bits
    int32_t bestPosition;
    float bestTime;
    float bestLapTime;
    uint32_t attempts;
    uint32_t available; // 1 when the race can be entered
};
static_assert(sizeof(RaceProgressRecord) == 28);

class RaceProgressTable {
public:
    static constexpr uint32_t kRecordSize = sizeof(RaceProgressRecord);

    // One record per race of the database, with the races open from the start.
    struct Race {
        uint32_t key;
        bool openAtStart;
    };
    explicit RaceProgressTable(std::vector<Race> races);

    // The table of the loaded race database; null while none is loaded.
    static RaceProgressTable* Get();
    static void Install(RaceProgressTable* table);

    uint32_t Count() const { return static_cast<uint32_t>(mRecords.size()); }
    RaceProgressRecord& Record(uint32_t index) { return mRecords[index]; }
    const RaceProgressRecord& Record(uint32_t index) const { return mRecords[index]; }

    // Copies min(Count, n) records to the position and advances it.
    void WriteSave(uint8_t*& position, uint32_t n) const;
    // Clears every record, then copies min(Count, n) records from the
    // position and advances it.
    void ReadSave(const uint8_t*& position, uint32_t n);
    uint32_t SaveSize() const { return Count() * kRecordSize; }
    // Zeroes every record and recomputes availability.
    void Reset();

private:
    std::vector<Race> mRaces;
    std::vector<RaceProgressRecord> mRecords;
};
