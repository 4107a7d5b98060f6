/*
 * Shows and hides the loading screens in answer to the on and off events, and loads the pictures
 * they need. On picks a tip row and pushes its package with the row as caller value; the
 * registered factory then builds the screen in static storage, and Off pops it or leaves a note
 * for a package that has not arrived. The base class loads the shared textures and runs the accept
 * prompt, while the tips screen also streams its own four pictures. The continue and
 * controller-wait flags are globals through which other code follows or steers the wait.
 */
#include "frontend/screens/race/LoadingScreens.h"

#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/Timer.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/events/Events.h"
#include "platform/sys/Time.h"
#include "render/resources/StreamingPacks.h"
#include "world/WorldServices.h"
#include "world/streaming/TrackStreamer.h"

#include <cstring>
#include <new>
#include <string>

namespace {

using namespace LoadingTipFlags;

constexpr uint32_t kHold = kHoldsForAccept;
constexpr uint32_t kCommon = 0x200;
constexpr uint32_t kFirstPlay = 0x10000;
constexpr uint32_t kSecondSet = 0x8000;
constexpr uint32_t kThirdSet = 0x2000;

// Rows 0-4 hold the game until accept; 59 is the online news; 60-64 show
// the logo set. The other flags are carried but tested by no screen.
const LoadingTipRow kTable[kRows] = {
    {"TIP_STRIKEOUT", -1, 0, kHold},
    {"TIP_ENGAGE_MECHANIC", -1, 0, kHold},
    {"TIP_WORLDMAP", -1, 0, kHold},
    {"CONTROLLER_CONFIG_WAIT", -1, 0, kHold},
    {"TIP_NONE_HACK_FOR_PC", -1, 0, kHold},
    {"FP_GRIP_RACE_TIP", 0, 0, kFirstPlay},
    {"FP_GRIP_PRACTICE_TIP", 0, 0, kFirstPlay},
    {"FP_DRIFT_SOLO_TIP", 0, 0, kFirstPlay},
    {"FP_DRIFT_MULTIPLAYER_TIP", 0, 0, kFirstPlay},
    {"TIP_NONE", -1, 0, 0x100},
    {"LOAD_TIP_001", 0, 0, kFirstPlay},
    {"LOAD_TIP_002", 0, 0, kFirstPlay},
    {"LOAD_TIP_003", 0, 0, kFirstPlay},
    {"LOAD_TIP_004", 0, 0, kFirstPlay},
    {"LOAD_TIP_005", 0, 0, kSecondSet},
    {"LOAD_TIP_006", 0, 0, kSecondSet},
    {"LOAD_TIP_007", 0, 0, kSecondSet},
    {"LOAD_TIP_008", 0, 0, kSecondSet},
    {"LOAD_TIP_009", 0, 0, kSecondSet},
    {"LOAD_TIP_010", 0, 0, kThirdSet},
    {"LOAD_TIP_011", 0, 0, kThirdSet},
    {"LOAD_TIP_012", 0, 0, kThirdSet},
    {"LOAD_TIP_013", 0, 0, kCommon},
    {"LOAD_TIP_014", 0, 0, kCommon},
    {"LOAD_TIP_015", 0, 0, kCommon},
    {"LOAD_TIP_016", 0, 0, kCommon},
    {"LOAD_TIP_017", 0, 0, 0x800000},
    {"LOAD_TIP_018", 0, 0, kCommon},
    {"LOAD_TIP_019", 0, 0, kCommon},
    {"LOAD_TIP_020", 0, 0, kCommon},
    {"LOAD_TIP_021", 0, 0, kCommon},
    {"LOAD_TIP_022", 0, 0, kCommon},
    {"LOAD_TIP_023", 0, 0, kCommon},
    {"LOAD_TIP_024", 0, 0, kCommon},
    {"LOAD_TIP_025", 0, 0, kCommon},
    {"LOAD_TIP_027", 0, 0, kCommon},
    {"LOAD_TIP_028", 0, 0, kCommon},
    {"LOAD_TIP_029", 0, 0, kCommon},
    {"LOAD_TIP_030", 0, 0, kCommon},
    {"LOAD_TIP_031", 0, 0, kCommon},
    {"LOAD_TIP_032", 0, 0, kCommon},
    {"LOAD_TIP_033", 0, 0, kCommon},
    {"LOAD_TIP_034", 0, 0, kCommon},
    {"LOAD_TIP_035", 0, 0, kCommon},
    {"LOAD_TIP_036", 0, 0, kCommon},
    {"LOAD_TIP_037", 0, 0, kCommon},
    {"LOAD_TIP_038", 0, 0, kCommon},
    {"LOAD_TIP_039", 0, 0, kCommon},
    {"LOAD_TIP_040", 0, 0, kCommon},
    {"LOAD_TIP_041", 0, 0, kCommon},
    {"LOAD_TIP_042", 0, 0, kCommon},
    {"LOAD_TIP_043", 0, 0, kCommon},
    {"LOAD_TIP_044", 0, 0, kCommon},
    {"LOAD_TIP_045", 0, 0, kCommon},
    {"LOAD_TIP_046", 0, 0, kCommon},
    {"LOAD_TIP_047", 0, 0, kCommon},
    {"LOAD_TIP_048", 0, 0, kCommon},
    {"LOAD_TIP_049", 0, 0, kCommon},
    {"LOAD_TIP_050", 0, 0, kCommon},
    {"LOAD_TIP_ONLINE_NEWS", 0, 0, kOnlineNews},
    {"LOAD_TIP_MOBILE_US_NTSC", 0, 0, 0x20000},
    {"LOAD_TIP_MOBILE_ENG_PAL", 0, 0, 0x40000},
    {"LOAD_TIP_MOBILE_FR_PAL", 0, 0, 0x80000},
    {"LOAD_TIP_MOBILE_ITLY_PAL", 0, 0, 0x100000},
    {"LOAD_TIP_MOBILE_OTHER", 0, 0, 0x200000},
    {"CONTROLLER_CONFIG", -1, 0, kCommon},
};

// The logo set's pictures beside the fixed left one.
constexpr const char* kLogoLeft = "KELMORATH_LOGO_LOADSCREEN";
constexpr const char* kLogoMiddle[3] = {"LOAD_TIP_MOBILE_LOGO_A", "LOAD_TIP_MOBILE_LOGO_B",
                                        "LOAD_TIP_MOBILE_LOGO_C"};
constexpr const char* kLogoRight = "LOAD_TIP_MOBILE_LOGO_RIGHT";

// Raised by a row that does not hold, or by an accept once the prompt is up. Only SetContinue can
// lower it again.
bool gContinue = false;
// Lets the prompt appear on a holding row. The screen's constructor clears it, so it has to be set
// after the screen exists.
bool gControllerWait = false;

// The shared loading textures.
struct LoadingTextures {
    // True while the request is running; TexturesArrived clears it, whereas the file pointer stays
    // until a screen's destructor unloads it.
    bool requested = false;
    ResourceFile* file = nullptr;
};
LoadingTextures gTextures;

// Name of the package On last asked for, empty after Off. It is set before the push, so it can
// name a package that is not loaded yet.
std::string gCurrentPackage;
// A loading screen taken off while its package's push was still queued (a
// restart shows one and hides it within the same frame): when it arrives it
// is popped at once instead of staying up for good.
std::string gOffBeforeShown;

uint32_t RealTime() {
    return RealTimeTicks;
}
// Replaceable through SetClock; passing null there brings the real clock back.
LoadingScreenBase::Clock gClock = &RealTime;

// The screens' storage, set aside once.
alignas(LoadingScreen) unsigned char gScreenStorage[sizeof(LoadingScreen)];
alignas(LoadingTips) unsigned char gTipsStorage[sizeof(LoadingTips)];
// Set by the constructors and cleared by the destructors. The factories read these pointers to
// learn whether the storage is in use.
LoadingScreen* gScreen = nullptr;
LoadingTips* gTips = nullptr;

WorldRenderServices& Renderer() {
    return WorldRenderer();
}

} // namespace

