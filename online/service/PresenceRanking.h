#pragma once
// The presence service (other users' presence subscribed to, the player's
// own published) and the ranking service (statistics updated and read by
// key, owner and period; ranks and leaderboards), with the readers of the
// ranking answers.
#include "online/service/Service.h"
#include "online/service/User.h"

#include <cstdint>

namespace Zorv {

class Packet;

// The player's presence as SetPresenceStatus publishes it.
struct PresenceStatus {
    // 0 "disc", 1 "chat", 2 "away", 3 "xa", 4 "game", 5 "dnd"; other values
    // are written as "unknown".
    int32_t show = 0;
    // Bit 0 voice enabled, bit 1 joinable, bit 2 passive.
    int32_t flags = 0;
    char status[128] = {};
    char prod[128] = {};
    char sessionId[128] = {};
    char extra[128] = {};
};
constexpr int32_t kPresenceVoiceEnabled = 1;
constexpr int32_t kPresenceJoinable = 2;
constexpr int32_t kPresencePassive = 4;

class PresenceService : public Service {
public:
    static PresenceService* Create(ServiceHubImpl* hub);

    // With no ids only "TXN" is written.
    void PresenceSubscribe(Packet& packet, const int64_t* userIds, int32_t count);
    void PresenceUnsubscribe(Packet& packet, const int64_t* userIds, int32_t count);
    void SetPresenceStatus(Packet& packet, const PresenceStatus& status);

    // The name a presence state is written with.
    static const char* StateName(int32_t show);

protected:
    explicit PresenceService(ServiceHubImpl* hub);
    friend class Service;
};

// An owner of statistics: owner type 1 is a user.

struct SingleStatUpdate {
    // 0 replace, 1 larger, 2 smaller, 3 add.
    int32_t updateType = 0;
    // A set of period types (bits 0 to 6).
    int32_t periodTypes = 0;
    const char* key = nullptr;
    float value = 0.0f;
    const char* text = nullptr;
};

// The updates of one owner; an owner id of 0 names no owner.
struct OwnerStatUpdateSet {
    int64_t ownerId = 0;
    int32_t ownerType = 1;
    int32_t count = 0;
    const SingleStatUpdate* updates = nullptr;
};

struct RankedKey {
    const char* key = nullptr;
    int32_t rankOrder = 0;
};

class RankingService : public Service {
public:
    static RankingService* Create(ServiceHubImpl* hub);

    void UpdateStats(Packet& packet, const OwnerStatUpdateSet* sets, int32_t count);
    // A null owner leaves "owner" and "ownerType" out.
    void GetStats(Packet& packet, const Owner* owner, const char* const* keys, int32_t keyCount,
                  int32_t periodType, int32_t periodsPast);
    // A null owner array writes only the count.
    void GetStatsForOwners(Packet& packet, const Owner* owners, int32_t ownerCount, const char* const* keys,
                           int32_t keyCount, int32_t periodType);
    void GetRankedStats(Packet& packet, const Owner* owner, const RankedKey* keys, int32_t keyCount,
                        int32_t periodType, int32_t periodsPast);
    void GetRankedStats(Packet& packet, const Owner* owner, const char* const* keys, int32_t keyCount,
                        int32_t periodType, int32_t periodsPast);
    void GetRankedStatsForOwners(Packet& packet, const Owner* owners, int32_t ownerCount,
                                 const RankedKey* keys, int32_t keyCount, int32_t periodType);
    void GetRankedStatsForOwners(Packet& packet, const Owner* owners, int32_t ownerCount,
                                 const char* const* keys, int32_t keyCount, int32_t periodType);
    void GetTopN(Packet& packet, const char* key, int32_t ownerType, int32_t minRank, int32_t maxRank,
                 int32_t periodType, int32_t periodsPast, int32_t rankOrder);
    void GetTopNAndStats(Packet& packet, const char* key, int32_t ownerType, int32_t minRank, int32_t maxRank,
                         int32_t periodType, int32_t periodsPast, int32_t rankOrder, const char* const* keys,
                         int32_t keyCount);
    void GetTopNAndMe(Packet& packet, const char* key, int32_t minRank, int32_t maxRank, int32_t periodType,
                      int32_t periodsPast, int32_t rankOrder);
    void GetDateRange(Packet& packet, const char* key, int32_t periodType);

    // The period id of a period type: the bit's position (2 → 1 … 64 → 6);
    // 1 and any other value give 0.
    static int32_t PeriodId(int32_t periodType);
    // The positions of the set bits among bits 0 to 6, increasing, joined by
    // "," (empty when none is set); the buffer holds at least 14 bytes.
    static void PeriodTypesText(int32_t periodTypes, char* buffer, int32_t size);

protected:
    explicit RankingService(ServiceHubImpl* hub);
    friend class Service;
};

// ---- what the ranking answers hold ----------------------------------------------------

struct StatValue {
    char key[64] = {};
    float value = 0.0f;
    char text[255] = {};
    int32_t rank = 0;
};

struct StatOwner {
    int32_t ownerType = 0;
    int64_t ownerId = 0;
};

struct TopNEntry {
    float value = 0.0f;
    char text[255] = {};
    int32_t rank = 0;
    int64_t owner = 0;
    char name[32] = {};
};

// The entries of "stats.%d." in order.
class StatListReader {
public:
    void Begin(const Packet& answer);
    int32_t Count() const { return count_; }
    // False when i is not below the count or the entry has no key.
    bool Get(int32_t i, StatValue& record) const;
    bool Next(StatValue& record) { return Get(index_++, record); }
    // A leaderboard row (the record cleared first); false when i is not
    // below the count.
    bool GetTopN(int32_t i, TopNEntry& record) const;
    bool NextTopN(TopNEntry& record) { return GetTopN(index_++, record); }

private:
    const Packet* packet_ = nullptr;
    int32_t count_ = 0;
    int32_t index_ = 0;
};

// The stats of several owners: "stats.%d.stats.%d."; the first owner's stat
// count serves for every owner.
class OwnerStatsReader {
public:
    void Begin(const Packet& answer);
    int32_t OwnerCount() const { return owners_; }
    int32_t StatCount() const { return stats_; }
    // Key, value and text (no rank); false unless both indices are below
    // their counts and the stat has a key.
    bool GetStat(int32_t owner, int32_t stat, StatValue& record) const;
    bool GetOwner(int32_t owner, StatOwner& record) const;

private:
    const Packet* packet_ = nullptr;
    int32_t owners_ = 0;
    int32_t stats_ = 0;
};

} // namespace Zorv
