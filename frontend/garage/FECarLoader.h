#pragma once
// The front end's car loader: streams the one car the garage shows. It keeps
// three configurations (the one waiting behind a load in flight, the one
// being loaded and the one shown), alternates the loaded car's slot between 1
// and 2 when the car type changes, takes a re-skin of the shown car without a
// reload, and tells the root screen manager (event 0) when a car is in. One
// global instance, made on first use. Game thread only.
#include "car/RideInfo.h"
#include "core/Service.h"

#include <cstdint>

class CarRenderInfo;
class FrontEndCar;

namespace Garage {

// What the loader asks of the car loader and the skin compositing.
class FECarLoaderBackend {
public:
    virtual ~FECarLoaderBackend() = default;
    // A car for the configuration in the slot: its loader id, 0 when none
    // could be added.
    virtual uint32_t Load(RideInfo& ride, int slot);
    // One service pass of the car loader.
    virtual void Service();
    virtual bool IsLoaded(uint32_t id);
    virtual void Unload(uint32_t id);
    // The loaded car's drawing information, null while it has none.
    virtual CarRenderInfo* FindRenderInfo(uint32_t id);
    // Compositing of the loaded car's skins: started, then its state (2
    // finished). The car loader composes skins while it loads, so they are
    // finished as soon as they are asked for.
    virtual void StartCompositing(uint32_t) {}
    virtual int CompositingState(uint32_t) { return 2; }
    // The shown car takes the configuration (its drawable car is built from
    // it).
    virtual void Present(FrontEndCar& display, const RideInfo& ride);
    // The root screen manager's event.
    virtual void NotifyRoot(int event);
    // Whether the customisation flow is running (an old car then stays until
    // the new one is in).
    virtual bool CustomizeActive();
};
using FECarLoaderBackendService = Service<FECarLoaderBackend, FECarLoaderBackend>;

class FECarLoader {
public:
    static constexpr int kCarReadyEvent = 0;

    // The global instance, made on first use; Release destroys it.
    static FECarLoader& Get();
    static void Release();

    FECarLoader() = default;
    ~FECarLoader();
    FECarLoader(const FECarLoader&) = delete;
    FECarLoader& operator=(const FECarLoader&) = delete;

    // Loads the configuration (a ride without a car type resets the loader).
    // reskinOnly: only the paint of the shown car changed.
    void Load(const RideInfo& ride, bool reskinOnly = false);
    void Update();
    // Unloads the loaded car and the car in flight; clears every state.
    void Reset();
    // The car display that shows each loaded configuration (null: none).
    void SetDisplay(FrontEndCar* display) { mDisplay = display; }

    bool HasLoadedCar() const { return mLoadedId != 0; }
    bool IsLoadInFlight() const { return mInFlight; }
    bool IsReloadNeeded() const { return mReloadNeeded; }
    bool IsReady() const { return mReady; }
    bool HasRenderInfo() const { return mRenderInfo != nullptr; }
    CarRenderInfo* GetRenderInfo() const { return mRenderInfo; }
    int GetSlot() const { return mSlot; }
    uint32_t GetLoadedId() const { return mLoadedId; }
    uint32_t GetLoadingId() const { return mLoadingId; }
    // The shown configuration's car type; 0 without a loaded car.
    uint32_t GetLoadedCarType() const { return mLoadedId != 0 ? mCurrent.mCarType : 0; }
    const RideInfo& GetCurrent() const { return mCurrent; }
    const RideInfo& GetRequested() const { return mRequested; }
    const RideInfo& GetPending() const { return mPending; }

private:
    void StartLoad(const RideInfo& ride);

    RideInfo mPending;
    RideInfo mRequested;
    RideInfo mCurrent;
    uint32_t mLoadedId = 0;
    uint32_t mLoadingId = 0;
    bool mInFlight = false;
    bool mLoaded = false;
    bool mReloadNeeded = false;
    int mSlot = 1;
    bool mCompositingStarted = false;
    bool mCompositingPending = false;
    CarRenderInfo* mRenderInfo = nullptr;
    bool mReady = false;
    FrontEndCar* mDisplay = nullptr;
};

} // namespace Garage
