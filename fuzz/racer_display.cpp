// The HUD's display commands read the live race every frame, and the result
// screens read the finished race and its event; racer values come from the
// simulation and from peers, so any of them may be NaN, infinite or huge.
// The input builds a race status of up to eight racers with arbitrary
// values, runs every display command over several frames (the commands
// keep their state between frames, as the widgets keep them), then every
// post-race command, with label texts and formats taken from the input and
// some row allocations refused. Nothing may crash, every text stays
// terminated inside its buffer and every row a command made is freed.
//
// Input: a head {race type, racers, player slot, metric, laps, sectors,
// refused rows (4 bytes), text count}; the texts (a length byte and its
// characters each); the race's values {race length, lap length, sector
// distances, sector owners}; then edits {field, racer, value (4 bytes)}
// (an array's edits one more byte, the entry), a 0xFF field ending a
// frame's edits.
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/dal/tests/DALRaceData.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/engine/text/FEFormat.h"
#include "fuzz/InputReader.h"
#include "game/events/EventSys.h"
#include "gameplay/GEvent.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRacerInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace DALRacerCommands;

[[noreturn]] void Fail(const char* what, int value) {
    std::fprintf(stderr, "racer_display: %s (%d)\n", what, value);
    std::abort();
}

template <size_t N> void CheckText(const char (&text)[N], const char* what) {
    if (std::memchr(text, '\0', N) == nullptr) Fail(what, int(N));
}

