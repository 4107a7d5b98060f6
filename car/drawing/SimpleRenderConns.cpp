/*
 * Keeps world models in step with simulated props and loose car parts. Each Update sends its
 * object a service packet saying whether the model was drawn and how near it was, and the answer
 * decides whether the model is made, moved, hidden or destroyed. A fragment first waits for its
 * source car to have a drawable, then takes the textures, model hash and placement from it once.
 * The factories at the end compare the packet's name before a constructor casts it.
 */
#include "car/drawing/SimpleRenderConns.h"

#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/Quaternion.h"
#include "render/resources/Models.h"
#include "render/world/WorldModel.h"
#include "vehicle/geometry/CollisionGeometry.h"

#include <cstring>
#include <new>

namespace {

constexpr int kSlotExhaust = 72;
constexpr int kSlotLicensePlate = 80;
constexpr int kSlotRoofScoop = 84;
constexpr int kSlotSpoiler = 91;

// The model was drawn since it was last seen by a view.
bool DrawnSinceSeen(const render::WorldModel* model) {
    // A lastDrawnFrame of 0 counts as not drawn. Drawn in frame 120 with a distanceFrame of 120
    // gives true; drawn in 119 gives false.
    return model != nullptr && model->visible != 0 && model->lastDrawnFrame != 0 &&
           model->lastDrawnFrame >= model->distanceFrame;
}

float DistanceOf(const render::WorldModel* model) {
    return model != nullptr ? model->minCameraDistance : 0.0f;
}

} // namespace

int FindCarPartModelId(uint32_t modelKey) {
    // Key 0 is refused before the search, so it cannot match a table entry whose key is 0. Where
    // keys repeat, the lowest id wins.
    if (modelKey == 0) return -1;
    for (int id = 0; id < kNumCarPartModels; ++id)
        if (GetCarPartModelNameKey(id) == modelKey) return id;
    return -1;
}

Matrix4 SwizzleWorldToCameraMatrix(const Matrix4& m) {
    // Simulation (x, y, z) is (z, -x, y) in render axes: C below maps a row
    // vector, and a transform becomes C^T M C.
    static const float C[3][3] = {{0, -1, 0}, {0, 0, 1}, {1, 0, 0}};
    Matrix4 out = Matrix4Identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float v = 0.0f;
            // Each row and column of C holds a single 1 or -1, so the sum comes down to one signed
            // element: out[0][1] is -m[2][0].
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    v += C[i][r] * m.m[i][j] * C[j][c];
            out.m[r][c] = v;
        }
    // The translation is a row vector, so it is multiplied by C once: (1, 2, 3) becomes (3, -1,
    // 2).
    for (int c = 0; c < 3; ++c)
        out.m[3][c] = m.m[3][0] * C[0][c] + m.m[3][1] * C[1][c] + m.m[3][2] * C[2][c];
    out.m[3][3] = 1.0f;
    return out;
}

// ---- props

SmackableRenderConn::SmackableRenderConn(const Sim::ConnectionData& data) : Sim::Connection(data) {
    const auto& open = *static_cast<const RenderConn::Pkt_Smackable_Open*>(data.openPacket);
    mBody.Set(open.mWorldId);
    mModelKey = open.mModelKey;
    for (int i = 0; i < 3; ++i)
        mWords[i] = open.mWords[i];
    // The narrowing turns 0xFFFF into -1, which Update reads as no placement.
    mValues[0] = int16_t(open.mValues[0]);
    mValues[1] = int16_t(open.mValues[1]);
    mBounds = open.mBounds;
    // This is the negative of the (z, -x, y) mapping, so adding it in Update takes the offset off:
    // (500, 0, 2000) gives (-2, 0.5, 0).
    if (mBounds != nullptr) {
        // Bounds offsets are millimetres in the simulation's axes.
        mOffset[0] = -mBounds->offset[2] / 1000.0f;
        mOffset[1] = mBounds->offset[0] / 1000.0f;
        mOffset[2] = -mBounds->offset[1] / 1000.0f;
    }
}

SmackableRenderConn::~SmackableRenderConn() {
    render::WorldModel::Destroy(mModel);
    mModel = nullptr;
}

