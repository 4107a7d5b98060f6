#pragma once
// The save-device library: every disk operation on saved games. The game
// talks to the one process-wide instance through a few requests and hears
// back through the callbacks of OstrelIface::IGameInterface. Requests queue
// as steps; Update runs one step per call on the game thread, so no thread
// is started and no lock is taken.
#include "save/SaveFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class bMemoryAllocator;

namespace platform::fs {
class Root;
struct Status;
} // namespace platform::fs

namespace Ostrel {

// Result and error codes of a finished request.
enum Result : int32_t { kResultSuccess = 0, kResultFailure = 1, kResultCancelled = 2, kResultPending = 4 };
enum Code : int32_t {
    kCodeNone = 0,
    kCodeDeviceError = 7,
    kCodeCorrupt = 8,
    kCodeNotFound = 9,
    kCodePending = -1
};

// Operation kinds of the engine and the queue.
enum OpKind : int32_t {
    kOpIdle = 0,
    kOpCardCheck = 1,
    kOpBootCheck = 2,
    kOpReserved4 = 4,
    kOpSave = 8,
    kOpLoad = 16,
    kOpDelete = 32,
    kOpFind = 64,
    kOpAutosave = 128,
};

// Auto-answer bits of the confirmation and result messages.
constexpr uint32_t kAutoOverwrite = 0x100;
constexpr uint32_t kAutoSaveDone = 0x400;
constexpr uint32_t kAutoSaveFailed = 0x800;
constexpr uint32_t kAutoLoadDone = 0x4000;
constexpr uint32_t kAutoLoadFailed = 0x8000;
constexpr uint32_t kAutoDeleteConfirm = 0x10000;
constexpr uint32_t kAutoDeleteDone = 0x40000;
constexpr uint32_t kAutoDeleteFailed = 0x80000;
// Added to the auto-answer bits while autosave is on.
constexpr uint32_t kAutosaveBits = 0x500;

// Threads and mutexes the game hands over. The library only keeps references.
class IThread {
public:
    virtual IThread* Create() = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual void SetName(const char* name) = 0;
    virtual bool Start(void (*function)(void*), void* argument) = 0;
    virtual void Join() = 0;
    virtual void Sleep(uint32_t milliseconds, bool alertable) = 0;
    virtual void SetPriority(int priority) = 0;

protected:
    virtual ~IThread() = default;
};

class IMutex {
public:
    virtual IMutex* Create() = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    virtual ~IMutex() = default;
};

// The text of a locale message number (8-bit), or null.
using TextCallback = const char* (*)(void* context, int number);

struct SetupRecord {
    bMemoryAllocator* allocator = nullptr;
    IThread* thread = nullptr;
    IMutex* mutex = nullptr;
    TextCallback text = nullptr;
    void* textContext = nullptr;
};

struct GameInfo {
    char16_t name[33] = {}; // at most 32 characters
    int32_t a = 0;
    int32_t b = 1;
    int32_t c = 0;
};

// What the game tells the library about a file it saves or loads.
struct SaveInfo {
    uint32_t headerLength = 0;
    uint32_t dataLength = 0;
    char16_t typeLabel[16] = {};
    char16_t displayName[32] = {};
};

// The options of a request; the game passes none.
struct Options {
    int32_t a = 0;
    int32_t b = 0;
    bool split = false;
    bool raw = false; // the game's check slot decides whether a loaded block is sound
};

// One folder found by a search.
struct EntryInfo {
    char name[32] = {};  // the folder (entry) name
    uint16_t status = 0; // 0, or 8 when the file is shorter than an envelope
    uint32_t fileLength = 0;
    uint32_t dataLength = 0; // file length - 28 (0 when shorter)
    int32_t creation = 0;    // seconds since 1 January 2000 00:00 local time
    int32_t modification = 0;
    int32_t access = 0;
    char folder[32] = {};   // the search pattern's folder part ("" for the root)
    char fileName[32] = {}; // the entry's own file inside the folder, "" when missing
};

struct CardInfo {
    uint32_t freeClusters = 0;
    int32_t code = 0; // 0, or 7 when the free-space query failed
    uint32_t totalClusters = 0;
    uint8_t present = 0;   // the query succeeded
    uint8_t formatted = 0; // the volume can take files (same as present here)
};

struct BootRequest {
    char folder[65] = {};
    int32_t kind = 1;
    int32_t fileCount = 2;
    const void* saveRequests = nullptr;
    int32_t flag = 1;
};

// Why the last save could not be written: the folder it failed in and the
// system's answer, sorted into the cases a player can mend.
struct SaveFailure {
    enum Reason {
        kNone,     // the last request was no failed save (or was cancelled)
        kFull,     // the disk holding the folder is full
        kReadOnly, // the folder may not be written
        kMissing,  // the folder (or one above it) is not there
        kBadName,  // the entry name is not one plain folder name
        kOther,    // any other failure; `detail` says what the system said
    };
    Reason reason = kNone;
    std::string folder; // native path
    std::string detail;
};

// One line, without a prefix: "the folder /x/Saves is read-only".
std::string DescribeSaveFailure(const SaveFailure& failure);
// The case of a failed file-system request: the system's error number
// first, then the kind of failure.
SaveFailure::Reason SaveFailureReason(const platform::fs::Status& status);

// A copy left by a save that stopped between writing NAME/NAME.new and
// renaming it over NAME/NAME, and what the start-up check did with it.
struct InterruptedSave {
    enum Outcome {
        kKept,           // whole, and no newer copy: it became the save
        kRemovedDamaged, // cut short or damaged: removed, the old copy (if any) stays
        kRemovedOlder,   // whole, but the saved copy is newer: removed
        kLeft,           // it should have been kept or removed, but the change failed
    };
    std::string entry; // the entry (folder) name
    Outcome outcome = kKept;
    std::string detail; // for kLeft: what the system said
};

// One line, without a prefix: "the interrupted save CAREER_01 was whole and
// is kept".
std::string DescribeInterruptedSave(const InterruptedSave& save);

// A message argument: a number, or a 16-bit text when `text` is set.
struct MessageArg {
    const char16_t* text = nullptr;
    int32_t number = 0;
};

} // namespace Ostrel

