/*
 * Writes the requests of the "achi" service into packets and reads the list answers back as
 * records. Each request method picks a transaction name and passes its arguments to one of four
 * shared helpers, which begins the request and then adds the fields; sending the packet is left to
 * the caller. On the way back, ChunkedListReader walks the numbered entries of an answer. Begin
 * must be called first, then one Next method is repeated until it returns false. All the Next
 * methods share a single index, so reading a second kind of list from the same answer needs
 * another Begin.
 */
#include "online/service/AchievementService.h"

#include "net/socket/Socket.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"

#include <cstdio>

namespace Zorv {

namespace {

// The service's four letters as a number, the form BeginRequest is given; the table below uses the
// text form.
constexpr uint32_t kAchi = uint32_t(NetCode("achi"));

// The transaction names here are repeated as literals in the request methods, so a rename has to
// be made in both places. AchievementStatusChange is listed although no request method of this
// class builds it.
const TransactionDescriptor kTransactions[] = {
    {"achi", "GetOwnerAchievements", 0},
    {"achi", "GetOwnerAchievementsByGroup", 0},
    {"achi", "GetAchievementDefinitions", 0},
    {"achi", "GetAchievementDefinitionsByGroup", 0},
    {"achi", "GetAchievementGroupDefinitions", 0},
    {"achi", "GetAchievementHistories", 0},
    {"achi", "GetAchievementHistoriesByGroup", 0},
    {"achi", "SetAchievements", 0},
    {"achi", "UnsetAchievements", 0},
    {"achi", "SynchAchievements", 0},
    {"achi", "EvalAchievements", 0},
    {"achi", "EvalAchievementsByGroup", 0},
    {"achi", "AchievementStatusChange", 0},
};
// Handed to the Service constructor without a count, so the closing nullptr marks the end. A new
// row in kTransactions needs its pointer added before it.
const TransactionDescriptor* const kList[] = {&kTransactions[0],  &kTransactions[1],
                                              &kTransactions[2],  &kTransactions[3],
                                              &kTransactions[4],  &kTransactions[5],
                                              &kTransactions[6],  &kTransactions[7],
                                              &kTransactions[8],  &kTransactions[9],
                                              &kTransactions[10], &kTransactions[11],
                                              &kTransactions[12], nullptr};

// "<name>.[]" = count, then "<name>.%d" = each text.
void WriteTextList(Packet& packet, const char* name, const char* const* texts, int32_t count) {
    char tag[128];
    // A null array or a negative count is written as an empty list: the count field still goes
    // out, as 0.
    if (texts == nullptr || count < 0) count = 0;
    // For "names" with the texts A and B this gives names.[] = 2, names.0 = A and names.1 = B.
    packet.SetNumber(FormatTag(tag, "%s.[]", name), count);
    // A null text is written as empty and not skipped, which keeps the entries in step with the
    // count already written.
    for (int32_t i = 0; i < count; ++i)
        packet.SetString(FormatTag(tag, "%s.%d", name, int(i)), texts[i] != nullptr ? texts[i] : "");
}

void WriteOwner(Packet& packet, const Owner* owner) {
    // A null owner leaves both fields out of the request.
    if (owner == nullptr) return;
    packet.SetNumber("ownerType", owner->ownerType);
    packet.SetInt64("ownerId", owner->id);
}

// Each owner contributes an id, but the request has one ownerType for all of them, taken from the
// first. Callers must therefore not mix owner types in one request.
void WriteOwners(Packet& packet, const Owner* owners, int32_t count) {
    char tag[128];
    // This also protects the read of owners[0] below, which happens only when the count is above
    // zero.
    if (owners == nullptr || count < 0) count = 0;
    packet.SetNumber("ownerIds.[]", count);
    for (int32_t i = 0; i < count; ++i)
        packet.SetInt64(FormatTag(tag, "ownerIds.%d", int(i)), owners[i].id);
    if (count > 0) packet.SetNumber("ownerType", owners[0].ownerType);
}

// Month comes first and the time of day is left out: 7 March 2024 becomes "03/07/2024".
void WriteDay(Packet& packet, const char* key, const ZorvDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%4d", int(date.month), int(date.day), int(date.year));
    packet.SetString(key, text);
}

// Shared by the two owner requests. The "names" list holds achievement names or group names,
// depending on the transaction.
void Owners(uint32_t, Packet& packet, const char* name, const Owner* owners, int32_t ownerCount,
            const char* const* names, int32_t nameCount, int32_t chunkSize) {
    Service::BeginRequest(packet, kAchi, name);
    WriteOwners(packet, owners, ownerCount);
    WriteTextList(packet, "names", names, nameCount);
    packet.SetNumber("chunkSize", chunkSize);
}

// Definitions do not depend on a player, so no owner is written.
void Definitions(Packet& packet, const char* name, const char* const* names, int32_t nameCount,
                 int32_t chunkSize) {
    Service::BeginRequest(packet, kAchi, name);
    WriteTextList(packet, "names", names, nameCount);
    packet.SetNumber("chunkSize", chunkSize);
}

// Shared by the requests by achievement and by group. The owner here is a single one, written as
// ownerType and ownerId, not as the ownerIds list.
void Histories(Packet& packet, const char* name, const Owner* owner, const char* const* names,
               int32_t nameCount, const AchievementDateRange* range, int32_t chunkSize) {
    Service::BeginRequest(packet, kAchi, name);
    WriteOwner(packet, owner);
    WriteTextList(packet, "names", names, nameCount);
    // Without a range both dates are left out; with one, both are written.
    if (range != nullptr) {
        WriteDay(packet, "startdate", range->start);
        WriteDay(packet, "enddate", range->end);
    }
    packet.SetNumber("chunkSize", chunkSize);
}

// Shared by the set, unset, synch and eval requests. These carry no chunkSize, and the source
// fields appear only when a source is given.
void Awards(Packet& packet, const char* name, const Owner* owner, const char* const* names, int32_t nameCount,
            const AchievementSource* source) {
    Service::BeginRequest(packet, kAchi, name);
    WriteOwner(packet, owner);
    WriteTextList(packet, "names", names, nameCount);
    if (source != nullptr) {
        // A source type filled to its last byte still ends inside it.
        char type[sizeof source->sourceType];
        // The precision limits how far sourceType is read, so it needs no terminator. If the field
        // were 8 bytes, at most 7 characters would be copied and the eighth byte would hold the
        // end.
        std::snprintf(type, sizeof type, "%.*s", int(sizeof type - 1), source->sourceType);
        packet.SetString("sourceType", type);
        packet.SetInt64("sourceId", source->sourceId);
    }
}

} // namespace

// kList has static storage, so the base class can go on using the pointer after construction.
AchievementService::AchievementService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kList) {}

