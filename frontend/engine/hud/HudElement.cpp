/*
 * Keeps a widget's FE objects in a doubly linked list so that one toggle changes the visibility of
 * them all. AddGroupObjects and AddObjectByHash feed the list through Append, and ToggleShown
 * walks it. An object that was only looked up with Find is not on the list, so a toggle does not
 * reach it directly. The list owns its nodes, not the FE objects they point to.
 */
#include "frontend/engine/hud/HudElement.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/bPNode.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"

namespace {

// Leaves below a group, the groups themselves not added.
class LeafCollector final : public FEObjectCallback {
public:
    explicit LeafCollector(HudElement& element, void (*add)(HudElement&, FEObject*))
        : mElement(element), mAdd(add) {}
    bool Visit(FEObject* object) override {
        if (object->type != FEObjType_Group) mAdd(mElement, object);
        return true;
    }

private:
    HudElement& mElement;
    void (*mAdd)(HudElement&, FEObject*);
};

} // namespace

void* HudElement::operator new(std::size_t size, const char* label) noexcept {
    return MallocInPool(int(size), 0, label);
}

void HudElement::operator delete(void* block, const char* label) noexcept {
    FreeInPool(block, 0, label);
}

void HudElement::operator delete(void* block) noexcept {
    FreeInPool(block, 0, nullptr);
}

HudElement::HudElement(const char* packageName, int playerNumber)
    : mPackageName(packageName), mPlayerNumber(playerNumber) {
    // mShown is initialised to true, so this toggle makes it false while the list is still empty.
    // Append leaves visibility alone, so objects added later keep theirs until the next toggle.
    ToggleShown();
}

HudElement::~HudElement() {
    ClearObjects();
}

void HudElement::Update(IPlayer*) {}

void HudElement::Reset(IPlayer*, int) {}

void HudElement::ClearObjects() {
    while (bPNode* node = mHead) {
        // The head moves on before the delete, since the node's Next cannot be read afterwards.
        mHead = node->Next;
        delete node;
    }
    // A tail left behind would make the next Append write into a freed node.
    mTail = nullptr;
}

int HudElement::CountObjects() const {
    int n = 0;
    for (const bPNode* node = mHead; node != nullptr; node = node->Next)
        ++n;
    return n;
}

FEObject* HudElement::Find(uint32_t hash) const {
    return FEngFindObject(mPackageName, hash);
}

FEObject* HudElement::FindByName(const char* name) const {
    return Find(FEHashUpper(name));
}

FEObject* HudElement::AddGroupObjects(FEObject* object) {
    if (object == nullptr) return nullptr;
    // Being written inside a member, the lambda may call the private Append, which LeafCollector
    // could not.
    auto add = [](HudElement& self, FEObject* o) { self.Append(o); };
    if (object->type == FEObjType_Group) {
        LeafCollector collector(*this, add);
        FEngVisit(object, &collector);
    } else {
        add(*this, object);
    }
    return object;
}

FEObject* HudElement::AddObjectByHash(uint32_t hash) {
    FEObject* object = Find(hash);
    if (object != nullptr) Append(object);
    return object;
}

void HudElement::Append(FEObject* object) {
    bPNode* node = new bPNode(object);
    if (node == nullptr) return;
    node->Prev = mTail;
    if (mTail != nullptr)
        mTail->Next = node;
    else
        mHead = node;
    mTail = node;
}

void HudElement::ToggleShown() {
    mShown = !mShown;
    for (bPNode* node = mHead; node != nullptr; node = node->Next)
        FEngSetVisible(static_cast<FEObject*>(node->Object), mShown);
}
