/*
 * Serves route requests one at a time: Service starts the request at the head of the queue,
 * advances it with Step and frees it once the search has ended. Start finds the goal and seeds the
 * open list; Step then takes the cheapest open node, Expand follows the roads leaving it, and
 * Relax records an arrival that beats the known one. When the goal is taken, WritePath turns the
 * parent links round and fills in the segments that lie between recorded nodes. The node array,
 * its bits and the start and goal segments belong to one search, so Start must run before Step.
 */
#include "ai/roadnav/AStarSearch.h"
#include "core/Vector.h"

#include "core/SlotPool.h"
#include "core/Timer.h"
#include "game/recorder/Joylog.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

Sim::ActivityFactory::Prototype sRegister(UCrc32("AStarSearch"), &AStarSearch::Construct);

// Answers nodes[0] for a node that is not on the segment, so callers must pass one of its two
// ends.
int FarEnd(const WRoadSegment& s, int node) {
    return s.nodes[0] == node ? s.nodes[1] : s.nodes[0];
}

bool Touches(const WRoadSegment& s, int node) {
    return s.nodes[0] == node || s.nodes[1] == node;
}

// Costs are stored in 16 bits, so a sum past the range stays at its top instead of wrapping round
// to a cheap one: 60,000 + 10,000 gives 65,535.
uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    const uint32_t sum = a + b;
    return sum > 0xFFFFu ? 0xFFFFu : sum;
}

const WRoadNode& NodeAt(int index) {
    return WRoadNetwork::GetNode(index);
}

} // namespace

AStarSearch* AStarSearch::sInstance = nullptr;

AStarSearch* AStarSearch::Get() {
    return sInstance;
}

Sim::IActivity* AStarSearch::Construct(Sim::Param) {
    if (sInstance == nullptr) sInstance = new AStarSearch();
    return sInstance;
}

AStarSearch::AStarSearch() : Sim::Activity(0) {
    mPool = NewSlotPool(sizeof(Request), kMaxRequests, "AStarSearchRequestSlotPool", 0);
    // Without growth the pool stops at kMaxRequests slots, which is the limit that Enqueue reports
    // as false.
    mPool->ClearFlags(SlotPool::kGrow);
    mTask = AddTask(kTaskList, 1.0f);
    // With no network loaded this still makes the four ids of the start and goal segments; Start
    // enlarges the arrays when a network needs more.
    AllocateNodes(WRoadNetwork::IsLoaded() ? WRoadNetwork::NumRoads() : 0);
}

AStarSearch::~AStarSearch() {
    // The requests are slots of the pool, so they go back before the pool itself is deleted.
    while (mQueueHead != nullptr) {
        Request* r = mQueueHead;
        Unlink(r);
        mPool->Free(r);
    }
    DeleteSlotPool(mPool);
    mPool = nullptr;
    if (mTask != nullptr) RemoveTask(mTask);
    if (sInstance == this) sInstance = nullptr;
    delete[] mNodes;
    delete[] mOpenBits;
    delete[] mClosedBits;
}

// Makes room for two ids per road and four for the start and goal segments: 10 roads need 24 ids
// and 3 bytes for each bit set. The arrays only grow. If an allocation fails, the old arrays and
// mCapacity stay in use, and NodeId turns away the roads that do not fit.
bool AStarSearch::AllocateNodes(int roads) {
    const int capacity = 2 * roads + 4;
    if (mNodes != nullptr && capacity <= mCapacity) return true;
    const int bytes = (capacity + 7) / 8;
    Node* nodes = new (std::nothrow) Node[capacity];
    uint8_t* open = new (std::nothrow) uint8_t[bytes];
    uint8_t* closed = new (std::nothrow) uint8_t[bytes];
    if (nodes == nullptr || open == nullptr || closed == nullptr) {
        delete[] nodes;
        delete[] open;
        delete[] closed;
        return mNodes != nullptr;
    }
    // Nothing is copied over, because Start clears the bits and seeds the list anew after calling
    // this.
    delete[] mNodes;
    delete[] mOpenBits;
    delete[] mClosedBits;
    mNodes = nodes;
    mOpenBits = open;
    mClosedBits = closed;
    mCapacity = capacity;
    return true;
}