AchievementService* AchievementService::Create(ServiceHubImpl* hub) {
    return Make<AchievementService>(hub);
}

// Several owners can be asked about in one request; the names select achievements.
void AchievementService::GetOwnerAchievements(Packet& packet, const Owner* owners, int32_t ownerCount,
                                              const char* const* names, int32_t nameCount,
                                              int32_t chunkSize) {
    Owners(kAchi, packet, "GetOwnerAchievements", owners, ownerCount, names, nameCount, chunkSize);
}

// As above, but the names are those of groups, as RequestOwnerLadders passes them.
void AchievementService::GetOwnerAchievementsByGroup(Packet& packet, const Owner* owners, int32_t ownerCount,
                                                     const char* const* names, int32_t nameCount,
                                                     int32_t chunkSize) {
    Owners(kAchi, packet, "GetOwnerAchievementsByGroup", owners, ownerCount, names, nameCount, chunkSize);
}

void AchievementService::GetAchievementDefinitions(Packet& packet, const char* const* names,
                                                   int32_t nameCount, int32_t chunkSize) {
    Definitions(packet, "GetAchievementDefinitions", names, nameCount, chunkSize);
}

void AchievementService::GetAchievementDefinitionsByGroup(Packet& packet, const char* const* names,
                                                          int32_t nameCount, int32_t chunkSize) {
    Definitions(packet, "GetAchievementDefinitionsByGroup", names, nameCount, chunkSize);
}

void AchievementService::GetAchievementGroupDefinitions(Packet& packet, const char* const* names,
                                                        int32_t nameCount, int32_t chunkSize) {
    Definitions(packet, "GetAchievementGroupDefinitions", names, nameCount, chunkSize);
}

// owner and range may each be null, in which case their fields are left out.
void AchievementService::GetAchievementHistories(Packet& packet, const Owner* owner, const char* const* names,
                                                 int32_t nameCount, const AchievementDateRange* range,
                                                 int32_t chunkSize) {
    Histories(packet, "GetAchievementHistories", owner, names, nameCount, range, chunkSize);
}

