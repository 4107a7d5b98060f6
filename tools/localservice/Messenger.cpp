/*
 * Serves the messenger's frames: logins, presence, buddy and block lists, messages and game
 * invitations. Serve takes a frame with the connection it came on, answers it and pushes what
 * follows from it to other connections, all through the send_ callback. Sessions are kept by
 * connection and lead by lower-case name to users, who are entered at login or when someone first
 * names them. A failed password login is queued instead of answered, so Tick has to be called
 * regularly to send the refusals. Closed has to be called when a connection ends, to drop its
 * session and queued answers.
 */
#include "tools/localservice/Messenger.h"

#include "online/service/messenger/MessengerMessages.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace localservice {

namespace {

// Users, sessions and subscriptions are keyed by this form, so names match whatever their case.
// The cast matters: a negative char passed to tolower is undefined behaviour.
std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

// The name part of an address: up to the at sign or the first "/".
std::string NameOf(const std::string& address) {
    // With neither sign present the search gives npos and the whole text is the name.
    // "Ann@host/CSO" gives "Ann", while "@host" gives an empty name.
    return address.substr(0, address.find_first_of("@/"));
}

// Taking an array of five lets only literals of four characters and their terminator compile.
int32_t Code(const char (&four)[5]) {
    return Zorv::MessengerCode(four);
}

} // namespace

// An empty key is not stored, since AUTH takes an empty LKEY to mean a password login. Remembering
// a key again replaces its user.
void LocalMessenger::RememberKey(const std::string& key, uint64_t id, const std::string& name) {
    if (!key.empty()) keys_[key] = {id, name};
}

// Finds a user by name or address, first among those already entered, then among the display and
// persona names of the accounts. A match from the accounts is entered at once, so people who have
// not logged in yet can still be put on lists and receive requests. Null for an empty name or one
// found nowhere.
LocalMessenger::User* LocalMessenger::Known(const std::string& name) {
    const std::string key = Lower(NameOf(name));
    if (key.empty()) return nullptr;
    auto it = users_.find(key);
    if (it != users_.end()) return &it->second;
    if (accounts_ == nullptr) return nullptr;
    for (const Account& a : accounts_->All()) {
        // Each name is paired with its own id, so a user found by a persona's name gets the
        // persona's id. The display name comes first and wins if a persona is called the same.
        std::vector<std::pair<std::string, uint64_t>> names{{a.displayName, a.id}};
        for (const Persona& p : a.personas)
            names.emplace_back(p.name, p.id);
        for (const auto& [n, id] : names) {
            if (Lower(n) != key) continue;
            User& u = users_[key];
            u.id = id;
            u.name = n;
            return &u;
        }
    }
    return nullptr;
}

std::string LocalMessenger::Address(const std::string& name) const {
    return name + "@" + Zorv::kDefaultMessagingDomain;
}

// Uses the resource of the first logged-in session found for the user, and "/CSO" when there is
// none.
std::string LocalMessenger::Address(const User& user) const {
    for (const auto& [connection, s] : sessions_)
        if (s.authed && s.user == Lower(user.name)) return Address(user.name) + s.resource;
    return Address(user.name) + "/CSO";
}

// A user counts as online from AUTH until the last session is closed, whether or not a presence
// was set.
bool LocalMessenger::Online(const std::string& name) const {
    const std::string key = Lower(NameOf(name));
    for (const auto& [connection, s] : sessions_)
        if (s.authed && s.user == key) return true;
    return false;
}

// The pointer leads into the list, so adding or erasing an entry makes it invalid.
LocalMessenger::Entry* LocalMessenger::Find(std::vector<Entry>& list, const std::string& name) {
    for (Entry& e : list)
        if (Lower(e.name) == Lower(name)) return &e;
    return nullptr;
}

void LocalMessenger::Erase(std::vector<Entry>& list, const std::string& name) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Entry& e) { return Lower(e.name) == Lower(name); }),
               list.end());
}

