#pragma once
// The packets of the world's body service: a simulated object opens a body
// connection with Pkt_Body_Open, fills a Pkt_Body_Service each time the
// connection is serviced, and may send one Pkt_Body_Send (through
// Sim::SendPacket to the service "WORLD") to place its body once without a
// connection. Transforms are in the simulation's axes: orientation rows, the
// position in the fourth row. Sizes include the packet's table pointer.
#include "core/Hash.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/sim/Connection.h"

#include <cstdint>

namespace WorldConn {

// The service key body packets are sent to.
inline constexpr UCrc32 kWorldService{"WORLD"};

class Pkt_Body_Open : public Sim::Packet {
public:
    Pkt_Body_Open(const Matrix4& matrix, uint32_t worldId) : mMatrix(matrix), mWorldId(worldId) {}
    UCrc32 ConnectionClass() const override { return UCrc32("WorldBodyConn"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_Body_Open"); }
    unsigned Size() const override { return sizeof(*this); }

    Matrix4 mMatrix;
    uint32_t mWorldId;
};
static_assert(sizeof(Pkt_Body_Open) == 72, "a body open packet is 72 bytes");

class Pkt_Body_Send : public Sim::Packet {
public:
    Pkt_Body_Send(const Matrix4& matrix, uint32_t worldId) : mMatrix(matrix), mWorldId(worldId) {}
    UCrc32 ConnectionClass() const override { return UCrc32("World_UpdateBody"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_Body_Send"); }
    unsigned Size() const override { return sizeof(*this); }

    Matrix4 mMatrix;
    uint32_t mWorldId;
};
static_assert(sizeof(Pkt_Body_Send) == 72, "a body send packet is 72 bytes");

class Pkt_Body_Service : public Sim::Packet {
public:
    Pkt_Body_Service() : mMatrix(Matrix4Identity()), mVelocity{0.0f, 0.0f, 0.0f} {}
    UCrc32 ConnectionClass() const override { return UCrc32("WorldBodyConn"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_Body_Service"); }
    unsigned Size() const override { return sizeof(*this); }

    Matrix4 mMatrix;   // identity until filled
    Vector3 mVelocity; // linear velocity
};
static_assert(sizeof(Pkt_Body_Service) == 80, "a body service packet is 80 bytes");

} // namespace WorldConn
