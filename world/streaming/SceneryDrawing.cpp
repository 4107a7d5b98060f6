/*
 * Gathers the scenery instances seen by each registered view and later hands them to the renderer.
 * Views are registered first, then BuildDrawRecords picks the sections around each view, walks
 * their culling trees and appends the survivors to one shared record array. Each view keeps its
 * own range of that array, which SubmitView can draw once per render pass with different flags.
 * The records point into the loaded sections and into frame memory, so both must still be valid
 * when a view is submitted. Preculler scripts fill a separate cell bitmap that turns the sections'
 * precull bitmaps off while the camera is in a marked cell.
 */
#include "world/streaming/SceneryDrawing.h"

#include "core/CommandScript.h"
#include "core/Console.h"
#include "core/FrameAllocator.h"
#include "core/Hash.h"
#include "core/String.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "game/flow/GameFlowManager.h"
#include "world/WorldServices.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackSectionLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Shared by all views of a build: each view appends after the previous one, so a view that fills
// the array leaves no room for those after it.
SceneryDrawRecord gRecords[kMaxSceneryDrawRecords];
// Track section at player one's view point, -1 when none was found; it changes only when view 1 is
// built.
int gPlayerOneSection = -1;
uint32_t gRaceRenderFrame = 0;

// Sections beyond this count are left out of a view.
constexpr int kMaxSections = 128;
constexpr int kWalkDepth = 64;

// The preculler cell bitmap: 128 x 128 cells of 32 units, a set bit means
// preculling is not trusted while the camera is in that cell.
uint8_t gPrecullerCells[2048];

// A coordinate as a whole number for the cell arithmetic; false for one that
// is not a number or lies far outside any track.
bool WholeUnits(float v, int32_t* out) {
    // Written as a negated range test so that a NaN, which fails every comparison, is rejected
    // too. The range also lies within int32_t, which keeps the conversion below defined.
    if (!(v > -1.0e9f && v < 1.0e9f)) return false;
    *out = int32_t(v);
    return true;
}

// Gives the cell's bit number, row times 128 plus column. For x = 100, y = 70 the column is 3 and
// the row 2, so bit 259: byte 32, bit 3. The masks wrap coordinates every 4096 units, which keeps
// the index inside the 2048 bytes. The output is untouched on failure.
bool PrecullerCell(float x, float y, uint32_t* bit) {
    int32_t ix, iy;
    if (!WholeUnits(x, &ix) || !WholeUnits(y, &iy)) return false;
    *bit = uint32_t((iy >> 5) & 127) * 128u + uint32_t((ix >> 5) & 127);
    return true;
}

float Distance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool IsLightMarkerView(int id) {
    return id == 1 || id == 2 || id == 3 || id == 5 || id == 6 || (id >= 41 && id <= 46);
}

// Views 1 and 2 set three bits each, other ids below 32 only their own bit. The range test keeps
// the shift below the width of the word, so ids 41 to 46 get an empty mask.
uint32_t FlareViewMask(int id) {
    if (id == 1) return 0xA2;
    if (id == 2) return 0x144;
    return id >= 0 && id < 32 ? 1u << id : 0u;
}

uint8_t SpinByte(const SceneryInstance& instance, int offset) {
    return reinterpret_cast<const uint8_t*>(&instance)[offset];
}

} // namespace

// Builds a row-vector matrix: the axes are rows 0 to 2 and the translation is row 3, the layout
// MakeFlares relies on when it transforms markers.
Matrix4 SceneryInstanceMatrix(const SceneryInstance& instance) {
    Matrix4 m = Matrix4Identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = instance.rotation[r][c];
        // The fourth column is set, not copied: in the instance, rotation[0][3] covers bytes 60 to
        // 63, where the spin parameters live.
        m.m[r][3] = 0.0f;
    }
    m.m[3][0] = instance.position[0];
    m.m[3][1] = instance.position[1];
    m.m[3][2] = instance.position[2];
    m.m[3][3] = 1.0f;
    return m;
}

