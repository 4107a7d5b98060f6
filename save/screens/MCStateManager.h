#pragma once
// The base of every memory-card screen: a front-end state manager that takes
// the memory-card events the task queue delivers, hands them to the
// memory-card screen it started (its active memory-card child) or handles
// them itself, shows the library's messages and gives the player's answer
// back, finishes the task that delivered each event, and shows and hides the
// autosave overlay.
#include "frontend/engine/framework/FEStateManager.h"
#include "save/MemcardTasks.h"

#include <cstdint>

namespace QZ::Memcard {

class IMemcardFile;
class MemcardManager;

// Results a memory-card screen hands its parent.
enum MemcardResult : int {
    kMemcardDone = 1,
    kMemcardFailed = 2,
    kMemcardCreated = 3,
    kMemcardCardRemoved = 6,
    kMemcardRefused = 7,
};

// Front-end state types of the memory-card screens.
enum MemcardStateType : int {
    kStateTypeMemcard = 17,
    kStateTypeMemcardDelete = 24,
    kStateTypeMemcardLoad = 25,
    kStateTypeMemcardSave = 26,
};

// Dialog keys and the packages the screens use.
constexpr uint32_t kDialogOkKey = 0x13950307;
constexpr uint32_t kDialogNoKey = 0xCFEF68CA;
constexpr uint32_t kDialogYesKey = 0xD8E7E79E;
constexpr const char* kAutosaveOverlayPackage = "Autosave_Overlay.fng";
constexpr const char* kPausePackage = "X360_Pause.fng";

class MCStateManager : public FEStateManager, public IMemcardScreen {
public:
    MCStateManager(FEStateManager* parent, int entryValue) : FEStateManager(parent, entryValue) {}

    bool IsStateType(int type) override { return type == kStateTypeMemcard; }
    // The message dialog closed: a pending answer goes to the manager.
    void OnPop() override;
    // The player's choice answers an open library message; otherwise the
    // screen's own answer.
    void OnButtonSelected(uint32_t hash) final;

    // --- event entry points: to the active memory-card child when there is
    // one, else the screen's own handler and the task finished.
    void OnBootupCheckDone(int32_t w0, int32_t w1, int32_t w2, int32_t w3) final;
    void OnCardChanged(int32_t result, int32_t code) final;
    void OnCardChecked(const Ostrel::CardInfo& info) final;
    void OnCardRemoved() final;
    void OnDeleteDone(const char* entryName) final;
    void OnFailed(int32_t result, int32_t code) final;
    void OnFindEntriesDone(int32_t result) final;
    void OnLoadDone(const char* entryName) final;
    void OnRetry(int32_t code) final;
    void OnSaveDone(const char* entryName) final;
    void OnSaveCheckDone(int32_t result, int32_t code) final;
    void OnSetActiveCardDone(int32_t result, int32_t code) final;
    void OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) final;
    void OnSetMonitorDone(int32_t result, int32_t code) final;
    void OnShowMessage(const MemcardMessage& message) final;
    void OnClearMessage() final;

    // Answers the library message on screen with option 1-3 (0 for none):
    // what the dialog's buttons do, usable without the dialog package.
    void AnswerOpenMessage(int32_t answer);

    // May a controller-unplugged error be shown now.
    bool IsUnplugErrorAllowed();

    // --- the child chain
    // The previous state kept, the new one set, the screen made the active
    // memory-card child and started.
    void StartMemcardChild(MCStateManager* screen, int state);
    MCStateManager* GetMemcardChild() const { return mMemcardChild; }
    bool IsFinished() const { return mFinished; }
    bool IsWaiting() const { return mWaiting; }
    bool IsMessageUp() const { return mMessageUp; }
    // The number of options of the last library message.
    int MessageOptionCount() const { return mMessageOptions; }

    void ShowAutosaveOverlay();
    void HideAutosaveOverlay();
    bool IsOverlayShown() const { return mOverlayShown; }

    virtual void FinishWith(int result);
    virtual void FinishScreen();

protected:
    // --- own handlers (empty here)
    virtual void OwnBootupCheckDone(int32_t, int32_t, int32_t, int32_t) {}
    virtual void OwnCardChanged(int32_t, int32_t) {}
    virtual void OwnCardChecked(const Ostrel::CardInfo&) {}
    virtual void OwnCardRemoved() {}
    virtual void OwnDeleteDone(const char*) {}
    virtual void OwnFailed(int32_t, int32_t) {}
    virtual void OwnFindEntriesDone(int32_t) {}
    virtual void OwnLoadDone(const char*) {}
    virtual void OwnRetry(int32_t) {}
    virtual void OwnSaveDone(const char*) {}
    virtual void OwnSaveCheckDone(int32_t, int32_t) {}
    virtual void OwnSetActiveCardDone(int32_t, int32_t) {}
    virtual void OwnSetAutosaveDone(int32_t, int32_t, int32_t) {}
    virtual void OwnSetMonitorDone(int32_t, int32_t) {}
    // Puts the message up (and finishes the task).
    virtual void OwnShowMessage(const MemcardMessage& message);
    virtual void OwnClearMessage();
    virtual bool OwnUnplugErrorAllowed() { return false; }
    virtual bool ShouldPauseForMessage() { return false; }
    virtual void PauseForMessage() {}
    // A dialog screen exists and a library message is up.
    bool IsMessageOpen() const;
    // The screen's own answer to a dialog button (the waiting flag is clear).
    virtual void OnDialogButton(uint32_t) {}
    // A memory-card child returned (it is no longer the active child).
    virtual void OnMemcardChildFinished(int) {}

    // Helpers of the derived screens.
    static MemcardManager* Manager();
    static void ServiceLibrary();
    // One-button (OK) or two-button (No, Yes) dialog of a text key; sets the
    // waiting flag.
    void ShowOneButtonDialog(uint32_t key);
    void ShowTwoButtonDialog(uint32_t key);
    // The selection is the dialog's second button.
    static bool IsSecondButton(uint32_t hash);
    static bool DialogExists();
    // Hands control back to the parent.
    void Leave() { ExitWithResult(mResult, false); }
    // Removes the pause package when it is in front.
    static void PopPausePackage();

    void OnChildFinished(int result) final;

    bool mFinished = false;
    bool mWaiting = false;
    bool mAnswerPending = false;
    bool mOverlayShown = false;
    int32_t mPendingAnswer = 0;
    MCStateManager* mMemcardChild = nullptr;
    bool mMessageUp = false;
    int mMessageOptions = 0;
};

} // namespace QZ::Memcard
