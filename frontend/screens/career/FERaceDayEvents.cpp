/*
 * Runs the editor in which the player fills a race day with up to eight events, then saves it or
 * goes on to car selection. The flow's constructor fetches the races that fit the draft, and for
 * each event the flow keeps a selection of indices into those lists. Keys and clicks change the
 * sub state or a selection; OnSubStateChanged and ShowCurrentColumns turn the result into scripts
 * and texts sent to objects found by hashed name. Selections become real events late, in
 * CommitEvents. The screen and the flow are separate objects that find each other through the
 * file's two global pointers.
 */
#include "frontend/engine/framework/FENames.h"
#include "core/Hash.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FERaceDayEditorParts.h"
#include "frontend/screens/career/FERaceDayManage.h"
#include "frontend/screens/career/FERaceDaySlot.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include <algorithm>
#include <cstdio>

using namespace racedayui;

namespace {

// Both pointers are set by a constructor, and a destructor clears its pointer only if it still
// names that same object. A newer editor built before the old one is destroyed therefore stays
// reachable. Callers of Get() must expect null.
FERaceDayEventManageStateManager* gEditor = nullptr;
FERaceDayEventManageScreen* gEditorScreen = nullptr;

using M = FERaceDayEventManageStateManager;
using E = FERaceDayEventManageScreen;
constexpr const char* P = FERaceDayEventManageScreen::kPackage;
constexpr int kBelowRow = 9; // the item below the list, numbered after the eight rows

constexpr uint32_t kLeaveText = 0x997FA8BEu, kSaveText = 0xACB93AD3u;
constexpr uint32_t kMarkScript = 0x5E518C57u, kResetScript = 0x033113ACu;
constexpr uint32_t kCountFormat = 0x483F6065u, kFixedLapsHeader = 0x1C3EA72Bu, kLapsHeader = 0x9140B543u;
constexpr uint32_t kOneMarker = 0x664C9A61u, kMarkersFormat = 0x308B9FCEu;
// NotificationMessage answers the eight message numbers in this range by lighting the current row
// again.
constexpr uint32_t kAddRowMessageFirst = 0xA1A26BA4u, kAddRowMessageLast = 0xA1A26BABu;
constexpr DALDataId kHubName = 4008;

// The text is formatted first and then printed as an argument of "{0:s}", so nothing in the
// finished translation is read as a format a second time.
void PrintLocalized(uint32_t object, uint32_t format, int a, int b) {
    char text[128];
    FELocalizedSprintf(text, format, a, b);
    FEPrintf(P, object, "{0:s}", static_cast<const char*>(text));
}

// Rows count from 1 while CurrentEvent counts from 0, hence the + 1 at the callers: event 0 is
// drawn by EVENT_GROUP_1 and its two companions.
void Row(int row, const char* script) {
    for (const char* name : {"EVENT_GROUP_%d", "EVENTS_HIGHLIGHT_%d", "EVENT_LIST_DATA_%d"})
        Script(P, FEHashNumbered(name, row), script);
}

// The item below is not driven through Row: its visibility belongs to kItemBelow, and here just
// its text and highlight change.
void FocusLastItem(bool on) {
    Script(P, FEHashNumbered("EVENT_LIST_DATA_%d", kBelowRow), on ? "HIGHLIGHT" : "UNHIGHLIGHT");
    Script(P, FEHashNumbered("EVENTS_HIGHLIGHT_%d", kBelowRow), on ? "HIGHLIGHT" : "UNHIGHLIGHT");
}

// FocusEventAt shows this group for an existing event and hides it on the add row; entering the
// kind column hides it as well.
void ColumnsGroup(bool show) {
    Script(P, E::kColumnsGroup, show ? "SHOW" : "HIDE");
}

// Whether the columns are up (shown since they were last reset) and show
// the no-races notice: the state their scripts were last sent, which the
// mouse handling asks for.
bool gColumnsUp = false;
bool gNoRaces = false;

// Column A's script stands for both columns, since the two are sent the same script together. The
// early return keeps APPEAR from being sent again on each redraw; the flag is set before it so
// that it holds on either path.
void AppearColumns() {
    gColumnsUp = true;
    if (Current(P, E::kColumnsA, FEHashUpper("APPEAR"))) return;
    Script(P, E::kColumnsA, "APPEAR");
    Script(P, E::kColumnsB, "APPEAR");
}

// The counterpart of AppearColumns, used when the focus goes to something without an event to
// show, such as the add row.
void ResetColumns() {
    gColumnsUp = false;
    if (Current(P, E::kColumnsA, kResetScript)) return;
    ScriptHash(P, E::kColumnsA, kResetScript);
    ScriptHash(P, E::kColumnsB, kResetScript);
}

// Columns 1, 2 and 3 are race type, race and laps. Losing the focus also turns both arrows off;
// gaining it leaves them alone, because their state depends on the index and count that
// SetColumnArrows gets.
void FocusColumn(int n, bool on) {
    Script(P, FEHashNumbered("UNDER_SCROLL_%d", n), on ? "HIGHLIGHT" : "UNHIGHLIGHT");
    Script(P, FEHashNumbered("SCROLL_DATA_%d", n), on ? "HIGHLIGHT" : "UNHIGHLIGHT");
    if (on) return;
    Script(P, FEHashNumbered("SCROLL_ARROW_LEFT_%d", n), "INACTIVE");
    Script(P, FEHashNumbered("SCROLL_ARROW_RIGHT_%d", n), "INACTIVE");
}

// The index counts from 0 and the ends do not wrap. Index 0 of 3 gives an active right arrow only,
// index 2 of 3 a left one only, and index 0 with a count of 0 or 1 gives neither.
void SetColumnArrows(int n, int index, int count) {
    Script(P, FEHashNumbered("SCROLL_ARROW_RIGHT_%d", n), index + 1 >= count ? "INACTIVE" : "ACTIVE");
    Script(P, FEHashNumbered("SCROLL_ARROW_LEFT_%d", n), index > 0 ? "ACTIVE" : "INACTIVE");
}

// Kinds count from 0 and their objects from 1, so kind 0 lights EVENT_ICON_GROUP_1. A kind out of
// range is ignored.
void FocusKind(int kind, bool on) {
    if (kind < 0 || kind >= M::kKinds) return;
    Script(P, FEHashNumbered("EVENT_ICON_GROUP_%d", kind + 1), on ? "HIGHLIGHT" : "UNHIGHLIGHT");
    Script(P, FEHashNumbered("MODE_YELLOW_HIGHLIGHT_%d", kind + 1), on ? "SHOW" : "HIDE");
}

// The item below the list shown and labelled after the events up to `rows`.
void ShowItemBelow(int rows, bool challenge) {
    char name[16];
    // The script number is one above the row count: three events give ITEM_4, which leaves room
    // for the add row.
    std::snprintf(name, sizeof name, "ITEM_%d", rows + 1);
    Script(P, E::kItems, name);
    Script(P, E::kItemBelow, "SHOW");
    Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", kBelowRow), challenge ? E::kChallengeLabel : E::kSaveLabel);
}

// Sets the row layout after the number of events changed while the screen is up, on the same
// object that Setup sends DELAY_n to. Two events give STATIC_3: two rows plus the add row.
void StaticRows(int rows) {
    char name[16];
    std::snprintf(name, sizeof name, "STATIC_%d", rows + 1);
    Script(P, E::kDelay, name);
}

} // namespace