// ---- views ------------------------------------------------------------------------------

uint32_t SceneryViewList::FlagsOfViewId(int id) {
    // These bits steer later steps. 0x08 and 0x10, present in each value here, reject hidden and
    // disabled instances in TestInstance; 0x40, 0x1000 and 0x2000 choose a branch in
    // ChooseSceneryLod; 0x8000 permits spinning, and 0x100 lifts instances that carry the same
    // bit.
    if (id == 1 || id == 2 || id == 25) return 0x801A;
    if (id == 3 || id == 15) return 0x58;
    if (id == 5 || id == 6) return 0x8001098;
    if (id == 27 || id == 28) return 0x8118;
    if (id >= 41 && id <= 46) return 0x8002198;
    return 0x18;
}

void SceneryViewList::Clear() {
    viewCount = 0;
    mPlayerViews[0] = mPlayerViews[1] = -1;
}

// Keeps the view's address, which FindRecord later compares, so the view object must stay in place
// until its last SubmitView. Views beyond kMaxViews are ignored.
void SceneryViewList::RegisterView(const render::eView& view, int id, uint32_t flags) {
    if (viewCount < 0) viewCount = 0;
    if (viewCount >= kMaxViews) return;
    SceneryViewRecord& r = mRecords[viewCount];
    r = SceneryViewRecord{};
    r.view = &view;
    r.id = id;
    r.flags = flags | FlagsOfViewId(id);
    // The low view bits exclude instances carrying the same bit: 0x1 in layouts of mode 3 and up,
    // 0x4 while the race status is 1.
    if (WorldRenderer().GetViewLayoutMode() >= 3) r.flags |= 0x1;
    if (WorldGameplay().GetRaceStatusState() == 1) r.flags |= 0x4;
    // Stores the index of the record, not the view id, so it must be taken before viewCount moves
    // on.
    if (id == 1 || id == 2) mPlayerViews[id - 1] = viewCount;
    views[viewCount++] = id;
}

const SceneryViewRecord* SceneryViewList::FindRecord(const render::eView& view) const {
    for (int i = 0; i < viewCount && i < kMaxViews; ++i)
        if (mRecords[i].view == &view) return &mRecords[i];
    return nullptr;
}

const SceneryViewRecord* SceneryViewList::GetPlayerView(int player) const {
    if (player < 0 || player > 1 || mPlayerViews[player] < 0) return nullptr;
    return &mRecords[mPlayerViews[player]];
}

const SceneryDrawRecord* SceneryViewList::Records() {
    return gRecords;
}

int SceneryViewList::PlayerOneSection() {
    return gPlayerOneSection;
}

// Must run after the views are registered and before SubmitView, which reads the ranges set here.
// Each call starts again at record 0 and overwrites the previous build.
void SceneryViewList::BuildDrawRecords() {
    ++passes;
    int next = 0;
    WorldRenderServices& renderer = WorldRenderer();
    for (int i = 0; i < viewCount && i < kMaxViews; ++i) {
        SceneryViewRecord& r = mRecords[i];
        WorldViewInfo info;
        r.known = renderer.GetViewInfo(*r.view, info);
        // The range starts empty where the last view stopped. A view the renderer does not know
        // keeps this empty range and takes no records.
        r.first = r.next = next;
        r.end = kMaxSceneryDrawRecords;
        r.considered = 0;
        if (!r.known) continue;
        std::copy(info.position, info.position + 3, r.position);
        std::copy(info.direction, info.direction + 3, r.direction);
        std::copy(info.point, info.point + 3, r.point);
        r.pixelScale = info.pixelScale;
        r.cameraActive = info.cameraActive;
        r.lights = renderer.GetViewLights(*r.view);
        // Preculling is off under a visibility overlay, for views 27 and 28,
        // and in a cell the preculler script marks.
        r.precullCell = -1;
        // The precull cell uses a 64 x 64 grid of 32-unit cells, half as wide as the script's
        // grid, and repeats every 2048 units. For x = 100, y = 70 it is 2 * 64 + 3 = 131.
        int32_t x, y;
        if (gActiveOverlayCount == 0 && r.id != 27 && r.id != 28 &&
            !IsPrecullerCellMarked(r.position[0], r.position[1]) && WholeUnits(r.position[0], &x) &&
            WholeUnits(r.position[1], &y))
            r.precullCell = ((y >> 5) & 63) * 64 + ((x >> 5) & 63);
        DrawView(r);
        next = r.next;
    }
}

