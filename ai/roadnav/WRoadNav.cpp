/*
 * Keeps a navigator on the road network as a segment, a travel direction and a parameter t, from
 * which it derives a lane curve, two corridor edges and a pose. The placement methods set that
 * state, and IncNavPosition moves it in small steps through Advance, which crosses onto further
 * segments and leaves trail samples behind. Derived data must be refreshed in order: end points,
 * handles, arc length (which also loads the curves), then pose. Lateral offsets are in the
 * traveller's frame, so they change sign against the segment's own frame when direction is 0. Path
 * requests go through the shared AStarSearch, while the path queries walk the navigator's own list
 * of segments.
 */
#include "ai/roadnav/WRoadNav.h"

#include "ai/roadnav/AStarSearch.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/collision/WVectorOps.h"

#include <cmath>
#include <new>

using namespace WVectorOps;

namespace {

// Lane types per lane-type set: the corridor's and the lane choice's (bit
// per type 0..15).
constexpr uint16_t kCorridorTypes[8] = {0xDF7F, 0x0002, 0xDF7F, 0xDF7B, 0xDF7F, 0x0402, 0xDF7F, 0xFFFF};
// The choice is usually narrower than the corridor: in set 0 a lane choice accepts types 1 and 10,
// while the corridor mask 0xDF7F leaves out just 7 and 13.
constexpr uint16_t kChoiceTypes[8] = {0x0402, 0x0002, 0xDF5B, 0x0472, 0xDF7F, 0x0402, 0x0402, 0xFFFF};

// The range test comes first because shifting by a negative or too large type is undefined.
bool TypeIn(uint16_t mask, int type) {
    return type >= 0 && type < 16 && (mask & (1u << type)) != 0;
}

// Written so that NaN fails the first comparison and becomes 0.
float Clamp01(float t) {
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

float Length(const Vector3& v) {
    return std::sqrt(LenSq(v));
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    return Add(a, Scale(Sub(b, a), t));
}

} // namespace

// ---- construction and settings --------------------------------------------------------

WRoadNav::WRoadNav() {
    Reset();
}

WRoadNav::~WRoadNav() {
    // The search queue refers to this navigator by pointer, so the request has to be withdrawn
    // before the path buffer goes.
    if (AStarSearch* search = AStarSearch::Get()) search->Cancel(this);
    // Plain operator delete runs no destructor, so the trail must come from a matching raw
    // allocation.
    if (mOwnedTrail != nullptr) ::operator delete(mOwnedTrail);
    mOwnedTrail = nullptr;
    trail = nullptr;
    delete[] path;
    path = nullptr;
}

// The vehicle and the path buffer are kept: the path is emptied through its count, and the half
// width is read afresh from the vehicle.
void WRoadNav::Reset() {
    valid = 0;
    segment = 0;
    direction = 1;
    t = 0.0f;
    stuck = 0;
    pathMode = kPathNone;
    navMode = kNavTraffic;
    laneTypes = 0;
    RefreshHalfWidth();
    position = forward = Vector3{};
    curvature = 0.0f;
    lateralOffset = laneChangeStart = laneChangeTarget = laneChangeBlend = laneChangeProgress = 0.0f;
    laneIndex = laneIndexCopy = 0;
    startPoint = endPoint = startHandle = endHandle = Vector3{};
    leftStart = leftEnd = leftStartHandle = leftEndHandle = Vector3{};
    rightStart = rightEnd = rightStartHandle = rightEndHandle = Vector3{};
    leftEdge = rightEdge = Vector3{};
    // Kept above zero because Advance divides by it.
    arcLength = 0.01f;
    pathCount = 0;
    goalSegment = -1;
    goalT = 0.0f;
    currentSample = WRoadNavCookie{};
    lateralExcess = 0.0f;
    ResetTrail();
}

void WRoadNav::SetVehicle(IVehicle* owner) {
    vehicle = owner;
    RefreshHalfWidth();
}

// The width stays 1.0 without a vehicle, an owner object or a body. Otherwise the body's x
// dimension is used undivided, so it is taken to be a half extent already.
void WRoadNav::RefreshHalfWidth() {
    halfWidth = 1.0f;
    if (vehicle == nullptr) return;
    UCOM::Object* object = static_cast<UCOM::IUnknown*>(vehicle)->GetOwner();
    const IBody* body = object != nullptr ? object->QueryInterface<IBody>() : nullptr;
    if (body == nullptr) return;
    Vector3 extent;
    body->GetDimension(extent);
    halfWidth = extent.x;
}

void WRoadNav::SetRaceRouteOnly(bool on) {
    // The route must already be marked when this is called; switching it on earlier leaves it off.
    raceRouteOnly = on && WRoadNetwork::IsRouteMarked() ? 1 : 0;
}

bool WRoadNav::IsRaceRouteOnly() const {
    // The marking is tested again on each query, so clearing the route lifts the restriction
    // without visiting every navigator.
    return raceRouteOnly != 0 && WRoadNetwork::IsRouteMarked();
}

bool WRoadNav::LaneTypeAllowed(int type) const {
    return TypeIn(kChoiceTypes[laneTypes & 7], type);
}

bool WRoadNav::CorridorTypeAllowed(int type) const {
    return TypeIn(kCorridorTypes[laneTypes & 7], type);
}

// ---- geometry -------------------------------------------------------------------------

const WRoadNode& WRoadNav::NodeAhead() const {
    // Direction 1 travels from nodes[0] to nodes[1], direction 0 the other way.
    return WRoadNetwork::GetNode(WRoadNetwork::GetSegment(segment).nodes[direction != 0 ? 1 : 0]);
}

const WRoadNode& WRoadNav::NodeBehind() const {
    return WRoadNetwork::GetNode(WRoadNetwork::GetSegment(segment).nodes[direction != 0 ? 0 : 1]);
}

namespace {

// One lane of a profile in the traveller's frame.
struct TravelLane {
    float coordinate;
    float width;
    int type;
    int side; // the segment side it lies on (0 before the split)
};

// The lanes of an end's profile in ascending order of the traveller's
// coordinate; the count.
int TravelLanes(const WRoadProfileView& view, float sign, TravelLane (&out)[WRoadProfile::kMaxLanes]) {
    const int n = view.Count();
    for (int k = 0; k < n; ++k) {
        // Negating the coordinates reverses their order, so the lanes are read back to front for
        // sign -1: -4, 2, 6 becomes -6, -2, 4, still ascending. The side keeps the segment's
        // numbering, not the traveller's.
        const int i = sign > 0.0f ? k : n - 1 - k;
        out[k] = TravelLane{sign * view.Coordinate(i), view.Width(i), view.Type(i), i < view.Split() ? 0 : 1};
    }
    return n;
}

} // namespace

// End 0 is the one ahead of the traveller and end 1 the one behind; x is in the traveller's frame.
// With a trail this also places the corridor edges at that end, and may pull the lane point inside
// them.
void WRoadNav::PlaceEndPoint(int end, float x) {
    const WRoadSegment& seg = WRoadNetwork::GetSegment(segment);
    const int segEnd = end == 0 ? (direction != 0 ? 1 : 0) : (direction != 0 ? 0 : 1);
    const Vector3 node = WRoadNetwork::GetNode(seg.nodes[segEnd]).Position();
    const Vector3 side = WRoadNetwork::GetSideVector(seg, segEnd);
    // The side vector belongs to the segment, so offsets are negated for a traveller going from
    // nodes[1] to nodes[0].
    const float s = direction != 0 ? 1.0f : -1.0f;
    Vector3& lane = end == 0 ? endPoint : startPoint;
    if (hasTrail) {
        const float w = halfWidth;
        float lo, hi;
        if (pathMode == kPathLanes && laneSpread == 0) {
            // Without a spread the corridor is one half width across, centred on x, and x needs no
            // clamping.
            lo = x - 0.5f * w;
            hi = x + 0.5f * w;
        } else {
            // These edges, 2.0 to either side, stand when the profile has no lane the corridor
            // allows.
            lo = x - 2.0f;
            hi = x + 2.0f;
            TravelLane lanes[WRoadProfile::kMaxLanes];
            const int n = TravelLanes(WRoadNetwork::ReadEndProfile(seg, segEnd), s, lanes);
            int nearest = -1;
            float best = 0.0f;
            for (int k = 0; k < n; ++k) {
                if (!CorridorTypeAllowed(lanes[k].type)) continue;
                const float d = std::fabs(lanes[k].coordinate - x);
                if (nearest < 0 || d < best) {
                    nearest = k;
                    best = d;
                }
            }
            if (nearest >= 0) {
                int low = nearest, high = nearest;
                if (pathMode == kPathLanes) {
                    // The budget is shared by both sides and the lower one is served first in each
                    // round: a spread of 1 with both neighbours allowed adds the lower lane, a
                    // spread of 3 adds low, high, low. Growth stops at the split between the two
                    // sides.
                    int budget = laneSpread;
                    for (bool grew = true; grew && budget > 0;) {
                        grew = false;
                        if (budget > 0 && low > 0 && CorridorTypeAllowed(lanes[low - 1].type) &&
                            lanes[low - 1].side == lanes[nearest].side) {
                            --low;
                            --budget;
                            grew = true;
                        }
                        if (budget > 0 && high + 1 < n && CorridorTypeAllowed(lanes[high + 1].type) &&
                            lanes[high + 1].side == lanes[nearest].side) {
                            ++high;
                            --budget;
                            grew = true;
                        }
                    }
                    lo = lanes[low].coordinate - 0.5f * w;
                    hi = lanes[high].coordinate + 0.5f * w;
                } else {
                    // Outside lane mode the corridor runs on across the split, taking in
                    // neighbours for as long as their type is allowed.
                    while (low > 0 && CorridorTypeAllowed(lanes[low - 1].type))
                        --low;
                    while (high + 1 < n && CorridorTypeAllowed(lanes[high + 1].type))
                        ++high;
                    // The outer edges are drawn in by the half width plus 0.4, leaving room for
                    // the vehicle's side.
                    lo = lanes[low].coordinate - 0.5f * lanes[low].width + (w + 0.4f);
                    hi = lanes[high].coordinate + 0.5f * lanes[high].width - (w + 0.4f);
                    // A corridor narrower than two half widths is widened evenly about its middle.
                    // A single lane of width 4 at coordinate 3 with half width 1 gives 2.4 to 3.6;
                    // the shortfall of 0.8 turns that into 2.0 to 4.0.
                    if (hi - lo < 2.0f * w) {
                        const float shortfall = 2.0f * w - (hi - lo);
                        lo -= 0.5f * shortfall;
                        hi += 0.5f * shortfall;
                    }
                }
                // Keeps the lane point at least 0.1 inside both edges. Only this end point moves;
                // lateralOffset keeps the value the caller set.
                x = std::fmax(x, lo + 0.1f);
                x = std::fmin(x, hi - 0.1f);
            }
        }
        (end == 0 ? leftEnd : leftStart) = Add(node, Scale(side, s * lo));
        (end == 0 ? rightEnd : rightStart) = Add(node, Scale(side, s * hi));
    }
    lane = Add(node, Scale(side, s * x));
}

// Needs both end points in place, since each handle is scaled by the lane's chord against the
// road's. Moving one end therefore means rescaling both handles.
void WRoadNav::ScaleHandles(int end) {
    const WRoadSegment& seg = WRoadNetwork::GetSegment(segment);
    if (!seg.IsCurved()) return;
    const int segEnd = end == 0 ? (direction != 0 ? 1 : 0) : (direction != 0 ? 0 : 1);
    // A handle is an offset from its own node, so it needs no change of sign when the segment is
    // travelled backwards.
    const Vector3 handle = segEnd == 0 ? WRoadNetwork::GetHandleAtA(seg) : WRoadNetwork::GetHandleAtB(seg);
    const float road = std::fmax(Length(Sub(WRoadNetwork::GetNode(seg.nodes[1]).Position(),
                                            WRoadNetwork::GetNode(seg.nodes[0]).Position())),
                                 0.01f);
    // On the inside of a bend the lane is shorter than the road: a lane chord of 90 on a road
    // chord of 100 gets handles of 0.9 the length. The floors of 0.01 keep the ratio finite and
    // above zero.
    auto scaled = [&](const Vector3& from, const Vector3& to, const Vector3& point) {
        return Add(point, Scale(handle, std::fmax(Length(Sub(to, from)), 0.01f) / road));
    };
    if (end == 0) {
        endHandle = scaled(startPoint, endPoint, endPoint);
        if (hasTrail) {
            leftEndHandle = scaled(leftStart, leftEnd, leftEnd);
            rightEndHandle = scaled(rightStart, rightEnd, rightEnd);
        }
    } else {
        startHandle = scaled(startPoint, endPoint, startPoint);
        if (hasTrail) {
            leftStartHandle = scaled(leftStart, leftEnd, leftStart);
            rightStartHandle = scaled(rightStart, rightEnd, rightStart);
        }
    }
}

void WRoadNav::ComputeArcLength() {
    const WRoadSegment& seg = WRoadNetwork::GetSegment(segment);
    float length;
    if (seg.IsCurved()) {
        // UpdatePose evaluates these curves, so they must be loaded here after any change to the
        // end points or handles.
        laneCurve.SetControlPoints(startPoint, startHandle, endHandle, endPoint);
        if (hasTrail) {
            leftCurve.SetControlPoints(leftStart, leftStartHandle, leftEndHandle, leftEnd);
            rightCurve.SetControlPoints(rightStart, rightStartHandle, rightEndHandle, rightEnd);
        }
        length = 0.0f;
        Vector3 previous = laneCurve.Evaluate(0.0f);
        // Six chords stand in for the curve's length. They fall slightly short on a bend, but t
        // advances by the same measure throughout.
        for (int i = 1; i <= 6; ++i) {
            const Vector3 next = i == 6 ? endPoint : laneCurve.Evaluate(float(i) / 6.0f);
            length += Length(Sub(next, previous));
            previous = next;
        }
    } else {
        length = Length(Sub(endPoint, startPoint));
    }
    // NaN fails the first test and infinity the second, so both end up at the 0.01 floor.
    arcLength = length > 0.01f && std::isfinite(length) ? length : 0.01f;
}

// Reads the pose at t from geometry that is already built; after a change of offset or segment,
// ComputeArcLength has to run first.
void WRoadNav::UpdatePose() {
    const WRoadSegment& seg = WRoadNetwork::GetSegment(segment);
    if (seg.IsCurved()) {
        position = laneCurve.Evaluate(t);
        forward = laneCurve.UnitTangent(t);
        curvature = laneCurve.Curvature(t);
        if (hasTrail) {
            leftEdge = leftCurve.Evaluate(t);
            rightEdge = rightCurve.Evaluate(t);
        }
    } else {
        forward = Normalise(Sub(endPoint, startPoint));
        position = Lerp(startPoint, endPoint, t);
        curvature = 0.0f;
        if (hasTrail) {
            leftEdge = Lerp(leftStart, leftEnd, t);
            rightEdge = Lerp(rightStart, rightEnd, t);
        }
    }
}

// Gives both ends the same offset, so a lane that InitAtLane or SetLateralFromPoint laid between
// two different offsets is replaced by one at lateralOffset.
void WRoadNav::RebuildGeometry() {
    PlaceEndPoint(0, lateralOffset);
    PlaceEndPoint(1, lateralOffset);
    ScaleHandles(0);
    ScaleHandles(1);
    ComputeArcLength();
    UpdatePose();
}

// ---- placement ------------------------------------------------------------------------

bool WRoadNav::InitAtPoint(const Vector3& point, const Vector3& heading, bool onCentre, float weight) {
    // Without a network nothing is touched and the earlier validity is returned.
    if (!WRoadNetwork::IsLoaded()) return IsValid();
    Vector3 foot;
    float at = 0.0f;
    const int found = WRoadNetwork::FindSegment(*this, point, heading, weight, foot, at);
    if (found < 0) {
        // A failed search invalidates the navigator even if it was well placed before.
        valid = 0;
        segment = 0;
        return false;
    }
    InitAtSegment(found, at, point, heading, onCentre);
    return IsValid();
}

void WRoadNav::InitAtSegment(int index, float at, const Vector3& point, const Vector3& heading,
                             bool onCentre) {
    if (!WRoadNetwork::IsLoaded() || !WRoadNetwork::IsSegmentIndex(index)) return;
    segment = int16_t(index);
    valid = 1;
    stuck = 0;
    const WRoadSegment& seg = WRoadNetwork::GetSegment(index);
    const Vector3 chord = WRoadNetwork::GetChordDirection(seg);
    // In race-route mode the route's flag decides the direction and the heading is ignored.
    // Otherwise a heading exactly across the road gives a dot product of 0 and counts as direction
    // 1.
    if (IsRaceRouteOnly())
        direction = seg.Has(WRoadSegment::kRouteDirection) ? 1 : 0;
    else
        direction = Dot(heading, chord) < 0.0f ? 0 : 1;
    at = Clamp01(at);
    // The parameter comes in measured from nodes[0], while t runs with travel: 0.25 becomes 0.75
    // when direction is 0.
    t = direction != 0 ? at : std::fabs(1.0f - at);
    forward = direction != 0 ? chord : Scale(chord, -1.0f);
    lateralOffset = laneChangeStart = laneChangeTarget = 0.0f;
    laneChangeBlend = laneChangeProgress = 0.0f;
    // Built at offset zero first, because SetLateralFromPoint measures the point against the
    // position and forward set here.
    RebuildGeometry();
    if (!onCentre) SetLateralFromPoint(point);
    RestartTrail();
}

void WRoadNav::InitAtLane(int index, int lane, float at) {
    if (!WRoadNetwork::IsLoaded() || !WRoadNetwork::IsSegmentIndex(index)) return;
    segment = int16_t(index);
    valid = 1;
    stuck = 0;
    const WRoadSegment& seg = WRoadNetwork::GetSegment(index);
    const WRoadProfileView atA = WRoadNetwork::ReadEndProfile(seg, 0);
    // Lanes from the split onward run with direction 1, those before it with direction 0, except
    // that a one-way segment forces direction 1.
    direction = lane >= atA.Split() || seg.IsOneWay() ? 1 : 0;
    at = Clamp01(at);
    t = direction != 0 ? at : std::fabs(1.0f - at);
    const WRoadProfileView behind = WRoadNetwork::ReadEndProfile(seg, direction != 0 ? 0 : 1);
    const WRoadProfileView ahead = WRoadNetwork::ReadEndProfile(seg, direction != 0 ? 1 : 0);
    // The lane may sit at different offsets at the two ends, so the current one is interpolated: 2
    // behind and 4 ahead at t = 0.25 give 2.5. The end points take the two values themselves,
    // which makes the lane slant.
    const float m = behind.Offset(lane), l = ahead.Offset(lane);
    laneIndex = laneIndexCopy = uint8_t(lane >= 0 && lane < 256 ? lane : 0);
    lateralOffset = laneChangeStart = laneChangeTarget = m + (l - m) * t;
    laneChangeBlend = laneChangeProgress = 0.0f;
    PlaceEndPoint(0, l);
    PlaceEndPoint(1, m);
    ScaleHandles(0);
    ScaleHandles(1);
    ComputeArcLength();
    UpdatePose();
    RestartTrail();
}

void WRoadNav::InitOnPath(const Vector3& point, bool onCentre) {
    Vector3 foot, tangent;
    int index = 0;
    float at = 0.0f;
    if (!ClosestPathPoint(point, foot, tangent, index, at)) {
        valid = 0;
        segment = 0;
        return;
    }
    // The index returned is a place in the path, not a segment number, hence the lookup. The
    // path's tangent serves as heading, so the navigator faces along the path.
    InitAtSegment(path[index], at, point, tangent, onCentre);
}

void WRoadNav::CopyFrom(const WRoadNav& other, bool reversed) {
    if (&other == this) return;
    valid = other.valid;
    segment = other.segment;
    // A reversed copy mirrors t, 0.3 becoming 0.7, but keeps the lateral offset as it is. That
    // offset is in the traveller's frame, so the copy lies on the other side of the centre line.
    // Modes, lane types and path remain this navigator's own.
    direction = reversed ? uint8_t(other.direction != 0 ? 0 : 1) : other.direction;
    t = reversed ? 1.0f - other.t : other.t;
    laneIndex = other.laneIndex;
    laneIndexCopy = other.laneIndexCopy;
    lateralOffset = laneChangeStart = laneChangeTarget = other.lateralOffset;
    laneChangeBlend = laneChangeProgress = 0.0f;
    if (IsValid() && WRoadNetwork::IsLoaded() && WRoadNetwork::IsSegmentIndex(segment)) {
        RebuildGeometry();
        RestartTrail();
    } else {
        valid = 0;
    }
}

void WRoadNav::SetLateralFromPoint(const Vector3& point) {
    if (!IsValid() || !WRoadNetwork::IsLoaded()) return;
    // The horizontal distance of the point to the side of forward: facing +z, a point 2 further
    // along +x gives +2.
    float offset = (point.x - position.x) * forward.z - (point.z - position.z) * forward.x;
    lateralOffset = laneChangeStart = laneChangeTarget = offset;
    PlaceEndPoint(0, offset);
    PlaceEndPoint(1, offset);
    if (pathMode == kPathLanes) {
        const WRoadSegment& seg = WRoadNetwork::GetSegment(segment);
        const WRoadProfileView ahead = WRoadNetwork::ReadEndProfile(seg, direction != 0 ? 1 : 0);
        const WRoadProfileView behind = WRoadNetwork::ReadEndProfile(seg, direction != 0 ? 0 : 1);
        const int side = direction != 0 ? 1 : 0;
        const float s = direction != 0 ? 1.0f : -1.0f;
        // Lanes are paired from the outside in, so only as many are tried as both ends have.
        const int n = std::min(WRoadNetwork::CountLanes(ahead, side), WRoadNetwork::CountLanes(behind, side));
        int chosen = -1;
        float best = 0.0f, offsetAhead = 0.0f, offsetBehind = 0.0f, blended = 0.0f;
        for (int i = 0; i < n; ++i) {
            const int la = WRoadNetwork::LaneFromOutside(ahead, i, side);
            const int lb = WRoadNetwork::LaneFromOutside(behind, i, side);
            const float ca = s * ahead.Coordinate(la), cb = s * behind.Coordinate(lb);
            // The pair's offset at the current t: 2 behind and 6 ahead at t = 0.5 give 4. The pair
            // closest to the point wins, the outer one on a tie.
            const float blend = cb + (ca - cb) * t;
            const float d = std::fabs(blend - offset);
            if (chosen < 0 || d < best) {
                chosen = la;
                best = d;
                offsetAhead = ca;
                offsetBehind = cb;
                blended = blend;
            }
        }
        if (chosen >= 0) {
            lateralOffset = laneChangeStart = laneChangeTarget = blended;
            // The lane number kept is the one at the end ahead; the end behind may number the same
            // lane differently.
            laneIndex = laneIndexCopy = uint8_t(chosen);
            PlaceEndPoint(0, offsetAhead);
            PlaceEndPoint(1, offsetBehind);
        }
    }
    ScaleHandles(0);
    ScaleHandles(1);
    ComputeArcLength();
    UpdatePose();
}

// ---- motion ---------------------------------------------------------------------------

bool WRoadNav::LaneChangeProgress(float distance) {
    // A blend of zero means no change is under way; the false return tells Advance that the end
    // points need no rebuilding.
    if (!(laneChangeBlend > 0.0f)) return false;
    laneChangeProgress += distance;
    // The change runs over distance, not time: from 0 to 4 with a blend of 20, an offset of 1 is
    // reached after 5. The step that completes it still returns true, so the final offset reaches
    // the geometry.
    const float r = laneChangeProgress / laneChangeBlend;
    if (r < 1.0f) {
        lateralOffset = laneChangeStart + r * (laneChangeTarget - laneChangeStart);
    } else {
        lateralOffset = laneChangeStart = laneChangeTarget;
        laneChangeBlend = laneChangeProgress = 0.0f;
    }
    return true;
}

void WRoadNav::Advance(float distance, const Vector3& heading, bool flag) {
    if (!IsValid() || !WRoadNetwork::IsLoaded() || !std::isfinite(distance)) return;
    float d = distance;
    float dt = d / arcLength;
    // Each pass moves onto another segment; a network of degenerate
    // segments must not hold the step for ever.
    for (int pass = 0; !(t + dt <= 1.0f); ++pass) {
        if (pass > 100000) {
            stuck = 1;
            return;
        }
        // What is left of this segment. At t = 0.75 on a length of 40 that is 10, so a distance of
        // 25 leaves 15 for the next segment. The lane change is charged for these 10 as well.
        const float r = (1.0f - t) * arcLength;
        LaneChangeProgress(r);
        int next = segment;
        int nextDirection = direction;
        bool continues = true;
        float offset = lateralOffset;
        const WRoadSegment& seg = WRoadNetwork::GetSegment(segment);
        switch (pathMode) {
        case kPathRoad: {
            Vector3 h = heading;
            // Road mode alone replaces a zero heading, using the segment's own direction of
            // travel; the other modes pass the heading on as it came.
            if (LenSq(h) == 0.0f) {
                const Vector2 f = WRoadNetwork::GetFlatDirection(seg, direction != 0 ? 1 : 0);
                const float s = direction != 0 ? 1.0f : -1.0f;
                h = Vector3{s * f.x, 0.0f, s * f.y};
            }
            next = ChooseNextSegment(h, offset, nextDirection, continues, flag);
            break;
        }
        case kPathFollow:
            next = ChooseNextSegment(heading, offset, nextDirection, continues, flag);
            break;
        case kPathLanes:
            next = ChooseByLanes(heading, offset, nextDirection, continues);
            break;
        default:
            break;
        }
        // Getting the same segment and direction back means a dead end, and t stays where it was.
        // A path mode without a choice of its own also stops here.
        if (next == segment && nextDirection == direction) {
            stuck = 1;
            return;
        }
        if (continues) {
            // The old end points become the new start points, corridor edges included, so the lane
            // has no gap at the node. Only the end ahead has to be placed.
            startPoint = endPoint;
            leftStart = leftEnd;
            rightStart = rightEnd;
            segment = int16_t(next);
            direction = uint8_t(nextDirection);
            lateralOffset = laneChangeStart = laneChangeTarget = offset;
            PlaceEndPoint(0, offset);
        } else {
            // Without continuity both ends are placed afresh at the present offset, and the offset
            // from the choice is dropped.
            segment = int16_t(next);
            direction = uint8_t(nextDirection);
            PlaceEndPoint(0, lateralOffset);
            PlaceEndPoint(1, lateralOffset);
        }
        ScaleHandles(0);
        ScaleHandles(1);
        ComputeArcLength();
        position = startPoint;
        t = 0.0f;
        // The remainder is divided by the new segment's length, so this must follow
        // ComputeArcLength.
        d -= r;
        dt = d / arcLength;
    }
    // A negative distance cannot leave the segment: t stops at 0.
    t = Clamp01(t + dt);
    // A lane change moves the end points and calls for a full rebuild; plain motion needs just the
    // pose at the new t.
    if (LaneChangeProgress(d))
        RebuildGeometry();
    else
        UpdatePose();
}

namespace {

// How far the navigator has moved from the newest sample: the largest of the
// centre's (3-D) and the two edges' (horizontal) distances, and the centre's.
void DistancesFromNewest(const WRoadNav& nav, float& largest, float& centre) {
    const WRoadNavCookieRing* ring = nav.GetTrail();
    const WRoadNavCookie* newest = ring != nullptr ? ring->Newest() : nullptr;
    if (newest == nullptr) {
        // With no sample to measure from, equal values of 3.0 make IncNavPosition take its basic
        // step of 0.5.
        largest = centre = 3.0f;
        return;
    }
    centre = Length(Sub(nav.position, newest->Centre()));
    const float l = std::hypot(nav.leftEdge.x - newest->leftX, nav.leftEdge.z - newest->leftZ);
    const float r = std::hypot(nav.rightEdge.x - newest->rightX, nav.rightEdge.z - newest->rightZ);
    largest = std::fmax(centre, std::fmax(l, r));
}

} // namespace

void WRoadNav::IncNavPosition(float distance, const Vector3& heading, bool flag) {
    if (!IsValid()) return;
    // Without a trail nothing needs sampling along the way, so the whole distance is covered at
    // once.
    if (!hasTrail || trail == nullptr) {
        Advance(distance, heading, flag);
        return;
    }
    if (!std::isfinite(distance)) return;
    float left = distance;
    while (left > 0.0f) {
        float largest, centre;
        DistancesFromNewest(*this, largest, centre);
        // The step is 0.5 plus whatever the largest distance exceeds 3.0, scaled down when an edge
        // has moved further than the centre, as on a bend. A largest distance of 5 with the centre
        // at 4 gives 2.5 * 0.8 = 2.0. The factor's floor of 0.1 keeps a step from shrinking below
        // 0.05.
        float step = (std::fmax(largest - 3.0f, 0.0f) + 0.5f) *
                     std::fmax(centre / std::fmax(largest, 0.000001f), 0.1f);
        if (!(step > 0.0f)) break;
        step = std::fmin(step, left);
        const uint8_t wasStuck = stuck;
        // Cleared so that a dead end in this very step can be told from an earlier one; the old
        // flag is merged back afterwards.
        stuck = 0;
        Advance(step, heading, flag);
        const bool deadEnd = stuck != 0;
        stuck = uint8_t(wasStuck | stuck);
        // A dead end drops the rest of the distance.
        if (deadEnd) break;
        DropSample(3.0f);
        left -= step;
    }
}

void WRoadNav::Reverse() {
    if (!IsValid() || !WRoadNetwork::IsLoaded()) return;
    // On a marked route, racers and humans may turn round only when they are facing against it.
    if (IsRaceRouteOnly() && !IsAgainstRaceRoute() && (navMode == kNavRacer || navMode == kNavHuman)) return;
    direction = direction != 0 ? 0 : 1;
    // Mirroring t keeps the place along the segment, while the unchanged offset moves the lane to
    // the other side of the centre line.
    t = 1.0f - t;
    RebuildGeometry();
    RestartTrail();
}

// The end also implies the direction of travel: 1 reads the profile at nodes[1] for a traveller
// arriving there, 0 the one at nodes[0]. With no usable segment x comes back unchanged.
float WRoadNav::NearestLaneOffset(float x, int index, int end, bool (WRoadNav::*allowed)(int) const) const {
    if (!WRoadNetwork::IsLoaded() || !WRoadNetwork::IsSegmentIndex(index)) return x;
    const WRoadSegment& seg = WRoadNetwork::GetSegment(index);
    const float s = end != 0 ? 1.0f : -1.0f;
    TravelLane lanes[WRoadProfile::kMaxLanes];
    const int n = TravelLanes(WRoadNetwork::ReadEndProfile(seg, end != 0 ? 1 : 0), s, lanes);
    // Own lanes (positive coordinates) first, then the opposite ones.
    int chosen = -1;
    float best = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < n; ++k) {
            const bool own = lanes[k].side == (end != 0 ? 1 : 0);
            if (own != (pass == 0) || !(this->*allowed)(lanes[k].type)) continue;
            const float d = std::fabs(lanes[k].coordinate - x);
            // The best distance carries over from the first pass, so an opposite lane takes over
            // when it is as near or nearer. Ties go to the lane tried later.
            if (chosen < 0 || d <= best) {
                chosen = k;
                best = d;
            }
        }
    }
    // With no allowed lane at this end, the centre line is the answer.
    if (chosen < 0) return 0.0f;
    const TravelLane& lane = lanes[chosen];
    // Sets other than 0, 3 and 4 snap to the lane's centre; those three may keep x anywhere within
    // the lane.
    if (laneTypes != 0 && laneTypes != 3 && laneTypes != 4) return lane.coordinate;
    float result =
        std::fmin(std::fmax(x, lane.coordinate - 0.5f * lane.width), lane.coordinate + 0.5f * lane.width);
    int low = chosen, high = chosen;
    while (low > 0 && CorridorTypeAllowed(lanes[low - 1].type))
        --low;
    while (high + 1 < n && CorridorTypeAllowed(lanes[high + 1].type))
        ++high;
    const float first = lanes[low].coordinate - 0.5f * lanes[low].width;
    const float last = lanes[high].coordinate + 0.5f * lanes[high].width;
    // Keeps the vehicle's side 0.4 inside the corridor: for a lone lane of width 4 at 3 and half
    // width 1, x = 4.8 is brought back to 3.6. The upper limit is applied last and wins where the
    // corridor is too narrow for both.
    result = std::fmax(result, first + halfWidth + 0.4f);
    result = std::fmin(result, last - halfWidth - 0.4f);
    return result;
}

