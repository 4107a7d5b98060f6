/*
 * Shows online rankings in a grid of rows and columns and lets the player step through events,
 * races, disciplines and filters. The flow makes sure of a login, opens the screen, chooses the
 * board in OnActivate and sends a request; the answer is turned into an LBPage, which the screen's
 * FillRows draws. The screen holds the scope and view filters, while the flow holds the day,
 * event, race and discipline, and RequestRows reads both. A change must therefore be stored before
 * PrintPageText is called, as that may send the request at once. Sub-state 2 means waiting for
 * rows, 0 means rows are shown, and 3, 5 and 6 have dialogs.
 */
#include "frontend/screens/online/FELeaderboard.h"

#include "attrib/Key.h"
#include "core/Hash.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The live screen and flow, set by their constructors and cleared by their destructors. Neither
// owns the other and either can be absent, so users of these pointers test for null.
FeOnlineLeaderboard* gScreen = nullptr;
FELeaderboardStateManager* gBoard = nullptr;

constexpr int kSoundLeft = 7, kSoundRight = 8, kSoundShortcut = 12, kSoundLeftTrigger = 13,
              kSoundRightTrigger = 14, kSoundBack = 2, kSoundOwnRow = 18, kSoundPopup = 1;
constexpr uint32_t kAllRacesText = 0x266ADD24u;
constexpr uint32_t kRaceMark = 0x13F8350Cu;
constexpr uint32_t kPageTextHash = 0x1C36B3BCu;
constexpr uint32_t kPageGate = 0xB428FC8Cu;
constexpr uint32_t kFirstVisit = 6048;

// Printf-style object names hashed as the engine hashes names.
constexpr uint32_t (*kNameHash)(const char*, ...) = &FEHashFormat;

} // namespace

// ---- screen

LBScoreSlot::LBScoreSlot(FEObject* cell, FEObject* header, FEObject* headerLine)
    : ArraySlot(cell), mHeader(header), mHeaderLine(headerLine) {}

// The value is cut to a whole number, so 66.7 prints as 66, and a blank datum prints a dash.
// Header objects come only with the slots of the first line, while the shared header line takes
// the title of the selected column.
void LBScoreSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    // The cursor is the column marker: the base moves it onto a selected
    // slot.
    ArraySlot::Update(item, selected, cursor);
    auto* datum = static_cast<LBScoreDatum*>(item);
    if (datum == nullptr) return;
    if (datum->blank)
        FEPrintfObject(mObject, "-");
    else
        FEPrintfObject(mObject, "{0:d}", static_cast<int>(datum->value));
    if (mHeader != nullptr) FEngSetLanguageHash(mHeader, datum->header);
    if (selected && mHeaderLine != nullptr) FEngSetLanguageHash(mHeaderLine, datum->title);
}

// Column 1 is the player's name, so value columns are numbered from 2. The count ends at the first
// gap: with COLUMN_2_DATA_1 and COLUMN_3_DATA_1 but no COLUMN_4_DATA_1 it is 2. It is at least 1
// because SelectedRow divides by it.
int FeOnlineLeaderboard::CountColumns(const char* package) {
    int n = 0;
    while (n < kMaxColumns && FEngFindObject(package, kNameHash("COLUMN_%d_DATA_%d", n + 2, 1)) != nullptr)
        ++n;
    return n > 0 ? n : 1;
}

// The columns are counted twice because the base class is constructed before mColumns and needs
// the number as well.
FeOnlineLeaderboard::FeOnlineLeaderboard(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, CountColumns(data.packageName), kLines, true, false, true),
      mColumns(CountColumns(data.packageName)) {
    FEObject* headerLine = FEngFindObject(data.packageName, FEHashUpper(kHeaderLine));
    // Slots are added line by line and from left to right, the same order in which FillRows adds
    // its data. SelectedRow and SelectRow rely on that order.
    for (int line = 1; line <= kLines; ++line)
        for (int c = 0; c < mColumns; ++c) {
            FEObject* cell = FEngFindObject(data.packageName, kNameHash("COLUMN_%d_DATA_%d", c + 2, line));
            if (cell == nullptr) continue;
            FEObject* header =
                line == 1 ? FEngFindObject(data.packageName, kNameHash("COLUMN_%d_HEADER_DATA", c + 2))
                          : nullptr;
            AddSlot(new LBScoreSlot(cell, header, headerLine));
        }
    gScreen = this;
}

// Selection counts cells, not rows: with 3 columns, index 7 is row 7 / 3 = 2, counted from 0. The
// result is -1 when nothing is selected.
int FeOnlineLeaderboard::SelectedRow() const {
    const int index = GetSelectedIndex();
    return index >= 0 ? index / mColumns : -1;
}

