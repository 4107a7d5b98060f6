#pragma once
// The render connections of smackable props and of vehicle parts that came
// off a car. Each follows its object's world body, services its object once
// per frame and keeps a world model of it while the object answers: a prop
// loses its model when its object stops answering and gets a new one when
// it answers again; a fragment's model (the source car's model of the part,
// with the car's textures) is hidden meanwhile. Both are made by the
// connection factory under their class names.
#include "car/drawing/RenderConnPackets.h"
#include "core/Listable.h"
#include "core/Matrix.h"
#include "game/sim/Connection.h"
#include "render/resources/Textures.h"
#include "world/WorldConnReference.h"

#include <cstdint>

namespace render {
class WorldModel;
}

class SmackableRenderConn : public Sim::Connection, public UTL::Listable<SmackableRenderConn, 256> {
public:
    explicit SmackableRenderConn(const Sim::ConnectionData& data);
    ~SmackableRenderConn() override;

    void Update(float dt);

    uint32_t mModelKey = 0;
    WorldConn::Reference mBody;
    render::WorldModel* mModel = nullptr;
    uint32_t mWords[3] = {}; // model collection, value, flags
    int16_t mValues[2] = {-1, -1};
    const RenderConn::SmackableBounds* mBounds = nullptr;
    float mOffset[4] = {}; // metres, in render axes
    Matrix4 mMatrix = Matrix4Identity();
    uint32_t mTint = 0xFFFFFF;
};

class VehicleFragmentConn : public Sim::Connection, public UTL::Listable<VehicleFragmentConn, 256> {
public:
    static constexpr uint32_t kBodyPaintKey = 0xD6D6080A;

    explicit VehicleFragmentConn(const Sim::ConnectionData& data);
    ~VehicleFragmentConn() override;

    void Update(float dt);

    WorldConn::Reference mBody;
    uint32_t mVehicleWorldId = 0;
    int32_t mPartId = -1; // the part's slot, -1 when there is nothing to draw
    uint32_t mBoundsWord = 0;
    uint32_t mModelHash = 0;
    render::WorldModel* mModel = nullptr;
    Matrix4 mLocal = Matrix4Identity();
    Matrix4 mMatrix = Matrix4Identity();
    render::eReplacementTextureTable::Entry mTableEntries[9]{};
    render::eReplacementTextureTable mTable;
    bool mTableCopied = false;
    const void* mLighting = nullptr;
};

// The id of a part-model name key in the part-model table, -1 when absent.
int FindCarPartModelId(uint32_t modelKey);
// The per-frame updates of every prop and every fragment connection, in
// list order; then every vehicle connection and the fragments.
void UpdateAllSmackableConns(float dt);
void UpdateAllFragmentConns(float dt);
void UpdateVehicleAndFragmentConns(float dt);
// A matrix of the simulation's axes in the renderer's (y up to z up).
Matrix4 SwizzleWorldToCameraMatrix(const Matrix4& m);
