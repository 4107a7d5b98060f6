// Subtitle files as bytes and the subtitler's clock: records end at the end
// record or with the data, and at most one line changes a tick whatever the
// records' times say.
#include "frontend/screens/shell/SubTitler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class RecordingSubTitler final : public SubTitler {
public:
    void ShowLine(uint32_t line) override { shown.push_back(line); }
    std::vector<uint32_t> shown;
};

std::vector<uint8_t> File(std::initializer_list<SubtitleRecord> records, size_t extra = 0) {
    std::vector<uint8_t> bytes(records.size() * sizeof(SubtitleRecord) + extra, 0xAB);
    size_t at = 0;
    for (const SubtitleRecord& r : records) {
        std::memcpy(bytes.data() + at, &r, sizeof r);
        at += sizeof r;
    }
    return bytes;
}

TEST(SubTitler, RecordsEndAtTheEndRecordOrWithTheData) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t records;
        bool ended; // the end record is required: without it the file is damaged
    } cases[] = {
        {"empty", {}, 0, false},
        {"shorter than a record", std::vector<uint8_t>(7, 1), 0, false},
        {"end record first", File({{0xFFFF, 0, 0}, {1, 0, 5}}), 0, true},
        {"two and the end", File({{1, 0, 5}, {2, 0, 6}, {0xFFFF, 0, 0}, {3, 0, 7}}), 2, true},
        {"no end record", File({{1, 0, 5}, {2, 0, 6}}), 2, false},
        {"a record cut short", File({{1, 0, 5}}, 5), 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Subtitles::Parse(c.bytes.data(), c.bytes.size()).size(), c.records) << c.what;
        EXPECT_EQ(Subtitles::HasEnd(c.bytes.data(), c.bytes.size()), c.ended) << c.what;
    }
    EXPECT_TRUE(Subtitles::Parse(nullptr, 8).empty());
}

TEST(SubTitler, OneLineATickOnItsOwnClock) {
    RecordingSubTitler subtitles;
    // Two lines at once, one out of order, a clear.
    subtitles.SetRecords({{10, 0, 0x11}, {10, 0, 0x22}, {5, 0, 0x33}, {30, 0, Subtitles::kClear}});
    subtitles.Tick(1000); // the clock starts
    EXPECT_TRUE(subtitles.shown.empty());
    subtitles.Tick(1000 + 3999); // 0.99975 s: not yet 1.0
    EXPECT_TRUE(subtitles.shown.empty());
    subtitles.Tick(1000 + 4000);
    EXPECT_EQ(subtitles.shown, (std::vector<uint32_t>{0x11}));
    subtitles.Tick(1000 + 4001);
    subtitles.Tick(1000 + 4002);
    EXPECT_EQ(subtitles.shown, (std::vector<uint32_t>{0x11, 0x22, 0x33}));
    // Paused, the clock stands.
    subtitles.SetPaused(true);
    subtitles.Tick(1000 + 40000);
    EXPECT_EQ(subtitles.shown.size(), 3u);
    subtitles.SetPaused(false);
    subtitles.Tick(1000 + 40000 + 8000);
    EXPECT_EQ(subtitles.shown.back(), Subtitles::kClear);
    // Past the last record nothing more shows.
    subtitles.Tick(1000 + 400000);
    EXPECT_EQ(subtitles.shown.size(), 4u);
    EXPECT_EQ(SubTitler::Current(), &subtitles);
}

} // namespace
