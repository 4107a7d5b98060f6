/*
 * Checks the tachometer, the boost and nitrous gauges and the steering wheel by giving them car or
 * data values and reading the scripts and texts of their objects. The fixture records flasher
 * texts and loads readable strings for the shift and launch ratings, so a rating can be compared
 * as plain words. Ratings are set off by messages and come out as queued flasher events, so the
 * queue is pumped before they are read. Many expected values are piece numbers, the rpm's share of
 * the scale times the number of pieces.
 */
#include "frontend/engine/hud/tests/HudWidgetFixture.h"

#include "core/Chunk.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/writers/LanguageFileWriter.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GRacerInfo.h"

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace hudtest;

// Scripts, by hash, of the pieces from the redline up: this one for an unlit piece, the next for a
// lit one.
constexpr uint32_t kRedOff = 0x120A9D6Du;
constexpr uint32_t kRedOn = 0x44681736u;

// The flasher hook captures nothing and finds the running fixture's list through this pointer.
std::vector<std::string>* gFlashers = nullptr;

class HudGauges : public HudWidgetTest {
protected:
    void SetUp() override {
        HudWidgetTest::SetUp();
        gFlashers = &flashers;
        previous = EFlasherGeneric::GetAction();
        // The ratings share one style, type, channel and priority, which are checked here for each
        // flasher; only the text is kept to tell them apart.
        EFlasherGeneric::SetAction([](EFlasherGeneric& e) {
            EXPECT_EQ(e.mStyle, FEHashUpper("ZOOMINWHITE"));
            EXPECT_EQ(e.mType, 1);
            EXPECT_EQ(e.mChannel, 1);
            EXPECT_EQ(e.mPriority, 2);
            gFlashers->push_back(e.mText != nullptr ? e.mText : "");
        });
        // The ratings' texts.
        std::vector<FEWriters::LanguageString> strings;
        // Strings are looked up by hash, so the ratings' hashes get plain words for the checks to
        // compare.
        for (const auto& [hash, text] :
             {std::tuple{0x3A9DFE6Bu, "perfect shift"}, std::tuple{0x9DAD790Bu, "good shift"},
              std::tuple{0x52F0FDCEu, "perfect launch"}, std::tuple{0x90B2FB4Eu, "good launch"},
              std::tuple{0x96F3E20Au, "poor launch"}})
            strings.push_back({hash, text});
        LoadStrings(std::move(strings));
    }
    void TearDown() override {
        // Restored before the pointer is cleared, so the recording hook cannot run with a null
        // list.
        EFlasherGeneric::SetAction(previous);
        gFlashers = nullptr;
        HudWidgetTest::TearDown();
    }
    // Indexes count from 0 and object names from 1: Piece(15) is REVPIECE_16.
    FEObject* Piece(int index) { return Object(("REVPIECE_" + std::to_string(index + 1)).c_str()); }
    bool PieceIs(int index, const char* script) { return Current(Piece(index), FEHashUpper(script)); }
    bool PieceIs(int index, uint32_t script) { return Current(Piece(index), script); }
    void Flush() { EventSys::PumpQueue(EventSys::kGeneralQueue); }

    DALTest::TestCar car;
    std::vector<std::string> flashers;
    EFlasherGeneric::Hook previous = nullptr;
};

// The limit takes the first scale that holds it: 8000 stays on 8000, 8001 goes to 10000, and a low
// limit of 6500 still gets 8000.
TEST(HudTachometerScale, ByTheCarsRpmLimit) {
    for (const auto& [limit, scale] :
         {std::tuple{6500.0f, 8000}, std::tuple{8000.0f, 8000}, std::tuple{8001.0f, 10000},
          std::tuple{10000.0f, 10000}, std::tuple{10001.0f, 12000}})
        EXPECT_EQ(DigitalTachometer::ScaleFor(limit), scale) << limit;
    // The fraction is dropped, so 15.375 gives 15; the small negative share of -50 rpm, -0.256,
    // gives 0.
    EXPECT_EQ(DigitalTachometer::PieceOf(41, 3000.0f, 8000), 15) << "41 x 3000 / 8000 = 15.375";
    EXPECT_EQ(DigitalTachometer::PieceOf(41, -50.0f, 8000), 0);
    // A piece is lit when its index is not above this result, so a negative one leaves even piece
    // 0 dark.
    EXPECT_LT(DigitalTachometer::PieceOf(41, std::nanf(""), 8000), 0) << "NaN lights nothing";
    EXPECT_GT(DigitalTachometer::PieceOf(41, 1e30f, 8000), 55) << "a wild rpm lights everything";
}

