#pragma once
// A drawn car's render information, built from its configuration once the
// car loader has its packs in: one model per part slot and level of detail,
// the markers its bolt-on parts are placed on, the texture-name table and
// the replacement tables that put the car's own skins, lights and windows in
// place of the generic names in its part models, the damage-skinning set-up
// and the per-frame state of its drawing. Its owner (a vehicle render
// connection or a front-end car) keeps the configuration alive while it
// lives. Game thread only.
#include "attrib/Instance.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/resources/Textures.h"
#include "world/collision/WCollisionMgr.h"

#include <cstdint>

class RideInfo;
struct CarLightNode;
class IAttachmentSystem;
class WCollider;
struct CarTypeInfo;
struct eSolid;
namespace render {
struct eLightContext;
struct eMarker;
struct eModel;
struct eView;
struct ModelColourBlock;
} // namespace render

// Wheel record `index` (x, y, z, radius) of a car's render attributes:
// false, and out untouched, when it is missing or the records are too short
// to hold all four words.
bool ReadWholeWheelRecord(const Attrib::Instance& render, uint32_t index, Vector4& out);

// A light projector of a car (the headlight beams and the spot behind).
struct CarLightProjector {
    uint32_t source;
    float angle;
    float direction[4];
    float origin[4];
    uint32_t slotWord;
    float angle16;
    float range;
    uint16_t cleared;
    uint16_t pad;
    uint32_t reserved[12];
};
static_assert(sizeof(CarLightProjector) == 26 * 4);

// A character drawn in one of the car's seats (a cinematic's driver or
// passenger): placed at its seat every drawn frame and drawn into the view.
class CarDriverCharacter {
public:
    virtual ~CarDriverCharacter() = default;
    virtual void SetWorldMatrix(const Matrix4& matrix) = 0;
    virtual void Draw(const render::eView& view) = 0;
};

// A position effects are placed at, in car space, with the marker it came
// from (null for the built-in ones).
struct CarEmitterPosition {
    CarEmitterPosition* next;
    float x, y, z;
    const render::eMarker* marker;
};
static_assert(sizeof(CarEmitterPosition) == 20);

struct CarEmitterPositionList {
    CarEmitterPosition* first = nullptr;
    CarEmitterPosition* last = nullptr;
};

// What deforms a damaged car's meshes; made by the damage code, destroyed
// with the car.
class CarDamageDeformer {
public:
    virtual ~CarDamageDeformer() = default;
    // The car has new models or a new collider.
    virtual void OnCarAttached() {}
    // Computes this frame's deformation for the world matrix (the players'
    // views), or only applies the current one.
    virtual void Update(const Matrix4& world, bool compute) = 0;
};

// One damage zone: its centre and its table of direction vectors.
struct CarDamageZone {
    static constexpr int kDirections = 4;
    Vector3 centre;
    Vector3 directions[kDirections];
    // Sets the centre and renormalises every direction whose length differs
    // from 1 by more than 0.01 (a zero direction stays zero).
    void SetCentre(const Vector3& c);
};
struct CarDamageZones {
    static constexpr int kCount = 11;
    CarDamageZone zones[kCount];
    float orientation = 0.0f; // the larger steering angle, radians
};

// A skinned mesh of one level of detail (the damage-skinned draw): built
// from the car's part models with their palette indices.
struct CarSkinnedMesh {
    render::eModel* model = nullptr;
    int32_t lod = -1;
};

// A list of records a light flare is linked on.
struct CarLightFlareRecord {
    CarLightFlareRecord* next = nullptr;
    CarLightFlareRecord* prev = nullptr;
    uint32_t key = 0;
};

