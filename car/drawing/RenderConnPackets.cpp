/*
 * Gives the render connection packets the hashed keys for their connection class and packet type,
 * and prepares the car's service packet with its hidden-part bits. Where an object kind has both
 * an open and a service packet, the two answer the same connection key and differ in packet name.
 */
#include "car/drawing/RenderConnPackets.h"

#include <cstring>

namespace RenderConn {
namespace {

// Keys are computed on first use and kept.
#define TM_RENDERCONN_KEY(function, text)                                                                    \
    UCrc32 function() {                                                                                      \
        static const UCrc32 key(HashString32(text));                                                         \
        return key;                                                                                          \
    }

TM_RENDERCONN_KEY(CarConnKey, "CarRenderConn")
TM_RENDERCONN_KEY(HeliConnKey, "HeliRenderConn")
TM_RENDERCONN_KEY(FragmentConnKey, "VehicleFragmentConn")
TM_RENDERCONN_KEY(SmackableConnKey, "SmackableRenderConn")
TM_RENDERCONN_KEY(CarServiceKey, "Pkt_Car_Service")
TM_RENDERCONN_KEY(HeliServiceKey, "Pkt_Heli_Service")
TM_RENDERCONN_KEY(FragmentOpenKey, "Pkt_VehicleFragment_Open")
TM_RENDERCONN_KEY(FragmentServiceKey, "Pkt_VehicleFragment_Service")
TM_RENDERCONN_KEY(SmackableOpenKey, "Pkt_Smackable_Open")
TM_RENDERCONN_KEY(SmackableServiceKey, "Pkt_Smackable_Service")
#undef TM_RENDERCONN_KEY

} // namespace

// The open packet hashes the bytes of its names, which gives the same keys.
UCrc32 Pkt_Car_Open::ConnectionClass() const {
    // The length counts the letters without the terminating zero, 13 here, and must change along
    // with the text.
    static const UCrc32 key(HashBytes32("CarRenderConn", 13));
    return key;
}
UCrc32 Pkt_Car_Open::PacketName() const {
    static const UCrc32 key(HashBytes32("Pkt_Car_Open", 12));
    return key;
}

Pkt_Car_Service::Pkt_Car_Service(bool inView, float viewDistance) {
    // Every datum but the surface instances (which start on the default
    // data) is cleared.
    auto* self = reinterpret_cast<char*>(this);
    // The clearing goes round mSurfaces, whose instances are already constructed and would be
    // overwritten by zero bytes. It depends on declaration order: one block runs from mInView up
    // to the surfaces, the other from mBodyLean to the end of the object.
    auto* surfaces = reinterpret_cast<char*>(mSurfaces);
    auto* afterSurfaces = reinterpret_cast<char*>(&mBodyLean);
    std::memset(static_cast<void*>(&mInView), 0,
                static_cast<size_t>(surfaces - reinterpret_cast<char*>(&mInView)));
    std::memset(static_cast<void*>(afterSurfaces), 0,
                sizeof(*this) - static_cast<size_t>(afterSurfaces - self));
    // These values must be set after the clears, which would wipe them.
    mInView = inView ? 1 : 0;
    mViewDistance = viewDistance;
    mGear = 1;
    mTransmissionState = 1;
    mStateWord = 1;
}

Pkt_Car_Service::~Pkt_Car_Service() = default;

UCrc32 Pkt_Car_Service::ConnectionClass() const {
    return CarConnKey();
}
UCrc32 Pkt_Car_Service::PacketName() const {
    return CarServiceKey();
}

void Pkt_Car_Service::SetPartHiddenBit(int id) {
    if (id < 1 || id > 112) return;
    // Id 70 lands in word 2, bit 6; the highest id, 112, in word 3, bit 16.
    mPartHidden[id >> 5] |= 1u << (id & 31);
}

bool Pkt_Car_Service::IsPartHiddenBit(int id) const {
    // Id 0 may be asked for although SetPartHiddenBit refuses it; it reads false unless
    // mPartHidden is written directly.
    if (id < 0 || id > 112) return false;
    return (mPartHidden[id >> 5] >> (id & 31)) & 1u;
}

UCrc32 Pkt_Heli_Service::ConnectionClass() const {
    return HeliConnKey();
}
UCrc32 Pkt_Heli_Service::PacketName() const {
    return HeliServiceKey();
}
UCrc32 Pkt_VehicleFragment_Open::ConnectionClass() const {
    return FragmentConnKey();
}
UCrc32 Pkt_VehicleFragment_Open::PacketName() const {
    return FragmentOpenKey();
}
UCrc32 Pkt_VehicleFragment_Service::ConnectionClass() const {
    return FragmentConnKey();
}
UCrc32 Pkt_VehicleFragment_Service::PacketName() const {
    return FragmentServiceKey();
}
UCrc32 Pkt_Smackable_Open::ConnectionClass() const {
    return SmackableConnKey();
}
UCrc32 Pkt_Smackable_Open::PacketName() const {
    return SmackableOpenKey();
}
// Has to stay the same key as the smackable's open packet answers, so that both name one
// connection class.
UCrc32 Pkt_Smackable_Service::ConnectionClass() const {
    return SmackableConnKey();
}
UCrc32 Pkt_Smackable_Service::PacketName() const {
    return SmackableServiceKey();
}

} // namespace RenderConn
