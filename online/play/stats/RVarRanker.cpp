/*
 * Builds a short leaderboard from the ranking service's answers and hands it to a listener. A
 * ranking around an owner takes three requests in turn: the owner's row, the window of ranks near
 * it, then rank 1. mStep says which of these answers is due, and one that comes out of step is
 * dropped. A buddy ranking takes a single request and is sorted here. mKey, mPeriod and mOwnerType
 * carry the request from step to step, while mPending holds the transaction that Cancel would end.
 * RVarRankerWithStats can then fetch statistics for each ranked row before it reports.
 */
#include "online/play/stats/RVarRanker.h"

#include "core/CommandScript.h"
#include "core/String.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The first value of the command "key:" of the row's metadata, read as a
// script of commands from within its 128-byte field.
bool MetaDataValue(const RVarRankRow& row, const char* key, std::string& value) {
    if (key == nullptr) return false;
    size_t length = 0;
    // The scan stops at the field's end, because a text that fills all 128 bytes has no
    // terminator.
    while (length < sizeof(row.text) && row.text[length] != '\0')
        ++length;
    CommandScript script;
    script.CommandScriptFromText("MetaData", row.text, uint32_t(length), false);
    const std::string command = std::string(key) + ":";
    // FindCommand has to come first: the argument read next is the one that follows the command
    // found.
    if (script.FindCommand(command.c_str()) == nullptr) return false;
    const char* argument = script.GetNextArgumentIfAny();
    if (argument == nullptr) return false;
    value = argument;
    return true;
}

} // namespace

bool RVarRankRow::GetMetaDataInt(const char* key, int* out) const {
    std::string value;
    // When the key or its value is missing, *out keeps what the caller put there.
    if (!MetaDataValue(*this, key, value)) return false;
    *out = CommandScript::ParseInt(value.c_str());
    return true;
}

bool RVarRankRow::GetMetaDataString(const char* key, char* out, int size) const {
    std::string value;
    if (out == nullptr || size <= 0 || !MetaDataValue(*this, key, value)) return false;
    // Longer values are cut to leave room for the terminator: with size 5, "abcdef" becomes
    // "abcd".
    const size_t n = std::min(value.size(), size_t(size - 1));
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return true;
}

// --- RVarRanker

RVarRanker::RVarRanker(IRVarRankListener* listener, int n) : mSide(std::max(n, 0)), mListener(listener) {
    // Room for the leader, the owner and n rows on each side: n = 3 gives 8 rows. A negative n
    // counts as 0, which still leaves 2 rows.
    mRows.resize(size_t(2 * mSide + 2));
    std::memset(mRows.data(), 0, mRows.size() * sizeof(RVarRankRow));
}

RVarRanker::~RVarRanker() {
    Cancel();
}

void RVarRanker::Fail(int code) {
    if (mListener != nullptr) mListener->OnRankFailed(this, code);
}

void RVarRanker::RequestKey(int period, int kind, int32_t ownerType, uint64_t owner, const char* key) {
    OnlineRankingRequests& service = OnlineRankingRequestsService::Get();
    if (!service.IsLoggedIn()) {
        Fail(OnlineStats::kNotLoggedIn);
        return;
    }
    // The earlier request is ended before its key, period and owner type are overwritten, because
    // its follow-up requests would read them.
    Cancel();
    mStep = Step::kIdle;
    std::snprintf(mKey, sizeof(mKey), "%s", key != nullptr ? key : "");
    mPeriod = period;
    mOwnerType = ownerType;
    int error = 0;
    if (kind == kKindAroundOwner) {
        Zorv::Owner o;
        // Owner 0 asks for the ranking around the logged-in user.
        o.id = owner != 0 ? owner : service.CurrentUser().id;
        o.ownerType = ownerType;
        const uint32_t transaction = service.RankAroundOwner(*this, o, mKey, period, &error);
        Ask(Step::kOwnRow, transaction, error);
    } else if (kind == kKindOwnerList) {
        const uint32_t transaction = service.RankOwnerList(*this, mKey, period, &error);
        Ask(Step::kBuddies, transaction, error);
    } else {
        Fail(OnlineStats::kUnsupportedRanking);
    }
}

// Records a request just sent. Transaction 0 means it was not sent, so the ranker goes idle and
// reports the code, except for a cancellation, which stays silent.
void RVarRanker::Ask(Step step, uint32_t transaction, int error) {
    if (transaction == 0) {
        mStep = Step::kIdle;
        if (error != OnlineStats::kCancelled) Fail(error);
        return;
    }
    mPending = transaction;
    mStep = step;
}

