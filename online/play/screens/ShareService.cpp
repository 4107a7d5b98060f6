/*
 * Sends, lists, fetches and removes shared content through the online blob service, and keeps a
 * short text log of shares in a blob of the user's own. ShareServiceClient runs one request at a
 * time: Send stores the transaction id, OnAnswer clears it and tells the listener how it ended,
 * using current_ or removeIndex_ to know what was asked. SharingInventory is called in the order
 * Begin, AddNumber, Commit, after which its answers drive it through fetch, content and store.
 * Both carry the kind of request as the callback's user value.
 */
#include "online/play/screens/ShareService.h"

#include "core/Format.h"
#include "online/play/ConnectionSys.h"
#include "online/play/ContentTransfers.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineStartup.h"
#include "online/play/screens/OnlineAlert.h"
#include "online/service/BlobServices.h"
#include "online/service/CindraUserManager.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "save/records/ShareableRecords.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kVersion = "1.0";

// A request packet of at least `bytes`, the shared buffer when it fits.
struct RequestBuffer {
    explicit RequestBuffer(int32_t bytes) {
        if (bytes <= ContentTransfer::kSharedBufferBytes) {
            data = ContentTransfer::SharedBuffer();
            size = ContentTransfer::kSharedBufferBytes;
        } else {
            // data points into own here, so this object has to outlive the packet built on it, and
            // a copy would still point at the first one's bytes.
            own.resize(size_t(bytes));
            data = own.data();
            size = bytes;
        }
    }
    char* data = nullptr;
    int32_t size = 0;
    std::vector<char> own;
};

// The base64 length of n bytes as the upload sizes it.
int32_t Base64Length(int32_t n) {
    // Takes one group more than needed when n divides by 3: n = 4 gives (3 + 3) / 3 * 4 = 8, and n
    // = 3 gives 8 as well.
    return ((n / 3) * 3 + 3) / 3 * 4;
}

// The first word is the low half: the words 2 and 1 make 0x0000000100000002. CopyInto splits an id
// in the same order.
uint64_t OwnerOf(const Shareable::IShareable& s) {
    const uint32_t* w = s.GetIdWords();
    return uint64_t(w[1]) << 32 | w[0];
}

// The share's entry copied into the shareable's own.
void CopyInto(const ShareEntry& e, Shareable::IShareable& s) {
    s.SetTitle(e.name);
    s.SetDescription(e.text);
    s.SetNameText(e.creator);
    s.SetIdWords(uint32_t(e.ownerId), uint32_t(e.ownerId >> 32), uint32_t(e.ownerType), uint32_t(e.word));
    s.SetContentId(uint64_t(e.blobId));
    s.SetShareKind(e.type);
    s.SetShareCategory(e.formatType);
}

} // namespace

// Turns the service's error numbers into the small codes listeners get. Any number without a case
// becomes kOther, so a listener always has a code it can show.
int32_t ShareError::FromService(int32_t code) {
    switch (code) {
    case 7002:
        return 6;
    case 7003:
        return 2;
    case 7005:
        return 7;
    case 7007:
        return 4;
    case 7010:
        return 3;
    case 7018:
        return 5;
    case 7019:
        return 1;
    default:
        return kOther;
    }
}

// ------------------------------------------------------------------ client

ShareServiceClient::ShareServiceClient(Shareable::ISharingListener* listener) : listener_(listener) {
    // Only the starting value; RequestList takes the owner again, as the login may have changed
    // since.
    owner_ = ContentTransfer::UserOwner();
}

// A pending transaction holds a callback bound to this object, so it has to be withdrawn before
// the object goes.
ShareServiceClient::~ShareServiceClient() {
    Withdraw();
    entries_.clear();
}

void ShareServiceClient::Withdraw() {
    // The id is taken and the fields cleared before the cancel, because the callback runs within
    // it and should find the client idle.
    const uint32_t tid = tid_;
    tid_ = 0;
    current_ = nullptr;
    if (tid == 0) return;
    // The withdrawn transaction completes at once with -104, which reports
    // nothing.
    if (Zorv::TransactionManager* manager = ContentTransfer::BlobManager()) manager->Cancel(tid);
}

void ShareServiceClient::SetListener(Shareable::ISharingListener* listener) {
    // Refused while a request is pending, so the answer goes to the listener that was there when
    // it was sent. Null leaves the present listener in place.
    if (tid_ == 0 && listener != nullptr) listener_ = listener;
}