void WRoadNav::SetLateralOffset(float target, float blend) {
    if (blend > 0.0f) {
        // A gradual change starts from the previous target. The geometry is left alone here and
        // follows as Advance covers distance.
        lateralOffset = laneChangeStart = laneChangeTarget;
        laneChangeTarget = target;
        laneChangeBlend = blend;
        laneChangeProgress = 0.0f;
        return;
    }
    if (lateralOffset == target) return;
    lateralOffset = laneChangeStart = laneChangeTarget = target;
    laneChangeBlend = laneChangeProgress = 0.0f;
    if (!IsValid() || !WRoadNetwork::IsLoaded()) return;
    PlaceEndPoint(0, target);
    // On a connector with lane-type set 2 the start point stays put, so the lane slants from there
    // to the new offset.
    if (!(WRoadNetwork::GetSegment(segment).IsConnector() && laneTypes == 2)) PlaceEndPoint(1, target);
    ScaleHandles(0);
    ScaleHandles(1);
    ComputeArcLength();
    UpdatePose();
}

void WRoadNav::SnapToLane() {
    if (!IsValid()) return;
    SetLateralOffset(NearestLaneOffset(lateralOffset, segment, direction, &WRoadNav::LaneTypeAllowed), 0.0f);
}

// ---- queries --------------------------------------------------------------------------

