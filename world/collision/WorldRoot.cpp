/*
 * Keeps one block with the world's attribute instance, made by a start-up hook that first runs the
 * hook it displaced; without the block the getters answer with an unbound instance or null.
 */
#include "world/collision/WorldRoot.h"

#include "core/FastMem.h"
#include "game/main/GameMain.h"
#include "world/collision/WCollisionAssets.h"

#include <new>

namespace {

struct Root {
    Attrib::Instance attributes;
};

Root* sRoot = nullptr;
const Attrib::Instance kUnbound;
InitHook gPrevious = nullptr;

bool CreateRootStep(GameStartup& startup) {
    if (gPrevious != nullptr && !gPrevious(startup)) return false;
    WorldRoot::Create();
    return true;
}

} // namespace

namespace WorldRoot {

void Install() {
    const InitHook previous = SetInitHook(InitStep::GlobalBundles, &CreateRootStep);
    // On a second Install the displaced hook is this step itself; storing it would make the step
    // call itself without end.
    if (previous != &CreateRootStep) gPrevious = previous;
}

void Create() {
    if (sRoot != nullptr) return;
    void* block = FastMemAlloc(sizeof(Root), "WorldRoot");
    sRoot = new (block) Root{Attrib::Instance(Attrib::StringToKey("world"), Attrib::StringToKey("default"))};
}

void Destroy() {
    if (sRoot == nullptr) return;
    // Placement new built the root, so its destructor runs by hand.
    sRoot->~Root();
    FastMemFree(sRoot, sizeof(Root), "WorldRoot");
    sRoot = nullptr;
}

bool Exists() {
    return sRoot != nullptr;
}

const Attrib::Instance& GetAttributes() {
    return sRoot != nullptr ? sRoot->attributes : kUnbound;
}

const CARP::Node* GetTree() {
    return sRoot != nullptr ? GetLoadedWorldTree() : nullptr;
}

} // namespace WorldRoot
