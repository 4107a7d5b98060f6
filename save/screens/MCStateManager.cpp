/*
 * Carries memory-card events down a chain of screens to the last active child, whose own handler
 * deals with them, and turns the library's messages into dialogs. A button press, or the dialog
 * closing without one, goes back to the manager as the answer. mMessageUp marks a message still
 * owed an answer, and mWaiting holds back a finished screen: FinishWith stores the result, but
 * control returns to the parent only once mWaiting is clear.
 */
#include "save/screens/MCStateManager.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEScreenQueries.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/FEDialogs.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"

namespace QZ::Memcard {
namespace {

constexpr uint32_t kOverlayShowMessage = 0x1B244EC4;
constexpr uint32_t kOverlayHideMessage = 0xBE3E422B;

const uint16_t* Wide(const char16_t* text) {
    return reinterpret_cast<const uint16_t*>(text);
}

} // namespace

MemcardManager* MCStateManager::Manager() {
    return MemcardManager::Get();
}

void MCStateManager::ServiceLibrary() {
    MemcardManager* manager = Manager();
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    // A missing interface does not count as replaying, so the library is still updated then.
    if (!manager || !manager->GetLibrary() || (iface && iface->IsReplaying())) return;
    manager->GetLibrary()->Update(0);
}

bool MCStateManager::DialogExists() {
    // A dialog whose removal is queued has already given up its input: it
    // plays no more transitions, and a transition sent to the front would
    // reach the screen below it instead.
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    const FEPackage* package = dialog ? dialog->GetPackage() : nullptr;
    return dialog && (!package || package->controllerMask != 0);
}

// For ShowTwoButtonDialog the second button, index 1, is Yes, because the No key is passed first.
// With no dialog the result is false.
bool MCStateManager::IsSecondButton(uint32_t hash) {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    return dialog && hash == dialog->GetButtonId(1);
}

void MCStateManager::ShowOneButtonDialog(uint32_t key) {
    mWaiting = true;
    FEShowDialogButtons(key, 1, kDialogOkKey, 0, 0, false);
}

void MCStateManager::ShowTwoButtonDialog(uint32_t key) {
    mWaiting = true;
    FEShowDialogButtons(key, 2, kDialogNoKey, kDialogYesKey, 0, false);
}

void MCStateManager::PopPausePackage() {
    // Only when the pause menu is the package in front.
    cFEng* feng = cFEng::Get();
    if (feng && FEIsTopPackage(kPausePackage)) feng->UnloadPackage(kPausePackage);
}

bool MCStateManager::IsMessageOpen() const {
    return DialogExists() && mMessageUp;
}

// After a button press AnswerOpenMessage has already cleared mAnswerPending, so the manager gets
// no second answer here; otherwise it gets mPendingAnswer. A message that came with no options
// does not set mMessageUp, so it sends nothing.
void MCStateManager::OnPop() {
    if (!mAnswerPending) return;
    mAnswerPending = false;
    if (!mMessageUp) return;
    mMessageUp = false;
    mWaiting = false;
    if (MemcardManager* manager = Manager()) manager->AnswerMessage(mPendingAnswer);
    mPendingAnswer = 0;
    // A finish asked for while the message was up only stored its result; with mWaiting clear,
    // this second call leaves.
    if (mFinished) FinishWith(mResult);
}

void MCStateManager::OnButtonSelected(uint32_t hash) {
    // Cleared before the answer is handled, so that OnDialogButton can finish the screen and leave
    // at once.
    mWaiting = false;
    if (IsMessageOpen()) {
        // The dialog's first, second or third button answers 1, 2 or 3.
        const FEDialogScreen* dialog = FEDialogScreen::Get();
        // Stays 0, no choice, when the hash matches none of the three buttons.
        int32_t answer = 0;
        for (int i = 0; i < 3; ++i)
            if (hash == dialog->GetButtonId(i)) answer = i + 1;
        AnswerOpenMessage(answer);
        return;
    }
    OnDialogButton(hash);
}

void MCStateManager::AnswerOpenMessage(int32_t answer) {
    if (!mMessageUp) return;
    // The flags are cleared before the manager is called, so anything that call sets up again is
    // not wiped afterwards, and a later OnPop finds no answer pending.
    mMessageUp = false;
    mWaiting = false;
    mAnswerPending = false;
    if (MemcardManager* manager = Manager()) manager->AnswerMessage(answer);
    if (mFinished) FinishWith(mResult);
}

bool MCStateManager::IsUnplugErrorAllowed() {
    return mMemcardChild ? mMemcardChild->IsUnplugErrorAllowed() : OwnUnplugErrorAllowed();
}

// --- event entry points

#define MEMCARD_FORWARD(call, own)                                                                           \
    do {                                                                                                     \
        if (mMemcardChild) {                                                                                 \
            mMemcardChild->call;                                                                             \
            return;                                                                                          \
        }                                                                                                    \
        own;                                                                                                 \
        QRVMemcardInterface::FinishTask();                                                                   \
    } while (0)

// The macro returns after forwarding, so FinishTask runs once per event, in the screen at the end
// of the chain and after its own handler. Finishing in the forwarding screen as well would end the
// task twice.
void MCStateManager::OnBootupCheckDone(int32_t w0, int32_t w1, int32_t w2, int32_t w3) {
    MEMCARD_FORWARD(OnBootupCheckDone(w0, w1, w2, w3), OwnBootupCheckDone(w0, w1, w2, w3));
}
void MCStateManager::OnCardChanged(int32_t result, int32_t code) {
    MEMCARD_FORWARD(OnCardChanged(result, code), OwnCardChanged(result, code));
}
void MCStateManager::OnCardChecked(const Ostrel::CardInfo& info) {
    MEMCARD_FORWARD(OnCardChecked(info), OwnCardChecked(info));
}
void MCStateManager::OnCardRemoved() {
    MEMCARD_FORWARD(OnCardRemoved(), OwnCardRemoved());
}
void MCStateManager::OnDeleteDone(const char* name) {
    MEMCARD_FORWARD(OnDeleteDone(name), OwnDeleteDone(name));
}
void MCStateManager::OnFailed(int32_t result, int32_t code) {
    MEMCARD_FORWARD(OnFailed(result, code), OwnFailed(result, code));
}
void MCStateManager::OnFindEntriesDone(int32_t result) {
    MEMCARD_FORWARD(OnFindEntriesDone(result), OwnFindEntriesDone(result));
}
void MCStateManager::OnLoadDone(const char* name) {
    MEMCARD_FORWARD(OnLoadDone(name), OwnLoadDone(name));
}
void MCStateManager::OnRetry(int32_t code) {
    MEMCARD_FORWARD(OnRetry(code), OwnRetry(code));
}
void MCStateManager::OnSaveDone(const char* name) {
    MEMCARD_FORWARD(OnSaveDone(name), OwnSaveDone(name));
}
void MCStateManager::OnSaveCheckDone(int32_t result, int32_t code) {
    MEMCARD_FORWARD(OnSaveCheckDone(result, code), OwnSaveCheckDone(result, code));
}
void MCStateManager::OnSetActiveCardDone(int32_t result, int32_t code) {
    MEMCARD_FORWARD(OnSetActiveCardDone(result, code), OwnSetActiveCardDone(result, code));
}
void MCStateManager::OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) {
    MEMCARD_FORWARD(OnSetAutosaveDone(result, code, state), OwnSetAutosaveDone(result, code, state));
}
void MCStateManager::OnSetMonitorDone(int32_t result, int32_t code) {
    MEMCARD_FORWARD(OnSetMonitorDone(result, code), OwnSetMonitorDone(result, code));
}