TEST_F(HudGauges, RevPiecesFollowTheRpmAgainstRedlineAndLimit) {
    auto& tach = Make<DigitalTachometer>(HudSlots::kTachometer);
    // 41 x 3000 / 8000 = 15.375, so indexes 0 to 15 are lit and 16 is the first dark one.
    car.engine->rpm = 3000.0f;
    car.engine->redline = 7000.0f;
    car.engine->maxRpm = 8000.0f;
    car.gearbox->gear = 3;
    tach.Reset(car.player.get(), 0);
    EXPECT_EQ(tach.GetPieceCount(), 41);
    EXPECT_EQ(tach.GetScale(), 8000);
    EXPECT_EQ(tach.GetRedlinePiece(), 36) << "ceil(7000 / 8000 x 41)";
    EXPECT_EQ(tach.GetLimitPiece(), 41);
    tach.Update(car.player.get());
    EXPECT_TRUE(PieceIs(0, "ACTIVE"));
    EXPECT_TRUE(PieceIs(15, "ACTIVE"));
    EXPECT_TRUE(PieceIs(16, "INACTIVE"));
    // 35 is the last piece before the redline piece 36, where the red scripts begin; 40 is the
    // last piece in use.
    EXPECT_TRUE(PieceIs(35, "INACTIVE"));
    EXPECT_TRUE(PieceIs(36, kRedOff));
    EXPECT_TRUE(PieceIs(40, kRedOff));
    EXPECT_TRUE(Current(Piece(41), FEHashUpper("INIT"))) << "beyond the 41 pieces nothing changes";
    // The shown gear is one less than the gearbox's number, so 3 reads as 2, and gear 1 reads N.
    EXPECT_EQ(Text("GEAR_GROUP"), "2");
    EXPECT_EQ(Text("SPEED_TEXT"), std::to_string(int(tach.Command().mSpeed)));
    EXPECT_TRUE(Current("DRIVERASSIST_LIGHT_TC", "OFF"));

    car.engine->rpm = 7500.0f; // piece 38: into the red
    car.gearbox->gear = 1;
    tach.Update(car.player.get());
    // 41 x 7500 / 8000 = 38.4: pieces up to 38 are lit, those from 36 with the red script.
    EXPECT_TRUE(PieceIs(35, "ACTIVE"));
    EXPECT_TRUE(PieceIs(38, kRedOn));
    EXPECT_TRUE(PieceIs(39, kRedOff));
    EXPECT_EQ(Text("GEAR_GROUP"), "N");

    // A higher limit takes the next scale and turns the pieces above it off.
    car.engine->maxRpm = 8001.0f;
    // Reset takes in the new limit. On 10000 the limit is 41 x 0.8001 = 32.8, rounded up to 33, so
    // indexes from 33 on play OFF.
    tach.Reset(car.player.get(), 0);
    EXPECT_EQ(tach.GetScale(), 10000);
    EXPECT_EQ(tach.GetRedlinePiece(), 29) << "ceil(0.7 x 41)";
    EXPECT_EQ(tach.GetLimitPiece(), 33) << "ceil(41 x 0.8001)";
    tach.Update(car.player.get());
    EXPECT_TRUE(PieceIs(33, "OFF"));
    EXPECT_TRUE(PieceIs(40, "OFF"));
    // 41 x 7500 / 10000 = 30.75, cut to 30. The redline piece is now 29, so 30 is lit red and 31
    // is dark red.
    EXPECT_TRUE(PieceIs(30, kRedOn)) << "7500 rpm is piece 30 of 41 on 10000";
    EXPECT_TRUE(PieceIs(31, kRedOff));
}

