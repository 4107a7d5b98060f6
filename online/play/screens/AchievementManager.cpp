/*
 * Turns statistics into achievement awards and feeds some of those statistics from online queries.
 * At login the manager starts listening to the service layer, asks which achievements the user
 * holds and submits an evaluation, whose results are compared with the achievement table. Names
 * the service grants are added to the held list, which keeps them from being awarded again. The
 * online checks run as jobs: a callback writes statistics, and when the last live job ends a new
 * evaluation picks them up. The manager pointer and the job list are process-wide and used without
 * locks.
 */
#include "online/play/screens/AchievementManager.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/text/Localizer.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDayRecord.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineStartup.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/service/ServiceHub.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Null until a manager is created or installed, and again after that manager is destroyed, so
// callbacks that arrive late have to test it.
AchievementManager* gManager = nullptr;
constexpr int kRaceDayLeader = 210;
constexpr int kCustomHubScore = 75;
constexpr int kHubScore = 73;
constexpr int kBestBlueprint = 67;
constexpr uint32_t kHubKindAttribute = 0xD335030Bu;
constexpr int kBestBlueprintRanks = 100;

struct Job;
// The jobs still running (never destroyed: jobs may end at exit).
std::vector<Job*>& LiveJobList() {
    static auto* jobs = new std::vector<Job*>;
    return *jobs;
}

// One trigger's work: what the callbacks need, shared by the requests it
// started. The last request to end frees it; the last job to go asks for an
// evaluation, so several triggers started together cause one. A job still
// running at a logout is forgotten: its requests may never be answered.
struct Job {
    static constexpr int kNameSize = 22;
    Job(const char* itemName, int itemKind, uint64_t itemOwner) : kind(itemKind), owner(itemOwner) {
        // Copies at most 21 characters. The array starts zero-filled, so byte 22 stays the
        // terminator and longer names are cut.
        std::strncpy(name, itemName != nullptr ? itemName : "", kNameSize - 1);
        LiveJobList().push_back(this);
    }
    char name[kNameSize] = {};
    int kind;
    uint64_t owner;
    // Starts at zero and is raised by each request object built on the job. A job that no request
    // takes up would never be freed.
    int refs = 0;
    bool forgotten = false;
};

void Release(Job* job) {
    if (job == nullptr || --job->refs > 0) return;
    // Read before the job is deleted. A forgotten job has already left the list and must not cause
    // an evaluation after the logout.
    const bool counted = !job->forgotten;
    if (counted) {
        std::vector<Job*>& jobs = LiveJobList();
        jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
    }
    delete job;
    // Tested after this job has been erased, so the list is empty exactly when it was the last
    // one. With three jobs running, the first two to end do nothing here.
    if (counted && LiveJobList().empty())
        if (AchievementManager* manager = AchievementManager::Get()) manager->RequestAchievementStats();
}

// A retrieval of one job: its callback runs once with the values; a failure
// ends the job without it.
class JobRetrieval final : public IRVarRetrieveListener {
public:
    using Callback = void (*)(const Job& job, const RVarRetriever& values);
    // The reference taken here is given back by the destructor, so deleting the retrieval is what
    // ends its share of the job.
    JobRetrieval(Job* job, Callback callback) : mJob(job), mCallback(callback) { ++job->refs; }
    ~JobRetrieval() override { Release(mJob); }
    // Starts the request; the retrieval deletes itself when it ends.
    void Start(RVarRetriever* request) {
        request->SetPeriod(1);
        request->Retrieve();
    }
    void OnStatsRetrieved(RVarRetriever* r) override {
        // The callback runs before End, which frees both the values and possibly the job it reads.
        mCallback(*mJob, *r);
        End(r);
    }
    void OnStatsFailed(RVarRetriever* r) override { End(r); }

private:
    void End(RVarRetriever* r) {
        // The request is a separate heap object and goes first. After `delete this` no member may
        // be touched.
        delete r;
        delete this;
    }
    Job* mJob;
    Callback mCallback;
};

// A ranking of one job: its callback runs once with the rows; a failure
// ends the job without it.
class JobRanking final : public IRVarRankListener {
public:
    using Callback = void (*)(const Job& job, const RVarRanker& rows);
    JobRanking(Job* job, Callback callback) : mJob(job), mCallback(callback), mRanker(this, 1) {
        ++job->refs;
    }
    ~JobRanking() override { Release(mJob); }
    RVarRanker& Ranker() { return mRanker; }
    void OnRanked(RVarRanker* r) override {
        mCallback(*mJob, *r);
        // Frees the ranker too, since it is a member; that is why `r` is not deleted separately as
        // in JobRetrieval.
        delete this;
    }
    void OnRankFailed(RVarRanker*, int) override { delete this; }

private:
    Job* mJob;
    Callback mCallback;
    RVarRanker mRanker;
};