uint16_t WRoadNav::GetSegmentFlags() const {
    if (!IsValid() || !WRoadNetwork::IsSegmentIndex(segment)) return 0;
    return WRoadNetwork::GetSegment(segment).flags;
}

bool WRoadNav::IsAgainstRaceRoute() const {
    if (!IsRaceRouteOnly() || !IsValid() || !WRoadNetwork::IsSegmentIndex(segment)) return false;
    const WRoadSegment& seg = WRoadNetwork::GetSegment(segment);
    // A segment off the route has no direction to oppose, so it does not count as against it.
    return seg.IsOnRoute() && seg.Has(WRoadSegment::kRouteDirection) != (direction != 0);
}

namespace {

int FindInPath(const uint16_t* path, int count, int segment) {
    if (path == nullptr) return -1;
    for (int i = 0; i < count; ++i)
        if (path[i] == segment) return i;
    return -1;
}

bool Touches(const WRoadSegment& s, int node) {
    return s.nodes[0] == node || s.nodes[1] == node;
}

} // namespace

bool WRoadNav::IsHeadingAlongPath() const {
    if (pathMode != kPathFollow || !IsValid() || !WRoadNetwork::IsLoaded()) return false;
    const int i = FindInPath(path, pathCount, segment);
    // Needs a following segment to compare with, so the answer on the path's last segment is
    // false.
    if (i < 0 || i + 1 >= pathCount || !WRoadNetwork::IsSegmentIndex(path[i + 1])) return false;
    return Touches(WRoadNetwork::GetSegment(path[i + 1]), WRoadNetwork::NodeIndexOf(NodeAhead()));
}