// --- the screen ------------------------------------------------------------------------

FERaceDayEventManageScreen::FERaceDayEventManageScreen(const ScreenConstructorData& data) : MenuScreen(data) {
    gEditorScreen = this;
    mPreviewSlot = FEngRegisterImageSlot(FEngFindObject(mPackageName, kPreview));
}

FERaceDayEventManageScreen::~FERaceDayEventManageScreen() {
    // Only a number from 1 to kSlots is given back, so a screen that got no valid slot releases
    // nothing.
    if (mPreviewSlot >= 1 && mPreviewSlot <= FEStreamedImage::kSlots) FEngReleaseImageSlot(mPreviewSlot);
    if (gEditorScreen == this) gEditorScreen = nullptr;
}

FERaceDayEventManageScreen* FERaceDayEventManageScreen::Get() {
    return gEditorScreen;
}

// Slot 0 means there is no slot to draw into. A texture of 0 is skipped too, so the previous
// picture stays up for a race without a preview.
void FERaceDayEventManageScreen::ShowPreview(uint32_t texture) {
    if (mPreviewSlot != 0 && texture != 0) FEngSetImageSlotTexture(FEngGetImageSlot(mPreviewSlot), texture);
}

void FERaceDayEventManageScreen::NotificationMessage(uint32_t message, FEObject* object,
                                                     uint32_t controllerMask, FEPackage* package) {
    // The flow may be absent while the screen still receives messages. The base class gets the
    // message in either case.
    if (FERaceDayEventManageStateManager* flow = FERaceDayEventManageStateManager::Get()) {
        // The flow is handed just the name hash, which OnMouseReleased compares with the hashes of
        // the numbered objects.
        if (message == FENames::kMouseLeftReleased && object != nullptr)
            flow->OnMouseReleased(object->nameHash);
        // The row is lit again only while the list has the focus and the item below is not
        // highlighted; otherwise two entries would look selected at once.
        if (message >= kAddRowMessageFirst && message <= kAddRowMessageLast &&
            !Current(P, FEHashNumbered("EVENT_LIST_DATA_%d", kBelowRow), FEHashUpper("HIGHLIGHT")) &&
            flow->GetSubState() == M::kEventList)
            Row(flow->GetDraft().CurrentEvent + 1, "HIGHLIGHT");
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// --- the flow ------------------------------------------------------------------------------

FERaceDayEventManageStateManager::FERaceDayEventManageStateManager(FEStateManager* parent,
                                                                   RaceDaySlotDraft* draft, int slot)
    : FEStateManager(parent), mDraft(draft) {
    gEditor = this;
    gColumnsUp = gNoRaces = false;
    FERaceDaySlot::SetActive(slot);
    // The editor starts with no events, whatever the draft held before; the options, such as track
    // and difficulty, are kept and used for the query below.
    mDraft->CurrentEvent = 0;
    mDraft->NumEvents = 0;
    DALRaceDayCommands::GetRaceDayAvailableRaces races(
        mDraft->Options[RaceDaySlotDraft::kTrack].Value(),
        int(mDraft->Options[RaceDaySlotDraft::kDifficulty].Value()), mDraft->PlayMode);
    // If the query fails the lists stay empty: SelectedRace then finds nothing and AcceptColumns
    // refuses to commit.
    if (!ScreenDataAccess().ExecuteCommand(&races)) return;
    // Selections are bytes: a kind keeps at most 255 race types, a type 255 races.
    for (int k = 0; k < kKinds; ++k) {
        for (const auto& g : races.mModes[k]) {
            if (mKinds[k].Groups.size() >= 255) break;
            RaceDayRaceGroup group;
            group.Label = g.label;
            for (const DALRaceDayCommands::RaceEntry& race : g.races)
                if (group.Races.size() < 255) group.Races.push_back(ToRaceDayEntry(race));
            // Counted after the cap, so the arrows and the "n of m" texts agree with what is
            // stored: 300 races offered give a Count of 255.
            group.Count = int32_t(group.Races.size());
            mKinds[k].Groups.push_back(std::move(group));
        }
        mKinds[k].Count = int32_t(mKinds[k].Groups.size());
    }
}

FERaceDayEventManageStateManager::~FERaceDayEventManageStateManager() {
    if (gEditor == this) gEditor = nullptr;
}

FERaceDayEventManageStateManager* FERaceDayEventManageStateManager::Get() {
    return gEditor;
}

// The last sound number is remembered in mLastSound; the sounds that Nav plays by name are not.
void FERaceDayEventManageStateManager::Sound(int type) {
    mLastSound = type;
    FEPlayEventSound(type);
}

void FERaceDayEventManageStateManager::Nav(const char* name) {
    PlayFESoundByName(name);
}

// Turns stored indices into a pointer into mKinds, which stays the owner. The result is null when
// the kind or the group is out of range, which includes index 0 of an empty kind.
const RaceDayRaceGroup* FERaceDayEventManageStateManager::SelectedGroup(const RaceDaySelection& s) const {
    if (s.Kind >= kKinds) return nullptr;
    const RaceDayKindList& kind = mKinds[s.Kind];
    return s.Group < kind.Groups.size() ? &kind.Groups[s.Group] : nullptr;
}

// The test for a usable selection across the flow: the default 0, 0, 0 still gives null when the
// kind has no races, so callers must check before reading.
const RaceDayRaceEntry* FERaceDayEventManageStateManager::SelectedRace(const RaceDaySelection& s) const {
    const RaceDayRaceGroup* group = SelectedGroup(s);
    return group != nullptr && s.Race < group->Races.size() ? &group->Races[s.Race] : nullptr;
}

// The item below the list has two forms. With the challenge option at 1 it leads to car selection,
// otherwise to the save dialog, and each form has its own sub state.
int FERaceDayEventManageStateManager::ItemState() const {
    return mDraft->Options[RaceDaySlotDraft::kChallenge].Value() == 1 ? kChallengeItem : kSaveItem;
}

// Takes an event index, not a kind: it tells whether that event's selection names a race. An index
// of kMaxEvents, used while the item below has the focus, gives false.
bool FERaceDayEventManageStateManager::KindHasRaces(int event) const {
    if (event < 0 || event >= RaceDaySlotDraft::kMaxEvents) return false;
    return SelectedRace(mSelections[event]) != nullptr;
}

// Redraws the columns from the current event's selection and is called after a selection or the
// current event changes. Each early return leaves the texts further down as they were. On the item
// below, CurrentEvent can be 8, which has no selection.
void FERaceDayEventManageStateManager::ShowCurrentColumns() {
    const int event = mDraft->CurrentEvent;
    if (event >= RaceDaySlotDraft::kMaxEvents) return;
    const RaceDaySelection& s = mSelections[event];
    AppearColumns();
    // All kinds are cleared because the one lit before is not recorded. This also hides the yellow
    // highlight, so callers that stay in the kind column must call FocusKind after this method,
    // not before.
    for (int k = 0; k < kKinds; ++k) {
        Script(P, FEHashNumbered("EVENT_ICON_GROUP_%d", k + 1), "UNHIGHLIGHT");
        Script(P, FEHashNumbered("MODE_YELLOW_HIGHLIGHT_%d", k + 1), "HIDE");
    }
    Script(P, FEHashNumbered("EVENT_ICON_GROUP_%d", s.Kind + 1), "HIGHLIGHT");
    const RaceDayKindList& kind = Kind(s.Kind);
    // Kept for OnMouseReleased, which ignores clicks on the three columns while the notice stands
    // in for them.
    gNoRaces = kind.Count == 0;
    if (gNoRaces) {
        Script(P, E::kNoRaces, "SHOW");
        return;
    }
    Script(P, E::kNoRaces, "HIDE");
    const RaceDayRaceGroup* group = SelectedGroup(s);
    if (group == nullptr) return;
    // Indices are shown counting from 1: group 0 of 4 is printed with the numbers 1 and 4.
    PrintLocalized(FEHashNumbered("SCR0LL_NUMBER_OF_%d", 1), kCountFormat, s.Group + 1, kind.Count);
    Language(P, FEHashNumbered("SCROLL_DATA_%d", 1), group->Label);
    const RaceDayRaceEntry* race = SelectedRace(s);
    if (race == nullptr) return;
    PrintLocalized(FEHashNumbered("SCR0LL_NUMBER_OF_%d", 2), kCountFormat, s.Race + 1, group->Count);
    Language(P, FEHashNumbered("SCROLL_DATA_%d", 2), race->TrackConfig);
    PrintLocalized(FEHashNumbered("SCR0LL_NUMBER_OF_%d", 3), kCountFormat, s.LapChoice + 1, race->LapChoices);
    // With a single choice the race's own lap count is shown, say 5. With several, the choice is
    // the lap count less one: LapChoice 2 shows 3 laps. CommitEvents must use the same rule, or
    // the player gets other laps than shown.
    const int laps = race->LapChoices == 1 ? race->Laps : s.LapChoice + 1;
    FEPrintf(P, FEHashNumbered("SCROLL_DATA_%d", 3), "{0:d}", laps);
    Language(P, FEHashNumbered("SCR0LL_HEADER_%d", 3), race->LapKind == 2 ? kFixedLapsHeader : kLapsHeader);
    if (E* screen = E::Get()) screen->ShowPreview(race->Preview);
}

// Takes the highlight off whatever the current sub state has lit. It reads both the sub state and
// CurrentEvent, so it must run before either changes; otherwise the old highlight stays on and the
// wrong object is cleared.
void FERaceDayEventManageStateManager::LeaveFocus() {
    const int s = GetSubState();
    if (s == kEventList) Row(mDraft->CurrentEvent + 1, "UNHIGHLIGHT");
    if (s == kKind && mDraft->CurrentEvent < RaceDaySlotDraft::kMaxEvents)
        Script(P, FEHashNumbered("MODE_YELLOW_HIGHLIGHT_%d", mSelections[mDraft->CurrentEvent].Kind + 1), "HIDE");
    // Relies on the sub states from kKind to kLaps being consecutive: kType gives column 1, kRace
    // 2 and kLaps 3.
    if (s >= kType && s <= kLaps) FocusColumn(s - kKind, false);
}

void FERaceDayEventManageStateManager::Go(int subState) {
    LeaveFocus();
    SetSubState(subState);
}

// The sub state passed along tells OnActivate why the package came up: kComingUp for a first
// opening, kBackFromCars for the return from car selection.
void FERaceDayEventManageStateManager::Start() {
    SwitchToPackage(E::kPackage, kComingUp);
}

namespace {
void Setup(const RaceDaySlotDraft& d) {
    char name[16];
    // The rows to bring in include the add row, up to eight: no events give DELAY_1, three give
    // DELAY_4, and eight give DELAY_8, since a full list has no add row.
    std::snprintf(name, sizeof name, "DELAY_%d", std::min(d.NumEvents + 1, 8));
    Script(P, E::kDelay, name);
    const int events = std::min<int>(d.NumEvents, RaceDaySlotDraft::kMaxEvents);
    // The names come from d.Events, which CommitEvents fills. On a first opening NumEvents is 0
    // and nothing is read; on the return from car selection the events were committed just before
    // leaving.
    for (int i = 1; i <= events; ++i) {
        Script(P, FEHashNumbered("EVENT_GROUP_%d", i), "SHOW");
        Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", i), d.Events[i - 1].RaceName);
    }
    if (events < RaceDaySlotDraft::kMaxEvents) {
        Script(P, FEHashNumbered("EVENT_GROUP_%d", events + 1), "SHOW");
        Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", events + 1), E::kAddEventLabel);
    }
    const uint32_t track = d.Options[RaceDaySlotDraft::kTrack].Value();
    Language(P, E::kTrackName, uint32_t(FEScreenInt(kHubName, int(track))));
    Language(P, E::kDifficulty,
             FEHashNumbered("HUB_DIFFICULTY_%d", int(d.Options[RaceDaySlotDraft::kDifficulty].Value())));
    const int markers = int(d.Options[RaceDaySlotDraft::kRepairMarkers].Value());
    // One marker has a text of its own without a number; other counts, 0 included, go through the
    // counted format.
    if (markers == 1) {
        const char* one = LookupLanguageString(kOneMarker);
        FEPrintf(P, E::kMarkers, "{0:s}", one != nullptr ? one : "");
    } else {
        PrintLocalized(E::kMarkers, kMarkersFormat, markers, 0);
    }
}
} // namespace

void FERaceDayEventManageStateManager::OnActivate() {
    if (GetSubState() == kComingUp) {
        Setup(*mDraft);
        SetSubState(kEventList);
        return;
    }
    // The return from car selection builds the screen anew and puts the focus back on the item
    // below, from which car selection was opened.
    if (GetSubState() != kBackFromCars) return;
    Setup(*mDraft);
    ShowCurrentColumns();
    ResetColumns();
    Row(mDraft->CurrentEvent + 1, "UNHIGHLIGHT");
    if (mDraft->CurrentEvent > 0) ShowItemBelow(mDraft->CurrentEvent, ItemState() == kChallengeItem);
    FocusLastItem(true);
    // Puts back the step OnChildFinished took off, capped at the limit: 3 becomes 4 again.
    mDraft->CurrentEvent = uint8_t(std::min(mDraft->CurrentEvent + 1, int(RaceDaySlotDraft::kMaxEvents)));
    SetSubState(kChallengeItem);
}

void FERaceDayEventManageStateManager::OnSubStateChanged() {
    const int event = mDraft->CurrentEvent;
    RaceDaySelection& s = Selection(event);
    // The selection is kept when the columns are entered (by keys or by a
    // click on any column), not on the way from one column to another.
    const bool inColumns = GetSubState() >= kKind && GetSubState() <= kLaps;
    if (inColumns && (mPreviousSubState < kKind || mPreviousSubState > kLaps)) mSavedSelection = s;
    switch (GetSubState()) {
    case kEventList:
        Row(event + 1, "HIGHLIGHT");
        FocusLastItem(false);
        FocusColumn(1, false);
        // On the add row the columns are left as they are; whoever moved the focus there, such as
        // FocusEventAt or AcceptColumns, has already dealt with them.
        if (event < mDraft->NumEvents) {
            ShowCurrentColumns();
            ColumnsGroup(true);
        }
        return;
    case kKind:
        ShowCurrentColumns();
        FocusKind(s.Kind, true);
        FocusColumn(1, false);
        ColumnsGroup(false);
        return;
    case kType:
        SetColumnArrows(1, s.Group, Kind(s.Kind).Count);
        Script(P, FEHashNumbered("MODE_YELLOW_HIGHLIGHT_%d", s.Kind + 1), "HIDE");
        FocusColumn(1, true);
        FocusColumn(2, false);
        return;
    case kRace: {
        const RaceDayRaceGroup* group = SelectedGroup(s);
        SetColumnArrows(2, s.Race, group != nullptr ? group->Count : 0);
        // The race column can be entered from either side, so both neighbours lose the focus.
        FocusColumn(1, false);
        FocusColumn(2, true);
        FocusColumn(3, false);
        return;
    }
    case kLaps: {
        const RaceDayRaceEntry* race = SelectedRace(s);
        // Without a race the count falls back to 1, which keeps the right arrow off.
        SetColumnArrows(3, s.LapChoice, race != nullptr ? race->LapChoices : 1);
        FocusColumn(2, false);
        FocusColumn(3, true);
        return;
    }
    case kSaveItem:
    case kChallengeItem:
        FocusColumn(1, false);
        Script(P, FEHashNumbered("MODE_YELLOW_HIGHLIGHT_%d", s.Kind + 1), "HIDE");
        FocusLastItem(true);
        return;
    case kSaveStart:
        // When no memory card flow can be made, the save counts as done. The sub state must be
        // kMemcard before OnChildFinished(1) is called, as that method acts on results only in
        // kMemcard or kCarSelect.
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, 18})) {
            PushChild(card, kMemcard);
        } else {
            SetSubState(kMemcard);
            OnChildFinished(1);
        }
        return;
    default:
        return;
    }
}

