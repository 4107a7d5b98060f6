#pragma once
// The game's achievements: the 56-row table is evaluated against the
// statistics each row names, and an achievement earned and not yet held is
// awarded through the service layer's achievement manager (kept there as an
// offline award while logged out, and saved with the profile). The list of
// achievements the player holds comes from the service at the first
// evaluation after a login and grows with every confirmed grant. One-shot
// statistic jobs (the triggers) derive statistics from other owners' values
// and ask for one evaluation when the last of them has ended.
// One manager lives for the process. Game thread only.
#include "gameplay/GStats.h"
#include "online/play/AchievementTable.h"
#include "online/service/AchievementManager.h"
#include "save/MemcardSavable.h"

#include <cstdint>
#include <string>

class AchievementManager : public GStatsListener,
                           public Zorv::AchievementManagerListener,
                           public QZ::Memcard::IMemcardSavable {
public:
    static constexpr int kHeldCapacity = kAchievementCount;
    static constexpr const char* kSavableName = "AchievementManager";
    static constexpr int kAchievementsUnlocked = 145;
    static constexpr uint32_t kAwardedText = 0xB51D303Eu;
    static constexpr int kAwardedNotice = 64;
    // Title-wide counters are kept under this owner.
    static constexpr uint64_t kTitleOwner = 1862008;
    static constexpr int32_t kTitleOwnerType = 11;
    // Share kinds of the downloaded-item counter.
    static constexpr int kBlueprintShare = 13, kRaceDayShare = 14;

    // Makes the process's manager (once) and returns it.
    static AchievementManager* Create();
    // The manager, or null before it was made.
    static AchievementManager* Get();
    // Destroys the process's manager (tests).
    static void DestroyForTests();

    AchievementManager();
    ~AchievementManager() override;

    // Listens to the service layer's achievement manager of this
    // connection (made at a connection, destroyed at its end), and stops.
    void AttachToService();
    void DetachFromService();
    // Asks for the held list once per process while logged in, then
    // evaluates the table in one statistics transaction.
    void RequestAchievementStats();
    // The award step, for every table row in order, with the values of the
    // transaction.
    void OnRetrieved(GStats::GStatsImpl* transaction) override;

    void OnOwnerAchievementsReceived(int32_t result) override;
    void OnAchievementsGranted(Zorv::AchievementObjectList<Zorv::Achievement>* list, int32_t result,
                               const int32_t* errors) override;

    // The offline awards in the profile.
    void Save(int fileKind) override;
    bool Load(int fileKind) override;
    void SetDefaults(int) override {}

    // The triggers: each does nothing while logged out.
    // The player's shared maximums are fetched and recorded again.
    void RefreshSharedMaximums();
    // A shared item of another player was downloaded: its creator's shared
    // maximum and the title-wide count of the item go up by one.
    void CountSharedDownload(const char* itemName, int kind, uint64_t creator);
    // The title-wide community race days: the first one on sets the local
    // statistic of its day.
    void CheckCommunityRaceDays();
    // After a shadow upload in a custom race day: leading its leaderboard
    // (with at least three rows) in any of three periods sets the local
    // race-day leader statistic.
    void CheckRaceDayLeader();
    // After a shadow upload in a hub of kind 2 with a current race: a place
    // in the top 100 of the hub's weekly leaderboard marks the car's current
    // blueprint as a best blueprint of its creator.
    void CheckBestBlueprint();

    int HeldCount() const { return mHeldCount; }
    const char* Held(int i) const { return i >= 0 && i < mHeldCount ? mHeld[i].c_str() : nullptr; }
    bool OwnerAchievementsRequested() const { return mRequested; }
    bool OwnerAchievementsReceived() const { return mReceived; }
    // Jobs started by the triggers and not yet ended.
    static int LiveJobs();
    // At a logout: the running jobs' requests may never be answered, so they
    // no longer hold back the evaluation after the next jobs.
    static void ForgetLiveJobs();

protected:
    // This manager becomes the process's (a test's own).
    void BecomeProcessManager();
    // The service layer's side; a test replaces these.
    virtual bool LoggedIn();
    virtual Zorv::AchievementManager* Service();
    // The statistics of the table's rows, in row order: the transaction is
    // submitted (its values come back to OnRetrieved).
    virtual void SubmitEvaluation();
    // The award of the names: for the logged-in user, or offline.
    virtual void Award(bool online, const char* const* names, int count);
    virtual void RequestOwnerAchievements(const char* const* names, int count);
    virtual void ShowAwardNotice();
    // The share id of the custom race day being visited; false when the
    // hub being visited is no custom race day.
    virtual bool VisitedRaceDayId(std::string& id);
    // The key of the hub being visited when it is of kind 2 and a race is
    // current; false otherwise.
    virtual bool VisitedBestBlueprintHub(uint32_t& hubKey);
    // The creator of the hub car's current blueprint; false when the car has
    // none.
    virtual bool CurrentBlueprintCreator(uint32_t& creator);

private:
    void RecordUnlocked();
    // Copies of the names: the service's lists are rebuilt and freed.
    std::string mHeld[kHeldCapacity];
    int mHeldCount = 0;
    bool mRequested = false;
    bool mReceived = false;
    Zorv::AchievementManager* mListeningTo = nullptr;

    void Hold(const char* name);
};

// The manager into its online slots: made with the process's online
// objects, and asked for an evaluation at every login.
void InstallAchievements();
