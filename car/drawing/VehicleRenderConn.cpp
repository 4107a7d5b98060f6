#include "car/drawing/VehicleRenderConn.h"

#include "attrib/Database.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarRenderInfo.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "game/sim/SimSystem.h"
#include "render/device/RenderServices.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"

#include <cmath>
#include <cstring>

namespace {

bool gAxleValuesSet = false;

const CarProjectorSlot kProjectorSlots[2] = {
    {0, 90.0f, 0x80002, 12288},
    {0x90, 10.0f, 3, 16384},
};

Vector3 EyeOf(const render::eView& view) {
    float eye[3];
    float forward[3];
    render::ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    return Vector3{eye[0], eye[1], eye[2]};
}

void SetRow(Matrix4& m, int row, const Vector3& v, float w) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    m.m[row][3] = w;
}

} // namespace

VehicleRenderConn::VehicleRenderConn(const Sim::ConnectionData& data, uint32_t worldId)
    : Sim::Connection(data), mWorldId(worldId), mBody(worldId) {}

VehicleRenderConn::~VehicleRenderConn() = default;

void VehicleRenderConn::BeginRender() {
    if (mLastRenderedFrame != RenderFrameCounter) mViewDistance = kFarDistance;
    mLastRenderedFrame = RenderFrameCounter;
}

void VehicleRenderConn::Render(const render::eView& view, int) {
    BeginRender();
    if (mHidden || !IsReady()) return;
    mLastDrawnFrame = RenderFrameCounter;
    if (view.camera != nullptr) {
        Matrix4 m;
        GetModelMatrix(m);
        const Vector3 eye = EyeOf(view);
        const float dx = m.m[3][0] - eye.x, dy = m.m[3][1] - eye.y, dz = m.m[3][2] - eye.z;
        const float d = SqrtFloat(dx * dx + dy * dy + dz * dz);
        if (d < mViewDistance) mViewDistance = d;
    }
}

void VehicleRenderConn::OnCarEvent(int) {}
void VehicleRenderConn::DrawName(const render::eView&) {}

void VehicleRenderConn::BodyModelMatrix(Matrix4& out) const {
    const Matrix4* body = mBody.GetMatrix();
    out = body != nullptr ? *body : Matrix4Identity();
    Vector4 offset;
    Vector4Transform(offset, out, mModelOffset);
    out.m[3][0] -= offset.x;
    out.m[3][1] -= offset.y;
    out.m[3][2] -= offset.z;
}

void VehicleRenderConn::GetModelMatrix(Matrix4& out) const {
    BodyModelMatrix(out);
}

VehicleRenderConn* VehicleRenderConn::FindByWorldID(uint32_t worldId) {
    for (VehicleRenderConn* c : List)
        if (c->mWorldId == worldId) return c;
    return nullptr;
}

void VehicleRenderConn::SendCarEvent(VehicleRenderConn* connection, int type) {
    if (connection != nullptr && connection->IsServiced()) connection->OnCarEvent(type);
}

void VehicleRenderConn::UpdateAll(float dt) {
    // An update may close its connection; walk by index.
    using Live = UTL::Listable<VehicleRenderConn, 12>;
    for (unsigned i = 0; i < Live::Count(); ++i)
        Live::Get(i)->Update(dt);
}

void VehicleRenderConn::RenderAll(const render::eView& view, int pass) {
    for (VehicleRenderConn* c : List)
        c->Render(view, pass);
}

void VehicleRenderConn::DrawNames(const render::eView& view) {
    int show = 0;
    if (!CarFrontEndDataService::Get().GetInt(5051, show) || show == 0) return;
    if (view.id != 1 || CarCinematicsService::Get().IsPlaying() || Sim::IsGamePaused()) return;
    for (VehicleRenderConn* c : List)
        c->DrawName(view);
}

const CarProjectorSlot* GetCarProjectorSlots() {
    return kProjectorSlots;
}

