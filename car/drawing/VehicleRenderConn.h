#pragma once
// The render connections of vehicles: every car and helicopter drawn is a
// VehicleRenderConn in one live list of at most 12. A connection owns the
// vehicle's configuration for drawing, asks the car loader for its assets
// and owns the drawable car once they are in; once per frame it services
// the vehicle for the frame's state and draws the car in every view.
//
//   new (0) -> Load -> assets requested (1) -> OnLoaded -> attached (2)
//       -> first answered Update -> serviced (3); Close -> 0.
//
// Only state 3 draws; a vehicle that stops answering hides its car until an
// answered service shows it again. Game thread only.
#include "attrib/Instance.h"
#include "car/drawing/CarMotion.h"
#include "car/drawing/RenderConnPackets.h"
#include "core/Listable.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/sim/Connection.h"
#include "world/WorldConnReference.h"

#include <cstdint>

class CarRenderInfo;
class CarDriverCharacter;
class CarEffectGroup;
class FEBlueprint;
class RideInfo;
class WCollider;
class IAttachmentSystem;
struct TextureInfo;
namespace render {
struct eModel;
struct eView;
} // namespace render

class VehicleRenderConn : public Sim::Connection, public UTL::Listable<VehicleRenderConn, 12> {
public:
    enum State : int32_t { kStateNew = 0, kStateRequested = 1, kStateAttached = 2, kStateReady = 3 };
    static constexpr float kFarDistance = 999999.0f;
    // The render attribute class of a car type.
    static constexpr uint32_t kRenderClass = 0xA5B543B7;
    static constexpr uint32_t kNumberedSkinsKey = 0xD9102C65;
    static constexpr int kNumberedSkins = 30;

    // A connection for the render car type (bound to its render attributes).
    VehicleRenderConn(const Sim::ConnectionData& data, uint32_t renderCarType);
    ~VehicleRenderConn() override;

    bool IsReady() const { return mState > kStateRequested; }
    bool IsServiced() const { return mState > kStateRequested; }
    virtual void PrepareForView(const render::eView& view, bool reflection) = 0;
    virtual void Draw(const render::eView& view, bool reflection, uint32_t flags) = 0;
    virtual void Update(float dt) = 0;
    // The drawable car the loader's completion built for this connection.
    virtual void OnLoaded(CarRenderInfo* car);
    // The matrix the car is drawn at.
    virtual void GetRenderMatrix(Matrix4& out) const;
    virtual void OnCarEvent(int type);
    virtual void DrawName(const render::eView& view);

    // Creates the ride and asks for the assets; false when a drawable car
    // exists already or there is no car type.
    bool Load(uint32_t worldId, int32_t driverClass, bool commitNow, const FEBlueprint* blueprint,
              bool reducedLod, IAttachmentSystem* attachments);
    // LoadCar for the ride (its handle kept in the ride), the commit event
    // when asked, state 1, and the loader's service started.
    void RequestAssets(bool commitNow);
    // Gives back the drawable car, the loader's car, the ride, the numbered
    // skin and the world reference; state 0.
    void Close();

    // The first live connection of the world id, or null.
    static VehicleRenderConn* FindByWorldID(uint32_t worldId);
    // The render matrix of the vehicle the view's camera follows: the first
    // connection of that vehicle past its loading and shown. False when none.
    static bool FollowedRenderMatrix(int view, Matrix4& out);
    // Hands a car event to the connection when it was serviced (state above 1).
    static void SendCarEvent(VehicleRenderConn* connection, int type);
    // Every live connection's Update, in list order.
    static void UpdateAll(float dt);
    // Racer names: only for view 1 while the names are switched on in the
    // front end, no cinematic plays and the game runs.
    static void DrawNames(const render::eView& view);
    // The two light projectors of every drawn car.
    static void SetUpLightProjectors();
    // Every connection's release: deletes it (nothing for null).
    static void Release(VehicleRenderConn* connection) { delete connection; }
    // The numbered skins in use (bit n - 1 for number n).
    static uint32_t NumberedSkinsInUse();

    // Part hiding and the driver, forwarded to the drawable car (nothing or 0
    // without one).
    uint32_t HidePart(int slot);
    uint32_t ShowPart(int slot);
    uint32_t GetPartModelHash(int slot) const;
    void SetDriverCharacters(CarDriverCharacter* first, CarDriverCharacter* second);
    CarDriverCharacter* GetDriverCharacter() const;
    // The ride's driver class, 8 without a ride.
    uint32_t GetRideKind() const;

