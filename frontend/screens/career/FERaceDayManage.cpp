/*
 * Runs the browsing, creating and deleting of custom race-day slots. The outer flow checks its
 * entry values and pushes the management flow, which loads a draft per slot and turns pad, mouse
 * and dialog input into sub-state changes. The screen class draws from those drafts and keeps no
 * copy of them; most of its drawing functions are static and address the package by name.
 * SwitchToPackage leads to OnActivate, which redraws what the new package lacks and then enters a
 * resting sub-state, whose focus OnSubStateChanged draws. Drafts must be filled before anything is
 * drawn, and FocusedRow must still name the old row when that row is unfocused.
 */
#include "frontend/screens/career/FERaceDayManage.h"
#include "core/Hash.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FERaceDayEditorParts.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include <algorithm>

using namespace racedayui;

namespace {

// Non-owning pointers, set by the constructors and cleared by the destructors below. The mouse
// handler reaches the flow through the first, and the flow reaches the preview image through the
// second, so both users test for null.
FERaceDayManageStateManager* gManage = nullptr;
FERaceDayManageScreen* gManageScreen = nullptr;

constexpr const char* P = FERaceDayManageScreen::kPackage;
using S = FERaceDayManageScreen;

constexpr uint32_t kDeleteText = 0x1A6A6197u, kDeleteSharedFormat = 0xA35C786Du;
constexpr uint32_t kEventsHelp = 0x12F5E32Eu;
// Indexed by row. The track row holds 0 because FocusRow replaces it with the help text of the
// chosen track.
constexpr uint32_t kRowHelp[RaceDaySlotDraft::kRows] = {0, 0xF618A216u, 0xB02FD4E8u, 0xB949F32Cu};
constexpr uint32_t kMultiplayerMarkersHelp = 0x35E04AE3u;
constexpr DALDataId kTrackDescription = 4010;

// The track option's value serves as the index of the screen-data lookup, and the integer that
// comes back is used as a language hash. An empty track list looks up index 0.
uint32_t TrackHelp(const RaceDaySlotDraft& draft) {
    return uint32_t(FEScreenInt(kTrackDescription, int(draft.Options[RaceDaySlotDraft::kTrack].Value())));
}

// Rows count from 0 in the drafts but from 1 in the package's object names, so row 0 drives
// SCROLL_ARROW_LEFT_1 and SCROLL_ARROW_RIGHT_1.
void Arrows(int row, const char* left, const char* right) {
    Script(P, FEHashNumbered("SCROLL_ARROW_LEFT_%d", row + 1), left);
    Script(P, FEHashNumbered("SCROLL_ARROW_RIGHT_%d", row + 1), right);
}

} // namespace

// Count is stored apart from the vector, so the index is tested against both before it is used.
uint32_t RaceDayOptionList::Value() const {
    if (Current < 0 || Current >= Count || size_t(Current) >= Options.size()) return 0;
    return Options[size_t(Current)].Value;
}

// Values are clamped before they are narrowed to a byte. A lap count of 300 becomes 255, where a
// bare cast would wrap it to 44.
RaceDayRaceEntry ToRaceDayEntry(const DALRaceDayCommands::RaceEntry& race) {
    RaceDayRaceEntry e;
    e.RaceKey = race.raceKey;
    e.ModeIcon = race.disciplineLabel;
    e.Preview = race.previewKey;
    e.TrackConfig = race.trackConfigKey;
    e.RaceName = race.nameKey;
    e.LapKind = uint8_t(std::clamp(race.lapKind, 0, 2));
    e.LapChoices = uint8_t(std::clamp(race.lapChoices, 1, FERaceDayEventManageStateManager::kMaxLapChoices));
    e.Laps = uint8_t(std::clamp(race.laps, 0, 255));
    return e;
}

