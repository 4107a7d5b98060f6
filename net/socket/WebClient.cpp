/*
 * Runs one HTTP request at a time as a polled state machine over a SecureConn. WebClientRequest
 * writes the request into the buffer, and each Update moves the state on from connecting through
 * sending, waiting, header and body to done or failed. The same buffer then takes the answer:
 * bytes up to readPos are consumed, those up to dataEnd are body ready for the caller, and those
 * up to fill are raw and not yet accounted for. The caller keeps polling and takes the body with
 * WebClientRecv or WebClientRecvAll, which makes room for more. Redirects start a new request from
 * inside the header step. The date functions at the end convert header dates to seconds since 1970
 * and back.
 */
#include "net/socket/WebClient.h"

#include "core/Console.h"
#include "net/socket/SecureConn.h"
#include "net/socket/Socket.h"

#include <cstring>

namespace {

// Measures silence, not the whole request: Renew moves the deadline each time bytes are sent or
// received.
constexpr uint32_t kDefaultTimeoutMs = 30000;
constexpr int32_t kDefaultRedirects = 3;
// The longest chunk-size line we wait for before calling the body broken.
constexpr int32_t kMaxChunkLine = 64;

// Indexed by the method constants, so the order here must match their values.
const char* const kMethodNames[] = {"HEAD", "GET", "POST", "PUT"};

// The signed difference survives a clock wrap: now 5 against a deadline of 0xFFFFFFF0 gives 21, so
// the deadline has passed. It holds while the two are less than 2^31 ms apart.
bool Passed(uint32_t now, uint32_t deadline) {
    return int32_t(now - deadline) >= 0;
}

void Renew(WebClient* c) {
    c->deadline = NetTimeMs() + c->timeoutMs;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Printable non-blank bytes end at the first blank or control byte.
bool IsUrlByte(char c) {
    // The cast matters where char is signed: bytes from 128 up would be negative and count as
    // control bytes.
    return uint8_t(c) > ' ' && uint8_t(c) != 127;
}

void Log(WebClient* c, const char* text) {
    if (c->spam > 0) ConsolePrintf("webclient: %s\n", text);
}

void CloseConnection(WebClient* c) {
    if (c->connOpen) SecureConnDisconnect(c->conn);
    c->connOpen = 0;
}

// The connection is closed too, since unread parts of the failed answer could otherwise be taken
// for the next one.
void Fail(WebClient* c) {
    c->state = kWebFailed;
    CloseConnection(c);
}

// The path points into the caller's URL and is not a copy, so the URL must outlive this struct.
struct Url {
    char scheme[8];
    char host[256];
    int32_t port;
    const char* path;
    int32_t secure;
};

// Splits the URL; false for a host over 255 characters or a port that is
// not a number of 1 to 65535.
bool WebClientParseUrl(const char* url, Url* out) {
    // Zeroing also terminates scheme and host, whose lengths are limited below to one less than
    // their arrays.
    std::memset(out, 0, sizeof(*out));
    const char* p = url;
    while (IsBlank(*p))
        ++p;
    // A scheme: up to 7 lower-case letters before ':'.
    int32_t n = 0;
    // Counting to 8 tells a longer word from a scheme: in "localhost:8080/x" the count stops at 8,
    // so the text is read as host "localhost", port 8080 and path "/x".
    while (n < 8 && p[n] >= 'a' && p[n] <= 'z')
        ++n;
    if (n > 0 && n <= 7 && p[n] == ':') {
        std::memcpy(out->scheme, p, size_t(n));
        p += n + 1;
    }
    if (p[0] == '/' && p[1] == '/') p += 2;
    n = 0;
    while (p[n] != 0 && uint8_t(p[n]) > ' ' && p[n] != '/' && p[n] != ':' && p[n] != '?' &&
           uint8_t(p[n]) < 128 && uint8_t(p[n]) != 127)
        ++n;
    if (n > 255) return false;
    std::memcpy(out->host, p, size_t(n));
    p += n;
    // Without a scheme, or with one other than https, the connection is plain and the port
    // defaults to 80.
    out->secure = CompareTextNoCase(out->scheme, "https") == 0 ? 1 : 0;
    out->port = out->secure ? 443 : 80;
    if (*p == ':') {
        ++p;
        int32_t port = 0;
        int32_t digits = 0;
        while (*p >= '0' && *p <= '9') {
            port = port * 10 + (*p - '0');
            // Checked after each digit, so a long run of digits is refused before the number can
            // overflow.
            if (port > 65535) return false;
            ++p;
            ++digits;
        }
        if (digits == 0 || port == 0) return false;
        out->port = port;
    }
    while (IsBlank(*p))
        ++p;
    out->path = p;
    return true;
}

bool ConnectionUsable(WebClient* c) {
    if (!c->connOpen || c->conn->closed) return false;
    return SecureConnStatus(c->conn, NetCode("stat"), nullptr, 0) > 0;
}

// Clears what belongs to one answer. The connection, the keep-alive count and the redirect count
// stay, because they span several requests.
void ResetResponse(WebClient* c) {
    c->readPos = 0;
    c->dataEnd = 0;
    c->fill = 0;
    c->status = 0;
    c->headerLength = 0;
    // -1 means the length is not known; 0 is an announced empty body.
    c->contentLength = -1;
    c->lastModified = 0;
    c->chunked = 0;
    c->chunkLeft = 0;
    c->chunkState = 0;
    c->http10 = 0;
    c->closeFlag = 0;
    c->bodyReceived = 0;
    c->recvAllLength = 0;
    c->responseHeader[0] = 0;
    c->timedOut = 0;
}

// Writes the request header and body into the buffer: the body bytes
// placed, or -1 when the header does not fit.
int32_t WriteRequest(WebClient* c, int32_t method, const char* path, const char* host, int32_t port,
                     const void* body, int32_t length) {
    // The path ends at the first blank or control byte: a URL taken from a
    // server's answer cannot add header lines. An empty path asks for "/".
    int32_t pathLength = 0;
    while (IsUrlByte(path[pathLength]))
        ++pathLength;
    char pathText[1024];
    if (pathLength >= int32_t(sizeof(pathText))) return -1;
    std::memcpy(pathText, path, size_t(pathLength));
    pathText[pathLength] = 0;
    if (pathLength == 0) CopyTextBounded(pathText, "/", sizeof(pathText));
    if (length < 0) length = 0;

    char* out = c->buffer;
    // The buffer is allocated one byte larger than size, which leaves room for the terminating
    // zero.
    int32_t n = BoundedFormat(out, c->size + 1,
                              "%s %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Length: %d\r\n%sUser-Agent: "
                              "Custom/1.1\r\nAccept: */*\r\n",
                              kMethodNames[method], pathText, host, port, length,
                              c->keepAlive == 0 ? "Connection: Close\r\n" : "");
    if (n <= 0) return -1;
    // Text set with 'apnd' takes the place of the User-Agent and Accept lines. It must bring its
    // own line ends, as only the blank line that closes the header is added after it.
    if (c->append[0] != 0) {
        char* cut = std::strstr(out, "User-Agent");
        if (cut != nullptr) *cut = 0;
        n = int32_t(std::strlen(out));
        const int32_t extra = int32_t(std::strlen(c->append));
        if (n + extra > c->size) return -1;
        std::memcpy(out + n, c->append, size_t(extra) + 1);
        n += extra;
    }
    if (n + 2 > c->size) return -1;
    out[n++] = '\r';
    out[n++] = '\n';
    out[n] = 0;
    // Kept for the 'rtxt' status, because the answer will overwrite the buffer.
    CopyTextBounded(c->requestHeader, out, sizeof(c->requestHeader));
    int32_t room = c->size - n;
    if (body == nullptr) length = 0;
    if (length > room) length = room;
    if (length > 0) std::memcpy(out + n, body, size_t(length));
    c->requestLength = n + length;
    c->buffer[c->requestLength] = 0;
    return length;
}

void Update(WebClient* c);

int32_t WebClientRequest(WebClient* c, int32_t method, const char* url, const void* body, int32_t length) {
    // Remembered because Fail may change the state below, and reuse depends on how the last
    // request ended.
    const int32_t previous = c->state;
    ResetResponse(c);
    c->head = method == kWebHead ? 1 : 0;
    Url u;
    if (url == nullptr || !WebClientParseUrl(url, &u) || u.host[0] == 0) {
        Log(c, "malformed URL");
        Fail(c);
        return -1;
    }
    // A connection is reused only for the same end point, when it is still
    // up and the last request on it ended cleanly.
    if (c->connOpen &&
        (!ConnectionUsable(c) || c->secure != u.secure || CompareTextNoCase(c->host, u.host) != 0 ||
         c->port != u.port || (previous != kWebDone && previous != kWebIdle))) {
        CloseConnection(c);
        // A count of 0 makes WriteRequest add "Connection: Close", so this has to happen before
        // the header is written.
        c->keepAlive = 0;
    }
    const int32_t placed = WriteRequest(c, method, u.path, u.host, u.port, body, length);
    if (placed < 0) {
        Log(c, "request does not fit the buffer");
        Fail(c);
        return -1;
    }
    c->requestSent = 0;
    Renew(c);
    if (c->keepAlive != 0 && c->connOpen) {
        // Marks the connection as reused, which is what entitles the request to one retry in
        // Reopen.
        c->kept = 1;
        c->state = kWebSending;
    } else {
        CloseConnection(c);
        CopyTextBounded(c->host, u.host, sizeof(c->host));
        c->port = u.port;
        c->secure = u.secure;
        c->kept = 0;
        // Set before connecting so that Fail also disconnects an attempt that could not start.
        c->connOpen = 1;
        if (SecureConnConnect(c->conn, c->secure, c->host, 0, c->port) != 0) {
            Fail(c);
            return -1;
        }
        c->state = kWebConnecting;
    }
    // From 0, the first request asks the server to close. The second then finds 1 and leaves that
    // line out, so its connection can serve a third request to the same end point.
    c->keepAlive += 1;
    // Starts the work at once instead of waiting for the next poll. A failure in here shows in the
    // state, not in the value returned.
    Update(c);
    return placed;
}

// Sends the request again on a new connection: the kept one was closed by
// the server. Done once per request (the new connection is not kept).
bool Reopen(WebClient* c) {
    // A retry is possible because the request still lies whole in the buffer: nothing overwrites
    // it until the first byte of the answer arrives.
    if (!c->kept) return false;
    Log(c, "kept connection closed; sending again");
    CloseConnection(c);
    c->kept = 0;
    c->connOpen = 1;
    c->requestSent = 0;
    c->fill = 0;
    if (SecureConnConnect(c->conn, c->secure, c->host, 0, c->port) != 0) return false;
    c->state = kWebConnecting;
    Renew(c);
    return true;
}

// A decimal or hexadecimal number with overflow checks: false when there
// are no digits, or the value is negative or above 2^31 - 1.
bool ParseLength(const char* p, const char* end, int32_t base, int32_t* out, const char** after) {
    while (p < end && IsBlank(*p))
        ++p;
    // Wider than the result, so one more digit cannot overflow before the range check: the value
    // before it is at most 2^31 - 1.
    int64_t value = 0;
    int32_t digits = 0;
    for (; p < end; ++p) {
        int32_t d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            break;
        value = value * base + d;
        if (value > 0x7FFFFFFF) return false;
        ++digits;
    }
    // A minus sign is no digit, so "-5" ends here with none read.
    if (digits == 0) return false;
    *out = int32_t(value);
    if (after != nullptr) *after = p;
    return true;
}

// Takes the chunk framing out of the bytes after dataEnd: false when the
// framing is broken.
bool Dechunk(WebClient* c) {
    // chunkState is 0 at a size line, 1 inside chunk data, 2 at the line end after the data and 3
    // after the last chunk. Framing is cut out in place so that the body lies in one piece:
    // "5\r\nhello\r\n0\r\n\r\n" is 15 raw bytes and leaves "hello", with fill and dataEnd both 5
    // further on than the start.
    char* b = c->buffer;
    while (c->dataEnd < c->fill && c->chunkState != 3) {
        const int32_t raw = c->fill - c->dataEnd;
        if (c->chunkState == 1) {
            // A chunk may arrive in pieces; chunkLeft carries the rest over to the next call.
            const int32_t take = raw < c->chunkLeft ? raw : c->chunkLeft;
            c->dataEnd += take;
            c->chunkLeft -= take;
            c->bodyReceived += take;
            if (c->chunkLeft == 0) c->chunkState = 2;
            continue;
        }
        char* start = b + c->dataEnd;
        if (c->chunkState == 2) {
            // Half a line end is not an error; the state stays 2 until the next bytes arrive.
            if (raw < 2) return true;
            if (start[0] != '\r' || start[1] != '\n') return false;
            std::memmove(start, start + 2, size_t(raw - 2));
            c->fill -= 2;
            c->chunkState = 0;
            continue;
        }
        // A size line: hexadecimal digits, maybe extensions, "\r\n".
        const char* eol = nullptr;
        for (int32_t i = 0; i + 1 < raw; ++i) {
            if (start[i] == '\r' && start[i + 1] == '\n') {
                eol = start + i;
                break;
            }
        }
        // With no line end yet, up to 64 bytes may still become a valid size line; more than that
        // counts as broken framing.
        if (eol == nullptr) return raw <= kMaxChunkLine;
        int32_t size = 0;
        const char* after = nullptr;
        if (!ParseLength(start, eol, 16, &size, &after)) return false;
        // An extension may follow the digits after ';' or a blank: "1A;x" is a chunk of 26 bytes,
        // while "1Ax" is refused.
        if (after < eol && *after != ';' && !IsBlank(*after)) return false;
        int32_t lineLength = int32_t(eol - start) + 2;
        if (size == 0) {
            // The last chunk: an empty trailer's "\r\n" is taken when it is
            // here, otherwise the connection is not reused.
            if (raw >= lineLength + 2 && start[lineLength] == '\r' && start[lineLength + 1] == '\n')
                lineLength += 2;
            else
                c->closeFlag = 1;
            if (raw > lineLength) c->closeFlag = 1; // bytes we do not understand follow
            // Drops the final size line and whatever follows it, so the buffer ends with the body.
            c->fill = c->dataEnd;
            c->chunkState = 3;
            // The total is known now, so the 'body' status can report it.
            c->contentLength = c->bodyReceived;
            return true;
        }
        std::memmove(start, start + lineLength, size_t(raw - lineLength));
        c->fill -= lineLength;
        c->chunkLeft = size;
        c->chunkState = 1;
    }
    return true;
}

// Accounts for new body bytes after dataEnd: dechunking, or counting
// them against the Content-Length (bytes beyond it are dropped and the
// connection not reused). False when the chunk framing is broken.
bool TakeBody(WebClient* c) {
    if (c->chunked) return Dechunk(c);
    int32_t fresh = c->fill - c->dataEnd;
    if (c->contentLength >= 0) {
        // With a Content-Length of 10, 8 bytes received and 5 new ones, 2 are taken and 3 dropped.
        const int32_t left = c->contentLength - c->bodyReceived;
        if (fresh > left) {
            fresh = left;
            c->fill = c->dataEnd + left;
            c->closeFlag = 1;
        }
    }
    c->dataEnd += fresh;
    c->bodyReceived += fresh;
    return true;
}

// A body with neither chunks nor a length is never complete here; ReadBody ends it when the peer
// closes.
bool BodyComplete(WebClient* c) {
    if (c->chunked) return c->chunkState == 3;
    return c->contentLength >= 0 && c->bodyReceived >= c->contentLength;
}

// Body bytes not yet read stay in the buffer, so the caller can still take them after the
// connection is closed.
void Finish(WebClient* c) {
    c->state = kWebDone;
    if (c->closeFlag) CloseConnection(c);
}

// Moves the unread bytes to the start of the buffer.
void Compact(WebClient* c) {
    if (c->readPos == 0) return;
    // Moves everything up to fill, not just up to dataEnd, because raw chunk bytes may still wait
    // behind the decoded ones.
    std::memmove(c->buffer, c->buffer + c->readPos, size_t(c->fill - c->readPos));
    c->dataEnd -= c->readPos;
    c->fill -= c->readPos;
    c->readPos = 0;
    c->buffer[c->fill] = 0;
}

// Returns the offset just past the blank line, which is where the body begins, or -1 while the
// header is incomplete.
int32_t FindHeaderEnd(const char* b, int32_t length) {
    for (int32_t i = 0; i + 3 < length; ++i)
        if (b[i] == '\r' && b[i + 1] == '\n' && b[i + 2] == '\r' && b[i + 3] == '\n') return i + 4;
    return -1;
}

// The value after a header name found by FindTextNoCase: blanks skipped.
const char* ValueAfter(const char* found, const char* name) {
    // The names passed in begin with the newline that was searched for, so the length of the name
    // leads straight to the value.
    const char* v = found + std::strlen(name);
    while (IsBlank(*v))
        ++v;
    return v;
}

// Copies a header value up to the end of its line (or the first blank when
// stopAtBlank); false when it does not fit.
bool CopyValue(const char* v, char* out, int32_t size, bool stopAtBlank) {
    int32_t n = 0;
    while (v[n] != 0 && v[n] != '\r' && v[n] != '\n' && !(stopAtBlank && IsBlank(v[n]))) {
        if (n + 1 >= size) return false;
        out[n] = v[n];
        ++n;
    }
    out[n] = 0;
    return true;
}

void WebClientRedirect(WebClient* c, const char* location) {
    if (location == nullptr || c->redirects >= c->redirectMax) {
        Log(c, location == nullptr ? "redirect without a location" : "too many redirects");
        Fail(c);
        return;
    }
    ++c->redirects;
    // The redirected request therefore goes out on a new connection and asks the server to close
    // it.
    c->keepAlive = 0;
    // Anything but HEAD continues as GET without a body, as the answer has already overwritten the
    // buffer that held the request. The location must not lie in the response header copy, which
    // the new request clears.
    WebClientRequest(c, c->head ? kWebHead : kWebGet, location, nullptr, 0);
}

// The header is in buffer[0, end): reads what the client needs of it.
void TakeHeader(WebClient* c, int32_t end) {
    char* b = c->buffer;
    // The zero placed here keeps the text searches inside the header. It may cover the first body
    // byte, so the byte is put back before the body is counted or the function returns.
    const char saved = b[end];
    b[end] = 0;
    c->headerLength = end;
    CopyTextBounded(c->responseHeader, b, sizeof(c->responseHeader));
    if (c->hver && std::strncmp(b, "HTTP", 4) != 0) {
        b[end] = saved;
        Log(c, "answer does not begin with HTTP");
        Fail(c);
        return;
    }
    c->http10 = std::strncmp(b, "HTTP/1.0", 8) == 0 ? 1 : 0;
    const char* blank = std::strchr(b, ' ');
    int32_t status = 0;
    if (blank != nullptr) {
        const char* p = blank + 1;
        // Reads at most four digits, so the status cannot overflow whatever the server sends.
        for (int32_t digits = 0; digits < 4 && *p >= '0' && *p <= '9'; ++digits, ++p)
            status = status * 10 + (*p - '0');
    }
    c->status = status;
    bool bad = false;
    // The newline in the name ties the match to the start of a line, so "X-Content-Length:" does
    // not count.
    if (const char* f = FindTextNoCase(b, "\nContent-Length:")) {
        int32_t length = 0;
        if (ParseLength(ValueAfter(f, "\nContent-Length:"), b + end, 10, &length, nullptr))
            c->contentLength = length;
        else
            bad = true; // negative or unrepresentable
    }
    if (const char* f = FindTextNoCase(b, "\nLast-Modified:")) {
        char date[64];
        if (CopyValue(ValueAfter(f, "\nLast-Modified:"), date, sizeof(date), false))
            c->lastModified = WebDateToTime(date);
    }
    if (FindTextNoCase(b, "\nTransfer-Encoding: chunked") != nullptr) c->chunked = 1;
    if (FindTextNoCase(b, "\nConnection: close") != nullptr) c->closeFlag = 1;
    char location[kWebHeaderCopy];
    bool hasLocation = false;
    // A location that is empty or too long for the array counts as missing, which makes a redirect
    // fail.
    if (const char* f = FindTextNoCase(b, "\nLocation:"))
        hasLocation =
            CopyValue(ValueAfter(f, "\nLocation:"), location, sizeof(location), true) && location[0] != 0;
    b[end] = saved;
    if (bad) {
        Log(c, "bad Content-Length");
        Fail(c);
        return;
    }
    // Chunk framing decides where the body ends, so an announced length is ignored.
    if (c->chunked) c->contentLength = -1;
    // An HTTP/1.0 answer that announces 0 bytes yet has some after the header is read until the
    // peer closes.
    if (c->http10 && c->contentLength == 0 && c->fill > end) c->contentLength = -1;

    if (c->status >= 300 && c->status <= 399) {
        WebClientRedirect(c, hasLocation ? location : nullptr);
        return;
    }
    // Body bytes that came along with the header are already in the buffer; TakeBody counts them
    // from here.
    c->readPos = end;
    c->dataEnd = end;
    if (c->head) {
        // An answer to HEAD has no body, so anything after the header is dropped.
        c->fill = end;
        Finish(c);
        return;
    }
    if (!TakeBody(c)) {
        Fail(c);
        return;
    }
    if (BodyComplete(c))
        Finish(c);
    else
        c->state = kWebBody;
}

// Searches before receiving, as the buffer may already hold the whole header. It returns with the
// state unchanged when no bytes are waiting, and the next poll goes on from there.
void ReadHeader(WebClient* c) {
    for (;;) {
        if (c->fill > 4) {
            const int32_t end = FindHeaderEnd(c->buffer, c->fill);
            if (end > 0) {
                TakeHeader(c, end);
                return;
            }
        }
        const int32_t room = c->size - c->fill;
        if (room <= 0) {
            Log(c, "header fills the buffer");
            Fail(c);
            return;
        }
        const int32_t got = SecureConnRecv(c->conn, c->buffer + c->fill, room);
        if (got < 0) {
            Log(c, "connection closed before the header ended");
            Fail(c);
            return;
        }
        if (got == 0) return;
        c->fill += got;
        c->buffer[c->fill] = 0;
        Renew(c);
    }
}

void ReadBody(WebClient* c) {
    for (;;) {
        // Moves bytes only when the caller has taken the ready ones, which spares a copy on each
        // pass.
        if (c->readPos == c->dataEnd && c->readPos > 0) Compact(c);
        const int32_t room = c->size - c->fill;
        // The deadline is not renewed here, so a caller that leaves the buffer full for the whole
        // time-out ends the request as failed.
        if (room <= 0) return; // the caller takes bytes first
        const int32_t got = SecureConnRecv(c->conn, c->buffer + c->fill, room);
        if (got < 0) {
            // The peer closed: the end of a body without a length, else a
            // body shorter than announced.
            if (!c->chunked && (c->contentLength < 0 || c->bodyReceived >= c->contentLength)) {
                // The close has shown the length, so it is recorded for the 'body' status.
                c->contentLength = c->bodyReceived;
                c->closeFlag = 1;
                Finish(c);
            } else {
                Log(c, "body shorter than announced");
                Fail(c);
            }
            return;
        }
        if (got == 0) return;
        c->fill += got;
        c->buffer[c->fill] = 0;
        Renew(c);
        if (!TakeBody(c)) {
            Log(c, "broken chunk framing");
            Fail(c);
            return;
        }
        if (BodyComplete(c)) {
            Finish(c);
            return;
        }
    }
}

void Update(WebClient* c) {
    // Covers the states from connecting to body, so their constants must stay consecutive. A
    // finished or failed request cannot time out.
    if (c->state >= kWebConnecting && c->state <= kWebBody && Passed(NetTimeMs(), c->deadline)) {
        Log(c, "timed out");
        c->timedOut = 1;
        Fail(c);
        return;
    }
    if (c->connOpen) SecureConnUpdate(c->conn);
    switch (c->state) {
    case kWebConnecting: {
        const int32_t stat = SecureConnStatus(c->conn, NetCode("stat"), nullptr, 0);
        if (stat > 0) {
            c->state = kWebSending;
            Renew(c);
        } else if (stat < 0 || c->conn->closed) {
            Log(c, "connect failed");
            Fail(c);
            return;
        }
        if (c->state != kWebSending) return;
        [[fallthrough]];
    }
    case kWebSending:
        while (c->requestSent < c->requestLength) {
            const int32_t sent =
                SecureConnSend(c->conn, c->buffer + c->requestSent, c->requestLength - c->requestSent);
            if (sent < 0) {
                // Reopen can send again only on a reused connection. Its new attempt goes on with
                // the next poll.
                if (!Reopen(c)) Fail(c);
                return;
            }
            if (sent == 0) return;
            c->requestSent += sent;
            Renew(c);
        }
        c->state = kWebWaiting;
        [[fallthrough]];
    case kWebWaiting: {
        // Reads a single byte to learn whether the server answers at all. From this byte on the
        // request in the buffer is overwritten and can no longer be sent again.
        const int32_t got = SecureConnRecv(c->conn, c->buffer, 1);
        if (got < 0) {
            if (!Reopen(c)) {
                Log(c, "connection closed before the answer");
                Fail(c);
            }
            return;
        }
        if (got == 0) return;
        c->fill = 1;
        c->buffer[1] = 0;
        c->state = kWebHeader;
        Renew(c);
        [[fallthrough]];
    }
    case kWebHeader:
        ReadHeader(c);
        // ReadHeader may have followed a redirect, so this state can already belong to the new
        // request. Finished, failed or still waiting, there is no body to read now.
        if (c->state != kWebBody) return;
        [[fallthrough]];
    case kWebBody:
        ReadBody(c);
        return;
    default:
        return;
    }
}

const char* const kWeekdays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Compares three letters, so "Sun" and "Sunday" both match; shorter words never do.
int32_t MatchName(const char* token, int32_t length, const char* const* names, int32_t count) {
    if (length < 3) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (CompareTextNoCaseN(token, names[i], 3) == 0) return i;
    return -1;
}

// By this rule 2000 is a leap year and 2100 is not.
bool IsLeap(int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month counts from 1 and must be at most 12, since it indexes the table.
int32_t DaysInMonth(int32_t month, int32_t year) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

} // namespace

// ---------------------------------------------------------------- interface

WebClient* WebClientCreate(int32_t bufferSize) {
    if (bufferSize < kWebMinBuffer) bufferSize = kWebMinBuffer;
    auto* c = static_cast<WebClient*>(NetAlloc(sizeof(WebClient)));
    if (c == nullptr) return nullptr;
    std::memset(c, 0, sizeof(*c));
    c->buffer = static_cast<char*>(NetAlloc(uint32_t(bufferSize) + 1));
    c->conn = SecureConnCreate();
    // Either part may be missing, so each is released only if it was made.
    if (c->buffer == nullptr || c->conn == nullptr) {
        if (c->buffer != nullptr) NetFree(c->buffer);
        if (c->conn != nullptr) SecureConnDestroy(c->conn);
        NetFree(c);
        return nullptr;
    }
    c->buffer[0] = 0;
    c->size = bufferSize;
    c->redirectMax = kDefaultRedirects;
    c->timeoutMs = kDefaultTimeoutMs;
    c->contentLength = -1;
    c->spam = 1;
    return c;
}

void WebClientDestroy(WebClient* client) {
    if (client == nullptr) return;
    CloseConnection(client);
    SecureConnDestroy(client->conn);
    NetFree(client->buffer);
    NetFree(client);
}

int32_t WebClientGet(WebClient* client, const char* url, int32_t headOnly) {
    if (client == nullptr) return -1;
    // The limit applies to one call by the user. WebClientRequest leaves the count alone because
    // redirects also go through it.
    client->redirects = 0;
    const int32_t r = WebClientRequest(client, headOnly ? kWebHead : kWebGet, url, nullptr, 0);
    return r < 0 ? r : 0;
}

int32_t WebClientPost(WebClient* client, const char* url, const void* body, int32_t length, int32_t put) {
    if (client == nullptr) return -1;
    client->redirects = 0;
    return WebClientRequest(client, put ? kWebPut : kWebPost, url, body, length);
}

void WebClientUpdate(WebClient* client) {
    if (client != nullptr) Update(client);
}

// Returns the bytes taken, 0 when there is nothing to take yet and -1 at the end of the body. -2
// stands for a missing client or failed request, -3 for a body not yet begun and -4 for a HEAD
// request.
int32_t WebClientRecv(WebClient* client, void* buffer, int32_t minimum, int32_t maximum) {
    if (client == nullptr) return -2;
    WebClient* c = client;
    if (c->state == kWebFailed) return -2;
    if (c->state < kWebBody) return -3;
    if (c->head) return -4;
    if (minimum < 1) minimum = 1;
    // Near the end of the buffer the wanted minimum might not fit behind readPos: with a size of
    // 1000 and readPos at 900, a minimum of 200 could never be reached without moving the bytes
    // down.
    if (c->size - c->readPos < minimum) Compact(c);
    const int32_t available = c->dataEnd - c->readPos;
    if (available == 0) return c->state == kWebDone ? -1 : 0;
    // After the last byte has arrived, a remainder below the minimum is handed out, as no more
    // will come.
    if (available < minimum && c->state != kWebDone) return 0;
    int32_t n = available < maximum ? available : maximum;
    if (n <= 0) return 0;
    if (buffer != nullptr) std::memcpy(buffer, c->buffer + c->readPos, size_t(n));
    c->readPos += n;
    return n;
}

// Meant to be called again while it returns 0. The progress is kept in the client, so each call
// must pass the same buffer. One byte is set aside for the terminating zero.
int32_t WebClientRecvAll(WebClient* client, void* buffer, int32_t size) {
    if (client == nullptr) return -2;
    if (buffer == nullptr || size < 1) return -5;
    auto* out = static_cast<char*>(buffer);
    for (;;) {
        const int32_t room = size - 1 - client->recvAllLength;
        const int32_t got = WebClientRecv(client, room > 0 ? out + client->recvAllLength : nullptr, 1, room);
        if (got == -1) {
            out[client->recvAllLength] = 0;
            return client->recvAllLength;
        }
        if (got < 0) return got;
        if (got == 0) {
            // No room is left but more body is ready, so the buffer is too small. With nothing
            // ready the body may still end right here, so the answer is 0.
            if (room <= 0 && client->dataEnd > client->readPos) return -5;
            return 0;
        }
        client->recvAllLength += got;
    }
}

int32_t WebClientControl(WebClient* client, int32_t selector, int32_t value, int32_t /*ignored*/,
                         const char* text) {
    if (client == nullptr) return -1;
    if (selector == NetCode("apnd")) {
        CopyTextBounded(client->append, text != nullptr ? text : "", sizeof(client->append));
        return 0;
    }
    if (selector == NetCode("disc")) {
        // Closes the connection without changing the state; a request under way finds out on a
        // later poll.
        CloseConnection(client);
        return 0;
    }
    if (selector == NetCode("hver")) {
        client->hver = value;
        return 0;
    }
    if (selector == NetCode("keep")) {
        client->keepAlive = value;
        return 0;
    }
    if (selector == NetCode("rmax")) {
        client->redirectMax = value;
        return 0;
    }
    if (selector == NetCode("spam")) {
        client->spam = value;
        return 0;
    }
    if (selector == NetCode("time")) {
        // The deadline already running stays as it is; the new value counts from the next Renew.
        client->timeoutMs = uint32_t(value);
        return 0;
    }
    return -1;
}

int32_t WebClientStatus(WebClient* client, int32_t selector, void* buffer, int32_t length) {
    if (client == nullptr) return -1;
    WebClient* c = client;
    auto copy = [&](const char* text) {
        if (buffer != nullptr && length > 0) CopyTextBounded(static_cast<char*>(buffer), text, length);
        return 0;
    };
    if (selector == NetCode("code")) return c->status;
    if (selector == NetCode("data")) {
        if (c->state == kWebFailed) return -1;
        return (c->state == kWebBody || c->state == kWebDone) ? c->dataEnd - c->readPos : 0;
    }
    if (selector == NetCode("done")) return c->state == kWebDone ? 1 : (c->state == kWebFailed ? -1 : 0);
    if (selector == NetCode("host")) return copy(c->host);
    if (selector == NetCode("rtxt")) return copy(c->requestHeader);
    if (selector == NetCode("sque"))
        return c->connOpen ? SecureConnStatus(c->conn, selector, buffer, length) : -1;
    if (selector == NetCode("time")) return c->timedOut;
    // These selectors have an answer only once the header has been read. Before that they give -2,
    // as an unknown selector does, and after a failure -1.
    const bool later = selector == NetCode("body") || selector == NetCode("date") ||
                       selector == NetCode("head") || selector == NetCode("htxt");
    if (c->state == kWebFailed) return -1;
    if (!later || c->state < kWebBody) return -2;
    if (selector == NetCode("body")) return c->contentLength;
    if (selector == NetCode("date")) return int32_t(c->lastModified);
    if (selector == NetCode("head")) return c->headerLength;
    return copy(c->responseHeader);
}

// ---------------------------------------------------------------- dates

void WebTimeToDate(uint32_t seconds, WebDate* date) {
    // Takes off whole years, then whole months. 951782400 seconds are 11016 days; 10957 of them
    // reach 2000, 31 of the remaining 59 are January, and the 28 left give 29 February.
    uint32_t days = seconds / 86400;
    uint32_t rest = seconds % 86400;
    date->hour = int32_t(rest / 3600);
    date->minute = int32_t(rest / 60 % 60);
    date->second = int32_t(rest % 60);
    int32_t year = 1970;
    for (;;) {
        const uint32_t inYear = IsLeap(year) ? 366 : 365;
        if (days < inYear) break;
        days -= inYear;
        ++year;
    }
    int32_t month = 1;
    for (;;) {
        const uint32_t inMonth = uint32_t(DaysInMonth(month, year));
        if (days < inMonth) break;
        days -= inMonth;
        ++month;
    }
    date->year = year;
    date->month = month;
    date->day = int32_t(days) + 1;
}

// Reads the parts of a date in loose order and returns 0 for anything it cannot accept. "Tue, 29
// Feb 2000 00:00:00 GMT" gives 951782400, as does "29-Feb-00 00:00:00".
uint32_t WebDateToTime(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    int32_t day = -1, month = -1, year = -1, yearDigits = 0, hour = -1, minute = -1, second = -1;
    // A leading weekday name and its comma.
    int32_t n = 0;
    while (IsAlpha(p[n]))
        ++n;
    if (n > 0 && MatchName(p, n, kWeekdays, 7) >= 0) {
        p += n;
        if (*p == ',') ++p;
    }
    for (int32_t tokens = 0; *p != 0 && tokens < 16; ++tokens) {
        while (IsBlank(*p) || *p == '-' || *p == ',')
            ++p;
        if (*p == 0) break;
        n = 0;
        if (IsAlpha(*p)) {
            while (IsAlpha(p[n]))
                ++n;
            // Other words, such as "GMT", are skipped without effect; the time is taken as UTC.
            const int32_t m = MatchName(p, n, kMonths, 12);
            if (m >= 0 && month < 0) month = m + 1;
            p += n;
            continue;
        }
        if (!IsDigit(*p)) return 0;
        int32_t value = 0;
        while (IsDigit(p[n]) && n < 5)
            value = value * 10 + (p[n++] - '0');
        // A number of more than five digits is refused, which also keeps the value from
        // overflowing.
        if (IsDigit(p[n])) return 0;
        if (p[n] == ':') {
            // hours:minutes:seconds
            int32_t parts[3] = {value, -1, -1};
            const char* q = p + n;
            for (int32_t i = 1; i < 3 && *q == ':'; ++i) {
                ++q;
                int32_t v = 0, digits = 0;
                while (IsDigit(*q) && digits < 3) {
                    v = v * 10 + (*q++ - '0');
                    ++digits;
                }
                if (digits == 0) return 0;
                parts[i] = v;
            }
            // With the seconds missing, second stays -1 and the check after the loop refuses the
            // date.
            hour = parts[0];
            minute = parts[1];
            second = parts[2];
            p = q;
            continue;
        }
        // The first number of one or two digits is the day and the next is the year; a third one
        // makes the date invalid.
        if (day < 0 && n <= 2) {
            day = value;
        } else if (year < 0) {
            year = value;
            yearDigits = n;
        } else {
            return 0;
        }
        p += n;
    }
    if (day < 1 || month < 1 || year < 0 || hour < 0 || minute < 0 || second < 0) return 0;
    // Two-digit years below 50 belong to this century: 49 becomes 2049 and 94 becomes 1994.
    if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
    if (year < 1970 || year > 2106 || day > 31 || hour > 23 || minute > 59 || second > 59) return 0;
    // Checked once month and year are known, so 29 February passes in leap years alone.
    if (day > DaysInMonth(month, year)) return 0;
    int64_t days = 0;
    for (int32_t y = 1970; y < year; ++y)
        days += IsLeap(y) ? 366 : 365;
    for (int32_t m = 1; m < month; ++m)
        days += DaysInMonth(m, year);
    days += day - 1;
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    // Unsigned 32-bit seconds run out early in 2106, so later dates of that year are refused here
    // and not wrapped round.
    if (seconds > int64_t(0xFFFFFFFFu)) return 0;
    // Only a date that converts back to itself is taken.
    WebDate check;
    WebTimeToDate(uint32_t(seconds), &check);
    if (check.year != year || check.month != month || check.day != day || check.hour != hour ||
        check.minute != minute || check.second != second)
        return 0;
    return uint32_t(seconds);
}
