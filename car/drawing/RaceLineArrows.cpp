/*
 * Builds coloured quads along the race line near a view's player and queues them for drawing.
 * DrawRaceLineArrows checks the game state and the switches, gathers position, fade, speed and
 * recommended speeds into a Frame, and passes it to Build, which joins neighbouring points into
 * quads and hands them to a sink. One shared State keeps the ground cache, the textures and the
 * last switch reading between calls. The cache is emptied when the line's key changes, before
 * Build indexes it.
 */
#include "car/drawing/RaceLineArrows.h"

#include "ai/IHumanAI.h"
#include "ai/IVehicleAI.h"
#include "car/drawing/CarDrawServices.h"
#include "core/Angle16.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"
#include "vehicle/behavior/IVehicle.h"
#include "world/WorldRaceLine.h"
#include "world/collision/WCollisionMgr.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace RaceLineArrows {
namespace {

constexpr int kRaceLine = 2; // the polyline the runs are cut from
constexpr int kRaceFlagValue = 3035;
constexpr int kArrowsValue = 5045;

// Until valid is set, Build uses the line's own height instead of this one, together with the
// upright default normal.
struct GroundRecord {
    float normal[3] = {0, 0, 1};
    float height = 0;
    bool valid = false;
};

// The collision world's axes are (-y, z, x) of the drawing's.
bool WorldGround(float x, float y, float fromHeight, float* height, float normal[3]) {
    WCollisionTri tri(0.025f);
    const Vector3 query{-y, fromHeight, x};
    tri.FindUnderPoint(query, false);
    if (!tri.IsValid()) return false;
    const float h = tri.GetHeightAt(query);
    if (!std::isfinite(h)) return false;
    Vector3 n;
    tri.GetNormal(n);
    *height = h;
    // Undoes the query's axis change: an upright collision normal (0, 1, 0) becomes (0, 0, 1).
    // Both outputs stay untouched on each false return above.
    normal[0] = n.z, normal[1] = -n.x, normal[2] = n.y;
    return true;
}

struct State {
    std::vector<GroundRecord> ground;
    bool on = false;
    uint32_t recordedKey = 0;
    // Negative until a line has been recorded, which makes the first draw that gets this far
    // record one.
    long recordedCount = -1;
    GroundQuery query = WorldGround;
    const TextureInfo* arrows = nullptr;
    const TextureInfo* arrows2 = nullptr;
    bool looked = false;
};

State& S() {
    static State s;
    return s;
}

void DrawQuad(const render::ePoly& quad, void*) {
    render::eRenderPoly(quad, S().arrows2, nullptr);
}

float Dist(const Vector3& a, const float b[3]) {
    const float dx = a.x - b[0], dy = a.y - b[1], dz = a.z - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The data-access value for a view's player (1 for the second view).
bool ArrowsSwitch(int argument) {
    int value = 0;
    // A value that can't be read counts as switched off.
    return CarFrontEndDataService::Get().GetIntFor(kArrowsValue, argument, value) && value > 0;
}

// View 2 takes the second local player, or null when there is just one; other views take the
// first.
IPlayer* ViewPlayer(int view) {
    IPlayer* p = IPlayer::GetFirst(PLAYER_LOCAL);
    return view == 2 && p != nullptr ? IPlayer::Next(p, PLAYER_LOCAL) : p;
}

const UCOM::Object* OwnerOf(const IPlayer* p) {
    const ISimable* s = p != nullptr ? p->GetSimable() : nullptr;
    return s != nullptr ? s->UCOM::IUnknown::GetOwner() : nullptr;
}

// How far the car is off its road beyond 1.2 half road widths.
float FadeOf(float roadOffset) {
    const float v = std::fabs(roadOffset);
    // A NaN or infinite offset counts as fully faded, which ends in alpha 0.
    if (!std::isfinite(v)) return 1;
    return v - 1.2f > 0 ? v - 1.2f : 0.0f;
}

// Fade 0 gives 72, 0.5 gives 36, and 1 or more gives 0.
int AlphaForFade(float fade) {
    return int((1 - std::min(fade, 1.0f)) * kMaxAlpha);
}

} // namespace

void Colour(float speed, float recommended, uint8_t rgb[3]) {
    // Halfway through the span, about 5.56 m/s too fast, c is 0.5 and the colour is (112, 112,
    // 32).
    const float c = std::clamp((speed - recommended) / kSpeedSpan, 0.0f, 1.0f);
    rgb[0] = uint8_t(32 + 160 * c);
    rgb[1] = uint8_t(192 - 160 * c);
    rgb[2] = 32;
}

int MaxAlpha(float roadOffset) {
    return AlphaForFade(FadeOf(roadOffset));
}

int DistanceAlpha(float d, int maxAlpha) {
    d = std::clamp(d, 0.0f, kPointReach);
    // At 2.4 degrees per unit, 75 maps to 180 degrees, so the squared sine is 0 at the player,
    // highest at 37.5 and 0 again at the reach. With a cap of 72 the alpha is level from about 13
    // to 62 and fades towards both ends.
    const auto angle = Angle16(uint32_t(d * 2.4f * (65536.0f / 360.0f)));
    const float s = SinAngle16(angle);
    return std::min(int(255 * s * s), maxAlpha);
}

int Build(WorldRaceLine& line, const Frame& f, GroundQuery ground, QuadSink sink, void* context) {
    State& st = S();
    const auto& points = line.GetPoints(kRaceLine);
    const auto& heights = line.GetHeights(kRaceLine);
    // The shorter list sets the count, so an index below it is valid in both.
    const size_t count = std::min(points.size(), heights.size());
    if (count == 0 || f.maxAlpha <= 0) return 0;
    // The cache is indexed by point, so a changed count drops all of it and the points are probed
    // afresh.
    if (st.ground.size() != count) st.ground.assign(count, GroundRecord{});
    int made = 0;
    for (const WorldRaceLine::Stretch& run : line.GetStretches()) {
        // The box is (x, height, z) in simulation axes.
        const float centre[3] = {(run.boxMin[2] + run.boxMax[2]) / 2, -(run.boxMin[0] + run.boxMax[0]) / 2,
                                 (run.boxMin[1] + run.boxMax[1]) / 2};
        const float dx = f.player.x - centre[0], dy = f.player.y - centre[1], dz = f.player.z - centre[2];
        // Written as a negated comparison so that a NaN distance skips the run too.
        if (!(dx * dx + dy * dy + dz * dz <= kSegmentReach * kSegmentReach)) continue;
        if (run.first < 0 || run.count < 0) continue;
        float previous[3];
        bool hasPrevious = false;
        for (int32_t i = 0; i < run.count; ++i) {
            // A run may wrap past the end of the line: with 100 points, one starting at 98 with
            // count 4 visits 98, 99, 0 and 1.
            const size_t index = (size_t(run.first) + size_t(i)) % count;
            GroundRecord& g = st.ground[index];
            float p[3] = {points[index].y, -points[index].x, g.valid ? g.height : heights[index]};
            if (Dist(f.player, p) > kPointReach) continue;
            if (!g.valid && ground != nullptr) {
                float h = 0, n[3];
                // The second probe, 0.2 aside on both axes, runs only when the first finds no
                // ground. If both fail, the point keeps the line's height and is probed again on
                // the next build.
                if (ground(p[0], p[1], p[2] + kProbeRise, &h, n) ||
                    ground(p[0] + 0.2f, p[1] + 0.2f, p[2] + kProbeRise, &h, n)) {
                    p[2] = g.height = h;
                    std::copy(n, n + 3, g.normal);
                    g.valid = true;
                    line.SetHeight(kRaceLine, index, h);
                }
            }
            const float* n = g.normal;
            const float lifted[3] = {p[0] + n[0] * kLift, p[1] + n[1] * kLift, p[2] + n[2] * kLift};
            if (hasPrevious) {
                // The previous point is already lifted and p is not. That difference lies along
                // the normal, so the cross product below removes it where both normals agree.
                const float dir[3] = {p[0] - previous[0], p[1] - previous[1], p[2] - previous[2]};
                // Normal cross direction lies across the road: normal (0, 0, 1) and direction (1,
                // 0, 0) give (0, 1, 0).
                float side[3] = {n[1] * dir[2] - n[2] * dir[1], n[2] * dir[0] - n[0] * dir[2],
                                 n[0] * dir[1] - n[1] * dir[0]};
                const float len = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
                const float d = Dist(f.player, lifted);
                // Coinciding points give no length to divide by. The distance is tested again
                // because the probed height and the lift may have moved the point out of reach.
                if (len > 0 && d <= kPointReach) {
                    for (float& s : side)
                        s *= kHalfWidth / len;
                    const int alpha = DistanceAlpha(d, f.maxAlpha);
                    // A point without a recommended speed is compared with 0, so it turns fully
                    // red from about 11.1 m/s.
                    const float recommended = index < f.recommendedCount ? f.recommended[index] : 0.0f;
                    uint8_t rgb[3];
                    Colour(f.speed, recommended, rgb);
                    if (alpha > 0) {
                        render::ePoly quad;
                        // The corners go round the outline, two at the previous point and two at
                        // this one, so the quad doesn't cross itself; the second texture
                        // coordinate runs from 0 to 1 along the line.
                        const float* ends[4] = {previous, previous, lifted, lifted};
                        const float signs[4] = {-1, 1, 1, -1};
                        static constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                        for (int k = 0; k < 4; ++k) {
                            for (int a = 0; a < 3; ++a)
                                quad.corners[k][a] = ends[k][a] + signs[k] * side[a];
                            quad.corners[k][3] = 1;
                            quad.uv[k][0] = kUv[k][0], quad.uv[k][1] = kUv[k][1];
                            quad.colours[k][0] = rgb[0], quad.colours[k][1] = rgb[1];
                            quad.colours[k][2] = rgb[2], quad.colours[k][3] = uint8_t(alpha);
                        }
                        sink(quad, context);
                        ++made;
                    }
                }
            }
            // Kept even when no quad was made, so the next point has a start to join to.
            std::copy(lifted, lifted + 3, previous);
            hasPrevious = true;
        }
    }
    return made;
}

bool GetRaceLineFade(float& fade, Vector3& position) {
    fade = 0;
    position = Vector3{0, 0, 0};
    IPlayer* p = IPlayer::GetFirst(PLAYER_ALL);
    const UCOM::Object* owner = OwnerOf(p);
    IVehicleAI* ai = owner != nullptr ? owner->QueryInterface<IVehicleAI>() : nullptr;
    // Both outputs are already zeroed here, so a caller that ignores the result sees no fade and
    // the origin. Past this line p can't be null, since the driver was reached through it.
    if (ai == nullptr) return false;
    p->GetPosition(position);
    fade = FadeOf(ai->GetLaneOffset());
    return true;
}

bool ArrowsWanted() {
    return GetGameFlowState() == kGameFlowState_Racing && (ArrowsSwitch(0) || ArrowsSwitch(1));
}

bool ArrowsOn() {
    return S().on;
}

void DrawRaceLineArrows(const render::eView& view) {
    State& st = S();
    if (CarCinematicsService::Get().IsPlaying()) return;
    int raceFlag = 0;
    if (CarFrontEndDataService::Get().GetInt(kRaceFlagValue, raceFlag) && raceFlag != 0) return;
    // ArrowsOn answers this value, so a call that returned above leaves the earlier reading
    // standing.
    st.on = ArrowsSwitch(view.id != 1 ? 1 : 0);
    if (!st.on) return;
    if (GetGameFlowState() != kGameFlowState_Racing || (view.id != 1 && view.id != 2)) return;
    Frame f;
    float fade = 0;
    Vector3 sim;
    GetRaceLineFade(fade, sim);
    f.maxAlpha = AlphaForFade(fade);
    // Simulation (1, 2, 3) becomes render (3, -1, 2), the same turn Build gives the line's points.
    f.player = Vector3{sim.z, -sim.x, sim.y};
    WorldRaceLine& line = WorldRaceLine::Get();
    if (!line.IsLoaded()) return;
    const long points = long(line.GetPoints(kRaceLine).size());
    if (st.recordedCount < 0 || st.recordedKey != line.GetKey()) {
        // A line just loaded: its count is recorded and the ground forgotten.
        st.recordedCount = points;
        st.recordedKey = line.GetKey();
        st.ground.clear();
    }
    if (points < 1 || points != st.recordedCount) return;
    // Without an owner the speed and the recommended speeds stay at 0, which colours the quads
    // green.
    const UCOM::Object* owner = OwnerOf(ViewPlayer(view.id));
    if (owner != nullptr) {
        if (const IHumanAI* human = owner->QueryInterface<IHumanAI>())
            if (const AIRaceLineSpeeds* speeds = human->GetRaceLineSpeeds())
                f.recommended = speeds->data(), f.recommendedCount = speeds->size();
        if (const IVehicle* vehicle = owner->QueryInterface<IVehicle>()) f.speed = vehicle->GetSpeed();
    }
    if (!st.looked) {
        st.arrows = render::GetTextureInfo(StringHash("BEST_LINE_ARROWS"), 1);
        st.arrows2 = render::GetTextureInfo(StringHash("BEST_LINE_ARROWS2"), 1);
        st.looked = true;
    }
    Build(line, f, st.query, DrawQuad, nullptr);
}

GroundQuery SetGroundQuery(GroundQuery query) {
    GroundQuery old = S().query;
    S().query = query != nullptr ? query : WorldGround;
    return old;
}

// Also brings back the default ground query and forgets the textures, but heights that Build wrote
// into the line stay as they are.
void Reset() {
    State& st = S();
    st = State{};
}

bool GroundCached(size_t point) {
    return point < S().ground.size() && S().ground[point].valid;
}

// 0 also stands for a point out of range or not yet found; GroundCached tells these from a real
// height of 0.
float CachedHeight(size_t point) {
    return point < S().ground.size() ? S().ground[point].height : 0.0f;
}

} // namespace RaceLineArrows
