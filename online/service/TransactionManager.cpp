/*
 * Matches outgoing requests with their answers. A sender takes a record from a growing table,
 * stamps its id into the packet and sends it, or queues it while the transport is congested;
 * Dispatch later finds the record by that id and fills a waiting response, runs a callback or
 * drops the answer. Idle drives the rest: forced results, deferred refusals, the transport,
 * timeouts and the queue. Messages without a record go to registered handlers. Callbacks may send
 * and so move the table, which is why records are found again by id or index.
 */
#include "online/service/TransactionManager.h"

#include "core/Format.h"
#include "net/crypto/Base64.h"
#include "net/socket/TagField.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/InstrumentationHook.h"
#include "online/service/ServiceHub.h"
#include "online/service/SystemServices.h"
#include "online/service/TitleParameters.h"
#include "online/service/TransactionProtocol.h"
#include "online/service/framework/Framework.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace Zorv {

// The body lies directly behind the struct in the same allocation, so Text steps one node past
// this and a single Free releases both.
struct TransactionManager::CongestionNode {
    CongestionNode* next;
    uint32_t kind;
    uint32_t code;
    uint32_t length; // the body and its zero
    uint32_t address;
    uint16_t port;
    uint8_t sticky;
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr uint32_t kTidMask = 0x00FFFFFFu;

// Keys whose values the log never shows.
bool IsSecretKey(const char* token) {
    static const char* const kSecrets[] = {"password", "newPassword", "encryptedInfo", "encryptedLoginInfo",
                                           "lkey",     "ticket",      "ccNumber",      "pass",
                                           "secret",   "ekey",        "telemetryToken"};
    // The part before the first equals sign must match a listed key in full, whatever its case:
    // "PASS=x" is secret, "passage=x" isn't.
    const char* equals = std::strchr(token, '=');
    if (equals == nullptr) return false;
    const int32_t length = int32_t(equals - token);
    for (const char* secret : kSecrets)
        if (int32_t(std::strlen(secret)) == length && CompareTextNoCaseN(token, secret, length) == 0)
            return true;
    return false;
}

// The packet log's line, printed in pieces when it outgrows its buffer.
class LogLine {
public:
    explicit LogLine(Debug* debug) : debug_(debug) {}
    void Add(const char* format, ...) {
        char piece[160];
        va_list args;
        va_start(args, format);
        const int n = VFormatStringN(piece, sizeof(piece), format, args);
        va_end(args);
        // One byte is kept for the zero: with 200 characters gathered, a piece of 56 would reach
        // 256, so the 200 are printed first and the piece starts at 0.
        if (used_ + n >= int(sizeof(buffer_))) Flush();
        std::memcpy(buffer_ + used_, piece, size_t(n) + 1);
        used_ += n;
    }
    void Flush() {
        if (used_ > 0) debug_->Print(buffer_);
        used_ = 0;
        buffer_[0] = 0;
    }

private:
    Debug* debug_;
    char buffer_[256] = {};
    int used_ = 0;
};

bool IsPrintable(uint8_t c) {
    return c >= 32 && c < 127;
}

} // namespace

// ------------------------------------------------------------------ life

TransactionManager* TransactionManager::Create(ServiceHubImpl* hub, TransactionProtocol* protocol) {
    // The constructor needs the status object, so it comes first and is given back if the manager
    // gets no memory. On failure the protocol stays the caller's; on success the manager's Destroy
    // ends it too.
    ConnectionStatus* status = ConnectionStatus::Create();
    void* memory = status != nullptr ? Allocator::Alloc(sizeof(TransactionManager)) : nullptr;
    if (memory == nullptr) {
        if (status != nullptr) status->Destroy();
        return nullptr;
    }
    auto* manager = new (memory) TransactionManager(hub, protocol, status);
    const int32_t size = TitleParameters::MaxDefaultSimultaneousTxnCount();
    manager->table_ = static_cast<Record*>(Allocator::Alloc(uint32_t(size) * sizeof(Record)));
    // Without a table the manager still works: tableSize_ stays 0 and TakeRecord grows it from
    // nothing.
    if (manager->table_ != nullptr) {
        std::memset(static_cast<void*>(manager->table_), 0, uint32_t(size) * sizeof(Record));
        manager->tableSize_ = size;
    }
    return manager;
}

TransactionManager::TransactionManager(ServiceHubImpl* hub, TransactionProtocol* protocol,
                                       ConnectionStatus* status)
    : hub_(hub), protocol_(protocol), status_(status) {}

TransactionManager::~TransactionManager() = default;

