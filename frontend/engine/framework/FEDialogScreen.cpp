/*
 * Shows one shared dialog, built from a single pending config. ShowDialog fills a config and hands
 * it over through SetPending; OpenDialog then sets up the live screen again or pushes the package,
 * whose new screen runs SetupDialog from its constructor. SetupDialog reads the config and frees
 * it as its last step, so each config serves one set-up. After that, NotificationMessage drives
 * the dialog: it places the first focus and picks sounds by comparing the remembered focus hash
 * with the package's current one.
 */
#include "frontend/engine/framework/FEDialogScreen.h"

#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"

#include "core/Hash.h"
#include "render/device/RenderServices.h"

#include <cstdio>

namespace {

// Owned here: SetPending deletes the config it replaces, so a pointer from Pending() is good only
// until the next SetPending.
FEDialogConfig* gPendingConfig = nullptr;
// Not owned. The constructor registers the screen and the destructor takes it out again.
FEDialogScreen* gDialogScreen = nullptr;

void PlayEvent(int type) {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->PlayEventSound(type);
}

// A String takes the text; a group passes it to every String inside.
void SetText(FEObject* object, const uint16_t* text) {
    if (object == nullptr) return;
    if (object->type == FEObjType_String) {
        FEngSetString(object, text);
    } else if (object->type == FEObjType_Group) {
        FEngSetGroupString visitor(text);
        static_cast<FEGroup*>(object)->VisitChildren(&visitor);
    }
}

// A non-null font also proves that the object is a String, which the casts to FEString in
// SetupDialog rely on.
const FEFont* FontOf(const FEObject* object) {
    return object != nullptr && object->type == FEObjType_String ? FindFont(object->handle) : nullptr;
}

} // namespace

FEDialogConfig* FEDialogConfig::Pending() {
    return gPendingConfig;
}

void FEDialogConfig::SetPending(FEDialogConfig* config) {
    // Passing the config that is already pending must not free it, since the pointer is stored
    // again right after.
    if (gPendingConfig != config) delete gPendingConfig;
    gPendingConfig = config;
}

std::vector<uint16_t> CopyWideText(const uint16_t* text) {
    std::vector<uint16_t> copy;
    // Null text skips the loop and still gets the terminator below, so data() of the result can
    // always be read as an empty text.
    for (; text != nullptr && *text != 0; ++text)
        copy.push_back(*text);
    copy.push_back(0);
    return copy;
}

FEDialogScreen* FEDialogScreen::Get() {
    return gDialogScreen;
}

FEDialogScreen::FEDialogScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    render::SoundPausesService::Get().SetPauseReason(true, FEDialogObjects::kPauseReason, "FEDialogScreen");
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->Push(FEDialogObjects::kSoundSet);
    gDialogScreen = this;
    mFirstButton = 0;
    SetupDialog();
}

FEDialogScreen::~FEDialogScreen() {
    render::SoundPausesService::Get().SetPauseReason(false, FEDialogObjects::kPauseReason, "FEDialogScreen");
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->Pop();
    // Another screen may have registered itself since; its pointer must survive this one's
    // destruction.
    if (gDialogScreen == this) gDialogScreen = nullptr;
}

MenuScreen* CreateFEDialogScreen(const ScreenConstructorData& data) {
    return new FEDialogScreen(data);
}

FEObject* FEDialogScreen::Find(uint32_t hash) const {
    return mPackage != nullptr ? mPackage->FindObjectByHash(hash) : nullptr;
}

void FEDialogScreen::PlayScript(uint32_t object, const char* script) const {
    FEngSetScript(Find(object), FEHashUpper(script), true);
}

// Clears both sets, not just the current one, because the previous dialog may have used the other.
// SetupDialog then enables only the buttons it needs.
void FEDialogScreen::ResetDialogButtons() {
    for (const uint32_t* set : {kNormalSet, kWideSet})
        for (int i = 0; i < 3; ++i)
            if (FEObject* button = Find(set[i])) {
                button->flags |= FEObjFlag_Disabled;
                FEngHide(button);
            }
}

