/*
 * Fills a fixed table of rows with race line-ups or results, using objects looked up by name in
 * the loaded package. The constructor reads the process-wide layout once, plays the matching group
 * script and adds a slot for each complete row; from then on a slot's Update turns the item it is
 * given into texts and highlight scripts. A flow must therefore set the layout before the screen
 * is constructed, because an existing screen keeps its own copy. Titles, line counts and the
 * player highlight bypass the slots and go to the package directly.
 */
#include "frontend/screens/race/FEEventMatchup.h"

#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"

#include "core/Hash.h"

#include <cstdio>

namespace {

// Outlives the screens that read it, so one flow's choice also holds for later screens until
// another Set.
int gLayout = FEMatchupLayout::kSingle;

constexpr uint32_t kHighlightP1 = FEHashUpper("HIGHLIGHT_P1");
constexpr uint32_t kHighlightP2 = FEHashUpper("HIGHLIGHT_P2");
constexpr uint32_t kIconOn = FEHashUpper("Init");
constexpr uint32_t kMainGroup = FEHashUpper("MAIN_GROUP");

// Null text prints as an empty string, so a reused row loses its old text. A null object is
// skipped, which the drag rows need for their fourth text place.
void PrintText(FEObject* object, const char* text) {
    if (object != nullptr) FEPrintfObject(object, "{0:s}", text != nullptr ? text : "");
}

// The row object plays again the script the list drawing left on it.
void RestartRowScript(FEObject* row) {
    if (row != nullptr && row->currentScript != nullptr) row->SetScript(row->currentScript, true);
}

// Kind 1 and 2 light the background, a rival the icon.
void ApplyHighlight(int kind, FEObject* background, FEObject* icon) {
    // Kind 0, or a kind whose object is null, plays no script here.
    if (kind == FEMatchupHighlight::kFirstPlayer && background != nullptr)
        background->SetScriptByHash(kHighlightP1, false);
    else if (kind == FEMatchupHighlight::kSecondPlayer && background != nullptr)
        background->SetScriptByHash(kHighlightP2, false);
    else if (kind == FEMatchupHighlight::kRival && icon != nullptr)
        icon->SetScriptByHash(kIconOn, false);
}

} // namespace

int FEMatchupLayout::Get() {
    return gLayout;
}

void FEMatchupLayout::Set(int layout) {
    // Stored without a range check. After Set(7) a new screen builds the single table, and its
    // titles and line counts also take the single branch.
    gLayout = layout;
}

// --- data items --------------------------------------------------------------

FEMatchupLineDatum::FEMatchupLineDatum(const char* first, const char* second, const char* third,
                                       int highlight, int index)
    : highlight(highlight), index(index) {
    SetText(0, first);
    SetText(1, second);
    SetText(2, third);
}

const char* FEDoubleLineDatum::GetTextAt(int index) const {
    return index >= 0 && index < kTexts ? mTexts[index] : "";
}

void FEDoubleLineDatum::SetText(int index, const char* text) {
    if (index >= 0 && index < kTexts) CopyDatumText(mTexts[index], text);
}

// --- rows --------------------------------------------------------------------

FESingleLineMatchupSlot::FESingleLineMatchupSlot(FEObject* row, FEObject* background, FEObject* icon,
                                                 FEObject* const columns[3])
    : ArraySlot(row), mBackground(background), mIcon(icon), mColumns{columns[0], columns[1], columns[2]} {}

void FESingleLineMatchupSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    // The base class goes first because it chooses the row script that is restarted next. A null
    // item or one of another type ends at the cast below, before any column is printed.
    ArraySlot::Update(item, selected, cursor);
    RestartRowScript(mObject);
    auto* line = dynamic_cast<FEMatchupLineDatum*>(item);
    if (line == nullptr) return;
    // Text index and column index are the same, so the order of the datum's texts is the order of
    // the columns.
    for (int c = 0; c < 3; ++c)
        PrintText(mColumns[c], line->GetTextAt(c));
    ApplyHighlight(line->highlight, mBackground, mIcon);
}