bool WRoadNav::PathContains(int index) const {
    return pathMode == kPathFollow && FindInPath(path, pathCount, index) >= 0;
}

uint8_t WRoadNav::FirstShortcutOnPath() const {
    if (pathMode != kPathFollow || path == nullptr || !WRoadNetwork::IsLoaded())
        return WRoadNetwork::kNoShortcut;
    for (int i = 0; i < pathCount; ++i) {
        if (!WRoadNetwork::IsSegmentIndex(path[i])) continue;
        const WRoadSegment& s = WRoadNetwork::GetSegment(path[i]);
        // The road index is tested because a segment may have none, and the shortcut lookup is
        // kept from such segments.
        if (s.Has(WRoadSegment::kShortcut) && s.road >= 0) return WRoadNetwork::GetShortcutOfSegment(s);
    }
    return WRoadNetwork::kNoShortcut;
}

float WRoadNav::GetPathDistance(bool weighted) const {
    if (pathMode != kPathFollow || path == nullptr || pathCount == 0 || !WRoadNetwork::IsLoaded())
        return 0.0f;
    int from = FindInPath(path, pathCount, segment);
    // Off the path, the whole path is measured from its first segment.
    if (from < 0) from = 0;
    float total = 0.0f;
    for (int i = from; i < pathCount; ++i) {
        if (!WRoadNetwork::IsSegmentIndex(path[i])) continue;
        const WRoadSegment& s = WRoadNetwork::GetSegment(path[i]);
        const float start = path[i] == segment ? t : 0.0f;
        const float end = path[i] == goalSegment ? goalT : 1.0f;
        // Only the part from t to the goal counts: with t at 0.25 of 100, a full 50, then a goal
        // at 0.5 of 80, the total is 75 + 50 + 40 = 165. A goal behind t adds nothing instead of a
        // negative length.
        float length = s.Length() * std::fmax(end - start, 0.0f);
        if (weighted && s.Has(WRoadSegment::kShortcut) && s.road >= 0)
            length *= float(WRoadNetwork::GetRoad(s.road).cost) / 256.0f;
        total += length;
        if (path[i] == goalSegment) break;
    }
    return total;
}

