/*
 * Turns the outcome of an event into achievement statistics. Check looks up the event, the race,
 * the local player's opponent and that opponent's result, then gathers statistics in one GStats
 * batch: a short set for a single race when its flag is given, otherwise the event-wide set. The
 * event-wide path then hands the player's racer to the online achievements service, whose
 * post-race step reads statistics of the other online racers through self-freeing PlayerStatCheck
 * objects. Those checks share one waiting list, which must be emptied before a new round starts.
 */
#include "gameplay/GKelmorathAchievments.h"

#include "game/sim/Player.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GEvent.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/RaceProgressTable.h"
#include "gameplay/RaceServices.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/RVarRetriever.h"

#include <algorithm>

namespace {

constexpr int kRecordStatsItem = 3025, kOnlineItem = 3036, kOnlineRestrictedItem = 3027;
constexpr uint32_t kFinishedBit = 0x2;
constexpr int kHubCareerFlags = 6;

bool LoggedIn() {
    return OnlineGameService::Get().IsOnlineLoggedIn();
}

// The answer to the community race-day fetch.
class CommunityDaysListener final : public GStatsListener {
public:
    void OnRetrieved(GStats::GStatsImpl* impl) override {
        using A = GameplayOnlineAchievements;
        for (int i = 0; i < A::kCommunityDays; ++i) {
            // The scan ends at the first day whose value is above 0.5. With days 1 and 3 both set,
            // only the local statistic at offset 1 is stored.
            if (GStats::GStatsImpl::GetResult(impl, A::kFirstCommunityDay + i) > 0.5f) {
                GStats local;
                local.StoreStat(A::kFirstCommunityLocal + i, 1.0f);
                return;
            }
        }
    }
};

// One other player's statistic fetched; above 0.5 it sets a statistic of
// the player's to 1. The check frees itself when answered or refused, and
// stays on the list of waiting checks until then.
class PlayerStatCheck final : public IRVarRetrieveListener {
public:
    // Creates the check on the heap and hands its ownership to the waiting list. The caller gets
    // no pointer back, since the check may already be gone when this returns.
    static void Start(uint64_t owner, int statistic, int setsStatistic) {
        auto* check = new PlayerStatCheck(owner, statistic, setsStatistic);
        Waiting().push_back(check);
        // Retrieve may call the listener before it returns. While mStarting is set, Finish only
        // notes the end in mDone, so the object is not deleted while its own retriever is still
        // running; the delete then happens here.
        check->mStarting = true;
        check->mRetriever.Retrieve();
        check->mStarting = false;
        if (check->mDone) check->Free();
    }
    // A check made just before a logout is never answered: the ranking
    // transactions forget what waits when the player logs out. Each round
    // of checks therefore ends the round before, whose answers (sent with a
    // 10 s time-out) are long due; a logged-in one is cancelled.
    static void EndWaiting() {
        std::vector<PlayerStatCheck*> ending;
        // The list is emptied by the swap before anything is deleted, so a check that is being
        // destroyed can no longer be found through Waiting.
        ending.swap(Waiting());
        for (PlayerStatCheck* check : ending)
            delete check;
    }
    static std::vector<PlayerStatCheck*>& Waiting() {
        // Never destroyed: checks may still wait when the program ends.
        static auto* waiting = new std::vector<PlayerStatCheck*>;
        return *waiting;
    }

private:
    // Private, so that every check comes from Start and lives on the heap, which the delete in
    // Free depends on.
    PlayerStatCheck(uint64_t owner, int statistic, int setsStatistic)
        : mRetriever(1, this, owner, 1), mOwner(owner), mStatistic(statistic), mSets(setsStatistic) {
        mRetriever.AddStat(statistic, "");
    }
    void OnStatsRetrieved(RVarRetriever* r) override {
        // Exactly 0.5 does not count. A failed fetch takes the other callback and sets nothing, so
        // the same check can be tried again after a later race.
        if (r->GetStatValue(mOwner, mStatistic, "") > 0.5f) {
            GStats stats;
            stats.StoreStat(mSets, 1.0f);
            stats.Submit();
        }
        // Must stay the last statement: outside Start it deletes this object.
        Finish();
    }
    void OnStatsFailed(RVarRetriever*) override { Finish(); }
    void Finish() {
        if (mStarting)
            mDone = true;
        else
            Free();
    }
    // Takes the check off the list before deleting it, otherwise EndWaiting would delete it a
    // second time. No member may be touched after this call.
    void Free() {
        std::vector<PlayerStatCheck*>& waiting = Waiting();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
        delete this;
    }