// The texture-name table: indices of its fixed entries.
namespace CarTextureName {
constexpr int kWords = 273;
constexpr int kPermanentFirst = 0;
constexpr int kMaxPermanent = 113;
constexpr int kCompositingFirst = 113;
constexpr int kMaxCompositing = 113;
constexpr int kPermanentCount = 226;
constexpr int kCompositingCount = 227;
constexpr int kSkin1 = 228;
constexpr int kFrontWheel = 229;
constexpr int kRearWheel = 230;
constexpr int kBadging = 231;
constexpr int kSpoilerSkin = 232;
constexpr int kRoofSkin = 233;
constexpr int kHeadlightOn = 234;        // and 235
constexpr int kBrakelightOff = 236;      // to 238
constexpr int kHeadlightGlassOn = 239;   // and 240
constexpr int kBrakelightGlassOff = 241; // to 243
constexpr int kWheel = 245;              // and 246
constexpr int kRim = 247;
constexpr int kRimBlur = 248;
constexpr int kLicensePlate = 249;
constexpr int kBodySkin = 251;
constexpr int kFrontWheelSkin = 252;
constexpr int kRearWheelSkin = 253;
constexpr int kSpoilerBodySkin = 254;
constexpr int kRoofBodySkin = 255;
constexpr int kHeadlightSet = 257;  // six suffixes
constexpr int kBrakelightSet = 263; // six suffixes
constexpr int kShadow = 272;
} // namespace CarTextureName

// Fills a 273-word texture-name table for a configuration: the permanent
// list (at most 113 names, in its fixed order), the compositing list and
// the fixed entries. `frontEnd` picks the front end's shadow.
void BuildCarTextureNameTable(uint32_t table[CarTextureName::kWords], const RideInfo& ride, bool frontEnd);

class CarRenderInfo {
public:
    static constexpr int kNumPartSlots = 113;
    static constexpr int kNumLods = 5;
    static constexpr int kNumModelWords = kNumPartSlots * kNumLods;
    static constexpr int kNumEmitterLists = 28;
    static constexpr int kNumMorphZones = 41;
    static constexpr int kMorphModelsPerZone = 12;
    static constexpr int kNumMorphModels = kNumMorphZones * kMorphModelsPerZone;
    static constexpr float kDefaultRadius = 3.0f;
    // The per-car render attribute class and its attributes read here.
    static constexpr uint32_t kRenderClass = 0xA5B543B7;
    static constexpr uint32_t kWheelRecordsKey = 0x5E39D209;
    static constexpr uint32_t kMaleDriverTexture = 0xA244D489;

    // Markers of the part models that parts and effects are placed on.
    enum MarkerId {
        MARKER_SPOILER,
        MARKER_SPOILER2,
        MARKER_ROOFSCOOP, // 0x90C81258 of the BASE model
        MARKER_DRIVER,
        MARKER_HAND,
        MARKER_EXHAUST0,
        MARKER_EXHAUST1,
        MARKER_EXHAUST2,
        MARKER_PLATE_FRONT,
        MARKER_PLATE_REAR,
        MARKER_SEAT_LEFT,
        MARKER_SEAT_RIGHT,
        kNumMarkers
    };

    // The replacement tables and their sizes.
    enum TableId {
        TABLE_GENERAL,
        TABLE_PAINT_A,
        TABLE_PAINT_B,
        TABLE_WINDOW,
        TABLE_SKINNED,
        TABLE_LIGHT,
        TABLE_EXTRA1,
        TABLE_EXTRA2,
        kNumTables
    };
    static constexpr int kTableSizes[kNumTables] = {9, 2, 2, 14, 25, 11, 1, 1};

    // Builds everything from the configuration (which may be null for a bare
    // record, as tests make): attributes, level-of-detail range, materials,
    // texture tables, part models, markers, damage zones and skinning.
    explicit CarRenderInfo(RideInfo* ride);
    ~CarRenderInfo();
    CarRenderInfo(const CarRenderInfo&) = delete;
    CarRenderInfo& operator=(const CarRenderInfo&) = delete;

    RideInfo* GetRide() const { return mRide; }
    const Vector3& GetPosition() const { return *reinterpret_cast<const Vector3*>(mRenderMatrix.m[3]); }

    // ---- building (construction, refresh)
    // Stores the configuration, rebuilds the texture-name table and writes
    // the skin and wheel replacements.
    void SetRideInfo(RideInfo* ride);
    // Rebuilds the texture-name table, writes every key and replacement of
    // the tables, then SetRideInfo, then the regional badging rule.
    void SetupTextureReplacements();
    // Releases the models, binds the configuration's, measures the wheels
    // and the box and finds the markers.
    void InitPartModels();
    // Binds one model per slot and level of detail of the range.
    void BuildPartModels();
    // Texture tables and models again, markers found again (after packs
    // came or went).
    void RefreshResources();
    // The table of a kind.
    render::eReplacementTextureTable& Table(int id) { return mTables[id]; }
    const uint32_t* TextureNames() const { return mTextureNames; }

