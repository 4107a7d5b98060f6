// The script tables other than Game, called from compiled script source on
// the race rig: HUD messages, cinematics, sound states, music transitions,
// the racers by slot and the utility tables.
#include "core/TickTime.h"
#include "script/tests/ScriptFunctionRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ScriptFunctionTest;
using Lines = std::vector<std::string>;

// Adds nothing to the rig; it gives these tests a suite name of their own.
class Presentation : public ScriptFunctions {};

TEST_F(Presentation, HudMessagesDropTheLanguagePrefixAndNeedALocalPlayer) {
    Run("HUD.ShowMessage('LANGUAGE_HELLO')");
    EXPECT_TRUE(Heard().empty()) << "no local player";
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    // Four calls give two lines: the empty and the nil text are dropped, and LANGUAGE_HELLO
    // arrives as HELLO. Heard() hands over the lines gathered since the last call, so each check
    // sees only its own.
    Run("HUD.ShowMessage('LANGUAGE_HELLO') HUD.ShowMessage('') HUD.ShowMessage(nil) HUD.ShowMessage('HI')");
    EXPECT_EQ(Heard(),
              (Lines{"flasher 0 [HELLO] 00000000 8AB83EDB 1 1 3", "flasher 0 [HI] 00000000 8AB83EDB 1 1 3"}));
    UseDataRace(kPlainRace, 7, 0x00010000u); // the tutorial style
    // The call is the same as before, but under the tutorial style the hash field changes from
    // 8AB83EDB to that of ZOOMINTUTORIAL.
    Run("HUD.ShowMessage('HI')");
    EXPECT_EQ(Heard(), (Lines{Format("flasher 0 [HI] 00000000 %08X 1 1 3", StringHash("ZOOMINTUTORIAL"))}));
}

TEST_F(Presentation, ALoopingMessageShowsItsTimeOnlyForTimesFromZeroUp) {
    const Racer a = AddCar(kPlayer, "a");
    AddPlayer(a.simable);
    char zero[32] = {};
    // The expected time comes from the same formatter, so this test does not pin down the time
    // format.
    TickTime::Format(0, zero);
    // Hashed without the prefix, since LANGUAGE_RACE_TIME and RACE_TIME must show the same text.
    const std::string text = Format("%08X", StringHash("RACE_TIME"));
    // Time -1 gives the text alone, 0 adds a second line with the time, the empty text gives
    // nothing and 1e30 is still shown: three messages from four calls.
    Run("HUD.ShowLoopingMessage('LANGUAGE_RACE_TIME', -1) HUD.ShowLoopingMessage('RACE_TIME', 0) "
        "HUD.ShowLoopingMessage('', 5) HUD.ShowLoopingMessage('RACE_TIME', 1e30)");
    const Lines heard = Heard();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], "flasher 0 [" + text + "] 00000000 A6797F23 2 1 3");
    EXPECT_EQ(heard[1], "flasher 0 [" + text + "\n" + zero + "] 00000000 A6797F23 2 1 3");
    // A time too large for the tick clock is held at its limit; the message
    // stays within 31 characters.
    const std::string shown =
        heard[2].substr(heard[2].find('[') + 1, heard[2].find(']') - heard[2].find('[') - 1);
    EXPECT_LE(shown.size(), 31u);
}

TEST_F(Presentation, ACinematicWithoutSceneIsDoneAtOnceAndACountdownWithoutVariantStartsTheFlag) {
    Global("marker", kMarker);
    Run("NIS.Play(nil, '', 'FinishCam', 0, 'a', 'b') NIS.Play(nil, nil, 'Countdown', 0)");
    // The number follows the kind, 12 for FinishCam and 9 for Countdown. An empty name and a nil
    // name stay distinct, as [] and null.
    EXPECT_EQ(Heard(), (Lines{"Gameplay MNISComplete [] 12", "Gameplay MNISComplete null 9"}));
    Run("NIS.Play(marker, 'intro', 'Countdown', -1, nil, nil)");
    EXPECT_EQ(Heard(), (Lines{"Gameplay MNISFlagGirlStart"}));
    // With a variant to play, the same call starts the cinematic and passes the index on as the
    // last number.
    cinematics.variantIndex = 2;
    Run("NIS.Play(marker, 'intro', 'Countdown', -1, nil, nil)");
    EXPECT_EQ(Heard(), (Lines{Format("cinematic %08X intro 9 2", kMarker)}));
    // With nothing playing, End still reports completion. With a cinematic playing, as below, it
    // only ends it and no completion is heard.
    Run("NIS.End()");
    EXPECT_EQ(Heard(), (Lines{"Gameplay MNISComplete null 0"}));
    cinematics.playing = true;
    Run("NIS.End()");
    EXPECT_EQ(Heard(), (Lines{"end cinematic"}));
}