// ---- the queue ------------------------------------------------------------------------

bool AStarSearch::Enqueue(WRoadNav* navigator, const Vector3& goal, const Vector3* direction,
                          const uint8_t* shortcuts) {
    // Dropping the earlier request first keeps one per navigator and may free the very slot needed
    // here. If the pool is still exhausted, the navigator is left with nothing queued.
    Cancel(navigator);
    Request* r = static_cast<Request*>(mPool->FastMalloc());
    if (r == nullptr) return false;
    r->next = nullptr;
    r->prev = mQueueTail;
    r->goal = goal;
    r->hasGoal = 1;
    r->direction = direction != nullptr ? *direction : Vector3{};
    r->hasDirection = direction != nullptr ? 1 : 0;
    r->navigator = navigator;
    // Only the pointer is kept, so the table must outlive both the request and the search that
    // reads it.
    r->shortcuts = shortcuts;
    if (mQueueTail != nullptr)
        mQueueTail->next = r;
    else
        mQueueHead = r;
    mQueueTail = r;
    return true;
}

void AStarSearch::Unlink(Request* r) {
    if (r->prev != nullptr)
        r->prev->next = r->next;
    else
        mQueueHead = r->next;
    if (r->next != nullptr)
        r->next->prev = r->prev;
    else
        mQueueTail = r->prev;
    r->next = r->prev = nullptr;
}

void AStarSearch::Cancel(const WRoadNav* navigator) {
    // A running search belongs to the head request. Going idle makes Service start the next head
    // from the beginning instead of stepping on with the state of the cancelled one.
    if (mQueueHead != nullptr && mQueueHead->navigator == navigator && mStatus == kSearching) mStatus = kIdle;
    for (Request* r = mQueueHead; r != nullptr;) {
        // Read before the slot is freed, since the loop goes on from it.
        Request* next = r->next;
        if (r->navigator == navigator) {
            Unlink(r);
            mPool->Free(r);
        }
        r = next;
    }
}

bool AStarSearch::IsQueued(const WRoadNav* navigator) const {
    for (const Request* r = mQueueHead; r != nullptr; r = r->next)
        if (r->navigator == navigator) return true;
    return false;
}

void AStarSearch::Service(float budget) {
    // On a clock of its own the run serves every queued search whole, so
    // what a racer plans does not follow the machine's load.
    const bool whole = RealTimeBudgetsIgnored();
    float spent = 0.0f;
    while (mQueueHead != nullptr && (whole || spent < budget)) {
        // Start may already settle the request as failed or on the trail. Step still has to
        // follow, because it skips its loop then and clears the requester's path.
        if (mStatus == kIdle) Start(*mQueueHead);
        spent += Step(budget - spent);
        // A replayed step that stopped short (its recorded count) ends the
        // call, as a budget would: nothing waits on it.
        if (whole && mStatus == kSearching) break;
        if (mStatus == kOnTrail || mStatus == kFound || mStatus == kFailed) {
            mStatus = kIdle;
            Request* done = mQueueHead;
            if (done != nullptr) {
                Unlink(done);
                mPool->Free(done);
            }
        }
    }
}

void AStarSearch::OnTask(Sim::HSIMTASK task, float) {
    if (task == mTask) Service(1.0f);
}

// ---- search nodes -----------------------------------------------------------------------

uint32_t AStarSearch::Quarters(float metres) {
    // The added half rounds to the nearest quarter: 2.3 m gives 9.7, which is cut to 9. The
    // negated test below also sends NaN to 0, and the upper test comes before the cast so that the
    // result fits 16 bits.
    const float q = metres * 4.0f + 0.5f;
    if (!(q > 0.0f)) return 0;
    if (q >= 65535.0f) return 0xFFFFu;
    return uint32_t(q);
}

