// What the race scripts' functions call in gameplay: the lap-time table of
// the race status, a racer's drift keeper, the race-start tuning values and
// the movie player's play request.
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

TEST_F(RaceScriptParts, APlayedMovieIsReportedFinishedToTheScripts) {
    Hermes::SubscribeFunction(Record, Hermes::MNotifyMovieFinished::kKind, Hermes::Ports::kGameplay);
    GMoviePlayer movies;
    movies.Play("FMV01_Intro");
    movies.Play(nullptr);
    EXPECT_EQ(OfKind(Drain(), Hermes::MNotifyMovieFinished::kKind.GetValue()).size(), 2u);
}

} // namespace