const ShareEntry* ShareServiceClient::GetEntry(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &entries_[size_t(index)];
}

// True only once the manager has accepted the request and given it an id; on any failure tid_ is
// untouched and the client stays idle. Callers set current_ or removeIndex_ after this returns, so
// they count on the answer not arriving inside the call.
bool ShareServiceClient::Send(Zorv::Packet& request, Kind kind) {
    Zorv::TransactionManager* manager = ContentTransfer::BlobManager();
    if (manager == nullptr || request.GetErrorCode() != 0) return false;
    const int32_t code =
        manager->Send(request, Zorv::TransactionCallback::Bind<&ShareServiceClient::OnAnswer>(this),
                      reinterpret_cast<void*>(intptr_t(kind)), kTimeoutMs);
    if (code != 0 || request.tid == 0) return false;
    tid_ = request.tid;
    return true;
}

void ShareServiceClient::Cancel() {
    if (IsOnlineLoggedIn()) {
        Withdraw();
        return;
    }
    // Logged out the transactions are gone with the connection; only the
    // client's own record is dropped.
    tid_ = 0;
    current_ = nullptr;
}

void ShareServiceClient::RequestList(int32_t blobType) {
    // Unlike the other requests, a list asked for while one is pending is dropped without telling
    // the listener, who still gets the pending one's answer.
    if (listener_ == nullptr || tid_ != 0) return;
    Zorv::BlobService* blobs = ContentTransfer::Blobs();
    const Zorv::User* user = ContentTransfer::LoggedInUser();
    if (!IsOnlineLoggedIn() || blobs == nullptr || user == nullptr) {
        listener_->OnListFail(ShareError::kOther);
        return;
    }
    owner_ = ContentTransfer::UserOwner();
    Zorv::BlobSearch search;
    search.hasOwner = true;
    // Upload stores a blob under its receiver's id, so searching by the logged-in user as owner
    // finds what was sent to that user.
    search.owner = owner_;
    search.type = blobType;
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    blobs->ListBlobInfo(request, -1.0f, -1.0f, -1, -1, -1, -1, search);
    if (!Send(request, kList)) listener_->OnListFail(ShareError::kOther);
}

void ShareServiceClient::Upload(Shareable::IShareable* shareable) {
    if (listener_ == nullptr) return;
    // One request at a time: a second would take the first's answer and
    // leave it naming the first shareable.
    if (Pending()) {
        listener_->OnUploadFail(ShareError::kOther);
        return;
    }
    Zorv::BlobService* blobs = ContentTransfer::Blobs();
    if (!IsOnlineLoggedIn() || shareable == nullptr || blobs == nullptr) {
        listener_->OnUploadFail(ShareError::kOther);
        return;
    }
    // The shareable's id words name the receiver, not the sender; the blob is added with that id
    // as its owner.
    const uint64_t receiver = OwnerOf(*shareable);
    char name[32];
    // The title followed by the low half of the receiver's id as eight hex digits: Loop for
    // receiver 0x1A2B becomes Loop00001A2B.
    FormatStringN(name, sizeof(name), "%s%08X", shareable->GetTitle(), unsigned(uint32_t(receiver)));
    const char* locale = GetOnlineLocaleCode();
    const Zorv::BlobDescription description(shareable->GetShareCategory(), -1, "", name,
                                            shareable->GetTitle(), shareable->GetDescription(), locale,
                                            nullptr, 0, kVersion);

    const char* text = nullptr;
    uint32_t length = 0;
    // The length is checked before it is cast to a signed number and used to size the request
    // buffer.
    if (!shareable->WriteText(&text, &length) || text == nullptr || length == 0 ||
        length > uint32_t(kMaxShareBytes)) {
        listener_->OnUploadFail(ShareError::kNoText);
        return;
    }
    Zorv::Owner owner;
    owner.ownerType = 1;
    owner.id = receiver;
    // The text travels as base64, and 10000 bytes are added for the rest of the request: 3000
    // bytes of text ask for 4004 + 10000 = 14004.
    RequestBuffer buffer(Base64Length(int32_t(length)) + 10000);
    Zorv::Packet request(buffer.data, uint32_t(buffer.size));
    blobs->AddBlob(request, &owner, shareable->GetShareKind(), text, int32_t(length), &description);
    if (!Send(request, kUpload)) {
        listener_->OnUploadFail(ShareError::kOther);
        return;
    }
    // Kept as a bare pointer until the answer comes, so the caller must keep the shareable alive
    // until then or cancel the request.
    current_ = shareable;
}