    uint32_t GetWorldID() const { return mBody.GetWorldID(); }

    Attrib::Instance mRenderAttributes;
    int32_t mState = kStateNew;
    uint32_t mRenderCarType;
    WorldConn::Reference mBody;
    RideInfo* mRide = nullptr;
    CarRenderInfo* mRenderInfo = nullptr;
    Vector4 mModelOffset{0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t mHidden = 0;
    WCollider* mCollider = nullptr;
    int mNumberedSkin = 0;
    IAttachmentSystem* mAttachments = nullptr;
    // The drawn-frame bookkeeping of the views.
    uint32_t mLastSeenFrame = 0;
    uint32_t mLastDrawnFrame = 0;
    float mViewDistance = kFarDistance;
    uint32_t mDistanceFrame = 0xFFFFFFFFu;

protected:
    // The body matrix with its translation reduced by the model offset
    // turned by that matrix; the identity without a body.
    void BodyModelMatrix(Matrix4& out) const;
    // The common gate of Draw and PrepareForView: false when the car is not
    // drawn in the view; on the first call of a frame the nearest distance
    // starts again.
    bool PassesDrawGate(const render::eView& view, bool allViewRules);
};

class HeliRenderConn : public VehicleRenderConn {
public:
    // Loads with driver class 5, committing at once when the record's byte
    // at 12 is 0.
    HeliRenderConn(const Sim::ConnectionData& data, uint32_t renderCarType, uint32_t worldId, bool commitNow);

    void PrepareForView(const render::eView&, bool) override {}
    void Draw(const render::eView& view, bool reflection, uint32_t flags) override;
    void Update(float dt) override;

    Matrix4 mRenderMatrix = Matrix4Identity();
    Matrix4 mMatrices[2] = {Matrix4Identity(), Matrix4Identity()};
    float mDrawValue = 1.0f;
};

// A car's attached effect group, the emitter-group key it was made from and
// its place on the car.
struct CarEffectNode {
    CarEffectNode* next = nullptr;
    Matrix4 matrix = Matrix4Identity();
    CarEffectGroup* group = nullptr;
    uint32_t key = 0;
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
    static constexpr uint32_t kWheelRecordsKey = 0x5E39D209;
    static constexpr uint32_t kSpokeCountKey = 0x1B0EA1A9;
    // Vehicle attributes whose values are emitter-group keys: the exhaust's
    // burst and flame, and the engine smoke by damage level.
    static constexpr uint32_t kExhaustBurstKey = 0xB699B7BE;
    static constexpr uint32_t kExhaustFlameKey = 0x60CEC115;
    static constexpr uint32_t kSmokeLevel2Key = 0x30B2997B;
    static constexpr uint32_t kSmokeEngineDamageKey = 0xD9CCA9A3;
    static constexpr uint32_t kSmokeLevel3Key = 0xF7B59FC7;
    // The flags of an attached node's group and of a one-shot burst.
    static constexpr uint32_t kNodeGroupFlags = 0x10800000;
    static constexpr uint32_t kOneShotGroupFlags = 0x10C00000;
    static constexpr float kDefaultSpokeAngle = 1.2566371f; // 2 pi / 5
    static constexpr float kEffectTimerWrap = 10.0f;
    // Flags word bits.
    enum : uint32_t {
        kFlagLost = 1,
        kFlagEmitOnce = 2,
        kFlagMultiPass = 4,
        kFlagSpecialZone = 8,
        kFlagEffectsRun = 16,
    };

    // Built from the open packet for the render car type.
    CarRenderConn(const Sim::ConnectionData& data, const RenderConn::Pkt_Car_Open& open,
                  uint32_t renderCarType);
    ~CarRenderConn() override;

    // Services the vehicle and applies the answer; an unanswered service
    // hides the car.
    void Update(float dt) override;
    void PrepareForView(const render::eView& view, bool reflection) override;
    void Draw(const render::eView& view, bool reflection, uint32_t flags) override;
    void OnLoaded(CarRenderInfo* car) override;
    void GetRenderMatrix(Matrix4& out) const override;
    void OnCarEvent(int type) override;
    void DrawName(const render::eView& view) override;

