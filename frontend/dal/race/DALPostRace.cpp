/*
 * Builds the texts the post-race screens show, one command object per screen part. Each Execute
 * gathers numbers through DALRead ids or from the race, event and opponent objects, then writes
 * them into fixed-size buffers, with the race type choosing labels and units. The list commands
 * drop their earlier rows first, then take new ones from the row memory service and hold raw
 * pointers to them until the next Execute or the destructor. Several commands fill their texts in
 * layers, later steps overwriting earlier ones, so the order of the steps inside an Execute is
 * part of the result.
 */
#include "frontend/dal/race/DALPostRace.h"

#include "core/MemoryPool.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/DALOpponent.h"
#include "frontend/dal/DALServices.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GEvent.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace DALPostRace;

namespace {

// These text keys also act as unit switches: the helpers below compare the label the settings
// answer with against them to decide whether a number is converted.
constexpr uint32_t kImperialSpeedLabel = 0x61279EDD;
constexpr uint32_t kMetricDistanceLabel = 0xA33BBF05;
constexpr uint32_t kImperialDistanceLabel = 0x0AB39F12;
constexpr uint32_t kCompletionFormat = 0x5C9D9C7A;
constexpr uint32_t kOtherFinish = 0x9A0E1AB8;

// A label's text, copied: the next text asked for may reuse the room the
// localiser answered from.
struct Text {
    explicit Text(uint32_t key) { DALCopyText(text, sizeof(text), key); }
    // A temporary Text lives until the end of the full expression, so Text(key) can be written
    // directly as an argument of a format call.
    operator const char*() const { return text; }
    char text[kTextSize];
};

// The imperial key is passed as the fallback, so the speed unit is imperial when 4000 gives no
// answer. The casts carry the key's bits through the int interface unchanged.
uint32_t SpeedLabel() {
    return uint32_t(DALRead::Int(4000, -1, -1, -1, int(kImperialSpeedLabel)));
}

uint32_t DistanceLabel() {
    return uint32_t(DALRead::Int(4002, -1, -1, -1, int(kImperialDistanceLabel)));
}

// Just the imperial key counts as imperial; any other label leaves speeds in km/h. DisplayDistance
// tests the other way round, so an unfamiliar distance label gives feet.
bool ImperialSpeed() {
    return SpeedLabel() == kImperialSpeedLabel;
}

// A km/h total for display.
float SpeedTotal(float kmh) {
    // The first factor turns km/h into m/s and the second m/s into mph: 100 km/h becomes 27.778
    // m/s, then about 62.14 mph.
    return ImperialSpeed() ? kmh * 0.27778f * 2.23699f : kmh;
}

// Rounds after converting, so 100 m shows as 100 with the metric label and as 328 feet with any
// other.
int DisplayDistance(float metres) {
    return DistanceLabel() == kMetricDistanceLabel ? DALRound(metres) : DALRound(metres * 3.28084f);
}

void FormatTime(float seconds, char* out, int size) {
    DALFormatSeconds(seconds, out, size, 0);
}

void FormatDistance(float metres, char* out, int size) {
    DALFormat(out, size, "{0:d} {1:s}", DisplayDistance(metres), Text(DistanceLabel()));
}

// Cuts the fraction off where FormatDistance rounds: 100 km/h is about 62.14 mph and shows as 62,
// and 62.9 would show as 62 too.
void FormatSpeedTotal(float kmh, char* out, int size) {
    DALFormat(out, size, "{0:d} {1:s}", DALTruncate(SpeedTotal(kmh)), Text(SpeedLabel()));
}

void Copy(char* out, int size, const char* text) {
    DALCopyString(out, size, text);
}

float RacerFloat(DALDataId id, int row, int b = -1) {
    return DALRead::Float(id, row, b);
}

// The fallback defaults to 0, so a flag or count that has no answer reads as unset or none unless
// the caller passes another value.
int RacerInt(DALDataId id, int row, int fallback = 0) {
    return DALRead::Int(id, row, -1, -1, fallback);
}

// One row of a list from the row memory, constructed in place; null when
// the memory cannot give it.
template <class Row> Row* NewRow(const char* label) {
    // The empty braces zero the whole row, so a column that is never written, such as the middle
    // one of a StatRow, reads as an empty text. Callers must check for null and do without the
    // row.
    void* block = DALRowMemoryService::Get().Alloc(sizeof(Row), label);
    return block != nullptr ? new (block) Row{} : nullptr;
}

// Counterpart of NewRow: the memory belongs to the service, so the destructor is called by hand
// and the block handed back there; a plain delete would go to the wrong allocator. Clearing the
// vector drops the dangling pointers and makes a second call harmless.
template <class Row> void FreeRows(std::vector<Row*>& rows) {
    for (Row* row : rows) {
        row->~Row();
        DALRowMemoryService::Get().Free(row);
    }
    rows.clear();
}

// With one local player both choices give that same player, which callers that tell two players
// apart have to allow for. The count is unsigned, so it is tested before 1 is taken from it.
IPlayer* LocalPlayer(bool last) {
    if (!last) return IPlayer::GetFirst(PLAYER_LOCAL);
    const unsigned n = IPlayer::Count(PLAYER_LOCAL);
    return n > 0 ? IPlayer::Get(PLAYER_LOCAL, n - 1) : nullptr;
}

// A missing player or one without a simable gives a null handle. Two nulls compare equal, so
// callers must rule out null before matching a racer against the result.
HSIMABLE HandleOf(IPlayer* player) {
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    return simable != nullptr ? simable->GetInstanceHandle() : nullptr;
}

// Both ends are included. The -1 that DALPostRaceType may return falls outside each range used
// here.
bool InRange(int type, int first, int last) {
    return type >= first && type <= last;
}

} // namespace

