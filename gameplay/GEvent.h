#pragma once
// The event being raced: the opponents entered in it, its heats (one race
// run once or several times), every entrant's result per heat and overall,
// the starting grid and the rewards handed out at the end. At most one
// exists; the gameplay activity creates it before the scripts start and
// destroys it when it ends. The event keeps opponent keys only and looks the
// opponents up again whenever it needs them.
#include "core/Service.h"

#include <cstdint>
#include <map>
#include <vector>

class GActivity;
class GOpponent;
class GRaceParameters;
class GHub;

// One entrant's result in one heat, or overall.
struct GHeatResult {
    int32_t place;         // heat place; overall: the event place once ranked
    int32_t playerNumber;  // the local player's number, -1 for other entrants
    int32_t group;         // ranking group
    float score;           // final score
    float points;          //
    float raceTime;        //
    uint32_t finishReason; //
};
static_assert(sizeof(GHeatResult) == 28);

struct GEventReward {
    int32_t placeReward;
    int32_t baseReward;
    int32_t bonus;
};
static_assert(sizeof(GEventReward) == 12);

// What the event asks of the opponent manager, its pickers and the career
// game. Tests put rosters of their own in place.
class EventServices {
public:
    virtual ~EventServices() = default;
    // The opponent filed under the key; null when none.
    virtual GOpponent* FindOpponent(uint32_t /*key*/) { return nullptr; }
    // Every opponent of the manager, in ascending key order.
    virtual void GetOpponents(std::vector<GOpponent*>& out) { out.clear(); }
    // The manager destroys the opponents marked for removal (state 5).
    virtual void DestroyMarkedOpponents() {}
    // The online picker's characters are emptied and the offline picker's
    // lists cleared.
    virtual void ClearOpponentPickers() {}
    // The opponent's performance rating of a kind (0..1), its repair, and the
    // character key of a computer driver (0 for other opponents).
    virtual float PerformanceRating(GOpponent& /*opponent*/, int /*kind*/) { return 0.0f; }
    virtual void Repair(GOpponent& /*opponent*/) {}
    virtual uint32_t CharacterKey(const GOpponent& /*opponent*/) { return 0; }
    // The career game: its damage meter; whether its car table knows a
    // preset car; giving that car to the player's garage (created through
    // the data-access layer and recorded in the car table with the class).
    virtual bool HasDamageMeter() { return false; }
    virtual bool IsCareerCarKnown(uint32_t /*presetKey*/) { return false; }
    virtual void GiveCareerCar(uint32_t /*presetKey*/, int /*classValue*/) {}
};
// What the event asks of the opponents, answered by the opponent manager and
// the opponents themselves; the career questions by the career game (none
// without one).
class OpponentManagerEventServices final : public EventServices {
public:
    GOpponent* FindOpponent(uint32_t key) override;
    void GetOpponents(std::vector<GOpponent*>& out) override;
    void DestroyMarkedOpponents() override;
    void ClearOpponentPickers() override;
    float PerformanceRating(GOpponent& opponent, int kind) override;
    void Repair(GOpponent& opponent) override;
    uint32_t CharacterKey(const GOpponent& opponent) override;
    bool HasDamageMeter() override;
    bool IsCareerCarKnown(uint32_t presetKey) override;
    void GiveCareerCar(uint32_t presetKey, int classValue) override;
};
using EventServicesService = Service<EventServices, OpponentManagerEventServices>;

class GEvent {
public:
    static constexpr int kMaxEntrants = 8;
    static constexpr int kMaxHeats = 3;
    static constexpr int kOverall = 3; // the overall entry of a result block
    // The gameplay collection the event's activity copies, and its race list.
    static constexpr uint32_t kEventCollection = 0x475305B7u;
    static constexpr uint32_t kRaceList = 0x50FF45C2u;
    static constexpr uint32_t kHeatCountAttribute = 0xCC46590Bu;
    // Reward tuning: the collection "default" of its class.
    static constexpr uint32_t kTuningClass = 0x17CE76BDu;
    static constexpr uint32_t kPlaceRewards = 0x7FF11311u; // floats by place
    static constexpr uint32_t kTimeBonus = 0x63A0FF42u;    // float
    static constexpr uint32_t kBaseReward = 0x247DB24Cu;   // float
    // Front-end data values read here.
    static constexpr int kOnlineItem = 3036;
    static constexpr int kMultiplayerItem = 3037;
    // A score of 0 ranks as this when lower is better (no time ranks last).
    static constexpr float kNoScoreRank = 100000.0f;
    static constexpr float kDamageSpan = 3.0f;