    RVarRetriever mRetriever;
    uint64_t mOwner;
    int mStatistic, mSets;
    // mStarting is true only while Start is inside Retrieve; mDone records that the answer or
    // failure came during that time.
    bool mStarting = false, mDone = false;
};

// The online user id of a racer's human opponent; false without one.
bool OnlineIdOf(const GRacerInfo& racer, uint64_t& id) {
    const GIHumanOpponent* human = QueryOpponent<GIHumanOpponent>(racer.opponent);
    // An id of -1 means the human has no online user. It is refused before the cast, which would
    // turn it into a huge unsigned id. On false the caller's id is left as it was.
    if (human == nullptr || human->GetOnlineUserId() == -1) return false;
    id = uint64_t(human->GetOnlineUserId());
    return true;
}

} // namespace

// The numbers do not follow the mode order: mode 2 gives 72 and mode 3 gives 71. Any other mode
// gives -1, which the caller takes as no statistic to check.
int GameplayOnlineAchievements::ModeStatistic(int raceMode) {
    switch (raceMode) {
    case 1:
        return 70;
    case 2:
        return 72;
    case 3:
        return 71;
    default:
        return -1;
    }
}

void GameplayOnlineAchievements::PostRaceAchievementUpdates(bool won, const GRacerInfo* me, int raceMode) {
    PostRaceUpdates(won, me, raceMode);
}

int GameplayOnlineAchievements::WaitingChecks() {
    return int(PlayerStatCheck::Waiting().size());
}

void GameplayOnlineAchievements::PostRaceUpdates(bool won, const GRacerInfo* me, int mode) {
    // Comes before every early return, so the previous round is ended even when this race was
    // offline or the player has logged out.
    PlayerStatCheck::EndWaiting();
    // Needs no login, so offline wins count too. Transmission 2 raises both counters, transmission
    // 1 only the first.
    if (won && mode != 3) {
        const int t = RaceWorldService::Get().GetPlayerTransmission();
        if (t == 1 || t == 2) {
            GStats stats;
            stats.IncrementStat(kManualWins, 1.0f);
            if (t == 2) stats.IncrementStat(kSecondManualWins, 1.0f);
            stats.Submit();
        }
    }
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || me == nullptr || !LoggedIn() || !OnlineGameService::Get().IsOnlineRaceActive())
        return;
    const int modeStatistic = ModeStatistic(mode);
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& other = race->Slot(i);
        uint64_t id = 0;
        // The player is recognised by address, so me must point into the race status's own slots,
        // as the pointer passed by Check does.
        if (&other == me || !OnlineIdOf(other, id)) continue;
        // A larger place is a worse one. If the player came 2nd, a finisher in 3rd is checked,
        // while the winner or a racer without the finished bit is not.
        if (other.TestFinishReason(kFinishedBit) && other.place > me->place)
            PlayerStatCheck::Start(id, kModerator, kModeratorMet);
        // The same number is read from the other racer and set for the player, whatever their
        // places. One opponent can therefore have two checks waiting at once.
        if (modeStatistic >= 0) PlayerStatCheck::Start(id, modeStatistic, modeStatistic);
    }
}

