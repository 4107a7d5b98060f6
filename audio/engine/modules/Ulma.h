#pragma once
// The sound-module loader. A module image read from disc holds 32-bit x86
// code and data for this host: classes of interactive sounds whose update
// routines run every 10 ms for each live instance, reading the inputs the
// game pushes through the Vrisk runtime. Loading places the image where the
// caller's placement routine says, links it (host-call and absolute fixups,
// Vrisk imports, executable code pages, class constructors) and starts the
// module updater with the first module. Unloading destroys every instance,
// then is completed by a command on the audio thread's next frame; the owner
// polls UlmaIsModuleUnloaded before it frees the memory.
//
// Everything is checked before anything is written: every fixup, class
// record, code range, instance layout and import lies inside the image.
// Module code itself runs as trusted as the program.
#include "audio/engine/modules/Vrisk.h"
#include "platform/code/CodeExecutor.h"

#include <cstdint>

// Results.
constexpr int32_t kUlmaNotInitialised = -10; // load: the legacy library is not started
constexpr int32_t kUlmaNoBlock = -6;         // load: the placement routine gave nothing
constexpr int32_t kUlmaBadImage = -8;        // load: a table, record or offset outside the image
constexpr int32_t kUlmaNoSuchModule = -10;   // unload: no loaded module has the id
constexpr int32_t kUlmaUnloadNotInitialised = -4;

// Header words the loader reads and writes (byte offsets in the image).
constexpr uint32_t kUlmaHeaderBytes = 88;
constexpr uint32_t kUlmaClassCountOffset = 10; // 16-bit
constexpr uint32_t kUlmaAlignmentOffset = 20;
constexpr uint32_t kUlmaModuleSizeOffset = 24;
constexpr uint32_t kUlmaFirstClassOffset = 28;
constexpr uint32_t kUlmaBankOffsetOffset = 32;
constexpr uint32_t kUlmaBankSizeOffset = 36;
constexpr uint32_t kUlmaHostFixupsOffset = 48;
constexpr uint32_t kUlmaAbsoluteFixupsOffset = 52;
constexpr uint32_t kUlmaImportsOffset = 56;
constexpr uint32_t kUlmaModuleIdOffset = 60;
constexpr uint32_t kUlmaBankAddressOffset = 64;
constexpr uint32_t kUlmaUnloadedOffset = 68;
constexpr uint32_t kUlmaStreamPathOffset = 72;
constexpr uint32_t kUlmaStreamOffsetOffset = 76;
constexpr uint32_t kUlmaListLinkOffset = 80; // {next module, the link that points here}

constexpr uint32_t kUlmaHostFunctionCount = 40;
constexpr uint32_t kUlmaImportRecordBytes = 12;
constexpr uint32_t kUlmaInstanceHeadBytes = 24;
constexpr uint32_t kUlmaSoundControlHeadBytes = 24;
// Words of an instance's input records that host functions read.
constexpr uint32_t kUlmaReleaseFlagOffset = 16;   // release input: released (32-bit)
constexpr uint32_t kUlmaVariableValueOffset = 24; // variable input: value (32-bit)
constexpr uint32_t kUlmaEventFiredOffset = 25;    // event input: fired (byte)

// A class record inside a module (60 bytes, then one 32-bit instance offset
// per sound control and per child slot).
#pragma pack(push, 1)
struct UlmaClassRecord {
    uint32_t reserved;
    VriskHandle classHandle;
    VriskCallbackNode constructor;
    int16_t liveInstances;
    int16_t maxInstances;
    uint16_t variableInputs;
    uint16_t eventInputs;
    uint8_t soundControls;
    uint8_t hasRelease;
    uint8_t hasParameter;
    uint8_t childSlots;
    uint32_t code;  // offset in the image, the address once linked
    uint32_t templ; // offset in the image, the address once linked
    uint32_t instanceSize;
    uint32_t backReferenceOffset;
    uint32_t instances; // head of the live instances (address)
    uint32_t offsets[]; // sound controls, then child slots
};
#pragma pack(pop)
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(UlmaClassRecord) == 60);
#endif