TEST_F(HudGauges, DragRacesHave55PiecesUnlessStagingOrNotTheOnlyHuman) {
    values.ints[{3057, -1}] = 3;
    {
        auto& tach = Make<DigitalTachometer>(HudSlots::kTachometer, 16);
        EXPECT_TRUE(tach.HasShiftZone());
        tach.Reset(car.player.get(), 0);
        EXPECT_EQ(tach.GetPieceCount(), 55);
        values.ints[{2035, -2}] = 1;
        tach.Reset(car.player.get(), 0);
        EXPECT_EQ(tach.GetPieceCount(), 41);
        // Back to 0, so that the 41 pieces below come from the other value alone.
        values.ints[{2035, -2}] = 0;
        values.ints[{3035, -1}] = 1;
        tach.Reset(car.player.get(), 0);
        EXPECT_EQ(tach.GetPieceCount(), 41);
    }
    // 3035 is still 1 from the block above, this time already while the widget is made, and it
    // gets no shift zone.
    auto& other = Make<DigitalTachometer>(HudSlots::kTachometer, 16);
    EXPECT_FALSE(other.HasShiftZone()) << "no shift zone with data id 3035 set";
}

TEST_F(HudGauges, ShiftAndLaunchRatingsByTheWindow) {
    values.ints[{3057, -1}] = 3;
    GRacerInfo* racer = status->AddRacer(car.Handle());
    ASSERT_NE(racer, nullptr);
    auto& tach = Make<DigitalTachometer>(HudSlots::kTachometer, 16);
    tach.Reset(car.player.get(), 0);
    ASSERT_EQ(tach.GetPieceCount(), 55);
    // Lets the widget fill its command from the car once; rate then overwrites the fields it needs
    // and runs no further update before the message.
    tach.Update(car.player.get());
    // The window of 4000-5000 rpm is pieces 27 to 35 of 55 on 8000.
    auto rate = [&](float rpm, bool launch) {
        flashers.clear();
        auto& cmd = tach.Command();
        cmd.mShiftLow = 4000.0f;
        cmd.mShiftHigh = 5000.0f;
        cmd.mEngineSpeed = rpm;
        cmd.mGear = 3;
        cmd.mSpeed = 20.0f;
        if (launch) {
            Hermes::MDragLaunch().Send(Hermes::Ports::kFrontend);
        } else {
            Hermes::MShiftedUp shifted;
            // The shift message names its racer, here the car the tachometer was reset with.
            shifted.Racer = car.Handle();
            shifted.Send(Hermes::Ports::kFrontend);
        }
        // The flasher is a queued event and reaches the hook only when the queue is pumped.
        Flush();
        return flashers.empty() ? std::string() : flashers.back();
    };
    // 55 x 4500 / 8000 = 30.9, well inside. The window's ends are 27.5 cut to 27 and 34.4 rounded
    // up to 35.
    EXPECT_EQ(rate(4500.0f, false), "perfect shift");
    EXPECT_EQ(rate(5000.0f, false), "perfect shift") << "piece 34.4: the high end counts";
    EXPECT_EQ(rate(3800.0f, false), "good shift") << "piece 26, one below";
    EXPECT_EQ(rate(5400.0f, false), "good shift") << "piece 37, two above";
    // 55 x 3000 / 8000 = 20.6, seven pieces below the window.
    EXPECT_EQ(rate(3000.0f, false), "") << "further out: nothing";
    EXPECT_EQ(rate(4500.0f, true), "perfect launch");
    // 55 x 5100 / 8000 = 35.06. A piece equal to the window's end no longer counts as perfect.
    EXPECT_EQ(rate(5100.0f, true), "good launch") << "piece 35 is the window's end";
    // 55 x 3700 / 8000 = 25.4, so piece 25. For a launch, two below is still rated, but as poor.
    EXPECT_EQ(rate(3700.0f, true), "poor launch") << "piece 25, two below";

    tach.Command().mGear = 1;
    flashers.clear();
    Hermes::MShiftedUp neutral;
    neutral.Send(Hermes::Ports::kFrontend);
    Flush();
    EXPECT_TRUE(flashers.empty()) << "no rating in neutral";

    // Outside drag races no rating.
    auto& grip = Make<DigitalTachometer>(HudSlots::kTachometer, 0);
    grip.Reset(car.player.get(), 0);
    // 4500 lies inside the window and rated perfect in the drag race above, so the silence here
    // comes from the race type.
    grip.Command().mEngineSpeed = 4500.0f;
    grip.Command().mShiftLow = 4000.0f;
    grip.Command().mShiftHigh = 5000.0f;
    Hermes::MShiftedUp().Send(Hermes::Ports::kFrontend);
    Flush();
    EXPECT_TRUE(flashers.empty());
}

