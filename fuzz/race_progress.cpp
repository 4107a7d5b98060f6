// Feeds any bytes to the race progress table as a saved section: the first
// byte picks the capacity, the rest are records when their length matches
// (the check the save system makes). The loaded table is then searched,
// completed, reset per race and saved again, which must give back the same
// bytes.
#include "gameplay/RaceProgressTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t capacity = data[0];
    const size_t length = size - 1;
    if (length != size_t(capacity) * RaceProgressTable::kRecordSize) return 0;
    RaceProgressTable table(capacity);
    const uint8_t* cursor = data + 1;
    table.Load(cursor, capacity);
    std::vector<uint8_t> again(length + 1);
    uint8_t* out = again.data();
    table.Save(out, capacity);
    if (std::memcmp(again.data(), data + 1, length) != 0) std::abort();
    for (uint32_t i = 0; i < capacity; ++i) {
        const uint32_t key = table.Record(i).key;
        table.TestFlags(key ^ 1, 0x08);
        table.MarkCompleted(key, int(i % 4));
        table.CheckRecordBroken(key, 1000.0f, table.GetBestScore(key) + 1);
        RacerResult racer{};
        racer.raceTime = float(i);
        table.UpdateBests(key, int(i % 9), racer);
        if (i % 3 == 0) table.ResetRecord(key);
    }
    return 0;
}
