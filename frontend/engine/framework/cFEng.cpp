#include "frontend/engine/framework/cFEng.h"

namespace {

cFEng* gFEng = nullptr;

class ObjectDirtySetter final : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override {
        object->flags |= FEObjFlag_Dirty;
        return true;
    }
};

} // namespace

cFEng* cFEng::Get() {
    return gFEng;
}

void cFEng::MarkAllObjectsDirtyIfCreated() {
    if (gFEng != nullptr) gFEng->MarkAllObjectsDirty();
}

void cFEng::MarkAllObjectsDirty() {
    ObjectDirtySetter setter;
    for (auto* node = mEngine->GetPackages().GetHead(); node != nullptr; node = node->next)
        static_cast<FEPackage*>(node)->VisitObjects(&setter);
}
