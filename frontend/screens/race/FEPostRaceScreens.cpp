/*
 * Puts the post-race content into the objects of loaded packages and filters the input those
 * screens react to. The constructors look objects up by hash, build list slots from the rows they
 * find, and finally call Register, after which a flow can reach the screen through its Get. For
 * lists, the text travels from a datum through the slot's Update into the column objects. Missing
 * objects are tolerated almost everywhere: lookups give null and the helpers skip it, so one class
 * can serve packages with different contents. RegisterPostRaceScreens ties package names to the
 * classes.
 */
#include "frontend/screens/race/FEPostRaceScreens.h"

#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"

#include <cstdio>

namespace {

constexpr uint32_t kShowScript = FEHashUpper("Show");
constexpr uint32_t kHideScript = FEHashUpper("HIDE");

// Accepts a null object, which is what lets a StatSlot live without its middle column. A null text
// is printed as an empty one, so it clears what the object showed before.
void PrintText(FEObject* object, const char* text) {
    if (object != nullptr) FEPrintfObject(object, "{0:s}", text != nullptr ? text : "");
}

FEObject* FindIn(FEPackage* package, uint32_t hash) {
    return package != nullptr ? package->FindObjectByHash(hash) : nullptr;
}

// Builds the name and hashes it with FEHashUpper, so "DATA_ROW_%d" with row 12 looks for
// "DATA_ROW_12". Rows count from 1 in these names. A longer format must still fit the 40
// characters, since snprintf would cut the name and the lookup would then use the wrong hash.
FEObject* FindRowObject(FEPackage* package, const char* format, int row) {
    char name[40];
    std::snprintf(name, sizeof name, format, row);
    return FindIn(package, FEHashUpper(name));
}

void SetShown(FEPackage* package, uint32_t hash, bool show) {
    if (FEObject* object = FindIn(package, hash)) FEngSetVisible(object, show);
}

// The list drawing's choice of script played again from its start.
void RestartRowScript(FEObject* row) {
    if (row != nullptr && row->currentScript != nullptr) row->SetScript(row->currentScript, true);
}

// Rows 1 to `rows` of "DATA_ROW_%d" and its three columns as StatSlots, for
// each row whose objects exist (the middle column only when asked for).
void BindStatRows(ArrayScroller& list, FEPackage* package, int rows, bool middleNeeded) {
    // A row with missing objects is skipped, not treated as the end. If row 3 is incomplete, row 4
    // becomes the third slot, so a slot's place in the list need not match the number in its
    // object names.
    for (int r = 1; r <= rows; ++r) {
        FEObject* row = FindRowObject(package, "DATA_ROW_%d", r);
        FEObject* columns[3] = {FindRowObject(package, "COLUMN_ONE_R%d", r),
                                FindRowObject(package, "COLUMN_TWO_R%d", r),
                                FindRowObject(package, "COLUMN_THREE_R%d", r)};
        if (row != nullptr && columns[0] != nullptr && columns[2] != nullptr &&
            (columns[1] != nullptr || !middleNeeded))
            list.AddSlot(new StatSlot(row, columns));
    }
}

// Left and right focus moves between a screen's buttons: sounds 7/8 when the
// focus moved, 22/23 when it stayed.
void FocusMoveSound(uint32_t message, FEPackage* package, FEObject** remembered) {
    const bool left = message == FEStateMessages::kLeft;
    if (!left && message != FEStateMessages::kRight) return;
    FEObject* now = package != nullptr ? package->focusedButton : nullptr;
    if (now != *remembered) {
        FEPlayEventSound(left ? 7 : 8);
        *remembered = now;
    } else {
        FEPlayEventSound(left ? 22 : 23);
    }
}

} // namespace

// --- the timer group ---------------------------------------------------------

void FEPostRaceTimer::Show(const char* packageName, bool show) {
    FEObject* group = FEngFindObject(packageName, kGroup);
    if (group == nullptr) return;
    FEngSetVisible(group, show);
    // Runs only after the group has been made visible, and only when showing; a hidden group keeps
    // whatever script it had.
    if (show) FEngSetScript(group, kShowScript, true);
}

void FEPostRaceTimer::SetCaption(const char* packageName, uint32_t languageHash) {
    if (FEObject* caption = FEngFindObject(packageName, kCaption)) FEngSetLanguageHash(caption, languageHash);
}

