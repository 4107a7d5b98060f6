#pragma once
// The path search over the road network: one simulation activity
// ("AStarSearch"), created by name when the gameplay activities start, with
// a queue of the navigators' requests that it serves one at a time in time
// slices of its per-step task. A navigator that needs its route at once
// drives the queue to completion itself (WRoadNav::FindPathNow).
//
// The search is an A* over the ends of roads: the graph's edges are whole
// chains of segments between junctions, connectors inside junctions are
// crossed in one hop, costs are lengths in quarter metres and the heuristic
// is the straight-line distance to the goal. What a navigator may drive
// through (one-way segments, barrier cuts, shortcuts and their bypass roads,
// the race route) depends on its navigation mode and switches. The found
// route is written into the navigator's path buffer as segment indices.
//
// Until a search is created there is no instance: path requests answer false
// and nothing is queued.
#include "ai/roadnav/WRoadNav.h"
#include "core/Vector.h"
#include "game/sim/Activity.h"

#include <cstdint>

struct SlotPool;

class AStarSearch : public Sim::Activity {
public:
    enum Status : int { kSearching = 0, kOnTrail = 1, kFound = 2, kFailed = 3, kIdle = 4 };
    static constexpr int kMaxRequests = 16;
    static constexpr unsigned kTaskList = 3;

    // A queued request (a slot of the request pool).
    struct Request {
        Request* next;
        Request* prev;
        Vector3 goal;
        Vector3 direction;
        WRoadNav* navigator;
        const uint8_t* shortcuts; // 32 entries (non-zero: may be used), or null
        uint8_t hasGoal;
        uint8_t hasDirection;
    };
    static_assert(sizeof(Request) == 44);

    // One road end of the search (the open list runs through the nodes).
    struct Node {
        Node* next; // toward the low-cost end
        Node* prev;
        int16_t parent; // node id, -1 none; after a find, the child
        int16_t segment;
        int16_t node;
        uint16_t cost; // g + h in quarter metres
    };
    static_assert(sizeof(Node) == 16);

    // The single instance, or null.
    static AStarSearch* Get();
    // The activity factory's create function: the single instance, made on
    // first use.
    static Sim::IActivity* Construct(Sim::Param param);

    // Queues a request (a navigator's earlier ones are dropped first); false
    // when the request pool is exhausted.
    bool Enqueue(WRoadNav* navigator, const Vector3& goal, const Vector3* direction,
                 const uint8_t* shortcuts);
    // Abandons the navigator's running search and drops its requests.
    void Cancel(const WRoadNav* navigator);
    bool IsQueued(const WRoadNav* navigator) const;
    bool IsEmpty() const { return mQueueHead == nullptr; }
    // Works through the queue for up to `budget` milliseconds.
    void Service(float budget);
    // One time slice of the front request; the milliseconds it took.
    float Step(float budget);

    void OnTask(Sim::HSIMTASK task, float dt) override;

    int GetStatus() const { return mStatus; }
    int GetCapacity() const { return mCapacity; }
    uint32_t GetExpansions() const { return mExpansions; }
    float GetSearchTime() const { return mTime; }

    // Quarter metres, rounded to the nearest and saturating at 65,535.
    static uint32_t Quarters(float metres);

private:
    explicit AStarSearch();
    ~AStarSearch() override;

    bool AllocateNodes(int roads);
    void Start(Request& request);
    void Finish();
    void Unlink(Request* request);

    int NodeId(int segment, int node) const;
    uint32_t Heuristic(int node) const;
    uint32_t G(const Node& n) const;
    bool IsOpen(int id) const { return (mOpenBits[id >> 3] & (1u << (id & 7))) != 0; }
    bool IsClosed(int id) const { return (mClosedBits[id >> 3] & (1u << (id & 7))) != 0; }
    void SetBit(uint8_t* bits, int id, bool on);
    void InsertOpen(Node* node);
    void RemoveOpen(Node* node);
    Node* TakeLowest();

    bool SegmentAllowed(int segment, bool enteringAtA);
    bool IsGoalEnd(int segment, int farNode) const;
    void Relax(int segment, int from, float extra, const Node& parent);
    void ChainWalk(int from, int segment, float length, const Node& expanded);
    void Expand(const Node& node);

    void WritePath();
    bool Append(int segment);
    void TurnRound(int segment, int towardNode);
    void Abandon();

    static AStarSearch* sInstance;

    Request* mQueueHead = nullptr;
    Request* mQueueTail = nullptr;
    SlotPool* mPool = nullptr;
    Sim::HSIMTASK mTask = nullptr;

    Node* mNodes = nullptr;
    uint8_t* mOpenBits = nullptr;
    uint8_t* mClosedBits = nullptr;
    int mCapacity = 0;
    Node* mOpenHigh = nullptr; // highest cost
    Node* mOpenLow = nullptr;  // lowest cost, taken next

    // The running search.
    Vector3 mGoal{};
    WRoadNav* mRequester = nullptr;
    WRoadNav mProbe; // placed at the goal
    int mStartSegment = -1;
    int mGoalSegment = -1;
    int mGoalNode = -1;
    int mBest = -1;
    int mStatus = kIdle;
    uint32_t mDecided = 0;
    uint32_t mTaken = 0;
    const uint8_t* mShortcuts = nullptr;
    uint32_t mSteps = 0;
    uint32_t mExpansions = 0;
    float mTime = 0.0f;
    // Writing the path.
    bool mTurnRoundArmed = false;
    int mWritten = 0;
};