// The counter statistic and the creator statistic of a shared item's kind.
void ShareStatistics(int kind, int& counter, int& creatorStat) {
    // A download calls this twice with the same kind, once to build the request and once in the
    // callback, so the statistic read back is the one that was asked for. A race day share, for
    // example, gives 88 and 64 both times.
    if (kind == AchievementManager::kBlueprintShare) {
        counter = 89;
        creatorStat = 65;
    } else if (kind == AchievementManager::kRaceDayShare) {
        counter = 88;
        creatorStat = 64;
    } else {
        counter = creatorStat = 164; // no statistic
    }
}

} // namespace

AchievementManager* AchievementManager::Create() {
    // Calling this again returns the existing manager, so repeated creation is harmless.
    if (gManager == nullptr) gManager = new AchievementManager();
    return gManager;
}

AchievementManager* AchievementManager::Get() {
    return gManager;
}

void AchievementManager::DestroyForTests() {
    delete gManager;
    gManager = nullptr;
}

void AchievementManager::BecomeProcessManager() {
    // Only the pointer changes; a manager it named before is not deleted here.
    gManager = this;
}

int AchievementManager::LiveJobs() {
    return int(LiveJobList().size());
}

void AchievementManager::ForgetLiveJobs() {
    // The jobs are marked, not deleted, because their requests still hold pointers to them. If an
    // answer does come, Release frees the job quietly.
    for (Job* job : LiveJobList())
        job->forgotten = true;
    LiveJobList().clear();
}

AchievementManager::AchievementManager() : IMemcardSavable(kSavableName, 0) {
    // Does nothing while there is no service yet; the login attaches the manager later.
    AttachToService();
}

AchievementManager::~AchievementManager() {
    // A manager that is not the installed one must leave the pointer alone when it goes.
    if (gManager == this) gManager = nullptr;
    DetachFromService();
}

void AchievementManager::AttachToService() {
    Zorv::AchievementManager* service = Service();
    // Makes repeated calls harmless: the manager is added once to a given service.
    if (service == nullptr || service == mListeningTo) return;
    service->AddListener(this);
    mListeningTo = service;
}

void AchievementManager::DetachFromService() {
    // A service destroyed at a disconnect took its listeners with it.
    if (mListeningTo != nullptr && Service() == mListeningTo) mListeningTo->RemoveListener(this);
    // Cleared even when nothing was removed. Otherwise a later service that happened to get the
    // same address would be taken for the old one and never listened to.
    mListeningTo = nullptr;
}

bool AchievementManager::LoggedIn() {
    return IsOnlineLoggedIn();
}

Zorv::AchievementManager* AchievementManager::Service() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    return hub != nullptr ? hub->GetAchievementManager() : nullptr;
}

void AchievementManager::RequestAchievementStats() {
    // The held achievements are asked for once, at the first call made while logged in. A call
    // without a login leaves the flag down for a later one, and the evaluation is submitted in
    // either case.
    if (!mRequested && LoggedIn()) {
        mRequested = true;
        const char* names[kAchievementCount];
        for (int i = 0; i < kAchievementCount; ++i)
            names[i] = kAchievementTable[i].name;
        RequestOwnerAchievements(names, kAchievementCount);
    }
    SubmitEvaluation();
}

void AchievementManager::SubmitEvaluation() {
    // The manager passes itself as the receiver, and the values come back in OnRetrieved.
    GStats stats(this, kAchievementCount);
    for (const AchievementRow& row : kAchievementTable)
        stats.RequestStat(row.statistic);
    stats.Submit();
}

void AchievementManager::RequestOwnerAchievements(const char* const* names, int count) {
    Zorv::AchievementManager* service = Service();
    if (service == nullptr) return;
    const Zorv::Owner user = service->CurrentUser();
    service->RequestOwnerAchievements(&user, 1, names, count);
}

void AchievementManager::Award(bool online, const char* const* names, int count) {
    Zorv::AchievementManager* service = Service();
    if (service == nullptr) return;
    // Without a login the award is made out to an empty owner.
    service->Award(online ? service->CurrentUser() : Zorv::Owner{}, names, count);
}

void AchievementManager::ShowAwardNotice() {
    const char* text = GetLocalizedString(kAwardedText);
    ShowChyron(text != nullptr ? text : "", kAwardedNotice, false, false, false);
}