namespace OstrelIface {

// The game's side, called by the library (slot order).
class IGameInterface {
public:
    virtual void OnShowMessage(const char16_t* text, int optionCount, const char16_t* const* options) = 0;
    virtual void OnClearMessage() = 0;
    virtual void OnBootupCheckDone(int32_t code, int32_t word1, int32_t word2, int32_t word3) = 0;
    virtual void OnSaveCheckDone(int32_t result, int32_t code) = 0;
    virtual void OnSaveDone(const char* entryName) = 0;
    // 0 accepts and fills the slots with the header and data buffers; 1 refuses.
    virtual int OnLoadReady(const char* entryName, uint32_t headerLength, uint32_t dataLength,
                            uint8_t** headerSlot, uint8_t** dataSlot) = 0;
    // 0 when the block is sound (raw loads only).
    virtual int OnCheckLoadedData(const uint8_t* data) = 0;
    virtual void OnLoadDone(const char* entryName) = 0;
    virtual void OnDeleteDone(const char* entryName) = 0;
    virtual void OnClearEntries() = 0;
    virtual void OnEntryFound(Ostrel::EntryInfo& info) = 0;
    virtual void OnFindEntriesDone(int32_t code) = 0;
    virtual void OnRetry(int32_t code) = 0;
    virtual void OnFailed(int32_t result, int32_t code) = 0;
    virtual void OnCardChecked(Ostrel::CardInfo& info) = 0;
    virtual void OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) = 0;
    virtual void OnCardRemoved() = 0;
    virtual void OnSetMonitorDone(int32_t result, int32_t code) = 0;
    virtual void OnCardChanged(int32_t result, int32_t code) = 0;
    virtual void OnUnused() = 0;

protected:
    virtual ~IGameInterface() = default;
};

} // namespace OstrelIface

namespace Ostrel {

class Engine;

// The process-wide library instance.
class Instance {
public:
    // Creates the instance; a second call returns the existing one.
    static Instance* Create(const SetupRecord& setup, OstrelIface::IGameInterface* game,
                            const GameInfo& info);
    static Instance* Get();
    // Ends the instance (tests and shutdown).
    static void Destroy();

    // The root folder of the saves (at most 260 characters).
    void SetRoot(const std::string& path);
    const std::string& GetRoot() const;
    // The file layer of the root, for headless faults and free-space overrides.
    platform::fs::Root* GetRootFiles();

    bool BootupCheck(const BootRequest& request);
    bool CheckCard(int32_t value);
    bool FindEntries(const char* pattern, const Options* options);
    bool Load(const char* entryName, const char16_t* displayName, const Options* options,
              const char16_t* typeLabel);
    bool Save(const char* entryName, const uint8_t* header, const uint8_t* data, const SaveInfo& info);
    bool Delete(const char* entryName, const char16_t* argument);
    bool SetAutosave(int32_t state);
    void AnswerMessage(int32_t choice);
    void SetMessageBits(int32_t mode, uint32_t bits);
    void SetActiveCard(int32_t value);
    bool IsIdle() const;
    bool IsBusy() const;
    void Update(uint32_t milliseconds);

    // Why the last save failed; kNone once another request starts, after a
    // save that worked and after a cancelled one.
    const SaveFailure& LastSaveFailure() const;

    // Looks in every entry folder of the root for a copy an interrupted save
    // left (NAME/NAME.new beside NAME/NAME): one that is whole (its envelope
    // and checksums hold) takes the entry's place unless the saved copy is
    // newer; any other is removed. Files that do not begin like a save are
    // left alone. Returns what it did, one element per copy found; nothing
    // while a request runs.
    std::vector<InterruptedSave> RecoverInterruptedSaves();

    uint32_t AutoAnswerBits() const;
    uint32_t MaskBits() const;
    bool IsAutosaveOn() const;

    // The text of a message number with its arguments ("%k" replaced, '"'
    // dropped), in one of five rotating buffers.
    const char16_t* GetMessageText(int number, const MessageArg* args, int argCount);

    ~Instance();

private:
    Instance() = default;
    std::unique_ptr<Engine> mEngine;
};

// Checks a loaded envelope against the file length: total, magic and its
// own checksum. False means corrupt data.
bool CheckEnvelope(const SaveFileEnvelope& envelope, uint64_t fileLength);

} // namespace Ostrel
