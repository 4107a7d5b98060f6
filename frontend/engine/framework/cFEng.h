#pragma once
// The game's wrapper of the one front-end engine (cFEng) and the engine's
// callback interface as the game answers it (cFEngGameInterface): packages
// pushed and popped by name, messages queued for them, modal packages that
// pause the game, package files and resources, drawing through the
// front-end renderer.
#include "frontend/engine/fe/FEngine.h"

#include "frontend/engine/framework/FENames.h"

#include <cstdint>

class ActionQueue;
class cFEngRender;

class cFEngGameInterface : public FEGameInterface {
public:
    static constexpr uint32_t kDiscErrorPackage = 0x942C98B5u;
    static constexpr uint32_t kOverrideColours[2] = {FEColours::kOverride[0], FEColours::kOverride[1]};

    const unsigned char* GetPackageData(const char* name, bool* owned, uint32_t* size) override;
    bool LoadResources(FEPackage* package, uint32_t count, FEResourceRequest* requests) override;
    bool UnloadResources(FEPackage* package, uint32_t count, FEResourceRequest* requests) override;
    bool PackageLoaded(FEPackage* package) override;
    bool PackageUnloaded(FEPackage* package) override;
    bool CanUnloadLibrary(FEPackage*) override { return false; }
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controller,
                             FEPackage* package) override;
    void FEngMsg(uint32_t message, FEObject* object, uint32_t controller, FEPackage* package) override;
    void BeginPackageRender(FEPackage* package) override;
    void EndPackageRender(FEPackage*) override {}
    uint32_t AssignRenderSlot(uint32_t context, FEObject* group) override;
    bool GetObjectMatrix(uint32_t context, float* matrix16) override;
    void RenderObjectList(FEObject** objects, uint32_t count) override;
    void RenderObject(FEObject* object) override;
    void Unused14() override {}
    uint32_t GetPadState(uint32_t port) override;
    void GetMouseState(FEMouseSample* sample) override;
    bool IsPointInObject(int32_t x, int32_t y, FEObject* object) override;
    bool FillCodeListCell(FEObject*, uint32_t, uint32_t) override { return false; }
    bool IsObjectVisible(FEObject* object) override;
    void Unused21(uint32_t, uint32_t) override {}

    bool renderingOn = true;
    int colourOverrideMode = 0;
    FEPackage* drawing = nullptr;
    int32_t drawDepth = -999999;
};

// The front-end pad record: the front-end action queue and the unplugged
// marks of the ports.
struct cFEngJoyInput {
    cFEngJoyInput();
    ~cFEngJoyInput();
    ActionQueue* queue = nullptr;
    uint8_t unplugged[8] = {};
    uint8_t unpluggedWheel = 0;
    uint32_t configKey = 0;
};

class cFEng {
public:
    // The wrapper, null before CreateFEng.
    static cFEng* Get();
    // Makes the wrapper (and the pad record) once.
    static void CreateFEng();
    // Tests: the wrapper and the pad record go.
    static void DestroyFEng();
    static cFEngJoyInput* JoyInput();
    // Marks every object of every loaded package dirty when the wrapper
    // exists.
    static void MarkAllObjectsDirtyIfCreated();

    FEngine* GetEngine() { return mEngine; }
    cFEngGameInterface* GetGameInterface() { return &mGame; }

    // One update by the frame's time in FE ticks (1/1200 s), or none.
    void UpdateEngine(float frameSeconds);
    void UpdateEngineNow();
    // Delivers up to n queued messages (all when n <= 0); the number still
    // queued.
    int ServiceMessages(int n);
    // Queues pops of the top input package for at most n of the packages
    // below priority 100 (all of them for n <= 0); the count left. With none
    // left the front-end action queue is disabled and flushed.
    int PopPackages(int n);
    bool IsModalShown() const { return mEngine->IsModal(); }
    int GetModalCount() const { return mEngine->GetModalCount(); }
    uint32_t GetCurrentControllerMask();
    void EnsureFEActionQueueEnabled();
    void PushPackage(const char* name, uint32_t callerValue);
    void PushPackageWithPriority(const char* name, int priority, uint32_t callerValue);
    void PushModalPackage(const char* name, int controller, uint32_t callerValue);
    void PopModalPackageAndResume();
    void UnloadPackage(const char* name);
    FEPackage* FindPackage(const char* name);
    bool IsPackageLoaded(const char* name);
    void QueueMessage(uint32_t message, const char* name, FEObject* controller, uint32_t mask);
    void QueueMessageDefault(uint32_t message, const char* name, uint32_t mask);
    void QueuePackageMessage(uint32_t message, const char* name, FEObject* controller);
    void MarkAllObjectsDirty();
    bool SystemsPaused() const { return mSystemsPaused; }

private:
    cFEng();
    ~cFEng();
    FEngine* mEngine = nullptr;
    cFEngGameInterface mGame;
    bool mSystemsPaused = false;
};

// The front end's drawing in the frame build: the engine's render pass, then
// the mouse cursor, while the front end is enabled.
// The front end's movie flag: an in-game cinematic sets it to 1 as it ends.
inline int32_t FEMovieFlag = 0;

void RenderFrontEnd();
// Installs the front end's drawing into the renderer.
void InstallFrontEndDrawing();