// Ids 0 and 1 are the ends of the start segment, 2 and 3 those of the goal segment, and each road
// has two more: road 3 reached at nodes[1] is 4 + 6 + 1 = 11. The segments of a road share its two
// ids, so a Node also has to remember which segment it stands for. The start is tested first, so a
// segment that is both start and goal uses 0 and 1. The answer is -1 where there is no id.
int AStarSearch::NodeId(int segment, int node) const {
    const WRoadSegment& s = WRoadNetwork::GetSegment(segment);
    const int d = s.nodes[0] != node ? 1 : 0;
    if (segment == mStartSegment) return d;
    if (segment == mGoalSegment && (mGoalNode < 0 || node == mGoalNode)) return 2 + d;
    if (s.road >= 0 && s.road < (mCapacity - 4) / 2) return 4 + 2 * s.road + d;
    return -1;
}

uint32_t AStarSearch::Heuristic(int node) const {
    return Quarters(Vector3Distance(NodeAt(node).Position(), mGoal));
}

// A node stores only the sum, so the length driven so far is recovered by taking the heuristic out
// again: cost 100 with heuristic 60 gives 40. This holds only while mGoal stays the same.
uint32_t AStarSearch::G(const Node& n) const {
    const uint32_t h = Heuristic(n.node);
    return n.cost > h ? n.cost - h : 0;
}

void AStarSearch::SetBit(uint8_t* bits, int id, bool on) {
    if (on)
        bits[id >> 3] = uint8_t(bits[id >> 3] | (1u << (id & 7)));
    else
        bits[id >> 3] = uint8_t(bits[id >> 3] & ~(1u << (id & 7)));
}

// The open list runs from the highest cost to the lowest; a node goes before
// the first one whose cost is strictly lower, so among equal costs the one
// inserted last is taken first.
void AStarSearch::InsertOpen(Node* node) {
    // With costs 30, 20 and 10 in the list, a new 20 lands between the old 20 and the 10, so
    // TakeLowest gives the 10, then the new 20, then the old one.
    Node* at = mOpenHigh;
    while (at != nullptr && at->cost >= node->cost)
        at = at->next;
    node->next = at;
    node->prev = at != nullptr ? at->prev : mOpenLow;
    if (node->prev != nullptr)
        node->prev->next = node;
    else
        mOpenHigh = node;
    if (at != nullptr)
        at->prev = node;
    else
        mOpenLow = node;
}

// Leaves the open bit alone; Step and Relax clear it themselves after taking a node out.
void AStarSearch::RemoveOpen(Node* node) {
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        mOpenHigh = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        mOpenLow = node->prev;
    node->next = node->prev = nullptr;
}

AStarSearch::Node* AStarSearch::TakeLowest() {
    Node* n = mOpenLow;
    if (n != nullptr) RemoveOpen(n);
    return n;
}

// ---- starting a request -------------------------------------------------------------------