void FeOnlineLeaderboard::SelectRow(int row) {
    // Selects the row's first value cell: row 2 of a board with 3 columns is cell 6.
    SetSelection(row * mColumns, 0);
}

// Draws a whole page: names and ranks first, then the value cells, then the marker of the player's
// own row. ownName may be null or empty, in which case no row is marked.
void FeOnlineLeaderboard::FillRows(const LBPage& page, bool wholeHub, const char* ownName) {
    const char* p = Package();
    // The notice needs all four: view 0, scope 16, an entry that set mScopeText in OnActivate, and
    // the board of the whole hub.
    const bool notice = mView == 0 && mScope == 16 && mScopeText && wholeHub;
    FEngSetScript(FEngFindObject(p, kBuddiesNotice), FEHashUpper(notice ? "SHOW" : "HIDE"), true);

    mRowCount = std::min<int>(kLines, int(page.rows.size()));
    // Runs over all lines and not just the filled ones, so that names and ranks of a longer
    // earlier page are cleared and hidden.
    for (int r = 0; r < kLines; ++r) {
        LBPlayerDatum& player = mPlayers[r];
        player = LBPlayerDatum{};
        mRanks[r] = 0;
        FEObject* rank = FEngFindObject(p, kNameHash("RANK_DATA_%d", r + 1));
        FEObject* name = FEngFindObject(p, kNameHash("COLUMN_1_DATA_%d", r + 1));
        const bool shown = r < mRowCount;
        FEngSetVisible(rank, shown);
        FEngSetVisible(name, shown);
        if (!shown) continue;
        const LBPage::Row& row = page.rows[size_t(r)];
        mRanks[r] = row.rank;
        player.owner = row.owner;
        CopyDatumText(player.name, row.name);
        // A rank of 0 stands for no rank and leaves the cell empty.
        if (row.rank != 0)
            FEPrintfObject(rank, "{0:d}", row.rank);
        else
            FEPrintfObject(rank, "");
        FEPrintfObject(name, "{0:s}", player.name);
    }

    // The value cells, column by column: each column's value per row with
    // its header and title texts; cells past the rows are blank.
    struct Column {
        uint32_t header, title;
        float (*value)(const LBPage::Row&, int);
        // Passed back to value as its second argument. The lambdas must capture nothing to convert
        // to a plain function pointer, so the event number is kept here instead.
        int event;
    };
    std::vector<Column> columns;
    auto ranked = [](const LBPage::Row& row, int) { return row.ranked; };
    auto first = [](const LBPage::Row& row, int) { return row.first; };
    auto second = [](const LBPage::Row& row, int) { return row.second; };
    // What first and second mean depends on the shape and is decided in PageOf: creator wins and
    // races for kRanking, raced and won for kOneEvent. The two places must change together.
    switch (page.shape) {
    case LBPage::kRanking:
        columns = {{0x4B6D5B7Du, 0xFCF13FDEu, second, 0},
                   {0xB7552658u, 0x93736BD1u, first, 0},
                   {0x8B0E1E1Au, 0x396DDA1Du, ranked, 0}};
        break;
    case LBPage::kOneEvent:
        columns = {{0x93217273u, 0xD030DA98u, ranked, 0},
                   {0xB7552658u, 0xB68281E1u, second, 0},
                   {0x4B6D5B7Du, 0x81E317EEu, first, 0},
                   {0x8B0E1E1Au, 0x396DDA1Du,
                    [](const LBPage::Row& row, int) {
                        // The share won, in percent: 3 won of 4 raced gives 75. With none raced it
                        // is 0, which avoids a division by zero.
                        return row.first == 0.0f ? 0.0f : row.second / row.first * 100.0f;
                    },
                    0}};
        break;
    case LBPage::kWholeHub:
        columns = {{0x93217273u, 0x84358659u, ranked, 0}};
        // One column for each event header; columns beyond mColumns are never read by the loop
        // below.
        for (size_t e = 0; e < page.eventHeaders.size(); ++e)
            columns.push_back({page.eventHeaders[e], 0x4ED2B85Cu,
                               [](const LBPage::Row& row, int event) {
                                   // A row with fewer values than there are headers shows 0 for
                                   // the rest.
                                   return size_t(event) < row.events.size() ? float(row.events[size_t(event)])
                                                                            : 0.0f;
                               },
                               int(e)});
        break;
    }
    ClearData();
    for (int r = 0; r < kLines; ++r)
        for (int c = 0; c < mColumns; ++c) {
            // A shape with fewer columns than the screen is padded with blanks, so each row still
            // takes mColumns cells and the index arithmetic of SelectedRow holds.
            if (size_t(c) >= columns.size()) {
                AddDatum(new LBScoreDatum(0.0f, true, 0, 0));
                continue;
            }
            const Column& col = columns[size_t(c)];
            const bool blank = r >= mRowCount;
            // The test for blank comes before the value is read, since page.rows has no element
            // for a line past the last row.
            AddDatum(new LBScoreDatum(blank ? 0.0f : col.value(page.rows[size_t(r)], col.event), blank,
                                      col.header, col.title));
        }

    // The player's own row: the marker beside its rank cell, and selected.
    mOwnRow = -1;
    // The first match wins. The comparison stops at the length the name field can hold, so a
    // longer own name can still match its shortened copy.
    if (ownName != nullptr && ownName[0] != '\0')
        for (int r = 0; r < mRowCount && mOwnRow < 0; ++r)
            if (std::strncmp(mPlayers[r].name, ownName, sizeof(mPlayers[r].name) - 1) == 0) mOwnRow = r;
    FEObject* marker = FEngFindObject(p, FEHashUpper(kPlayerMarker));
    if (mOwnRow >= 0) {
        float x = 0.0f, y = 0.0f, markerX = 0.0f, markerY = 0.0f;
        FEngGetTopLeft(FEngFindObject(p, kNameHash("RANK_DATA_%d", mOwnRow + 1)), &x, &y);
        FEngGetTopLeft(marker, &markerX, &markerY);
        // Only the height follows the row; the marker keeps its own x. A rank cell at y 200 puts
        // the marker at 207.
        FEngSetTopLeft(marker, markerX, y + 7.0f);
        FEngSetVisible(marker, true);
        SelectRow(mOwnRow);
    } else {
        FEngSetVisible(marker, false);
    }
    // Comes after the data and the selection are set, so that the redraw uses both.
    ArrayScroller::Refresh();
    UpdateScrollIndicator();
}

