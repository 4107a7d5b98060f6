#pragma once
// World models: placed instances of renderable geometry outside the streamed
// scenery (props, pieces of cinematics, parts of smackable objects). A world
// model holds up to four models of one object in different detail levels,
// or an entry of a model hierarchy owned by its creator, and is placed by
// its own matrix or by a space node. Every world model is on one global
// list, which the world pass draws into each player view, choosing per view
// which model to draw and skipping what is outside the view or too small.
// World models come from the slot pool "WorldModelSlotPool" (256 slots of
// 192 bytes, not growing); a model the pool cannot supply is not made.
// Game thread only.
#include "core/Matrix.h"
#include "core/Service.h"
#include "render/world/SpaceNode.h"

#include <cstdint>

namespace render {

struct eModel;
struct eView;

// A creator's model hierarchy: a header {word, entry count} followed by the
// entries; an entry's node record holds its child count and the index of its
// first child, one byte each.
struct ModelHierarchyNode {
    uint8_t childCount;
    uint8_t firstChild;
};
struct ModelHierarchyEntry {
    const ModelHierarchyNode* node;
    uint32_t word;
    eModel* model;
    uint32_t flags; // bit 0: hidden
};
struct ModelHierarchy {
    uint32_t word;
    uint32_t entryCount;
    ModelHierarchyEntry entries[1]; // entryCount of them
};

// Pass flags and draw flags read by the filter.
constexpr uint32_t kPassAlternateModel = 0x1000;
constexpr uint32_t kPassShadowCasters = 0x200000;
constexpr uint32_t kWorldModelRenderFlag = 0x80000;

class WorldModel {
public:
    // Each returns null when the pool cannot supply a slot.
    static WorldModel* Create(uint32_t modelHash, const Matrix4* matrix, bool lit, uint8_t category);
    static WorldModel* Create(SpaceNode* node, const uint32_t modelHashes[4], bool lit, uint8_t category);
    static WorldModel* Create(ModelHierarchy* hierarchy, int32_t index, bool lit, uint8_t category);
    // A pooled model bound to the hash's solid; null when no solid of that
    // name is loaded.
    static eModel* NewModel(uint32_t hash);

    virtual ~WorldModel();
    virtual bool IsHiddenWhenCameraInside() const { return hideWhenCameraInside != 0; }
    virtual const Matrix4* GetMatrix();
    virtual const float* GetPosition();
    virtual bool IsVisible() const { return visible != 0; }
    virtual uint8_t GetCategory() const { return category; }
    virtual bool IsAttached() const { return spaceNode && spaceNode->attachment; }
    virtual void SetVisible(uint8_t on) { visible = on; }
    virtual void SetDrawFlags(uint32_t flags) { drawFlags = flags; }
    virtual bool IsShownInCameraLayout3() const { return shownInCameraLayout3 != 0; }
    virtual void SetShownInCameraLayout3(uint8_t on) { shownInCameraLayout3 = on; }
    virtual const char* GetCurrentModelName() const;
    virtual eModel* GetModelForView(const eView& view);
    virtual eModel* GetCurrentModel() const;
    virtual void Render(const eView& view, uint32_t passFlags);
    virtual uint32_t GetCurrentModelNameHash() const;

    // Deletes the model and returns its slot to the pool.
    static void Destroy(WorldModel* model);

    // Null hides the model; a matrix shows it again and places it (in the
    // space node's local matrix when it has one).
    void SetMatrix(const Matrix4* matrix);
    // Copies the track placement record's four values; false (values -1)
    // when there is none.
    bool LookUpPlacement();
    void SetModelContext(uint32_t value);
    void GetBoundingBox(float min[3], float max[3]) const;
    void SetLightMaterial(uint32_t key, void* material) {
        lightMaterialKey = key;
        lightMaterial = material;
    }
    WorldModel* Next() const;

    // --- fields, in their order ---
    WorldModel* listNext = nullptr; // the links of the next model
    WorldModel* listPrev = nullptr;
    int32_t currentModel = 0;
    eModel* models[4] = {};
    ModelHierarchy* hierarchy = nullptr;
    int32_t hierarchyIndex = 0;
    uint32_t childMask = 0;
    uint32_t lastDrawnFrame = 0;
    uint32_t distanceFrame = 0;
    float minCameraDistance = 999999.0f;
    float radius = 0.001f;
    SpaceNode* spaceNode = nullptr;
    Matrix4 matrix = Matrix4Identity();
    void* lightMaterial = nullptr;
    uint32_t lightMaterialKey = 0;
    const void* instanceRecord = nullptr;
    uint32_t drawFlags = 0;
    int32_t modelCount = 0;
    uint32_t renderFlags = 0;
    uint8_t visible = 1;
    uint8_t shownInCameraLayout3 = 1;
    uint8_t hideWhenCameraInside = 0;
    uint8_t lit = 0;
    uint8_t unused = 0;
    uint8_t castsShadows = 1;
    uint8_t category = 0;
    int32_t id = 0;
    int16_t placement[4] = {-1, -1, -1, -1};
    int16_t placementSection = -1;
    int16_t placementIndex = -1;

private:
    WorldModel() = default;
    void Init(SpaceNode* node, const Matrix4* matrix, ModelHierarchy* hierarchy, int32_t index, bool lit);
    void DrawHierarchyEntry(const eView& view, uint32_t passFlags, int32_t index, const float* matrix);
    void Submit(const eView& view, uint32_t passFlags, eModel* model, const float* matrix);
};
static_assert(sizeof(WorldModel) <= 192);

void CreateWorldModelPools();
WorldModel* FirstWorldModel();
int WorldModelCount();
void DestroyAllWorldModels();
WorldModel* FindWorldModelById(int32_t id);

// The world pass's submission for a player view, and the general form.
void SubmitWorldModels(const eView& view, uint32_t passFlags);
void DrawWorldModels(const eView& view, uint32_t passFlags, bool drawCategory1, bool drawCategory0);

// The animated world objects of a view, drawn after the world models (the
// animation library installs its own).
class AnimatedWorldObjects {
public:
    virtual ~AnimatedWorldObjects() = default;
    virtual void DrawForView(const eView& view) = 0;
};
class NullAnimatedWorldObjects final : public AnimatedWorldObjects {
public:
    void DrawForView(const eView&) override {}
};
using AnimatedWorldObjectsService = Service<AnimatedWorldObjects, NullAnimatedWorldObjects>;

// The blob shadows of a cinematic's characters, queued after the world
// models of a view are drawn (the pass flags as the models got them).
class SceneShadows {
public:
    virtual ~SceneShadows() = default;
    virtual void DrawForView(const eView& view, uint32_t passFlags) = 0;
};
class NullSceneShadows final : public SceneShadows {
public:
    void DrawForView(const eView&, uint32_t) override {}
};
using SceneShadowsService = Service<SceneShadows, NullSceneShadows>;

} // namespace render