void AStarSearch::Start(Request& request) {
    // Dropping the list ends is enough to forget the last search: with the bits cleared below, its
    // nodes count as neither open nor closed and are overwritten before they are read.
    mOpenHigh = mOpenLow = nullptr;
    mBest = -1;
    mStatus = kSearching;
    mSteps = mExpansions = 0;
    mTime = 0.0f;
    mGoal = request.goal;
    mRequester = request.navigator;
    mShortcuts = request.shortcuts;
    mDecided = mTaken = 0;
    mStartSegment = mGoalSegment = mGoalNode = -1;
    WRoadNav& req = *mRequester;
    // The node arrays are sized last, once a network is known to be loaded, and grow here if it
    // has more roads than before.
    if (!WRoadNetwork::IsLoaded() || !req.IsValid() || !WRoadNetwork::IsSegmentIndex(req.segment) ||
        !AllocateNodes(WRoadNetwork::NumRoads())) {
        mStatus = kFailed;
        return;
    }
    std::memset(mOpenBits, 0, size_t(mCapacity + 7) / 8);
    std::memset(mClosedBits, 0, size_t(mCapacity + 7) / 8);

    // The probe drives as the requester does.
    mProbe.Reset();
    mProbe.SetVehicle(req.GetVehicle());
    mProbe.SetPathMode(WRoadNav::kPathRoad);
    mProbe.SetNavMode(req.navMode);
    mProbe.SetLaneTypes(req.laneTypes);
    mProbe.skipConnectors = req.skipConnectors;
    mProbe.SetRaceRouteOnly(req.raceRouteOnly != 0);

    // Bit n of mDecided marks shortcut n as settled and bit n of mTaken says which way. Being on
    // shortcut 3 sets both masks to 8; having bypassed it sets only mDecided to 8.
    const uint8_t current = req.CurrentShortcut();
    if (current == WRoadNetwork::kNoShortcut) {
        const uint8_t bypassed = req.BypassedShortcut();
        if (bypassed < 32) {
            mDecided |= 1u << bypassed;
            mTaken &= ~(1u << bypassed);
        }
    } else {
        mDecided = mTaken = current < 32 ? 1u << current : 0u;
        if (req.navMode == WRoadNav::kNavRoute && mShortcuts != nullptr && current < 32 &&
            mShortcuts[current] == 0) {
            mStatus = kFailed;
            return;
        }
    }

    // The probe needs some heading even when the request gives none. In that case mGoalNode stays
    // -1 below, and either end of the goal segment will do.
    const Vector3 heading = request.hasDirection != 0 ? request.direction : Vector3{1.0f, 0.0f, 0.0f};
    mProbe.InitAtPoint(mGoal, heading, false, 0.0f);
    if (!mProbe.IsValid() || !WRoadNetwork::IsSegmentIndex(mProbe.segment)) {
        mStatus = kFailed;
        return;
    }
    mGoalSegment = mProbe.segment;
    req.goalSegment = mProbe.segment;
    req.goalT = mProbe.t;
    mStartSegment = req.segment;

    if (req.TrailContainsSegment(mGoalSegment, false)) {
        mStatus = kOnTrail;
        return;
    }
    const WRoadSegment& goal = WRoadNetwork::GetSegment(mGoalSegment);
    // With a direction given, the goal counts as reached only at the node ahead of the probe, so
    // the goal segment has to be driven in that sense.
    if (request.hasDirection != 0) mGoalNode = goal.nodes[mProbe.direction != 0 ? 1 : 0];

    // Seeds: the node ahead of the requester and, unless it computes a race
    // route, the node behind it.
    const WRoadSegment& start = WRoadNetwork::GetSegment(mStartSegment);
    const int ahead = start.nodes[req.direction != 0 ? 1 : 0];
    const int behind = start.nodes[req.direction != 0 ? 0 : 1];
    for (int i = 0; i < (req.navMode == WRoadNav::kNavRoute ? 1 : 2); ++i) {
        const int n = i == 0 ? ahead : behind;
        const int id = NodeId(mStartSegment, n);
        if (id < 0 || IsOpen(id)) continue;
        Node& node = mNodes[id];
        node.parent = -1;
        node.segment = int16_t(mStartSegment);
        node.node = int16_t(n);
        // The heuristic alone, so that G answers 0 for a seed; where the requester stands along
        // its segment does not enter the cost.
        node.cost = uint16_t(Heuristic(n));
        InsertOpen(&node);
        SetBit(mOpenBits, id, true);
    }
}

// ---- the search -----------------------------------------------------------------------------

