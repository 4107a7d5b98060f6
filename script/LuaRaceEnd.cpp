// The Game functions that end a race and lead into its results: racers and
// the race finished, knock-outs, time-out and abandon, the post-race flow
// and its results screen, points and bounty, and the scripts' questions
// about the race and the career.
#include "core/Hash.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GManager.h"
#include "gameplay/GMoviePlayer.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GTrigger.h"
#include "gameplay/RaceProgressTable.h"
#include "gameplay/RaceServices.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "script/LuaGameFunctions.h"
#include "script/LuaLibrary.h"

#include <cstdio>

using namespace LuaGame;

namespace {

// Sent by NotifyRacerFinished for a racer whose state is still racing; one in another state gets
// kFalseStart.
constexpr int32_t kFinishedFromRacing = 6;
// Sent by SetRaceExpired for each human racer it stops.
constexpr int32_t kTimeExpired = 10;
constexpr uint32_t kKnockoutStyle = 0x9847B3E3u;
// Same style key as the looping message in LuaPresentation.cpp.
constexpr uint32_t kPointsStyle = 0xA6797F23u;
constexpr uint32_t kLostPointsTitle = 0x862A0519u;
constexpr uint32_t kLostPointsText = 0x89A159A3u;
constexpr uint32_t kHubKingAttribute = 0x97D64B08u;
constexpr uint32_t kHubDifficultyAttribute = 0x88A7E3BEu;
constexpr uint32_t kRaceCompletedFlag = 2;
constexpr int kRaceUnlockedQuery = 3;
constexpr int kOnlineValue = 3036;
constexpr int kFinishCameraValue = 1054;
constexpr int kUISoundPoints = 2;
constexpr int kDriverHuman = 0;
constexpr int kDriverRemoteHuman = 6;
// The process-wide skip-career-introduction switch; nothing sets it.
uint8_t gSkipCareerIntro = 0;

GHub* CurrentHub() {
    GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr ? game->GetCurrentHub() : nullptr;
}

// Without a race the mode is -1, which matches none of the modes tested in this code.
int PlayMode() {
    GRaceStatus* race = Race();
    return race != nullptr ? race->GetPlayMode() : -1;
}

// The race of an activity, null without one.
GRaceParameters* RaceOfActivity(const GActivity* activity) {
    GRaceDatabase* db = GRaceDatabase::Get();
    return db != nullptr && activity != nullptr ? db->FindRaceForActivity(activity) : nullptr;
}

// Only a current race with the flag set leads to the post-race screen; no race at all shows the
// plain race result.
void ShowResults() {
    GRaceParameters* params = RaceParams();
    EShowResults::Post(params != nullptr && params->IsFlag8CB01ABF() ? EShowResults::kPostRace
                                                                     : EShowResults::kRaceResult);
}

// Finishing.

void NotifyRacerFinished(ISimable* simable) {
    const GRacerInfo* racer = RacerOf(simable);
    // Reports only local racers, and leaves out those already finished or totalled, so a repeated
    // call for a finished racer sends nothing.
    if (racer == nullptr || !racer->GetIsLocalRacer() || racer->TestFinishReason(kFinished) ||
        racer->TestFlags(kRacerTotalled))
        return;
    Hermes::MNotifyRacerFinished finished(Handle(simable), racer->state == kRacerStateRacing
                                                               ? kFinishedFromRacing
                                                               : static_cast<int32_t>(kFalseStart));
    finished.Send(Hermes::Ports::kGameplay);
}

// Settles one racer's result. A local racer is scored and ranked, a computer-driven one that is
// not local is told to stop, and a remote human gets neither. The difficulty update at the end
// applies to all three.
void NotifyRaceFinished(LuaSimableOrNilArg arg) {
    // Nil stands for the first local player; a vehicle that is gone for none.
    ISimable* simable = arg.nil ? SimableOfPlayer(FirstLocalPlayer()) : arg.simable;
    GRacerInfo* racer = RacerOf(simable);
    GRaceStatus* race = Race();
    if (racer == nullptr) return;
    const HSIMABLE vehicle = Handle(simable);
    if (racer->GetIsLocalRacer()) {
        // The drift score and the completion are written before CalculateRankings, so the ranking
        // works on final values.
        if (race->IsRaceTypeIn(23, 31)) racer->drift.FinalizeScore();
        racer->completion = 100.0f;
        race->CalculateRankings();
        // Input is blocked only for the local player, and only while the vehicle still exists.
        if (racer->GetIsLocalPlayer() && RacerVehiclesService::Get().Exists(vehicle))
            RacerVehiclesService::Get().SetInputBlock(vehicle, 1);
    } else if (!racer->GetIsHuman()) {
        Vehicles().StopAI(vehicle, HashString32("AIGoalStopShort"));
    }
    // The first argument names the occasion: 4 here, 3 for a knock-out.
    race->UpdateDynamicDifficulty(4, vehicle);
}

// Knocks a racer out once; the finish reason stops a second call. Scripts reach it as TotalRacer
// too.
void KnockoutRacer(ISimable* simable) {
    GRacerInfo* racer = RacerOf(simable);
    if (racer == nullptr || racer->TestFinishReason(kKnockedOut)) return;
    racer->PostKnockedOut();
    const ISimable* own = SimableOf(racer);
    // The racer's vehicle may be gone already. Then the notice and the HUD message are left out,
    // but the knock-out itself and the difficulty update still happen.
    if (own != nullptr) {
        const HSIMABLE vehicle = racer->simable;
        Hermes::MNotifyKnockedOut knocked;
        knocked.Racer = vehicle;
        knocked.Post(Hermes::Ports::kGameplay);
        // Vehicles driven by a player keep their list state.
        if (!DrivenByPlayer(vehicle)) Vehicles().SetListState(vehicle, 0);
        if (FirstLocalPlayer() != nullptr) {
            // The local player reads a line of their own without a name; for anybody else the line
            // carries the racer's name.
            const bool mine = own == SimableOfPlayer(FirstLocalPlayer());
            EFlasherGenericExtended::Post(
                0, mine ? "HUD_PURSUIT_KNOCKOUT_KNOCKED_OUT" : "HUD_PURSUIT_KNOCKOUT_OUT",
                mine ? nullptr : KeepText(racer->GetName()), 0u, kKnockoutStyle, 1, 1, 3);
        }
    }
    Race()->UpdateDynamicDifficulty(3, own != nullptr ? racer->simable : nullptr);
}

// Ends the race on time. Each human racer not yet finished is stopped and reported with reason 10;
// computer-driven racers are skipped. The notice for the whole race follows the single ones and is
// posted even without a race.
void SetRaceExpired() {
    if (GRaceStatus* race = Race())
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            GRacerInfo& racer = race->Slot(i);
            if (!racer.GetIsHuman() || racer.TestFinishReason(kFinished)) continue;
            racer.ForceStop();
            Hermes::MNotifyRacerFinished expired(racer.simable, kTimeExpired);
            expired.Post(Hermes::Ports::kGameplay);
        }
    Hermes::MNotifyRaceTimeExpired over;
    over.Post(Hermes::Ports::kGameplay);
}

