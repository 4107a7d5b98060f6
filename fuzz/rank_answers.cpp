// Ranking service answers as they arrive, from any bytes: the first byte
// chooses the ranker's width, the rest is split at 0x01 bytes into the
// bodies of a retrieval's answer, a ranking's own row, window and leader,
// and a buddy ranking's answer. Each is read into its requester; nothing is
// read or written outside its rows, a ranker never holds more rows than its
// room, and every name and text stays terminated inside its field.
#include "online/play/OnlineRankingTransactions.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/service/Packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Steps final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 7;
        std::memcpy(u.name, "Me", 3);
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever&, const Zorv::Owner*, int, const char* const*, int, int,
                               uint32_t, int* error) override {
        return Accept(error);
    }
    uint32_t RankAroundOwner(RVarRanker&, const Zorv::Owner&, const char*, int, int* error) override {
        return Accept(error);
    }
    uint32_t GetTopN(RVarRanker&, const char*, int32_t, int minRank, int maxRank, int, int* error) override {
        Check(minRank >= 1 && minRank <= maxRank && maxRank <= 1000 + 2 * 8 + 2);
        return Accept(error);
    }
    uint32_t RankOwnerList(RVarRanker&, const char*, int, int* error) override { return Accept(error); }
    void OwnerName(uint64_t owner, char* out, int size) override {
        std::memset(out, 'n', size_t(size - 1)); // the longest name there is
        out[size - 1] = char(owner);
    }
    uint32_t Accept(int* error) {
        *error = 0;
        return ++transactions;
    }
    uint32_t transactions = 0;
};

struct Heard final : IRVarRetrieveListener, IRVarRankListener {
    void OnStatsRetrieved(RVarRetriever*) override {}
    void OnRanked(RVarRanker* ranker) override {
        Check(ranker->GetRowCount() >= 0 && ranker->GetRowCount() <= ranker->GetCapacity());
        for (int i = 0; i < ranker->GetRowCount(); ++i) {
            const RVarRankRow* row = ranker->GetRow(i);
            Check(row != nullptr && strnlen(row->name, sizeof row->name) < sizeof row->name);
            Check(strnlen(row->text, sizeof row->text) < sizeof row->text);
        }
    }
    void OnRankFailed(RVarRanker*, int) override {}
};

Zorv::Packet Wrap(const std::string& body) {
    return Zorv::Packet::Wrap(
        {0x72616e6bu, 0x80000001u, body.c_str(), uint32_t(strnlen(body.c_str(), body.size())), 0, 0, 0});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14) return 0;
    Steps steps;
    OnlineRankingRequestsService::Scoped installed{steps};
    Heard heard;
    const int n = data[0] & 7;
    std::vector<std::string> bodies(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 1 && bodies.size() < 5)
            bodies.emplace_back();
        else
            bodies.back().push_back(char(data[i]));
    }
    bodies.resize(5);

    const Zorv::Owner owners[3] = {{1, 7}, {1, 9}, {1, 9}};
    RVarRetriever retriever(2, &heard, 3, owners);
    retriever.AddStat(51, "");
    retriever.AddDerivedStat(164, "");
    retriever.Retrieve();
    OnlineRankingAnswers::ToRetriever(Wrap(bodies[0]), retriever);
    Check(strnlen(retriever.GetStatText(9, 51, ""), RVarRetriever::kTextSize) <
          size_t(RVarRetriever::kTextSize));

    RVarRanker ranker(&heard, n);
    ranker.Request(1, RVarRanker::kKindAroundOwner, 1, 0, 73, "");
    for (int step = 1; step <= 3; ++step) {
        const Zorv::Packet answer = Wrap(bodies[size_t(step)]);
        if (step == 1)
            OnlineRankingAnswers::ToOwnRow(answer, ranker);
        else
            OnlineRankingAnswers::ToTopN(answer, ranker);
        Check(ranker.GetRowCount() <= ranker.GetCapacity());
    }
    ranker.Request(16, RVarRanker::kKindOwnerList, 1, 0, 73, "");
    OnlineRankingAnswers::ToBuddies(Wrap(bodies[4]), ranker);
    Check(ranker.GetRowCount() <= ranker.GetCapacity());
    return 0;
}
