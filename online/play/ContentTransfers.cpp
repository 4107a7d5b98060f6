/*
 * Uploads and downloads a player's content as blobs, one asynchronous transaction per step. An
 * upload first lists the player's blobs of its kind: with a number free it adds a new blob,
 * otherwise it picks the oldest and waits for OverwriteOldest, which replaces the content and then
 * the description. A download is a single request whose answer must have exactly the expected
 * size. Transaction ids are kept while an answer is due, with 0 for none, so that requests can be
 * withdrawn. All requests are built in one shared buffer.
 */
#include "online/play/ContentTransfers.h"

#include "core/Format.h"
#include "online/play/ConnectionSys.h"
#include "online/service/BlobServices.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"

#include <cstdint>

namespace ContentTransfer {

// There is one buffer for all uploads and downloads, so two requests cannot be under construction
// at the same time.
char* SharedBuffer() {
    static char buffer[kSharedBufferBytes];
    return buffer;
}

} // namespace ContentTransfer

namespace ContentTransfer {

namespace {
// The four letters packed with the first in the highest byte: 0x626C6F62.
constexpr uint32_t kBlobKind = uint32_t('b') << 24 | uint32_t('l') << 16 | uint32_t('o') << 8 | uint32_t('b');
}

Zorv::BlobService* Blobs() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    // The cast is unchecked and rests on the hub returning the blob service for this kind.
    return hub != nullptr ? static_cast<Zorv::BlobService*>(hub->ServiceForKind(kBlobKind)) : nullptr;
}

// Null when the hub or the blob service is missing; Send and Download report that as
// kTxnWrongState.
Zorv::TransactionManager* BlobManager() {
    Zorv::BlobService* blobs = Blobs();
    return blobs != nullptr ? blobs->GetTransactionManager() : nullptr;
}

const Zorv::User* LoggedInUser() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::CindraUserManager* users = hub != nullptr ? hub->GetCindraUserManager() : nullptr;
    return users != nullptr ? users->GetUser() : nullptr;
}

Zorv::Owner UserOwner() {
    Zorv::Owner owner;
    Zorv::Owner::InitFromUser(owner, LoggedInUser());
    return owner;
}

// The packet's own error field comes before the code GetErrorCode finds; 0 means that neither
// holds an error.
int32_t ErrorOf(const Zorv::Packet& answer) {
    return answer.error != 0 ? answer.error : answer.GetErrorCode();
}

} // namespace ContentTransfer

namespace {

using ContentTransfer::BlobManager;
using ContentTransfer::Blobs;
using ContentTransfer::ErrorOf;
using ContentTransfer::LoggedInUser;
using ContentTransfer::UserOwner;

constexpr const char* kVersion = "1.0";

// A blob named name as the upload describes it: the persona's name as its
// creator, the kind's texts and at most 20 attribute pairs.
void Describe(IUploadable& content, const char* name, Zorv::BlobDescription& out) {
    const Zorv::User* user = LoggedInUser();
    Zorv::BlobAttribute pairs[ContentTransfer::kMaxStatPairs];
    const UploadStatPair* stats = content.GetStatPairs();
    // A null pair list counts as empty whatever GetStatCount says, and the clamps below keep the
    // loop inside pairs.
    int32_t count = stats != nullptr ? content.GetStatCount() : 0;
    if (count < 0) count = 0;
    if (count > ContentTransfer::kMaxStatPairs) count = ContentTransfer::kMaxStatPairs;
    for (int32_t i = 0; i < count; ++i) {
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        FormatStringN(pairs[i].name, sizeof(pairs[i].name), "%s",
                      stats[i].name != nullptr ? stats[i].name : "");
        FormatStringN(pairs[i].value, sizeof(pairs[i].value), "%s",
                      stats[i].value != nullptr ? stats[i].value : "");
        pairs[i].type = stats[i].type;
    }
    out = Zorv::BlobDescription(content.GetFormatType(), 0, user != nullptr ? user->name : "", name,
                                content.GetTitle(), content.GetDescription(), content.GetLocale(), pairs,
                                count, kVersion);
}

} // namespace

// ------------------------------------------------------------------ upload

IUploadable::~IUploadable() {
    // Set first because withdrawing completes a transaction at once and so reaches OnAnswer. By
    // now the derived part is gone, and its OnUploadFail must not be called.
    quiet_ = true;
    for (int32_t step = 0; step < kSteps; ++step)
        Withdraw(Step(step));
}