void VehicleRenderConn::SetUpLightProjectors() {
    for (VehicleRenderConn* c : List) {
        CarRenderInfo* info = c->mRenderInfo;
        if (c->mHidden || !c->IsReady() || info == nullptr) continue;
        const Vector3 position = info->GetPosition();
        for (int i = 0; i < 2; ++i) {
            CarLightProjector& p = info->mProjectors[i];
            const CarProjectorSlot& slot = kProjectorSlots[i];
            p.source = i == 0 ? info->mHeadlightSource : slot.source;
            p.angle = slot.angle;
            const float sign = i == 0 ? 1.0f : -1.0f;
            for (int k = 0; k < 3; ++k)
                p.direction[k] = info->mRenderMatrix.m[0][k] * sign;
            p.direction[3] = 0.0f;
            p.origin[0] = position.x + p.direction[0] * 2.2f;
            p.origin[1] = position.y + p.direction[1] * 2.2f;
            p.origin[2] = position.z + p.direction[2] * 2.2f;
            p.origin[3] = 1.0f;
            p.slotWord = slot.slotWord;
            p.angle16 = static_cast<float>(slot.angle16);
            p.range = 10.0f;
            p.cleared = 0;
        }
    }
}

void HeliRenderConn::Update(float) {
    const bool inView = mLastDrawnFrame >= mLastRenderedFrame && mLastRenderedFrame != 0;
    RenderConn::Pkt_Heli_Service packet(inView, mViewDistance);
    if (!Service(&packet)) {
        mHidden = 1;
        return;
    }
    mServiceValue = packet.mValue;
    BodyModelMatrix(mRenderMatrix);
    if (mState > 1) {
        mState = kStateReady;
        mHidden = 0;
    }
}

CarRenderConn::CarRenderConn(const Sim::ConnectionData& data, const RenderConn::Pkt_Car_Open& open)
    : VehicleRenderConn(data, open.mWorldId), mModelHash(open.mModelHash), mDrawKind(open.mDrawKind),
      mRideValue(open.mRideValue), mCollectionKey(open.mCollectionKey), mFlag1(open.mFlag1),
      mFlag3(open.mFlag3), mAttachments(open.mAttachments) {
    mState = 1;
}

CarRenderConn::~CarRenderConn() = default;

void CarRenderConn::Update(float dt) {
    const bool inView = mLastDrawnFrame >= mLastRenderedFrame && mLastRenderedFrame != 0;
    RenderConn::Pkt_Car_Service packet(inView, mViewDistance);
    if (!Service(&packet)) {
        mHidden = 1;
        return;
    }
    mHidden = 0;
    mState = kStateReady;
    UpdateRenderMatrix(dt);
    if (mRenderInfo != nullptr) {
        mRenderInfo->mCarMatrix = mRenderInfo->mRenderMatrix;
        mRenderInfo->UpdateBlink(dt);
    }
    SelectLightTextureAndColour(packet);
    // The first non-empty racer text is kept.
    if ((mRacerText == nullptr || mRacerText[0] == '\0') && packet.mRacerText != nullptr &&
        packet.mRacerText[0] != '\0')
        mRacerText = packet.mRacerText;
}

void CarRenderConn::Render(const render::eView& view, int pass) {
    VehicleRenderConn::Render(view, pass);
    if (mHidden || !IsReady()) return;
    if (mRenderInfo != nullptr) mRenderInfo->Render(view, mRenderInfo->mMinLod, 0, nullptr);
    DrawMarker(view);
}