void ShareServiceClient::Download(Shareable::IShareable* shareable, int32_t index) {
    if (listener_ == nullptr) return;
    if (Pending()) {
        listener_->OnDownloadFail(ShareError::kOther);
        return;
    }
    Zorv::BlobService* blobs = ContentTransfer::Blobs();
    if (!IsOnlineLoggedIn() || shareable == nullptr || blobs == nullptr) {
        listener_->OnDownloadFail(ShareError::kOther);
        return;
    }
    const ShareEntry* entry = GetEntry(index);
    if (entry == nullptr) {
        listener_->OnDownloadFail(ShareError::kNotPossible);
        return;
    }
    // Written before the request because the content id and kind tested below are read back from
    // the shareable. A failure after this point leaves it with the entry's details but without its
    // content.
    CopyInto(*entry, *shareable);
    // The client lists copies of the blobs, never a shareable itself, so a
    // shareable cannot already be one of its entries.
    if (shareable->GetContentId() == 0 || shareable->GetShareKind() == -1) {
        listener_->OnDownloadFail(ShareError::kOther);
        return;
    }
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    blobs->GetBlobContent(request, int64_t(shareable->GetContentId()));
    if (!Send(request, kDownload)) {
        listener_->OnDownloadFail(ShareError::kOther);
        return;
    }
    current_ = shareable;
}

void ShareServiceClient::Remove(int32_t index) {
    if (listener_ == nullptr) return;
    if (Pending()) {
        listener_->OnRemoveFail(ShareError::kOther);
        return;
    }
    Zorv::BlobService* blobs = ContentTransfer::Blobs();
    const bool loggedIn = IsOnlineLoggedIn();
    const ShareEntry* entry = GetEntry(index);
    if (!loggedIn || entry == nullptr || blobs == nullptr) {
        // Logged out is reported as kOther. While logged in, a bad index or a missing blob service
        // gives kNotPossible.
        listener_->OnRemoveFail(loggedIn ? ShareError::kNotPossible : ShareError::kOther);
        return;
    }
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    blobs->RemoveBlob(request, entry->blobId);
    if (!Send(request, kRemove)) {
        listener_->OnRemoveFail(ShareError::kOther);
        return;
    }
    // The entry is only erased when the service confirms. Until then no new request is accepted,
    // so a list answer cannot shift the index.
    removeIndex_ = index;
}

void ShareServiceClient::OnAnswer(Zorv::Packet& answer, void* kindValue) {
    const auto kind = Kind(reinterpret_cast<intptr_t>(kindValue));
    if (answer.error == Zorv::kTxnCancelled) return;
    // Cleared before the listener is told, so the listener can start its next request from inside
    // the callback.
    tid_ = 0;
    int32_t error = ContentTransfer::ErrorOf(answer);
    // A blob that is already gone counts as removed, so its entry leaves the list too.
    if (kind == kRemove && error == kNoSuchBlob) error = 0;
    Shareable::ISharingListener* listener = listener_;
    if (error != 0) {
        const int32_t code = ShareError::FromService(error);
        // A removal does not use current_, so only the other kinds clear it.
        if (kind != kRemove) current_ = nullptr;
        removeIndex_ = -1;
        if (listener == nullptr) return;
        switch (kind) {
        case kList:
            listener->OnListFail(code);
            break;
        case kUpload:
            listener->OnUploadFail(code);
            break;
        case kDownload:
            listener->OnDownloadFail(code);
            break;
        case kRemove:
            listener->OnRemoveFail(code);
            break;
        }
        return;
    }
    switch (kind) {
    case kList:
        OnList(answer);
        break;
    case kUpload:
        OnUploaded();
        break;
    case kDownload:
        OnDownloaded(answer);
        break;
    case kRemove:
        // The index is tested against the list once more before erasing, as the answer comes later
        // than the request.
        if (removeIndex_ >= 0 && removeIndex_ < Count()) entries_.erase(entries_.begin() + removeIndex_);
        removeIndex_ = -1;
        if (listener != nullptr) listener->OnRemoveDone();
        break;
    }
}