FeOnlineLeaderboard::~FeOnlineLeaderboard() {
    // A newer screen may already have registered itself, and its pointer must survive the end of
    // this one.
    if (gScreen == this) gScreen = nullptr;
}

FeOnlineLeaderboard* FeOnlineLeaderboard::Get() {
    return gScreen;
}

uint32_t FeOnlineLeaderboard::ScopeLabel(int scope) {
    switch (scope) {
    case 2:
        return 0xE29A380Bu;
    case 4:
        return 0x62796849u;
    case 8:
        return 0xE2835B54u;
    case 16:
        return 0xC7DB61C3u;
    case 32:
        return 0x9B2D7481u;
    case 64:
        return 0x6721A5CEu;
    // Also the label of scope 1, which OnButtonPressed5 can select.
    default:
        return 0x24FCE220u;
    }
}

uint32_t FeOnlineLeaderboard::ViewLabel(int view) {
    return view == 0 ? 0x974BE33Bu : 0xAF297461u;
}

uint32_t FeOnlineLeaderboard::DisciplineLabel(int discipline) {
    static constexpr uint32_t kLabels[5] = {0x76480989u, 0xD25059BBu, 0xF6C84642u, 0xF80AB307u, 0x2719CADAu};
    // Disciplines count from 1, so 1 takes the first label and 5 the last; a value outside that
    // range gets the same text PrintTitle uses for a missing track.
    return discipline >= 1 && discipline <= 5 ? kLabels[discipline - 1] : 0x881F8EFAu;
}

void FeOnlineLeaderboard::Print(uint32_t object, uint32_t languageHash) {
    FEngSetLanguageHash(FEngFindObject(Package(), object), languageHash);
}

// Has to be called after each change of mScope or mView, since the labels do not follow them by
// themselves.
void FeOnlineLeaderboard::PrintFilterLabels() {
    Print(kScopeLabel, ScopeLabel(mScope));
    Print(kViewLabel, ViewLabel(mView));
}