// PlayMode is both input and output. The caller sets it first, the command receives it, and a
// saved record then replaces it with its own mode. If the command fails, the draft stays empty and
// unsaved with the caller's mode.
void FillRaceDayDraft(RaceDaySlotDraft& draft, int slot) {
    draft.FocusedRow = 0;
    draft.IsSaved = draft.IsShared = 0;
    draft.CurrentEvent = draft.NumEvents = 0;
    for (RaceDayOptionList& list : draft.Options)
        list.Clear();
    for (RaceDayRaceEntry& e : draft.Events)
        e = RaceDayRaceEntry();
    DALRaceDayCommands::GetRaceDaySlotOptionsForIndex command(slot);
    command.mPlayMode = draft.PlayMode;
    if (!ScreenDataAccess().ExecuteCommand(&command)) return;
    // The order must match the row constants kTrack, kChallenge, kDifficulty and kRepairMarkers,
    // since the loop uses the position here as the row number.
    const std::vector<DALRaceDayCommands::Choice>* lists[RaceDaySlotDraft::kRows] = {
        &command.mTracks, &command.mChallenge, &command.mDifficulty, &command.mRepairMarkers};
    for (int r = 0; r < RaceDaySlotDraft::kRows; ++r) {
        for (const DALRaceDayCommands::Choice& c : *lists[r])
            draft.Options[r].Options.push_back({c.value, c.label});
        draft.Options[r].Count = int32_t(draft.Options[r].Options.size());
    }
    draft.IsSaved = command.mSaved ? 1 : 0;
    // An empty slot stops here, which leaves its play mode as the caller set it and its event
    // entries at their defaults.
    if (!command.mSaved) return;
    draft.IsShared = command.mShared ? 1 : 0;
    draft.PlayMode = uint8_t(command.mPlayMode <= 2 ? command.mPlayMode : 0);
    // Held to the size of the Events array, because the loop below writes that many entries. A
    // count of 9 is read as 8.
    draft.NumEvents = uint8_t(std::clamp(command.mEventCount, 0, int(RaceDaySlotDraft::kMaxEvents)));
    for (int i = 0; i < draft.NumEvents; ++i)
        draft.Events[i] = ToRaceDayEntry(command.mEvents[i]);
}

// --- the screen ---------------------------------------------------------------------

FERaceDayManageScreen::FERaceDayManageScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    gManageScreen = this;
    // The image slot is claimed for the screen's lifetime and given back in the destructor.
    mPreviewSlot = FEngRegisterImageSlot(FEngFindObject(mPackageName, kPreview));
}

FERaceDayManageScreen::~FERaceDayManageScreen() {
    // Releases the slot only when the number lies in the valid range 1 to kSlots, so a failed
    // registration that left another number releases nothing.
    if (mPreviewSlot >= 1 && mPreviewSlot <= FEStreamedImage::kSlots) FEngReleaseImageSlot(mPreviewSlot);
    // The pointer is left alone if another screen has registered itself since, so destroying an
    // older screen does not hide the newer one.
    if (gManageScreen == this) gManageScreen = nullptr;
}

FERaceDayManageScreen* FERaceDayManageScreen::Get() {
    return gManageScreen;
}

// A zero texture is skipped, so the image already in the slot stays as it is.
void FERaceDayManageScreen::ShowPreview(uint32_t texture) {
    if (mPreviewSlot != 0 && texture != 0) FEngSetImageSlotTexture(FEngGetImageSlot(mPreviewSlot), texture);
}

uint32_t FERaceDayManageScreen::ModeCaption(int mode) {
    return mode == 1 ? 0xE1BF6641u : mode == 2 ? 0xD6400B2Eu : 0x5FA7FDFCu;
}

// Expects an array of kSlotCount drafts. Object names count from 1, so SLOT_1_SUB shows drafts[0].
void FERaceDayManageScreen::ShowSlotTabs(const RaceDaySlotDraft* drafts, int mode) {
    for (int i = 1; i <= FERaceDayManageStateManager::kSlotCount; ++i)
        Script(P, FEHashNumbered("SLOT_%d_SUB", i), drafts[i - 1].IsSaved ? "FILLED" : "AVAILABLE");
    Language(P, kModeCaption, ModeCaption(mode));
}

