/*
 * Writes the requests of the "pres" and "rank" services into packets and reads the ranking answers
 * back into plain records. Each request method calls BeginRequest first and then adds its fields,
 * mostly through the shared Write helpers, which lay arrays out as indexed tags with the count
 * under "[]". The readers work the other way: Begin keeps a pointer to the answer and takes its
 * counts, and the getters build a tag prefix from the indices and read on demand. The answer
 * packet must therefore outlive its reader, and Begin must come before the getters, which return
 * false until then.
 */
#include "online/service/PresenceRanking.h"

#include "net/socket/Socket.h"
#include "online/service/AttributeMap.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

constexpr uint32_t kPres = uint32_t(NetCode("pres"));
constexpr uint32_t kRank = uint32_t(NetCode("rank"));

const TransactionDescriptor kPresenceSubscribe = {"pres", "PresenceSubscribe", 0};
const TransactionDescriptor kPresenceUnsubscribe = {"pres", "PresenceUnsubscribe", 0};
const TransactionDescriptor kSetPresenceStatus = {"pres", "SetPresenceStatus", 0};
const TransactionDescriptor kAsyncPresenceStatusEvent = {"pres", "AsyncPresenceStatusEvent", 0};
const TransactionDescriptor* const kPresenceList[] = {
    &kPresenceSubscribe, &kPresenceUnsubscribe, &kSetPresenceStatus, &kAsyncPresenceStatusEvent, nullptr};

const TransactionDescriptor kUpdateStats = {"rank", "UpdateStats", 0};
const TransactionDescriptor kGetStats = {"rank", "GetStats", 0};
const TransactionDescriptor kGetRankedStats = {"rank", "GetRankedStats", 0};
const TransactionDescriptor kGetStatsForOwners = {"rank", "GetStatsForOwners", 0};
const TransactionDescriptor kGetRankedStatsForOwners = {"rank", "GetRankedStatsForOwners", 0};
const TransactionDescriptor kGetTopN = {"rank", "GetTopN", 0};
const TransactionDescriptor kGetTopNAndMe = {"rank", "GetTopNAndMe", 0};
const TransactionDescriptor kGetTopNAndStats = {"rank", "GetTopNAndStats", 0};
const TransactionDescriptor kGetDateRange = {"rank", "GetDateRange", 0};
const TransactionDescriptor kTransactionException = {"rank", "TransactionException", 0};
const TransactionDescriptor* const kRankingList[] = {
    &kUpdateStats, &kGetStats,     &kGetRankedStats,  &kGetStatsForOwners, &kGetRankedStatsForOwners,
    &kGetTopN,     &kGetTopNAndMe, &kGetTopNAndStats, &kGetDateRange,      &kTransactionException,
    nullptr};

// Two ids give "requests.[]" = 2, "requests.0.userId" and "requests.1.userId". An empty list
// leaves even the count out, unlike WriteKeys, which then writes a count of 0.
void WriteUserIds(Packet& packet, const int64_t* ids, int32_t count) {
    if (ids == nullptr || count <= 0) return;
    char tag[128];
    packet.SetNumber("requests.[]", count);
    for (int32_t i = 0; i < count; ++i)
        packet.SetInt64(FormatTag(tag, "requests.%d.userId", int(i)), ids[i]);
}

// Names the single owner of a request; the variants for several owners use WriteOwners and its
// indexed tags instead.
void WriteOwner(Packet& packet, const Owner* owner) {
    if (owner == nullptr) return;
    packet.SetInt64("owner", owner->id);
    packet.SetNumber("ownerType", owner->ownerType);
}

void WriteOwners(Packet& packet, const Owner* owners, int32_t count) {
    char tag[128];
    packet.SetNumber("owners.[]", count);
    if (owners == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        packet.SetInt64(FormatTag(tag, "owners.%d.ownerId", int(i)), owners[i].id);
        packet.SetNumber(FormatTag(tag, "owners.%d.ownerType", int(i)), owners[i].ownerType);
    }
}

// The count is written last, from the entries really written, so a null array gives 0 whatever the
// caller's count says. A null entry goes out as an empty text, which keeps the indices without
// gaps.
void WriteKeys(Packet& packet, const char* const* keys, int32_t count) {
    char tag[128];
    int32_t written = 0;
    for (int32_t i = 0; keys != nullptr && i < count; ++i, ++written)
        packet.SetString(FormatTag(tag, "keys.%d", int(i)), keys[i] != nullptr ? keys[i] : "");
    packet.SetNumber("keys.[]", written);
}

