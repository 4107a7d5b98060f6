/*
 * Plays the server's side of a messenger connection inside a test. Outgoing requests are recorded
 * instead of transmitted, and their callbacks wait until the test answers or cancels them. Notices
 * go straight to the handler registered for their kind. Callbacks run inside the call that
 * triggers them, so a test can check the result on its next line. StartOnline combines these steps
 * into a full login.
 */
#include "online/service/messenger/tests/support/FakeMessengerLink.h"

#include "online/service/MessageServices.h"

#include <cstring>

namespace messengertest {

namespace {

struct TestRequests : Zorv::MessengerService {
    TestRequests() : Zorv::MessengerService(nullptr) {}
};

// Packs the first letter into the highest byte, so AUTH becomes 0x41555448. The uint8_t casts keep
// a character above 127 from sign-extending over the other bytes. Callers pass four-letter texts;
// KindText is the inverse.
uint32_t KindOf(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

} // namespace

std::string KindText(uint32_t kind) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(kind >> (24 - 8 * i));
    return s;
}

FakeMessengerLink::FakeMessengerLink() : requests_(new TestRequests()) {}

FakeMessengerLink::~FakeMessengerLink() {
    // The cast restores the type created in the constructor, so the matching destructor runs
    // whether or not the base class has a virtual one.
    delete static_cast<TestRequests*>(requests_);
}

Zorv::MessengerService* FakeMessengerLink::Requests() {
    return requests_;
}

int32_t FakeMessengerLink::Send(Zorv::Packet& packet, const Zorv::TransactionCallback& callback,
                                void* userData) {
    // The body is saved as text at once, so tests can inspect it after the caller's packet is
    // gone. Returning 0 reports only that the request was recorded.
    sent.push_back({packet.kind, svctest::BodyText(packet), callback, userData, false, false});
    return 0;
}

int32_t FakeMessengerLink::SendOneWay(Zorv::Packet& packet) {
    // Marked both answered and one-way, with an empty callback, so that Pending and CancelForOwner
    // pass over it.
    sent.push_back({packet.kind, svctest::BodyText(packet), {}, nullptr, true, true});
    return 0;
}

void FakeMessengerLink::RegisterNotice(uint32_t kind, const Zorv::TransactionCallback& callback) {
    // A second registration for a kind replaces the first, so a notice reaches at most one
    // handler.
    for (auto& h : handlers)
        if (h.first == kind) {
            h.second = callback;
            return;
        }
    handlers.emplace_back(kind, callback);
}

void FakeMessengerLink::CancelForOwner(const void* owner) {
    for (auto& r : sent) {
        // Requests already answered are skipped, so no callback gets a cancellation after its
        // answer.
        if (r.answered || r.oneWay || r.callback.owner != owner) continue;
        r.answered = true;
        Zorv::Packet answer;
        answer.kind = r.kind;
        answer.error = Zorv::kTxnCancelled;
        r.callback.Run(answer, r.userData);
    }
}

std::vector<std::string> FakeMessengerLink::Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& r : sent)
        kinds.push_back(KindText(r.kind));
    return kinds;
}

// Returns the oldest open request of the kind, so repeated requests are answered in the order they
// were sent, or null if none is open.
SentRequest* FakeMessengerLink::Pending(const char* kind) {
    for (auto& r : sent)
        if (!r.answered && !r.oneWay && r.kind == KindOf(kind)) return &r;
    return nullptr;
}

int32_t FakeMessengerLink::PendingCount(const char* kind) {
    int32_t n = 0;
    for (auto& r : sent)
        if (!r.answered && !r.oneWay && r.kind == KindOf(kind)) ++n;
    return n;
}

void FillPacket(Zorv::Packet& packet, const std::vector<std::pair<std::string, std::string>>& keys) {
    for (const auto& [key, value] : keys)
        packet.SetString(key.c_str(), value.c_str());
}

bool FakeMessengerLink::Answer(const char* kind, const std::vector<std::pair<std::string, std::string>>& keys,
                               int32_t error) {
    SentRequest* r = Pending(kind);
    if (r == nullptr) return false;
    // Marked before the callback runs, so a nested Answer for the same kind moves on to the next
    // request.
    r->answered = true;
    // Copied out first because the callback may send new requests, and the growth of sent could
    // leave r pointing at moved storage.
    const Zorv::TransactionCallback callback = r->callback;
    void* userData = r->userData;
    char buffer[4096];
    Zorv::Packet answer(buffer, sizeof buffer);
    answer.kind = KindOf(kind);
    FillPacket(answer, keys);
    answer.error = error;
    callback.Run(answer, userData);
    return true;
}

void FakeMessengerLink::Notice(const char* kind,
                               const std::vector<std::pair<std::string, std::string>>& keys) {
    char buffer[4096];
    Zorv::Packet packet(buffer, sizeof buffer);
    packet.kind = KindOf(kind);
    FillPacket(packet, keys);
    for (auto& h : handlers)
        if (h.first == packet.kind) h.second.Run(packet, nullptr);
}

// Delivers the body exactly as given, without building it from keys, so tests can supply text that
// SetString would not produce. The record only points into body, which lives until the handler
// returns.
void FakeMessengerLink::NoticeRaw(const char* kind, const std::string& body) {
    Zorv::ReceiveRecord record;
    record.kind = KindOf(kind);
    record.body = body.c_str();
    record.length = uint32_t(body.size());
    Zorv::Packet packet = Zorv::Packet::Wrap(record);
    for (auto& h : handlers)
        if (h.first == packet.kind) h.second.Run(packet, nullptr);
}

// Answers the login requests in turn and returns false as soon as an expected one is not pending.
// The two RGET answers depend on order: the first announces the buddies, the second the blocked
// names. SIZE equals the number of ROST notices that follow, so an empty list sends 0 and no
// notices.
bool StartOnline(FakeMessengerLink& link, Zorv::Communicator& comm, const std::vector<RosterBuddy>& buddies,
                 const std::vector<std::string>& blocked) {
    comm.OnConnected();
    if (!link.Answer("AUTH", {{"USER", "me@d.net/PC/lobby"}, {"TITL", "Tarmac"}, {"TIID", "7"}})) return false;
    if (!link.Answer("RGET", {{"SIZE", std::to_string(buddies.size())}})) return false;
    for (const RosterBuddy& b : buddies)
        link.Notice("ROST", {{"USER", b.name}, {"UID", std::to_string(b.uid)}, {"ATTR", b.attr}});
    if (!link.Answer("RGET", {{"SIZE", std::to_string(blocked.size())}})) return false;
    for (const std::string& name : blocked)
        link.Notice("ROST", {{"USER", name}, {"ATTR", "A"}});
    if (!link.Answer("EPGT", {{"ADDR", "me@mail"}, {"ENAB", "T"}})) return false;
    // The resolver subscribes the buddies that are not yet tracked.
    while (link.Answer("PADD", {})) {
    }
    // By now every open PADD has been answered, since the loop ends only when Pending finds no
    // more. Success still depends on the state the communicator itself reports.
    return comm.GetState() == Zorv::Communicator::kOnline;
}

} // namespace messengertest
