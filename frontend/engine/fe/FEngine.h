#pragma once
// The front-end engine: loaded packages, libraries and the cache, the type
// table and the game interface.
#include "frontend/engine/fe/FEGameInterface.h"
#include "frontend/engine/fe/FEList.h"
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FETypeTable.h"
#include "frontend/engine/fe/FEUtil.h"

#include <cstdint>

// A queued message. The target is an object or one of the codes below.
struct FEMessageNode : FEMinNode {
    FEObject* sender = nullptr;
    intptr_t target = 0;
    FEPackage* package = nullptr;
    uint32_t message = 0;
    uint32_t mask = 0;
};

enum FETargetCode : intptr_t {
    FETarget_AllPackages = 0,
    FETarget_Game = -1,
    FETarget_AllPackageResponses = -2,
    FETarget_PackageResponses = -3,
    FETarget_Package = -4,
    FETarget_GameSound = -5,
    FETarget_Engine = -6,
};

enum FEPackageCommandKind : uint32_t {
    FECommand_Pop = 1,
    FECommand_Push = 2,
    FECommand_Replace = 3,
    FECommand_HandBack = 4,
    FECommand_HandForward = 8,
    FECommand_WhileModal = 0x10,
};

struct FEPackageCommand : FENode {
    uint32_t kind = 0;
    uint32_t mask = 0;
    FEPackage* package = nullptr;
};

namespace FEMessages {
inline constexpr uint32_t kEnableInput = 0x59BED120;
inline constexpr uint32_t kDisableInput = 0x5D4CE32D;
inline constexpr uint32_t kFocusLost = 0x55D1E635;
inline constexpr uint32_t kFocusGained = 0xABC08912;
inline constexpr uint32_t kInputHanded = 0x334C5493;
inline constexpr uint32_t kMouseEnter = 0x13F4BD45;
inline constexpr uint32_t kMouseOver = 0xB30D0683;
inline constexpr uint32_t kMouseExit = 0xB30793C1;
inline constexpr uint32_t kMouseLeftPressed = 0xF459B307;
inline constexpr uint32_t kMouseLeftHeld = 0x1E646B2E;
inline constexpr uint32_t kMouseLeftReleased = 0x7EABCA56;
inline constexpr uint32_t kMouseRightPressed = 0xCE59C3DA;
inline constexpr uint32_t kMouseRightHeld = 0x0DA2F4E1;
inline constexpr uint32_t kMouseRightReleased = 0x98ADF589;
inline constexpr uint32_t kMouseWheelUp = 0x1301F220;
inline constexpr uint32_t kMouseWheelDown = 0xDB3DAEF3;
} // namespace FEMessages

// One controller's pad bits with a hold timer (FE ticks) per bit.
struct FEPadRecord {
    uint32_t previous = 0;
    uint32_t current = 0;
    uint32_t holdTime[32] = {};
    void Update(uint32_t bits, uint32_t elapsed);
};

// The mouse as the engine last read it, with a hold timer (FE ticks) for
// each of the left, right and middle buttons.
struct FEMouseState {
    int32_t x = 0, y = 0, wheel = 0;
    uint16_t previousButtons = 0;
    uint16_t buttons = 0;
    uint32_t holdTime[3] = {};
    bool moved = false;
    void Update(const FEMouseSample& sample, uint32_t elapsed);
};