void CarRenderConn::UpdateRenderMatrix(float dt) {
    CarRenderInfo* info = mRenderInfo;
    if (info == nullptr) return;
    const Matrix4* bodyMatrix = mBody.GetMatrix();
    const Matrix4 body = bodyMatrix != nullptr ? *bodyMatrix : Matrix4Identity();
    const Vector3 bodyPosition{body.m[3][0], body.m[3][1], body.m[3][2]};
    if (dt > 0.0f) {
        const Vector3 previous = MatrixToEulerTurns(info->mPrevRenderMatrix);
        const Vector3 current = MatrixToEulerTurns(body);
        info->mAngularRate.x = (current.x - previous.x) * kTwoPi / dt;
        info->mAngularRate.y = (current.y - previous.y) * kTwoPi / dt;
        info->mAngularRate.z = (current.z - previous.z) * kTwoPi / dt;
        info->mVelocity.x = (bodyPosition.x - info->mPrevPosition.x) / dt;
        info->mVelocity.y = (bodyPosition.y - info->mPrevPosition.y) / dt;
        info->mVelocity.z = (bodyPosition.z - info->mPrevPosition.z) / dt;
        info->mPrevPosition = bodyPosition;
    }
    BodyModelMatrix(info->mRenderMatrix);
    info->mRenderMatrix.m[3][2] -= 0.03f;
    info->mPrevRenderMatrix = info->mRenderMatrix;
}

void CarRenderConn::GetModelMatrix(Matrix4& out) const {
    if (mRenderInfo != nullptr)
        out = mRenderInfo->mRenderMatrix;
    else
        BodyModelMatrix(out);
}

void CarRenderConn::SelectLightTextureAndColour(const RenderConn::Pkt_Car_Service& packet) {
    const int selector = packet.mLightTexture;
    mLightTexture =
        selector >= 1 && selector <= 4 ? render::GetTextureInfo(kLightTextures[selector - 1], 0) : nullptr;
    if (packet.mColourSelector == 0)
        mLightColour = 0x646464FF;
    else if (packet.mColourSelector == 1 || packet.mColourSelector == 2)
        mLightColour = 0x9BFF41FF;
    mColourWord = packet.mColourWord;
}

void CarRenderConn::OnCarEvent(int type) {
    switch (type) {
    case 0:
        mEffectFlags |= 0x2; // a one-shot exhaust burst
        break;
    case 3:
    case 4: {
        mShiftPhase = type == 3 ? 1.0f : -1.0f;
        mFlameTime = 0.0f;
        if (const Attrib::Collection* c = Attrib::FindCollection(kPVehicleClassKey, mCollectionKey))
            if (const void* p = c->GetAttributePointer(kFlameTimeKey, 0))
                std::memcpy(&mFlameTime, p, sizeof(float));
        break;
    }
    default:
        break;
    }
}

void CarRenderConn::SetAxleValues(float front, float rear) {
    mAxleValues[0] = mAxleValues[1] = front;
    mAxleValues[2] = mAxleValues[3] = rear;
    gAxleValuesSet = front >= 0.0f || rear >= 0.0f;
}

bool CarRenderConn::AxleValuesSet() {
    return gAxleValuesSet;
}

int CarRenderConn::NameAlpha(float fadeDistance) {
    if (fadeDistance < 24.0f) return 255;
    return static_cast<int>(255.0f - (fadeDistance - 24.0f) * 8.0f);
}

Matrix4 CarRenderConn::FacingPlane(const Vector3& eye, const Vector3& origin, float scale) {
    const Vector3 up{0.0f, 0.0f, 1.0f};
    Vector3 toEye;
    eye.SubTo(origin, toEye);
    Vector3 d;
    Vector3NormalizeTo(d, toEye);
    Vector3 a;
    Vec3Cross(a, up, d);
    Vector3 c;
    Vec3Cross(c, up, a);
    Matrix4 m;
    SetRow(m, 0, Vector3{a.x * scale, a.y * scale, a.z * scale}, 0.0f);
    SetRow(m, 1, Vector3{up.x * scale, up.y * scale, up.z * scale}, 0.0f);
    SetRow(m, 2, Vector3{c.x * scale, c.y * scale, c.z * scale}, 0.0f);
    SetRow(m, 3, origin, 1.0f);
    return m;
}

