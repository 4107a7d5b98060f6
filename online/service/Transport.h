#pragma once
// One service-layer connection's moving parts: the transport (a framed
// packet connection with its connect and idle time-outs), the connection
// status that tells the framework and the services how far it has come,
// and the channel that carries service messages over the peer-to-peer
// layer's datagram socket.
#include "online/service/Packet.h"

#include <cstdint>

struct PacketConn;

namespace Zorv {

class TransactionManager;

// Connection error codes.
constexpr int32_t kConnectTimeout = -201;
constexpr int32_t kNotConnected = -202;
constexpr int32_t kHostNotFound = -203;
constexpr int32_t kServerGoodbyeDuplicate = -204;
constexpr int32_t kClosedHere = -205;
constexpr int32_t kIdleTimeout = -206;
constexpr int32_t kServerGoodbyeKicked = -207;
constexpr int32_t kForcedOff = -208;

constexpr uint32_t kConnectTimeoutMs = 16000;
constexpr uint32_t kDefaultIdleTimeoutMs = 240000;

// Connection statuses.
enum ConnectionState : int32_t {
    kStatusDisconnected = 0,
    kStatusConnectRequested = 1,
    kStatusResolved = 2,
    kStatusConnected = 3,
    kStatusGreeted = 4,
};

class TransportListener {
public:
    virtual void OnConnected() = 0;
    virtual void OnDisconnected() = 0;
    virtual void OnError(int32_t code) = 0;
    virtual void OnPacket(const ReceiveRecord& record) = 0;

protected:
    ~TransportListener() = default;
};

class Transport {
public:
    // Created with the packet connection's buffer size less 128; the
    // transport exists even when its packet connection cannot be had.
    static Transport* Create(int32_t bufferSize);

    virtual void Destroy();
    virtual void SetListener(TransportListener* listener);
    // 0, or -202 without a packet connection.
    virtual int32_t Idle(uint32_t now);
    // 0 when queued, -1 without room, -205 when not connected.
    virtual int32_t Send(const SendRecord& record);
    // 0, -1 while a connect is under way, -202 without a packet connection.
    virtual int32_t Connect(const InetAddress& address, bool secure);
    virtual void Disconnect();
    // 0 means 240,000 ms; the time-out is enabled from then on.
    virtual void SetIdleTimeout(uint32_t ms);
    virtual void MarkInactive();

    // The host name the packet connection is given for its look-up and the
    // certificate check (at most 63 characters).
    void SetHostName(const char* name);
    bool IsConnected() const { return connected_ != 0; }
    uint32_t IdleTimeout() const { return idleTimeout_; }
    bool IdleTimeoutEnabled() const { return idleTimeoutEnabled_ != 0; }
    PacketConn* Connection() const { return conn_; }

protected:
    explicit Transport(PacketConn* conn);
    virtual ~Transport();

private:
    TransportListener* listener_ = nullptr;
    PacketConn* conn_ = nullptr;
    uint32_t connectStart_ = 0;
    bool connectPending_ = false;
    uint32_t idleTimeout_ = kDefaultIdleTimeoutMs;
    uint32_t lastReceipt_ = 0;
    uint8_t connected_ = 0;
    uint8_t idleTimeoutEnabled_ = 0;
    uint8_t inactive_ = 0;
    char hostName_[64] = {};
};

class ConnectionStatus;

class ConnectionMonitor {
public:
    virtual ~ConnectionMonitor() = default;
    virtual void OnConnectionEvent(int32_t status, TransactionManager* connection, const int32_t* error) = 0;
};

class ConnectionStatus {
public:
    static constexpr int32_t kMonitorSlots = 8;

    static ConnectionStatus* Create();
    virtual void Destroy();
    virtual int32_t Get() const { return status_; }
    // Nothing when the status does not change; otherwise every filled
    // monitor slot is told, first slot first.
    virtual void Set(int32_t status, const int32_t* error);
    // Into the first empty slot; dropped when all eight are taken.
    virtual void AddMonitor(ConnectionMonitor* monitor, TransactionManager* connection);
    virtual void RemoveMonitor(ConnectionMonitor* monitor);

protected:
    ConnectionStatus() = default;
    virtual ~ConnectionStatus() = default;

private:
    struct Slot {
        ConnectionMonitor* monitor;
        TransactionManager* connection;
    };
    int32_t status_ = kStatusDisconnected;
    Slot slots_[kMonitorSlots] = {};
};

// The peer-to-peer layer's datagram socket as the shared channel uses it.
class SharedSocket {
public:
    // Sends one datagram; the result is the socket's.
    virtual int32_t SendTo(const void* datagram, int32_t length, uint32_t address, uint16_t port) = 0;

protected:
    ~SharedSocket() = default;
};

// Service messages over a datagram socket owned by another layer.
class SharedSocketChannel {
public:
    static constexpr int32_t kMaxMessage = 511;

    class Receiver {
    public:
        virtual void Destroy() = 0;
        virtual bool IsRememberedPeer(const InetAddress& address) = 0;
        virtual void OnReceive(const InetAddress& source, const uint8_t* datagram, int32_t length) = 0;

    protected:
        ~Receiver() = default;
    };

    // Allocated through the layer's allocator.
    static SharedSocketChannel* Create();

    virtual void Destroy();
    virtual void SetDefaultHandler(TransportListener* listener) { SetHandler(listener, 0); }
    virtual int32_t Reserved() { return 0; }
    // 0, or -1 when the message is too long or no socket is registered.
    virtual int32_t Send(const SendRecord& record);
    // Ignored for an index of 2 or more.
    virtual void SetHandler(TransportListener* listener, int32_t index);
    virtual void RegisterSocket(SharedSocket* socket) { socket_ = socket; }
    virtual Receiver* ReceiverInterface() { return &receiver_; }

    uint32_t RememberedAddress() const { return remembered_.address; }

protected:
    SharedSocketChannel();
    virtual ~SharedSocketChannel() = default;

private:
    class ReceiverImpl final : public Receiver {
    public:
        explicit ReceiverImpl(SharedSocketChannel* owner) : owner_(owner) {}
        void Destroy() override {}
        bool IsRememberedPeer(const InetAddress& address) override;
        void OnReceive(const InetAddress& source, const uint8_t* datagram, int32_t length) override;

    private:
        SharedSocketChannel* owner_;
    };

    ReceiverImpl receiver_;
    TransportListener* handlers_[2] = {};
    SharedSocket* socket_ = nullptr;
    InetAddress remembered_;
};

} // namespace Zorv
