/*
 * Answers small questions about input and packages for the screens, and edits multi-image masks.
 * Both corner setters go through SetCorner, and the window setter is built from the two of them.
 * Null objects, and a missing engine, are tolerated.
 */
#include "frontend/engine/framework/FEScreenQueries.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/cFEng.h"

#include <strings.h>

namespace {

constexpr uint32_t kObjectChanged = 0x400000;

FEMultiImage* MultiImage(FEObject* object) {
    return object != nullptr && object->type == FEObjType_MultiImage ? static_cast<FEMultiImage*>(object)
                                                                     : nullptr;
}

void SetCorner(FEObject* object, float u, float v, int mask, bool upperLeft) {
    FEMultiImage* image = MultiImage(object);
    if (image == nullptr || mask < 0 || mask > 2) return;
    // SetMaskCoords takes both corners at once, so the current ones are read first and the corner
    // not being edited is written back unchanged.
    float ulx = 0, uly = 0, lrx = 0, lry = 0;
    image->GetMaskCoords(static_cast<uint32_t>(mask), &ulx, &uly, &lrx, &lry);
    if (upperLeft) {
        ulx = u;
        uly = v;
    } else {
        lrx = u;
        lry = v;
    }
    image->SetMaskCoords(static_cast<uint32_t>(mask), ulx, uly, lrx, lry);
    image->flags |= kObjectChanged;
}

} // namespace

int ControllerIndexFromFlags(uint32_t flags) {
    // Flags 0x6 give 1, since bit 1 is tested before bit 2; 0x10 gives 4.
    for (int bit = 0; bit < 4; ++bit)
        if ((flags & (1u << bit)) != 0) return bit;
    return 4;
}

FEPackage* FEFindTopPackage() {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr || feng->GetEngine() == nullptr) return nullptr;
    // The walk starts at the head and stops at the first package with a non-zero controllerMask.
    for (FEMinNode* n = feng->GetEngine()->GetPackages().GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEPackage*>(n)->controllerMask != 0) return static_cast<FEPackage*>(n);
    return nullptr;
}

bool FEIsTopPackage(const char* name) {
    const FEPackage* top = FEFindTopPackage();
    return top != nullptr && name != nullptr && top->GetName() != nullptr &&
           strcasecmp(top->GetName(), name) == 0;
}

void FESetMaskUpperLeft(FEObject* object, float u, float v, int mask) {
    SetCorner(object, u, v, mask, true);
}

void FESetMaskLowerRight(FEObject* object, float u, float v, int mask) {
    SetCorner(object, u, v, mask, false);
}

void FESetMaskWindowU(FEObject* object, float x) {
    if (object == nullptr) return;
    // The window keeps a width of 1 and slides with x: 0.25 gives (-0.75, 0) to (0.25, 1).
    FESetMaskUpperLeft(object, x - 1.0f, 0.0f, 0);
    FESetMaskLowerRight(object, (x - 1.0f) + 1.0f, 1.0f, 0);
}
