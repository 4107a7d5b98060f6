#pragma once
// Hub alerts: the player's standing in a hub's buddy leaderboard is ranked
// when the hub is entered and again after a race; every buddy the player
// has overtaken in between gets a game notice through the messenger. One
// lives for the process (its slot is made at start-up). Game thread only.
#include "online/play/stats/RVarRanker.h"

#include <cstdint>
#include <memory>

class GHub;

class OnlineAlert final : public IRVarRankListener {
public:
    static constexpr int kSideRows = 50;
    static constexpr int kCustomHubStat = 75, kHubStat = 73;

    OnlineAlert();
    ~OnlineAlert() override;
    static OnlineAlert* Get();

    // Logged in and another hub than the watched one: its buddy ranking is
    // the base of the next comparison.
    void WatchHubRanking(const GHub* hub);
    // With the flag, logged in, the base ranked and a hub watched: the same
    // ranking again, to compare with the base.
    void RefreshHubRanking(bool refresh);
    // The notice (0 blueprint, 1 race day, 2 or 3 the hub's) to the player,
    // as its code and its sentence with the local persona name; false when
    // nothing was sent.
    static bool SendHubAlert(const char* player, int notice, const GHub* hub);

    void OnRanked(RVarRanker* ranker) override;
    void OnRankFailed(RVarRanker*, int) override {}

    const GHub* WatchedHub() const { return mWatched; }
    bool InitialRankingDone() const { return mInitialDone; }
    RVarRanker& InitialRanker() { return *mInitial; }
    RVarRanker& NewRanker() { return *mNew; }
    // What SendHubAlert does, for tests: (player, notice) each time.
    using SendHook = bool (*)(const char* player, int notice, const GHub* hub);
    void SetSendHook(SendHook hook) { mSend = hook; }
    // The same for every SendHubAlert (tests); returns the one before.
    static SendHook SetSendHookForTests(SendHook hook);

private:
    void Request(RVarRanker& ranker) const;
    std::unique_ptr<RVarRanker> mInitial;
    std::unique_ptr<RVarRanker> mNew;
    const GHub* mWatched = nullptr;
    bool mInitialDone = false;
    SendHook mSend = nullptr;
};

// The process's alert in its start-up slot.
void InstallOnlineAlert();