// One racer still racing makes the answer false. Without a race, or with no racers, it is true.
bool AllRacersDone() {
    GRaceStatus* race = Race();
    for (int i = 0; race != nullptr && i < race->GetRacerCount(); ++i)
        if (race->Slot(i).IsStillRacing()) return false;
    return true;
}

// Online, any racer still racing counts as a human. Offline, the driver class decides: if the
// player is done and only computer-driven cars are still racing, the answer is true, where online
// it would be false.
bool AllHumanPlayersDone() {
    GRaceStatus* race = Race();
    const bool online = OnlineGameService::Get().IsOnlineRaceActive();
    for (int i = 0; race != nullptr && i < race->GetRacerCount(); ++i) {
        const GRacerInfo& racer = race->Slot(i);
        if (!racer.IsStillRacing()) continue;
        if (online) return false;
        const int driver = Vehicles().GetDriverClass(racer.simable);
        if (driver == kDriverHuman || driver == kDriverRemoteHuman) return false;
    }
    return true;
}

bool PlayerWon() {
    GRaceStatus* race = Race();
    return race != nullptr && race->DidPlayerWin();
}

void YouWon() {}

// Takes the running race apart: timer, checkpoints, world objects and the racers' special states.
// EnterPostRaceFlow calls it on every path before it chooses a screen. The music message at the
// end is sent even when there is no race.
void AbandonRace() {
    if (GRaceStatus* race = Race()) {
        race->StopMasterTimer();
        // The next checkpoint position is dropped together with the list it belongs to.
        race->SetNextCheckpointPos(nullptr);
        race->checkpoints.clear();
        // World objects are released only in play mode 3, the mode IsCareerMode tests for.
        if (race->GetPlayMode() == 3)
            if (GManager* manager = TheGManager()) manager->ReleaseWorldObjects();
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            GRacerInfo& racer = race->Slot(i);
            // Clears this one bit and leaves the racer's other flags alone.
            racer.flags &= ~static_cast<uint32_t>(kRacerCameraDetached);
            Vehicles().ReturnToRacingGoal(racer.simable);
        }
    }
    Hermes::MNotifyMusicFlow flow;
    flow.Part = 0;
    flow.MusicType = 0;
    flow.Send(Hermes::PortKey("Transition"));
}