// Bits of a mouse entry's state.
enum FEMouseEntryState : uint32_t {
    FEMouseEntry_Inside = 0x1,
    FEMouseEntry_LeftDown = 0x2,
    FEMouseEntry_RightDown = 0x4,
};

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

    // Messages and responses.
    void QueueMessage(uint32_t message, FEObject* sender, FEPackage* package, intptr_t target, uint32_t mask);
    void QueueMessageToObject(uint32_t message, FEObject* sender, FEPackage* package, FEObject* target,
                              uint32_t mask) {
        QueueMessage(message, sender, package, reinterpret_cast<intptr_t>(target), mask);
    }
    void ProcessMessages();
    // Delivers up to n queued messages in order (all when n <= 0); the
    // number still queued after.
    uint32_t ProcessMessages(int n);
    void DeliverToObject(FEObject* object, FEPackage* package, uint32_t message, uint32_t mask);
    void DeliverToPackage(FEPackage* package, uint32_t message, uint32_t mask);
    void ExecuteResponse(const FEMessageResponse* response, FEObject* object, FEPackage* package,
                         uint32_t mask);
    void SetFocus(FEPackage* package, FEObject* object, bool notify, bool gainedMessage);
    bool IsLoaded(const FEPackage* package) const;
    uint32_t GetQueuedMessageCount() const { return mMessages.GetCount(); }

    // The package stack.
    void QueuePackageCommandByName(const char* name, uint32_t kind, uint32_t mask);
    void QueuePackageCommand(FEPackage* package, uint32_t kind, uint32_t mask);
    void QueuePushPackage(const char* name, uint32_t mask) {
        QueuePackageCommandByName(name, FECommand_Push, mask);
    }
    void QueuePopPackage() { QueuePackageCommandByName(nullptr, FECommand_Pop, 0); }
    FEPackage* PushModalPackage(const char* name, uint32_t mask);
    void PopModalPackage();
    void ProcessPackageCommands();
    int CountPackagesBelow(uint32_t priority) const;
    const FEMinList& GetPackageCommands() const { return mCommands; }
    int GetModalCount() const { return mModalCount; }
    bool IsModal() const { return mModal; }
    // The top-most loaded package with a controller mask, or null.
    FEPackage* TopInputPackage() const;

    // Focus memory and the name stack.
    static constexpr int kFocusMemory = 32;
    static constexpr int kNameStackDepth = 16;
    static constexpr int kNameLength = 256;
    void RememberFocus(FEPackage* package);
    uint32_t RecallFocus(const FEPackage* package) const;
    int GetNameStackCount() const { return mNameCount; }

    // The frame: pads, input per package, objects, messages, commands.
    void Update(uint32_t elapsed);
    void SetPadCount(uint32_t count);
    void SetEnabled(bool flag);
    void Reset();
    void ProcessPackageInput(FEPackage* package);
    void ProcessPackageMouse(FEPackage* package);
    void ProcessMouseEntry(FEPackage* package, FEMouseEntry* entry);
    const FEMouseState& GetMouse() const { return mMouse; }
    const FEPadRecord& GetPad(uint32_t k) const { return mPads[k]; }

    // The render pass: each loaded package (lowest priority first) walked,
    // its visible objects sorted by depth and handed to the game.
    void Render();
    // The walk's two steps: a group's transform (render context numbered
    // from the counter) and a drawable object's entry.
    void TransformGroup(FEGroup* group, const FEMatrix4& parent, const FEMatrix4& view, uint16_t context);
    void AddToRenderList(FEObject* object, const FEMatrix4& matrix, uint16_t context);
    struct RenderEntry {
        FEObject* object;
        float depth;
    };
    static constexpr uint32_t kRenderListSize = 1024;
    uint32_t GetRenderCount() const { return mRenderCount; }
    const RenderEntry* GetRenderList() const { return mRenderList; }

    static constexpr uint32_t kPadBits = 19;
    static constexpr uint32_t kRepeatFirst = 320;
    static constexpr uint32_t kRepeatNext = 120;
    uint32_t navigationWrap = 0;
    bool logging = false;
    // Set when the engine drew since its last update: marks are cleared
    // only then, so that every change is drawn at least once.
    bool drawnSinceUpdate = true;

    const FEMinList& GetPackages() const { return mPackages; }
    const FEList& GetLibraries() const { return mLibraries; }
    FEList& GetCache() { return mCache; }
    const FETypeTable& GetTypeTable() const { return mTypes; }

    bool keepObjectNames = true;
    bool keepScriptNames = true;
    bool enabled = true;
    // Off until the game switches the mouse on.
    bool mouseOn = false;

private:
    friend class FEPackageLoader;
    // Loads a library by name for a package being loaded at the given depth.
    FEPackage* LoadLibrary(const char* name, int depth);
    FEPackage* LoadPackageAt(const unsigned char* image, uint32_t size, bool library, int depth);

    // Queues the message to the target and to the game's sound hook.
    void QueueWithGame(uint32_t message, FEObject* sender, FEPackage* package, intptr_t target,
                       uint32_t mask) {
        QueueMessage(message, sender, package, target, mask);
        QueueMessage(message, sender, package, FETarget_GameSound, mask);
    }
    void Deliver(FEMessageNode* node);
    void DeliverToTargets(FEPackage* package, uint32_t message, uint32_t mask);
    void ReplacePrevious(FEPackage* from, FEPackage* to);
    void HandInput(FEPackage* from, FEPackage* to, uint32_t mask);

    bool TakesInput(const FEPackage* package) const { return !mModal || package->runsWhileModal != 0; }
    void ProcessButtons(FEPackage* package, uint32_t mask);
    void ProcessDirections(FEPackage* package, uint32_t mask);
    void Navigate(FEPackage* package, int direction, uint32_t mask);
    // The elapsed time for the objects: the movie's frames while the
    // front-end movie plays, else the given time.
    uint32_t MovieClock(uint32_t elapsed);

    FEGameInterface* mGame;
    FEPadRecord* mPads = nullptr;
    uint32_t mPadCount = 0;
    FEMouseState mMouse;
    // The front-end movie's frame at the previous update, 0 while none plays.
    int32_t mMovieFrame = 0;
    uint32_t mRepeatingPrevious = 0;
    uint32_t mRepeating = 0;
    uint32_t mHoldResetMask = 0;
    uint32_t mHoldReset[kPadBits] = {};
    FEObject* mPressedOn[kPadBits] = {};
    FEMinList mMessages;
    FEMinList mCommands;
    struct FocusEntry {
        uint32_t packageHash;
        uint32_t guid;
    } mFocus[kFocusMemory] = {};
    int mFocusIndex = 0;
    char mNames[kNameStackDepth][kNameLength] = {};
    int mNameCount = 0;
    int mModalCount = 0;
    bool mModal = false;
    // Sorts the render list by depth (stable).
    void SortRenderList();
    RenderEntry mRenderList[kRenderListSize];
    RenderEntry mRenderScratch[kRenderListSize];
    uint32_t mRenderCount = 0;
    uint16_t mRenderContext = 0;
    FETypeTable mTypes;
    FEList mPackages;
    FEList mLibraries;
    FEList mCache;
    // Hashes of the libraries being loaded, outermost first: a library that
    // names one of them again is a cycle.
    static constexpr int kMaxLibraryDepth = 8;
    uint32_t mLoading[kMaxLibraryDepth] = {};
};