void* PoolRowMemory::Alloc(size_t size, const char* label) {
    return PoolMallocImpl(int(size), label, 0);
}

void PoolRowMemory::Free(void* block) {
    PoolFree(block);
}

// A race status that has no parameters does not end the search; it falls through to the event,
// whose key is looked up in the race database.
int DALPostRaceType() {
    if (GRaceStatus* race = GRaceStatus::Get())
        if (GRaceParameters* parameters = race->GetRaceParameters()) return parameters->GetRaceType();
    GEvent* event = GEvent::Get();
    GRaceDatabase* db = GRaceDatabase::Get();
    GRaceParameters* race =
        event != nullptr && db != nullptr ? db->FindRaceOrAlias(event->GetKey()) : nullptr;
    return race != nullptr ? race->GetRaceType() : -1;
}

void DALFormatStatValue(float v, int type, char* out, int size) {
    switch (type) {
    case 0:
        FormatTime(v, out, size);
        break;
    case 1:
        DALFormat(out, size, "{0:d}", DALTruncate(v));
        break;
    case 2:
        FormatDistance(v, out, size);
        break;
    case 5:
        FormatSpeedTotal(v, out, size);
        break;
    case 6:
        // The value is printed as it comes, with just the label added; case 5 is the one that
        // converts from km/h before labelling.
        DALFormat(out, size, "{0:f.0} {1:s}", v, Text(SpeedLabel()));
        break;
    case 7: {
        const float ms = ImperialSpeed() ? v * 0.27778f : v;
        DALFormat(out, size, "{0:d}", DALTruncate(ms * 2.23699f));
        break;
    }
    case 8:
        DALFormatKey(out, size, kCompletionFormat, DALTruncate(v));
        break;
    case 9:
        DALFormat(out, size, "{0:f.0} {1:s}", v, Text(kPointsLabel));
        break;
    default:
        Copy(out, size, "---");
        break;
    }
}

// --- small commands ----------------------------------------------------------

bool GetPostRaceInfo::Execute() {
    mResult = 8;
    return true;
}

bool GetEventMatchupType::Execute() {
    const int type = DALPostRaceType();
    // Types 15 and 22 are gaps that the range tests of the other commands leave out as well, and a
    // type of -1 means no race was found. Returning before mType is written keeps its old value.
    // Past this point type 8 gives 2, types 16 to 21 give 1, and type 5, for instance, gives 0.
    if (type < 0 || type > 31 || type == 15 || type == 22) return false;
    mType = type == 8 ? 2 : (InRange(type, 16, 21) ? 1 : 0);
    return true;
}

const void* DL_PR_GetStandingsList::GetEntry(int i) const {
    return i >= 0 && i < GetEntryCount() ? this : nullptr;
}

const char* DL_PR_GetStandingsList::GetHeader(int i) const {
    // An index outside 0 to 2 gives an empty text, not null, so the result can be printed without
    // a check.
    return i >= 0 && i < 3 ? mHeaders[i] : "";
}

// --- rewards -----------------------------------------------------------------

bool DL_PR_GetLocalRacerResult::Execute() {
    IPlayer* player = LocalPlayer(false);
    GOpponentManager* manager = GOpponentManager::Get();
    GOpponent* opponent =
        player != nullptr && manager != nullptr ? manager->FindOpponentForSimable(player) : nullptr;
    // Cleared ahead of the early return, so a repeated call that fails does not leave the flag set
    // from the call before. mKey is not reset and keeps its earlier value then.
    mHasResult = false;
    if (opponent == nullptr) return false;
    mKey = int32_t(opponent->GetKey());
    GEvent* event = GEvent::Get();
    const GHeatResult* overall = event != nullptr && !TheBootToRace.active
                                     ? event->GetRacerHeatResult(opponent, GEvent::kOverall)
                                     : nullptr;
    // Without a summary the reason and score keep what they held, so callers should read them only
    // when mHasResult is true.
    if (overall != nullptr) {
        mHasResult = true;
        mFinishReason = overall->finishReason;
        mScore = overall->score;
    }
    return true;
}

