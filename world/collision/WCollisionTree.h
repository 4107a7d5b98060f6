#pragma once
// Bounds of the data inside a resolved CARP tree. A data leaf carries no size
// of its own: its bytes run from its address to the next address that any
// node of the tree names (another leaf's data or an entry array) or to the
// end of the tree. Every record read from a leaf is checked against that.
#include "core/Carp.h"

#include <cstdint>
#include <vector>

class WCollisionTree {
public:
    // Walks a tree that CARP::ResolveTree accepted (every node holds an
    // address inside [root, root + size)). False when the walk meets a node
    // outside the tree or too many nodes.
    bool Init(const CARP::Node* root, uint32_t size);

    // Bytes readable at the node's data; 0 for null data or data outside.
    uint32_t Extent(const CARP::Node* node) const;

    // The node's data when at least `bytes` of it lie inside the tree, with
    // 4-byte alignment; else null.
    const uint8_t* Data(const CARP::Node* node, uint32_t bytes) const;

    // The property or child with that exact tag, or null.
    static const CARP::Node* Property(const CARP::Node* node, uint32_t tag);
    static const CARP::Node* Child(const CARP::Node* node, uint32_t tag);

    uintptr_t Begin() const { return mBegin; }
    uintptr_t End() const { return mEnd; }

private:
    uintptr_t mBegin = 0;
    uintptr_t mEnd = 0;
    std::vector<uintptr_t> mBounds; // sorted addresses named by the tree
};
