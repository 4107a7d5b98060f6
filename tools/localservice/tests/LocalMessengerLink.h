/*
 * Lets messenger clients in a test process log in to, and exchange messages with, a local service
 * running in that same process. SocketLink numbers and frames what a client sends and later
 * matches arriving frames to the callbacks waiting for them; LocalMessengerService owns the
 * service, its accounts and the list of links. Nothing moves by itself: Until has to be running
 * for the service to be polled and the links to be pumped. Start comes before a link is made,
 * since a link connects in its constructor, and LogIn comes last.
 */
#pragma once
// A messenger connection over a TCP socket to the local service, for
// messenger clients in tests: requests carry an id the answers name,
// notices go to the handlers registered by kind, and Pump hands on what
// arrived.
#include "online/service/MessageServices.h"
#include "online/service/Packet.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/tests/support/PacketText.h"
#include "tools/localservice/Accounts.h"
#include "tools/localservice/Body.h"
#include "tools/localservice/LocalService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace localmessenger {

using namespace Zorv;

struct Requests : MessengerService {
    Requests() : MessengerService(nullptr) {}
};

// A messenger connection over a TCP socket to the local service.
class SocketLink final : public MessengerLink {
public:
    explicit SocketLink(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(0x7F000001);
        // The connect is made while the socket still blocks, so its result is final here. The
        // socket becomes non-blocking afterwards, which lets Pump stop reading when nothing more
        // has arrived.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
    ~SocketLink() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return connected_; }

    int32_t Send(Packet& packet, const TransactionCallback& callback, void* userData) override {
        const uint32_t id = next_++;
        // Entered before the bytes go out. The callback runs later, from Pump when an answer
        // carries this id or from CancelForOwner, and then once, because both erase the entry
        // first.
        pending_[id] = {callback, userData};
        Write(packet, id);
        return 0;
    }
    // Uses up an id but enters nothing in pending_, so an answer to it would be treated as a
    // notice and go to the handler of its kind, if there is one.
    int32_t SendOneWay(Packet& packet) override {
        Write(packet, next_++);
        return 0;
    }
    void RegisterNotice(uint32_t kind, const TransactionCallback& callback) override {
        handlers_[kind] = callback;
    }
    void CancelForOwner(const void* owner) override {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.first.owner != owner) {
                ++it;
                continue;
            }
            // Copied and erased before the callback runs, so a callback that sends a new request
            // finds the map without this entry; inserting into a std::map leaves the iterator
            // valid.
            auto [callback, userData] = it->second;
            it = pending_.erase(it);
            Packet answer;
            answer.error = kTxnCancelled;
            callback.Run(answer, userData);
        }
    }
    void CloseConnection(int32_t code) override { closed.push_back(code); }
    void ReportError(int32_t code, const char* text) override { reported.emplace_back(code, text); }
    const char* LoginKey() override { return key.c_str(); }
    const char* ProductText() override { return "Tarmac"; }
    const char* PresenceText() override { return "1.0"; }
    const char* ResourceName(int32_t index) override { return index == 0 ? "PC" : nullptr; }
    uint32_t Now() override {
        // Cut to 32 bits, the milliseconds wrap after about 49.7 days, so the difference of two
        // readings is what carries meaning.
        return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
    MessengerService* Requests() override { return &requests_; }
    void SetIdle(IdleClient*, bool) override {}
    void LogTelemetry(const char (&)[5], const char (&)[5], int32_t, const char*) override {}

    // Reads what arrived and hands answers and notices on.
    void Pump() {
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            input_.append(buffer, size_t(n));
        }
        std::vector<localservice::Frame> frames;
        // input_ is not cleared here: whatever TakeFrames leaves in it stays for the next Pump.
        if (!localservice::TakeFrames(input_, frames)) return;
        for (const localservice::Frame& f : frames) {
            const localservice::Body body = localservice::Body::Parse(f.body);
            // The record points into f.body, which lives in frames until the loop is over, so the
            // callbacks below can still read it.
            ReceiveRecord record{f.kind, f.code, f.body.c_str(), uint32_t(f.body.size()), 0, 0, 0};
            Packet packet = Packet::Wrap(record);
            packet.error = int32_t(f.code);
            const uint32_t id = uint32_t(body.GetNumber("ID", 0));
            // Ids start at 1, so 0 can stand for a frame that names none. The first request goes
            // out with ID=1 and its answer, also ID=1, finds entry 1; a frame with an unknown id
            // falls through to the handlers.
            auto it = id != 0 ? pending_.find(id) : pending_.end();
            if (it != pending_.end()) {
                auto [callback, userData] = it->second;
                pending_.erase(it);
                callback.Run(packet, userData);
                continue;
            }
            auto h = handlers_.find(f.kind);
            if (h != handlers_.end()) h->second.Run(packet, nullptr);
        }
    }

    std::string key;
    std::vector<int32_t> closed;
    std::vector<std::pair<int32_t, std::string>> reported;

