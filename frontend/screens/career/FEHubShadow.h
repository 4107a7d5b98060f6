#pragma once
// The hub's practice against a shadow: before the practice race it fetches
// the chosen shadow, the player's own from the memory card or another
// player's from the event's online ranking (the shadow id read from the
// ranking entry's metadata, then downloaded into the shadow-car records),
// and tells the hub whether a shadow is ready.
//
// Results: 0 a shadow is ready, 1 no shadow, 2 the player cancelled a
// request; any result but 0 clears the loaded shadows. Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "gameplay/ShadowCarRecords.h"
#include "online/play/stats/RVarRanker.h"

#include <cstdint>
#include <memory>

class FEHubShadowStateManager final : public FEStateManager,
                                      public LoadableGhostCar::Listener,
                                      public IRVarRankListener {
public:
    static constexpr const char* kFlowName = "FEHubShadowStateManager";
    // The practice items that choose a shadow: the player's saved one, the
    // player's online ranking entry, the top of the ranking, the entry
    // ranked around the player.
    static constexpr int kOwnShadow = 17, kOwnOnline = 18, kTopOnline = 19, kAroundOnline = 21;
    static constexpr int kEntryMenu = 0, kEntryOwnShadowButton = 2;
    // Sub-states: the notices, the memory-card children and the waits.
    static constexpr int kDownloadFailed = 0, kNoShadowId = 1, kNotLoggedIn = 2, kConnectionLost = 3,
                         kCardLoad = 4, kDownloading = 6, kRanking = 8, kCardOwn = 9;
    static constexpr int kResultReady = 0, kResultNone = 1, kResultCancelled = 2;
    static constexpr int kMaxShadowIds = 8;
    static constexpr int kRaceDayIdSize = 21;

    FEHubShadowStateManager(FEStateManager* parent, int entryValue, int practiceItem, int event);
    ~FEHubShadowStateManager() override;

    void Start() override;
    void ShowState() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnExit() override;
    void OnConnectionLost() override;
    void OnBack() override;

    // The shadow download's end, and the id of the shadow to download.
    void Finished(int result) override;
    void Failed(int code) override;
    uint32_t ContentId() override;
    // The ranking's answer.
    void OnRanked(RVarRanker* ranker) override;
    void OnRankFailed(RVarRanker* ranker, int code) override;

    int GetPracticeItem() const { return mItem; }
    int GetEvent() const { return mEvent; }
    int GetShadowCount() const { return mShadowCount; }
    RVarRanker& GetRanker() { return *mRanker; }

private:
    void RequestRanking();
    void StartDownload();
    bool LoggedIn() const;

    int mItem;
    int mEvent;
    int mCustomHub = 0;
    uint32_t mHubKey = 0;
    char mRaceDayId[kRaceDayIdSize] = {};
    uint32_t mShadowIds[kMaxShadowIds] = {};
    int mShadowCount = 0;
    int mLoadIndex = 0;
    bool mDownloadOut = false;
    std::unique_ptr<RVarRanker> mRanker;
};

void RegisterHubShadow();
