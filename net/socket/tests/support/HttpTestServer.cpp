/*
 * Accepts connections, gathers the bytes of the current one in input_ and cuts whole requests from
 * its front. With SSL on, received bytes go through session_ first, and only the decrypted part
 * reaches input_; replies take the same way back in Send. Each request is recorded, then answered
 * from the queue, the responder or a 404. The caller has to keep calling Service, since nothing
 * moves between calls.
 */
#include "net/socket/tests/support/HttpTestServer.h"

#include "net/socket/tests/support/PacketTestPeer.h"

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace httptest {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

} // namespace

// The search runs on a lower-case copy and the value is cut from raw at the same offsets, which
// works because Lower keeps the length. The line break in the key ties the name to the start of a
// line.
std::string Request::Header(const std::string& name) const {
    const size_t end = raw.find("\r\n\r\n");
    const std::string head = Lower(raw.substr(0, end));
    const std::string key = "\r\n" + Lower(name) + ":";
    size_t at = head.find(key);
    if (at == std::string::npos) return "";
    at += key.size();
    size_t stop = raw.find("\r\n", at);
    std::string value = raw.substr(at, stop - at);
    while (!value.empty() && value[0] == ' ')
        value.erase(0, 1);
    return value;
}

bool Request::HasHeader(const std::string& name) const {
    const size_t end = raw.find("\r\n\r\n");
    return Lower(raw.substr(0, end)).find("\r\n" + Lower(name) + ":") != std::string::npos;
}

Reply Ok(const std::string& body, const std::string& extraHeaders, int status) {
    Reply r;
    r.bytes = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
    return r;
}

HttpTestServer::HttpTestServer() {
    listen_ = ssltest::ListenOnLoopback(&port_);
}

HttpTestServer::~HttpTestServer() {
    CloseConnection();
    if (listen_ >= 0) ::close(listen_);
}

void HttpTestServer::UseSsl(const ssltest::ServerConfig& config) {
    // Takes effect at the next accept; a connection already open goes on as it was.
    ssl_ = std::make_unique<ssltest::ServerConfig>(config);
}

void HttpTestServer::CloseConnection() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Session, input and sslTaken_ go together: the count is an offset into the bytes of this
    // session, and leftover input would run into the first request of the next connection.
    session_.reset();
    input_.clear();
    sslTaken_ = 0;
}

void HttpTestServer::Put(const ssltest::Bytes& bytes) {
    size_t at = 0;
    // The socket does not block, so a full send buffer gives EAGAIN and another try; the limit on
    // tries keeps a peer that never reads from hanging the test.
    for (int tries = 0; at < bytes.size() && tries < 100000 && fd_ >= 0; ++tries) {
        ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0)
            at += size_t(n);
        else if (errno != EAGAIN)
            break;
    }
}

void HttpTestServer::Send(const std::string& text) {
    ssltest::Bytes bytes(text.begin(), text.end());
    if (session_) {
        // Application records of at most 16 KB each.
        for (size_t at = 0; at < bytes.size(); at += 16000) {
            // 40000 bytes leave as records of 16000, 16000 and 8000.
            const size_t n = bytes.size() - at < 16000 ? bytes.size() - at : 16000;
            session_->SendApplication(ssltest::Bytes(bytes.begin() + long(at), bytes.begin() + long(at + n)));
        }
        Put(session_->TakeOutput());
    } else {
        Put(bytes);
    }
}

void HttpTestServer::Service() {
    if (listen_ < 0) return;
    for (;;) {
        int fd = ::accept(listen_, nullptr, nullptr);
        if (fd < 0) break;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        CloseConnection();
        fd_ = fd;
        ++accepted;
        if (ssl_) session_ = std::make_unique<ssltest::SslTestServer>(*ssl_);
    }
    if (fd_ < 0) return;
    uint8_t buffer[4096];
    // Remembered rather than acted on at once, so that requests sent just before the peer closed
    // are still answered.
    bool closed = false;
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0) closed = true;
        if (n <= 0) break;
        if (session_)
            session_->Receive(buffer, size_t(n));
        else
            input_.append(reinterpret_cast<const char*>(buffer), size_t(n));
    }
    if (session_) {
        Put(session_->TakeOutput());
        // The session keeps everything it has received; sslTaken_ marks how much of that was
        // already moved to input_.
        if (session_->received.size() > sslTaken_) {
            input_.append(session_->received.begin() + long(sslTaken_), session_->received.end());
            sslTaken_ = session_->received.size();
        }
    }
    // Every complete request is answered in turn.
    for (;;) {
        const size_t end = input_.find("\r\n\r\n");
        if (end == std::string::npos) break;
        Request r;
        r.raw = input_.substr(0, end + 4);
        r.connection = accepted;
        size_t length = 0;
        const std::string value = r.Header("Content-Length");
        if (!value.empty()) length = size_t(std::strtoul(value.c_str(), nullptr, 10));
        // An incomplete body stays in input_ whole, and the request is parsed afresh at the next
        // Service.
        if (input_.size() < end + 4 + length) break;
        r.body = input_.substr(end + 4, length);
        r.raw += r.body;
        input_.erase(0, end + 4 + length);
        // For "GET /a HTTP/1.1" the blanks are at 3 and 6, so the path has 6 - 3 - 1 = 2
        // characters.
        const size_t blank = r.raw.find(' ');
        r.method = r.raw.substr(0, blank);
        const size_t blank2 = r.raw.find(' ', blank + 1);
        r.path = r.raw.substr(blank + 1, blank2 - blank - 1);
        requests.push_back(r);

        Reply reply;
        if (!queue_.empty()) {
            reply = queue_.front();
            queue_.erase(queue_.begin());
        } else if (responder_) {
            reply = responder_(r);
        } else {
            reply = Ok("not here", "", 404);
        }
        // The request has been recorded and its queued reply used up, though nothing is sent.
        if (reply.silent) continue;
        Send(reply.bytes);
        if (reply.closeAfter) {
            CloseConnection();
            // Closing emptied input_, so further requests that came along with this one are
            // dropped.
            return;
        }
    }
    if (closed) CloseConnection();
}

} // namespace httptest