// Awards each row whose value has reached its threshold, whose flags contain bit 2 and whose name
// is not held yet. A value equal to the threshold is enough; flags of 3 qualify, while 1 or 4 do
// not.
void AchievementManager::OnRetrieved(GStats::GStatsImpl* transaction) {
    const char* awards[kAchievementCount];
    int count = 0;
    for (const AchievementRow& row : kAchievementTable) {
        const float value = GStats::GStatsImpl::GetResult(transaction, row.statistic);
        if (value < row.threshold || (row.flags & 2u) == 0) continue;
        bool held = false;
        for (int i = 0; i < mHeldCount && !held; ++i)
            held = mHeld[i] == row.name;
        if (!held && count < kAchievementCount) awards[count++] = row.name;
    }
    // Nothing new means no request to the service and no notice on screen.
    if (count == 0) return;
    const bool online = LoggedIn();
    Award(online, awards, count);
    // Awards made offline are not announced.
    if (online) ShowAwardNotice();
}

void AchievementManager::Hold(const char* name) {
    const char* held = name != nullptr ? name : "";
    // A name granted again (two evaluations awarding it) is held once.
    for (int i = 0; i < mHeldCount; ++i)
        if (mHeld[i] == held) return;
    // When the list is full the name is left out, so mHeldCount never passes kHeldCapacity.
    if (mHeldCount < kHeldCapacity) mHeld[mHeldCount++] = held;
}

void AchievementManager::RecordUnlocked() {
    GStats stats;
    // Sends the total held and not an increase, so recording twice with the same list gives the
    // same number.
    stats.RaiseStat(kAchievementsUnlocked, float(mHeldCount));
    stats.Submit();
}

void AchievementManager::OnOwnerAchievementsReceived(int32_t result) {
    // A failed answer leaves the held list as it was.
    if (result != 0) return;
    // The answer is the full list, so the held names are rebuilt from nothing. Entries not yet
    // awarded are skipped below.
    mHeldCount = 0;
    if (Zorv::AchievementManager* service = Service()) {
        Zorv::AchievementObjectList<Zorv::Achievement>& list = service->GetOwnerAchievements();
        for (int32_t i = list.Count() - 1; i >= 0; --i)
            if (Zorv::Achievement* a = list.At(i); a != nullptr && a->IsAwarded()) Hold(a->GetName());
    }
    RecordUnlocked();
    mReceived = true;
}

void AchievementManager::OnAchievementsGranted(Zorv::AchievementObjectList<Zorv::Achievement>* list,
                                               int32_t result, const int32_t*) {
    if (result != 0) return;
    // Grants are added to the names already held. A missing list adds none, but the total is still
    // recorded.
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i)
        if (Zorv::Achievement* a = list->At(i)) Hold(a->GetName());
    RecordUnlocked();
}

void AchievementManager::Save(int) {
    Zorv::AchievementManager* service = Service();
    const uint32_t size = service != nullptr ? service->GetMaxSavedSize() : 0;
    // At least one byte is allocated so that data() points to real storage, while the size passed
    // on stays 0. Without a service an empty block is still written.
    std::vector<char> block(size > 0 ? size : 1, 0);
    if (service != nullptr) service->SaveOfflineAwards(block.data(), size);
    WriteBlock(block.data(), size, 0);
}

bool AchievementManager::Load(int) {
    // Stored offline awards are restored only without a login. Like the other early exit, this
    // reports success, so the profile goes on loading.
    if (LoggedIn()) return true;
    Zorv::AchievementManager* service = Service();
    const uint32_t size = service != nullptr ? service->GetMaxSavedSize() : 0;
    // The stored block may have been written with another number of awards:
    // what fits is read into a zero-filled block of today's size, and the
    // service layer checks it, so a stale block never fails the profile.
    uint8_t* value = nullptr;
    uint32_t stored = 0, tag = 0;
    // The order matters: LocateValue is reached only when there is a service and a block size to
    // read into.
    if (service == nullptr || size == 0 || !LocateValue(value, stored, tag)) return true;
    std::vector<char> block(size, 0);
    // Copies the smaller of the two sizes. With a block of 200 bytes, 300 stored bytes are cut to
    // 200, and 100 stored bytes leave the last 100 zero.
    std::memcpy(block.data(), value, stored < size ? stored : size);
    Advance();
    service->RestoreOfflineAwards(block.data(), size);
    return true;
}