FEDoubleLineMatchupSlot::FEDoubleLineMatchupSlot(FEObject* row, FEObject* const backgrounds[2],
                                                 FEObject* const icons[2],
                                                 FEObject* const texts[FEDoubleLineDatum::kTexts])
    : ArraySlot(row), mBackgrounds{backgrounds[0], backgrounds[1]}, mIcons{icons[0], icons[1]} {
    // Null entries are kept in place, so an index here means the same text as in
    // FEDoubleLineDatum.
    for (int t = 0; t < FEDoubleLineDatum::kTexts; ++t)
        mTexts[t] = texts[t];
}

void FEDoubleLineMatchupSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    RestartRowScript(mObject);
    auto* pair = dynamic_cast<FEDoubleLineDatum*>(item);
    if (pair == nullptr) return;
    for (int t = 0; t < FEDoubleLineDatum::kTexts; ++t)
        PrintText(mTexts[t], pair->GetTextAt(t));
    // BuildDoubleRows passes the same icon for both sides, so a rival on either side lights it:
    // left kind 0 with right kind 3 still plays the icon script, through the second call.
    ApplyHighlight(pair->leftHighlight, mBackgrounds[0], mIcons[0]);
    ApplyHighlight(pair->rightHighlight, mBackgrounds[1], mIcons[1]);
}

// --- the screen --------------------------------------------------------------

FEEventMatchup::FEEventMatchup(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, false, false, false), mLayout(FEMatchupLayout::Get()) {
    static const char* const kLayoutScripts[3] = {"SINGLE", "DOUBLE", "DIVIDED"};
    // An unknown layout becomes the single one, which also keeps the index inside the three script
    // names: 5 gives 0 and plays "SINGLE".
    const int layout = mLayout >= 0 && mLayout <= 2 ? mLayout : FEMatchupLayout::kSingle;
    if (mPackage != nullptr)
        if (FEObject* group = mPackage->FindObjectByHash(kMainGroup))
            group->SetScriptByHash(FEHashUpper(kLayoutScripts[layout]), false);
    if (layout == FEMatchupLayout::kDouble) {
        BuildDoubleRows();
    } else if (layout == FEMatchupLayout::kDivided) {
        static const char* const columns[3] = {"DIV_COLUMN_ONE_R%d", "DIV_COLUMN_TWO_R%d",
                                               "DIV_COLUMN_THREE_R%d"};
        BuildSingleRows("DIVIDED_TABLE_DATA_ROW_%d", "DIVIDED_TABLE_BG_R%d", "DIV_ORG_ICON_R%d", columns);
    } else {
        static const char* const columns[3] = {"COLUMN_ONE_R%d", "COLUMN_TWO_R%d", "COLUMN_THREE_R%d"};
        BuildSingleRows("SINGLE_LINE_DATA_ROW_%d", "BG_R%d", "ORG_ICON_R%d", columns);
    }
    ClearData();
    SetSelection(0, 0);
    RefreshSlots();
    SetSelection(0, 0);
    QueueForPackage(FEHashUpper("FORMAT"));
    // Registered last, when the rows are in place, so that a lookup finds a finished screen.
    Register(this);
}

// Puts the row number into the pattern and looks the result up by hash: "BG_R%d" with row 3 finds
// "BG_R3". The buffer must hold the whole name, since a cut one would hash to something else.
FEObject* FEEventMatchup::Find(const char* format, int row) const {
    if (mPackage == nullptr) return nullptr;
    char name[48];
    std::snprintf(name, sizeof name, format, row);
    return mPackage->FindObjectByHash(FEHashUpper(name));
}

// Serves the single and the divided layout, which differ only in their object names; the divided
// rows are numbered 1 to 8 straight through both tables.
void FEEventMatchup::BuildSingleRows(const char* rowName, const char* background, const char* icon,
                                     const char* const columns[3]) {
    for (int r = 1; r <= kRows; ++r) {
        FEObject* row = Find(rowName, r);
        FEObject* bg = Find(background, r);
        FEObject* ic = Find(icon, r);
        FEObject* cols[3] = {Find(columns[0], r), Find(columns[1], r), Find(columns[2], r)};
        // A row with a missing object gets no slot, and the later ones move up: if row 3 lacks its
        // icon, row 4 becomes the third slot.
        if (row == nullptr || bg == nullptr || ic == nullptr || cols[0] == nullptr || cols[1] == nullptr ||
            cols[2] == nullptr)
            continue;
        AddSlot(new FESingleLineMatchupSlot(row, bg, ic, cols));
    }
}

