/*
 * Holds the latest state of an effect and hands it out when its connection is serviced. Fire
 * stores the state and makes sure a matching connection exists; OnService copies the state into
 * the packet.
 */
#include "game/sim/Effect.h"

namespace Sim {

Effect::Effect(uint32_t ownerWorldId, const Attrib::Collection* owner)
    : Object(0), mOwnerWorldId(ownerWorldId), mOwner(owner) {}

Effect::~Effect() {
    CloseEffectConnection();
}

void Effect::CloseEffectConnection() {
    if (mConnection == nullptr) return;
    Connection* c = mConnection;
    // Cleared first, so a service request arriving during the close no longer matches and is
    // refused.
    mConnection = nullptr;
    CloseConnection(c);
}

bool Effect::Fire(const Attrib::Collection* effect, const Vector3& direction,
                  const Attrib::Collection* material, const Vector3& position, uint32_t extra, bool local) {
    mPosition = position;
    mDirection = direction;
    mLocal = local;
    mStopped = false;
    // Another effect or another surface needs a connection of its own.
    if (mConnection != nullptr && (effect != mEffect || material != mMaterial)) CloseEffectConnection();
    mEffect = effect;
    mMaterial = material;
    if (mConnection == nullptr) {
        // The packet lives only for this block. The extra value travels in it alone, so re-aiming
        // an open connection does not pass on a new one.
        const WorldConn::Pkt_Effect_Open open(effect, mOwnerWorldId, mOwner, material, extra);
        mConnection = Connection::CreateForPacket(this, open, 0);
    }
    return mConnection != nullptr;
}

bool Effect::OnService(Connection* connection, Packet* packet) {
    if (connection == nullptr || connection != mConnection || packet == nullptr || mStopped) return false;
    // The cast is unchecked: callers must pass a Pkt_Effect_Service.
    auto* service = static_cast<WorldConn::Pkt_Effect_Service*>(packet);
    service->mPosition = mPosition;
    service->mDirection = mDirection;
    service->mLocal = mLocal ? 1 : 0;
    return true;
}

} // namespace Sim
