#pragma once
// A drawn car's render information: its part models by slot and detail level,
// the body markers its bolt-on parts are placed on, its matrices, light
// projectors, blink state and effect emitter positions. The render connection
// owns it and updates its motion values each frame; the part drawing submits
// its models into the views.
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/resources/Textures.h"

#include <cstdint>

class RideInfo;
class IAttachmentSystem;
struct eSolid;
namespace render {
struct eMarker;
struct eModel;
struct eView;
struct ModelColourBlock;
} // namespace render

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

// A driver character drawn in place of the driver model.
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

class CarRenderInfo {
public:
    static constexpr int kNumPartSlots = 113;
    static constexpr int kNumLods = 5;
    static constexpr int kNumEmitterLists = 28;

    // Markers of the body model that parts are placed on.
    enum MarkerId {
        MARKER_SPOILER,
        MARKER_SPOILER2,
        MARKER_ROOFSCOOP,
        MARKER_DRIVER,
        MARKER_EXHAUST0,
        MARKER_EXHAUST1,
        MARKER_EXHAUST2,
        MARKER_PLATE_FRONT,
        MARKER_PLATE_REAR,
        MARKER_SEAT_LEFT,
        MARKER_SEAT_RIGHT,
        kNumMarkers
    };

    explicit CarRenderInfo(RideInfo* ride);
    ~CarRenderInfo();
    CarRenderInfo(const CarRenderInfo&) = delete;
    CarRenderInfo& operator=(const CarRenderInfo&) = delete;

    RideInfo* GetRide() const { return mRide; }
    const Vector3& GetPosition() const { return *reinterpret_cast<const Vector3*>(mRenderMatrix.m[3]); }

    // The part model table: entry = slot x 5 + LOD; a pointer to the model
    // with bit 0 the hidden tag and bit 1 reserved; 3 or less holds none.
    uint32_t& Entry(int slot, int lod) { return mModels[slot * kNumLods + lod]; }
    uint32_t Entry(int slot, int lod) const { return mModels[slot * kNumLods + lod]; }
    static render::eModel* EntryModel(uint32_t entry) {
        return entry <= 3 ? nullptr : reinterpret_cast<render::eModel*>(entry & ~3u);
    }
    // Puts a model (null: none) into the table, shown.
    void SetPartModel(int slot, int lod, render::eModel* model) {
        Entry(slot, lod) = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(model));
    }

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
    // The car's draw for one view: LOD choice, parts and marker-placed parts
    // in order; nothing while a blinking car is hidden.
    void Render(const render::eView& view, int lod, uint32_t baseFlags,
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

    // Motion (render connection).
    Matrix4 mRenderMatrix;
    Matrix4 mPrevRenderMatrix;
    Vector3 mAngularRate{};
    Vector3 mVelocity{};
    Vector3 mPrevPosition{};
    uint32_t mHeadlightSource = 0;
    CarLightProjector mProjectors[2]{};

    // Part drawing.
    uint32_t mModels[kNumPartSlots * kNumLods]{};
    int mMinLod = 0;
    int mMaxLod = 4;
    const render::eMarker* mMarkers[kNumMarkers]{};
    Matrix4 mCarMatrix;
    uint8_t mFrontEndMode = 0;
    uint8_t mBlinking = 0;
    float mBlinkTimer = 0.0f;
    int mExhaustTipCount = 0;
    Matrix4 mSpoilerMatrix;
    Matrix4 mRoofScoopMatrix;
    Matrix4 mExhaustTipMatrices[3];
    CarDriverCharacter* mDrivers[2]{};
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
    CarEmitterPositionList mEmitterLists[kNumEmitterLists];
    uint8_t mEmittersBuilt = 0;
    // Texture replacement tables of the lights and windows, on the global
    // list while the car exists.
    render::eReplacementTextureTable::Entry mLightReplacementEntries[11]{};
    render::eReplacementTextureTable::Entry mWindowReplacementEntries[14]{};
    render::eReplacementTextureTable mLightReplacements;
    render::eReplacementTextureTable mWindowReplacements;

private:
    RideInfo* mRide;
};

// Gives each listed solid that is not a clone yet a clone with vertex buffers
// of its own (the damage skin deforms it), stores the clone in the list and
// binds the model to it.
void CloneSolidsForDeformation(eSolid** solids, render::eModel** models, int count);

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