// Works in three layers: texts common to the race types, then replacements by race type, then the
// no-finish texts over both. Moving a step up or down changes which text survives.
bool DL_PR_GetRewards::Execute() {
    IPlayer* player = LocalPlayer(mPlayer != 0);
    GOpponentManager* manager = GOpponentManager::Get();
    GOpponent* opponent =
        player != nullptr && manager != nullptr ? manager->FindOpponentForSimable(player) : nullptr;
    if (opponent == nullptr) return false;
    const int key = int(opponent->GetKey());
    int type = DALPostRaceType();

    // Inside this class kTextSize is its own 64, which hides the 56 of the namespace; the member
    // buffers passed in have that size.
    auto intText = [](char* out, int value) { DALFormat(out, kTextSize, "{0:d}", value); };
    DALCopyText(mCounterLabels[0], kTextSize, 0xAF1C75FA);
    DALCopyText(mCounterLabels[1], kTextSize, 0xB6D8EF64);
    DALCopyText(mCounterLabels[2], kTextSize, 0x1108F114);
    intText(mCounterValues[0], DALRead::Int(18003, key));
    intText(mCounterValues[1], DALRead::Int(18004, key));
    intText(mCounterValues[2], DALRead::Int(18005, key));
    mTotal = DALRead::Int(18002, key);
    intText(mTotalText, mTotal);
    DALFormatKey(mPrize, kTextSize, 0xE97F5CFC, DALRead::Int(18007, key, -1, -1, -1));
    if (!DALRead::String(18009, mName, kTextSize, key)) mName[0] = '\0';

    GEvent* event = GEvent::Get();
    const GHeatResult* overall =
        event != nullptr ? event->GetRacerHeatResult(opponent, GEvent::kOverall) : nullptr;
    // Place 0 stands for no event summary. It still runs through the labels below, where it takes
    // the same label as fourth and lower.
    const int place = overall != nullptr ? overall->place : 0;
    const float score = overall != nullptr ? overall->score : 0.0f;

    DALCopyText(mTimeLabel1, kTextSize, 0x44B8433E);
    DALCopyText(mTimeLabel2, kTextSize, 0x3A3E3378);
    const float reference = opponent->GetTargetTime();
    // For type 12 the time shown is the summary's score, for other types its race time, and 0 when
    // there is no summary.
    const float result = overall == nullptr ? 0.0f : (type == 12 ? overall->score : overall->raceTime);
    FormatTime(reference, mReferenceTime, kTextSize);
    FormatTime(result, mResultTime, kTextSize);
    // The sign flags and the difference both come from these whole ticks, so they cannot disagree.
    // With a target of 60 s and a result of 62 s the reference is smaller, the flags are 10 and
    // the difference is negative; a result of 58 s gives 9, and equal ticks give 0.
    const int32_t referenceTicks = DALSecondsToTicks(reference), resultTicks = DALSecondsToTicks(result);
    const unsigned flags = referenceTicks == resultTicks ? 0u : (referenceTicks < resultTicks ? 10u : 9u);
    // The subtraction is done in 64 bits because two extreme 32-bit tick counts could overflow,
    // and the result is clamped to plus or minus kUntimed before it is narrowed again.
    DALFormatTicks(int32_t(std::clamp<int64_t>(int64_t(referenceTicks) - resultTicks, -TickTime::kUntimed,
                                               TickTime::kUntimed)),
                   mDifference, kTextSize, flags);

    // This text stays for an opponent kind other than 1 to 4.
    uint32_t status = 0x95E7A457;
    switch (OpponentKind(opponent)) {
    case 1:
        status = 0xB4CDA67E;
        break;
    case 2:
        status = 0x52B496DF;
        break;
    case 3:
        status = 0x5269EBA4;
        break;
    case 4:
        // Kind 4 has a text of its own only while both 3035 and 3036 read 0; otherwise it shares
        // the text of kind 3.
        status = DALRead::Int(3035) == 0 && DALRead::Int(3036) == 0 ? 0x48EDF374 : 0x5269EBA4;
        break;
    default:
        break;
    }
    DALCopyText(mStatus, kTextSize, status);
    const uint32_t placeLabels[4] = {0xE8ECC04F, 0xE8ECBF9A, 0xE8ECC01E, 0xE8ECC064};
    // Places 1 to 3 pick entries 0 to 2 and anything else entry 3, so place 2 takes the second
    // label and place 7 the last. The place is also passed as the format's argument.
    DALFormatKey(mPlaceLabel, kTextSize, placeLabels[place >= 1 && place <= 3 ? place - 1 : 3], place);

    // By race type, read again.
    type = DALPostRaceType();
    int answers = 0;
    // What counts is whether 3033 is answered at all; the number it stores is not looked at.
    // Without an answer the prize text written above is blanked.
    if (!DALRead::IntAnswer(3033, answers)) {
        mPrize[0] = '\0';
        mSpare[0] = '\0';
    }
    // Adjusts the common texts, so it has to follow them. A type in none of these ranges, such as
    // 15, 22 or -1, leaves the texts and mExtraFlag as they are.
    if (InRange(type, 9, 11) || InRange(type, 23, 31)) {
        mExtraFlag = true;
        DALCopyText(mCounterLabels[2], kTextSize, 0xA868D3AB);
        mDifference[0] = '\0';
    } else if (InRange(type, 16, 18)) {
        DALCopyText(mTimeLabel2, kTextSize, 0x78695305);
        mExtraFlag = false;
    } else if (InRange(type, 0, 8) || InRange(type, 12, 14)) {
        mExtraFlag = false;
    } else if (InRange(type, 19, 21)) {
        mExtraFlag = true;
        DALCopyText(mTimeLabel1, kTextSize, 0x1D594779);
        DALCopyText(mCounterLabels[2], kTextSize, 0x1B2481D2);
        // For types 19 to 21 the difference field carries the event score as a distance, replacing
        // the time difference written earlier.
        FormatDistance(score, mDifference, kTextSize);
    }

    int placeName = 0;
    // If 4005 has no text key for this place, a fixed key is used, so the place name is looked up
    // in either case.
    if (!DALRead::IntAnswer(4005, placeName, place)) placeName = int(0x881F8EFA);
    DALCopyText(mPlaceName, kTextSize, uint32_t(placeName));
    GRaceStatus* race = GRaceStatus::Get();
    int count = race != nullptr ? race->GetRacerCount() : 0;
    // Type 8 does not count the whole field: it asks 3010 with index 0 for the first local player
    // or 1 for the last.
    if (type == 8) count = DALRead::Int(3010, mPlayer != 0 ? 1 : 0);
    DALFormatKey(mPlaceOfCount, kTextSize, 0xD87B77D5, place, count);

    const bool twoOrOnline = DALRead::Int(3036) == 1 || DALRead::Int(3035) == 1;
    // A finish reason other than 6 replaces the results with the no-finish text. It comes last
    // because it must win over both layers above. mTotal keeps its number even though mTotalText
    // changes, and the counters, names and status stay.
    if (twoOrOnline && overall != nullptr && overall->finishReason != 6) {
        DALCopyText(mTotalText, kTextSize, kNoFinishText);
        DALCopyText(mReferenceTime, kTextSize, kNoFinishText);
        DALCopyText(mResultTime, kTextSize, kNoFinishText);
        DALCopyText(mPlaceLabel, kTextSize, kNoFinishText);
        mPlaceOfCount[0] = mDifference[0] = mPrize[0] = '\0';
    }
    return true;
}