void FEPostRaceTimer::Print(const char* packageName, const char* text) {
    FEPrintf(packageName, kText, "{0:s}", text != nullptr ? text : "");
}

// --- slots and data ----------------------------------------------------------

StatSlot::StatSlot(FEObject* row, FEObject* const columns[3])
    : ArraySlot(row), mColumns{columns[0], columns[1], columns[2]} {}

// The base update comes first because it settles the row's script, which is then restarted. A
// datum that is null or not a BaseDatum leaves the column texts as they were.
void StatSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    RestartRowScript(mObject);
    auto* stat = dynamic_cast<BaseDatum*>(item);
    if (stat == nullptr) return;
    PrintText(mColumns[0], stat->GetText1());
    PrintText(mColumns[1], stat->GetText2());
    PrintText(mColumns[2], stat->GetText3());
}

SeriesSlot::SeriesSlot(int row, FEObject* object, FEObject* const columns[kColumns])
    : ArraySlot(object), mRow(row) {
    for (int c = 0; c < kColumns; ++c)
        mColumns[c] = columns[c];
}

// Works like StatSlot::Update but needs a SeriesDatum, because only that type carries six texts.
// The loop relies on SeriesSlot::kColumns not exceeding SeriesDatum::kTexts for every column to
// get a text of its own; beyond that GetTextAt gives an empty string.
void SeriesSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    RestartRowScript(mObject);
    auto* row = dynamic_cast<SeriesDatum*>(item);
    if (row == nullptr) return;
    for (int c = 0; c < kColumns; ++c)
        PrintText(mColumns[c], row->GetTextAt(c));
}

StatDatum::StatDatum(const char* first, const char* second, const char* third, uintptr_t value)
    : BaseDatum(value) {
    SetText1(first);
    SetText2(second);
    SetText3(third);
}

// A null array is allowed and passes null for every text. The texts are kept in the datum's own
// buffers, not as pointers to the caller's strings.
SeriesDatum::SeriesDatum(const char* const texts[kTexts], uint32_t value) : ArrayDatum(0, value) {
    for (int t = 0; t < kTexts; ++t)
        CopyDatumText(mTexts[t], texts != nullptr ? texts[t] : nullptr);
}

const char* SeriesDatum::GetTextAt(int index) const {
    // Both ends are checked, so -1 and 6 give an empty string and only 0 to 5 read the array.
    return index >= 0 && index < kTexts ? mTexts[index] : "";
}

// --- rewards -----------------------------------------------------------------

FEPostRaceRewards::FEPostRaceRewards(const ScreenConstructorData& data) : MenuScreen(data) {
    // Looked up once and kept. A button that the package does not have stays null, and ShowButton
    // then ignores it.
    for (int i = 0; i < 3; ++i)
        mButtons[i] = FindIn(mPackage, kButtons[i]);
    Register(this);
}

void FEPostRaceRewards::ShowButton(int i, bool show) {
    if (i >= 0 && i < 3 && mButtons[i] != nullptr) FEngSetVisible(mButtons[i], show);
}

// Mode 1 plays HIDE, HIDE and APPEAR on the three objects in turn; mode 2 plays HIDE, SHOW and
// HIDE. The second and third objects are thus alternatives, and each call sets both so that the
// other mode's choice does not remain. Other modes change nothing.
void FEPostRaceRewards::RunLayoutScripts(int mode) {
    if (mode != 1 && mode != 2) return;
    auto play = [this](uint32_t object, const char* script) {
        if (FEObject* o = FindIn(mPackage, object)) FEngSetScript(o, FEHashUpper(script), true);
    };
    play(0xB62D4C40u, "HIDE");
    play(0x323194FFu, mode == 1 ? "HIDE" : "SHOW");
    play(0xE560F4BBu, mode == 1 ? "APPEAR" : "HIDE");
}

void FEPostRaceRewards::AlternateFormat() {
    QueueForPackage(FEHashUpper("FORMAT"));
}

void FEPostRaceRewards::HideExtra() {
    SetShown(mPackage, 0x39118F5Cu, false);
}

FEPostRaceRewardsSplit::FEPostRaceRewardsSplit(const ScreenConstructorData& data) : MenuScreen(data) {
    Register(this);
}

// --- results -----------------------------------------------------------------

