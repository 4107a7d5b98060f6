#pragma once
// The local service's messenger: logins by the key the service gave at its
// own login, buddy and block lists per user, presence subscriptions and
// pushes, buddy requests, user search, chat, broadcasts and game
// invitations between the users connected to it. Every request's sender is
// the user its connection authenticated as; names in requests only ever
// name a target, and are checked against the known users.
#include "tools/localservice/Accounts.h"
#include "tools/localservice/Body.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace localservice {

class LocalMessenger {
public:
    // Sends a frame on the connection (an opaque handle of the service's).
    using SendFunction = std::function<void(void* connection, const Frame& frame)>;
    using LogFunction = std::function<void(const std::string& line)>;
    using Clock = std::function<int64_t()>; // milliseconds

    // Logins by name and password that fail are answered after a delay,
    // and counted per address and per account: past either count within
    // the window, that address or account logs in no more (every login is
    // refused unchecked) until its failures are older than the window.
    struct Throttle {
        int64_t delayMs = 1000;
        int64_t windowMs = 5 * 60 * 1000;
        size_t perAccount = 5;
        size_t perAddress = 20;
    };

    void SetSender(SendFunction send) { send_ = std::move(send); }
    // Where failed logins are reported: the name, the address and the
    // count, never the password.
    void SetLog(LogFunction log) { log_ = std::move(log); }
    // Where the presence each user publishes is noted (the service's
    // verbose log): the name, the presence word and the attribute letters.
    void SetTrace(LogFunction trace) { trace_ = std::move(trace); }
    void SetClock(Clock clock) { clock_ = std::move(clock); }
    void SetThrottle(const Throttle& throttle) { throttle_ = throttle; }
    void SetAccounts(const Accounts* accounts) { accounts_ = accounts; }
    // A login key the service handed out, and whom it names.
    void RememberKey(const std::string& key, uint64_t id, const std::string& name);

    // peer: the connection's address, for the login throttle.
    void Serve(void* connection, const Frame& frame, const std::string& peer = std::string());
    void Closed(void* connection);
    // Sends the delayed answers that are due.
    void Tick();
    // Pushes an administrative notice to every connection of the user
    // (tests); false when the user is not connected.
    bool PushAdmin(const std::string& name, const std::string& type);
    // Pushes a "PING" with the body to every connection of the user.
    bool PushPing(const std::string& name, const std::string& body);
    // Whether the user of that id holds the other as a confirmed buddy.
    bool Buddies(uint64_t user, uint64_t other) const;

private:
    struct Entry {
        std::string name;
        uint64_t id = 0;
        std::string attr; // buddies: "" confirmed, "S" own request, "R" request from the user; blocks: A/M/I
    };
    struct User {
        uint64_t id = 0;
        std::string name;
        std::vector<Entry> buddies;
        std::vector<Entry> blocks;
        std::string address;
        bool addressEnabled = false;
        Body presence;
        bool present = false;
    };
    struct Session {
        bool authed = false;
        std::string user; // key of users_
        std::string resource;
        std::vector<std::string> subscriptions;
    };

    void Answer(void* connection, const Frame& request, const Body& body, int32_t error = 0);
    void Push(void* connection, const char* kind, const Body& body);
    void PushToUser(const std::string& name, const char* kind, const Body& body);
    User* Known(const std::string& name);
    std::string Address(const User& user) const;
    std::string Address(const std::string& name) const;
    bool Online(const std::string& name) const;
    bool Blocks(const User& owner, const std::string& name) const;
    Entry* Find(std::vector<Entry>& list, const std::string& name);
    void Erase(std::vector<Entry>& list, const std::string& name);
    void PushPresence(const User& user);
    Body PresenceOf(const User& user) const;

    // A login by name and password: true when it may go on, false when it
    // was refused (its answer is then on its way, delayed).
    bool CheckPassword(void* connection, const Frame& frame, const std::string& peer, const Body& request,
                       uint64_t* id, std::string* name);
    int64_t Now() const;
    // The failures of a key (an account or an address) still in the window.
    size_t Failures(std::map<std::string, std::vector<int64_t>>& failures, const std::string& key,
                    int64_t now);

    struct Delayed {
        int64_t dueMs = 0;
        void* connection = nullptr;
        Frame request;
    };
    std::vector<Delayed> delayed_;
    std::map<std::string, std::vector<int64_t>> accountFailures_, addressFailures_;
    Throttle throttle_;
    LogFunction log_;
    LogFunction trace_;
    Clock clock_;
    SendFunction send_;
    const Accounts* accounts_ = nullptr;
    std::map<std::string, std::pair<uint64_t, std::string>> keys_;
    std::map<std::string, User> users_; // by lower-case name
    std::map<void*, Session> sessions_;
};

} // namespace localservice