void ShareServiceClient::OnList(const Zorv::Packet& answer) {
    for (int32_t i = 0;; ++i) {
        Zorv::BlobInfo blob;
        // The answer gives no count here: blobs are read by index until one cannot be read.
        if (!blob.Read(answer, i)) break;
        ShareEntry e;
        // Upload sends the title as the short description and the description as the long one, so
        // they are read back the same way.
        FormatStringN(e.name, sizeof(e.name), "%s", blob.shortDescription);
        FormatStringN(e.text, sizeof(e.text), "%s", blob.longDescription);
        FormatStringN(e.creator, sizeof(e.creator), "%s", blob.creator);
        e.ownerId = uint64_t(blob.ownerId);
        e.ownerType = blob.ownerType;
        e.blobId = blob.blobId;
        e.updateDate = blob.updateDate;
        e.type = blob.type;
        e.formatType = blob.formatType;
        // Before the first entry of an earlier date: after every entry of
        // an equal or later one.
        auto at = entries_.begin();
        // Keeps the newest first and equal dates in order of arrival: with dates 5 and 3 in the
        // list, a new 5 goes between them.
        while (at != entries_.end() && !at->updateDate.IsEarlier(e.updateDate))
            ++at;
        entries_.insert(at, e);
    }
    if (listener_ != nullptr) listener_->OnListDone();
}

void ShareServiceClient::OnUploaded() {
    // Taken and cleared before anything is called, so an upload started by the listener does not
    // lose its own pointer.
    Shareable::IShareable* sent = current_;
    current_ = nullptr;
    if (sent != nullptr) {
        Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
        Zorv::CindraUserManager* users = hub != nullptr ? hub->GetCindraUserManager() : nullptr;
        // The receiver is alerted only when the user manager knows the id. Otherwise the alert is
        // left out and the upload still counts as done.
        const Zorv::ManagedUser* buddy = users != nullptr ? users->FindUserById(OwnerOf(*sent)) : nullptr;
        if (buddy != nullptr)
            OnlineAlert::SendHubAlert(buddy->Name(), sent->GetShareKind() == kBlueprintKind ? 0 : 1, nullptr);
    }
    if (listener_ != nullptr) listener_->OnUploadDone();
}

void ShareServiceClient::OnDownloaded(const Zorv::Packet& answer) {
    Shareable::IShareable* into = current_;
    current_ = nullptr;
    if (listener_ == nullptr) return;
    Zorv::BlobContent content;
    content.Decode(answer);
    // The size comes from the answer: it is checked before anything is kept.
    if (into == nullptr || content.size <= 0 || content.size > kMaxShareBytes) {
        listener_->OnDownloadFail(ShareError::kOther);
        return;
    }
    // One zero byte more than the content, so the text is terminated; ReadText is given the length
    // without it.
    std::vector<char> text(size_t(content.size) + 1, 0);
    if (!content.GetContent(text.data(), content.size)) {
        listener_->OnDownloadFail(ShareError::kOther);
        return;
    }
    if (into->ReadText(text.data(), uint32_t(content.size)))
        listener_->OnDownloadDone();
    else
        listener_->OnDownloadFail(ShareError::kUnreadableText);
}

// ------------------------------------------------------------------ inventory

SharingInventory& SharingInventory::Get() {
    static SharingInventory inventory;
    return inventory;
}

// Drops the record being built and makes the object ready for the next Begin. Fresh vectors are
// assigned so the buffers are given back, which clear() would not do. A blobId_ of -1 means no
// stored blob is known, which makes MergeAndStore create one.
void SharingInventory::Reset() {
    text_ = std::vector<char>();
    line_ = std::vector<char>();
    busy_ = false;
    blobId_ = -1;
}

// Reads 20 hex digits as five 16-bit groups of four, in either letter case. The length test keeps
// the reads inside the text, since Merge passes lines that may be shorter.
bool SharingInventory::ParseId(const char* text, size_t length, uint16_t id[5]) {
    if (text == nullptr || length < 20) return false;
    for (int i = 0; i < 5; ++i) {
        uint32_t value = 0;
        for (int d = 0; d < 4; ++d) {
            const char c = text[i * 4 + d];
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = uint32_t(c - 'A' + 10);
            else
                return false;
            // Each digit moves the earlier ones up by four bits: 00FF goes through 0, 0 and 15 to
            // 255.
            value = value << 4 | digit;
        }
        id[i] = uint16_t(value);
    }
    return true;
}