void RVarRanker::Cancel() {
    OnlineRankingRequests& service = OnlineRankingRequestsService::Get();
    if (mPending == 0 || !service.IsLoggedIn()) return;
    service.Cancel(mPending);
    mPending = 0;
}

// Shared check at the start of a step's answer; true means the step may go on. A cancelled answer
// changes nothing, since mPending may already hold the id of a newer request. On an error the step
// goes idle before the listener is told, so a new request made from that call is not overwritten.
bool RVarRanker::Answered(int error) {
    if (error == OnlineStats::kCancelled) return false;
    mPending = 0;
    if (error != 0) {
        mStep = Step::kIdle;
        Fail(error);
        return false;
    }
    return true;
}

void RVarRanker::Name(RVarRankRow& row, uint64_t owner) {
    std::memset(row.name, 0, sizeof(row.name));
    OnlineRankingRequestsService::Get().OwnerName(owner, row.name, int(sizeof(row.name)));
    row.name[sizeof(row.name) - 1] = '\0';
}

void RVarRanker::OnRankedStatsAnswer(int error, const RVarRankRow* row) {
    if (mStep != Step::kOwnRow || !Answered(error)) return;
    mStep = Step::kIdle;
    if (row == nullptr) {
        Fail(OnlineStats::kNoRankedRow);
        return;
    }
    OnlineRankingRequests& service = OnlineRankingRequestsService::Get();
    const Zorv::User user = service.CurrentUser();
    // Row 0 holds the owner's row while the window and the leader are fetched; both merges compare
    // against it.
    RVarRankRow& own = mRows[0];
    std::memset(&own, 0, sizeof(own));
    own.value = row->value;
    // A value of 0 counts as having no rank, whatever rank the answer gives.
    own.rank = row->value == 0.0f ? RVarRankRow::kNotRanked : row->rank;
    std::memcpy(own.text, row->text, sizeof(own.text));
    own.text[sizeof(own.text) - 1] = '\0';
    own.SetOwnerId(user.id);
    StrCpyTruncate(own.name, user.name, int(sizeof(own.name)));
    // The window of ranks around the owner's rank r, kept within 1 to 1000.
    const int r = own.rank, n = mSide;
    int lowest, highest;
    // With n = 3, rank 4 asks for 2 to 8, rank 500 for 497 to 503 and rank 999 for 993 to 1000.
    // Ranks past 1000 get 2 to 8 as well. Rank 1 is left out because the leader step fetches it.
    if (r < n + 2 || r > 1000) {
        lowest = 2, highest = 2 * n + 2;
    } else if (r > 1000 - n) {
        lowest = 999 - 2 * n, highest = 1000;
    } else {
        lowest = r - n, highest = r + n;
    }
    mRowCount = 0;
    int code = 0;
    const uint32_t transaction = service.GetTopN(*this, mKey, mOwnerType, lowest, highest, mPeriod, &code);
    Ask(Step::kWindow, transaction, code);
}

void RVarRanker::OnTopNAnswer(int error, const RVarRankRow* rows, int count) {
    if ((mStep != Step::kWindow && mStep != Step::kLeader) || !Answered(error)) return;
    if (rows == nullptr || count < 0) count = 0;
    if (mStep == Step::kWindow) {
        // The window has to be merged before the leader is asked for: MergeLeader expects the
        // owner in row 0 and the index of the last placed row in mRowCount.
        MergeWindow(rows, count);
        int code = 0;
        const uint32_t transaction =
            OnlineRankingRequestsService::Get().GetTopN(*this, mKey, mOwnerType, 1, 1, mPeriod, &code);
        Ask(Step::kLeader, transaction, code);
        return;
    }
    mStep = Step::kIdle;
    MergeLeader(rows, count);
    if (mListener != nullptr) mListener->OnRanked(this);
}

