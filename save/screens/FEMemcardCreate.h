#pragma once
// Creating a profile or a career when a memory-card flow finds none to load:
// the confirmation, the profile name typed on the on-screen keyboard, the
// driving option, the search for old saves of the two earlier kinds (which
// grants reward markers) and the save of the new file. A career asked for
// without a profile creates the profile first and then starts again for the
// career.
#include "save/screens/MCStateManager.h"

namespace QZ::Memcard {

class FEMemcardCreateStateManager : public MCStateManager {
public:
    static constexpr uint32_t kDefaultProfileNameKey = 0xDE2F0F6F;
    static constexpr uint32_t kKeyboardLabelKey = 0x91681B6C;
    static constexpr uint32_t kDrivingOptionKey = 0x2B01FEEC;
    static constexpr uint32_t kDrivingButtons[3] = {0xD18E484E, 0x8B139859, 0xDD697FF5};
    static constexpr uint32_t kSaveFailedKey = 0xB04DA4AD;
    static constexpr uint32_t kProfileFirstKey = 0x5836B63A;
    static constexpr uint32_t kProfileFirstButtons[2] = {0x1A294DAD, 0x8098A54C};
    static constexpr uint32_t kConfirmKeys[2][2] = {{0x03910E7F, 0x7C90E034}, {0x8B705270, 0x22C42871}};
    static constexpr uint32_t kCancelKeys[2] = {0x2277B4ED, 0x50676163};
    static constexpr uint32_t kEmptyNameKey = 0x9467F974;
    static constexpr uint32_t kNoRoomKeys[2] = {0xAD810259, 0x41F38747};
    static constexpr int kDrivingOptionId = 5042;
    static constexpr int kAutosaveId = 5047;
    static constexpr const char* kKeyboardPackage = "Keyboard.fng";

    // `requested` is the file the parent asked for; entry 1 skips the check
    // of the card (the parent has just searched it).
    FEMemcardCreateStateManager(FEStateManager* parent, IMemcardFile* requested, int entry);

    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnBack() override;
    void OnStart() override;
    void OnScreenReady() override;
    void Update() override;
    int OnFEngMsg(uint32_t message, int sound) override;
    void FinishWith(int result) override;
    void FinishScreen() override;

    IMemcardFile* GetTarget() const { return mTarget; }
    bool IsRestarted() const { return mRestart; }
    const char* GetTypedName() const { return mName; }
    // The player's answer to the flow's own dialog: the button's index (0-2,
    // -1 for back), usable without the dialog package.
    void Answer(int index);
    // The keyboard accepted the text, or was closed.
    void NameAccepted(const char* text);
    void NameCancelled();

    // --- the questions the flow asks of itself
    virtual bool IsManagerIdle();
    virtual bool AsksAutosave() { return true; }
    virtual bool IsProfileAndIdle();
    virtual bool NeedsConfirmation();
    virtual bool IsRequestedNonCareer();
    virtual bool CanSave();
    virtual bool OffersRetry() { return true; }
    virtual void ResetTarget();

protected:
    void OwnFindEntriesDone(int32_t) override;
    void OwnFailed(int32_t, int32_t) override;
    void OnDialogButton(uint32_t hash) override;
    void OnMemcardChildFinished(int result) override;

private:
    bool IsProfile() const;
    bool IsCareer() const;
    int Kind() const;
    void TakeName();
    void PromptBack();

    IMemcardFile* mTarget;
    IMemcardFile* mRequested;
    bool mRestart = false;
    bool mNameDone = false;
    bool mShowDrivingOption = false;
    bool mOpenKeyboard = false;
    char mName[33] = {};
};

// Searches the save folder's neighbours for old saves of the two earlier
// kinds and grants reward markers for what it found.
class FEMemcardFindOldEntriesStateManager : public MCStateManager {
public:
    static constexpr uint32_t kRewardKey = 0x84B62CBF;
    static constexpr int kMarkerTypeA = 15, kMarkerTypeB = 16;
    FEMemcardFindOldEntriesStateManager(FEStateManager* parent, int entry) : MCStateManager(parent, entry) {}
    ~FEMemcardFindOldEntriesStateManager() override;

    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnBack() override;
    void OnExit() override;
    void FinishScreen() override;
    bool FoundA() const { return mFoundA; }
    bool FoundB() const { return mFoundB; }
    // The markers of each type the finds grant.
    static int MarkersA(bool foundA, bool foundB);
    static int MarkersB(bool foundA, bool foundB);

protected:
    void OwnFindEntriesDone(int32_t result) override;
    void OwnFailed(int32_t, int32_t) override;
    void OwnShowMessage(const MemcardMessage& message) override {
        mLibraryDialog = true;
        MCStateManager::OwnShowMessage(message);
    }
    void OnDialogButton(uint32_t) override { FinishWith(kMemcardDone); }

private:
    void SearchDone(int found);
    void EndSearch();
    bool mFoundA = false;
    bool mFoundB = false;
    bool mLibraryDialog = false;
    bool mSearching = false;
};

} // namespace QZ::Memcard
