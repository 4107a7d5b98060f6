/*
 * One thread runs the server: it accepts a client, gathers its bytes, cuts them into frames,
 * records each as a Message and looks up a responder by the message's name. Test threads only
 * change shared state under the mutex, such as responders, pushes and the drop flag, and the loop
 * picks it up on its next round. With SSL configured, bytes pass through a session in both
 * directions before framing and after it. At the end stand helpers that pump the client side and
 * set up names and certificates for SSL.
 */
#include "online/service/tests/support/ServiceTestServer.h"

#include "net/socket/tests/support/PacketTestPeer.h"
#include "net/socket/tests/support/SslFixture.h"

#include "online/service/ServiceHub.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace svctest {

namespace {

// Anything that is not a hex digit counts as 0, so a malformed escape still decodes to some byte.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Ignores the case of ASCII letters, so a body line "txn=..." is found under "TXN".
bool SameKey(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The raw value of the first line keyed key, and whether there is one. The
// test side reads bodies line by line on its own.
bool Find(const std::string& body, const char* key, std::string* raw) {
    size_t at = 0;
    // A last line without a newline sets end to the body's size, and at then steps one beyond it,
    // which ends the loop: for "A=1" end is 3 and at becomes 4.
    while (at <= body.size()) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        const std::string line = body.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals != std::string::npos && SameKey(line.substr(0, equals), key)) {
            *raw = line.substr(equals + 1);
            return true;
        }
        at = end + 1;
    }
    return false;
}

// Most significant byte first: 0x0000000D goes out as 00 00 00 0D.
void PutBe32(ssltest::Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

uint32_t GetBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

std::string Message::Get(const char* key) const {
    std::string raw;
    if (!Find(body, key, &raw)) return std::string();
    // Quotes come off only as a pair around the whole raw value, and before decoding, so an
    // escaped quote at either end survives.
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        // An escape needs two characters after the percent sign: "%41b" gives (4 << 4 | 1) = 0x41,
        // "A", then "b". A percent sign too near the end is kept as it stands.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            out.push_back(char(Hex(raw[i + 1]) << 4 | Hex(raw[i + 2])));
            i += 2;
            continue;
        }
        out.push_back(raw[i]);
    }
    return out;
}

bool Message::Has(const char* key) const {
    std::string raw;
    return Find(body, key, &raw);
}

std::string Message::Name() const {
    return Has("TXN") ? Get("TXN") : KindText(kind);
}

uint32_t Kind(const char* four) {
    // The casts to uint8_t keep a character above 0x7F from being sign-extended over the other
    // bytes. "abcd" becomes 0x61626364.
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
           uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}

std::string KindText(uint32_t kind) {
    return std::string{char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind)};
}

ssltest::Bytes Frame(const Message& message) {
    ssltest::Bytes out;
    PutBe32(out, message.kind);
    PutBe32(out, message.code);
    // A body of 3 characters gives 12 + 3 + 1 = 16. A preset total changes only the claim in the
    // header, not the bytes sent, so a test can build a frame whose length is a lie.
    PutBe32(out, message.total != 0 ? message.total : uint32_t(12 + message.body.size() + 1));
    out.insert(out.end(), message.body.begin(), message.body.end());
    out.push_back(0);
    return out;
}

FramedServer::FramedServer(TidMode mode) : mode_(mode) {}

FramedServer::~FramedServer() {
    // The thread works on this object's members and must be joined before they go.
    Stop();
}

void FramedServer::UseSsl(const ssltest::ServerConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sessions are made from this configuration at accept time, so a connection already up stays
    // as it is.
    ssl_ = std::make_unique<ssltest::ServerConfig>(config);
}

bool FramedServer::Listen() {
    // A socket already listening is kept, so Start after Listen serves the port the test has
    // already read.
    if (listen_ < 0) listen_ = ssltest::ListenOnLoopback(&port_);
    return listen_ >= 0;
}