// The window's rows follow row 0, each where the answer lists it; the
// owner's own row is placed again at its rank, and rows tied with it are
// shifted one rank down until the answer's copy of the owner is reached.
// While merging, the row count is the index of the last placed row.
void RVarRanker::MergeWindow(const RVarRankRow* rows, int count) {
    const int capacity = GetCapacity();
    int last = 0;
    bool shifted = false;
    for (int i = 0; i < count && last < capacity - 1; ++i) {
        const RVarRankRow& in = rows[i];
        if (in.value == 0.0f) continue;
        // For an owner at rank 5 and a window of ranks 4, 5 and 6, row 1 takes rank 4, row 2 a
        // copy of row 0 and row 3 rank 6. The answer's own entry for the owner matches the copy by
        // name and is not stored again, so last ends at 3.
        if (in.rank == mRows[0].rank) {
            ++last;
            mRows[last] = mRows[0];
            shifted = true;
        }
        if (std::strncmp(in.name, mRows[last].name, sizeof(in.name)) != 0) {
            if (last + 1 >= capacity) break;
            RVarRankRow& row = mRows[++last];
            row = in;
            // The names and texts come from the answer and may fill their fields, so both are
            // terminated by force.
            row.name[sizeof(row.name) - 1] = '\0';
            row.text[sizeof(row.text) - 1] = '\0';
            row.links[0] = row.links[1] = 0;
            if (shifted) ++row.rank;
        } else {
            shifted = false;
        }
    }
    mRowCount = last;
}

// The leader goes to the top: when the owner is the leader (or nobody is
// ranked) its row 0 stands as it is; when the owner shares rank 1 the leader
// follows it one rank down, the last row giving way; otherwise the leader
// takes row 0. The row count becomes a count.
void RVarRanker::MergeLeader(const RVarRankRow* rows, int count) {
    const int capacity = GetCapacity();
    for (int i = 0; i < count && mRowCount < capacity; ++i) {
        const RVarRankRow& in = rows[i];
        if (in.value == 0.0f) continue;
        const bool ownTop = mRows[0].rank == 1;
        if (ownTop && std::strncmp(in.name, mRows[0].name, sizeof(in.name)) == 0) {
            ++mRowCount;
            return;
        }
        int at = 0;
        if (ownTop) {
            // Runs from the end down so that each row is read before it is overwritten; row 1
            // becomes free and the old last row is lost.
            for (int j = std::min(mRowCount, capacity - 1); j > 1; --j)
                mRows[j] = mRows[j - 1];
            at = 1;
        }
        // When the owner is not at rank 1 this replaces row 0, so the owner stays listed only
        // through the copy MergeWindow placed.
        RVarRankRow& row = mRows[at];
        row = in;
        row.name[sizeof(row.name) - 1] = '\0';
        row.text[sizeof(row.text) - 1] = '\0';
        row.links[0] = row.links[1] = 0;
        if (ownTop) ++row.rank;
        // Turns the last index into a count: rows 0 to 3 were stored as 3 and become 4.
        ++mRowCount;
        return; // one leader: a second row would only overwrite it
    }
    // Nobody ranked: row 0 keeps the player's own row.
    mRowCount = std::min(mRowCount + 1, capacity);
}

