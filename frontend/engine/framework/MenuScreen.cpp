/*
 * Turns the messages of a screen's package into calls on the front end's state managers, and
 * prepares the package's images when the screen is built. Messages enter at DeliverNotification,
 * where an active keyboard may consume them, and go on to the virtual NotificationMessage. That
 * sends pad buttons and ticks to the root FEManager and named actions such as accept or back to
 * its deepest active manager. FEngMsgSound is a separate path that only picks and plays a sound.
 * The resume request and the data access override are file-wide, so they are shared by all
 * screens.
 */
#include "frontend/engine/framework/MenuScreen.h"

#include "frontend/engine/framework/FEScreenQueries.h"

#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/LanguageTable.h"
#include "frontend/engine/text/Localizer.h"

#include "core/Hash.h"
#include "core/String.h"
#include "core/Timer.h"
#include "frontend/dal/DALManager.h"
#include "game/main/MainLoop.h"
#include "render/resources/Textures.h"

#include <climits>
#include <cstdio>

namespace {

// One flag for all screens: the next message handled by MenuScreen::NotificationMessage with a
// root manager present takes it, whichever screen that is.
bool gResumeRequested = false;
// Null means DALManager. The object is borrowed, and must outlive the ScopedScreenDataAccess that
// set it.
DALInterface* gScreenDataAccess = nullptr;

constexpr uint32_t kTitleData = FEHashUpper("TITLE_DATA");
constexpr uint32_t kTitleGrower = FEHashUpper("TITLE_GROWER");

// {image name, control icon}.
struct ControlPrompt {
    const char* image;
    const char* icon;
};
constexpr ControlPrompt kControlPrompts[] = {
    {"L1_SCALER", "L2"},
    {"L1_CENTER", "L2"},
    {"LEFT_TOGGLE", "L2"},
    {"R1_SCALER", "R2"},
    {"R1_CENTER", "R2"},
    {"RIGHT_TOGGLE", "R2"},
    {"RIGHT_ANALOG", "RIGHT_ANALOG"},
    {"LEFT_ANALOG", "LEFT_ANALOG"},
    {"RIGHT_ANALOGPRESS", "R3"},
    {"RIGHT_ANALOGPRESS_SCALER", "R3"},
};

bool TextureExists(uint32_t hash) {
    return render::GetTextureInfo(hash, 0) != nullptr;
}

// The name of the current language for texture names (language 10 uses
// the name of language 4).
const char* TextureLanguageName() {
    const int32_t language = GetCurrentLanguage();
    const char* name = GetLanguageName(language == 10 ? 4 : language);
    // A null name would be undefined behaviour in the callers' %s formatting.
    return name != nullptr ? name : "";
}

void SetImageTexture(FEObject* object, uint32_t texture) {
    // An image that already has the texture returns early, so it isn't marked dirty for nothing.
    if (object == nullptr || object->type != FEObjType_Image || object->handle == texture) return;
    object->handle = texture;
    object->flags |= FEObjFlag_Dirty;
}

void LocaliseList(const FEMinList& list, const char* suffix) {
    for (FEMinNode* n = list.GetHead(); n != nullptr; n = n->next) {
        auto* object = static_cast<FEObject*>(n);
        if (object->type == FEObjType_Image) {
            // The suffix is hashed on from the texture hash the image already holds, so the
            // texture's name is not needed. An image without a texture for this language keeps the
            // one it has.
            const uint32_t texture = StringHash33(suffix, object->handle);
            if (texture != object->handle && TextureExists(texture)) SetImageTexture(object, texture);
        } else if (object->type == FEObjType_Group) {
            LocaliseList(static_cast<FEGroup*>(object)->children, suffix);
        }
    }
}

} // namespace

DALInterface& ScreenDataAccess() {
    return gScreenDataAccess != nullptr ? *gScreenDataAccess : DALManager::Get();
}

// Keeps the previous override, so scopes can nest; they must end in reverse order for the right
// one to come back.
ScopedScreenDataAccess::ScopedScreenDataAccess(DALInterface& access) : mPrevious(gScreenDataAccess) {
    gScreenDataAccess = &access;
}

ScopedScreenDataAccess::~ScopedScreenDataAccess() {
    gScreenDataAccess = mPrevious;
}