TEST_F(HudGauges, BoostPiecesShareOfTheMaximum) {
    auto& boost = Make<BoostGauge>(HudSlots::kBoost);
    boost.Update(car.player.get());
    EXPECT_TRUE(Current("BOOSTPIECE_1", "INIT")) << "no maximum: nothing";
    // A maximum of 2.0 over 16 pieces: 1.0 lights 8, 5.0 stops at 16, 0.1 gives 0.8 and lights
    // none, and a negative value lights none.
    values.floats[{2012, -1}] = 2.0f;
    boost.Reset(car.player.get(), 0);
    for (const auto& [value, lit] : {std::tuple{1.0f, 8}, std::tuple{2.0f, 16}, std::tuple{5.0f, 16},
                                     std::tuple{0.1f, 0}, std::tuple{-1.0f, 0}}) {
        values.floats[{2011, -1}] = value;
        boost.Update(car.player.get());
        // All 16 pieces are checked for each value, so pieces lit by the value before must have
        // gone out again.
        for (int n = 1; n <= 16; ++n)
            EXPECT_TRUE(
                Current(("BOOSTPIECE_" + std::to_string(n)).c_str(), n <= lit ? "ACTIVE" : "INACTIVE"))
                << value << " piece " << n;
    }
}

TEST_F(HudGauges, NitrousGlowsFullDimsPartAndEmptiesTheBar) {
    auto& nos = Make<NitrousGauge>(HudSlots::kNitrous);
    ASSERT_FALSE(nos.IsDial());
    FEObject* bar = Object(0x6642F96Cu);
    ASSERT_NE(bar, nullptr);
    // Width and left edge are read before the first Show, because a partly filled bar is narrowed.
    const float full = FEngGetWidth(bar);
    const float left = FEngGetLeft(bar);
    nos.Show(2, 1.0f, false);
    EXPECT_TRUE(Current(bar, FEHashUpper("GLOW")));
    EXPECT_EQ(Text(Object(0xF38D034Bu)), "2");
    nos.Show(1, 0.5f, false);
    EXPECT_TRUE(Current(bar, FEHashUpper("DIM")));
    EXPECT_FLOAT_EQ(FEngGetWidth(bar), full * 0.5f);
    EXPECT_FLOAT_EQ(FEngGetLeft(bar), left) << "the bar keeps its left edge";
    // An empty bar goes back to its full width; the EMPTY script, not the width, shows that
    // nothing is left.
    nos.Show(0, 0.0f, true);
    EXPECT_TRUE(Current(bar, FEHashUpper("EMPTY")));
    EXPECT_FLOAT_EQ(FEngGetWidth(bar), full);
    nos.Update(car.player.get()); // a car without nitrous: an empty count
    EXPECT_EQ(Text(Object(0xF38D034Bu)), "0");
}

TEST_F(HudGauges, TheWheelFollowsTheSteeringWhenShown) {
    auto& wheel = Make<RevolutionWheel>(HudSlots::kRevolutionWheel);
    // The steering is already off centre, yet without the option the arrowhead gets a script of
    // its own instead of ON or OFF.
    values.floats[{2008, -1}] = 0.5f;
    wheel.Update(car.player.get());
    EXPECT_TRUE(Current(Object("HIGHLIGHT_BAR_ARROWHEAD"), 0x7970B957u)) << "without the wheel option";
    // With the option set, the same steering of 0.5 turns the arrowhead off, and centring it at 0
    // below turns it on.
    values.ints[{2033, -2}] = 1;
    wheel.Update(car.player.get());
    EXPECT_TRUE(Current("HIGHLIGHT_BAR_ARROWHEAD", "OFF"));
    EXPECT_TRUE(Current("HUD_WII_STEERING_WHEEL", "INIT"));
    values.floats[{2008, -1}] = 0.0f;
    wheel.Update(car.player.get());
    EXPECT_TRUE(Current("HIGHLIGHT_BAR_ARROWHEAD", "ON"));
}

} // namespace
