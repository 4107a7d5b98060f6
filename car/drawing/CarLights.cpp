/*
 * Works out how a car's lamps look and draws their flares. BuildLightList gathers the light
 * markers of the car's models into a list owned by CarRenderInfo. For each view RenderLightFlares
 * turns the on and broken masks into values, NodeIntensity scales them by waves over time, and
 * each lit node goes to the flare service; node positions and types may be rewritten on the way.
 * The same masks also choose the lamp textures, while separate window masks choose the window
 * textures. The list must be built before any flare can appear.
 */
#include "car/drawing/CarLights.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "core/SlotPool.h"
#include "game/sim/SimClock.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/device/RenderServices.h"
#include "render/device/TextureRecords.h"
#include "render/frame/FrameBuild.h"
#include "render/lighting/LightFlares.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace CarLights {

namespace {

// Pairs a marker's name hash with the type its light node gets. The type also steers later
// choices: 5 and up get size class 2 instead of 4, and the mode bits of RenderLightFlares filter
// by it.
struct MarkerRow {
    uint32_t hash;
    int8_t type;
};

// The two reverse markers have names because BuildLightList treats them unlike the rest, taking
// each from a single slot.
constexpr uint32_t kReverseMarker = 0x5BB6BA05;
constexpr uint32_t kReverse2Marker = 0xD2FCC238;

// The rows are a local static, so the name hashes are worked out at most once and the returned
// pointer stays valid.
const MarkerRow* MarkerTable(int* count) {
    static const MarkerRow rows[] = {
        {StringHash("HEADLIGHT_LEFT"), 0},
        {StringHash("HEADLIGHT_RIGHT"), 0},
        {0x2850CB49, 0},
        {StringHash("BRAKELIGHT_LEFT"), 1},
        {0x12B1291B, 1},
        {0xE94B2FC9, 1},
        {StringHash("BRAKELIGHT_RIGHT"), 1},
        {0x90FE125C, 1},
        {0xB0C05E0E, 1},
        {0x3617DCFC, 1},
        {kReverseMarker, 3},
        {kReverse2Marker, 3},
        {0x1E4150B4, 5},
        {0xE662C161, 6},
        {0xB4348DBA, 7},
        {0x41489594, 10},
        {0x6A52A241, 11},
        {0x28CD78F5, 12},
    };
    *count = int(sizeof rows / sizeof rows[0]);
    return rows;
}

// Several markers count as one side's brake light and share one value. The centre brake light,
// 0x3617DCFC, belongs to neither side and is matched in NodeIntensity.
bool IsLeftBrake(uint32_t m) {
    return m == StringHash("BRAKELIGHT_LEFT") || m == 0x12B1291B || m == 0xE94B2FC9;
}
bool IsRightBrake(uint32_t m) {
    return m == StringHash("BRAKELIGHT_RIGHT") || m == 0x90FE125C || m == 0xB0C05E0E;
}

SlotPool* gMaterialPool = nullptr;
// All zero until UpdateMipMapBias has run, so an earlier reader gets no bias.
float gMipMapBias[8] = {};
constexpr uint32_t kMipMapBiasClass = 0x63519000;

} // namespace

// Gives -1 for a marker that is no light. Type 0 is a valid answer, so callers must test for a
// negative value and not for zero.
int MarkerType(uint32_t marker) {
    int n;
    const MarkerRow* rows = MarkerTable(&n);
    for (int i = 0; i < n; ++i)
        if (rows[i].hash == marker) return rows[i].type;
    return -1;
}

// A sine wave from -1 to 1 that repeats about every 0.52 of time and starts at 1 for time 0 and k
// 0. Each step of k moves it by 18 radians, which puts neighbouring lamps out of step.
float LightFlashPhase(float time, int k) {
    return std::sin(12.0f * (time + 1.5f * float(k)) + kPi * 0.5f);
}

