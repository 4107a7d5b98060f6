/*
 * Edits five stored race day values through rows of options and ends with a result for the parent
 * flow. The flow stores the play mode's defaults in Start, opens the screen, and on activation
 * enables the rows, hands over their options, applies the rules and loads the values. After that a
 * change goes from ChangeValue through FEManager::ChooseItem to OnItemChosen, which stores it,
 * applies the rules again and reprints the rows. The data layer owns the values; the screen holds
 * options, locks and the index shown per row. The flow reaches the screen through a static pointer
 * that may be null.
 */
#include "frontend/screens/career/FERaceDaySettings.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstdio>

namespace {

// Each pointer is set by a constructor and cleared by the destructor only if it still points at
// the object going away, so a newer instance created before the old one is destroyed stays
// registered.
FERaceDaySettingsScreen* gScreen = nullptr;
FERaceDaySettingsStateManager* gFlow = nullptr;

// In row order: OnActivate puts kRowLabels[r] on the header numbered r + 1.
constexpr uint32_t kRowLabels[FERaceDaySettingsScreen::kRows] = {0x53F95322u, 0xC46548C5u, 0x1CF11626u,
                                                                 0x544755EAu, 0x8D78351Cu};
constexpr uint32_t kTitle = 0x1BEC60F0u, kTitleText = 0x77CB47CBu;
constexpr uint32_t kNoticeOnText = 0xA4108A0Fu, kNoticeOffText = 0xDDA04532u;
constexpr DALDataId kDalNoticeOn = 6046, kDalNoticeOff = 6047;

FEObject* Object(uint32_t hash) {
    return FEngFindObject(FERaceDaySettingsScreen::kPackage, hash);
}

void Script(uint32_t object, const char* script) {
    if (FEObject* o = Object(object)) FEngSetScript(o, FEHashUpper(script), true);
}

void Queue(uint32_t message) {
    if (cFEng* feng = cFEng::Get())
        feng->QueuePackageMessage(message, FERaceDaySettingsScreen::kPackage, nullptr);
}

// The header and the two arrows of a row, numbered from 1.
void RowScripts(int row, const char* script) {
    // The header's name has the digit 0 in SCR0LL while the arrows have the letter O. The names
    // are hashed, so the spelling must stay exactly as it is, here and in OnActivate.
    for (const char* name : {"SCR0LL_HEADER_%d", "SCROLL_ARROW_LEFT_%d", "SCROLL_ARROW_RIGHT_%d"})
        Script(FEHashNumbered(name, row + 1), script);
}

int DalInt(DALDataId id) {
    return FEScreenInt(id, -1, 0);
}

} // namespace

// --- the screen ------------------------------------------------------------------

FERaceDaySettingsScreen::FERaceDaySettingsScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    gScreen = this;
    // Matched by the Pop in the destructor.
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(kSoundSet);
}

FERaceDaySettingsScreen::~FERaceDaySettingsScreen() {
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
    if (gScreen == this) gScreen = nullptr;
}

FERaceDaySettingsScreen* FERaceDaySettingsScreen::Get() {
    return gScreen;
}

void FERaceDaySettingsScreen::SetRowLocked(int row, bool locked) {
    // Row() turns an index outside 0-4 into 0, so SetRowLocked(5, true) would lock row 0.
    mLocked[Row(row)] = locked ? 1 : 0;
}
bool FERaceDaySettingsScreen::IsRowLocked(int row) const {
    return mLocked[Row(row)] != 0;
}
void FERaceDaySettingsScreen::SetRowEnabled(int row, bool enabled) {
    mEnabled[Row(row)] = enabled ? 1 : 0;
    // Disabling also locks the row, but enabling does not unlock it: that takes a separate
    // SetRowLocked(row, false).
    if (!enabled) mLocked[Row(row)] = 1;
}
bool FERaceDaySettingsScreen::IsRowEnabled(int row) const {
    return mEnabled[Row(row)] != 0;
}
bool FERaceDaySettingsScreen::CanFocusRow(int row) const {
    // The range is tested first because IsRowLocked would answer for row 0 when given a bad index.
    return row >= 0 && row < kRows && !IsRowLocked(row);
}

