// The achievement manager without the service: the table from the offline
// award ids, local awards, and the saved block with its checksum.
#include "online/service/AchievementManager.h"
#include "online/service/TitleParameters.h"
#include "online/service/tests/support/OfflineAwardRow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Zorv;

constexpr auto Row = svctest::OfflineAwardRow;

// The checksum written out again from its description, word by word.
int64_t ReferenceChecksum(const std::string& text) {
    int64_t sum = 0;
    // Bytes are taken in pairs, low byte first. An odd last byte has no partner and is left out,
    // so "a" gives the same -1 as the empty text.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int value = int(uint8_t(text[i])) | int(uint8_t(text[i + 1])) << 8;
        // Words count as signed 16-bit values: the pair ff ff adds -1, not 65535.
        sum += value >= 0x8000 ? value - 0x10000 : value;
        // The mask turns a negative sum into its unsigned 32-bit form, -1 into 0xFFFFFFFF, so the
        // shift below sees high bits and not a sign.
        sum &= 0xFFFFFFFF;
        // A sum that leaves 16 bits keeps its low half plus exactly 1, whatever the high half
        // held: 0xFFFFFFFF becomes 0xFFFF + 1 = 0x10000. That value may itself need more than 16
        // bits, which the next word or the last mask settles.
        if (sum >> 16 != 0) sum = (sum & 0xFFFF) + 1;
    }
    return -65536 + int64_t(~sum & 0xFFFF);
}

// MapError folds several raw codes into one and passes codes such as -102 and 7 through unchanged.
// GetLastError keeps the raw code, not the mapped one.
TEST(AchievementErrors, Mapping) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},        {20, -702},    {-100, -702},  {-103, -702},
                                                 {-104, -702},  {-105, -702},  {-109, -702},  {99, -701},
                                                 {19001, -721}, {19020, -717}, {19021, -717}, {19023, -717},
                                                 {19042, -709}, {19052, -722}, {-102, -102},  {7, 7}};
    // One manager serves the whole table, so the check of GetLastError also shows that a new code
    // replaces the one before it.
    AchievementManager m;
    for (const auto& [raw, mapped] : cases) {
        EXPECT_EQ(mapped, m.MapError(raw)) << raw;
        EXPECT_EQ(raw, m.GetLastError());
    }
}

// The texts cover no words at all, an odd length, a negative word that forces the fold, a real
// entry list, and 150 negative words in a row.
TEST(AchievementChecksum, MatchesTheDescription) {
    for (const std::string& text :
         {std::string(""), std::string("a"), std::string("ab"), std::string("\xff\xff\x01"),
          std::string("first;default;1@second;default;0@"), std::string(300, '\x80')})
        EXPECT_EQ(ReferenceChecksum(text), ChecksumText(text.data(), uint32_t(text.size()))) << text;
    // A fixed number, so that the two functions cannot agree merely by sharing a mistake.
    EXPECT_EQ(-1, ChecksumText("", 0));
}

TEST(AchievementTable, OfflineIdsBecomeDefinitions) {
    // The rows are out of order on purpose, and "mid" sits in a different group, so sorting and
    // grouping both show in the checks below.
    const OfflineAward rows[] = {Row("zeta", "default", 3), Row("alpha", "default", 1), Row("mid", "b", -1)};
    AchievementManager m;
    // Before OnStart there is no table, and both sizes are 0 rather than the size of a bare
    // header.
    EXPECT_EQ(0u, m.GetSavedSize());
    EXPECT_EQ(0u, m.GetMaxSavedSize());
    EXPECT_EQ(0, m.OnStart(rows, 3));
    EXPECT_EQ(AchievementManager::kOfflineReady, m.State());
    EXPECT_STREQ("gclient", m.GetSource().sourceType);
    EXPECT_EQ(2, m.GroupCount());
    ASSERT_NE(nullptr, m.Find("default", "alpha"));
    EXPECT_EQ(1, m.Find("alpha")->platformId);
    EXPECT_EQ(m.Find("b", "mid"), m.Find("mid")); // the first group holding it
    EXPECT_EQ(nullptr, m.Find("default", "mid"));
    // The block is sized at 96 bytes for each definition plus a 128-byte header, here 416.
    EXPECT_EQ(3u * 96 + 128, m.GetSavedSize());
    std::vector<std::string> order;
    m.ForEach([&](AchievementTableEntry* d) { order.push_back(std::string(d->group) + "/" + d->name); });
    // The walk goes by group first and by name within a group, not in the order of the rows.
    EXPECT_EQ((std::vector<std::string>{"b/mid", "default/alpha", "default/zeta"}), order);
    // Local awards.
    EXPECT_EQ(0, m.AwardLocally(m.Find("alpha")));
    EXPECT_EQ(kAchievementAlreadyAwarded, m.AwardLocally(m.Find("alpha")));
    // This entry did not come from the offline rows, and a local award on it is refused with its
    // own code.
    AchievementTableEntry online;
    EXPECT_EQ(kAchievementNotOffline, m.AwardLocally(&online));

    // One bad row fails the whole table, even after a good one. An empty name and an empty group
    // are refused alike.
    const OfflineAward bad[] = {Row("ok", "g", 1), Row("", "g", 2)};
    const OfflineAward noGroup[] = {Row("ok", "", 1)};
    for (const auto& [table, n] : {std::pair{bad, 2}, std::pair{noGroup, 1}}) {
        AchievementManager f;
        EXPECT_EQ(kAchievementBadOfflineTable, f.OnStart(table, n));
        EXPECT_EQ(AchievementManager::kFailed, f.State());
        EXPECT_EQ(kAchievementBadOfflineTable, f.LoadError());
    }
}

