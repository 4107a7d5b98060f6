// The renderer's side of what the world asks of it (world/WorldServices.h):
// the render thread's idle wait and frame number, the views' cameras and box
// tests for the scenery walk, render models from the model pool bound to the
// scenery's model names, their submission into a view, their bounds, pivot
// and markers, the layout mode and textures. The world's opaque model type
// is the renderer's eModel.
#include "render/handoff/RendererStart.h"

#include "core/FrameAllocator.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderThread.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/RenderRecords.h"
#include "render/frame/ShadowMapMeshes.h"
#include "render/handoff/FrameHandOff.h"
#include "render/lighting/LightContext.h"
#include "render/lighting/LightFlares.h"
#include "render/lighting/Sun.h"
#include "render/lighting/TimeOfDay.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/world/Crowd.h"
#include "render/world/ViewOverlay.h"
#include "render/world/WorldRenderService.h"
#include "world/WorldServices.h"

#include <cmath>

namespace render {

namespace {

eModel* Model(::eModel* model) {
    return reinterpret_cast<eModel*>(model);
}

const float* MatrixWords(const Matrix4* m) {
    return m != nullptr ? &m->m[0][0] : nullptr;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The world fills its light flares in its own record form; each is one of
// the frame's flare instances, copied over before the flares are drawn.
WorldLightFlare gWorldFlares[kMaxFlareInstances];
bool gFromWorld[kMaxFlareInstances];

class RendererForWorld final : public WorldRenderServices {
public:
    void WaitForRenderThreadIdle() override { ::WaitForRenderThreadIdle(); }
    uint32_t RenderFrameNumber() override { return RenderFrameCounter; }

    ::eModel* CreateWorldModel(uint32_t nameKey) override {
        if (nameKey == 0) return nullptr;
        eModel* model = NewPooledModel();
        if (model == nullptr) return nullptr;
        // Bound now when its solid is loaded, else as soon as it loads.
        model->Init(nameKey);
        return reinterpret_cast<::eModel*>(model);
    }
    void ReleaseWorldModel(::eModel* model) override {
        if (model == nullptr) return;
        Model(model)->UnInit();
        eModel::ReturnToPool(Model(model));
    }

    // A view is known while a camera is attached to it: the scenery is walked
    // from the camera's eye.
    bool GetViewInfo(const eView& view, WorldViewInfo& out) override {
        if (view.camera == nullptr) return false;
        out.id = view.id;
        ViewCamerasService::Get().EyeAndForward(view.camera, out.position, out.direction);
        for (int i = 0; i < 3; ++i)
            out.point[i] = out.position[i];
        out.pixelScale = view.pixelScale;
        out.cameraActive = true;
        return true;
    }
    int GetVisibleState(const eView& view, const float min[3], const float max[3],
                        const Matrix4* m) override {
        return view.GetVisibleState(min, max, MatrixWords(m));
    }
    int GetModelVisibleState(const eView& view, ::eModel* model, const Matrix4* m) override {
        return model != nullptr ? view.GetModelVisibleState(*Model(model), MatrixWords(m)) : 0;
    }
    float GetScreenSize(const eView& view, const float min[3], const float max[3]) override {
        return view.GetSegmentPixelSize(min, max);
    }
    void RenderModel(const eView& view, ::eModel* model, const Matrix4* m, const void* lights, uint32_t flags,
                     const int16_t*) override {
        if (model == nullptr) return;
        // The records are drawn after the frame is built: the matrix (often
        // the caller's own local) is kept in the frame's memory.
        const float* world = kIdentity;
        if (m != nullptr) {
            auto* kept = static_cast<Matrix4*>(FrameMallocMatrices(1));
            if (kept == nullptr) return; // the frame's memory is used up
            *kept = *m;
            world = MatrixWords(kept);
        }
        render::RenderModel(view, *Model(model), world, static_cast<const ModelColourBlock*>(lights), flags,
                            nullptr, nullptr, nullptr);
    }
    // An instance near the view lit by the world's light set, in its own
    // frame memory (null when the frame's memory is used up).
    const void* BuildLightContext(const eView& view, const Matrix4& m) override {
        auto* context = static_cast<eLightContext*>(FrameMalloc(sizeof(eLightContext)));
        if (context == nullptr) return nullptr;
        float eye[3] = {}, forward[3] = {};
        if (view.camera != nullptr) ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
        eBuildLightContext(context, &GetStaticLightSet(kWorldLightSet), &m, nullptr, eye, nullptr);
        return context;
    }
    int GetViewLayoutMode() override { return render::GetViewLayoutMode(); }
    // A scenery group switched: the crowd collects its places again.
    void RequestCrowdReinit() override { Crowd::RebuildPlaces(); }
    void ResetWorldStateForRestart() override { render::ResetWorldStateForRestart(); }

    bool GetModelInfo(::eModel* handle, WorldModelInfo& out) override {
        const eModel* model = Model(handle);
        if (model == nullptr || model->solid == nullptr) return false;
        float min[3], max[3];
        model->GetBoundingBox(min, max);
        const float d[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
        out.radius = 0.5f * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (const float* pivot = model->GetPivot())
            for (int i = 0; i < 3; ++i)
                out.pivot[i] = pivot[i];
        out.wantsDynamicLights = model->HasSpecialFlags();
        return true;
    }
    bool GetModelMarker(::eModel* handle, int index, WorldModelMarker& out) override {
        const eModel* model = Model(handle);
        if (model == nullptr || index < 0) return false;
        const eMarker* marker = model->GetNextMarker(nullptr);
        for (int i = 0; i < index && marker != nullptr; ++i)
            marker = model->GetNextMarker(marker);
        if (marker == nullptr) return false;
        out = WorldModelMarker{};
        out.nameKey = marker->nameHash;
        for (int i = 0; i < 3; ++i)
            out.position[i] = marker->matrix[3][i];
        return true;
    }

    const TextureInfo* GetTexture(uint32_t nameKey) override { return GetTextureInfo(nameKey, 0); }

    bool LightFlaresEnabledForView(int viewId) override { return FlaresDrawnForView(viewId); }
    WorldLightFlare* AllocLightFlare(int kind) override {
        if (eAddFlareInstance(0) == nullptr) return nullptr;
        gFromWorld[FlareInstanceCount() - 1] = true;
        WorldLightFlare& f = gWorldFlares[FlareInstanceCount() - 1];
        f = WorldLightFlare{};
        f.fade = kFlareHeightUnknown;
        f.direction[2] = -1.0f;
        f.kind = uint8_t(kind);
        return &f;
    }
    void ReleaseLastLightFlare() override {
        if (FlareInstanceCount() > 0) gFromWorld[FlareInstanceCount() - 1] = false;
        eRemoveLastFlareInstance();
    }
};

// The car and world render side the renderer answers itself: the sky dome
// is bound and placed, the sun record of the time of day selected and the
// views' rain state re-armed, when a track has finished loading.
class SkyForWorld final : public WorldCarRenderServices {
public:
    void RefreshSkyModels() override {
        LoadSky();
        eSelectSunForTimeOfDay();
        ResetRain();
    }
    void OnScenerySectionLoaded(int section) override { ShadowMapSectionLoaded(section); }
    void OnScenerySectionUnloaded(int section) override { ShadowMapSectionUnloaded(section); }
};

} // namespace

void SyncWorldLightFlares() {
    for (int n = 0; n < FlareInstanceCount(); ++n) {
        if (!gFromWorld[n]) continue;
        gFromWorld[n] = false;
        uint32_t* mask = nullptr;
        FlareRecord* r = FlareInstance(n, &mask);
        const WorldLightFlare& f = gWorldFlares[n];
        for (int k = 0; k < 3; ++k)
            r->position[k] = f.position[k], r->direction[k] = f.direction[k];
        r->reflectionHeight = f.fade;
        r->type = int8_t(f.kind & 31);
        r->flags = f.style;
        *mask = f.viewMask;
    }
}

WorldCarRenderServices& SkyServicesForWorld() {
    static SkyForWorld services;
    return services;
}

WorldRenderServices& ServicesForWorld() {
    static RendererForWorld services;
    return services;
}

} // namespace render