// Writes two parallel arrays: "keys.2" and "rankOrders.2" belong to the same entry, so both must
// be written in each round and share one count.
void WriteRankedKeys(Packet& packet, const RankedKey* keys, int32_t count) {
    char tag[128];
    int32_t written = 0;
    for (int32_t i = 0; keys != nullptr && i < count; ++i, ++written) {
        packet.SetString(FormatTag(tag, "keys.%d", int(i)), keys[i].key != nullptr ? keys[i].key : "");
        packet.SetNumber(FormatTag(tag, "rankOrders.%d", int(i)), keys[i].rankOrder);
    }
    packet.SetNumber("keys.[]", written);
    packet.SetNumber("rankOrders.[]", written);
}

// The fields common to the three leaderboard requests; periodType is a bit value here and is
// converted to its period id on the way out.
void WriteTopN(Packet& packet, const char* key, int32_t ownerType, int32_t minRank, int32_t maxRank,
               int32_t periodType, int32_t periodsPast, int32_t rankOrder) {
    packet.SetString("key", key != nullptr ? key : "");
    packet.SetNumber("ownerType", ownerType);
    packet.SetNumber("minRank", minRank);
    packet.SetNumber("maxRank", maxRank);
    packet.SetNumber("periodId", RankingService::PeriodId(periodType));
    packet.SetNumber("periodPast", periodsPast);
    packet.SetNumber("rankOrder", rankOrder);
}

// Key, value and text of a stat under the prefix; false without a key.
bool ReadStat(const Packet& packet, const char* prefix, StatValue& record) {
    char tag[128];
    // The key decides whether the stat exists. It is read first, so a missing one returns before
    // value and text are touched.
    if (!packet.GetString(FormatTag(tag, "%skey", prefix), record.key, sizeof record.key)) return false;
    // A stat without a value reads as 0. The rank is not read here: StatListReader::Get adds it,
    // while OwnerStatsReader::GetStat leaves the record's rank as it was.
    record.value = ReadDecimal(packet, FormatTag(tag, "%svalue", prefix), 0.0f);
    packet.GetString(FormatTag(tag, "%stext", prefix), record.text, sizeof record.text);
    return true;
}

} // namespace

// ------------------------------------------------------------------ presence

PresenceService::PresenceService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kPresenceList) {}

PresenceService* PresenceService::Create(ServiceHubImpl* hub) {
    return Make<PresenceService>(hub);
}

const char* PresenceService::StateName(int32_t show) {
    static const char* const kNames[] = {"disc", "chat", "away", "xa", "game", "dnd"};
    // The bound 6 is the number of names above and must change together with the table.
    return show >= 0 && show < 6 ? kNames[show] : "unknown";
}

void PresenceService::PresenceSubscribe(Packet& packet, const int64_t* userIds, int32_t count) {
    BeginRequest(packet, kPres, "PresenceSubscribe");
    WriteUserIds(packet, userIds, count);
}

void PresenceService::PresenceUnsubscribe(Packet& packet, const int64_t* userIds, int32_t count) {
    BeginRequest(packet, kPres, "PresenceUnsubscribe");
    WriteUserIds(packet, userIds, count);
}

void PresenceService::SetPresenceStatus(Packet& packet, const PresenceStatus& status) {
    BeginRequest(packet, kPres, "SetPresenceStatus");
    packet.SetString("status.show", StateName(status.show));
    // Empty texts are left out of the request rather than sent empty.
    if (status.status[0] != '\0') packet.SetString("status.status", status.status);
    if (status.prod[0] != '\0') packet.SetString("status.prod", status.prod);
    // The texts are copied bounded: a record filled to its last byte still
    // ends inside it.
    char text[sizeof status.sessionId];
    // Six is the number of attributes that can be set below: titleid, sessionid, extra,
    // voiceenabled, passive and joinable. Another attribute needs this number looked at too.
    AttributeMap32x256 attributes(6);
    attributes.SetText("titleid", "0");
    // The precision of 127 stops the read inside the 128-byte field even when it has no
    // terminator. The buffer is sized from sessionId and serves extra as well, which has the same
    // size.
    std::snprintf(text, sizeof text, "%.*s", int(sizeof text - 1), status.sessionId);
    if (text[0] != '\0') attributes.SetText("sessionid", text);
    std::snprintf(text, sizeof text, "%.*s", int(sizeof text - 1), status.extra);
    if (text[0] != '\0') attributes.SetText("extra", text);
    // A flag is sent as "true" when set and left out when clear; "false" is not written.
    if ((status.flags & kPresenceVoiceEnabled) != 0) attributes.SetText("voiceenabled", "true");
    if ((status.flags & kPresencePassive) != 0) attributes.SetText("passive", "true");
    if ((status.flags & kPresenceJoinable) != 0) attributes.SetText("joinable", "true");
    attributes.WriteBraced(packet, "status.attributes.{", "}");
}

