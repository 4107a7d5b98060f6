#pragma once
// The online leaderboards' screen controls: stepping through the events of
// the race days and the races of an event, the scope and view filters, the
// discipline board, the rows' request and the notices.
#include "core/Service.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/ArrayScroller.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DALOnlineStats {
class GetHubLeaderboardDataCommand;
class StatsCommand;
} // namespace DALOnlineStats

// One race day of the boards: its hub and, per event, the keys of its races.
// `hubs` names the hub each event entry stands for on the hub boards (the
// day's own hub where it has none).
struct LBRaceDay {
    uint32_t hubKey = 0;
    std::vector<std::vector<uint32_t>> events;
    std::vector<uint32_t> hubs;
};

// What the boards take from the online layer: the race days' lists, the
// test an event must pass to be shown and an event's title. Until the
// online layer installs its own there are no race days.
class LeaderboardRaceDays {
public:
    virtual ~LeaderboardRaceDays() = default;
    // `allTiers`: every tier of the career map (entries 0 and 2), else the
    // online map's.
    virtual void Build(std::vector<LBRaceDay>& days, bool allTiers) = 0;
    virtual bool EventPasses(const LBRaceDay& day, int event) = 0;
    virtual uint32_t EventTitle(const LBRaceDay& day, int event) = 0;
    // The header's second line: the organisation's name of the entry's
    // hub; for a custom race day its own name (`custom` set) and its track's
    // name id (0x881F8EFA without one).
    struct Header {
        bool custom = false;
        std::string name;
        uint32_t track = 0;
        std::string organisation;
    };
    virtual Header EventHeader(const LBRaceDay&, int) { return {}; }
};
class NullLeaderboardRaceDays final : public LeaderboardRaceDays {
public:
    void Build(std::vector<LBRaceDay>& days, bool) override { days.clear(); }
    bool EventPasses(const LBRaceDay&, int) override { return false; }
    uint32_t EventTitle(const LBRaceDay&, int) override { return 0; }
};
using LeaderboardRaceDaysService = Service<LeaderboardRaceDays, NullLeaderboardRaceDays>;

// The players of the rows, as the messenger knows them: the logged-in
// player's name (its row is marked) and the user popup for another row's
// player. Until the online layer installs its own there is no messenger: no
// name and no popup.
class LeaderboardPlayers {
public:
    virtual ~LeaderboardPlayers() = default;
    virtual const char* OwnName() { return ""; }
    virtual bool HasMessenger() { return false; }
    // The popup flow for the row's player (the messenger's record of the
    // name, or one made from the name and id); null when none can be made.
    virtual FEStateManager* MakeUserPopup(FEStateManager*, const char* /*name*/, uint64_t /*owner*/) {
        return nullptr;
    }
};
using LeaderboardPlayersService = Service<LeaderboardPlayers, LeaderboardPlayers>;

// One value cell of the board: its value (shown as a whole number, "-"
// when blank), the column's header text and the title the header line
// shows while the cell is selected.
class LBScoreDatum : public ArrayDatum {
public:
    static constexpr uint32_t kChooseRow = 12; // the item a chosen cell sends
    LBScoreDatum(float v, bool isBlank, uint32_t headerText, uint32_t titleText)
        : ArrayDatum(0, kChooseRow), value(v), blank(isBlank), header(headerText), title(titleText) {}
    float value;
    bool blank;
    uint32_t header;
    uint32_t title;
};

// One value cell "COLUMN_%d_DATA_%d" (columns from 2, rows from 1); the
// first row's slots also own the column's "COLUMN_%d_HEADER_DATA".
class LBScoreSlot : public ArraySlot {
public:
    LBScoreSlot(FEObject* cell, FEObject* header, FEObject* headerLine);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mHeader;
    FEObject* mHeaderLine;
};

// A player of the rows shown.
struct LBPlayerDatum {
    char name[33] = {};
    uint64_t owner = 0;
};

// One answer as the board shows it: its shape, the rows and, for the whole
// hub, each event's header text.
struct LBPage {
    enum Shape { kRanking, kOneEvent, kWholeHub };
    struct Row {
        int rank = 0;
        uint64_t owner = 0;
        char name[33] = {};
        char car[33] = {};
        char text[33] = {};
        float ranked = 0.0f;
        float first = 0.0f;      // ranking: the pair's first stat; one event: races
        float second = 0.0f;     // ranking: the pair's second stat; one event: wins
        std::vector<int> events; // whole hub: the row's value of each event
    };
    Shape shape = kRanking;
    std::vector<Row> rows;
    std::vector<uint32_t> eventHeaders;
};

// "FeOnlineLeaderboard.fng".
class FeOnlineLeaderboard : public ArrayScrollerMenu {
public:
    static constexpr const char* kPackage = "FeOnlineLeaderboard.fng";
    static constexpr int kLines = 10;
    static constexpr uint32_t kScopeLabel = 0x7D9FE7ACu;
    static constexpr uint32_t kViewLabel = 0x7D9FE7ADu;
    static constexpr uint32_t kTitle = 0x5363FB6Au;
    static constexpr uint32_t kSubtitle = 0x55B9240Bu;
    static constexpr uint32_t kBoardTitle = 0xB5EDC704u;
    static constexpr uint32_t kPageText = 0xD9F63E39u;
    static constexpr uint32_t kRequestAgain = 0x6B8E513Bu;
    // Value columns from column 2 on: as many as the package has, at most
    // this many.
    static constexpr int kMaxColumns = 8;
    // The notice of the whole hub's all-time buddies board, the marker of
    // an empty board, the player's own row marker, the row options hint and
    // the selected column's title line.
    static constexpr uint32_t kBuddiesNotice = 0x95847BB4u;
    static constexpr uint32_t kNoRowsMark = 0x4530BBA3u;
    static constexpr const char* kPlayerMarker = "PLAYER_MARKER";
    static constexpr const char* kRowHint = "ROW_HINT";
    static constexpr const char* kHeaderLine = "HEADER_LINE";
    // Pointer input: the clickable rows' first object and the click.
    static constexpr uint32_t kFirstRowObject = 0x14E0982Eu;
    static constexpr uint32_t kClick = 0xF459B307u;
    static constexpr uint32_t kChoose = 0x406415E3u;