// Chooses sections by the view's point, while distances and precull cells use its position. A
// point that is not finite, or lies in no track section, falls back to the loaded list.
void SceneryViewList::DrawView(SceneryViewRecord& record) {
    int16_t sections[kMaxSections];
    int count = 0;
    const bool finite =
        std::isfinite(record.point[0]) && std::isfinite(record.point[1]) && std::isfinite(record.point[2]);
    const TrackVisibilityList* at =
        finite ? FindTrackSectionAt(bVector3{record.point[0], record.point[1], record.point[2], 0.0f})
               : nullptr;
    if (at != nullptr) {
        // Loaded sections 2600 to 2699 are added whatever the visibility list says, and come first
        // so that the cap cannot drop them in favour of listed ones.
        for (int n = 2600; n < 2700 && count < kMaxSections; ++n)
            if (GetScenerySection(n) != nullptr) sections[count++] = int16_t(n);
        for (int i = 0; i < at->count && count < kMaxSections; ++i)
            if (GetScenerySection(at->Numbers()[i]) != nullptr) sections[count++] = at->Numbers()[i];
    } else {
        const InPlaceList& loaded = LoadedScenerySections();
        for (const InPlaceLink* l = loaded.First(); l != loaded.End() && count < kMaxSections; l = l->next) {
            // The cast relies on the link being the first member of the section header.
            const auto* h = reinterpret_cast<const ScenerySectionHeader*>(l);
            // Without a visibility list only numbers whose last two digits are below 10 are taken:
            // 1203 is, 1215 is not.
            if (h->sectionNumber % 100 < 10) sections[count++] = h->sectionNumber;
        }
    }
    if (record.id == 1) gPlayerOneSection = at != nullptr ? at->number : -1;
    for (int i = 0; i < count; ++i)
        WalkSection(record, sections[i]);
}

// Depth-first walk with an explicit stack. State 0 drops a node with everything below it, state 1
// means its children must be tested again, and other states pass down without further tests.
void SceneryViewList::WalkSection(SceneryViewRecord& record, int number) {
    const ScenerySectionHeader* section = GetScenerySection(number);
    if (section == nullptr || section->nodes == nullptr || section->nodeCount <= 0) return;
    struct Entry {
        int node;
        int state;
    } stack[kWalkDepth];
    int depth = 0;
    // The root starts in state 1 so that its own box is tested.
    stack[depth++] = Entry{0, 1};
    WorldRenderServices& renderer = WorldRenderer();
    while (depth > 0) {
        const Entry e = stack[--depth];
        const SceneryCullNode& node = section->nodes[e.node];
        int state = e.state;
        if (state == 1) state = renderer.GetVisibleState(*record.view, node.boxMin, node.boxMax, nullptr);
        if (state == 0) continue;
        for (int c = 0; c < node.childCount && c < 10; ++c) {
            const int child = node.children[c];
            // Only negative values name nodes, so 0 is instance 0 and the root can never be a
            // child. Node and instance indices outside their arrays are skipped.
            if (child < 0) {
                if (-child >= section->nodeCount) continue;
                // A tree deeper than the walk's stack ends the walk.
                if (depth == kWalkDepth) return;
                stack[depth++] = Entry{-child, state};
            } else if (child < section->instanceCount) {
                TestInstance(record, *section, child, state);
            }
        }
    }
}

