/*
 * Builds the request packets of three online services (blobs, downloadable content and feedback)
 * and reads blob records and blob content back out of answers. A request method starts its packet
 * with BeginRequest and then adds keys through shared writers, so related requests lay out texts,
 * attributes, filters and id lists alike. Lists travel as numbered keys, with the number of
 * entries under a key ending in []. On the way back, ChunkedListReader fills one BlobInfo after
 * another until an entry has no blob id, while BlobContent takes the sizes first and decodes the
 * bytes on demand; both records keep a pointer to the answer.
 */
#include "online/service/BlobServices.h"

#include "net/socket/Socket.h"
#include "online/service/Helpers.h"
#include "online/service/Packet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

// The codes use the same four letters as the service names in the tables below. A BeginRequest
// call passes one of them with a transaction name, and the two together agree with a table entry.
constexpr uint32_t kBlob = uint32_t(NetCode("blob"));
constexpr uint32_t kFcms = uint32_t(NetCode("fcms"));
constexpr uint32_t kFdbk = uint32_t(NetCode("fdbk"));

// Each name is spelled again in the BeginRequest call of its method, so renaming a transaction
// means changing both places.
const TransactionDescriptor kBlobTransactions[] = {
    {"blob", "AddBlob", 0},           {"blob", "RemoveBlob", 0},         {"blob", "UpdateBlobInfo", 0},
    {"blob", "UpdateBlobContent", 0}, {"blob", "UpdateBlobRating", 0},   {"blob", "GetBlobInfo", 0},
    {"blob", "GetBlobContent", 0},    {"blob", "ListBlobInfo", 0},       {"blob", "TopNBlobDownloads", 0},
    {"blob", "TopNBlobRatings", 0},   {"blob", "ListNewestBlobInfo", 0},
};
// Pointers into the table above, ended by null, as handed to the Service constructor. The list
// does not follow the table by itself: a transaction added there needs its own pointer here,
// before the null.
const TransactionDescriptor* const kBlobList[] = {
    &kBlobTransactions[0], &kBlobTransactions[1], &kBlobTransactions[2],  &kBlobTransactions[3],
    &kBlobTransactions[4], &kBlobTransactions[5], &kBlobTransactions[6],  &kBlobTransactions[7],
    &kBlobTransactions[8], &kBlobTransactions[9], &kBlobTransactions[10], nullptr};

const TransactionDescriptor kContentTransactions[] = {{"fcms", "GetContentDefinitions", 0},
                                                      {"fcms", "GetAvailableContent", 0},
                                                      {"fcms", "InitiateContentDownload", 0}};
const TransactionDescriptor* const kContentList[] = {&kContentTransactions[0], &kContentTransactions[1],
                                                     &kContentTransactions[2], nullptr};

const TransactionDescriptor kSendFeedback = {"fdbk", "SendFeedback", 0};
const TransactionDescriptor* const kFeedbackList[] = {&kSendFeedback, nullptr};

// Cuts the text to N - 1 characters and always terminates it; a null source gives an empty text. N
// comes from the array type, so a plain pointer as the target does not compile.
template <size_t N> void CopyText(char (&to)[N], const char* from) {
    std::snprintf(to, N, "%s", from != nullptr ? from : "");
}

// A record's text, ended inside its field even when the field was filled
// to its last byte.
template <size_t N> void SetText(Packet& packet, const char* key, const char (&text)[N]) {
    char copy[N];
    // Takes N - 1 bytes whatever the text's length, so the copy does not depend on finding a
    // terminator in the record. Bytes after an earlier terminator are copied too but lie beyond
    // the end of the string.
    std::memcpy(copy, text, N - 1);
    copy[N - 1] = '\0';
    packet.SetString(key, copy);
}

// Sends a float as text with four decimals, so 3.14159 goes out as "3.1416". Even the largest
// float, with 39 digits before the point, fits the 64 characters.
void SetFloat(Packet& packet, const char* key, float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", double(value));
    packet.SetString(key, text);
}

// A null owner adds neither key, so a caller can pass its optional owner straight through.
void WriteOwner(Packet& packet, const Owner* owner) {
    if (owner == nullptr) return;
    packet.SetInt64("ownerId", owner->id);
    packet.SetNumber("ownerType", owner->ownerType);
}

