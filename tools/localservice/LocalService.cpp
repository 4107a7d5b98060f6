/*
 * Runs the local online service on five listening ports, with one Connection kept per accepted
 * socket. Each Poll pass accepts, reads and flushes, then pairs and expires play-now sessions, and
 * only at its end closes connections. Bytes go from Read through Take, which undoes SSL on the
 * service port and cuts frames, to ServeFrame or ServeHttp, and on to the handler for that port.
 * Answers and pushes are only appended to a connection's output, which Flush sends as the socket
 * allows. Start must have succeeded before Poll or Run, since it wires the callbacks, loads the
 * stores and opens the ports.
 */
#include "tools/localservice/LocalService.h"

#include "platform/settings/FileSettingsStore.h"
#include "tools/localservice/PingSites.h"
#include "tools/localservice/PlayNowRequests.h"
#include "tools/localservice/Records.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace localservice {

namespace {

// The news text served for a region and language without a file of its own.
constexpr const char* kDefaultNews = "Welcome to the local online service. Race a buddy today!";

// Set on answers, and also on messages the service sends unasked; those carry transaction id 0.
constexpr uint32_t kReplyBit = 0x80000000u;
// The low 24 bits of a frame's code are the transaction id. Answers repeat it, and the chunks of
// one request are gathered by it.
constexpr uint32_t kTidMask = 0x00FFFFFFu;
// Both bits are set on a chunk of a message too long for one frame; the
// client tests the lower one.
constexpr uint32_t kChunkBits = 0x30000000u;
// Tested alone to tell an incoming chunk from an ordinary request; ServeFrame clears both chunk
// bits before the joined request is served.
constexpr uint32_t kChunkTest = 0x20000000u;
// Answers with a longer body go out in chunks of this much base64 text (a
// multiple of 4, inside the client's 8,096-byte fragments).
constexpr size_t kChunkText = 8000;
// The application records the SSL server sends are at most this long.
constexpr size_t kRecordPayload = 16000;
// A client whose unsent output grows past this is dropped.
constexpr size_t kMaxOutput = 8u << 20;
// A connection is not read while this much of its output is unsent: a
// client that asks without reading its answers waits for them.
constexpr size_t kReadPause = 1u << 20;

// Opens a non-blocking listener and writes the port it really got to *port. With a wanted port of
// 0 the system picks a free one, so the number is known only after the bind. Returns -1 on failure
// and then leaves *port unset. The host must be a numeric IPv4 address; names are not looked up.
int ListenOn(const std::string& host, uint16_t want, uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(want);
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    // Reads the bound address back, because a wanted port of 0 has only now been replaced with a
    // real number.
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    *port = ntohs(a.sin_port);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// The UTC time with its month name in capitals: strftime writes the month in mixed case, and the
// loop raises every letter afterwards.
std::string CurrentTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%b-%d-%Y %H:%M:%S", &utc);
    for (char* c = text; *c != 0; ++c)
        *c = char(std::toupper(uint8_t(*c)));
    return text;
}

// A request path inside the HTTP folder: no "..", no backslash, no control
// character, no empty part; "" when it names no file of the folder.
std::string SafeRelativePath(const std::string& target) {
    // The query and fragment are cut first, so "/news/a.txt?x=1" is checked and returned as
    // "news/a.txt". Percent escapes are not decoded: they stay literal characters of the name.
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path[0] != '/') return std::string();
    path.erase(0, 1);
    if (path.empty()) return std::string();
    size_t at = 0;
    // The test is <= so that the empty part after a trailing slash is seen too: for "news/" the
    // second round starts at 5, the path's size, finds an empty part and refuses the path.
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return std::string();
        at = end + 1;
    }
    for (const char c : path)
        if (uint8_t(c) < 32 || c == '\\' || c == 127) return std::string();
    return path;
}

// The telemetry token's locale and the country lists sent with it.
constexpr const char* kTelemetryLocale = "enUS";
constexpr const char* kTelemetryEnabled = "US,CA,GB,IE,AU,NZ";
constexpr const char* kTelemetryDisabled = "";

// A play-now Start's props as the search reads them: the filters and the
// preferences that name a game attribute, the pool's size and player
// targets, and the host's set-up time.
template <class S> void ReadSearchInto(const Body& request, S& session) {
    // Only the first player's props are read; the props of further players in the request have no
    // effect on the search.
    const std::string props = "players.0.props.";
    session.type = request.Get(props + "{sessionType}");
    for (const auto& [key, value] : request.Lines()) {
        if (key.rfind(props, 0) != 0) continue;
        const std::string prop = key.substr(props.size());
        // Takes only names in braces with at least one character between them, which also keeps
        // the substr below in range.
        if (prop.size() < 3 || prop.front() != '{' || prop.back() != '}') continue;
        const std::string inner = prop.substr(1, prop.size() - 2);
        static const std::string kFilter = "filterToGame-", kPreference = "prefToGame-";
        if (inner.rfind(kFilter, 0) == 0) {
            // The filter's value names the game attribute and a sibling prop lists the accepted
            // values. For example "{filterToGame-x}" = "U-track" with "{filter-x}" = "a|b" becomes
            // the rule that U-track is a or b.
            const std::string name = inner.substr(kFilter.size());
            session.rules.push_back({value, SplitList(request.Get(props + "{filter-" + name + "}"), '|')});
        } else if (inner.rfind(kPreference, 0) == 0 && value.rfind("U-", 0) == 0) {
            const std::string name = inner.substr(kPreference.size());
            const std::vector<std::string> wanted =
                SplitList(request.Get(props + "{pref-" + name + "}"), '|');
            // Only the first listed value is kept, and the attribute is stored without its "U-":
            // "{prefToGame-x}" = "U-mode" with "{pref-x}" = "3|5" gives preferences["mode"] = "3".
            // MatchSessions strips the same prefix from the rules, so both use the same names.
            if (!wanted.empty()) session.preferences[value.substr(2)] = wanted.front();
        }
    }
    // SameRules compares rules position by position, so two requests that give the same filters in
    // another order must end up in one order here. The values inside a rule keep the order they
    // were sent in.
    std::sort(session.rules.begin(), session.rules.end(),
              [](const GameRule& a, const GameRule& b) { return a.attribute < b.attribute; });
    session.maxPlayers = int32_t(std::clamp<int64_t>(request.GetNumber(props + "{poolMaxPlayers}", 1), 1,
                                                     LocalLobby::kMaxPlayersPerGame));
    session.hostSetupSeconds =
        int32_t(std::clamp<int64_t>(request.GetNumber(props + "{hostSetupTimeout}", 30), 1, 600));
    // Pairs of "seconds:players", for example "0:8|30:4|60:2": eight players at first, four after
    // 30 seconds, two after a minute. A pair without a colon or with a part that is no number is
    // skipped, and the player count is held between 1 and the lobby's largest game.
    for (const std::string& pair : SplitList(request.Get(props + "{poolTargetPlayers}"), '|')) {
        const size_t colon = pair.find(':');
        if (colon == std::string::npos) continue;
        const std::string seconds = pair.substr(0, colon), players = pair.substr(colon + 1);
        if (!IsNumber(seconds) || !IsNumber(players)) continue;
        session.targets.push_back({std::strtoll(seconds.c_str(), nullptr, 10),
                                   int32_t(std::clamp<long long>(std::strtoll(players.c_str(), nullptr, 10),
                                                                 1, LocalLobby::kMaxPlayersPerGame))});
    }
    // Sorted by seconds, because PlayersWanted walks the list and keeps the last target already
    // reached.
    std::sort(session.targets.begin(), session.targets.end());
}

} // namespace