// Plays the first scene when the data value is 1 and the second otherwise. The fixed index 0 keeps
// PlayNIS out of its countdown branch, which needs -1.
void PlayFinishCamera(const char* whenOne, const char* otherwise) {
    PlayNIS(0, DataValue(kFinishCameraValue, 1) == 1 ? whenOne : otherwise, "FinishCam", 0, "", "");
}

// Marks one racer's challenge as complete; ChallengeCompleted below posts a general notice that
// names neither racer nor challenge.
void ChallengeComplete(ISimable* simable) {
    if (GRacerInfo* racer = RacerOf(simable)) racer->PostChallengeComplete();
}

void ChallengeCompleted() {
    Hermes::MNotifyChallengePassed passed;
    passed.ChallengeName = "";
    passed.Post(Hermes::Ports::kGameplay);
}

void NotifyActivityFinsihed(LuaActivityArg a) {
    Hermes::MNotifyFinished finished;
    // Sender 0 stands for a call without an activity.
    finished.Sender = a.activity != nullptr ? a.activity->GetKey() : 0;
    finished.Post(Hermes::Ports::kGameplay);
}

// Post-race flow.

void EnterPostRaceFlow() {
    // Sent before AbandonRace changes the race, so receivers that act on it at once still find the
    // race whole.
    Hermes::MEnterPostRaceFlow enter;
    enter.Send(Hermes::Ports::kGameplay);
    GRaceStatus* race = Race();
    // Recorded only with more than one player, for race types 3 and 5 as given to IsRaceTypeIn,
    // and when the player won.
    if (race != nullptr && Sim::CountPlayers() > 1 && race->IsRaceTypeIn(3, 5) && race->DidPlayerWin())
        race->hasBeenWon = 1;
    AbandonRace();
    GHub* hub = CurrentHub();
    // Practice in a hub shows the plain result and goes no further, whatever the play mode.
    if (hub != nullptr && hub->IsPracticeMode()) {
        EShowResults::Post(EShowResults::kRaceResult);
        return;
    }
    GRaceParameters* params = RaceParams();
    const int mode = PlayMode();
    if (mode == 3) {
        // PlayMode gives 3 only when there is a race, so race can be used here without a test.
        const bool won = race->DidPlayerWin();
        // The first flag leads to the outro only after a win, the second after a loss as well. In
        // both cases the outro takes the place of the results screen.
        if (params != nullptr && ((won && params->IsFlag8CB01ABF()) || params->IsFlag40F9929F())) {
            Hermes::MFlowReadyForOutro outro;
            outro.Post(Hermes::Ports::kGameplay);
            return;
        }
        // The outcome is an extra message: the results screen is still shown after it.
        if (params != nullptr && params->IsFlagFA0740BD()) {
            Hermes::MNotifyPinkSlipOutcome outcome;
            outcome.Won = won ? 1 : 0;
            outcome.Post(Hermes::Ports::kGameplay);
        }
        ShowResults();
    } else if (mode == 1) {
        // Mode 1 asks for a restart and shows no results.
        Hermes::MRestartRace restart;
        restart.Post(Hermes::Ports::kGameplay);
    } else {
        // All other modes, including -1 for no race, end up here.
        ShowResults();
    }
}

// Returns whether it showed the screen, so the script can choose another one when the data value
// is 0.
bool ShowOnlinePostRaceScreen() {
    if (DataValue(kOnlineValue, 0) == 0) return false;
    EShowResults::Post(EShowResults::kRaceResult);
    return true;
}

// Winning and losing share one function body: the race's flag picks the screen, not the outcome.
void ShowWinningPostRaceScreen() {
    ShowResults();
}

void ShowLosingPostRaceScreen() {
    ShowResults();
}