bool WRoadNav::ClosestPathPoint(const Vector3& point, Vector3& outPoint, Vector3& outTangent, int& outIndex,
                                float& outT) const {
    if (path == nullptr || pathCount == 0 || !WRoadNetwork::IsLoaded()) return false;
    int best = -1;
    float bestDistance = 0.0f, bestT = 0.0f;
    Vector3 bestPoint{};
    for (int i = 0; i < pathCount; ++i) {
        if (!WRoadNetwork::IsSegmentIndex(path[i])) continue;
        Vector3 foot;
        const float at =
            WRoadNetwork::ProjectOnSegmentChord(WRoadNetwork::GetSegment(path[i]), point, true, foot);
        const float d = LenSq(Sub(point, foot));
        // Squared distances are enough for a comparison; on a tie the earlier path segment stays.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
            bestT = at;
            bestPoint = foot;
        }
    }
    if (best < 0) return false;
    const WRoadSegment& s = WRoadNetwork::GetSegment(path[best]);
    WRoadNetwork::GetSegmentPointAndTangent(s, bestT, outTangent);
    // The tangent runs from nodes[0] to nodes[1] and is turned when the path goes the other way:
    // when the next segment joins at nodes[0] or, on the last segment, when the previous one joins
    // at nodes[1]. A path of one segment gives no such hint and keeps the tangent.
    bool backward = false;
    if (best + 1 < pathCount && WRoadNetwork::IsSegmentIndex(path[best + 1]))
        backward = Touches(WRoadNetwork::GetSegment(path[best + 1]), s.nodes[0]);
    else if (best > 0 && WRoadNetwork::IsSegmentIndex(path[best - 1]))
        backward = Touches(WRoadNetwork::GetSegment(path[best - 1]), s.nodes[1]);
    if (backward) outTangent = Scale(outTangent, -1.0f);
    outPoint = bestPoint;
    outIndex = best;
    outT = bestT;
    return true;
}