// Any entry on the block list blocks, whatever its attr.
bool LocalMessenger::Blocks(const User& owner, const std::string& name) const {
    for (const Entry& e : owner.blocks)
        if (Lower(e.name) == Lower(name)) return true;
    return false;
}

// The answer has the request's kind and repeats its ID, if there is one, so the client can match
// the two. The error code goes in the frame's second field, where Push sends 0.
void LocalMessenger::Answer(void* connection, const Frame& request, const Body& body, int32_t error) {
    Body out;
    const Body in = Body::Parse(request.body);
    if (in.Has("ID")) out.Set("ID", in.Get("ID"));
    for (const auto& [k, v] : body.Lines())
        out.Set(k, v);
    if (send_) send_(connection, Frame{request.kind, uint32_t(error), out.Text()});
}

void LocalMessenger::Push(void* connection, const char* kind, const Body& body) {
    if (send_) send_(connection, Frame{KindOf(kind), 0, body.Text()});
}

// Reaches every logged-in connection of the user, so someone logged in twice gets it twice. With
// no such connection nothing is sent and nobody is told, which is why callers that must report it
// ask Online first.
void LocalMessenger::PushToUser(const std::string& name, const char* kind, const Body& body) {
    const std::string key = Lower(NameOf(name));
    for (auto& [connection, s] : sessions_)
        if (s.authed && s.user == key) Push(connection, kind, body);
}

// What others get to see of a user: the address and the lines of the last PSET, without the two
// that concern only the request and its sender's connection. A user without a presence shows as
// "DISC".
Body LocalMessenger::PresenceOf(const User& user) const {
    Body b;
    b.Set("USER", Address(user));
    if (!user.present) {
        b.Set("SHOW", "DISC");
        return b;
    }
    for (const auto& [k, v] : user.presence.Lines())
        if (k != "ID" && k != "RSRC") b.Set(k, v);
    return b;
}

// Tells the other logged-in connections that either subscribed with PADD or belong to someone who
// has this user as a confirmed buddy. An entry's attr is "S" on the asker's list, "R" on the list
// of the one asked and empty once accepted, so an open request alone shows no presence. The user's
// own connections are skipped.
void LocalMessenger::PushPresence(const User& user) {
    const Body presence = PresenceOf(user);
    const std::string key = Lower(user.name);
    for (auto& [connection, s] : sessions_) {
        if (!s.authed || s.user == key) continue;
        bool wanted = std::find(s.subscriptions.begin(), s.subscriptions.end(), key) != s.subscriptions.end();
        // Confirmed buddies get the presence with the roster's subscription.
        auto watcher = users_.find(s.user);
        if (!wanted && watcher != users_.end())
            for (const Entry& e : watcher->second.buddies)
                if (e.attr.empty() && Lower(e.name) == key) wanted = true;
        if (wanted) Push(connection, "PGET", presence);
    }
}

bool LocalMessenger::PushAdmin(const std::string& name, const std::string& type) {
    if (!Online(name)) return false;
    PushToUser(name, "ADMN", Body().Set("TYPE", type));
    return true;
}

// Looks at one side only: the first user's list has to hold the other as confirmed. Users are
// keyed by name, so finding one by id means walking them all.
bool LocalMessenger::Buddies(uint64_t user, uint64_t other) const {
    for (const auto& [key, u] : users_) {
        if (u.id != user) continue;
        for (const Entry& e : u.buddies)
            if (e.id == other && e.attr.empty()) return true;
    }
    return false;
}

// The body goes out as the text given. The client echoes it as a PING, which Serve drops once the
// session is logged in.
bool LocalMessenger::PushPing(const std::string& name, const std::string& body) {
    if (!Online(name)) return false;
    const std::string key = Lower(name);
    for (auto& [connection, s] : sessions_)
        if (s.authed && s.user == key && send_) send_(connection, Frame{KindOf("PING"), 0, body});
    return true;
}