// Looks from the current row upwards, then downwards, and never wraps. With rows 1, 2 and 4 locked
// and row 2 current, it tries 2 and 1 and returns 0. If every row is locked the current one comes
// back, so the caller has to check for that case itself.
int FERaceDaySettingsScreen::PreviousFreeRow() const {
    for (int r = mCurrentRow; r >= 0; --r)
        if (!IsRowLocked(r)) return r;
    for (int r = mCurrentRow; r < kRows; ++r)
        if (!IsRowLocked(r)) return r;
    return mCurrentRow;
}

// The current row counts as a candidate. With rows 1, 2 and 4 locked and row 4 current, nothing is
// free downwards, so PreviousFreeRow gives row 3.
int FERaceDaySettingsScreen::NextFreeRow() const {
    for (int r = mCurrentRow; r < kRows; ++r)
        if (!IsRowLocked(r)) return r;
    return PreviousFreeRow();
}

// Keeps the current row if it is free, despite the name; the direction only decides which way to
// search first when it is locked.
void FERaceDaySettingsScreen::FocusFirstFreeRow(int direction) {
    bool anyFree = false;
    for (int r = 0; r < kRows; ++r)
        anyFree = anyFree || !IsRowLocked(r);
    // With nothing to focus, the highlight is taken away and mCurrentRow is left alone.
    if (!anyFree) {
        Queue(FEHashUpper("UNHIGHLIGHT"));
        return;
    }
    mCurrentRow = direction > 0 ? NextFreeRow() : PreviousFreeRow();
    Highlight();
}

void FERaceDaySettingsScreen::Highlight() {
    // The old highlight is cleared first, then the new one is queued by its number from 1: row 0
    // sends HIGHLIGHT1.
    Queue(FEHashUpper("UNHIGHLIGHT"));
    Queue(FEHashNumbered("HIGHLIGHT%d", mCurrentRow + 1));
    for (int r = 0; r < kRows; ++r)
        RowScripts(r, r == mCurrentRow ? "ACTIVE" : "INACTIVE");
    if (FEManager* root = FEManager::Get())
        if (FEStateManager* deepest = root->GetDeepestActive())
            deepest->OnSelectionChanged(uintptr_t(mCurrentRow));
}

// Moves one row, then lets FocusFirstFreeRow skip locked ones. With rows 1, 2 and 4 locked, down
// from 0 lands on 1 and goes on to 3; down from 3 lands on 4 and falls back to 3. The clamp stops
// at both ends instead of wrapping.
void FERaceDaySettingsScreen::Step(int direction) {
    const int before = mCurrentRow;
    mCurrentRow = std::clamp(mCurrentRow + (direction > 0 ? 1 : -1), 0, kRows - 1);
    FocusFirstFreeRow(direction);
    // Compared after the search, so a step that ends where it began gets the other pair of sounds,
    // 20 or 21.
    if (mCurrentRow != before)
        FEPlayEventSound(direction > 0 ? 5 : 6);
    else
        FEPlayEventSound(direction > 0 ? 20 : 21);
}

void FERaceDaySettingsScreen::SetRowOptions(int row, const std::vector<DALRaceDayCommands::Option>& options) {
    RowOptions& r = mOptions[Row(row)];
    r.options = options;
    // The old index could lie past the end of the new list. Nothing is printed until ShowValue is
    // called.
    r.shown = 0;
}

void FERaceDaySettingsScreen::ShowValue(int row, int value) {
    RowOptions& r = mOptions[Row(row)];
    // The loop runs to the end, so if two options share a value the later one is shown.
    for (size_t i = 0; i < r.options.size(); ++i)
        if (r.options[i].value == value) r.shown = int(i);
    PrintRow(Row(row));
}

int FERaceDaySettingsScreen::GetShownValue(int row) const {
    const RowOptions& r = mOptions[Row(row)];
    // An empty row gives 0, which a caller can't tell from an option whose value is 0.
    return r.options.empty() ? 0 : r.options[size_t(r.shown)].value;
}

void FERaceDaySettingsScreen::PrintRow(int row) {
    const RowOptions& r = mOptions[row];
    // A row without options keeps the text it has; indexing the empty list would be out of bounds.
    if (r.options.empty()) return;
    FEPrintf(kPackage, FEHashNumbered("SCROLL_DATA_%d", row + 1), "{0:s}", r.options[size_t(r.shown)].text);
}

