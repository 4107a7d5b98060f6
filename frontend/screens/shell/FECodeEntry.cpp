/*
 * Runs the code-entry flow and its screen, from opening the keyboard to the dialog that reports
 * the check. The flow owns the sub-states, while the screen holds the typed text and the
 * keyboard-open flag, and the two reach each other through file-level pointers. Accept, START,
 * back and the keyboard's own messages all end in CloseKeyboard, which moves to the result or back
 * to the screen. Entering the result sub-state runs the check. A code that is switched on comes
 * back through the installed hooks to the deepest active flow, which applies its effect.
 */
#include "frontend/screens/shell/FECodeEntry.h"

#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/EasterEggs.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "core/Hash.h"

#include <cstring>

namespace {

// Non-owning pointers to the most recently constructed flow and screen. Each is null when there is
// none, so callers test before use.
FECodeEntryStateManager* gFlow = nullptr;
FeCodeEntryScreen* gScreen = nullptr;

constexpr int kActivationSound = 2;

// The string the keyboard edits on the screen.
uint32_t CodeTextObject() {
    return FEHashUpper("CODE_TEXT");
}

class FrontEndCodeHooks final : public EasterEggsHooks {
public:
    // Goes to the deepest active flow, so while a child such as the login is on top, the child
    // gets the call instead of the code-entry flow.
    void OnCodeActivated(int id) override {
        if (FEManager* root = FEManager::Get()) root->GetDeepestActive()->OnCodeActivated(id);
    }
    void PlayActivationSound() override { FEUISoundService::Get().PlayUISound(kActivationSound); }
    bool AlternativeControls() override { return FEGameLinkService::Get().AlternativeControls(); }
};

FEStateManager* MakeCodeEntry(const FEFlowRequest& request) {
    return new FECodeEntryStateManager(request.parent);
}

} // namespace

// --- the flow ----------------------------------------------------------------

FECodeEntryStateManager::FECodeEntryStateManager(FEStateManager* parent) : FEStateManager(parent, 0) {
    gFlow = this;
}

FECodeEntryStateManager::~FECodeEntryStateManager() {
    // Clears the pointer only if it is still this flow's, so destroying an older instance does not
    // drop a newer one.
    if (gFlow == this) gFlow = nullptr;
}

FECodeEntryStateManager* FECodeEntryStateManager::Get() {
    return gFlow;
}

void FECodeEntryStateManager::Start() {
    SwitchToPackage(kPackage, kScreen);
}

void FECodeEntryStateManager::Update() {
    // Sequences are polled on each update whatever the sub-state. The watch itself is started and
    // stopped by the screen's lifetime.
    EasterEggs::Get().PollSequences();
}

void FECodeEntryStateManager::OpenKeyboard() {
    ShowKeyboard(CodeTextObject(), 0, "", nullptr, EasterEggs::kMaxTypedLength, true, 0);
    // The screen ignores keyboard messages until this flag is set.
    if (FeCodeEntryScreen* screen = FeCodeEntryScreen::Get()) screen->SetKeyboardOpen(true);
    SetSubState(kKeyboard);
}

void FECodeEntryStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState == kScreen && button == FEHashUpper("BUTTON_1_SMALL")) {
        FEPlayEventSound(1);
        OpenKeyboard();
    } else if (mSubState == kResult) {
        // In the result sub-state any button returns to the screen, without checking which one it
        // was.
        GoBackToState(kScreen);
    }
}

void FECodeEntryStateManager::OnAccept() {
    if (mSubState == kScreen)
        OpenKeyboard();
    else if (mSubState == kResult)
        SetSubState(kScreen);
}

// The keyboard is drawn in the code-entry screen's own package, so leaving
// it is a plain change of sub-state: a transition would go to that package
// and close the screen under the check. The keyboard's accept runs before
// its accepted message reaches the screen, so the typed text is taken from
// the keyboard here.
void FECodeEntryStateManager::CloseKeyboard(bool accepted) {
    // One close can arrive twice, from the flow's input handler and from the screen's message. The
    // first call leaves the keyboard sub-state or has a change pending, so the second does
    // nothing. This also makes START harmless outside the keyboard.
    if (mSubState != kKeyboard || IsSubStateChangePending()) return;
    if (FeCodeEntryScreen* screen = FeCodeEntryScreen::Get(); screen != nullptr && screen->IsKeyboardOpen()) {
        if (accepted) {
            screen->SetTypedText(FEKeyboardInput::Get().GetText());
            screen->SetEntered(true);
        }
        // With the flag down, the accepted or cancelled message that follows is ignored by the
        // screen.
        screen->SetKeyboardOpen(false);
    }
    SetSubState(accepted ? kResult : kScreen);
}

void FECodeEntryStateManager::OnStart() {
    CloseKeyboard(true);
}

void FECodeEntryStateManager::OnBack() {
    if (mSubState == kScreen) {
        FEPlayEventSound(2);
        // The result covers the whole run: one activated code makes it 1, even if later entries
        // were unknown.
        ExitWithResult(mCodeActivated ? 1 : 0, true);
    } else {
        CloseKeyboard(false);
    }
}

void FECodeEntryStateManager::OnKeyboardClosed(bool accepted) {
    CloseKeyboard(accepted);
}

