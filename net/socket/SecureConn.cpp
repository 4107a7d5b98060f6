/*
 * Runs one client connection as a state machine that its owner polls. SecureConnConnect opens the
 * socket and settles where the peer address comes from; SecureConnUpdate then moves the state
 * through lookup, connect, the wait for the socket and, for a secure connection, the handshake.
 * SecureConnSend and SecureConnRecv carry data once one of the two established states is reached,
 * either straight over the socket or through the SSL layer. A stream failure sets the closed flag,
 * which stops both until SecureConnDisconnect or a new connect clears it.
 */
#include "net/socket/SecureConn.h"

#include "net/crypto/SecureMem.h"
#include "net/socket/Socket.h"
#include "net/socket/SslClient.h"
#include "platform/sys/Clock.h"

#include <cstring>

namespace {

// The context is the Socket that IoFor stores. The null address sends to the connected peer.
int SocketSend(void* context, const void* data, int length) {
    return SocketSendTo(static_cast<Socket*>(context), data, length, 0, nullptr, 0);
}

// Folds the socket layer's various negative codes into -1. The plain path of SecureConnRecv uses
// it too.
int SocketRecv(void* context, void* buffer, int size) {
    int32_t got = SocketReceiveFrom(static_cast<Socket*>(context), buffer, size, 0, nullptr, nullptr);
    return got < 0 ? -1 : got;
}

// Built afresh for each call, because a reconnect replaces conn->socket and a kept copy would
// point at the closed one.
SslIo IoFor(SecureConn* conn) {
    return SslIo{conn->socket, SocketSend, SocketRecv};
}

bool IsDottedAddress(const char* text) {
    if (text[0] == 0) return false;
    for (const char* p = text; *p; p++)
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    return true;
}

// Port and address go in high byte first: port 443 (0x01BB) is stored as 1 and 187.
void SetPeer(SecureConn* conn, uint32_t address, int32_t port) {
    memset(conn->peer, 0, sizeof conn->peer);
    conn->peer[0] = 2; // AF_INET, host order as the socket address holds it
    conn->peer[2] = uint8_t(port >> 8);
    conn->peer[3] = uint8_t(port);
    conn->peer[4] = uint8_t(address >> 24);
    conn->peer[5] = uint8_t(address >> 16);
    conn->peer[6] = uint8_t(address >> 8);
    conn->peer[7] = uint8_t(address);
}

// Clearing the pointer lets disconnect, destroy and update all call this without releasing a
// lookup twice.
void ReleaseLookup(SecureConn* conn) {
    if (conn->lookup != nullptr) {
        conn->lookup->release(conn->lookup);
        conn->lookup = nullptr;
    }
}

void CloseSocket(SecureConn* conn) {
    if (conn->socket != nullptr) {
        SocketClose(conn->socket);
        conn->socket = nullptr;
    }
}

// The answer is the return value, not the buffer: positive when connected, 0 while pending,
// negative when failed.
int32_t SocketStat(Socket* socket) {
    int32_t value = 0;
    return SocketInfo(socket, NetCode("stat"), 0, &value, int32_t(sizeof value));
}

} // namespace

SecureConn* SecureConnCreate() {
    auto* conn = static_cast<SecureConn*>(NetAlloc(sizeof(SecureConn)));
    if (conn == nullptr) return nullptr;
    memset(conn, 0, sizeof *conn);
    return conn;
}

void SecureConnDestroy(SecureConn* conn) {
    if (conn == nullptr) return;
    // Disconnecting comes first because it still uses the socket, the lookup and the SSL state
    // that are given up here.
    SecureConnDisconnect(conn);
    if (conn->ssl != nullptr) {
        SecureWipe(conn->ssl, sizeof *conn->ssl);
        NetFree(conn->ssl);
    }
    SecureWipe(conn, sizeof *conn);
    NetFree(conn);
}

int32_t SecureConnConnect(SecureConn* conn, int32_t secure, const char* name, uint32_t address,
                          int32_t port) {
    // Connecting again on a live connection is allowed: its old socket and lookup go before the
    // fields are overwritten.
    SecureConnDisconnect(conn);
    conn->secure = secure ? 1 : 0;
    if (conn->secure && conn->ssl == nullptr) {
        conn->ssl = static_cast<SslState*>(NetAlloc(sizeof(SslState)));
        if (conn->ssl == nullptr) return -8;
    }
    // A block allocated just above missed the reset in SecureConnDisconnect and holds undefined
    // bytes until this call.
    if (conn->ssl != nullptr) SslReset(conn->ssl); // every connect starts from a cleared state

    // "host:port": the name is the part before the colon.
    memset(conn->name, 0, sizeof conn->name);
    if (name != nullptr) {
        const char* colon = strchr(name, ':');
        size_t length = colon ? size_t(colon - name) : strlen(name);
        // At most 255 characters are copied, so the last byte cleared above remains as the
        // terminator.
        if (length > sizeof conn->name - 1) length = sizeof conn->name - 1;
        memcpy(conn->name, name, length);
        if (colon != nullptr) {
            int32_t value = 0;
            for (const char* p = colon + 1; *p >= '0' && *p <= '9'; p++)
                value = value * 10 + (*p - '0');
            // A port in the name beats the argument: "host:8443" gives 8443, and "host:" gives 0.
            port = value & 0xFFFF;
        }
    }

    conn->socket = SocketOpen(2, 1, 0);
    if (conn->socket == nullptr) return -9;
    conn->closed = 0;
    if (IsDottedAddress(conn->name)) {
        uint8_t parsed[16] = {};
        SocketAddressFromText(parsed, conn->name);
        SetPeer(conn,
                uint32_t(parsed[4]) << 24 | uint32_t(parsed[5]) << 16 | uint32_t(parsed[6]) << 8 | parsed[7],
                port);
        conn->state = kSecureConnecting;
    } else if (address != 0) {
        SetPeer(conn, address, port);
        conn->state = kSecureConnecting;
    } else {
        // The port is parked in the peer address until SecureConnUpdate has the looked-up address
        // to put beside it.
        SetPeer(conn, 0, port);
        conn->lookup = SocketLookupHost(conn->name, 30000);
        conn->state = conn->lookup ? kSecureLookingUp : kSecureLookupFailed;
    }
    return 0;
}