void FEEventMatchup::BuildDoubleRows() {
    for (int r = 1; r <= kRows; ++r) {
        FEObject* row = Find("DOUBLE_LINE_DATA_ROW_%d", r);
        FEObject* backgrounds[2] = {Find("DL_BG_LEFT_R%d", r), Find("DL_BG_RIGHT_R%d", r)};
        // One icon object serves both sides.
        FEObject* icon = Find("DL_ORG_ICON_LEFT_R%d", r);
        FEObject* icons[2] = {icon, icon};
        FEObject* texts[FEDoubleLineDatum::kTexts] = {
            Find("DL_COLUMN_TWO_TEXT1_R%d", r),   Find("DL_COLUMN_TWO_TEXT2_R%d", r),
            Find("DL_COLUMN_THREE_TEXT1_R%d", r), nullptr,
            Find("DL_COLUMN_FOUR_TEXT1_R%d", r),  Find("DL_COLUMN_FOUR_TEXT2_R%d", r)};
        // The left name and car texts may be missing without losing the row, as PrintText skips
        // null objects. The spare text is null by construction and so cannot be tested here.
        if (row == nullptr || backgrounds[0] == nullptr || backgrounds[1] == nullptr || icon == nullptr ||
            texts[2] == nullptr || texts[4] == nullptr || texts[5] == nullptr)
            continue;
        AddSlot(new FEDoubleLineMatchupSlot(row, backgrounds, icons, texts));
    }
}

void FEEventMatchup::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                         FEPackage* package) {
    // Navigation is swallowed here so that the player cannot move the selection in a table that is
    // only read; other messages take the usual path.
    switch (message) {
    case FEStateMessages::kLeft:
    case FEStateMessages::kRight:
    case FEStateMessages::kUp:
    case FEStateMessages::kDown:
    case FEStateMessages::kNextAlt:
    case FEStateMessages::kPreviousAlt:
        return;
    default:
        ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
    }
}

void FEEventMatchup::SetTitle(const char* text, int half) {
    uint32_t title = kSingleTitle;
    if (mLayout == FEMatchupLayout::kDouble)
        title = kDoubleTitle;
    else if (mLayout == FEMatchupLayout::kDivided)
        title = kDividedTitles[half == 1 ? 1 : 0];
    // The text is passed as an argument and not as the format, so braces in it are printed as they
    // are.
    FEPrintf(MenuScreen::mPackageName, title, "{0:s}", text != nullptr ? text : "");
}

void FEEventMatchup::ShowPlayerHighlight(int row) {
    char name[32];
    std::snprintf(name, sizeof name, "HIGHLIGHT_%d_P1", row);
    QueueForPackage(FEHashUpper(name));
}

// Makes a message name from layout, half and count: the divided layout with half 1 and count 4
// queues "DIV_B_LINES_4".
void FEEventMatchup::SetLineCount(int count, int half) {
    if (mPackage == nullptr) return;
    const char* prefix = "SL_LINES_";
    uint32_t receiver = kSingleLines;
    if (mLayout == FEMatchupLayout::kDouble) {
        prefix = "DL_LINES_";
        receiver = kOtherLines;
    } else if (mLayout == FEMatchupLayout::kDivided) {
        prefix = half == 1 ? "DIV_B_LINES_" : "DIV_T_LINES_";
        // Both divided halves test the same receiver; only the prefix tells them apart.
        receiver = kOtherLines;
    }
    // The receiver is only checked for existence. The message itself is queued for the package,
    // not sent to that object.
    if (mPackage->FindObjectByHash(receiver) == nullptr) return;
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", prefix, count);
    QueueForPackage(FEHashUpper(name));
}

MenuScreen* CreateFEEventMatchup(const ScreenConstructorData& data) {
    return new FEEventMatchup(data);
}
