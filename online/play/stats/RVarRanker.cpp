#include "online/play/stats/RVarRanker.h"

#include "core/CommandScript.h"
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
    while (length < sizeof(row.text) && row.text[length] != '\0')
        ++length;
    CommandScript script;
    script.CommandScriptFromText("MetaData", row.text, uint32_t(length), false);
    const std::string command = std::string(key) + ":";
    if (script.FindCommand(command.c_str()) == nullptr) return false;
    const char* argument = script.GetNextArgumentIfAny();
    if (argument == nullptr) return false;
    value = argument;
    return true;
}

} // namespace

bool RVarRankRow::GetMetaDataInt(const char* key, int* out) const {
    std::string value;
    if (!MetaDataValue(*this, key, value)) return false;
    *out = CommandScript::ParseInt(value.c_str());
    return true;
}

bool RVarRankRow::GetMetaDataString(const char* key, char* out, int size) const {
    std::string value;
    if (out == nullptr || size <= 0 || !MetaDataValue(*this, key, value)) return false;
    const size_t n = std::min(value.size(), size_t(size - 1));
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return true;
}

// --- RVarRanker

RVarRanker::RVarRanker(IRVarRankListener* listener, int n) : mSide(std::max(n, 0)), mListener(listener) {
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
    Cancel();
    std::snprintf(mKey, sizeof(mKey), "%s", key != nullptr ? key : "");
    mPeriod = period;
    mOwnerType = ownerType;
    int error = 0;
    uint32_t transaction = 0;
    if (kind == kKindAroundOwner) {
        Zorv::Owner o;
        o.id = owner != 0 ? owner : service.CurrentUser().id;
        o.ownerType = ownerType;
        transaction = service.RankAroundOwner(*this, o, mKey, period, &error);
    } else if (kind == kKindOwnerList) {
        transaction = service.RankOwnerList(*this, mKey, period, &error);
    } else {
        Fail(OnlineStats::kUnsupportedRanking);
        return;
    }
    if (transaction == 0) {
        if (error != OnlineStats::kCancelled) Fail(error);
        return;
    }
    mPending = transaction;
}

void RVarRanker::Cancel() {
    OnlineRankingRequests& service = OnlineRankingRequestsService::Get();
    if (mPending == 0 || !service.IsLoggedIn()) return;
    service.Cancel(mPending);
    mPending = 0;
}

void RVarRanker::OnAnswer(int error, const RVarRankRow* rows, int count) {
    if (error == OnlineStats::kCancelled) return;
    mPending = 0;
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
    for (int i = 0; i < mRanker.GetCapacity(); ++i)
        mRetrievers.push_back(std::make_unique<RVarRetriever>(keyCapacity, self, uint64_t(0), 1));
}

RVarRankerWithStats::~RVarRankerWithStats() {
    for (auto& r : mRetrievers)
        r->Cancel();
    mRetrievers.clear();
    mRanker.Cancel();
}

void RVarRankerWithStats::OnRanked(RVarRanker* ranker) {
    mFinished = 0;
    if (ranker->GetRowCount() > 0 && mWithStats) {
        mWithStats = false;
        for (int i = 0; i < ranker->GetRowCount(); ++i) {
            mRetrievers[i]->SetOwnerId(0, ranker->GetRow(i)->OwnerId());
            mRetrievers[i]->SetPeriod(mPeriod);
        }
        for (int i = 0; i < ranker->GetRowCount(); ++i)
            mRetrievers[i]->Retrieve();
        return;
    }
    if (mListener != nullptr) mListener->OnRankedWithStats(this);
}

void RVarRankerWithStats::OnRankFailed(RVarRanker*, int) {
    if (mListener != nullptr) mListener->OnRankWithStatsFailed(this);
}

void RVarRankerWithStats::OnStatsRetrieved(RVarRetriever*) {
    if (++mFinished == mRanker.GetRowCount() && mListener != nullptr) mListener->OnRankedWithStats(this);
}

void RVarRankerWithStats::OnStatsFailed(RVarRetriever*) {
    if (mListener != nullptr) mListener->OnRankWithStatsFailed(this);
}