// Leaves the slot picture and both usable arrows highlighted, so a caller that puts the focus
// elsewhere must call UnfocusSlotArrows afterwards. The left arrow is dimmed at slot 0 and the
// right one at slot 4, the last. Picture names run from HUB_116 for slot 0 to HUB_120 for slot 4.
void FERaceDayManageScreen::ShowSlotArrows(int slot) {
    Script(P, kSlotLeft, slot == 0 ? "UNHIGHLIGHT" : "HIGHLIGHT");
    Script(P, kSlotRight, slot > 3 ? "UNHIGHLIGHT" : "HIGHLIGHT");
    Script(P, kSlotPicture, "HIGHLIGHT");
    Script(P, kSlotHighlight, "HIGHLIGHT");
    FEngSetTextureHash(FEngFindObject(P, kSlotPicture), FEHashNumbered("HUB_%d", slot + 116));
    FEngSetTextureHash(FEngFindObject(P, kSlotHighlight), FEHashNumbered("HUB_HIGHLIGHT_%d", slot + 116));
}

// Redraws the details for one slot and rewinds the draft to its first event, which is why the
// draft is not const. It also writes the help line, so callers that want the help of a row or of
// the event strip must focus that after this call.
void FERaceDayManageScreen::ShowSlotDetails(RaceDaySlotDraft& draft, int slot, int mode) {
    const bool saved = draft.IsSaved != 0;
    Language(P, kTitle, saved ? 0xB57FAD27u : 0xF5EC47A6u);
    Language(P, kHelp, saved ? 0xD47E5E06u : 0xA5AA2BF7u);
    Language(P, kSubtitle, saved ? 0x0F24F1A1u : 0x159D2F37u);
    Script(P, kRowsGroup, saved ? "HIDE" : "SHOW");
    char number[128];
    FELocalizedSprintf(number, 0x273AB144u, slot + 1);
    FEPrintf(P, kSlotNumber, "{0:s}", number);
    for (int r = 0; r < RaceDaySlotDraft::kRows; ++r) {
        const RaceDayOptionList& list = draft.Options[r];
        // A row without a valid current option keeps the text it had, since there is no label to
        // show.
        if (list.Count > 0 && list.Current >= 0 && list.Current < list.Count)
            Language(P, FEHashNumbered("SCROLL_DATA_%d", r + 1), list.Options[size_t(list.Current)].Label);
    }
    // A saved race day shows the mode it was made with, while an empty slot shows the mode of the
    // flow, which a new race day would get.
    Language(P, kDetailsModeCaption, ModeCaption(saved ? draft.PlayMode : mode));
    const int events = std::min<int>(draft.NumEvents, RaceDaySlotDraft::kMaxEvents);
    for (int i = 1; i <= RaceDaySlotDraft::kMaxEvents; ++i) {
        if (i > events) {
            Script(P, FEHashNumbered("EVENT_GROUP_%d", i), "HIDE");
            continue;
        }
        Script(P, FEHashNumbered("EVENT_GROUP_%d", i), "SHOW");
        Script(P, FEHashNumbered("EVENT_ICON_%d", i), "UNHIGHLIGHT");
        FEngSetTextureHash(FEngFindObject(P, FEHashNumbered("EVENT_ICON_%d", i)), draft.Events[i - 1].ModeIcon);
    }
    // ShowEvent dims just the icon that was left, so index and highlight must start out in step:
    // event 0 and icon 1.
    draft.CurrentEvent = 0;
    Script(P, FEHashNumbered("EVENT_ICON_%d", 1), "HIGHLIGHT");
    Language(P, kRaceName, draft.Events[0].RaceName);
    ShowPreview(draft.Events[0].Preview);
}

void FERaceDayManageScreen::ShowSavedMarkers(bool saved) {
    Script(P, kSavedMark, saved ? "SHOW" : "HIDE");
    Script(P, kEmptyMark, saved ? "HIDE" : "SHOW");
}

void FERaceDayManageScreen::UnfocusSlotArrows() {
    for (uint32_t o : {kSlotLeft, kSlotRight, kSlotHighlight})
        Script(P, o, "UNHIGHLIGHT");
}

// Finds the row to dim through draft.FocusedRow, so it has to run before that field is changed.
void FERaceDayManageScreen::UnfocusRow(const RaceDaySlotDraft& draft) {
    const int row = draft.FocusedRow;
    Script(P, FEHashNumbered("UNDER_SCROLL_%d", row + 1), "UNHIGHLIGHT");
    Script(P, FEHashNumbered("SCROLL_DATA_%d", row + 1), "UNHIGHLIGHT");
    Arrows(row, "INACTIVE", "INACTIVE");
}