// Shown only with exactly one player in the simulation, and that player must be local.
void ShowRaceOverSummary() {
    if (Sim::CountPlayers() == 1 && FirstLocalPlayer() != nullptr) EShowRaceOverMessage::Post(0, 0);
}

void HideRaceOverSummary() {}

void CareerPostRaceFlow() {}

void NotifyTurnFinished() {}

// Rewards.

void AwardPoints(ISimable* simable, float points) {
    // Points are added for any racer; the flash and the sound follow only for a vehicle driven by
    // a player. An award of -5 shows the lost-points text as well, while 5 or 0 gives just the
    // flash and sound. Scripts reach this as AwardCash too.
    GRacerInfo* racer = RacerOf(simable);
    if (racer == nullptr) return;
    racer->AddPoints(points);
    const HSIMABLE vehicle = Handle(simable);
    if (!DrivenByPlayer(vehicle)) return;
    if (points < 0.0f) {
        char* text = TextBuffer();
        // Title and text are joined within a limit of 64.
        JoinLines(text, 64, Text(kLostPointsTitle), Text(kLostPointsText));
        EFlasherGeneric::Post(PlayerNumberOf(vehicle), text, 0u, kPointsStyle, 2, 1, 1);
    }
    LuaRendererService::Get().TriggerFlash(0.2f);
    LuaGameAudioService::Get().PlayUISound(kUISoundPoints);
}

void AwardPlayerBounty(int amount) {
    const IPlayer* player = FirstLocalPlayer();
    const ISimable* simable = SimableOfPlayer(player);
    const HSIMABLE vehicle = Handle(simable);
    // Only a vehicle that is still there and driven by the player earns bounty.
    if (simable == nullptr || !DrivenByPlayer(vehicle)) return;
    LuaFrontEnd& frontEnd = LuaFrontEndService::Get();
    int total = 0;
    // The second call runs only after the first has succeeded, so the total sent out is read after
    // the amount was added. If either fails, no notice is sent.
    if (!frontEnd.AddCurrentCarBounty(0, amount) || !frontEnd.GetTotalBounty(0, total)) return;
    Hermes::MNotifyPlayerRep rep(vehicle, total);
    rep.Send(Hermes::Ports::kGameplay);
}

// Answers 0 without a player-driven vehicle or when the total cannot be read, so a script cannot
// tell these cases from a bounty of 0.
int GetPlayerBounty() {
    const ISimable* simable = SimableOfPlayer(FirstLocalPlayer());
    int total = 0;
    if (simable == nullptr || !DrivenByPlayer(Handle(simable)) ||
        !LuaFrontEndService::Get().GetTotalBounty(0, total))
        return 0;
    return total;
}

// Race and career queries and career progress.

bool IsCareerMode() {
    // Without a race the mode is -1 and the answer is false.
    return PlayMode() == 3;
}

bool IsPracticeMode() {
    GRaceParameters* params = RaceParams();
    return params != nullptr && params->IsPracticeMode();
}

bool IsSlotcarRace() {
    GRaceParameters* params = RaceParams();
    return params != nullptr && params->IsSlotcarRace();
}

// True for practice and for races with this flag; without a race nothing is skipped.
bool ShouldSkipMatchupScreen() {
    GRaceParameters* params = RaceParams();
    return params != nullptr && (params->IsPracticeMode() || params->IsFlag8CB01ABF());
}

bool IsOnlineGameFunction() {
    return IsOnlineGame();
}

bool IsLANGame() {
    return false;
}

bool IsSplitScreen() {
    // Counts the simulation's players and does not look at whether they are local.
    return Sim::CountPlayers() > 1;
}

int GetPlayerClass() {
    return 0;
}

bool SkipCareerIntro() {
    return gSkipCareerIntro != 0;
}

bool IsRaceCompleted(LuaActivityArg a) {
    GRaceParameters* race = RaceOfActivity(a.activity);
    // A race is found only through the database, so Get() need not be tested again.
    return race != nullptr &&
           GRaceDatabase::Get()->Progress().TestFlags(race->GetEventIDHash(), kRaceCompletedFlag);
}

bool IsRaceUnlocked(LuaActivityArg a) {
    GRaceParameters* race = RaceOfActivity(a.activity);
    return race != nullptr &&
           GRaceDatabase::Get()->IsRaceAvailable(race->GetEventIDHash(), kRaceUnlockedQuery);
}