int32_t SecureConnDisconnect(SecureConn* conn) {
    ReleaseLookup(conn);
    CloseSocket(conn);
    if (conn->ssl != nullptr) SslReset(conn->ssl); // secrets do not outlive the connection
    conn->state = kSecureIdle;
    conn->closed = 0;
    return 0;
}

// Does at most one step of the connection per call, except that a secure connection whose socket
// has just connected starts its handshake in the same call.
void SecureConnUpdate(SecureConn* conn) {
    switch (conn->state) {
    case kSecureLookingUp: {
        int32_t found = conn->lookup->query(conn->lookup);
        if (found == 0) return;
        if (found == 1) {
            // The address must be read before ReleaseLookup, which may free the lookup.
            uint32_t address = conn->lookup->address;
            SetPeer(conn, address, int32_t(conn->peer[2]) << 8 | conn->peer[3]);
            conn->state = kSecureConnecting;
        } else {
            conn->state = kSecureLookupFailed;
        }
        ReleaseLookup(conn);
        return;
    }
    case kSecureConnecting:
        // A connect still in progress also returns 0 here; its outcome is read from the socket's
        // 'stat' in the next state.
        if (SocketConnect(conn->socket, conn->peer, int32_t(sizeof conn->peer)) < 0) {
            conn->state = kSecureConnectFailed;
            conn->closed = 1;
            return;
        }
        conn->state = kSecureWaitConnect;
        return;
    case kSecureWaitConnect: {
        int32_t stat = SocketStat(conn->socket);
        if (stat > 0) {
            conn->state = conn->secure ? int32_t(kSslSendHello) : int32_t(kPlainEstablished);
        } else if (stat < 0) {
            conn->state = kSecureConnectFailed;
            conn->closed = 1;
        }
        if (conn->state != kSslSendHello) return;
        [[fallthrough]];
    }
    default:
        if (conn->state >= kSslSendHello && conn->state <= kSslReadFinished) {
            int64_t now = platform::sys::CurrentClock().CalendarSeconds();
            conn->state = SslHandshake(conn->ssl, IoFor(conn), conn->name, now);
            // An established state (30) lies below the failure codes, so a successful handshake
            // leaves the connection open.
            if (conn->ssl->closed || conn->state >= kSecureCertificateRejected) conn->closed = 1;
        } else if (conn->state == kSecureEstablished && !conn->closed) {
            if (!SslFlush(conn->ssl, IoFor(conn))) conn->closed = 1;
        }
        return;
    }
}

int32_t SecureConnSend(SecureConn* conn, const void* data, int32_t length) {
    if (length < 0) length = int32_t(strlen(static_cast<const char*>(data)));
    if (conn->closed) return -1;
    if (conn->state == kPlainEstablished) {
        int32_t sent = SocketSendTo(conn->socket, data, length, 0, nullptr, 0);
        if (sent < 0) conn->closed = 1;
        return sent;
    }
    if (conn->state == kSecureEstablished) {
        int32_t sent = SslSend(conn->ssl, IoFor(conn), data, length);
        if (sent < 0) conn->closed = 1;
        return sent;
    }
    return -1;
}

int32_t SecureConnRecv(SecureConn* conn, void* buffer, int32_t size) {
    if (conn->closed || size < 0) return -1;
    int32_t got;
    if (conn->state == kPlainEstablished)
        got = SocketRecv(conn->socket, buffer, size);
    else if (conn->state == kSecureEstablished)
        got = SslRecv(conn->ssl, IoFor(conn), buffer, size);
    else
        return -1;
    if (got < 0) {
        conn->closed = 1;
        return -1;
    }
    // With a size of 100, 99 bytes get a zero after them and 100 bytes get none.
    if (got < size) static_cast<uint8_t*>(buffer)[got] = 0;
    return got;
}

int32_t SecureConnStatus(SecureConn* conn, int32_t selector, void* buffer, int32_t length) {
    if (selector == NetCode("sock") && length == 4 && buffer != nullptr) {
        memcpy(buffer, &conn->socket, 4);
        return 0;
    }
    if (selector == NetCode("stat")) {
        if (conn->state >= kSecureLookupFailed) return -1;
        // Until this connection has seen its socket connect (and shaken
        // hands), it is not up, whatever the socket says in between.
        if (conn->state >= kSecureLookingUp && conn->state <= kSslReadFinished) return 0;
    }
    if (conn->socket == nullptr) return -1;
    // Idle and the two established states are what is left for 'stat' here; the established ones
    // report what the socket says.
    if (selector == NetCode("stat")) return conn->state == kSecureIdle ? -1 : SocketStat(conn->socket);
    return SocketInfo(conn->socket, selector, 0, buffer, length);
}