    explicit FeOnlineLeaderboard(const ScreenConstructorData& data);
    ~FeOnlineLeaderboard() override;
    static FeOnlineLeaderboard* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // The scope and view labels.
    void PrintFilterLabels();
    void Print(uint32_t object, uint32_t languageHash);
    const char* Package() const { return MenuScreen::GetPackageName(); }

    static uint32_t ScopeLabel(int scope);
    static uint32_t ViewLabel(int view);
    static uint32_t DisciplineLabel(int discipline);

    // The rows of an answer: rank and name cells (rows past the answer's
    // hidden), the value cells column by column, the notice, and the
    // player's own row marked and selected when the page holds it (found by
    // `ownName`). `wholeHub` tells the notice the whole hub is shown.
    void FillRows(const LBPage& page, bool wholeHub, const char* ownName);
    int GetColumns() const { return mColumns; }
    int GetRowCount() const { return mRowCount; }
    // The row whose cell is selected; -1 when none.
    int SelectedRow() const;
    // The player's own row on the page; -1 when it is not on it.
    int OwnRow() const { return mOwnRow; }

    int mScope = 16;
    int mView = 0;
    uint32_t mRaceKey = 0;
    bool mDisciplineBoard = false;
    bool mScopeText = false;
    uint32_t mModeText = 0;
    int mEventType = 0;
    LBPlayerDatum mPlayers[kLines];
    int mRanks[kLines] = {};

private:
    static int CountColumns(const char* package);
    void SelectRow(int row);
    int mColumns;
    int mRowCount = 0;
    int mOwnRow = -1;
};

class FELeaderboardStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FELeaderboardStateManager";
    static constexpr int kAllRaces = 255;
    static constexpr int kDisciplineEntry = 4;
    static constexpr int kStateType = 11;
    static constexpr int kLoginChild = 1, kPopupChild = 4;
    static constexpr int kLeaveResult = 666;
    static constexpr const char* kLoginFlow = "FEPCOnlineLoginStateManager";

    FELeaderboardStateManager(FEStateManager* parent, int entry);
    ~FELeaderboardStateManager() override;

    // Back to the parent, the request in flight dropped.
    void OnBack() override;
    // A notice's button: the first-visit notice goes back to the rows, the
    // failure notices leave the board.
    void OnButtonSelected(uint32_t button) override;
    void OnButtonPressed0() override;
    void OnButtonPressed1() override;
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnLeftTriggerPressed() override;
    void OnRightTriggerPressed() override;
    void OnActivate() override;
    void ShowState() override;
    // Logged out: the login first (sub-state 1).
    void Start() override;
    void OnChildFinished(int result) override;
    void OnConnectionLost() override;
    bool IsStateType(int type) override { return type == kStateType; }
    void OnStart() override;
    void OnSelectionChanged(uintptr_t item) override;
    // A chosen row (item 12 in 0): the user popup for its player.
    void OnItemChosen(uintptr_t item, int value) override;

    // The page text, and the rows asked for again once its script has run.
    void PrintPageText();
    void RequestRows();
    // The request's answer: the rows shown, or the failure notice.
    void OnRowsAnswered(bool succeeded);
    // The rows of an answer shown (sub-state 0), and the ranking board's
    // first-visit notice.
    void ShowPage(const LBPage& page);
    // The page of the request's answer.
    LBPage PageOf(const DALOnlineStats::GetHubLeaderboardDataCommand& answer) const;
    bool IsWholeHub() const { return !IsDisciplineBoard() && mRace == kAllRaces; }
    bool RowHintShown() const { return mRowHintShown; }

    bool IsDisciplineBoard() const { return GetEntryValue() == kDisciplineEntry; }
    int GetDay() const { return mDay; }
    int GetEvent() const { return mEvent; }
    int GetRace() const { return mRace; }
    int GetDiscipline() const { return mDiscipline; }
    const DALOnlineStats::GetHubLeaderboardDataCommand* GetCommand() const { return mCommand.get(); }
    int GetRequests() const { return mRequests; }

private:
    bool Acts() const { return GetSubState() == 0 || GetSubState() == 2; }
    const std::vector<uint32_t>* CurrentRaces() const;
    // The hub of the event shown: its entry's hub, else the race day's.
    uint32_t CurrentHub() const;
    void StepRace(int step);
    void StepEvent(int step);
    void PrintRaceLabels();
    void PrintTitle();
    static void OnRowsDone(void* context, DALOnlineStats::StatsCommand* command);

    std::unique_ptr<DALOnlineStats::GetHubLeaderboardDataCommand> mCommand;
    std::vector<LBRaceDay> mDays;
    int mDay = 0;
    int mEvent = 0;
    int mRace = kAllRaces;
    int mDiscipline = 1;
    int mRequests = 0;
    bool mRowHintShown = false;
};

// The board's screen in the screen table; the flow's row while the online
// layer supplies the race days.
// The board's screen and its flow ("FELeaderboardStateManager", entry
// value as given).
void RegisterLeaderboard();