bool AStarSearch::SegmentAllowed(int index, bool enteringAtA) {
    const WRoadSegment& s = WRoadNetwork::GetSegment(index);
    const WRoadNav& req = *mRequester;
    if (req.IsRaceRouteOnly() && !s.IsOnRoute()) return false;
    // A one-way segment runs from nodes[0] to nodes[1], so entering it at the other end goes
    // against it.
    const bool oneWayAgainst = s.IsOneWay() && !enteringAtA;
    const int mode = req.navMode;
    if (mode == 0) return !oneWayAgainst;
    // These modes pass everything that the race route test let through, including barriers and
    // one-way segments driven backwards.
    if (mode == 1 || mode == 6 || mode > 7 || mode < 0) return true;
    const uint8_t shortcut = WRoadNetwork::GetShortcutOfSegment(s);
    const bool shortcutRoad = shortcut != WRoadNetwork::kNoShortcut;
    if (mode == 2 || mode == 5) {
        if (shortcutRoad && !req.MayTakeShortcut(shortcut, &mDecided, &mTaken)) return false;
        // A bypass road is the other side of the same choice: it is refused as long as the
        // shortcut it goes round may be taken.
        if (!shortcutRoad && s.Has(WRoadSegment::kBypass)) {
            const uint8_t bypassed = WRoadNetwork::GetBypassedShortcut(s);
            if (bypassed != WRoadNetwork::kNoShortcut && req.MayTakeShortcut(bypassed, &mDecided, &mTaken))
                return false;
        }
    } else if (mode == 4) {
        if (shortcutRoad && shortcut != req.CurrentShortcut()) return false;
    } else if (mode == 7) {
        if (shortcutRoad && mShortcuts != nullptr && shortcut < 32 && mShortcuts[shortcut] == 0) return false;
    }
    // Modes 2, 3, 4, 5 and 7 end here; mode 3 has no shortcut rule and is bound by this line
    // alone.
    return !oneWayAgainst && !s.Has(WRoadSegment::kBarrier1) && !s.Has(WRoadSegment::kBarrier2);
}

bool AStarSearch::IsGoalEnd(int segment, int farNode) const {
    return segment == mGoalSegment && (mGoalNode < 0 || farNode == mGoalNode);
}

// Offers the far end of a segment an arrival from parent, where extra is the metres walked before
// this segment. An open or closed end keeps its entry if that is no longer than the new one; a
// closed end that becomes shorter is opened again.
void AStarSearch::Relax(int index, int from, float extra, const Node& parent) {
    const WRoadSegment& s = WRoadNetwork::GetSegment(index);
    if (!SegmentAllowed(index, s.nodes[0] == from)) return;
    const int r = FarEnd(s, from);
    const int id = NodeId(index, r);
    if (id < 0) return;
    // Adding in metres before converting rounds once for the whole chain: 10.1 m twice gives 81
    // quarters, where rounding each part would give 80.
    const uint32_t g = SaturatingAdd(G(parent), Quarters(extra + s.Length()));
    Node& node = mNodes[id];
    if (IsOpen(id)) {
        if (G(node) <= g) return;
        // The list is ordered by cost, so the node must leave it before its cost changes and be
        // inserted afresh below.
        RemoveOpen(&node);
        SetBit(mOpenBits, id, false);
    } else if (IsClosed(id)) {
        if (G(node) <= g) return;
        SetBit(mClosedBits, id, false);
    }
    const int parentId = NodeId(parent.segment, parent.node);
    node.parent = int16_t(parentId);
    node.segment = int16_t(index);
    node.node = int16_t(r);
    node.cost = uint16_t(SaturatingAdd(g, Heuristic(r)));
    InsertOpen(&node);
    SetBit(mOpenBits, id, true);
}

