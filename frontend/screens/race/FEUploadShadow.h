#pragma once
// After a race: the player's kept best ghost offered for upload to the
// online service and the race's result posted to the online statistics.
// The flow decides for itself whether there is anything to do, asks for the
// player's stored online result of the race, offers the upload only when
// that stored value is not greater than this race's, uploads, posts and
// ends with a result for its parent (the post-race flows go back to their
// rewards whatever it is).
//
// Results: 1 declined, cancelled or the retrieval failed; 2 done (posted,
// with or without an upload, or nothing to do); 3 not possible (booted
// straight into a race, not logged in, upload failed, connection lost).
// Game thread only.
#include "frontend/engine/framework/FEStateManager.h"
#include "gameplay/ShadowCarRecords.h"
#include "online/play/stats/RVarRetriever.h"

#include <cstdint>
#include <memory>
#include <string>

class GHub;

class UploadShadowStateManager final : public FEStateManager,
                                       public LoadableGhostCar::Listener,
                                       public IRVarRetrieveListener {
public:
    static constexpr int kResultDeclined = 1, kResultDone = 2, kResultNotPossible = 3;
    // Sub-states: the decision, the retrieval's wait, the question, the
    // upload's wait, its notices, and the two that pass on.
    static constexpr int kNone = 0, kStoredGreater = 2, kAsk = 3, kUploading = 4, kUploadFailed = 5,
                         kDecide = 6, kAskNext = 7, kRetrieving = 10, kConnectionLostNotice = 11,
                         kConnectionLost = 12, kUploaded = 15;
    static constexpr int kStatHub = 73, kStatRace = 74, kStatCustomHub = 75, kStatCustomRace = 76;
    // A share-text line (with its line feed) and a whole text.
    static constexpr size_t kLineMax = 99, kTextMax = 127;

    explicit UploadShadowStateManager(FEStateManager* parent);
    ~UploadShadowStateManager() override;

    void Start() override;
    void ShowState() override;
    void OnButtonSelected(uint32_t button) override;
    void OnAccept() override;
    void OnBack() override;
    void OnConnectionLost() override;
    void OnSubStateChanged() override;

    // The ghost upload's end (with the uploaded item's id), its failure.
    void Finished(int result) override;
    void Failed(int code) override;
    uint32_t ContentId() override { return 0; }
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;

    // Posts the race's and the hub's statistics with their texts (the
    // uploaded ghost's id, 0 for none).
    void SubmitRaceStats(uint32_t ghostId);
    // The texts the statistics carry: the race record (ghost id, the mode
    // slot's stored value of the current car, its blueprint's online name)
    // and the hub record (each race's record entry).
    static std::string RaceRecordText(uint32_t ghostId);
    static std::string HubRecordText(const GHub* hub);
    // Shadow recording allowed, a local racer, and its summary result not
    // an abnormal end (finish-reason bits 0x2 and 0x8 both set).
    static bool HasUploadableResult();
    static bool CanUploadShadow();
    // The hub's current race's place in its race list, then its events (0
    // when in neither, or without a hub).
    static uint32_t RaceIndex(const GHub* hub);

    const RVarRetriever* GetRetriever() const { return mRetriever.get(); }

private:
    // The race's key qualifier: "%X_%X" of the hub and race, or "%s_%X" of
    // a race day's name and race.
    bool AddRaceKey(RVarRetriever& retriever) const;
    float StoredValue() const;
    void Decide();
    void Retrieved(bool ours);

    std::unique_ptr<RVarRetriever> mRetriever;
    bool mUploadOut = false;
};

FEStateManager* CreateUploadShadowStateManager(FEStateManager* parent);
void RegisterUploadShadow();