// The state of one accepted socket. The messenger and the lobby know a connection only by its
// address, so it has to stay at one place until Closed has told them it is gone; connections_
// therefore holds pointers, and growing that list moves no Connection.
struct LocalService::Connection {
    int fd = -1;
    Port port = kService;
    uint32_t address = 0; // the peer's IPv4 address, host order
    std::string peer;     // the same as text
    int64_t acceptedMs = 0;
    // Moved by traffic in either direction, so a peer that sends one byte now and then never
    // counts as idle; unfinishedMs is what catches that one.
    int64_t activeMs = 0;      // the last byte received or sent
    // Set when input is left over and not moved by further bytes of the same message, so a message
    // sent drop by drop still runs out of time.
    int64_t unfinishedMs = -1; // when the unfinished input began (-1: none)
    bool completed = false;    // a whole message has been served
    std::unique_ptr<sslserver::SslServer> ssl;
    size_t sslTaken = 0;
    // Plain bytes not yet taken as frames or as an HTTP request; on the service port they have
    // already been decrypted.
    std::string input;
    // Bytes ready for the socket; on the service port they are finished SSL records, so their
    // order must not be changed.
    std::string output;
    // Set when the peer should still get what is queued; Poll closes the connection once output is
    // empty.
    bool closeWhenFlushed = false;
    // Set when the connection is to go at once, with queued output dropped. Handlers set this mark
    // instead of closing, because callers further up still hold a reference; Poll does the closing
    // at the end of its pass.
    bool dead = false;
    // The login on this connection.
    const Account* account = nullptr;
    bool loggedIn = false;
    // The sub-account chosen with LoginSubAccount. While it is empty and personaId is 0, CallerOf
    // speaks for the account itself.
    std::string persona;
    uint64_t personaId = 0;
    std::vector<uint64_t> subscriptions; // users whose presence is pushed here
    // The account a telemetry connection's key was handed to ("" until its
    // first upload names one).
    std::string telemetryAccount;
    // The requests arriving in chunks, by transaction id: the base64 text
    // so far, its whole length and when the first chunk came.
    struct Chunked {
        std::string text;
        size_t size = 0;
        int64_t startedMs = 0;
    };
    // An entry is made by the first chunk of a transaction and removed as soon as the text is
    // complete, before the request is served.
    std::map<uint32_t, Chunked> chunks;
};

LocalService::LocalService() = default;

LocalService::~LocalService() {
    for (auto& c : connections_)
        if (c->fd >= 0) ::close(c->fd);
    for (int& fd : listen_)
        if (fd >= 0) ::close(fd);
}

void LocalService::Log(const std::string& line) {
    if (options_.log) options_.log(line);
}

void LocalService::Warn(const std::string& line) {
    if (options_.warn) options_.warn(line);
}

// Reads achievements.txt when the data folder holds one, so changes made there last. Otherwise the
// defaults are written out and then parsed from memory, not from the new file, so the result does
// not depend on the write.
bool LocalService::LoadAchievements(std::string* error) {
    const std::string path = options_.dataFolder + "/achievements.txt";
    if (!options_.dataFolder.empty() && std::filesystem::exists(path))
        return records_.LoadAchievements(path, error);
    // The defaults, kept in the folder for a person to change (a folder that
    // cannot be written still gets them for this run).
    const std::string text = Records::DefaultAchievements(options_.gameAwards);
    if (!options_.dataFolder.empty()) std::ofstream(path) << text;
    std::istringstream in(text);
    return records_.LoadAchievements(in, "the default achievements", error);
}

// Wires the parts together, loads the stored data, makes the keys, opens the ports and writes the
// client's settings, in that order. On the first failure it returns false with *error set; ports
// opened by then stay open until the destructor. The callbacks capture this, so the object must
// stay where it is afterwards.
bool LocalService::Start(const Options& options, std::string* error) {
    options_ = options;
    messenger_.SetAccounts(&accounts_);
    messenger_.SetLog([this](const std::string& line) { Warn(line); });
    messenger_.SetTrace([this](const std::string& line) { Log(line); });
    // The messenger and the lobby hand back the same pointer that ServeFrame gave them, so the
    // cast to Connection holds as long as Closed reports each one before it is destroyed.
    messenger_.SetSender([this](void* c, const Frame& f) { Send(*static_cast<Connection*>(c), f); });
    lobby_.SetSender([this](void* c, const Frame& f) { Send(*static_cast<Connection*>(c), f); });
    lobby_.SetResetHeld([this](int32_t gameId) { ResetHeld(gameId); });
    records_.buddies = [this](uint64_t user, uint64_t other) { return messenger_.Buddies(user, other); };
    // Looks through the accounts first by their own id and then by their personas' ids, since a
    // caller's id may be either. An id nobody has gives an empty name.
    records_.nameOf = [this](uint64_t id) {
        for (const Account& a : accounts_.All()) {
            if (a.id == id) return a.displayName;
            for (const Persona& p : a.personas)
                if (p.id == id) return p.name;
        }
        return std::string();
    };
    if (!options_.dataFolder.empty() && !accounts_.Load(options_.dataFolder + "/accounts.txt", error))
        return false;
    if (!loginTokens_.Load(options_.dataFolder.empty() ? std::string() : options_.dataFolder + "/logins.txt",
                           error))
        return false;
    if (!LoadAchievements(error)) return false;
    accountRequests_ = std::make_unique<AccountRequests>(accounts_, options_.dataFolder);
    if (!authority_.Make(options_.host)) {
        *error = "cannot make the service's keys";
        return false;
    }
    const uint16_t wanted[kPortCount] = {options_.servicePort, options_.lobbyPort, options_.messengerPort,
                                         options_.httpPort, options_.telemetryPort};
    static const char* const kNames[kPortCount] = {"service", "lobby", "messenger", "http", "telemetry"};
    for (int i = 0; i < kPortCount; ++i) {
        // ports_[i] receives the port really bound, which ServicePort, HttpPort and the like are
        // used for afterwards.
        listen_[i] = ListenOn(options_.host, wanted[i], &ports_[i]);
        if (listen_[i] < 0) {
            *error = std::string("cannot listen on the ") + kNames[i] + " port " + std::to_string(wanted[i]) +
                     ": " + std::strerror(errno);
            return false;
        }
    }
    // Last, because the settings name the bound ports and the key record, and neither exists
    // earlier.
    return WriteSettings(error);
}