// Lets the base handle the message first, then turns mouse clicks into the package messages sent
// for rows and buttons. The flow is reached through gBoard, which may be null.
void FeOnlineLeaderboard::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                              FEPackage* package) {
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
    if (message == kRequestAgain && gBoard != nullptr) gBoard->RequestRows();
    cFEng* eng = cFEng::Get();
    if (message == 0xCE59C3DAu && eng != nullptr) eng->QueuePackageMessage(0x911AB364u, Package(), nullptr);
    if (message != kClick || object == nullptr) return;
    const uint32_t hash = object->nameHash;
    // Row objects have consecutive hashes, so the distance from the first is the row:
    // kFirstRowObject + 3 is row 3.
    if (hash >= kFirstRowObject && hash < kFirstRowObject + uint32_t(kLines)) {
        const int row = int(hash - kFirstRowObject);
        const int at = SelectedRow();
        // A click on the row already selected chooses it; a click on another row only moves the
        // selection there. A player thus needs two clicks to open an unselected row.
        if (row == at) {
            if (eng != nullptr) eng->QueuePackageMessage(kChoose, Package(), nullptr);
            return;
        }
        // Lines below the last filled row cannot be selected.
        if (row >= mRowCount) return;
        FEPlayEventSound(row < at ? kSoundRight : kSoundLeft); // up 8, down 7
        SelectRow(row);
        ArrayScroller::Refresh();
        return;
    }
    // Pairs of a button's object hash and the message queued when it is clicked. The hashes
    // differ, so one click sends at most one message.
    static constexpr std::pair<uint32_t, uint32_t> kButtons[] = {
        {1469u, 0xC519BFBFu},       {1470u, 0xC519BFC0u}, {0x3FE3893Fu, 0xC519BFC4u},
        {0x3FE38940u, 0xC519BFC3u}, {1666u, 0xD9FEEC59u}, {1468u, 0x5073EF13u}};
    for (const auto& [button, sent] : kButtons)
        if (hash == button && eng != nullptr) eng->QueuePackageMessage(sent, Package(), nullptr);
}

// ---- flow

FELeaderboardStateManager::FELeaderboardStateManager(FEStateManager* parent, int entry)
    : FEStateManager(parent) {
    SetEntryValue(entry);
    gBoard = this;
    // Pushed for the life of the flow; the destructor pops it, so the two must stay paired.
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(Attrib::StringToKey("default_sounds"));
}

FELeaderboardStateManager::~FELeaderboardStateManager() {
    if (gBoard == this) gBoard = nullptr;
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
}

// With a login the screen opens straight away. Otherwise the login flow runs as a child and
// OnChildFinished continues from there.
void FELeaderboardStateManager::Start() {
    if (PCAccountConnectionService::Get().IsLoggedIn()) {
        // OnActivate sets up the board only in sub-state 2, the value given here.
        SwitchToPackage(FeOnlineLeaderboard::kPackage, 2);
        return;
    }
    FEFlowRequest request;
    request.parent = this;
    request.entryValue = 1;
    if (FEStateManager* login = FEFlows::Create(kLoginFlow, request)) {
        PushChild(login, kLoginChild);
        return;
    }
    // No login flow to run: as a login that did not succeed.
    ExitWithResult(0, false);
}

// Handles the end of both the login and the player popup; the sub-state given to PushChild tells
// which one it was. The login is tested again after either, because it may be gone by the time a
// popup closes.
void FELeaderboardStateManager::OnChildFinished(int result) {
    if (result == kLeaveResult) {
        ReturnToParent(false);
        return;
    }
    if (!PCAccountConnectionService::Get().IsLoggedIn()) {
        ExitWithResult(0, false);
        return;
    }
    if (GetSubState() == kLoginChild)
        SwitchToPackage(FeOnlineLeaderboard::kPackage, 2);
    else if (GetSubState() == kPopupChild)
        SetSubState(0);
}

void FELeaderboardStateManager::OnConnectionLost() {
    // The pending request holds a pointer to this flow as its callback context, so it is dropped
    // before the flow is left.
    mCommand.reset();
    ReturnToParent(false);
}

void FELeaderboardStateManager::OnStart() {
    // The row options hint, on the hub boards while one event is shown.
    if (IsDisciplineBoard() || IsWholeHub()) return;
    // Each call turns the hint on or off; OnSelectionChanged also turns it off once a filled row
    // is selected.
    mRowHintShown = !mRowHintShown;
    if (FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get())
        FEngSetVisible(FEngFindObject(screen->Package(), FEHashUpper(FeOnlineLeaderboard::kRowHint)),
                       mRowHintShown);
}

// Acts only while rows are shown, so the mark for an empty board does not appear during a request,
// when the count may still be that of the old page.
void FELeaderboardStateManager::OnSelectionChanged(uintptr_t) {
    if (GetSubState() != 0) return;
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    FEngSetScript(FEngFindObject(screen->Package(), FeOnlineLeaderboard::kNoRowsMark),
                  FEHashUpper(screen->GetRowCount() == 0 ? "SHOW" : "HIDE"), true);
    const int row = screen->SelectedRow();
    if (row >= 0 && row < screen->GetRowCount() && mRowHintShown) {
        mRowHintShown = false;
        FEngSetVisible(FEngFindObject(screen->Package(), FEHashUpper(FeOnlineLeaderboard::kRowHint)), false);
    }
}

