#pragma once
// The player's skill level after an online race: the skill levels of every
// finishing human player are fetched, the local player's new level is
// computed from how each pair finished and how far their levels were
// apart, and it is queued and sent as an update. The object deletes itself
// when done or when a fetch fails.
#include "online/play/stats/RVarRetriever.h"

#include <cstdint>
#include <memory>

// A racer of the race status as the skill level reads it.
struct OnlineSkillRacer {
    uint64_t ownerId = 0;
    bool human = false;
    bool onlineIdentity = false;
    uint32_t finishReason = 0;
    int32_t ranking = 0; // 1 first
};

class OnlineSkillLevel final : public IRVarRetrieveListener {
public:
    static constexpr int kMaxPlayers = 8;
    static constexpr float kMinimum = 0.0f;
    static constexpr float kMaximum = 3000.0f;
    // The finish reason bits of a racer that is left out: finished and the
    // bit knocked-out and disconnected share.
    static constexpr uint32_t kLeftOutMask = 0x0A;

    // Starts the update for the race's racers (only when logged in; with
    // fewer than two players or without the local one nothing is sent).
    // The object deletes itself; it is returned only while it waits for its
    // fetches (null otherwise).
    static OnlineSkillLevel* Create(const OnlineSkillRacer* racers, int count);

    // The new levels of n players from their levels and race rankings:
    // K = (50 / n) - 1 in single precision; each pair moves a player by
    // (won - (clamp(own - other, -500, 500) + 500) / 1000) x K; a level
    // below 0 or above 3,000 is brought back and its excess shared out to
    // every player, in player order.
    static void Compute(const float* skills, const int32_t* rankings, int n, float* out);

    int PlayerCount() const { return count_; }
    RVarRetriever* Retriever(int i) { return i >= 0 && i < count_ ? retrievers_[i].get() : nullptr; }

private:
    OnlineSkillLevel() = default;
    void OnStatsRetrieved(RVarRetriever* retriever) override;
    void OnStatsFailed(RVarRetriever* retriever) override;
    void Finish();

    int finished_ = 0;
    int count_ = 0;
    int local_ = -1;
    int32_t rankings_[kMaxPlayers] = {};
    uint64_t owners_[kMaxPlayers] = {};
    std::unique_ptr<RVarRetriever> retrievers_[kMaxPlayers];
    // Set while a fetch is being started, so a failure inside it is seen.
    bool* failedFlag_ = nullptr;
};