void SceneryViewList::TestInstance(SceneryViewRecord& record, const ScenerySectionHeader& section, int index,
                                   int state) {
    const SceneryInstance& instance = section.instances[index];
    WorldRenderServices& renderer = WorldRenderer();
    // The cheap tests first: the precull bitmap, the effects level and the
    // view's exclusion bits (instance bits 0x40 and 0x80 inverted).
    if (record.precullCell >= 0 && instance.precullIndex >= 0 &&
        instance.precullIndex < section.precullCount && section.precull != nullptr) {
        // Each bitmap is 512 bytes, one bit for each of the 4096 cells. Cell 131 is byte 16, bit
        // 3; a set bit drops the instance for a camera in that cell.
        const uint8_t* bitmap = section.precull + 512 * size_t(instance.precullIndex);
        if ((bitmap[record.precullCell >> 3] >> (record.precullCell & 7)) & 1) return;
    }
    if ((instance.flags & 0x100) != 0 && renderer.GetWorldEffectsLevel() >= 2) return;
    // The inversion gives 0x40 and 0x80 the opposite sense: a view with 0x40 draws only instances
    // that have 0x40, whereas a view with 0x10 skips instances that have 0x10.
    if ((record.flags & ((instance.flags & 0xFF) ^ 0xC0)) != 0) return;
    ++record.considered;
    if (state == 1 && renderer.GetVisibleState(*record.view, instance.boxMin, instance.boxMax, nullptr) == 0)
        return;
    if (instance.modelIndex < 0 || instance.modelIndex >= section.modelCount || section.models == nullptr)
        return;
    const SceneryModelInfo& models = section.models[instance.modelIndex];
    const float distance = Distance(record.position, instance.position);
    // The extra 6 units make small models count as larger, so they are kept to a greater distance.
    int size = ScenerySizeOnScreen(record.pixelScale, models.radius + 6.0f, distance);
    if (size <= 1) return;
    // Added after the size cut above, so it cannot rescue an instance of size 1; it only affects
    // the level of detail. A size of 10 becomes 20 and passes the usual minimum of 18.
    if ((instance.flags & 0x2000000) != 0) size += 10;
    WorldModelInfo lod;
    const bool hasLod = models.models[0] != nullptr && renderer.GetModelInfo(models.models[0], lod);
    const int slot =
        ChooseSceneryLod(record.flags, instance.flags, size, distance, renderer.GetViewLayoutMode(),
                         renderer.GetWorldDetailLevel(), hasLod ? &lod : nullptr);
    // Flares are made before the slot is checked, so an instance too small to be drawn can still
    // show its lights.
    if (IsLightMarkerView(record.id) && models.models[0] != nullptr &&
        renderer.LightFlaresEnabledForView(record.id))
        MakeFlares(record, instance, models.models[0]);
    if (slot < 0) return;
    eModel* model = models.models[slot];
    // An empty slot is not replaced by another level; the instance is simply not drawn.
    if (model == nullptr || record.next >= record.end) return;
    SceneryDrawRecord& out = gRecords[record.next];
    out.model = model;
    // This is the state inherited from the tree node. The instance's own box test does not refine
    // it, so an instance under a partly visible node stays at 1.
    out.state = uint8_t(state);
    out.instance = &instance;
    out.matrix = nullptr;
    // Instances with 0x400 keep a null matrix, and SubmitView then draws them without a matrix or
    // lights.
    if ((instance.flags & 0x400) == 0) {
        auto* m = static_cast<Matrix4*>(FrameMallocMatrices(1));
        if (m == nullptr) return; // the frame's memory is used up
        *m = SceneryInstanceMatrix(instance);
        if ((instance.flags & record.flags & 0x100) != 0) m->m[3][2] += 2.0f;
        if ((record.flags & 0x1000) != 0) m->m[2][2] = -m->m[2][2];
        if ((instance.flags & 0x4000) != 0 && (record.flags & 0x8000) != 0)
            WorldCarRenderer().BuildSpinRotation(*record.view, *m, SpinByte(instance, 62),
                                                 SpinByte(instance, 63));
        out.matrix = m;
    }
    // The record is claimed only once complete; the return on a failed matrix allocation leaves
    // its slot for the next instance.
    ++record.next;
}

