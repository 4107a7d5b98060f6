#pragma once
// The one object between the game and the save-device library: prepares the
// file objects, turns requests into library requests, drives the library once
// per frame and forwards each library callback to the front-end memory-card
// interface. While a recording is replayed the recorded callbacks replace the
// library.
#include "platform/sys/Mutex.h"
#include "platform/sys/Thread.h"
#include "save/MemcardFile.h"
#include "save/device/Ostrel.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QZ::Memcard {

class QRVMemcardInterface;

// The thread object handed to the library (never started on this platform).
class MemcardThread : public Ostrel::IThread {
public:
    MemcardThread() = default;
    Ostrel::IThread* Create() override;
    void AddRef() override;
    void Release() override;
    void SetName(const char* name) override;
    bool Start(void (*function)(void*), void* argument) override;
    void Join() override;
    void Sleep(uint32_t milliseconds, bool alertable) override;
    void SetPriority(int priority) override;

private:
    ~MemcardThread() override;
    static uint32_t Run(void* self);

    int32_t mRefs = 1;
    bool mRunning = false;
    uint32_t mStackSize = 4096;
    int mPriority = 0; // unchanged
    platform::sys::Thread* mThread = nullptr;
    void (*mFunction)(void*) = nullptr;
    void* mArgument = nullptr;
    bool mStartResult = false;
};

class MemcardMutex : public Ostrel::IMutex {
public:
    MemcardMutex() = default;
    Ostrel::IMutex* Create() override;
    void AddRef() override;
    void Release() override;
    void Lock() override;
    void Unlock() override;

private:
    ~MemcardMutex() override;
    platform::sys::Mutex mMutex;
    int32_t mRefs = 1;
};

// True for entries of the current file's kind.
class MemcardStringFilter {
public:
    virtual ~MemcardStringFilter() = default;
    virtual bool Accepts(const char* entryName) const;
};

class MemcardManager : public OstrelIface::IGameInterface {
public:
    MemcardManager();
    virtual ~MemcardManager();
    MemcardManager(const MemcardManager&) = delete;
    MemcardManager& operator=(const MemcardManager&) = delete;

    // The process's manager (the last one constructed), or null.
    static MemcardManager* Get();

    // Library callbacks.
    void OnShowMessage(const char16_t* text, int optionCount, const char16_t* const* options) override;
    void OnClearMessage() override;
    void OnBootupCheckDone(int32_t code, int32_t word1, int32_t word2, int32_t word3) override;
    void OnSaveCheckDone(int32_t result, int32_t code) override;
    void OnSaveDone(const char* entryName) override;
    int OnLoadReady(const char* entryName, uint32_t headerLength, uint32_t dataLength, uint8_t** headerSlot,
                    uint8_t** dataSlot) override;
    int OnCheckLoadedData(const uint8_t* data) override;
    void OnLoadDone(const char* entryName) override;
    void OnDeleteDone(const char* entryName) override;
    void OnClearEntries() override;
    void OnEntryFound(Ostrel::EntryInfo& info) override;
    void OnFindEntriesDone(int32_t code) override;
    void OnRetry(int32_t code) override;
    void OnFailed(int32_t result, int32_t code) override;
    void OnCardChecked(Ostrel::CardInfo& info) override;
    void OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) override;
    void OnCardRemoved() override;
    void OnSetMonitorDone(int32_t result, int32_t code) override;
    void OnCardChanged(int32_t result, int32_t code) override;
    void OnUnused() override {}
    // Not a library callback: reached by direct calls only.
    void OnSetActiveCardDone(int32_t result, int32_t code);

    // Game-facing operations.
    int NameLength() const { return 15; }
    void SetLastUsed(int32_t value) { mLastUsed = value; }
    int32_t GetLastUsed() const { return mLastUsed; }
    bool IsAutosaveOn() const;
    virtual void CreateSaveFolder() {}
    void Reset();
    void Update(uint32_t milliseconds);
    // Takes the interface and the locale texts (message number -> text), then
    // Initialise.
    void Init(QRVMemcardInterface* iface, std::map<int, std::string> localeTexts);
    const char* GetLocaleText(int number) const;
    void BootupCheck();
    void CheckCard();
    void Delete(IMemcardFile* file);
    void FindAll(IMemcardFile* file);
    void FindEntries(IMemcardFile* file);
    void Load(IMemcardFile* file, bool silent);
    void AnswerMessage(int32_t choice);
    void Save(IMemcardFile* file, bool silent);
    void SetActiveCard(int32_t value);
    void SetAutosave(int32_t state);
    void SetMessageBits(int32_t mode, uint32_t bits);
    void SetMonitor(int32_t state);
    void SetSilentLoadBits();
    void SetSilentSaveBits();
    // Searches of other folders; the base reports an empty search.
    void OtherFolderSearch1() { OtherFolderSearch2(); }
    virtual void OtherFolderSearch2() { ReportEmptySearch(); }
    void OtherFolderSearch3() { OtherFolderSearch4(); }
    virtual void OtherFolderSearch4() { ReportEmptySearch(); }
    virtual void OtherFolderSearch5() { ReportEmptySearch(); }
    void Initialise();

    // Replays this frame's recorded callbacks.
    void ReplayFrame();

    bool GetDoNotDefault() const { return mDoNotDefault != 0; }
    void SetDoNotDefault(bool set) { mDoNotDefault = set ? 1 : 0; }
    uint8_t GetStatusByte() const { return mStatusByte; }
    int32_t GetLastResult() const { return mLastResult; }
    bool IsAutosaveSuspended() const { return mAutosaveSuspended != 0; }
    IMemcardFile* GetCurrentFile() const { return mCurrentFile; }
    const std::vector<MemcardEntry>& GetEntries() const { return mEntries; }
    int32_t GetEntryCount() const { return mEntryCount; }
    QRVMemcardInterface* GetInterface() const { return mInterface; }
    const char16_t* GetGameName() const { return mGameName; }
    // The library is created and reports itself ready.
    bool IsDeviceReady() const;
    // The car-database checksum kept for the data layer.
    int32_t GetCarDbChecksum() const { return mCarDbChecksum; }
    void SetCarDbChecksum(int32_t value) { mCarDbChecksum = value; }

private:
    bool Replaying() const;

    std::vector<MemcardEntry> mEntries;
    int32_t mEntryCount = 0;
    uint8_t mAutosaveSuspended = 0;
    IMemcardFile* mCurrentFile = nullptr;
    bool mInitialised = false;
    int32_t mLastUsed = 0;
    char16_t mGameName[65] = {};
    MemcardThread* mThread = nullptr;
    MemcardMutex* mMutex = nullptr;
    Ostrel::SetupRecord mSetup;
    bool mHasFindOptions = false;
    Ostrel::GameInfo mGameInfo;
    Ostrel::BootRequest* mBootRequest = nullptr;
    Ostrel::Instance* mLibrary = nullptr;

public:
    Ostrel::Instance* GetLibrary() const { return mLibrary; }

private:
    // OnFindEntriesDone(0), except while replaying (the recording holds it).
    void ReportEmptySearch() {
        if (!Replaying()) OnFindEntriesDone(0);
    }
    std::map<int, std::string> mLocaleTexts;
    QRVMemcardInterface* mInterface = nullptr;
    int32_t mLastResult = 0;
    MemcardStringFilter mFilter;
    uint8_t mDoNotDefault = 0;
    uint8_t mStatusByte = 0;
    int32_t mCarDbChecksum = 0;
};

} // namespace QZ::Memcard
