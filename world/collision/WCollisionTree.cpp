/*
 * Bounds reads inside a resolved CARP tree. Init walks the nodes from the root and collects their
 * data addresses in mBounds, and Extent takes the gap from a node's address to the next one as its
 * length. Data builds on Extent, so Init must have returned true before either is used.
 */
#include "world/collision/WCollisionTree.h"

#include <algorithm>

bool WCollisionTree::Init(const CARP::Node* root, uint32_t size) {
    mBegin = reinterpret_cast<uintptr_t>(root);
    mEnd = mBegin + size;
    mBounds.clear();
    if (root == nullptr || size < sizeof(CARP::Node)) return false;
    const uint32_t maxNodes = size / sizeof(CARP::Node);
    std::vector<const CARP::Node*> queue{root};
    mBounds.push_back(mBegin);
    for (size_t k = 0; k < queue.size(); ++k) {
        // Entry arrays that loop back would queue nodes without end. The count of nodes that fit
        // in size bytes stops the walk.
        if (queue.size() > maxNodes) return false;
        const CARP::Node* n = queue[k];
        if (n->IsRelative()) return false;
        const uintptr_t data = static_cast<uint32_t>(n->offset);
        if (data == 0) continue;
        if (data < mBegin || data > mEnd) return false;
        mBounds.push_back(data);
        const uint64_t entries = uint64_t(n->NumProperties()) + n->NumChildren();
        if (entries == 0) continue;
        // Dividing the bytes left, rather than multiplying entries, keeps the test free of
        // overflow.
        if ((data - mBegin) % sizeof(CARP::Node) != 0 || entries > (mEnd - data) / sizeof(CARP::Node))
            return false;
        const CARP::Node* e = reinterpret_cast<const CARP::Node*>(data);
        for (uint64_t i = 0; i < entries; ++i)
            queue.push_back(e + i);
    }
    mBounds.push_back(mEnd);
    // Extent does a binary search, so the order matters; duplicates may stay.
    std::sort(mBounds.begin(), mBounds.end());
    return true;
}

uint32_t WCollisionTree::Extent(const CARP::Node* node) const {
    if (node == nullptr || node->IsRelative()) return 0;
    const uintptr_t data = static_cast<uint32_t>(node->offset);
    if (data < mBegin || data >= mEnd) return 0;
    // Strictly greater, so shared addresses don't give length 0: with bounds 100, 140, 140, 200,
    // data at 140 has 60 bytes.
    const auto next = std::upper_bound(mBounds.begin(), mBounds.end(), data);
    const uintptr_t limit = next == mBounds.end() ? mEnd : *next;
    return static_cast<uint32_t>(limit - data);
}

const uint8_t* WCollisionTree::Data(const CARP::Node* node, uint32_t bytes) const {
    if (node == nullptr) return nullptr;
    const uintptr_t data = static_cast<uint32_t>(node->offset);
    // A request for 0 bytes tests only null and alignment.
    if ((data & 3) != 0 || Extent(node) < bytes || data == 0) return nullptr;
    return reinterpret_cast<const uint8_t*>(data);
}

const CARP::Node* WCollisionTree::Property(const CARP::Node* node, uint32_t tag) {
    if (node == nullptr) return nullptr;
    const CARP::Node* p = node->FindProperty(tag);
    return p == nullptr || p == node->PropertiesEnd() ? nullptr : p;
}

const CARP::Node* WCollisionTree::Child(const CARP::Node* node, uint32_t tag) {
    if (node == nullptr || node->NumProperties() + node->NumChildren() == 0) return nullptr;
    const CARP::Node* c = node->FindChild(tag);
    return c == node->ChildrenEnd() ? nullptr : c;
}
