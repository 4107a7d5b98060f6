/*
 * Brings packages into and out of the engine. PushPackage takes a package from the cache or parses
 * an image supplied by the game, then inserts it into a list kept in priority order. LoadLibrary
 * does the same for a library that a package names, but keeps it in a separate list with a use
 * count. UnloadPackage works in the other direction: it flushes the message queue, returns the
 * input, cuts links and pending commands, and then caches or releases the package. The game
 * interface decides at unload whether the object is deleted.
 */
#include "frontend/engine/fe/FEngine.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEPackageLoader.h"
#include "frontend/engine/fe/FEUtil.h"

#include <cstring>

namespace {
// One shared do-nothing interface serves while the game gives none, so mGame is never null and
// calls through it need no check.
FEGameInterface& NullGame() {
    static FEGameInterface game;
    return game;
}

void FreeImage(const unsigned char* image, bool owned) {
    if (owned) delete[] image;
}
} // namespace

FEngine::FEngine() : mGame(&NullGame()) {
    mTypes.Build();
}

FEngine::~FEngine() {
    delete[] mPads;
    mMessages.DeleteAll();
    mCommands.DeleteAll();
    mPackages.DeleteAll();
    mCache.DeleteAll();
    mLibraries.DeleteAll();
}

void FEngine::SetGameInterface(FEGameInterface* game) {
    mGame = game != nullptr ? game : &NullGame();
}

FEPackage* FEngine::FindLibrary(uint32_t hash) const {
    for (FEMinNode* n = mLibraries.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEPackage*>(n)->GetLibraryHash() == hash) return static_cast<FEPackage*>(n);
    return nullptr;
}

FEPackage* FEngine::FindCachedPackage(const char* name) const {
    return static_cast<FEPackage*>(mCache.FindByName(name));
}

FEPackage* FEngine::FindPackage(const char* name) const {
    return static_cast<FEPackage*>(mPackages.FindByName(name));
}

FEPackage* FEngine::LoadPackage(const unsigned char* image, uint32_t size, bool library) {
    return LoadPackageAt(image, size, library, 0);
}

FEPackage* FEngine::LoadPackageAt(const unsigned char* image, uint32_t size, bool library, int depth) {
    FEPackageLoader loader(this, library, depth);
    return loader.Load(image, size);
}

// Depth counts from 1, and slot depth - 1 of mLoading holds the name hash of the library loading
// at that depth. At depth 3 the new hash is compared with slots 0 and 1, the two libraries around
// it, and then written to slot 2. Deeper slots may hold old hashes but are not read.
FEPackage* FEngine::LoadLibrary(const char* name, int depth) {
    const uint32_t hash = FEHashUpper(name);
    if (depth > kMaxLibraryDepth) return nullptr; // runaway nesting
    for (int i = 0; i < depth - 1; ++i)
        if (mLoading[i] == hash) return nullptr; // a library that needs itself
    mLoading[depth - 1] = hash;
    bool owned = false;
    uint32_t size = 0;
    const unsigned char* image = mGame->GetPackageData(name, &owned, &size);
    if (image == nullptr) return nullptr;
    FEPackage* library = LoadPackageAt(image, size, true, depth);
    FreeImage(image, owned);
    if (library == nullptr) return nullptr;
    mGame->PackageLoaded(library);
    // For a library, priority serves as the use count; UnloadPackage lowers it and unloads the
    // library once it reaches zero.
    library->priority = 1;
    mLibraries.Append(library);
    return library;
}

FEPackage* FEngine::PushPackage(const char* name, int priority, uint32_t controllerMask,
                                bool runsWhileModal) {
    if (name == nullptr) return nullptr;
    FEPackage* package = FindCachedPackage(name);
    if (package == nullptr) {
        // The second try uses the part after the last slash or backslash: "a/b/Menu" is looked up
        // again as "Menu".
        const char* bare = name;
        for (const char* p = name; *p != '\0'; ++p)
            if (*p == '/' || *p == '\\') bare = p + 1;
        package = FindCachedPackage(bare);
    }
    if (package != nullptr) {
        // A node has a single pair of list links, so the package must leave the cache before it
        // joins mPackages.
        mCache.Remove(package);
        package->ResetObjects();
        package->cached = 1;
    } else {
        bool owned = false;
        uint32_t size = 0;
        const unsigned char* image = mGame->GetPackageData(name, &owned, &size);
        if (image == nullptr) return nullptr;
        package = LoadPackage(image, size, false);
        FreeImage(image, owned);
        if (package == nullptr) return nullptr;
    }
    package->priority = priority;
    package->controllerMask = controllerMask;
    package->runsWhileModal = runsWhileModal ? 1 : 0;
    package->updatesOn = enabled ? 1 : 0;
    // Equal priorities keep their push order: with 0, 5, 5, 9 loaded, a new 5 goes between the
    // second 5 and the 9.
    FEMinNode* after = nullptr;
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEPackage*>(n)->priority <= priority) after = n;
    mPackages.InsertAfter(after, package);
    mGame->PackageLoaded(package);
    return package;
}

bool FEngine::UnloadPackage(FEPackage* package) {
    bool loaded = false;
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr && !loaded; n = n->next)
        loaded = n == package;
    if (!loaded) return false;
    // Queued messages hold plain pointers to the package and its objects, so they are delivered
    // while those still exist.
    ProcessMessages();
    if (!IsLoaded(package)) return true; // a handler unloaded it meanwhile
    // A package unloaded while it holds the input (not by a queued pop,
    // which takes the input at once) hands it back to the one it took it
    // from; otherwise that one would wait for input for good.
    FEPackage* previous = package->previousPackage;
    if (package->controllerMask != 0 && previous != nullptr && IsLoaded(previous) &&
        previous->controllerMask == 0)
        previous->controllerMask = previous->savedControllerMask;
    mPackages.Remove(package);
    // Pending commands that name this package go with it; next is read first because the node may
    // be deleted.
    for (FEMinNode* n = mCommands.GetHead(); n != nullptr;) {
        FEMinNode* next = n->next;
        if (static_cast<FEPackageCommand*>(n)->package == package) delete mCommands.Remove(n);
        n = next;
    }
    // No package keeps a link to the one leaving.
    for (FEMinNode* n = mPackages.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEPackage*>(n)->previousPackage == package)
            static_cast<FEPackage*>(n)->previousPackage = package->previousPackage;
    // A package that came from the cache goes back there whatever the game answers, and keeps its
    // resources and its share in its libraries.
    const bool remove = mGame->PackageUnloaded(package);
    if (package->cached != 0) {
        mCache.Append(package);
        return true;
    }
    for (FEMinNode* n = package->libraries.GetHead(); n != nullptr; n = n->next) {
        FEPackage* library = FindLibrary(FEHashUpper(static_cast<FENode*>(n)->GetName()));
        if (library != nullptr && --library->priority <= 0) UnloadLibrary(library);
    }
    mGame->UnloadResources(package, package->resourceCount, package->resources);
    if (remove) delete package;
    return true;
}

// The game may refuse, in which case the library stays in the list and remains findable by its
// hash.
void FEngine::UnloadLibrary(FEPackage* library) {
    if (!mGame->CanUnloadLibrary(library)) return;
    mLibraries.Remove(library);
    const bool remove = mGame->PackageUnloaded(library);
    mGame->UnloadResources(library, library->resourceCount, library->resources);
    if (remove) delete library;
}