bool LocalService::WriteSettings(std::string* error) {
    if (options_.settingsFolder.empty()) return true;
    ::mkdir(options_.settingsFolder.c_str(), 0700);
    // The store is opened on the existing file and checked for problems first; if there are any,
    // the method returns before the deployment is written to it.
    platform::settings::FileSettingsStore store(options_.settingsFolder + "/settings.ini");
    if (!store.Problems().empty()) {
        *error = "the settings file cannot be read: " + store.Problems().front();
        return false;
    }
    // The news texts are the HTTP port's files under "news/".
    const std::string editorial =
        HttpPort() != 0 ? "http://" + options_.host + ":" + std::to_string(HttpPort()) + "/news/"
                        : std::string();
    if (!Zorv::WriteServiceDeployment(store, options_.host, ServicePort(), authority_.Record(), editorial)) {
        *error = "cannot write the settings in " + options_.settingsFolder;
        return false;
    }
    return true;
}

// The flag is looked at between passes, so a stop takes effect after the current pass, which waits
// at most 50 ms for traffic before it does its work.
void LocalService::Run(const std::atomic<bool>& stop) {
    while (!stop.load())
        Poll(50);
}

// Milliseconds of the steady clock: good for differences only, and not disturbed when the system
// time is changed. All deadlines and limits here are measured with it.
static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One pass of the service. fds holds the listeners first and then the connections in list order,
// so connection i is at i + kPortCount. That mapping holds because Accept only appends and nothing
// is erased before the last loop.
void LocalService::Poll(int timeoutMs) {
    std::vector<pollfd> fds;
    for (int i = 0; i < kPortCount; ++i)
        fds.push_back({listen_[i], POLLIN, 0});
    for (auto& c : connections_) {
        // A connection whose answers are not being read is not read either.
        const short in = c->output.size() > kReadPause ? 0 : POLLIN;
        fds.push_back({c->fd, short(in | (c->output.empty() ? 0 : POLLOUT)), 0});
    }
    ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    for (int i = 0; i < kPortCount; ++i)
        if (fds[size_t(i)].revents & POLLIN) Accept(Port(i));
    // Connections accepted in this pass are read in the next.
    const size_t polled = fds.size() - kPortCount;
    // Flush runs for every polled connection, not just the writable ones, so an answer made by
    // Read goes out in the same pass. Output queued for a connection already passed here waits for
    // the next poll, which then asks for POLLOUT.
    for (size_t i = 0; i < polled && i < connections_.size(); ++i) {
        Connection& c = *connections_[i];
        if (fds[i + kPortCount].revents & (POLLIN | POLLHUP | POLLERR)) Read(c);
        Flush(c);
    }
    // Matching comes before expiry, so a session whose time has just run out, even one started
    // with a timeout of 0, gets one try at a game before it is told there is none.
    MatchSessions();
    ExpireSessions();
    messenger_.Tick();
    // Runs just before the closing loop, so connections it marks dead are closed in this same
    // pass.
    Expire(NowMs());
    for (size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        if (c.dead || (c.closeWhenFlushed && c.output.empty())) {
            // Told while the Connection still exists and is still listed: the messenger and the
            // lobby must drop its address before the erase frees it. What this queues for other
            // connections goes out in the next pass.
            Closed(c);
            ::close(c.fd);
            connections_.erase(connections_.begin() + long(i));
        } else {
            ++i;
        }
    }
    open_ = connections_.size();
}

// Counts the chunk text held for all connections together, so that many peers each within their
// own limit still cannot pass the common one.
size_t LocalService::ChunkedInAll() const {
    size_t all = 0;
    for (const auto& c : connections_)
        for (const auto& [id, request] : c->chunks)
            all += request.text.size();
    return all;
}

// Marks connections that have outstayed one of three limits: slowMs for input begun but not
// finished, quietMs for a peer that never completed a message, and idleMs for one with no traffic
// either way.
void LocalService::Expire(int64_t now) {
    const Options::Limits& limits = options_.limits;
    for (auto& p : connections_) {
        Connection& c = *p;
        if (c.dead) continue;
        bool slowChunks = false;
        // The age counts from the first chunk of each request, so sending further chunks does not
        // extend it.
        for (const auto& [id, request] : c.chunks)
            slowChunks = slowChunks || now - request.startedMs > limits.slowMs;
        const char* why = nullptr;
        if ((c.unfinishedMs >= 0 && now - c.unfinishedMs > limits.slowMs) || slowChunks)
            why = "its unfinished input waited too long";
        // A telemetry client is greeted and speaks when it has events; every
        // other client speaks first.
        else if (!c.completed && c.port != kTelemetry && now - c.acceptedMs > limits.quietMs)
            why = "it completed no message";
        else if (now - c.activeMs > limits.idleMs)
            why = "it was idle";
        if (why == nullptr) continue;
        Log(std::string("closed a connection from ") + c.peer + ": " + why);
        c.dead = true;
    }
}

// Takes all waiting connections of one port, since the loop ends only when the non-blocking accept
// has nothing more to give or fails.
void LocalService::Accept(Port port) {
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int fd = ::accept(listen_[port], reinterpret_cast<sockaddr*>(&from), &length);
        if (fd < 0) return;
        const uint32_t address = ntohl(from.sin_addr.s_addr);
        char text[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        // Past either count the connection is closed at once, so that the
        // backlog never holds it either.
        size_t fromThere = 0;
        // Counts over all five ports together, as one client usually has several connections open.
        // A connection marked dead but not yet closed still counts.
        for (const auto& c : connections_)
            if (c->address == address) ++fromThere;
        if (connections_.size() >= options_.limits.connections ||
            fromThere >= options_.limits.connectionsPerAddress) {
            Log(std::string("refused a connection from ") + text + ": too many connections");
            ::close(fd);
            continue;
        }
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->port = port;
        c->address = address;
        c->peer = text;
        c->acceptedMs = c->activeMs = NowMs();
        // Only the service port speaks SSL; elsewhere ssl stays null, and Take and SendFrame pass
        // bytes through as they are.
        if (port == kService) c->ssl = std::make_unique<sslserver::SslServer>(authority_.ServerConfig());
        // The telemetry server greets each connection with its number.
        if (port == kTelemetry)
            Send(*c, Frame{KindOf("&beg"), 0, Body().Set("IDENT", ++telemetryGreetings_).Text()});
        connections_.push_back(std::move(c));
    }
}

void LocalService::Read(Connection& c) {
    // Sixteen rounds of 16 KiB let one connection bring in at most 256 KiB a pass.
    char buffer[16384];
    // A few buffers a pass, so that one fast peer does not hold up the
    // others; the rest waits for the next pass.
    for (int i = 0; i < 16 && !c.dead; ++i) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        // A result of 0 means the peer has closed its side. The three excluded errors only mean
        // that nothing could be read right now.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            c.dead = true;
            break;
        }
        if (n < 0) break;
        c.activeMs = NowMs();
        if (!Take(c, buffer, size_t(n))) {
            c.dead = true;
            break;
        }
        // Repeats the pause Poll applies, because the answers to what was just read may have
        // filled the output within this pass.
        if (c.output.size() > kReadPause) break;
    }
}