// --- statistics --------------------------------------------------------------

DL_PR_GetStatsList::~DL_PR_GetStatsList() {
    Clear();
}

void DL_PR_GetStatsList::Clear() {
    FreeRows(mRows);
}

// A row that cannot be allocated is skipped, so the list can be shorter than the items chosen for
// it. Label and value are copied, so the caller's buffers may go away afterwards.
void DL_PR_GetStatsList::Add(uint32_t label, const char* value) {
    StatRow* row = NewRow<StatRow>(kRowLabel);
    if (row == nullptr) return;
    DALCopyText(row->label, kTextSize, label);
    Copy(row->value, kTextSize, value);
    mRows.push_back(row);
}

// The text returned lies inside the row, so it is valid only until the next Execute or the
// destruction of the command.
const char* DL_PR_GetStatsList::GetText(int row, int column) const {
    if (row < 0 || column < 0) return "----";
    if (row >= int(mRows.size()) || column > 2) return "";
    const StatRow& r = *mRows[size_t(row)];
    return column == 0 ? r.label : (column == 1 ? r.middle : r.value);
}

// Formats the candidate values into v first, then lets the race type choose which of them become
// rows and in what order. The list and name are emptied before the race is checked, so a false
// return leaves nothing from an earlier run.
bool DL_PR_GetStatsList::Execute() {
    Clear();
    mName[0] = '\0';
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || race->GetRaceParameters() == nullptr) return false;
    const int a = mRow;
    // Any one of these four flags set for the racer makes each value in the list a no-finish text.
    const bool noFinish =
        RacerInt(1068, a) != 0 || RacerInt(1067, a) != 0 || RacerInt(1059, a) != 0 || RacerInt(1065, a) != 0;
    char v[23][kTextSize] = {};
    const Text speed(SpeedLabel());
    const Text points(kPointsLabel);
    FormatTime(RacerFloat(1007, a), v[1], kTextSize);
    FormatTime(RacerFloat(1016, a), v[2], kTextSize);
    // This speed and the next are printed as read, with just the label added, while v[18] and
    // v[20] go through FormatSpeedTotal and are converted from km/h.
    DALFormat(v[3], kTextSize, "{0:f.0} {1:s}", RacerFloat(1000, a), speed);
    DALFormat(v[4], kTextSize, "{0:f.0} {1:s}", RacerFloat(1001, a), speed);
    DALFormat(v[5], kTextSize, "{0:d}", RacerInt(1039, a));
    DALFormatKey(v[6], kTextSize, kCompletionFormat, RacerInt(1038, a));
    DALFormat(v[7], kTextSize, "{0:d} {1:s}", RacerInt(1109, a), points);
    DALFormat(v[8], kTextSize, "{0:d}", RacerInt(1110, a));
    DALFormat(v[9], kTextSize, "{0:d} {1:s}", RacerInt(1112, a), points);
    FormatTime(RacerFloat(1045, a), v[10], kTextSize);
    FormatTime(RacerFloat(1046, a), v[11], kTextSize);
    FormatTime(RacerFloat(1047, a), v[12], kTextSize);
    FormatTime(RacerFloat(1048, a), v[13], kTextSize);
    FormatDistance(RacerFloat(1096, a), v[14], kTextSize);
    FormatTime(RacerFloat(1037, a), v[15], kTextSize);
    FormatTime(RacerFloat(1008, a), v[16], kTextSize);
    FormatTime(RacerFloat(1036, a), v[17], kTextSize);
    FormatSpeedTotal(RacerFloat(1034, a), v[18], kTextSize);
    DALFormat(v[19], kTextSize, "{0:d}", RacerInt(1115, a));
    FormatSpeedTotal(RacerFloat(1033, a), v[20], kTextSize);
    DALFormat(v[21], kTextSize, "{0:f.0} {1:s}", RacerFloat(1022, a), points);
    DALFormat(v[22], kTextSize, "{0:d} {1:s}", RacerInt(1078, a, -1), points);
    // mName holds 32 characters, fewer than kTextSize, hence the sizeof.
    DALRead::String(1116, mName, sizeof(mName), a);

    struct Item {
        uint32_t label;
        int value; // index of v, or -1 for the drift record count
    };
    std::vector<Item> items;
    // The numbers in the lists are indices into v, so renumbering v means changing them too. Type
    // 5, for example, gives three rows from v[16], v[3] and v[4]. A type in no branch gives an
    // empty list, and Execute still succeeds.
    const int type = race->GetRaceType();
    if (type == 0 || type == 1 || type == 5) {
        items = {{0x23699915, 16}, {0x79D34FB7, 3}, {0x5229AA74, 4}};
    } else if (type == 2) {
        items = {{0xEBC52B1E, 1}, {0x236B8FF2, 3}, {0x5229AA74, 4}};
    } else if (type == 3 || type == 4) {
        items = {{0x105F165D, 18}, {0xEBC52B1E, 1}, {0x049D3C57, 19},
                 {0xA2211C6C, 20}, {0x236B8FF2, 3}, {0x5229AA74, 4}};
    } else if (InRange(type, 6, 8) || InRange(type, 12, 14)) {
        items = {{0xEBC52B1E, 1}, {0x033DDF25, 2}, {0x236B8FF2, 3}, {0x5229AA74, 4}};
    } else if (InRange(type, 9, 11)) {
        items = {{0xD021646E, 7}, {0xC144C2D0, 8}, {0xF8596C7C, 9},
                 {0x033DDF25, 2}, {0x236B8FF2, 3}, {0x5229AA74, 4}};
    } else if (InRange(type, 16, 18)) {
        items = {{0xEBC52B1E, 1}, {0x236B8FF2, 3}, {0x5DF8E5EC, 10}};
        // The same three times in either unit; only their labels change, so the order 13, 12, 11
        // must stay alike in both branches.
        if (!ImperialSpeed())
            items.insert(items.end(), {{0xADF7B18E, 13}, {0x79027FB7, 12}, {0x9002F77E, 11}});
        else
            items.insert(items.end(), {{0x338DCECB, 13}, {0x1ABC2914, 12}, {0x6EF4E2BB, 11}});
    } else if (InRange(type, 19, 21)) {
        items = {{0x93217273, 22}};
    } else if (InRange(type, 23, 31)) {
        items = {{0x83EF9AC4, -1}, {0x236B8FF2, 3}};
    }
    char records[kTextSize];
    DALFormat(records, kTextSize, "{0:d}", RacerInt(1092, a));
    for (size_t i = 0; i < items.size(); ++i) {
        const char* value = items[i].value >= 0 ? v[items[i].value] : records;
        // The first row and the later ones use different no-finish texts. The copy is declared
        // outside the condition because value may point into it until Add has copied the text.
        const Text noFinishText(i == 0 ? kNoFinishText : kOtherFinish);
        if (noFinish) value = noFinishText;
        Add(items[i].label, value);
    }
    return true;
}