void WriteAttributes(Packet& packet, const BlobDescription& d) {
    char tag[128];
    // The count is a plain field that a caller can set directly, so it is bounded again here: -3
    // becomes 0, and a count above the array's size becomes that size. The written count and the
    // loop use the same bounded number.
    const int32_t count =
        d.attributeCount < 0 ? 0 : std::min(d.attributeCount, BlobDescription::kMaxAttributes);
    packet.SetNumber("attributes.[]", count);
    for (int32_t i = 0; i < count; ++i) {
        SetText(packet, FormatTag(tag, "attributes.%d.name", int(i)), d.attributes[i].name);
        packet.SetNumber(FormatTag(tag, "attributes.%d.type", int(i)), d.attributes[i].type);
        SetText(packet, FormatTag(tag, "attributes.%d.value", int(i)), d.attributes[i].value);
    }
}

// All six texts are written on every call, empty ones included, so an update sends an empty text
// for a field that was not filled in instead of leaving its key out.
void WriteTexts(Packet& packet, const BlobDescription& d) {
    SetText(packet, "creator", d.creator);
    SetText(packet, "name", d.name);
    SetText(packet, "version", d.version);
    SetText(packet, "shortDescription", d.shortDescription);
    SetText(packet, "longDescription", d.longDescription);
    SetText(packet, "locale", d.locale);
}

// A null date leaves its key out, which is how a search keeps that end of a date range open.
void WriteDate(Packet& packet, const char* key, const ZorvDateTime* date) {
    if (date == nullptr) return;
    char text[32];
    date->ToText(text, sizeof text);
    packet.SetString(key, text);
}

} // namespace

// ------------------------------------------------------------------ records

BlobDescription::BlobDescription(int32_t formatType, int64_t iconId, const char* creator, const char* name,
                                 const char* shortDescription, const char* longDescription,
                                 const char* locale, const BlobAttribute* pairs, int32_t pairCount,
                                 const char* version)
    : formatType(formatType), iconId(iconId) {
    // The parameters hide the fields of the same names here, which is why the name goes through
    // this-> and the other texts through their setters. Both ways end in CopyText, so null and
    // overlong texts are handled alike.
    SetCreator(creator);
    CopyText(this->name, name);
    SetShortDescription(shortDescription);
    SetLongDescription(longDescription);
    SetLocale(locale);
    SetVersion(version);
    // Null pairs or a negative count give no attributes, and pairs beyond the maximum are dropped.
    // The loop relies on this bound to stay inside the attributes array.
    attributeCount = pairs == nullptr || pairCount < 0 ? 0 : std::min(pairCount, kMaxAttributes);
    for (int32_t i = 0; i < attributeCount; ++i) {
        CopyText(attributes[i].name, pairs[i].name);
        CopyText(attributes[i].value, pairs[i].value);
        attributes[i].type = pairs[i].type;
    }
}

void BlobDescription::SetCreator(const char* text) {
    CopyText(creator, text);
}
void BlobDescription::SetVersion(const char* text) {
    CopyText(version, text);
}
void BlobDescription::SetShortDescription(const char* text) {
    CopyText(shortDescription, text);
}
void BlobDescription::SetLongDescription(const char* text) {
    CopyText(longDescription, text);
}
void BlobDescription::SetLocale(const char* text) {
    CopyText(locale, text);
}

// Fills the record from the keys "blobs.<entry>.*" and tells whether the entry exists. The record
// is reset first, so nothing from an earlier entry survives when one object is reused in a loop.
bool BlobInfo::Read(const Packet& answer, int32_t entry) {
    *this = BlobInfo{};
    // Only the pointer is kept, so the answer has to outlive any use of the record that goes back
    // to the packet.
    packet = &answer;
    index = entry;
    char tag[128];
    const int i = int(entry);
    // -1 stands for a missing number throughout, which keeps it apart from a real 0 such as a blob
    // without downloads.
    blobId = answer.GetInt64(FormatTag(tag, "blobs.%d.blobId", i), -1);
    ownerId = answer.GetInt64(FormatTag(tag, "blobs.%d.ownerId", i), -1);
    ownerType = answer.GetNumber(FormatTag(tag, "blobs.%d.ownerType", i), -1);
    type = answer.GetNumber(FormatTag(tag, "blobs.%d.type", i), -1);
    formatType = answer.GetNumber(FormatTag(tag, "blobs.%d.formatType", i), -1);
    iconId = answer.GetInt64(FormatTag(tag, "blobs.%d.iconId", i), -1);
    ChunkedListReader::ReadDate(answer, FormatTag(tag, "blobs.%d.createDate", i), createDate);
    ChunkedListReader::ReadDate(answer, FormatTag(tag, "blobs.%d.updateDate", i), updateDate);
    answer.GetString(FormatTag(tag, "blobs.%d.creator", i), creator, sizeof creator);
    answer.GetString(FormatTag(tag, "blobs.%d.name", i), name, sizeof name);
    downloadCount = answer.GetNumber(FormatTag(tag, "blobs.%d.downloadCount", i), -1);
    rating = ReadDecimal(answer, FormatTag(tag, "blobs.%d.rating", i), -1.0f);
    reviewCount = answer.GetNumber(FormatTag(tag, "blobs.%d.reviewCount", i), -1);
    answer.GetString(FormatTag(tag, "blobs.%d.version", i), version, sizeof version);
    answer.GetString(FormatTag(tag, "blobs.%d.shortDescription", i), shortDescription,
                     sizeof shortDescription);
    answer.GetString(FormatTag(tag, "blobs.%d.longDescription", i), longDescription, sizeof longDescription);
    answer.GetString(FormatTag(tag, "blobs.%d.locale", i), locale, sizeof locale);
    // The blob id alone decides whether the entry exists; other missing keys just leave their
    // defaults in the record.
    return blobId != -1;
}