// Asks the same question as IsRaceUnlocked, but finds the race through a trigger instead of an
// activity.
bool IsTargetRaceUnlocked(LuaInstanceArg trigger) {
    GRaceParameters* race = RaceOfTrigger(trigger.instance);
    return race != nullptr &&
           GRaceDatabase::Get()->IsRaceAvailable(race->GetEventIDHash(), kRaceUnlockedQuery);
}

void UnlockRace(LuaActivityArg a) {
    GRaceParameters* race = RaceOfActivity(a.activity);
    if (race == nullptr) return;
    GRaceDatabase::Get()->UnlockRace(race);
    // Only the HUD notice depends on a local player; the triggers are disarmed in either case,
    // after the race has been unlocked.
    if (FirstLocalPlayer() != nullptr) LuaHudService::Get().NotifyRaceUnlocked(0);
    DisarmEngageTriggers();
}

void UpdateScores() {
    if (GRaceDatabase* db = GRaceDatabase::Get()) db->RecordRaceResult(true);
}

void UpdateEventScores() {
    // The hub's whole flag value must equal kCareerHubFlags for the result to count towards the
    // career; a hub with one more bit set does not qualify. The track record is checked
    // regardless.
    GHub* hub = CurrentHub();
    if (hub != nullptr && GameplayAttrib::Read<int32_t>(hub, GHub::kFlags) == GHub::kCareerHubFlags)
        if (GCareer* career = GCareer::Get()) career->CountEventResult();
    if (GRaceDatabase* db = GRaceDatabase::Get()) db->CheckTrackRecord(true);
}

// Outside a hub the level is 0.
int GetCurrentHubDifficultyLevel() {
    GHub* hub = CurrentHub();
    return hub != nullptr ? GameplayAttrib::Read<int32_t>(hub, kHubDifficultyAttribute) : 0;
}

// More than a question: when it answers true, it has also cleared the career statistics and
// started the return to the front end. A script should not call it just to look.
bool CheckKingHubDominated() {
    GHub* hub = CurrentHub();
    if (hub == nullptr) return false;
    const char* king = GameplayAttrib::ReadText(hub, kHubKingAttribute);
    // A hub that names no king answers false even if it is dominated.
    if (king == nullptr || king[0] == '\0' || !hub->IsDominated()) return false;
    if (GCareer* career = GCareer::Get()) career->ClearStats();
    LuaFrontEndService::Get().RunCareerHubQuitToFE();
    return true;
}

// Plays the race's tutorial movie when career movies are wanted, the race lacks the flag and it
// names a movie. In every other case the finished notice is posted at once, so a script that waits
// for it goes on.
void PlayTutorial() {
    GMoviePlayer* movies = GMoviePlayer::Get();
    GRaceParameters* params = RaceParams();
    const char* movie = params != nullptr ? params->GetTutorialMovie() : nullptr;
    if (movies != nullptr && movies->ShouldPlayCareerMovie() && params != nullptr &&
        !params->IsFlag8CB01ABF() && movie != nullptr && movie[0] != '\0') {
        movies->Play(movie);
        return;
    }
    Hermes::MNotifyMovieFinished finished;
    finished.Post(Hermes::Ports::kGameplay);
}

bool DoSpecialSetup(LuaActivityArg) {
    return false;
}

void DoSpecialFinalization(LuaActivityArg) {}

