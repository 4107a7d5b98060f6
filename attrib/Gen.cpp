/*
 * Guards reads made by layout offset: a collection pointer goes through Fits, and one that fails
 * becomes null, which leaves the instance on the zero block. Fallback collections pass the same
 * check. The shared default instance is tested on every request, because its vault may have been
 * unloaded since the last one.
 */
#include "attrib/Gen.h"

namespace Attrib {
namespace Gen {

bool Fits(const Collection* collection, uint32_t classKey, uint32_t layoutSize) {
    if (collection == nullptr) return false;
    if (classKey != 0 && collection->GetClassKey() != classKey) return false;
    uint32_t size = collection->GetClass()->GetLayoutSize();
    // Size 0 passes because the instance then reads the zero block. For a layoutSize of 248, sizes
    // 0, 248 and 416 pass and 100 fails.
    return size == 0 || size >= layoutSize;
}

void ReleaseInstance(Instance* instance) {
    if (instance != nullptr) instance->ChangeCollection(nullptr);
}

const Instance248& DefaultInstance248() {
    static Instance248* instance = new Instance248();
    const Collection* bound = instance->GetCollection();
    // The instance's own reference keeps the collection readable here after its vault is unloaded.
    // A runtime collection has no vault either, but needs no rebinding.
    if (bound == nullptr || (bound->GetVault() == nullptr && !bound->IsRuntime())) {
        instance->BindOrDefault(kDefaultCollectionKey);
    }
    return *instance;
}

void InstanceFromCollection248(Instance* out, const Collection* collection, const void* owner) {
    out->ChangeCollection(Instance248::Checked(collection));
    out->SetOwner(owner);
}

void InstanceOrDefault248(Instance* out, const Collection* collection) {
    out->ChangeCollection(collection != nullptr ? Instance248::Checked(collection)
                                                : DefaultInstance248().GetCollection());
}

void CopyInstance248(Instance* out, const Instance& from) {
    *out = from;
}

const uint32_t* GetAttributeC0DC1031(const Instance& instance) {
    const void* p = instance.GetAttributePointer(kAttributeC0DC1031, 0);
    return static_cast<const uint32_t*>(p != nullptr ? p : DefaultDataArea(sizeof(uint32_t)));
}

} // namespace Gen

static const Collection* Accessor416Collection(uint32_t classKey, const Collection* collection) {
    if (collection == nullptr) collection = FindCollection(classKey, kDefaultCollectionKey);
    return Gen::Fits(collection, classKey, AttribAccessor416::kLayoutSize) ? collection : nullptr;
}

AttribAccessor416::AttribAccessor416(uint32_t classKey, const Collection* collection)
    : Instance(Accessor416Collection(classKey, collection)) {}

} // namespace Attrib