// Yields the record at the current index and moves on. Without a packet the record is emptied, so
// the caller does not see old data next to the false.
bool ChunkedListReader::NextBlobInfo(BlobInfo& record) {
    if (packet_ == nullptr) {
        record = BlobInfo{};
        return false;
    }
    // The index stays put when an entry is missing, so another call at the end looks at the same
    // entry and gives false again.
    if (!record.Read(*packet_, index_)) return false;
    ++index_;
    return true;
}

// Takes the id and the sizes from the answer but not the bytes, so a caller can size its buffer
// from them before calling GetContent.
void BlobContent::Decode(const Packet& answer) {
    packet = &answer;
    blobId = answer.GetInt64("blobId", -1);
    encodedSize = answer.GetNumber("size", -1);
    // Four base64 characters carry three bytes, so 1000 becomes 750; padding can make this up to
    // two bytes more than the real length. The result serves as the fallback for a missing
    // "unencodedSize". If "size" is missing as well, -1 / 4 * 3 is 0 in integer arithmetic, so
    // both sizes end at 0 rather than -1.
    encodedSize = encodedSize / 4 * 3;
    size = answer.GetNumber("unencodedSize", encodedSize);
}

// Decodes straight from the stored answer, so Decode must have run and its packet must still be
// alive. A record without a packet, a null buffer or a size of zero or less gives false before
// anything is decoded.
bool BlobContent::GetContent(void* buffer, int32_t bufferSize) const {
    if (packet == nullptr || buffer == nullptr || bufferSize <= 0) return false;
    return packet->GetBase64("content", buffer, bufferSize);
}

// ------------------------------------------------------------------ blob service

BlobService::BlobService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kBlobList) {}

BlobService* BlobService::Create(ServiceHubImpl* hub) {
    return Make<BlobService>(hub);
}

void BlobService::AddBlob(Packet& packet, const Owner* owner, int32_t type, const void* content, int32_t size,
                          const BlobDescription* description) {
    BeginRequest(packet, kBlob, "AddBlob");
    WriteOwner(packet, owner);
    packet.SetNumber("type", type);
    // Without a description the request ends with the owner and the type; size, content and
    // attributes are written only below this point.
    if (description == nullptr) return;
    packet.SetNumber("formatType", description->formatType);
    packet.SetInt64("iconId", description->iconId);
    WriteTexts(packet, *description);
    // Content and size are settled together: null content with a size of 500 goes out as size 0,
    // so the announced size and the bytes handed to SetBase64 agree.
    const int32_t bytes = content != nullptr && size > 0 ? size : 0;
    packet.SetNumber("size", bytes);
    packet.SetBase64("content", content, bytes);
    WriteAttributes(packet, *description);
}

void BlobService::RemoveBlob(Packet& packet, int64_t blobId) {
    BeginRequest(packet, kBlob, "RemoveBlob");
    packet.SetInt64("blobId", blobId);
}

