#pragma once
// A continuous world effect of a simulated object (sparks while a car
// scrapes, smoke, a rolling sound). The object fires it with the effect's
// attribute collection, a position and a direction whose length is the
// speed; firing opens the effect's world connection ("WorldEffectConn", for
// the open packet Pkt_Effect_Open) or, when one is open for the same effect
// and material, re-aims it. Each service of the connection asks the effect
// for its position and direction (Pkt_Effect_Service) until it is stopped;
// destroying the effect closes the connection.
#include "core/Hash.h"
#include "core/Vector.h"
#include "game/sim/Connection.h"
#include "game/sim/SimObject.h"

#include <cstdint>

namespace Attrib {
class Collection;
}

namespace WorldConn {

// Opens an effect connection. Sizes include the packet's table pointer.
class Pkt_Effect_Open : public Sim::Packet {
public:
    Pkt_Effect_Open(const Attrib::Collection* effect, uint32_t worldId, const Attrib::Collection* source,
                    const Attrib::Collection* material, uint32_t extra)
        : mEffect(effect), mWorldId(worldId), mSource(source), mMaterial(material), mExtra(extra) {}
    UCrc32 ConnectionClass() const override { return UCrc32("WorldEffectConn"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_Effect_Open"); }
    unsigned Size() const override { return sizeof(*this); }

    const Attrib::Collection* mEffect;   // the effect's attributes
    uint32_t mWorldId;                   // the emitting object (0 for none)
    const Attrib::Collection* mSource;   // the emitting object's own collection
    const Attrib::Collection* mMaterial; // the surface's material
    uint32_t mExtra;                     // passed on to the audio event
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(Pkt_Effect_Open) == 24, "an effect open packet is 24 bytes");
#endif

// Where the effect is this frame.
class Pkt_Effect_Service : public Sim::Packet {
public:
    UCrc32 ConnectionClass() const override { return UCrc32("WorldEffectConn"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_Effect_Service"); }
    unsigned Size() const override { return sizeof(*this); }

    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    uint8_t mLocal = 0; // position and direction in the emitting body's frame
    uint8_t mPad[3]{};
    Vector3 mDirection{0.0f, 0.0f, 0.0f}; // its length is the speed
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(Pkt_Effect_Service) == 32, "an effect service packet is 32 bytes");
#endif

} // namespace WorldConn

namespace Sim {

class Effect : public Object {
public:
    // `ownerWorldId`: the emitting object; `owner`: its attribute collection
    // (the effect's source).
    Effect(uint32_t ownerWorldId, const Attrib::Collection* owner);
    ~Effect() override;

    // Fires the effect: opens its connection for this effect and material, or
    // re-aims the open one, and serves the position and direction from now on.
    // `local`: the two are in the emitting body's frame. False when no
    // connection could be opened (no effect connections registered).
    bool Fire(const Attrib::Collection* effect, const Vector3& direction, const Attrib::Collection* material,
              const Vector3& position, uint32_t extra, bool local);
    // Stops serving; the connection stays open for a later fire.
    void Stop() { mStopped = true; }
    // Stops and closes the connection (the world's effect ends at once).
    void Close() {
        CloseEffectConnection();
        mStopped = true;
    }
    bool IsStopped() const { return mStopped; }

    bool OnService(Connection* connection, Packet* packet) override;

    uint32_t GetOwnerWorldId() const { return mOwnerWorldId; }
    Connection* GetConnection() const { return mConnection; }
    const Attrib::Collection* GetEffectCollection() const { return mEffect; }

private:
    void CloseEffectConnection();

    uint32_t mOwnerWorldId;
    const Attrib::Collection* mOwner;
    const Attrib::Collection* mEffect = nullptr;
    const Attrib::Collection* mMaterial = nullptr;
    Connection* mConnection = nullptr;
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    Vector3 mDirection{0.0f, 0.0f, 0.0f};
    bool mLocal = false;
    bool mStopped = true;
};

} // namespace Sim