    // ---- the part model table: entry = slot x 5 + LOD; a pointer to the
    // model with bit 0 the hidden tag and bit 1 reserved; 3 or less holds
    // none.
    uint32_t& Entry(int slot, int lod) { return mModels[slot * kNumLods + lod]; }
    uint32_t Entry(int slot, int lod) const { return mModels[slot * kNumLods + lod]; }
    static render::eModel* EntryModel(uint32_t entry) {
        return entry <= 3 ? nullptr : reinterpret_cast<render::eModel*>(entry & ~3u);
    }
    // Puts a model (null: none) into the table, shown.
    void SetPartModel(int slot, int lod, render::eModel* model) {
        Entry(slot, lod) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(model));
    }
    // The model of a part index (slot) at the car's current LOD, or null.
    render::eModel* GetPartModel(int slot) const;

    // Sets bit 0 of the slot's entries at every LOD of the car's range to
    // `hidden` and clears bit 1; the model name hash at the minimum LOD (0
    // when empty or for a slot outside 0..112).
    uint32_t SetPartHidden(int slot, bool hidden);
    // The slot's model name hash at the minimum LOD; a cloned solid gives the
    // hash of the solid it was cloned from.
    uint32_t GetPartModelHash(int slot) const;
    void SetSlotRangeVisible(bool visible, int first, int last);
    // Returns every position of the list to the pool.
    void ClearEmitterPositions(int list);

    // ---- drawing a car (per view)
    // The level of detail for the view, or -1 when the car is not drawn in
    // it; the detail pass's LOD in secondary.
    int ChooseLod(const render::eView& view, const Vector3& position, const Matrix4& matrix, bool reflection,
                  int* lod, int* secondary);
    // Chooses the LOD and prepares the frame's matrices, damage state and
    // palette; true when a LOD was chosen. Before Render in every frame.
    bool PrepareForView(const render::eView& view, const Vector3& position, const Matrix4* otherMatrix,
                        const Matrix4& orientation, bool reflection);
    // Draws the car into the view; whether anything was drawn.
    bool Render(const render::eView& view, const Vector3& position, const Matrix4* otherMatrix,
                const Matrix4& orientation, uint32_t renderFlags, uint32_t flags, bool reflection);
    // Per-view damage deformation at the LOD.
    void UpdateDamageSkins(const render::eView& view, int lod);

    // ---- the part pass at a LOD: parts and marker-placed parts in order;
    // nothing while a blinking car is hidden.
    void RenderPartPass(const render::eView& view, int lod, uint32_t baseFlags,
                        const render::ModelColourBlock* lighting);
    // Part drawing. `attachments` is the car's attachment system (may be
    // null), `carMatrix` the car's world drawing matrix.
    void RenderParts(IAttachmentSystem* attachments, const Matrix4& carMatrix, const render::eView& view,
                     uint32_t baseFlags, const render::ModelColourBlock* lighting, int lod, bool mirror,
                     bool simplePass, uint32_t extraFlags, uint32_t glassFlags, uint32_t lowDetailFlags,
                     bool paintFlag);
    // Draws one table entry; an empty entry draws the debug cube.
    void RenderPartModel(const render::eView& view, uint32_t entry, const Matrix4& matrix,
                         const render::ModelColourBlock* lighting, uint32_t flags, const void* lightMaterial);
    // The world matrix of a slot's part, honouring its mount and the
    // attachment system: the base matrix itself or a frame block.
    const Matrix4* GetPartMatrix(IAttachmentSystem* attachments, const Matrix4& carMatrix,
                                 const Matrix4& base, int slot);
    void RenderSpoiler(IAttachmentSystem* attachments, const Matrix4& carMatrix, const render::eView& view,
                       uint32_t flags, const render::ModelColourBlock* lighting, int lod);
    void RenderRoofScoop(const render::eView& view, uint32_t flags, const render::ModelColourBlock* lighting,
                         int lod);
    void RenderLicensePlates(const render::eView& view, uint32_t flags,
                             const render::ModelColourBlock* lighting, int lod);
    void RenderExhaustTips(const render::eView& view, uint32_t baseFlags, uint32_t extraFlags,
                           const render::ModelColourBlock* lighting, int lod);
    void RenderAttachedExhaustTips(IAttachmentSystem* attachments, const render::eView& view, uint32_t flags,
                                   const render::ModelColourBlock* lighting, int lod);
    void RenderSeats(const render::eView& view, uint32_t flags, const render::ModelColourBlock* lighting,
                     int lod);
    void RenderWindTunnel(const render::eView& view, uint32_t flags,
                          const render::ModelColourBlock* lighting);
    // Per-frame blink step (dt in seconds); a blinking car with a positive
    // timer is hidden.
    void UpdateBlink(float dt);
    bool IsBlinkHidden() const { return mBlinking != 0 && mBlinkTimer > 0.0f; }
    // Hands the marker placements to the attachment system (or, without an
    // enabled one in the front end, counts the exhaust tips).
    void PublishMarkers(IAttachmentSystem* attachments);
    // The 28 emitter-position lists from the geometry record (four points,
    // then the records at words 4, 8 and 12; null skips the built-in rows).
    void BuildEmitterPositions(const float* geometry);
    int CollectMarkerPositions(int list, const uint32_t* hashes, int count);
    // Switches SPOILER to the second mount for good when the spoiler part asks
    // for it ("USEMARKER2") and that mount exists.
    void ApplySpoilerMountSwitch();
    // Word 5 of the exhaust part's attribute layout (0 without one).
    uint32_t ExhaustLayoutWord5() const;

    // Once per car after its models are bound: in every solid of the table
    // not yet prepared, the meshes whose textures carry the hidden-part key
    // are hidden, and the solid is marked prepared.
    void PrepareSolids();
    static constexpr uint32_t kHiddenPartKey = 0x90E719EB;
    static constexpr uint16_t kSolidPrepared = 0x4000;
    // Takes one of the car's texture replacement tables off the global list.
    static void RemoveReplacementTable(render::eReplacementTextureTable& table);
    // The slots at the LOD whose attachment record reports a damage stage
    // above the one their solid is drawn at (the first of its clone words):
    // their entries, solids and records, at most `limit`; 0 without an
    // attachment system.
    int CollectDamagedParts(IAttachmentSystem* attachments, int lod, uint32_t* entries, eSolid** solids,
                            const void** records, int limit) const;

    // ---- wheels, brakes, part culling
    // The parts whose drawing consults a visibility record, in record order.
    enum CullablePartId {
        CULLABLE_TIRE_FL,
        CULLABLE_TIRE_FR,
        CULLABLE_TIRE_RR,
        CULLABLE_TIRE_RL,
        CULLABLE_BRAKE_FL,
        CULLABLE_BRAKE_FR,
        CULLABLE_BRAKE_RR,
        CULLABLE_BRAKE_RL,
        CULLABLE_SIDE_FRONT,
        CULLABLE_SIDE_REAR,
        CULLABLE_UNDERNEATH,
        kNumCullableParts
    };
    static const char* const kCullablePartNames[kNumCullableParts];
    struct CullablePart {
        float centre[3];
        uint8_t visible;
        uint32_t framesVisible;
        uint32_t framesHidden;
    };
    // The marker of a wheel model its brake caliper sits at (its y).
    static constexpr uint32_t kWheelBrakeMarker = 0xE96561AC;
    void SetCullableCentre(int index, const Vector3& centre);
    // With the tests off (the only way the car is drawn) every record is
    // visible and counts one more visible frame.
    void UpdateCullableParts(const Vector3& eyeInCar, float steering, bool testsOff);
    // Lateral offsets and the radius and width scales of the four wheels
    // from the render attributes and the wheel models' base dimensions.
    void InitWheelDimensions();
    // The camber angle (16-bit) and drop of an axle (0 front, 1 rear) at a
    // LOD: none at LOD 2 and coarser.
    void AxleCamber(int axle, int lod, int16_t* angle, float* drop) const;
    // Draws the four wheels and then the brakes from the handed-in wheel,
    // caliper and rotor matrices (car space, four each) at the LOD; nothing
    // in a reflection pass.
    void RenderWheels(const render::eView& view, const Vector3& eye, uint32_t baseFlags, uint32_t renderFlags,
                      bool reflection, int lod, int wheelLod, const Matrix4* wheels, const Matrix4* brakes,
                      const Matrix4* rotors, uint32_t lowDetailFlags, uint32_t extraFlags);
    // One wheel: world = scale [x side] [x tilt] x wheel (cambered) x position
    // x car world, its lighting, and its entry (or the alternate rear model
    // when only its inner face is seen).
    void RenderWheel(const render::eView& view, int wheel, const Matrix4& wheelMatrix, int16_t camber,
                     const Matrix4& scale, const Matrix4* side, const Matrix4* tilt, const Matrix4& position,
                     const Matrix4& carWorld, render::eLightContext* lighting, Matrix4* world, uint32_t entry,
                     const Vector3& eye, bool alternate, uint32_t flags);
    // Overrides of the rim offset (thousandths) for every car; 0 uses the
    // car's own.
    static void SetRimOffsetOverride(int axle, int value);

    CullablePart mCullable[kNumCullableParts]{};
    float mWheelOffset[4] = {};
    float mWheelRadiusScale[4] = {};
    float mWheelWidthScale[4] = {};
    // The y of the brake marker in the front and rear wheel model (0: none).
    float mWheelMarkerY[2] = {};
    // The wheel world matrices of the last drawn frame.
    Matrix4 mWheelWorld[4];
    // Per-wheel tilt flags and damaged-rim flags written by the render
    // connection.
    uint8_t mWheelTilt[4] = {};
    uint8_t mDamagedRim[4] = {};
    // The wheel, caliper and rotor matrices of the four wheels (car space),
    // set by the render connection every frame.
    Matrix4 mWheelMatrices[12];

    // ---- lights
    // The lamp and glass textures by the light state: entries 1 to 10 of
    // the light table.
    void UpdateLightTextures();
    // The window glass by the window damage state: entries 1 to 13 of the
    // window table.
    void UpdateWindowTextures();
    // The light list from the markers of the models at the minimum LOD,
    // slots 112 down to 0 (only with a body model name).
    void BuildLightList();
    void ClearLightList();
    // Flares at the light markers and, in the road-reflection pass, the
    // headlight pool.
    void RenderLightFlares(const render::eView& view, const Vector3& position, const Matrix4& matrix,
                           uint32_t flags, bool roadReflection, uint32_t modeBits, bool poolFlag);
    void RenderHeadlightPool(const render::eView& view, const Matrix4& matrix);
    // The "Car Lights" context and its two light records.
    void InitLights();
    // The light state words: on, broken, cracked, window shattered, window
    // cracked (the connection's five masks).
    uint32_t LightsOn() const { return mLightMasks[0]; }
    uint32_t LightsBroken() const { return mLightMasks[1]; }
    uint32_t LightsCracked() const { return mLightMasks[2]; }
    uint32_t WindowsShattered() const { return mLightMasks[3]; }
    uint32_t WindowsCracked() const { return mLightMasks[4]; }

    struct CarLightRecord {
        CarLightRecord* next;
        CarLightRecord* prev;
        uint8_t type, b2, b0, b1;
        uint32_t word;
        uint32_t colour;
        float position[3];
        float range;
        float zero[2];
        float one[2];
        float table;
        float cone;
        float ten;
        char name[33];
        uint8_t end;
        uint8_t pad[2];
    };
    struct CarLightContext {
        char name[32];
        uint8_t zero;
        uint8_t pad[3];
        uint32_t count;
        CarLightRecord* head;
    };
    CarLightNode* mLightList = nullptr;
    CarLightNode* mLightListTail = nullptr;
    float mLightTimeOffset = 0.0f;
    CarLightContext mLightContext{};
    CarLightRecord mLightRecords[2]{};

    // ---- ground and damage
    WCollisionTri mGroundCache{0.025f};
    uint16_t mFlags16 = 3;
    float mValue0 = 0.0f;
    float mRandom = 0.0f;
    float mFloats[9] = {};
    Vector3 mBoxMin{};
    Vector3 mBoxMax{};
    Vector3 mBoxCentre{};
    // The first three words of the BASE model's solid extra record.
    uint32_t mBaseExtra[3] = {};
    const CarTypeInfo* mCarType = nullptr;
    TextureInfo* mShadowTexture = nullptr;
    TextureInfo* mShadowTexture2 = nullptr;
    uint32_t mFrameStamps[2] = {};
    uint32_t mScratch[3] = {};
    // Markers.
    const render::eMarker* mMarkers[kNumMarkers]{};
    // While clear, every view runs the car's light update.
    uint8_t mLightsPrepared = 0;
    CarDamageDeformer* mDeformer = nullptr;
    WCollider* mCollider = nullptr;
    int16_t mSelectedPart = -1;
    int16_t mSelectedFlag = 0;
    // Wheel dimensions: tyre widths and radii, front and rear.
    float mTyreWidth[2] = {0.225f, 0.225f};
    float mWheelRadius[2] = {0.32f, 0.32f};
    float mBrakeOffset[2] = {};
    float mScales[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The wheel records of the render attributes: {x, y, z} and radius.
    Vector4 mWheelRecords[4]{};
    CarEmitterPositionList mEmitterLists[kNumEmitterLists];
    uint8_t mEmittersBuilt = 0;

    // ---- texture replacement tables (on the global list while the car
    // exists)
    render::eReplacementTextureTable::Entry mTableEntries[65]{};
    render::eReplacementTextureTable mTables[kNumTables];
    render::eReplacementTextureTable& mLightReplacements = mTables[TABLE_LIGHT];
    render::eReplacementTextureTable& mWindowReplacements = mTables[TABLE_WINDOW];

    // ---- models
    uint32_t mModels[kNumModelWords]{};
    // The seated driver and passenger (a cinematic's); a seated driver hides
    // the DRIVER model.
    CarDriverCharacter* mDrivers[2]{};
    float mGroundHeight = 0.0f;
    // How far the drop shadow sits below the car in the front end.
    float mShadowLift = 0.0f;
    int32_t mFrontEndValue = 0;
    int16_t mSteeringAngles[2] = {};
    int32_t mLiveryIndex = 0;
    render::eModel* mMorphModels = nullptr; // kNumMorphModels, owned
    uint8_t mMorphModelsValid = 0;
    // Frame-memory records of the last preparation.
    float* mDistance = nullptr;
    Matrix4* mWorldMatrix = nullptr;
    Matrix4* mViewMatrix = nullptr;
    Matrix4* mLocalMatrix = nullptr;
    uint32_t mTextureNames[CarTextureName::kWords]{};
    int mMinLod = 0;
    int mMaxLod = 4;
    int mLodWord14 = 0;
    float mRadius = kDefaultRadius;
    CarDamageZones mDamageZones;
    Attrib::Instance mRenderAttributes;
    uint8_t mFlagBytes[8] = {};
    int mSecondaryLod = 0;
    int mChosenLod = -1;
    uint32_t mLastFrame = 0xFFFFFFFFu;
    bool mSkinned = false;
    CarSkinnedMesh mSkinnedMeshes[kNumLods];
    Matrix4* mMatrixPalette = nullptr;
    int16_t mPaletteIndex[kNumPartSlots] = {};
    float mPaletteWeights[kNumPartSlots] = {};
    int16_t mMaxPaletteIndex = 0;
    // The model offset of the drawn car: the centre of its box.
    Vector3 mModelOffset{};
    uint32_t mRebuildCounter = 0;
    // Light state copied from the service packet: five masks, the drawable
    // flag, the effects-off byte, the frame time and the effect timer.
    uint32_t mLightMasks[5] = {};
    uint8_t mDrawableFlag = 0;
    uint8_t mEffectsOff = 0;
    float mFrameTime = 0.0f;
    float mEffectTimer = 0.0f;
    uint32_t mWheelState[4] = {};

    // ---- motion (render connection)
    Matrix4 mRenderMatrix;
    Matrix4 mPrevRenderMatrix;
    Vector3 mAngularRate{};
    Vector3 mVelocity{};
    Vector3 mPrevPosition{};
    uint32_t mHeadlightSource = 0;
    CarLightProjector mProjectors[2]{};

    // ---- part drawing
    Matrix4 mCarMatrix;
    uint8_t mFrontEndMode = 0;
    uint8_t mBlinking = 0;
    float mBlinkTimer = 0.0f;
    int mExhaustTipCount = 0;
    Matrix4 mSpoilerMatrix;
    Matrix4 mRoofScoopMatrix;
    Matrix4 mExhaustTipMatrices[3];
    uint32_t mWindowCracked = 0;
    // Driver seat heights (inches) at ride height 0 and 1.
    float mDriverHeight[2] = {0.0f, 0.0f};
    uint32_t mBodyModelHash = 0;
    // The ride's height value (0..1) the driver's seat follows.
    float mRideHeight = 0.0f;
    // LOD limits of the part groups drawn by their own operations: a group
    // is drawn at a LOD up to its limit.
    enum { LIMIT_PLATES, LIMIT_EXHAUST, LIMIT_SPOILER, LIMIT_ROOF, LIMIT_SEATS, kNumLimits };
    int mGroupLodLimits[kNumLimits] = {4, 4, 4, 4, 4};
    uint8_t mPlatesAllowed = 1; // the low-detail option allows plates
    CarLightFlareRecord mFlares[2];

private:
    // The light materials a slot's part is drawn with (the paint rows'
    // materials by texture key) and the model flags they add.
    struct SlotMaterials {
        static constexpr int kMax = 8;
        uint8_t count = 0;
        uint32_t keys[kMax] = {};
        const void* materials[kMax] = {};
        uint32_t flags = 0;
    };
    SlotMaterials mSlotMaterials[kNumPartSlots];
    // Points the slot's materials at the model's solid (before it is drawn).
    void ApplySlotMaterials(int slot, render::eModel& model) const;

    // Construction steps that read the configuration.
    void ReadRenderAttributes();
    void ChooseLodRange();
    void SetUpMaterials();
    void FindMarkers();
    void SetUpDamageZones();
    void ReadBrakeMarkers();
    void BuildSkinnedMeshes();
    void WriteWindowReplacements();
    void ApplyBadging();
    void ReleaseModels();
    // The projected size of the car in a view (the main player view for
    // the shadow and sun views).
    float ProjectedSize(const render::eView& view, const Vector3& position, bool chooseLod) const;

    RideInfo* mRide;
};

