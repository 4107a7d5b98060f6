#pragma once
// The memory-card flows a front-end screen starts: the top screen, created
// with a mode, starts the one screen that carries the operation out (save,
// load, delete, switch autosave on, create a profile or a career) and hands
// its result back to the flow that created it.
#include "core/Hash.h"
#include "frontend/engine/framework/FERootServices.h"
#include "save/screens/FEMemcardCreate.h"
#include "save/screens/MCStateManager.h"

namespace QZ::Memcard {

class FEMemcardStateManager : public MCStateManager, public FEUnplugErrorAllowable {
public:
    FEMemcardStateManager(FEStateManager* parent, int mode);
    ~FEMemcardStateManager() override;
    // The top screen in front, or null.
    static FEMemcardStateManager* GetActive();
    // Whether the unplugged-controller prompt may show: the deepest
    // memory-card screen's own answer.
    bool IsUnplugErrorAllowable() override { return IsUnplugErrorAllowed(); }

    void Start() override;
    void OnSubStateChanged() override;
    void FinishScreen() override;

protected:
    void OwnBootupCheckDone(int32_t w0, int32_t, int32_t, int32_t) override;
    void OwnFailed(int32_t, int32_t) override;
    void OwnSetActiveCardDone(int32_t, int32_t) override;
    void OwnFindEntriesDone(int32_t) override;
    void OnMemcardChildFinished(int result) override;

private:
    void RunMode(int mode);
    // The career being saved is the one the creation just made.
    bool mSavingCreatedCareer = false;
};

class FEMemcardSaveStateManager : public MCStateManager {
public:
    FEMemcardSaveStateManager(FEStateManager* parent, IMemcardFile* file, int entry)
        : MCStateManager(parent, entry), mFile(file) {}
    bool IsStateType(int type) override { return type == kStateTypeMemcardSave; }
    void Start() override;
    void OnSubStateChanged() override;
    void OnBack() override { mWaiting = false; }
    void FinishScreen() override;

protected:
    void OwnSetMonitorDone(int32_t, int32_t) override;
    void OwnSetAutosaveDone(int32_t, int32_t, int32_t) override;
    void OwnSaveDone(const char*) override;
    void OwnFailed(int32_t, int32_t) override;
    void OwnCardRemoved() override { CardGone(); }
    void OwnCardChanged(int32_t, int32_t) override { CardGone(); }
    void OnMemcardChildFinished(int) override;

private:
    void CardGone();
    IMemcardFile* mFile;
    bool mBusy = false;
};

class FEMemcardLoadStateManager : public MCStateManager {
public:
    static constexpr uint32_t kInvalidVersionKey = 0x99C1B48A;
    static constexpr uint32_t kOverwriteProfileKey = 0x2FA2E96C;
    static constexpr uint32_t kOverwriteCareerKey = 0xCDD5243D;
    // Entry 0 an ordinary load, 1 silent without asking, 2 silent without
    // asking and, for a ghost, the header only.
    FEMemcardLoadStateManager(FEStateManager* parent, IMemcardFile* file, int entry)
        : MCStateManager(parent, entry), mFile(file) {}
    bool IsStateType(int type) override { return type == kStateTypeMemcardLoad; }
    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnBack() override;
    void FinishScreen() override;

protected:
    void OwnSetMonitorDone(int32_t, int32_t) override;
    void OwnLoadDone(const char*) override;
    void OwnFailed(int32_t, int32_t code) override;
    void OwnCardRemoved() override { CardGone(); }
    void OwnCardChanged(int32_t, int32_t) override { CardGone(); }
    void OnDialogButton(uint32_t hash) override;
    void OnMemcardChildFinished(int) override;

private:
    void CardGone();
    IMemcardFile* mFile;
    bool mBusy = false;
};

class FEMemcardDeleteStateManager : public MCStateManager {
public:
    FEMemcardDeleteStateManager(FEStateManager* parent, IMemcardFile* file, int entry)
        : MCStateManager(parent, entry), mFile(file) {}
    bool IsStateType(int type) override { return type == kStateTypeMemcardDelete; }
    void Start() override;
    void OnSubStateChanged() override;
    void FinishScreen() override;

protected:
    void OwnDeleteDone(const char*) override { FinishWith(kMemcardDone); }
    void OwnFailed(int32_t, int32_t) override { FinishWith(kMemcardFailed); }
    void OwnCardRemoved() override { CardGone(); }
    void OwnCardChanged(int32_t, int32_t) override { CardGone(); }

private:
    void CardGone();
    bool mBusy = false;
    IMemcardFile* mFile;
};

class FEMemcardEnableAutosaveStateManager : public MCStateManager {
public:
    static constexpr uint32_t kAskKey = 0xB33794E9;
    static constexpr uint32_t kOffKey = 0xB04DA4AD;
    FEMemcardEnableAutosaveStateManager(FEStateManager* parent, IMemcardFile* file, int entry)
        : MCStateManager(parent, entry), mFile(file) {}
    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnBack() override;

protected:
    void OwnSetAutosaveDone(int32_t, int32_t, int32_t state) override;
    void OwnFailed(int32_t, int32_t) override { ShowSubState(2); }
    void OnDialogButton(uint32_t hash) override;

private:
    IMemcardFile* mFile;
};

// Saves the profile or the career without asking while autosave is on
// (entry 0: the profile, then the career; other entries the given file).
class FEMemcardAutoSaveStateManager : public MCStateManager {
public:
    static constexpr uint32_t kOffKey = 0xB04DA4AD;
    static constexpr uint32_t kEnableKey = 0xEC56D63E;
    FEMemcardAutoSaveStateManager(FEStateManager* parent, IMemcardFile* file, int entry)
        : MCStateManager(parent, entry), mFile(file) {}
    bool IsStateType(int type) override { return type == kStateTypeMemcardSave; }
    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnBack() override;
    void FinishScreen() override;