const LoadingTipRow* LoadingTipTable() {
    return kTable;
}

// The index arrives as a package's caller value, and the screens use the row without a check, so
// an index such as -1 falls back to the plain row.
const LoadingTipRow& LoadingTipRowAt(int index) {
    return index >= 0 && index < kRows ? kTable[index] : kTable[kPlainRow];
}

// The argument is ignored: On gets the plain row whatever value its event carries.
int SelectLoadingTipRow(int) {
    return kPlainRow;
}

namespace LoadingScreenFlags {
bool Continue() {
    return gContinue;
}
void SetContinue(bool on) {
    gContinue = on;
}
bool ControllerWait() {
    return gControllerWait;
}
void SetControllerWait(bool on) {
    gControllerWait = on;
}
// Only ever raises the flag; when the controller package is not loaded, the flag keeps its value.
void SetControllerWaitIfControllerScreenUp() {
    cFEng* feng = cFEng::Get();
    if (feng != nullptr && feng->IsPackageLoaded(LoadingTips::kControllerPackage)) gControllerWait = true;
}
} // namespace LoadingScreenFlags

// --- LoadingScreenBase ---------------------------------------------------------

void LoadingScreenBase::SetClock(Clock clock) {
    gClock = clock != nullptr ? clock : &RealTime;
}