// An instance's back-reference record.
struct UlmaBackReference {
    UlmaClassRecord* classRecord;
    void* instance;
    VriskInstance* vriskInstance;
    uint32_t destroyRequest;
};

// A module voice, owned by a playing sound control; operations in slot order.
class UlmaVoice {
public:
    virtual void Release() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SetParameter(uint32_t type, int32_t value) = 0;
    virtual void SetPanning(int32_t baseAngle, const uint16_t* channelOffsets) = 0;
    virtual void GetStatus(uint32_t count, uint32_t* outputs) = 0;

protected:
    ~UlmaVoice() = default;
};

// The head of a sound control inside an instance.
struct UlmaSoundControlHead {
    void* module;
    void* soundTable;
    UlmaVoice* voice;
};

// What the loader needs of the legacy library that runs it, installed by
// the program (the library sits above the audio engine). Null members: the
// library counts as started while the audio core exists, and the updater is
// run only through UlmaRunModuleUpdater.
struct UlmaLibraryHooks {
    bool (*isStarted)();
    void (*addUpdater)(void (*updater)());    // joins the 100 Hz service list
    void (*removeUpdater)(void (*updater)()); // leaves it
    void (*setFirstShutdownHook)(void (*hook)());
};
void UlmaSetLibraryHooks(const UlmaLibraryHooks& hooks);
// Whether the legacy library counts as started.
bool UlmaLibraryStarted();

// The host function table module CALLs are linked to (40 entries).
void UlmaSetHostFunction(uint32_t index, platform::code::HostFunction function);
platform::code::HostFunction UlmaHostFunction(uint32_t index);
// The routine run for the first of the library's shutdown hooks.
void UlmaSetShutdownReset(void (*reset)());
// Where module code runs (default: this build's executor).
void UlmaSetCodeExecutor(platform::code::ICodeExecutor* executor);

// Where the module goes: (image, bytes, alignment) → block, or null.
using UlmaPlacement = void* (*)(void* image, uint32_t bytes, uint32_t alignment);

// Loads and links the image of imageBytes bytes. Returns the module id (1
// and up), kUlmaNotInitialised, kUlmaNoBlock, or kUlmaBadImage (nothing is
// placed or linked then).
int32_t UlmaLoadModule(void* image, uint32_t imageBytes, const char* streamPath, uint32_t streamOffset,
                       UlmaPlacement placement);
// Removes the module's constructors, destroys its instances, marks it
// unloaded and queues its unlinking. 0, kUlmaNoSuchModule or
// kUlmaUnloadNotInitialised.
int32_t UlmaUnloadModule(int32_t id);
// True when the library is not started or no loaded module has the id.
// Takes a module whose unloading is queued off the list at once, as an
// unload does when its command cannot be queued: its instances are gone, so
// nothing of it runs. For a caller that cannot wait for the audio thread's
// next frame (a frame-locked output moves only with the caller's frames).
void UlmaUnlinkModuleNow(int32_t id);
bool UlmaIsModuleUnloaded(int32_t id);
// The placed module of a loaded id, or null.
void* UlmaFindModule(int32_t id);

// One updater pass: every live instance's update routine, in list order.
void UlmaRunModuleUpdater();
// Destroys an instance whose destroy request is set (by module code through
// the host table, and by unloading).
void UlmaDestroyInstance(UlmaBackReference* reference);
// Live instances in the update list.
int UlmaLiveInstanceCount();

// The sub-mix the modules' reverb sends feed (a SubMix instance; null: none).
void UlmaSetReverbDestination(void* subMix);
void* UlmaGetReverbDestination();

// Forgets every module, instance and hook and restarts the id counter (tests).
void UlmaResetForTesting();
// Sets the id counter (the next load gets value + 1, wrapping to 1).
void UlmaSetLastIdForTesting(int32_t id);
