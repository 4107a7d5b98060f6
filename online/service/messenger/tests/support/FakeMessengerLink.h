#pragma once
// A messenger connection in memory: it keeps what the client sends, lets a
// test answer each request and deliver notices, and runs a manual clock.
#include "online/service/messenger/Communicator.h"
#include "online/service/tests/support/PacketText.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace messengertest {

std::string KindText(uint32_t kind);

struct SentRequest {
    uint32_t kind;
    std::string body;
    Zorv::TransactionCallback callback;
    void* userData;
    bool oneWay;
    bool answered;
};

class FakeMessengerLink final : public Zorv::MessengerLink {
public:
    FakeMessengerLink();
    ~FakeMessengerLink() override;

    int32_t Send(Zorv::Packet& packet, const Zorv::TransactionCallback& callback, void* userData) override;
    int32_t SendOneWay(Zorv::Packet& packet) override;
    void RegisterNotice(uint32_t kind, const Zorv::TransactionCallback& callback) override;
    void CancelForOwner(const void* owner) override;
    void CloseConnection(int32_t code) override { closed.push_back(code); }
    void ReportError(int32_t code, const char* text) override { reported.emplace_back(code, text); }
    const char* LoginKey() override { return "key-1"; }
    const char* ProductText() override { return "tarmac"; }
    const char* PresenceText() override { return "1.0"; }
    const char* ResourceName(int32_t index) override { return index == 0 ? "PC" : nullptr; }
    uint32_t Now() override { return now; }
    Zorv::MessengerService* Requests() override;
    void SetIdle(Zorv::IdleClient*, bool on) override { idle = on; }
    void LogTelemetry(const char (&category)[5], const char (&event)[5], int32_t value,
                      const char*) override {
        telemetry.push_back(std::string(category) + "/" + event + "=" + std::to_string(value));
    }

    // The kinds sent so far, in order ("AUTH", "RGET", ...).
    std::vector<std::string> Kinds() const;
    // The oldest unanswered request of the kind; null when there is none.
    SentRequest* Pending(const char* kind);
    int32_t PendingCount(const char* kind);
    // Answers the oldest unanswered request of the kind with the lines
    // ("KEY=value" each) and the error; false when nothing waits.
    bool Answer(const char* kind, const std::vector<std::pair<std::string, std::string>>& keys,
                int32_t error = 0);
    // Delivers a notice to the handler registered for its kind.
    void Notice(const char* kind, const std::vector<std::pair<std::string, std::string>>& keys);
    // The same, for a raw body.
    void NoticeRaw(const char* kind, const std::string& body);

    uint32_t now = 1000;
    bool idle = false;
    std::vector<int32_t> closed;
    std::vector<std::pair<int32_t, std::string>> reported;
    std::vector<std::string> telemetry;
    std::deque<SentRequest> sent;
    std::vector<std::pair<uint32_t, Zorv::TransactionCallback>> handlers;

private:
    Zorv::MessengerService* requests_;
};

// The client's start-up answered: AUTH as me@d.net/PC/lobby, the buddy
// list (name, uid, attr: A confirmed, S own request, R theirs; names with
// the domain's address form given whole), the block list, the address
// setting and every presence subscription. True when the client is online.
struct RosterBuddy {
    std::string name;
    int uid;
    std::string attr;
};
bool StartOnline(FakeMessengerLink& link, Zorv::Communicator& comm, const std::vector<RosterBuddy>& buddies = {},
                 const std::vector<std::string>& blocked = {});

// Fills a packet with the key=value lines.
void FillPacket(Zorv::Packet& packet, const std::vector<std::pair<std::string, std::string>>& keys);

} // namespace messengertest
