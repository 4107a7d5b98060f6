#pragma once
// Statistics by id: 0-163 are kept by the online service (updates sent,
// values retrievable), 164-178 are derived there (retrieval only), and any
// id above 178 is a local counter saved with the profile. A GStats handle is
// one transaction: it collects updates and requests, Submit sends them, and
// its listener hears when the updates went out, when the values came back
// and when both parts are done. Handles share one counted implementation
// that lives until the transaction is done and the last handle is gone.
// Game thread only.
#include "online/play/stats/RVarRetriever.h"

#include <cstdint>
#include <utility>
#include <vector>

class GStatsListener;

class GStats {
public:
    static constexpr int kFirstLocal = 179;
    static constexpr int kLastLocal = 222;
    static constexpr int kLocalCount = kLastLocal - kFirstLocal + 1;
    static constexpr int32_t kStoreVersion = 44;
    // Update operations.
    enum Operation : int { kSet = 0, kRaise = 1, kLower = 2, kAdd = 3, kTakeBack = 4 };

    class GStatsImpl : public IRVarRetrieveListener {
    public:
        explicit GStatsImpl(GStatsListener* listener);
        ~GStatsImpl() override;
        // The value of an id in the results (sorted by id); 0 when absent.
        static float GetResult(const GStatsImpl* impl, int id);
        void OnStatsRetrieved(RVarRetriever* retriever) override;
        void OnStatsFailed(RVarRetriever* retriever) override;

        void AddRef() { ++refCount; }
        void Release();
        void UpdateFinished();
        void RetrievalFinished();

        GStatsListener* listener;
        int32_t refCount = 1;
        uint8_t updatePending = 0, updateDone = 0, retrievalDone = 0;
        std::vector<std::pair<int, float>> results;
        std::vector<int> requested;
        RVarRetriever* retriever = nullptr;

    private:
        void CompleteIfDone();
    };

    // The local store: the values of ids 179-222, saved after a version
    // word of 44.
    struct SavableStats {
        static constexpr const char* kName = "GStatsImpl::SavableStats";
        static constexpr uint32_t kSavedSize = 4 + 4 * kLocalCount;
        float values[kLocalCount] = {};
        // Writes the saved form; false when `size` is too small.
        bool Save(uint8_t* out, uint32_t size) const;
        // Reads a saved form; a wrong size or version word is refused and
        // leaves the values unchanged.
        bool Load(const uint8_t* data, uint32_t size);
        void Reset();
    };
    static SavableStats& LocalStore();

    explicit GStats(GStatsListener* listener = nullptr, int resultCapacity = 0, int updateCapacity = 0);
    GStats(const GStats& other);
    GStats& operator=(const GStats&) = delete;
    ~GStats();

    void StoreStat(int id, float value) { Record(id, value, kSet); }
    void RaiseStat(int id, float value) { Record(id, value, kRaise); }
    void IncrementStat(int id, float value) { Record(id, value, kAdd); }
    // `suffix` follows the statistic's name key in its service key (the
    // leaderboard statistics name their hub and race by it).
    void Record(int id, float value, int operation, const char* suffix = "");
    void RequestStat(int id);
    void Submit();

    GStatsImpl* Impl() const { return mImpl; }
    // A local counter's stored value (0 for other ids).
    static float GetLocal(int id);

private:
    GStatsImpl* mImpl;
};

class GStatsListener {
public:
    virtual ~GStatsListener() = default;
    virtual void OnUpdated(GStats::GStatsImpl*) {}
    virtual void OnRetrieved(GStats::GStatsImpl*) {}
    virtual void OnComplete(GStats::GStatsImpl*) {}
};

// Whether statistics may be recorded: data values 3025 set and 3027 clear,
// and the current career hub, when there is one, not in practice mode.
bool CanRecordStats();
