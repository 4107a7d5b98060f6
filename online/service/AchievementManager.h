#pragma once
// The service layer's achievement client, as far as it works without the
// service: the definition table made from the game's offline award ids,
// local awards of offline-awardable achievements, and the checksummed text
// block in which the game keeps those awards in its profile.
#include "online/service/AchievementService.h"
#include "online/service/Date.h"

#include <cstdint>

namespace Zorv {

struct OfflineAward;

// Achievement results.
constexpr int32_t kAchievementServerCode = -701;
constexpr int32_t kAchievementTransport = -702;
constexpr int32_t kAchievementBadChecksum = -703;
constexpr int32_t kAchievementNotLoggedIn = -707;
constexpr int32_t kAchievementNotOffline = -710;
constexpr int32_t kAchievementAlreadyAwarded = -712;
constexpr int32_t kAchievementBadVersion = -716;
constexpr int32_t kAchievementBadOfflineTable = -720;

// 0 stays 0; 20, -100, -103, -104, -105, -109 become -702; 99 -701; 19001
// -721; 19020, 19021, 19023 -717; 19042 -709; 19052 -722; others pass.
int32_t MapAchievementError(int32_t code);

// The block's checksum: the text as signed 16-bit little-endian words (an
// odd last byte ignored) summed with the carry folded back in; the low 16
// bits complemented, every higher bit set.
int64_t ChecksumText(const char* text, uint32_t length);

// One achievement of the table (the service's definition record, as the
// manager keeps it with the current user's count).
struct AchievementTableEntry {
    char name[32] = {};
    char group[32] = {};
    int32_t platformId = -1;
    int32_t tier = -1;
    int32_t count = 0;
    ZorvDateTime date;
    bool offline = false;
};

class AchievementManager {
public:
    static constexpr int32_t kBlockVersion = 3;
    static constexpr uint32_t kHeaderSize = 128;
    static constexpr uint32_t kBytesPerEntry = 96;
    enum State : int32_t { kIdle = 1, kOfflineReady = 2, kServiceReady = 3, kFailed = 5 };

    AchievementManager() = default;
    ~AchievementManager();
    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    // The framework's start: the source becomes "gclient" and the offline
    // award ids become definitions. 0, or -720 (state 5) at the first row
    // with an empty name or group.
    int32_t OnStart(const OfflineAward* rows, int32_t count);
    int32_t State() const { return state_; }
    int32_t LoadError() const { return loadError_; }
    int32_t GetLastError() const { return lastRaw_; }
    const AchievementSource& GetSource() const { return source_; }
    // Maps the code as MapAchievementError does and keeps it as the last
    // raw code.
    int32_t MapError(int32_t code);

    // Nothing in state 3; otherwise every count 0 and tier position -1.
    void ResetOfflineAwards();
    // 0; -105 in state 3; -716 for another version; -703 for a checksum
    // that differs, a block shorter than its header and one entry, or an
    // entry text without its terminator (the last two change nothing).
    int32_t RestoreOfflineAwards(const char* text, uint32_t length);
    // Writes the block; nothing for a null buffer or 128 bytes or less.
    void SaveOfflineAwards(char* buffer, uint32_t length) const;
    uint32_t GetSavedSize() const;
    uint32_t GetMaxSavedSize() const;

    // 0, -710 without the offline flag, -712 when it is already awarded.
    int32_t AwardLocally(AchievementTableEntry* definition);

    // By group and name (bisection), or by name alone (the first group in
    // name order that holds it). Null when missing.
    AchievementTableEntry* Find(const char* group, const char* name) const;
    AchievementTableEntry* Find(const char* name) const;
    int32_t GroupCount() const { return groupCount_; }
    int32_t DefinitionCount() const;
    // The definitions in table order (groups by name, then names).
    template <class F> void ForEach(F f) const {
        for (int32_t g = 0; g < groupCount_; ++g)
            for (int32_t d = 0; d < groups_[g]->count; ++d)
                f(groups_[g]->definitions[d]);
    }

private:
    struct Group {
        char name[32];
        bool tiered;
        AchievementTableEntry** definitions;
        int32_t count;
        int32_t capacity;
    };
    Group* FindGroup(const char* name, int32_t* position) const;
    AchievementTableEntry* Insert(const char* group, const char* name);
    void Clear();

    int32_t state_ = kIdle;
    int32_t loadError_ = 0;
    int32_t lastRaw_ = 0;
    int32_t offlineRows_ = 0;
    AchievementSource source_;
    Group** groups_ = nullptr;
    int32_t groupCount_ = 0;
    int32_t groupCapacity_ = 0;
};

} // namespace Zorv
