#pragma once
// A loaded front-end package: its object tree, responses, resource requests,
// message targets, library links, buttons and mouse entries.
#include "frontend/engine/fe/FEList.h"
#include "frontend/engine/fe/FEObject.h"

#include <cstdint>

// A resource request as stored (word 1 becomes a pointer into the package's
// copy of the name block).
struct FEResourceRequest {
    uint32_t word0;
    const char* name;
    uint32_t type;
    uint32_t word3;
    uint32_t handle;
    uint32_t handle2;
};
static_assert(sizeof(FEResourceRequest) == 24);

struct FEMessageTarget {
    uint32_t message;
    uint32_t capacity;
    uint32_t count;
    FEObject** objects;
};
static_assert(sizeof(FEMessageTarget) == 16);

struct FELibraryLink {
    uint32_t objectGUID;
    uint32_t libraryHash;
    uint32_t libraryObjectGUID;
};
static_assert(sizeof(FELibraryLink) == 12);

struct FEMouseEntry {
    FEObject* object;
    float x, y;
    uint32_t state;
};

class FEngine;

class FEPackage : public FENode {
public:
    FEPackage() = default;
    ~FEPackage() override;

    FEObject* FindObjectByHash(uint32_t nameHash) const;
    FEObject* FindObjectByGUID(uint32_t guid) const;
    bool VisitObjects(FEObjectCallback* visitor) const;
    // Every object back to its "INIT" script at time 0, all dirty marks set.
    void ResetObjects();
    // Copies resource handle words into the objects that name a resource.
    void ConnectResources();
    void BuildMouseEntries();
    void UpdateMouseEntry(FEMouseEntry* entry) const;
    // The object's position accumulated through the groups containing it;
    // false when the object is not in the package.
    bool GetMouseEntryOffset(const FEObject* object, float* x, float* y) const;
    FEMouseEntry* FindMouseEntry(const FEObject* object) const;

    // One frame of an object's current script (and a group's children) by
    // the package's elapsed ticks.
    void UpdateObject(FEObject* object);
    // Writes the current script's tracks at its time, keeping the marks.
    void EvaluateScript(FEObject* object);
    // Sends the script's events in [from, to), or [from, to] when inclusive.
    void FireScriptEvents(FEObject* object, const FEScript* script, int32_t from, int32_t to, bool inclusive);

    void SetFileName(const char* name);
    // FEHashUpper of the file name without its first two characters: what a
    // library package is known by.
    uint32_t GetLibraryHash() const;

    uint8_t updatesOn = 1;
    uint8_t cached = 0;
    uint8_t library = 0;
    uint8_t startIsAccept = 0;
    uint8_t runsWhileModal = 0;
    int32_t priority = 0; // reference count for libraries
    uint32_t controllerMask = 255;
    uint32_t savedControllerMask = 255;
    uint8_t inputEnabled = 0;
    FEngine* engine = nullptr;
    uint32_t elapsed = 0;
    char* fileName = nullptr;
    FEPackage* previousPackage = nullptr;
    FEMinList objects;
    FEMinList responses;
    uint32_t resourceCount = 0;
    FEResourceRequest* resources = nullptr;
    uint32_t targetCount = 0;
    FEMessageTarget* targets = nullptr;
    FEList libraries;
    uint32_t libraryLinkCount = 0;
    FELibraryLink* libraryLinks = nullptr;
    FEObject* focusedButton = nullptr;
    FEObject** buttons = nullptr;
    uint32_t buttonCount = 0;
    char* resourceNames = nullptr;
    uint32_t resourceNamesSize = 0;
    FEMouseEntry* mouseEntries = nullptr;
    uint32_t mouseEntryCount = 0;
};