// ------------------------------------------------------------------ ranking

RankingService::RankingService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kRankingList) {}

RankingService* RankingService::Create(ServiceHubImpl* hub) {
    return Make<RankingService>(hub);
}

// Read requests name one period by its bit position, while UpdateStats can name several at once
// through PeriodTypesText.
int32_t RankingService::PeriodId(int32_t periodType) {
    return BitToIndex(uint32_t(periodType));
}

// Turns a set of period types into a list of ids: 21 has bits 0, 2 and 4 set and gives "0,2,4".
// Bits above 6 are ignored.
void RankingService::PeriodTypesText(int32_t periodTypes, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return;
    buffer[0] = '\0';
    int32_t used = 0;
    for (int32_t bit = 0; bit <= 6; ++bit) {
        if ((periodTypes & (1 << bit)) == 0) continue;
        // The comma belongs to every entry but the first, which is recognised by nothing having
        // been written yet.
        const int n = std::snprintf(buffer + used, size_t(size - used), used == 0 ? "%d" : ",%d", int(bit));
        // snprintf returns the length it wanted without the terminator, so a sum equal to size
        // already means the text was cut. All seven ids, "0,1,2,3,4,5,6", take 13 characters and
        // the terminator, hence the 14 bytes asked of callers.
        if (n < 0 || used + n >= size) break;
        used += n;
    }
}

// Writes a two-level array with short tags: the second stat of the first set has its key at
// "u.0.s.1.k". Each set carries its own stat count, and the number of sets follows at the end.
void RankingService::UpdateStats(Packet& packet, const OwnerStatUpdateSet* sets, int32_t count) {
    BeginRequest(packet, kRank, "UpdateStats");
    char tag[128], periods[16], value[64];
    int32_t written = 0;
    for (int32_t i = 0; sets != nullptr && i < count; ++i, ++written) {
        const OwnerStatUpdateSet& set = sets[i];
        // Without an owner id the type is left out too, as it would have nothing to describe.
        if (set.ownerId != 0) {
            packet.SetInt64(FormatTag(tag, "u.%d.o", int(i)), set.ownerId);
            packet.SetNumber(FormatTag(tag, "u.%d.ot", int(i)), set.ownerType);
        }
        // A null update array counts as empty whatever its count says, so the count written
        // matches the entries that follow.
        const int32_t stats = set.updates != nullptr && set.count > 0 ? set.count : 0;
        packet.SetNumber(FormatTag(tag, "u.%d.s.[]", int(i)), stats);
        for (int32_t j = 0; j < stats; ++j) {
            const SingleStatUpdate& u = set.updates[j];
            packet.SetNumber(FormatTag(tag, "u.%d.s.%d.ut", int(i), int(j)), u.updateType);
            packet.SetString(FormatTag(tag, "u.%d.s.%d.k", int(i), int(j)), u.key != nullptr ? u.key : "");
            // Values travel as text with four decimals: 1.5 becomes "1.5000", and 0.00001 becomes
            // "0.0000". The largest finite float has 39 digits before the point, so 64 bytes are
            // enough.
            std::snprintf(value, sizeof value, "%.4f", double(u.value));
            packet.SetString(FormatTag(tag, "u.%d.s.%d.v", int(i), int(j)), value);
            packet.SetString(FormatTag(tag, "u.%d.s.%d.t", int(i), int(j)), u.text != nullptr ? u.text : "");
            // The 16 bytes of periods cover the longest list, which needs 14.
            PeriodTypesText(u.periodTypes, periods, sizeof periods);
            packet.SetString(FormatTag(tag, "u.%d.s.%d.pt", int(i), int(j)), periods);
        }
    }
    // Stays 0 for a null array, so the request then says it holds no sets.
    packet.SetNumber("u.[]", written);
}