#undef MEMCARD_FORWARD

void MCStateManager::OnShowMessage(const MemcardMessage& message) {
    if (mMemcardChild) {
        mMemcardChild->OnShowMessage(message);
        return;
    }
    // No FinishTask here: OwnShowMessage calls it itself, so an override has to do the same.
    OwnShowMessage(message);
}

void MCStateManager::OnClearMessage() {
    if (mMemcardChild) {
        mMemcardChild->OnClearMessage();
        return;
    }
    OwnClearMessage();
}

void MCStateManager::OwnShowMessage(const MemcardMessage& message) {
    PopPausePackage();
    HideAutosaveOverlay();
    // A message without options has nothing to answer, so it does not hold back a finishing
    // screen.
    if (message.count != 0) mWaiting = mMessageUp = true;
    mMessageOptions = message.count;
    mAnswerPending = true;
    const char16_t* options[3] = {};
    // Takes at most three options; with a count of 2, options[2] stays null. mMessageOptions keeps
    // the count as given.
    for (int i = 0; i < 3 && i < message.count && message.buttons; ++i)
        options[i] = message.buttons[i];
    if (ShouldPauseForMessage()) PauseForMessage();
    FEShowDialogWide(Wide(message.title), Wide(options[0]), Wide(options[1]), Wide(options[2]), false);
    // The task ends as soon as the dialog is requested; the player's answer follows later through
    // AnswerMessage.
    QRVMemcardInterface::FinishTask();
}

void MCStateManager::OwnClearMessage() {
    QRVMemcardInterface::FinishTask();
}

// --- children and finishing

void MCStateManager::StartMemcardChild(MCStateManager* screen, int state) {
    // State and child are set before OnSubStateChanged, so an override sees the new ones. With a
    // null screen only the state changes, and events stay with this screen.
    mPreviousSubState = mSubState;
    mSubState = state;
    mMemcardChild = screen;
    OnSubStateChanged();
    SetChild(screen);
    OnChildAttached();
    // Last, so that events raised during Start already find the child attached.
    if (screen) screen->Start();
}

void MCStateManager::OnChildFinished(int result) {
    // Cleared first because OnMemcardChildFinished may start the next child, whose pointer would
    // otherwise be lost.
    mMemcardChild = nullptr;
    OnMemcardChildFinished(result);
}

void MCStateManager::FinishWith(int result) {
    mResult = result;
    FinishScreen();
}

void MCStateManager::FinishScreen() {
    mFinished = true;
    // While mWaiting is set the screen stays; answering a library message calls
    // FinishWith(mResult) again, which comes back here with the flag clear.
    if (!mWaiting) Leave();
}

void MCStateManager::ShowAutosaveOverlay() {
    if (mOverlayShown) return;
    mOverlayShown = true;
    cFEng* feng = cFEng::Get();
    if (!feng || feng->IsPackageLoaded(kAutosaveOverlayPackage)) return;
    feng->QueueMessageDefault(kOverlayShowMessage, nullptr, 0xFFu);
    feng->PushPackage(kAutosaveOverlayPackage, 0);
}

void MCStateManager::HideAutosaveOverlay() {
    // A screen that did not ask for the overlay leaves it alone, so OwnShowMessage can call this
    // for every message.
    if (!mOverlayShown) return;
    mOverlayShown = false;
    cFEng* feng = cFEng::Get();
    if (!feng || !feng->IsPackageLoaded(kAutosaveOverlayPackage)) return;
    // The hide message goes to the first active package.
    if (const FEPackage* top = FEFindTopPackage(); top && top->GetName())
        feng->QueueMessage(kOverlayHideMessage, top->GetName(), reinterpret_cast<FEObject*>(intptr_t(-4)),
                           0xFFu);
    feng->UnloadPackage(kAutosaveOverlayPackage);
}

} // namespace QZ::Memcard