// Decides whether the root manager hears of the screen's end. A package at priority 99 counts; one
// at 100, one that runs while modal, or null does not.
bool IsScreenPackageCounted(const FEPackage* package) {
    return package != nullptr && package->runsWhileModal == 0 && package->priority < 100;
}

void MenuScreen::RequestResume() {
    gResumeRequested = true;
}

FEStateManager* MenuScreen::Deepest() {
    FEManager* root = FEManager::Get();
    return root != nullptr ? root->GetDeepestActive() : nullptr;
}

MenuScreen::MenuScreen(const ScreenConstructorData& data)
    : mPackageName(data.packageName), mFactoryName(data.packageName), mPackage(data.package),
      mCallerValue(data.callerValue) {
    FEScreenServicesService::Get().NotifyAudioScreenPackage(true, mPackageName);
    // Starts the idle time at the screen's creation rather than at tick 0.
    mLastInputTime = static_cast<int32_t>(RealTimeTicks);
    // The prompts are set first, so the language pass then works on their new textures too.
    // Language 0 uses the package's own images and skips that pass.
    SetControlPrompts();
    if (GetCurrentLanguage() != 0) LocaliseImages();
}

MenuScreen::~MenuScreen() {
    // The package pointer is still read here, so the package must outlive its screen.
    if (IsScreenPackageCounted(mPackage))
        if (FEManager* root = FEManager::Get()) root->OnScreenDestroyed(mPackage);
    FEScreenServicesService::Get().NotifyAudioScreenPackage(false, mPackageName);
}

