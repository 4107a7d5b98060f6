#pragma once
// The engine's callback interface to the game: package files and resources,
// loaded and unloaded packages, messages for the game, pad and mouse state
// and drawing. The defaults are what the engine sees with no game behind it.
#include "frontend/engine/fe/FEPackage.h"

#include <cstdint>

// The game's mouse sample: position, wheel and buttons (bit 0 left, bit 1
// right, bit 2 middle).
struct FEMouseSample {
    int16_t x, y, wheel;
    uint16_t buttons;
};
static_assert(sizeof(FEMouseSample) == 8);

class FEGameInterface {
public:
    // The file image of a package, or null; owned set when the engine frees
    // it (with delete[]) after loading.
    virtual const unsigned char* GetPackageData(const char* name, bool* owned, uint32_t* size) {
        (void)name;
        *owned = false;
        *size = 0;
        return nullptr;
    }
    virtual bool LoadResources(FEPackage*, uint32_t, FEResourceRequest*) { return true; }
    virtual bool UnloadResources(FEPackage*, uint32_t, FEResourceRequest*) { return true; }
    virtual bool PackageLoaded(FEPackage*) { return true; }
    // True when the engine deletes the package.
    virtual bool PackageUnloaded(FEPackage*) { return true; }
    virtual bool CanUnloadLibrary(FEPackage*) { return false; }
    virtual void NotificationMessage(uint32_t, FEObject*, uint32_t, FEPackage*) {}
    virtual void FEngMsg(uint32_t, FEObject*, uint32_t, FEPackage*) {}
    virtual void BeginPackageRender(FEPackage*) {}
    virtual void EndPackageRender(FEPackage*) {}
    virtual uint32_t AssignRenderSlot(uint32_t, FEObject*) { return 0; }
    virtual bool GetObjectMatrix(uint32_t, float* matrix16);
    virtual void RenderObjectList(FEObject** objects, uint32_t count) {
        for (uint32_t i = count; i-- > 0;)
            RenderObject(objects[i]);
    }
    virtual void RenderObject(FEObject*) {}
    virtual void Unused14() {}
    virtual void GetViewMatrix(float* matrix16);
    virtual uint32_t GetPadState(uint32_t) { return 0; }
    virtual void GetMouseState(FEMouseSample* sample) { *sample = FEMouseSample{0, 0, 0, 0}; }
    virtual bool IsPointInObject(int32_t, int32_t, FEObject*) { return false; }
    virtual bool FillCodeListCell(FEObject*, uint32_t, uint32_t) { return false; }
    virtual bool IsObjectVisible(FEObject* object) {
        return object != nullptr && (object->flags & FEObjFlag_Hidden) == 0;
    }
    virtual void Unused21(uint32_t, uint32_t) {}
    virtual void OnMessageQueued(uint32_t, FEObject*, uint32_t, FEPackage*) {}
    virtual void OnMessageDelivered(uint32_t, FEObject*, uint32_t, FEPackage*) {}
    virtual void OnUpdateBegin() {}
    virtual void OnUpdateEnd() {}
    virtual ~FEGameInterface() = default;
};