// Brings the online values of statistics 65 and 64 into the local ones. These are the creator
// statistics that CountSharedDownload writes when others download an item. The evaluation at the
// end of the job then sees them.
void AchievementManager::RefreshSharedMaximums() {
    if (!LoggedIn()) return;
    // No item is involved, hence the empty name and kind -1; the job is there for its reference
    // count and the evaluation that follows it.
    auto* job = new Job("", -1, 0);
    // The lambda captures nothing, as it must to become a plain function pointer. What a callback
    // needs from its trigger has to travel in the Job.
    auto* retrieval = new JobRetrieval(job, [](const Job&, const RVarRetriever& values) {
        GStats stats;
        stats.RaiseStat(65, values.GetStatValue(0, 65, ""));
        stats.RaiseStat(64, values.GetStatValue(0, 64, ""));
        stats.Submit();
    });
    auto* request = new RVarRetriever(2, retrieval, uint64_t(0), 1);
    request->AddStat(65, "");
    request->AddStat(64, "");
    retrieval->Start(request);
}

// Reads the item's download counter first and writes both statistics from the callback, so nothing
// is counted if the retrieval fails.
void AchievementManager::CountSharedDownload(const char* itemName, int kind, uint64_t creator) {
    if (!LoggedIn()) return;
    if (OnlineRankingRequestsService::Get().CurrentUser().id == creator) return; // one's own item
    int counter = 0, creatorStat = 0;
    ShareStatistics(kind, counter, creatorStat);
    auto* job = new Job(itemName, kind, creator);
    auto* retrieval = new JobRetrieval(job, [](const Job& j, const RVarRetriever& values) {
        int counterStat = 0, creatorStatistic = 0;
        ShareStatistics(j.kind, counterStat, creatorStatistic);
        // The count before this download. If it reads 41, the creator's statistic is sent 42,
        // while the counter itself is sent 1.
        const float n = values.GetStatValue(0, counterStat, "%s", j.name);
        OnlineStatUpdateList& list = TheOnlineStatUpdateList();
        list.Add(creatorStatistic, n + 1.0f, "", 1, j.owner, 1, "");
        list.Add(counterStat, 1.0f, "", 3, kTitleOwner, kTitleOwnerType, "%s", j.name);
        list.Submit();
    });
    auto* request = new RVarRetriever(1, retrieval, kTitleOwner, kTitleOwnerType);
    // Uses the job's copy of the name, cut to 21 characters, because the callback looks the value
    // up under that same copy. Passing it through "%s" keeps a percent sign in the name from being
    // read as a format.
    request->AddStat(counter, "%s", job->name);
    retrieval->Start(request);
}

bool AchievementManager::VisitedRaceDayId(std::string& id) {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    // Only a custom hub has an id to offer here; on failure `id` is left untouched.
    if (hub == nullptr || !hub->IsCustomHub()) return false;
    Gameplay::GHubRecord record;
    hub->GetHubRecord(record);
    id = record.GetGUID();
    return true;
}

void AchievementManager::CheckRaceDayLeader() {
    std::string id;
    if (!LoggedIn() || !VisitedRaceDayId(id)) return;
    // Each period has its own job and ranking, so one that fails does not stop the others.
    for (int period : {2, 4, 16}) {
        auto* job = new Job("", -1, 0);
        auto* ranking = new JobRanking(job, [](const Job&, const RVarRanker& rows) {
            const RVarRankRow* top = rows.GetRow(0);
            // Leading a board of one or two rows does not count.
            if (rows.GetRowCount() < 3 || top == nullptr) return;
            const Zorv::User user = OnlineRankingRequestsService::Get().CurrentUser();
            // The leader is recognised by name, compared over at most the size of the row's name
            // field.
            if (std::strncmp(top->name, user.name, sizeof top->name) != 0) return;
            GStats stats;
            // The statistic works as a flag: leading in several periods still gives 1.
            stats.RaiseStat(kRaceDayLeader, 1.0f);
            stats.Submit();
        });
        ranking->Ranker().Request(period, 2, 1, 0, kCustomHubScore, "%s", id.c_str());
    }
}

bool AchievementManager::VisitedBestBlueprintHub(uint32_t& hubKey) {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    if (hub == nullptr || GameplayAttrib::Read<int32_t>(hub, kHubKindAttribute) != 2) return false;
    // Starts at 0, so a read that fails and leaves it alone counts as no race. The hub key is
    // written only once both checks have passed.
    int raceKind = 0;
    DALManager::Get().GetInt(3025, &raceKind, -1, -1, -1);
    if (raceKind == 0) return false;
    hubKey = hub->GetCollectionKey();
    return true;
}

