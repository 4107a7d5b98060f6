#pragma once
// The player's own statistics on the event records' screen: page 1 the
// saved career statistics, page 2 the player's statistics kept by the
// online service, fetched once per visit (after a login when needed).
#include "frontend/engine/framework/FEStateManager.h"
#include "online/play/stats/RVarRetriever.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FEPersonalStatsStateManager : public FEStateManager, public IRVarRetrieveListener {
public:
    static constexpr const char* kFlowName = "FEPersonalStatsStateManager";
    static constexpr const char* kLoginFlow = "FEPCOnlineLoginStateManager";
    static constexpr uint32_t kLoginFailed = 0x5168E9D4u;
    static constexpr uint32_t kFetching = 0x23ADE81Bu;
    static constexpr uint32_t kFetchFailed = 0xCB494073u;
    static constexpr int kRetrievalKind = 6;

    explicit FEPersonalStatsStateManager(FEStateManager* parent);
    ~FEPersonalStatsStateManager() override;
    static FEPersonalStatsStateManager* GetCurrent();

    void Start() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnBack() override;
    void OnButtonPressed4() override;
    void OnActivate() override;
    void ShowState() override;

    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;

    int GetPage() const { return mPage; }
    const RVarRetriever* GetRetrieval() const { return mRetrieval.get(); }
    // The rows of the page shown (label text, value text).
    const std::vector<std::pair<std::string, std::string>>& Rows() const { return mRows; }

private:
    void ShowPage(int page);
    void Fill();
    void StartRetrieval();

    std::unique_ptr<RVarRetriever> mRetrieval;
    int mPage = 1;
    std::vector<std::pair<std::string, std::string>> mRows;
};

// The flow table's row of the personal statistics.
void RegisterPersonalStats();