// Moves the list focus to a row counted from 0, where NumEvents means the add row. The old row is
// cleared before CurrentEvent changes, because its number is taken from there. The sub state is
// left to the caller.
void FERaceDayEventManageStateManager::FocusEventAt(int row) {
    Row(mDraft->CurrentEvent + 1, "UNHIGHLIGHT");
    mDraft->CurrentEvent = uint8_t(row);
    Row(row + 1, "HIGHLIGHT");
    if (row < mDraft->NumEvents) {
        ShowCurrentColumns();
        ColumnsGroup(true);
    } else {
        ColumnsGroup(false);
        ResetColumns();
    }
}

void FERaceDayEventManageStateManager::OnUp() {
    RaceDaySlotDraft& d = *mDraft;
    switch (GetSubState()) {
    case kEventList:
        if (d.CurrentEvent == 0) {
            Sound(21);
            return;
        }
        Sound(6);
        FocusEventAt(std::min<int>(d.CurrentEvent - 1, d.NumEvents));
        return;
    case kKind:
        Sound(21);
        return;
    case kType:
    case kRace:
    case kLaps:
        Nav("SOUND_MAP_MENU_NAV_UP");
        // Going up from the type column leads to the kind column, so this too needs the sub states
        // to be consecutive.
        Go(GetSubState() - 1);
        return;
    case kSaveItem:
    case kChallengeItem:
        // A click on the item below sets CurrentEvent to 8 whatever the number of events, hence
        // the limits in the next step. With three events, 8 gives min(7, 3) = 3, the add row; with
        // eight events it gives 7, the last one.
        Sound(6);
        // Back to the last row of the list (the add row, or the eighth event).
        d.CurrentEvent = uint8_t(std::min<int>(d.CurrentEvent - 1, std::min<int>(d.NumEvents, 7)));
        Go(kEventList);
        return;
    default:
        return;
    }
}

