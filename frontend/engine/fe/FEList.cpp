/*
 * Implements the linking, lookup and ownership of the engine's lists. FEMinList owns the nodes
 * linked into it, and FEList adds lookup by name. FERefList either owns a chain of keys or points
 * at another list, and readers go through ResolveHead to reach the keys in both cases.
 */
#include "frontend/engine/fe/FEList.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEUtil.h"

#include <cstring>

namespace {
FEMinNode* Marker() {
    return reinterpret_cast<FEMinNode*>(FEMinNode::kUnlinked);
}
} // namespace

FENode::~FENode() {
    delete[] mName;
}

void FENode::SetName(const char* name) {
    // The old name is freed before the new one is copied, so name must not point into this node's
    // own name.
    delete[] mName;
    mName = FEStrDup(name);
    mNameHash = FEHashUpper(name);
}

FEMinList::~FEMinList() {
    DeleteAll();
}

void FEMinList::Append(FEMinNode* node) {
    InsertAfter(mTail, node);
}

void FEMinList::InsertAfter(FEMinNode* after, FEMinNode* node) {
    node->prev = after;
    // A null after means the head, which is also how Append fills an empty list, whose tail is
    // null.
    node->next = after != nullptr ? after->next : mHead;
    if (node->next != nullptr)
        node->next->prev = node;
    else
        mTail = node;
    if (after != nullptr)
        after->next = node;
    else
        mHead = node;
    ++mCount;
}

FEMinNode* FEMinList::Remove(FEMinNode* node) {
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        mHead = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        mTail = node->prev;
    --mCount;
    node->next = Marker();
    node->prev = Marker();
    return node;
}

void FEMinList::DeleteAll() {
    // Remove moves the head on and lowers the count before the node is deleted, so the list is
    // consistent at each step.
    while (mHead != nullptr)
        delete Remove(mHead);
}

FENode* FEList::FindByName(const char* name) const {
    return FindByNameFrom(name, static_cast<FENode*>(GetHead()));
}

FENode* FEList::FindByNameFrom(const char* name, FENode* first) const {
    const uint32_t hash = FEHashUpper(name);
    for (FENode* n = first; n != nullptr; n = static_cast<FENode*>(n->next)) {
        if (name == nullptr) {
            // The hash rejects most names cheaply; the string comparison settles names that share
            // a hash.
            if (n->GetName() == nullptr) return n;
        } else if (n->GetNameHash() == hash && n->GetName() != nullptr &&
                   FEStrCmpUpper(n->GetName(), name) == 0) {
            return n;
        }
    }
    return nullptr;
}

FERefList::~FERefList() {
    DeleteAll();
}

void FERefList::ReferTo(FERefList* owner) {
    DeleteAll();
    mRefers = 1;
    // Only the pointer is kept, so the owner must outlive this list, and a chain of references
    // must not lead back to itself or ResolveOwner would not end.
    mHead = owner;
    mTail = nullptr;
}

const FERefList* FERefList::ResolveOwner() const {
    const FERefList* list = this;
    while (list->mRefers != 0)
        list = static_cast<const FERefList*>(list->mHead);
    return list;
}

FEMinNode* FERefList::ResolveHead() const {
    return static_cast<FEMinNode*>(ResolveOwner()->mHead);
}

void FERefList::TakeFrom(FERefList& other) {
    DeleteAll();
    mRefers = other.mRefers;
    mHead = other.mHead;
    mTail = other.mTail;
    // Emptying the other list keeps its destructor from deleting keys that now belong here.
    other.mRefers = 0;
    other.mHead = nullptr;
    other.mTail = nullptr;
}

void FERefList::Append(FEMinNode* key) {
    key->next = nullptr;
    key->prev = mTail;
    if (mTail != nullptr)
        mTail->next = key;
    else
        mHead = key;
    mTail = key;
}

void FERefList::DeleteAll() {
    // A referring list only drops its reference; the keys belong to the list it points at.
    if (mRefers == 0) {
        FEMinNode* n = static_cast<FEMinNode*>(mHead);
        while (n != nullptr) {
            FEMinNode* next = n->next;
            n->next = Marker();
            n->prev = Marker();
            delete n;
            n = next;
        }
    }
    mRefers = 0;
    mHead = nullptr;
    mTail = nullptr;
}