// Follows a chain of segments through nodes of two segments to its junction
// (or the goal) and relaxes its last segment with the length before it.
void AStarSearch::ChainWalk(int from, int index, float length, const Node& expanded) {
    const int first = index;
    // Guards against damaged lists: a chain is never longer than the network.
    for (int guard = WRoadNetwork::NumSegments(); guard >= 0; --guard) {
        const WRoadSegment& c = WRoadNetwork::GetSegment(index);
        const int q = FarEnd(c, from);
        const WRoadNode& qn = NodeAt(q);
        // Tested before the dead-end rule, so that a goal end at a node with a single segment can
        // still be reached.
        if (IsGoalEnd(index, q)) {
            if (index != expanded.segment) Relax(index, from, length, expanded);
            return;
        }
        if (qn.segmentCount < 2) return;
        if (!SegmentAllowed(index, c.nodes[0] == from)) return;
        if (qn.segmentCount > 2) {
            if (index != expanded.segment) Relax(index, from, length, expanded);
            return;
        }
        // The last segment is left out, since Relax adds it: a chain of 30, 20 and 10 m arrives
        // there with length 50 and is recorded as 60 m.
        length += c.Length();
        from = q;
        index = qn.segments[0] != index ? qn.segments[0] : qn.segments[1];
        // A loop of two-segment nodes returns to its first segment without meeting a junction, so
        // there is nothing to record.
        if (index == first || !WRoadNetwork::IsSegmentIndex(index)) return;
    }
}

void AStarSearch::Expand(const Node& node) {
    const WRoadNode& n = NodeAt(node.node);
    for (int i = 0; i < n.segmentCount && mStatus == kSearching; ++i) {
        const int j = n.segments[i];
        // Turning back into the segment just arrived by is not offered at a node.
        if (j == node.segment) continue;
        const WRoadSegment& js = WRoadNetwork::GetSegment(j);
        const int m = FarEnd(js, node.node);
        if (IsGoalEnd(j, m)) {
            Relax(j, node.node, 0.0f, node);
            continue;
        }
        if (!SegmentAllowed(j, js.nodes[0] == node.node)) continue;
        if (!js.IsConnector()) {
            ChainWalk(node.node, j, 0.0f, node);
            continue;
        }
        // Across a connector in one hop: to the goal at once, or down the
        // chain that leaves its far node.
        const WRoadNode& mn = NodeAt(m);
        // If several roads leave the far node, the last one listed is followed; a goal end among
        // them takes precedence and stops the scan.
        int onward = -1;
        bool relaxed = false;
        for (int k = 0; k < mn.segmentCount; ++k) {
            const int t = mn.segments[k];
            if (t == j) continue;
            const WRoadSegment& ts = WRoadNetwork::GetSegment(t);
            if (IsGoalEnd(t, FarEnd(ts, m))) {
                Relax(t, m, js.Length(), node);
                relaxed = true;
                break;
            }
            if (!ts.IsConnector()) onward = t;
        }
        // The connector gets no node of its own here: 8 m of connector before a 40 m road become
        // one arrival of 48 m, and WritePath has to put the connector back into the path.
        if (!relaxed && onward >= 0) ChainWalk(m, onward, js.Length(), node);
    }
}