void FERaceDayEventManageStateManager::OnDown() {
    RaceDaySlotDraft& d = *mDraft;
    switch (GetSubState()) {
    case kEventList:
        if (d.CurrentEvent < d.NumEvents) {
            Sound(5);
            // A full list has no add row, so the eighth event leads straight to the item below.
            if (d.CurrentEvent + 1 >= RaceDaySlotDraft::kMaxEvents) {
                LeaveFocus();
                d.CurrentEvent = RaceDaySlotDraft::kMaxEvents;
                SetSubState(ItemState());
                return;
            }
            FocusEventAt(d.CurrentEvent + 1);
            return;
        }
        // With no events there is nothing to save or race, and the item below is not offered.
        if (d.NumEvents == 0) {
            Sound(20);
            return;
        }
        // The highlight must go before CurrentEvent moves on. From the add row of a three-event
        // list it goes from 3 to 4, past the rows, which stands for the item below.
        LeaveFocus();
        d.CurrentEvent = uint8_t(d.CurrentEvent + 1);
        Sound(5);
        SetSubState(ItemState());
        return;
    case kKind:
        // The type column cannot be entered for a kind without race types.
        if (Kind(Selection(d.CurrentEvent).Kind).Count > 0) {
            Nav("SOUND_MAP_MENU_NAV_DOWN");
            Go(kType);
        }
        return;
    case kType:
    case kRace:
        Nav("SOUND_MAP_MENU_NAV_DOWN");
        Go(GetSubState() + 1);
        return;
    case kLaps:
        Sound(20);
        return;
    case kChallengeItem:
        Sound(20);
        return;
    default:
        return;
    }
}

