/*
 * Streams the garage's car as a small state machine driven by Load and Update. Load re-skins the
 * shown car, starts a load, or parks the request behind the one in flight. StartLoad obtains a
 * loader id, and Update polls that id until it can promote the requested configuration to the
 * current one and let the old car go. The work on cars goes through the backend service, whose
 * defaults forward to the process's car loader, so a load completes only while Update keeps being
 * called.
 */
#include "frontend/garage/FECarLoader.h"

#include "car/drawing/FrontEndCar.h"
#include "car/loader/CarLoader.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/garage/CustomizeSession.h"

#include <new>

namespace Garage {

namespace {
FECarLoader* gLoader = nullptr;
}

// ---- the default backend: the process's car loader
uint32_t FECarLoaderBackend::Load(RideInfo& ride, int) {
    return TheCarLoader().LoadCar(ride);
}
void FECarLoaderBackend::Service() {
    TheCarLoader().Service();
}
bool FECarLoaderBackend::IsLoaded(uint32_t id) {
    return TheCarLoader().IsCarReady(id);
}
void FECarLoaderBackend::Unload(uint32_t id) {
    TheCarLoader().ReleaseCar(id);
}
CarRenderInfo* FECarLoaderBackend::FindRenderInfo(uint32_t id) {
    // The front-end car built from the loaded configuration draws it.
    for (FrontEndCar* car = FrontEndCar::First(); car != nullptr; car = car->Next())
        if (car->GetRide().mLoaderHandle == id && car->GetRenderInfo() != nullptr)
            return car->GetRenderInfo();
    return nullptr;
}
void FECarLoaderBackend::Present(FrontEndCar& display, const RideInfo& ride) {
    display.SetRideInfo(&ride);
}
void FECarLoaderBackend::NotifyRoot(int event) {
    if (FEManager* root = FEManager::Get()) root->HandleEvent(event);
}
bool FECarLoaderBackend::CustomizeActive() {
    return CustomizeSession::Get().IsActive();
}

// ---- the loader
FECarLoader& FECarLoader::Get() {
    if (gLoader == nullptr) gLoader = new FECarLoader();
    return *gLoader;
}

void FECarLoader::Release() {
    delete gLoader;
    gLoader = nullptr;
}

FECarLoader::~FECarLoader() {
    Reset();
}

// The display and the three stored configurations survive a reset. With no loaded id left, the
// next StartLoad flips the slot, so the first car after a reset goes into slot 2.
void FECarLoader::Reset() {
    FECarLoaderBackend& backend = FECarLoaderBackendService::Get();
    if (mLoadedId != 0) backend.Unload(mLoadedId);
    if (mInFlight && mLoadingId != 0) backend.Unload(mLoadingId);
    mLoadedId = mLoadingId = 0;
    mInFlight = mLoaded = mReloadNeeded = false;
    mSlot = 1;
    mCompositingStarted = mCompositingPending = false;
    mRenderInfo = nullptr;
    mReady = false;
}

void FECarLoader::Load(const RideInfo& ride, bool reskinOnly) {
    if (ride.mCarType == 0) {
        Reset();
        return;
    }
    FECarLoaderBackend& backend = FECarLoaderBackendService::Get();
    // A new paint on the shown car: its skins are composed again, no reload.
    if (reskinOnly && mLoadedId != 0 && mRenderInfo != nullptr && !mInFlight && !mCompositingPending) {
        mCurrent.Copy(ride);
        // The incoming ride need not carry the shown car's loader id, so it is written after the
        // copy; the default backend finds the drawing information by it.
        mCurrent.mLoaderHandle = mLoadedId;
        mReady = true;
        if (mDisplay != nullptr) backend.Present(*mDisplay, mCurrent);
        backend.StartCompositing(mLoadedId);
        mCompositingStarted = true;
        if (backend.CompositingState(mLoadedId) == 2)
            backend.NotifyRoot(kCarReadyEvent);
        else
            mCompositingPending = true;
        return;
    }
    if (mInFlight) {
        // The car in flight finishes first; this one follows it.
        mPending.Copy(ride);
        // One request can wait, and a later one overwrites it: with A loading, then B and C asked
        // for, C follows A and B is skipped.
        mReloadNeeded = true;
        return;
    }
    StartLoad(ride);
}

void FECarLoader::StartLoad(const RideInfo& ride) {
    FECarLoaderBackend& backend = FECarLoaderBackendService::Get();
    // A different car type, or no loaded car, flips the slot; new parts on the same type keep it.
    if (ride.mCarType != mCurrent.mCarType || mLoadedId == 0) mSlot = mSlot == 1 ? 2 : 1;
    mRequested.Copy(ride);
    mLoadingId = backend.Load(mRequested, mSlot);
    if (mLoadingId == 0) {
        // Nothing could be added: the shown car stays as it is.
        mReady = mLoadedId != 0;
        return;
    }
    backend.Service();
    mInFlight = true;
    mReady = false;
}

void FECarLoader::Update() {
    FECarLoaderBackend& backend = FECarLoaderBackendService::Get();
    if (mInFlight) {
        if (backend.IsLoaded(mLoadingId)) {
            // The backend may return the id already shown; unloading it then would drop the car
            // just loaded.
            if (mLoadedId != 0 && mLoadedId != mLoadingId) backend.Unload(mLoadedId);
            mLoadedId = mLoadingId;
            mLoadingId = 0;
            mCurrent.Copy(mRequested);
            mCurrent.mLoaderHandle = mLoadedId;
            mInFlight = false;
            mLoaded = true;
            backend.NotifyRoot(kCarReadyEvent);
            // Present comes before FindRenderInfo because the default backend searches the
            // front-end cars for one that already holds this loader id.
            if (mDisplay != nullptr) backend.Present(*mDisplay, mCurrent);
            mRenderInfo = backend.FindRenderInfo(mLoadedId);
            if (mReloadNeeded) {
                mReloadNeeded = false;
                // mReady stays false until the waiting car is in too; if it cannot be added,
                // StartLoad sets mReady for the car just loaded.
                StartLoad(mPending);
            } else {
                mReady = true;
            }
        } else if (mLoadedId != 0 && !backend.CustomizeActive()) {
            // Outside the customisation flow the old car goes at once.
            backend.Unload(mLoadedId);
            mLoadedId = 0;
            mRenderInfo = nullptr;
        }
    }
    // Finishes a re-skin whose compositing was not done when Load asked, so the ready event comes
    // from here instead.
    if (mCompositingPending && mLoadedId != 0) {
        if (!mCompositingStarted) {
            backend.StartCompositing(mLoadedId);
            mCompositingStarted = true;
        }
        if (backend.CompositingState(mLoadedId) == 2) {
            mCompositingPending = false;
            backend.NotifyRoot(kCarReadyEvent);
        }
    }
}

} // namespace Garage
