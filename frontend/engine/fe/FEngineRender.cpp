// The render pass: group transforms numbered as render contexts, the visible
// objects of each package listed with their depth and sorted.
#include "frontend/engine/fe/FEngine.h"

#include <cstring>

namespace {

// Returns the raw bits of the depth. For positive floats a larger value has a larger unsigned
// pattern, for example 1.0 is 0x3F800000 and 2.0 is 0x40000000. AddToRenderList admits only depths
// above zero, so the sign bit, which would break this order, is not set.
uint32_t DepthKey(float depth) {
    uint32_t bits;
    std::memcpy(&bits, &depth, sizeof(bits));
    return bits;
}

} // namespace

void FEngine::Render() {
    FEMatrix4 view;
    Matrix4Identity(&view);
    mGame->GetViewMatrix(&view.m[0][0]);

    // Stable re-sort by priority: each package goes back after the last one
    // whose priority is not greater.
    FEMinNode* node = mPackages.GetHead();
    // The successor is read before the node is unlinked, and the scan stops there, so a package is
    // compared only with those already placed. Priorities 2, 1, 2 for A, B, C end as B, A, C, with
    // A still ahead of C.
    while (node != nullptr) {
        FEMinNode* next = node->next;
        auto* package = static_cast<FEPackage*>(node);
        mPackages.Remove(package);
        FEMinNode* after = nullptr;
        for (FEMinNode* n = mPackages.GetHead(); n != nullptr && n != next; n = n->next)
            if (static_cast<FEPackage*>(n)->priority <= package->priority) after = n;
        mPackages.InsertAfter(after, package);
        node = next;
    }

    // Group ids run on across all packages of one pass. Context 0 stands for an object outside any
    // group.
    mRenderContext = 0;
    FEMatrix4 identity;
    Matrix4Identity(&identity);
    for (node = mPackages.GetHead(); node != nullptr; node = node->next) {
        auto* package = static_cast<FEPackage*>(node);
        mGame->BeginPackageRender(package);
        // The list restarts for each package, so depth orders objects only within their package
        // and priority decides between packages.
        mRenderCount = 0;
        for (FEMinNode* o = package->objects.GetHead(); o != nullptr; o = o->next) {
            auto* object = static_cast<FEObject*>(o);
            if (object->type == FEObjType_Group)
                TransformGroup(static_cast<FEGroup*>(object), identity, view, 0);
            else
                AddToRenderList(object, view, 0);
        }
        SortRenderList();
        FEObject* objects[kRenderListSize];
        for (uint32_t i = 0; i < mRenderCount; ++i)
            objects[i] = mRenderList[i].object;
        mGame->RenderObjectList(objects, mRenderCount);
        mGame->EndPackageRender(package);
    }
    // Stays false while the engine is disabled; Update clears it again at its end.
    drawnSinceUpdate = enabled;
}

void FEngine::AddToRenderList(FEObject* object, const FEMatrix4& matrix, uint16_t context) {
    if (object->GetColor().a == 0 || !mGame->IsObjectVisible(object)) return;
    const FEVector3 pivot = object->GetPivot();
    const FEVector3 position = object->GetPosition();
    FEVector3 v;
    Matrix4TransformPoint(&v, matrix,
                          FEVector3{pivot.x + position.x, pivot.y + position.y, pivot.z + position.z});
    // Written even when the depth test below leaves the object out.
    object->renderContext = context;
    // The list holds 1,024 entries; objects past them are not drawn.
    if (v.z > 0 && mRenderCount < kRenderListSize) mRenderList[mRenderCount++] = RenderEntry{object, v.z};
}

void FEngine::TransformGroup(FEGroup* group, const FEMatrix4& parent, const FEMatrix4& view,
                             uint16_t context) {
    // Returning here drops the whole subtree and uses up no context id. Groups with the top flag
    // bit are skipped only while the engine is disabled.
    if (group->GetColor().a == 0 || (!enabled && (group->flags & 0x80000000u) != 0) ||
        !mGame->IsObjectVisible(group))
        return;
    FEMatrix4 r;
    FEQuaternionToMatrix(&r, group->GetRotation());
    const FEVector3 pivot = group->GetPivot();
    const FEVector3 position = group->GetPosition();
    FEVector3 t;
    // Rotation is about the pivot: a point p maps to R(p - pivot) + pivot + position. With pivot
    // (10,0,0) and a half turn about z, t is (10,0,0) and the translation 20 plus position, so the
    // pivot itself lands on 10 plus position.
    Matrix4TransformPoint(&t, r, FEVector3{-pivot.x, -pivot.y, -pivot.z});
    r.m[3][0] = pivot.x + t.x + position.x;
    r.m[3][1] = pivot.y + t.y + position.y;
    r.m[3][2] = pivot.z + t.z + position.z;
    // The group's own transform first, then its parent's, then the view.
    FEMatrix4 world;
    FEMatrix4Multiply(&world, parent, r);
    FEMatrix4 viewed;
    FEMatrix4Multiply(&viewed, view, world);

    // The group records its parent's context, while its children get the new id. Nested groups
    // receive world rather than viewed, since each level applies the view itself.
    const uint16_t id = ++mRenderContext;
    group->renderContext = context;
    mGame->AssignRenderSlot(id, group);
    for (FEMinNode* n = group->children.GetHead(); n != nullptr; n = n->next) {
        auto* child = static_cast<FEObject*>(n);
        if (child->type == FEObjType_Group)
            TransformGroup(static_cast<FEGroup*>(child), world, view, id);
        else
            AddToRenderList(child, viewed, id);
    }
}

void FEngine::SortRenderList() {
    // Least significant byte first, four passes: positive depths sort by
    // their bit patterns, and each pass keeps the order of equal bytes.
    RenderEntry* from = mRenderList;
    RenderEntry* to = mRenderScratch;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        // Counts are stored one slot up, so after the running sum counts[b] is the first index for
        // byte b. Bytes 5, 3, 5 put the 3 at index 0 and the 5s at 1 and 2. The even number of
        // passes leaves the result in mRenderList, where Render reads it.
        uint32_t counts[257] = {};
        for (uint32_t i = 0; i < mRenderCount; ++i)
            ++counts[((DepthKey(from[i].depth) >> shift) & 0xFF) + 1];
        for (uint32_t b = 1; b < 257; ++b)
            counts[b] += counts[b - 1];
        for (uint32_t i = 0; i < mRenderCount; ++i)
            to[counts[(DepthKey(from[i].depth) >> shift) & 0xFF]++] = from[i];
        RenderEntry* swap = from;
        from = to;
        to = swap;
    }
}