// One step left or right in the focused column, shared by the keys and the mouse. First the index
// and its limit are looked up, then the move is checked, then applied.
void FERaceDayEventManageStateManager::Step(int direction) {
    const int state = GetSubState();
    if (state < kKind || state > kLaps || mDraft->CurrentEvent >= RaceDaySlotDraft::kMaxEvents) return;
    // A reference, so writes below change the stored selection at once. The two pointers after it
    // describe the selection before the move and serve only to get the count.
    RaceDaySelection& s = mSelections[mDraft->CurrentEvent];
    const RaceDayRaceGroup* group = SelectedGroup(s);
    const RaceDayRaceEntry* race = SelectedRace(s);
    int index = 0, count = 0;
    switch (state) {
    case kKind:
        index = s.Kind, count = kKinds;
        break;
    case kType:
        index = s.Group, count = Kind(s.Kind).Count;
        break;
    case kRace:
        index = s.Race, count = group != nullptr ? group->Count : 0;
        break;
    default:
        index = s.LapChoice, count = race != nullptr ? race->LapChoices : 1;
        break;
    }
    // There is no wrap at the ends: a refused step plays a sound and changes nothing. An empty
    // list refuses both ways from index 0.
    const bool moves = direction > 0 ? index < count - 1 : index > 0;
    if (!moves) {
        Sound(direction > 0 ? 23 : 22);
        return;
    }
    index += direction > 0 ? 1 : -1;
    Nav(direction > 0 ? "SOUND_MAP_MENU_NAV_RIGHT" : "SOUND_MAP_MENU_NAV_LEFT");
    switch (state) {
    case kKind:
        // The old kind loses its highlight before the selection is overwritten, as its number is
        // read from there. Everything below the kind restarts at 0.
        FocusKind(s.Kind, false);
        s = {uint8_t(index), 0, 0, 0};
        ShowCurrentColumns();
        FocusKind(s.Kind, true);
        return;
    case kType:
        s.Group = uint8_t(index);
        // An index belongs to the list it was picked from: race 7 of one type may not exist in a
        // type with three races. So a new type resets race and laps, and a new race resets the
        // laps.
        s.Race = s.LapChoice = 0;
        SetColumnArrows(1, index, count);
        break;
    case kRace:
        s.Race = uint8_t(index);
        s.LapChoice = 0;
        SetColumnArrows(2, index, count);
        break;
    default:
        s.LapChoice = uint8_t(index);
        SetColumnArrows(3, index, count);
        break;
    }
    ShowCurrentColumns();
}