// Takes one flare for each light marker of the finest model that lies within reach, 500 units for
// views 1 and 2 and 100 for the others.
void SceneryViewList::MakeFlares(SceneryViewRecord& record, const SceneryInstance& instance, eModel* model) {
    WorldRenderServices& renderer = WorldRenderer();
    WorldModelInfo info;
    renderer.GetModelInfo(model, info);
    const Matrix4 m = SceneryInstanceMatrix(instance);
    const float reach = record.id == 1 || record.id == 2 ? 500.0f : 100.0f;
    WorldModelMarker marker;
    for (int i = 0; renderer.GetModelMarker(model, i, marker); ++i) {
        if (!marker.hasLight) continue;
        uint8_t kind;
        // A positive value selects the kind directly: 3.0 gives 24. Otherwise the type does: type
        // 2 gives 16, and type 6 gives 13. The upper limit keeps the conversion to int defined
        // before the result is cut to a byte.
        if (marker.value > 0.0f)
            kind = uint8_t(int(std::min(marker.value, 16777216.0f)) + 21);
        else
            kind = uint8_t(marker.type == 6 ? 13 : marker.type + 14);
        WorldLightFlare* flare = renderer.AllocLightFlare(kind);
        if (flare == nullptr) return; // all of the frame's flares are taken
        const float local[3] = {marker.position[0] - info.pivot[0], marker.position[1] - info.pivot[1],
                                marker.position[2] - info.pivot[2]};
        float world[3];
        for (int k = 0; k < 3; ++k)
            world[k] = local[0] * m.m[0][k] + local[1] * m.m[1][k] + local[2] * m.m[2][k] + m.m[3][k];
        // The negated test also rejects a NaN distance. The flare was already taken, so it is
        // handed back before another one is allocated.
        if (!(Distance(world, record.position) <= reach)) {
            renderer.ReleaseLastLightFlare();
            continue;
        }
        // Compares with the position the flare held before, so this must come before the copy
        // below overwrites it.
        if (record.cameraActive && std::memcmp(flare->position, world, sizeof world) != 0)
            flare->fade = 999.0f;
        std::memcpy(flare->position, world, sizeof world);
        renderer.AddToLightChecksum(CksumCrc32(world, sizeof world, 0));
        flare->kind = kind;
        flare->viewMask = FlareViewMask(record.id);
        if (marker.type == 3 || marker.type == 4 || marker.type == 5 || marker.value == 8.0f) {
            float d[3] = {world[0] - instance.position[0], world[1] - instance.position[1], 0.0f};
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
            // A marker directly above or below the instance's origin has no horizontal direction;
            // the test avoids dividing by zero and leaves the vector at zero.
            if (length > 0.0f) d[0] /= length, d[1] /= length;
            std::memcpy(flare->direction, d, sizeof d);
            flare->style = 4;
        } else {
            flare->style = 2;
        }
    }
}

