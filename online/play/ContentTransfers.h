#pragma once
// A player's own content kept on the service's blob store in numbered slots
// per kind (photos, shadow car recordings). IUploadable is the upload every
// kind derives from: it lists the player's blobs of its kind and adds a new
// one in the first free slot, or reports that every slot is used so that the
// owner may overwrite the oldest. IDownloadable fetches one blob's content
// into a buffer of known size. Every request text is built in one buffer
// shared by the process and handed to the transport within the same call;
// answers arrive from the service layer's pump on the game thread.
#include "online/service/Date.h"

#include <cstdint>

namespace Zorv {
class BlobService;
class Packet;
class TransactionManager;
struct Owner;
struct User;
} // namespace Zorv

namespace ContentTransfer {

constexpr int32_t kSharedBufferBytes = 242052;
constexpr uint32_t kListTimeoutMs = 10000;
constexpr uint32_t kAddTimeoutMs = 30000;
constexpr uint32_t kContentTimeoutMs = 30000;
constexpr uint32_t kInfoTimeoutMs = 10000;
constexpr uint32_t kDownloadTimeoutMs = 10000;
// A download whose answered size is not the expected one.
constexpr int32_t kSizeMismatch = 7017;
// Every attribute pair an upload sends, at most.
constexpr int32_t kMaxStatPairs = 20;

// The buffer every request text is built in.
char* SharedBuffer();

// The service hub's blob service and its transaction manager (none without
// a hub or the service).
Zorv::BlobService* Blobs();
Zorv::TransactionManager* BlobManager();
// The user the service hub is logged in as (none without one), and that
// user as a blob owner (type 1; id 0 without a user).
const Zorv::User* LoggedInUser();
Zorv::Owner UserOwner();
// An answer's transaction error, else the service's error code.
int32_t ErrorOf(const Zorv::Packet& answer);

} // namespace ContentTransfer

// One attribute of an upload: its name, how its value reads, the value.
struct UploadStatPair {
    const char* name = nullptr;
    int32_t type = 0;
    const char* value = nullptr;
};

class IUploadable {
public:
    IUploadable() = default;
    IUploadable(const IUploadable&) = delete;
    IUploadable& operator=(const IUploadable&) = delete;
    // What is still pending is withdrawn without a report.
    virtual ~IUploadable();

    // Lists the player's blobs of the kind, then adds one in the first free
    // slot; the login is the caller's to test.
    virtual void Upload();
    // Withdraws every pending request; each reports -104 to OnUploadFail.
    virtual void Cancel();

    virtual void OnUploadDone(int64_t blobId) = 0;
    virtual void OnUploadFail(int32_t code) = 0;
    virtual void OnSlotsFull() = 0;
    virtual int32_t GetMaxBlobs() = 0;
    virtual const void* GetData() = 0;
    virtual const char* GetTitle() = 0;
    virtual const char* GetDescription() = 0;
    virtual int32_t GetFormatType() = 0;
    virtual const char* GetLocale() = 0;
    virtual const char* GetKindName() = 0;
    virtual int32_t GetDataSize() = 0;
    virtual int32_t GetBlobType() = 0;
    virtual int32_t GetStatCount() { return 0; }
    virtual const UploadStatPair* GetStatPairs() { return nullptr; }

    // Cancel, only while logged in.
    void CancelIfLoggedIn();
    // After OnSlotsFull: the oldest blob's content and then its
    // description are replaced. Without a slots-full answer since the last
    // upload there is no oldest blob to replace: nothing is sent and
    // OnUploadFail hears -105. One overwrite per slots-full answer.
    void OverwriteOldest();

    // The oldest of the kind's blobs found by the last listing.
    int64_t CandidateId() const { return candidateId_; }
    const char* CandidateName() const { return candidateName_; }

private:
    enum Step : int32_t { kList = 0, kAdd = 1, kContent = 2, kInfo = 3, kSteps = 4 };

    // Sends the request built in the packet for the step, withdrawing what
    // the step still had pending; a request that cannot be built or sent
    // goes to OnUploadFail.
    void Send(Step step, Zorv::Packet& request, uint32_t timeoutMs);
    void Withdraw(Step step);
    void OnAnswer(Zorv::Packet& answer, void* step);
    void OnList(const Zorv::Packet& answer);
    void Add(int32_t number);
    void SendInfo();

    uint32_t tids_[kSteps] = {};
    bool quiet_ = false; // withdrawn in the destructor: nothing is reported
    int64_t candidateId_ = -1;
    bool slotsFull_ = false; // the last listing found every slot used
    Zorv::ZorvDateTime candidateDate_;
    char candidateName_[32] = {};
};

class IDownloadable {
public:
    IDownloadable() = default;
    IDownloadable(const IDownloadable&) = delete;
    IDownloadable& operator=(const IDownloadable&) = delete;
    virtual ~IDownloadable();

    virtual void Download();
    // Withdraws the pending request; it reports -104 to OnDownloadFail.
    virtual void Cancel();
    virtual int64_t GetBlobId() = 0;
    virtual void* GetBuffer() = 0;
    virtual int32_t GetExpectedSize() = 0;
    virtual void OnDownloadDone(int64_t /*blobId*/) { OnContentReady(); }
    virtual void OnContentReady() = 0;
    virtual void OnDownloadFail(int32_t code) = 0;

private:
    void OnAnswer(Zorv::Packet& answer, void*);

    uint32_t tid_ = 0;
    bool quiet_ = false;
};