// Label texts and formats from the input, handed out from one room that the
// next text asked for overwrites, as the localiser may do; formats go
// through the front end's typed formatter, as in the program.
class InputTexts final : public DALTexts {
public:
    const char* GetText(uint32_t key) override {
        if (texts.empty()) return nullptr;
        std::snprintf(mRoom, sizeof(mRoom), "%s", texts[key % texts.size()].c_str());
        return mRoom;
    }
    bool HasText(uint32_t key) override { return !texts.empty() && (key & 1) != 0; }
    int32_t GetCurrentLanguage() override { return 0; }
    bool FormatNumbers(char* out, int size, uint32_t formatKey, const int32_t* values, int count) override {
        const char* format = GetText(formatKey);
        if (format == nullptr || count < 0 || count > 3) return false;
        FEFormatArg args[3] = {0, 0, 0};
        for (int i = 0; i < count; ++i)
            args[i] = FEFormatArg(values[i]);
        return FEvsnprintf(out, size, format, FEFormatArgs{args, count}) >= 0;
    }
    int Format(char* out, int size, const char* format, const DALFormatArg* args, int count) override {
        FEFormatArg typed[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const int n = count < 0 ? 0 : (count < 8 ? count : 8);
        for (int i = 0; i < n; ++i)
            typed[i] = args[i].kind == DALFormatArg::kInt     ? FEFormatArg(args[i].i)
                       : args[i].kind == DALFormatArg::kFloat ? FEFormatArg(args[i].d)
                                                              : FEFormatArg(args[i].s);
        return FEvsnprintf(out, size, format, FEFormatArgs{typed, n});
    }
    std::vector<std::string> texts;

private:
    char mRoom[72] = {};
};

// Row memory that refuses the allocations the input names (by number, from
// 1, up to 32) and counts the rows out.
class RefusingRows final : public DALRowMemory {
public:
    void* Alloc(size_t size, const char* label) override {
        const int n = made++;
        if (n < 32 && (refuse >> n & 1u) != 0) return nullptr;
        ++live;
        return pool.Alloc(size, label);
    }
    void Free(void* block) override {
        if (block == nullptr) return;
        --live;
        pool.Free(block);
    }
    uint32_t refuse = 0;
    int made = 0, live = 0;
    PoolRowMemory pool;
};

// A racer's numbers an edit may set: floats, then whole numbers.
float GRacerInfo::*const kFloats[] = {
    &GRacerInfo::completion,       &GRacerInfo::lapCompletion,
    &GRacerInfo::bestCompletion,   &GRacerInfo::distanceToCheckpoint,
    &GRacerInfo::distanceDriven,   &GRacerInfo::airTime,
    &GRacerInfo::lastLapTime,      &GRacerInfo::checkpointRaceTime,
    &GRacerInfo::finishSpeed,      &GRacerInfo::time0To60,
    &GRacerInfo::time0To100,       &GRacerInfo::time70To150,
    &GRacerInfo::time60Ft,         &GRacerInfo::timeQuarterMile,
    &GRacerInfo::timeEighthMile,   &GRacerInfo::launchTime,
    &GRacerInfo::longestAirTime,   &GRacerInfo::upsideDownTime,
    &GRacerInfo::distanceToStart,  &GRacerInfo::referenceFirstLapTime,
    &GRacerInfo::referenceLapTime, &GRacerInfo::speedBandTime,
    &GRacerInfo::handicap,
};
float RacerResults::*const kResultFloats[] = {
    &RacerResults::points,      &RacerResults::finalRaceTime, &RacerResults::topSpeed,
    &RacerResults::bestLapTime, &RacerResults::engineTotal,   &RacerResults::bestSector,
    &RacerResults::score,       &RacerResults::speedScore,    &RacerResults::wheelieDistance,
};
int32_t GRacerInfo::*const kInts[] = {
    &GRacerInfo::place,         &GRacerInfo::placeChange, &GRacerInfo::checkpointsThisLap,
    &GRacerInfo::trapCount,     &GRacerInfo::bonusCount,  &GRacerInfo::momentCount,
    &GRacerInfo::group,         &GRacerInfo::raceBonus,   &GRacerInfo::speedBand,
    &GRacerInfo::characterRank,
};
constexpr uint32_t kReasons[] = {0,          kFinished,    kCrossedLine, kOutOfRace,         kKnockedOut,
                                 kTotalled,  kEngineBlown, kOutKind80,   kChallengeComplete, kDisconnected,
                                 kFalseStart};

// One edit of a racer, the player's car or the event.
void Edit(InputReader& in, uint8_t field, GRaceStatus& race, DALTest::TestCar& car, GEvent* event,
          std::vector<GOpponent*>& entrants) {
    const uint8_t index = in.Byte();
    const uint32_t word = in.Word();
    float f;
    std::memcpy(&f, &word, sizeof(f));
    // Bit 6 of the field takes a plain value instead of any bit pattern.
    if ((field & 0x40) != 0) f = float(int32_t(word)) / 64.0f;
    const int n = race.GetRacerCount();
    GRacerInfo& r = race.Slot(n > 0 ? index % n : 0);
    const int i = field & 0x3F;
    constexpr int kF = int(std::size(kFloats)), kR = int(std::size(kResultFloats)),
                  kI = int(std::size(kInts));
    if (i < kF) {
        r.*kFloats[i] = f;
    } else if (i < kF + kR) {
        r.results.*kResultFloats[i - kF] = f;
    } else if (i < kF + kR + kI) {
        r.*kInts[i - kF - kR] = int32_t(word);
    } else {
        const int kind = i - kF - kR - kI;
        // The edits of an array take the entry from one more byte.
        const int at = kind <= 2 || kind == 7 ? in.Byte() : 0;
        switch (kind) {
        case 0:
            r.completionTimes[at % GRacerInfo::kCompletionSlots] = f;
            break;
        case 1:
            r.trapSpeeds[at % GRacerInfo::kTrapSlots] = f;
            r.trapPlaces[at % GRacerInfo::kTrapSlots] = int32_t(word >> 8);
            break;
        case 2:
            r.splitTimes[at % 4] = f;
            r.splitPlaces[at % 4] = int32_t(word >> 8);
            break;
        case 3:
            r.results.finishReason = (word & 0x100) != 0 ? word : kReasons[word % std::size(kReasons)];
            break;
        case 4:
            r.results.lapsCompleted = int32_t(word);
            break;
        case 5:
            r.raceTimer.Reset(f);
            break;
        case 6:
            r.lapTimer.Reset(f);
            break;
        case 7:
            race.SetLapTime(at % GRaceStatus::kMaxLapRows, index % GRaceStatus::kMaxRacers, f);
            break;
        case 8: {
            // A name as a peer may send it: any bytes, cut to the room.
            for (int c = 0; c < 4; ++c)
                r.name[(index + c) % 31] = char(word >> (8 * c));
            r.name[31] = '\0';
            break;
        }
        case 9:
            car.vehicle->speed = f;
            break;
        case 10:
            car.engine->rpm = f;
            car.engine->redline = float(word & 0xFFFF);
            break;
        case 11:
            car.gearbox->gear = int(int8_t(word));
            car.vehicle->flagC = (word & 0x100) != 0;
            break;
        case 12:
            r.drift.EnterSection(0, f);
            break;
        case 13:
            race.raceLength = f;
            break;
        case 14:
            if (!entrants.empty() && event != nullptr) {
                GHeatResult* result =
                    event->GetRacerHeatResult(entrants[index % entrants.size()], (index >> 4) % 5);
                if (result != nullptr) {
                    result->place = int32_t(word % 11) - 1;
                    result->points = f;
                    result->raceTime = f;
                    result->score = f;
                    result->finishReason = kReasons[(word >> 8) % std::size(kReasons)];
                }
            }
            break;
        default:
            r.opponent = entrants.empty() ? nullptr : entrants[index % entrants.size()];
            if (r.opponent != nullptr) r.opponent->SetTargetTime(f);
            break;
        }
    }
}

struct Fixture {
    Fixture() {
        DALManager::Get().Init();
        CreateUserProfiles();
        EventSys::InitQueues();
        CreateOpponentManager();
        DALTextsService::Install(&texts);
        DALRowMemoryService::Install(&rows);
        if (data.Database().FindRace(DALTest::kGripRace) == nullptr) Fail("the race data did not load", 0);
        for (int i = 0; i < 4; ++i) {
            GOpponent* o =
                GOpponentManager::Get()->CreateOpponent(i == 0 ? "Me" : "Them", 0x6F000001u + uint32_t(i));
            if (i == 0) QueryOpponent<GILocalHumanOpponent>(o)->SetPlayer(car.player.get());
            opponents.push_back(o);
        }
    }
    DALTest::RaceData data;
    DALTest::TestCar car;
    InputTexts texts;
    RefusingRows rows;
    std::vector<GOpponent*> opponents;
};

// Every display command, kept across frames as the HUD keeps them.
struct Hud {
    RaceInformationCmd info;
    SplitTimeCmd split;
    LapTimeCmd lap;
    LeaderboardCmd board;
    PositionCmd position;
    SectorDisplayCmd sectors;
    TachCmd tach;
    StagingTachCmd staging;
    DragRaceExtraStats drag;
    DriftRaceScores drift;