void FERaceDayEventManageStateManager::OnLeft(uint32_t) {
    Step(-1);
}

void FERaceDayEventManageStateManager::OnRight(uint32_t) {
    Step(1);
}

void FERaceDayEventManageStateManager::AcceptColumns() {
    RaceDaySlotDraft& d = *mDraft;
    // A kind without race types (or a selection that names no race) has
    // nothing to commit.
    if (!KindHasRaces(d.CurrentEvent)) {
        Sound(18);
        return;
    }
    Sound(1);
    LeaveFocus();
    Row(d.CurrentEvent + 1, "UNHIGHLIGHT");
    // Only the row's text and the event count change here; d.Events is filled later, by
    // CommitEvents.
    Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", d.CurrentEvent + 1),
             SelectedRace(mSelections[d.CurrentEvent])->RaceName);
    // Accepting on the add row turns it into an event, while accepting on an existing event leaves
    // the count alone. With two events, NumEvents becomes 3, row 4 becomes the add row, and the
    // scripts are STATIC_4 and ITEM_4.
    if (d.CurrentEvent == d.NumEvents && d.NumEvents < RaceDaySlotDraft::kMaxEvents) {
        ++d.NumEvents;
        if (d.NumEvents < RaceDaySlotDraft::kMaxEvents) {
            Script(P, FEHashNumbered("EVENT_GROUP_%d", d.NumEvents + 1), "SHOW");
            Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", d.NumEvents + 1), E::kAddEventLabel);
        }
        StaticRows(d.NumEvents);
        ShowItemBelow(d.NumEvents, ItemState() == kChallengeItem);
    }
    // The focus moves on to the next row. After the eighth event the index is 8, outside the list,
    // so the item below gets the focus instead.
    d.CurrentEvent = uint8_t(std::min(d.CurrentEvent + 1, int(RaceDaySlotDraft::kMaxEvents)));
    if (d.CurrentEvent < d.NumEvents)
        ShowCurrentColumns();
    else
        ResetColumns();
    SetSubState(d.CurrentEvent <= 7 ? kEventList : ItemState());
}

// Turns the selections into events, creates the race day in the active slot and returns its hub
// key. It runs before both saving and car selection, so it may run again for the same draft after
// a return to the editor.
uint32_t FERaceDayEventManageStateManager::CommitEvents() {
    RaceDaySlotDraft& d = *mDraft;
    DALRaceDayCommands::Selections chosen;
    chosen.track = d.Options[RaceDaySlotDraft::kTrack].Value();
    chosen.challenge = d.Options[RaceDaySlotDraft::kChallenge].Value() == 1;
    chosen.difficulty = int32_t(d.Options[RaceDaySlotDraft::kDifficulty].Value());
    chosen.repairMarkers = int32_t(d.Options[RaceDaySlotDraft::kRepairMarkers].Value());
    chosen.playMode = d.PlayMode;
    const int events = std::min<int>(d.NumEvents, RaceDaySlotDraft::kMaxEvents);
    for (int i = 0; i < events; ++i) {
        // An event whose selection names no race keeps the entry already in the draft.
        if (const RaceDayRaceEntry* race = SelectedRace(mSelections[i])) {
            d.Events[i] = *race;
            // With ten choices and LapChoice 2, Laps becomes min(2, 9) + 1 = 3. With one choice
            // the lap count copied from the race stands.
            if (race->LapChoices > 1)
                d.Events[i].Laps = uint8_t(std::min<int>(mSelections[i].LapChoice, race->LapChoices - 1) + 1);
        }
        chosen.events[i] = {d.Events[i].RaceKey, d.Events[i].Laps, 1};
    }
    chosen.eventCount = events;
    DALRaceDayCommands::CreateActiveRaceDay create(chosen, FERaceDaySlot::Active());
    ScreenDataAccess().ExecuteCommand(&create);
    // The key is read from the command object, so it can be had only after the command has run.
    return create.mHubKey;
}