void FERaceDayManageScreen::FocusRow(RaceDaySlotDraft& draft, int row) {
    if (row < 0 || row >= RaceDaySlotDraft::kRows) return;
    // Dims the old row and sets its two arrows inactive. The code below then needs to switch on
    // just the arrows that lead somewhere: with three options and the first one current, that is
    // the right arrow alone.
    UnfocusRow(draft);
    draft.FocusedRow = uint8_t(row);
    Script(P, FEHashNumbered("UNDER_SCROLL_%d", row + 1), "HIGHLIGHT");
    Script(P, FEHashNumbered("SCROLL_DATA_%d", row + 1), "HIGHLIGHT");
    const RaceDayOptionList& list = draft.Options[row];
    if (list.Count > 1) {
        if (list.Current < list.Count - 1) Script(P, FEHashNumbered("SCROLL_ARROW_RIGHT_%d", row + 1), "ACTIVE");
        if (list.Current > 0) Script(P, FEHashNumbered("SCROLL_ARROW_LEFT_%d", row + 1), "ACTIVE");
    }
    uint32_t help = kRowHelp[row];
    if (row == RaceDaySlotDraft::kTrack) help = TrackHelp(draft);
    if (row == RaceDaySlotDraft::kRepairMarkers && draft.PlayMode == 2) help = kMultiplayerMarkersHelp;
    Language(P, kHelp, help);
}

// Does nothing for a saved slot, whose highlights for creating events are left untouched.
void FERaceDayManageScreen::FocusEvents(const RaceDaySlotDraft& draft, bool on) {
    if (draft.IsSaved) return;
    Script(P, kEventsA, on ? "HIGHLIGHT" : "UNHIGHLIGHT");
    Script(P, kEventsB, on ? "HIGHLIGHT" : "UNHIGHLIGHT");
    if (on) Language(P, kHelp, kEventsHelp);
}

// Call this after CurrentEvent has changed; step tells which way it moved, so that the old icon
// can be found.
void FERaceDayManageScreen::ShowEvent(const RaceDaySlotDraft& draft, int step) {
    if (!draft.IsSaved || draft.CurrentEvent >= RaceDaySlotDraft::kMaxEvents) return;
    const int current = draft.CurrentEvent;
    Script(P, FEHashNumbered("EVENT_ICON_%d", current + 1), "HIGHLIGHT");
    Language(P, kRaceName, draft.Events[current].RaceName);
    ShowPreview(draft.Events[current].Preview);
    // Icon names count from 1. Stepping back from event 3 to event 2 leaves icon 4, which is
    // current + 2; stepping on from 2 to 3 leaves icon 3, which is current.
    Script(P, FEHashNumbered("EVENT_ICON_%d", step < 0 ? current + 2 : current), "UNHIGHLIGHT");
}

// Moves the focused row's option by one without wrapping. It returns false when there is nothing
// to move to, and the caller uses that to pick its sound.
bool FERaceDayManageScreen::StepOption(RaceDaySlotDraft& draft, int direction) {
    if (draft.FocusedRow >= RaceDaySlotDraft::kRows) return false;
    const int row = draft.FocusedRow;
    RaceDayOptionList& list = draft.Options[row];
    if (list.Count <= 0 || size_t(list.Count) > list.Options.size()) return false;
    if (direction > 0 ? list.Current >= list.Count - 1 : list.Current <= 0) return false;
    list.Current += direction > 0 ? 1 : -1;
    if (row == RaceDaySlotDraft::kTrack) Language(P, kHelp, TrackHelp(draft));
    Language(P, FEHashNumbered("SCROLL_DATA_%d", row + 1), list.Options[size_t(list.Current)].Label);
    // A step can change the state of both arrows. With three options, going right from index 1 to
    // 2 turns the right arrow off and the left one on.
    const bool atLast = list.Current == list.Count - 1, atFirst = list.Current == 0;
    if (direction > 0) {
        if (atLast) Script(P, FEHashNumbered("SCROLL_ARROW_RIGHT_%d", row + 1), "INACTIVE");
        if (!atFirst) Script(P, FEHashNumbered("SCROLL_ARROW_LEFT_%d", row + 1), "ACTIVE");
    } else {
        if (atFirst) Script(P, FEHashNumbered("SCROLL_ARROW_LEFT_%d", row + 1), "INACTIVE");
        if (!atLast) Script(P, FEHashNumbered("SCROLL_ARROW_RIGHT_%d", row + 1), "ACTIVE");
    }
    return true;
}