uint32_t LoadingScreenBase::Now() {
    return gClock();
}

bool LoadingScreenBase::TexturesRequested() {
    return gTextures.requested;
}

// Tells whether the shared bundle is in. LoadingTips has a method of the same name that does
// something else: it fills the tip screen once its own pictures are there.
bool LoadingScreenBase::TexturesLoaded() {
    return gTextures.file != nullptr && gTextures.file->IsLoaded();
}

// The subtraction is valid because the row pointer always comes from LoadingTipRowAt, which
// returns an element of this table.
int LoadingScreenBase::TipRowIndex() const {
    return int(mTipRow - kTable);
}

LoadingScreenBase::LoadingScreenBase(const ScreenConstructorData& data)
    : MenuScreen(data), mStartTime(Now()), mTipRow(&LoadingTipRowAt(data.callerValue)) {
    FEUnplugAllowList::Add(this);
    if (!gOffBeforeShown.empty() && data.package != nullptr && data.packageName != nullptr &&
        gOffBeforeShown == data.packageName) {
        gOffBeforeShown.clear();
        // The pop is queued rather than done here, because the screen is still under construction.
        if (cFEng* feng = cFEng::Get())
            feng->GetEngine()->QueuePackageCommand(data.package, FECommand_Pop, 0);
    }
    gControllerWait = false;
    // A holding row does not lower the flag, so one left raised by an earlier screen stays raised
    // unless SetContinue(false) is called.
    if ((mTipRow->flags & kHoldsForAccept) == 0) gContinue = true;
    Renderer().SetLoadingIdleFlag(false);
    // Both screen classes pass through here, so the bundle is requested only when neither a file
    // nor a running request exists.
    if (gTextures.file == nullptr && !gTextures.requested) {
        const int size = bFileSize(kTexturesBundle);
        // Room is made before the file is created. A size of 0 or less skips this step but not the
        // request.
        if (size > 0) TrackStreamer::Get().MakeSpaceInPool(size, true);
        gTextures.file = CreateResourceFile(kTexturesBundle, 3, 0, 0, 0);
        if (gTextures.file != nullptr) {
            // The allocation and failure settings come before BeginLoading, so that they are in
            // force when the load starts.
            gTextures.file->SetAllocationParams(kTexturesAllocation, "LoadingTextures");
            gTextures.file->ReportFailureAs("the loading screens are drawn without its textures");
            gTextures.file->BeginLoading(&LoadingScreenBase::TexturesArrived, nullptr);
        }
        gTextures.requested = true;
    }
}

void LoadingScreenBase::TexturesArrived(void*) {
    // Off empties the name, so textures that arrive after the screen was dismissed start no
    // script.
    if (!gCurrentPackage.empty())
        FEngSetScript(FEngFindObject(gCurrentPackage.c_str(), StringHash("IMAGE_GROUP")), FEHashUpper("SHOW"),
                      true);
    gTextures.requested = false;
}

LoadingScreenBase::~LoadingScreenBase() {
    if (gTextures.file != nullptr) {
        if (gTextures.file->IsLoaded()) {
            // Loads still pending are serviced to their end before the file is unloaded. The
            // second check avoids an 8 ms sleep once the last one is done.
            while (HasPendingResourceLoads()) {
                ServiceResourceLoading();
                if (HasPendingResourceLoads()) platform::sys::SleepMs(8);
            }
        }
        UnloadResourceFile(gTextures.file);
        // Both fields are reset so that the next screen requests the bundle afresh.
        gTextures.file = nullptr;
        gTextures.requested = false;
        // Objects may still refer to the textures just unloaded, so they are marked for renewal.
        cFEng::MarkAllObjectsDirtyIfCreated();
    }
    Renderer().SetLoadingIdleFlag(true);
    FEUnplugAllowList::Remove(this);
}