bool AchievementManager::CurrentBlueprintCreator(uint32_t& creator) {
    int car = 0;
    if (!DALManager::Get().GetInt(6002, &car, -1, -1, -1)) return false;
    DALVehicleCommands::GetBlueprintInfo blueprints(car);
    blueprints.Execute();
    for (size_t i = 0; i < blueprints.mRows.size(); ++i) {
        // The first active blueprint decides. If its online details cannot be read, the answer is
        // false and no later row is tried.
        if (!blueprints.mRows[i].mActive) continue;
        DALVehicleCommands::GetBlueprintOnlineInfo info(car, int(i));
        if (!info.Execute()) return false;
        creator = info.mCreatorId;
        return true;
    }
    return false;
}

// Asks for the ranking of the visited hub and, if the player's own row is good enough, credits the
// creator of the blueprint on the current car.
void AchievementManager::CheckBestBlueprint() {
    uint32_t hubKey = 0;
    if (!LoggedIn() || !VisitedBestBlueprintHub(hubKey)) return;
    auto* job = new Job("", -1, 0);
    auto* ranking = new JobRanking(job, [](const Job&, const RVarRanker& rows) {
        const uint64_t me = OnlineRankingRequestsService::Get().CurrentUser().id;
        const RVarRankRow* own = nullptr;
        // Stops at the first row owned by the player; rows that cannot be read are passed over.
        for (int i = 0; i < rows.GetRowCount() && own == nullptr; ++i)
            if (const RVarRankRow* row = rows.GetRow(i); row != nullptr && row->OwnerId() == me) own = row;
        // Rank 100 still counts and rank 101 does not.
        if (own == nullptr || own->rank > kBestBlueprintRanks) return;
        AchievementManager* manager = AchievementManager::Get();
        uint32_t creator = 0;
        // The car is looked up when the ranking arrives, not when it was requested, so it is the
        // car current at that moment which decides the creator.
        if (manager == nullptr || !manager->CurrentBlueprintCreator(creator)) return;
        OnlineStatUpdateList& list = TheOnlineStatUpdateList();
        // Credited to the blueprint's creator, not to the player who set the result.
        list.Add(kBestBlueprint, 1.0f, "", 1, uint64_t(creator), 1, "");
        list.Submit();
    });
    // The key is written as upper-case hexadecimal without leading zeros, so 0xAB becomes "AB".
    ranking->Ranker().Request(4, 2, 1, 0, kHubScore, "%X", unsigned(hubKey));
}

void AchievementManager::CheckCommunityRaceDays() {
    if (!LoggedIn()) return;
    auto* job = new Job("", -1, 0);
    auto* retrieval = new JobRetrieval(job, [](const Job&, const RVarRetriever& values) {
        for (int day = 0; day < 3; ++day) {
            // The value is a float used as yes or no, and 0.5 separates the two.
            if (values.GetStatValue(0, 90 + day, "") > 0.5f) {
                GStats stats;
                // Statistic 90 + day maps to 212 + day, so 91 leads to 213. The return below means
                // that only the first day found is stored in one check.
                stats.StoreStat(212 + day, 1.0f);
                stats.Submit();
                return;
            }
        }
    });
    auto* request = new RVarRetriever(3, retrieval, kTitleOwner, kTitleOwnerType);
    // Must cover the same three ids that the callback reads as 90 + day.
    for (int id = 90; id <= 92; ++id)
        request->AddStat(id, "");
    retrieval->Start(request);
}

namespace {

class MakeManager final : public OnlineObject {
public:
    void Create() override { AchievementManager::Create(); }
};

// The service layer's achievement manager lives from a connection to its
// end: the process's manager listens to it from each login to its logout.
class EvaluateAtLogin final : public OnlineObject {
public:
    void Create() override {
        if (AchievementManager* manager = AchievementManager::Get()) {
            // Listening comes before the request, so that the manager is there to receive the
            // answer.
            manager->AttachToService();
            manager->RequestAchievementStats();
        }
    }
    void Destroy() override {
        // Done whether or not a manager exists, since the job list is not part of it. Requests
        // still open from this login can then no longer start an evaluation.
        AchievementManager::ForgetLiveJobs();
        if (AchievementManager* manager = AchievementManager::Get()) manager->DetachFromService();
    }
};

} // namespace

void InstallAchievements() {
    // Static because the registry is given their addresses and calls them at later logins and
    // logouts, long after this function has returned.
    static MakeManager make;
    static EvaluateAtLogin evaluate;
    RegisterOnlineObject(OnlineObjectSlot::AchievementManager, &make);
    RegisterOnlineObject(OnlineObjectSlot::AchievementStatistics, &evaluate);
}