// Takes newly read bytes through SSL where it is used, serves every message that is now whole and
// keeps the rest in input. Returns false when the connection must be dropped at once; a close that
// should let output drain is left to closeWhenFlushed instead.
bool LocalService::Take(Connection& c, const char* bytes, size_t length) {
    if (c.ssl) {
        c.ssl->Receive(reinterpret_cast<const uint8_t*>(bytes), length);
        // Handshake bytes and alerts are moved to output before any request is served, so they
        // stay ahead of the answers, which SendFrame encrypts and appends later. The peer has to
        // receive records in the order they were made.
        const sslserver::Bytes out = c.ssl->TakeOutput();
        c.output.append(out.begin(), out.end());
        sslserver::Bytes& plain = c.ssl->received;
        c.input.append(plain.begin(), plain.end());
        plain.clear();
        // A peer that sent an alert, closed, was refused with one or broke a
        // record is done with.
        if (!c.ssl->alerts.empty() || c.ssl->StreamClosed() || c.ssl->failed) c.closeWhenFlushed = true;
        if (c.ssl->badRecord) return false;
    } else {
        c.input.append(bytes, length);
    }
    const Options::Limits& limits = options_.limits;
    bool completed = false;
    if (c.port == kHttp) {
        const bool before = c.completed;
        ServeHttp(c);
        // ServeHttp sets the flag for good, so only the call that changed it counts as having
        // completed a message.
        completed = c.completed && !before;
    } else {
        std::vector<Frame> frames;
        // Frames in front of a broken or oversized one are still taken and served; the connection
        // is dropped only after them.
        const bool whole = TakeFrames(c.input, frames, uint32_t(std::min<size_t>(limits.input, kMaxFrame)));
        for (const Frame& f : frames) {
            c.completed = completed = true;
            ServeFrame(c, f);
            if (c.dead) return false;
        }
        if (!whole) {
            Log("closed a connection from " + c.peer + ": a frame too long or broken");
            return false;
        }
    }
    // Bytes the SSL layer still holds for an incomplete record count too, or a peer could leave a
    // record half sent without being seen by either limit.
    const size_t unfinished = c.input.size() + (c.ssl ? c.ssl->Buffered() : 0);
    if (unfinished > limits.input) {
        Log("closed a connection from " + c.peer + ": too much unfinished input");
        return false;
    }
    // The clock stops when nothing is left over and restarts when a message was completed, since
    // the leftover then belongs to a newer one. In the remaining case it keeps its old start, so
    // more bytes of the same message buy no time.
    if (unfinished == 0)
        c.unfinishedMs = -1;
    else if (completed || c.unfinishedMs < 0)
        c.unfinishedMs = c.activeMs;
    // Checked after serving, because it is the answers that make output grow past the limit.
    return c.output.size() <= kMaxOutput;
}

void LocalService::Flush(Connection& c) {
    while (!c.output.empty() && !c.dead) {
        // MSG_NOSIGNAL makes a vanished peer show up as an error here instead of a SIGPIPE, which
        // by default would end the whole process.
        const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // A send may take only part of the output; the rest stays at the front and the loop
            // tries again until the socket refuses.
            c.output.erase(0, size_t(n));
            c.activeMs = NowMs();
        } else {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) c.dead = true;
            break;
        }
    }
}

// Queues one message. On the service port a body over 8,000 bytes is sent in chunks: 9,000 bytes
// become 12,000 base64 characters, sent as slices of 8,000 and 4,000. All chunks keep the kind and
// transaction id, by which they belong together.
void LocalService::Send(Connection& c, const Frame& frame) {
    if (c.port == kService && frame.body.size() > kChunkText) {
        // Each chunk carries the whole body's length and a slice of its
        // base64 text, escaped as the client escapes it.
        const std::string text = Base64Encode(frame.body);
        for (size_t at = 0; at < text.size(); at += kChunkText) {
            std::string data;
            // Escaping follows the slicing, so no escape is split between two chunks and each
            // slice stands for a whole number of base64 groups.
            for (const char ch : text.substr(at, kChunkText))
                data += ch == '+' ? "%2B" : ch == '/' ? "%2F" : ch == '=' ? "%3D" : std::string(1, ch);
            Frame chunk{frame.kind, frame.code | kChunkBits,
                        "decodedSize=" + std::to_string(frame.body.size()) + "\ndata=" + data + "\n"};
            SendFrame(c, chunk);
        }
        return;
    }
    SendFrame(c, frame);
}

// Encodes the frame and, where SSL is used, cuts it into records below the protocol's limit of
// 16,384 plain bytes. A frame may span several records, since the receiver joins their contents
// into one stream.
void LocalService::SendFrame(Connection& c, const Frame& frame) {
    const std::string bytes = EncodeFrame(frame);
    if (!c.ssl) {
        c.output += bytes;
        return;
    }
    for (size_t at = 0; at < bytes.size(); at += kRecordPayload) {
        const size_t n = std::min(kRecordPayload, bytes.size() - at);
        c.ssl->SendApplication(sslserver::Bytes(bytes.begin() + long(at), bytes.begin() + long(at + n)));
    }
    const sslserver::Bytes out = c.ssl->TakeOutput();
    c.output.append(out.begin(), out.end());
}

// The port decides who serves a frame: the service port's requests, the messenger, telemetry and,
// for what is left, the lobby. HTTP never comes here, as Take sends it to ServeHttp.
void LocalService::ServeFrame(Connection& c, const Frame& frame) {
    if (c.port == kService && (frame.code & kChunkTest) != 0) {
        // A chunk: "size" is the whole base64 text's length, "data" a slice.
        const Body chunk = Body::Parse(frame.body);
        const uint32_t tid = frame.code & kTidMask;
        const Options::Limits& limits = options_.limits;
        // Found out before the lookup below, because chunks[tid] creates the entry and would make
        // every request look known.
        const bool fresh = c.chunks.find(tid) == c.chunks.end();
        if (fresh && c.chunks.size() >= limits.chunkedRequests) {
            Log("closed a connection from " + c.peer + ": too many requests in chunks at once");
            c.dead = true;
            return;
        }
        Connection::Chunked& request = c.chunks[tid];
        if (fresh) {
            // Only the first chunk's size is used; a size in later chunks is ignored. A missing or
            // negative one becomes 0, so any data at all then exceeds it and closes the
            // connection.
            request.size = size_t(std::max<int64_t>(0, chunk.GetNumber("size", 0)));
            request.startedMs = NowMs();
        }
        const std::string data = chunk.Get("data");
        size_t held = 0;
        for (const auto& [id, other] : c.chunks)
            held += other.text.size();
        // All bounds are checked before the data is appended: the size announced, the text within
        // that size, the total of this connection, and the total of all connections. Memory
        // therefore never grows past a limit before the connection is dropped.
        if (request.size > limits.chunkedBytes || request.text.size() + data.size() > request.size ||
            held + data.size() > limits.chunkedBytes || ChunkedInAll() + data.size() > limits.chunkedInAll) {
            Log("closed a connection from " + c.peer + ": a request in chunks too long");
            c.dead = true;
            return;
        }
        request.text += data;
        // Incomplete so far: with a size of 12,000 and a first slice of 8,000 the method waits
        // here, and a second slice of 4,000 carries on below.
        if (request.text.size() < request.size) return;
        // Moved out before the erase, which destroys the entry that request refers to. Erasing
        // also frees the transaction id for a new request.
        const std::string text = std::move(request.text);
        std::string body;
        const bool whole = Base64Decode(text, &body);
        c.chunks.erase(tid);
        if (!whole) {
            c.dead = true;
            return;
        }
        // The body is text that ends at its first zero byte; anything after it is dropped before
        // parsing.
        const size_t zero = body.find('\0');
        if (zero != std::string::npos) body.resize(zero);
        ServeRequest(c, Frame{frame.kind, frame.code & ~kChunkBits, body});
        return;
    }
    if (c.port == kService) {
        ServeRequest(c, frame);
        return;
    }
    if (c.port == kMessenger) {
        messenger_.Serve(&c, frame, c.peer);
        return;
    }
    if (c.port == kTelemetry) {
        ServeTelemetry(c, frame);
        return;
    }
    Log("lobby " + KindText(frame.kind));
    lobby_.Serve(&c, frame);
}

