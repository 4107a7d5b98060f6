#pragma once
// A drawn car's render information: its part models by slot and detail level,
// the body markers its bolt-on parts are placed on, its matrices, light
// projectors, blink state and effect emitter positions. The render connection
// owns it and updates its motion values each frame; the part drawing submits
// its models into the views.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class RideInfo;
class IAttachmentSystem;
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
    CarEmitterPositionList mEmitterLists[kNumEmitterLists];
    uint8_t mEmittersBuilt = 0;

private:
    RideInfo* mRide;
};