bool FramedServer::Start() {
    if (!Listen()) return false;
    // Cleared so that a stopped server can start again. No thread reads it yet, so it needs no
    // lock.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FramedServer::Stop() {
    if (thread_.joinable()) {
        {
            // The lock covers only the flag: Run takes the same mutex to see it, so joining with
            // the lock held would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        thread_.join();
    }
    // Closed only after the join, since the thread polls and accepts on this socket. A second Stop
    // finds nothing to join or close.
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
}

void FramedServer::Answer(const std::string& name, const std::string& body, int32_t error) {
    const TidMode mode = mode_;
    Respond(name, [body, error, mode](const Message&, Message* reply) {
        reply->body = body;
        if (error != 0) {
            if (mode == TidMode::CodeWord) {
                // The error must start a line of its own to be found as a key: "A=1" with error 5
                // becomes "A=1", then "errorCode=5".
                if (!reply->body.empty() && reply->body.back() != '\n') reply->body += "\n";
                reply->body += "errorCode=" + std::to_string(error) + "\n";
            } else {
                reply->code = uint32_t(error);
            }
        }
        return true;
    });
}

void FramedServer::Respond(const std::string& name, Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A later responder under the same name replaces the earlier one.
    responders_[name] = std::move(responder);
}

void FramedServer::Forget(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    responders_.erase(name);
}

void FramedServer::SetSilent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void FramedServer::Push(const Message& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    pushes_.push_back(message);
}

void FramedServer::DropConnection() {
    std::lock_guard<std::mutex> lock(mutex_);
    drop_ = true;
}

std::vector<Message> FramedServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<Message> FramedServer::ReceivedNamed(const std::string& name) const {
    std::vector<Message> out;
    // Received returns a copy and releases the lock, so the names are compared without holding up
    // the server thread.
    for (const Message& m : Received())
        if (m.Name() == name) out.push_back(m);
    return out;
}

int FramedServer::Accepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

bool FramedServer::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

bool FramedServer::WaitFor(const std::function<bool()>& predicate, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so the predicate runs at least once even with a timeout of
        // 0.
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void FramedServer::Write(int fd, const ssltest::Bytes& bytes) {
    size_t at = 0;
    // The client socket does not block, so a full send buffer is waited out 1 ms at a time. The
    // cap of 2000 tries keeps a client that never reads from holding the thread for good.
    for (int tries = 0; at < bytes.size() && tries < 2000 && fd >= 0; ++tries) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0)
            at += size_t(n);
        else if (errno == EAGAIN)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
            break;
    }
}

void FramedServer::Run() {
    int fd = -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) break;
        }
        // The 5 ms limit on the poll bounds how long a stop, push or drop goes unnoticed on an
        // idle connection.
        pollfd fds[2] = {{listen_, POLLIN, 0}, {fd, POLLIN, 0}};
        ::poll(fds, fd >= 0 ? 2 : 1, 5);
        // Tried after each poll, whatever that reported, so the loop depends on a listening socket
        // that does not block.
        const int accepted = ::accept(listen_, nullptr, nullptr);
        if (accepted >= 0) {
            // Service reads until recv has nothing more, which would hang on a blocking socket.
            fcntl(accepted, F_SETFL, O_NONBLOCK);
            // One client is served at a time; a newcomer replaces the current one.
            if (fd >= 0) ::close(fd);
            fd = accepted;
            std::lock_guard<std::mutex> lock(mutex_);
            ++accepted_;
            connected_ = true;
            // State of the previous connection is cleared, including a drop asked for before this
            // one came up. Queued pushes are kept and go to the new client.
            drop_ = false;
            input_.clear();
            sslTaken_ = 0;
            session_ = ssl_ ? std::make_unique<ssltest::SslTestServer>(*ssl_) : nullptr;
        }
        if (fd >= 0) Service(fd);
    }
    if (fd >= 0) ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    connected_ = false;
    session_.reset();
}