// Sends the answer to a request: same kind, same transaction id, and the reply bit in place of the
// request's other code bits, so 0xC0000005 is answered with 0x80000005. An errorCode is added only
// when error is not 0, and to a copy, so the caller's body stays as it was.
void LocalService::Answer(Connection& c, const Frame& request, const Body& body, int error) {
    Body out = body;
    if (error != 0) out.Set("errorCode", int64_t(error));
    Frame reply;
    reply.kind = request.kind;
    reply.code = kReplyBit | (request.code & kTidMask);
    reply.body = out.Text();
    Send(c, reply);
}

// Sorts a service request by its kind and its TXN, which each answer repeats. The order matters:
// "fsys" and the start of "acct" work without a login, and everything after the loggedIn tests may
// use c.account without a null check.
void LocalService::ServeRequest(Connection& c, const Frame& frame) {
    const Body request = Body::Parse(frame.body);
    const std::string kind = KindText(frame.kind);
    const std::string txn = request.Get("TXN");
    Log(kind + " " + txn);
    Body reply;
    reply.Set("TXN", txn);

    if (kind == "fsys") {
        if (txn == "Hello") {
            reply.Set("tollbrayIp", options_.host)
                .Set("tollbrayPort", int64_t(LobbyPort()))
                .Set("messengerIp", options_.host)
                .Set("messengerPort", int64_t(MessengerPort()))
                .Set("activityTimeoutSecs", int64_t(300))
                .Set("curTime", CurrentTime())
                .Set("domainPartition.domain", "local");
            Answer(c, frame, reply);
        } else if (txn == "Ping") {
            // A reply to the server's own Ping carries the reply bit: nothing to answer.
            if ((frame.code & kReplyBit) == 0) Answer(c, frame, reply);
        } else if (txn == "GetPingSites") {
            WritePingSites(reply, options_.pingSites);
            Answer(c, frame, reply);
        } else if (txn == "GameStartup") {
            // The play-now manager's start-up request after its Hello: nothing
            // to set up here, so a plain success.
            Answer(c, frame, reply);
        } else if (txn == "Goodbye") {
            // Not answered; what is already queued still goes out before the connection closes.
            c.closeWhenFlushed = true;
        } else {
            Answer(c, frame, reply, kErrorUnknownRequest);
        }
        return;
    }

    if (kind == "acct") {
        int error = 0;
        // The account requests get the first look, before any login is asked for. When Serve
        // returns true the reply and error are complete; otherwise the request is handled below.
        if (accountRequests_ != nullptr && accountRequests_->Serve(txn, request, reply, error)) {
            const std::string why = accountRequests_->TakeRefusal();
            if (!why.empty()) Log("acct " + txn + " refused: " + why);
            Answer(c, frame, reply, error);
            return;
        }
        if (txn == "Login") {
            // A remembered login names the token handed out for it in place
            // of the name and password.
            const std::string token = request.Get("encryptedInfo");
            // With a token, the account is the one the token was issued for, and neither name nor
            // password is looked at. An unknown token gets the wrong-password code, unlike an
            // unknown name, which has a code of its own.
            const Account* account =
                accounts_.Find(token.empty() ? request.Get("name") : loginTokens_.AccountOf(token));
            if (account == nullptr && !token.empty()) {
                Log("acct Login refused: a token not handed out here");
                Answer(c, frame, reply, kErrorWrongPassword);
                return;
            }
            if (account == nullptr) {
                Answer(c, frame, reply, kErrorUnknownAccount);
                return;
            }
            if (token.empty() && !Accounts::PasswordMatches(*account, request.Get("password"))) {
                Log("acct Login refused for " + account->name);
                Answer(c, frame, reply, kErrorWrongPassword);
                return;
            }
            c.account = account;
            c.loggedIn = true;
            // A second login on the same connection starts without a persona, so CallerOf does not
            // go on naming one that belongs to the former account.
            c.persona.clear();
            c.personaId = 0;
            // The same key is given to the messenger and the lobby before the client is told it,
            // so it is already known when the client opens those connections and names itself with
            // it.
            const std::string key = RandomHex(16);
            messenger_.RememberKey(key, account->id, account->displayName);
            lobby_.RememberKey(key, account->id, account->displayName);
            reply.Set("lkey", key)
                .Set("displayName", account->displayName)
                .Set("userId", std::to_string(account->id));
            // Asked for, the token that logs the account in again (the one it
            // came with, or a new one).
            if (request.GetNumber("returnEncryptedInfo", 0) != 0) {
                const std::string issued = token.empty() ? loginTokens_.Issue(account->name) : token;
                if (!issued.empty()) reply.Set("encryptedLoginInfo", issued);
            }
            Answer(c, frame, reply);
            return;
        }
        if (!c.loggedIn) {
            Answer(c, frame, reply, kErrorNotLoggedIn);
            return;
        }
        if (txn == "GetSubAccounts") {
            // Lists are sent as a count under "[]" and items from 0: two personas give
            // "subAccounts.[]" = 2, "subAccounts.0" and "subAccounts.1".
            reply.Set("subAccounts.[]", int64_t(c.account->personas.size()));
            for (size_t i = 0; i < c.account->personas.size(); ++i)
                reply.Set("subAccounts." + std::to_string(i), c.account->personas[i].name);
            Answer(c, frame, reply);
        } else if (txn == "LoginSubAccount") {
            const std::string name = request.Get("name");
            // The name must match exactly, and only this account's own personas are searched. The
            // new key stands for the persona, so the messenger and the lobby know the user by the
            // persona's id and name instead of the account's.
            for (const Persona& p : c.account->personas) {
                if (p.name == name) {
                    c.persona = p.name;
                    c.personaId = p.id;
                    const std::string key = RandomHex(16);
                    messenger_.RememberKey(key, p.id, p.name);
                    lobby_.RememberKey(key, p.id, p.name);
                    reply.Set("lkey", key).Set("userId", std::to_string(p.id)).Set("displayName", p.name);
                    Answer(c, frame, reply);
                    return;
                }
            }
            Answer(c, frame, reply, kErrorUnknownPersona);
        } else if (txn == "GetAccount") {
            reply.Set("name", c.account->name).Set("userId", std::to_string(c.account->id));
            Answer(c, frame, reply);
        } else if (txn == "GetTelemetryToken") {
            // The telemetry server's address, port, locale and a key of this
            // login's own, which the first upload must name.
            const std::string key = RandomHex(16);
            // ServeTelemetry looks the key up without removing it, so a client that reconnects can
            // use the same token again.
            telemetryKeys_[key] = c.account->name;
            const std::string token =
                options_.host + "," + std::to_string(TelemetryPort()) + "," + kTelemetryLocale + "," + key;
            reply.Set("telemetryToken", Base64Encode(token))
                .Set("enabled", kTelemetryEnabled)
                .Set("disabled", kTelemetryDisabled);
            Answer(c, frame, reply);
        } else {
            Answer(c, frame, reply, kErrorUnknownRequest);
        }
        return;
    }

    if (!c.loggedIn) {
        Answer(c, frame, reply, kErrorNotLoggedIn);
        return;
    }
    if (kind == "fdbk" && txn == "SendFeedback") {
        // Recorded as given, one block per report, with the sender's name;
        // the values keep their escapes, so that no text of a report can
        // end its line or start a block of its own.
        Body record;
        // Everything but TXN is kept, since that only names the request. Body's Text writes the
        // lines out again.
        for (const auto& [key, value] : request.Lines())
            if (key != "TXN") record.Set(key, value);
        std::ofstream out(options_.dataFolder + "/feedback.txt", std::ios::app);
        out << "# " << ++feedbackCount_ << " from " << c.account->name << "\n" << record.Text();
        // Flushed before answering, so a report that could not be written, for example because the
        // folder is missing, gets an error and not a success.
        if (!out.flush()) {
            Answer(c, frame, reply, kErrorNotRecorded);
            return;
        }
        Answer(c, frame, reply);
        return;
    }
    if (kind == "fcms") {
        Answer(c, frame, reply, kErrorNothingAvailable);
        return;
    }
    if (kind == "pres") {
        ServePresence(c, frame, txn, request, reply);
        return;
    }
    if (kind == "pnow") {
        ServePlayNow(c, frame, txn, request, reply);
        return;
    }
    int error = 0;
    const Caller caller = CallerOf(c);
    std::vector<Push> pushes;
    // Each handler runs only for its own kind. One that does not know the TXN returns false, and
    // the request falls through to the unknown-request answer at the end.
    if ((kind == "rank" && records_.ServeRanking(txn, request, caller, reply, error)) ||
        (kind == "blob" && records_.ServeBlob(txn, request, caller, reply, error)) ||
        (kind == "achi" && records_.ServeAchievement(txn, request, caller, reply, error, pushes))) {
        Answer(c, frame, reply, error);
        // Sent after the answer, so the caller hears the result of its own request first. They go
        // to whoever is now logged in under the target id, which may be several connections or
        // none.
        for (const Push& p : pushes) {
            const Frame push{KindOf(p.kind.c_str()), kReplyBit, p.body.Text()};
            for (auto& other : connections_)
                if (other->port == kService && !other->dead && CallerOf(*other).id == p.user)
                    Send(*other, push);
        }
        return;
    }
    Answer(c, frame, reply, kErrorUnknownRequest);
}