// The slow cosine opens a window for about 44 percent of its cycle, and the fast squared cosine
// flickers inside it. Phases 0 and pi never open together, because their cosines have opposite
// signs: at t = 0 the first gives 1 and the second 0.
float Flash(float t, float phase) {
    if (!(std::cos(8.0f * t + phase) > 0.2f)) return 0.0f;
    const float c = std::cos(24.0f * t);
    return c * c;
}

// In each group the broken test comes last or overrides the switch, so a broken lamp is 0 even
// when it is on.
Values LightValues(uint32_t on, uint32_t broken, bool cinematic) {
    Values v{};
    for (int i = 0; i < 2; ++i) {
        const uint32_t bit = i == 0 ? kHeadlightLeft : kHeadlightRight;
        // Outside cinematics a headlight shows at 1 even when switched off; in a cinematic it
        // needs its on bit.
        v.headlight[i] = cinematic ? 0.0f : 1.0f;
        if ((on & bit) != 0) v.headlight[i] = 1.0f;
        if ((broken & bit) != 0) v.headlight[i] = 0.0f;
    }
    const uint32_t brakeBits[3] = {kBrakeLeft, kBrakeRight, kBrakeCentre};
    for (int i = 0; i < 3; ++i) {
        v.brake[i] = i < 2 ? 0.5f : 0.0f; // the tail glow
        // Values may exceed 1; RenderLightFlares clamps them, so 16.5 draws at full strength while
        // the glow of 0.5 draws at half.
        if ((on & brakeBits[i]) != 0) v.brake[i] = 16.5f;
        if ((broken & brakeBits[i]) != 0) v.brake[i] = 0.0f;
    }
    v.reverse = (on & kReverse) != 0 ? 17.0f : 0.0f;
    if ((broken & kReverse) != 0) v.reverse = 0.0f;
    // The second reverse light answers to both bits: kReverse alone gives 1, kReverse2 alone 16
    // and both 17. Either broken bit puts it out.
    v.reverse2 = ((on & kReverse) != 0 ? 1.0f : 0.0f) + ((on & kReverse2) != 0 ? 16.0f : 0.0f);
    if ((broken & (kReverse | kReverse2)) != 0) v.reverse2 = 0.0f;
    const uint32_t flasherBits[3] = {kFlasherA, kFlasherB, kFlasherC};
    for (int i = 0; i < 3; ++i)
        v.flasher[i] = (on & flasherBits[i]) != 0 && (broken & flasherBits[i]) == 0 ? 1.0f : 0.0f;
    // Makes the two headlights take turns. It follows the switch bit alone, whatever the broken
    // mask says about that flasher.
    v.alternate = (on & kFlasherC) != 0;
    return v;
}

// An unknown marker gives 0, which the caller skips as unlit. The result is not limited to 0 to 1:
// a wave can make it negative and a brake value can take it to 16.5.
float NodeIntensity(const CarLightNode& node, const Values& v, float t, int k) {
    const uint32_t m = node.marker;
    if (m == StringHash("HEADLIGHT_LEFT"))
        return v.headlight[0] * (v.alternate ? LightFlashPhase(t, 0) : 1.0f);
    // The right lamp takes the complement of the left one's wave. At a wave of 0.25 they get 0.25
    // and 0.75; at -0.5 the left is skipped and the right's 1.5 is clamped to 1.
    if (m == StringHash("HEADLIGHT_RIGHT"))
        return v.headlight[1] * (v.alternate ? 1.0f - LightFlashPhase(t, 0) : 1.0f);
    if (IsLeftBrake(m)) return v.brake[0];
    if (IsRightBrake(m)) return v.brake[1];
    if (m == 0x3617DCFC) return v.brake[2];
    if (m == kReverseMarker) return v.reverse;
    if (m == kReverse2Marker) return v.reverse2;
    if (m == 0x1E4150B4 || m == 0x41489594) return v.flasher[0] * Flash(t, 0.0f);
    if (m == 0xE662C161 || m == 0x6A52A241) return v.flasher[1] * Flash(t, kPi);
    // The sine folds the product back on itself: it peaks when c * c times the wave is about 0.52
    // and falls to about 0.14 when that product reaches 1. With the flasher off the result is 0.
    // Only this branch uses k, the node's place in the list, to put its lamps out of step.
    if (m == 0xB4348DBA) {
        const float c = std::cos(24.0f * t);
        return std::sin(3.0f * v.flasher[2] * c * c * LightFlashPhase(t, k));
    }
    // This marker is lit whatever the masks say.
    if (m == 0x28CD78F5) return 1.0f;
    return 0.0f;
}