// --- series standings --------------------------------------------------------

DL_PR_GetSeriesStandings::~DL_PR_GetSeriesStandings() {
    FreeRows(mRows);
}

bool DL_PR_GetSeriesStandings::Execute() {
    FreeRows(mRows);
    // Reset together with the rows, since these are positions in the list being rebuilt; -1
    // remains when a player has no row.
    mFirstPlayerRow = mLastPlayerRow = -1;
    const int heat = DALRead::Int(3012);
    static constexpr uint32_t kHeatNames[3] = {0x938AE111, 0x938AE112, 0x938AE113};
    // The whole chain of tests is the condition, so kHeatNames is indexed only with 0 to 2. The
    // flag or a heat outside that range gives the general title.
    const uint32_t title = mTitleFlag || heat < 0 || heat > 2 ? 0x2A65B522 : kHeatNames[heat];
    DALCopyText(mTitle, kHeaderSize, title);
    const int type = DALPostRaceType();
    DALCopyText(mHeaders[0], kHeaderSize, 0x76E9C8FA);
    for (int i = 0; i < 3; ++i)
        DALCopyText(mHeaders[1 + i], kHeaderSize, kHeatNames[i]);
    const uint32_t total =
        InRange(type, 19, 21) ? 0x121FE688 : (InRange(type, 23, 31) ? 0x9AA3EAA1 : 0xCE62B474);
    DALCopyText(mHeaders[4], kHeaderSize, total);

    GEvent* event = GEvent::Get();
    // The title and headers are already filled at this point, so a false return still leaves them
    // readable above an empty list.
    if (event == nullptr) return false;
    const bool failable = InRange(type, 16, 21) || InRange(type, 23, 31);
    auto scoreText = [&](float score, char* out) {
        // -1 is the fallback given to the score read below, so a missing score becomes ERROR for
        // these types. For the other types it is formatted like any number. The exact comparison
        // works because -1 is passed through unchanged and is exact as a float.
        if (score == -1.0f && failable) {
            Copy(out, kTextSize, "ERROR");
        } else if (InRange(type, 16, 18)) {
            FormatTime(score, out, kTextSize);
        } else if (InRange(type, 19, 21)) {
            FormatDistance(score, out, kTextSize);
        } else if (InRange(type, 23, 31)) {
            DALFormat(out, kTextSize, "{0:f.0} {1:s}", score, Text(kPointsLabel));
        } else {
            DALFormat(out, kTextSize, "{0:f.2}", score);
        }
    };
    GOpponentManager* manager = GOpponentManager::Get();
    const HSIMABLE first = HandleOf(LocalPlayer(false)), last = HandleOf(LocalPlayer(true));
    for (int i = 0; i < event->GetEntrantCount(); ++i) {
        const uint32_t key = event->GetEntrantKey(i);
        const int k = int(key);
        SeriesRow* row = NewRow<SeriesRow>(kRowLabel);
        if (row == nullptr) continue;
        if (!DALRead::String(18009, row->name, kTextSize, k)) row->name[0] = '\0';
        const int place = DALRead::Int(18001, k);
        DALFormatKey(row->place, kTextSize, kPlaceFormat, place);
        // The order matches the index given to 18000: 0 to 2 are the heats and 3 the total.
        char* texts[4] = {row->heats[0], row->heats[1], row->heats[2], row->total};
        for (int h = 0; h < 4; ++h)
            scoreText(DALRead::Float(18000, k, h, -1, -1.0f), texts[h]);
        uint32_t reasons[3];
        for (int h = 0; h < 3; ++h) {
            reasons[h] = uint32_t(DALRead::Int(18006, k, h));
            // Reasons 0 and 6 keep the score as text; any other has the reason text of 18010 asked
            // for in its place.
            if (reasons[h] != 0 && reasons[h] != 6) DALRead::String(18010, texts[h], kTextSize, k, h);
        }
        // The heat counts from 0, so the columns after the current one are overwritten here: in
        // heat 0 the second and third, in heat 1 the third. This has to follow the score and
        // reason texts it replaces.
        if (heat == 0) {
            DALCopyText(row->heats[1], kTextSize, 0xC49BA956);
            DALCopyText(row->heats[2], kTextSize, 0xC49BA956);
        } else if (heat == 1) {
            DALCopyText(row->heats[2], kTextSize, 0xC49BA956);
        }
        // When 18008 reads 1, a totalled heat marks its own column only. Otherwise one totalled
        // heat marks the whole row: with the second heat totalled, the first case changes one text
        // and the other changes four, the total included.
        if (DALRead::Int(18008, k) == 1) {
            for (int h = 0; h < 3; ++h)
                if (reasons[h] == kTotalled) DALCopyText(texts[h], kTextSize, kNoFinishText);
        } else if (reasons[0] == kTotalled || reasons[1] == kTotalled || reasons[2] == kTotalled) {
            for (char* text : texts)
                DALCopyText(text, kTextSize, kNoFinishText);
        }
        row->eventPlace = place;
        row->opponentKey = key;
        // Taken before the push, so it is the row's position before sorting; skipped entrants
        // leave no gap in it.
        row->index = int32_t(mRows.size());
        mRows.push_back(row);
    }
    // Equal places end in no defined order.
    std::sort(mRows.begin(), mRows.end(),
              [](const SeriesRow* a, const SeriesRow* b) { return a->eventPlace < b->eventPlace; });
    // Runs after the sort because the player rows are positions in the sorted list. With one local
    // player both fields end on the same row.
    for (size_t i = 0; i < mRows.size(); ++i) {
        GOpponent* opponent = manager != nullptr ? manager->FindOpponent(mRows[i]->opponentKey) : nullptr;
        const HSIMABLE simable = opponent != nullptr ? opponent->GetSimable() : nullptr;
        // Without this skip, an opponent with no simable would match the null handle of an absent
        // local player.
        if (simable == nullptr) continue;
        if (simable == first && mFirstPlayerRow < 0) mFirstPlayerRow = int(i);
        if (simable == last && mLastPlayerRow < 0) mLastPlayerRow = int(i);
    }
    return true;
}