void MenuScreen::QueueForPackage(uint32_t message) const {
    // The -4 is a marker cast to a pointer, not an object, and must not be dereferenced.
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(message, mPackageName, reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
}

void MenuScreen::SetControlPrompts() {
    if (mPackage == nullptr) return;
    const bool localised = GetCurrentLanguage() != 0;
    for (const ControlPrompt& prompt : kControlPrompts) {
        FEObject* object = mPackage->FindObjectByHash(FEHashUpper(prompt.image));
        if (object == nullptr || object->type != FEObjType_Image) continue;
        // The plain icon is the fallback: L1_SCALER gets L2, or L2 with an underscore and the
        // language's name when that texture exists.
        uint32_t texture = StringHash(prompt.icon);
        if (localised) {
            char name[96];
            std::snprintf(name, sizeof name, "%s_%s", prompt.icon, TextureLanguageName());
            const uint32_t named = StringHash(name);
            if (TextureExists(named)) texture = named;
        }
        SetImageTexture(object, texture);
    }
}

void MenuScreen::LocaliseImages() {
    if (mPackage == nullptr) return;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%s", TextureLanguageName());
    LocaliseList(mPackage->objects, suffix);
}

void MenuScreen::SetMainGroupVisible(bool visible) {
    if (mPackage != nullptr)
        FEngSetVisible(mPackage->FindObjectByHash(FEScreenMessages::kMainGroup), visible);
}

void MenuScreen::Refresh() {
    FitTitle();
    ApplyAspectRatio();
}

void MenuScreen::ApplyAspectRatio() {
    // Stays 0 if the read doesn't fill it in, which selects the standard layout.
    int wide = 0;
    ScreenDataAccess().GetInt(kWidescreenOptionId, &wide, -1, -1, -1);
    QueueForPackage(wide != 0 ? FEScreenMessages::kSetWidescreen : FEScreenMessages::kSetStandard);
}

void MenuScreen::FitTitle() {
    if (mPackage == nullptr) return;
    FEObject* title = mPackage->FindObjectByHash(kTitleData);
    FEObject* grower = mPackage->FindObjectByHash(kTitleGrower);
    // The type is checked for the title alone, since its right edge has to come from a String.
    if (title == nullptr || title->type != FEObjType_String || grower == nullptr) return;
    // Zeroed because the getters leave their outputs alone for a String whose font is not loaded.
    float titleRight = 0, titleBottom = 0, left = 0, top = 0, right = 0, bottom = 0;
    FEngGetBottomRight(title, &titleRight, &titleBottom);
    FEngGetTopLeft(grower, &left, &top);
    FEngGetBottomRight(grower, &right, &bottom);
    // The grower is to end 10 units past the title. With the title's right at 100 and a grower
    // from 20 to 80, the edge is 110 and the width becomes 60 + (100 - 80 + 10) = 90, so it runs
    // from 20 to 110. A grower that starts beyond the edge is hidden, and one that starts exactly
    // on it is left as it is.
    const float edge = titleRight + 10.0f;
    if (left > edge) {
        FEngHide(grower);
    } else if (left < edge) {
        float width = 0, height = 0;
        FEngGetObjectSize(grower, &width, &height);
        FEngSetSize(grower, width + (titleRight - right + 10.0f), height);
        // Puts the corner back to where it was measured, so that the resize moves only the right
        // edge.
        FEngSetTopLeft(grower, left, top);
    }
}

// True means the message is used up and DeliverNotification stops. While the keyboard is active it
// is serviced on every message, but only confirm and back are consumed; the rest, ticks included,
// go on as usual.
bool MenuScreen::HandleKeyboardInput(uint32_t message) {
    FEScreenServices& services = FEScreenServicesService::Get();
    if (!FERootHooksService::Get().KeyboardActive()) return false;
    services.ServiceKeyboard();
    FEStateManager* deepest = Deepest();
    if (message == FEStateMessages::kButtonSelected || message == FEStateMessages::kAccept) {
        services.KeyboardConfirm();
        // Confirming on the keyboard reaches the manager as OnStart, not as OnAccept or
        // OnButtonSelected.
        if (deepest != nullptr) deepest->OnStart();
        return true;
    }
    if (message == FEStateMessages::kBack) {
        services.KeyboardCancel();
        if (deepest != nullptr) deepest->OnBack();
        return true;
    }
    return false;
}

void MenuScreen::DeliverNotification(uint32_t message, FEObject* object, uint32_t controller,
                                     FEPackage* package) {
    if (HandleKeyboardInput(message)) return;
    // Mouse activity counts only for a package that some controller is assigned to.
    if (message == FEStateMessages::kMouseActivity && (package == nullptr || package->controllerMask == 0))
        return;
    // Quit is requested here and the message still goes on to the screen.
    if (message == FEScreenMessages::kQuit) RequestQuit();
    NotificationMessage(message, object, controller, package);
}

// The table's sound is only a proposal: the root manager and then the screen's OnFEngMsgSound may
// each replace it. A final -1 means silence.
int MenuScreen::FEngMsgSound(uint32_t message) {
    int sound = FindFESoundIndex(message);
    if (FEManager* root = FEManager::Get()) sound = root->FEngMsg(message, sound);
    sound = OnFEngMsgSound(message, sound);
    if (sound != -1) FEUISoundService::Get().PlayUISound(sound);
    return sound;
}

void MenuScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                     FEPackage*) {
    using namespace FEStateMessages;
    FEManager* root = FEManager::Get();
    // Masks 0 and 255 leave the active controller alone; 255 is what this code's own queued
    // messages carry, so it doesn't point to one pad.
    if (controllerMask >= 1 && controllerMask <= 254) {
        if (root != nullptr) root->SetActiveController(ControllerIndexFromFlags(controllerMask));
    }
    const int32_t now = static_cast<int32_t>(RealTimeTicks);
    // Ticks arrive without any input, so they must not restart the idle time.
    if (message != kTick) mLastInputTime = now;
    // After 60 seconds (240000 ticks) without another message the stamp becomes INT_MAX. For a
    // non-negative now the difference is then negative, so the test stays false until the next
    // input sets a real time.
    if (static_cast<float>(now - mLastInputTime) * 0.00025f >= 60.0f) mLastInputTime = INT_MAX;
    if (root == nullptr) return;
    FEStateManager* deepest = root->GetDeepestActive();
    // The flag is cleared before the call, so a request made inside OnResume survives for the next
    // message. The message that brought us here is dropped.
    if (gResumeRequested) {
        gResumeRequested = false;
        deepest->OnResume();
        return;
    }
    // The ten pressed messages have consecutive codes, so a range test covers them; the released
    // ones are compared one by one below.
    if (message >= kButtonPressedFirst && message <= kButtonPressedFirst + 9) {
        root->OnPadButtonPressed(PadMessageToButton(message));
        return;
    }
    for (uint32_t released : kButtonReleased)
        if (message == released) {
            root->OnPadButtonReleased(static_cast<uint32_t>(PadMessageToButton(message)));
            return;
        }
    switch (message) {
    case kAccept:
        deepest->OnAccept();
        break;
    case kBack:
        deepest->OnBack();
        break;
    case kStart:
        deepest->OnStart();
        break;
    case kUp:
        deepest->OnUp();
        break;
    case kDown:
        deepest->OnDown();
        break;
    case kLeft:
        // Left and right are passed on even without an object, with hash 0; selection and focus
        // changes below need one and are otherwise ignored.
        deepest->OnLeft(object != nullptr ? object->nameHash : 0);
        break;
    case kRight:
        deepest->OnRight(object != nullptr ? object->nameHash : 0);
        break;
    case kLeftTriggerPressed:
    case kRightTriggerPressed:
        root->OnPadButtonPressed(PadMessageToButton(message));
        break;
    case kLeftTriggerReleased:
    case kRightTriggerReleased:
        root->OnPadButtonReleased(static_cast<uint32_t>(PadMessageToButton(message)));
        break;
    case kButtonSelected:
        if (object != nullptr) deepest->OnButtonSelected(object->nameHash);
        break;
    case kButtonReleasedOn:
        // Here the root gets the object's name hash, where the other release cases pass a button
        // number.
        if (object != nullptr) root->OnPadButtonReleased(object->nameHash);
        break;
    case kFocusChanged:
        if (object != nullptr) deepest->OnFocusChanged(object->nameHash);
        break;
    case kScreenReady:
        deepest->OnScreenReady();
        break;
    case kPackageSignalA:
        deepest->OnPackageSignalA();
        break;
    case kPackageSignalB:
        deepest->OnPackageSignalB();
        break;
    case kPackageSignalC:
        deepest->OnPackageSignalC();
        break;
    case kMouseActivity:
        deepest->OnPackageSignalE();
        break;
    case kNextAlt:
        deepest->OnNextAlt();
        break;
    case kPreviousAlt:
        deepest->OnPreviousAlt();
        break;
    case kResume:
        deepest->OnResume();
        break;
    case kMovieSkipped:
        // The movie is stopped first, so the manager hears of the skip after the stop call.
        if (FEMoviePlaybackService::Get().IsFEMoviePlaying()) FERootHooksService::Get().StopFEMovie(false);
        deepest->OnMovieSkipped();
        break;
    case kTransitionDone:
        root->SendTransitionDoneToDeepestChild();
        break;
    case FEScreenMessages::kGarageRequeue:
        // Handed on to the garage's screen; once there it goes no further, or
        // it would be queued to itself for ever.
        if (cFEng* feng = cFEng::Get();
            feng != nullptr && (mPackageName == nullptr || StrICmp(mPackageName, "FeGarageMain.fng") != 0))
            feng->QueueMessage(message, "FeGarageMain.fng", reinterpret_cast<FEObject*>(intptr_t(-1)), 255);
        break;
    case kTick:
        // The root is driven by the screen's own tick message, so an override that doesn't call
        // this version doesn't tick it.
        root->Tick();
        break;
    default:
        break;
    }
}

// --- the unplugged-controller prompt -----------------------------------------

ControllerUnplugged::ControllerUnplugged(const ScreenConstructorData& data)
    : MenuScreen(data), mPort(data.callerValue) {}

ControllerUnplugged::~ControllerUnplugged() {
    // Runs before the base destructor, so the root gets this event before any OnScreenDestroyed
    // for the package.
    if (FEManager* root = FEManager::Get()) root->HandleEvent(3);
}

MenuScreen* CreateControllerUnplugged(const ScreenConstructorData& data) {
    return new ControllerUnplugged(data);
}

void ControllerUnplugged::NotificationMessage(uint32_t message, FEObject*, uint32_t controllerMask,
                                              FEPackage* package) {
    // Replaces the base's handling entirely: while the prompt gets messages, only a released start
    // button does anything, and only if the caller value named a port other than -1.
    if (message != kStartReleased || mPort == -1) return;
    if (FEManager* root = FEManager::Get()) root->OnUnplugPromptStart(mPort, controllerMask, package);
}