// Draws the view's range for one pass. The pass flags become base render bits and two masks, each
// instance's flags add their own render bits, and the masks then decide whether it belongs to the
// pass.
void SceneryViewList::SubmitView(const render::eView& view, uint32_t flags) {
    const SceneryViewRecord* record = FindRecord(view);
    if (record == nullptr || !record->known) return;
    WorldRenderServices& renderer = WorldRenderer();
    // The masks come from the flags of the pass the renderer draws.
    uint32_t base = 0;
    if (flags & 0x1) base |= 0x1000;
    if (flags & 0x80) base |= 0x100;
    if (flags & 0x4000) base += 0x20000;
    if (flags & 0x8000) base |= 0x40;
    // Plain assignments, so the last matching test wins: with 0x400 and 0x1000 both set, only
    // 0x1000000 is required.
    uint32_t required = 0;
    if (flags & 0x400) required = 0x100000;
    if (flags & 0x10) required = 0x2000;
    if (flags & (0x100 | 0x2200)) required = 0x10000;
    if (flags & 0x1000) required = 0x1000000;
    uint32_t excluded = 0;
    // Complements the pass with 0x10: that one requires render bit 0x2000, which comes from
    // instance bit 0x200, while this one takes the instances without it.
    if ((flags & 0x8) != 0 && (flags & 0x10) == 0) excluded = 0x2000;
    if (flags & 0x800) excluded |= 0x400000;
    const int keepOption = renderer.GetSceneryDetailOption();
    for (int i = record->first; i < record->next; ++i) {
        const SceneryDrawRecord& r = gRecords[i];
        const uint32_t f = r.instance->flags;
        if ((f & 0x20) != 0 && keepOption != 2) continue;
        if (record->id == 27 && (f & 0x4000000) != 0) continue;
        uint32_t render = base;
        if (f & 0x200) render |= 0x2000;
        if (f & 0x1000000) render |= 0x100000;
        if (f & 0x100) render |= 0x1020000;
        if (f & 0x400000) render |= 0x40000;
        if (f & 0x20000) render |= 0x800000;
        if (f & 0x80000) render |= 0x400000;
        if ((flags & 0x200) &&
            ((((f & 0x100000) || (f & 0x200000)) && (f & 0x4000000) == 0) || (f & 0x40000000)))
            render |= 0x10000;
        if ((flags & 0x2000) && (f & 0x40000000)) render |= 0x10000;
        if ((flags & 0x100) && (f & (0x100000 | 0x200000 | 0x40000000))) render |= 0x10000;
        if (r.state == 2) render |= 0x4;
        // With both masks set, meeting either one is enough: having a required bit, or having none
        // of the excluded bits.
        const bool draw = (required == 0 && excluded == 0) || (render & required) != 0 ||
                          (excluded != 0 && (render & excluded) == 0);
        if (!draw) continue;
        if (r.matrix == nullptr) {
            renderer.RenderModel(view, r.model, nullptr, nullptr, render, nullptr);
            continue;
        }
        // Works on a copy, because the record may be drawn again in another pass and must keep its
        // unturned matrix.
        Matrix4 m = *r.matrix;
        if ((f & 0x10000) != 0) {
            // Turned about z to face the view, the rows keeping their lengths.
            float dx = record->position[0] - m.m[3][0], dy = record->position[1] - m.m[3][1];
            const float length = std::sqrt(dx * dx + dy * dy);
            // With the view exactly above or below there is no direction to face, so the stored
            // rotation is kept.
            if (length > 0.0f) {
                dx /= length, dy /= length;
                const float lx =
                    std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
                const float ly =
                    std::sqrt(m.m[1][0] * m.m[1][0] + m.m[1][1] * m.m[1][1] + m.m[1][2] * m.m[1][2]);
                m.m[0][0] = dx * lx, m.m[0][1] = dy * lx, m.m[0][2] = 0.0f;
                // up x (dx, dy, 0) = (-dy, dx, 0)
                m.m[1][0] = -dy * ly, m.m[1][1] = dx * ly, m.m[1][2] = 0.0f;
            }
        }
        const float dx = m.m[3][0] - record->position[0], dy = m.m[3][1] - record->position[1],
                    dz = m.m[3][2] - record->position[2];
        const void* lights = record->lights;
        WorldModelInfo info;
        // 22500 is 150 squared: within 150 units, a model that wants dynamic lights gets a context
        // built for its own matrix instead of the view's shared lights.
        if (dx * dx + dy * dy + dz * dz < 22500.0f && renderer.GetModelInfo(r.model, info) &&
            info.wantsDynamicLights) {
            lights = renderer.BuildLightContext(view, m);
            render &= ~uint32_t(0x200);
        }
        renderer.RenderModel(view, r.model, &m, lights, render, nullptr);
    }
}