// Combines new values, an optional reset of the download count and a list of attribute names to
// remove in one request. The blob's bytes are not part of it; they go through UpdateBlobContent.
void BlobService::UpdateBlobInfo(Packet& packet, int64_t blobId, bool resetDownloadCount,
                                 const char* const* removeNames, int32_t removeCount,
                                 const BlobDescription& description) {
    BeginRequest(packet, kBlob, "UpdateBlobInfo");
    packet.SetInt64("blobId", blobId);
    // A negative format type or icon id leaves its key out, while 0 is a value and is sent.
    if (description.formatType >= 0) packet.SetNumber("formatType", description.formatType);
    if (description.iconId >= 0) packet.SetInt64("iconId", description.iconId);
    WriteTexts(packet, description);
    if (resetDownloadCount) packet.SetNumber("downloadCount", 0);
    WriteAttributes(packet, description);
    char tag[128];
    // A null array forces the count to 0, so the loop never reads it and the written count matches
    // the entries that follow.
    if (removeNames == nullptr || removeCount < 0) removeCount = 0;
    packet.SetNumber("removeAttributes.[]", removeCount);
    for (int32_t i = 0; i < removeCount; ++i)
        packet.SetString(FormatTag(tag, "removeAttributes.%d", int(i)),
                         removeNames[i] != nullptr ? removeNames[i] : "");
}

void BlobService::UpdateBlobContent(Packet& packet, int64_t blobId, const void* content, int32_t size,
                                    const char* version) {
    BeginRequest(packet, kBlob, "UpdateBlobContent");
    packet.SetInt64("blobId", blobId);
    // The same rule as in AddBlob: null content or a size of zero or less is sent as empty content
    // of size 0.
    const int32_t bytes = content != nullptr && size > 0 ? size : 0;
    packet.SetNumber("size", bytes);
    packet.SetBase64("content", content, bytes);
    packet.SetString("version", version != nullptr ? version : "");
}

void BlobService::UpdateBlobRating(Packet& packet, int64_t blobId, float rating, int64_t userId) {
    BeginRequest(packet, kBlob, "UpdateBlobRating");
    packet.SetInt64("blobId", blobId);
    SetFloat(packet, "rating", rating);
    // Only -1 means that no user is given; any other id is written.
    if (userId != -1) packet.SetInt64("userId", userId);
}

void BlobService::GetBlobInfo(Packet& packet, int64_t blobId) {
    BeginRequest(packet, kBlob, "GetBlobInfo");
    packet.SetInt64("blobId", blobId);
}

void BlobService::GetBlobContent(Packet& packet, int64_t blobId) {
    BeginRequest(packet, kBlob, "GetBlobContent");
    packet.SetInt64("blobId", blobId);
}

// Writes the filters shared by the list request and the two top-N requests, which add their own
// rating or download bounds afterwards. A filter that is not set is left out: a null date or name,
// or a negative type or size.
void BlobService::WriteBlobSearch(Packet& packet, int32_t maxRecords, int32_t chunkSize,
                                  const BlobSearch& s) {
    if (s.hasOwner) WriteOwner(packet, &s.owner);
    packet.SetNumber("chunkSize", chunkSize);
    if (s.type >= 0) packet.SetNumber("type", s.type);
    WriteDate(packet, "createDateStart", s.createDateStart);
    WriteDate(packet, "createDateEnd", s.createDateEnd);
    WriteDate(packet, "updateDateStart", s.updateDateStart);
    WriteDate(packet, "updateDateEnd", s.updateDateEnd);
    if (s.name != nullptr) packet.SetString("name", s.name);
    // Both name flags are sent even when there is no name to match.
    packet.SetBool("nameCaseSensitive", s.nameCaseSensitive);
    packet.SetBool("nameWildcardMatch", s.nameWildcardMatch);
    if (s.sizeMin >= 0) packet.SetNumber("sizeMin", s.sizeMin);
    if (s.sizeMax >= 0) packet.SetNumber("sizeMax", s.sizeMax);
    // A negative maximum asks for 20000 records; 0 is passed on as 0.
    packet.SetNumber("maxRecords", maxRecords < 0 ? 20000 : maxRecords);
    char tag[128];
    // Unlike a blob's own attributes, the search attributes are a caller's array with no fixed
    // maximum, so the count is only kept from being negative or paired with a null array.
    const int32_t count = s.attributes != nullptr && s.attributeCount > 0 ? s.attributeCount : 0;
    packet.SetNumber("searchAttributes.[]", count);
    for (int32_t i = 0; i < count; ++i) {
        const BlobSearchAttribute& a = s.attributes[i];
        packet.SetString(FormatTag(tag, "searchAttributes.%d.name", int(i)), a.name != nullptr ? a.name : "");
        packet.SetString(FormatTag(tag, "searchAttributes.%d.value", int(i)),
                         a.value != nullptr ? a.value : "");
        packet.SetNumber(FormatTag(tag, "searchAttributes.%d.type", int(i)), a.type);
    }
}