// Who a connection speaks for: the persona once one is chosen, otherwise the account. ids lists
// the account and all its personas whichever is active, and a connection that never logged in
// gives an empty caller.
Caller LocalService::CallerOf(const Connection& c) const {
    Caller caller;
    if (c.account == nullptr) return caller;
    caller.id = c.personaId != 0 ? c.personaId : c.account->id;
    caller.name = c.persona.empty() ? c.account->displayName : c.persona;
    caller.ids.push_back(c.account->id);
    for (const Persona& p : c.account->personas)
        caller.ids.push_back(p.id);
    return caller;
}

void LocalService::ServePresence(Connection& c, const Frame& frame, const std::string& txn,
                                 const Body& request, Body& reply) {
    // Held between 0 and 1,000, so a huge or negative count in the request can neither run the
    // loop for long nor turn negative in the cast.
    const int count = int(std::min<int64_t>(std::max<int64_t>(request.GetNumber("requests.[]", 0), 0), 1000));
    if (txn == "PresenceSubscribe" || txn == "PresenceUnsubscribe") {
        const bool subscribe = txn == "PresenceSubscribe";
        Answer(c, frame, reply);
        for (int i = 0; i < count; ++i) {
            const uint64_t user = uint64_t(request.GetNumber("requests." + std::to_string(i) + ".userId", 0));
            auto& list = c.subscriptions;
            // Looked up first so that a user is listed once: subscribing twice adds nothing and
            // sends no second status, and unsubscribing from a user not listed does nothing.
            auto it = std::find(list.begin(), list.end(), user);
            if (subscribe && it == list.end()) {
                list.push_back(user);
                // A new subscriber hears the status there is at once.
                auto known = presence_.find(user);
                if (known != presence_.end()) {
                    Frame push{frame.kind, kReplyBit, known->second.Text()};
                    Send(c, push);
                }
            } else if (!subscribe && it != list.end()) {
                list.erase(it);
            }
        }
        return;
    }
    if (txn == "SetPresenceStatus") {
        const Caller caller = CallerOf(c);
        Body status;
        status.Set("TXN", "AsyncPresenceStatusEvent")
            .Set("userId", std::to_string(caller.id))
            .Set("name", caller.name);
        // Only "status." lines are copied, so a request cannot replace the userId and name set
        // above from the login.
        for (const auto& [key, value] : request.Lines())
            if (key.rfind("status.", 0) == 0) status.Set(key, value);
        // Stored before it is pushed, so later subscribers are sent the same status; a new one
        // replaces the old as a whole.
        presence_[caller.id] = status;
        Answer(c, frame, reply);
        PushPresence(caller.id, status);
        return;
    }
    Answer(c, frame, reply, kErrorUnknownRequest);
}

// Reaches the service connections subscribed to this user, including the user's own when it has
// subscribed to itself.
void LocalService::PushPresence(uint64_t user, const Body& status) {
    const Frame push{KindOf("pres"), kReplyBit, status.Text()};
    for (auto& other : connections_) {
        const auto& list = other->subscriptions;
        if (other->port == kService && !other->dead &&
            std::find(list.begin(), list.end(), user) != list.end())
            Send(*other, push);
    }
}