// Opens the popup for the chosen player. Nothing happens without a messenger or outside the filled
// rows, and the player's own row only plays a sound.
void FELeaderboardStateManager::OnItemChosen(uintptr_t item, int) {
    if (GetSubState() != 0 || item != LBScoreDatum::kChooseRow) return;
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    LeaderboardPlayers& players = LeaderboardPlayersService::Get();
    if (screen == nullptr || !players.HasMessenger()) return;
    const int row = screen->SelectedRow();
    if (row < 0 || row >= screen->GetRowCount()) return;
    if (row == screen->OwnRow()) {
        FEPlayEventSound(kSoundOwnRow);
        return;
    }
    FEPlayEventSound(kSoundPopup);
    const LBPlayerDatum& player = screen->mPlayers[row];
    // When no popup can be made the sub-state stays 0 and the board remains usable.
    if (FEStateManager* popup = players.MakeUserPopup(this, player.name, player.owner))
        PushChild(popup, kPopupChild);
}

void FELeaderboardStateManager::OnBack() {
    mCommand.reset();
    FEPlayEventSound(kSoundBack);
    ReturnToParent(false);
}

// Answers the dialogs of ShowState, whichever button was pressed: after the notice of sub-state 6
// the board goes on, after 3 or 5 the flow is left.
void FELeaderboardStateManager::OnButtonSelected(uint32_t) {
    switch (GetSubState()) {
    case 6:
        SetSubState(0);
        break;
    case 3:
    case 5:
        OnBack();
        break;
    default:
        break;
    }
}

// Null when the day or event is out of range, as with an empty list. The pointer leads into mDays,
// so it must not be kept across a rebuild of that list.
const std::vector<uint32_t>* FELeaderboardStateManager::CurrentRaces() const {
    if (mDay < 0 || size_t(mDay) >= mDays.size()) return nullptr;
    const LBRaceDay& day = mDays[size_t(mDay)];
    return mEvent >= 0 && size_t(mEvent) < day.events.size() ? &day.events[size_t(mEvent)] : nullptr;
}

// Requests the rows at once only if the SHOW script is current and has finished. Otherwise it sets
// the script, and the request is left to NotificationMessage, which calls RequestRows on
// kRequestAgain. Quick steps through the boards therefore need not each send a request.
void FELeaderboardStateManager::PrintPageText() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    screen->Print(FeOnlineLeaderboard::kPageText, kPageTextHash);
    FEObject* gate = FEngFindObject(screen->Package(), kPageGate);
    const uint32_t show = FEHashUpper("SHOW");
    if (FEngIsScriptCurrent(gate, show) && !FEngIsScriptRunning(gate, show))
        RequestRows();
    else
        FEngSetScript(gate, show, true);
}

uint32_t FELeaderboardStateManager::CurrentHub() const {
    if (mDay < 0 || size_t(mDay) >= mDays.size()) return 0;
    const LBRaceDay& day = mDays[size_t(mDay)];
    // An event with its own entry in hubs uses that one, the others share the day's key: with two
    // hubs, event 2 gets hubKey. Without a valid day the result is 0.
    return mEvent >= 0 && size_t(mEvent) < day.hubs.size() ? day.hubs[size_t(mEvent)] : day.hubKey;
}

// Clears the grid, drops the request before it and sends one for the current board and filters.
// Without a screen the filters fall back to scope 16 and view 0.
void FELeaderboardStateManager::RequestRows() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen != nullptr) {
        screen->ClearData();
        FEngSetScript(FEngFindObject(screen->Package(), FeOnlineLeaderboard::kNoRowsMark),
                      FEHashUpper("HIDE"), true);
    }
    mCommand.reset();
    SetSubState(2);
    const int scope = screen ? screen->mScope : 16;
    const int view = screen ? screen->mView : 0;
    // Four ranked rows on each side of the player: ten rows.
    constexpr int kSide = 4;
    if (IsDisciplineBoard()) {
        mCommand = std::make_unique<DALOnlineStats::GetHubLeaderboardDataCommand>(mDiscipline, scope, view,
                                                                                  &OnRowsDone, this);
    } else {
        // One race of the event is that event's board; all races are the
        // whole hub's (-1).
        mCommand = std::make_unique<DALOnlineStats::GetHubLeaderboardDataCommand>(
            CurrentHub(), mRace == kAllRaces ? -1 : mRace, scope, view, kSide, &OnRowsDone, this);
    }
    ++mRequests;
    // Comes after the command is stored in mCommand, because OnRowsDone accepts an answer only
    // from the command found there.
    mCommand->Execute();
}

