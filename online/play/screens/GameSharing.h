#pragma once
// The front end's sharing flows over the share service: the player's
// received shares (blueprints and race days, both listed, newest first),
// a blueprint sent to a buddy, a share downloaded into its record or
// removed, the share statistics read and raised, and the flows' telemetry.
// The share client exists while logged in; one flow at a time hears its
// reports. Game thread only.
#include "frontend/screens/online/FEMessenger.h"
#include "frontend/screens/online/FEOnlineSharing.h"
#include "online/play/screens/ShareService.h"
#include "online/play/stats/RVarRetriever.h"

#include <memory>

class BlueprintShareable;
class GHubRecordShareable;

class GameSharing final : public OnlineSharing,
                          public Shareable::ISharingListener,
                          public IRVarRetrieveListener {
public:
    GameSharing();
    ~GameSharing() override;
    static GameSharing& Get();

    bool IsLoggedIn() override;
    bool HasShareClient() override;
    void ShareBlueprint(const BlueprintShareFields& fields) override;
    void Download(int index) override;
    void Remove(int index) override;
    int ItemType(int index) override;
    void Listen(FESharingFlow* flow) override;
    void Forget(FESharingFlow* flow) override;
    bool DownloadedBlueprint(FEBlueprint& out, uint32_t& carKey, char* creator, size_t size) override;
    void CountSharedDownload(int kind) override;
    void ShowRaceDayDetails(int index) override;
    bool SharedRaceDay(int index, Gameplay::GHubRecord& out, char* shareId, size_t size) override;
    bool DownloadedRaceDay(Gameplay::GHubRecord& out) override;
    void RecordInInventory(const Gameplay::GHubRecord& record) override;
    const char* PersonaName() override;
    void ShareRaceDay(const Gameplay::GHubRecord& record, const uint32_t* recipient) override;
    void MoveRaceDayEvent(int step) override;
    void RequestStatistic(int stat, FESharingFlow* flow) override;
    float StatisticValue(int stat) override;
    void RaiseStatistic(int stat, int step, int mode) override;
    void LogTelemetry(const char* category, int event) override;

    // Lists both kinds of received shares again (the list is emptied
    // first); the rows come with the last answer.
    void RequestList();
    bool ListPending() const { return mListsPending > 0; }
    int Count();
    const ShareEntry* Entry(int index);
    // Drops the client and what it listed (at logout).
    void Reset();
    // A received share removed for the messenger's list; the flow hears
    // how it went. False when no request was made.
    bool RemoveForList(int index, FEMessengerStateManager* flow);
    // The messenger flow going: its removal's answer finds no flow.
    void ForgetListRemover(const FEMessengerStateManager* flow);

    // The share client's reports, forwarded to the listening flow.
    void OnUploadDone() override;
    void OnUploadFail(int32_t code) override;
    void OnDownloadDone() override;
    void OnDownloadFail(int32_t code) override;
    void OnListDone() override;
    void OnListFail(int32_t code) override;
    void OnRemoveDone() override;
    void OnRemoveFail(int32_t code) override;
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;

    ShareServiceClient* Client();
    const BlueprintShareable* Blueprint() const { return mBlueprint.get(); }

private:
    void ListNext();
    std::unique_ptr<ShareServiceClient> mClient;
    std::unique_ptr<BlueprintShareable> mBlueprint;
    std::unique_ptr<GHubRecordShareable> mRaceDay;
    bool mBlueprintRead = false;
    bool mRaceDayRead = false;
    int mDownloadKind = 0;
    FESharingFlow* mFlow = nullptr;
    FEMessengerStateManager* mListRemover = nullptr;
    std::unique_ptr<RVarRetriever> mStats;
    int mStat = -1;
    float mStatValue = 0.0f;
    int mListsPending = 0;
};

// Installs the program's sharing into the front end's sharing flows.
void InstallGameSharing();
