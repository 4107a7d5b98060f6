/*
 * Runs the race HUD's widgets against made-up racers and data values and checks what they show. A
 * test sets the values, makes a widget for a slot and race kind, steps it by seconds with Run,
 * then reads the package's objects: their texts, current scripts and hidden flags. Flasher
 * messages take another path: the fixture replaces the flasher action with one that records each
 * message in a vector. Values go in before the widget is made wherever a test checks the state it
 * starts in. Lap and finish messages also need the event queue pumped before their effects are
 * checked.
 */
#include "frontend/engine/hud/tests/HudWidgetFixture.h"

#include "core/Hash.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "gameplay/GRacerInfo.h"

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace hudtest;

// A flasher's data copied out of the event, so a test can check it after the event itself is gone.
// A null text is kept as an empty string.
struct Flasher {
    std::string text;
    uint32_t style;
    int priority;
};
// The recording action captures nothing, so it reaches the running fixture's vector through this
// pointer. It is set only between SetUp and TearDown.
std::vector<Flasher>* gFlashers = nullptr;

// The commands' texts through the front end's formatter and language tables,
// as the program installs them.
class FormattedTexts final : public DALTexts {
public:
    const char* GetText(uint32_t key) override { return GetLocalizedString(key); }
    bool HasText(uint32_t key) override { return IsLanguageStringPresent(key); }
    int32_t GetCurrentLanguage() override { return 0; }
    bool FormatNumbers(char*, int, uint32_t, const int32_t*, int) override { return false; }
    // Converts the arguments to the front end's own type before formatting. At most four are
    // passed on: the loop and the count given to FEFormatArgs use the same limit, so the formatter
    // is never told of more entries than `typed` holds. With a count of 6, the first four are
    // converted and 4 is passed. A kind that is neither int nor float is taken as a string.
    int Format(char* out, int size, const char* format, const DALFormatArg* args, int count) override {
        FEFormatArg typed[4] = {0, 0, 0, 0};
        for (int i = 0; i < count && i < 4; ++i)
            typed[i] = args[i].kind == DALFormatArg::kInt     ? FEFormatArg(args[i].i)
                       : args[i].kind == DALFormatArg::kFloat ? FEFormatArg(args[i].d)
                                                              : FEFormatArg(args[i].s);
        return FEvsnprintf(out, size, format, FEFormatArgs{typed, count < 4 ? count : 4});
    }
};

constexpr int kSprint = 0, kCircuit = 6, kSector = 9, kLapRecord = 12;

class HudRaceInfo : public HudCarWidgetTest {
protected:
    void SetUp() override {
        HudCarWidgetTest::SetUp();
        gFlashers = &flashers;
        // The action in place has to be read before the next call replaces it, because TearDown
        // puts it back for later tests.
        previous = EFlasherGeneric::GetAction();
        EFlasherGeneric::SetAction([](EFlasherGeneric& e) {
            gFlashers->push_back({e.mText != nullptr ? e.mText : "", e.mStyle, e.mPriority});
        });
        // The texts are keyed by hash, and {0:s} and {1:s} mark where the formatted arguments go.
        // The expected flasher texts in the tests are built from these, so a change here changes
        // them too.
        LoadStrings({{0x8155911Cu, "NEW RECORD {0:s}"},
                     {0xAC05EE6Au, "{0:s} SET A RECORD {1:s}"},
                     {0xBF64ACCEu, "LAP"},
                     {StringHash("HUD_FINAL_LAP"), "FINAL LAP"},
                     {0x5EB0393Eu, "AHEAD OF NEXT {0:s}"},
                     {0x489F8087u, "BEHIND LEADER {0:s}"},
                     {0x527D89C9u, "BUSTED"}});
        UpdateSimTimeCounters();
    }
    void TearDown() override {
        // The old action goes back before the pointer is cleared. The other way round, a flasher
        // sent in between would write through a null pointer.
        EFlasherGeneric::SetAction(previous);
        gFlashers = nullptr;
        HudCarWidgetTest::TearDown();
    }
    // The player's racer and `others` more, named, placed in slot order.
    void Racers(int others) {
        GRacerInfo* own = status->AddRacer(car.Handle());
        std::strcpy(own->name, "Player");
        own->place = 1;
        for (int i = 0; i < others; ++i) {
            // The handles are invented numbers that serve only as identities: Rival1 is 0x1000,
            // Rival2 is 0x1001. Tests send the same numbers in messages to speak for a rival.
            // Rival1 sits in slot 1 with place 2, behind the player in slot 0.
            GRacerInfo* r = status->AddRacer(reinterpret_cast<HSIMABLE>(uintptr_t(0x1000 + i)));
            std::snprintf(r->name, sizeof(r->name), "Rival%d", i + 1);
            r->place = i + 2;
        }
    }
    // The name cycles wait for a row to reach "APPEAR", and the tests put it there by hand instead
    // of depending on the animation's length.
    void Script(const char* object, const char* script) {
        FEngSetScript(Object(object), FEHashUpper(script), true);
    }
    std::string Hashed(uint32_t hash) { return Text(Object(hash)); }
    // A null object counts as not hidden, so EXPECT_TRUE(Hidden(...)) also proves that the object
    // was found.
    bool Hidden(FEObject* o) { return o != nullptr && (o->flags & FEObjFlag_Hidden) != 0; }