// Ranks the buddy list locally. Entries of value 0 are dropped, the rest are sorted from high to
// low, and the best one is placed first, followed by a run of rows chosen to include the player.
// An empty list is still reported as a finished ranking, with no rows.
void RVarRanker::OnBuddyAnswer(int error, const RVarAnswerEntry* entries, int count) {
    if (mStep != Step::kBuddies || !Answered(error)) return;
    mStep = Step::kIdle;
    if (entries == nullptr || count < 0) count = 0;
    struct Ranked {
        float value;
        const char* text;
        uint64_t owner;
    };
    std::vector<Ranked> list;
    for (int i = 0; i < count; ++i)
        if (entries[i].value != 0.0f) list.push_back({entries[i].value, entries[i].text, entries[i].owner});
    // The stable sort keeps equal values in the answer's order. Ranks are plain positions, so 900,
    // 900 and 700 become ranks 1, 2 and 3.
    std::stable_sort(list.begin(), list.end(),
                     [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
    const uint64_t self = OnlineRankingRequestsService::Get().CurrentUser().id;
    int p = -1;
    for (size_t i = 0; i < list.size() && p < 0; ++i)
        if (list[i].owner == self) p = int(i);
    const int c = GetCapacity(), total = int(list.size());
    // Appends one row at mRowCount. The answer entries carry an owner id but no name, so the name
    // is looked up here.
    auto place = [&](int position, int rank) {
        RVarRankRow& row = mRows[mRowCount++];
        std::memset(&row, 0, sizeof(row));
        row.value = list[size_t(position)].value;
        StrCpyTruncate(row.text, list[size_t(position)].text, int(sizeof(row.text)));
        row.SetOwnerId(list[size_t(position)].owner);
        row.rank = rank;
        Name(row, row.OwnerId());
    };
    mRowCount = 0;
    if (total > 0) {
        place(0, 1);
        int start = 1;
        if (total > c && p > mSide) {
            // Take room for 8 rows, 3 a side and 20 entries, positions counted from 0. The last 7
            // start at 13. A player at 18 lies beyond that and gets 13 to 19; a player at 10 does
            // not, so the run starts at 7 and covers 7 to 13.
            start = total - c + 1;
            if (start >= p) start = p - mSide;
        }
        for (int i = start; i < total && mRowCount < c; ++i)
            place(i, i + 1);
    }
    if (mListener != nullptr) mListener->OnRanked(this);
}

// Takes the rows of a finished ranking in the order given, without the step check or any merging.
// Rows beyond the capacity are dropped, and a null answer gives an empty ranking.
void RVarRanker::OnAnswer(int error, const RVarRankRow* rows, int count) {
    if (error == OnlineStats::kCancelled) return;
    mPending = 0;
    mStep = Step::kIdle;
    if (error != 0) {
        Fail(error);
        return;
    }
    mRowCount = 0;
    for (int i = 0; rows != nullptr && i < count && mRowCount < GetCapacity(); ++i) {
        RVarRankRow& row = mRows[mRowCount++];
        row = rows[i];
        row.name[sizeof(row.name) - 1] = '\0';
        row.text[sizeof(row.text) - 1] = '\0';
        row.links[0] = row.links[1] = 0;
    }
    if (mListener != nullptr) mListener->OnRanked(this);
}

const RVarRankRow* RVarRanker::FindRowByName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < mRowCount; ++i)
        if (std::strncmp(mRows[i].name, name, sizeof(mRows[i].name)) == 0) return &mRows[i];
    return nullptr;
}

// --- RVarRankerWithStats

RVarRankerWithStats::RVarRankerWithStats(IRVarRankWithStatsListener* listener, int n, int keyCapacity)
    : mListener(listener), mRanker(static_cast<IRVarRankListener*>(this), n) {
    IRVarRetrieveListener* self = this;
    // One retriever per possible row, so that row i can use retriever i however many rows a
    // ranking returns.
    for (int i = 0; i < mRanker.GetCapacity(); ++i)
        mRetrievers.push_back(std::make_unique<RVarRetriever>(keyCapacity, self, uint64_t(0), 1));
}

RVarRankerWithStats::~RVarRankerWithStats() {
    // Fetches are cancelled while their retrievers still exist, and the ranker last, because all
    // of them hold this object as their listener.
    for (auto& r : mRetrievers)
        r->Cancel();
    mRetrievers.clear();
    mRanker.Cancel();
}

void RVarRankerWithStats::OnRanked(RVarRanker* ranker) {
    mFinished = 0;
    if (ranker->GetRowCount() > 0 && mWithStats) {
        // The wish for statistics covers one ranking only and is used up here.
        mWithStats = false;
        for (int i = 0; i < ranker->GetRowCount(); ++i) {
            mRetrievers[i]->SetOwnerId(0, ranker->GetRow(i)->OwnerId());
            mRetrievers[i]->SetPeriod(mPeriod);
        }
        // A separate loop, so every retriever has its owner and period before the first fetch
        // starts.
        for (int i = 0; i < ranker->GetRowCount(); ++i)
            mRetrievers[i]->Retrieve();
        return;
    }
    if (mListener != nullptr) mListener->OnRankedWithStats(this);
}

void RVarRankerWithStats::OnRankFailed(RVarRanker*, int) {
    // The ranker's error code is not passed on; this listener only learns that the ranking failed.
    if (mListener != nullptr) mListener->OnRankWithStatsFailed(this);
}

void RVarRankerWithStats::OnStatsRetrieved(RVarRetriever*) {
    // With 4 ranked rows the fourth answer triggers the report; OnRanked set the counter back to 0
    // before the fetches began.
    if (++mFinished == mRanker.GetRowCount() && mListener != nullptr) mListener->OnRankedWithStats(this);
}

// A failed fetch is not counted, so mFinished stays short of the row count and no success report
// follows for this ranking.
void RVarRankerWithStats::OnStatsFailed(RVarRetriever*) {
    if (mListener != nullptr) mListener->OnRankWithStatsFailed(this);
}