void AchievementService::GetAchievementHistoriesByGroup(Packet& packet, const Owner* owner,
                                                        const char* const* names, int32_t nameCount,
                                                        const AchievementDateRange* range,
                                                        int32_t chunkSize) {
    Histories(packet, "GetAchievementHistoriesByGroup", owner, names, nameCount, range, chunkSize);
}

// source is optional; null writes neither sourceType nor sourceId.
void AchievementService::SetAchievements(Packet& packet, const Owner* owner, const char* const* names,
                                         int32_t nameCount, const AchievementSource* source) {
    Awards(packet, "SetAchievements", owner, names, nameCount, source);
}

void AchievementService::UnsetAchievements(Packet& packet, const Owner* owner, const char* const* names,
                                           int32_t nameCount, const AchievementSource* source) {
    Awards(packet, "UnsetAchievements", owner, names, nameCount, source);
}

// Takes no source, so Awards is given null and leaves those fields out; the eval requests do the
// same.
void AchievementService::SynchAchievements(Packet& packet, const Owner* owner, const char* const* names,
                                           int32_t nameCount) {
    Awards(packet, "SynchAchievements", owner, names, nameCount, nullptr);
}

void AchievementService::EvalAchievements(Packet& packet, const Owner* owner, const char* const* names,
                                          int32_t nameCount) {
    Awards(packet, "EvalAchievements", owner, names, nameCount, nullptr);
}

void AchievementService::EvalAchievementsByGroup(Packet& packet, const Owner* owner, const char* const* names,
                                                 int32_t nameCount) {
    Awards(packet, "EvalAchievementsByGroup", owner, names, nameCount, nullptr);
}

// ------------------------------------------------------------------ readers

void ChunkedListReader::Begin(const Packet& answer) {
    packet_ = &answer;
    index_ = 0;
    // A missing flag counts as 0, meaning no further chunk.
    chunkFlag_ = answer.GetNumber("nextChunkFlag", 0) != 0;
}

void ChunkedListReader::ReadDate(const Packet& packet, const char* tag, ZorvDateTime& date) {
    char text[32];
    packet.GetString(tag, text, sizeof text);
    // Starts from a default date, so nothing of the record's previous date is left when the text
    // is parsed.
    date = ZorvDateTime();
    date.FromText(text);
}

// The list's length is not read. The first entry without an ownerId ends it, so with entries 0 and
// 1 present the third call returns false and the index stays at 2.
bool ChunkedListReader::NextOwnerAchievement(OwnerAchievement& record) {
    record = OwnerAchievement{};
    if (packet_ == nullptr) return false;
    char tag[128];
    const int32_t i = index_;
    record.ownerId = packet_->GetInt64(FormatTag(tag, "achievements.%d.ownerId", int(i)), -1);
    // -1 is the default for a missing field, so an entry whose ownerId really is -1 also ends the
    // list.
    if (record.ownerId == -1) return false;
    packet_->GetString(FormatTag(tag, "achievements.%d.name", int(i)), record.name, sizeof record.name);
    // Set only once an entry has been found; a false return leaves the record at its defaults.
    record.valid = true;
    record.count = packet_->GetNumber(FormatTag(tag, "achievements.%d.count", int(i)), 0);
    ReadDate(*packet_, FormatTag(tag, "achievements.%d.date", int(i)), record.date);
    ++index_;
    return true;
}

bool ChunkedListReader::NextOwnerAchievementInGroup(OwnerAchievementInGroup& record) {
    record = OwnerAchievementInGroup{};
    // Saved because NextOwnerAchievement moves the index on. After it reads entry 0 index_ is 1,
    // while the group name still has to come from achievements.0.
    const int32_t i = index_;
    if (!NextOwnerAchievement(record)) return false;
    char tag[128];
    packet_->GetString(FormatTag(tag, "achievements.%d.groupName", int(i)), record.groupName,
                       sizeof record.groupName);
    return true;
}