FePostRaceResults::FePostRaceResults(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, false, false, false) {
    // The results need all three columns, so a row without its middle one gets no slot here,
    // unlike in FePostRaceStats.
    BindStatRows(*this, mPackage, kRows, true);
    ClearData();
    SetSelection(0, 0);
    Register(this);
}

void FePostRaceResults::RunPositionScript(int position) {
    FEObject* object = FindIn(mPackage, kPositionObject);
    if (object == nullptr) return;
    char script[24];
    // Position 3 gives "pos3". The buffer has room for any int: three letters, at most 11
    // characters for the number and the terminator make 15 of the 24.
    std::snprintf(script, sizeof script, "pos%d", position);
    // This name is hashed with FEHashString, while the other script names built here use
    // FEHashUpper. The lower-case spelling is therefore part of the lookup and should be changed
    // only together with the package.
    FEngSetScript(object, FEHashString(script), true);
}

// --- statistics --------------------------------------------------------------

FePostRaceStats::FePostRaceStats(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, false, false, false) {
    // The middle column may be missing.
    BindStatRows(*this, mPackage, kRows, false);
    SetShown(mPackage, 0x7C73CA77u, false);
    Register(this);
    // A second way to reach this screen besides Register. The destructor has to clear it, or it
    // would point to a destroyed screen.
    gFEStatsScreen = this;
}

FePostRaceStats::~FePostRaceStats() {
    // Clears the pointer only if it still names this object. If a newer statistics screen was
    // constructed before this one is destroyed, its pointer survives.
    if (gFEStatsScreen == this) gFEStatsScreen = nullptr;
}

// The directions and the two alternate page messages stop here and never reach the list, so input
// cannot move its selection. Everything else takes the usual path through ArrayScrollerMenu.
void FePostRaceStats::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                          FEPackage* package) {
    switch (message) {
    case FEStateMessages::kUp:
    case FEStateMessages::kDown:
    case FEStateMessages::kLeft:
    case FEStateMessages::kRight:
    case FEStateMessages::kNextAlt:
    case FEStateMessages::kPreviousAlt:
        return;
    default:
        ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
    }
}

// The base call handles the main group; the help and timer groups are switched separately here so
// that they do not stay on screen when it is hidden.
void FePostRaceStats::SetMainGroupVisible(bool visible) {
    MenuScreen::SetMainGroupVisible(visible);
    SetShown(mPackage, FEHashUpper("HELP_STANDINGS_GROUP"), visible);
    SetShown(mPackage, FEPostRaceTimer::kGroup, visible);
}

void FePostRaceStats::ShowPair(bool show) {
    for (uint32_t hash : kPair)
        SetShown(mPackage, hash, show);
}

void FePostRaceStats::ShowToggles(bool show) {
    for (uint32_t hash : kToggles)
        SetShown(mPackage, hash, show);
}

// --- standings ---------------------------------------------------------------

PlayerList::PlayerList(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, false, false, false) {
    // The help group starts hidden through its script, not through the visibility flag that
    // SetShown changes.
    if (FEObject* help = FindIn(mPackage, FEHashUpper("HELP_STANDINGS_GROUP")))
        FEngSetScript(help, kHideScript, true);
    static const char* const kColumnNames[SeriesSlot::kColumns] = {"COLUMN_ONE_R%d",   "COLUMN_TWO_R%d",
                                                                   "COLUMN_THREE_R%d", "COLUMN_FOUR_R%d",
                                                                   "COLUMN_FIVE_R%d",  "COLUMN_SIX_R%d"};
    for (int r = 1; r <= kRows; ++r) {
        FEObject* row = FindRowObject(mPackage, "DATA_ROW_%d", r);
        FEObject* columns[SeriesSlot::kColumns];
        // Stays true only if the row object and all six columns exist. The slot prints into every
        // column, so an incomplete row is left out altogether and the loop goes on with the next.
        bool complete = row != nullptr;
        for (int c = 0; c < SeriesSlot::kColumns; ++c) {
            columns[c] = FindRowObject(mPackage, kColumnNames[c], r);
            complete = complete && columns[c] != nullptr;
        }
        if (complete) AddSlot(new SeriesSlot(r, row, columns));
    }
    for (int t = 0; t < 5; ++t)
        mTitles[t] = FindRowObject(mPackage, "COLUMN_%d_TITLE", t + 2);
    ClearData();
    Register(this);
}