// Binds the functions above to names in the Game table. The strings are what scripts look up, so a
// C++ function can be renamed freely but its string cannot.
void RegisterRaceEnd(lua_State* L) {
    const char* G = "Game";
    LuaRegisterFunction(L, "NotifyRacerFinished", &NotifyRacerFinished, G);
    LuaRegisterFunction(L, "NotifyRaceFinished", &NotifyRaceFinished, G);
    LuaRegisterFunction(L, "KnockoutRacer", &KnockoutRacer, G);
    // Second name for KnockoutRacer: totalling a racer from a script takes the same path and sets
    // the same finish reason.
    LuaRegisterFunction(L, "TotalRacer", &KnockoutRacer, G);
    LuaRegisterFunction(L, "SetRaceExpired", &SetRaceExpired, G);
    LuaRegisterFunction(L, "AllRacersDone", &AllRacersDone, G);
    LuaRegisterFunction(L, "AllHumanPlayersDone", &AllHumanPlayersDone, G);
    LuaRegisterFunction(L, "PlayerWon", &PlayerWon, G);
    LuaRegisterFunction(L, "YouWon", &YouWon, G);
    LuaRegisterFunction(L, "AbandonRace", &AbandonRace, G);
    LuaRegisterFunction(L, "PlayFinishCamera", &PlayFinishCamera, G);
    LuaRegisterFunction(L, "ChallengeComplete", &ChallengeComplete, G);
    LuaRegisterFunction(L, "ChallengeCompleted", &ChallengeCompleted, G);
    // The spelling of the string is the one scripts must use; changing it would hide the function
    // from them.
    LuaRegisterFunction(L, "NotifyActivityFinsihed", &NotifyActivityFinsihed, G);
    LuaRegisterFunction(L, "EnterPostRaceFlow", &EnterPostRaceFlow, G);
    LuaRegisterFunction(L, "ShowOnlinePostRaceScreen", &ShowOnlinePostRaceScreen, G);
    LuaRegisterFunction(L, "ShowWinningPostRaceScreen", &ShowWinningPostRaceScreen, G);
    LuaRegisterFunction(L, "ShowLosingPostRaceScreen", &ShowLosingPostRaceScreen, G);
    LuaRegisterFunction(L, "ShowRaceOverSummary", &ShowRaceOverSummary, G);
    LuaRegisterFunction(L, "HideRaceOverSummary", &HideRaceOverSummary, G);
    LuaRegisterFunction(L, "CareerPostRaceFlow", &CareerPostRaceFlow, G);
    LuaRegisterFunction(L, "NotifyTurnFinished", &NotifyTurnFinished, G);
    LuaRegisterFunction(L, "AwardPoints", &AwardPoints, G);
    LuaRegisterFunction(L, "AwardCash", &AwardPoints, G);
    LuaRegisterFunction(L, "AwardPlayerBounty", &AwardPlayerBounty, G);
    LuaRegisterFunction(L, "GetPlayerBounty", &GetPlayerBounty, G);
    LuaRegisterFunction(L, "IsCareerMode", &IsCareerMode, G);
    LuaRegisterFunction(L, "IsPracticeMode", &IsPracticeMode, G);
    LuaRegisterFunction(L, "IsSlotcarRace", &IsSlotcarRace, G);
    LuaRegisterFunction(L, "ShouldSkipMatchupScreen", &ShouldSkipMatchupScreen, G);
    // Goes through a wrapper, since the plain C++ name belongs to the function the wrapper calls.
    LuaRegisterFunction(L, "IsOnlineGame", &IsOnlineGameFunction, G);
    LuaRegisterFunction(L, "IsLANGame", &IsLANGame, G);
    LuaRegisterFunction(L, "IsSplitScreen", &IsSplitScreen, G);
    LuaRegisterFunction(L, "GetPlayerClass", &GetPlayerClass, G);
    LuaRegisterFunction(L, "SkipCareerIntro", &SkipCareerIntro, G);
    LuaRegisterFunction(L, "IsRaceCompleted", &IsRaceCompleted, G);
    LuaRegisterFunction(L, "IsRaceUnlocked", &IsRaceUnlocked, G);
    LuaRegisterFunction(L, "IsTargetRaceUnlocked", &IsTargetRaceUnlocked, G);
    LuaRegisterFunction(L, "UnlockRace", &UnlockRace, G);
    LuaRegisterFunction(L, "UpdateScores", &UpdateScores, G);
    LuaRegisterFunction(L, "UpdateEventScores", &UpdateEventScores, G);
    LuaRegisterFunction(L, "GetCurrentHubDifficultyLevel", &GetCurrentHubDifficultyLevel, G);
    LuaRegisterFunction(L, "PlayTutorial", &PlayTutorial, G);
    LuaRegisterFunction(L, "DoSpecialSetup", &DoSpecialSetup, G);
    LuaRegisterFunction(L, "DoSpecialFinalization", &DoSpecialFinalization, G);
}

// Kept apart from the list above because it belongs to the Closing block, while the other
// functions go into GameFirst.
void RegisterKingHub(lua_State* L) {
    LuaRegisterFunction(L, "CheckKingHubDominated", &CheckKingHubDominated, "Game");
}

const LuaLibraryRegistration gRaceEnd(LuaLibraryBlock::GameFirst, RegisterRaceEnd);
const LuaLibraryRegistration gKingHub(LuaLibraryBlock::Closing, RegisterKingHub);

} // namespace