void GameplayOnlineAchievements::SyncOnlineAchievements() {
    if (!LoggedIn()) return;
    // Static because the answer may come after this function has returned; it holds no state, so
    // repeated fetches can share it.
    static CommunityDaysListener listener;
    GStats fetch(&listener);
    for (int i = 0; i < kCommunityDays; ++i)
        fetch.RequestStat(kFirstCommunityDay + i);
    fetch.Submit();
}

void GKelmorathAchievments::RecordFullGrid(GStats& stats, int humans) {
    if (humans >= 8 && LoggedIn()) stats.IncrementStat(kFullGridCount, 1.0f);
}

void GKelmorathAchievments::RecordPoints(GStats& stats, int humans, float sum) {
    if (humans > 7) stats.RaiseStat(209, sum);
}

// Appends to out without clearing it. Both working lists are built in kTargets order, so index i
// means the same target throughout; reordering either one would pair a score with the wrong
// target.
void GKelmorathAchievments::CollectBeatenTargets(std::vector<const Target*>& out) const {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (db == nullptr) return;
    std::vector<std::pair<uint32_t, GRaceParameters*>> races;
    for (const Target& t : kTargets)
        races.emplace_back(t.race, nullptr);
    db->ResolveRaces(races);
    std::vector<std::pair<GRaceParameters*, int>> best;
    for (auto& [key, race] : races)
        best.emplace_back(race, -1);
    // Each score starts at -1, so a race for which nothing is filled in reaches IsBeaten with -1
    // and not with 0.
    db->Progress().FillBestScores(best);
    for (size_t i = 0; i < best.size() && i < std::size(kTargets); ++i) {
        GRaceParameters* race = best[i].first;
        if (race == nullptr) continue;
        if (IsBeaten(race->GetFloatAttrib8AF21A27(), best[i].second)) out.push_back(&kTargets[i]);
    }
}

