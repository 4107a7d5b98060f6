#pragma once
// The blueprint summary flow's handlers: the page update (statistics, rows,
// the car title settled once), the shared blueprint's online statistics and
// the flow's notices.
#include "core/Service.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "frontend/engine/framework/FEStateManager.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DALOnlineStats {
class GetBlueprintStatsCommand;
class StatsCommand;
} // namespace DALOnlineStats

// One row of the summary: label, value and a third field left empty.
struct FEBlueprintSummaryRow {
    char label[100] = {};
    char value[100] = {};
    char extra[100] = {};
};

// What the summary shows: the blueprint, its car and race mode, and the key
// of a shared blueprint (empty for the player's own).
struct FEBlueprintSummarySubject {
    FEBlueprint blueprint;
    uint32_t carKey = 0;
    int mode = 0;
    // The player car (its handle, -1 none) and blueprint slot whose records
    // and performance the pages read.
    int32_t carHandle = -1;
    int slot = 0;
    char sharedKey[FEBlueprint::kGuidTextSize] = {};
    // Online records exist for the blueprint; the summary was opened from
    // the online share screens.
    bool hasOnlineRecords = false;
    bool fromOnlineShare = false;
    // The title's language hash when the opener names it (the hub's car
    // name); 0 takes the car's short name.
    uint32_t titleHash = 0;
};

// What the summary flow takes from the garage's summary screen. Until the
// garage installs its own there is no screen: the page update does nothing.
class BlueprintSummaryPages {
public:
    virtual ~BlueprintSummaryPages() = default;
    // What the summary of a player car's blueprint slot shows (handle -1:
    // the car being customised).
    virtual void FillSubject(int32_t carHandle, int blueprint, FEBlueprintSummarySubject& subject) = 0;
    // The summary screen exists (its package's name), or null.
    virtual const char* ScreenPackage() = 0;
    // The slider statistics of the ride for the car key and mode, given to
    // the screen.
    virtual void ShowSliderStats(const FEBlueprint& blueprint, uint32_t carKey, int mode) = 0;
    // Builds page 0 (the blueprint's records), 1 (performance) or 2 (online
    // records, from the statistics request when there is one) of the
    // subject, adding its rows after the two title rows.
    virtual void BuildPage(int page, const FEBlueprintSummarySubject& subject,
                           const DALOnlineStats::GetBlueprintStatsCommand* stats,
                           std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) = 0;
    virtual void ShowRows(const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& rows) = 0;
};

class NullBlueprintSummaryPages final : public BlueprintSummaryPages {
public:
    void FillSubject(int32_t, int, FEBlueprintSummarySubject&) override {}
    const char* ScreenPackage() override { return nullptr; }
    void ShowSliderStats(const FEBlueprint&, uint32_t, int) override {}
    void BuildPage(int, const FEBlueprintSummarySubject&, const DALOnlineStats::GetBlueprintStatsCommand*,
                   std::vector<std::unique_ptr<FEBlueprintSummaryRow>>&) override {}
    void ShowRows(const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>&) override {}
};
using BlueprintSummaryPagesService = Service<BlueprintSummaryPages, NullBlueprintSummaryPages>;

class FEBlueprintSummaryStateManager : public FEStateManager {
public:
    static constexpr const char* kFlowName = "FEBlueprintSummaryStateManager";
    static constexpr uint32_t kModeLabel = 0x962B4C8Fu;
    static constexpr uint32_t kNameLabel = 0x82789E60u;
    static constexpr uint32_t kNoTitle = 0x881F8EFAu;
    static constexpr uint32_t kNoSharedStats = 0x53F9329Eu;
    static constexpr uint32_t kFetchingStats = 0xC79C41BCu;
    static constexpr uint32_t kStatsFailed = 0x4AE65F2Fu;
    static constexpr const char* kPackage = "FEBlueprint_Summary.fng";
    static constexpr const char* kLoginFlow = "FEPCOnlineLoginStateManager";
    // Hidden when a shared blueprint without online records is shown.
    static constexpr uint32_t kOnlineRecordsGroup = 0x697A1648u;
    static constexpr uint32_t kPageSound = 0xAFEF797Du;
    static constexpr uint32_t kBackSound = 0x16E42CABu;

    FEBlueprintSummaryStateManager(FEStateManager* parent, const FEBlueprintSummarySubject& subject);
    ~FEBlueprintSummaryStateManager() override;

    // Switches to the summary package in sub-state 1.
    void Start() override;
    // Sub-state 1: the car's bars, then the performance page.
    void OnActivate() override;
    // Switches the page (the online page behind the login check).
    void OnButtonPressed4() override;
    // The login child returned.
    void OnChildFinished(int result) override;
    void OnBack() override;
    void OnButtonSelected(uint32_t) override { OnBack(); }
    void OnSubStateChanged() override;
    void ShowState() override;
    // Acts on the statistics request's report.
    void Update() override;
    // The statistics request has ended in that state: the records page when
    // it succeeded, the failure notice when it failed, on the next frame.
    void OnStatsReady(int32_t state);
    // The live summary flow, or null.
    static FEBlueprintSummaryStateManager* Live();

    const std::vector<std::unique_ptr<FEBlueprintSummaryRow>>& Rows() const { return mRows; }
    uint32_t GetTitleHash() const { return mTitleHash; }
    const FEBlueprintSummarySubject& GetSubject() const { return mSubject; }
    const DALOnlineStats::GetBlueprintStatsCommand* GetStatsCommand() const { return mStats.get(); }

private:
    void UpdatePage();
    void SettleTitle();
    void AddRow(uint32_t label, const char* value);
    // Logged in: the online page; else the login child (sub-state 0).
    void OpenOnlinePage();
    static void OnStatsDone(void* context, DALOnlineStats::StatsCommand* command);

    FEBlueprintSummarySubject mSubject;
    std::vector<std::unique_ptr<FEBlueprintSummaryRow>> mRows;
    uint32_t mTitleHash = 0;
    std::unique_ptr<DALOnlineStats::GetBlueprintStatsCommand> mStats;
    int mStatsAnswer = 0; // the sub-state the report asks for, 0 for none
};

// Forwards the statistics request's end to the live summary flow.
void FEBlueprintSummaryStatsReady(int32_t state);

// The flow table's rows of the garage's tuning and blueprint summary flows.
void InstallGarageFlowRows();