// The flow handles the mouse release first, and the message is then passed to the base class in
// every case.
void FERaceDayManageScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                                FEPackage* package) {
    if (message == FENames::kMouseLeftReleased && object != nullptr)
        if (FERaceDayManageStateManager* flow = FERaceDayManageStateManager::Get())
            flow->OnMouseReleased(object->nameHash);
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// --- the outer flow ----------------------------------------------------------------------

FERaceDayStateManager::FERaceDayStateManager(FEStateManager* parent, int entryValue, int preselectedSlot)
    : FEStateManager(parent, entryValue) {
    // Unknown modes fall back to 0 and slots outside 0 to 4 to 255, the value for no preselection.
    // Both are checked before the narrowing cast, so a slot of -1 or 256 cannot turn into a
    // different number that looks valid.
    mMode = uint8_t(entryValue == 1 || entryValue == 2 ? entryValue : 0);
    mPreselectedSlot = uint8_t(
        preselectedSlot >= 0 && preselectedSlot < FERaceDayManageStateManager::kSlotCount ? preselectedSlot
                                                                                          : 255);
}

void FERaceDayStateManager::Start() {
    PushChild(new FERaceDayManageStateManager(this, mMode, mPreselectedSlot), 0);
}

// Results 0 to 2 of the management flow end this flow with the same result; other values leave it
// running.
void FERaceDayStateManager::OnChildFinished(int result) {
    if (GetSubState() == 0 && result >= 0 && result <= 2) ExitWithResult(result, true);
}

// --- the management flow -------------------------------------------------------------------

FERaceDayManageStateManager::FERaceDayManageStateManager(FEStateManager* parent, int mode,
                                                         int preselectedSlot)
    : FEStateManager(parent, mode) {
    gManage = this;
    mMode = uint8_t(mode == 1 || mode == 2 ? mode : 0);
    mPreselectedSlot = uint8_t(preselectedSlot >= 0 && preselectedSlot < kSlotCount ? preselectedSlot : 255);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Must come before the fill, which hands this mode to the command and keeps it for an
        // empty slot.
        mSlots[slot].PlayMode = mMode;
        FillRaceDayDraft(mSlots[slot], slot);
    }
    mCurrentSlot = mPreselectedSlot == 255 ? 0 : mPreselectedSlot;
}

FERaceDayManageStateManager::~FERaceDayManageStateManager() {
    if (gManage == this) gManage = nullptr;
}

FERaceDayManageStateManager* FERaceDayManageStateManager::Get() {
    return gManage;
}

void FERaceDayManageStateManager::Sound(int type) {
    mLastSound = type;
    FEPlayEventSound(type);
}

// Without a screen the event index is still rewound, as ShowSlotDetails would do, so the draft
// ends up the same either way.
void FERaceDayManageStateManager::ShowSlot() {
    if (FERaceDayManageScreen* screen = FERaceDayManageScreen::Get())
        screen->ShowSlotDetails(Current(), mCurrentSlot, mMode);
    else
        Current().CurrentEvent = 0;
}

void FERaceDayManageStateManager::Start() {
    SwitchToPackage(FERaceDayManageScreen::kPackage, kComingUp);
}

