/*
 * Shows one page of thirteen option rows and runs the flow around it. The screen handles the up,
 * down, left, right and mouse messages itself and steps options directly in the data layer, while
 * the flow handles back, the dialogs and the countdown. The flow reaches the screen through a
 * shared pointer that is null when no screen has registered, so it tests the pointer before use.
 * On the video page the display mode must be recorded on activation, before the player steps it,
 * because the apply question compares with that value and a revert restores it.
 */
#include "frontend/screens/options/FEDemoOptions.h"

#include "frontend/dal/DALOptions.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEDemoHub.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"
#include "game/sim/SimClock.h"

#include <cstdio>

namespace FEDemoOptions {

// The first index is the page and the second the zero-based row, so the order here decides which
// line an option occupies. Option 5080, first on page 1, is the display mode the flow watches.
const Row kPages[2][kRows] = {
    {{0xAE075025u, 5042},
     {0x7AC78581u, 5102},
     {0x36F7B141u, 5054},
     {0xE8A0F6ADu, 5045},
     {0x36203611u, 5046},
     {0x13C13735u, 5103},
     {0x43FEB5EAu, 5135},
     {0x41104944u, 5019},
     {0xD2B00306u, 5008},
     {0x267809D6u, 5015},
     {0x9D7D288Cu, 5011},
     {0xBA56A108u, 5013},
     {0xDA696EDBu, 5009}},
    {{0x555BC40Bu, 5080},
     {0x5E5C52D1u, 5085},
     {0xDEE58634u, 5096},
     {0xB239A4F7u, 5097},
     {0x48E3D99Cu, 5098},
     {0x53362270u, 5095},
     {0x2EA3C4AAu, 5081},
     {0x1ABD996Bu, 5082},
     {0x4413CF8Au, 5084},
     {0xEAA770F2u, 5087},
     {0x8DE9B6DFu, 5099},
     {0xEA5B37FEu, 5100},
     {0xBA9CB27Eu, 5101}},
};

int StepRow(int row, int direction) {
    // A C++ remainder keeps the sign of the dividend, so kRows is added and the remainder taken
    // again: up from row 0 gives -1, then 12; down from row 12 gives 13, then 0.
    return ((row + direction) % kRows + kRows) % kRows;
}

void StepValue(int32_t dalId, int direction) {
    DALInterface& dal = ScreenDataAccess();
    // A successful integer step ends the work. Otherwise the option is tried as a float, and if
    // that read fails too, nothing is written.
    if (dal.AddInt(dalId, direction, 0, -1, -1)) return;
    float value = 0.0f;
    if (!dal.GetFloat(dalId, &value, 0, -1, -1)) return;
    // The clamp works on the sum before it is stored: 0.98 stepped right gives 1.03 and is written
    // as 1.0.
    float next = value + 0.05f * float(direction);
    if (next < 0.0f) next = 0.0f;
    if (next > 1.0f) next = 1.0f;
    dal.SetFloat(dalId, next, 0, -1, -1);
}

} // namespace FEDemoOptions

namespace {

using namespace FEDemoOptions;

FEDemoOptionsScreen* gDemoOptions = nullptr;

constexpr uint32_t kApplyText = 0x0D03C58Fu, kRevertText = 0x29D27AC7u;
// Interface sound events of the page.
constexpr int kSoundOpen = 1, kSoundBack = 2, kSoundDown = 5, kSoundUp = 6, kSoundLeft = 7, kSoundRight = 23;

uint32_t RealTime() {
    return RealTimeTicks;
}
FEDemoOptionsStateManager::Clock gClock = &RealTime;

// The row of a mouse target, -1 for another object.
int TargetRow(uint32_t hash) {
    // Nine consecutive hashes map to rows 0 to 8 and four more to rows 9 to 12; 0xDF04DB3C, for
    // example, gives 9 + 2 = 11.
    if (hash >= 0xC0F0A1CAu && hash <= 0xC0F0A1D2u) return int(hash - 0xC0F0A1CAu);
    if (hash >= 0xDF04DB3Au && hash <= 0xDF04DB3Du) return 9 + int(hash - 0xDF04DB3Au);
    return -1;
}

void ApplyDisplayMode() {
    // The command carries no mode of its own, so the wanted mode must already be in the data layer
    // when this runs.
    DALOptionsCommands::ConfirmPCOptions apply(true);
    ScreenDataAccess().ExecuteCommand(&apply);
}

} // namespace

// --- the screen ------------------------------------------------------------------

FEDemoOptionsScreen::FEDemoOptionsScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    // The destructor pops this sound set again, so pushes and pops have to stay paired.
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(kSoundSet);
    FEPlayEventSound(kSoundOpen);
    gDemoOptions = this;
    if (mPackage != nullptr) FEngSetLanguageHash(mPackage->FindObjectByHash(kTitleObject), kTitleText);
}