    // The packet's frame state taken into the drawable car and the effects.
    void ApplyService(const RenderConn::Pkt_Car_Service& packet, float dt);
    // The lost step: once lost, the effect timer cleared, the wheels reset,
    // the car hidden and every effect group disabled; clearing only clears
    // the flag.
    void SetLost(bool lost);
    // The cinematic camera or the separate camera list follows the car.
    bool IsForcedVisible() const;
    // The matrix the car is drawn at in a view: the body record's, at the
    // model offset for a mover of kind 1, mirrored about the ground in a
    // reflection.
    Matrix4 ViewMatrix(const render::eView& view, bool reflection) const;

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
    // The rim table's angle counter (process-wide, back to 225 degrees after
    // eight points).
    static uint16_t RimAngle();

    // Open values.
    uint32_t mCarTypeKey;
    int32_t mDrawKind;
    const FEBlueprint* mBlueprint;
    uint32_t mCollectionKey;
    uint8_t mDefer;
    uint8_t mReducedLod;

    // The wheels: render objects, records from the render attributes and
    // per-wheel parameters; the rim points.
    struct WheelRecord {
        float x, y, z, radius;
    } mWheels[4]{};
    struct WheelParameters {
        float radius;
        uint32_t cleared[2];
        int32_t minusOne;
        float halfTyreDiameter;
    } mWheelParameters[4]{};
    Vector3 mRim[8]{};
    uint32_t mWheelState[4] = {};
    Attrib::Instance mVehicleAttributes;
    Attrib::Instance mPhysicsAttributes;
    // The body record: the car's world matrix and the position distance
    // tests use.
    struct BodyRecord {
        Matrix4 matrix = Matrix4Identity();
        Vector3 position{0.0f, 0.0f, 0.0f};
    } mBodyRecord;
    float mSpokeAngle = kDefaultSpokeAngle;
    float mEffectTimer = 0.0f;
    float mAngles[2] = {};
    CarEffectNode* mEffects[2] = {};
    uint32_t mLightMasks[5] = {};
    uint32_t mFlags = 0;
    char* mString = nullptr;

    // Effects and shifting.
    float mShiftPhase = 0.0f;
    float mFlameTime = 0.0f;
    float mAxleValues[4] = {-1.0f, -1.0f, -1.0f, -1.0f};

    // Light texture and colour.
    TextureInfo* mLightTexture = nullptr;
    uint32_t mLightColour = 0;
    uint32_t mColourWord = 0;

    // The drawn body's and wheels' motion, with the attributes it reads (read
    // when the car is loaded), and the part-visibility words last applied.
    CarMotion::State mMotion;
    CarMotion::BodyAttributes mBodyMotion;
    CarMotion::VehicleAttributes mMotionAttributes;
    uint32_t mPartHidden[4] = {};
    // Whether the car is close enough for a motion step: followed by a
    // player's camera, in a cinematic, or drawn last frame within `reach`
    // times the effect distance scale.
    bool WithinMotionReach(float reach) const;
    void ReadMotionAttributes();

    // Marker over the car.
    TextureInfo* mMarkerTexture = nullptr;
    float mMarkerScale = 0.0f;
    uint8_t mMarkerColour[4] = {255, 255, 255, 255};

private:
    void FreeEffects();
    // The emitter-group key a vehicle attribute holds (0 for none).
    uint32_t EffectKey(uint32_t attribute) const;
    // Runs the node's group of the key at its place on the car: a changed key
    // destroys the old group and makes one of the new key (also when an
    // earlier one could not be made).
    void UpdateEffectNode(CarEffectNode& node, uint32_t key, float dt, const float* velocity);
    // The exhaust tips' flame or burst and the engine smoke by damage level.
    void UpdateAttachedEffects(const RenderConn::Pkt_Car_Service& packet, float dt);
};

// Draws every live vehicle connection into the view, in list order, then the
// post-draw step.
void DrawAllVehicles(const render::eView& view, bool reflection, uint32_t flags);
// Every connection's car drawn into the view for the sun's shadow map.
void DrawAllVehicleShadows(const render::eView& view);
// PrepareForView of every live vehicle connection.
void PrepareAllVehicles(const render::eView& view, bool reflection);
// The light flares (mode bits a; b set in the road-reflection pass) of
// every shown, serviced car with a drawable car, unless the view's mover
// follows it from inside.
void DrawAllVehicleExtras(const render::eView& view, int a, int b);
// The drawable car's model of a part of the vehicle with that world id, at
// its current LOD; null without one.
render::eModel* GetVehiclePartModel(uint32_t worldId, int part);
// Builds the drawable car of every connection in state 1 whose loaded car
// is complete and hands it over.
void CreatePendingCarRenderInfos();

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