// The sub-states handled here are passing ones: the package has just come up, its contents are
// drawn, and a resting sub-state takes over.
void FERaceDayManageStateManager::OnActivate() {
    switch (GetSubState()) {
    case kComingUp:
        S::ShowSlotTabs(mSlots, mMode);
        // Without a preselected slot the flow starts on the slot strip, where OnSubStateChanged
        // draws the arrows and the details. Entering kRows draws neither, so the other path does
        // it here first.
        if (mPreselectedSlot == 255) {
            SetSubState(kSlots);
            return;
        }
        S::ShowSlotArrows(mCurrentSlot);
        ShowSlot();
        SetSubState(kRows);
        return;
    case kShownAgain:
        S::ShowSlotTabs(mSlots, mMode);
        S::ShowSlotArrows(mCurrentSlot);
        SetSubState(kSlots);
        return;
    case kBackToStrip:
        S::ShowSlotTabs(mSlots, mMode);
        S::ShowSlotArrows(mCurrentSlot);
        // ShowSlotArrows has just highlighted the arrows, but the focus goes back to the event
        // strip. ShowSlot also has to precede the state change, because the strip's help text
        // replaces the one it writes.
        S::UnfocusSlotArrows();
        ShowSlot();
        SetSubState(kEventStrip);
        return;
    default:
        return;
    }
}

// Puts the highlights where the new sub-state needs them and dims those of its neighbours.
// FocusedRow survives the change, so coming back to the rows lands on the row that was left.
void FERaceDayManageStateManager::OnSubStateChanged() {
    switch (GetSubState()) {
    case kSlots:
        S::ShowSlotArrows(mCurrentSlot);
        ShowSlot();
        S::ShowSavedMarkers(Current().IsSaved != 0);
        S::UnfocusRow(Current());
        return;
    case kRows:
        S::UnfocusSlotArrows();
        S::FocusEvents(Current(), false);
        S::FocusRow(Current(), Current().FocusedRow);
        return;
    case kEventStrip:
        S::UnfocusRow(Current());
        S::FocusEvents(Current(), true);
        return;
    default:
        return;
    }
}

// Changes slot while staying in kSlots, so it repeats the drawing that OnSubStateChanged does on
// entering that state.
void FERaceDayManageStateManager::SelectSlot(int slot, int sound) {
    mCurrentSlot = uint8_t(std::clamp(slot, 0, kSlotCount - 1));
    S::ShowSlotArrows(mCurrentSlot);
    ShowSlot();
    S::ShowSavedMarkers(Current().IsSaved != 0);
    Sound(sound);
}

void FERaceDayManageStateManager::OnUp() {
    switch (GetSubState()) {
    case kSlots:
        Sound(21);
        return;
    case kRows:
        Sound(6);
        if (Current().FocusedRow > 0)
            S::FocusRow(Current(), Current().FocusedRow - 1);
        else
            SetSubState(kSlots);
        return;
    case kEventStrip:
        Sound(6);
        // A saved slot has no rows to edit, so the way up skips them and goes straight to the slot
        // strip.
        SetSubState(Current().IsSaved ? kSlots : kRows);
        return;
    default:
        return;
    }
}

void FERaceDayManageStateManager::OnDown() {
    switch (GetSubState()) {
    case kSlots:
        if (Current().IsSaved) {
            Sound(20);
            return;
        }
        Sound(5);
        SetSubState(kRows);
        return;
    case kRows:
        Sound(5);
        // Rows 0 to 2 step to the next row; from row 3, the last, the focus moves on to the event
        // strip.
        if (Current().FocusedRow < RaceDaySlotDraft::kRows - 1)
            S::FocusRow(Current(), Current().FocusedRow + 1);
        else
            SetSubState(kEventStrip);
        return;
    case kEventStrip:
        Sound(20);
        return;
    default:
        return;
    }
}

void FERaceDayManageStateManager::OnLeft(uint32_t) {
    if (GetSubState() == kSlots) {
        if (mCurrentSlot == 0)
            Sound(22);
        else
            SelectSlot(mCurrentSlot - 1, 7);
    } else if (GetSubState() == kRows) {
        // StepOption does the move and its result picks the sound: 7 if the option changed, 22 if
        // it could not. OnRight does the same with 8 and 23.
        Sound(S::StepOption(Current(), -1) ? 7 : 22);
    }
}

void FERaceDayManageStateManager::OnRight(uint32_t) {
    if (GetSubState() == kSlots) {
        if (mCurrentSlot >= kSlotCount - 1)
            Sound(23);
        else
            SelectSlot(mCurrentSlot + 1, 8);
    } else if (GetSubState() == kRows) {
        Sound(S::StepOption(Current(), 1) ? 8 : 23);
    }
}

