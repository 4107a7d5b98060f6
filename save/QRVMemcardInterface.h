#pragma once
// The game's side of the memory-card system: owns the three file objects and
// the three whole-block records, answers the manager's questions about the
// game, turns every library callback into a memory-card task and records or
// replays the callbacks on the recorder's memory-card channel.
#include "save/MemcardTasks.h"
#include "save/device/Ostrel.h"

#include <cstdint>
#include <memory>

namespace QZ::Memcard {

class IMemcardFile;
class IMemcardSavable;

// Type numbers of the callbacks on the recorder's memory-card channel.
enum MemcardRecordType : uint8_t {
    kRecEndOfFrame = 0,
    kRecShowMessage = 1,
    kRecClearMessage = 2,
    kRecBootupCheckDone = 3,
    kRecSaveCheckDone = 4,
    kRecSaveDone = 5,
    kRecLoadReady = 6,
    kRecCheckLoadedData = 7,
    kRecLoadDone = 8,
    kRecDeleteDone = 9,
    kRecClearEntries = 10,
    kRecEntryFound = 11,
    kRecFindDone = 12,
    kRecRetry = 13,
    kRecFailed = 14,
    kRecCardChanged = 15,
    kRecCardChecked = 16,
    kRecCardRemoved = 17,
    kRecAutosaveDone = 18,
    kRecActiveCardDone = 19,
    kRecMonitorDone = 20,
};

// What the memory-card system asks of the front end (its texts and screen
// state). The front end installs them; missing ones answer empty or false.
struct MemcardFrontEndHooks {
    const char* (*localizedText)(uint32_t hash) = nullptr; // localised text of a key, or null
    void (*notifyDeepestScreen)() = nullptr;
    bool (*isStateTypeActive)(int type) = nullptr;
    bool (*mayPauseNow)() = nullptr;
    const char* (*profileName)() = nullptr; // the player name of the front-end game data
    const char* (*careerName)() = nullptr;  // the 32-character career name
    // Unpacks a language text into at most `count` 16-bit characters with
    // the language's packed-text table; false when it cannot.
    bool (*packedToWide)(uint16_t* out, uint32_t count, const char* text) = nullptr;
};

class QRVMemcardInterface {
public:
    static constexpr int kNumFileKinds = 3;
    static constexpr int kBootFiles = 2;
    static constexpr int kNameLength = 64;

    // Takes the three file objects (any may be null until their kinds exist)
    // and publishes itself.
    QRVMemcardInterface(std::unique_ptr<IMemcardFile> profile, std::unique_ptr<IMemcardFile> career,
                        std::unique_ptr<IMemcardFile> ghost);
    virtual ~QRVMemcardInterface();
    QRVMemcardInterface(const QRVMemcardInterface&) = delete;
    QRVMemcardInterface& operator=(const QRVMemcardInterface&) = delete;

    static QRVMemcardInterface* Get();
    static void SetHooks(const MemcardFrontEndHooks& hooks);
    static const MemcardFrontEndHooks& Hooks();
    // Whether memory-card support is switched on (the global switch).
    static void SetSupportEnabled(bool enabled);
    static bool IsSupportEnabled();
    // A game version is valid when the data layer says so (only 1 is).
    static bool IsGameVersionValidFor(int32_t version);
    // Tells the memory-card queue that its current task is finished.
    static void FinishTask();

    void NotifyDeepestScreen();
    const char* GetProfileName() const;
    const char* GetCareerName() const;
    const char* GetText5DFD6218() const;
    const char* GetText0B9B97A1() const;
    int GetNameLength() const { return kNameLength; }
    // The game title and save-folder name.
    const char* GetGameTitle() const;
    bool AlwaysTrue() const { return true; }
    bool MayPauseNow() const;
    void Shutdown();