void BlobService::ListBlobInfo(Packet& packet, float ratingMin, float ratingMax, int32_t downloadMin,
                               int32_t downloadMax, int32_t maxRecords, int32_t chunkSize,
                               const BlobSearch& search) {
    BeginRequest(packet, kBlob, "ListBlobInfo");
    WriteBlobSearch(packet, maxRecords, chunkSize, search);
    // For all four bounds a negative value means no limit, so 0 still counts as a real bound and
    // is written.
    if (ratingMin >= 0.0f) SetFloat(packet, "ratingMin", ratingMin);
    if (ratingMax >= 0.0f) SetFloat(packet, "ratingMax", ratingMax);
    if (downloadMin >= 0) packet.SetNumber("downloadMin", downloadMin);
    if (downloadMax >= 0) packet.SetNumber("downloadMax", downloadMax);
}

void BlobService::TopNBlobDownloads(Packet& packet, float ratingMin, float ratingMax, int32_t topN,
                                    int32_t periodType, int32_t periodsPast, int32_t chunkSize,
                                    const BlobSearch& search) {
    BeginRequest(packet, kBlob, "TopNBlobDownloads");
    // topN also serves as the record maximum, so it travels twice: 10 gives "maxRecords" 10 here
    // and "topN" 10 below. With -1, "maxRecords" becomes 20000 and "topN" is left out.
    WriteBlobSearch(packet, topN, chunkSize, search);
    if (ratingMin >= 0.0f) SetFloat(packet, "ratingMin", ratingMin);
    if (ratingMax >= 0.0f) SetFloat(packet, "ratingMax", ratingMax);
    if (topN > 0) packet.SetNumber("topN", topN);
    // The caller's period type is translated by the ranking service's own mapping, so both top-N
    // requests take the same period values as that service.
    packet.SetNumber("periodType", RankingService::PeriodId(periodType));
    packet.SetNumber("periodsPast", periodsPast);
}

// The counterpart of TopNBlobDownloads: this request is bounded by download counts, the other by
// ratings. Search filters and period keys are written the same way in both.
void BlobService::TopNBlobRatings(Packet& packet, int32_t downloadMin, int32_t downloadMax, int32_t topN,
                                  int32_t periodType, int32_t periodsPast, int32_t chunkSize,
                                  const BlobSearch& search) {
    BeginRequest(packet, kBlob, "TopNBlobRatings");
    WriteBlobSearch(packet, topN, chunkSize, search);
    if (downloadMin >= 0) packet.SetNumber("downloadMin", downloadMin);
    if (downloadMax >= 0) packet.SetNumber("downloadMax", downloadMax);
    // Here 0 is written as well; only a negative topN leaves the key out.
    if (topN >= 0) packet.SetNumber("topN", topN);
    packet.SetNumber("periodType", RankingService::PeriodId(periodType));
    packet.SetNumber("periodsPast", periodsPast);
}

void BlobService::ListNewestBlobInfo(Packet& packet, int32_t type, int32_t maxRecords) {
    BeginRequest(packet, kBlob, "ListNewestBlobInfo");
    packet.SetNumber("type", type);
    // A maximum of 49 is sent, while 50 or more leaves the key out and the number to the service.
    if (maxRecords < 50) packet.SetNumber("maxRecords", maxRecords);
}

// ------------------------------------------------------------------ content service

ContentService::ContentService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kContentList) {}

ContentService* ContentService::Create(ServiceHubImpl* hub) {
    return Make<ContentService>(hub);
}

