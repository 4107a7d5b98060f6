#pragma once
// The front-end engine: loaded packages, libraries and the cache, the type
// table and the game interface.
#include "frontend/engine/fe/FEGameInterface.h"
#include "frontend/engine/fe/FEList.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FETypeTable.h"

#include <cstdint>

class FEngine {
public:
    FEngine();
    ~FEngine();
    FEngine(const FEngine&) = delete;
    FEngine& operator=(const FEngine&) = delete;

    // Null restores the do-nothing interface.
    void SetGameInterface(FEGameInterface* game);
    FEGameInterface* GetGameInterface() const { return mGame; }

    // Loads (or takes from the cache) and inserts the package after the last
    // one whose priority is not greater; null when it is missing or damaged.
    FEPackage* PushPackage(const char* name, int priority, uint32_t controllerMask, bool runsWhileModal);
    // Parses a package image; null when it is damaged.
    FEPackage* LoadPackage(const unsigned char* image, uint32_t size, bool library);
    bool UnloadPackage(FEPackage* package);
    void UnloadLibrary(FEPackage* library);
    FEPackage* FindLibrary(uint32_t hash) const;
    FEPackage* FindCachedPackage(const char* name) const;
    FEPackage* FindPackage(const char* name) const;

    const FEMinList& GetPackages() const { return mPackages; }
    const FEList& GetLibraries() const { return mLibraries; }
    FEList& GetCache() { return mCache; }
    const FETypeTable& GetTypeTable() const { return mTypes; }

    bool keepObjectNames = true;
    bool keepScriptNames = true;
    bool enabled = true;

private:
    friend class FEPackageLoader;
    // Loads a library by name for a package being loaded at the given depth.
    FEPackage* LoadLibrary(const char* name, int depth);
    FEPackage* LoadPackageAt(const unsigned char* image, uint32_t size, bool library, int depth);

    FEGameInterface* mGame;
    FETypeTable mTypes;
    FEList mPackages;
    FEList mLibraries;
    FEList mCache;
    // Hashes of the libraries being loaded, outermost first: a library that
    // names one of them again is a cycle.
    static constexpr int kMaxLibraryDepth = 8;
    uint32_t mLoading[kMaxLibraryDepth] = {};
};
