#pragma once
// Intrusive lists of the front-end engine. Linking and unlinking never
// allocate; an unlinked node carries a marker in both links so that a stale
// use shows up at once.
#include <cstdint>

struct FEMinNode {
    static constexpr uintptr_t kUnlinked = 0xABADCAFEu;

    virtual ~FEMinNode() = default;

    FEMinNode* next = nullptr;
    FEMinNode* prev = nullptr;
};

// A named node: the name is owned and its FEHashUpper is kept beside it.
struct FENode : FEMinNode {
    FENode() = default;
    explicit FENode(const char* name) { SetName(name); }
    ~FENode() override;
    FENode(const FENode&) = delete;
    FENode& operator=(const FENode&) = delete;

    // Replaces the name (a copy) and recomputes the hash (-1 for none).
    void SetName(const char* name);
    const char* GetName() const { return mName; }
    uint32_t GetNameHash() const { return mNameHash; }

private:
    char* mName = nullptr;
    uint32_t mNameHash = 0xFFFFFFFFu;
};

class FEMinList {
public:
    FEMinList() = default;
    // Deletes every node still in the list, from the head.
    virtual ~FEMinList();
    FEMinList(const FEMinList&) = delete;
    FEMinList& operator=(const FEMinList&) = delete;

    void Append(FEMinNode* node);
    // Inserts after the given node; null inserts at the head.
    void InsertAfter(FEMinNode* after, FEMinNode* node);
    // Unlinks the node, marks its links and returns it.
    FEMinNode* Remove(FEMinNode* node);
    void DeleteAll();

    uint32_t GetCount() const { return mCount; }
    FEMinNode* GetHead() const { return mHead; }
    FEMinNode* GetTail() const { return mTail; }

private:
    uint32_t mCount = 0;
    FEMinNode* mHead = nullptr;
    FEMinNode* mTail = nullptr;
};

// A list of named nodes.
class FEList : public FEMinList {
public:
    ~FEList() override = default;

    // The first node whose hash is FEHashUpper(name) and whose name equals it
    // without regard to case; a null name finds the first nameless node.
    FENode* FindByName(const char* name) const;
    FENode* FindByNameFrom(const char* name, FENode* first) const;
};

// A key list that either owns its keys or refers to another list whose keys
// it uses (instances of library objects share the library's keys).
class FERefList {
public:
    FERefList() = default;
    virtual ~FERefList();
    FERefList(const FERefList&) = delete;
    FERefList& operator=(const FERefList&) = delete;

    // Makes this list use the keys of another (which may itself refer on);
    // keys this list owned are deleted first.
    void ReferTo(FERefList* owner);
    bool Refers() const { return mRefers != 0; }
    // Follows the chain of referring lists to the owning one: its first key.
    FEMinNode* ResolveHead() const;
    // The list that owns the keys this one uses.
    const FERefList* ResolveOwner() const;

    // Takes over another list's keys or reference, leaving it empty.
    void TakeFrom(FERefList& other);

    // Owning lists only.
    void Append(FEMinNode* key);
    void DeleteAll();

private:
    uint8_t mRefers = 0;
    void* mHead = nullptr; // first key, or the referred list when mRefers
    FEMinNode* mTail = nullptr;
};

// True when the node was unlinked from a list and not linked since.
inline bool FEIsUnlinked(const FEMinNode* node) {
    return reinterpret_cast<uintptr_t>(node->next) == FEMinNode::kUnlinked &&
           reinterpret_cast<uintptr_t>(node->prev) == FEMinNode::kUnlinked;
}
