/*
 * Keeps the track's road graph and answers questions about it: curve geometry, lane choice, the
 * segment nearest a point, and which segments are barred, shortcuts or on the race route. LoadTree
 * points the shared state gNet at records inside the loaded world data, checks their indices, then
 * writes race marks into the flags of those same records. FindSegment draws candidates from the
 * world grid and scores them by distance and heading, and the barrier and shortcut marking depends
 * on such look-ups. The tables are not copied, so Unload has to run before the world data goes.
 */
#include "ai/roadnav/WRoadNetwork.h"

#include "ai/roadnav/RoadRaceServices.h"
#include "ai/roadnav/WRoadNav.h"
#include "core/Carp.h"
#include "core/Console.h"
#include "game/sim/SimSystem.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionTree.h"
#include "world/collision/WGrid.h"
#include "world/collision/WVectorOps.h"
#include "world/streaming/TrackPathManager.h"
#include "world/streaming/TrackSectionLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace WVectorOps;

namespace {

// exists says that a load has taken place, even one that found no network or was refused; loaded
// says that the tables passed their checks and may be indexed. The record pointers refer into the
// world data and are not owned.
struct NetworkState {
    bool exists = false;
    bool loaded = false;
    bool routeMarked = false;
    WRoadNetworkHeader counts{};
    uint32_t sizes[5] = {};
    uint32_t total = 0;
    const WRoadProfile* profiles = nullptr;
    const WRoadNode* nodes = nullptr;
    WRoadSegment* segments = nullptr;
    WRoad* roads = nullptr;
    WRoadProfile empty{};
    // One stamp per segment: the lookups visit each listed segment once.
    std::vector<uint32_t> stamps;
    // Zero is kept for segments not visited yet, so a live pass never uses it.
    uint32_t stamp = 0;
    WGridCellList cells;
    // A sphere round each segment's road (its curve's control points and its
    // widest edge), made at the first look-up after a load.
    struct Bound {
        Vector3 centre;
        float radius;
    };
    // Rebuilt whenever its size differs from the segment count, so it must be emptied on each
    // load; otherwise a new network with the same count would use the old spheres.
    std::vector<Bound> bounds;
};
NetworkState gNet;

Sim::Service gRoadNetworkService("WRoadNetwork", &WRoadNetwork::Load, &WRoadNetwork::Unload);

// Scales a stored handle length so that 65535 becomes 500 and 13107 becomes 100.
constexpr float kHandleUnit = 500.0f / 65535.0f;

// 127 maps to 1 and 64 to about 0.504. The result is not normalised, and -128 comes out slightly
// beyond -1.
Vector3 DirectionBytes(const int8_t d[3]) {
    return Vector3{float(d[0]) / 127.0f, float(d[1]) / 127.0f, float(d[2]) / 127.0f};
}

// A parameter limited to 0..1; NaN gives 0.
float Clamp01(float t) {
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

// A new stamp for one pass over the listed segments.
uint32_t NextStamp() {
    // When the counter wraps to 0 the old stamps are wiped, or a segment stamped long ago could
    // look as if it had been visited in the new pass.
    if (++gNet.stamp == 0) {
        std::fill(gNet.stamps.begin(), gNet.stamps.end(), 0u);
        gNet.stamp = 1;
    }
    return gNet.stamp;
}

// Calls f(segment index) once for every segment listed by the cells.
template <class F> void ForEachListedSegment(const WGridCellTable& table, const WGridCellList& cells, F&& f) {
    // A segment usually lies in several cells, and the stamp lets it through once. f must not
    // start another pass: that would overwrite the stamps, and through FindSegment also the shared
    // cell list being walked here.
    const uint32_t stamp = NextStamp();
    const int count = WRoadNetwork::NumSegments();
    for (uint32_t cell : cells) {
        ForEachRoadSegment(table.Cell(cell), [&](uint32_t s) {
            // The grid's lists are separate data, so an index past the segment table is dropped
            // before it can reach stamps.
            if (int(s) >= count || gNet.stamps[s] == stamp) return;
            gNet.stamps[s] = stamp;
            f(int(s));
        });
    }
}

// Leaves exists alone; LoadTree and Unload set it themselves.
void ClearState() {
    gNet.loaded = false;
    gNet.routeMarked = false;
    gNet.counts = WRoadNetworkHeader{};
    std::memset(gNet.sizes, 0, sizeof gNet.sizes);
    gNet.total = 0;
    gNet.profiles = nullptr;
    gNet.nodes = nullptr;
    gNet.segments = nullptr;
    gNet.roads = nullptr;
    gNet.stamps.clear();
    gNet.stamp = 0;
    gNet.bounds.clear();
}

// Returns false so that a failed check can return the call directly. exists stays true, so Load
// does not try again until Unload has run.
bool Refuse(const char* what) {
    ConsolePrintf("WRoadNetwork: the road network is refused: %s\n", what);
    ClearState();
    return false;
}

// The block of `count` records of `size` bytes under the tag; null when it
// is absent or shorter than its records.
const uint8_t* Block(const WCollisionTree& bounds, const CARP::Node* network, uint32_t tag, uint32_t count,
                     uint32_t size) {
    const CARP::Node* child = WCollisionTree::Child(network, tag);
    return child != nullptr ? bounds.Data(child, count * size) : nullptr;
}

// The look-ups further down index the tables without range checks, so each index stored in the
// records is tested here once, before loaded is set.
bool CheckTables() {
    const WRoadNetworkHeader& c = gNet.counts;
    for (int i = 0; i < c.profileCount; ++i) {
        const WRoadProfile& p = gNet.profiles[i];
        // Walks over the lanes treat split as the border between the two sides, so it must not lie
        // past the last lane.
        if (p.laneCount > WRoadProfile::kMaxLanes || p.split > p.laneCount)
            return Refuse("a profile's lanes");
    }
    for (int i = 0; i < c.nodeCount; ++i) {
        const WRoadNode& n = gNet.nodes[i];
        if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
            return Refuse("a node's position");
        if (n.profile >= c.profileCount) return Refuse("a node's profile index");
        if (n.segmentCount > WRoadNode::kMaxSegments) return Refuse("a node's segment count");
        for (int k = 0; k < n.segmentCount; ++k)
            if (n.segments[k] >= c.segmentCount) return Refuse("a node's segment index");
    }
    for (int i = 0; i < c.segmentCount; ++i) {
        const WRoadSegment& s = gNet.segments[i];
        if (s.nodes[0] >= c.nodeCount || s.nodes[1] >= c.nodeCount) return Refuse("a segment's node index");
        // -1 is accepted and means that the segment belongs to no road; users of the road index
        // test for it.
        if (s.road < -1 || s.road >= int(c.roadCount)) return Refuse("a segment's road index");
    }
    return true;
}

} // namespace

// ---- CubicCurve ---------------------------------------------------------------------

namespace {

// The row (t^3, t^2, t, 1) times a basis, applied to the control points.
Vector3 ApplyBasis(const float basis[4][4], const Vector3 (&p)[4], float t) {
    const float row[4] = {t * t * t, t * t, t, 1.0f};
    Vector3 out{};
    for (int j = 0; j < 4; ++j) {
        float c = 0.0f;
        for (int i = 0; i < 4; ++i)
            c += row[i] * basis[i][j];
        // Column j of the basis, weighted by the powers of t, is the share of control point j.
        out = Add(out, Scale(p[j], c));
    }
    return out;
}

// The cubic Bezier basis. At t = 0 only the last row counts and gives p0; at t = 1 the columns add
// up to 0, 0, 0, 1 and give p3; at t = 0.5 the weights are 1/8, 3/8, 3/8, 1/8.
constexpr float kBasis[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
// The first derivative of the same curve. Its cubic row is zero so that ApplyBasis can serve
// unchanged; at t = 0 it gives 3 * (p1 - p0).
constexpr float kFirstBasis[4][4] = {{0, 0, 0, 0}, {-3, 9, -9, 3}, {6, -12, 6, 0}, {-3, 3, 0, 0}};
// The second derivative, with two zero rows; at t = 0 it gives 6 * (p0 - 2 * p1 + p2).
constexpr float kSecondBasis[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {-6, 18, -18, 6}, {6, -12, 6, 0}};

} // namespace

void CubicCurve::SetControlPoints(const Vector3& p0, const Vector3& p1, const Vector3& p2,
                                  const Vector3& p3) {
    points[0] = p0;
    points[1] = p1;
    points[2] = p2;
    points[3] = p3;
}

Vector3 CubicCurve::Evaluate(float t) const {
    return ApplyBasis(kBasis, points, t);
}

Vector3 CubicCurve::Derivative(float t) const {
    return ApplyBasis(kFirstBasis, points, t);
}

Vector3 CubicCurve::SecondDerivative(float t) const {
    return ApplyBasis(kSecondBasis, points, t);
}

Vector3 CubicCurve::UnitTangent(float t) const {
    return Normalise(Derivative(t));
}

// Signed curvature of the curve seen from above, height left out: the flat cross product of the
// first and second derivatives over the flat speed cubed. Speed 10 and cross product 50 give 50 /
// 1000 = 0.05, a bend of radius 20.
float CubicCurve::Curvature(float t) const {
    const Vector3 d = Derivative(t);
    const Vector3 e = SecondDerivative(t);
    const float flat = d.x * d.x + d.z * d.z;
    const float h = flat * std::sqrt(flat);
    // Where the curve hardly moves in the plane, at a flat speed below about 0.046, the division
    // would blow up, so a fixed 1000 is returned. The negated test catches NaN as well.
    if (!(std::fabs(h) > 0.0001f)) return 1000.0f;
    return (d.x * e.z - d.z * e.x) / h;
}

// ---- life cycle ---------------------------------------------------------------------

void WRoadNetwork::Load() {
    // A second Load does nothing until Unload has cleared exists.
    if (gNet.exists) return;
    LoadTree(GetLoadedWorldTree(), GetLoadedWorldTreeSize());
}

void WRoadNetwork::Unload() {
    if (!gNet.exists) return;
    gNet.exists = false;
    // The tables live in the world data, which may go next: nothing may
    // read them once the network is gone.
    ClearState();
}

// Returns false only when data was found and refused. A missing tree or network block still gives
// true, with exists set and loaded left false, so the counting functions report 0.
bool WRoadNetwork::LoadTree(const CARP::Node* tree, uint32_t size) {
    // Set before anything can fail, so that Unload does its work after a refused load too.
    gNet.exists = true;
    ClearState();
    bool ok = true;
    const CARP::Node* network = nullptr;
    WCollisionTree bounds;
    if (tree != nullptr && bounds.Init(tree, size)) network = WCollisionTree::Property(tree, kTagNetwork);
    if (network != nullptr) {
        const uint8_t* header = Block(bounds, network, kTagHeader, 1, sizeof(WRoadNetworkHeader));
        if (header == nullptr) return Refuse("no header");
        std::memcpy(&gNet.counts, header, sizeof gNet.counts);
        const WRoadNetworkHeader& c = gNet.counts;
        // Byte sizes from the counts, kept for GetTotalSize. The extra records enter the total but
        // no block is looked up for them below.
        const uint32_t sizes[5] = {c.profileCount * 64u, c.nodeCount * 32u, c.segmentCount * 22u,
                                   c.extraCount * 64u, c.roadCount * 8u};
        std::memcpy(gNet.sizes, sizes, sizeof sizes);
        gNet.total = sizes[0] + sizes[1] + sizes[2] + sizes[3] + sizes[4];
        // Counts and sizes stay readable through GetCounts and GetTotalSize, although the table
        // counts such as NumRoads report 0 because loaded is false.
        if (c.nodeCount == 0) {
            // A track without a network: nothing to mark.
            gNet.loaded = false;
            return true;
        }
        struct Table {
            uint32_t tag;
            uint32_t count, size;
            const uint8_t** out;
        };
        const uint8_t* blocks[4] = {};
        const Table tables[4] = {{kTagProfiles, c.profileCount, 64, &blocks[0]},
                                 {kTagNodes, c.nodeCount, 32, &blocks[1]},
                                 {kTagSegments, c.segmentCount, 22, &blocks[2]},
                                 {kTagRoads, c.roadCount, 8, &blocks[3]}};
        for (const Table& table : tables) {
            // An empty table needs no block and its pointer stays null. CheckTables then refuses
            // records that point into it, because every index is past a count of 0.
            if (table.count == 0) continue;
            *table.out = Block(bounds, network, table.tag, table.count, table.size);
            if (*table.out == nullptr) {
                // Refuse wipes gNet.counts, and c is a reference to it, so the counts are copied
                // out first and put back to keep GetCounts telling what the header said.
                const WRoadNetworkHeader counts = c;
                Refuse("a table is missing or shorter than its count");
                gNet.counts = counts;
                return false;
            }
        }
        // The records are read in place, so the structs must match the 64, 32, 22 and 8 byte
        // strides used for the block sizes.
        gNet.profiles = reinterpret_cast<const WRoadProfile*>(blocks[0]);
        gNet.nodes = reinterpret_cast<const WRoadNode*>(blocks[1]);
        // The race writes its marks into the loaded segments and roads.
        gNet.segments = reinterpret_cast<WRoadSegment*>(const_cast<uint8_t*>(blocks[2]));
        gNet.roads = reinterpret_cast<WRoad*>(const_cast<uint8_t*>(blocks[3]));
        // Runs after the pointers are set, since it reads the records through gNet, and before
        // loaded lets others do so.
        if (!CheckTables()) return false;
        // One stamp per segment must be there before the first grid pass, which ApplyBarriers may
        // start a few lines down.
        gNet.stamps.assign(c.segmentCount, 0u);
        gNet.bounds.clear();
        gNet.loaded = true;
    }
    // These three come after loaded is set, because they do nothing useful without it. Each clears
    // its own flags first: they sit in the world data and could still hold marks from an earlier
    // use of the same tree.
    ApplyBarriers();
    AssignShortcuts();
    ClearRaceRoute();
    return ok;
}

bool WRoadNetwork::Exists() {
    return gNet.exists;
}

bool WRoadNetwork::IsLoaded() {
    return gNet.exists && gNet.loaded;
}

bool WRoadNetwork::IsRouteMarked() {
    // The flag counts only while a network is loaded, so a leftover true cannot show through.
    return IsLoaded() && gNet.routeMarked;
}

void WRoadNetwork::SetRouteMarked(bool marked) {
    gNet.routeMarked = marked;
}

const WRoadNetworkHeader& WRoadNetwork::GetCounts() {
    return gNet.counts;
}

int WRoadNetwork::NumNodes() {
    return IsLoaded() ? gNet.counts.nodeCount : 0;
}

int WRoadNetwork::NumSegments() {
    return IsLoaded() ? gNet.counts.segmentCount : 0;
}

int WRoadNetwork::NumRoads() {
    return IsLoaded() ? gNet.counts.roadCount : 0;
}

int WRoadNetwork::NumProfiles() {
    return IsLoaded() ? gNet.counts.profileCount : 0;
}

uint32_t WRoadNetwork::GetTotalSize() {
    return gNet.total;
}

// This and the three getters below do not check the index. Callers keep it below the matching
// count, which is 0 until the tables are loaded.
const WRoadNode& WRoadNetwork::GetNode(int index) {
    return gNet.nodes[index];
}

WRoadSegment& WRoadNetwork::GetSegment(int index) {
    return gNet.segments[index];
}

WRoad& WRoadNetwork::GetRoad(int index) {
    return gNet.roads[index];
}

const WRoadProfile& WRoadNetwork::GetProfile(int index) {
    return gNet.profiles[index];
}

const WRoadProfile& WRoadNetwork::EmptyProfile() {
    return gNet.empty;
}

// ---- records ------------------------------------------------------------------------

const WRoadProfile& WRoadNetwork::GetEndProfile(const WRoadSegment& segment, int end) {
    const int profile = gNet.nodes[segment.nodes[end != 0 ? 1 : 0]].profile;
    // A node with a negative profile index reads as the shared empty profile, so callers always
    // get a valid reference.
    return profile < 0 ? gNet.empty : gNet.profiles[profile];
}

// Both ends or neither: if one node has no profile, both outputs become the empty one and the
// result is false, so a caller does not blend a real road with nothing.
bool WRoadNetwork::GetEndProfiles(const WRoadSegment& segment, const WRoadProfile** out) {
    if (gNet.nodes[segment.nodes[0]].profile < 0 || gNet.nodes[segment.nodes[1]].profile < 0) {
        out[0] = out[1] = &gNet.empty;
        return false;
    }
    out[0] = &GetEndProfile(segment, 0);
    out[1] = &GetEndProfile(segment, 1);
    return true;
}

WRoadProfileView WRoadNetwork::ReadEndProfile(const WRoadSegment& segment, int end) {
    WRoadProfileView view;
    view.profile = &GetEndProfile(segment, end);
    // Each end has its own mirror flag, so the same profile can be read reversed at one end and
    // straight at the other.
    view.reversed = segment.Has(end != 0 ? WRoadSegment::kMirrorB : WRoadSegment::kMirrorA);
    return view;
}

// Works by pointer difference, so the node must be a reference into the table; a copy would give a
// meaningless index.
int WRoadNetwork::NodeIndexOf(const WRoadNode& node) {
    return int(&node - gNet.nodes);
}

const WRoadNode& WRoadNetwork::GetOtherNode(const WRoadSegment& segment, const WRoadNode& node) {
    const int index = NodeIndexOf(node);
    // If the node is at neither end, the result is end 0; nothing checks for that.
    return gNet.nodes[segment.nodes[0] == index ? segment.nodes[1] : segment.nodes[0]];
}

const WRoadNode& WRoadNetwork::GetOtherNodeByIndex(int segment, const WRoadNode& node) {
    return GetOtherNode(gNet.segments[segment], node);
}

bool WRoadNetwork::NodeHasSegment(const WRoadNode& node, int segment) {
    for (int k = 0; k < node.segmentCount; ++k)
        if (node.segments[k] == segment) return true;
    return false;
}

// Takes the first segment in the node's own order that is not a connector. An exclude of -1 rules
// nothing out, and place is left untouched when the result is -1.
int WRoadNetwork::FirstPlainSegment(const WRoadNode& node, int exclude, int* place) {
    for (int k = 0; k < node.segmentCount; ++k) {
        const int s = node.segments[k];
        if (s != exclude && !gNet.segments[s].IsConnector()) {
            if (place != nullptr) *place = k;
            return s;
        }
    }
    return -1;
}

const WRoadSegment* WRoadNetwork::FindPlainContinuation(const WRoadNode& node, int exclude) {
    for (int k = 0; k < node.segmentCount; ++k) {
        const WRoadSegment& s = gNet.segments[node.segments[k]];
        // Compares the record's own index field, where FirstPlainSegment compares the node's list
        // entry.
        if (int(s.index) != exclude && !s.IsConnector()) return &s;
    }
    return nullptr;
}

bool WRoadNetwork::NodeHasConnector(const WRoadNode& node) {
    for (int k = 0; k < node.segmentCount; ++k)
        if (gNet.segments[node.segments[k]].IsConnector()) return true;
    return false;
}

uint8_t WRoadNetwork::GetShortcutOfSegment(const WRoadSegment& segment) {
    // The flag and a road are both needed, since the shortcut number is stored per road.
    if (!segment.Has(WRoadSegment::kShortcut) || segment.road < 0) return kNoShortcut;
    return gNet.roads[segment.road].shortcut;
}

uint8_t WRoadNetwork::GetBypassedShortcut(const WRoadSegment& segment) {
    IRoadRaceStatus& race = RoadRaceService::Get();
    if (!race.Exists() || !segment.Has(WRoadSegment::kBypass) || segment.road < 0) return kNoShortcut;
    const int i = race.FindBypassedShortcut(segment.road);
    // Answers outside 0..31 count as none, which also covers a negative not-found value.
    return i >= 0 && i < 32 ? uint8_t(i) : kNoShortcut;
}

// kRouteDirection set means that the route runs from nodes[0] to nodes[1], so it arrives at
// nodes[1]; clear means the reverse. A segment off the route arrives nowhere.
bool WRoadNetwork::RouteArrivesAt(const WRoadSegment& segment, int nodeIndex) {
    if (!segment.IsOnRoute()) return false;
    const bool towardB = segment.Has(WRoadSegment::kRouteDirection);
    return (nodeIndex == segment.nodes[1] && towardB) || (nodeIndex == segment.nodes[0] && !towardB);
}

// Finds the node across a connector where the route runs the opposite way. If it arrives at node 4
// on a bypass segment, and a connector leads to node 9 whose first plain segment is a bypass the
// route leaves by, the answer is 9. It depends on the route marks, and just the first plain
// segment of each node is looked at.
int WRoadNetwork::FindBypassPartner(int nodeIndex) {
    if (!IsLoaded() || nodeIndex < 0 || nodeIndex >= NumNodes()) return -1;
    const WRoadNode& node = gNet.nodes[nodeIndex];
    const int plain = FirstPlainSegment(node, -1);
    if (plain < 0) return -1;
    const WRoadSegment& first = gNet.segments[plain];
    if (!first.Has(WRoadSegment::kBypass) || !first.IsOnRoute()) return -1;
    const bool arrives = RouteArrivesAt(first, nodeIndex);
    for (int k = 0; k < node.segmentCount; ++k) {
        const WRoadSegment& connector = gNet.segments[node.segments[k]];
        if (!connector.IsConnector()) continue;
        const WRoadNode& far = GetOtherNode(connector, node);
        const int farIndex = NodeIndexOf(far);
        const int other = FirstPlainSegment(far, -1);
        if (other < 0) continue;
        const WRoadSegment& second = gNet.segments[other];
        // Both sides must be bypass segments on the route, one arriving and one leaving; two of
        // the same sense do not pair.
        if (second.Has(WRoadSegment::kBypass) && second.IsOnRoute() &&
            RouteArrivesAt(second, farIndex) != arrives)
            return farIndex;
    }
    return -1;
}

uint16_t WRoadNetwork::GetRoadNameId(const WRoadNav& navigator) {
    // 0 is the answer for a navigator off the network as well as for a segment without a road.
    if (!IsSegmentIndex(navigator.segment)) return 0;
    const int road = gNet.segments[navigator.segment].road;
    return road >= 0 && road < NumRoads() ? gNet.roads[road].nameId : 0;
}

// ---- lanes --------------------------------------------------------------------------

int WRoadNetwork::CountLanes(const WRoadProfileView& profile, int side) {
    // Side 0 owns the lanes below split, the other side those from split up. Types 1, 2, 1, 1 with
    // split 2 give one lane on side 0 and two on side 1.
    const int split = profile.Split(), count = profile.Count();
    int n = 0;
    for (int i = side == 0 ? 0 : split; i < (side == 0 ? split : count); ++i)
        if (profile.Type(i) == 1) ++n;
    return n;
}

namespace {

// The n-th type-1 lane met walking the side in one sense.
int WalkLanes(const WRoadProfileView& profile, int n, int side, bool fromInside) {
    // The inside is the edge next to split and the outside the road's edge, so the two sides are
    // walked in opposite index order for the same sense.
    const int split = profile.Split(), count = profile.Count();
    int first, last, step;
    if (side == 0) {
        first = fromInside ? split - 1 : 0;
        last = fromInside ? -1 : split;
        step = fromInside ? -1 : 1;
    } else {
        first = fromInside ? split : count - 1;
        last = fromInside ? count : split - 1;
        step = fromInside ? 1 : -1;
    }
    // met remembers the last matching lane, so asking for more lanes than there are gives the
    // farthest one. With split 3 and types 1, 1, 2, 1, side 0 from the inside gives lane 1 for n =
    // 0 and lane 0 for n = 1 or more.
    int met = -1, seen = 0;
    for (int i = first; i != last; i += step) {
        if (profile.Type(i) != 1) continue;
        met = i;
        if (seen++ == n) return i;
    }
    if (met >= 0) return met;
    return side == 0 ? count - split : split;
}

} // namespace

int WRoadNetwork::LaneFromInside(const WRoadProfileView& profile, int n, int side) {
    return WalkLanes(profile, n, side, true);
}

int WRoadNetwork::LaneFromOutside(const WRoadProfileView& profile, int n, int side) {
    return WalkLanes(profile, n, side, false);
}

// ---- geometry -----------------------------------------------------------------------

Vector3 WRoadNetwork::GetHandleAtA(const WRoadSegment& segment) {
    return Scale(DirectionBytes(segment.handleDirA), float(segment.handleLengthA) * kHandleUnit);
}

Vector3 WRoadNetwork::GetHandleAtB(const WRoadSegment& segment) {
    return Scale(DirectionBytes(segment.handleDirB), float(segment.handleLengthB) * kHandleUnit);
}

// The handle at B points back into the segment, so its signs are swapped to give the same side at
// both ends. For a road along +z, directions (0, 0, 1) at A and (0, 0, -1) at B both yield (1, 0,
// 0).
Vector3 WRoadNetwork::GetSideVector(const WRoadSegment& segment, int end) {
    if (end != 0) {
        const Vector3 d = DirectionBytes(segment.handleDirB);
        return Vector3{-d.z, 0.0f, d.x};
    }
    const Vector3 d = DirectionBytes(segment.handleDirA);
    return Vector3{d.z, 0.0f, -d.x};
}

// Points from A towards B at either end, which is why B's handle is negated. Height is dropped
// without rescaling, so on a slope the length is below 1.
Vector2 WRoadNetwork::GetFlatDirection(const WRoadSegment& segment, int end) {
    if (end != 0) {
        const Vector3 d = DirectionBytes(segment.handleDirB);
        return Vector2{-d.x, -d.z};
    }
    const Vector3 d = DirectionBytes(segment.handleDirA);
    return Vector2{d.x, d.z};
}

Vector3 WRoadNetwork::GetChordDirection(const WRoadSegment& segment) {
    return Normalise(Sub(gNet.nodes[segment.nodes[1]].Position(), gNet.nodes[segment.nodes[0]].Position()));
}

void WRoadNetwork::BuildSegmentCurve(const WRoadSegment& segment, CubicCurve& curve) {
    const Vector3 a = gNet.nodes[segment.nodes[0]].Position();
    const Vector3 b = gNet.nodes[segment.nodes[1]].Position();
    // Handles are offsets from their own node, so they are added to the node positions to make the
    // two inner control points.
    curve.SetControlPoints(a, Add(a, GetHandleAtA(segment)), Add(b, GetHandleAtB(segment)), b);
}

Vector3 WRoadNetwork::CurvePointBetween(const Vector3& start, const Vector3& end, const WRoadSegment& segment,
                                        float t) {
    CubicCurve curve;
    // Keeps the segment's handles but takes other end points, so a line shifted sideways from the
    // centre bends in the same way. t is not limited here.
    curve.SetControlPoints(start, Add(start, GetHandleAtA(segment)), Add(end, GetHandleAtB(segment)), end);
    return curve.Evaluate(t);
}

Vector3 WRoadNetwork::PointBetween(const Vector3& start, const Vector3& end, const WRoadSegment& segment,
                                   float t) {
    if (segment.IsCurved()) return CurvePointBetween(start, end, segment, t);
    return Add(start, Scale(Sub(end, start), t));
}

Vector3 WRoadNetwork::GetSegmentPoint(const WRoadSegment& segment, float t) {
    // A parameter outside 0..1 gives the nearer end of the segment and not a point beyond it.
    t = Clamp01(t);
    if (segment.IsCurved()) {
        CubicCurve curve;
        BuildSegmentCurve(segment, curve);
        return curve.Evaluate(t);
    }
    const Vector3 a = gNet.nodes[segment.nodes[0]].Position();
    const Vector3 b = gNet.nodes[segment.nodes[1]].Position();
    return Add(a, Scale(Sub(b, a), t));
}

Vector3 WRoadNetwork::GetSegmentPointAndTangent(const WRoadSegment& segment, float t, Vector3& tangent) {
    t = Clamp01(t);
    if (segment.IsCurved()) {
        CubicCurve curve;
        BuildSegmentCurve(segment, curve);
        tangent = curve.UnitTangent(t);
        return curve.Evaluate(t);
    }
    // A straight segment has one direction along its whole length, so its chord serves as the
    // tangent.
    tangent = GetChordDirection(segment);
    return GetSegmentPoint(segment, t);
}

float WRoadNetwork::ProjectOnChord(const Vector3& a, const Vector3& b, const Vector3& p, bool clamp,
                                   Vector3& out) {
    const Vector3 d = Sub(b, a);
    const float length = std::sqrt(LenSq(d));
    // Ends that coincide have no direction to project on, so a and 0 are returned; the negated
    // test handles a NaN length likewise.
    if (!(length > 0.0f)) {
        out = a;
        return 0.0f;
    }
    const Vector3 u = Scale(d, 1.0f / length);
    const float m = Dot(u, Sub(p, a));
    if (clamp) {
        if (m >= length) {
            out = b;
            return 1.0f;
        }
        if (!(m > 0.0f)) {
            out = a;
            return 0.0f;
        }
    }
    out = Add(a, Scale(u, m));
    return m / length;
}

float WRoadNetwork::ProjectOnSegmentChord(const WRoadSegment& segment, const Vector3& p, bool clamp,
                                          Vector3& out) {
    return ProjectOnChord(gNet.nodes[segment.nodes[0]].Position(), gNet.nodes[segment.nodes[1]].Position(), p,
                          clamp, out);
}

// Walks along the curve from t in equal steps for as long as the distance to p shrinks, and leaves
// point and t at the best place. On entry point must already be the curve's point at t. It stops
// at the first step that brings no gain, so it finds a nearby minimum, not necessarily the nearest
// point of the whole curve.
float WRoadNetwork::RefineOnCurve(const Vector3& p, Vector3& point, float& t, float step,
                                  const WRoadSegment& segment) {
    float best = std::sqrt(LenSq(Sub(point, p)));
    if (!segment.IsCurved()) return best;
    CubicCurve curve;
    BuildSegmentCurve(segment, curve);
    // Turns a step in length into one in t: step 1 on a segment of length 50 is 0.02. The floor of
    // 1 prevents division by zero on a very short segment.
    float dt = step / std::fmax(segment.Length(), 1.0f);
    // If the present point is already ahead of p along the chord, the walk goes back towards the
    // start.
    if (Dot(Sub(point, p), GetChordDirection(segment)) > 0.0f) dt = -dt;
    while (t + dt > 0.0f && t + dt < 1.0f) {
        const Vector3 candidate = curve.Evaluate(t + dt);
        const float d = std::sqrt(LenSq(Sub(candidate, p)));
        if (!(d < best)) break;
        best = d;
        t += dt;
        point = candidate;
    }
    return best;
}

bool WRoadNetwork::SegmentCrossesBarrier(const WRoadSegment& segment, const Vector2& a, const Vector2& b) {
    CubicCurve curve;
    BuildSegmentCurve(segment, curve);
    // Pieces of about 10 each, but at least four: length 95 gives 10 pieces and length 12 gives 4,
    // so a short bend is still followed.
    const int n = std::max(int(std::ceil(segment.Length() / 10.0f)), 4);
    // Barrier ends are given in the map plane (z, -x), so the curve's points are turned into it
    // before the test.
    auto mapPoint = [](const Vector3& v) { return Vector2{v.z, -v.x}; };
    Vector2 previous = mapPoint(curve.Evaluate(0.0f));
    for (int i = 1; i <= n; ++i) {
        const Vector2 next = mapPoint(curve.Evaluate(float(i) / float(n)));
        if (SegmentsIntersect2D(previous, next, a, b)) return true;
        previous = next;
    }
    return false;
}

// ---- lookup -------------------------------------------------------------------------

namespace {

// The road's two edges across a segment end, in the segment's frame.
void RoadEdges(const WRoadSegment& segment, int end, float& low, float& high) {
    // Lane coordinates are lane centres, so half a lane is added at each side: centres -2 and 2
    // with width 4 give edges -4 and 4. A profile without lanes gives a road of no width.
    const WRoadProfileView view = WRoadNetwork::ReadEndProfile(segment, end);
    const int n = view.Count();
    if (n == 0) {
        low = high = 0.0f;
        return;
    }
    low = view.Coordinate(0) - view.Width(0) * 0.5f;
    high = view.Coordinate(n - 1) + view.Width(n - 1) * 0.5f;
}

// A navigator's filters combined: a segment has to pass each one that is switched on. markersAgree
// lets through segments with both markers or neither.
bool Eligible(const WRoadNav& nav, const WRoadSegment& s) {
    if (nav.skipConnectors && s.IsConnector()) return false;
    if (nav.IsRaceRouteOnly() && !s.IsOnRoute()) return false;
    if (nav.avoidMarker1 && s.Has(WRoadSegment::kMarker1)) return false;
    if (nav.markersAgree && s.Has(WRoadSegment::kMarker1) != s.Has(WRoadSegment::kMarker2)) return false;
    return true;
}

// The bounds of every segment: the curve lies within the hull of its four
// control points, and the road within its widest edge of the curve.
const std::vector<NetworkState::Bound>& SegmentBounds() {
    // A matching size means that the spheres were already built for this load. A network without
    // segments returns the empty list here.
    if (gNet.bounds.size() == size_t(WRoadNetwork::NumSegments())) return gNet.bounds;
    gNet.bounds.resize(size_t(WRoadNetwork::NumSegments()));
    for (int i = 0; i < WRoadNetwork::NumSegments(); ++i) {
        const WRoadSegment& s = gNet.segments[i];
        const Vector3 a = gNet.nodes[s.nodes[0]].Position(), b = gNet.nodes[s.nodes[1]].Position();
        const Vector3 points[4] = {a, Add(a, WRoadNetwork::GetHandleAtA(s)),
                                   Add(b, WRoadNetwork::GetHandleAtB(s)), b};
        Vector3 low = a, high = a;
        for (const Vector3& p : points) {
            low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
            high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
        }
        // The middle of the control points' box is the centre, and the farthest control point sets
        // the radius. The widest edge of either end is added afterwards, as the road reaches that
        // far from its curve.
        const Vector3 centre = Scale(Add(low, high), 0.5f);
        float radius = 0.0f;
        for (const Vector3& p : points)
            radius = std::fmax(radius, std::sqrt(LenSq(Sub(p, centre))));
        float edge = 0.0f;
        for (int end = 0; end < 2; ++end) {
            float l, h;
            RoadEdges(s, end, l, h);
            edge = std::fmax(edge, std::fmax(std::fabs(l), std::fabs(h)));
        }
        gNet.bounds[size_t(i)] = {centre, radius + edge};
    }
    return gNet.bounds;
}

// True when no point of the segment's road can score below `score`: its
// bounding sphere is farther from the point than that, with room for the
// rounding of the score's own arithmetic (a centimetre and a part in ten
// thousand are far more than it can lose). A NaN passes, as it scores.
bool FartherThan(const NetworkState::Bound& bound, const Vector3& point, float score) {
    const float d = std::sqrt(LenSq(Sub(point, bound.centre)));
    // With the centre 60 away, radius 20 and best score 30, the left side is about 39.9 against
    // 30.0, so the segment is skipped.
    return d - bound.radius * 1.0001f - 0.1f > score * 1.0001f + 0.01f;
}

// The lower the better. foot and t receive the point on the segment's centre line from which the
// score was taken.
float Score(const WRoadSegment& s, const Vector3& point, const Vector3& unitHeading, float weight,
            Vector3& foot, float& t) {
    t = WRoadNetwork::ProjectOnSegmentChord(s, point, true, foot);
    if (s.IsCurved()) {
        // On a curve the chord's fraction is just a first guess. Steps of 1 come close cheaply,
        // and steps of 0.25 then sharpen the result.
        foot = WRoadNetwork::GetSegmentPoint(s, t);
        WRoadNetwork::RefineOnCurve(point, foot, t, 1.0f, s);
        WRoadNetwork::RefineOnCurve(point, foot, t, 0.25f, s);
    }
    const Vector3 off = Sub(point, foot);
    // Without a heading weight the score is the plain distance to the centre line, and the road's
    // width plays no part.
    if (!(weight > 0.0f)) return std::sqrt(LenSq(off));
    Vector3 tangent;
    WRoadNetwork::GetSegmentPointAndTangent(s, t, tangent);
    const Vector3 side = Normalise(Vector3{tangent.z, 0.0f, -tangent.x});
    const float lateral = Dot(off, side);
    float lowA, highA, lowB, highB;
    RoadEdges(s, 0, lowA, highA);
    RoadEdges(s, 1, lowB, highB);
    const float low = lowA + (lowB - lowA) * t, high = highA + (highB - highA) * t;
    // Zero anywhere between the two edges, so two overlapping roads are not told apart by how
    // close the point is to either middle.
    float excess = 0.0f;
    if (lateral > high)
        excess = lateral - high;
    else if (lateral < low)
        excess = lateral - low;
    // Takes the part of the sideways offset that lies within the road out of the distance. With an
    // edge at 4 and the point 6 to the side, 4 is removed and 2 remains; height counts in full.
    const float distance = std::sqrt(LenSq(Sub(off, Scale(side, lateral - excess))));
    float c = Dot(WRoadNetwork::GetChordDirection(s), unitHeading);
    // On a two-way segment, driving against the chord is as good as driving with it.
    if (!s.IsOneWay() && c < 0.0f) c = -c;
    // With weight 1, a heading square to the road costs 10, and one straight against a one-way
    // road costs 20.
    return distance + weight * 10.0f * (1.0f - c);
}

} // namespace

// Returns -1 when nothing fits, and outPoint and outT then keep their old values. Uses the shared
// cell list and stamps, so it must not be called from within another grid pass.
int WRoadNetwork::FindSegment(const WRoadNav& navigator, const Vector3& point, const Vector3& heading,
                              float weight, Vector3& outPoint, float& outT) {
    if (!IsLoaded()) return -1;
    const WGrid* grid = WGrid::Peek();
    const WGridCellTable* table = grid != nullptr ? grid->GetCellTable() : nullptr;
    if (table == nullptr) return -1;
    // Every score takes the heading's unit direction.
    const Vector3 unitHeading = Normalise(heading);
    const std::vector<NetworkState::Bound>& bounds = SegmentBounds();
    static constexpr float kRadii[3] = {32.0f, 80.0f, 160.0f};
    // Widens the search box only while it holds no eligible segment, so the usual look-up stays in
    // the smallest box.
    for (float r : kRadii) {
        gNet.cells.clear();
        table->CellsInBox(point.x - r, point.z - r, point.x + r, point.z + r, gNet.cells);
        int best = -1;
        float bestScore = 0.0f;
        ForEachListedSegment(*table, gNet.cells, [&](int s) {
            const WRoadSegment& segment = gNet.segments[s];
            if (!Eligible(navigator, segment)) return;
            // A segment that cannot beat the best so far is not scored.
            if (best >= 0 && FartherThan(bounds[size_t(s)], point, bestScore)) return;
            Vector3 foot;
            float t;
            const float score = Score(segment, point, unitHeading, weight, foot, t);
            // Only a strictly lower score replaces the best, so of two equal segments the one
            // listed first is kept.
            if (best < 0 || score < bestScore) {
                best = s;
                bestScore = score;
                outPoint = foot;
                outT = t;
            }
        });
        if (best >= 0) return best;
    }
    return -1;
}

// ---- race marks ---------------------------------------------------------------------

void WRoadNetwork::ClearShortcuts() {
    // Clears the segment flags and the road numbers together, since GetShortcutOfSegment reads
    // both.
    for (int i = 0; i < NumSegments(); ++i)
        gNet.segments[i].flags &= uint16_t(~WRoadSegment::kShortcut);
    for (int i = 0; i < NumRoads(); ++i)
        gNet.roads[i].shortcut = kNoShortcut;
}

void WRoadNetwork::MarkShortcutSegments() {
    for (int i = 0; i < NumSegments(); ++i) {
        WRoadSegment& s = gNet.segments[i];
        // A shortcut belongs to a whole road, so every segment of that road gets the flag.
        if (s.road >= 0 && gNet.roads[s.road].shortcut != kNoShortcut) s.flags |= WRoadSegment::kShortcut;
    }
}

// Each shortcut marker is placed on the network with a temporary navigator, and the road under it
// takes the marker's number. MarkShortcutSegments then spreads that to the segments, so it has to
// come last.
void WRoadNetwork::AssignShortcuts() {
    ClearShortcuts();
    IRoadRaceStatus& race = RoadRaceService::Get();
    if (IsLoaded() && race.Exists() && race.HasRaceParameters()) {
        WRoadNav nav;
        nav.skipConnectors = 1;
        nav.SetPathMode(WRoadNav::kPathRoad);
        const int n = race.GetNumShortcuts();
        // The number is stored in a byte in which kNoShortcut means none, so the loop stops before
        // reaching it.
        for (int i = 0; i < n && i < kNoShortcut; ++i) {
            Vector3 position, direction;
            if (!race.GetShortcutMarker(i, position, direction)) continue;
            nav.InitAtPoint(position, direction, true, 1.0f);
            if (!nav.IsValid()) continue;
            const int road = gNet.segments[nav.segment].road;
            // If two markers fall on the same road, the later one replaces the earlier.
            if (road >= 0) gNet.roads[road].shortcut = uint8_t(i);
        }
    }
    MarkShortcutSegments();
}

void WRoadNetwork::ClearBarrierMarks() {
    for (int i = 0; i < NumSegments(); ++i)
        gNet.segments[i].flags &= uint16_t(~(WRoadSegment::kBarrier1 | WRoadSegment::kBarrier2));
}

// Starts from no marks and flags each segment that an enabled barrier's line crosses, apart from
// segments on exempted roads. Without barriers or a grid, just the clearing takes effect.
void WRoadNetwork::ApplyBarriers() {
    ClearBarrierMarks();
    if (!IsLoaded()) return;
    IRoadRaceStatus& race = RoadRaceService::Get();
    // An exemption is given as a position, but it frees the entire road found there and not just
    // one segment.
    std::vector<int> exemptRoads;
    int exemptions = 0;
    if (race.Exists()) {
        WRoadNav nav;
        nav.skipConnectors = 1;
        nav.SetPathMode(WRoadNav::kPathRoad);
        exemptions = race.GetNumBarrierExemptions();
        for (int i = 0; i < exemptions; ++i) {
            Vector3 position, direction, foot;
            float t = 0.0f;
            if (!race.GetBarrierExemption(i, position, direction)) continue;
            // This look-up fills the shared cell list, so all exemptions are settled before the
            // barrier loop uses it.
            const int s = FindSegment(nav, position, direction, 1.0f, foot, t);
            if (s < 0) continue;
            nav.InitAtSegment(s, t, position, direction, true);
            if (nav.IsValid()) exemptRoads.push_back(gNet.segments[s].road);
        }
    }
    TrackPathManager& paths = TrackPathManager::Get();
    const TrackPathBarrier* barriers = paths.Barriers();
    const WGrid* grid = WGrid::Peek();
    const WGridCellTable* table = grid != nullptr ? grid->GetCellTable() : nullptr;
    if (barriers == nullptr || table == nullptr) return;
    for (int i = 0; i < paths.BarrierCount(); ++i) {
        const TrackPathBarrier& barrier = barriers[i];
        if (barrier.enabled == 0) continue;
        float line[4];
        std::memcpy(line, barrier.navigation, sizeof line);
        // One NaN or infinite coordinate makes the sum non-finite, so a single test covers all
        // four.
        if (!std::isfinite(line[0] + line[1] + line[2] + line[3])) continue;
        // World x is the negated second map coordinate and world z the first: the map point (5,
        // -3) is x = 3, z = 5.
        const Vector2 a{line[0], line[1]}, b{line[2], line[3]};
        // The map plane is (z, -x): back to world x and z for the grid.
        const Vector3 start{-a.y, 0.0f, a.x}, end{-b.y, 0.0f, b.x};
        gNet.cells.clear();
        table->CellsAlong(start, end, gNet.cells);
        const uint16_t mark = barrier.unused != 0 ? WRoadSegment::kBarrier2 : WRoadSegment::kBarrier1;
        // The cells along the line only narrow the choice; the curve itself is tested before a
        // mark is set.
        ForEachListedSegment(*table, gNet.cells, [&](int s) {
            WRoadSegment& segment = gNet.segments[s];
            if (!SegmentCrossesBarrier(segment, a, b)) return;
            bool exempt = false;
            // Roadless segments are never exempt. exemptRoads may hold -1 from an exemption that
            // landed on one, and that must not free the others.
            if (exemptions > 0 && segment.road >= 0)
                for (int road : exemptRoads)
                    exempt = exempt || road == segment.road;
            if (!exempt) segment.flags |= mark;
        });
    }
}

// Flags the segments on the navigator's path and works out which way each is driven. Marks are
// added to those already there, so an old route needs ClearRaceRoute first, and routeMarked is not
// set here.
void WRoadNetwork::MarkRaceRoute(const WRoadNav& navigator) {
    if (!IsLoaded() || navigator.pathMode != WRoadNav::kPathFollow || navigator.path == nullptr) return;
    const int n = navigator.pathCount;
    for (int i = 0; i < n; ++i)
        if (IsSegmentIndex(navigator.path[i]))
            gNet.segments[navigator.path[i]].flags |= WRoadSegment::kRaceRoute;
    // The direction follows from the node that two neighbours share. With c running 7 to 8 and x
    // running 8 to 9, c's first node is not in x, so c is driven forwards; x's first node is in c,
    // so x is too. The last segment has no follower and gets its direction as x; a path of one
    // segment gets none.
    for (int i = 0; i + 1 < n; ++i) {
        if (!IsSegmentIndex(navigator.path[i]) || !IsSegmentIndex(navigator.path[i + 1])) continue;
        WRoadSegment& c = gNet.segments[navigator.path[i]];
        WRoadSegment& x = gNet.segments[navigator.path[i + 1]];
        // c meets x at its own first node, so it is driven from nodes[1] to nodes[0].
        if (c.nodes[0] == x.nodes[0] || c.nodes[0] == x.nodes[1])
            c.flags &= uint16_t(~WRoadSegment::kRouteDirection);
        else
            c.flags |= WRoadSegment::kRouteDirection;
        if (x.nodes[0] == c.nodes[0] || x.nodes[0] == c.nodes[1])
            x.flags |= WRoadSegment::kRouteDirection;
        else
            x.flags &= uint16_t(~WRoadSegment::kRouteDirection);
    }
}

// The direction bits go together with the route bits, as a direction means nothing off the route.
void WRoadNetwork::ClearRaceRoute() {
    gNet.routeMarked = false;
    for (int i = 0; i < NumSegments(); ++i)
        gNet.segments[i].flags &= uint16_t(~(WRoadSegment::kRaceRoute | WRoadSegment::kRouteDirection));
}

// Useful only after shortcuts and route have both been marked. Returns the lowest index, or -1
// when every shortcut segment is on the route or there are none.
int WRoadNetwork::FirstUnroutedShortcutSegment() {
    for (int i = 0; i < NumSegments(); ++i) {
        const WRoadSegment& s = gNet.segments[i];
        if (s.Has(WRoadSegment::kShortcut) && !s.IsOnRoute()) return i;
    }
    return -1;
}