// Starts a record as one comma-separated line: an id, the text Loop and the number 3 give the id
// followed by ,Loop,3. While logged out, whatever was being built is dropped.
void SharingInventory::Begin(const char* shareId, const char* text, int32_t number) {
    if (!IsOnlineLoggedIn()) {
        Reset();
        return;
    }
    // One record at a time: until the earlier one is stored or dropped, a new Begin does nothing
    // and leaves its line as it is.
    if (busy_) return;
    busy_ = true;
    text_.assign(size_t(kTextBytes), 0);
    line_.assign(size_t(kLineBytes), 0);
    std::memset(id_, 0, sizeof(id_));
    const char* id = shareId != nullptr ? shareId : "";
    ParseId(id, std::strlen(id), id_);
    FormatStringN(line_.data(), kLineBytes, "%s%c%s%c%d", id, ',', text != nullptr ? text : "", ',',
                  int(number));
}

void SharingInventory::AddNumber(int32_t value) {
    if (!busy_) return;
    // A copy, because the line is both the source and the target of the formatting below.
    const std::string before(line_.data());
    // Added in hex without a prefix, unlike the decimal number Begin writes: 255 adds ,FF to the
    // line.
    FormatStringN(line_.data(), kLineBytes, "%s%c%X", before.c_str(), ',', unsigned(value));
}

// Ends the line and starts the chain that brings it online. The stored inventory is fetched first,
// because the new line has to be merged into it and not replace it.
void SharingInventory::Commit() {
    if (!busy_) return;
    const size_t used = std::strlen(line_.data());
    // The newline is what Merge splits lines at, so it must be there even when the line is full:
    // then used is kLineBytes - 1 and the last character gives way to it, while the end byte
    // stays.
    if (used + 1 < size_t(kLineBytes)) {
        line_[used] = '\n';
        line_[used + 1] = 0;
    } else {
        line_[size_t(kLineBytes) - 2] = '\n';
    }
    Zorv::BlobService* blobs = ContentTransfer::Blobs();
    if (!IsOnlineLoggedIn() || blobs == nullptr) {
        Reset();
        return;
    }
    Zorv::BlobSearch search;
    search.hasOwner = true;
    search.owner = ContentTransfer::UserOwner();
    search.type = kBlobType;
    Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
    blobs->ListBlobInfo(request, -1.0f, -1.0f, -1, -1, -1, -1, search);
    Send(request, kFetch);
}

// Sends one step of the chain. Every way it can fail ends in Reset, so a record that cannot go on
// does not leave busy_ set and block later ones.
void SharingInventory::Send(Zorv::Packet& request, Step step) {
    Zorv::TransactionManager* manager = ContentTransfer::BlobManager();
    const uint32_t timeout =
        step == kFetch ? ShareServiceClient::kTimeoutMs : ContentTransfer::kContentTimeoutMs;
    if (manager == nullptr || request.GetErrorCode() != 0 ||
        manager->Send(request, Zorv::TransactionCallback::Bind<&SharingInventory::OnAnswer>(this),
                      reinterpret_cast<void*>(intptr_t(step)), timeout) != 0 ||
        request.tid == 0) {
        Reset();
        return;
    }
    tid_ = request.tid;
}

void SharingInventory::OnAnswer(Zorv::Packet& answer, void* stepValue) {
    const auto step = Step(reinterpret_cast<intptr_t>(stepValue));
    // The store's answer leaves tid_ alone: a new record may have begun meanwhile, and the id
    // would then belong to its request.
    if (step != kStore) tid_ = 0;
    const bool failed = ContentTransfer::ErrorOf(answer) != 0;
    if (step == kStore) {
        // The store is not waited for; a late failure drops nothing that is
        // still being built.
        if (failed && !busy_) Reset();
        return;
    }
    // The record was dropped after this request went out, and its buffers are gone with it.
    if (!busy_) return;
    if (failed) {
        Reset();
        return;
    }
    if (step == kFetch) {
        Zorv::BlobInfo blob;
        // No inventory stored yet: blobId_ stays -1, so the merged text, here just the new line,
        // goes into a new blob.
        if (!blob.Read(answer, 0)) {
            MergeAndStore(false);
            return;
        }
        // Remembered past the next step, as the store updates this same blob.
        blobId_ = blob.blobId;
        Zorv::BlobService* blobs = ContentTransfer::Blobs();
        if (blobs == nullptr) {
            Reset();
            return;
        }
        Zorv::Packet request(ContentTransfer::SharedBuffer(), ContentTransfer::kSharedBufferBytes);
        blobs->GetBlobContent(request, blobId_);
        Send(request, kContent);
        return;
    }
    // The content: at most the text buffer's bytes, terminated within it
    // whatever size the answer claims.
    Zorv::BlobContent content;
    content.Decode(answer);
    if (content.size < 0 || !content.GetContent(text_.data(), kTextBytes - 1)) {
        Reset();
        return;
    }
    text_[size_t(kTextBytes) - 1] = 0;
    MergeAndStore(true);
}

