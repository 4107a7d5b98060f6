#pragma once
// The geometry of planning around traffic, over motion predictions and the
// nodes of a path ring, all in the horizontal (x, z) plane: whether a driver
// will meet a car within a look-ahead step, where a car lies across a node,
// and how a pass narrows a node's allowed offsets.
#include "ai/AITrafficList.h"
#include "ai/roadnav/PathRing.h"

namespace AITraffic {

// Two cars further apart than this are never met.
constexpr float kMeetDistance = 15.0f;
// The room beside a car, and at a bound of the road outside speed challenges.
constexpr float kRoom = 1.2f;
constexpr float kRoomAtBound = 0.2f;

// The forward axis of a node: (-dirZ, dirX).
inline Vector2 NodeForward(const PathNode& node) {
    return Vector2{-node.dirZ, node.dirX};
}

// The node a prediction stands on: its logical index on its own ring.
const PathNode& CurrentNode(const AIMotionPrediction& p);

// Whether driver D meets car X within a step of s seconds, with margin m:
// within 15 m, and X's rear at least m ahead of D's rear, while X (reaching
// ahead by its speed over the step) overlaps D's stretch along D's node.
bool Meets(const AIMotionPrediction& d, const AIMotionPrediction& x, float s, float m);

// The lowest and highest offsets of a prediction's box projected on the
// node's lateral axis from its base.
void LateralExtent(const AIMotionPrediction& p, const PathNode& node, float& low, float& high);
// The extent widened by a margin and held within the road's bounds.
void Widened(const AIMotionPrediction& p, const PathNode& node, float margin, float& low, float& high);

// Moves a prediction along its own ring for `time`; when it reached a new
// node (other than node 0) it heads from the previous node's solution point
// to that node's.
void Advance(AIMotionPrediction& p, float time);

// A pass of car X: passing low caps the node's upper bound below the car,
// passing high raises the lower bound above it, each by weight w of the
// way from the road's bound.
void NarrowBounds(const AIMotionPrediction& x, PathNode& node, float margin, bool passLow, float w);
// The same for a car still behind node N's cross-section while the driver
// at S is on it: the corners of the car that lie ahead of S and behind the
// cross-section are seen from S, where the sight line crosses the node.
void NarrowBoundsCrossing(const Vector3& s, const AIMotionPrediction& x, PathNode& node, float margin,
                          bool passLow, float w);

} // namespace AITraffic