// Here the name decides: the first entry without one ends the list, and the index does not move.
bool ChunkedListReader::NextDefinition(AchievementDefinition& record) {
    record = AchievementDefinition{};
    if (packet_ == nullptr) return false;
    char tag[128];
    const int32_t i = index_;
    if (!packet_->GetString(FormatTag(tag, "achiDefs.%d.name", int(i)), record.name, sizeof record.name))
        return false;
    packet_->GetString(FormatTag(tag, "achiDefs.%d.groupName", int(i)), record.groupName,
                       sizeof record.groupName);
    // -1 marks a definition without a position, since 0 could be a real one.
    record.pos = packet_->GetNumber(FormatTag(tag, "achiDefs.%d.pos", int(i)), -1);
    // The attribute tags of an entry share this beginning and the closing brace, which are passed
    // separately to Load.
    record.attributes.Load(*packet_, FormatTag(tag, "achiDefs.%d.attribs.{", int(i)), "}");
    ++index_;
    return true;
}

// Writes the name into the caller's buffer, so a null buffer or a size of zero or less returns
// false without using up an entry. On a false return attributes has not been loaded.
bool ChunkedListReader::NextGroupDefinition(char* name, int32_t size, PacketAttributeView& attributes) {
    if (packet_ == nullptr || name == nullptr || size <= 0) return false;
    char tag[128];
    const int32_t i = index_;
    if (!packet_->GetString(FormatTag(tag, "achiGrpDefs.%d.name", int(i)), name, size)) return false;
    attributes.Load(*packet_, FormatTag(tag, "achiGrpDefs.%d.attribs.{", int(i)), "}");
    ++index_;
    return true;
}

// Reads the fields common to both history records and leaves the index alone, so the callers can
// read more of the same entry before moving on. They must check packet_ first, as it is used here
// unchecked.
bool ChunkedListReader::ReadHistory(AchievementHistory& record) const {
    char tag[128];
    const int32_t i = index_;
    if (!packet_->GetString(FormatTag(tag, "histories.%d.name", int(i)), record.name, sizeof record.name))
        return false;
    // Missing ids become -1, while a missing owner type becomes 0.
    record.ownerId = packet_->GetInt64(FormatTag(tag, "histories.%d.ownerId", int(i)), -1);
    record.ownerType = packet_->GetNumber(FormatTag(tag, "histories.%d.ownerType", int(i)), 0);
    packet_->GetString(FormatTag(tag, "histories.%d.groupName", int(i)), record.groupName,
                       sizeof record.groupName);
    ReadDate(*packet_, FormatTag(tag, "histories.%d.date", int(i)), record.date);
    ReadDate(*packet_, FormatTag(tag, "histories.%d.expireDate", int(i)), record.expireDate);
    packet_->GetString(FormatTag(tag, "histories.%d.sourceType", int(i)), record.sourceType,
                       sizeof record.sourceType);
    record.sourceId = packet_->GetInt64(FormatTag(tag, "histories.%d.sourceId", int(i)), -1);
    return true;
}

bool ChunkedListReader::NextHistory(AchievementHistory& record) {
    // ReadHistory sets name before it knows whether the entry exists, so the record is reset here
    // for each call.
    record = AchievementHistory{};
    if (packet_ == nullptr || !ReadHistory(record)) return false;
    ++index_;
    return true;
}

// A plain history entry plus its typeId; this is the form the history lists store.
bool ChunkedListReader::NextHistoryTyped(AchievementHistoryTyped& record) {
    record = AchievementHistoryTyped{};
    if (packet_ == nullptr || !ReadHistory(record)) return false;
    char tag[128];
    // index_ still points at the entry ReadHistory has just read, so the increment must stay after
    // this line.
    record.typeId = packet_->GetNumber(FormatTag(tag, "histories.%d.typeId", int(index_)), 0);
    ++index_;
    return true;
}

// Walks the "changes" entries in the same way, with the name deciding whether an entry exists.
bool ChunkedListReader::NextChange(AchievementChange& record) {
    record = AchievementChange{};
    if (packet_ == nullptr) return false;
    char tag[128];
    const int32_t i = index_;
    if (!packet_->GetString(FormatTag(tag, "changes.%d.name", int(i)), record.name, sizeof record.name))
        return false;
    record.typeId = packet_->GetNumber(FormatTag(tag, "changes.%d.typeId", int(i)), 0);
    ReadDate(*packet_, FormatTag(tag, "changes.%d.date", int(i)), record.date);
    // Moves on only after the whole entry has been read, so the tags above all refer to the same
    // one.
    ++index_;
    return true;
}

} // namespace Zorv