// Ends the step's pending transaction, if there is one. The cancelled transaction still passes
// through OnAnswer, so OnUploadFail runs unless quiet_ is set.
void IUploadable::Withdraw(Step step) {
    const uint32_t tid = tids_[step];
    if (tid == 0) return;
    // The withdrawn transaction completes at once with -104.
    if (Zorv::TransactionManager* manager = BlobManager()) manager->Cancel(tid);
    tids_[step] = 0;
}

// Sends one step, with the step number as user data so that OnAnswer can tell the answers apart. A
// step has at most one transaction on record: a repeated request withdraws the earlier one.
// Failures before an answer go to OnUploadFail from within this call.
void IUploadable::Send(Step step, Zorv::Packet& request, uint32_t timeoutMs) {
    Withdraw(step);
    Zorv::TransactionManager* manager = BlobManager();
    if (manager == nullptr) {
        OnUploadFail(Zorv::kTxnWrongState);
        return;
    }
    if (request.GetErrorCode() != 0) {
        OnUploadFail(request.GetErrorCode());
        return;
    }
    const int32_t code = manager->Send(request, Zorv::TransactionCallback::Bind<&IUploadable::OnAnswer>(this),
                                       reinterpret_cast<void*>(intptr_t(step)), timeoutMs);
    // An id of 0 would read as "nothing pending" in tids_, so a request without an id counts as
    // failed even when Send returned 0.
    if (code != 0 || request.tid == 0) {
        OnUploadFail(code != 0 ? code : Zorv::kTxnEncodeError);
        return;
    }
    tids_[step] = request.tid;
}

void IUploadable::Upload() {
    slotsFull_ = false;
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    char pattern[40];
    // For a kind named "Photo" the pattern is "Photo_*", which matches the names Add makes, such
    // as "Photo_0".
    FormatStringN(pattern, sizeof(pattern), "%s%c%c", GetKindName(), '_', '*');
    Zorv::BlobSearch search;
    search.hasOwner = true;
    search.owner = UserOwner();
    search.type = GetBlobType();
    search.name = pattern;
    search.nameWildcardMatch = true;
    // No check is needed for a missing service: the manager is then missing too, and Send reports
    // the failure.
    if (Zorv::BlobService* blobs = Blobs())
        blobs->ListBlobInfo(request, -1.0f, -1.0f, -1, -1, -1, -1, search);
    Send(kList, request, ContentTransfer::kListTimeoutMs);
}

void IUploadable::Cancel() {
    for (int32_t step = 0; step < kSteps; ++step)
        Withdraw(Step(step));
}

void IUploadable::CancelIfLoggedIn() {
    if (IsOnlineLoggedIn()) Cancel();
}

void IUploadable::OnAnswer(Zorv::Packet& answer, void* stepValue) {
    const auto step = Step(reinterpret_cast<intptr_t>(stepValue));
    if (step < 0 || step >= kSteps) return;
    // Cleared before any callback, so that the finished transaction is no longer seen as pending
    // if the callback starts or cancels an upload.
    tids_[step] = 0;
    if (quiet_) return;
    if (const int32_t error = ErrorOf(answer)) {
        OnUploadFail(error);
        return;
    }
    switch (step) {
    case kList:
        OnList(answer);
        break;
    case kAdd:
        // An answer without the field reports -1 as the blob's id.
        OnUploadDone(answer.GetInt64("blobId", -1));
        break;
    case kContent:
        // Replacing a blob takes two requests; the upload is done only when the second, the
        // description, has been answered.
        SendInfo();
        break;
    case kInfo:
        OnUploadDone(candidateId_);
        break;
    default:
        break;
    }
}

void IUploadable::OnList(const Zorv::Packet& answer) {
    candidateId_ = -1;
    candidateName_[0] = 0;
    slotsFull_ = false;
    const int32_t slots = GetMaxBlobs();
    for (int32_t i = 0; i < slots; ++i) {
        Zorv::BlobInfo blob;
        // The first index without an entry is the new blob's number: with 3 slots and 2 blobs
        // listed, reading index 2 fails and Add(2) follows.
        if (!blob.Read(answer, i)) {
            Add(i);
            return;
        }
        // The oldest is the candidate; among equal dates the first listed.
        if (i == 0 || blob.updateDate.IsEarlier(candidateDate_)) {
            candidateId_ = blob.blobId;
            candidateDate_ = blob.updateDate;
            FormatStringN(candidateName_, sizeof(candidateName_), "%s", blob.name);
        }
    }
    // Set before the notice so that OnSlotsFull may call OverwriteOldest directly. With no slots
    // at all there is no candidate, the flag stays false and OverwriteOldest fails.
    slotsFull_ = candidateId_ >= 0;
    OnSlotsFull();
}

