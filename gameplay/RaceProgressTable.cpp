#include "gameplay/RaceProgressTable.h"

#include <cstring>

namespace {
RaceProgressTable* gTable = nullptr;
}

RaceProgressTable::RaceProgressTable(std::vector<Race> races)
    : mRaces(std::move(races)), mRecords(mRaces.size()) {
    Reset();
}

RaceProgressTable* RaceProgressTable::Get() {
    return gTable;
}

void RaceProgressTable::Install(RaceProgressTable* table) {
    gTable = table;
}

void RaceProgressTable::WriteSave(uint8_t*& position, uint32_t n) const {
    const uint32_t count = n < Count() ? n : Count();
    if (count) std::memcpy(position, mRecords.data(), count * kRecordSize);
    position += count * kRecordSize;
}

void RaceProgressTable::ReadSave(const uint8_t*& position, uint32_t n) {
    std::memset(mRecords.data(), 0, mRecords.size() * kRecordSize);
    const uint32_t count = n < Count() ? n : Count();
    if (count) std::memcpy(mRecords.data(), position, count * kRecordSize);
    position += count * kRecordSize;
}

void RaceProgressTable::Reset() {
    for (size_t i = 0; i < mRecords.size(); ++i) {
        mRecords[i] = RaceProgressRecord{};
        mRecords[i].raceKey = mRaces[i].key;
        mRecords[i].available = mRaces[i].openAtStart ? 1 : 0;
    }
}