void GKelmorathAchievments::Check(bool raceFlag) {
    GRaceDatabase* db = GRaceDatabase::Get();
    GEvent* event = GEvent::Get();
    GRaceParameters* race = db != nullptr ? db->GetEventRace() : nullptr;
    GOpponentManager* manager = GOpponentManager::Get();
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    GOpponent* opponent =
        manager != nullptr && player != nullptr ? manager->FindOpponentForSimable(player) : nullptr;
    GHeatResult* result = nullptr;
    if (event != nullptr && opponent != nullptr)
        result = event->GetRacerHeatResult(opponent,
                                           event->GetHeatCount() < 2 ? GEvent::kOverall : event->GetHeat());
    RaceWorld& world = RaceWorldService::Get();
    const bool online = OnlineGameService::Get().IsOnlineRaceActive();

    GStats stats(&mListener);
    // The short path needs both the flag and a race. With the flag set but no race found, the
    // event-wide path runs, which is why it tests race for null again.
    if (race != nullptr && raceFlag) {
        if (opponent != nullptr && world.GetOpponentRatingTier(opponent->GetKey()) == 4 && !online)
            stats.StoreStat(179, 1.0f);
        if (RaceTypeToRaceKind(race->GetRaceType()) == 7 && result != nullptr)
            stats.RaiseStat(207, result->score);
    } else {
        std::vector<const Target*> beaten;
        CollectBeatenTargets(beaten);
        for (const Target* t : beaten)
            stats.StoreStat(t->stat, 1.0f);

        // Misclassed: the racer of the player's class one below, placed
        // fourth, was slower. Without a match nothing is set.
        if (race != nullptr && event != nullptr && result != nullptr &&
            RaceTypeToRaceKind(race->GetRaceType()) == 3 && race->GetRaceSubType() == 2 &&
            manager != nullptr) {
            // The low byte of group is the class. For a player in class 3 the loop looks for the
            // class 2 entrant placed 4th and stops there, whether or not that entrant was slower.
            // Class 0 has none below it.
            const int k = result->group & 0xFF;
            if (k != 0) {
                for (int i = 0; i < event->GetEntrantCount(); ++i) {
                    GOpponent* other = manager->FindOpponent(event->GetEntrantKey(i));
                    const GHeatResult* r =
                        other != nullptr ? event->GetRacerHeatResult(other, GEvent::kOverall) : nullptr;
                    if (r == nullptr || (r->group & 0xFF) != k - 1 || r->place != 4) continue;
                    if (r->raceTime > result->raceTime && LoggedIn()) stats.StoreStat(kMisclassed, 1.0f);
                    break;
                }
            }
        }

        // Counting stops at 8, which is all that the full-grid test needs.
        int humans = 0;
        if (manager != nullptr)
            for (auto it = manager->Begin(); it.Get() != nullptr && humans < 8; it.Next())
                if (it.Get()->IsHuman() && it.Get()->GetState() == GOpponent::kStateEntered) ++humans;
        RecordFullGrid(stats, humans);

        const GKelmorathGame* game = GKelmorathGame::Get();
        GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
        // The flags must equal 6 exactly; this is not a bit test. A hub that also has the custom
        // bit 0x8 reads 14 and is passed over.
        if (hub != nullptr && hub->GetCollectionKey() != kExcludedHub &&
            GameplayAttrib::Read<int32_t>(hub, GHub::kFlags) == kHubCareerFlags) {
            if (hub->IsWon()) stats.StoreStat(180, 1.0f);
            if (hub->IsDominated()) stats.StoreStat(181, 1.0f);
        }

        if (event != nullptr && manager != nullptr) {
            int racers = 0;
            float sum = 0.0f;
            for (int i = 0; i < event->GetEntrantCount(); ++i) {
                GOpponent* other = manager->FindOpponent(event->GetEntrantKey(i));
                if (other == nullptr || !other->IsHuman()) continue;
                ++racers;
                // Adds the scores of all human entrants over every heat slot, not just the
                // player's. Heats without a result add nothing, but their racer still counts
                // towards the number RecordPoints tests.
                for (int h = 0; h < GEvent::kMaxHeats; ++h)
                    if (const GHeatResult* r = event->GetRacerHeatResult(other, h)) sum += r->score;
            }
            RecordPoints(stats, racers, sum);
        }

        if (world.GetDataValue(kRecordStatsItem) != 0 && opponent != nullptr && event != nullptr &&
            race != nullptr && !(race->GetRaceType() >= 16 && race->GetRaceType() <= 22)) {
            // One heat with a missing result or a finish reason other than 6 clears this and ends
            // the loop.
            bool clean = true;
            for (int h = 0; h < event->GetHeatCount() && h < GEvent::kMaxHeats && clean; ++h) {
                const GHeatResult* r = event->GetRacerHeatResult(opponent, h);
                clean = r != nullptr && r->finishReason == 6;
            }
            if (clean && world.GetOpponentRatingTier(opponent->GetKey()) == 0) stats.IncrementStat(206, 1.0f);
        }

        OnlineAchievements& achievements = OnlineAchievementsService::Get();
        if (world.GetDataValue(kOnlineItem) != 0 && world.GetDataValue(kRecordStatsItem) != 0 &&
            world.GetDataValue(kOnlineRestrictedItem) == 0)
            achievements.SyncOnlineAchievements();
        // The player's racer and event result as found above.
        const GRaceStatus* status = GRaceStatus::Get();
        // Stays null when the player has no slot in the race status. The post-race step can then
        // still count a win, but checks no other racers.
        const GRacerInfo* me = nullptr;
        for (int i = 0; status != nullptr && opponent != nullptr && i < status->GetRacerCount(); ++i)
            if (status->Slot(i).opponent == opponent) me = &status->Slot(i);
        achievements.PostRaceAchievementUpdates(result != nullptr && result->place == 1, me,
                                                status != nullptr ? status->GetCurrentRaceMode() : 0);
    }
    // Sends what either path gathered, before the achievement statistics are requested.
    stats.Submit();
    OnlineAchievementsService::Get().RequestAchievementStats();
}