void FERaceDayEventManageStateManager::OnAccept() {
    switch (GetSubState()) {
    case kEventList:
        Sound(1);
        LeaveFocus();
        // Marks the row whose columns are being edited. This must follow LeaveFocus, which sends
        // UNHIGHLIGHT to the same objects and would otherwise replace the mark.
        for (const char* name : {"EVENT_GROUP_%d", "EVENTS_HIGHLIGHT_%d"})
            ScriptHash(P, FEHashNumbered(name, mDraft->CurrentEvent + 1), kMarkScript);
        SetSubState(kKind);
        return;
    case kKind:
    case kType:
    case kRace:
    case kLaps:
        AcceptColumns();
        return;
    case kSaveItem:
        Sound(1);
        ShowSubState(kSaveDialog);
        return;
    case kChallengeItem: {
        // The race day has to exist before car selection opens, because that flow is given its hub
        // key.
        const uint32_t hub = CommitEvents();
        Sound(1);
        auto* cars = new FEHubMapCarSelectStateManager(this, mDraft->PlayMode == 1 ? 5 : 4, hub, false);
        GoForwardToManager(cars, kCarSelect, mPushCount);
        return;
    }
    default:
        return;
    }
}

void FERaceDayEventManageStateManager::OnBack() {
    const int state = GetSubState();
    switch (state) {
    case kEventList:
    case kSaveItem:
    case kChallengeItem:
        Sound(2);
        ShowSubState(kLeaveDialog);
        return;
    case kKind:
    case kType:
    case kRace:
    case kLaps:
        // Backing out of the columns drops the changes to an existing event by restoring the copy
        // taken on entry. On the add row nothing has been committed, so what was browsed there
        // stays for the next visit.
        if (mDraft->CurrentEvent < mDraft->NumEvents) mSelections[mDraft->CurrentEvent] = mSavedSelection;
        ShowCurrentColumns();
        Sound(2);
        Go(kEventList);
        return;
    case kLeaveDialog:
    case kSaveDialog:
        Sound(2);
        // The dialogs return to the sub state they were opened from, be it the list or the item
        // below.
        GoBackToState(mPreviousSubState);
        return;
    default:
        return;
    }
}

// Needs CurrentEvent to be an existing event, which OnButtonPressed5 checks. Deleting event 1 of
// four moves selections 2 and 3 down to 1 and 2, clears selection 3 and makes row 4 the add row.
// d.Events is not shifted, as CommitEvents writes it again from the selections.
void FERaceDayEventManageStateManager::DeleteEvent() {
    RaceDaySlotDraft& d = *mDraft;
    Sound(12);
    for (int i = d.CurrentEvent; i + 1 < d.NumEvents; ++i) {
        mSelections[i] = mSelections[i + 1];
        if (const RaceDayRaceEntry* race = SelectedRace(mSelections[i]))
            Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", i + 1), race->RaceName);
    }
    --d.NumEvents;
    mSelections[d.NumEvents] = RaceDaySelection();
    Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", d.NumEvents + 1), E::kAddEventLabel);
    // NumEvents is already lowered here, so + 2 is the row of the former add row. After deleting
    // from a full list that would be row 9, which was not an event row, so nothing is hidden.
    if (d.NumEvents + 2 <= RaceDaySlotDraft::kMaxEvents)
        Script(P, FEHashNumbered("EVENT_GROUP_%d", d.NumEvents + 2), "HIDE");
    StaticRows(d.NumEvents);
    ShowItemBelow(d.NumEvents, ItemState() == kChallengeItem);
    // Must come after ShowItemBelow, which shows the item regardless of the count.
    if (d.NumEvents == 0) Script(P, E::kItemBelow, "HIDE");
    // CurrentEvent stays put, so the next event slides under the focus. If the last one was
    // deleted, the focus is now on the add row.
    if (d.CurrentEvent < d.NumEvents) {
        ShowCurrentColumns();
    } else {
        ResetColumns();
        d.CurrentEvent = d.NumEvents;
    }
    Row(d.CurrentEvent + 1, "HIGHLIGHT");
    if (d.NumEvents == 0 || d.CurrentEvent == d.NumEvents) ColumnsGroup(false);
}

void FERaceDayEventManageStateManager::OnButtonPressed5() {
    if (GetSubState() == kEventList && mDraft->CurrentEvent < mDraft->NumEvents) DeleteEvent();
}

void FERaceDayEventManageStateManager::ShowState() {
    const int state = GetSubState();
    if (state != kLeaveDialog && state != kSaveDialog) return;
    const char* text = LookupLanguageString(state == kLeaveDialog ? kLeaveText : kSaveText);
    FEShowDialogChoice(text != nullptr ? text : "");
}

void FERaceDayEventManageStateManager::OnButtonSelected(uint32_t button) {
    const int state = GetSubState();
    if (state != kLeaveDialog && state != kSaveDialog) return;
    // Any answer but the confirm button closes the dialog without a change.
    if (!FEIsConfirmButton(button)) {
        GoBackToState(mPreviousSubState);
        return;
    }
    if (state == kLeaveDialog) {
        // Leaving drops the events from the draft, and the result 1 sets this exit apart from a
        // finished save or race start, which end with 0.
        mDraft->NumEvents = mDraft->CurrentEvent = 0;
        ExitWithResult(1, true);
        return;
    }
    // The order matters: CommitEvents creates the race day in the slot, the command then saves
    // that slot, and kSaveStart goes on to the memory card.
    CommitEvents();
    DALRaceDayCommands::SaveActiveRaceDay save(FERaceDaySlot::Active());
    ScreenDataAccess().ExecuteCommand(&save);
    GoBackToState(kSaveStart);
}

