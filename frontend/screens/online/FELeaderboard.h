#pragma once
// The online leaderboards' screen controls: stepping through the events of
// the race days and the races of an event, the scope and view filters, the
// discipline board, the rows' request and the notices.
#include "core/Service.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/ArrayScroller.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DALOnlineStats {
class GetHubLeaderboardDataCommand;
class StatsCommand;
} // namespace DALOnlineStats

// One race day of the boards: its hub and, per event, the keys of its races.
struct LBRaceDay {
    uint32_t hubKey = 0;
    std::vector<std::vector<uint32_t>> events;
};

// What the boards take from the online layer: the race days' lists, the
// test an event must pass to be shown and an event's title. Until the
// online layer installs its own there are no race days.
class LeaderboardRaceDays {
public:
    virtual ~LeaderboardRaceDays() = default;
    virtual void Build(std::vector<LBRaceDay>& days) = 0;
    virtual bool EventPasses(const LBRaceDay& day, int event) = 0;
    virtual uint32_t EventTitle(const LBRaceDay& day, int event) = 0;
};
class NullLeaderboardRaceDays final : public LeaderboardRaceDays {
public:
    void Build(std::vector<LBRaceDay>& days) override { days.clear(); }
    bool EventPasses(const LBRaceDay&, int) override { return false; }
    uint32_t EventTitle(const LBRaceDay&, int) override { return 0; }
};
using LeaderboardRaceDaysService = Service<LeaderboardRaceDays, NullLeaderboardRaceDays>;

// A row of the board: the texts of columns 2 to 4.
class LBScoreDatum : public ArrayDatum {
public:
    char texts[3][64] = {};
};

// One line of the board bound to its three String cells.
class LBScoreSlot : public ArraySlot {
public:
    LBScoreSlot(FEObject* first, FEObject* second, FEObject* third);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mCells[3];
};

// A player of the rows shown.
struct LBPlayerDatum {
    char name[33] = {};
    uint64_t owner = 0;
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

    int mScope = 16;
    int mView = 0;
    uint32_t mRaceKey = 0;
    bool mDisciplineBoard = false;
    bool mScopeText = false;
    uint32_t mModeText = 0;
    LBPlayerDatum mPlayers[kLines];
};

class FELeaderboardStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FELeaderboardStateManager";
    static constexpr int kAllRaces = 255;
    static constexpr int kDisciplineEntry = 4;

    FELeaderboardStateManager(FEStateManager* parent, int entry);
    ~FELeaderboardStateManager() override;

    // Shows the board, its rows asked for once the screen is up.
    void Start() override;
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

    // The page text, and the rows asked for again once its script has run.
    void PrintPageText();
    void RequestRows();
    // The request's answer: the rows shown, or the failure notice.
    void OnRowsAnswered(bool succeeded);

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
};

// The board's screen in the screen table; the flow's row while the online
// layer supplies the race days.
// The board's screen and its flow ("FELeaderboardStateManager", entry
// value as given).
void RegisterLeaderboard();
