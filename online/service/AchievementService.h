#pragma once
// The achievement service: the achievements owners hold, the definitions of
// achievements and their groups, award histories, and the set, unset,
// synchronise and evaluate requests; with the chunked list readers of its
// answers (long answers come in chunks fetched through the chunk service).
#include "online/service/AttributeMap.h"
#include "online/service/Date.h"
#include "online/service/PresenceRanking.h"
#include "online/service/Service.h"

#include <cstdint>

namespace Zorv {

class Packet;
struct BlobInfo;

struct AchievementSource {
    char sourceType[32] = "NULL";
    int64_t sourceId = 0;
};

// Of the two date-times only month, day and year are used.
struct AchievementDateRange {
    ZorvDateTime start;
    ZorvDateTime end;
};

struct OwnerAchievement {
    char name[32] = {};
    int64_t ownerId = 0;
    bool valid = false;
    int32_t count = 0;
    ZorvDateTime date;
};

struct OwnerAchievementInGroup : OwnerAchievement {
    char groupName[32] = {};
};

struct AchievementDefinition {
    char name[32] = {};
    char groupName[32] = {};
    int32_t pos = -1;
    PacketAttributeView attributes;
};

struct AchievementHistory {
    int64_t ownerId = -1;
    int32_t ownerType = 0;
    char name[32] = {};
    char groupName[32] = {};
    ZorvDateTime date;
    ZorvDateTime expireDate;
    char sourceType[32] = {};
    int64_t sourceId = -1;
};

struct AchievementHistoryTyped : AchievementHistory {
    int32_t typeId = 0;
};

struct AchievementChange {
    char name[32] = {};
    int32_t typeId = 0;
    ZorvDateTime date;
};

class AchievementService : public Service {
public:
    static AchievementService* Create(ServiceHubImpl* hub);

    void GetOwnerAchievements(Packet& packet, const Owner* owners, int32_t ownerCount,
                              const char* const* names, int32_t nameCount, int32_t chunkSize);
    void GetOwnerAchievementsByGroup(Packet& packet, const Owner* owners, int32_t ownerCount,
                                     const char* const* names, int32_t nameCount, int32_t chunkSize);
    void GetAchievementDefinitions(Packet& packet, const char* const* names, int32_t nameCount,
                                   int32_t chunkSize);
    void GetAchievementDefinitionsByGroup(Packet& packet, const char* const* names, int32_t nameCount,
                                          int32_t chunkSize);
    void GetAchievementGroupDefinitions(Packet& packet, const char* const* names, int32_t nameCount,
                                        int32_t chunkSize);
    void GetAchievementHistories(Packet& packet, const Owner* owner, const char* const* names,
                                 int32_t nameCount, const AchievementDateRange* range, int32_t chunkSize);
    void GetAchievementHistoriesByGroup(Packet& packet, const Owner* owner, const char* const* names,
                                        int32_t nameCount, const AchievementDateRange* range,
                                        int32_t chunkSize);
    void SetAchievements(Packet& packet, const Owner* owner, const char* const* names, int32_t nameCount,
                         const AchievementSource* source);
    void UnsetAchievements(Packet& packet, const Owner* owner, const char* const* names, int32_t nameCount,
                           const AchievementSource* source);
    void SynchAchievements(Packet& packet, const Owner* owner, const char* const* names, int32_t nameCount);
    void EvalAchievements(Packet& packet, const Owner* owner, const char* const* names, int32_t nameCount);
    void EvalAchievementsByGroup(Packet& packet, const Owner* owner, const char* const* names,
                                 int32_t nameCount);

protected:
    explicit AchievementService(ServiceHubImpl* hub);
    friend class Service;
};

// A walk over one answer's list; each reader reads the entry at the running
// index and moves on, false at the list's end.
class ChunkedListReader {
public:
    void Begin(const Packet& answer);
    // Set when the answer carries a non-zero "nextChunkFlag".
    bool MoreChunks() const { return chunkFlag_; }
    int32_t Index() const { return index_; }

    // The list ends where "achievements.%d.ownerId" is missing.
    bool NextOwnerAchievement(OwnerAchievement& record);
    bool NextOwnerAchievementInGroup(OwnerAchievementInGroup& record);
    // The list ends at the first missing "achiDefs.%d.name".
    bool NextDefinition(AchievementDefinition& record);
    // The list ends at the first missing "achiGrpDefs.%d.name".
    bool NextGroupDefinition(char* name, int32_t size, PacketAttributeView& attributes);
    // The list ends at the first missing "histories.%d.name".
    bool NextHistory(AchievementHistory& record);
    bool NextHistoryTyped(AchievementHistoryTyped& record);
    // The list ends at the first missing "changes.%d.name".
    bool NextChange(AchievementChange& record);
    // A blob listing's entry; the list ends at the first without a blob id.
    bool NextBlobInfo(BlobInfo& record);

    const Packet* Answer() const { return packet_; }
    // A date-time read from a tag as text of at most 31 characters (a
    // missing tag parses the empty text).
    static void ReadDate(const Packet& packet, const char* tag, ZorvDateTime& date);

private:
    bool ReadHistory(AchievementHistory& record) const;

    const Packet* packet_ = nullptr;
    int32_t index_ = 0;
    bool chunkFlag_ = false;
};

} // namespace Zorv
