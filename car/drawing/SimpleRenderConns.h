#pragma once
// The two simple render connections: a smackable prop's and a detached
// vehicle part's. Each binds a world reference to its object's world id and
// links itself into its global list; both are made by the connection factory
// under their class names.
#include "car/drawing/RenderConnPackets.h"
#include "core/Listable.h"
#include "game/sim/Connection.h"
#include "world/WorldConnReference.h"

#include <cstdint>

// What a render connection draws with; deleted with its connection.
class RenderConnObject {
public:
    virtual ~RenderConnObject() = default;
};

class SmackableRenderConn : public Sim::Connection, public UTL::Listable<SmackableRenderConn, 256> {
public:
    explicit SmackableRenderConn(const Sim::ConnectionData& data);
    ~SmackableRenderConn() override;

    WorldConn::Reference mBody;
    uint32_t mModelKey = 0;
    uint32_t mWords[3] = {};
    uint16_t mValues[2] = {};
    const RenderConn::SmackableBounds* mBounds = nullptr;
    float mOffset[3] = {}; // metres, in render axes
    RenderConnObject* mRenderObject = nullptr;
};

class VehicleFragmentConn : public Sim::Connection, public UTL::Listable<VehicleFragmentConn, 256> {
public:
    explicit VehicleFragmentConn(const Sim::ConnectionData& data);
    ~VehicleFragmentConn() override;

    WorldConn::Reference mBody;
    uint32_t mVehicleWorldId = 0;
    int32_t mPartId = -1; // id in the part-model table, -1 when absent
    uint32_t mBoundsWord = 0;
    uint32_t mBlocks[3][5] = {};
    float mScale = 1.0f;
    RenderConnObject* mRenderObject = nullptr;
};

// The id of a part-model name key in the part-model table, -1 when absent.
int FindCarPartModelId(uint32_t modelKey);