void FERaceDaySettingsScreen::ChangeValue(int direction) {
    const int row = mCurrentRow;
    RowOptions& r = mOptions[row];
    // An empty list must return here, as the count is the divisor below.
    if (IsRowLocked(row) || r.options.empty()) return;
    FEPlayEventSound(direction > 0 ? 8 : 7);
    const int count = int(r.options.size());
    // Adding count - 1 steps left without a negative remainder. With 4 options, left from 0 gives
    // (0 + 3) % 4 = 3, and right from 3 gives 4 % 4 = 0.
    r.shown = (r.shown + (direction > 0 ? 1 : count - 1)) % count;
    PrintRow(row);
    // Reported last, since the flow's answer can relock rows and reprint them. The cast through
    // uint32_t keeps a negative value to 32 bits: -1 travels as 0xFFFFFFFF and OnItemChosen turns
    // it back into -1.
    if (FEManager* root = FEManager::Get())
        root->ChooseItem(uintptr_t(uint32_t(r.options[size_t(r.shown)].value)), 15);
}

// Returns the row from 0, or -1 when the object belongs to none. The direction is written only for
// an arrow, so callers must initialise both outputs.
int FERaceDaySettingsScreen::RowOfObject(FEObject* object, bool* arrow, int* direction) const {
    // Object() can return null for a name it doesn't find, and a null argument would then match
    // that row.
    if (object == nullptr) return -1;
    for (int n = 1; n <= kRows; ++n) {
        if (object == Object(FEHashNumbered("SCROLL_ARROW_LEFT_%d", n))) {
            *arrow = true;
            *direction = -1;
            return n - 1;
        }
        if (object == Object(FEHashNumbered("SCROLL_ARROW_RIGHT_%d", n))) {
            *arrow = true;
            *direction = 1;
            return n - 1;
        }
        // The headers are compared by consecutive hashes rather than by name: row 0 is kHeaderBase
        // and row 4 is kHeaderBase + 4.
        if (object == Object(kHeaderBase + uint32_t(n - 1))) {
            *arrow = false;
            return n - 1;
        }
    }
    return -1;
}

void FERaceDaySettingsScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                                  FEPackage* package) {
    // The cases leave by break, not return, so the base class receives the message after the
    // screen's own handling, even when a locked row is hit.
    switch (message) {
    case kUp:
        Step(-1);
        break;
    case kDown:
        Step(1);
        break;
    case kLeft:
        ChangeValue(-1);
        break;
    case kRight:
        ChangeValue(1);
        break;
    case kAccept:
        FEPlayEventSound(1);
        break;
    case kBack:
        FEPlayEventSound(2);
        break;
    case FENames::kMouseLeftReleased:
    case kFocusOnly: {
        bool arrow = false;
        int direction = 0;
        const int row = RowOfObject(object, &arrow, &direction);
        if (row < 0 || !CanFocusRow(row)) break;
        // Focus has to move before the value changes, because ChangeValue works on mCurrentRow.
        // Clicking an arrow of row 3 while row 0 is focused thus changes row 3.
        if (row != mCurrentRow) {
            mCurrentRow = row;
            Highlight();
        }
        if (message == FENames::kMouseLeftReleased && arrow) ChangeValue(direction);
        break;
    }
    default:
        break;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// --- the flow ------------------------------------------------------------------------

FERaceDaySettingsStateManager::FERaceDaySettingsStateManager(FEStateManager* parent, int playMode, int, int)
    : FEStateManager(parent, playMode) {
    // Any mode other than split screen or multiplayer counts as solo, so later tests need to
    // consider just three values.
    mPlayMode = playMode == kSplitScreen || playMode == kMultiplayer ? playMode : kSolo;
    gFlow = this;
}

FERaceDaySettingsStateManager::~FERaceDaySettingsStateManager() {
    if (gFlow == this) gFlow = nullptr;
}

FERaceDaySettingsStateManager* FERaceDaySettingsStateManager::Get() {
    return gFlow;
}

void FERaceDaySettingsStateManager::Start() {
    // The defaults are stored before the mode is tested, because split screen leaves at once with
    // result 1 and has no other step that sets them.
    DALRaceDayCommands::DefaultRaceDaySettings defaults(mPlayMode);
    ScreenDataAccess().ExecuteCommand(&defaults);
    if (mPlayMode == kSplitScreen) {
        ExitWithResult(1, false);
        return;
    }
    SwitchToPackage(FERaceDaySettingsScreen::kPackage, kComingUp);
}

// The rows are built only in kComingUp, and the state then moves to kRowsShown, so a later
// activation does not build them again. In a notice state it just focuses the dialog's button.
void FERaceDaySettingsStateManager::OnActivate() {
    FERaceDaySettingsScreen* screen = FERaceDaySettingsScreen::Get();
    if (mSubState == kNoticeOn || mSubState == kNoticeOff) {
        if (FEDialogScreen* dialog = FEDialogScreen::Get()) dialog->FocusButton(1);
        return;
    }
    if (mSubState != kComingUp) return;
    const bool multiplayer = mPlayMode == kMultiplayer;
    Queue(FEHashUpper(multiplayer ? "LINES_5" : "LINES_1"));
    for (int r = 0; r < FERaceDaySettingsScreen::kRows; ++r) {
        // Multiplayer uses all five rows; the other modes use row 0 alone, which matches the
        // LINES_1 layout message.
        if (screen != nullptr) screen->SetRowEnabled(r, multiplayer || r == 0);
        RowScripts(r, "INACTIVE");
        FEngSetLanguageHash(Object(FEHashNumbered("SCR0LL_HEADER_%d", r + 1)), kRowLabels[r]);
    }
    FEngSetLanguageHash(Object(kTitle), kTitleText);
    SetSubState(kRowsShown);
    DALRaceDayCommands::GetRaceDaySettingsScreenOptions options;
    ScreenDataAccess().ExecuteCommand(&options);
    if (screen != nullptr)
        for (int r = 0; r < FERaceDaySettingsScreen::kRows; ++r)
            screen->SetRowOptions(r, options.mLists[r]);
    // The order matters: the options are already in place because ShowValue searches them, the
    // rules may overwrite stored values that LoadValues then reads, and the focus needs the final
    // locks.
    ApplyRules();
    LoadValues();
    if (screen != nullptr) screen->FocusFirstFreeRow(1);
}

// Forces stored values that depend on the mode or the first row, and locks the rows they belong
// to. The writes happen even without a screen; only the locking needs one.
void FERaceDaySettingsStateManager::ApplyRules() {
    FERaceDaySettingsScreen* screen = FERaceDaySettingsScreen::Get();
    const int first = DalInt(kRowIds[0]);
    auto lock = [&](std::initializer_list<int> rows, bool locked) {
        if (screen != nullptr)
            for (int r : rows)
                screen->SetRowLocked(r, locked);
    };
    if (mPlayMode != kMultiplayer) {
        lock({1, 2, 3, 4}, true);
        ScreenDataAccess().SetInt(17015, 1, -1, -1, -1);
    } else if (first == 1) {
        // These three ids are rows 1, 2 and 4 in kRowIds, the same rows locked below. Row 3, id
        // 17018, stays free.
        ScreenDataAccess().SetInt(17016, 1, -1, -1, -1);
        ScreenDataAccess().SetInt(17015, 1, -1, -1, -1);
        ScreenDataAccess().SetInt(17019, 0, -1, -1, -1);
        lock({1, 2, 4}, true);
    } else {
        // Only the locks are lifted. Values forced while the first row was 1 stay stored until the
        // player changes them.
        lock({1, 2, 4}, false);
    }
}

void FERaceDaySettingsStateManager::LoadValues() {
    FERaceDaySettingsScreen* screen = FERaceDaySettingsScreen::Get();
    if (screen == nullptr) return;
    DALRaceDayCommands::GetRaceDaySettingsScreenData values;
    ScreenDataAccess().ExecuteCommand(&values);
    // Must follow the order of kRowIds, where 17016 comes before 17015. Disabled rows are skipped
    // below and get no value printed.
    const int byRow[FERaceDaySettingsScreen::kRows] = {
        values.mFlag17014, values.mFlag17016, values.mFlag17015, values.mNumber17018, values.mFlag17019};
    for (int r = 0; r < FERaceDaySettingsScreen::kRows; ++r)
        if (screen->IsRowEnabled(r)) screen->ShowValue(r, byRow[r]);
}

void FERaceDaySettingsStateManager::OnItemChosen(uintptr_t value, int) {
    FERaceDaySettingsScreen* screen = FERaceDaySettingsScreen::Get();
    if (screen == nullptr) return;
    // The value goes to the id of the focused row, so it must be stored before FocusFirstFreeRow
    // can move the focus.
    ScreenDataAccess().SetInt(kRowIds[screen->GetCurrentRow()], int(int32_t(uint32_t(value))), -1, -1, -1);
    ApplyRules();
    screen->FocusFirstFreeRow(1);
    // Shows values the rules have just forced. ShowValue doesn't report to the flow, so this can't
    // loop back here.
    LoadValues();
}

void FERaceDaySettingsStateManager::OnAccept() {
    if (mSubState != kRowsShown) return;
    const int first = DalInt(kRowIds[0]);
    const DALDataId notice = first == 1 ? kDalNoticeOn : kDalNoticeOff;
    // Only 0 and 1 have a notice; other values go straight on.
    if (first != 0 && first != 1) {
        ExitWithResult(1, false);
        return;
    }
    if (DalInt(notice) != 0) {
        ExitWithResult(1, false);
        return;
    }
    // Marked when shown, not when confirmed. With the first row at 1 and 6046 at 0, this accept
    // sets 6046 to 1 and opens the notice; a later accept with the same value exits with 1.
    ScreenDataAccess().SetInt(notice, 1, -1, -1, -1);
    ShowSubState(first == 1 ? kNoticeOn : kNoticeOff);
}

void FERaceDaySettingsStateManager::ShowState() {
    if (mSubState != kNoticeOn && mSubState != kNoticeOff) return;
    const char* text = LookupLanguageString(mSubState == kNoticeOn ? kNoticeOnText : kNoticeOffText);
    // A missing text gives an empty dialog, whose button still lets the flow go on.
    FEShowDialogOK(text != nullptr ? text : "");
}

void FERaceDaySettingsStateManager::OnButtonSelected(uint32_t) {
    // Whichever button is pressed, the notice counts as confirmed.
    if (mSubState == kNoticeOn || mSubState == kNoticeOff) ExitWithResult(1, false);
}

// Backing out of a notice returns to the state before it; only from the rows does it leave the
// flow with 0.
void FERaceDaySettingsStateManager::OnBack() {
    if (mSubState == kRowsShown)
        ExitWithResult(0, false);
    else if (mSubState == kNoticeOn || mSubState == kNoticeOff)
        GoBackToState(mPreviousSubState);
}

// --- the shared race day's information ------------------------------------------------

namespace {
FERaceDayMoreInfoScreen* gMoreInfo = nullptr;
} // namespace

FERaceDayMoreInfoScreen::FERaceDayMoreInfoScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    gMoreInfo = this;
    mSlot = FEngRegisterImageSlot(FEngFindObject(mPackageName, kPicture));
}

FERaceDayMoreInfoScreen::~FERaceDayMoreInfoScreen() {
    // Only numbers from 1 to kSlots are released; the initial 0 stands for no slot.
    if (mSlot >= 1 && mSlot <= FEStreamedImage::kSlots) FEngReleaseImageSlot(mSlot);
    if (gMoreInfo == this) gMoreInfo = nullptr;
}

FERaceDayMoreInfoScreen* FERaceDayMoreInfoScreen::Get() {
    return gMoreInfo;
}

namespace {
MenuScreen* MakeSettingsScreen(const ScreenConstructorData& data) {
    return new FERaceDaySettingsScreen(data);
}
FEStateManager* MakeSettingsFlow(const FEFlowRequest& request) {
    // The request's entry value is the play mode: 1 is split screen, 2 multiplayer, the rest solo.
    return new FERaceDaySettingsStateManager(request.parent, request.entryValue);
}
} // namespace

// Has to run before the flow is created by name or its package is opened.
void RegisterRaceDaySettingsScreens() {
    RegisterScreenFactory(FERaceDaySettingsScreen::kPackage, &MakeSettingsScreen);
    FEFlows::Register(FERaceDaySettingsStateManager::kFlowName, &MakeSettingsFlow);
}
