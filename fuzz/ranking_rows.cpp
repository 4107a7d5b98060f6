// A leaderboard's rows come from the ranking service: 184-byte rows whose
// name and metadata text are outside data, terminated or not, and stat
// answers keyed by owner. The input chooses the board (one event of a hub,
// the whole hub or a creator board), its rows and the buffer sizes of the
// text accessors. Every accessor must stay inside the row's fields and the
// caller's buffer: a name is shorter than its field, a text answered is
// terminated within the size given, and rows outside the board answer
// empty.
//
// Input: {board (byte), event index (byte), rows wanted (byte), buffer size
// (byte), then rows of 184 bytes (the last one may be short)}.
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/dal/DALServices.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/RVarRanker.h"
#include "online/play/stats/RVarRetriever.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ranking_rows: %s\n", what);
        std::abort();
    }
}

// A logged-in service that takes every request.
class AcceptingRanking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return true; }
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 7;
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever&, const Zorv::Owner*, int, const char* const*, int, int,
                               uint32_t, int* error) override {
        *error = 0;
        return ++mTransactions;
    }
    uint32_t RankAroundOwner(RVarRanker&, const Zorv::Owner&, const char*, int, int* error) override {
        *error = 0;
        return ++mTransactions;
    }
    uint32_t RankOwnerList(RVarRanker&, const char*, int, int* error) override {
        *error = 0;
        return ++mTransactions;
    }

private:
    uint32_t mTransactions = 0;
};

// Texts longer than any buffer the board is asked to fill.
class LongTexts final : public DALTexts {
public:
    const char* GetText(uint32_t key) override {
        std::snprintf(mBuffer, sizeof(mBuffer), "%08X-%s", unsigned(key), std::string(100, 'x').c_str());
        return mBuffer;
    }
    bool HasText(uint32_t) override { return true; }
    int32_t GetCurrentLanguage() override { return 0; }
    bool FormatNumbers(char*, int, uint32_t, const int32_t*, int) override { return false; }

private:
    char mBuffer[128];
};

void CheckText(bool answered, const char* buffer, int size) {
    if (!answered) return;
    Check(std::memchr(buffer, '\0', size_t(size)) != nullptr, "a text is not terminated within its size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AcceptingRanking ranking;
    static LongTexts texts;
    OnlineRankingRequestsService::Scoped rankingInstalled(ranking);
    DALTextsService::Scoped textsInstalled(texts);
    if (size < 4) return 0;
    const int board = data[0] % 3;
    const int eventIndex = data[1] % 8;
    const int rowsWanted = data[2];
    const int bufferSize = data[3] % 64; // 0 included
    data += 4;
    size -= 4;

    std::vector<RVarRankRow> rows;
    for (size_t at = 0; at < size; at += sizeof(RVarRankRow)) {
        RVarRankRow row;
        std::memset(&row, 0, sizeof(row));
        std::memcpy(&row, data + at, std::min(sizeof(row), size - at));
        rows.push_back(row);
    }

    using DALOnlineStats::GetHubLeaderboardDataCommand;
    GetHubLeaderboardDataCommand command =
        board == 2 ? GetHubLeaderboardDataCommand(data[0] % 7, 1, 2)
                   : GetHubLeaderboardDataCommand(0x1234u, board == 0 ? eventIndex : -1, 1, 2, rowsWanted);
    command.Execute();
    RVarRankerWithStats* ranked = command.GetBoard();
    Check(ranked != nullptr, "the board was not made");
    ranked->GetRanker().OnAnswer(0, rows.empty() ? nullptr : rows.data(), int(rows.size()));
    const int count = command.GetRowCount();
    Check(count >= 0 && count <= ranked->GetRanker().GetCapacity(), "more rows than the board holds");

    // Each row's owner answers its statistics with the row's value.
    for (int i = 0; i < count; ++i) {
        RVarRetriever* stats = ranked->GetRetriever(i);
        if (stats == nullptr || stats->GetPendingTransaction() == 0) continue;
        std::vector<RVarAnswerEntry> entries;
        for (int k = 0; k < stats->GetKeyCount(); ++k)
            entries.push_back(
                {command.GetOwner(i), stats->GetKey(k), command.GetValue(i), command.GetName(i)});
        stats->OnAnswer(0, entries.empty() ? nullptr : entries.data(), int(entries.size()));
    }

    std::vector<char> buffer(size_t(bufferSize) + 1, '\x55');
    for (int i = -1; i <= count; ++i) {
        const char* name = command.GetName(i);
        Check(name != nullptr && std::strlen(name) < sizeof(RVarRankRow::name),
              "a name reaches past its field");
        if (i < 0 || i == count) Check(name[0] == '\0', "a row outside the board has a name");
        CheckText(command.GetCarText(i, buffer.data(), bufferSize), buffer.data(), bufferSize);
        CheckText(command.GetRowText(i, buffer.data(), bufferSize), buffer.data(), bufferSize);
        Check(buffer.back() == '\x55', "a text was written past its size");
        for (int n = 0; n < 10; ++n)
            (void)command.GetNumberedValue(i, n);
        (void)command.GetRank(i);
        (void)command.GetWinPercent(i);
        (void)command.GetCreatorWins(i);
        (void)command.GetCreatorRaces(i);
        if (i >= 0 && i < count) {
            const RVarRankRow* row = ranked->GetRanker().GetRow(i);
            char value[16];
            int number = 0;
            (void)row->GetMetaDataInt("c", &number);
            CheckText(row->GetMetaDataString("t", value, int(sizeof(value))), value, int(sizeof(value)));
        }
    }
    return 0;
}