void LoadingScreenBase::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    if (message == kAccept || message == kAcceptOnObject) {
        // An accept before the prompt is shown is swallowed without effect, so an early press
        // cannot end the hold.
        if (mPromptShown != 0) {
            gContinue = true;
            mWaiting = false;
        }
        return;
    }
    if (message != kTick) return;
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 it is 32
    // ticks. The signed cast turns a start time later than now into a small negative value, which
    // keeps the prompt back.
    const float elapsed = float(int32_t(Now() - mStartTime)) / float(kTicksPerSecond);
    // The prompt needs the wait flag, the delay and a holding row. Setting mPromptShown limits it
    // to once and opens the accept branch above.
    if (gControllerWait && elapsed > kPromptDelaySeconds && (mTipRow->flags & kHoldsForAccept) != 0 &&
        mPromptShown == 0) {
        if (cFEng* feng = cFEng::Get()) feng->QueueMessage(kShowPrompt, nullptr, nullptr, 0);
        mPromptShown = 1;
        mWaiting = true;
    }
}

// --- LoadingScreen -------------------------------------------------------------

LoadingScreen::LoadingScreen(const ScreenConstructorData& data) : LoadingScreenBase(data) {
    FEngShow(FEngFindObject(mPackageName, kShownObject));
    if (FEScreenInt(kWidescreenOptionId) != 0)
        if (cFEng* feng = cFEng::Get())
            feng->QueuePackageMessage(StringHash("CURRENT_GEN_WIDESCREEN"), mPackageName, nullptr);
    gScreen = this;
}

LoadingScreen::~LoadingScreen() {
    // The comparison keeps a destructor from clearing a pointer that names another screen.
    if (gScreen == this) gScreen = nullptr;
    cFEng* feng = cFEng::Get();
    if (feng != nullptr) {
        FEPackage* top = feng->GetEngine()->TopInputPackage();
        // The null test matters: with no top package and no tips package, both sides would be null
        // and compare equal.
        if (top != nullptr && top == feng->FindPackage(LoadingTips::kPackage))
            feng->GetEngine()->ProcessMessages();
    }
}

LoadingScreen* LoadingScreen::Get() {
    return gScreen;
}

// --- LoadingTips ---------------------------------------------------------------

LoadingTips::LoadingTips(const ScreenConstructorData& data) : LoadingScreenBase(data) {
    const uint32_t flags = mTipRow->flags;
    mTextures[0] = FEHashFormat("BLACK");
    if ((flags & kLogoSetMask) != 0) {
        mTextures[1] = FEHashFormat(kLogoLeft);
        // Row 63 carries 0x100000 and gets picture A, row 62 carries 0x80000 and gets B; the other
        // logo rows get C.
        const int middle = (flags & 0x100000) != 0 ? 0 : (flags & 0x80000) != 0 ? 1 : 2;
        mTextures[2] = FEHashFormat(kLogoMiddle[middle]);
        mTextures[3] = FEHashFormat(kLogoRight);
    } else if (flags == kOnlineNews) {
        // The news row has no pictures under its own name and borrows those of number 026, which
        // has no row in the table.
        mTextures[1] = FEHashFormat("LOAD_TIP_026_L");
        mTextures[2] = FEHashFormat("LOAD_TIP_026_M");
        mTextures[3] = FEHashFormat("LOAD_TIP_026_RIGHT");
    } else {
        // LOAD_TIP_013 gives LOAD_TIP_013_L, LOAD_TIP_013_M and LOAD_TIP_013_RIGHT.
        mTextures[1] = FEHashFormat("%s_L", mTipRow->name);
        mTextures[2] = FEHashFormat("%s_M", mTipRow->name);
        mTextures[3] = FEHashFormat("%s_RIGHT", mTipRow->name);
    }
    mTextureCount = 4;
    // Must precede the load, because Arrived finds the screen only through this pointer and drops
    // the arrival when it is null.
    gTips = this;
    LoadTexturesAgain();
}

// The callback gets no screen of its own, so an arrival after the screen's destruction finds null
// and does nothing.
void LoadingTips::Arrived(void*) {
    if (gTips != nullptr) gTips->TexturesLoaded();
}

void LoadingTips::LoadTexturesAgain() {
    render::eLoadStreamingTextures(mTextures, mTextureCount, &LoadingTips::Arrived, nullptr, kMainPool, -1);
}

void LoadingTips::TexturesLoaded() {
    char name[64];
    // The longest name in the table has 24 characters, so with the suffix and terminator 31 of the
    // 64 bytes are used. Longer names would be cut and hash to another text.
    std::snprintf(name, sizeof name, "%s_TITLE", mTipRow->name);
    FEngSetLanguageHash(FEngFindObject(mPackageName, kTitle), StringHash(name));
    FEObject* text = FEngFindObject(mPackageName, kText);
    // Without news text from the service, the news row shows the localized text of its own name.
    const uint16_t* news =
        (mTipRow->flags & kOnlineNews) != 0 ? LoadingScreenServicesService::Get().OnlineNewsText() : nullptr;
    if (news != nullptr)
        FEngSetString(text, news);
    else
        FEngSetLanguageHash(text, StringHash(mTipRow->name));
    // The image objects and the hashes are paired by index, the black picture first, so both
    // arrays have to keep the same order.
    for (int i = 0; i < 4; ++i)
        FEngSetTextureHash(FEngFindObject(mPackageName, kImages[i]), mTextures[i]);
    FEngSetScript(FEngFindObject(mPackageName, kAppearObject), kAppear, true);
    // Restarts the clock, so the prompt's delay counts from when the tip appears and not from when
    // its loading began.
    mStartTime = Now();
}