float AStarSearch::Step(float budget) {
    const uint32_t started = GetTicks();
    const bool replaying = Joylog::IsReplaying();
    // A replay stops after the recorded number of iterations instead of by the clock. The count is
    // read here and the time after the loop, which must match the order in which capturing writes
    // them.
    const uint32_t limit = replaying ? Joylog::ReadValue(32, JoylogChannel::PathSearch) : 0;
    uint32_t iterations = 0;
    while (mStatus == kSearching && mOpenLow != nullptr) {
        if (replaying ? iterations >= limit : !RealTimeBudgetsIgnored() && TicksElapsedMs(started) > budget)
            break;
        ++iterations;
        ++mSteps;
        Node* n = TakeLowest();
        const int id = int(n - mNodes);
        SetBit(mOpenBits, id, false);
        // The goal is recognised when it is taken from the list, not when it is inserted, so a
        // cheaper arrival found in the meantime can still replace it.
        if (IsGoalEnd(n->segment, n->node)) {
            mStatus = kFound;
            mBest = id;
            break;
        }
        ++mExpansions;
        Expand(*n);
        SetBit(mClosedBits, id, true);
    }
    // A slice that ran out of budget leaves open nodes and the searching status for the next Step
    // to go on from. An empty list means that there is nothing left to try.
    if (mStatus == kSearching && mOpenLow == nullptr) {
        mStatus = kFailed;
        mBest = -1;
    }
    // WritePath can still turn the find into a failure through Abandon, which empties the path
    // itself.
    if (mStatus == kFound)
        WritePath();
    else if ((mStatus == kOnTrail || mStatus == kFailed) && mRequester != nullptr)
        mRequester->pathCount = 0;

    // Taken after WritePath, so the time spent writing the path counts against the budget too.
    float elapsed = TicksElapsedMs(started);
    if (Joylog::IsCapturing()) {
        uint32_t bits;
        std::memcpy(&bits, &elapsed, sizeof bits);
        Joylog::WriteValue(iterations, 32, JoylogChannel::PathSearch);
        Joylog::WriteValue(bits, 32, JoylogChannel::PathSearch);
    } else if (replaying) {
        const uint32_t bits = Joylog::ReadValue(32, JoylogChannel::PathSearch);
        std::memcpy(&elapsed, &bits, sizeof elapsed);
        // A damaged recording must not stall or rewind the service loop.
        if (!(elapsed >= 0.0f) || !std::isfinite(elapsed)) elapsed = budget;
    }
    mTime += elapsed;
    return elapsed;
}

// ---- writing the path ---------------------------------------------------------------------------

void AStarSearch::Abandon() {
    // The way out when a path cannot be written or used: a zero pathCount disowns the segments
    // already stored in the buffer.
    mRequester->SetPathMode(WRoadNav::kPathRoad);
    mRequester->pathCount = 0;
    mStatus = kFailed;
    mBest = -1;
}

bool AStarSearch::Append(int segment) {
    // A full buffer gives up the path as a whole; it is not cut short.
    if (mWritten >= WRoadNav::kPathCapacity) return false;
    mRequester->path[mWritten++] = uint16_t(segment);
    return true;
}

// A segment of the path that is the requester's own, entered toward the node
// behind it, turns the requester round; in route computation that route is
// then not used.
void AStarSearch::TurnRound(int segment, int towardNode) {
    WRoadNav& req = *mRequester;
    if (segment != req.segment) return;
    const WRoadSegment& s = WRoadNetwork::GetSegment(req.segment);
    if (towardNode == s.nodes[req.direction != 0 ? 1 : 0]) return;
    req.Reverse();
    if (req.navMode == WRoadNav::kNavRoute) mTurnRoundArmed = true;
}