TEST_F(Presentation, SoundFlagsSetTheirStateAndPauseReason) {
    Run("Audio.SetFlag('eFE_PauseMenu', true) Audio.SetFlag('eNIS_Start', false) "
        "Audio.SetFlag('efe_pausemenu', 1) "
        "Audio.SetFlag(nil, true) Audio.SetFlag('ePreRaceScreen', false)");
    EXPECT_EQ(Heard(), (Lines{"pause 1 1 LuaCall:fe cam", "pause 0 23 LuaCall:raceover", "sound state 8 1",
                              "sound state 2 0", "sound state 14 0"}));
}

TEST_F(Presentation, TheEndOfRaceMusicFollowsTheRace) {
    Run("Music.RequestTransition()");
    EXPECT_EQ(Heard(), (Lines{"Gameplay MNotifyAudioTransitionDone", "Gameplay MNotifyAudioTransitionDone"}))
        << "no race";
    UseDataRace(kPlainRace, 7);
    std::strcpy(mRecord.eventID, "1.escape");
    Run("Music.RequestTransition()");
    EXPECT_EQ(Heard(), (Lines{"Force MControlWayreave 0 0 4 0", "Gameplay MNotifyAudioTransitionDone"}))
        << "pursuit music, no transition";
    // Both the event ID and the audio switch differ from the case before, so the lines expected
    // here belong to the two together.
    std::strcpy(mRecord.eventID, "2.run");
    audio.enabled = false;
    Run("Music.RequestTransition()");
    EXPECT_EQ(Heard(), (Lines{"Transition MControlWayreave 0 0 0 0", "Transition MNotifyMusicFlow 0 0",
                              "Gameplay MNotifyAudioTransitionDone", "Gameplay MNotifyAudioTransitionDone"}));
}

TEST_F(Presentation, UtilityTablesRandomiseAndShuffleWithinTheirBounds) {
    // A bound of 1 leaves a single possible result, which makes the random call testable. Bounds
    // of 0 and nil also give 1 and raise no error.
    EXPECT_EQ(Run("return Math.RandomInt(1), Math.RandomInt(1), Math.RandomInt(0), Math.RandomInt(nil)"),
              "1 1 1 1");
    EXPECT_EQ(Run("local t = {7} Table.Randomize(t) Table.Randomize(5) Table.Randomize(nil) return t[1], #t"),
              "7 1");
    // 1+4+9+16+25+36 = 91 in any order. Squares are stricter than a plain sum: 3 and 4 in place of
    // 2 and 5 would keep the sum at 21 but give 87.
    EXPECT_EQ(Run("local t = {1, 2, 3, 4, 5, 6} Table.Randomize(t) local s = 0 "
                  "for i = 1, 6 do s = s + t[i] * t[i] end return #t, s"),
              "6 91")
        << "a permutation";
    // Three calls but two values, since ExecuteDebugScript returns nothing.
    EXPECT_EQ(Run("return Platform.IsNextGen(), Debug.IsDebugScriptActive(), Debug.ExecuteDebugScript('x')"),
              "true false");
}

TEST_F(Presentation, RacersBySlotCountFromZero) {
    const Racer a = AddCar(kLocalAI, "a");
    const Racer b = AddCar(kLocalAI, "b");
    // Two cars fill slots 0 and 1, so 2 and -1 are out of range and ignored; b, in slot 1, must
    // stay untouched.
    Run("Racer.ForceCoast(0) Racer.ForceCoast(2) Racer.ForceCoast(-1)");
    EXPECT_EQ(a.car->forceStopMode, 4);
    EXPECT_EQ(b.car->forceStopMode, 0);
    Run("Racer.EndForceStop(0)");
    EXPECT_EQ(a.car->forceStopMode, 0);
}

TEST_F(Presentation, TheChallengeMomentAlsoSendsItsSound) {
    Run("Camera.SetGenericCamera('Challenge', 2) Camera.SetGenericCamera('Other', 1)");
    const Lines heard = Heard("MomentStrm");
    ASSERT_EQ(heard.size(), 1u);
    // The last field is printed as a signed decimal, so the hex constant goes through the same
    // format before the comparison.
    EXPECT_EQ(heard[0].substr(heard[0].rfind(' ') + 1), Format("%d", 0x76221F3D));
}

} // namespace