// ---- levels of detail ---------------------------------------------------------------------

int ScenerySizeOnScreen(float pixelScale, float radius, float distance) {
    // Nearer than two radii the size stays at pixelScale, which avoids a zero or negative divisor.
    // Beyond that it falls off: scale 500, radius 10, distance 110 gives 500 * 10 / 100 = 50.
    const float size = distance - radius > radius ? pixelScale * radius / (distance - radius) : pixelScale;
    if (!std::isfinite(size)) return 0;
    // The upper bound is the largest float below 2^31, so the conversion cannot overflow.
    return int(std::clamp(size, -2147483648.0f, 2147483520.0f));
}

// Returns a model slot, or -1 for not drawn. The order of the tests matters: the special view bits
// come first, then the layout mode, and only the remaining views use the detail level.
int ChooseSceneryLod(uint32_t viewFlags, uint32_t instanceFlags, int size, float distance, int layoutMode,
                     int detailLevel, const WorldModelInfo* lodInfo) {
    const int L = std::clamp(detailLevel, 0, 2);
    if ((viewFlags & 0x3000) != 0) {
        if (size < 32) return -1;
        if ((instanceFlags & 0x200) != 0) return 2;
        return (instanceFlags & 0x1000100) != 0 ? 0 : 3;
    }
    if ((viewFlags & 0x40) != 0) return size >= 32 ? 2 : -1;
    if (layoutMode >= 3) return size >= 23 ? 2 : -1;
    if (size < 18) return -1;
    if (lodInfo != nullptr && lodInfo->version >= 40) {
        // The floor of 6 keeps a zero or tiny scale from inflating the ratio. At detail level 2
        // with scale 10 and distance 25 or more, size 90 gives slot 0, size 60 slot 1 and size 18
        // slot 2.
        const float scale = std::max(lodInfo->distanceScale, 6.0f);
        const float ratio = float(size) / scale;
        // Near the view, or large for its scale, the detail level's own slot.
        if (distance < 25.0f || ratio >= 8.7f) return 2 - L;
        if (ratio >= 2.0f) return L == 2 ? 1 : 2;
        return 2;
    }
    return 2 - L;
}

// ---- small functions ------------------------------------------------------------------------

int SelectReplacementTexture(const int16_t entries[4], int selector) {
    if (selector >= 0 && selector <= 3) return entries[selector];
    // Outside 0 to 3, a negative selector gives -1 and a larger one 0.
    return (uint32_t(selector) & 0x80000000u) != 0 ? -1 : 0;
}

bool IsModelVisibleInView(const render::eView& view, eModel* model, const Matrix4* matrix) {
    return WorldRenderer().GetModelVisibleState(view, model, matrix) != 0;
}

// Outside racing the stamp keeps the number of the last racing frame.
void StampRaceRenderFrame() {
    if (GetGameFlowState() == kGameFlowState_Racing) gRaceRenderFrame = WorldRenderer().RenderFrameNumber();
}

uint32_t GetRaceRenderFrame() {
    return gRaceRenderFrame;
}

// Swaps bytes 0 and 2 and keeps the others: 0x11223344 becomes 0x11443322. Applying it twice
// restores the value.
uint32_t SwapColourRedBlue(uint32_t c) {
    return (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF);
}

// ---- the preculler --------------------------------------------------------------------------

void ClearPrecullerCells() {
    std::memset(gPrecullerCells, 0, sizeof gPrecullerCells);
}

bool IsPrecullerCellMarked(float x, float y) {
    uint32_t bit;
    // A position that has no cell counts as unmarked.
    if (!PrecullerCell(x, y, &bit)) return false;
    return ((gPrecullerCells[bit >> 3] >> (bit & 7)) & 1) != 0;
}

