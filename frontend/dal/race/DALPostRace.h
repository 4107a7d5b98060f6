#pragma once
// The post-race result commands: the result, reward, standings and
// statistics screens fill themselves from these, built on the screen's
// stack, executed once and destroyed. They read the finished race, the
// event and its opponents and hand back ready-made display texts; the
// list-building ones own the rows they allocate (one labelled allocation a
// row, skipped when it fails) and free them in their destructors.
#include "core/Service.h"
#include "frontend/dal/DALInterface.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the result rows come from: the memory pools, which answer null when
// they cannot meet a request.
class DALRowMemory {
public:
    virtual ~DALRowMemory() = default;
    virtual void* Alloc(size_t size, const char* label) = 0;
    virtual void Free(void* block) = 0;
};
class PoolRowMemory final : public DALRowMemory {
public:
    void* Alloc(size_t size, const char* label) override;
    void Free(void* block) override;
};
using DALRowMemoryService = Service<DALRowMemory, PoolRowMemory>;

// The stat screens' value formatter: a value of a stat type as text (type 0
// a time, 1 a count, 2 a distance, 5-7 speeds, 8 a percentage, 9 points,
// any other "---").
void DALFormatStatValue(float value, int type, char* out, int size);

// The race type the post-race texts follow: the live race's, else the
// current event's race's; -1 without either.
int DALPostRaceType();

namespace DALPostRace {

constexpr int kTextSize = 56;
constexpr uint32_t kPointsLabel = 0x9F1C086E;
constexpr uint32_t kNoFinishText = 0xDBD14921;
constexpr uint32_t kPlaceFormat = 0x22040970;

struct StatRow {
    void* links[2];
    char label[kTextSize];
    char middle[kTextSize];
    char value[kTextSize];
};
static_assert(sizeof(StatRow) == 176);

struct SeriesRow {
    char place[kTextSize];
    char name[kTextSize];
    char total[kTextSize];
    char heats[3][kTextSize];
    uint32_t opponentKey;
    int32_t eventPlace; // the sort key
    int32_t index;      // the order the row was made in
};
static_assert(sizeof(SeriesRow) == 348);

struct MatchupRow {
    char place[kTextSize];
    char name[kTextSize];
    char result[kTextSize];
    int32_t orderIndex; // the sort key
    int32_t side;
};

} // namespace DALPostRace

// Its result field is 8: the demonstration's post-race flow.
class GetPostRaceInfo : public DLCommandObject {
public:
    bool Execute() override;
    int mResult = 0;
};

// 2 one-on-one races, 1 the drag and wheelie races, 0 the others; races of
// no matchup leave the field as it was.
class GetEventMatchupType : public DLCommandObject {
public:
    bool Execute() override;
    int mType = 0;
};

// The first local player's racer in the event: its opponent key and its
// summary result (the event as a whole). False when there is no local
// player or racer; mHasResult false when the event holds no summary for it
// (or the game was booted straight into the race).
class DL_PR_GetLocalRacerResult : public DLCommandObject {
public:
    bool Execute() override;
    int32_t mKey = -1;
    bool mHasResult = false;
    uint32_t mFinishReason = 0;
    float mScore = 0.0f;
};

class DL_PR_GetRewards : public DLCommandObject {
public:
    static constexpr int kTextSize = 64;
    // 0 the first local player, any other the last.
    explicit DL_PR_GetRewards(int player) : mPlayer(player) {}
    bool Execute() override;

    int mPlayer;
    char mPlaceName[kTextSize] = {};
    char mPlaceOfCount[kTextSize] = {};
    char mCounterLabels[3][kTextSize] = {};
    char mCounterValues[3][kTextSize] = {};
    char mTotalText[kTextSize] = {};
    int mTotal = 0;
    char mPrize[kTextSize] = {};
    char mName[kTextSize] = {};
    char mTimeLabel1[kTextSize] = {};
    char mReferenceTime[kTextSize] = {};
    char mTimeLabel2[kTextSize] = {};
    char mResultTime[kTextSize] = {};
    char mDifference[kTextSize] = {};
    char mPlaceLabel[kTextSize] = {};
    char mStatus[kTextSize] = {};
    char mUnused[3][kTextSize] = {};
    char mSpare[kTextSize] = {};
    bool mExtraFlag = false;
};

// The standings list as the build has it: empty.
class DL_PR_GetStandingsList : public DLCommandObject {
public:
    static constexpr int kHeaderSize = 32;
    bool Execute() override { return true; }
    // None for an index that is not below the entry count.
    const void* GetEntry(int i) const;
    const char* GetHeader(int i) const;
    int GetEntryCount() const { return 0; }
    char mHeaders[3][kHeaderSize] = {};
};

class DL_PR_GetStatsList : public DLCommandObject {
public:
    static constexpr const char* kRowLabel = "DL_PR_GetStatsList DL_PR_PlayerStanding";
    explicit DL_PR_GetStatsList(int row) : mRow(row) {}
    ~DL_PR_GetStatsList() override;
    bool Execute() override;
    // Column 0 label, 1 middle, 2 value; "----" for a negative index, ""
    // past the end.
    const char* GetText(int row, int column) const;
    int GetRowCount() const { return int(mRows.size()); }

    int mRow;
    char mName[32] = {};
    std::vector<DALPostRace::StatRow*> mRows;

private:
    void Clear();
    void Add(uint32_t label, const char* value);
};

class DL_PR_GetSeriesStandings : public DLCommandObject {
public:
    static constexpr const char* kRowLabel = "DL_PR_GetSeriesStandings SeriesStanding";
    static constexpr int kHeaderSize = 64;
    explicit DL_PR_GetSeriesStandings(bool title) : mTitleFlag(title) {}
    ~DL_PR_GetSeriesStandings() override;
    bool Execute() override;

    bool mTitleFlag;
    char mTitle[kHeaderSize] = {};
    char mHeaders[5][kHeaderSize] = {};
    std::vector<DALPostRace::SeriesRow*> mRows;
    int mFirstPlayerRow = -1;
    int mLastPlayerRow = -1;
};

class GetMatchupResults : public DLCommandObject {
public:
    static constexpr const char* kRowLabel = "EventMatchupResult";
    static constexpr int kTitleSize = 64;
    ~GetMatchupResults() override;
    bool Execute() override;

    char mTitles[2][kTitleSize] = {};
    std::vector<DALPostRace::MatchupRow*> mRows;
};

class DL_PR_GetPracticeResults : public DLCommandObject {
public:
    static constexpr int kTextSize = 32;
    bool Execute() override;
    char mTitle[kTextSize] = {};
    char mValue[kTextSize] = {};
    char mLabel[kTextSize] = {};
    char mTime[kTextSize] = {};
};