void CarRenderConn::DrawName(const render::eView& view) {
    if (mHidden || !IsReady() || mRacerText == nullptr || mRacerText[0] == '\0') return;
    Matrix4 car;
    GetModelMatrix(car);
    const Vector3 eye = EyeOf(view);
    const Vector3 origin{car.m[3][0], car.m[3][1], car.m[3][2] + 1.4f};
    const float fade = AbsFloat(eye.x - origin.x) + AbsFloat(eye.y - origin.y);
    const int alpha = NameAlpha(fade);
    if (alpha <= 0) return;
    auto* matrix = static_cast<Matrix4*>(FrameMalloc(sizeof(Matrix4)));
    if (matrix == nullptr) return;
    *matrix = FacingPlane(eye, origin, 0.015f);
    const uint32_t colour = (static_cast<uint32_t>(alpha) << 24) | 0x808000u;
    CarTextDrawingService::Get().DrawText3D(StringHash("FONT_QRV_BODY"), view, mRacerText, colour, *matrix);
}

float CarRenderConn::MarkerSize(const Vector3& eye, const Vector3& car, float markerScale) {
    const float m = ClampFloat(0.01f * (AbsFloat(eye.x - car.x) + AbsFloat(eye.y - car.y)), 0.0f, 1.0f);
    return (0.15f + 0.3f * m) * (1.0f + markerScale);
}

void CarRenderConn::DrawMarker(const render::eView& view) {
    if (mMarkerTexture == nullptr) return;
    Matrix4 car;
    GetModelMatrix(car);
    const Vector3 eye = EyeOf(view);
    const Vector3 position{car.m[3][0], car.m[3][1], car.m[3][2]};
    const float s = MarkerSize(eye, position, mMarkerScale);
    render::ePoly poly;
    const float corners[4][2] = {{-s, 0.0f}, {s, 0.0f}, {s, 2.0f * s}, {-s, 2.0f * s}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        poly.corners[i][0] = corners[i][0];
        poly.corners[i][1] = corners[i][1];
        poly.corners[i][2] = 0.0f;
        poly.corners[i][3] = 1.0f;
        poly.uv[i][0] = uv[i][0];
        poly.uv[i][1] = uv[i][1];
        std::memcpy(poly.colours[i], mMarkerColour, 4);
    }
    // A full frame pool drops the marker for this frame.
    auto* matrix = static_cast<Matrix4*>(FrameMalloc(sizeof(Matrix4)));
    if (matrix == nullptr) return;
    *matrix = FacingPlane(eye, Vector3{position.x, position.y, position.z + 1.2f}, 1.0f);
    render::eRenderPoly(poly, mMarkerTexture, &matrix->m[0][0]);
}

bool CarRenderConn::IsNearView(const ViewSettings* settings, const Vector3* moverPosition,
                               uint32_t moverTarget) const {
    if (settings == nullptr || !(settings->range > 0.0f) || moverPosition == nullptr) return false;
    Matrix4 car;
    GetModelMatrix(car);
    const float dx = car.m[3][0] - moverPosition->x, dy = car.m[3][1] - moverPosition->y,
                dz = car.m[3][2] - moverPosition->z;
    const float d = SqrtFloat(dx * dx + dy * dy + dz * dz);
    if (d >= 60.0f) return false;
    if (d < 10.0f || moverTarget == mWorldId) return settings->excludeNear == 0;
    return settings->excludeFar == 0;
}

uint32_t PaintLightColourWord(const PaintLightColour& colour) {
    if (colour.present == 0 || colour.values == nullptr) return 0;
    const float k = colour.values[0];
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu; };
    return byte(k * colour.values[1] * 255.0f) | (byte(k * colour.values[2] * 255.0f) << 8) |
           (byte(k * colour.values[3] * 255.0f) << 16) | (byte(colour.values[4] * 255.0f) << 24);
}

namespace {

Sim::Connection* CreateCarRenderConn(const Sim::ConnectionData& data) {
    if (data.openPacket == nullptr) return nullptr;
    if (!(data.openPacket->PacketName() == UCrc32("Pkt_Car_Open"))) return nullptr;
    return new CarRenderConn(data, *static_cast<const RenderConn::Pkt_Car_Open*>(data.openPacket));
}

Sim::ConnectionFactory::Prototype sCarRenderConn(UCrc32("CarRenderConn"), &CreateCarRenderConn);

} // namespace