    void Init(IPlayer* player) {
        info.Init(player, 0);
        split.Init(player);
        lap.Init(player);
        board.Init(player);
        position.Init(player);
        sectors.Init(player);
        tach.Init(player);
        staging.Init(player);
        drag.Init(player);
        drift.Init(player);
    }
    void Frame() {
        info.Execute();
        for (const auto& text : info.mTexts)
            CheckText(text, "a race information text is not terminated");
        CheckText(info.mAnnouncement, "the announcement is not terminated");
        split.Execute();
        if (lap.Execute()) lap.BuildMessage();
        CheckText(lap.mMessage, "the lap message is not terminated");
        board.Execute();
        for (const auto& row : board.mRows) {
            CheckText(row.value, "a leaderboard value is not terminated");
            CheckText(row.second, "a leaderboard text is not terminated");
        }
        CheckText(board.mGap, "the gap text is not terminated");
        for (int i = 0; i < LeaderboardCmd::kRows; ++i) {
            board.GetRacerName(i);
            board.GetPlaceIndex(i);
        }
        position.Execute();
        CheckText(position.mPlace, "the place text is not terminated");
        sectors.Execute();
        for (int s = 0; s < SectorDisplayCmd::kSectors; ++s) {
            CheckText(sectors.mTexts[s], "a sector text is not terminated");
            sectors.GetOwnerName(s);
        }
        tach.Execute();
        staging.Execute();
        while (staging.NextAnnouncement() != 0) {
        }
        drag.Execute();
        char stat[24];
        for (int s = 0; s < DragRaceExtraStats::kStats; ++s) {
            std::memset(stat, 0xAA, sizeof(stat));
            drag.GetStatText(s, stat, 16);
            for (int c = 16; c < int(sizeof(stat)); ++c)
                if (uint8_t(stat[c]) != 0xAA) Fail("a drag time reached past its size", s);
        }
        drift.Execute();
    }
};

void PostRaceCommands(int racers) {
    GetPostRaceInfo().Execute();
    GetEventMatchupType().Execute();
    for (int player : {0, 1}) {
        DL_PR_GetRewards rewards(player);
        rewards.Execute();
        CheckText(rewards.mPlaceName, "a reward text is not terminated");
        CheckText(rewards.mTotalText, "a reward text is not terminated");
        CheckText(rewards.mPrize, "a reward text is not terminated");
        CheckText(rewards.mDifference, "a reward text is not terminated");
        CheckText(rewards.mStatus, "a reward text is not terminated");
    }
    for (int row = -1; row <= racers; ++row) {
        DL_PR_GetStatsList stats(row);
        stats.Execute();
        for (int i = -1; i <= stats.GetRowCount(); ++i)
            for (int column = 0; column < 3; ++column)
                stats.GetText(i, column);
    }
    for (bool title : {false, true}) {
        DL_PR_GetSeriesStandings standings(title);
        standings.Execute();
        for (const DALPostRace::SeriesRow* row : standings.mRows) {
            CheckText(row->place, "a standings text is not terminated");
            CheckText(row->name, "a standings text is not terminated");
            CheckText(row->total, "a standings text is not terminated");
        }
    }
    {
        GetMatchupResults matchup;
        matchup.Execute();
        for (const DALPostRace::MatchupRow* row : matchup.mRows)
            CheckText(row->result, "a matchup text is not terminated");
    }
    DL_PR_GetPracticeResults practice;
    practice.Execute();
    CheckText(practice.mTime, "a practice text is not terminated");
    DL_PR_GetStandingsList list;
    list.Execute();
    list.GetEntry(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    InputReader in(data, size);
    const int raceType = in.Byte() % 32;
    const int racers = 1 + in.Byte() % GRaceStatus::kMaxRacers;
    const int playerSlot = in.Byte() % (racers + 1); // racers: the player has no racer
    const uint8_t metric = in.Byte();
    const uint8_t laps = in.Byte();
    const uint8_t sectors = in.Byte();
    fixture.rows.refuse = in.Word();
    fixture.rows.made = 0;
    fixture.texts.texts.clear();
    for (int t = in.Byte() % 5; t > 0; --t) {
        std::string text;
        for (int c = in.Byte() % 64; c > 0; --c)
            text += char(in.Byte() | 1); // no terminator inside a text
        fixture.texts.texts.push_back(text);
    }

    UserProfile* profile = GetUserProfile(0);
    profile->~UserProfile();
    new (profile) UserProfile();
    ResetProfileOptions();
    DALManager::Get().SetInt(5052, metric & 1, -1, -1, -1);

    GEvent* event = GEvent::Create();
    for (int i = 0; i < 4 && i < racers; ++i)
        event->AddEntrant(fixture.opponents[size_t(i)]);
    event->SetHeatCount(1 + metric % 3);
    event->SetHeat((metric >> 2) % 3);
    {
        DALTest::LiveRace live(raceType);
        live.record.numLaps = int8_t(laps % 12);
        GRaceStatus& race = *live.status;
        for (int i = 0; i < racers; ++i)
            race.AddRacer(i == playerSlot ? fixture.car.Handle() : nullptr)->place = i + 1;
        race.SetNumSectors(sectors % (GRaceStatus::kMaxSectors + 2));
        race.raceLength = in.Float();
        race.lapLength = in.Float();
        for (float& d : race.sectorDistances)
            d = in.Float();
        for (uint32_t s = 0; s < GRaceStatus::kMaxSectors; ++s)
            race.SetSectorOwner(s, in.Byte() % 10);
        race.SetRaceActive((metric & 2) != 0);

        auto hud = std::make_unique<Hud>();
        hud->Init(fixture.car.player.get());
        for (int frame = 0; frame < 16 && !in.Done(); ++frame) {
            for (uint8_t field = in.Byte(); field != 0xFF && !in.Done(); field = in.Byte())
                Edit(in, field, race, fixture.car, event, fixture.opponents);
            hud->Frame();
        }
        PostRaceCommands(racers);
        if (fixture.rows.live != 0) Fail("rows outlived their command", fixture.rows.live);
        TogglePlayerCarInput(true).Execute();
        TogglePlayerCarInput(false).Execute();
    }
    GEvent::Destroy();
    EventSys::InitQueues();
    return 0;
}