// Puts the new line first and keeps old ones after it, without an older line of the same id. If
// kKeptLines were 2 and the old text had lines A, B and C, a new D would give D, A, B, and a new B
// would give B, A, C. A new C would give C, A, B, as the search stops before the old C and the
// text is cut there.
void SharingInventory::Merge(const char* line, const uint16_t id[5], const char* old, bool haveOld,
                             std::vector<char>& out) {
    std::string merged(line);
    if (haveOld && old != nullptr) {
        const std::string text(old);
        size_t at = 0, cutFrom = std::string::npos, cutTo = 0;
        int lines = 0;
        while (at < text.size() && lines < kKeptLines) {
            // A last line without a newline runs to the end of the text.
            size_t end = text.find('\n', at);
            const size_t next = end == std::string::npos ? text.size() : end + 1;
            uint16_t lineId[5];
            // A line whose id cannot be read never matches; it is kept and counted like the
            // others.
            if (ParseId(text.data() + at, next - at, lineId) &&
                std::memcmp(lineId, id, sizeof(lineId)) == 0) {
                cutFrom = at;
                cutTo = next;
                break;
            }
            at = next;
            ++lines;
        }
        if (cutFrom != std::string::npos)
            merged += text.substr(0, cutFrom) + text.substr(cutTo);
        else
            merged += text.substr(0, at);
    }
    // Cut from the end, so the oldest lines go first and the new one stays. One byte is left for
    // the zero added below.
    if (merged.size() > size_t(kTextBytes) - 1) merged.resize(size_t(kTextBytes) - 1);
    out.assign(merged.begin(), merged.end());
    out.push_back(0);
}

// Last step of the chain: builds the merged text and sends it off, then frees the record at once,
// so a new Begin is accepted while the store is still under way. The line and the old text must be
// read before that Reset.
void SharingInventory::MergeAndStore(bool haveOld) {
    Zorv::BlobService* blobs = ContentTransfer::Blobs();
    if (!IsOnlineLoggedIn() || blobs == nullptr) {
        Reset();
        return;
    }
    std::vector<char> merged;
    Merge(line_.data(), id_, text_.data(), haveOld && blobId_ >= 0, merged);
    const int32_t length = int32_t(std::strlen(merged.data()));
    // The base64 length rounded up to whole groups of four, plus 5000 for the rest of the request:
    // length 10 gives (10 - 2 + 4) / 3 * 4 = 16, so 5016 bytes.
    const int32_t bytes = ((length - (length + 1) % 3 + 4) / 3 * 4) + 5000;
    RequestBuffer buffer(bytes);
    Zorv::Packet request(buffer.data, uint32_t(buffer.size));
    // Without a known blob a new one is added under the user's own id; otherwise only the content
    // of the existing one is replaced, so the user keeps a single inventory.
    if (blobId_ < 0) {
        const char* locale = GetOnlineLocaleCode();
        const Zorv::Owner owner = ContentTransfer::UserOwner();
        const Zorv::BlobDescription description(12, 0, "", "SharingInventory", "short", "long", locale,
                                                nullptr, 0, kVersion);
        blobs->AddBlob(request, &owner, kBlobType, merged.data(), length, &description);
    } else {
        blobs->UpdateBlobContent(request, blobId_, merged.data(), length, kVersion);
    }
    Send(request, kStore);
    // Nothing waits for the store.
    Reset();
}

namespace {

class InventoryObject final : public OnlineObject {
public:
    // A record left half built by an earlier login would keep busy_ set and make each later Begin
    // do nothing, so every login starts empty.
    void Create() override { SharingInventory::Get().Reset(); }
};

} // namespace

void InstallSharingInventory() {
    // Static because the registration keeps its address for later logins.
    static InventoryObject object;
    RegisterOnlineObject(OnlineObjectSlot::SharingInventory, &object);
}
