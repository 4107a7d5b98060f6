#pragma once
// What the world asks of the libraries above it: the renderer, the car
// renderer, gameplay and the front end. Each service is an interface whose
// own methods are what happens until the owning library installs its
// implementation at start-up (the program entry does that); tests put a
// stand-in in place for a scope with ScopedWorldServices.
#include <cstdint>

class eModel; // a render model of the renderer's world-model pool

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
    // Resets props, world connections and world objects for a restart.
    // Until installed: nothing.
    virtual void ResetWorldStateForRestart() {}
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
};

// Gameplay.
class WorldGameplayServices {
public:
    virtual ~WorldGameplayServices() = default;
    // The track path zones were loaded or unloaded: the minimap rebuilds its
    // zone icons. Until installed: nothing.
    virtual void NotifyZonesChanged() {}
};

// The front end.
class WorldFrontEndServices {
public:
    virtual ~WorldFrontEndServices() = default;
    // Shows the streamer's loading screen package for this frame. Until
    // installed: nothing is shown.
    virtual void ShowStreamerLoadingScreen(const char* /*package*/) {}
};

// The installed services (the null ones until something is installed).
WorldRenderServices& WorldRenderer();
WorldCarRenderServices& WorldCarRenderer();
WorldGameplayServices& WorldGameplay();
WorldFrontEndServices& WorldFrontEnd();

// Installs a service (null puts the one that does nothing back) and returns
// the one it replaces.
WorldRenderServices* InstallWorldServices(WorldRenderServices* services);
WorldCarRenderServices* InstallWorldServices(WorldCarRenderServices* services);
WorldGameplayServices* InstallWorldServices(WorldGameplayServices* services);
WorldFrontEndServices* InstallWorldServices(WorldFrontEndServices* services);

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
