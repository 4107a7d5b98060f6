#pragma once
// A logged-in ranking service whose requests stay unanswered until the
// test answers them through the ranker; it keeps the keys asked for.
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/RVarRanker.h"

#include <cstdint>
#include <string>
#include <vector>

namespace flowtest {

class HeldRanks final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override { return {}; }
    uint32_t RankAroundOwner(RVarRanker&, const Zorv::Owner&, const char* key, int, int*) override {
        keys.push_back(key);
        return ++transactions;
    }
    uint32_t RankOwnerList(RVarRanker&, const char* key, int, int*) override {
        keys.push_back(key);
        return ++transactions;
    }
    std::vector<std::string> keys;
    uint32_t transactions = 0;
};

} // namespace flowtest
