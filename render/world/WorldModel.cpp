/*
 * Creates, lists, draws and destroys world models. Each Create takes a pool slot, fills in the
 * models or the hierarchy, and ends in Init, which places the object, measures its radius and
 * appends it to the global list; the destructor undoes this. DrawWorldModels walks that list for
 * one view and calls Render on what passes the visibility, layout, category and camera tests.
 * Render filters by pass flags, picks a model through GetModelForView, culls, and hands over to
 * Submit, directly or through DrawHierarchyEntry. Submit puts the per-draw data in frame memory
 * and calls RenderModel.
 */
#include "render/world/WorldModel.h"

#include "core/FrameAllocator.h"
#include "core/SlotPool.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/handoff/FrameHandOff.h"
#include "render/handoff/RenderOptions.h"
#include "render/lighting/LightContext.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/Views.h"
#include "world/WorldRecords.h"

#include <cmath>
#include <cstring>
#include <new>

namespace render {

namespace {

// The list ends are both null when no world model exists. Init and the destructor change them
// together with gCount.
SlotPool* gPool = nullptr;
WorldModel* gHead = nullptr;
WorldModel* gTail = nullptr;
int gCount = 0;

constexpr int kShadowMapView1 = 27;
constexpr int kShadowMapView2 = 28;
constexpr int kAttachedModelsOption = 16;
constexpr float kFarDistance = 999999.0f;

// The views that always take the low-detail model: the mirror, the road
// reflections and the six environment faces.
bool LowDetailView(int id) {
    return id == 3 || id == 5 || id == 6 || (id >= 41 && id <= 46);
}

// The view's minimum pixel size: the float of its eighth word.
float MinimumPixelSize(const eView& view) {
    return view.word28;
}

void* NewSlot() {
    // The pools are made on first use, so a Create call needs no set-up before it.
    CreateWorldModelPools();
    return gPool ? gPool->Malloc() : nullptr;
}

bool HasBoundSolid(const eModel* model) {
    return model && model->solid;
}

} // namespace

void CreateWorldModelPools() {
    if (!gPool) {
        gPool = NewSlotPool(192, 256, "WorldModelSlotPool", 0);
        // Without the grow flag Malloc gives null once the 256 slots are taken, and each Create
        // passes that null on.
        if (gPool) gPool->ClearFlags(SlotPool::kGrow);
    }
    CreateSpaceNodePool();
}

eModel* WorldModel::NewModel(uint32_t hash) {
    // The solid is looked up before a model is taken, so an unknown hash uses nothing from the
    // model pool.
    if (hash == 0 || !eFindSolid(hash, nullptr)) return nullptr;
    eModel* model = NewPooledModel();
    if (!model) return nullptr;
    model->next = model->prev = nullptr;
    model->Init(hash);
    return model;
}

WorldModel* WorldModel::Create(uint32_t hash, const Matrix4* m, bool lit, uint8_t category) {
    void* slot = NewSlot();
    if (!slot) return nullptr;
    auto* w = new (slot) WorldModel();
    w->models[0] = NewModel(hash);
    // A hash without a loaded solid still yields a world model, with a count of 0 and nothing to
    // draw. The models must be in place before Init, which reads them for the radius and numbers
    // them.
    w->modelCount = w->models[0] ? 1 : 0;
    w->currentModel = 0;
    w->category = category;
    w->Init(nullptr, m, nullptr, 0, lit);
    return w;
}

WorldModel* WorldModel::Create(SpaceNode* node, const uint32_t hashes[4], bool lit, uint8_t category) {
    void* slot = NewSlot();
    if (!slot) return nullptr;
    auto* w = new (slot) WorldModel();
    // currentModel becomes the first slot that got a model and stays -1 when none did. Models keep
    // the slot of their hash: if only hashes 1 and 3 resolve, modelCount is 2, currentModel is 1
    // and slots 0 and 2 stay null.
    w->currentModel = -1;
    for (int i = 0; i < 4; ++i) {
        if (hashes[i] != 0) w->models[i] = NewModel(hashes[i]);
        if (w->models[i]) {
            ++w->modelCount;
            if (w->currentModel < 0) w->currentModel = i;
        }
    }
    w->category = category;
    w->Init(node, nullptr, nullptr, 0, lit);
    return w;
}

WorldModel* WorldModel::Create(ModelHierarchy* hierarchy, int32_t index, bool lit, uint8_t category) {
    void* slot = NewSlot();
    if (!slot) return nullptr;
    auto* w = new (slot) WorldModel();
    w->category = category;
    w->Init(nullptr, nullptr, hierarchy, index, lit);
    return w;
}

void WorldModel::Init(SpaceNode* node, const Matrix4* m, ModelHierarchy* h, int32_t index, bool isLit) {
    for (int16_t& p : placement)
        p = -1;
    placementSection = placementIndex = -1;
    lastDrawnFrame = distanceFrame = 0;
    instanceRecord = nullptr;
    lightMaterial = nullptr;
    lightMaterialKey = 0;
    id = 0;
    // An index outside the hierarchy leaves the model without one, so later code can use
    // hierarchyIndex unchecked whenever hierarchy is set. The mask starts with bits 0-23 set,
    // which lets the first 24 children of the root entry draw.
    if (h && index >= 0 && uint32_t(index) < h->entryCount) {
        hierarchy = h;
        hierarchyIndex = index;
        childMask = 0xFFFFFF;
    } else {
        hierarchy = nullptr;
        hierarchyIndex = 0;
        childMask = 0;
    }
    drawFlags = 0;
    visible = 1;
    shownInCameraLayout3 = 1;
    hideWhenCameraInside = 0;
    castsShadows = 1;
    spaceNode = node;
    // This reference is the one the destructor releases.
    if (node) node->AddRef();
    // The null test matters: SetMatrix hides the model on null, whereas a model created without a
    // matrix has to start visible.
    if (m) SetMatrix(m);

    // The radius is half the length of the box diagonal after the rotation and scale of the
    // placement; translation is left out because the diagonal is a direction. A 2 x 4 x 4 box
    // under an identity matrix, with equal fourth components, has a diagonal of 6 and a radius of
    // 3. SetMatrix does not measure it again. The tiny start value stays when there is no current
    // model.
    radius = 0.001f;
    if (const eModel* model = GetCurrentModel()) {
        const Matrix4* placed = node ? &node->WorldMatrix() : &matrix;
        float min[4], max[4];
        model->GetBoundingBox4(min, max);
        const float d[4] = {max[0] - min[0], max[1] - min[1], max[2] - min[2], max[3] - min[3]};
        float v[4];
        for (int j = 0; j < 3; ++j)
            v[j] = d[0] * placed->m[0][j] + d[1] * placed->m[1][j] + d[2] * placed->m[2][j];
        v[3] = d[3];
        radius = 0.5f * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    }

    // Appending at the tail makes the drawing order the order of creation.
    listNext = nullptr;
    listPrev = gTail;
    (gTail ? gTail->listNext : gHead) = this;
    gTail = this;
    ++gCount;
    lit = isLit ? 1 : 0;
    // Each model is tagged with its slot number, which Submit uses to pick the matching placement
    // value. Models of a hierarchy belong to its creator and are not tagged here.
    for (uint32_t i = 0; i < 4; ++i)
        if (models[i]) models[i]->boundWord = i;
}

WorldModel::~WorldModel() {
    for (eModel*& m : models)
        if (m) {
            m->UnInit();
            eReturnModelsToPool(m);
            m = nullptr;
        }
    // Only the models in the four slots were returned above; a hierarchy and its models stay with
    // their creator. The node may outlive this object if others still hold references to it.
    if (spaceNode) {
        spaceNode->Release();
        spaceNode = nullptr;
    }
    (listPrev ? listPrev->listNext : gHead) = listNext;
    (listNext ? listNext->listPrev : gTail) = listPrev;
    listNext = listPrev = nullptr;
    --gCount;
}

void WorldModel::Destroy(WorldModel* model) {
    if (!model) return;
    // The object was built by placement new in a pool slot, so the destructor is called by hand
    // and the slot is freed afterwards; delete must not be used on it.
    model->~WorldModel();
    if (gPool) gPool->Free(model);
}

WorldModel* WorldModel::Next() const {
    return listNext;
}

const Matrix4* WorldModel::GetMatrix() {
    return spaceNode ? &spaceNode->WorldMatrix() : &matrix;
}

const float* WorldModel::GetPosition() {
    return GetMatrix()->m[3];
}

eModel* WorldModel::GetCurrentModel() const {
    // Models in the slots take precedence over a hierarchy. A currentModel outside 0-3 gives null.
    if (modelCount > 0) return currentModel >= 0 && currentModel < 4 ? models[currentModel] : nullptr;
    if (hierarchy) return hierarchy->entries[hierarchyIndex].model;
    return nullptr;
}

const char* WorldModel::GetCurrentModelName() const {
    const eModel* m = GetCurrentModel();
    return m ? m->GetName() : nullptr;
}

uint32_t WorldModel::GetCurrentModelNameHash() const {
    const eModel* m = GetCurrentModel();
    return m ? m->nameHash : 0;
}

void WorldModel::SetMatrix(const Matrix4* m) {
    if (!m) {
        visible = 0;
        return;
    }
    visible = 1;
    if (spaceNode)
        spaceNode->SetLocalMatrix(*m);
    else
        matrix = *m;
}

bool WorldModel::LookUpPlacement() {
    const uint8_t* record = nullptr;
    // The section and index pair is used only when both are set; otherwise the record is searched
    // by id.
    if (placementSection != -1 && placementIndex != -1)
        record = FindTrackPlacement(placementSection, placementIndex);
    else
        record = FindTrackPlacementById(id);
    if (!record) {
        for (int16_t& p : placement)
            p = -1;
        return false;
    }
    static constexpr int kOffsets[4] = {76, 78, 92, 94};
    for (int i = 0; i < 4; ++i)
        std::memcpy(&placement[i], record + kOffsets[i], 2);
    return true;
}

void WorldModel::SetModelContext(uint32_t value) {
    for (int i = 0; i < modelCount && i < 4; ++i)
        if (models[i]) models[i]->boundWord = value;
    // Slot 3 is set outside the loop so that the alternate model gets the value even when
    // modelCount is below 4.
    if (models[3]) models[3]->boundWord = value;
}

void WorldModel::GetBoundingBox(float min[3], float max[3]) const {
    if (const eModel* m = GetCurrentModel()) {
        m->GetBoundingBox(min, max);
        return;
    }
    for (int i = 0; i < 3; ++i)
        min[i] = max[i] = 0.0f;
}

eModel* WorldModel::GetModelForView(const eView& view) {
    if (modelCount == 0) return hierarchy ? hierarchy->entries[hierarchyIndex].model : nullptr;
    if (modelCount == 1 || IsAttached()) return GetCurrentModel();
    if (LowDetailView(view.id)) return models[2];
    // The size uses the radius plus a margin of 6. With a view minimum of 10, a size of 0.8 draws
    // nothing, 5 and 14 take models[2], and 20 takes the current model. models[2] may be null, and
    // Render then skips the object.
    const float s = view.GetPixelSize(GetPosition(), radius + 6.0f);
    if (s < MinimumPixelSize(view)) return s <= 1.0f ? nullptr : models[2];
    if (s < 18.0f) return models[2];
    return GetCurrentModel();
}

void WorldModel::Render(const eView& view, uint32_t passFlags) {
    if ((view.id == kShadowMapView1 || view.id == kShadowMapView2) && !castsShadows) return;
    // The first call that gets here in a frame resets the distance; views 1-3 then lower it to the
    // nearest camera of that frame.
    if (distanceFrame != RenderFrameCounter) {
        minCameraDistance = kFarDistance;
        distanceFrame = RenderFrameCounter;
    }
    if (view.id >= 1 && view.id <= 3)
        if (const CameraMoverNode* mover = view.GetCameraMover()) {
            const float d = ViewDistanceTo(mover, GetPosition());
            if (d < minCameraDistance) minCameraDistance = d;
        }

    // Pass bits 0, 1, 2, 4 and 5 exclude models that carry them; pass bits
    // 6, 7 and 27 admit only models that carry them.
    uint32_t f = drawFlags;
    // Draw flag bits 7 and 27 count as one: a model carrying either passes both filters.
    if (f & ((1u << 27) | (1u << 7))) f |= (1u << 27) | (1u << 7);
    constexpr uint32_t kExcluding = 0x37;
    // The xor keeps the excluding bits as they are and inverts the admitting ones, so a set bit
    // means a reason to skip. For pass flag 0x40, draw flags of 0 leave 0x40 and the model is
    // skipped, while draw flags of 0x40 leave 0 and it is drawn.
    if (passFlags & (f ^ ~kExcluding) & 0x080000F7u) return;

    // The alternate pass bypasses the detail choice. A model created from a hierarchy has nothing
    // in slot 3, so the next test drops it.
    eModel* model = (passFlags & kPassAlternateModel) ? models[3] : GetModelForView(view);
    if (!HasBoundSolid(model)) return;
    if ((passFlags & kPassShadowCasters) && !castsShadows) return;

    Matrix4 placed;
    if (spaceNode) {
        const Matrix4& world = spaceNode->WorldMatrix();
        if (spaceNode->attachment) {
            if (RenderPlatform::GetOption(kAttachedModelsOption) == 0) return;
            Matrix4 attachment;
            std::memcpy(&attachment, spaceNode->attachment->matrix, sizeof attachment);
            eMatrixMultiply(placed, attachment, world);
        } else {
            placed = world;
        }
    } else {
        placed = *GetMatrix();
    }
    // This cull uses a fixed radius of 35 at the final position, which for an attached model
    // includes the attachment, unlike the size taken in GetModelForView.
    if (view.GetPixelSize(placed.m[3], 35.0f) < MinimumPixelSize(view)) return;
    if (view.GetModelVisibleState(*model, &placed.m[0][0]) == 0) return;

    if (hierarchy)
        DrawHierarchyEntry(view, passFlags, hierarchyIndex, &placed.m[0][0]);
    else
        Submit(view, passFlags, model, &placed.m[0][0]);
    lastDrawnFrame = RenderFrameCounter;
}

void WorldModel::DrawHierarchyEntry(const eView& view, uint32_t passFlags, int32_t index, const float* m) {
    if (index < 0 || uint32_t(index) >= hierarchy->entryCount) return;
    const ModelHierarchyEntry& entry = hierarchy->entries[index];
    if (HasBoundSolid(entry.model)) Submit(view, passFlags, entry.model, m);
    if (!entry.node) return;
    // Children are consecutive entries: firstChild 3 with childCount 2 means entries 3 and 4. The
    // whole tree is drawn with the one matrix m. The hidden flag is tested on children only, so it
    // does not stop the root entry.
    for (uint32_t i = 0; i < entry.node->childCount; ++i) {
        const int32_t child = int32_t(entry.node->firstChild) + int32_t(i);
        if (child < 0 || uint32_t(child) >= hierarchy->entryCount || child == index) continue;
        if (hierarchy->entries[child].flags & 1) continue;
        // childMask applies only to direct children of the root entry; deeper levels ignore it.
        // The i < 32 test keeps the shift within the width of the mask.
        if (index != hierarchyIndex || (i < 32 && (childMask & (1u << i))))
            DrawHierarchyEntry(view, passFlags, child, m);
    }
}

void WorldModel::Submit(const eView& view, uint32_t passFlags, eModel* model, const float* m) {
    // m points at a local of Render, so RenderModel is given a copy in frame memory that outlasts
    // the call. When frame memory runs out the draw is dropped.
    auto* copy = static_cast<float*>(FrameMalloc(64));
    if (!copy) return;
    std::memcpy(copy, m, 64);
    // Only the copy is changed, so other entries drawn from the same m are unaffected. The light
    // context below is built from the changed copy.
    if (passFlags & kPassAlternateModel) copy[10] = -copy[10];

    const ModelColourBlock* colour = nullptr;
    if (lit) {
        auto* context = static_cast<eLightContext*>(FrameMalloc(sizeof(eLightContext)));
        if (!context) return;
        float eye[3], forward[3];
        ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
        Matrix4 object;
        std::memcpy(&object, copy, 64);
        eBuildLightContext(context, &GetStaticLightSet(kWorldModelLightSet), &object, nullptr, eye, nullptr);
        if (IsAttached())
            for (int j = 0; j < 3; ++j)
                context->matrix[3][j] -= copy[12 + j];
        // The light context travels in the colour argument; an unlit model passes null there.
        colour = reinterpret_cast<const ModelColourBlock*>(context);
    }
    if (lightMaterial) model->SetLightMaterial(lightMaterialKey, lightMaterial);

    const void* instance = instanceRecord;
    // A tag of 4 or more, which SetModelContext can set, falls back to placement 0. A record is
    // built only when the creator supplied none, the solid has a nonzero reserved168 and the
    // placement value is not -1.
    const uint32_t slotIndex = model->boundWord < 4 ? model->boundWord : 0;
    if (!instance && model->solid && model->solid->reserved168 != 0 && placement[slotIndex] != -1) {
        auto* record = static_cast<uint32_t*>(FrameMalloc(16));
        if (!record) return;
        record[0] = uint32_t(uint16_t(placement[slotIndex]));
        record[1] = model->solid->reserved168;
        record[2] = record[3] = 0;
        instance = record;
    }

    const SpaceNodeAttachment* attachment = spaceNode ? spaceNode->attachment : nullptr;
    eSolid* solid = model->solid;
    // The box is moved in the solid itself, just for the RenderModel call. A return added between
    // here and the loop that moves it back would leave the box shifted for later draws.
    if (attachment)
        for (int j = 0; j < 3; ++j) {
            solid->boxMin[j] += attachment->offset[j];
            solid->boxMax[j] += attachment->offset[j];
        }
    RenderModel(view, *model, copy, colour, renderFlags | kWorldModelRenderFlag,
                attachment ? attachment->matrix : nullptr, instance, nullptr);
    if (attachment)
        for (int j = 0; j < 3; ++j) {
            solid->boxMin[j] -= attachment->offset[j];
            solid->boxMax[j] -= attachment->offset[j];
        }
}

WorldModel* FirstWorldModel() {
    return gHead;
}

int WorldModelCount() {
    return gCount;
}

void DestroyAllWorldModels() {
    // The destructor unlinks the head and moves gHead on, which is what ends the loop.
    while (gHead)
        WorldModel::Destroy(gHead);
}

WorldModel* FindWorldModelById(int32_t id) {
    for (WorldModel* w = gHead; w; w = w->listNext)
        if (w->id == id) return w;
    return nullptr;
}

void SubmitWorldModels(const eView& view, uint32_t passFlags) {
    DrawWorldModels(view, passFlags, true, true);
}

void DrawWorldModels(const eView& view, uint32_t passFlags, bool drawCategory1, bool drawCategory0) {
    for (WorldModel* w = gHead; w;) {
        WorldModel* next = w->listNext;
        if (!w->IsVisible()) {
            w = next;
            continue;
        }
        if (GetViewLayoutMode() == 3 && !w->IsShownInCameraLayout3()) {
            w = next;
            continue;
        }
        const uint8_t category = w->GetCategory();
        // Any nonzero category counts as category 1.
        if (!((drawCategory1 && category != 0) || (drawCategory0 && category == 0))) {
            w = next;
            continue;
        }
        if (w->IsHiddenWhenCameraInside()) {
            float eye[3], forward[3];
            ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
            Matrix4 inverse;
            // The eye is brought into the model's space and tested against the current model's
            // box, edges included. For an unrotated model at x = 10 with a box from -1 to 1, an
            // eye at x = 10.5 becomes 0.5, inside on that axis. The inverse is a rigid one, so it
            // assumes a matrix without scale.
            eMatrixInvertRigid(inverse, *w->GetMatrix());
            float local[3];
            for (int j = 0; j < 3; ++j)
                local[j] = eye[0] * inverse.m[0][j] + eye[1] * inverse.m[1][j] + eye[2] * inverse.m[2][j] +
                           inverse.m[3][j];
            float min[3], max[3];
            w->GetBoundingBox(min, max);
            bool inside = true;
            for (int j = 0; j < 3; ++j)
                inside = inside && local[j] >= min[j] && local[j] <= max[j];
            if (inside) {
                w = next;
                continue;
            }
        }
        w->Render(view, passFlags);
        w = next;
    }
    // Both services run once per call, even with an empty list and whichever categories were asked
    // for.
    AnimatedWorldObjectsService::Get().DrawForView(view);
    SceneShadowsService::Get().DrawForView(view, passFlags);
}

} // namespace render