// Queued refusals go first, even for a connection without a session, because Tick would otherwise
// send to a connection that is gone.
void LocalMessenger::Closed(void* connection) {
    delayed_.erase(std::remove_if(delayed_.begin(), delayed_.end(),
                                  [&](const Delayed& d) { return d.connection == connection; }),
                   delayed_.end());
    auto it = sessions_.find(connection);
    if (it == sessions_.end()) return;
    // Copied because the erase destroys the entry. The erase has to come before Online is asked,
    // or the closing session would count itself. Watchers are told "DISC" only when the user's
    // last session ends.
    const Session s = it->second;
    sessions_.erase(it);
    if (!s.authed || Online(s.user)) return;
    auto u = users_.find(s.user);
    if (u == users_.end()) return;
    u->second.present = false;
    PushPresence(u->second);
}

// A clock_ callback, when set, replaces the system's clock. The steady clock is used otherwise, so
// that setting the wall clock neither stretches nor shortens a lock.
int64_t LocalMessenger::Now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Counts the failures still inside the window and drops the rest. One exactly windowMs old is out:
// with a window of 600000, a failure at 1000 still counts at 600999 and is gone at 601000. A list
// that runs empty is removed with its key, because Tick calls back() on each list it finds.
size_t LocalMessenger::Failures(std::map<std::string, std::vector<int64_t>>& failures, const std::string& key,
                                int64_t now) {
    auto it = failures.find(key);
    if (it == failures.end()) return 0;
    std::vector<int64_t>& times = it->second;
    times.erase(
        std::remove_if(times.begin(), times.end(), [&](int64_t t) { return now - t >= throttle_.windowMs; }),
        times.end());
    if (times.empty()) {
        failures.erase(it);
        return 0;
    }
    return times.size();
}

// A name from a request as a log shows it: printable, at most 64 characters.
static std::string Printable(const std::string& text) {
    std::string out;
    // Control characters, bytes from 127 up and double quotes become question marks, so the result
    // stays on one line and cannot end the quotes a log puts around it.
    for (const char c : text.substr(0, 64))
        out += uint8_t(c) < 32 || uint8_t(c) >= 127 || c == '"' ? '?' : c;
    return out;
}

// True fills id and name. False means nothing has been sent and Serve must not answer either, as
// the refusal is left to Tick. Serve makes sure that accounts_ is set before calling.
bool LocalMessenger::CheckPassword(void* connection, const Frame& frame, const std::string& peer,
                                   const Body& request, uint64_t* id, std::string* name) {
    const int64_t now = Now();
    const std::string account = Lower(request.Get("USER"));
    const std::string shown = Printable(request.Get("USER"));
    const std::string from = peer.empty() ? std::string("an unknown address") : peer;
    // Reaching the limit locks: with perAccount at 5, five wrong passwords are checked and the
    // sixth try is refused unseen. Tries refused this way are not recorded, so they do not
    // lengthen the lock, which ends as old failures leave the window.
    const bool accountLocked = Failures(accountFailures_, account, now) >= throttle_.perAccount;
    const bool addressLocked = Failures(addressFailures_, from, now) >= throttle_.perAddress;
    const Account* a = nullptr;
    // A locked account or address is refused without a look at the
    // password, so that guessing on gains nothing.
    if (!accountLocked && !addressLocked) {
        a = accounts_->Find(request.Get("USER"));
        if (a != nullptr && Accounts::PasswordMatches(*a, request.Get("PASS"))) {
            // Only the account's record is cleared; the address keeps its failures until they age
            // out.
            accountFailures_.erase(account);
            *id = a->id;
            *name = a->displayName;
            return true;
        }
        // An unknown name is recorded like a wrong password and gets the same late answer, so the
        // reply does not tell whether the account exists.
        std::vector<int64_t>& accountTimes = accountFailures_[account];
        std::vector<int64_t>& addressTimes = addressFailures_[from];
        accountTimes.push_back(now);
        addressTimes.push_back(now);
        if (log_) {
            log_("messenger: failed login for \"" + shown + "\" from " + from + " (" +
                 std::to_string(accountTimes.size()) + " for the account, " +
                 std::to_string(addressTimes.size()) + " from the address in " +
                 std::to_string(throttle_.windowMs / 60000) + " minutes)");
            // Equality holds on the one failure that reaches the limit. Later tries are turned
            // away above, so the notice comes once for each lock.
            if (accountTimes.size() == throttle_.perAccount)
                log_("messenger: logins for \"" + request.Get("USER") +
                     "\" refused for now: too many failures");
            if (addressTimes.size() == throttle_.perAddress)
                log_("messenger: logins from " + from + " refused for now: too many failures");
        }
    }
    // A connection that piles logins up gets answers for the first few.
    const auto waiting = std::count_if(delayed_.begin(), delayed_.end(),
                                       [&](const Delayed& d) { return d.connection == connection; });
    // A locked try waits as long as a wrong password. With 16 already waiting for the connection,
    // a further try gets no answer at all, which bounds the queue.
    if (waiting < 16) delayed_.push_back({now + throttle_.delayMs, connection, frame});
    return false;
}

