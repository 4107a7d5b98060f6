#pragma once
// The career game's achievement tracker: after a race or an event it sets
// the local statistics (and a few service statistics) that the achievement
// definitions of online play refer to. It awards nothing itself.
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GStats.h"

#include <cstdint>
#include <vector>

#include "core/Service.h"

class GRaceParameters;
struct GRacerInfo;

// The tracker's transactions report to a listener that does nothing.
class GAchievmentsListener final : public GStatsListener {};

// Online play's achievement parts that the tracker runs after its own
// checks: the synchronisation of the community race-day statistics, the
// three post-race achievement updates, and the achievement manager's fetch
// of the statistics its achievements are judged by. The null form runs none
// of them and has no achievement manager.
class OnlineAchievements {
public:
    virtual ~OnlineAchievements() = default;
    virtual void SyncOnlineAchievements() {}
    // After an event: whether the player won it, the player's racer (null
    // without one) and the race's mode.
    virtual void PostRaceAchievementUpdates(bool /*won*/, const GRacerInfo* /*me*/, int /*raceMode*/) {}
    // False when no achievement manager exists.
    virtual bool RequestAchievementStats() { return false; }
    // A shadow was uploaded: the race-day leader and best blueprint checks,
    // then an evaluation.
    virtual void ShadowUploaded() {}
};
// The synchronisation and the post-race updates held here. The
// synchronisation: while logged in the player's statistics 90 to 92 (the
// community race days) are fetched, and the first of them above 0.5 sets
// local statistic 212, 213 or 214. The post-race updates: (1) an event won
// (place 1) outside drag with a manual gearbox (transmission 1 or 2) adds 1
// to local statistic 221, the second manual setting also to 222; (2) logged
// in during an online game, each other online player who finished behind
// the player has statistic 68 fetched, and above 0.5 it sets local
// statistic 220; (3) likewise every other online player's statistic of the
// race's mode (grip 70, drag 71, speed 72, none for drift), which above 0.5
// sets the player's own statistic of that id. The achievement manager's
// fetch keeps the null answer until online play installs its manager.
class GameplayOnlineAchievements : public OnlineAchievements {
public:
    static constexpr int kFirstCommunityDay = 90, kCommunityDays = 3, kFirstCommunityLocal = 212;
    static constexpr int kManualWins = 221, kSecondManualWins = 222, kModeratorMet = 220;
    static constexpr int kModerator = 68;
    void SyncOnlineAchievements() override;
    void PostRaceAchievementUpdates(bool won, const GRacerInfo* me, int raceMode) override;
    // The three updates for the player's racer: whether the player won the
    // event, the race's mode. The other players' statistics still being
    // fetched for the event before are given up first.
    static void PostRaceUpdates(bool won, const GRacerInfo* me, int raceMode);
    // The fetches of other players' statistics still waiting for an answer.
    static int WaitingChecks();
    // The statistic of another player fetched for the race's mode (1 grip,
    // 2 speed, 3 drag, 4 drift); -1 for none.
    static int ModeStatistic(int raceMode);
};
using OnlineAchievementsService = Service<OnlineAchievements, GameplayOnlineAchievements>;

class GKelmorathAchievments : public KelmorathPart {
public:
    struct Target {
        uint32_t race;
        int stat;
    };
    static constexpr Target kTargets[10] = {
        {0xB51B0DE3u, 182}, {0x34C22EC5u, 183}, {0xDAF5D942u, 184}, {0xB5A47298u, 185}, {0x2C21850Cu, 186},
        {0xCA2FA5B3u, 187}, {0xA08EE2B5u, 188}, {0x41673EB3u, 189}, {0x8088480Cu, 190}, {0x9B75B3D8u, 191}};
    static constexpr uint32_t kExcludedHub = 0x605EDDD2u;
    static constexpr int kMisclassed = 60;
    static constexpr int kFullGridCount = 69;

    // After a race (flag set, with race parameters: the race branch) or an
    // event (the event branch).
    void Check(bool raceFlag);
    // The targets whose record the player has beaten (a race without a
    // progress entry is not beaten).
    void CollectBeatenTargets(std::vector<const Target*>& out) const;
    // Whether a target is beaten: its target value below the best score.
    static bool IsBeaten(float target, int bestScore) { return bestScore >= 0 && target < float(bestScore); }
    // Eight human opponents in the race count one full grid (while logged
    // in: a service statistic).
    static void RecordFullGrid(GStats& stats, int humans);
    // With more than seven human racers the sum of their scores raises
    // local statistic 209.
    static void RecordPoints(GStats& stats, int humans, float sum);

private:
    GAchievmentsListener mListener;
};