void AStarSearch::WritePath() {
    WRoadNav& req = *mRequester;
    uint16_t* buffer = req.GetPathBuffer();
    if (buffer == nullptr || mBest < 0) {
        Abandon();
        return;
    }
    mTurnRoundArmed = false;
    // Both are on the same segment, so the sign of the dot product tells whether the goal is
    // behind: facing +x at x = 10 with the goal at x = 4 gives -6, and the requester turns.
    if (req.segment == mGoalSegment) {
        const Vector3 toGoal{mGoal.x - req.position.x, mGoal.y - req.position.y, mGoal.z - req.position.z};
        if (req.forward.x * toGoal.x + req.forward.y * toGoal.y + req.forward.z * toGoal.z < 0.0f) {
            req.Reverse();
            mTurnRoundArmed = req.navMode == WRoadNav::kNavRoute;
        }
    }
    req.SetPathMode(WRoadNav::kPathFollow);

    // Each node points to its successor from the seed on.
    int seed = mBest;
    int child = -1;
    // Turns the links round in place: found id 2 with parents 9 and then 5 becomes 5, 9, 2, and
    // seed ends at 5. The guard ends the loop if the links form a cycle.
    for (int guard = mCapacity; seed >= 0 && guard >= 0; --guard) {
        const int parent = mNodes[seed].parent;
        mNodes[seed].parent = int16_t(child);
        if (parent < 0) break;
        child = seed;
        seed = parent;
    }

    mWritten = 0;
    // Each round writes the segment of one node and then whatever lies between it and the next
    // node's segment, which the following round writes itself.
    for (int at = seed, guard = mCapacity; at >= 0 && guard >= 0; --guard) {
        const Node& x = mNodes[at];
        if (!Append(x.segment)) return Abandon();
        TurnRound(x.segment, x.node);
        const int nextId = x.parent;
        if (nextId < 0) break;
        const Node& y = mNodes[nextId];
        const int target = y.segment; // S'
        const WRoadSegment& ts = WRoadNetwork::GetSegment(target);
        const int targetEnd = y.node; // N'
        const int targetStart = FarEnd(ts, targetEnd);
        // The road's segments are entered at A exactly when S' is.
        const bool intoA = ts.nodes[1] == targetEnd;
        // Tells whether a segment belongs to the target's road and is driven in the same sense as
        // the target, so that the walk does not set off the wrong way.
        auto sameSense = [&](const WRoadSegment& p, int entry) {
            return p.road == ts.road && !p.IsConnector() && (p.nodes[0] == entry) == intoA;
        };
        int cur = x.node;
        int last = x.segment;
        int walk = -1; // the segment the walk continues with
        bool linked = false;
        const WRoadNode& cn = NodeAt(cur);
        for (int i = 0; i < cn.segmentCount && !linked && walk < 0; ++i) {
            const int k = cn.segments[i];
            if (k == last) continue;
            const WRoadSegment& ks = WRoadNetwork::GetSegment(k);
            // The next segment leaves this very node, so nothing has to be put between.
            if (k == target && FarEnd(ks, cur) == targetEnd) {
                linked = true;
                break;
            }
            if (!SegmentAllowed(k, ks.nodes[0] == cur)) continue;
            if (ks.IsConnector()) {
                const int m = FarEnd(ks, cur);
                const WRoadNode& mn = NodeAt(m);
                // Only a connector lies between, so it is written and the target follows in the
                // next round.
                if (WRoadNetwork::NodeHasSegment(mn, target) && FarEnd(ts, m) == targetEnd) {
                    if (!Append(k)) return Abandon();
                    linked = true;
                    break;
                }
                for (int p = 0; p < mn.segmentCount; ++p) {
                    const int q = mn.segments[p];
                    // The connector leads to the target's road some segments before the target, so
                    // the walk starts from its far node.
                    if (q != k && sameSense(WRoadNetwork::GetSegment(q), m)) {
                        if (!Append(k)) return Abandon();
                        cur = m;
                        last = k;
                        walk = q;
                        break;
                    }
                }
            } else if (sameSense(ks, cur)) {
                walk = k;
            }
        }
        if (!linked && walk < 0) return Abandon();
        // Down the road to the node from which S' leads to N'.
        while (!linked) {
            // Each pass appends a segment, so the path capacity also bounds this loop.
            if (cur == targetStart) break;
            const WRoadSegment& ws = WRoadNetwork::GetSegment(walk);
            if (!Append(walk)) return Abandon();
            const int far = FarEnd(ws, cur);
            TurnRound(walk, far);
            last = walk;
            cur = far;
            if (cur == targetStart) break;
            const WRoadNode& fn = NodeAt(cur);
            walk = -1;
            for (int i = 0; i < fn.segmentCount; ++i)
                if (fn.segments[i] != last) walk = fn.segments[i];
            if (walk < 0 || !Touches(WRoadNetwork::GetSegment(walk), cur)) return Abandon();
        }
        at = nextId;
    }
    req.pathCount = mWritten;
    // A route that needed a turn is dropped only now, after the requester has been reversed.
    if (mTurnRoundArmed) Abandon();
}