// Due refusals are moved out of the queue before any is sent, so a send_ callback that leads back
// into Closed cannot disturb the loop over it. The sweep at the end tests the last time in each
// list, which is the newest, since times are appended as they occur.
void LocalMessenger::Tick() {
    const int64_t now = Now();
    std::vector<Delayed> due;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->dueMs <= now) {
            due.push_back(std::move(*it));
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Delayed& d : due)
        Answer(d.connection, d.request, Body(), Code("auth"));
    // Failures older than the window are forgotten.
    for (auto* failures : {&accountFailures_, &addressFailures_})
        for (auto it = failures->begin(); it != failures->end();)
            it = now - it->second.back() >= throttle_.windowMs ? failures->erase(it) : std::next(it);
}

// Handles one frame; a connection's first frame creates its session, not yet logged in. PING and
// AUTH work without a login, while the other kinds are refused with "auth" until there is one.
void LocalMessenger::Serve(void* connection, const Frame& frame, const std::string& peer) {
    Session& session = sessions_[connection];
    const Body request = Body::Parse(frame.body);
    const std::string kind = KindText(frame.kind);
    if (kind == "PING") {
        // Before a login a PING is a liveness probe and comes back; after
        // it, a PING is the client's echo of one of ours and ends here.
        if (!session.authed && send_) send_(connection, frame);
        return;
    }
    if (kind == "AUTH") {
        const std::string lkey = request.Get("LKEY");
        uint64_t id = 0;
        std::string name;
        if (!lkey.empty()) {
            // An unknown key leaves name empty and is refused below at once, without the delay and
            // the counting of a wrong password.
            auto k = keys_.find(lkey);
            if (k != keys_.end()) std::tie(id, name) = k->second;
        } else if (accounts_ != nullptr) {
            if (!CheckPassword(connection, frame, peer, request, &id, &name)) return;
        }
        if (name.empty()) {
            Answer(connection, frame, Body(), Code("auth"));
            return;
        }
        // The user may already exist because someone else named them, and then keeps lists and
        // requests gathered so far. Logging in does not set a presence: others see "DISC" until
        // the first PSET.
        User& u = users_[Lower(name)];
        u.id = id;
        u.name = name;
        session.authed = true;
        session.user = Lower(name);
        const std::string resources = request.Get("RSRC");
        session.resource = resources.empty() ? "/CSO" : resources;
        Answer(connection, frame,
               Body()
                   .Set("USER", Address(name) + session.resource)
                   .Set("TITL", request.Get("PROD"))
                   .Set("TIID", 1));
        return;
    }
    if (!session.authed) {
        Answer(connection, frame, Body(), Code("auth"));
        return;
    }
    User& me = users_[session.user];
    const std::string target = NameOf(request.Get("USER"));
    // A message as its receivers get it: the sender is the connection's user.
    auto received = [&] {
        return Body()
            .Set("TYPE", request.Get("TYPE"))
            .Set("USER", Address(me.name) + session.resource)
            .Set("TIME", 1)
            .Set("SUBJ", request.Get("SUBJ"))
            .Set("BODY", request.Get("BODY"));
    };
    if (kind == "RGET") {
        const bool blocks = request.Get("LIST") == "I";
        // A LIST of "I" asks for the blocks, anything else for the buddies. SIZE tells the client
        // how many ROST pushes follow. A confirmed buddy's empty attr goes out as "A".
        const std::vector<Entry> list = blocks ? me.blocks : me.buddies;
        Answer(connection, frame, Body().Set("SIZE", int64_t(list.size())));
        for (const Entry& e : list)
            Push(connection, "ROST",
                 Body()
                     .Set("USER", Address(e.name))
                     .Set("UID", std::to_string(e.id))
                     .Set("ATTR", blocks ? e.attr : (e.attr.empty() ? "A" : e.attr)));
    } else if (kind == "EPGT") {
        Answer(connection, frame, Body().Set("ADDR", me.address).Set("ENAB", me.addressEnabled ? "T" : "F"));
    } else if (kind == "EPST") {
        const std::string address = request.Get("ADDR");
        // An empty address is accepted and clears the stored one; any other needs an at sign.
        if (!address.empty() && address.find('@') == std::string::npos) {
            Answer(connection, frame, Body(), Code("addr"));
            return;
        }
        me.address = address;
        me.addressEnabled = request.Get("ENAB") == "T";
        Answer(connection, frame, Body());
    } else if (kind == "PSET") {
        me.presence = request;
        if (trace_)
            trace_("messenger PSET " + Printable(me.name) + " " + Printable(request.Get("SHOW")) + " " +
                   Printable(request.Get("ATTR")));
        // Has to be set before PushPresence, which would otherwise tell the watchers "DISC".
        me.present = true;
        Answer(connection, frame, Body());
        PushPresence(me);
    } else if (kind == "PADD" || kind == "PDEL") {
        User* other = Known(target);
        if (other == nullptr) {
            Answer(connection, frame, Body(), Code("user"));
            return;
        }
        const std::string key = Lower(other->name);
        auto& subs = session.subscriptions;
        // Removing first keeps a repeated PADD from subscribing twice and lets a PDEL without a
        // subscription succeed. Subscriptions belong to the session and end with the connection.
        subs.erase(std::remove(subs.begin(), subs.end(), key), subs.end());
        if (kind == "PADD") subs.push_back(key);
        Answer(connection, frame, Body());
        // The new subscriber gets the current state at once, as PushPresence only runs on later
        // changes.
        if (kind == "PADD" && other->present) Push(connection, "PGET", PresenceOf(*other));
    } else if (kind == "RADM") {
        User* other = Known(target);
        if (other == nullptr || Lower(other->name) == session.user) {
            Answer(connection, frame, Body(), Code("user"));
            return;
        }
        // An entry in any state counts, also an open request. Someone who has already been asked
        // by the other user gets "exst" here and accepts with RRSP instead.
        if (Find(me.buddies, other->name) != nullptr) {
            Answer(connection, frame, Body(), Code("exst"));
            return;
        }
        // The request is noted on both sides, "S" for the asker and "R" for the one asked. If that
        // user blocks the asker, their list stays as it is and they are not notified, but the
        // asker gets the same answer and push as otherwise.
        me.buddies.push_back({other->name, other->id, "S"});
        if (!Blocks(*other, me.name)) other->buddies.push_back({me.name, me.id, "R"});
        Answer(connection, frame, Body().Set("USER", Address(other->name)));
        PushToUser(me.name, "RNOT",
                   Body()
                       .Set("USER", Address(other->name))
                       .Set("UID", std::to_string(other->id))
                       .Set("CHNG", "A")
                       .Set("ATTR", "S"));
        if (!Blocks(*other, me.name))
            PushToUser(other->name, "RNOT",
                       Body()
                           .Set("USER", Address(me.name))
                           .Set("UID", std::to_string(me.id))
                           .Set("CHNG", "A")
                           .Set("ATTR", "R"));
    } else if (kind == "RRSP") {
        User* other = Known(target);
        Entry* theirs = other != nullptr ? Find(me.buddies, other->name) : nullptr;
        // Only an entry marked "R" can be answered, so the asker, whose own entry is marked "S",
        // cannot accept in the other's place.
        if (theirs == nullptr || theirs->attr != "R") {
            Answer(connection, frame, Body(), Code("user"));
            return;
        }
        const std::string answer = request.Get("ANSW");
        Answer(connection, frame, Body());
        auto notify = [&](const char* change) {
            PushToUser(
                other->name, "RNOT",
                Body().Set("USER", Address(me.name)).Set("UID", std::to_string(me.id)).Set("CHNG", change));
            PushToUser(me.name, "RNOT",
                       Body()
                           .Set("USER", Address(other->name))
                           .Set("UID", std::to_string(other->id))
                           .Set("CHNG", change));
        };
        if (answer == "Y") {
            // Clearing the mark on both lists makes the two confirmed buddies. This has to come
            // before the presence pushes, which pass over marked entries.
            theirs->attr.clear();
            if (Entry* mine = Find(other->buddies, me.name)) mine->attr.clear();
            notify("A");
            PushPresence(me);
            PushPresence(*other);
        } else {
            // Any answer but "Y" removes the entry on both sides, and "B" also blocks the asker.
            // After the first Erase, theirs no longer points to a valid entry.
            const std::string name = other->name;
            const uint64_t id = other->id;
            Erase(me.buddies, name);
            Erase(other->buddies, me.name);
            if (answer == "B" && Find(me.blocks, name) == nullptr) me.blocks.push_back({name, id, "A"});
            notify("D");
        }
    } else if (kind == "RDEM") {
        User* other = Known(target);
        if (other == nullptr || Find(me.buddies, other->name) == nullptr) {
            Answer(connection, frame, Body(), Code("user"));
            return;
        }
        // Works on entries in any state, so an open request is withdrawn this way too. Both users
        // are told.
        Erase(me.buddies, other->name);
        Erase(other->buddies, me.name);
        Answer(connection, frame, Body());
        PushToUser(other->name, "RNOT", Body().Set("USER", Address(me.name)).Set("CHNG", "D"));
        PushToUser(me.name, "RNOT", Body().Set("USER", Address(other->name)).Set("CHNG", "D"));
    } else if (kind == "RADD" || kind == "RDEL") {
        User* other = Known(target);
        // Only the block list is edited here; buddies change through RADM, RRSP and RDEM. Blocking
        // a buddy leaves the buddy entry in place.
        if (request.Get("LIST") != "I" || other == nullptr) {
            Answer(connection, frame, Body(), Code("user"));
            return;
        }
        if (kind == "RDEL") {
            if (Find(me.blocks, other->name) == nullptr) {
                Answer(connection, frame, Body(), Code("user"));
                return;
            }
            Erase(me.blocks, other->name);
        } else {
            const std::string attr = request.Has("ATTR") ? request.Get("ATTR") : "A";
            // Blocking someone again changes the attr of the existing entry, so RGET lists them
            // once.
            if (Entry* e = Find(me.blocks, other->name))
                e->attr = attr;
            else
                me.blocks.push_back({other->name, other->id, attr});
        }
        Answer(connection, frame, Body());
    } else if (kind == "USCH") {
        const std::string prefix = Lower(target);
        // Keeps the number of results from 0 to 100, with 20 as the default: 500 becomes 100 and
        // -3 becomes 0.
        const int64_t most = std::max<int64_t>(0, std::min<int64_t>(request.GetNumber("MAXR", 20), 100));
        std::vector<std::string> found;
        if (accounts_ != nullptr)
            for (const Account& a : accounts_->All()) {
                std::vector<std::string> names{a.displayName};
                for (const Persona& p : a.personas)
                    names.push_back(p.name);
                // Matches the start of a name whatever its case, so "an" finds "Ann" and an empty
                // prefix fits every name. The name the searcher is logged in under is left out,
                // but other names of the same account can appear.
                for (const std::string& n : names)
                    if (int64_t(found.size()) < most && Lower(n).rfind(prefix, 0) == 0 &&
                        Lower(n) != session.user)
                        found.push_back(n);
            }
        Answer(connection, frame, Body().Set("SIZE", int64_t(found.size())));
        for (const std::string& n : found)
            Push(connection, "USER", Body().Set("USER", Address(n) + "/CSO"));
    } else if (kind == "SEND") {
        User* other = Known(target);
        // Messages are not stored, so a receiver who is not logged in is an error.
        if (other == nullptr || !Online(other->name)) {
            Answer(connection, frame, Body(), Code("user"));
            return;
        }
        // Answered before blocks are looked at, so a blocked sender sees the same as one whose
        // message arrives.
        Answer(connection, frame, Body());
        if (Blocks(*other, me.name)) return; // a blocked sender's message goes nowhere
        PushToUser(other->name, "RECV", received());
    } else if (kind == "BRDC") {
        std::string errs;
        const std::string list = request.Get("USER");
        size_t at = 0;
        // For "a,b" the parts end at 1 and 3, at takes the values 0, 2 and 4, and the loop stops
        // because 4 is past the size of 3. The min turns a missing comma into the end of the list.
        while (at <= list.size()) {
            const size_t comma = std::min(list.find(',', at), list.size());
            const std::string recipient = list.substr(at, comma - at);
            at = comma + 1;
            if (recipient.empty()) continue;
            User* other = Known(recipient);
            if (other == nullptr || !Online(other->name)) {
                // One receiver who cannot be reached does not stop the rest. Failures are gathered
                // as "x:user y:user" and returned in ERRS, while a receiver who blocks the sender
                // is skipped without being listed.
                errs += (errs.empty() ? "" : " ") + recipient + ":user";
                continue;
            }
            if (Blocks(*other, me.name)) continue;
            PushToUser(other->name, "RECV", received());
        }
        Answer(connection, frame, errs.empty() ? Body() : Body().Set("ERRS", errs));
    } else if (kind == "GINV" || kind == "GRSP" || kind == "GRVK") {
        User* other = Known(target);
        if (other == nullptr || !Online(other->name)) {
            Answer(connection, frame, Body(), Code("user"));
            return;
        }
        Answer(connection, frame, Body());
        // A block stops new invitations only, so one already sent can still be answered or
        // revoked.
        if (kind == "GINV" && Blocks(*other, me.name)) return;
        // HOST names the inviting side, so a GRSP, which comes from the one invited, has the two
        // addresses the other way round. TYPE is "I" for GINV, "R" for GRVK, and for GRSP "A" if
        // the answer is "Y" and "D" if not.
        Body notice;
        if (kind == "GRSP") {
            const std::string answer = request.Get("ANSW");
            notice.Set("HOST", Address(other->name))
                .Set("USER", Address(me.name))
                .Set("TYPE", answer == "Y" ? "A" : "D");
        } else {
            notice.Set("HOST", Address(me.name))
                .Set("USER", Address(other->name))
                .Set("TYPE", kind == "GINV" ? "I" : "R");
        }
        notice.Set("SESS", request.Get("SESS")).Set("GSTR", request.Get("GSTR"));
        PushToUser(other->name, "GNOT", notice);
    } else if (kind == "DISC") {
        // Only acknowledged: the session and its presence last until Closed is called.
        Answer(connection, frame, Body());
    } else {
        Answer(connection, frame, Body(), Code("miss"));
    }
}

} // namespace localservice