    bool IsPauseTaken() const { return mPauseTaken; }

protected:
    void OwnFailed(int32_t, int32_t) override;
    void OwnFindEntriesDone(int32_t) override;
    void OwnRetry(int32_t) override { ServiceLibrary(); }
    void OwnSaveDone(const char*) override;
    void OnDialogButton(uint32_t hash) override;
    void OnMemcardChildFinished(int result) override;
    // In a race with no pause request active, a question or a library
    // message pauses the game (once per screen, released when it leaves).
    bool ShouldPauseForMessage() override;
    void PauseForMessage() override;

private:
    void AutosaveStep(int flag);
    IMemcardFile* mFile;
    int mStep = 1;
    bool mEnableAsked = false;
    bool mPauseTaken = false;
    bool mPauseReleased = false;
};

// Finds and loads the profile, then the career, at start-up (entry 1); a
// kind without a saved file is created. Of several profiles the first is
// loaded after a notice; several careers open the file list, from which the
// player picks the one to load.
class FEMemcardAutoLoadStateManager : public MCStateManager {
public:
    static constexpr uint32_t kSeveralProfilesKey = 0x30076B00;
    FEMemcardAutoLoadStateManager(FEStateManager* parent, IMemcardFile* file, int entry)
        : MCStateManager(parent, entry), mFile(file) {}
    bool IsStateType(int type) override { return mSubState != 2 && type == kStateTypeMemcardLoad; }
    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnBack() override;
    void FinishScreen() override;
    // Opens the file list a sub-state asked for.
    void Update() override;

protected:
    void OwnFindEntriesDone(int32_t) override;
    void OwnFailed(int32_t, int32_t) override { FinishWith(kMemcardFailed); }
    void OnDialogButton(uint32_t) override {
        if (mSubState == 1) OnBack();
    }
    void OnMemcardChildFinished(int result) override;

private:
    void LoadEntry(const char* name);
    IMemcardFile* mFile;
    bool mListRequest = false;
};

// Loads (entry 1), saves (entry 2) or deletes (entry 3) the ghost of the
// current race, named after the race's event id.
class FEMemcardShadowStateManager : public MCStateManager {
public:
    static constexpr uint32_t kNoGhostKey = 0x8EF2E430;
    static constexpr uint32_t kNothingToSaveKey = 0x288CEC79;
    static constexpr uint32_t kTitleKey = 0xD139CADE;
    static constexpr const char* kDialogPackage = "FeSaveShadowDialog.fng";
    static constexpr uint32_t kSaveButton = FEHashUpper("BUTTON_1");
    FEMemcardShadowStateManager(FEStateManager* parent, int entry);
    bool IsStateType(int type) override {
        return type == (mEntryValue == 3   ? kStateTypeMemcardDelete
                        : mEntryValue == 1 ? kStateTypeMemcardLoad
                                           : kStateTypeMemcardSave);
    }
    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnScreenReady() override {
        if (mSubState == 1) mDialogReady = true;
    }
    void OnBack() override;
    void OnExit() override;
    void OnActivate() override;
    bool IsCompared() const { return mCompare; }
    // The ghost dialog's texts: the slot's title, the old score and name
    // (when the saved ghost was read for the comparison), the new score and
    // car (when a ghost can be recorded).
    struct DialogTexts {
        std::string slot, oldScore, oldName, newScore, carName;
    };
    DialogTexts GetDialogTexts() const;

protected:
    void OwnFindEntriesDone(int32_t) override;
    void OwnFailed(int32_t, int32_t) override;
    bool OwnUnplugErrorAllowed() override { return mDialogReady; }
    void OnDialogButton(uint32_t hash) override;
    void OnMemcardChildFinished(int result) override;

private:
    // The ghost dialog's texts written into it.
    void RefreshDialog();
    IMemcardFile* mFile;
    bool mDialogReady = false;
    bool mCompare = false;
    uint32_t mRaceKey = 0;
};

// The top screen for a parent and a mode; null when it cannot be had.
FEStateManager* CreateFEMemcardStateManager(FEStateManager* parent, int mode);

// Puts "FEMemcardStateManager" into the front end's flow table.
void InstallMemcardFlows();

// The option that switches autosave on (5047).
bool IsAutosaveOptionOn();
void SetAutosaveOption(bool on);

} // namespace QZ::Memcard