bool WRoadNav::GetPathEnd(Vector3& out) const {
    if (!HasPath() || !WRoadNetwork::IsLoaded() || !WRoadNetwork::IsSegmentIndex(goalSegment)) return false;
    const WRoadSegment& goal = WRoadNetwork::GetSegment(goalSegment);
    // The goal parameter runs the way the path leaves the goal's previous
    // segment.
    float at = goalT;
    // If the path enters at nodes[1], a goal parameter of 0.2 means 0.8 from nodes[0]. Where the
    // previous segment touches both nodes the entry is ambiguous and the parameter is left alone.
    const int i = FindInPath(path, pathCount, goalSegment);
    if (i > 0 && WRoadNetwork::IsSegmentIndex(path[i - 1]) &&
        Touches(WRoadNetwork::GetSegment(path[i - 1]), goal.nodes[1]) &&
        !Touches(WRoadNetwork::GetSegment(path[i - 1]), goal.nodes[0]))
        at = 1.0f - at;
    out = WRoadNetwork::GetSegmentPoint(goal, at);
    return true;
}

// ---- path requests --------------------------------------------------------------------

uint16_t* WRoadNav::GetPathBuffer() {
    // Allocated on first use and kept until the destructor; when memory runs out the result is
    // null and RequestPath fails.
    if (path == nullptr) path = new (std::nothrow) uint16_t[kPathCapacity];
    return path;
}

