#pragma once
// A TCP stream connection that either stays plain or runs the SSL 3.0
// client. It looks the host up when needed, connects, shakes hands and then
// carries application data; it is polled (SecureConnUpdate) and never
// blocks.
#include <cstdint>

struct Socket;
struct HostLookup;
struct SslState;

// Connection states.
enum SecureConnState : int32_t {
    kSecureIdle = 0,
    kSecureLookingUp = 1,
    kSecureConnecting = 2,
    kSecureWaitConnect = 3,
    // 20 to 26: the handshake steps of the SSL client
    kSecureEstablished = 30,
    kPlainEstablished = 31,
    kSecureLookupFailed = 4097,
    kSecureConnectFailed = 4098,
    kSecureCertificateRejected = 4099,
    kSecureHandshakeFailed = 4100,
};

struct SecureConn {
    Socket* socket;
    HostLookup* lookup;
    uint8_t peer[16]; // IPv4 socket address: family, port and address in network order
    char name[256];   // the server name: the connect text before ':'
    int32_t state;
    int32_t closed; // the peer closed or the connection failed
    int32_t secure;
    SslState* ssl; // allocated for the first secure connect, kept until destroy
};

SecureConn* SecureConnCreate();
void SecureConnDestroy(SecureConn* conn);

// Starts a connection. The name may end in ":port"; a dotted address is
// used directly, else a non-zero address (host order), else the name is
// looked up. 0, -8 when the SSL state cannot be allocated, -9 when no socket
// can be opened.
int32_t SecureConnConnect(SecureConn* conn, int32_t secure, const char* name, uint32_t address, int32_t port);
// Closes the socket without a close alert and returns to idle; 0.
int32_t SecureConnDisconnect(SecureConn* conn);
void SecureConnUpdate(SecureConn* conn);
// Bytes taken (a negative length takes the text length); -1 when not
// established or the stream failed.
int32_t SecureConnSend(SecureConn* conn, const void* data, int32_t length);
// Bytes read, followed by a zero byte when it fits; -1 when not established
// or closed.
int32_t SecureConnRecv(SecureConn* conn, void* buffer, int32_t size);
// 'sock', 'stat' or any socket selector.
int32_t SecureConnStatus(SecureConn* conn, int32_t selector, void* buffer, int32_t length);