void FERaceDayManageStateManager::OnAccept() {
    switch (GetSubState()) {
    case kSlots:
        Sound(1);
        // Accepting a saved slot offers to delete it, while accepting an empty one starts filling
        // in its rows.
        if (Current().IsSaved)
            ShowSubState(kDeleteDialog);
        else
            SetSubState(kRows);
        return;
    case kRows:
        Sound(1);
        SetSubState(kEventStrip);
        return;
    case kEventStrip:
        Sound(1);
        OpenEditor();
        return;
    default:
        return;
    }
}

void FERaceDayManageStateManager::OnBack() {
    switch (GetSubState()) {
    case kSlots:
        Sound(2);
        ExitWithResult(1, true);
        return;
    case kRows:
        Sound(2);
        SetSubState(kSlots);
        return;
    case kEventStrip:
        Sound(2);
        SetSubState(Current().IsSaved ? kSlots : kRows);
        return;
    case kDeleteDialog:
        GoBackToState(mPreviousSubState);
        return;
    default:
        return;
    }
}

// The triggers page through the events of a saved slot. The index is changed before ShowEvent is
// called, because that function reads the new position from the draft.
void FERaceDayManageStateManager::OnLeftTriggerPressed() {
    RaceDaySlotDraft& d = Current();
    if (GetSubState() != kSlots || !d.IsSaved || d.CurrentEvent == 0) return;
    --d.CurrentEvent;
    Sound(13);
    if (FERaceDayManageScreen* screen = FERaceDayManageScreen::Get()) screen->ShowEvent(d, -1);
}

void FERaceDayManageStateManager::OnRightTriggerPressed() {
    RaceDaySlotDraft& d = Current();
    // NumEvents bounds the step, so with three events the index stops at 2. An empty record has no
    // step to take.
    if (GetSubState() != kSlots || !d.IsSaved || d.CurrentEvent + 1 >= d.NumEvents) return;
    Sound(14);
    ++d.CurrentEvent;
    if (FERaceDayManageScreen* screen = FERaceDayManageScreen::Get()) screen->ShowEvent(d, 1);
}

void FERaceDayManageStateManager::OnButtonPressed5() {
    const int s = GetSubState();
    // Relies on kSlots, kRows and kEventStrip being consecutive. From any of the three, this
    // button opens the editor directly for an empty slot.
    if (s < kSlots || s > kEventStrip || Current().IsSaved) return;
    Sound(12);
    OpenEditor();
}

void FERaceDayManageStateManager::OpenEditor() {
    // The editor receives a pointer to this flow's own draft, not a copy. The draft array must
    // therefore outlive the editor, and whatever the editor writes is visible here when it
    // returns.
    auto* editor = new FERaceDayEventManageStateManager(this, &Current(), mCurrentSlot);
    GoForwardToManager(editor, kEditor, mPushCount);
}

void FERaceDayManageStateManager::ShowState() {
    if (GetSubState() != kDeleteDialog) return;
    if (Current().IsShared) {
        DALRaceDayCommands::GetSharedRaceDaySaveName name(mCurrentSlot);
        ScreenDataAccess().ExecuteCommand(&name);
        // Ends the text at the last byte of the buffer, so that formatting cannot read past it if
        // the name fills it completely.
        name.mName[sizeof name.mName - 1] = '\0';
        char text[511];
        FELocalizedSprintf(text, kDeleteSharedFormat, static_cast<const char*>(name.mName));
        FEShowDialogChoice(text);
        return;
    }
    const char* text = LookupLanguageString(kDeleteText);
    // A missing language string is shown as an empty text, so the dialog still comes up and can be
    // answered.
    FEShowDialogChoice(text != nullptr ? text : "");
}

// Any button other than confirm closes the dialog and returns to the previous sub-state.
// Confirming runs the cancel command for the slot and then goes to the memory-card flow.
void FERaceDayManageStateManager::OnButtonSelected(uint32_t button) {
    if (GetSubState() != kDeleteDialog) return;
    if (!FEIsConfirmButton(button)) {
        GoBackToState(mPreviousSubState);
        return;
    }
    DALRaceDayCommands::CancelSaveForActiveRaceDay cancel(mCurrentSlot);
    ScreenDataAccess().ExecuteCommand(&cancel);
    if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, 16})) {
        GoForwardToManager(card, kDeleteSave, mPushCount);
        return;
    }
    // With no card flow to wait for, its end is played out here. The sub-state has to be set
    // first, because OnChildFinished chooses its branch by it.
    SetSubState(kDeleteSave);
    OnChildFinished(0);
}

