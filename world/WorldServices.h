#pragma once
// What the world asks of the libraries above it: the renderer, the car
// renderer, gameplay, the front end, the cameras and the props. Each service
// is an interface whose own methods are what happens until the owning
// library installs its implementation at start-up (the program entry does
// that); tests put a stand-in in place for a scope with ScopedWorldServices.
#include "core/Matrix.h"

#include <cstdint>

class eModel; // a render model of the renderer's world-model pool
namespace Sim {
class Model;
}
class IBody;  // a simulated body the cameras may follow
struct TextureInfo;
namespace render {
struct eView;
}

// What the scenery drawing needs of a view. `point` is where the view looks
// for its track section (the camera position, or the position of a view's
// own camera table).
struct WorldViewInfo {
    int32_t id = 0;
    float position[3] = {};
    float direction[3] = {};
    float point[3] = {};
    float pixelScale = 0.0f;
    bool cameraActive = false;
};

// What the scenery drawing needs of a render model.
struct WorldModelInfo {
    float radius = 0.0f;
    int32_t version = 0;        // level-of-detail data from version 40
    float distanceScale = 0.0f; // of the level-of-detail data
    float pivot[3] = {};
    bool wantsDynamicLights = false;
    bool hasReplacementTextures = false;
    int16_t replacementTextures[4] = {}; // the four entries a selector picks
};

// A marker record of a render model.
struct WorldModelMarker {
    uint32_t nameKey = 0;
    float position[3] = {};
    int32_t type = 0;
    float value = 0.0f;
    bool hasLight = false;
};

// One of the frame's light flare records.
struct WorldLightFlare {
    float position[3];
    float fade; // 999 for a flare that moved while its view's camera was active
    float direction[3];
    uint8_t kind;
    uint8_t style;
    uint32_t viewMask;
};

// A textured quad: four corners with colours (red in the low byte) and
// texture coordinates.
struct WorldPoly {
    float corners[4][3];
    uint32_t colours[4];
    float uv[4][2];
};

// The renderer.
class WorldRenderServices {
public:
    virtual ~WorldRenderServices() = default;
    // Returns once the render thread has finished the frame handed to it.
    // Until installed: there is no render thread, so it returns at once.
    virtual void WaitForRenderThreadIdle() {}
    // The renderer's current frame number. Until installed: 0 (no frame).
    virtual uint32_t RenderFrameNumber() { return 0; }
    // The renderer's loading-idle flag; cleared while a section's chunks are
    // being registered. Until installed: nothing.
    virtual void SetLoadingIdleFlag(bool /*idle*/) {}
    // Holds back (or lets through again) the re-resolving of the renderer's
    // fixed textures, and asks for it unless held back. Until installed:
    // nothing.
    virtual void SuspendSpecialTextureRefresh(bool /*suspend*/) {}
    virtual void RefreshSpecialTexturesIfAllowed() {}
    // A render model from the world-model pool bound to the model name key,
    // and its return to the pool. Until installed: no model.
    virtual eModel* CreateWorldModel(uint32_t /*nameKey*/) { return nullptr; }
    virtual void ReleaseWorldModel(eModel* /*model*/) {}
    // Sets the crowd's re-initialise request. Until installed: nothing.
    virtual void RequestCrowdReinit() {}
    // Resets the props, the dynamic surfaces, the world objects, the
    // world-state flags and the world object record for a restart. Until
    // installed: nothing.
    virtual void ResetWorldStateForRestart() {}

    // Views. Until installed: no view is known, so nothing is drawn; every
    // box is outside.
    virtual bool GetViewInfo(const render::eView& /*view*/, WorldViewInfo& /*out*/) { return false; }
    // 0 outside, 1 partly inside, 2 inside; the box under the matrix when one
    // is given.
    virtual int GetVisibleState(const render::eView& /*view*/, const float /*min*/[3], const float /*max*/[3],
                                const Matrix4* /*matrix*/) {
        return 0;
    }
    virtual int GetModelVisibleState(const render::eView& /*view*/, eModel* /*model*/, const Matrix4* /*m*/) {
        return 0;
    }
    // The view's estimate of a box's size on screen (0 behind the view).
    virtual float GetScreenSize(const render::eView& /*view*/, const float /*min*/[3], const float /*max*/[3]) {
        return 0.0f;
    }
    // Queues a model for drawing into the view.
    virtual void RenderModel(const render::eView& /*view*/, eModel* /*model*/, const Matrix4* /*matrix*/,
                             const void* /*lights*/, uint32_t /*flags*/, const int16_t* /*textureSwap*/) {}
    // The view's default lighting, and a lighting record of its own for an
    // instance near the view. Until installed: none.
    virtual const void* GetViewLights(const render::eView& /*view*/) { return nullptr; }
    virtual const void* BuildLightContext(const render::eView& /*view*/, const Matrix4& /*matrix*/) {
        return nullptr;
    }
    // 0..4; 3 or more is a split view. Until installed: 0.
    virtual int GetViewLayoutMode() { return 0; }