// Writes the id list that is the whole body of all three content requests, so a change to its keys
// affects each of them. Null texts inside an id go out as empty strings.
void ContentService::WriteContentIds(Packet& packet, const ContentId* ids, int32_t count) {
    char tag[128];
    // Null ids count as an empty list, and "contentIds.[]" is still written, with 0.
    if (ids == nullptr || count < 0) count = 0;
    packet.SetNumber("contentIds.[]", count);
    for (int32_t i = 0; i < count; ++i) {
        const ContentId& id = ids[i];
        packet.SetString(FormatTag(tag, "contentIds.%d.domainId", int(i)),
                         id.domainId != nullptr ? id.domainId : "");
        packet.SetString(FormatTag(tag, "contentIds.%d.subdomainId", int(i)),
                         id.subdomainId != nullptr ? id.subdomainId : "");
        // The partition key is the same for every id and is not taken from the caller's ContentId.
        packet.SetString(FormatTag(tag, "contentIds.%d.partitionKey", int(i)), "online_content");
        packet.SetString(FormatTag(tag, "contentIds.%d.contentId", int(i)),
                         id.contentId != nullptr ? id.contentId : "");
        packet.SetNumber(FormatTag(tag, "contentIds.%d.version", int(i)), id.version);
    }
}

// This request and the two after it differ only in the transaction name; the ids are laid out
// identically.
void ContentService::GetContentDefinitions(Packet& packet, const ContentId* ids, int32_t count) {
    BeginRequest(packet, kFcms, "GetContentDefinitions");
    WriteContentIds(packet, ids, count);
}

void ContentService::GetAvailableContent(Packet& packet, const ContentId* ids, int32_t count) {
    BeginRequest(packet, kFcms, "GetAvailableContent");
    WriteContentIds(packet, ids, count);
}

void ContentService::InitiateContentDownload(Packet& packet, const ContentId* ids, int32_t count) {
    BeginRequest(packet, kFcms, "InitiateContentDownload");
    WriteContentIds(packet, ids, count);
}

// ------------------------------------------------------------------ feedback service

namespace {

// Writes everything in a feedback request except its targets, which the two senders add first
// under different keys.
void WriteFeedback(Packet& packet, const Feedback& f) {
    packet.SetNumber("targetType", f.targetType);
    packet.SetInt64("originatorUserId", f.originatorUserId);
    packet.SetString("message", f.message != nullptr ? f.message : "");
    packet.SetNumber("feedbackType", f.feedbackType);
    char tag[128];
    // A missing chat log is sent as a count of 0 with no lines, so the number below always matches
    // the lines written.
    const int32_t lines = f.chatLog != nullptr && f.chatLogCount > 0 ? f.chatLogCount : 0;
    for (int32_t i = 0; i < lines; ++i) {
        packet.SetInt64(FormatTag(tag, "chatLog.%d.userId", int(i)), f.chatLog[i].userId);
        packet.SetString(FormatTag(tag, "chatLog.%d.chat", int(i)),
                         f.chatLog[i].chat != nullptr ? f.chatLog[i].chat : "");
    }
    packet.SetNumber("chatLog.[]", lines);
    packet.SetString("extraFeedbackDetail", f.extraFeedbackDetail != nullptr ? f.extraFeedbackDetail : "");
}

} // namespace

FeedbackService::FeedbackService(ServiceHubImpl* hub) : Service(hub, HubConnection::Service, kFeedbackList) {}

FeedbackService* FeedbackService::Create(ServiceHubImpl* hub) {
    return Make<FeedbackService>(hub);
}

// Addresses the targets by name. The transaction is the same as for ids, so the request tells the
// two apart by carrying "targetNames" keys instead of "targetIds" keys.
void FeedbackService::SendFeedbackToNames(Packet& packet, const char* const* names, int32_t count,
                                          const Feedback& feedback) {
    BeginRequest(packet, kFdbk, "SendFeedback");
    char tag[128];
    // A null array or a negative count sends an empty target list, and the feedback itself is
    // still written. A null name inside the array keeps its place as an empty string, so the
    // numbering has no gaps.
    if (names == nullptr || count < 0) count = 0;
    for (int32_t i = 0; i < count; ++i)
        packet.SetString(FormatTag(tag, "targetNames.%d", int(i)), names[i] != nullptr ? names[i] : "");
    packet.SetNumber("targetNames.[]", count);
    WriteFeedback(packet, feedback);
}

// The variant for targets known by id; apart from the target keys, the packet is the same as for
// names.
void FeedbackService::SendFeedbackToIds(Packet& packet, const int64_t* ids, int32_t count,
                                        const Feedback& feedback) {
    BeginRequest(packet, kFdbk, "SendFeedback");
    char tag[128];
    if (ids == nullptr || count < 0) count = 0;
    for (int32_t i = 0; i < count; ++i)
        packet.SetInt64(FormatTag(tag, "targetIds.%d", int(i)), ids[i]);
    packet.SetNumber("targetIds.[]", count);
    WriteFeedback(packet, feedback);
}

} // namespace Zorv
