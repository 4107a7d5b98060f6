// The world icons' questions to the loaded track and the world's effects.
#include "gameplay/WorldIcons.h"
#include "world/WorldEffects.h"
#include "world/streaming/TrackPathManager.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/WorldMarkers.h"

#include <cmath>

namespace {

// The height sections are searched from, below any ground.
constexpr float kSearchHeight = -999.0f;

// The icons hold their effect groups as void pointers, so the type the effects service takes is
// put back here.
WorldConn::EffectEmitterGroup* Group(void* group) {
    return static_cast<WorldConn::EffectEmitterGroup*>(group);
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Passed to CreateEmitterGroup with the address of the owner's group pointer: when called, it
// nulls that pointer, and the icon manager's null tests then see an icon without an effect.
void ClearHolder(void* holder) {
    *static_cast<void**>(holder) = nullptr;
}

} // namespace

int TrackWorldIconWorld::FindSectionAt(const Vector3& position) {
    if (!Finite(position)) return -1;
    bVector3 point = SimToRenderAxes(position);
    // In render axes z is the height, so the position's own height has no part in the search.
    point.z = kSearchHeight;
    const TrackVisibilityList* section = FindTrackSectionAt(point);
    // Section numbers from 0 up are valid to the callers, so -1 has to stand for no section.
    return section != nullptr ? section->number : -1;
}

int TrackWorldIconWorld::NeighbourSectionOf(int section) {
    return TrackStreamer::Get().ResolveAlternate(section);
}

bool TrackWorldIconWorld::IsSectionLoaded(int section) {
    const TrackStreamingSection* s = TrackStreamer::Get().FindSection(section);
    return s != nullptr && s->state == kSectionActivated;
}

void* TrackWorldIconWorld::CreateEffectGroup(uint32_t effectKey, const Vector3& position, void** holder) {
    WorldConn::WorldEffectServices& effects = WorldConn::WorldEffects();
    // The clearing callback goes along only with a holder, since it writes through that pointer
    // without a test.
    WorldConn::EffectEmitterGroup* group = effects.CreateEmitterGroup(
        effectKey, kEffectGroupFlags, holder, holder != nullptr ? ClearHolder : nullptr);
    if (group == nullptr) return nullptr;
    Matrix4 placed = Matrix4Identity();
    const bVector3 at = SimToRenderAxes(position);
    // Row 3 of the matrix holds the translation; the rotation stays identity here, as the heading
    // comes later through PlaceEffectGroup.
    placed.m[3][0] = at.x;
    placed.m[3][1] = at.y;
    placed.m[3][2] = at.z;
    effects.PlaceEmitterGroup(group, placed, false);
    return group;
}

void TrackWorldIconWorld::EnableEffectGroup(void* group, bool on) {
    if (group != nullptr) WorldConn::WorldEffects().EnableEmitterGroup(Group(group), on);
}

void TrackWorldIconWorld::PlaceEffectGroup(void* group, const Vector3& position, uint16_t heading) {
    if (group == nullptr || !Finite(position)) return;
    // About the world's vertical (z) axis.
    const float angle = float(heading) * (6.2831853f / 65536.0f);
    // A heading of 16384 is a quarter turn: c is about 0 and s is 1, so the first row becomes (0,
    // 1, 0) and the second (-1, 0, 0).
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix4 placed = Matrix4Identity();
    placed.m[0][0] = c;
    placed.m[0][1] = s;
    placed.m[1][0] = -s;
    placed.m[1][1] = c;
    const bVector3 at = SimToRenderAxes(position);
    placed.m[3][0] = at.x;
    placed.m[3][1] = at.y;
    placed.m[3][2] = at.z;
    WorldConn::WorldEffects().PlaceEmitterGroup(Group(group), placed, false);
}

void TrackWorldIconWorld::DestroyEffectGroup(void* group) {
    if (group != nullptr) WorldConn::WorldEffects().DestroyEmitterGroup(Group(group));
}

// The caller's height is written only on success, so it keeps its earlier value when no ground is
// found.
bool TrackWorldIconWorld::FindGround(const Vector3& point, float& height) {
    if (!Finite(point)) return false;
    bool found = false;
    const float h = WorldHeightAtRenderPoint(SimToRenderAxes(point), &found);
    if (!found || !std::isfinite(h)) return false;
    height = h;
    return true;
}

namespace {

struct MarkerWalk {
    uint32_t typeKey;
    std::vector<WorldIconWorld::MarkerPose>* out;
};

// Visits every marker, taking those of the type.
bool TakeMarker(WorldMarker* marker, void* argument) {
    auto* walk = static_cast<MarkerWalk*>(argument);
    if (marker->nameKey != walk->typeKey) return true;
    const Vector3 at = RenderToSimAxes(marker->position[0], marker->position[1], marker->position[2]);
    if (Finite(at)) walk->out->push_back(WorldIconWorld::MarkerPose{at, marker->Heading()});
    return true;
}

} // namespace

// The poses are appended to out, whose earlier content stays.
void TrackWorldIconWorld::GetWorldMarkers(uint32_t typeKey, std::vector<MarkerPose>& out) {
    MarkerWalk walk{typeKey, &out};
    ForEachMarker(&TakeMarker, &walk);
}

void TrackWorldIconWorld::GetPathZones(int type, std::vector<Vector3>& out) {
    TrackPathManager& zones = TrackPathManager::Get();
    // A null third argument starts the search, and the zone just found continues it until null
    // comes back.
    for (const TrackPathZone* z = zones.FindZone(nullptr, type, nullptr); z != nullptr;
         z = zones.FindZone(nullptr, type, z)) {
        // The point is the middle of the zone's box, so sides at 10 and 30 give 20. The height is
        // left at 0, which WorldIconManager::Place takes as the sign to look for the ground.
        const Vector3 at =
            RenderToSimAxes((z->boxMin[0] + z->boxMax[0]) * 0.5f, (z->boxMin[1] + z->boxMax[1]) * 0.5f, 0.0f);
        if (Finite(at)) out.push_back(at);
    }
}