bool WRoadNav::RequestPath(const Vector3& goal, const Vector3* goalDirection, const uint8_t* shortcuts) {
    if (GetPathBuffer() == nullptr) return false;
    AStarSearch* search = AStarSearch::Get();
    if (search == nullptr) return false;
    // A request already waiting is left as it is: the call succeeds, but the new goal does not
    // replace the queued one.
    if (search->IsQueued(this)) return true;
    return search->Enqueue(this, goal, goalDirection, shortcuts);
}

// Blocks until the shared queue is empty, so requests queued by other navigators are worked off as
// well.
bool WRoadNav::FindPathNow(const Vector3& goal, const Vector3* goalDirection, const uint8_t* shortcuts) {
    RequestPath(goal, goalDirection, shortcuts);
    if (AStarSearch* search = AStarSearch::Get())
        while (!search->IsEmpty())
            search->Service(1000.0f);
    return pathCount > 0;
}

void WRoadNav::ClearPath() {
    if (AStarSearch* search = AStarSearch::Get()) search->Cancel(this);
    // Leaving follow mode is what hides the path: its segments stay in the buffer, but
    // PathContains and GetPathDistance answer as if there were none.
    if (pathMode == kPathFollow) pathMode = kPathRoad;
}

bool WRoadNav::IsPathPending() const {
    const AStarSearch* search = AStarSearch::Get();
    return search != nullptr && search->IsQueued(this);
}