void FEDialogScreen::SetupDialog() {
    using namespace FEDialogObjects;
    FEDialogConfig* config = FEDialogConfig::Pending();
    // With nothing pending, the screen keeps the contents and the buttons it has.
    if (config == nullptr) return;
    mFirstButton = 0;
    if (config->textEntry) {
        FEScreenServicesService::Get().OpenKeyboard(config->maxLength, config->entryKind, mPackageName,
                                                    kEntry, kEntryCursor, config->entryText);
        FEngShow(Find(kEntry));
        FEngHide(Find(kBody));
        QueueForPackage(kEntryOpened);
    } else {
        FEObject* body = Find(kBody);
        FEngShow(body);
        SetText(body, config->body.data());
        FEngHide(Find(kEntry));
        // The dialog's layout follows the number of body lines.
        if (const FEFont* font = FontOf(body); font != nullptr && font->lineHeight != 0) {
            const auto* string = static_cast<const FEString*>(body);
            const int32_t height = TextHeight(font, config->body.data(), string->leading,
                                              string->justification, string->maxWidth, true);
            // The height is divided down to whole lines: with a line height of 20 and a leading of
            // 2, three lines are 20 + 22 + 22 = 64 high, and 64 / 20 gives "SET_3".
            QueueForPackage(
                FEHashFormat("SET_%d", static_cast<int>(height / static_cast<int32_t>(font->lineHeight))));
        }
        PlayScript(kButtonGroup, config->buttonCount > 0 ? "BUTTONS" : "NO_BUTTONS");
    }
    QueueForPackage(kDialogShown);
    QueueForPackage(config->closesWithHide ? kClosesWithHide : kClosesStatic);
    PlayScript(kCloser, config->closesWithHide ? "HIDE" : "EXIT_STATIC");

    mButtonSet = kNormalSet;
    FEngShow(Find(kNormalButtons));
    FEngHide(Find(kWideButtons));
    const FEObject* measure = Find(kButtonMeasure);
    if (const FEFont* font = FontOf(measure)) {
        // Ten units are held back from the measuring string's width: a maxWidth of 200 leaves 190,
        // so a label 191 wide no longer fits. One such label moves all the buttons to the wide
        // set.
        const int32_t room = static_cast<const FEString*>(measure)->maxWidth - 10;
        bool wide = false;
        for (int i = 0; i < config->buttonCount && i < 3; ++i)
            wide = wide || TextWidth(font, config->buttons[i].data()) > room;
        if (wide) {
            FEngHide(Find(kNormalButtons));
            FEngShow(Find(kWideButtons));
            PlayScript(kWideButtons, "APPEAR");
            mButtonSet = kWideSet;
        }
    }
    // Has to come after the set is chosen and before the loop below, which shows and enables the
    // first buttons of that set again.
    ResetDialogButtons();
    // Both button sets and the config's text array hold three entries, so a larger count is cut to
    // stay inside them.
    const int count = config->buttonCount < 3 ? config->buttonCount : 3;
    for (int i = 0; i < count; ++i)
        if (FEObject* button = Find(mButtonSet[i])) {
            SetText(button, config->buttons[i].data());
            button->flags &= ~FEObjFlag_Disabled;
            FEngShow(button);
        }
    char layout[16];
    std::snprintf(layout, sizeof layout, "POS%d", count);
    PlayScript(kButtonLayout, layout);
    mButtonCount = count;
    // Deletes the config, so nothing may read it past this point.
    FEDialogConfig::SetPending(nullptr);
}

// An index outside 0-2 gives the id 0. The remembered hash is filled in only while it is still 0;
// later changes are left for FocusMoved to notice.
void FEDialogScreen::FocusButton(int index) {
    FEObject* button = Find(GetButtonId(index));
    cFEng* feng = cFEng::Get();
    if (button == nullptr || feng == nullptr || mPackage == nullptr) return;
    feng->GetEngine()->SetFocus(mPackage, button, true, true);
    if (mFocused == 0) mFocused = button->nameHash;
}

void FEDialogScreen::FocusFirstButton() {
    // FocusMoved is called for its side effect: it brings the remembered hash in line with the
    // package, so the next direction key is compared with this button and not with one from an
    // earlier dialog.
    FocusButton(mFirstButton);
    FocusMoved();
}

// Asking also updates the remembered hash, so a second call for the same move returns false. Call
// it once per message.
bool FEDialogScreen::FocusMoved() {
    const FEObject* focus = mPackage != nullptr ? mPackage->focusedButton : nullptr;
    const uint32_t hash = focus != nullptr ? focus->nameHash : 0;
    if (hash == mFocused) return false;
    mFocused = hash;
    return true;
}

void FEDialogScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                         FEPackage* package) {
    using namespace FEStateMessages;
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    switch (message) {
    case kButtonSelected:
        if (mButtonCount > 0) PlayEvent(1);
        break;
    case kForwardTransition:
    case kBackTransition:
        PlayEvent(4);
        break;
    // The constructor sets no focus; a newly pushed dialog gets it with this message.
    case kScreenReady:
        FocusFirstButton();
        break;
    case kUp:
    case kDown:
        // With fewer than two buttons there is nowhere to move, so no sound plays. Otherwise kDown
        // plays 5 if the focus changed and 20 if it stayed, as on the last button.
        if (mButtonCount >= 2)
            PlayEvent(FocusMoved() ? (message == kUp ? 6 : 5) : (message == kUp ? 21 : 20));
        break;
    case kLeft:
    case kRight:
        if (mButtonCount >= 2)
            PlayEvent(FocusMoved() ? (message == kLeft ? 7 : 8) : (message == kLeft ? 22 : 23));
        break;
    default:
        break;
    }
}

void ShowDialog(const uint16_t* body, const uint16_t* button1, const uint16_t* button2,
                const uint16_t* button3, bool closesWithHide) {
    auto* config = new FEDialogConfig;
    config->body = CopyWideText(body);
    config->closesWithHide = closesWithHide;
    // Null texts leave no gap: texts A, null, C fill buttons[0] and buttons[1] and give a count of
    // 2.
    for (const uint16_t* text : {button1, button2, button3})
        if (text != nullptr) config->buttons[config->buttonCount++] = CopyWideText(text);
    FEDialogConfig::SetPending(config);
    OpenDialog();
}

void OpenDialog() {
    if (FEDialogScreen* screen = FEDialogScreen::Get()) {
        // A dialog set up again in place gets no ready message: without this
        // the focus stayed where the last one left it, on a button the new
        // one may hide (its Enter then answered nothing).
        screen->SetupDialog();
        screen->FocusFirstButton();
        return;
    }
    // The config is still pending here and is taken by the new screen's constructor. Without a
    // cFEng nothing is pushed, and the config waits until a later dialog uses or replaces it.
    if (cFEng* feng = cFEng::Get()) feng->PushPackage(FEDialogObjects::kPackage, 0);
}