void IUploadable::Add(int32_t number) {
    char name[32];
    FormatStringN(name, sizeof(name), "%s%c%i", GetKindName(), '_', int(number));
    Zorv::BlobDescription description;
    Describe(*this, name, description);
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    const Zorv::Owner owner = UserOwner();
    if (Zorv::BlobService* blobs = Blobs())
        blobs->AddBlob(request, &owner, GetBlobType(), GetData(), GetDataSize(), &description);
    Send(kAdd, request, ContentTransfer::kAddTimeoutMs);
}

// Valid once after a list that found every slot taken. The flag is cleared at once, so a second
// call fails with kTxnWrongState instead of sending the content again.
void IUploadable::OverwriteOldest() {
    if (!slotsFull_) {
        OnUploadFail(Zorv::kTxnWrongState);
        return;
    }
    slotsFull_ = false;
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    if (Zorv::BlobService* blobs = Blobs())
        blobs->UpdateBlobContent(request, candidateId_, GetData(), GetDataSize(), kVersion);
    Send(kContent, request, ContentTransfer::kContentTimeoutMs);
}

void IUploadable::SendInfo() {
    Zorv::BlobDescription description;
    // Uses the name OnList saved, so the blob keeps its name and number while its title, texts and
    // attributes are replaced.
    Describe(*this, candidateName_, description);
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    if (Zorv::BlobService* blobs = Blobs())
        blobs->UpdateBlobInfo(request, candidateId_, false, nullptr, 0, description);
    Send(kInfo, request, ContentTransfer::kInfoTimeoutMs);
}

// ------------------------------------------------------------------ download

IDownloadable::~IDownloadable() {
    // As for uploads, silences the answer that Cancel brings on, since the derived class is
    // already destroyed.
    quiet_ = true;
    Cancel();
}

void IDownloadable::Cancel() {
    const uint32_t tid = tid_;
    if (tid == 0) return;
    if (Zorv::TransactionManager* manager = BlobManager()) manager->Cancel(tid);
    tid_ = 0;
}

void IDownloadable::Download() {
    // A download still running is withdrawn first, and its OnDownloadFail arrives before the new
    // request is built.
    Cancel();
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    Zorv::BlobService* blobs = Blobs();
    Zorv::TransactionManager* manager = BlobManager();
    if (blobs == nullptr || manager == nullptr) {
        OnDownloadFail(Zorv::kTxnWrongState);
        return;
    }
    blobs->GetBlobContent(request, GetBlobId());
    if (request.GetErrorCode() != 0) {
        OnDownloadFail(request.GetErrorCode());
        return;
    }
    const int32_t code =
        manager->Send(request, Zorv::TransactionCallback::Bind<&IDownloadable::OnAnswer>(this), nullptr,
                      ContentTransfer::kDownloadTimeoutMs);
    // As in the upload, an id of 0 cannot be tracked or cancelled and is treated as a failure.
    if (code != 0 || request.tid == 0) {
        OnDownloadFail(code != 0 ? code : Zorv::kTxnEncodeError);
        return;
    }
    tid_ = request.tid;
}

void IDownloadable::OnAnswer(Zorv::Packet& answer, void*) {
    // Cleared first so that the callbacks below can start another download without cancelling this
    // finished one.
    tid_ = 0;
    if (quiet_) return;
    if (const int32_t error = ErrorOf(answer)) {
        OnDownloadFail(error);
        return;
    }
    Zorv::BlobContent content;
    content.Decode(answer);
    // Nothing is copied unless the content is exactly what the buffer holds.
    if (content.size != GetExpectedSize()) {
        OnDownloadFail(ContentTransfer::kSizeMismatch);
        return;
    }
    if (!content.GetContent(GetBuffer(), GetExpectedSize())) {
        // Code 0 here means the size was right but the content could not be copied into the
        // buffer.
        OnDownloadFail(0);
        return;
    }
    OnDownloadDone(content.blobId);
}
