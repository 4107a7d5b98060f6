#pragma once
// Connections carry simulation state to a consumer (a drawn car, a sound, the
// world) once per serviced frame. A simulated object opens one for an open
// packet: the packet names its connection kind, and the connection factory
// registered under that kind builds the connection. The connection keeps its
// source object and asks it (Sim::IServiceable::OnService) to fill a service
// packet whenever it is serviced; once the source is gone it serves nothing.
//
// Packets are plain messages with a virtual table: connection kind, two
// hooks answering 0, packet type, size, destructor. Kind and type are the
// UCrc32 of the connection class and packet names, computed once per class:
//
//     UCrc32 ConnectionClass() const override { static const UCrc32 k("CarSoundConn"); return k; }
//
// Connections are created with `new` by their factory functions and deleted
// by CloseConnection (or by their owner with `delete`).
#include "core/Factory.h"
#include "core/Hash.h"

#include <cstdint>

namespace Sim {

class Object;
class Connection;

class Packet {
public:
    virtual UCrc32 ConnectionClass() const = 0;
    virtual uint32_t Reserved0() const { return 0; }
    virtual uint32_t Reserved1() const { return 0; }
    virtual UCrc32 PacketName() const = 0;
    virtual unsigned Size() const = 0;
    virtual ~Packet() = default;
};

// What a connection factory is given: the source pipe (the object that serves
// the connection), the open packet and the caller's connection data value (a
// channel key, for example).
struct ConnectionData {
    Object* source;
    const Packet* openPacket;
    uint32_t value;
};

using ConnectionFactory = UCOM::Factory<const ConnectionData&, Connection, UCrc32>;

class Connection {
public:
    explicit Connection(const ConnectionData& data);
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Creates the connection registered for the packet's connection kind with
    // `source` as its source; null when no factory has the kind, when the
    // factory refuses, or for a null source.
    static Connection* CreateForPacket(Object* source, const Packet& packet, uint32_t value);

    // Asks the source to fill the packet; false when the source is gone or
    // did not serve.
    bool Service(Packet* packet);
    static bool Service(Connection* connection, Packet* packet) {
        return connection != nullptr && connection->Service(packet);
    }

    Object* GetSource() const { return mSource; }
    // The open packet; only valid during the factory call that built the
    // connection unless the creator keeps it alive.
    const Packet* GetOpenPacket() const { return mOpenPacket; }
    uint32_t GetValue() const { return mValue; }

    // Live connections.
    static unsigned Count();

private:
    friend class Object;
    void DetachSource();

    Object* mSource;
    const Packet* mOpenPacket;
    uint32_t mValue;
    Connection* mNextOfSource = nullptr;
};

// One-shot packet handlers: a handler runs at once for a packet sent with
// SendPacket and creates no connection. Registered by static initialisers
// under the UCrc32 of a name that packets give as their connection kind.
class OneShotHandler {
public:
    using Function = bool (*)(UCrc32 service, const Packet& packet);
    OneShotHandler(UCrc32 key, Function function);
    OneShotHandler(const OneShotHandler&) = delete;
    OneShotHandler& operator=(const OneShotHandler&) = delete;

    static const OneShotHandler* Find(UCrc32 key);
    UCrc32 GetKey() const { return mKey; }
    Function GetFunction() const { return mFunction; }
    const OneShotHandler* GetNext() const { return mNext; }

private:
    UCrc32 mKey;
    Function mFunction;
    const OneShotHandler* mNext;
    static constinit inline const OneShotHandler* sHead = nullptr;
};

// Hands a packet to the one-shot handler registered for its connection kind,
// with the service key (the world's body packets use UCrc32("WORLD")). False
// when no handler has the kind or the handler refused.
bool SendPacket(UCrc32 service, const Packet& packet);

} // namespace Sim
