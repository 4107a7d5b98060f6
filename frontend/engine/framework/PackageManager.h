#pragma once
// Screen packages reach the game as resources inside bundles. The package
// manager keeps one record per package resource: where the package file
// image is (in the resource, or unpacked on demand into a buffer of the
// record), the loaded package and the screen the factory made for it. It
// answers the engine wrapper's package questions, routes the engine's
// messages for a package to that package's screen and broadcasts messages to
// every screen. Game thread only.
#include "frontend/engine/framework/FEngServices.h"

#include "core/Chunk.h"

#include <cstdint>

class MenuScreen;
struct ScreenFactoryRow;

// Package resource kinds: the plain package image, and the compressed one
// {name hash, compressed block (16-byte header, unpacked size at its byte 8)}.
inline constexpr uint32_t kFEPackageResourcePlain = 0x30203u;
inline constexpr uint32_t kFEPackageResourceCompressed = 0x30210u;
inline constexpr uint32_t kFEPackageMagic = 0xE76E4546u;
inline constexpr uint32_t kFEPackageHeaderTag = 0x64486B50u; // "PkHd"

// The name hash of a package resource: the upper-case hash of the name in a
// plain image, the stored hash of a compressed one, 0 otherwise (also for a
// plain image too short or damaged to hold its name).
uint32_t FEPackageResourceNameHash(const ChunkHeader* resource);

class FEPackageData {
public:
    explicit FEPackageData(ChunkHeader* resource);
    virtual ~FEPackageData();
    FEPackageData(const FEPackageData&) = delete;
    FEPackageData& operator=(const FEPackageData&) = delete;

    // The package file image: plain, inside the resource; compressed, a
    // buffer of this record (made on the first call, reused after). Null for
    // another kind, or for a compressed block whose sizes disagree with its
    // resource or whose data fail to unpack. The size is written when not
    // null.
    const unsigned char* GetData(const char* name, uint32_t* size);
    void OnPackageLoaded(FEPackage* package, int callerValue);
    // Deletes the screen; lets go of the package and of an unpacked image.
    void DeleteScreen();

    FEPackageData* next = nullptr;
    FEPackageData* previous = nullptr;
    uint32_t maskAtLoad = 0;
    uint32_t unloadWord = 1;
    unsigned char* image = nullptr; // the unpacked buffer (compressed kind)
    ChunkHeader* resource;
    MenuScreen* screen = nullptr;
    FEPackage* package = nullptr;
    uint16_t keepLoaded = 0;
    uint16_t renderable = 1;
    const ScreenFactoryRow* factoryRow = nullptr;
    int callerValue = 0;
    uint32_t nameHash;
    uint32_t imageSize = 0;
};

class FEPackageManager final : public FEPackageRecords {
public:
    static constexpr int kBroadcastLimit = 32;
    static constexpr uint32_t kMouseActivity = 0x9803F6E2u;
    static constexpr uint32_t kTick = 0xC98356BAu;

    // The process's manager.
    static FEPackageManager& Get();

    FEPackageManager() = default;
    ~FEPackageManager() override;
    FEPackageManager(const FEPackageManager&) = delete;
    FEPackageManager& operator=(const FEPackageManager&) = delete;

    // The name loses everything up to its last backslash; the record found
    // moves to the front.
    FEPackageData* FindPackageData(const char* name);
    FEPackageData* FindByResource(const ChunkHeader* resource) const;
    FEPackageData* FindByPackage(const FEPackage* package) const;
    FEPackage* GetPackage(const char* name);
    MenuScreen* GetScreen(const char* name);
    FEPackageData* AddPackageData(ChunkHeader* resource);
    // The record leaves the list (its package unloaded first) and goes.
    void RemovePackageData(FEPackageData* record);
    void UnloadPackageOf(FEPackageData* record);
    void ReleaseAll(bool force) override;
    void RouteNotification(uint32_t message, FEObject* object, uint32_t controller, FEPackage* package);
    void RouteFEngMsg(uint32_t message, FEObject* object, uint32_t controller, FEPackage* package);
    void BroadcastToScreens(uint32_t message) override;
    void BroadcastTick(bool mouseActivity);
    // The sum of the string hashes of the loaded packages' names, but
    // "QZ_JORVA.fng".
    uint32_t HashLoadedPackageNames() const;
    int GetLoadingCount() const { return mLoading; }
    FEPackageData* GetHead() const { return mHead; }
    int GetCount() const;
    // Tests: every record goes (their packages unloaded).
    void Clear();

    // The engine wrapper's questions.
    bool Exists() override { return mHead != nullptr; }
    const unsigned char* GetImage(const char* name, uint32_t* size) override;
    void SetCallerValue(const char* name, uint32_t value) override;
    FEPackage* FindLoaded(const char* name) override { return GetPackage(name); }
    bool RendersPackage(FEPackage* package) override;
    void PackageLoaded(FEPackage* package) override;
    void PackageUnloaded(FEPackage* package) override;
    void DeliverToScreen(uint32_t message, FEObject* object, uint32_t controller,
                         FEPackage* package) override;
    void ScreenSound(uint32_t message, FEObject* object, uint32_t controller, FEPackage* package) override;

private:
    void Unlink(FEPackageData* record);
    void LinkFront(FEPackageData* record);

    FEPackageData* mHead = nullptr;
    FEPackageData* mTail = nullptr;
    int mLoading = 0;
};

// The resource handlers of package resources (kinds 0x30203 and 0x30210).
int LoadFEPackageResource(ChunkHeader* record);
int UnloadFEPackageResource(ChunkHeader* record);

// Makes the package manager the engine wrapper's package records and the
// input recorder's frame-sync source.
void InstallFEPackageManager();
