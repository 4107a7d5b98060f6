/*
 * Binds instances to collections and resolves attributes through them. Each bound instance holds
 * one reference, taken in Bind or by a copy and given back in Unbind or on assignment, and its
 * layout pointer follows the collection. Get searches the collection, its parents and the class
 * defaults. Writing needs a runtime collection, which Modify creates as a child of the current
 * one.
 */
#include "attrib/Instance.h"

namespace Attrib {

// ---- Attribute -------------------------------------------------------------

uint32_t Attribute::GetLength() const {
    if (mNode == nullptr) return 0;
    if (!mNode->mDefinition->IsArray()) return 1;
    return Owner()->ArrayBlock(mNode)->mCount;
}

const Collection* Attribute::Owner() const {
    // Class defaults have no owning collection; their nodes carry their data.
    return mCollection != nullptr ? mCollection : mInstance->GetCollection();
}

void* Attribute::GetElementPointer(uint32_t index) const {
    if (mNode == nullptr) return nullptr;
    return Owner()->ElementPointer(mNode, index);
}

bool Attribute::IsMutable() const {
    // A value found in a parent or in the class defaults has a different owner, so it stays
    // read-only even when the instance is writable.
    return mNode != nullptr && mInstance != nullptr && mInstance->IsWritable() &&
           mCollection == mInstance->GetCollection();
}

bool Attribute::Resize(uint32_t count) {
    if (!IsMutable()) return false;
    return Database::Get().ResizeArray(const_cast<Collection*>(mCollection), mNode, count);
}

// ---- Instance --------------------------------------------------------------

void Instance::Bind(const Collection* collection) {
    // Overwrites the old pointer without releasing it, so a bound instance must go through Unbind
    // first.
    mCollection = collection;
    mFlags &= ~kRuntime;
    if (collection == nullptr) {
        mLayout = DefaultDataArea(0);
        return;
    }
    collection->AddRef();
    mLayout = collection->GetLayout() != nullptr ? collection->GetLayout() : DefaultDataArea(0);
    if (collection->IsRuntime()) mFlags |= kRuntime;
}

void Instance::Unbind() {
    // The members are reset before the release, so the instance no longer points at a collection
    // whose count may reach zero.
    const Collection* old = mCollection;
    mCollection = nullptr;
    mLayout = DefaultDataArea(0);
    mFlags &= ~kRuntime;
    if (old != nullptr) old->Release();
}

Instance::Instance(const Collection* collection, const void* owner) : mOwner(owner) {
    Bind(collection);
}

Instance::Instance(uint32_t classKey, uint32_t collectionKey, const void* owner) : mOwner(owner) {
    Bind(FindCollection(classKey, collectionKey));
}

Instance::Instance(const RefSpec& ref, const void* owner) : mOwner(owner) {
    Bind(ref.GetCollection());
}

Instance::Instance(const Instance& other) : mOwner(other.mOwner), mFlags(other.mFlags) {
    if (other.mCollection != nullptr) other.mCollection->AddRef();
    mCollection = other.mCollection;
    mLayout = other.mLayout;
}

Instance& Instance::operator=(const Instance& other) {
    if (this == &other) return *this;
    // Both instances may share one collection: a count of 2 rises to 3 here and returns to 2 when
    // the old reference is released.
    if (other.mCollection != nullptr) other.mCollection->AddRef();
    const Collection* old = mCollection;
    mCollection = other.mCollection;
    mLayout = other.mLayout;
    mOwner = other.mOwner;
    mFlags = other.mFlags;
    if (old != nullptr) old->Release();
    return *this;
}

Instance::~Instance() {
    Unbind();
}

// Rebinding to a collection held only by this instance takes its count from 1 to 2, 1, 2 and back
// to 1, so it never reaches the garbage list. The owner word is kept.
void Instance::ChangeCollection(const Collection* collection) {
    if (collection != nullptr) collection->AddRef(); // before the release: rebinding to the same one
    Unbind();
    Bind(collection);
    if (collection != nullptr) collection->Release();
}

void Instance::SetRefSpec(const RefSpec& ref) {
    ChangeCollection(ref.GetCollection());
}

void Instance::SetRefSpecOrDefault(const RefSpec& ref) {
    ChangeCollection(ref.GetCollectionOrDefault());
}

void* Instance::GetWritableLayout() const {
    return IsWritable() ? mCollection->GetLayout() : nullptr;
}

bool Instance::HasAttribute(uint32_t key) const {
    const Collection* owner = nullptr;
    return mCollection != nullptr && mCollection->Find(key, &owner) != nullptr;
}

Attribute Instance::Get(uint32_t key) const {
    Attribute attribute;
    if (mCollection == nullptr) return attribute;
    const Collection* owner = nullptr;
    const Node* node = mCollection->Find(key, &owner);
    if (node == nullptr) return attribute;
    attribute.mInstance = this;
    attribute.mCollection = owner;
    attribute.mNode = node;
    // The instance and node must be set first, as GetElementPointer uses both. For an array mData
    // is not set here; its elements are reached by index.
    if (!node->mDefinition->IsArray()) attribute.mData = attribute.GetElementPointer(0);
    return attribute;
}

bool Instance::Modify(uint32_t classKey, uint32_t collectionKey, uint32_t flags) {
    if (IsWritable()) return true;
    Database& db = Database::Get();
    Class* cls = db.GetClass(classKey);
    if (cls == nullptr) return false;
    // The current collection becomes the parent, so its keyed attributes are still found through
    // the chain. The call fails if that collection belongs to a class other than classKey.
    Collection* created = db.CreateRuntimeCollection(cls, collectionKey, mCollection);
    if (created == nullptr) return false;
    ChangeCollection(created);
    // Set after the rebind, because Unbind and Bind clear kRuntime. Other bits passed in flags
    // survive later rebinds.
    mFlags |= flags | kRuntime;
    return true;
}

bool Instance::AddAttribute(uint32_t key, uint32_t count) {
    if (!IsWritable()) return false;
    return Database::Get().AddAttribute(const_cast<Collection*>(mCollection), key, count) != nullptr;
}

bool Instance::SetParent(uint32_t collectionKey) {
    if (!IsWritable()) return false;
    const Collection* parent = nullptr;
    // Key 0 removes the parent, while an unknown key fails and leaves the present parent in place.
    if (collectionKey != 0) {
        parent = mCollection->GetClass()->GetCollection(collectionKey);
        if (parent == nullptr) return false;
    }
    return Database::Get().SetParent(const_cast<Collection*>(mCollection), parent);
}

} // namespace Attrib