FEDemoOptionsScreen::~FEDemoOptionsScreen() {
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
    // The test keeps the registration of another screen that was constructed before this one was
    // destroyed.
    if (gDemoOptions == this) gDemoOptions = nullptr;
}

FEDemoOptionsScreen* FEDemoOptionsScreen::Get() {
    return gDemoOptions;
}

FEObject* FEDemoOptionsScreen::RowObject(const char* format, int row) const {
    if (mPackage == nullptr) return nullptr;
    char name[40];
    // Rows count from 0 but object names from 1, so row 0 with "SCROLL_DATA_%d" looks up
    // "SCROLL_DATA_1". The longest name used here has 21 characters, well within the buffer.
    std::snprintf(name, sizeof name, format, row + 1);
    return mPackage->FindObjectByHash(FEHashUpper(name));
}

void FEDemoOptionsScreen::FillPage(int page) {
    // A page number other than 1 falls back to page 0, which keeps the table index in range. The
    // selected row is left as it was.
    mPage = page == 1 ? 1 : 0;
    for (int row = 0; row < kRows; ++row) {
        FEngSetLanguageHash(RowObject("SCROLL_HEADER_%d", row), kPages[mPage][row].label);
        RefreshRowValue(row);
        if (row != mRow) UnhighlightRow(row);
    }
    HighlightRow(mRow);
}

void FEDemoOptionsScreen::RefreshRowValue(int row) {
    if (row < 0 || row >= kRows) return;
    char text[128] = {};
    // A failed read blanks the row, so the value of an earlier page cannot remain on it.
    if (!ScreenDataAccess().GetString(kPages[mPage][row].dalId, text, sizeof text, 0, -1, -1)) text[0] = '\0';
    FEPrintfObject(RowObject("SCROLL_DATA_%d", row), "{0:s}", text);
}

void FEDemoOptionsScreen::UnhighlightRow(int row) {
    for (const char* name : {"SCROLL_HEADER_%d", "SCROLL_ARROW_LEFT_%d", "SCROLL_ARROW_RIGHT_%d"})
        FEngSetScript(RowObject(name, row), FEHashUpper("INACTIVE"), true);
    for (const char* name : {"UNDER_SCROLL_%d", "SCROLL_DATA_%d"})
        FEngSetScript(RowObject(name, row), FEHashUpper("UNHIGHLIGHT"), true);
}

void FEDemoOptionsScreen::HighlightRow(int row) {
    for (const char* name : {"SCROLL_HEADER_%d", "SCROLL_ARROW_LEFT_%d", "SCROLL_ARROW_RIGHT_%d"})
        FEngSetScript(RowObject(name, row), FEHashUpper("ACTIVE"), true);
    for (const char* name : {"UNDER_SCROLL_%d", "SCROLL_DATA_%d"})
        FEngSetScript(RowObject(name, row), FEHashUpper("HIGHLIGHT"), true);
}