LoadingTips::~LoadingTips() {
    // Cleared before the wait below, so an arrival reported during it no longer touches this
    // screen.
    if (gTips == this) gTips = nullptr;
    // A load may still be running into these textures, so it has to finish before they are
    // unloaded.
    render::eWaitForStreamingTexturePack(kDynamicTextures);
    render::eUnloadStreamingTextures(mTextures, mTextureCount);
}

LoadingTips* LoadingTips::Get() {
    return gTips;
}

// --- the events -----------------------------------------------------------------

namespace {

MenuScreen* CreateLoadingScreen(const ScreenConstructorData& data) {
    // There is storage for one screen of each class; a second one would be built over the living
    // first, so it is refused with null.
    if (gScreen != nullptr) return nullptr;
    return new (gScreenStorage) LoadingScreen(data);
}

MenuScreen* CreateLoadingTips(const ScreenConstructorData& data) {
    if (gTips != nullptr) return nullptr;
    return new (gTipsStorage) LoadingTips(data);
}

// The actions found at installation, called ahead of this code's own; null when there were none.
ELoadingScreenOn::Hook gEarlierOn = nullptr;
ELoadingScreenOff::Hook gEarlierOff = nullptr;

void OnAction(ELoadingScreenOn& e) {
    if (gEarlierOn != nullptr) gEarlierOn(e);
    LoadingScreens::On(e.mKind, e.mValue);
}

void OffAction(ELoadingScreenOff& e) {
    if (gEarlierOff != nullptr) gEarlierOff(e);
    LoadingScreens::Off(e.mKind);
}

} // namespace

namespace LoadingScreens {

// A request is ignored while the current package is loaded, so repeated events do not restart the
// screen. The kind is not used.
void On(int, int value) {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr) return;
    if (!gCurrentPackage.empty() && feng->IsPackageLoaded(gCurrentPackage.c_str())) return;
    const int row = SelectLoadingTipRow(value);
    const char* package = ELoadingScreenOn::PackageForTipRow(row);
    // A leftover note would make the new screen's constructor pop it at once if the package has
    // the same name.
    gOffBeforeShown.clear();
    if (ELoadingScreenOn::ClearsControllerWait(row)) gControllerWait = false;
    gCurrentPackage = package;
    if (!feng->IsPackageLoaded(package)) {
        ESetShouldDeleteHuds::Post(1);
        // The row travels as the caller value, from which the screen's constructor looks up its
        // tip row.
        feng->PushPackage(package, uint32_t(row));
    }
}

void Off(int) {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr || gCurrentPackage.empty()) return;
    if (FEPackage* package = feng->FindPackage(gCurrentPackage.c_str()))
        feng->GetEngine()->QueuePackageCommand(package, FECommand_Pop, 0);
    else
        // Its push is still queued: the screen goes as soon as it is made.
        gOffBeforeShown = gCurrentPackage;
    // Emptied in both cases, so a second Off does nothing.
    gCurrentPackage.clear();
}

// The pointer is into the shared string and is good only until the next On or Off changes it.
const char* CurrentPackage() {
    return gCurrentPackage.c_str();
}

void Install() {
    RegisterScreenFactory(LoadingScreen::kPackage, &CreateLoadingScreen);
    RegisterScreenFactory(LoadingTips::kPackage, &CreateLoadingTips);
    // Installing again keeps one link to the actions found before.
    if (ELoadingScreenOn::GetAction() != &OnAction) {
        // Without the check, a second call would save OnAction as its own predecessor, and the
        // next event would recurse without end. The off action is guarded for the same reason.
        gEarlierOn = ELoadingScreenOn::GetAction();
        ELoadingScreenOn::SetAction(&OnAction);
    }
    if (ELoadingScreenOff::GetAction() != &OffAction) {
        gEarlierOff = ELoadingScreenOff::GetAction();
        ELoadingScreenOff::SetAction(&OffAction);
    }
}

} // namespace LoadingScreens