// Accept and the alternate page messages play a sound and still go on to the base class. The four
// directions return before that call, so they neither sound nor move the list.
void PlayerList::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                     FEPackage* package) {
    switch (message) {
    case FEStateMessages::kAccept:
    case FEStateMessages::kNextAlt:
    case FEStateMessages::kPreviousAlt:
        FEPlayEventSound(1);
        break;
    case FEStateMessages::kUp:
    case FEStateMessages::kDown:
    case FEStateMessages::kLeft:
    case FEStateMessages::kRight:
        return;
    default:
        break;
    }
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
}

// --- practice ----------------------------------------------------------------

FEPostRacePractice::FEPostRacePractice(const ScreenConstructorData& data) : MenuScreen(data) {
    for (int i = 0; i < 3; ++i)
        mButtons[i] = FindIn(mPackage, kButtons[i]);
    if (mPackage != nullptr) {
        // The package's focus and mFocused must start out equal, or the first left or right press
        // could sound like a move that did not happen. If the first button is missing both are
        // null, which PracticePostRaceStateManager::OnAccept takes as no button focused.
        mPackage->focusedButton = mButtons[0];
        // Only the first two buttons are enabled here. The third keeps the state it has in the
        // package until SetButtonLayout sets it.
        for (int i = 0; i < 2; ++i)
            if (mButtons[i] != nullptr) mButtons[i]->flags &= ~FEObjFlag_Disabled;
    }
    mFocused = mButtons[0];
    Register(this);
}

void FEPostRacePractice::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                             FEPackage* package) {
    // The base class has to handle the message first: FocusMoveSound then sees the resulting focus
    // and can tell a move from a press that changed nothing.
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    FocusMoveSound(message, mPackage, &mFocused);
}

void FEPostRacePractice::SetMainGroupVisible(bool visible) {
    MenuScreen::SetMainGroupVisible(visible);
    // Takes over the current focus without a sound, so that a change made while the group was
    // switched is not counted as a move at the next left or right.
    if (mPackage != nullptr) mFocused = mPackage->focusedButton;
}

// With n = 2 the first two buttons are enabled, the third is disabled and "TWO_BUTTON" runs on the
// layout object. The range test has to come first because n - 1 indexes the script names.
void FEPostRacePractice::SetButtonLayout(int n) {
    static const char* const kLayouts[3] = {"ONE_BUTTON", "TWO_BUTTON", "THREE_BUTTON"};
    if (n < 1 || n > 3) return;
    for (int i = 0; i < 3; ++i)
        if (mButtons[i] != nullptr) {
            if (i < n)
                mButtons[i]->flags &= ~FEObjFlag_Disabled;
            else
                mButtons[i]->flags |= FEObjFlag_Disabled;
        }
    // The button focused until now may just have been disabled, so focus returns to the first,
    // which every valid layout enables. mFocused follows to keep the next move sound right.
    if (mPackage != nullptr) mPackage->focusedButton = mButtons[0];
    mFocused = mButtons[0];
    if (FEObject* layout = FindIn(mPackage, kLayoutObject))
        FEngSetScript(layout, FEHashUpper(kLayouts[n - 1]), true);
}

// --- the factory rows --------------------------------------------------------

namespace {
// Gives each screen class a plain function with the same signature, so that the factory can store
// it beside a package name and call it when a screen is needed.
template <class Screen> MenuScreen* Make(const ScreenConstructorData& data) {
    return new Screen(data);
}
} // namespace

void RegisterPostRaceScreens() {
    RegisterScreenFactory(FEPostRaceRewards::kPackage, &Make<FEPostRaceRewards>);
    RegisterScreenFactory(FEPostRaceRewardsSplit::kPackage, &Make<FEPostRaceRewardsSplit>);
    RegisterScreenFactory(FePostRaceResults::kPackage, &Make<FePostRaceResults>);
    // A second package name for the same class. The constructor skips rows whose objects are
    // missing, so the two packages need not have the same number of complete rows.
    RegisterScreenFactory("DEMO_FEPostRaceResults.fng", &Make<FePostRaceResults>);
    RegisterScreenFactory(FePostRaceStats::kPackage, &Make<FePostRaceStats>);
    RegisterScreenFactory(PlayerList::kPackage, &Make<PlayerList>);
    RegisterScreenFactory(FEPostRacePractice::kPackage, &Make<FEPostRacePractice>);
}