// Calls RefreshResources on the drawn car of every vehicle render
// connection whose car type matches (0: all) and every front-end car whose
// configuration does.
void RefreshCarRenderInfos(uint32_t carType);

// Gives each listed solid that is not a clone yet a clone with vertex
// buffers of its own (the damage skin deforms it, so one car's dents stay off
// every other car drawing the solid), stores the clone in the list and binds
// the model to it; the clone deforms with the solid's damage skin bindings.
// When no clone can be made the entry becomes null, so the shared solid is
// not dented. A solid listed without a model is left alone.
void CloneSolidsForDeformation(eSolid** solids, render::eModel** models, int count);
// Binds a model whose solid is such a copy back to the solid it was made
// from, and frees the copy once no model draws it.
void ReleaseDeformationClone(render::eModel* model);

// One mesh's material override, seven words: the texture its first texture
// slot shows (by name; the texture itself, or null to look the name up with
// the default texture as fallback), its light material, the flags saying
// which of these apply, and the mesh's 16-bit word (skin and smoothing bits).
struct CarMeshMaterial {
    uint32_t textureName;
    TextureInfo* texture;
    const void* material;
    uint32_t flags;
    uint16_t value;
    uint16_t pad;
    uint32_t reserved[2];

    static constexpr uint32_t kTexture = 1;
    static constexpr uint32_t kMaterial = 2;
    static constexpr uint32_t kValue = 4;
};
static_assert(sizeof(CarMeshMaterial) == 28);

// Binds the model to a clone of its solid that draws the solid's geometry
// with its meshes' materials taken from the table (record i for mesh i; meshes
// past `count` keep theirs) and the first two words of the source record, when
// given, as its clone words. Null, with the model left as it was, without a
// solid or when the clone's tables cannot take the new entries.
eSolid* CloneSolidWithMaterials(render::eModel* model, const CarMeshMaterial* table, int count,
                                const void* source);
