/*
 * Checks how a Sim::Effect opens, re-aims, stops and replaces the connection that shows it in the
 * world. A recording connection is registered as WorldEffectConn, so firing an effect creates one,
 * and its copy of the open packet shows what the effect asked for. The current aim is read by
 * asking that connection to service a packet. The steps build on one another: each needs the
 * connection state left by the step before.
 */
#include "game/sim/Effect.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A stand-in for the world's effect connections: it keeps what it was opened
// with.
struct RecordingEffectConn : Sim::Connection {
    // Copies the whole packet, so the checks can read it after Fire has returned. The cast is
    // unchecked: register this class only where the open packet is a Pkt_Effect_Open.
    explicit RecordingEffectConn(const Sim::ConnectionData& d)
        : Sim::Connection(d), open(*static_cast<const WorldConn::Pkt_Effect_Open*>(d.openPacket)) {}
    static Sim::Connection* Create(const Sim::ConnectionData& d) { return new RecordingEffectConn(d); }
    WorldConn::Pkt_Effect_Open open;
};
Sim::ConnectionFactory::Prototype gEffectConn(UCrc32("WorldEffectConn"), &RecordingEffectConn::Create);

// Made-up addresses that serve as distinct identities. They may be compared but never
// dereferenced.
const auto* const kSparks = reinterpret_cast<const Attrib::Collection*>(0x1000);
const auto* const kSmoke = reinterpret_cast<const Attrib::Collection*>(0x2000);
const auto* const kAsphalt = reinterpret_cast<const Attrib::Collection*>(0x3000);
const auto* const kCar = reinterpret_cast<const Attrib::Collection*>(0x4000);

TEST(SimEffect, FiringOpensReaimsAndReopensItsWorldConnection) {
    const unsigned before = Sim::Connection::Count();
    auto effect = std::make_unique<Sim::Effect>(0x1000007, kCar);
    EXPECT_TRUE(effect->IsStopped());
    // The second argument is the direction and the fourth the position: below, mDirection.z is 3
    // from {0, 0, 3}, not normalized, and mPosition.y is 2 from {1, 2, 3}.
    ASSERT_TRUE(effect->Fire(kSparks, Vector3{0, 0, 3}, kAsphalt, Vector3{1, 2, 3}, 77, true));
    auto* first = static_cast<RecordingEffectConn*>(effect->GetConnection());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->open.mEffect, kSparks);
    EXPECT_EQ(first->open.mWorldId, 0x1000007u);
    EXPECT_EQ(first->open.mSource, kCar);
    EXPECT_EQ(first->open.mMaterial, kAsphalt);
    EXPECT_EQ(first->open.mExtra, 77u);

    WorldConn::Pkt_Effect_Service service;
    ASSERT_TRUE(first->Service(&service));
    EXPECT_EQ(service.mPosition.y, 2.0f);
    EXPECT_EQ(service.mDirection.z, 3.0f);
    EXPECT_EQ(service.mLocal, 1);

    // The same effect on the same surface is re-aimed on its connection.
    ASSERT_TRUE(effect->Fire(kSparks, Vector3{5, 0, 0}, kAsphalt, Vector3{4, 0, 0}, 0, false));
    EXPECT_EQ(effect->GetConnection(), first);
    ASSERT_TRUE(first->Service(&service));
    EXPECT_EQ(service.mPosition.x, 4.0f);
    EXPECT_EQ(service.mLocal, 0);

    // Stopped, it serves nothing until fired again.
    effect->Stop();
    EXPECT_FALSE(first->Service(&service));

    // Another effect gets a connection of its own; the old one is closed.
    ASSERT_TRUE(effect->Fire(kSmoke, Vector3{0, 0, 0}, kAsphalt, Vector3{0, 0, 0}, 0, false));
    // The new pointer is not compared with first, which must not be used from here on; the count
    // of before + 1 shows that the old connection went.
    EXPECT_NE(effect->GetConnection(), nullptr);
    EXPECT_EQ(static_cast<RecordingEffectConn*>(effect->GetConnection())->open.mEffect, kSmoke);
    EXPECT_EQ(Sim::Connection::Count(), before + 1);
    effect.reset();
    EXPECT_EQ(Sim::Connection::Count(), before);
}

} // namespace