// Returns -1 for "do not draw". Full alpha holds up to a distance of 90 and then fades: 100 gives
// 127 and 110 gives 0. Beyond 50 the eye must also not be below the car's ground plane, where up
// is negative; the negated test rejects a NaN as well.
int PoolAlpha(float d, float up) {
    if (!std::isfinite(d) || d > 110.0f) return -1;
    if (d > 50.0f && !(up >= -0.01f)) return -1;
    return d > 90.0f ? int(255.0f - (d - 90.0f) * 12.75f) : 255;
}

void InitCustomizationLightMaterials() {
    // Creates the pool only when there is none, so repeated calls keep the existing one.
    if (gMaterialPool == nullptr) gMaterialPool = NewSlotPool(284, 512, "CustomizationLightMaterialPool", 0);
}

void* CustomizationLightMaterialPool() {
    return gMaterialPool;
}

void ShutdownCustomizationLightMaterials() {
    DeleteSlotPool(gMaterialPool);
    // Clearing the pointer lets a later InitCustomizationLightMaterials make a new pool instead of
    // keeping a deleted one.
    gMaterialPool = nullptr;
}

void UpdateMipMapBias() {
    const Attrib::Collection* c = Attrib::FindCollection(kMipMapBiasClass, Attrib::HashString("default"));
    const Attrib::Instance instance(c);
    const auto* layout = static_cast<const uint8_t*>(instance.GetLayoutPointer());
    // Without a collection or class the size is 0, so every word fails the bounds test below and
    // all eight biases become 0.
    const uint32_t size = c != nullptr && c->GetClass() != nullptr ? c->GetClass()->GetLayoutSize() : 0;
    // Table entry i is read from float word kWords[i] of the layout. Entry 0 comes from word 5, at
    // byte 20, and so needs a layout of at least 24 bytes.
    static constexpr int kWords[8] = {5, 7, 6, 4, 3, 1, 0, 2};
    for (int i = 0; i < 8; ++i) {
        float v = 0.0f;
        if (layout != nullptr && size >= uint32_t(kWords[i] + 1) * 4)
            std::memcpy(&v, layout + kWords[i] * 4, sizeof v);
        gMipMapBias[i] = std::isfinite(v) ? v : 0.0f;
    }
}

const float* GetMipMapBiasTable() {
    return gMipMapBias;
}

// A null table or an index outside 0 to 7 gives 0, which means no bias.
float GetMipMapBias(const float* table, int index) {
    return table != nullptr && index >= 0 && index < 8 ? table[index] : 0.0f;
}

} // namespace CarLights

using namespace CarLights;

namespace {

constexpr uint32_t kWindowAlpha = 0xF90C215A;
constexpr uint32_t kCrackedOverlay = 0x0A155545;
constexpr uint32_t kShatteredOverlay = 0x0A155546;
constexpr uint32_t kRearDefroster = 0xD195BE56;

Matrix4 Mul(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    eMatrixMultiply(out, a, b);
    return out;
}

} // namespace

