// What the race scripts' functions call in gameplay: the lap-time table of
// the race status, a racer's drift keeper, the race-start tuning values and
// the movie player's play requests.
#include "core/Hash.h"
#include "game/events/Events.h"
#include "gameplay/GMoviePlayer.h"
#include "gameplay/PlayerDriftProgress.h"
#include "gameplay/tests/RaceRig.h"

using namespace RaceRig;

namespace {

class RaceScriptParts : public RaceFixture {};

TEST_F(RaceScriptParts, LapTimesStayInsideTheTableAndAreClearedAtTheRaceStart) {
    mRace->SetLapTime(0, 0, 61.5f);
    mRace->SetLapTime(9, 7, 58.0f);
    for (auto [lap, racer] : {std::pair{10, 0}, {0, 8}, {-1, 0}, {0, -1}})
        mRace->SetLapTime(lap, racer, 1.0f);
    EXPECT_EQ(mRace->GetLapTime(0, 0), 61.5f);
    EXPECT_EQ(mRace->GetLapTime(9, 7), 58.0f);
    EXPECT_EQ(mRace->GetLapTime(10, 0), 0.0f);
    mRace->StartRace();
    EXPECT_EQ(mRace->GetLapTime(0, 0), 0.0f);
}

TEST_F(RaceScriptParts, TheDriftKeeperCountsPassesAndResetsWithTheRacer) {
    GRacerInfo& racer = AddRacer(1, true);
    PlayerDriftProgress::ResetTables();
    racer.drift.EnterSection(0, 2.0f);
    racer.drift.EnterSection(3, 4.0f);
    racer.drift.EnterSection(0, 1.0f);
    EXPECT_EQ(racer.drift.GetPassNumber(), 1); // the first pass is 0
    EXPECT_EQ(racer.drift.GetSectionId(), 0);
    racer.drift.ExitSection(0);
    EXPECT_FALSE(racer.drift.IsInSection());
    racer.ResetRaceData();
    EXPECT_EQ(racer.drift.GetPassNumber(), -1);
    EXPECT_EQ(racer.drift.GetTotalValue(), 0.0f);
    EXPECT_EQ(PlayerDriftProgress::GetUseSections(), 1);
}

TEST_F(RaceScriptParts, TuningValuesFallBackToTheDefaultsWithoutARace) {
    mRace->tuningValueA = 9.0f;
    mRace->tuningCurveACount = 7;
    mRace->ReadTuningCurves();
    EXPECT_EQ(mRace->tuningValueA, GRaceStatus::kDefaultTuningValueA);
    EXPECT_EQ(mRace->tuningValueB, GRaceStatus::kDefaultTuningValueB);
    EXPECT_EQ(mRace->tuningCurveACount, 2);
    EXPECT_EQ(mRace->tuningCurveB[1], GRaceStatus::kDefaultTuningCurveB);
}

std::vector<std::string>& MoviesShown() {
    static std::vector<std::string> shown;
    return shown;
}

TEST_F(RaceScriptParts, AMovieIsPlayedOnceAndAQueuedOneIsLeftForTheFrontEnd) {
    Hermes::SubscribeFunction(Record, Hermes::MNotifyMovieFinished::kKind, Hermes::Ports::kGameplay);
    MoviesShown().clear();
    EPlayRaceMovie::SetAction([](EPlayRaceMovie& e) { MoviesShown().push_back(e.mName); });
    const uint32_t finished = Hermes::MNotifyMovieFinished::kKind.GetValue();
    GMoviePlayer movies;
    movies.Play("FMV01_Intro");
    EXPECT_TRUE(movies.IsPlayed(StringHashNoCase("fmv01_intro")));
    EXPECT_TRUE(OfKind(Drain(), finished).empty()) << "the front end reports the end";
    EXPECT_EQ(MoviesShown(), std::vector<std::string>{"FMV01_Intro"});

    // Shown already (case ignored), no name, and a queued movie only report
    // the end; the queued one stays for the front end.
    movies.Queue("FMV02_Waiting");
    for (const char* name : {"fmv01_INTRO", static_cast<const char*>(nullptr), "", "FMV02_Waiting"})
        movies.Play(name);
    EXPECT_EQ(OfKind(Drain(), finished).size(), 4u);
    EXPECT_EQ(MoviesShown().size(), 1u);
    EXPECT_TRUE(movies.IsQueued("FMV02_Waiting"));
    EXPECT_EQ(movies.GetPlayedCount(), 1u);

    // PlayAll: the first queued movie reports its end and counts as shown.
    movies.PlayAll();
    EXPECT_EQ(OfKind(Drain(), finished).size(), 1u);
    EXPECT_FALSE(movies.HasQueued());
    EXPECT_TRUE(movies.IsPlayed(StringHashNoCase("FMV02_WAITING")));
    EXPECT_EQ(MoviesShown().size(), 1u);
    EPlayRaceMovie::SetAction(nullptr);
}

} // namespace
