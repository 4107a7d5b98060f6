#pragma once
// The HTTP/1.1 client: one request at a time over a stream connection,
// plain for "http" URLs and SSL 3.0 for "https" ones. It is polled
// (WebClientUpdate) and never blocks; the caller takes the body as it
// arrives. It keeps the connection between requests when asked, follows
// redirects, decodes chunked bodies and reads the Last-Modified date.
#include <cstdint>

struct SecureConn;

// Client states.
enum WebClientState : int32_t {
    kWebIdle = 0,
    kWebConnecting = 1,
    kWebSending = 2,
    kWebWaiting = 3, // for the first byte of the answer
    kWebHeader = 4,
    kWebBody = 5,
    kWebDone = 6,
    kWebFailed = 7,
};

// Request methods by number.
enum WebMethod : int32_t { kWebHead = 0, kWebGet = 1, kWebPost = 2, kWebPut = 3 };

constexpr int32_t kWebMinBuffer = 4096;
constexpr int32_t kWebHeaderCopy = 1024;

struct WebClient {
    SecureConn* conn;
    char* buffer;    // size + 1 bytes: the request, then the answer, always terminated
    int32_t size;    // usable bytes
    int32_t readPos; // next body byte for the caller
    int32_t dataEnd; // end of the body bytes ready for the caller
    int32_t fill;    // end of the bytes received (chunk framing not yet taken out after dataEnd)
    int32_t state;
    char host[256]; // of the connection now open
    int32_t port;
    int32_t secure;
    int32_t connOpen;  // a connection was started and not closed since
    int32_t keepAlive; // 0 close after the request, else requests sent on the connection
    int32_t kept;      // the current request went out on a kept connection
    int32_t head;      // HEAD request
    int32_t redirects;
    int32_t redirectMax;
    uint32_t timeoutMs;
    uint32_t deadline;
    int32_t timedOut;
    // The request in the buffer.
    int32_t requestLength; // header and body
    int32_t requestSent;
    // The response.
    int32_t status;
    int32_t headerLength;
    int32_t contentLength; // -1 when not given
    uint32_t lastModified;
    int32_t chunked;
    int32_t chunkLeft;  // data bytes left in the current chunk
    int32_t chunkState; // 0 expecting a size line, 1 in data, 2 expecting the data's "\r\n", 3 ended
    int32_t http10;
    int32_t closeFlag;
    int32_t bodyReceived;
    int32_t recvAllLength; // bytes WebClientRecvAll has placed
    char requestHeader[kWebHeaderCopy];
    char responseHeader[kWebHeaderCopy];
    char append[kWebHeaderCopy];
    int32_t hver;
    int32_t spam;
};

// Null when memory is short; buffers below 4096 bytes are raised to 4096.
WebClient* WebClientCreate(int32_t bufferSize);
void WebClientDestroy(WebClient* client);

// GET, or HEAD when headOnly: 0, or a negative code (-1 malformed URL or a
// request that does not fit the buffer; the client is then failed).
int32_t WebClientGet(WebClient* client, const char* url, int32_t headOnly);
// POST, or PUT: the bytes of the body placed in the buffer (a body longer
// than the room after the header is cut), or a negative code as above.
int32_t WebClientPost(WebClient* client, const char* url, const void* body, int32_t length, int32_t put);
void WebClientUpdate(WebClient* client);

// Bytes handed out (a null buffer skips them); 0 when fewer than minimum
// are ready and the body is not complete; -1 at the end of the body; -2
// after failure; -3 before the body; -4 for a HEAD request.
int32_t WebClientRecv(WebClient* client, void* buffer, int32_t minimum, int32_t maximum);
// The body length, with the body terminated in the buffer, once complete; 0
// while incomplete; -5 when the buffer is full before the end; the other
// results as WebClientRecv.
int32_t WebClientRecvAll(WebClient* client, void* buffer, int32_t size);

// 'apnd', 'disc', 'hver', 'keep', 'rmax', 'spam', 'time': 0; others -1.
int32_t WebClientControl(WebClient* client, int32_t selector, int32_t value, int32_t ignored,
                         const char* text);
int32_t WebClientStatus(WebClient* client, int32_t selector, void* buffer, int32_t length);

// Calendar conversions for HTTP dates, UTC with Gregorian leap years.
struct WebDate {
    int32_t second, minute, hour; // 0-59, 0-59, 0-23
    int32_t day, month, year;     // 1-31, 1-12, 1970 on
};
void WebTimeToDate(uint32_t seconds, WebDate* date);
// Seconds since 1970 of an HTTP date text (RFC 1123, RFC 850 or asctime
// form); 0 when it cannot be read or does not convert exactly.
uint32_t WebDateToTime(const char* text);
