#pragma once
// The render connections of vehicles: every car and helicopter drawn is a
// VehicleRenderConn in one live list of at most 12, updated, drawn and asked
// for its name and markers through the list operations here once per frame.
// A car's connection (CarRenderConn) services its drawing behaviour for a
// Pkt_Car_Service each frame and keeps the car's render information current;
// a helicopter's (HeliRenderConn) follows its world body.
#include "car/drawing/RenderConnPackets.h"
#include "core/Listable.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/sim/Connection.h"
#include "world/WorldConnReference.h"

#include <cstdint>

class CarRenderInfo;
class CarDriverCharacter;
class RideInfo;
struct TextureInfo;
namespace render {
struct eView;
}

class VehicleRenderConn : public Sim::Connection, public UTL::Listable<VehicleRenderConn, 12> {
public:
    static constexpr int kStateReady = 3;
    static constexpr float kFarDistance = 999999.0f;

    VehicleRenderConn(const Sim::ConnectionData& data, uint32_t worldId);
    ~VehicleRenderConn() override;

    // Per-frame operations of the connection kinds.
    virtual void Update(float dt) = 0;
    // Draws the vehicle into the view.
    virtual void Render(const render::eView& view, int pass);
    virtual void OnCarEvent(int type);
    virtual void DrawName(const render::eView& view);
    // The vehicle's drawing matrix.
    virtual void GetModelMatrix(Matrix4& out) const;

    // The first live connection of the world id, or null.
    static VehicleRenderConn* FindByWorldID(uint32_t worldId);
    // Hands a car event to the connection when it was serviced (state above 1).
    static void SendCarEvent(VehicleRenderConn* connection, int type);
    static void UpdateAll(float dt);
    static void RenderAll(const render::eView& view, int pass);
    // Racer names: only for view 1 while the names are switched on in the
    // front end, no cinematic plays and the game runs.
    static void DrawNames(const render::eView& view);
    // The two light projectors of every drawn car.
    static void SetUpLightProjectors();
    // Every connection's release: deletes it (nothing for null).
    static void Release(VehicleRenderConn* connection) { delete connection; }

    // Part hiding and the driver, forwarded to the render information (nothing
    // or 0 without one).
    uint32_t HidePart(int slot);
    uint32_t ShowPart(int slot);
    uint32_t GetPartModelHash(int slot) const;
    void SetDriverCharacters(CarDriverCharacter* first, CarDriverCharacter* second);
    CarDriverCharacter* GetDriverCharacter() const;
    // The ride kind the ride was made with, 8 without a ride.
    uint32_t GetRideKind() const;

    bool IsReady() const { return mState == kStateReady; }
    bool IsServiced() const { return mState > 1; }

    uint32_t mWorldId;
    int32_t mState = 0;
    uint8_t mHidden = 0;
    CarRenderInfo* mRenderInfo = nullptr;
    WorldConn::Reference mBody;
    Vector4 mModelOffset{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t mLastRenderedFrame = 0;
    uint32_t mLastDrawnFrame = 0;
    float mViewDistance = kFarDistance;
    struct WheelOffset {
        float x, y, z, radius;
    } mWheels[4]{};

protected:
    // The body matrix with its translation reduced by the model offset
    // turned by that matrix; the identity without a body.
    void BodyModelMatrix(Matrix4& out) const;
    // Starts a frame's render: the frame counter and the distance reset.
    void BeginRender();
};

class HeliRenderConn : public VehicleRenderConn {
public:
    HeliRenderConn(const Sim::ConnectionData& data, uint32_t worldId) : VehicleRenderConn(data, worldId) {}

    void Update(float dt) override;

    Matrix4 mRenderMatrix = Matrix4Identity();
    uint32_t mServiceValue = 0;
};

class CarRenderConn : public VehicleRenderConn {
public:
    // The light textures the service packet's selector 1 to 4 picks, by the
    // name keys the service packet's selector stands for, and the names our
    // data gives those textures (each name's StringHash is its key).
    static constexpr uint32_t kLightTextures[4] = {0x28EC1296, 0xF6467B91, 0x9D3E5D37, 0x264D1AB4};
    static constexpr const char* kLightTextureNames[4] = {"CARLIGHT_EWGWSGV", "CARLIGHT_OA8COCH",
                                                          "CARLIGHT_A1TAXWU", "CARLIGHT_OUKQLFV"};
    static constexpr uint32_t kFlameTimeKey = 0xE30C3EDE;

