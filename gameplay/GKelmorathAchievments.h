#pragma once
// The career game's achievement tracker: after a race or an event it sets
// the local statistics (and a few service statistics) that the achievement
// definitions of online play refer to. It awards nothing itself.
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GStats.h"

#include <cstdint>
#include <vector>

class GRaceParameters;

// The tracker's transactions report to a listener that does nothing.
class GAchievmentsListener final : public GStatsListener {};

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