    // Render models. Until installed: no model information or markers.
    virtual bool GetModelInfo(eModel* /*model*/, WorldModelInfo& /*out*/) { return false; }
    virtual bool GetModelMarker(eModel* /*model*/, int /*index*/, WorldModelMarker& /*out*/) { return false; }

    // Light flares: whether the view kind draws them, one of the frame's
    // records (null when all are taken), the last one given back, and the
    // frame's light checksum. Until installed: no flares.
    virtual bool LightFlaresEnabledForView(int /*viewId*/) { return false; }
    virtual WorldLightFlare* AllocLightFlare(int /*kind*/) { return nullptr; }
    virtual void ReleaseLastLightFlare() {}
    virtual void AddToLightChecksum(uint32_t /*checksum*/) {}

    // The renderer capability that chooses the props' exclusion bit at a
    // track load (0x80000 with it, 0x40000 without). Until installed: false.
    virtual bool GetRenderCapabilityFlag() { return false; }

    // Render options. Until installed: world detail 0, world effects 0, and
    // the scenery option that keeps instances flagged 0x20 at 0.
    virtual int GetWorldDetailLevel() { return 0; }
    virtual int GetWorldEffectsLevel() { return 0; }
    virtual int GetSceneryDetailOption() { return 0; }

    // Textures and polygons. Until installed: no texture; nothing is drawn.
    virtual const TextureInfo* GetTexture(uint32_t /*nameKey*/) { return nullptr; }
    // Appends a quad to the world-decal batch of a kind (0 skid, 1 scrape).
    virtual void AddDecalPoly(int /*batch*/, const WorldPoly& /*poly*/) {}
    // Queues a textured quad into the view.
    virtual void RenderPoly(const render::eView& /*view*/, const WorldPoly& /*poly*/,
                            const TextureInfo* /*texture*/) {}
};

// What a prop's render connection is opened with: the model's name hash,
// its world id, its bounds, its part table and entry there, its exclusion
// mask and its two render values.
struct PropRenderFields {
    uint32_t modelKey = 0;
    uint32_t worldId = 0;
    const void* bounds = nullptr;
    const void* partTable = nullptr;
    uint16_t partIndex = 0;
    uint32_t exclusionMask = 0;
    int16_t values[2] = {-1, -1};
};

// The car and world render side.
class WorldCarRenderServices {
public:
    virtual ~WorldCarRenderServices() = default;
    // Re-resolves the sky-dome and environment-map models. Until installed:
    // nothing.
    virtual void RefreshSkyModels() {}
    // The world-render listener: a scenery render model was created for a
    // model description of a section, or is about to be released; a scenery
    // section was loaded, or unloaded. Until installed: nothing.
    virtual void OnSceneryModelCreated(int /*section*/, int /*modelIndex*/, eModel* /*model*/) {}
    virtual void OnSceneryModelReleased(int /*section*/, int /*modelIndex*/, eModel* /*model*/) {}
    virtual void OnScenerySectionLoaded(int /*section*/) {}
    virtual void OnScenerySectionUnloaded(int /*section*/) {}
    // Tells the world model with that id (when there is one) that an
    // instance's flags changed. Until installed: there are no world models.
    virtual void RefreshWorldModel(int32_t /*worldModelId*/) {}
    // Turns an instance's matrix by its spin (the two rotation bytes a and
    // b). Until installed: the matrix stays as it is.
    virtual void BuildSpinRotation(const render::eView& /*view*/, Matrix4& /*matrix*/, uint8_t /*a*/,
                                   uint8_t /*b*/) {}
    // The packed colour of an owner's current lighting for a new skid mark
    // (red in the low byte); 0 when it has none. Until installed: 0.
    virtual uint32_t GetSkidColour(const void* /*owner*/) { return 0; }
    // Opens a prop model's render connection (the smackable render
    // connection, with its open packet built from the fields); false when
    // none was opened. Until installed: none is.
    virtual bool OpenPropRenderConnection(Sim::Model& /*model*/, const PropRenderFields& /*fields*/) {
        return false;
    }
};