// --- matchup results ---------------------------------------------------------

GetMatchupResults::~GetMatchupResults() {
    FreeRows(mRows);
}

// Needs a live race with parameters; unlike DALPostRaceType it does not fall back to the event.
// Rows are made group by group in order of place, then reordered for some types.
bool GetMatchupResults::Execute() {
    FreeRows(mRows);
    mTitles[0][0] = mTitles[1][0] = '\0';
    GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || race->GetRaceParameters() == nullptr) return false;
    const int type = race->GetRaceType();
    if (InRange(type, 0, 7) || InRange(type, 9, 14)) {
        DALCopyText(mTitles[0], kTitleSize, 0xCCCA8DB3);
    } else if (type == 8) {
        DALCopyText(mTitles[0], kTitleSize, 0xF276BB08);
        DALCopyText(mTitles[1], kTitleSize, 0x3F70F7C9);
    } else if (InRange(type, 16, 21) || InRange(type, 23, 31)) {
        // The heat is counted from 0 and shown from 1, so heat 0 is titled with 1.
        DALFormatKey(mTitles[0], kTitleSize, 0xBE57A5A4, DALRead::Int(3012) + 1);
    }
    const int groups = type == 8 ? 2 : 1;
    // The racer count is both the fallback and the upper limit: an answer of 4 in a race of 2
    // gives 2.
    const int count = std::min(DALRead::Int(3009, -1, -1, -1, race->GetRacerCount()), race->GetRacerCount());
    const bool metric = !ImperialSpeed();
    IPlayer* firstPlayer = LocalPlayer(false);
    IPlayer* lastPlayer = LocalPlayer(true);
    const HSIMABLE first = HandleOf(firstPlayer), last = HandleOf(lastPlayer);
    for (int g = 0; g < groups; ++g) {
        for (int p = 1; p <= count; ++p) {
            const GRacerInfo* racer = nullptr;
            // Finds the racer holding this place in this group. A place nobody holds produces no
            // row, and if two racers share a place only the first slot found gets one.
            for (int i = 0; i < race->GetRacerCount() && racer == nullptr; ++i)
                if (race->Slot(i).place == p && race->Slot(i).group == g) racer = &race->Slot(i);
            if (racer == nullptr) continue;
            MatchupRow* row = NewRow<MatchupRow>(kRowLabel);
            if (row == nullptr) continue;
            DALFormatKey(row->place, kTextSize, kPlaceFormat, p);
            Copy(row->name, kTextSize, racer->GetName());
            char* out = row->result;
            // The first reason that tests true names the result, so the order of these checks sets
            // the priority; a real result is shown only when none applies.
            if (racer->TestFinishReason(kTotalled)) {
                DALCopyText(out, kTextSize, 0x5ABE2E76);
            } else if (racer->TestFinishReason(kEngineBlown)) {
                DALCopyText(out, kTextSize, 0xC1447D20);
            } else if (racer->TestFinishReason(kDisconnected)) {
                DALCopyText(out, kTextSize, 0x6D83E1DC);
            } else if (racer->TestFinishReason(kFalseStart)) {
                DALCopyText(out, kTextSize, 0x6AA125C1);
            } else if (racer->TestFinishReason(kOutOfRace)) {
                DALCopyText(out, kTextSize, kNoFinishText);
            } else if (InRange(type, 0, 2) || InRange(type, 6, 8)) {
                FormatTime(racer->GetRaceTime(), out, kTextSize);
            } else if (InRange(type, 3, 5)) {
                // The peak-speed value is a km/h total the race only resets.
                FormatSpeedTotal(0.0f, out, kTextSize);
            } else if (InRange(type, 9, 11) || InRange(type, 23, 31)) {
                DALFormat(out, kTextSize, "{0:d} {1:s}", DALTruncate(racer->results.points),
                          Text(kPointsLabel));
            } else if (InRange(type, 12, 14)) {
                FormatTime(racer->results.bestLapTime, out, kTextSize);
            } else if (InRange(type, 16, 18)) {
                char time[TickTime::kDefaultTextSize], top[kTextSize];
                FormatTime(racer->GetRaceTime(), time, sizeof(time));
                // Goes from m/s to mph, then to km/h if the label is metric: 50 m/s is about 111.8
                // mph and comes to about 180 km/h.
                const float mph = racer->results.topSpeed * 2.23699f;
                DALFormat(top, kTextSize, "{0:f.0} {1:s}", metric ? mph * 1.60931f : mph, Text(SpeedLabel()));
                DALFormatKey(out, kTextSize, 0x19C4712B, static_cast<const char*>(time),
                             static_cast<const char*>(top));
            } else if (InRange(type, 19, 21)) {
                FormatDistance(racer->results.wheelieDistance, out, kTextSize);
            }
            // A racer without an opponent gets -1, which sorts ahead of slot 0 and up.
            row->orderIndex = racer->opponent != nullptr ? racer->opponent->GetRacerSlot() : -1;
            const int side = RacerDriverSide(*racer);
            // Local players take precedence over the driver side: 1 for the first and 2 for the
            // last if that is another player. Other racers get 3 for driver side 2 or 3, else 0.
            // The null tests keep a racer without a simable from matching an absent player.
            if (racer->simable != nullptr && racer->simable == first)
                row->side = 1;
            else if (racer->simable != nullptr && racer->simable == last && lastPlayer != firstPlayer)
                row->side = 2;
            else
                row->side = side == 2 || side == 3 ? 3 : 0;
            mRows.push_back(row);
        }
    }
    // Types 16 to 21 are listed by racer slot instead of finishing place; the place text in each
    // row is unaffected.
    if (InRange(type, 16, 21))
        std::sort(mRows.begin(), mRows.end(),
                  [](const MatchupRow* a, const MatchupRow* b) { return a->orderIndex < b->orderIndex; });
    return true;
}