void RankingService::GetStats(Packet& packet, const Owner* owner, const char* const* keys, int32_t keyCount,
                              int32_t periodType, int32_t periodsPast) {
    BeginRequest(packet, kRank, "GetStats");
    WriteOwner(packet, owner);
    packet.SetNumber("periodId", PeriodId(periodType));
    packet.SetNumber("periodPast", periodsPast);
    WriteKeys(packet, keys, keyCount);
}

// Unlike GetStats this takes no periodsPast and writes no "periodPast".
void RankingService::GetStatsForOwners(Packet& packet, const Owner* owners, int32_t ownerCount,
                                       const char* const* keys, int32_t keyCount, int32_t periodType) {
    BeginRequest(packet, kRank, "GetStatsForOwners");
    WriteOwners(packet, owners, ownerCount);
    packet.SetNumber("periodId", PeriodId(periodType));
    WriteKeys(packet, keys, keyCount);
}

// The RankedKey form sends a rank order beside each key.
void RankingService::GetRankedStats(Packet& packet, const Owner* owner, const RankedKey* keys,
                                    int32_t keyCount, int32_t periodType, int32_t periodsPast) {
    BeginRequest(packet, kRank, "GetRankedStats");
    WriteOwner(packet, owner);
    packet.SetNumber("periodId", PeriodId(periodType));
    packet.SetNumber("periodPast", periodsPast);
    WriteRankedKeys(packet, keys, keyCount);
}

// The plain-key form sends the same request name but leaves the "rankOrders" array out altogether.
void RankingService::GetRankedStats(Packet& packet, const Owner* owner, const char* const* keys,
                                    int32_t keyCount, int32_t periodType, int32_t periodsPast) {
    BeginRequest(packet, kRank, "GetRankedStats");
    WriteOwner(packet, owner);
    packet.SetNumber("periodId", PeriodId(periodType));
    packet.SetNumber("periodPast", periodsPast);
    WriteKeys(packet, keys, keyCount);
}

void RankingService::GetRankedStatsForOwners(Packet& packet, const Owner* owners, int32_t ownerCount,
                                             const RankedKey* keys, int32_t keyCount, int32_t periodType) {
    BeginRequest(packet, kRank, "GetRankedStatsForOwners");
    WriteOwners(packet, owners, ownerCount);
    packet.SetNumber("periodId", PeriodId(periodType));
    WriteRankedKeys(packet, keys, keyCount);
}

// Differs from the overload above in the same way: keys without rank orders.
void RankingService::GetRankedStatsForOwners(Packet& packet, const Owner* owners, int32_t ownerCount,
                                             const char* const* keys, int32_t keyCount, int32_t periodType) {
    BeginRequest(packet, kRank, "GetRankedStatsForOwners");
    WriteOwners(packet, owners, ownerCount);
    packet.SetNumber("periodId", PeriodId(periodType));
    WriteKeys(packet, keys, keyCount);
}

void RankingService::GetTopN(Packet& packet, const char* key, int32_t ownerType, int32_t minRank,
                             int32_t maxRank, int32_t periodType, int32_t periodsPast, int32_t rankOrder) {
    BeginRequest(packet, kRank, "GetTopN");
    WriteTopN(packet, key, ownerType, minRank, maxRank, periodType, periodsPast, rankOrder);
}

// The leaderboard itself is chosen by key; the keys array goes out separately, under "keys", and
// may be null, which writes a count of 0.
void RankingService::GetTopNAndStats(Packet& packet, const char* key, int32_t ownerType, int32_t minRank,
                                     int32_t maxRank, int32_t periodType, int32_t periodsPast,
                                     int32_t rankOrder, const char* const* keys, int32_t keyCount) {
    BeginRequest(packet, kRank, "GetTopNAndStats");
    WriteTopN(packet, key, ownerType, minRank, maxRank, periodType, periodsPast, rankOrder);
    WriteKeys(packet, keys, keyCount);
}

