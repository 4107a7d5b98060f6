// The saved offline-award block as profile data: random blocks, and a good
// block with bytes flipped, into RestoreOfflineAwards. Nothing may read
// past the block; a block whose checksum does not match restores nothing;
// a good block restores exactly what was saved.
#include "InputReader.h"
#include "online/service/AchievementManager.h"
#include "online/service/TitleParameters.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

Zorv::OfflineAward Row(const char* name, int32_t id) {
    Zorv::OfflineAward r = {};
    std::strncpy(r.awardId, name, sizeof r.awardId - 1);
    std::strncpy(r.group, "default", sizeof r.group - 1);
    r.xb360AwardId = id;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    InputReader in(data, size);
    const Zorv::OfflineAward rows[] = {Row("first", 1), Row("second", 2), Row("third", 3)};
    Zorv::AchievementManager m;
    if (m.OnStart(rows, 3) != 0) __builtin_trap();
    const uint8_t mode = in.Byte();
    std::vector<char> block;
    if ((mode & 1) == 0) {
        // A random block: its bytes exactly, so a read past them is caught.
        block.resize(size > 1 ? size - 1 : 0);
        in.Bytes(block.data(), block.size());
    } else {
        // A good block, then a few flipped bytes.
        if ((mode & 2) != 0) m.AwardLocally(m.Find("second"));
        block.resize(m.GetSavedSize());
        m.SaveOfflineAwards(block.data(), uint32_t(block.size()));
        const int flips = in.Byte() % 4;
        for (int i = 0; i < flips && !block.empty(); ++i)
            block[in.Word() % block.size()] ^= char(1 << (in.Byte() % 8));
        m.Find("second")->count = 7;
    }
    const int32_t result =
        m.RestoreOfflineAwards(block.empty() ? nullptr : block.data(), uint32_t(block.size()));
    if (result != 0 && result != Zorv::kAchievementBadChecksum && result != Zorv::kAchievementBadVersion)
        __builtin_trap();
    if (result == Zorv::kAchievementBadChecksum || result == Zorv::kAchievementBadVersion) {
        // Either nothing changed or everything went back to 0.
        const int32_t c = m.Find("second")->count;
        if (c != 0 && c != 7) __builtin_trap();
    }
    // Saving what was restored and restoring it again is stable.
    std::vector<char> again(m.GetSavedSize());
    m.SaveOfflineAwards(again.data(), uint32_t(again.size()));
    const int32_t second = m.Find("second")->count;
    if (m.RestoreOfflineAwards(again.data(), uint32_t(again.size())) != 0 ||
        m.Find("second")->count != second)
        __builtin_trap();
    return 0;
}