    FormattedTexts texts;
    // Declared after `texts`, so it is destroyed first and the service is uninstalled while the
    // object it refers to still exists.
    DALTextsService::Scoped textsInstalled{texts};
    std::vector<Flasher> flashers;
    EFlasherGeneric::Hook previous = nullptr;
};

TEST_F(HudRaceInfo, RaceInformationShowsLapsTimerAndTheNameFlasher) {
    Racers(3);
    values.ints[{3006, -1}] = 3; // laps
    values.ints[{3035, -1}] = 1; // multi-player start: the name flasher
    auto& info = Widget<RaceInformation>(HudSlots::kRaceInformation, kCircuit);
    EXPECT_TRUE(Current(Object(0xB99C998Au), FEHashUpper("laps"))) << "lap races count laps";
    EXPECT_FALSE(Hidden(Object(0x51150857u))) << "the lap header shows";
    EXPECT_TRUE(Hidden(Object(0xCE5C13FBu))) << "no speed-trap score outside kind 2";
    EXPECT_TRUE(Hidden(Object(0xB117EDEEu)));
    EXPECT_TRUE(info.IsNameToShow());
    Run(info, 0.1f);
    EXPECT_EQ(Hashed(0x1B139137u), "1") << "the lap shown";
    EXPECT_EQ(flashers.size(), 1u);
    EXPECT_EQ(flashers[0].text, "\nPlayer");
    EXPECT_EQ(flashers[0].style, FEHashUpper("ZOOMINWHITE"));
    EXPECT_EQ(flashers[0].priority, 2);
    Run(info, 0.1f);
    EXPECT_EQ(flashers.size(), 1u) << "the name shows once";

    // The same slot is made again for another race kind, and the object that was on "laps" must
    // now be on "percent".
    auto& sprint = Widget<RaceInformation>(HudSlots::kRaceInformation, kSprint);
    EXPECT_TRUE(Current(Object(0xB99C998Au), FEHashUpper("percent")));
    (void)sprint;
}

TEST_F(HudRaceInfo, LapRecordFlashersInLapRecordRaces) {
    Racers(1);
    values.ints[{3006, -1}] = 5;
    auto& info = Widget<RaceInformation>(HudSlots::kRaceInformation, kLapRecord);
    // The start value is far above any lap time used here, so the first finished lap beats it and
    // counts as a record.
    EXPECT_EQ(info.GetBestLap(), 10000000.0f) << "no lap yet";
    // Reports one finished lap and returns the last flasher it caused, or "(none)". The list is
    // cleared first so that an earlier lap's text can't be taken for this one's.
    auto lap = [&](HSIMABLE racer, float seconds) {
        flashers.clear();
        Hermes::MNotifyLapFinished m;
        m.Racer = racer;
        m.LapTime = seconds;
        m.Send(Hermes::Ports::kGameplay);
        EventSys::PumpQueue(EventSys::kGeneralQueue);
        return flashers.empty() ? std::string("(none)") : flashers.back().text;
    };
    // 65.43 s is one minute and 5.43 s, hence 1:05.43. The order of the laps matters from here on:
    // the rival's 61.0 beats this record, after which the player's 66.0 is only an ordinary lap.
    EXPECT_EQ(lap(car.Handle(), 65.43f), "NEW RECORD 1:05.43");
    EXPECT_EQ(flashers.back().priority, 3);
    EXPECT_EQ(lap(reinterpret_cast<HSIMABLE>(uintptr_t(0x1000)), 61.0f), "RIVAL1 SET A RECORD 1:01.00")
        << "another racer's record names it in upper case";
    EXPECT_EQ(lap(reinterpret_cast<HSIMABLE>(uintptr_t(0x1000)), 70.0f), "(none)")
        << "another racer's slower lap is not the player's business";
    EXPECT_EQ(lap(car.Handle(), 66.0f), "\nLAP\n1:06.00");
    // Four of five laps done leaves one, so the same 66.0 s now brings the final-lap text.
    status->Slot(0).results.lapsCompleted = 4;
    info.Command().mLapCount = 5; // the race's laps as the command read them
    EXPECT_EQ(lap(car.Handle(), 66.0f), "\nFINAL LAP\nLAP : 1:06.00") << "the next lap is the last";

    // The lap-time widget stays silent in these races.
    auto& lapTime = Widget<LapTime>(HudSlots::kLapTime, kLapRecord);
    flashers.clear();
    // The count goes from 4 to 5 after the widget was made, which gives it a finished lap it could
    // have announced.
    status->Slot(0).results.lapsCompleted = 5;
    Run(lapTime, 0.1f);
    EXPECT_TRUE(flashers.empty());
}

