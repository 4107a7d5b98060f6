/*
 * Links connections to the objects that serve them and routes packets. Each connection sits in a
 * singly linked list headed in its source, and Service passes the packet to that source until
 * DetachSource cuts the link. One-shot handlers form a separate global list, searched by key, and
 * involve no connection.
 */
#include "game/sim/Connection.h"

#include "game/sim/SimObject.h"

namespace Sim {
namespace {
unsigned sLiveConnections = 0;
} // namespace

Connection::Connection(const ConnectionData& data)
    : mSource(data.source), mOpenPacket(data.openPacket), mValue(data.value) {
    if (mSource != nullptr) {
        mNextOfSource = mSource->mConnections;
        mSource->mConnections = this;
    }
    ++sLiveConnections;
}

Connection::~Connection() {
    DetachSource();
    --sLiveConnections;
}

void Connection::DetachSource() {
    if (mSource == nullptr) return;
    // Walks the links rather than the nodes, so removing the head needs no special case: with C,
    // B, A listed, removing B makes C's link point to A.
    for (Connection** link = &mSource->mConnections; *link != nullptr; link = &(*link)->mNextOfSource) {
        if (*link == this) {
            *link = mNextOfSource;
            break;
        }
    }
    mSource = nullptr;
    mNextOfSource = nullptr;
}

Connection* Connection::CreateForPacket(Object* source, const Packet& packet, uint32_t value) {
    if (source == nullptr) return nullptr;
    // Only the packet's address is passed on, so it must outlive the factory call if it is read
    // later.
    const ConnectionData data{source, &packet, value};
    return ConnectionFactory::CreateInstance(packet.ConnectionClass(), data);
}

bool Connection::Service(Packet* packet) {
    if (mSource == nullptr || packet == nullptr) return false;
    return mSource->OnService(this, packet);
}

unsigned Connection::Count() {
    return sLiveConnections;
}

// New handlers go to the front, so of two with the same key Find returns the later one. The head
// is constant-initialised, ready before any static handler is constructed.
OneShotHandler::OneShotHandler(UCrc32 key, Function function) : mKey(key), mFunction(function), mNext(sHead) {
    sHead = this;
}

const OneShotHandler* OneShotHandler::Find(UCrc32 key) {
    for (const OneShotHandler* h = sHead; h != nullptr; h = h->mNext)
        if (h->mKey == key) return h;
    return nullptr;
}

bool SendPacket(UCrc32 service, const Packet& packet) {
    const OneShotHandler* h = OneShotHandler::Find(packet.ConnectionClass());
    if (h == nullptr || h->GetFunction() == nullptr) return false;
    return h->GetFunction()(service, packet);
}

} // namespace Sim