    CarRenderConn(const Sim::ConnectionData& data, const RenderConn::Pkt_Car_Open& open);
    ~CarRenderConn() override;

    // Builds the service packet, has the source fill it and takes the frame's
    // values from it; a refused service hides the car.
    void Update(float dt) override;
    // Draws the car's parts at its most detailed LOD and its marker.
    void Render(const render::eView& view, int pass) override;
    void OnCarEvent(int type) override;
    void DrawName(const render::eView& view) override;
    void GetModelMatrix(Matrix4& out) const override;

    // Draws the marker over the car when it has a marker texture.
    void DrawMarker(const render::eView& view);
    void SetAxleValues(float front, float rear);
    // The render matrix, angular rate and velocity from the body (dt > 0 for
    // the rates).
    void UpdateRenderMatrix(float dt);
    // The light texture, colour and colour word the service packet selects.
    void SelectLightTextureAndColour(const RenderConn::Pkt_Car_Service& packet);
    // A view's settings for the near-view test: its range and two exclusion
    // flags (near or targeted, and otherwise).
    struct ViewSettings {
        float range;
        uint8_t excludeNear;
        uint8_t excludeFar;
    };
    // Whether the car is drawn in a view by its settings: false without
    // settings, a positive range or a camera mover, or 60 or more from the
    // mover; near (below 10) or the mover's target uses the first flag.
    bool IsNearView(const ViewSettings* settings, const Vector3* moverPosition, uint32_t moverTarget) const;

    // The alpha of a racer name at a fade distance; 0 or below draws none.
    static int NameAlpha(float fadeDistance);
    // The matrix of a camera-facing plane at the origin, its axis rows scaled.
    static Matrix4 FacingPlane(const Vector3& eye, const Vector3& origin, float scale);
    // Size of the marker quad for the eye and car positions and marker scale.
    static float MarkerSize(const Vector3& eye, const Vector3& car, float markerScale);

    static bool AxleValuesSet();

    // Open values.
    uint32_t mModelHash;
    int32_t mDrawKind;
    uint32_t mRideValue;
    uint32_t mCollectionKey;
    uint8_t mFlag1, mFlag3;
    IAttachmentSystem* mAttachments;

    // Effects and shifting.
    uint32_t mEffectFlags = 0;
    float mShiftPhase = 0.0f;
    float mFlameTime = 0.0f;
    float mAxleValues[4] = {-1.0f, -1.0f, -1.0f, -1.0f};

    // Light texture and colour.
    TextureInfo* mLightTexture = nullptr;
    uint32_t mLightColour = 0;
    uint32_t mColourWord = 0;
    const char* mRacerText = nullptr;

    // Marker over the car.
    TextureInfo* mMarkerTexture = nullptr;
    float mMarkerScale = 0.0f;
    uint8_t mMarkerColour[4] = {255, 255, 255, 255};

    // Owned when the connection made it for its ride.
    CarRenderInfo* mOwnedRenderInfo = nullptr;
};

// The packed colour of a ride's paint light: 0 without one.
struct PaintLightColour {
    uint8_t present;
    const float* values; // scale, c0, c1, c2, w
};
uint32_t PaintLightColourWord(const PaintLightColour& colour);

// Projector slots shared by every car.
struct CarProjectorSlot {
    uint32_t source;
    float angle;
    uint32_t slotWord;
    uint16_t angle16;
};
const CarProjectorSlot* GetCarProjectorSlots();

static_assert(StringHash(CarRenderConn::kLightTextureNames[0]) == CarRenderConn::kLightTextures[0] &&
                  StringHash(CarRenderConn::kLightTextureNames[1]) == CarRenderConn::kLightTextures[1] &&
                  StringHash(CarRenderConn::kLightTextureNames[2]) == CarRenderConn::kLightTextures[2] &&
                  StringHash(CarRenderConn::kLightTextureNames[3]) == CarRenderConn::kLightTextures[3],
              "each light texture's name gives its key");