TEST_F(HudRaceInfo, TheOwnRacersFinishHidesTheHudAndFlashesABust) {
    Racers(1);
    values.ints[{3037, -2}] = 1;
    auto& info = Widget<RaceInformation>(HudSlots::kRaceInformation, kSprint);
    (void)info;
    // Static because the handler captures nothing, and set to zero again because a static keeps
    // its count if the test is repeated in one process.
    static int hides = 0;
    hides = 0;
    const uint32_t id = Hermes::SubscribeFunction<Hermes::MHideHUD>(
        [](const Hermes::Message& m) {
            EXPECT_EQ(static_cast<const Hermes::MHideHUD&>(m).ShowFlashers, 1);
            ++hides;
        },
        Hermes::Ports::kFrontend);
    // The rival's finish carries the same 6 as the player's, so only the racer's handle can
    // account for the single hide.
    Hermes::MNotifyRacerFinished(reinterpret_cast<HSIMABLE>(uintptr_t(0x1000)), 6)
        .Send(Hermes::Ports::kGameplay);
    Hermes::MNotifyRacerFinished(car.Handle(), 6).Send(Hermes::Ports::kGameplay);
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    // Comes after the pump, so the hide is still counted, and before the test ends, so messages of
    // later tests don't reach this handler.
    Hermes::Handler::Unsubscribe(id);
    EXPECT_EQ(hides, 1) << "only the player's own racer";
    ASSERT_EQ(flashers.size(), 1u);
    EXPECT_EQ(flashers[0].text, "BUSTED");
}

TEST_F(HudRaceInfo, LeaderBoardRowsTheToggleAndTheNameCycle) {
    Racers(2);
    // Places are made to differ from slot order. Rows sorted by slot would put Rival1 second and
    // fail the checks below.
    status->Slot(1).place = 3; // Rival1 third, Rival2 second
    status->Slot(2).place = 2;
    auto& board = Widget<LeaderBoard>(HudSlots::kLeaderBoard, kSprint);
    EXPECT_TRUE(Current("LBBACKING_BOTTOM", "POS4")) << "three racers and the extra row";
    EXPECT_FALSE(Hidden(Object("RACER_GROUP_3")));
    EXPECT_FALSE(Hidden(Object("RACER_GROUP_4"))) << "the extra row";
    EXPECT_TRUE(Hidden(Object("RACER_GROUP_5")));
    EXPECT_TRUE(Current("VOIP_ICON_RACER_4", "VOIP_UNAVAILABLE"));
    EXPECT_TRUE(Current("LEADERBOARDGROUP", "HIDE"));

    Run(board, 0.1f);
    EXPECT_FALSE(board.IsStarted()) << "the toggle is off";
    // The board follows this value at each step: 1 starts it and fades it in, and 0 at the end of
    // the test stops it and fades it out.
    values.ints[{5043, -2}] = 1;
    Run(board, 0.1f);
    EXPECT_TRUE(board.IsStarted());
    EXPECT_TRUE(Current("LEADERBOARDGROUP", "FADEIN"));
    EXPECT_EQ(Text("RACER_POSITION_1"), "Player");
    EXPECT_EQ(Text("RACER_POSITION_2"), "Rival2");
    EXPECT_EQ(Text("RACER_POSITION_3"), "Rival1");
    EXPECT_EQ(Text("POSITION_2"), "2");
    EXPECT_TRUE(Current(Object("RACER_POSITION_1"), DALRacerCommands::LeaderboardCmd::kPlayerRowKey));
    EXPECT_TRUE(Current(Object("RACER_POSITION_2"), DALRacerCommands::LeaderboardCmd::kRowKey));
    EXPECT_EQ(Text(Object(0x81750EC4u)), "-----") << "no target time without an opponent record";

    // Rows with a value cycle: 0 -> 4 after 2.1 s, 4 -> 2 on "APPEAR", then
    // the values show; 2 -> 3 after 2.1 s, 3 -> 0 on "APPEAR".
    Run(board, 2.2f);
    EXPECT_EQ(board.GetCycleState(), 4);
    EXPECT_TRUE(Current(Object("RACER_2"), 0x033113ACu));
    Script("RACER_2", "APPEAR");
    Run(board, 0.1f);
    EXPECT_EQ(board.GetCycleState(), 2);
    EXPECT_EQ(Text("RACER_POSITION_2"), board.Command().GetValueText(2)) << "the value in place of the name";
    Run(board, 2.2f);
    EXPECT_EQ(board.GetCycleState(), 3);
    Script("RACER_2", "APPEAR");
    Run(board, 0.1f);
    EXPECT_EQ(board.GetCycleState(), 0);
    // A step of no length fills the rows again in state 0 without bringing the next 2.1 s change
    // nearer.
    Run(board, 0.0f);
    EXPECT_EQ(Text("RACER_POSITION_2"), "Rival2");

    values.ints[{5043, -2}] = 0;
    Run(board, 0.1f);
    EXPECT_FALSE(board.IsStarted());
    EXPECT_TRUE(Current("LEADERBOARDGROUP", "FADEOUT"));
}

