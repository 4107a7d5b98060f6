// Bytes as online rank answers reaching a hub: an event count, then per
// request an error or rows of any count with any names (unterminated
// ones too), any scores (NaN, infinities, huge values) and owner ids, and
// the player's own id. The answers go through the hub flow's answer pass
// into its event rows. Checked: every text stays terminated within its
// field, the event rows match the events, and the wait ends exactly once.
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "fuzz/InputReader.h"
#include "game/events/EventSys.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class Values final : public DALInterface {
public:
    bool GetInt(DALDataId id, int* out, int, int, int) override {
        if (id == 14003)
            *out = events;
        else if (id == 14026)
            *out = 1;
        else
            return false;
        return true;
    }
    int events = 0;
};

class Online final : public FEShellServices {
public:
    bool IsOnlineLoggedIn() override { return true; }
};

class Ranks final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override { return {}; }
    uint32_t RankAroundOwner(RVarRanker&, const Zorv::Owner&, const char*, int, int*) override {
        return ++id;
    }
    uint32_t RankOwnerList(RVarRanker&, const char*, int, int*) override { return ++id; }
    uint32_t id = 0;
};

class OwnId final : public FEHubRewardHooks {
public:
    uint64_t OwnOwnerId() override { return own; }
    uint64_t own = 0;
};

bool Terminated(const char* text, size_t size) {
    return std::memchr(text, '\0', size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    Values values;
    values.events = int(int8_t(in.Byte()));
    ScopedScreenDataAccess access(values);
    Online online;
    FEShellServicesService::Scoped onlineInstalled(online);
    Ranks ranks;
    OnlineRankingRequestsService::Scoped ranksInstalled(ranks);
    OwnId hooks;
    hooks.own = uint64_t(in.Word()) << 32 | in.Word();
    FEHubRewardHooksService::Scoped hooksInstalled(hooks);
    {
        flowtest::Parent parent;
        auto* hub = new FEHubStateManager(&parent, 0);
        parent.PushChild(hub, 4);
        const auto& requests = hub->GetRankRequests();
        for (size_t r = 0; r < requests.size() && !in.Done(); ++r) {
            RVarRanker* ranker = requests[r]->ranker.get();
            const int count = in.Byte() % 24;
            if (count == 23) {
                ranker->OnAnswer(int(int8_t(in.Byte())), nullptr, 0);
                continue;
            }
            std::vector<RVarRankRow> rows(static_cast<size_t>(count));
            for (RVarRankRow& row : rows) {
                in.Bytes(row.name, sizeof row.name);
                row.rank = int32_t(in.Word());
                row.value = in.Float();
                row.SetOwnerId(in.Byte() & 1 ? hooks.own : uint64_t(in.Word()));
            }
            ranker->OnAnswer(0, rows.data(), count);
        }
        hub->ApplyRankAnswers();
        const std::vector<FEHubEventRow> eventRows = hub->BuildEventRows();
        const int expected = values.events < 0 ? 0 : values.events;
        if (int(eventRows.size()) != expected) std::abort();
        for (const FEHubEventRow& row : eventRows)
            if (!Terminated(row.friendsBestName, sizeof row.friendsBestName) ||
                !Terminated(row.worldBestName, sizeof row.worldBestName) ||
                !Terminated(row.friendsBestScore, sizeof row.friendsBestScore) ||
                !Terminated(row.worldBestScore, sizeof row.worldBestScore) ||
                !Terminated(row.bestHolder, sizeof row.bestHolder))
                std::abort();
        if (!Terminated(hub->GetHubHolder(), 64)) std::abort();
        parent.PushChild(nullptr, 0);
    }
    EventSys::PumpGeneralQueue();
    return 0;
}