    // The current event; Create makes it (and with the boot-to-race switch
    // starts the test event), Destroy deletes it.
    static GEvent* Get();
    static bool Exists() { return Get() != nullptr; }
    static GEvent* Create();
    static void Destroy();

    GEvent();
    ~GEvent();
    GEvent(const GEvent&) = delete;
    GEvent& operator=(const GEvent&) = delete;

    // The collection key of the event's activity.
    uint32_t GetKey() const;
    GActivity* GetActivity() const { return mActivity; }

    // Points the event at a race: its heats (one with `singleHeat`), its
    // ranking rule and its key, which it returns.
    uint32_t SetupEvent(uint32_t raceKey, bool singleHeat);
    // The next heat; false on the last.
    bool AdvanceHeat();

    // Script methods.
    void Prepare();
    void Tally();
    void BestowRewards();
    void Cleanup();
    void Reset();
    bool IsFirstHeat() const { return mHeat == 0; }
    bool IsLastHeat() const { return mHeat == mHeatCount - 1; }
    bool IsMultiHeat() const { return mHeatCount > 1; }

    // Entrants.
    void Clear();
    // False (nothing entered) when the event already holds eight.
    bool AddEntrant(GOpponent* opponent);
    void StartQuickEvent();
    void StartTestEvent();
    int GetEntrantCount() const { return static_cast<int>(mEntrantKeys.size()); }
    uint32_t GetEntrantKey(int i) const { return mEntrantKeys[i]; }
    // The entrant index of an opponent key, -1 when not entered.
    int FindEntrant(uint32_t key) const;

    // Results: entry i of an entrant (0..2 the heats, 3 overall); null for
    // another index or an opponent that is not entered.
    GHeatResult* GetRacerHeatResult(const GOpponent* opponent, int i);
    // Stores the record as the entrant's result in the current heat; nothing
    // before the first heat or for an opponent that is not entered.
    void SetRacerHeatResult(const GOpponent* opponent, const GHeatResult& record);
    // The overall entry of the first entrant placed first (null when none),
    // and its score (0 when none).
    GHeatResult* GetFirstPlaceEntry();
    float GetFirstPlaceScore();
    // The overall entry of the first entrant placed fourth whose group has g
    // as its low byte; null when none.
    GHeatResult* FindPlaceFourOfGroup(int g);
    GEventReward* GetReward(const GOpponent* opponent);
    // The index of the (last) human entrant and of the (last) entrant placed
    // first overall; each is the entrant count when there is none.
    void FindHumanAndLeader(int& human, int& leader) const;

    // The grid.
    void ClearGridSlots();
    void AssignGridInEntryOrder();
    void AssignGridPositions();
    void AssignHeatGrid();
    void AssignRandomGrid(bool humanOnPole);
    // False when the race does not use a grid by performance.
    bool AssignPerformanceGrid();
    void PlaceLocalPlayers();

    // The reward an entrant earned with its overall entry in the race.
    static void ComputeEventReward(GOpponent* opponent, GEventReward& reward, const GHeatResult& overall,
                                   GRaceParameters* race);
    void AwardRivalCar(GRaceParameters* race);

    int GetHeat() const { return mHeat; }
    void SetHeat(int heat) { mHeat = heat; }
    int GetHeatCount() const { return mHeatCount; }
    void SetHeatCount(int count) { mHeatCount = count; }
    bool IsLowerBetter() const { return mLowerIsBetter != 0; }
    void SetLowerIsBetter(bool on) { mLowerIsBetter = on ? 1 : 0; }

    // A heat entry counts as out of the race when its reason holds both 0x2
    // and 0x8.
    static bool IsOut(uint32_t finishReason) { return (finishReason & 0xAu) == 0xAu; }

private:
    GOpponent* Entrant(int i) const;
    // The race the grid is built for: the race status's, else the event's.
    GRaceParameters* GridRace() const;
    int BootHeat() const;
    void ZeroResults();
    void StartSingleHeat(bool clearPickers);
    void RankOverall();

    GActivity* mActivity = nullptr;
    std::vector<uint32_t> mEntrantKeys;
    std::map<uint32_t, int> mResultsByKey; // key -> result block index
    std::map<uint32_t, int> mRewardsByKey; // key -> reward index
    GHeatResult mResults[kMaxEntrants][kMaxHeats + 1] = {};
    GEventReward mRewards[kMaxEntrants] = {};
    int32_t mHeatCount = 0;
    int32_t mHeat = -1;
    uint8_t mLowerIsBetter = 1;
};