// Undoes what other parts remember of a connection. Called by Poll right before the connection is
// destroyed, while its account can still be read.
void LocalService::Closed(Connection& c) {
    if (c.port == kMessenger) messenger_.Closed(&c);
    if (c.port == kLobby) lobby_.Closed(&c);
    if (c.port != kService || !c.loggedIn) return;
    // A user whose status was known goes offline with its connection.
    const Caller caller = CallerOf(c);
    auto it = presence_.find(caller.id);
    if (it == presence_.end()) return;
    Body offline;
    offline.Set("TXN", "AsyncPresenceStatusEvent")
        .Set("userId", std::to_string(caller.id))
        .Set("name", caller.name)
        .Set("status.show", "disc");
    // Removed before the push, so a subscriber coming later is not sent a status from before the
    // user left.
    presence_.erase(it);
    c.loggedIn = false;
    PushPresence(caller.id, offline);
}

// Serves one request per connection: the answer says "Connection: close", and once it is queued
// further input is ignored. Headers may arrive over several reads; until the blank line is there
// nothing happens, and more than 16,384 bytes without one drop the connection.
void LocalService::ServeHttp(Connection& c) {
    if (c.closeWhenFlushed) return;
    const size_t end = c.input.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (c.input.size() > 16384) c.dead = true;
        return;
    }
    const std::string first = c.input.substr(0, c.input.find("\r\n"));
    // Everything received so far goes, including header lines and any body, since only the request
    // line is used.
    c.input.clear();
    c.completed = true;
    const size_t space = first.find(' ');
    // Without any space, space is npos and space + 1 wraps to 0, which is harmless: the whole line
    // becomes the method and the target stays empty. With only one space, the length computed
    // below is huge and substr stops at the line's end.
    const size_t space2 = first.find(' ', space + 1);
    const std::string method = first.substr(0, space);
    const std::string target =
        space == std::string::npos ? std::string() : first.substr(space + 1, space2 - space - 1);
    const std::string path = SafeRelativePath(target);
    std::string status = "404 Not Found";
    std::string content;
    if (method != "GET" && method != "HEAD") {
        status = "405 Method Not Allowed";
    } else if (!path.empty()) {
        const std::string file = options_.dataFolder + "/http/" + path;
        struct stat st {};
        std::ifstream in(file, std::ios::binary);
        // The test for a regular file is needed besides the stream, because opening a folder for
        // reading can succeed on some systems.
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && in) {
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            status = "200 OK";
        } else if (path.rfind("news/", 0) == 0 && path.size() > 7 &&
                   path.compare(path.size() - 7, 7, "_PC.txt") == 0) {
            // A news text the data folder does not hold: the service's own.
            content = kDefaultNews;
            status = "200 OK";
        }
    }
    Log("http " + method + " " + status.substr(0, 3));
    c.output += "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(content.size()) +
                "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    // HEAD gets the same headers, with the length GET would have, but no content.
    if (method == "GET") c.output += content;
    c.closeWhenFlushed = true;
}

void LocalService::ServeTelemetry(Connection& c, const Frame& frame) {
    if (c.closeWhenFlushed) return;
    if (frame.kind != KindOf("&lgr")) {
        Log("telemetry " + KindText(frame.kind) + " ignored");
        return;
    }
    const Body upload = Body::Parse(frame.body);
    // The key is asked for once. After the first accepted upload the connection keeps its account,
    // and later uploads are not checked for a key again.
    if (c.telemetryAccount.empty()) {
        // A connection that does not start with a key handed out here is
        // closed unanswered (once its greeting has gone out).
        auto key = telemetryKeys_.find(upload.Get("AUTH"));
        if (key == telemetryKeys_.end()) {
            Log("telemetry refused: unknown key");
            c.closeWhenFlushed = true;
            return;
        }
        c.telemetryAccount = key->second;
    }
    // "STR" holds comma-separated lines "time/marker/category/code/text";
    // each is recorded without its time and marker, after its account.
    const std::string lines = upload.Get("STR");
    std::ofstream out(options_.dataFolder + "/telemetry.txt", std::ios::app);
    int recorded = 0;
    for (size_t at = 0; at < lines.size();) {
        size_t end = lines.find(',', at);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find('/');
        const size_t second = first == std::string::npos ? first : line.find('/', first + 1);
        // A line with fewer than two slashes has no event after its time and marker; it is neither
        // written nor counted. "12/3/CAT/CODE/text" is recorded as "CAT/CODE/text" after the
        // account name.
        if (second == std::string::npos) continue;
        std::string event = line.substr(second + 1);
        // Replacing anything outside printable ASCII keeps a line break in an event from starting
        // a new record in the file.
        for (char& ch : event)
            if (uint8_t(ch) < 32 || uint8_t(ch) >= 127) ch = '_';
        out << c.telemetryAccount << " " << event << "\n";
        ++recorded;
    }
    out.flush();
    Log("telemetry &lgr " + std::to_string(recorded));
    // The code goes back unchanged here, without the reply bit that Answer sets, and the count
    // covers only the lines recorded.
    Send(c, Frame{KindOf("&lgr"), frame.code, Body().Set("COUNT", int64_t(recorded)).Text()});
}

void LocalService::ServePlayNow(Connection& c, const Frame& frame, const std::string& txn,
                                const Body& request, Body& reply) {
    const Caller caller = CallerOf(c);
    if (txn == "Start") {
        Session session;
        session.id = nextSession_++;
        session.partition = request.Get("partition.partition");
        session.user = caller.id;
        // How long the search may last, 30 seconds if not given and at most an hour. After a game
        // has been reset for the session, MatchSessions replaces the deadline with the host's
        // set-up time.
        const int64_t seconds =
            std::clamp<int64_t>(request.GetNumber("players.0.props.{poolTimeout}", 30), 0, 3600);
        session.startMs = NowMs();
        session.deadlineMs = session.startMs + seconds * 1000;
        ReadSearch(request, session);
        const std::string unreadable = UnreadableStart(request);
        // A request that cannot be read is not queued, but still gets an id and a normal answer.
        // The error follows as a status push, after the answer, so the client already knows the id
        // it refers to.
        if (unreadable.empty()) sessions_.push_back(session);
        reply.Set("id.id", session.id).Set("id.partition", session.partition);
        Answer(c, frame, reply);
        if (!unreadable.empty())
            Send(c, Frame{KindOf("pnow"), kReplyBit,
                          ErrorStatus(session.id, session.partition, unreadable).Text()});
        return;
    }
    const int64_t id = request.GetNumber("id.id", -1);
    // Only the caller's own sessions are found. Without an id the first one matches, which is the
    // oldest, as new sessions are added at the end.
    auto it = std::find_if(sessions_.begin(), sessions_.end(),
                           [&](const Session& s) { return s.user == caller.id && (id == -1 || s.id == id); });
    if (txn == "Cancel" || txn == "GetStatus") {
        if (it == sessions_.end()) {
            Answer(c, frame, reply, kErrorNoSession);
            return;
        }
        // Filled in before the erase below, which invalidates it.
        reply.Set("id.id", it->id).Set("id.partition", it->partition).Set("sessionState", it->state);
        if (txn == "Cancel") sessions_.erase(it);
        Answer(c, frame, reply);
        return;
    }
    Answer(c, frame, reply, kErrorUnknownRequest);
}