// Handled messages are not swallowed: after the switch, every message also goes to the base class.
void FEDemoOptionsScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                              FEPackage* package) {
    switch (message) {
    case FEStateMessages::kUp:
    case FEStateMessages::kDown: {
        const bool up = message == FEStateMessages::kUp;
        FEPlayEventSound(up ? kSoundUp : kSoundDown);
        // The old row must lose its highlight before mRow changes, since mRow is the only record
        // of which row is lit.
        UnhighlightRow(mRow);
        mRow = StepRow(mRow, up ? -1 : 1);
        HighlightRow(mRow);
        break;
    }
    case FEStateMessages::kLeft:
    case FEStateMessages::kRight: {
        const bool left = message == FEStateMessages::kLeft;
        FEPlayEventSound(left ? kSoundLeft : kSoundRight);
        FEngSetScript(RowObject(left ? "SCROLL_ARROW_LEFT_%d" : "SCROLL_ARROW_RIGHT_%d", mRow),
                      FEHashUpper("ACTIVE"), true);
        StepValue(kPages[mPage][mRow].dalId, left ? -1 : 1);
        RefreshRowValue(mRow);
        break;
    }
    case FEMessages::kMouseLeftReleased:
        // A release over no object, over an object that is not a row, or over the current row
        // changes nothing.
        if (object != nullptr)
            if (const int row = TargetRow(object->nameHash); row >= 0 && row != mRow) {
                UnhighlightRow(mRow);
                mRow = row;
                HighlightRow(mRow);
            }
        break;
    default:
        break;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// --- the flow --------------------------------------------------------------------

void FEDemoOptionsStateManager::SetClock(Clock clock) {
    gClock = clock != nullptr ? clock : &RealTime;
}

FEDemoOptionsStateManager::FEDemoOptionsStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {}

void FEDemoOptionsStateManager::Start() {
    // Without the hub's options flag the flow ends at once and no screen is opened.
    if (FEDemoHubMemory::OptionsFlag()) {
        SwitchToPackage(FEDemoOptionsScreen::kPackage, kShown);
        return;
    }
    FEPlayEventSound(kSoundBack);
    ExitWithResult(0, false);
}

void FEDemoOptionsStateManager::OnActivate() {
    if (mSubState != kShown) return;
    FEDemoOptionsScreen* screen = FEDemoOptionsScreen::Get();
    if (mEntryValue == 0) {
        if (screen != nullptr) screen->FillPage(0);
    } else if (mEntryValue == 1) {
        // This is the mode a refusal or a time-out returns to, so it is read before the page
        // accepts any step.
        mSavedMode = FEScreenInt(kDisplayMode, 0, 0);
        if (screen != nullptr) screen->FillPage(1);
    }
}

void FEDemoOptionsStateManager::RefreshRows() {
    if (FEDemoOptionsScreen* screen = FEDemoOptionsScreen::Get())
        for (int row = 0; row < kRows; ++row)
            screen->RefreshRowValue(row);
}

void FEDemoOptionsStateManager::Revert() {
    // Stopping the countdown first keeps Update from reverting a second time.
    mCountdownStart = kNoCountdown;
    ScreenDataAccess().SetInt(kDisplayMode, mSavedMode, 0, -1, -1);
    ApplyDisplayMode();
    GoBackToState(kShown);
    RefreshRows();
}

void FEDemoOptionsStateManager::OnBack() {
    switch (mSubState) {
    case kShown:
        FEPlayEventSound(kSoundBack);
        // Only the video page records a mode, so the general page leaves without asking.
        if (mEntryValue == 1 && FEScreenInt(kDisplayMode, 0, 0) != mSavedMode)
            ShowSubState(kApplyQuestion);
        else
            ExitWithResult(0, false);
        break;
    case kApplyQuestion:
        // The stepped mode was only stored and not yet applied, so writing the old one back is
        // enough here; Revert also has to apply it.
        ScreenDataAccess().SetInt(kDisplayMode, mSavedMode, 0, -1, -1);
        GoBackToState(kShown);
        RefreshRows();
        break;
    case kKeepOrRevert:
        Revert();
        break;
    default:
        break;
    }
}

void FEDemoOptionsStateManager::OnButtonSelected(uint32_t button) {
    const int index = FEDialogButtonIndex(button);
    if (mSubState == kApplyQuestion) {
        // Button index 1 is the confirming answer; any other index takes the same path as back.
        if (index == 1) {
            ApplyDisplayMode();
            ShowSubState(kKeepOrRevert);
        } else {
            OnBack();
        }
    } else if (mSubState == kKeepOrRevert) {
        if (index == 1) {
            mCountdownStart = kNoCountdown;
            ExitWithResult(0, false);
        } else {
            Revert();
        }
    }
}

void FEDemoOptionsStateManager::ShowState() {
    if (mSubState == kApplyQuestion) {
        FEShowDialogChoice(GetLocalizedString(kApplyText));
    } else if (mSubState == kKeepOrRevert) {
        FEShowDialogChoice(GetLocalizedString(kRevertText));
        // Time counts from the moment the question is shown, not from the moment the mode was
        // applied.
        mCountdownStart = gClock();
    }
}

void FEDemoOptionsStateManager::Update() {
    if (mSubState != kKeepOrRevert || mCountdownStart == kNoCountdown) return;
    // The unsigned difference survives a wrap of the tick counter: start 0xFFFFFF00 and now 0x100
    // give 512 ticks. At this scale 40000 ticks make 10.
    const double elapsed = double(uint32_t(gClock() - mCountdownStart)) * 0.00025;
    if (elapsed > 10.0) Revert();
}

namespace {
FEStateManager* MakeDemoOptions(const FEFlowRequest& r) {
    return new FEDemoOptionsStateManager(r.parent, r.entryValue);
}
MenuScreen* CreateDemoOptionsScreen(const ScreenConstructorData& data) {
    return new FEDemoOptionsScreen(data);
}
} // namespace

void RegisterDemoOptions() {
    // The flow and its screen are looked up by these names, so both registrations must precede the
    // first request for them.
    FEFlows::Register(FEDemoOptionsStateManager::kFlowName, &MakeDemoOptions);
    RegisterScreenFactory(FEDemoOptionsScreen::kPackage, &CreateDemoOptionsScreen);
}
