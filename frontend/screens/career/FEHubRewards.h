#pragma once
// What the hub gives when the player arrives in it: the reward markers won
// or earned by dominating the hub (five offered, one pinned marker kept in
// its place), the challenge car, the repairs, and the score bar's figures.
// The rules here are pure so that the hub flow and the tests share them;
// the flow reads the facts and hands the results to its screens.
#include "core/Service.h"

#include <cstdint>

// A reward marker as the rewards list holds it.
struct FEHubMarker {
    uint32_t type = 0, value = 0, extra = 0;
};

// The marker manager's pinned marker: the won marker chosen last, shown at
// its place in the next choice.
struct FEHubPinnedMarker {
    uint32_t type = 0, value = 0, extra = 0;
    int32_t place = -1;
    uint32_t picture = 0;
    bool Valid() const { return type != 0 && place >= 0 && place < 5; }
};

// What the marker-selection screen is given.
struct FEHubMarkerBlock {
    static constexpr int kPlaces = 5;
    int kind = 0; // 0 won, 1 dominated
    FEHubMarker markers[kPlaces];
    int cash = 0;
};

// The marker manager's operations and the hub facts the rewards use.
// Until their owner installs one, they act on the marker record itself: cash and the counted repair,
// total-repair and car markers are applied; parts and customisable cars,
// which need the inventory and the garage, are not.
class FEHubRewardHooks {
public:
    virtual ~FEHubRewardHooks() = default;
    virtual void RedeemMarker(uint32_t type, uint32_t value, uint32_t extra, int kind);
    // Zeroes the pending record of kind 1 (won), 2 (dominated) or 3 (car).
    virtual void ClearPendingRewards(int kind);
    virtual FEHubPinnedMarker GetPinnedMarker();
    virtual void SetPinnedMarker(const FEHubPinnedMarker& marker);
    // The offered part of a part marker: its first word and part id.
    virtual bool FindPartOffer(int /*kind*/, uint32_t /*part*/, uint32_t& /*first*/, uint32_t& /*partId*/) {
        return false;
    }
    // A mode slot car's logo texture; 0 when none.
    virtual uint32_t ModeSlotLogo(int /*player*/, int /*selector*/, int /*slot*/) { return 0; }
    // The player's car in the world takes its stored damage again.
    virtual void RestoreCarDamage(int /*player*/) {}
    // The front end's attribute vault is no longer needed.
    virtual void ReleaseAttributeVault() {}
    // The current hub's completion test and record target (the points a
    // custom race day's events are worth, else the hub's own target).
    virtual bool IsHubCompleted();
    virtual int HubRecordTarget();
    // The current hub's collection key and its race day's GUID (false and
    // empty when none).
    virtual uint32_t HubKey();
    virtual bool RaceDayGuid(char (&guid)[21]);
    // The logged-in player's owner id (0 unknown).
    virtual uint64_t OwnOwnerId();
    // The finishing place recorded in the current hub for the race (0 none).
    virtual int EventPlace(uint32_t raceKey);
    // The hub's challenge-car race kind; -1 when there is no current hub.
    virtual int ChallengeCarKind();
};
class RecordFEHubRewardHooks final : public FEHubRewardHooks {};
using FEHubRewardHooksService = Service<FEHubRewardHooks, RecordFEHubRewardHooks>;

namespace FEHubRewards {

inline constexpr int kPartMarker = 18, kCarMarker = 19;
inline constexpr int kCashMarker = 12, kRepairMarker = 15, kTotalRepairMarker = 16, kFreeCarMarker = 17;
// A counted marker is added while fewer than this many are held.
inline constexpr int kCountedMarkerCap = 25;

// The block of a marker choice. `entries` are the rewards list's markers
// (at most five used); `hubCars` player 0's five hub cars (-1 none);
// `draw` returns 0..n-1 (RandomInt in the flow). A part marker for a car
// the hub does not use leaves its place empty; a valid pinned marker stands
// at its place, the marker there moves to place 4 (which is otherwise not
// offered), and the other places are shuffled around it.
FEHubMarkerBlock BuildMarkerBlock(int kind, int cash, const FEHubMarker* entries, int count,
                                  const int32_t hubCars[5], const FEHubPinnedMarker& pinned,
                                  unsigned (*draw)(unsigned));

// The score bar: score, second mark, maximum and the end state (1 dominated
// this visit, 2 dominated earlier, 3 won this visit, 4 won earlier, 0 none).
struct ScoreBar {
    int score = 0, second = 0, maximum = 0, end = 0;
    bool operator==(const ScoreBar&) const = default;
};
enum class HubKind { Career, NoWinGoal, Other };
// `record` is used for other hubs only: the best the player must beat.
ScoreBar ScoreBarFor(HubKind kind, int score, int win, int dominate, bool wonThisVisit,
                     bool dominatedThisVisit, int record);

// The challenge car's mode slot for the hub's race kind (1 grip -> 0,
// 2 -> 3, 3 -> 2, 4 -> 1), -1 for none; its stat display mode by slot.
int ChallengeSlotOfKind(int kind);
int ChallengeDisplayMode(int slot);

} // namespace FEHubRewards
