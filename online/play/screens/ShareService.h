#pragma once
// Sharing race days and blueprints with buddies. A shared item is a blob of
// the service's blob store owned by the receiving buddy: ShareServiceClient
// lists the blobs addressed to the player, downloads one into a shareable
// record, removes it, and sends a shareable to a buddy. SharingInventory
// keeps one blob per player listing the items it shared or received.
// Requests are asynchronous; answers arrive from the service layer's pump
// on the game thread. Game thread only.
#include "online/service/Date.h"
#include "online/service/User.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zorv {
class Packet;
}

namespace Shareable {

class IShareable;

// What a listener hears; the defaults do nothing.
class ISharingListener {
public:
    virtual ~ISharingListener() = default;
    virtual void OnUploadDone() {}
    virtual void OnUploadFail(int32_t /*code*/) {}
    virtual void OnDownloadDone() {}
    virtual void OnDownloadFail(int32_t /*code*/) {}
    virtual void OnListDone() {}
    virtual void OnListFail(int32_t /*code*/) {}
    virtual void OnRemoveDone() {}
    virtual void OnRemoveFail(int32_t /*code*/) {}
};

} // namespace Shareable

// One listed share.
struct ShareEntry {
    char name[32] = {};  // the blob's short description
    char text[255] = {}; // its long description
    char creator[32] = {};
    uint64_t ownerId = 0; // the receiving player
    int32_t ownerType = 0;
    int32_t word = 0; // carried unchanged
    int64_t blobId = 0;
    Zorv::ZorvDateTime updateDate;
    int32_t type = -1; // 13 blueprint, 14 race day
    int32_t formatType = 12;
};

// The codes the sharing listeners hear.
namespace ShareError {
constexpr int32_t kOther = 0;
constexpr int32_t kNotPossible = 6;
constexpr int32_t kNoText = 8;
constexpr int32_t kUnreadableText = 9;
// The service's error codes mapped; any other is kOther.
int32_t FromService(int32_t code);
} // namespace ShareError

class ShareServiceClient {
public:
    static constexpr int32_t kBlueprintKind = 13, kRaceDayKind = 14;
    static constexpr uint32_t kTimeoutMs = 10000;
    // A share's content beyond this is refused before anything is kept: more
    // than either text form reaches (about 500 lines of at most 100 bytes).
    static constexpr int32_t kMaxShareBytes = 65536;
    // The service code of a blob it no longer has: a removal counts as done.
    static constexpr int32_t kNoSuchBlob = 99;

    explicit ShareServiceClient(Shareable::ISharingListener* listener);
    ShareServiceClient(const ShareServiceClient&) = delete;
    ShareServiceClient& operator=(const ShareServiceClient&) = delete;
    // Withdraws what is pending (an answer never reaches a deleted client).
    ~ShareServiceClient();

    // Only while idle, and only to a listener.
    void SetListener(Shareable::ISharingListener* listener);
    void RequestList(int32_t blobType);
    void ClearList() { entries_.clear(); }
    // The entry, or none outside 0 to count - 1.
    const ShareEntry* GetEntry(int32_t index) const;
    int32_t Count() const { return int32_t(entries_.size()); }
    void Upload(Shareable::IShareable* shareable);
    void Download(Shareable::IShareable* shareable, int32_t index);
    void Remove(int32_t index);
    void Cancel();

    bool Pending() const { return tid_ != 0; }
    Shareable::IShareable* Current() const { return current_; }

private:
    enum Kind : int32_t { kList = 1, kUpload, kDownload, kRemove };
    bool Send(Zorv::Packet& request, Kind kind);
    void OnAnswer(Zorv::Packet& answer, void* kind);
    void OnList(const Zorv::Packet& answer);
    void OnUploaded();
    void OnDownloaded(const Zorv::Packet& answer);
    void Withdraw();

    Shareable::IShareable* current_ = nullptr;
    int32_t removeIndex_ = -1;
    Shareable::ISharingListener* listener_ = nullptr;
    Zorv::Owner owner_;
    std::vector<ShareEntry> entries_; // newest first
    uint32_t tid_ = 0;
};

// The player's list of shared and received race days: one text blob
// (type 15) of at most 20 lines, the newest first. A line is the share id,
// the text and a number, then each added number in hexadecimal.
class SharingInventory {
public:
    static constexpr int32_t kBlobType = 15;
    static constexpr int32_t kTextBytes = 2080;
    static constexpr int32_t kLineBytes = 160;
    static constexpr int32_t kKeptLines = 19;

    static SharingInventory& Get();

    void Begin(const char* shareId, const char* text, int32_t number);
    void AddNumber(int32_t value);
    // Ends the line and stores it in the player's inventory blob; nothing
    // waits for the store's answer.
    void Commit();

    bool Busy() const { return busy_; }
    int64_t BlobId() const { return blobId_; }
    // The line before Commit (empty while idle).
    const char* Line() const { return line_.empty() ? "" : line_.data(); }
    // The text merged from a line and the old inventory (exposed for tests).
    static void Merge(const char* line, const uint16_t id[5], const char* old, bool haveOld,
                      std::vector<char>& out);
    // The five 16-bit values of the first 20 characters; false when they
    // are not four hexadecimal digits each.
    static bool ParseId(const char* text, size_t length, uint16_t id[5]);
    void Reset();

private:
    enum Step : int32_t { kFetch = 1, kContent, kStore };
    void Send(Zorv::Packet& request, Step step);
    void OnAnswer(Zorv::Packet& answer, void* step);
    void MergeAndStore(bool haveOld);

    bool busy_ = false;
    uint16_t id_[5] = {};
    std::vector<char> text_;
    std::vector<char> line_;
    int64_t blobId_ = -1;
    uint32_t tid_ = 0;
};

// The process's inventory in its start-up slot.
void InstallSharingInventory();