void TransactionManager::Destroy() {
    // SendBlocking calls may still be waiting on the stack; the mark tells them that the manager
    // is gone. Open records are then dropped without running their callbacks.
    for (BlockingGuard* g = blocking_; g != nullptr; g = g->previous)
        g->destroyed = true;
    if (status_ != nullptr) status_->Destroy();
    status_ = nullptr;
    for (CongestionNode* n = queueHead_; n != nullptr;) {
        CongestionNode* next = n->next;
        Allocator::Free(n);
        n = next;
    }
    queueHead_ = queueTail_ = nullptr;
    for (int32_t i = 0; i < tableSize_; ++i) {
        if (ChunkReassembly* r = table_[i].reassembly) {
            Allocator::Free(r->buffer, kAllocReassembly);
            Allocator::Free(r);
        }
    }
    Allocator::Free(table_);
    table_ = nullptr;
    tableSize_ = 0;
    if (protocol_ != nullptr) protocol_->Destroy();
    protocol_ = nullptr;
    this->~TransactionManager();
    Allocator::Free(this);
}

// ------------------------------------------------------------------ records

int32_t TransactionManager::TakeRecord() {
    // Reuses the first free slot, marked by id 0, or grows the table by one. Growing moves it, so
    // earlier references to records dangle while indexes and ids stay good. -1 means no memory.
    int32_t index = -1;
    for (int32_t i = 0; i < tableSize_; ++i) {
        if (table_[i].tid == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        auto* grown = static_cast<Record*>(Allocator::Alloc(uint32_t(tableSize_ + 1) * sizeof(Record)));
        if (grown == nullptr) return -1;
        if (tableSize_ > 0)
            std::memcpy(static_cast<void*>(grown), table_, uint32_t(tableSize_) * sizeof(Record));
        std::memset(static_cast<void*>(grown + tableSize_), 0, sizeof(Record));
        Allocator::Free(table_);
        table_ = grown;
        index = tableSize_++;
        DebugPrintf(
            256,
            "Warning: You currently have %d simultaneous outbound transactions, but "
            "TitleParameters::GetDefaultMaxSimultaneousTransactionCount() is only %d.  You should bump up "
            "the "
            "count in TitleParameters.\n\n",
            tableSize_, TitleParameters::MaxDefaultSimultaneousTxnCount());
    }
    Record& r = table_[index];
    std::memset(static_cast<void*>(&r), 0, sizeof(Record));
    // Ids stay within the code word's 24 bits and never read as free.
    counter_ = (counter_ + 1) & kTidMask;
    if (counter_ == 0) counter_ = 1;
    r.tid = counter_;
    return index;
}

// Finds records in any state. Id 0 would match a free slot and is refused; the pointer holds only
// until the table grows.
const TransactionManager::Record* TransactionManager::Find(uint32_t tid) const {
    if (tid == 0) return nullptr;
    for (int32_t i = 0; i < tableSize_; ++i)
        if (table_[i].tid == tid) return &table_[i];
    return nullptr;
}

// The sum may wrap: at tick 0xFFFFFF00 a timeout of 1000 gives 0x000002E8. The signed difference
// still orders deadlines less than 2^31 ms apart. earliestDeadline_ only moves earlier here;
// TimeoutScan recomputes it.
void TransactionManager::SetDeadline(Record& record, uint32_t timeoutMs) {
    const uint32_t now = SystemServices::Get().Now();
    record.deadline = now + timeoutMs;
    if (!deadlineSet_ || int32_t(earliestDeadline_ - record.deadline) > 0) {
        earliestDeadline_ = record.deadline;
        deadlineSet_ = true;
    }
}

void TransactionManager::Stamp(Packet& request, uint32_t tid) {
    protocol_->SetTid(request, tid);
    request.tid = tid;
    request.code = protocol_->MakeCodeWord(request, true, false);
}

// A nonzero answer from the hook is a forced result: it is kept in the record and counted, the
// caller sends nothing, and Idle delivers it later through DeliverOverrides.
bool TransactionManager::AskOverride(int32_t index, Packet& request) {
    const int32_t override =
        GetInstrumentationHook()->GetTransactionOverride(request, protocol_->ServiceFor(hub_, request));
    if (override == 0) return false;
    table_[index].override = override;
    ++pendingOverrides_;
    return true;
}

// A zeroed record is a free slot. chunkTid_ must not outlive its record, and an undelivered
// override, such as a forced timeout, still has to leave the pendingOverrides_ count.
void TransactionManager::ReleaseIndex(int32_t index) {
    Record& r = table_[index];
    if (r.tid == chunkTid_) chunkTid_ = 0;
    if (r.reassembly != nullptr) {
        Allocator::Free(r.reassembly->buffer, kAllocReassembly);
        Allocator::Free(r.reassembly);
    }
    if (r.override != 0 && pendingOverrides_ > 0) --pendingOverrides_;
    std::memset(static_cast<void*>(&r), 0, sizeof(Record));
}

// Goes by id because after a callback the index may hold another transaction. An id already gone
// is ignored, so releasing twice does no harm.
void TransactionManager::Release(uint32_t tid) {
    if (tid == 0) return;
    for (int32_t i = 0; i < tableSize_; ++i) {
        if (table_[i].tid == tid) {
            ReleaseIndex(i);
            return;
        }
    }
}

// SendBlocking reads the depth to refuse waiting inside a callback.
void TransactionManager::RunCallback(const TransactionCallback& callback, Packet& packet, void* userData) {
    ++callbackDepth_;
    callback.Run(packet, userData);
    --callbackDepth_;
}

// Copies what it needs first, since a callback that sends may move the table, and releases by id
// for the same reason. The packet carries the id and the error and lives only until the callback
// returns.
void TransactionManager::CompleteWithCallback(int32_t index, int32_t error) {
    Record& r = table_[index];
    const uint32_t tid = r.tid;
    const TransactionCallback callback = r.callback;
    void* userData = r.userData;
    // No longer pending while its callback runs: a cancel from inside finds
    // nothing to complete again.
    r.state = kIdle;
    char buffer[256];
    Packet packet(buffer, sizeof(buffer));
    protocol_->SetTid(packet, tid);
    packet.tid = tid;
    packet.error = error;
    RunCallback(callback, packet, userData);
    Release(tid);
}

// Ends a record without an answer, for timeouts and both cancels. A blocking request is only
// marked, since SendBlocking is still waiting and frees the record itself; a callback hears the
// error; a one-way record is just freed.
void TransactionManager::Complete(int32_t index, int32_t error) {
    Record& r = table_[index];
    const uint32_t tid = r.tid;
    if (r.response != nullptr) {
        DebugPrintf(256, "TID %i --- timeout of Block request\n", tid);
        r.response->error = error;
        r.state = kCompleted;
        return;
    }
    if (r.callback.IsSet()) {
        DebugPrintf(256, "TID %i --- timeout of Nonblock request\n", tid);
        CompleteWithCallback(index, error);
        return;
    }
    DebugPrintf(256, "TID %i --- ignored timeout\n", tid);
    ReleaseIndex(index);
}

// ------------------------------------------------------------------ sending

int32_t TransactionManager::Refuse(Packet& request, const TransactionCallback* callback, void* userData) {
    // Checks a request before it gets a record, an encoding error ahead of a wrong state; 0 means
    // it may go. With a callback the refusal is also deferred to Idle, so the callback runs
    // outside the caller's Send.
    int32_t code = 0;
    if (request.error != 0)
        code = kTxnEncodeError;
    else if (request.requiredState != status_->Get())
        code = kTxnWrongState;
    if (code == 0 || callback == nullptr) return code;
    // A full queue refuses the completion; the caller still hears the code,
    // never a success it would wait on for ever.
    if (deferredCount_ >= kDeferredCount) return code;
    deferred_[deferredCount_++] = {code, *callback, userData};
    return code;
}

int32_t TransactionManager::Send(Packet& request, const TransactionCallback& callback, void* userData,
                                 uint32_t timeoutMs) {
    // Nobody waits for the answer here, so timeoutMs isn't used.
    if (!callback.IsSet()) return SendOneWay(request);
    if (request.error != 0 || request.requiredState != status_->Get())
        return Refuse(request, &callback, userData);
    const int32_t index = TakeRecord();
    if (index < 0) return kTxnNoRoom;
    Record& r = table_[index];
    SetDeadline(r, timeoutMs);
    r.callback = callback;
    r.userData = userData;
    r.state = kPending;
    Stamp(request, table_[index].tid);
    // The forced code is returned at once and the callback gets it too, on a later Idle.
    if (AskOverride(index, request)) return table_[index].override;
    SendPacket(request, "->N");
    return 0;
}

int32_t TransactionManager::SendWithFunction(Packet& request, TransactionCallback::Function function,
                                             void* userData, uint32_t timeoutMs) {
    return Send(request, TransactionCallback::FromFunction(function), userData, timeoutMs);
}

// Outcomes, errors included, are left in response, which must live through the call because the
// record points at it. Inside a callback of this manager the call is refused instead of waiting.
void TransactionManager::SendBlocking(Packet& request, Packet& response, uint32_t timeoutMs) {
    response.Reset();
    if (request.error != 0) {
        response.error = kTxnEncodeError;
        return;
    }
    if (request.requiredState != status_->Get()) {
        response.error = kTxnWrongState;
        return;
    }
    if (callbackDepth_ != 0) {
        response.error = kTxnBlockingInCallback;
        return;
    }
    const int32_t index = TakeRecord();
    if (index < 0) {
        response.error = kTxnNoRoom;
        return;
    }
    Record& r = table_[index];
    const uint32_t tid = r.tid;
    r.response = &response;
    SetDeadline(r, timeoutMs);
    Stamp(request, table_[index].tid);
    response.tid = tid;
    r.state = kPending;
    if (!AskOverride(index, request)) SendPacket(request, "->B");
    // The whole layer idles, 10 ms apart, until the answer is in or the
    // framework has gone back to rest. The idle may end this manager's
    // connection: then the call returns with what the response holds.
    BlockingGuard guard = {false, blocking_};
    blocking_ = &guard;
    for (;;) {
        Zorv::Idle();
        // The manager's memory is gone, so blocking_ can't be restored nor the record released.
        if (guard.destroyed) return;
        // Looked up by id each round, because the idle may have moved the table.
        const Record* record = Find(tid);
        Framework* framework = GetFramework();
        const int32_t publicState = framework != nullptr ? framework->GetState() : 0;
        if (record == nullptr || record->state != kPending || publicState == 0) break;
        SystemServices::Get().Sleep(10);
    }
    blocking_ = guard.previous;
    // Needed even if the record is still pending, as when the framework went to rest: left behind,
    // it would point at a response the caller may have dropped.
    Release(tid);
}

// Takes a record although nobody hears the result: the answer is then recognised and dropped, and
// without one the slot is freed after kOneWayTimeoutMs. A forced result returns 0 here, while Send
// returns its code.
int32_t TransactionManager::SendOneWay(Packet& request) {
    if (const int32_t refused = Refuse(request, nullptr, nullptr)) return refused;
    const int32_t index = TakeRecord();
    if (index < 0) return kTxnNoRoom;
    SetDeadline(table_[index], kOneWayTimeoutMs);
    table_[index].state = kPending;
    Stamp(request, table_[index].tid);
    if (!AskOverride(index, request)) SendPacket(request, "->O");
    return 0;
}

// A reply takes no record and no new id, so it can't time out. A forced result swallows the packet
// and still returns 0.
int32_t TransactionManager::SendReply(Packet& packet) {
    if (const int32_t refused = Refuse(packet, nullptr, nullptr)) return refused;
    packet.code = protocol_->MakeCodeWord(packet, false, false);
    if (GetInstrumentationHook()->GetTransactionOverride(packet, protocol_->ServiceFor(hub_, packet)) != 0)
        return 0;
    SendPacket(packet, "->R");
    return 0;
}

// Appends a copy of the body and returns false when memory runs out. The length counts the closing
// zero, so it must be at least 1.
bool TransactionManager::Enqueue(const SendRecord& record, const Packet&) {
    void* memory = Allocator::Alloc(uint32_t(sizeof(CongestionNode)) + record.length);
    if (memory == nullptr) return false;
    auto* node = static_cast<CongestionNode*>(memory);
    node->next = nullptr;
    node->kind = record.kind;
    node->code = record.code;
    node->length = record.length;
    node->address = record.address;
    node->port = record.port;
    node->sticky = record.sticky;
    std::memcpy(node->Text(), record.body, record.length);
    node->Text()[record.length - 1] = 0;
    if (queueTail_ != nullptr)
        queueTail_->next = node;
    else
        queueHead_ = node;
    queueTail_ = node;
    return true;
}

void TransactionManager::SendPacket(Packet& packet, const char* tag) {
    if (protocol_->NeedsChunking(packet)) {
        SendRecord record;
        if (packet.MakeSendRecord(&record)) {
            LogPacket(tag, record.kind, record.code, record.body);
            Packet::ReleaseSendRecord(&record);
        }
        SendChunked(packet);
        return;
    }
    SendRecord record;
    if (!packet.MakeSendRecord(&record)) {
        DebugPrintf(256, "--- out of memory\n");
        return;
    }
    // A packet goes straight out only while nothing is queued; otherwise it would overtake earlier
    // ones. A negative result from the transport queues it as well.
    if (queueHead_ == nullptr) {
        LogPacket(tag, record.kind, record.code, record.body);
        const int32_t result = transport_ != nullptr ? transport_->Send(record) : kNotConnected;
        if (result < 0) Enqueue(record, packet);
    } else {
        Enqueue(record, packet);
    }
    Packet::ReleaseSendRecord(&record);
}

// Encodes the whole body as base64 and cuts the text into packets with the request's id, the full
// encoded size and one slice each. They are only queued here; Idle sends them in order, one per
// call.
void TransactionManager::SendChunked(Packet& packet) {
    const uint32_t length = packet.Length();
    SendRecord whole;
    if (!packet.MakeSendRecord(&whole)) return;
    // Three bytes become four characters, the last group rounded up: 100 bytes give 102 / 3 * 4 =
    // 136.
    const uint32_t encodedLength = (length + 2) / 3 * 4;
    auto* encoded = static_cast<char*>(Allocator::Alloc(encodedLength + 1));
    const uint32_t f = TitleParameters::PacketFragmentationSize();
    auto* buffer = static_cast<char*>(Allocator::Alloc(f));
    if (encoded != nullptr && buffer != nullptr) {
        Base64Encode(int(length), whole.body, encoded);
        // Keeps 32 bytes for the rest of the packet: with 8096 a slice is 8064, so 20000
        // characters go out as 8064, 8064 and 3872.
        const uint32_t slice = f > 36 ? f - 32 : 4;
        for (uint32_t at = 0; at < encodedLength; at += slice) {
            Packet chunk(buffer, f);
            chunk.kind = packet.kind;
            chunk.address = packet.address;
            chunk.port = packet.port;
            chunk.tid = packet.tid;
            chunk.error = packet.error;
            chunk.requiredState = packet.requiredState;
            chunk.sticky = packet.sticky;
            chunk.code = protocol_->MakeCodeWord(packet, true, true);
            const uint32_t end = at + slice < encodedLength ? at + slice : encodedLength;
            // The slice is closed by a zero in place, then the character is put back for the next
            // one. At the last slice, end is the extra byte of the allocation.
            const char saved = encoded[end];
            encoded[end] = 0;
            chunk.SetNumber("size", int32_t(encodedLength));
            chunk.SetString("data", encoded + at);
            encoded[end] = saved;
            SendRecord record;
            if (chunk.Length() == 0 || !chunk.MakeSendRecord(&record)) break;
            Enqueue(record, chunk);
        }
    }
    Allocator::Free(encoded);
    Allocator::Free(buffer);
    Packet::ReleaseSendRecord(&whole);
}

// The queue must not be empty. The record borrows the node's text, so the node is freed only after
// the transport took it; on failure it stays first for the next Idle.
bool TransactionManager::SendQueued() {
    CongestionNode* node = queueHead_;
    SendRecord record;
    record.kind = node->kind;
    record.code = node->code;
    record.body = node->Text();
    record.length = node->length;
    record.address = node->address;
    record.port = node->port;
    record.sticky = node->sticky;
    LogPacket("->Q", record.kind, record.code, record.body);
    const int32_t result = transport_ != nullptr ? transport_->Send(record) : kNotConnected;
    if (result < 0) {
        DebugPrintf(256, "Queued packet missed from congestion, will try next idle.\n");
        return false;
    }
    queueHead_ = node->next;
    if (queueHead_ == nullptr) queueTail_ = nullptr;
    Allocator::Free(node);
    return true;
}

int32_t TransactionManager::CongestionCount() const {
    int32_t n = 0;
    for (const CongestionNode* c = queueHead_; c != nullptr; c = c->next)
        ++n;
    return n;
}

// ------------------------------------------------------------------ idle

void TransactionManager::DeliverOverrides() {
    for (int32_t i = 0; i < tableSize_ && pendingOverrides_ > 0; ++i) {
        Record& r = table_[i];
        // A forced timeout is passed over: nothing was sent, so the record ends through
        // TimeoutScan at its real deadline.
        if (r.tid == 0 || r.state == kIdle || r.override == 0 || r.override == kTxnTimeout) continue;
        const int32_t override = r.override;
        const uint32_t tid = r.tid;
        // Count and override are cleared before completion, or ReleaseIndex would count the same
        // one down twice.
        --pendingOverrides_;
        r.override = 0;
        if (r.response != nullptr) {
            DebugPrintf(256, "TID %i --- returning debug error override, err=%i\n", tid, override);
            r.response->error = override;
            r.state = kCompleted;
            return;
        }
        if (r.callback.IsSet()) {
            DebugPrintf(256, "TID %i --- returning debug error override, err=%i\n", tid, override);
            CompleteWithCallback(i, override);
            continue;
        }
        DebugPrintf(256, "TID %i --- ignoring debug error override, err=%i\n", tid, override);
        ReleaseIndex(i);
    }
}

// After a timeout earliestDeadline_ is left in the past, so the next Idle scans again; only a pass
// without timeouts computes the new value. The table is read by index at each step, as a callback
// may move it.
void TransactionManager::TimeoutScan(uint32_t now) {
    bool timedOut = false;
    for (int32_t i = 0; i < tableSize_; ++i) {
        if (table_[i].tid == 0 || table_[i].state != kPending) continue;
        if (int32_t(now - table_[i].deadline) >= 0) {
            Complete(i, kTxnTimeout);
            timedOut = true;
        }
    }
    if (timedOut) return;
    deadlineSet_ = false;
    for (int32_t i = 0; i < tableSize_; ++i) {
        const Record& r = table_[i];
        if (r.tid == 0 || r.state != kPending) continue;
        if (!deadlineSet_ || int32_t(earliestDeadline_ - r.deadline) > 0) {
            earliestDeadline_ = r.deadline;
            deadlineSet_ = true;
        }
    }
}

// The transport runs before the deadline check, so an answer it hands in during this pass still
// beats its timeout. At most one queued packet goes out per call.
void TransactionManager::Idle(uint32_t now) {
    if (pendingOverrides_ > 0) DeliverOverrides();
    if (deferredCount_ > 0) {
        Deferred pending[kDeferredCount];
        const int32_t count = deferredCount_;
        // Works on a copy with the queue emptied, since a callback may send and be refused again;
        // that entry waits for the next Idle. Entries run newest first.
        std::memcpy(static_cast<void*>(pending), deferred_, sizeof(Deferred) * size_t(count));
        deferredCount_ = 0;
        for (int32_t i = count - 1; i >= 0; --i) {
            char buffer[256];
            Packet packet(buffer, sizeof(buffer));
            packet.error = pending[i].error;
            RunCallback(pending[i].callback, packet, pending[i].userData);
        }
    }
    if (transport_ != nullptr) transport_->Idle(now);
    // Deadlines compare by wrapping difference: a deadline past the tick's
    // wrap is reached only when its time comes.
    if (deadlineSet_ && int32_t(now - earliestDeadline_) >= 0) TimeoutScan(now);
    if (queueHead_ != nullptr) SendQueued();
}

// The callback runs inside this call, with kTxnCancelled. Ids that are 0, unknown or no longer
// pending are ignored.
void TransactionManager::Cancel(uint32_t tid) {
    for (int32_t i = 0; i < tableSize_; ++i) {
        if (table_[i].tid == tid && tid != 0 && table_[i].state == kPending) {
            Complete(i, kTxnCancelled);
            return;
        }
    }
}

// The callbacks still run, with kTxnCancelled, so the owner must be able to take calls until this
// returns. A null owner cancels nothing.
void TransactionManager::CancelForOwner(const void* owner) {
    if (owner == nullptr) return;
    for (int32_t i = 0; i < tableSize_; ++i) {
        Record& r = table_[i];
        if (r.tid == 0 || r.state != kPending || r.callback.owner != owner) continue;
        DebugPrintf(256, "canceling transaction %i due to object deletion.\n", r.tid);
        Complete(i, kTxnCancelled);
    }
}

// ------------------------------------------------------------------ handlers

TransactionManager::HandlerEntry* TransactionManager::RegisterHandler(const TransactionDescriptor& descriptor,
                                                                      const TransactionCallback& callback,
                                                                      void* userData) {
    HandlerEntry* entry = nullptr;
    // A descriptor has at most one handler: registering it again overwrites the entry. Otherwise
    // the first free slot is taken, and null means that the table is full.
    for (int32_t i = 0; i < handlerHighMark_; ++i) {
        if (handlers_[i].inUse && DescriptorsEqual(handlers_[i].descriptor, descriptor)) {
            entry = &handlers_[i];
            break;
        }
    }
    if (entry == nullptr) {
        for (int32_t i = 0; i < kHandlerCount; ++i) {
            if (!handlers_[i].inUse) {
                entry = &handlers_[i];
                if (i + 1 > handlerHighMark_) handlerHighMark_ = i + 1;
                break;
            }
        }
    }
    if (entry == nullptr) return nullptr;
    entry->inUse = 1;
    entry->descriptor = descriptor;
    entry->callback = callback;
    entry->userData = userData;
    return entry;
}

TransactionManager::HandlerEntry*
TransactionManager::RegisterHandlerFunction(const TransactionDescriptor& descriptor,
                                            TransactionCallback::Function function, void* userData) {
    return RegisterHandler(descriptor, TransactionCallback::FromFunction(function), userData);
}

// Pulls the mark back over free slots at the end: with slots 0 to 2 in use, removing 1 leaves it
// at 3, and removing 2 next drops it to 1.
void TransactionManager::UnregisterHandler(const TransactionDescriptor& descriptor) {
    for (int32_t i = 0; i < handlerHighMark_; ++i)
        if (handlers_[i].inUse && DescriptorsEqual(handlers_[i].descriptor, descriptor))
            handlers_[i] = HandlerEntry();
    while (handlerHighMark_ > 0 && !handlers_[handlerHighMark_ - 1].inUse)
        --handlerHighMark_;
}

// ------------------------------------------------------------------ receiving

void TransactionManager::OnConnected() {
    DebugPrintf(256, "conn made\n");
    status_->Set(kStatusConnected, nullptr);
}

void TransactionManager::OnDisconnected() {
    DebugPrintf(256, "conn broken\n");
    status_->Set(kStatusDisconnected, nullptr);
}

void TransactionManager::OnError(int32_t code) {
    DebugPrintf(256, "conn err %d\n", code);
    status_->Set(kStatusDisconnected, &code);
}

void TransactionManager::OnPacket(const ReceiveRecord& record) {
    Dispatch(record);
}

// Chunks go to Reassemble, which comes back here with the joined message. Packets without an id
// and server requests go to the handlers; others are matched with a pending record by id. An
// answer whose record is gone, after a timeout say, is offered to the handlers before it is
// dropped.
void TransactionManager::Dispatch(const ReceiveRecord& record) {
    Packet packet = Packet::Wrap(record);
    packet.error = protocol_->GetErrorCode(packet);
    packet.tid = protocol_->GetTid(packet);
    if (protocol_->IsChunked(packet)) {
        if (!Reassemble(packet)) LogPacket("<-[bad]", record.kind, record.code, record.body);
        return;
    }
    const uint32_t tid = packet.tid;
    if (tid == 0 || protocol_->IsServerRequest(packet)) {
        LogPacket("<-A", record.kind, record.code, record.body);
        Unsolicited(packet);
        return;
    }
    int32_t index = -1;
    for (int32_t i = 0; i < tableSize_; ++i) {
        if (table_[i].tid == tid && table_[i].state == kPending) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        LogPacket("<-U", record.kind, record.code, record.body);
        if (!Unsolicited(packet))
            DebugPrintf(256, "Error: Unknown inbound txn (tid %d not found).  Dropping txn...\n",
                        int32_t(tid));
        return;
    }
    Record& r = table_[index];
    if (r.response != nullptr) {
        LogPacket("<-B", record.kind, record.code, record.body);
        Packet& response = *r.response;
        response.kind = packet.kind;
        response.code = packet.code;
        response.error = packet.error;
        response.AppendRaw(record.body, record.length);
        r.state = kCompleted;
        return;
    }
    if (r.callback.IsSet()) {
        LogPacket("<-N", record.kind, record.code, record.body);
        const TransactionCallback callback = r.callback;
        void* userData = r.userData;
        // No longer pending, so a cancel from inside the callback can't complete it again.
        r.state = kIdle;
        RunCallback(callback, packet, userData);
        Release(tid);
        return;
    }
    LogPacket("<-O", record.kind, record.code, record.body);
    ReleaseIndex(index);
}

// Finds the packet's service, then its descriptor there, and runs the handler registered for an
// equal descriptor. False means nobody took the packet.
bool TransactionManager::Unsolicited(Packet& packet) {
    Service* service = protocol_->ServiceFor(hub_, packet);
    if (service == nullptr) {
        char name[32];
        packet.GetString("TXN", name, sizeof(name));
        DebugPrintf(256, "Received serviceless TXN: %s\n", name);
        return false;
    }
    const TransactionDescriptor* descriptor = service->FindTransaction(packet);
    if (descriptor == nullptr) return false;
    TransactionDescriptor target = *descriptor;
    char chunkTxn[32];
    if (std::strcmp(descriptor->kind, "chnk") == 0 && std::strcmp(descriptor->name, "GetNextChunk") == 0) {
        // Further chunks of a blob listing go to the handler of the listing.
        packet.GetString("chunkTxn", chunkTxn, sizeof(chunkTxn));
        static const char* const kChunked[] = {"ListBlobInfo", "TopNBlobDownloads", "TopNBlobRatings"};
        const char* name = nullptr;
        for (const char* n : kChunked)
            if (std::strcmp(n, chunkTxn) == 0) name = n;
        if (name == nullptr) return false;
        target = {"blob", name, 0};
    }
    for (int32_t i = 0; i < handlerHighMark_; ++i) {
        const HandlerEntry& entry = handlers_[i];
        if (!entry.inUse || !DescriptorsEqual(entry.descriptor, target)) continue;
        // Copied, as the handler may unregister itself while it runs.
        const TransactionCallback callback = entry.callback;
        RunCallback(callback, packet, entry.userData);
        return true;
    }
    return false;
}

// Decodes one chunk to the end of its record's buffer, so chunks must come in order; the last one
// sends the whole through Dispatch. Messages without an id share one record, kept in chunkTid_, so
// only one of them is gathered at a time. True means the chunk was taken.
bool TransactionManager::Reassemble(Packet& packet) {
    const uint32_t tid = packet.tid;
    int32_t index = -1;
    bool fresh = false;
    if (tid != 0) {
        for (int32_t i = 0; i < tableSize_; ++i) {
            if (table_[i].tid == tid && table_[i].state == kPending) {
                index = i;
                break;
            }
        }
    } else if (chunkTid_ != 0) {
        for (int32_t i = 0; i < tableSize_; ++i)
            if (table_[i].tid == chunkTid_) index = i;
    } else {
        // An unsolicited chunked message: a record that never times out.
        index = TakeRecord();
        if (index >= 0) {
            chunkTid_ = table_[index].tid;
            fresh = true;
        }
    }
    if (index < 0) return false;
    const uint32_t recordTid = table_[index].tid;
    if (table_[index].reassembly == nullptr) {
        // A negative size, or one the allocator cannot give, fails the chunk.
        const int32_t size = protocol_->GetDecodedSize(packet);
        ChunkReassembly* r = nullptr;
        if (size >= 0 && size <= 0x7FFFFFFF - 8) {
            r = static_cast<ChunkReassembly*>(Allocator::Alloc(sizeof(ChunkReassembly)));
            // The 4 extra bytes hold the closing zero and the rounding of base64: 10 bytes come as
            // 16 characters, counted as 12.
            uint8_t* buffer =
                r != nullptr ? static_cast<uint8_t*>(Allocator::Alloc(uint32_t(size) + 4, kAllocReassembly))
                             : nullptr;
            if (buffer == nullptr) {
                Allocator::Free(r);
                r = nullptr;
            } else {
                std::memset(buffer, 0, uint32_t(size) + 4);
                r->size = size;
                r->received = 0;
                r->buffer = buffer;
            }
        }
        if (r == nullptr) {
            // Frees a record made for this message, which also clears chunkTid_, so the next chunk
            // without an id starts over.
            if (fresh) ReleaseIndex(index);
            return false;
        }
        table_[index].reassembly = r;
    }
    ChunkReassembly* r = table_[index].reassembly;
    if (const char* value = packet.FindValue("data")) {
        const uint32_t scratchSize = packet.Capacity() + 1;
        auto* scratch = static_cast<char*>(Allocator::Alloc(scratchSize, kAllocScratch));
        if (scratch == nullptr) return false;
        const int32_t n = TagFieldGetString(value, scratch, int32_t(scratchSize), nullptr);
        // The space left is passed on as the decoding limit; at 0 or less nothing is decoded.
        const int64_t room = int64_t(r->size) + 4 - r->received;
        if (room > 0) Base64DecodePrefix(scratch, n, r->buffer + r->received, int32_t(room));
        // Each 4 characters count as 3 bytes, so chunks must be cut at multiples of 4. The sum is
        // made in 64 bits and capped, or it could wrap negative.
        const int64_t received = int64_t(r->received) + int64_t(n / 4 * 3);
        r->received = received > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(received);
        Allocator::Free(scratch, kAllocScratch);
    }
    if (r->received < r->size) return true;

    // Whole: delivered as if it had arrived in one piece.
    table_[index].reassembly = nullptr;
    // The record gave the buffer up first: Dispatch may release the record, and ReleaseIndex would
    // free the memory still being read.
    r->buffer[r->size] = 0;
    ReceiveRecord whole;
    whole.kind = packet.kind;
    whole.code = packet.code & ~kCodeChunkTest;
    whole.body = reinterpret_cast<const char*>(r->buffer);
    whole.length = uint32_t(strnlen(whole.body, uint32_t(r->size)));
    whole.address = packet.address;
    whole.port = packet.port;
    Dispatch(whole);
    // Removes the record of a message without an id. An answered callback's record is already
    // gone; a blocking one goes here, which SendBlocking also takes as the end of its wait.
    Release(recordTid);
    Allocator::Free(r->buffer, kAllocReassembly);
    Allocator::Free(r);
    return true;
}

// ------------------------------------------------------------------ log

void TransactionManager::LogPacket(const char* tag, uint32_t kind, uint32_t code, const char* body) {
    Debug* debug = Debug::Get();
    if (debug == nullptr || !debug->HasOutput()) return;
    LogLine line(debug);
    line.Add("%s ", tag);
    if (code & 0x80000000u) line.Add("%s", (code & 0x40000000u) ? "req " : "res ");
    // Reads the kind as four characters from the top byte down: 0x63686E6B prints as chnk. One
    // unprintable byte puts all four in hex.
    const uint8_t k[4] = {uint8_t(kind >> 24), uint8_t(kind >> 16), uint8_t(kind >> 8), uint8_t(kind)};
    if (IsPrintable(k[0]) && IsPrintable(k[1]) && IsPrintable(k[2]) && IsPrintable(k[3]))
        line.Add("%c%c%c%c ", k[0], k[1], k[2], k[3]);
    else
        line.Add("0x%02x%02x%02x%02x ", k[0], k[1], k[2], k[3]);
    if (code != 0) line.Add("0x%08x ", code);
    line.Add("{");
    const char* p = body != nullptr ? body : "";
    bool first = true;
    bool lineStart = true;
    bool masking = false;
    for (;;) {
        bool newline = false;
        while (*p != 0 && uint8_t(*p) <= ' ') {
            if (*p == '\n') newline = true;
            ++p;
        }
        if (*p == 0) break;
        if (newline) lineStart = true;
        char token[128];
        TagFieldGetRaw(p, token, sizeof(token), nullptr);
        // Measures the full token, which may be longer than the 128 bytes kept. Moving on by at
        // least 1 makes the loop end.
        const int32_t whole = TagFieldGetRaw(p, nullptr, 0, nullptr);
        p += whole > 0 ? whole : 1;
        const char* separator = first ? "" : (lineStart ? ", " : " ");
        if (lineStart) {
            // Decided at the first token of a line and kept to its end, so if a secret value goes
            // on in a second token, that one is left out as well.
            masking = IsSecretKey(token);
            if (masking) {
                const int32_t keyLength = int32_t(std::strchr(token, '=') - token);
                line.Add("%s%.*s=***", separator, keyLength, token);
            } else {
                line.Add("%s%.120s", separator, token);
            }
        } else if (!masking) {
            line.Add("%s%.120s", separator, token);
        }
        first = false;
        lineStart = false;
    }
    line.Add("}\n");
    line.Flush();
}

} // namespace Zorv