void SmackableRenderConn::Update(float) {
    const Matrix4* body = mBody.GetMatrix();
    // Without a body matrix the object is not serviced either, and an existing model stays where
    // it was.
    if (body == nullptr) return;
    mMatrix = *body;
    // With w at 0 the offset is only rotated; the body's translation is already in mMatrix.
    const Vector4 offset{mOffset[0], mOffset[1], mOffset[2], 0.0f};
    Vector4 moved;
    Vector4Transform(moved, *body, offset);
    mMatrix.m[3][0] += moved.x;
    mMatrix.m[3][1] += moved.y;
    mMatrix.m[3][2] += moved.z;
    mMatrix.m[3][3] = 1.0f;
    const bool visible = DrawnSinceSeen(mModel);
    RenderConn::Pkt_Smackable_Service packet(visible, DistanceOf(mModel));
    if (!Service(&packet)) {
        // It is made again on the next answered service.
        render::WorldModel::Destroy(mModel);
        mModel = nullptr;
        return;
    }
    mTint = packet.mValue;
    if (mModel == nullptr) {
        mModel = render::WorldModel::Create(mModelKey, &mMatrix, true, 0);
        if (mModel == nullptr) return; // the pool is empty: undrawn this frame
        // Bit 3 of the flags word is kept from the model.
        mModel->SetDrawFlags(mWords[2] & ~0x8u);
        if (mValues[0] != -1 && mValues[1] != -1) {
            mModel->placement[0] = mValues[0];
            mModel->placement[1] = mValues[1];
        }
    }
    mModel->SetMatrix(&mMatrix);
}

// ---- fragments

VehicleFragmentConn::VehicleFragmentConn(const Sim::ConnectionData& data) : Sim::Connection(data) {
    const auto& open = *static_cast<const RenderConn::Pkt_VehicleFragment_Open*>(data.openPacket);
    mBody.Set(open.mPartWorldId);
    mVehicleWorldId = open.mVehicleWorldId;
    // The part is named by its slot's name key.
    mPartId = GetCarSlotIDFromNameKey(open.mModelKey);
    mBoundsWord = open.mBoundsWord;
    // The table works on the connection's own entries, and the model is later pointed at it.
    mTable.Init(mTableEntries, 9);
}

VehicleFragmentConn::~VehicleFragmentConn() {
    mPartId = -1;
    // The model goes before the table because its replacements pointer refers to mTable.
    render::WorldModel::Destroy(mModel);
    mModel = nullptr;
    mTable.Release();
}

