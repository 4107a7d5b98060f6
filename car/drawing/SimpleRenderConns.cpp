#include "car/drawing/SimpleRenderConns.h"

#include "car/CarSlotID.h"

int FindCarPartModelId(uint32_t modelKey) {
    if (modelKey == 0) return -1;
    for (int id = 0; id < kNumCarPartModels; ++id)
        if (GetCarPartModelNameKey(id) == modelKey) return id;
    return -1;
}

SmackableRenderConn::SmackableRenderConn(const Sim::ConnectionData& data) : Sim::Connection(data) {
    const auto& open = *static_cast<const RenderConn::Pkt_Smackable_Open*>(data.openPacket);
    mBody.Set(open.mWorldId);
    mModelKey = open.mModelKey;
    for (int i = 0; i < 3; ++i)
        mWords[i] = open.mWords[i];
    mValues[0] = open.mValues[0];
    mValues[1] = open.mValues[1];
    mBounds = open.mBounds;
    if (mBounds != nullptr) {
        // Bounds offsets are millimetres in the simulation's axes.
        mOffset[0] = -mBounds->offset[2] / 1000.0f;
        mOffset[1] = mBounds->offset[0] / 1000.0f;
        mOffset[2] = -mBounds->offset[1] / 1000.0f;
    }
}

SmackableRenderConn::~SmackableRenderConn() {
    delete mRenderObject;
}

VehicleFragmentConn::VehicleFragmentConn(const Sim::ConnectionData& data) : Sim::Connection(data) {
    const auto& open = *static_cast<const RenderConn::Pkt_VehicleFragment_Open*>(data.openPacket);
    mBody.Set(open.mPartWorldId);
    mVehicleWorldId = open.mVehicleWorldId;
    mPartId = FindCarPartModelId(open.mModelKey);
    mBoundsWord = open.mBoundsWord;
}

VehicleFragmentConn::~VehicleFragmentConn() {
    mPartId = -1;
    delete mRenderObject;
}

namespace {

// The factories check that the open packet is the one they read.
Sim::Connection* CreateSmackableRenderConn(const Sim::ConnectionData& data) {
    if (data.openPacket == nullptr || !(data.openPacket->PacketName() == UCrc32("Pkt_Smackable_Open")))
        return nullptr;
    return new SmackableRenderConn(data);
}

Sim::Connection* CreateVehicleFragmentConn(const Sim::ConnectionData& data) {
    if (data.openPacket == nullptr || !(data.openPacket->PacketName() == UCrc32("Pkt_VehicleFragment_Open")))
        return nullptr;
    return new VehicleFragmentConn(data);
}

Sim::ConnectionFactory::Prototype sSmackable(UCrc32("SmackableRenderConn"), &CreateSmackableRenderConn);
Sim::ConnectionFactory::Prototype sFragment(UCrc32("VehicleFragmentConn"), &CreateVehicleFragmentConn);

} // namespace