void FELeaderboardStateManager::OnRowsDone(void* context, DALOnlineStats::StatsCommand* command) {
    auto* self = static_cast<FELeaderboardStateManager*>(context);
    // An answer from a request that has since been replaced or dropped is ignored; it would
    // otherwise fill the board with rows of another event or filter.
    if (self == nullptr || command != self->mCommand.get()) return;
    self->OnRowsAnswered(command->GetState() != DALOnlineStats::kStateFailed);
}

// A failure leads to sub-state 3, whose dialog ends in leaving the board.
void FELeaderboardStateManager::OnRowsAnswered(bool succeeded) {
    if (!succeeded) {
        ShowSubState(3);
        return;
    }
    ShowPage(mCommand != nullptr ? PageOf(*mCommand) : LBPage{});
}

// Copies the answer into a page whose shape fits the current board. Shape and races are taken from
// the flow's present state, which is why a step must start a new request and not reuse an old
// answer.
LBPage FELeaderboardStateManager::PageOf(const DALOnlineStats::GetHubLeaderboardDataCommand& answer) const {
    LBPage page;
    page.shape = IsDisciplineBoard() ? LBPage::kRanking
                 : IsWholeHub()      ? LBPage::kWholeHub
                                     : LBPage::kOneEvent;
    const std::vector<uint32_t>* races = CurrentRaces();
    const int events = races != nullptr ? int(races->size()) : 0;
    if (page.shape == LBPage::kWholeHub)
        for (int e = 0; e < events; ++e) {
            // An event without a name of its own gets a general header text, so headers and events
            // keep the same numbering.
            const int name = FEScreenInt(3049, int((*races)[size_t(e)]), 0);
            page.eventHeaders.push_back(name != 0 ? uint32_t(name) : 0xE9FFB12Cu);
        }
    // No more rows than the screen has lines, even if the answer holds more.
    const int n = std::min(answer.GetRowCount(), FeOnlineLeaderboard::kLines);
    for (int r = 0; r < n; ++r) {
        LBPage::Row row;
        row.rank = answer.GetRank(r);
        row.owner = answer.GetOwner(r);
        CopyDatumText(row.name, answer.GetName(r));
        answer.GetCarText(r, row.car, sizeof(row.car));
        answer.GetRowText(r, row.text, sizeof(row.text));
        row.ranked = answer.GetValue(r);
        if (page.shape == LBPage::kRanking) {
            row.first = answer.GetCreatorWins(r);
            row.second = answer.GetCreatorRaces(r);
        } else if (page.shape == LBPage::kOneEvent) {
            row.first = answer.GetRaced(r);
            row.second = answer.GetWon(r);
        } else {
            // One value per race of the event, in the order of eventHeaders, so that column e
            // finds its value at index e.
            for (int e = 0; e < events; ++e)
                row.events.push_back(answer.GetNumberedValue(r, e));
        }
        page.rows.push_back(row);
    }
    return page;
}

void FELeaderboardStateManager::ShowPage(const LBPage& page) {
    // Set before the rows are filled, since OnSelectionChanged does nothing in another sub-state
    // and FillRows may change the selection.
    SetSubState(0);
    if (FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get())
        screen->FillRows(page, IsWholeHub(), LeaderboardPlayersService::Get().OwnName());
    // The discipline board's first visit shows its notice once.
    if (IsDisciplineBoard() && FEScreenInt(kFirstVisit, -1, 0) == 0) {
        // Stored before the dialog is shown, so the next page finds 1 here and does not repeat the
        // notice.
        ScreenDataAccess().SetInt(kFirstVisit, 1, -1, -1, -1);
        ShowSubState(6);
    }
}

// Prints the chosen race as subtitle and stores its key and event type in the screen. For all
// races, or an index past the list, it prints the general text and clears both.
void FELeaderboardStateManager::PrintRaceLabels() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    const std::vector<uint32_t>* races = CurrentRaces();
    if (mRace != kAllRaces && races != nullptr && size_t(mRace) < races->size()) {
        screen->mRaceKey = (*races)[size_t(mRace)];
        screen->mEventType = FEScreenInt(3013, int(screen->mRaceKey), 0);
        screen->Print(FeOnlineLeaderboard::kSubtitle, uint32_t(FEScreenInt(3047, int(screen->mRaceKey), 0)));
        return;
    }
    screen->Print(FeOnlineLeaderboard::kSubtitle, kAllRacesText);
    screen->mRaceKey = 0;
    screen->mEventType = 0;
    FEngSetScript(FEngFindObject(screen->Package(), kRaceMark), FEHashUpper("HIDE"), true);
}