void VehicleFragmentConn::Update(float) {
    const bool visible = DrawnSinceSeen(mModel);
    RenderConn::Pkt_VehicleFragment_Service packet(visible, DistanceOf(mModel));
    if (!Service(&packet)) {
        if (mModel != nullptr) mModel->SetVisible(0);
        return;
    }
    const Matrix4* body = mBody.GetMatrix();
    if (mPartId == -1 || body == nullptr) return;
    // A hash of 0 means the set-up is still to be done. The early returns below leave it at 0, so
    // the next update tries again.
    if (mModelHash == 0) {
        VehicleRenderConn* car = VehicleRenderConn::FindByWorldID(mVehicleWorldId);
        if (car == nullptr || car->mState < VehicleRenderConn::kStateAttached || car->mRenderInfo == nullptr)
            return;
        CarRenderInfo& drawable = *car->mRenderInfo;
        if (!mTableCopied) {
            const render::eReplacementTextureTable& from = drawable.Table(CarRenderInfo::TABLE_GENERAL);
            // The hashes are copied, so the fragment does not refer to the car's own table, which
            // goes with the drawable.
            for (int i = 0; i < 9 && i < from.count; ++i) {
                mTable.SetReplacedHash(i, from.GetReplacedHash(i));
                mTable.SetReplacementHash(i, from.GetReplacementHash(i));
            }
            mLighting = car->mRide != nullptr ? car->mRide->mPaintMaterials[0] : nullptr;
            mTableCopied = true;
        }
        // A slot beyond the table gives 0 and ends in the "never drawn" case below.
        mModelHash = mPartId < CarRenderInfo::kNumPartSlots ? drawable.GetPartModelHash(mPartId) : 0;
        const CarTypeInfo* type = CarTypeDatabase::FindCarTypeInfo(car->mRenderCarType);
        const CollisionGeometry::Collection* bounds =
            type != nullptr ? CollisionGeometry::Lookup(Attrib::StringToKey(type->mBaseName)) : nullptr;
        const CollisionGeometry::Bounds* part = bounds != nullptr ? bounds->FindByName(mBoundsWord) : nullptr;
        if (part != nullptr) {
            Matrix4 placed;
            QuaternionToMatrix(part->GetOrientation(), placed);
            bool orientationOnly = mPartId == kSlotLicensePlate || mPartId == kSlotRoofScoop;
            // An installed exhaust or spoiler of kit 1 or higher takes the orientation alone; kit
            // 0 also takes the position.
            if ((mPartId == kSlotExhaust || mPartId == kSlotSpoiler) && car->mRide != nullptr) {
                const CarPart* installed = car->mRide->GetPart(mPartId);
                if (installed != nullptr && installed->IsPresent() && installed->mKitNumber >= 1)
                    orientationOnly = true;
            }
            if (!orientationOnly) {
                const Vector3 p = part->GetPosition();
                placed.m[3][0] = p.x;
                placed.m[3][1] = p.y;
                placed.m[3][2] = p.z;
            }
            placed.m[3][3] = 1.0f;
            // The swizzle comes first because the inverse must be in render axes. The inversion
            // suits a rotation with a translation, without scale. The result undoes the part's
            // placement in the car before the body matrix is applied.
            mLocal = SwizzleWorldToCameraMatrix(placed);
            Matrix4InvertOrthonormal(mLocal);
        }
        if (mModelHash == 0) {
            // The car has no model for the part: it is never drawn.
            mPartId = -1;
            return;
        }
    }
    // mLocal is still the identity when no bounds were found, so the model then sits right on the
    // body.
    eMatrixMultiply(mMatrix, mLocal, *body);
    if (mModel != nullptr) {
        mModel->SetVisible(1);
        mModel->SetMatrix(&mMatrix);
        return;
    }
    mModel = render::WorldModel::Create(mModelHash, &mMatrix, true, 0);
    if (mModel == nullptr) return;
    // The model now depends on mTable, which must outlive it.
    for (render::eModel* m : mModel->models)
        if (m != nullptr) m->replacements = &mTable;
    if (mLighting != nullptr) mModel->SetLightMaterial(kBodyPaintKey, const_cast<void*>(mLighting));
}

void UpdateAllSmackableConns(float dt) {
    using Live = UTL::Listable<SmackableRenderConn, 256>;
    for (unsigned i = 0; i < Live::Count(); ++i)
        Live::Get(i)->Update(dt);
}

void UpdateAllFragmentConns(float dt) {
    using Live = UTL::Listable<VehicleFragmentConn, 256>;
    for (unsigned i = 0; i < Live::Count(); ++i)
        Live::Get(i)->Update(dt);
}

void UpdateVehicleAndFragmentConns(float dt) {
    // Vehicles go first because a fragment's set-up reads the car's state and drawable.
    VehicleRenderConn::UpdateAll(dt);
    UpdateAllFragmentConns(dt);
}

namespace {

// The factories check that the open packet is the one they read.
Sim::Connection* CreateSmackableRenderConn(const Sim::ConnectionData& data) {
    if (data.openPacket == nullptr || !(data.openPacket->PacketName() == UCrc32("Pkt_Smackable_Open")))
        return nullptr;
    // A failed allocation gives null, just as a wrong packet does.
    return new (std::nothrow) SmackableRenderConn(data);
}

Sim::Connection* CreateVehicleFragmentConn(const Sim::ConnectionData& data) {
    if (data.openPacket == nullptr || !(data.openPacket->PacketName() == UCrc32("Pkt_VehicleFragment_Open")))
        return nullptr;
    return new (std::nothrow) VehicleFragmentConn(data);
}

Sim::ConnectionFactory::Prototype sSmackable(UCrc32("SmackableRenderConn"), &CreateSmackableRenderConn);
Sim::ConnectionFactory::Prototype sFragment(UCrc32("VehicleFragmentConn"), &CreateVehicleFragmentConn);

} // namespace
