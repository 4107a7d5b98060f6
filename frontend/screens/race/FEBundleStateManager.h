#pragma once
// Loads an in-game bundle (the pause, post-race, matchup, movie or hub
// screens' packages) asynchronously and, once it is in and no modal package
// is up, runs the real flow as its child; the child's result goes to the
// loader's parent unchanged. Deleting the loader unloads the bundle. At most
// one loader is registered at a time (the newest).
//
// Sub-states: 0 start loading, 1 child running, 2 loaded, waiting until no
// modal package is up (events 3 and 4 try again).
// Game thread only.
#include "frontend/engine/framework/FEStateManager.h"

#include <string>

struct ResourceFile;

class FEBundleStateManager final : public FEStateManager {
public:
    FEBundleStateManager(FEStateManager* parent, const char* bundle);
    ~FEBundleStateManager() override;

    // The flow started once the bundle is in (owned until pushed).
    void SetChildFlow(FEStateManager* child) { mChildFlow = child; }

    void Start() override { SetSubState(0); }
    void OnSubStateChanged() override;
    void OnEvent(int event) override;
    void OnChildFinished(int result) override;

    static FEBundleStateManager* Registered();
    // The load's completion, run on the registered loader.
    static void OnLoaded(void* argument);

    bool IsLoaded() const { return mLoaded; }

private:
    void Completed();

    FEStateManager* mChildFlow = nullptr;
    ResourceFile* mFile = nullptr;
    std::string mBundle;
    bool mLoaded = false;
    bool mChildPushed = false;
};