void LocalService::ReadSearch(const Body& request, Session& session) {
    ReadSearchInto(request, session);
}

// Needs both lists sorted by attribute, as ReadSearchInto leaves them. The order of values counts,
// so "a|b" and "b|a" do not pool together.
bool LocalService::SameRules(const Session& a, const Session& b) {
    if (a.rules.size() != b.rules.size()) return false;
    for (size_t i = 0; i < a.rules.size(); ++i)
        if (a.rules[i].attribute != b.rules[i].attribute || a.rules[i].values != b.rules[i].values)
            return false;
    return true;
}

// How many players a pool must have by now. With a maximum of 8 and targets 0:8, 30:4 and 60:2, a
// session waiting 45 seconds needs 4. Before the first target is reached the maximum applies, and
// no target can ask for more than it, so a full pool always goes ahead.
int32_t LocalService::PlayersWanted(const Session& session, int64_t nowMs) {
    const int64_t waited = (nowMs - session.startMs) / 1000;
    int32_t wanted = session.maxPlayers;
    for (const auto& [seconds, players] : session.targets)
        if (seconds <= waited) wanted = players;
    return std::min(wanted, session.maxPlayers);
}

Body LocalService::Completed(const Session& session, const std::string& result) {
    Body status;
    status.Set("TXN", "Status")
        .Set("id.id", session.id)
        .Set("id.partition", session.partition)
        .Set("sessionState", "COMPLETE")
        .Set("props.{resultType}", result);
    return status;
}

// The final status with a game to join: a list of one game, named by lobby id and game id, which
// the client needs to enter it.
Body LocalService::Joined(const Session& session, int32_t gameId) {
    Body status = Completed(session, "JOIN");
    status.Set("props.{games}.[]", int64_t(1))
        .Set("props.{games}.0.lid", int64_t(kLocalLobbyId))
        .Set("props.{games}.0.gid", int64_t(gameId))
        .Set("props.{games}.0.fit", "1");
    return status;
}

// Matches the id the session was started under, so a user who has since switched persona on that
// connection is not reached.
void LocalService::PushStatus(uint64_t user, const Body& status) {
    const Frame push{KindOf("pnow"), kReplyBit, status.Text()};
    for (auto& other : connections_)
        if (other->port == kService && !other->dead && CallerOf(*other).id == user) Send(*other, push);
}

void LocalService::ExpireSessions() {
    const int64_t now = NowMs();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->deadlineMs > now) {
            ++it;
            continue;
        }
        // A session with a game was waiting for its host, so it ends as NOSERVER, and the lobby is
        // told to release the game. One without a game found no match in its time.
        PushStatus(it->user, Completed(*it, it->gameId != 0 ? "NOSERVER" : "NOMATCH"));
        if (it->gameId != 0) lobby_.ResetAbandoned(it->gameId);
        it = sessions_.erase(it);
    }
}

void LocalService::MatchSessions() {
    const int64_t now = NowMs();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->type != "findServer") {
            ++it;
            continue;
        }
        // Every pass asks afresh, so a session also finds games opened after it started. The lobby
        // lists them oldest first, so front() is the longest open.
        const std::vector<int32_t> games = lobby_.Matching(it->rules);
        if (games.empty()) {
            ++it;
            continue;
        }
        PushStatus(it->user, Joined(*it, games.front()));
        it = sessions_.erase(it);
    }
    // Pools: the waiting "resetServer" sessions of one partition and equal
    // filters, oldest first.
    for (size_t first = 0; first < sessions_.size(); ++first) {
        const Session& oldest = sessions_[first];
        // A session that already has a game is waiting for the host and must not be pooled again,
        // or a second game would be reset for it.
        if (oldest.type != "resetServer" || oldest.gameId != 0) continue;
        std::vector<size_t> pool;
        // Starts at first, so the oldest session is always the pool's first member. Its size,
        // targets and waiting time govern the pool; the others are compared only by type,
        // partition and rules.
        for (size_t i = first; i < sessions_.size() && int32_t(pool.size()) < oldest.maxPlayers; ++i) {
            const Session& s = sessions_[i];
            if (s.type == oldest.type && s.gameId == 0 && s.partition == oldest.partition &&
                SameRules(s, oldest))
                pool.push_back(i);
        }
        if (int32_t(pool.size()) < PlayersWanted(oldest, now)) continue;
        // The reset game takes the first value of each "U-" filter, so "U-track" in a or b gives
        // track = a. Other filters, such as the version, are no attributes to set and reach the
        // lobby through the rules.
        std::map<std::string, std::string> attributes;
        for (const GameRule& rule : oldest.rules)
            if (rule.attribute.rfind("U-", 0) == 0 && !rule.values.empty())
                attributes[rule.attribute.substr(2)] = rule.values.front();
        // Preferences only fill attributes that no filter has set, and the session waiting longest
        // wins where two differ. "ABSTAIN" leaves the choice to the others.
        for (size_t i : pool)
            for (const auto& [name, value] : sessions_[i].preferences)
                if (attributes.find(name) == attributes.end() && value != "ABSTAIN") attributes[name] = value;
        std::vector<uint64_t> users;
        for (size_t i : pool)
            users.push_back(sessions_[i].user);
        const int32_t gameId =
            lobby_.Reset(attributes, oldest.maxPlayers, users, std::string(), oldest.rules);
        // Nothing is erased in this loop, because pool holds indexes and oldest is a reference
        // into sessions_; failed sessions are only marked and go together afterwards.
        for (size_t i : pool) {
            Session& s = sessions_[i];
            if (gameId == 0) {
                PushStatus(s.user, Completed(s, "NOSERVER"));
                s.deadlineMs = -1; // taken out below
                continue;
            }
            // The session stays listed until ResetHeld reports the host ready or the new deadline
            // passes. No status is pushed yet, as the game cannot be entered before the host holds
            // the reservations.
            s.gameId = gameId;
            s.state = "ACTIVE";
            s.deadlineMs = now + int64_t(s.hostSetupSeconds) * 1000;
        }
        sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                       [](const Session& s) { return s.deadlineMs == -1; }),
                        sessions_.end());
        // The pool (this session first) went: the next waiting session now
        // stands at this place, so it is looked at again (unsigned wrap at 0).
        if (gameId == 0) --first;
    }
}

// Called by the lobby when the host holds its reservations: all sessions still waiting for that
// game are told to join and removed, so they can no longer expire. A session cancelled meanwhile
// is gone from the list and hears nothing.
void LocalService::ResetHeld(int32_t gameId) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->gameId != gameId) {
            ++it;
            continue;
        }
        PushStatus(it->user, Joined(*it, gameId));
        it = sessions_.erase(it);
    }
}

} // namespace localservice