void FELeaderboardStateManager::PrintTitle() {
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr || mDay < 0 || size_t(mDay) >= mDays.size()) return;
    LeaderboardRaceDays& lists = LeaderboardRaceDaysService::Get();
    const LBRaceDay& day = mDays[size_t(mDay)];
    // The header decides the layout: a custom day shows its name above its track, another day its
    // event title above the organisation.
    const LeaderboardRaceDays::Header header = lists.EventHeader(day, mEvent);
    FEObject* title = FEngFindObject(screen->Package(), FeOnlineLeaderboard::kTitle);
    FEObject* second = FEngFindObject(screen->Package(), FeOnlineLeaderboard::kBoardTitle);
    if (header.custom) {
        // A custom race day: its name and its track's.
        FEPrintfObject(title, "{0:s}", header.name.c_str());
        FEngSetLanguageHash(second, header.track != 0 ? header.track : 0x881F8EFAu);
        return;
    }
    screen->Print(FeOnlineLeaderboard::kTitle, lists.EventTitle(day, mEvent));
    FEPrintfObject(second, "{0:s}", header.organisation.c_str());
}

// The races and the choice of all races form one ring. With 3 races, steps forward go all, 0, 1,
// 2, all, and a step back from all gives 2. With no races nothing changes and nothing is
// requested.
void FELeaderboardStateManager::StepRace(int step) {
    const std::vector<uint32_t>* races = CurrentRaces();
    const int n = races ? int(races->size()) : 0;
    if (n == 0) return;
    if (step > 0)
        mRace = mRace == kAllRaces ? 0 : mRace + 1 >= n ? kAllRaces : mRace + 1;
    else
        mRace = mRace == kAllRaces ? n - 1 : mRace == 0 ? kAllRaces : mRace - 1;
    PrintRaceLabels();
    PrintPageText();
}

void FELeaderboardStateManager::StepEvent(int step) {
    // Every event of every race day in order: a step crosses into the next
    // or previous race day and wraps around the list of race days.
    std::vector<std::pair<int, int>> order;
    int at = -1;
    for (size_t d = 0; d < mDays.size(); ++d)
        for (size_t e = 0; e < mDays[d].events.size(); ++e) {
            if (int(d) == mDay && int(e) == mEvent) at = int(order.size());
            order.push_back({int(d), int(e)});
        }
    if (order.empty()) return;
    const int n = int(order.size());
    // The current event is not in the list. A step forward from -1 reaches the first entry, and a
    // step back from 0 wraps to the last.
    if (at < 0) at = step > 0 ? -1 : 0;
    LeaderboardRaceDays& lists = LeaderboardRaceDaysService::Get();
    // Events that fail the test are passed over, for at most one round.
    for (int tries = 0; tries < n; ++tries) {
        // The remainder of a negative number is negative in C++, so n is added before the second
        // one: with 5 events, 0 - 1 gives -1, then 4.
        at = ((at + step) % n + n) % n;
        mDay = order[size_t(at)].first;
        mEvent = order[size_t(at)].second;
        if (lists.EventPasses(mDays[size_t(mDay)], mEvent)) break;
    }
    // The index belonged to the races of the event just left, so it is reset before PrintPageText,
    // which may send the request at once.
    mRace = kAllRaces;
    PrintPageText();
    PrintTitle();
    PrintRaceLabels();
}

void FELeaderboardStateManager::OnButtonPressed0() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundLeft);
    // On the discipline board there are no races to step through, and only the sound is played.
    if (!IsDisciplineBoard()) StepRace(-1);
}

void FELeaderboardStateManager::OnButtonPressed1() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundRight);
    if (!IsDisciplineBoard()) StepRace(+1);
}

void FELeaderboardStateManager::OnButtonPressed4() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundShortcut);
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    screen->mView = screen->mView == 0 ? 2 : 0;
    // Scope 1 is not offered together with view 2, so it moves to 2; OnButtonPressed5 keeps the
    // same rule.
    if (screen->mView == 2 && screen->mScope == 1) screen->mScope = 2;
    screen->PrintFilterLabels();
    PrintPageText();
}

void FELeaderboardStateManager::OnButtonPressed5() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundShortcut);
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    int& s = screen->mScope;
    // In view 0 the scope goes 2, 4, 16, 1 and back to 2. In view 2 it skips 1 and goes from 16
    // straight to 2. An unexpected value also ends at 2.
    s = s == 2 ? 4 : s == 4 ? 16 : s == 16 ? (screen->mView == 2 ? 2 : 1) : 2;
    screen->PrintFilterLabels();
    PrintPageText();
}