// Starts each test with "first" awarded and "second" not, already saved into a block of 2 * 96 +
// 128 = 320 bytes.
class SavedBlock : public ::testing::Test {
protected:
    void SetUp() override {
        const OfflineAward rows[] = {Row("first", "default", 1), Row("second", "default", 2)};
        ASSERT_EQ(0, m.OnStart(rows, 2));
        m.AwardLocally(m.Find("first"));
        // The filler is not zero, so header padding that the save failed to write would show up.
        block.assign(m.GetSavedSize(), '\x55');
        m.SaveOfflineAwards(block.data(), uint32_t(block.size()));
    }
    // The name must be in the table, as the result of Find is used without a check.
    int32_t Count(const char* name) { return m.Find(name)->count; }

    AchievementManager m;
    std::vector<char> block;
};

TEST_F(SavedBlock, ByteForByteAndRoundTrip) {
    const std::string entries = "first;default;1@second;default;0@";
    const std::string header = "3;" + std::to_string(ReferenceChecksum(entries));
    EXPECT_EQ(header, std::string(block.data()));
    // The rest of the header's 128 bytes must be zero, not the filler from SetUp.
    EXPECT_EQ(std::string(128 - header.size(), '\0'),
              std::string(block.data() + header.size(), 128 - header.size()));
    EXPECT_EQ(entries, std::string(block.data() + 128));
    // Counts are cleared first, so the 1 seen after the restore can come from the block alone.
    m.ResetOfflineAwards();
    EXPECT_EQ(0, Count("first"));
    EXPECT_EQ(0, m.RestoreOfflineAwards(block.data(), uint32_t(block.size())));
    EXPECT_EQ(1, Count("first"));
    EXPECT_EQ(0, Count("second"));
    // Too small a buffer writes nothing.
    std::vector<char> small(128, 'x');
    m.SaveOfflineAwards(small.data(), 128);
    EXPECT_EQ(std::string(128, 'x'), std::string(small.data(), 128));
    // A null buffer with a length that would otherwise do must simply return.
    m.SaveOfflineAwards(nullptr, 1000);
}

// An entry goes in only with room for it and the text's terminator: a block
// one byte short of the second entry keeps the first alone (the buffers are
// exact, so a write past their end is seen).
TEST_F(SavedBlock, EntriesNeedRoomForTheTerminator) {
    const std::string first = "first;default;1@", second = "second;default;0@";
    const struct {
        size_t length;
        std::string text;
    } cases[] = {
        {128 + first.size() + second.size() + 1, first + second},
        {128 + first.size() + second.size(), first},
        {128 + first.size() + 1, first},
        {128 + first.size(), ""},
    };
    // The entries take 16 and 17 bytes, so the lengths run 162, 161, 145 and 144. At 144 the first
    // entry would fit, but its terminator would not, and the text stays empty.
    for (const auto& c : cases) {
        std::unique_ptr<char[]> exact(new char[c.length]);
        std::memset(exact.get(), 'x', c.length);
        m.SaveOfflineAwards(exact.get(), uint32_t(c.length));
        EXPECT_EQ(std::string(exact.get() + 128), c.text) << c.length;
        m.ResetOfflineAwards();
        EXPECT_EQ(0, m.RestoreOfflineAwards(exact.get(), uint32_t(c.length))) << c.length;
        EXPECT_EQ(c.text.empty() ? 0 : 1, Count("first")) << c.length;
        // Puts "first" back to 1 for the next length, since a restore from an empty text leaves it
        // at 0.
        m.AwardLocally(m.Find("first"));
    }
}

TEST_F(SavedBlock, DamagedBlocks) {
    auto changed = [&](size_t at, char value) {
        std::vector<char> b = block;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<char> bytes;
        uint32_t length;
        int32_t result;
        // Tells two kinds of refusal apart. A wrong version or a checksum that does not match has
        // already cleared the counts, while a block that is too short or has no terminator leaves
        // them as they were.
        int32_t firstAfter; // the count of "first" afterwards
    };
    // Offset 142, the "1" at the end of the first entry. Changing it leaves the layout valid, so
    // the checksum alone can catch it.
    const size_t digit = 128 + std::string("first;default;").size();
    std::vector<char> version2 = block;
    version2[0] = '2';
    std::vector<char> noTerminator = block;
    ASSERT_FALSE(noTerminator.empty());
    noTerminator.back() = '@';
    // The two entries are 33 bytes long, so this overwrites their terminator and all that follows,
    // leaving no zero byte after the header.
    for (size_t i = 128 + 33; i < noTerminator.size(); ++i)
        noTerminator[i] = 'x';
    const Case cases[] = {
        {"count digit changed", changed(digit, '2'), uint32_t(block.size()), kAchievementBadChecksum, 0},
        {"version 2", version2, uint32_t(block.size()), kAchievementBadVersion, 0},
        {"shorter than a header", block, 100, kAchievementBadChecksum, 1},
        {"header and nothing else", block, 128, kAchievementBadChecksum, 1},
        {"entry text without terminator", noTerminator, uint32_t(block.size()), kAchievementBadChecksum, 1},
        {"terminator cut off by the length", block, 128 + 10, kAchievementBadChecksum, 1},
    };
    for (const Case& c : cases) {
        // The count is set directly, as an earlier case may have cleared it.
        m.Find("first")->count = 1;
        EXPECT_EQ(c.result, m.RestoreOfflineAwards(c.bytes.data(), c.length)) << c.what;
        EXPECT_EQ(c.firstAfter, Count("first")) << c.what;
    }
    // No block at all: every count back to 0.
    EXPECT_EQ(0, m.RestoreOfflineAwards(nullptr, 0));
    EXPECT_EQ(0, Count("first"));
}

} // namespace