void CarRenderInfo::UpdateLightTextures() {
    using namespace CarTextureName;
    const uint32_t on = LightsOn(), broken = LightsBroken(), cracked = LightsCracked();
    render::eReplacementTextureTable& table = mTables[TABLE_LIGHT];
    // Headlights: the lit lamp unless broken, whether switched on or not.
    for (int i = 0; i < 2; ++i) {
        const uint32_t bit = i == 0 ? kHeadlightLeft : kHeadlightRight;
        int lamp = 1, glass = 1;
        // Broken is tested first and changes both lamp and glass; cracked changes only the glass,
        // and the lamp behind it stays lit.
        if ((broken & bit) != 0)
            lamp = glass = 2;
        else if ((cracked & bit) != 0)
            glass = 2;
        // A texture set holds three lamp names and then three glass names, so glass 2 is at set +
        // 5. Entries 1 and 2 are the left and right lamps, 3 and 4 their glass.
        table.SetReplacementHash(1 + i, mTextureNames[kHeadlightSet + lamp]);
        table.SetReplacementHash(3 + i, mTextureNames[kHeadlightSet + 3 + glass]);
    }
    for (int i = 0; i < 2; ++i) {
        const uint32_t bit = i == 0 ? kBrakeLeft : kBrakeRight;
        // Unlike the headlights, a brake light that is off uses state 0. The cracked glass is
        // chosen only while the light is on: on and cracked gives lamp 1 with glass 2.
        int lamp = 0, glass = 0;
        if ((broken & bit) != 0) {
            lamp = glass = 2;
        } else if ((on & bit) != 0) {
            lamp = 1;
            glass = (cracked & bit) != 0 ? 2 : 1;
        }
        table.SetReplacementHash(5 + i, mTextureNames[kBrakelightSet + lamp]);
        table.SetReplacementHash(8 + i, mTextureNames[kBrakelightSet + 3 + glass]);
    }
    // The centre light has no cracked state, and one name serves both of its entries.
    const int centre = (broken & kBrakeCentre) != 0 ? 2 : (on & kBrakeCentre) != 0 ? 1 : 0;
    table.SetReplacementHash(7, mTextureNames[kBrakelightSet + centre]);
    table.SetReplacementHash(10, mTextureNames[kBrakelightSet + centre]);
}