TEST_F(HudRaceInfo, FourUpRefreshesAtMostTenTimesASecond) {
    // Six racers with the player, more than the four rows can hold, so the empty fifth row means
    // something.
    Racers(5);
    values.ints[{5043, -2}] = 1;
    values.ints[{3010, -1}] = 6;
    auto& board = Widget<LeaderBoard4Up>(HudSlots::kLeaderBoard4Up, kSprint);
    EXPECT_FALSE(Hidden(Object("RACER_4UP_4")));
    EXPECT_TRUE(Current(Object(0x6F95AD95u), FEHashUpper("POS6"))) << "the group size of data id 3010";
    EXPECT_TRUE(Current("LBBACKING_BOTTOM_4UP", "HIDE"));
    for (int frame = 0; frame < 60; ++frame)
        Run(board, 1.0f / 60.0f);
    // A tenth of a second is six frames, or seven where the summed float steps fall just short.
    // One second of 60 frames therefore gives 60/6 = 10 refreshes at most and 60/7, rounded down
    // to 8, at least.
    EXPECT_GE(board.GetRefreshCount(), 8);
    EXPECT_LE(board.GetRefreshCount(), 10);
    EXPECT_EQ(Text("RACER_POSITION_4UP_1"), "Player");
    EXPECT_EQ(Text("RACER_POSITION_4UP_4"), "Rival3");
    EXPECT_EQ(Text("POSITION_4UP_4"), "4");
    EXPECT_EQ(Text("RACER_POSITION_4UP_5"), "") << "only four rows";
}

TEST_F(HudRaceInfo, PositionShowsThePlaceOfTheRacers) {
    Racers(5);
    status->Slot(0).place = 3;
    auto& position = Widget<PositionIndicator>(HudSlots::kPositionIndicator, kSprint);
    EXPECT_EQ(Text("TOTAL_POSITION"), "6");
    Run(position, 0.1f);
    Run(position, 0.1f);
    EXPECT_EQ(Text("CURRENT_POSITION"), "3");
    EXPECT_FALSE(Hidden(Object("POSITIONGROUP")));
    // Place 0 hides the whole group instead of showing a "0".
    status->Slot(0).place = 0; // no place yet
    Run(position, 0.1f);
    Run(position, 0.1f);
    EXPECT_TRUE(Hidden(Object("POSITIONGROUP")));
}