void RankingService::GetTopNAndMe(Packet& packet, const char* key, int32_t minRank, int32_t maxRank,
                                  int32_t periodType, int32_t periodsPast, int32_t rankOrder) {
    BeginRequest(packet, kRank, "GetTopNAndMe");
    // Owner type 1 is a user: this request is about the player, so the caller is not asked for a
    // type.
    WriteTopN(packet, key, 1, minRank, maxRank, periodType, periodsPast, rankOrder);
    packet.SetNumber("includeUser", 1);
}

void RankingService::GetDateRange(Packet& packet, const char* key, int32_t periodType) {
    BeginRequest(packet, kRank, "GetDateRange");
    packet.SetString("key", key != nullptr ? key : "");
    packet.SetNumber("periodId", PeriodId(periodType));
}

// ------------------------------------------------------------------ readers

void StatListReader::Begin(const Packet& answer) {
    // Only the address is kept. Calling Begin again, on the same answer or another, puts Next and
    // NextTopN back to the first entry; the two share one index.
    packet_ = &answer;
    // An answer without the count reads as an empty list, so the getters then return false.
    count_ = answer.GetNumber("stats.[]", 0);
    index_ = 0;
}

// Does not clear the record first, so a false result can leave an earlier entry's values in it.
// Next moves its index on even then, so a false from Next can mean an entry without a key as well
// as the end; Count tells the two apart.
bool StatListReader::Get(int32_t i, StatValue& record) const {
    if (packet_ == nullptr || i < 0 || i >= count_) return false;
    char prefix[64], tag[128];
    // For i = 2 the prefix is "stats.2." and the tags become "stats.2.key", "stats.2.rank" and so
    // on.
    std::snprintf(prefix, sizeof prefix, "stats.%d.", int(i));
    if (!ReadStat(*packet_, prefix, record)) return false;
    record.rank = packet_->GetNumber(FormatTag(tag, "%srank", prefix), 0);
    return true;
}

// A leaderboard row is recognised by its index alone: no key is read, and a missing value, rank or
// owner becomes 0.
bool StatListReader::GetTopN(int32_t i, TopNEntry& record) const {
    // Cleared before the bounds check, so the record is empty on a false result too.
    record = TopNEntry{};
    if (packet_ == nullptr || i < 0 || i >= count_) return false;
    char prefix[64], tag[128];
    std::snprintf(prefix, sizeof prefix, "stats.%d.", int(i));
    record.value = ReadDecimal(*packet_, FormatTag(tag, "%svalue", prefix), 0.0f);
    packet_->GetString(FormatTag(tag, "%stext", prefix), record.text, sizeof record.text);
    record.rank = packet_->GetNumber(FormatTag(tag, "%srank", prefix), 0);
    record.owner = packet_->GetInt64(FormatTag(tag, "%sowner", prefix), 0);
    // The name is read as up to 63 characters and kept to its 31.
    char name[64];
    packet_->GetString(FormatTag(tag, "%sname", prefix), name, sizeof name);
    std::memcpy(record.name, name, sizeof record.name - 1);
    record.name[sizeof record.name - 1] = '\0';
    return true;
}

void OwnerStatsReader::Begin(const Packet& answer) {
    packet_ = &answer;
    owners_ = answer.GetNumber("stats.[]", 0);
    // Taken from owner 0 alone and then used as the bound for the others. An owner with fewer
    // stats is caught in GetStat by the missing key; with more, the extra ones are not reached.
    stats_ = answer.GetNumber("stats.0.stats.[]", 0);
}

// For owner 1 and stat 2 the prefix is "stats.1.stats.2."; ReadStat then appends the field name.
bool OwnerStatsReader::GetStat(int32_t owner, int32_t stat, StatValue& record) const {
    if (packet_ == nullptr || owner < 0 || owner >= owners_ || stat < 0 || stat >= stats_) return false;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "stats.%d.stats.%d.", int(owner), int(stat));
    return ReadStat(*packet_, prefix, record);
}

// Succeeds for an index in range even when the fields are missing; type and id are then 0.
bool OwnerStatsReader::GetOwner(int32_t owner, StatOwner& record) const {
    if (packet_ == nullptr || owner < 0 || owner >= owners_) return false;
    char tag[128];
    record.ownerType = packet_->GetNumber(FormatTag(tag, "stats.%d.ownerType", int(owner)), 0);
    record.ownerId = packet_->GetInt64(FormatTag(tag, "stats.%d.ownerId", int(owner)), 0);
    return true;
}

} // namespace Zorv
