#pragma once
// The blob service (user content stored on the online service: add, remove,
// update, read and list blobs), the content service (downloadable content:
// definitions, availability, download) and the feedback service (a player's
// feedback or complaint with an optional chat log).
#include "online/service/AchievementService.h"
#include "online/service/Date.h"
#include "online/service/PresenceRanking.h"
#include "online/service/Service.h"

#include <cstdint>

namespace Zorv {

class Packet;

struct BlobAttribute {
    char name[64] = {};
    char value[128] = {};
    int32_t type = 0; // how the value text reads (the uploader's value kind)
};

// What AddBlob and UpdateBlobInfo describe a blob with.
struct BlobDescription {
    static constexpr int32_t kMaxAttributes = 20;

    // Not written by UpdateBlobInfo when negative.
    int32_t formatType = 0;
    int64_t iconId = 0;
    char creator[32] = {};
    char name[32] = {};
    char version[32] = {};
    char shortDescription[80] = {};
    char longDescription[255] = {};
    char locale[32] = {};
    BlobAttribute attributes[kMaxAttributes] = {};
    int32_t attributeCount = 0;

    BlobDescription() = default;
    // Each text copied within its bound; at most 20 pairs kept.
    BlobDescription(int32_t formatType, int64_t iconId, const char* creator, const char* name,
                    const char* shortDescription, const char* longDescription, const char* locale,
                    const BlobAttribute* pairs, int32_t pairCount, const char* version);
    void SetCreator(const char* text);
    void SetVersion(const char* text);
    void SetShortDescription(const char* text);
    void SetLongDescription(const char* text);
    void SetLocale(const char* text);
};

struct BlobSearchAttribute {
    const char* name = nullptr;
    const char* value = nullptr;
    int32_t type = 0;
};

// The criteria of a listing; what is not given is left out of the request.
struct BlobSearch {
    bool hasOwner = false;
    Owner owner;
    int32_t type = -1; // negative: any
    const ZorvDateTime* createDateStart = nullptr;
    const ZorvDateTime* createDateEnd = nullptr;
    const ZorvDateTime* updateDateStart = nullptr;
    const ZorvDateTime* updateDateEnd = nullptr;
    const char* name = nullptr;
    bool nameCaseSensitive = false;
    bool nameWildcardMatch = false;
    int32_t sizeMin = -1;
    int32_t sizeMax = -1;
    const BlobSearchAttribute* attributes = nullptr;
    int32_t attributeCount = 0;
};

// One entry of a listing, or the answer to GetBlobInfo.
struct BlobInfo {
    int64_t blobId = -1;
    int64_t ownerId = -1;
    int32_t ownerType = -1;
    int32_t type = -1;
    int32_t formatType = -1;
    int64_t iconId = -1;
    ZorvDateTime createDate;
    ZorvDateTime updateDate;
    char creator[32] = {};
    char name[32] = {};
    int32_t downloadCount = -1;
    float rating = -1.0f;
    int32_t reviewCount = -1;
    char version[32] = {};
    char shortDescription[80] = {};
    char longDescription[255] = {};
    char locale[32] = {};
    const Packet* packet = nullptr;
    int32_t index = 0;

    // Fills the record from the entry "blobs.<index>."; false when the
    // entry has no blob id.
    bool Read(const Packet& answer, int32_t entry);
};

// The GetBlobContent answer; the content is decoded on demand.
struct BlobContent {
    const Packet* packet = nullptr;
    int64_t blobId = -1;
    // "size" (the base64 text's length) × 3 / 4.
    int32_t encodedSize = -1;
    // "unencodedSize", else the encoded size.
    int32_t size = -1;

    void Decode(const Packet& answer);
    // "content" base64-decoded into the buffer; false without content.
    bool GetContent(void* buffer, int32_t bufferSize) const;
};

class BlobService : public Service {
public:
    static BlobService* Create(ServiceHubImpl* hub);

    // Without a description only the owner and "type" are written.
    void AddBlob(Packet& packet, const Owner* owner, int32_t type, const void* content, int32_t size,
                 const BlobDescription* description);
    void RemoveBlob(Packet& packet, int64_t blobId);
    void UpdateBlobInfo(Packet& packet, int64_t blobId, bool resetDownloadCount,
                        const char* const* removeNames, int32_t removeCount,
                        const BlobDescription& description);
    void UpdateBlobContent(Packet& packet, int64_t blobId, const void* content, int32_t size,
                           const char* version);
    // A user id of -1 is left out.
    void UpdateBlobRating(Packet& packet, int64_t blobId, float rating, int64_t userId);
    void GetBlobInfo(Packet& packet, int64_t blobId);
    void GetBlobContent(Packet& packet, int64_t blobId);
    // Negative bounds are left out.
    void ListBlobInfo(Packet& packet, float ratingMin, float ratingMax, int32_t downloadMin,
                      int32_t downloadMax, int32_t maxRecords, int32_t chunkSize, const BlobSearch& search);
    void TopNBlobDownloads(Packet& packet, float ratingMin, float ratingMax, int32_t topN, int32_t periodType,
                           int32_t periodsPast, int32_t chunkSize, const BlobSearch& search);
    void TopNBlobRatings(Packet& packet, int32_t downloadMin, int32_t downloadMax, int32_t topN,
                         int32_t periodType, int32_t periodsPast, int32_t chunkSize,
                         const BlobSearch& search);
    // "maxRecords" only below 50.
    void ListNewestBlobInfo(Packet& packet, int32_t type, int32_t maxRecords);

    // The search keys; a negative maximum asks for 20,000 records.
    static void WriteBlobSearch(Packet& packet, int32_t maxRecords, int32_t chunkSize,
                                const BlobSearch& search);

protected:
    explicit BlobService(ServiceHubImpl* hub);
    friend class Service;
};

struct ContentId {
    const char* domainId = nullptr;
    const char* subdomainId = nullptr;
    const char* contentId = nullptr;
    int32_t version = 0;
};

class ContentService : public Service {
public:
    static ContentService* Create(ServiceHubImpl* hub);

    void GetContentDefinitions(Packet& packet, const ContentId* ids, int32_t count);
    void GetAvailableContent(Packet& packet, const ContentId* ids, int32_t count);
    void InitiateContentDownload(Packet& packet, const ContentId* ids, int32_t count);
    static void WriteContentIds(Packet& packet, const ContentId* ids, int32_t count);

protected:
    explicit ContentService(ServiceHubImpl* hub);
    friend class Service;
};

struct ChatLogLine {
    int64_t userId = 0;
    const char* chat = nullptr;
};

// What a feedback carries besides its targets.
struct Feedback {
    int32_t targetType = 0;
    int64_t originatorUserId = 0;
    const char* message = nullptr;
    int32_t feedbackType = 0;
    const ChatLogLine* chatLog = nullptr;
    int32_t chatLogCount = 0;
    const char* extraFeedbackDetail = nullptr;
};

class FeedbackService : public Service {
public:
    static FeedbackService* Create(ServiceHubImpl* hub);

    void SendFeedbackToNames(Packet& packet, const char* const* names, int32_t count,
                             const Feedback& feedback);
    void SendFeedbackToIds(Packet& packet, const int64_t* ids, int32_t count, const Feedback& feedback);

protected:
    explicit FeedbackService(ServiceHubImpl* hub);
    friend class Service;
};

} // namespace Zorv