// Gameplay.
class WorldGameplayServices {
public:
    virtual ~WorldGameplayServices() = default;
    // The track path zones were loaded or unloaded: the minimap rebuilds its
    // zone icons. Until installed: nothing.
    virtual void NotifyZonesChanged() {}
    // The world markers were loaded or unloaded: gameplay reads them again.
    // Until installed: nothing.
    virtual void NotifyMarkersChanged() {}
    // A section has no knocked-over props record: the gameplay manager's
    // pending record of kind 14 for it is done. Until installed: nothing.
    virtual void MarkPendingOfKind14(uint32_t /*sectionKey*/) {}
    // The race status: whether a race holds the world's state fixed (props
    // stay knocked over), its state word and its mode value. Until
    // installed: no race status (false, 0, 0).
    virtual bool IsWorldStateHeld() { return false; }
    virtual int GetRaceStatusState() { return 0; }
    virtual int GetRaceStatusMode() { return 0; }
};

// The front end.
class WorldFrontEndServices {
public:
    virtual ~WorldFrontEndServices() = default;
    // Shows the streamer's loading screen package for this frame. Until
    // installed: nothing is shown.
    virtual void ShowStreamerLoadingScreen(const char* /*package*/) {}
};

// The cameras.
class WorldCameraServices {
public:
    virtual ~WorldCameraServices() = default;
    // A body the cameras keep clear of, and its end. Until installed:
    // nothing.
    virtual void AddTrackedBody(IBody* /*body*/) {}
    virtual void RemoveTrackedBody(IBody* /*body*/) {}
    // The world is reset for a restart: the camera shakes stop, then every
    // camera mover is reset. Until installed: nothing.
    virtual void ResetForWorldReset() {}
};

// The props, which sit in a library above the world's own.
class WorldPropsServices {
public:
    virtual ~WorldPropsServices() = default;
    // For every record of every loaded props chunk whose instance is
    // disabled, deletes its prop and hides the instance (the scenery groups
    // call it when they switch). Until installed: no props chunk is loaded,
    // so there is nothing to do.
    virtual void DisableAll() {}
    // The exclusion bit set and the refresh of every record. Until
    // installed: nothing.
    virtual void SetExclusion(uint32_t /*bits*/) {}
    virtual void ClearExclusion(uint32_t /*bits*/) {}
    virtual void RefreshAll() {}
    // Resets every existing prop (makes none). Until installed: there are
    // no props.
    virtual void ResetProps() {}
    // Empties the memory of knocked-over props. Until installed: nothing.
    virtual void ForgetKnockedOver() {}
};

// The installed services (the null ones until something is installed).
WorldRenderServices& WorldRenderer();
WorldCarRenderServices& WorldCarRenderer();
WorldGameplayServices& WorldGameplay();
WorldFrontEndServices& WorldFrontEnd();
WorldCameraServices& WorldCameras();
WorldPropsServices& WorldProps();

// Installs a service (null puts the one that does nothing back) and returns
// the one it replaces.
WorldRenderServices* InstallWorldServices(WorldRenderServices* services);
WorldCarRenderServices* InstallWorldServices(WorldCarRenderServices* services);
WorldGameplayServices* InstallWorldServices(WorldGameplayServices* services);
WorldFrontEndServices* InstallWorldServices(WorldFrontEndServices* services);
WorldCameraServices* InstallWorldServices(WorldCameraServices* services);
WorldPropsServices* InstallWorldServices(WorldPropsServices* services);

// Installs a service for the life of the object and puts the previous one
// back afterwards.
template <class Services> class ScopedWorldServices {
public:
    explicit ScopedWorldServices(Services* services) : mPrevious(InstallWorldServices(services)) {}
    ~ScopedWorldServices() { InstallWorldServices(mPrevious); }
    ScopedWorldServices(const ScopedWorldServices&) = delete;
    ScopedWorldServices& operator=(const ScopedWorldServices&) = delete;

private:
    Services* mPrevious;
};