    // Callbacks from the manager. Arguments are recorded while capturing and
    // replaced by the recorded ones while replaying.
    void OnShowMessage(const char16_t* text, int32_t& optionCount, const char16_t* const* options);
    void OnClearMessage();
    void OnBootupCheckDone(int32_t& w0, int32_t w1, int32_t w2, int32_t w3);
    void OnSaveCheckDone(int32_t result, int32_t code);
    void OnSaveDone(char* entryName, size_t capacity);
    void OnLoadReady(char* entryName, size_t capacity, uint32_t& headerLength, uint32_t& dataLength);
    void OnCheckLoadedData();
    void OnLoadDone(char* entryName, size_t capacity);
    void OnDeleteDone(char* entryName, size_t capacity);
    void OnEntryFound(Ostrel::EntryInfo& info);
    void OnFindEntriesDone(int32_t& result);
    void OnClearEntries();
    void OnRetry(int32_t& code);
    void OnFailed(int32_t& result, int32_t& code);
    void OnSetActiveCardDone(int32_t& result, int32_t& code);
    void OnSetAutosaveDone(int32_t& result, int32_t& code, int32_t& state);
    void OnCardRemoved();
    void OnSetMonitorDone(int32_t& result, int32_t& code);
    void OnCardChanged(int32_t& result, int32_t& code);
    void OnCardChecked(Ostrel::CardInfo& info);

    IMemcardScreen* GetRegisteredScreen() const { return mScreen; }
    void RegisterScreen(IMemcardScreen* screen) { mScreen = screen; }
    bool GetOtherFolderFlag() const { return mOtherFolder != 0; }
    void SetOtherFolderFlag(bool set) { mOtherFolder = set ? 1 : 0; }
    const char* GetTextEC56D63E() const;
    const char* GetTextB01BE5DD() const;
    const char* GetTextB380362F() const;
    const char* EmptyText() const { return ""; }
    // 0 profile, 1 career, 2 ghost; null otherwise.
    IMemcardFile* GetFile(int kindIndex) const;
    IMemcardFile* GetProfileFile() const { return mProfile.get(); }
    IMemcardFile* GetCareerFile() const { return mCareer.get(); }
    IMemcardFile* GetGhostFile() const { return mGhost.get(); }
    int GetNumFileKinds() const { return mNumFileKinds; }
    int GetBootFileCount() const { return kBootFiles; }
    // The file kind whose prefix starts the entry name (no regard to case);
    // -2 when none.
    int FindKindOfEntry(const char* entryName) const;
    // 0, 1 or 2 for the first active front-end state type of 24, 25, 26; 3 when none.
    int ActiveMemcardStateType() const;
    void BuildTypeLabels();
    // 2 in the European build regions, 4 elsewhere.
    int RegionValue() const;
    bool IsAutosaveOptionOn() const;
    bool IsMemcardSupported() const { return IsSupportEnabled(); }
    bool LoadAbortPolicy() const { return false; }
    int32_t GetCurrentGameVersion() const;
    bool IsGameVersionValid(int32_t version) const { return IsGameVersionValidFor(version); }
    bool IsReplaying() const;
    bool IsCapturing() const;
    // Replays this frame's recorded callbacks into the manager.
    void ReplayFrame();
    void WriteEndOfFrame();
    void DefaultAll();
    uint8_t GetScreenByte() const { return mScreenByte; }
    // The key of the race whose ghost the ghost screens work on.
    uint32_t GetCurrentRaceKey() const { return mCurrentRaceKey; }
    void SetCurrentRaceKey(uint32_t key) { mCurrentRaceKey = key; }
    void SetScreenByte(uint8_t value) { mScreenByte = value; }

private:
    void Queue(DLCommandObject* task);

    std::unique_ptr<IMemcardFile> mProfile;
    std::unique_ptr<IMemcardFile> mGhost;
    std::unique_ptr<IMemcardFile> mCareer;
    IMemcardScreen* mScreen = nullptr;
    std::unique_ptr<IMemcardSavable> mGameplayRecord;
    std::unique_ptr<IMemcardSavable> mRaceRecord;
    std::unique_ptr<IMemcardSavable> mCarRecord;
    uint32_t mCurrentRaceKey = 0;
    uint8_t mOtherFolder = 0;
    uint8_t mScreenByte = 0;
    int mNumFileKinds = kNumFileKinds;
};

} // namespace QZ::Memcard