void FERaceDayEventManageStateManager::OnChildFinished(int result) {
    const int state = GetSubState();
    if (state == kCarSelect && result == 2) {
        ExitWithResult(0, true);
        return;
    }
    if (state == kMemcard && result == 1) {
        ExitWithResult(0, true);
        return;
    }
    if (state != kCarSelect && state != kMemcard) return;
    // A failed or abandoned save takes the race day out of its slot again.
    DALRaceDayCommands::CancelSaveForActiveRaceDay cancel(FERaceDaySlot::Active());
    ScreenDataAccess().ExecuteCommand(&cancel);
    // After a failed card save the editor's package is still in use and its events are intact, so
    // going back to the save item is enough.
    if (state == kMemcard) {
        SetSubState(kSaveItem);
        return;
    }
    // Takes back the step past the rows so that OnActivate can redraw around a listed row;
    // OnActivate adds it again. The check keeps the byte from wrapping below 0.
    if (mDraft->CurrentEvent > 0) --mDraft->CurrentEvent;
    SwitchToPackage(E::kPackage, kBackFromCars);
}

void FERaceDayEventManageStateManager::OnMouseReleased(uint32_t object) {
    RaceDaySlotDraft& d = *mDraft;
    const int state = GetSubState();
    // Clicks count only in the list, the columns and the item below, not during dialogs or child
    // flows. The test relies on these sub states lying in one range.
    if (state < kEventList || state > kChallengeItem) return;
    // Refused while the event in the columns names no race (the add row and
    // the item below have none to lose).
    const bool allowed = d.CurrentEvent >= d.NumEvents || KindHasRaces(d.CurrentEvent);
    for (int row = 1; row <= kBelowRow; ++row) {
        if (object != FEHashNumbered("EVENTS_HIGHLIGHT_%d", row)) continue;
        if (!allowed) {
            Sound(18);
            return;
        }
        if (row == kBelowRow) {
            if (d.NumEvents == 0) return; // the item below shows once an event exists
            ResetColumns();
            // A click on the item that already has the focus accepts it; the first click only
            // moves the focus there.
            if (state == kSaveItem || state == kChallengeItem) {
                OnAccept();
                return;
            }
            Sound(1);
            LeaveFocus();
            Row(d.CurrentEvent + 1, "UNHIGHLIGHT");
            d.CurrentEvent = RaceDaySlotDraft::kMaxEvents;
            SetSubState(ItemState());
            return;
        }
        if (row - 1 > d.NumEvents) return; // rows 1 to NumEvents + 1 are shown
        // A click on the focused row acts like accept: from the list it enters the kind column,
        // and from a column it commits the event.
        if (row - 1 == d.CurrentEvent && state != kSaveItem && state != kChallengeItem) {
            OnAccept();
            return;
        }
        Sound(1);
        // Going to another row by mouse keeps what was picked in the columns, unlike OnBack, so
        // the old row's name is brought up to date first. An unfinished pick on the add row does
        // not become an event.
        if (d.CurrentEvent < d.NumEvents)
            if (const RaceDayRaceEntry* race = SelectedRace(mSelections[d.CurrentEvent]))
                Language(P, FEHashNumbered("EVENT_LIST_DATA_%d", d.CurrentEvent + 1), race->RaceName);
        LeaveFocus();
        FocusEventAt(row - 1);
        if (state != kEventList) SetSubState(kEventList);
        return;
    }
    if (d.CurrentEvent >= RaceDaySlotDraft::kMaxEvents) return;
    RaceDaySelection& s = mSelections[d.CurrentEvent];
    for (int k = 0; k < kKinds; ++k) {
        // The kind icons are matched by consecutive hashes from kFirstKindIcon, not by hashing
        // numbered names.
        if (object != E::kFirstKindIcon + uint32_t(k)) continue;
        if (!gColumnsUp) return;
        Sound(1);
        // Into the kind column first, so that its selection is kept as it was.
        if (state != kKind) Go(kKind);
        // Clicking an icon restarts type, race and laps at 0 even when that kind was already
        // selected.
        FocusKind(s.Kind, false);
        s = {uint8_t(k), 0, 0, 0};
        ShowCurrentColumns();
        FocusKind(s.Kind, true);
        return;
    }
    for (int n = 1; n <= 3; ++n) {
        const bool left = object == FEHashNumbered("SCROLL_ARROW_LEFT_%d", n);
        const bool right = object == FEHashNumbered("SCROLL_ARROW_RIGHT_%d", n);
        if (!left && !right && object != FEHashNumbered("UNDER_SCROLL_%d", n)) continue;
        if (!gColumnsUp || gNoRaces) return;
        // The first click on a column, its arrows included, only moves the focus there. An arrow
        // steps once its column has the focus, so a click cannot change a value in a column that
        // is not yet active.
        if (state != kKind + n) {
            Sound(1);
            Go(kKind + n);
            return;
        }
        if (left) Step(-1);
        if (right) Step(1);
        return;
    }
}

namespace {
MenuScreen* MakeManageScreen(const ScreenConstructorData& data) {
    return new FERaceDayManageScreen(data);
}
MenuScreen* MakeEditorScreen(const ScreenConstructorData& data) {
    return new FERaceDayEventManageScreen(data);
}
FEStateManager* MakeRaceDayFlow(const FEFlowRequest& request) {
    return new FERaceDayStateManager(request.parent, request.entryValue, request.variant);
}
} // namespace

// Registers both screens but only the management flow. The editor's flow has no maker here: its
// constructor needs a draft and a slot.
void RegisterRaceDayManageScreens() {
    RegisterScreenFactory(FERaceDayManageScreen::kPackage, &MakeManageScreen);
    RegisterScreenFactory(FERaceDayEventManageScreen::kPackage, &MakeEditorScreen);
    FEFlows::Register(FERaceDayStateManager::kFlowName, &MakeRaceDayFlow);
}