void CarRenderInfo::UpdateWindowTextures() {
    const uint32_t shattered = WindowsShattered(), cracked = WindowsCracked();
    const uint32_t front = StringHash("WINDOW_FRONT");
    render::eReplacementTextureTable& table = mTables[TABLE_WINDOW];
    // Each group is a run of table entries. With bit 3 cracked, entries 10 and 11 become the
    // window alpha and the cracked overlay.
    struct Group {
        int first, count;
    } groups[6] = {{1, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {3, 3}};
    for (int bit = 0; bit < 6; ++bit) {
        const uint32_t b = 1u << bit;
        // Window group 0 has no shattered state.
        const bool isShattered = bit != 0 && (shattered & b) != 0;
        const bool isCracked = (cracked & b) != 0;
        // Only group 5, with entries 3 to 5, has three entries and reads the third value.
        // Shattered wins when both bits are set.
        uint32_t values[3];
        if (isShattered)
            values[0] = kWindowAlpha, values[1] = values[2] = kShatteredOverlay;
        else if (isCracked)
            values[0] = kWindowAlpha, values[1] = values[2] = kCrackedOverlay;
        else
            values[0] = front, values[1] = kWindowAlpha, values[2] = kRearDefroster;
        for (int i = 0; i < groups[bit].count; ++i)
            table.SetReplacementHash(groups[bit].first + i, values[i]);
    }
}

void CarRenderInfo::ClearLightList() {
    while (CarLightNode* node = mLightList) {
        // The head moves on before the node is deleted, because the next pointer is gone
        // afterwards.
        mLightList = node->next;
        delete node;
    }
    mLightListTail = nullptr;
}

void CarRenderInfo::BuildLightList() {
    ClearLightList();
    // The old list is already freed here, so a car without a body model ends up with no lights
    // rather than stale ones.
    if (mBodyModelHash == 0 && (mRide == nullptr || mRide->GetBodyModelNameHash() == 0)) return;
    bool reverseTaken[2] = {false, false};
    // Slots are walked from the highest down, so the "first" slot with a reverse group is the one
    // with the highest number.
    for (int slot = kNumPartSlots - 1; slot >= 0; --slot) {
        const render::eModel* model = EntryModel(Entry(slot, mMinLod));
        if (model == nullptr) continue;
        // Merged into reverseTaken only after the slot is finished. A slot with two markers of one
        // reverse group therefore keeps both, while the slots after it add none.
        bool reverseHere[2] = {false, false};
        for (const render::eMarker* m = model->GetNextMarker(nullptr); m != nullptr;
             m = model->GetNextMarker(m)) {
            const int type = MarkerType(m->nameHash);
            if (type < 0) continue;
            // Each reverse group comes from the first slot that has one.
            const int reverse = m->nameHash == kReverseMarker ? 0 : m->nameHash == kReverse2Marker ? 1 : -1;
            if (reverse >= 0) {
                if (reverseTaken[reverse]) continue;
                reverseHere[reverse] = true;
            }
            auto* node = new (std::nothrow) CarLightNode{};
            // When memory runs out the list stays valid and holds the nodes made so far.
            if (node == nullptr) return;
            node->marker = m->nameHash;
            for (int c = 0; c < 3; ++c) {
                // Row 3 of the marker's matrix is its place and row 2 the direction of the light.
                node->position[c] = m->matrix[3][c];
                node->direction[c] = m->matrix[2][c];
            }
            node->type = uint8_t(type);
            node->sizeClass = type >= 5 ? 2 : 4;
            node->prev = mLightListTail;
            if (mLightListTail != nullptr)
                mLightListTail->next = node;
            else
                mLightList = node;
            mLightListTail = node;
        }
        for (int r = 0; r < 2; ++r)
            reverseTaken[r] = reverseTaken[r] || reverseHere[r];
    }
}

void CarRenderInfo::InitLights() {
    std::memset(&mLightContext, 0, sizeof mLightContext);
    std::snprintf(mLightContext.name, sizeof mLightContext.name, "%s", "Car Lights");
    mLightContext.count = 1;
    const CarTypeInfo* type = mCarType;
    const char* carName = type != nullptr ? type->mCollectionName : "";
    const auto* colour = static_cast<const uint32_t*>(
        mRenderAttributes.GetAttributePointer(Attrib::StringToKey("HeadlightColour"), 0));
    for (int i = 0; i < 2; ++i) {
        CarLightRecord& r = mLightRecords[i];
        std::memset(&r, 0, sizeof r);
        const bool head = i == 0;
        r.type = head ? 5 : 3;
        r.b2 = 2, r.b0 = 0, r.b1 = 1;
        // A car without a HeadlightColour attribute gets white headlights; the tail light's colour
        // is fixed.
        r.colour = head ? (colour != nullptr ? *colour : 0xFFFFFFFFu) : 0x00000090u;
        r.range = head ? 90.0f : 10.0f;
        r.one[0] = r.one[1] = 1.0f;
        r.cone = head ? 12288.0f : 16384.0f;
        r.ten = 10.0f;
        std::snprintf(r.name, sizeof r.name, "%s:%s", carName != nullptr ? carName : "",
                      head ? "HEADLIGHT" : "TAILLIGHT");
        // The links and the context's head point into this object, so a copy of the CarRenderInfo
        // would still lead to the original's records until InitLights runs on it.
        r.prev = i == 0 ? nullptr : &mLightRecords[0];
        r.next = i == 0 ? &mLightRecords[1] : nullptr;
    }
    mLightContext.head = &mLightRecords[0];
}

void CarRenderInfo::RenderHeadlightPool(const render::eView& view, const Matrix4& matrix) {
    auto* block = static_cast<Matrix4*>(FrameMallocMatrices(1));
    // When frame memory runs out the pool is simply left out.
    if (block == nullptr) return;
    *block = matrix;
    float eye[3], forward[3];
    render::ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    const float dx = eye[0] - matrix.m[3][0], dy = eye[1] - matrix.m[3][1], dz = eye[2] - matrix.m[3][2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The cosine between the car's up axis and the direction to the eye: 1 straight above, 0
    // level, negative below. At distance 0 it is set to 1 to avoid a division by 0.
    const float up = d > 0.0f ? (dx * matrix.m[2][0] + dy * matrix.m[2][1] + dz * matrix.m[2][2]) / d : 1.0f;
    const int alpha = PoolAlpha(d, up);
    if (alpha < 0) return;
    uint8_t rgb[3];
    CarFlareDrawingService::Get().FlareColour(rgb);
    uint8_t colour[4];
    for (int c = 0; c < 3; ++c) {
        // Tripled in int and then clamped: 60 becomes 180, and 100 becomes 255 where a plain byte
        // would wrap to 44.
        const int v = int(rgb[c]) * 3;
        colour[c] = uint8_t(v < 1 ? 0 : v > 255 ? 255 : v);
    }
    colour[3] = uint8_t(alpha);
    render::ePoly poly;
    // In car space this is a flat patch from 3 to 23 ahead of the car and 4.9 to either side; the
    // matrix passed with the poly places it in the world.
    const float corners[4][2] = {{3.0f, -4.9f}, {23.0f, -4.9f}, {23.0f, 4.9f}, {3.0f, 4.9f}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
        poly.corners[k][0] = corners[k][0];
        poly.corners[k][1] = corners[k][1];
        poly.corners[k][2] = 0.0f;
        poly.corners[k][3] = 1.0f;
        poly.uv[k][0] = uv[k][0];
        poly.uv[k][1] = uv[k][1];
        for (int c = 0; c < 4; ++c)
            poly.colours[k][c] = colour[c];
    }
    render::eRenderPoly(poly, render::GetTextureInfo(StringHash("2PLAYERHEADLIGHT1"), 1), &block->m[0][0]);
}

void CarRenderInfo::RenderLightFlares(const render::eView& view, const Vector3& position,
                                      const Matrix4& matrix, uint32_t flags, bool roadReflection,
                                      uint32_t modeBits, bool poolFlag) {
    (void)flags;
    CarCameraQueries& cameras = CarCameraQueriesService::Get();
    // 1. The player's own car seen from its own camera shows no flares.
    const uint32_t rideKind = mRide != nullptr ? mRide->mDriverClass : 0;
    // A car without a ride counts as class 0 and is hidden here too.
    if (!cameras.ShowsCarBody(view.id) && rideKind == 0) return;
    // 2.
    const float t = Sim::GetTime() + mLightTimeOffset;
    auto* M = static_cast<Matrix4*>(FrameMallocMatrices(1));
    if (M == nullptr) return;
    *M = matrix;
    // The given position replaces the matrix's own translation, so the pool, the box test and the
    // flares all use the same place.
    M->m[3][0] = position.x, M->m[3][1] = position.y, M->m[3][2] = position.z, M->m[3][3] = 1.0f;
    const bool cinematic = CarCinematicsService::Get().IsPlaying();
    const uint32_t on = LightsOn(), broken = LightsBroken();
    // 3. The headlight pool.
    if (roadReflection && (poolFlag || render::GetViewLayoutMode() == 3)) {
        float eye[3], forward[3];
        render::ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
        const float dx = eye[0] - position.x, dy = eye[1] - position.y, dz = eye[2] - position.z;
        // Ends the whole call, flares included, and not just the pool: outside cinematics, an eye
        // 100 away and 20 above the car draws nothing in this pass.
        if (!cinematic && dx * dx + dy * dy + dz * dz < 200.0f * 200.0f && dz > 10.0f) return;
        // One patch stands for both headlights, so it needs both switched on.
        if ((on & kHeadlightLeft) != 0 && (on & kHeadlightRight) != 0) RenderHeadlightPool(view, *M);
    }
    // 4.
    const int kind = mCarType != nullptr ? mCarType->mCarKind : 0;
    const int id = view.id >= 0 && view.id < CarViewValues::kViews ? view.id : 0;
    // Counted before the size and visibility tests, so cars that those tests reject are included.
    if (kind == 1 && (on & kFlasherA) != 0) ++GetCarViewValues().flareCounts[id];
    // 5. Size and box.
    const float p[3] = {position.x, position.y, position.z};
    const float size = view.GetPixelSize(p, mRadius);
    // Written as a negation so that a NaN size ends the call as well.
    if (!(size >= GetCarViewValues().minimumSize[id])) return;
    const float lo[3] = {mBoxMin.x, mBoxMin.y, mBoxMin.z}, hi[3] = {mBoxMax.x, mBoxMax.y, mBoxMax.z};
    if (view.GetVisibleState(lo, hi, &M->m[0][0]) == 0) return;
    // 6-7.
    const Values values = LightValues(on, broken, cinematic);
    auto* attachments =
        mRide != nullptr ? static_cast<IAttachmentSystem*>(mRide->mAttachmentSystem) : nullptr;
    int k = 0;
    for (CarLightNode* node = mLightList; node != nullptr; node = node->next, ++k) {
        // Bit 2 keeps only type 1 and bit 1 only types 5 to 12, so with both set no node passes.
        if ((modeBits & 2u) != 0 && node->type != 1) continue;
        if ((modeBits & 1u) != 0 && (node->type < 5 || node->type > 12)) continue;
        // Written into the node itself, so the new type lasts until the list is rebuilt.
        if (kind == 2 && node->type == 1) node->type = 2;
        float intensity = NodeIntensity(*node, values, t, k);
        // Drops zero, negative and NaN intensities, which the flash waves or unlit lamps can give.
        if (!(intensity > 0.0f)) continue;
        if (intensity > 1.0f) intensity = 1.0f;
        int placement = 0;
        if (roadReflection) {
            placement = 2;
        } else if ((modeBits & 1u) != 0) {
            placement = 1;
        } else if (attachments != nullptr) {
            Matrix4 at;
            // The part carrying the marker may have moved, so its mount matrix is brought into car
            // space with the inverse of mCarMatrix. For an unturned car at (100, 0, 0), a mount at
            // (102, 0.7, 0.5) gives (2, 0.7, 0.5). If either step fails the node keeps its last
            // position; the direction is never updated here.
            if (attachments->GetMountMatrix(node->marker, &at)) {
                Matrix4 inverse;
                if (Matrix4InvertAffine(inverse, mCarMatrix)) {
                    const Matrix4 local = Mul(at, inverse);
                    for (int c = 0; c < 3; ++c)
                        node->position[c] = local.m[3][c];
                }
            }
        }
        CarFlareDrawingService::Get().DrawFlare(view, *node, *M, intensity, placement, roadReflection,
                                                mGroundHeight);
    }
}

namespace {

// A stateless adapter from the car's light nodes to the renderer's flare records, so one object
// can serve every car.
class LightFlareCarDrawing final : public CarFlareDrawing {
public:
    void DrawFlare(const render::eView& view, const CarLightNode& node, const Matrix4& car, float intensity,
                   int kind, bool reflection, float groundHeight) override {
        render::FlareRecord flare{};
        std::memcpy(flare.position, node.position, sizeof flare.position);
        std::memcpy(flare.direction, node.direction, sizeof flare.direction);
        flare.reflectionHeight = render::kFlareHeightUnknown;
        // Keeps the low five bits; the marker types, at most 12, pass through unchanged.
        flare.type = int8_t(node.type & 31);
        // The ground height goes along only for a reflection. It points to this function's own
        // parameter, so it is valid only during the call.
        render::eDrawFlare(view, flare, &car, intensity, false, kind, reflection ? &groundHeight : nullptr,
                           1.0f);
    }
    void FlareColour(uint8_t rgb[3]) override {
        const render::FlareElement& e = render::eGetFlareElement(0);
        const float c[3] = {e.red, e.green, e.blue};
        // The limits are applied before the cast, because converting a float outside the byte's
        // range is undefined. Negative values and NaN give 0, 300 gives 255 and 127.9 is cut to
        // 127.
        for (int k = 0; k < 3; ++k)
            rgb[k] = !(c[k] > 0.0f) ? 0 : c[k] >= 255.0f ? 255 : uint8_t(c[k]);
    }
};

} // namespace

// Returns the same object on every call, made on the first one, so the reference can be kept
// without owning it.
CarFlareDrawing& TheLightFlareCarDrawing() {
    static LightFlareCarDrawing drawing;
    return drawing;
}