void FECodeEntryStateManager::OnScreenReady() {
    if (mSubState != kScreen || FEShellServicesService::Get().IsOnlineLoggedIn()) return;
    // If no login flow can be created, nothing is pushed and the player stays on the code screen.
    if (FEStateManager* login = FEFlows::Create(kLoginFlow, {this, 1})) PushChild(login, kLogin);
}

// The child's result is not looked at, so a login that was cancelled also leads back to the
// screen.
void FECodeEntryStateManager::OnChildFinished(int) {
    if (mSubState == kLogin) SetSubState(kScreen);
}

void FECodeEntryStateManager::OnSubStateChanged() {
    if (mSubState == kResult) CheckTypedCode();
}

void FECodeEntryStateManager::OnCodeActivated(int id) {
    // Set before the test below, so repeating the sequence of a code already on still makes the
    // flow return 1.
    mCodeActivated = true;
    // The table tells the flow before it sets the code on: a code already on
    // (a sequence pressed again) grants nothing more.
    if (!EasterEggs::Get().IsCodeActive(id)) EasterEggs::Get().ApplyEffect(id);
}

void FECodeEntryStateManager::ShowResult(uint32_t text) {
    mLastDialog = text;
    FEShowDialogOK(GetLocalizedString(text));
}

// Runs once the result sub-state is entered, and every path through the tests ends in one dialog.
// The order matters: an active code is reported as such before the garage is asked about.
void FECodeEntryStateManager::CheckTypedCode() {
    FeCodeEntryScreen* screen = FeCodeEntryScreen::Get();
    const char* typed = screen != nullptr ? screen->GetTypedText() : "";
    if (screen != nullptr) screen->SetEntered(false);
    EasterEggs& table = EasterEggs::Get();
    const int code = EasterEggs::MatchTypedCode(typed);
    if (code < 0) {
        ShowResult(kUnknownText);
        return;
    }
    if (table.IsCodeActive(code)) {
        ShowResult(kAlreadyActiveText);
        return;
    }
    // These two codes need a free place in the garage. For example, code 5 with mReached set shows
    // the garage-full dialog and returns before Activate, so the code stays off and can be typed
    // again later.
    if (code == 5 || code == 15) {
        DALVehicleCommands::MaximumPurchasedCarsReached full;
        // The command writes its answer into the object, so mReached is meaningful only after this
        // call.
        ScreenDataAccess().ExecuteCommand(&full);
        if (full.mReached) {
            ShowResult(kGarageFullText);
            return;
        }
    }
    if (!table.IsCodeActive(code)) {
        table.Activate(code);
        ShowResult(kActivatedText);
    }
}

// --- the screen --------------------------------------------------------------

FeCodeEntryScreen::FeCodeEntryScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    gScreen = this;
    SetTypedText(kStartText);
    if (mPackage != nullptr) {
        FEPrintfObject(mPackage->FindObjectByHash(FEHashUpper("MAIN_STRING")), "{0:s}",
                       GetLocalizedString(kTitleText));
        FEPrintfObject(mPackage->FindObjectByHash(FEHashUpper("TEXT_GROUP_1")), "{0:s}",
                       GetLocalizedString(kHelpText));
    }
    // Paired with the stop in the destructor, so sequences are watched only while a screen exists.
    EasterEggs::Get().StartSequenceWatch();
}

FeCodeEntryScreen::~FeCodeEntryScreen() {
    if (gScreen == this) gScreen = nullptr;
    // The action queue of the watch goes with the screen that started it.
    EasterEggs::Get().StopSequenceWatch();
}

FeCodeEntryScreen* FeCodeEntryScreen::Get() {
    return gScreen;
}

void FeCodeEntryScreen::SetTypedText(const char* text) {
    std::strncpy(mTyped, text != nullptr ? text : "", kTextSize - 1);
    // strncpy writes no terminator when the source fills the count. A 70-character text keeps its
    // first 63 characters, and this line ends it at index 63.
    mTyped[kTextSize - 1] = '\0';
}

void FeCodeEntryScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    // Drops messages that come after the flow has already closed the keyboard, so the text is not
    // taken twice.
    if (!mKeyboardOpen) return;
    if (message == FEKeyboardInput::kAccepted) {
        SetTypedText(FEKeyboardInput::Get().GetText());
        mEntered = true;
        // The flag must still be up during this call, because CloseKeyboard copies the text only
        // while the keyboard counts as open. It is cleared afterwards as well, for the case where
        // there is no flow or the flow ignores the close.
        if (FECodeEntryStateManager* flow = FECodeEntryStateManager::Get()) flow->OnKeyboardClosed(true);
        mKeyboardOpen = false;
    } else if (message == FEKeyboardInput::kCancelled) {
        if (FECodeEntryStateManager* flow = FECodeEntryStateManager::Get()) flow->OnKeyboardClosed(false);
        mKeyboardOpen = false;
    }
}

MenuScreen* CreateFeCodeEntryScreen(const ScreenConstructorData& data) {
    return new FeCodeEntryScreen(data);
}

void InstallCodeEntry() {
    // Static because its address is handed to the service and must stay valid after this function
    // returns.
    static FrontEndCodeHooks hooks;
    EasterEggsHooksService::Install(&hooks);
    FEFlows::Register(FECodeEntryStateManager::kFlowName, &MakeCodeEntry);
    RegisterScreenFactory(FECodeEntryStateManager::kPackage, &CreateFeCodeEntryScreen);
}
