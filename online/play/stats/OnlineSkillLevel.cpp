/*
 * Works out the local player's new skill level after a race. Create filters the racers and starts
 * one fetch per player, the listener calls count the answers, and the last one runs Finish, which
 * computes every level but queues only the local one. The object owns itself, so it must not be
 * touched after Finish or a failed fetch.
 */
#include "online/play/stats/OnlineSkillLevel.h"

#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatUpdateList.h"

namespace {
constexpr int kSkillLevel = 51;
} // namespace

void OnlineSkillLevel::Compute(const float* skills, const int32_t* rankings, int n, float* out) {
    if (n < 2) {
        for (int i = 0; i < n; ++i)
            out[i] = skills[i];
        return;
    }
    // Two players of equal level: k = 50 / 2 - 1 = 24, the expected score is 500 / 1000 = 0.5, so
    // the winner gains 12 and the loser drops 12.
    const float k = 50.0f / float(n) - 1.0f;
    for (int i = 0; i < n; ++i) {
        float d = 0.0f;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            float gap = skills[i] - skills[j];
            gap = gap < -500.0f ? -500.0f : gap > 500.0f ? 500.0f : gap;
            const float won = rankings[i] < rankings[j] ? 1.0f : 0.0f;
            d += (won - (gap + 500.0f) / 1000.0f) * k;
        }
        out[i] = skills[i] + d;
    }
    const float others = float(n - 1);
    for (int i = 0; i < n; ++i) {
        float excess = 0.0f;
        if (out[i] < kMinimum)
            excess = out[i] - kMinimum;
        else if (out[i] > kMaximum)
            excess = out[i] - kMaximum;
        else
            continue;
        // With three players, an excess of -10 takes 5 from each other level; the player's own
        // entry is hit too, but the next line overwrites it.
        for (int j = 0; j < n; ++j)
            out[j] += excess / others;
        out[i] = excess < 0.0f ? kMinimum : kMaximum;
    }
}

OnlineSkillLevel* OnlineSkillLevel::Create(const OnlineSkillRacer* racers, int count) {
    OnlineRankingRequests& ranking = OnlineRankingRequestsService::Get();
    if (!ranking.IsLoggedIn() || racers == nullptr || count <= 0) return nullptr;
    const uint64_t me = ranking.CurrentUser().id;
    auto* self = new OnlineSkillLevel();
    for (int i = 0; i < count && self->count_ < kMaxPlayers; ++i) {
        const OnlineSkillRacer& r = racers[i];
        // Both mask bits must be set to leave a racer out: 0x0A is skipped, 0x02 alone still
        // counts.
        if (!r.human || !r.onlineIdentity || (r.finishReason & kLeftOutMask) == kLeftOutMask) continue;
        const int at = self->count_++;
        if (r.ownerId == me) self->local_ = at;
        self->rankings_[at] = r.ranking;
        self->owners_[at] = r.ownerId;
        self->retrievers_[at] = std::make_unique<RVarRetriever>(1, self, r.ownerId, 1);
        self->retrievers_[at]->AddStat(kSkillLevel, "");
    }
    if (self->local_ < 0 || self->count_ < 2) {
        delete self;
        return nullptr;
    }
    // A fetch that fails at once deletes the object: stop touching it then.
    const int n = self->count_;
    for (int i = 0; i < n; ++i) {
        bool failed = false;
        self->failedFlag_ = &failed;
        self->retrievers_[i]->Retrieve();
        if (failed) return nullptr;
        // The flag is a local of this loop pass, so a later failure must not find its address
        // here.
        self->failedFlag_ = nullptr;
    }
    return self;
}

void OnlineSkillLevel::OnStatsRetrieved(RVarRetriever*) {
    if (++finished_ == count_) Finish();
}

void OnlineSkillLevel::OnStatsFailed(RVarRetriever*) {
    if (failedFlag_ != nullptr) *failedFlag_ = true;
    delete this;
}

void OnlineSkillLevel::Finish() {
    float skills[kMaxPlayers];
    float updated[kMaxPlayers];
    for (int i = 0; i < count_; ++i)
        skills[i] = retrievers_[i]->GetStatValue(owners_[i], kSkillLevel, "");
    Compute(skills, rankings_, count_, updated);
    OnlineStatUpdateList& list = TheOnlineStatUpdateList();
    // Kind 0 replaces the stored value, and owner 0 stands for the logged-in user.
    list.Add(kSkillLevel, updated[local_], nullptr, 0, 0, 1, "");
    list.Submit();
    delete this;
}