// --- practice ----------------------------------------------------------------

bool DL_PR_GetPracticeResults::Execute() {
    // Reads row 0 throughout. The buffers here are this class's 32 characters, not the namespace's
    // 56, so longer texts have less room than in the stats list.
    const int mode = RaceTypeToRaceMode(DALPostRaceType());
    const Text speed(SpeedLabel());
    switch (mode) {
    case 1:
    case 2:
    case 3:
        DALCopyText(mTitle, kTextSize, mode == 3 ? 0x236B8FF2 : 0x5229AA74);
        // Title and id are chosen by the same test and must stay paired; the stats list uses the
        // same two labels for 1000 and 1001.
        DALFormat(mValue, kTextSize, "{0:f.0} {1:s}", RacerFloat(mode == 3 ? 1000 : 1001, 0), speed);
        DALCopyText(mLabel, kTextSize, 0xEBC52B1E);
        FormatTime(RacerFloat(1008, 0), mTime, kTextSize);
        return true;
    case 4:
        DALCopyText(mTitle, kTextSize, 0xC2A4B8FC);
        DALFormat(mValue, kTextSize, "{0:d} {1:s}", RacerInt(1073, 0), Text(kPointsLabel));
        // Mode 4 shows a points value and no time, so these are blanked in case an earlier run
        // filled them.
        mLabel[0] = mTime[0] = '\0';
        return true;
    default:
        // Other modes have no practice result: the texts keep their previous content, and false
        // tells the caller not to use them.
        return false;
    }
}