private:
    void Write(Packet& packet, uint32_t id) {
        // The id is written into the caller's own packet, which therefore comes back changed from
        // Send.
        packet.SetNumber("ID", int32_t(id));
        const std::string frame = localservice::EncodeFrame(
            localservice::Frame{packet.kind, kCodeRequest, svctest::BodyText(packet)});
        size_t at = 0;
        while (at < frame.size()) {
            const ssize_t n = ::send(fd_, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
            if (n > 0) at += size_t(n);
        }
    }

    int fd_ = -1;
    bool connected_ = false;
    uint32_t next_ = 1;
    std::string input_;
    std::map<uint32_t, std::pair<TransactionCallback, void*>> pending_;
    std::map<uint32_t, TransactionCallback> handlers_;
    // The namespace is spelled out because inside this class the plain name means the member
    // function.
    localmessenger::Requests requests_;
};

// The local service in a fresh data folder holding the accounts al (Al,
// 5000000001), bo (Bo, 5000000101) and cy (Cy, 5000000201), with the
// messenger keys "key-al" and "key-bo"; and the pump that serves it and
// the links until a condition holds. The folder goes with the object.
class LocalMessengerService {
public:
    bool Start(std::string* error) {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // rather than a literal.
        char pattern[] = "/tmp/tarmac-messenger-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return false;
        folder = pattern;
        std::ofstream accounts(folder + "/accounts.txt");
        accounts << localservice::AccountLine("al", "s1", "pw", 5000000001ull, "Al", {}) << "\n"
                 << localservice::AccountLine("bo", "s2", "pw", 5000000101ull, "Bo", {}) << "\n"
                 << localservice::AccountLine("cy", "s3", "pw", 5000000201ull, "Cy", {}) << "\n";
        // Closed before the service starts, so that the three lines have left the stream's buffer
        // when the file is read.
        accounts.close();
        localservice::Options options;
        options.dataFolder = folder;
        if (!service.Start(options, error)) return false;
        service.Messenger().RememberKey("key-al", 5000000001ull, "Al");
        service.Messenger().RememberKey("key-bo", 5000000101ull, "Bo");
        return true;
    }
    ~LocalMessengerService() {
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
    // Serves and pumps every link until done holds (at most ms).
    bool Until(const std::function<bool()>& done, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested after a round of serving and pumping, so even one that already
        // holds costs a round, and a time of zero returns false without testing it.
        while (std::chrono::steady_clock::now() < end) {
            service.Poll(2);
            for (SocketLink* link : links)
                link->Pump();
            if (done()) return true;
        }
        return false;
    }
    // The client logs in over the link, which the pump serves from now on.
    bool LogIn(SocketLink& link, Communicator& comm) {
        // Kept as a bare pointer and pumped by each later Until, so the link has to outlive those
        // calls.
        links.push_back(&link);
        if (!link.Connected()) return false;
        comm.OnConnected();
        return Until([&] { return comm.GetState() == Communicator::kOnline; });
    }

    std::string folder;
    localservice::LocalService service;
    std::vector<SocketLink*> links;
};

} // namespace localmessenger