// Takes fd by reference so that closing it here sets Run's copy to -1, and Run stops polling and
// serving it.
void FramedServer::Service(int& fd) {
    bool closed = false;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer has closed, but frames already received are still handled before the
        // socket is closed below.
        if (n == 0) closed = true;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        if (session_) {
            session_->Receive(buffer, size_t(n));
            const ssltest::Bytes& plain = session_->received;
            // The session's received text keeps growing, and sslTaken_ marks how much was already
            // copied: with 10 taken and 25 there, the last 15 are appended.
            input_.insert(input_.end(), plain.begin() + long(sslTaken_), plain.end());
            sslTaken_ = plain.size();
        } else {
            input_.insert(input_.end(), buffer, buffer + n);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Handshake answers must go out even when no application data has arrived, or the client
        // would wait for them.
        if (session_) Write(fd, session_->TakeOutput());
    }

    // Whole frames in arrival order.
    for (;;) {
        Message request;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A partial header or body stays in input_ until a later round brings the rest.
            if (input_.size() < 12) break;
            const uint32_t total = GetBe32(input_.data() + 8);
            // A length shorter than its own header gives no way to find the next frame, so the
            // input is dropped and the connection closed.
            if (total < 12) {
                closed = true;
                input_.clear();
                break;
            }
            if (input_.size() < total) break;
            request.kind = GetBe32(input_.data());
            request.code = GetBe32(input_.data() + 4);
            request.total = total;
            std::string body(input_.begin() + 12, input_.begin() + long(total));
            const size_t zero = body.find('\0');
            // Cuts at the first zero byte, which removes the terminator the sender counts in the
            // total.
            if (zero != std::string::npos) body.resize(zero);
            request.body = body;
            input_.erase(input_.begin(), input_.begin() + long(total));
            // Recorded before it is answered, so a test that has seen the reply also finds the
            // request here.
            received_.push_back(request);
        }
        Handle(request, fd);
    }

    std::vector<Message> pushes;
    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pushes stay queued until the SSL handshake is done, since application data cannot be
        // sent earlier.
        const bool ready = !session_ || session_->established;
        if (ready) pushes.swap(pushes_);
        drop = drop_;
        drop_ = false;
    }
    for (const Message& m : pushes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (session_) {
            session_->SendApplication(Frame(m));
            Write(fd, session_->TakeOutput());
        } else {
            Write(fd, Frame(m));
        }
    }
    // Closing comes last, so replies and pushes of this round are written before a requested drop.
    if (closed || drop) {
        ::close(fd);
        fd = -1;
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = false;
        session_.reset();
    }
}

void FramedServer::Handle(const Message& request, int fd) {
    Responder responder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Silence stops only the answer; the request has already been recorded.
        if (silent_) return;
        auto it = responders_.find(request.Name());
        if (it == responders_.end()) return;
        // Copied so that it can run without the lock: a responder may then call the server's own
        // methods, such as Push, and another thread may replace it meanwhile.
        responder = it->second;
    }
    Message reply;
    reply.kind = request.kind;
    if (!responder(request, &reply)) return;
    switch (mode_) {
    case TidMode::CodeWord:
        // The reply gets the top bit and the low 24 bits of the request's code, so 0xC0000005 is
        // answered with 0x80000005. A code set by the responder is left alone.
        if (reply.code == 0) reply.code = 0x80000000u | (request.code & 0x00FFFFFFu);
        break;
    case TidMode::BodyTid:
    case TidMode::BodyId: {
        const char* key = mode_ == TidMode::BodyTid ? "TID" : "ID";
        if (!reply.Has(key)) {
            if (!reply.body.empty() && reply.body.back() != '\n') reply.body += "\n";
            // The id is copied from the request's body; a request without one gets an empty value
            // back.
            reply.body += std::string(key) + "=" + request.Get(key) + "\n";
        }
        break;
    }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (session_) {
        session_->SendApplication(Frame(reply));
        Write(fd, session_->TakeOutput());
    } else {
        Write(fd, Frame(reply));
    }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Idles before testing, so even a timeout of 0 gives the client one round on the calling
        // thread.
        Zorv::Idle();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void UseSslTestService(FramedServer& service, platform::net::TableResolver& resolver,
                       platform::net::Resolver*& previous) {
    ssltest::InstallTestAuthorities();
    resolver.Add(ssltest::kServerName, 0x7F000001);
    // Saved before the switch, as it would otherwise hold the test's own resolver. The new one is
    // installed by address and must live until the old one is put back.
    previous = &platform::net::CurrentResolver();
    platform::net::SetResolver(&resolver);
    ssltest::ServerConfig config;
    config.key = ssltest::TestKeys().server;
    config.certificate = ssltest::TestKeys().certificates.at("good");
    service.UseSsl(config);
}

} // namespace svctest
