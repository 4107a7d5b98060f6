#pragma once
// Dynamic surfaces: transient patches lying on the road, such as puddles. A
// surface is a textured, tinted square decal that grows or shrinks and
// changes colour over its life and may lend its own road-surface attributes
// to wheels that roll over it. Surfaces come from a fixed pool of 64; they
// are spawned by the puddle event, updated once a frame, drawn by the
// renderer's world pass and removed when a race restarts.
//
// Beside them: the table of the track's surface-effect trigger records and
// the time of day.
#include "attrib/Instance.h"
#include "core/Chunk.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "world/streaming/InPlaceList.h"

#include <cstdint>
#include <utility>
#include <vector>

struct TextureInfo;
namespace render {
struct eView;
}

// The dynamic-surface class.
constexpr uint32_t kDynamicSurfaceClass = 0xD0ADD32Fu;

// The layout of a dynamic-surface collection.
struct DynamicSurfaceLayout {
    float radiusCurve[4]; // Bézier control values
    float colourCurve[4];
    Attrib::RefSpec roadSurface;
    uint32_t textureKey; // StringHash of the texture name
    float startRadius, endRadius;
    float minLifetime, maxLifetime;
    uint32_t startColour, endColour;
};
static_assert(sizeof(DynamicSurfaceLayout) == 72);

class DynamicSurface {
public:
    static constexpr int kPoolSize = 64;
    enum Flags : uint32_t {
        kRadiusChanges = 0x1,
        kColourChanges = 0x2,
        kIndexed = 0x4, // in the sorted vectors of the surface queries
    };

    // Makes the pool ("DynamicSurface", 64 slots, no growth) once.
    static void InitPool();
    // Removes every surface and deletes the pool (the end of the process,
    // tests).
    static void ShutdownPool();

    // A surface at p (simulation axes) lying on ground of normal n, from the
    // collection of the instance; with 64 live the list's first goes first.
    // Nothing without a collection, without the pool, or for a position or
    // normal that is not finite.
    static DynamicSurface* Create(const Vector3& p, const Vector3& n, const Attrib::Instance& instance);
    static void RemoveAll();
    static void UpdateAll(float dt);
    static void DrawAll(const render::eView& view);
    // The surface whose square holds the point (inclusive), whose circle
    // holds it strictly and whose height band (y - 0.5, y + 2.5) holds it;
    // a later one in list order wins. Only surfaces with a road-surface
    // reference are found.
    static DynamicSurface* FindAt(const Vector3& point);
    // Rebinds the instance to the road surface of the surface at the point;
    // false when there is none.
    static bool GetSurfaceAt(const Vector3& point, Attrib::Instance& instance);
    static int Count();
    // The surfaces in list order (least visible, soonest expiring first).
    static DynamicSurface* First();
    DynamicSurface* Next() const;

    // The Bézier B(t) of four control values, clamped to [0, 1].
    static float Curve(const float c[4], float t);

    const Vector3& GetPosition() const { return mPosition; }
    float GetRadius() const { return mRadius; }
    float GetMaxRadius() const { return mMaxRadius; }
    uint32_t GetColour() const { return mColour; }
    float GetTimeLeft() const { return mTimeLeft; }
    float GetLifetime() const { return mLifetime; }
    uint32_t GetFlags() const { return mFlags; }
    int32_t GetVisibility() const { return mVisibility; }
    const Quaternion& GetOrientation() const { return mOrientation; }
    const Attrib::Instance& GetAttributes() const { return mAttributes; }

    // For tests: the screen estimate that orders the list.
    void SetVisibility(int32_t v) { mVisibility = v; }

private:
    DynamicSurface(const Vector3& p, const Vector3& n, const Attrib::Instance& instance);
    ~DynamicSurface();
    const DynamicSurfaceLayout& Layout() const;
    void Evaluate(float t);
    void Destroy();

    InPlaceLink mLinks;
    Attrib::Instance mAttributes;
    Quaternion mOrientation;
    Vector3 mPosition;
    float mTimeLeft;
    const TextureInfo* mTexture;
    float mLifetime;
    float mMaxRadius;
    uint32_t mColour;
    float mRadius;
    int32_t mVisibility;
    uint32_t mFlags;
    uint32_t mQueryCount = 0; // prefixes of a query the surface stands in
};

// The puddle event's scatter: `count` drops at random offsets within
// `radius` of the position in x and z, each dropped at random with the
// probability `randomReduction`; a drop becomes a surface of the collection
// only where the ground under it faces up (normal y above 0.8).
void ScatterPuddles(uint32_t collectionKey, int count, float randomReduction, float radius,
                    const Vector3& position);

// ---- surface-effect triggers ----------------------------------------------------------

// The chunk "BCHUNK_SURFACE_EFFECT_TRIGGER": 96-byte records at the first
// 16-byte boundary of the payload, each an effect key, a render-space matrix
// and half extents; the world collision set-up turns each into a trigger.
int LoadSurfaceEffectTriggers(ChunkHeader* chunk);
int UnloadSurfaceEffectTriggers(ChunkHeader* chunk);

// ---- time of day ------------------------------------------------------------------------

// The time-of-day index: 0 (midday) for the whole run.
int GetTimeOfDay();