TEST_F(HudRaceInfo, SplitsShowTheGapsInTheirColours) {
    Racers(1);
    auto& split = Widget<SplitTime>(HudSlots::kSplitTime, kSprint);
    EXPECT_FALSE(split.IsDisabled());
    // A split at the 10% mark with nobody else in the race.
    auto& cmd = split.Command();
    status->Slot(0).lapCompletion = 15.0f;
    // The step has no length, so the split comes from the lap completion of 15 having passed the
    // mark, not from time.
    Run(split, 0.0f);
    ASSERT_EQ(flashers.size(), 1u) << "a split at the 10% mark";
    EXPECT_EQ(flashers[0].style, FEHashUpper("GREENRED")) << "no one ahead";
    EXPECT_EQ(flashers[0].text, "\nAHEAD OF NEXT 0.00\n");
    EXPECT_EQ(cmd.mGapAhead, 0.0f) << "the split is cleared";

    values.ints[{3035, -1}] = 1;
    // The changed value is applied through Reset, which turns the widget off for this kind of
    // start.
    split.Reset(car.player.get(), 0);
    EXPECT_TRUE(split.IsDisabled());
}

TEST_F(HudRaceInfo, WrongWayTiming) {
    Racers(0);
    auto& wrong = Widget<WrongWIndi>(HudSlots::kWrongWay, kSprint);
    EXPECT_TRUE(Current("WRONGWAY_CONTROLLER", "HIDE"));
    values.ints[{2021, -2}] = 1;
    // The wrong-way spell lasts 0.5 + 1.0 = 1.5 s, short of the 2 s needed.
    Run(wrong, 0.5f);
    Run(wrong, 1.0f);
    values.ints[{2021, -2}] = 0;
    Run(wrong, 1.0f);
    EXPECT_TRUE(Current("WRONGWAY_CONTROLLER", "HIDE")) << "a spell under 2 s shows nothing";

    values.ints[{2021, -2}] = 1;
    // A short step follows the change before the long one, so the full 2 s are reached even if the
    // step that first sees the change isn't counted.
    Run(wrong, 0.1f);
    Run(wrong, 2.0f);
    EXPECT_TRUE(Current("WRONGWAY_CONTROLLER", "SHOW"));
    values.ints[{2021, -2}] = 0;
    Run(wrong, 0.5f);
    values.ints[{2021, -2}] = 1;
    Run(wrong, 0.1f);
    EXPECT_TRUE(Current("WRONGWAY_CONTROLLER", "SHOW")) << "a correction under 1 s keeps the warning";
    Run(wrong, 2.0f);
    Run(wrong, 3.0f);
    EXPECT_TRUE(Current("WRONGWAY_CONTROLLER", "DIM"));
    values.ints[{2021, -2}] = 0;
    Run(wrong, 0.1f);
    Run(wrong, 1.0f);
    EXPECT_TRUE(Current("WRONGWAY_CONTROLLER", "HIDE"));
}

TEST_F(HudRaceInfo, SectorDisplayCyclesOwnersAndPointsAndMovesTheNeedle) {
    Racers(1);
    // Owner 1 is the racer in slot 1, Rival1. Sector 2 is given no owner and shows dashes.
    status->sectorOwners[0] = 1;
    status->sectorBestPoints[0] = 120.0f;
    auto& sectors = Widget<SectorDisplay>(HudSlots::kSectorDisplay, kSector);
    EXPECT_TRUE(Current(Object("MAIN_GROUP"), 0x162A5654u));
    Run(sectors, 0.1f);
    EXPECT_EQ(Text("SECTORTEXT1"), "Rival1") << "the owner first";
    EXPECT_EQ(Text("SECTORTEXT2"), "---");
    EXPECT_TRUE(Current(Object("SECTOR1"), DALRacerCommands::SectorDisplayCmd::kOtherStyle));
    EXPECT_TRUE(Current("SECTORTEXT1", "CURRENT_POSITION")) << "the player is in the first quarter";
    float x = 0.0f, y = 0.0f;
    FEngGetObjectCenter(Object(0x15497855u), &x, &y);
    EXPECT_FLOAT_EQ(x, -200.0f) << "no progress: the track's left end";

    // With the 0.1 s step above, these come to 3.1 s, past the 2.1 s at which the row leaves the
    // owner's name.
    for (int i = 0; i < 3; ++i)
        Run(sectors, 1.0f);
    EXPECT_EQ(sectors.GetCycleState(), 3) << "2.1 s with a valid first row";
    Script("SS_ANIM_GROUP_1", "APPEAR");
    Run(sectors, 0.1f);
    EXPECT_EQ(sectors.GetCycleState(), 1);
    // 1.5 s stays below the next 2.1 s change, so the points are still showing when the text is
    // read.
    Run(sectors, 1.5f);
    EXPECT_EQ(Text("SECTORTEXT1"), "120") << "the best points second";
}

} // namespace