namespace {

// False when a command lacked its arguments (the others still count).
bool RunPrecullerScript(CommandScript& script) {
    bool whole = true;
    const TrackRegion* region =
        TrackSectionLayout::Get().FindRegionById(int(TheGameFlowManager().CurrentRegion()));
    // The extra zeroed byte terminates a name that fills its whole field.
    char regionName[sizeof(TrackRegion::name) + 1] = {};
    if (region != nullptr) std::memcpy(regionName, region->name, sizeof region->name);
    while (script.FindCommand("BOOBOO:") != nullptr) {
        // All seven arguments are fetched before the check, and the third coordinate is required
        // although the cell uses only the first two.
        const char* name = script.GetNextArgumentIfAny();
        const char* unused = script.GetNextArgumentIfAny();
        const char* action = script.GetNextArgumentIfAny();
        const char* unused2 = script.GetNextArgumentIfAny();
        const char* xs = script.GetNextArgumentIfAny();
        const char* ys = script.GetNextArgumentIfAny();
        const char* zs = script.GetNextArgumentIfAny();
        if (name == nullptr || unused == nullptr || action == nullptr || unused2 == nullptr ||
            xs == nullptr || ys == nullptr || zs == nullptr) {
            ConsolePrintf("Not enough arguments in %s\n", script.GetName());
            whole = false;
            continue;
        }
        // Commands for other regions are skipped after their arguments were checked, so a short
        // command counts as a fault whichever region it names.
        if (region == nullptr || strcasecmp(name, regionName) != 0) continue;
        uint32_t bit;
        if (!PrecullerCell(std::strtof(xs, nullptr), std::strtof(ys, nullptr), &bit)) continue;
        // Commands apply in script order, so a later one overrides an earlier one for the same
        // cell. The action is case-sensitive, unlike the region name.
        if (std::strcmp(action, "SET") == 0)
            gPrecullerCells[bit >> 3] |= uint8_t(1u << (bit & 7));
        else if (std::strcmp(action, "CLR") == 0)
            gPrecullerCells[bit >> 3] &= uint8_t(~(1u << (bit & 7)));
    }
    return whole;
}

} // namespace

// Clears before anything can fail, so a missing script with clear set leaves no cell marked. An
// empty file that fails the text check still returns true, other text that fails it false.
bool LoadPrecullerScript(const char* name, bool clear) {
    if (clear) ClearPrecullerCells();
    if (name == nullptr) return false;
    // Read through the data files: most tracks have no script, so a missing
    // file is quiet.
    bFile* file = bOpen(name, 1);
    if (file == nullptr) return false;
    std::vector<char> text(size_t(bFile::GetOpenSize(file)));
    const int read = text.empty() ? 0 : bReadBlocking(file, text.data(), int(text.size()));
    bClose(file);
    if (read != int(text.size())) {
        ConsolePrintf("%s: could not be read\n", name);
        return false;
    }
    // A script that is there but holds no text is named, and so is one whose
    // commands do not parse or lack their arguments (the whole ones still
    // count).
    if (!CheckTextDataFile(name, text.data(), text.size(), "the scenery is drawn without it"))
        return text.empty();
    CommandScript script;
    script.CommandScriptFromText(name, text.data(), uint32_t(text.size()), false);
    // The script has to run before HasError is asked, since parsing happens as commands are found.
    const bool whole = RunPrecullerScript(script) && !script.HasError();
    if (!whole)
        ReportDataFileFault(name, DataFileFault::Damaged, "a command is cut short or does not parse",
                            "the scenery is drawn without that command");
    return whole;
}

bool LoadPrecullerScriptText(const char* scriptName, const char* text, uint32_t length, bool clear) {
    if (clear) ClearPrecullerCells();
    if (text == nullptr) return false;
    CommandScript script;
    script.CommandScriptFromText(scriptName, text, length, false);
    // The result for short commands is dropped here: unlike the file loader, this returns false
    // only for missing text or a script error.
    RunPrecullerScript(script);
    return !script.HasError();
}