void FERaceDayManageStateManager::OnChildFinished(int result) {
    switch (GetSubState()) {
    case kEditor:
        // Result 0 from the editor also closes this flow, with result 1. Result 1 brings the
        // package back with the focus on the event strip.
        if (result == 0)
            ExitWithResult(1, true);
        else if (result == 1)
            SwitchToPackage(FERaceDayManageScreen::kPackage, kBackToStrip);
        return;
    case kDeleteSave:
        // The draft may still hold the mode of the race day just deleted. If that was 2 and the
        // flow runs in mode 0, the emptied slot would otherwise keep mode 2. The refill happens
        // whatever the card flow's result was.
        Current().PlayMode = mMode;
        FillRaceDayDraft(Current(), mCurrentSlot);
        // The card's screens may have taken the package down: it comes up
        // again through the shown-again state, which shows the tabs.
        if (cFEng::Get() == nullptr ||
            cFEng::Get()->FindPackage(FERaceDayManageScreen::kPackage) == nullptr) {
            SwitchToPackage(FERaceDayManageScreen::kPackage, kShownAgain);
            return;
        }
        S::ShowSlotTabs(mSlots, mMode);
        SetSubState(kSlots);
        return;
    default:
        return;
    }
}

// A click can jump between areas without passing through the keyboard order, so the highlight of
// the area being left is removed here.
void FERaceDayManageStateManager::Unfocus() {
    if (GetSubState() == kRows) S::UnfocusRow(Current());
    if (GetSubState() == kEventStrip) S::FocusEvents(Current(), false);
}

void FERaceDayManageStateManager::OnMouseReleased(uint32_t object) {
    const int s = GetSubState();
    if (s < kSlots || s > kEventStrip) return;
    int tab = -1;
    for (int i = 1; i <= kSlotCount; ++i)
        if (object == FEHashNumbered("SLOT_%d_SUB", i)) tab = i - 1;
    const bool arrow = object == S::kSlotLeft || object == S::kSlotRight;
    if (tab >= 0 || arrow || object == S::kSlotArea) {
        // A click from another area just brings the focus back to the strip; a tab or arrow takes
        // effect once the strip already has the focus.
        if (s != kSlots) {
            Unfocus();
            SetSubState(kSlots);
            return;
        }
        if (tab >= 0 && tab != mCurrentSlot) SelectSlot(tab, 8);
        if (object == S::kSlotLeft) OnLeft(0);
        if (object == S::kSlotRight) OnRight(0);
        return;
    }
    // What follows deals with the option rows and the event area, which belong to an empty slot.
    if (Current().IsSaved) return;
    for (int n = 1; n <= RaceDaySlotDraft::kRows; ++n) {
        const bool left = object == FEHashNumbered("SCROLL_ARROW_LEFT_%d", n);
        const bool right = object == FEHashNumbered("SCROLL_ARROW_RIGHT_%d", n);
        if (!left && !right && object != FEHashNumbered("UNDER_SCROLL_%d", n)) continue;
        // Clicking a row that lacks the focus moves the focus there and changes no value. An arrow
        // steps the option when its row is already focused.
        if (s != kRows || Current().FocusedRow != n - 1) {
            Unfocus();
            if (s == kRows) {
                S::FocusRow(Current(), n - 1);
            } else {
                // Set before the state change, because entering kRows focuses whichever row this
                // field names.
                Current().FocusedRow = uint8_t(n - 1);
                SetSubState(kRows);
            }
            return;
        }
        if (left) OnLeft(0);
        if (right) OnRight(0);
        return;
    }
    if (object == S::kEventsArea) {
        // The first click focuses the event strip, and a further click acts like accept and opens
        // the editor.
        if (s == kEventStrip) {
            OnAccept();
            return;
        }
        Unfocus();
        SetSubState(kEventStrip);
    }
}