void FELeaderboardStateManager::OnLeftTriggerPressed() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundLeftTrigger);
    if (!IsDisciplineBoard()) {
        StepEvent(-1);
        return;
    }
    // The five disciplines form a ring: from 1 a step back gives 5, and the right trigger goes
    // from 5 to 1.
    mDiscipline = mDiscipline <= 1 ? 5 : mDiscipline - 1;
    if (FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get()) {
        screen->Print(FeOnlineLeaderboard::kTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
        screen->Print(FeOnlineLeaderboard::kBoardTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
    }
    PrintPageText();
}

void FELeaderboardStateManager::OnRightTriggerPressed() {
    if (!Acts()) return;
    FEPlayEventSound(kSoundRightTrigger);
    if (!IsDisciplineBoard()) {
        StepEvent(+1);
        return;
    }
    mDiscipline = mDiscipline >= 5 ? 1 : mDiscipline + 1;
    if (FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get()) {
        screen->Print(FeOnlineLeaderboard::kTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
        screen->Print(FeOnlineLeaderboard::kBoardTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
    }
    PrintPageText();
}

// Prepares the board once the screen is there: titles and filters first, the request for rows
// last. It does nothing outside sub-state 2, so an activation while rows or a dialog are shown
// does not reset the player's choice.
void FELeaderboardStateManager::OnActivate() {
    if (GetSubState() != 2) return;
    FeOnlineLeaderboard* screen = FeOnlineLeaderboard::Get();
    if (screen == nullptr) return;
    if (IsDisciplineBoard()) {
        screen->mDisciplineBoard = true;
        if (cFEng* eng = cFEng::Get()) eng->QueuePackageMessage(0x1EA8E551u, screen->Package(), nullptr);
        screen->Print(0x6FBADA12u, 0x01566439u);
        screen->Print(FeOnlineLeaderboard::kTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
        screen->Print(FeOnlineLeaderboard::kBoardTitle, FeOnlineLeaderboard::DisciplineLabel(mDiscipline));
    } else {
        LeaderboardRaceDaysService::Get().Build(mDays, GetEntryValue() == 0 || GetEntryValue() == 2);
        mDay = 0;
        mEvent = 0;
        mRace = kAllRaces;
        // Starts on the first event of the first day if there is one and it passes the test.
        // Otherwise StepEvent searches onward from there and prints the titles itself.
        if (!mDays.empty() && !mDays[0].events.empty() &&
            LeaderboardRaceDaysService::Get().EventPasses(mDays[0], 0)) {
            PrintTitle();
            PrintRaceLabels();
        } else {
            StepEvent(+1);
        }
    }
    const int entry = GetEntryValue();
    if (entry == 1 || entry == 3) {
        screen->Print(FEHashUpper("TITLE_DATA"), 0x00B86B06u);
        // FillRows needs this flag for its notice, so the notice can appear only for entries 1 and
        // 3.
        screen->mScopeText = true;
    } else if (entry == kDisciplineEntry) {
        screen->mModeText = 0x20BB9E62u;
    } else {
        screen->Print(FEHashUpper("TITLE_DATA"), 0xD9FEA200u);
    }
    PrintPageText();
}

// Shows the dialog that belongs to the sub-state; the other sub-states have none. OnButtonSelected
// handles the answer and must know the same numbers.
void FELeaderboardStateManager::ShowState() {
    switch (GetSubState()) {
    case 3:
        FEShowDialogOK(GetLocalizedString(0x66F64597u));
        break;
    case 5:
        FEShowDialogOK(GetLocalizedString(0x9F3A7ADBu));
        break;
    case 6:
        FEShowDialogOK(GetLocalizedString(0xFF566EB8u));
        break;
    default:
        break;
    }
}

namespace {

MenuScreen* CreateLeaderboardScreen(const ScreenConstructorData& data) {
    return new FeOnlineLeaderboard(data);
}

FEStateManager* MakeLeaderboardFlow(const FEFlowRequest& request) {
    return new FELeaderboardStateManager(request.parent, request.entryValue);
}

} // namespace

// Must run before the board is opened: Start switches to the screen by kPackage, and the flow is
// registered for creation under kFlowName.
void RegisterLeaderboard() {
    RegisterScreenFactory(FeOnlineLeaderboard::kPackage, &CreateLeaderboardScreen);
    FEFlows::Register(FELeaderboardStateManager::kFlowName, &MakeLeaderboardFlow);
}
