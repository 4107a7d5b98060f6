/*
 * Runs HTTP downloads behind the packet interface of the other services. The encoders describe a
 * download in a request packet; the manager gives it a transaction id and one of ten slots, starts
 * a web client and polls it until an answer packet can be filled. Transfers with a callback
 * advance in the idle pass, while a blocking call polls its own. Finished transfers are only
 * marked, and a later idle pass releases their slots. Refused requests that have a callback wait
 * in a small stack for the next idle pass.
 */
#include "online/service/HttpFileService.h"
#include "net/socket/Socket.h"

#include "net/socket/WebClient.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"

#include <cstdio>
#include <cstring>

namespace Zorv {

namespace {

constexpr uint32_t kHttp = uint32_t(NetCode("http"));

const TransactionDescriptor kGetFile = {"httpget", "GetFile", 0};
const TransactionDescriptor kGetFileStream = {"httpget", "GetFileStream", 0};
const TransactionDescriptor kGetFileStreamChunk = {"httpget", "GetFileStreamChunk", 0};
const TransactionDescriptor kGetFileStreamFinished = {"httpget", "GetFileStreamFinished", 0};
// The null entry ends the list, since the constructor passes no length with it.
const TransactionDescriptor* const kHttpList[] = {&kGetFile, &kGetFileStream, &kGetFileStreamChunk,
                                                  &kGetFileStreamFinished, nullptr};

void Txn(const Packet& packet, char (&name)[256]) {
    // The buffer starts uninitialised, so a missing name must become empty text before callers
    // compare it.
    if (!packet.GetString("TXN", name, sizeof(name))) name[0] = '\0';
}

void SetPointer(Packet& packet, const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", pointer);
    packet.SetString("bufferPtr", text);
}

uint32_t Now() {
    return SystemServices::Get().Now();
}

} // namespace

// Poll writes these tags just before a successful completion. A failed answer lacks them and
// decodes to zeros, so look at the packet's error first.
void HttpFileAnswer::Decode(const Packet& packet) {
    size = packet.GetNumber("size", 0);
    resultCode = packet.GetNumber("resultCode", 0);
    hSize = packet.GetNumber("hSize", 0);
}

// ---------------------------------------------------------------- the service

HttpFileService::HttpFileService(ServiceHubImpl* hub)
    : Service(hub, HubConnection::Service, kHttpList), manager_(hub) {}

HttpFileService* HttpFileService::Create(ServiceHubImpl* hub) {
    return Make<HttpFileService>(hub);
}

void HttpFileService::GetFile(Packet& packet, const char* url, int32_t headerMode, void* buffer,
                              int32_t size) {
    packet.Reset();
    packet.kind = kHttp;
    packet.SetString("TXN", "GetFile");
    packet.SetString("file", url != nullptr ? url : "");
    packet.SetNumber("size", size);
    packet.SetNumber("header", headerMode);
    SetPointer(packet, buffer);
}

// Both changes matter: Accept goes by the TXN name, while Start and Poll go by header mode 2 to
// stream.
void HttpFileService::GetFileStream(Packet& packet, const char* url, void* buffer, int32_t size) {
    GetFile(packet, url, 2, buffer, size);
    packet.SetString("TXN", "GetFileStream");
}

// ---------------------------------------------------------------- the transfer manager

HttpTransferManager::~HttpTransferManager() {
    for (int32_t i = 0; i < kSlots; ++i)
        Free(i);
    // Free leaves the idle table only when no refused requests are pending, so this call covers
    // the case where some still are. No callbacks are run for what is dropped here.
    LeaveIdle();
}

// The flag keeps the manager from being added twice. It is set only with a non-null hub, which is
// why LeaveIdle can use hub_ unchecked.
void HttpTransferManager::EnterIdle() {
    if (inIdle_ || hub_ == nullptr) return;
    hub_->AddIdle(this);
    inIdle_ = true;
}

void HttpTransferManager::LeaveIdle() {
    if (!inIdle_) return;
    hub_->RemoveIdle(this);
    inIdle_ = false;
}

// Checks the request, stamps its transaction id and reserves a slot. A successful call must be
// followed by Start, which fills the transfer in. Streams are refused for blocking callers.
int32_t HttpTransferManager::Accept(Packet& request, bool blocking, int32_t& slot) {
    slot = -1;
    if (request.HasError()) return -103;
    char name[256];
    Txn(request, name);
    const bool file = std::strcmp(name, "GetFile") == 0;
    const bool stream = std::strcmp(name, "GetFileStream") == 0;
    if (request.kind != kHttp || !(file || (stream && !blocking))) return -110;
    // The id is assigned before the slot search, so a request refused for a full table still has
    // an id of its own. The other bits of the code are kept.
    ++counter_;
    request.code = (request.code & ~kCodeTidMask) | (counter_ & kCodeTidMask);
    for (int32_t i = 0; i < kSlots && slot < 0; ++i)
        if (transfers_[i] == nullptr) slot = i;
    if (slot < 0) return kHttpNoSlot;
    transfers_[slot] = New<Transfer>();
    if (transfers_[slot] == nullptr) {
        slot = -1;
        return kHttpNoSlot;
    }
    ++activeCount_;
    EnterIdle();
    return 0;
}

// An answer packet marks a waiting caller (mode 2); without one the transfer is mode 1 and the
// idle pass drives it.
void HttpTransferManager::Start(int32_t slot, Packet& request, uint32_t timeout,
                                const TransactionCallback& callback, void* userData, Packet* answer) {
    Transfer& t = *transfers_[slot];
    t = Transfer();
    t.mode = answer != nullptr ? 2 : 1;
    t.timeout = timeout;
    t.tid = request.GetTid();
    t.state = 1;
    t.callback = callback;
    t.userData = userData;
    t.answer = answer;
    t.bufferSize = request.GetNumber("size", 0);
    if (t.bufferSize < 0) t.bufferSize = 0;
    t.headerMode = request.GetNumber("header", 0);
    char text[32];
    void* pointer = nullptr;
    if (request.GetString("bufferPtr", text, sizeof(text))) std::sscanf(text, "%p", &pointer);
    t.buffer = static_cast<uint8_t*>(pointer);
    // Without a buffer the size must be 0, so that Poll has no room to write into.
    if (t.buffer == nullptr) t.bufferSize = 0;
    char url[256];
    if (!request.GetString("file", url, sizeof(url))) url[0] = '\0';
    DebugPrintf(64, "%s http %s\n", t.mode == 2 ? "->B" : "->N",
                t.headerMode == 2 ? "GetFileStream" : "GetFile");
    t.client = WebClientCreate(t.bufferSize + 1024);
    bool started = false;
    if (t.client != nullptr && t.headerMode >= 0 && t.headerMode <= 2) {
        // Modes 1 and 2 keep the answer's header for the caller's header
        // length; the client reports it in every mode.
        started = WebClientGet(t.client, url, 0) == 0;
    }
    // A failed start is completed right here, so a callback can run before Send returns. The
    // client pointer is cleared so that Free does not destroy it a second time.
    if (!started) {
        if (t.client != nullptr) WebClientDestroy(t.client);
        t.client = nullptr;
        Packet failed;
        failed.code = t.tid;
        Complete(t, answer != nullptr ? *answer : failed, kHttpStartFailed);
        return;
    }
    WebClientUpdate(t.client);
    t.lastProgress = Now();
}

// State is set before the callback runs, because a callback may make a blocking call whose idle
// passes would otherwise poll this transfer again. Poll does not touch the transfer after calling
// this. A waiting caller gets no callback; it sees the completed flag.
void HttpTransferManager::Complete(Transfer& t, Packet& answer, int32_t error) {
    t.completed = true;
    // Answered or failed, the slot is freed at the next idle pass.
    t.state = error == 0 ? 2 : 0;
    answer.code = (answer.code & ~kCodeTidMask) | (t.tid & kCodeTidMask);
    answer.error = error;
    DebugPrintf(64, "%s http %d\n", t.mode == 2 ? "<-B" : "<-N", int(error));
    if (t.mode == 1) t.callback.Run(answer, t.userData);
}

// The handler runs inside this call, through SendReply and SendOneWay. It must use or copy the
// piece before returning, since the next piece is written over the start of the same buffer.
void HttpTransferManager::StreamNotice(Transfer& t, int32_t size) {
    char text[256];
    Packet notice(text, sizeof(text));
    notice.kind = kHttp;
    notice.SetString("TXN", "GetFileStreamChunk");
    notice.code = t.tid & kCodeTidMask;
    notice.SetNumber("size", size);
    SetPointer(notice, t.buffer);
    SendReply(notice);
}

// Works in two phases: first it waits for the body's length, then it moves received bytes into the
// caller's buffer. One pass can do both.
bool HttpTransferManager::Poll(Transfer& t, uint32_t now) {
    // A time-out of 0 means no limit. The subtraction is unsigned and survives a clock wrap: from
    // 0xFFFFFF00 to 0x100 is 512.
    auto timedOut = [&] { return t.timeout != 0 && now - t.lastProgress > t.timeout; };
    Packet fresh;
    Packet& answer = t.answer != nullptr ? *t.answer : fresh;
    if (t.bodySize == 0) {
        WebClientUpdate(t.client);
        // Without a content length, the size becomes known only when the client is done: a
        // 700-byte body then sets 700. Until then nothing counts as progress, so the time-out runs
        // from the start, and a stream sends no notices.
        const int32_t length = t.client->state >= kWebBody && t.client->contentLength > 0
                                   ? t.client->contentLength
                               : t.client->state == kWebDone ? t.client->bodyReceived
                                                             : 0;
        if (length > 0) {
            t.bodySize = length;
            t.lastProgress = now;
        } else if (t.client->state == kWebFailed) {
            Complete(t, answer, kHttpStartFailed);
            return true;
        } else if (t.client->state == kWebDone) {
            // An empty body is complete at once.
        } else {
            if (timedOut()) {
                Complete(t, answer, -102);
                return true;
            }
            return false;
        }
    }
    // Mode 1 refuses an oversized body before any of it is copied: 5000 bytes for a 4096-byte
    // buffer fail here.
    if (t.headerMode == 1 && t.bodySize > t.bufferSize) {
        Complete(t, answer, kHttpBodyTooLarge);
        return true;
    }
    WebClientUpdate(t.client);
    const int32_t done = t.client->state == kWebDone ? 1 : t.client->state == kWebFailed ? -1 : 0;
    int32_t got = 0;
    if (t.headerMode == 2) {
        const int32_t n = t.bufferSize > 0 ? WebClientRecv(t.client, t.buffer, 1, t.bufferSize) : 0;
        got = n > 0 ? n : 0;
    } else {
        // Room is capped by both body and buffer. In mode 0, 5000 bytes for a 4096-byte buffer
        // fill it first, then fail on a later pass here, or at the check below if the client is
        // already done.
        const int32_t room = (t.bodySize < t.bufferSize ? t.bodySize : t.bufferSize) - t.received;
        if (room > 0) {
            const int32_t n = WebClientRecv(t.client, t.buffer + t.received, 1, room);
            got = n > 0 ? n : 0;
        } else if (t.received < t.bodySize) {
            // A body larger than the buffer: nothing is written past it.
            Complete(t, answer, kHttpBodyTooLarge);
            return true;
        }
    }
    if (got > 0) {
        t.received += got;
        t.lastProgress = now;
    }
    // The client must be done even when all bytes are in. An empty body passes at once, with 0
    // received of 0.
    const bool finished = (t.received >= t.bodySize && done == 1) || (t.headerMode == 0 && done == 1);
    if (!finished) {
        // Once anything has arrived, a notice goes out on each unfinished pass, so the handler can
        // see a size of 0.
        if (t.headerMode == 2 && t.received > 0) {
            StreamNotice(t, got);
        } else if (done == -1) {
            Complete(t, answer, kHttpStartFailed);
            return true;
        }
        if (timedOut()) {
            Complete(t, answer, -102);
            return true;
        }
        return false;
    }
    if (t.headerMode == 0 && t.received < t.bodySize) {
        Complete(t, answer, kHttpBodyTooLarge);
        return true;
    }
    // The last piece is announced before the answer, so the handler has it when the callback runs.
    if (t.headerMode == 2) StreamNotice(t, got);
    answer.SetNumber("size", t.bodySize);
    answer.SetNumber("hSize", t.client->headerLength);
    // The client's status is only passed on; no status value is turned into an error here.
    answer.SetNumber("resultCode", t.client->status);
    SetPointer(answer, t.buffer);
    Complete(t, answer, 0);
    return true;
}

// Holds up to kSlots refusals; when full, a further one is not recorded.
void HttpTransferManager::Queue(int32_t error, const TransactionCallback& callback, void* userData) {
    if (lastPending_ + 1 >= kSlots) return;
    pending_[++lastPending_] = {error, callback, userData};
    EnterIdle();
}

// With a callback, the return value is the request's transaction id even when Accept refuses it;
// the error then arrives through the callback in an idle pass. Without one, the result is
// SendOneWay's 0 or error, and the time-out is not used.
int32_t HttpTransferManager::Send(Packet& request, const TransactionCallback& callback, void* userData,
                                  uint32_t timeoutMs) {
    if (!callback.IsSet()) return SendOneWay(request);
    int32_t slot = -1;
    const int32_t error = Accept(request, false, slot);
    if (error != 0) {
        Queue(error, callback, userData);
        return int32_t(request.GetTid());
    }
    Start(slot, request, timeoutMs, callback, userData, nullptr);
    return int32_t(request.GetTid());
}

int32_t HttpTransferManager::SendWithFunction(Packet& request, TransactionCallback::Function function,
                                              void* userData, uint32_t timeoutMs) {
    return Send(request, TransactionCallback::FromFunction(function), userData, timeoutMs);
}

// A piece notice goes straight to the stream handler and takes no slot; with no handler set it is
// dropped and still returns 0. Downloads started here have no time-out, and a failed start also
// returns 0.
int32_t HttpTransferManager::SendOneWay(Packet& request) {
    char name[256];
    Txn(request, name);
    if (request.kind == kHttp && std::strcmp(name, "GetFileStreamChunk") == 0) {
        char chunk[32];
        if (!request.GetString("chunkTxn", chunk, sizeof(chunk))) chunk[0] = '\0';
        DebugPrintf(64, "<-N http %s\n", name);
        if (streamSet_) streamHandler_.Run(request, streamUserData_);
        return 0;
    }
    if (request.kind == kHttp && std::strcmp(name, "GetFile") != 0) return -110;
    int32_t slot = -1;
    const int32_t error = Accept(request, false, slot);
    if (error != 0) return error;
    Start(slot, request, 0, TransactionCallback(), nullptr, nullptr);
    return 0;
}

int32_t HttpTransferManager::SendReply(Packet& packet) {
    DebugPrintf(64, "<-A http\n");
    return SendOneWay(packet);
}

// The answer is reset first and receives the id even on refusal, so the caller can match it.
void HttpTransferManager::SendBlocking(Packet& request, Packet& answer, uint32_t timeoutMs) {
    answer.Reset();
    int32_t slot = -1;
    const int32_t error = Accept(request, true, slot);
    answer.code = request.GetTid();
    if (error != 0) {
        answer.error = error;
        return;
    }
    Start(slot, request, timeoutMs, TransactionCallback(), nullptr, &answer);
    Transfer* t = transfers_[slot];
    while (!t->completed) {
        // The hub's pass keeps other transfers moving, but it skips mode 2, so this loop has to
        // poll its own transfer.
        if (hub_ != nullptr) hub_->Idle();
        SystemServices::Get().Sleep(10);
        if (!t->completed) Poll(*t, Now());
    }
    // Idle does not free an answered mode 2 transfer by itself; state 0 hands the slot over.
    t->state = 0;
}

void HttpTransferManager::RegisterHandler(const TransactionCallback& callback, void* userData) {
    streamHandler_ = callback;
    streamUserData_ = userData;
    streamSet_ = true;
}

void HttpTransferManager::RegisterHandlerFunction(TransactionCallback::Function function, void* userData) {
    RegisterHandler(TransactionCallback::FromFunction(function), userData);
}

// Only marks the transfer, because the call may come from that transfer's own callback, where
// deleting it would pull it from under Complete.
void HttpTransferManager::Cancel(uint32_t tid) {
    for (Transfer* t : transfers_)
        if (t != nullptr && t->tid == (tid & kCodeTidMask)) t->state = 0;
}

void HttpTransferManager::Free(int32_t slot) {
    Transfer* t = transfers_[slot];
    if (t == nullptr) return;
    if (t->client != nullptr) WebClientDestroy(t->client);
    Delete(t);
    transfers_[slot] = nullptr;
    if (--activeCount_ == 0 && lastPending_ < 0) LeaveIdle();
}

// A transfer that completes in this pass is freed in a later one, so the manager stays in the idle
// table until then.
void HttpTransferManager::Idle(uint32_t now) {
    // Errors of requests that never started: the last queued first.
    while (lastPending_ >= 0) {
        // The entry is copied and popped before its callback runs, since the callback may queue a
        // new one in the same place. That new entry is served by this same loop, so a callback
        // must not resend a refused request unconditionally. The answer carries the error but not
        // the request's id.
        const Pending p = pending_[lastPending_--];
        Packet empty;
        empty.error = p.error;
        p.callback.Run(empty, p.userData);
    }
    for (int32_t i = 0; i < kSlots; ++i) {
        Transfer* t = transfers_[i];
        if (t == nullptr) continue;
        if (t->state == 0 || (t->state == 2 && t->mode == 1)) {
            Free(i);
        } else if (t->state == 1 && t->mode == 1) {
            Poll(*t, now);
        }
    }
    // Needed when only refusals were pending: no slot was freed, so Free had no chance to leave
    // the table.
    if (activeCount_ == 0) LeaveIdle();
}

} // namespace Zorv
