/*
 * Moves packets between the service layer and two carriers. Transport wraps a packet connection:
 * the owner calls Idle regularly, and each call takes at most one packet, passes it or a
 * connection change to the listener, then checks the time-outs. ConnectionStatus stores the
 * current stage and passes changes to its monitors. SharedSocketChannel frames messages into
 * single datagrams and hands incoming ones to one of two handlers by their TYPE. All three live in
 * Allocator memory and end through Destroy.
 */
#include "online/service/Transport.h"

#include "net/socket/PacketConn.h"
#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/SystemServices.h"

#include <cstring>
#include <new>

namespace Zorv {

// ------------------------------------------------------------------ transport

Transport* Transport::Create(int32_t bufferSize) {
    void* memory = Allocator::Alloc(sizeof(Transport));
    if (memory == nullptr) return nullptr;
    return new (memory) Transport(PacketConnCreate(bufferSize + 128));
}

Transport::Transport(PacketConn* conn) : conn_(conn) {}

Transport::~Transport() = default;

// Closes the packet connection without telling the listener; a caller that wants OnDisconnected
// calls Disconnect first.
void Transport::Destroy() {
    if (conn_ != nullptr) PacketConnDestroy(conn_);
    conn_ = nullptr;
    this->~Transport();
    Allocator::Free(this);
}

void Transport::SetListener(TransportListener* listener) {
    listener_ = listener;
}

void Transport::SetHostName(const char* name) {
    CopyTextBounded(hostName_, name != nullptr ? name : "", sizeof(hostName_));
}

// The order matters: a waiting packet is handled before the time-outs are checked, so a packet
// found in this call still counts as a sign of life.
int32_t Transport::Idle(uint32_t now) {
    if (conn_ == nullptr) return kNotConnected;
    PacketConnUpdate(conn_);
    uint32_t kind = 0, code = 0;
    const uint8_t* body = nullptr;
    const int32_t length = PacketConnPeek(conn_, &kind, &code, &body);
    // Zero is a valid packet with an empty body; a negative length means there is nothing to
    // handle.
    if (length >= 0) {
        connectPending_ = false;
        connectStart_ = 0;
        // Marker packets report the state of the connection itself and are not passed to OnPacket.
        // The connected_ tests keep a repeated marker from notifying the listener twice.
        if (kind == kPacketMarkerKind) {
            if (code == kPacketMarkerConnected) {
                if (!connected_) {
                    connected_ = 1;
                    if (listener_ != nullptr) listener_->OnConnected();
                }
            } else if (code == kPacketMarkerBroken) {
                if (connected_) {
                    connected_ = 0;
                    if (listener_ != nullptr) listener_->OnDisconnected();
                }
            }
        } else if (connected_ && listener_ != nullptr) {
            ReceiveRecord record;
            record.kind = kind;
            record.code = code;
            record.body = reinterpret_cast<const char*>(body);
            // The text up to its zero: the sender's, or the one the packet
            // connection adds after every body.
            record.length = uint32_t(strnlen(record.body, size_t(length)));
            // The body still points at the peeked packet, which is taken off the connection only
            // after this call, so a listener must copy whatever it wants to keep.
            listener_->OnPacket(record);
        }
        if (conn_ != nullptr) PacketConnRecv(conn_, nullptr, nullptr, nullptr, 0);
        // Markers count too, so the idle time starts when the connection comes up.
        lastReceipt_ = now;
    }
    // Unsigned subtraction stays right when the clock wraps: a start of 0xFFFFFF00 and a now of
    // 0x100 give 0x200, or 512 ms. OnError comes before Disconnect, so the listener knows the
    // reason before any OnDisconnected.
    if (connectPending_ && now - connectStart_ > kConnectTimeoutMs) {
        if (listener_ != nullptr) listener_->OnError(kConnectTimeout);
        Disconnect();
    }
    if (connected_ && idleTimeoutEnabled_ && idleTimeout_ != 0 && now - lastReceipt_ > idleTimeout_) {
        if (listener_ != nullptr) listener_->OnError(kIdleTimeout);
        Disconnect();
    }
    // A mark left by MarkInactive is acted on here, whether connected or not, and reported as an
    // idle time-out. It is cleared first so that it is reported once.
    if (inactive_) {
        inactive_ = 0;
        if (listener_ != nullptr) listener_->OnError(kIdleTimeout);
        Disconnect();
    }
    return 0;
}

int32_t Transport::Send(const SendRecord& record) {
    if (!connected_ || conn_ == nullptr) return kClosedHere;
    return PacketConnSend(conn_, record.kind, record.code, record.body, int32_t(record.length));
}

// The host name must be set beforehand, since it is handed over here. The connect timer starts
// whatever the result is, and runs until a packet arrives or Disconnect clears it.
int32_t Transport::Connect(const InetAddress& address, bool secure) {
    if (conn_ == nullptr) return kNotConnected;
    connectStart_ = SystemServices::Get().Now();
    connectPending_ = true;
    const int32_t result = PacketConnConnect(conn_, hostName_, address.address, address.port);
    if (secure) PacketConnSetSecure(conn_, 1);
    return result;
}

void Transport::Disconnect() {
    connectPending_ = false;
    connectStart_ = 0;
    lastReceipt_ = 0;
    // The flag is cleared before the callback, so a listener that calls Disconnect again from
    // OnDisconnected is not notified a second time.
    if (connected_) {
        connected_ = 0;
        if (listener_ != nullptr) listener_->OnDisconnected();
    }
    if (conn_ != nullptr) PacketConnUnconnect(conn_);
}

void Transport::SetIdleTimeout(uint32_t ms) {
    idleTimeout_ = ms == 0 ? kDefaultIdleTimeoutMs : ms;
    idleTimeoutEnabled_ = 1;
}

void Transport::MarkInactive() {
    inactive_ = 1;
}

// ------------------------------------------------------------------ status

ConnectionStatus* ConnectionStatus::Create() {
    void* memory = Allocator::Alloc(sizeof(ConnectionStatus));
    if (memory == nullptr) return nullptr;
    return new (memory) ConnectionStatus();
}

void ConnectionStatus::Destroy() {
    this->~ConnectionStatus();
    Allocator::Free(this);
}

void ConnectionStatus::Set(int32_t status, const int32_t* error) {
    if (status == status_) return;
    // Stored before the monitors run, so a monitor that calls Get sees the new status.
    status_ = status;
    for (Slot& slot : slots_)
        if (slot.monitor != nullptr) slot.monitor->OnConnectionEvent(status, slot.connection, error);
}

// Duplicates are not checked: a monitor added twice fills two slots, is told twice and needs two
// removals. A freed slot is used again, so the order of notice need not be the order of adding.
void ConnectionStatus::AddMonitor(ConnectionMonitor* monitor, TransactionManager* connection) {
    for (Slot& slot : slots_) {
        if (slot.monitor == nullptr) {
            slot.monitor = monitor;
            slot.connection = connection;
            return;
        }
    }
}

void ConnectionStatus::RemoveMonitor(ConnectionMonitor* monitor) {
    for (Slot& slot : slots_) {
        if (slot.monitor == monitor) {
            slot.monitor = nullptr;
            slot.connection = nullptr;
            return;
        }
    }
}

// ------------------------------------------------------------------ shared socket

SharedSocketChannel* SharedSocketChannel::Create() {
    void* memory = Allocator::Alloc(sizeof(SharedSocketChannel));
    if (memory == nullptr) return nullptr;
    return new (memory) SharedSocketChannel();
}

SharedSocketChannel::SharedSocketChannel() : receiver_(this) {}

void SharedSocketChannel::Destroy() {
    this->~SharedSocketChannel();
    Allocator::Free(this);
}

// The index is the TYPE value whose packets the listener gets. A null listener clears the entry,
// and packets of that type are then dropped.
void SharedSocketChannel::SetHandler(TransportListener* listener, int32_t index) {
    if (index < 0 || index >= 2) return;
    handlers_[index] = listener;
}

int32_t SharedSocketChannel::Send(const SendRecord& record) {
    const uint32_t n = record.length;
    // The header takes 12 bytes, so a body of 499 (511 in all) passes and one of 500 is refused.
    // The second test catches lengths where the sum wraps: 0xFFFFFFF8 + 12 is 4.
    if (n + 12 >= 512 || n > 512) return -1;
    uint8_t message[512];
    PutBe32(message, record.kind);
    PutBe32(message + 4, record.code);
    // The length field counts the header too, so a 20-byte body is sent as 32.
    PutBe32(message + 8, n + 12);
    if (n > 0) std::memcpy(message + 12, record.body, n);
    InetAddress destination;
    destination.address = record.address;
    destination.port = record.port;
    // Address 0 means this machine: the handler runs inside this call and no socket is needed. The
    // result is 0 even if OnReceive drops the message, as it does when the body lacks its closing
    // zero byte.
    if (record.address == 0) {
        receiver_.OnReceive(destination, message, int32_t(n + 12));
        return 0;
    }
    if (socket_ == nullptr) {
        if (Debug* debug = Debug::Get()) debug->Print("Error: no shared socket registered.");
        return -1;
    }
    // Keeps the latest sticky destination for IsRememberedPeer; an earlier one is replaced.
    if (record.sticky) remembered_ = destination;
    socket_->SendTo(message, int32_t(n + 12), record.address, record.port);
    return 0;
}

bool SharedSocketChannel::ReceiverImpl::IsRememberedPeer(const InetAddress& address) {
    return address.address == owner_->remembered_.address && address.port == owner_->remembered_.port;
}

void SharedSocketChannel::ReceiverImpl::OnReceive(const InetAddress& source, const uint8_t* datagram,
                                                  int32_t length) {
    // A message is a 12-byte header and a body that ends in its zero byte,
    // all inside the datagram; anything else is dropped.
    if (datagram == nullptr || length < 13) return;
    const uint32_t total = GetBe32(datagram + 8);
    // The bounds are tested before the last byte is read. In a 40-byte datagram with a total of
    // 20, byte 19 must be zero, the text is at most 7 characters and the remaining 20 bytes are
    // ignored.
    if (total < 13 || total > uint32_t(length) || datagram[total - 1] != 0) return;
    ReceiveRecord record;
    record.kind = GetBe32(datagram);
    record.code = GetBe32(datagram + 4);
    record.body = reinterpret_cast<const char*>(datagram + 12);
    record.length = uint32_t(strnlen(record.body, total - 12));
    record.address = source.address;
    record.port = source.port;
    const Packet packet = Packet::Wrap(record);
    // A packet without TYPE goes to handler 0, the default one.
    const int32_t type = packet.GetNumber("TYPE", 0);
    if (type < 0 || type > 1) return;
    if (TransportListener* handler = owner_->handlers_[type]) handler->OnPacket(record);
}

} // namespace Zorv
