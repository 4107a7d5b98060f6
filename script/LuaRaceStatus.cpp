// The race status and its racers as the race-flow scripts reach them: the
// global RaceStatus (the race status that exists when the library is
// registered) with the methods of "GRaceStatus", and the methods of the
// "GRacerInfo" values it hands out. A method called on a missing race status
// or racer does nothing and gives 0, nil or false ("GetRaceBehaviour" gives 1).
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GRuntimeInstance.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"

namespace {

// Each method record keeps this pointer and not a copy of the text, and Self checks argument 1
// against it at call time. The string has to live as long as the Lua state, which a literal does.
// The global object and its methods meet through this name.
constexpr const char* kStatus = "GRaceStatus";
constexpr const char* kRacer = "GRacerInfo";

// Race status methods that read or write a member, or take a script value
// the race status holds in another form.

GRacerInfo* GetRacerInfo(GRaceStatus* status, ISimable* simable) {
    // The simable is looked up by its instance handle. A script value whose object is no longer
    // live has already become null in LuaToSimable, so the test covers a stale value as well as a
    // missing argument.
    if (status == nullptr || simable == nullptr) return nullptr;
    return status->GetRacerInfo(simable->GetInstanceHandle());
}

// The index reaches the race status without a range check here. LuaToInt has already cut it toward
// zero, so 2.9 asks for index 2, and a missing or non-numeric argument asks for index 0.
GRacerInfo* GetRacerInfoByIndex(GRaceStatus* status, int i) {
    return status != nullptr ? status->GetRacerInfoByIndex(i) : nullptr;
}

int GetRaceBehaviour(GRaceStatus* status) {
    // Two things can be missing, the race status and its race parameters, and either one leads to
    // the answer 1. That value needs a plain function: a bound member function without an object
    // would give the 0 of LuaResult<int>.
    GRaceParameters* race = status != nullptr ? status->GetRaceParameters() : nullptr;
    return race != nullptr ? race->GetRaceBehaviour() : 1;
}

// Takes no value, so a script can raise the flag through this method but not lower it.
void NotifyScriptWhenLoaded(GRaceStatus* status) {
    if (status != nullptr) status->notifyWhenLoaded = 1;
}

// The flag follows Lua truth, as do those in the setters below that take a bool: nil, false and a
// missing argument store 0, and everything else stores 1, the number 0 included.
void SetIsLoading(GRaceStatus* status, bool on) {
    if (status != nullptr) status->isLoading = on ? 1 : 0;
}

void SetIsRestartAllowed(GRaceStatus* status, bool on) {
    if (status != nullptr) status->restartAllowed = on ? 1 : 0;
}

void SetActivelyRacing(GRaceStatus* status, bool on) {
    if (status != nullptr) status->activelyRacing = on ? 1 : 0;
}

void SetHasBeenWon(GRaceStatus* status, bool on) {
    if (status != nullptr) status->hasBeenWon = on ? 1 : 0;
}

void SetWaitForMusicTransition(GRaceStatus* status) {
    if (status != nullptr) status->waitForMusicTransition = 1;
}

// Writes the handicap of the race status, a separate value from the one a racer carries and
// GetHandicap reads. The number is stored without a range check, and an argument that is not a
// number stores 0.
void SetHandicap(GRaceStatus* status, float handicap) {
    if (status != nullptr) status->handicap = handicap;
}

void SetTaskTime(GRaceStatus* status, float seconds) {
    if (status != nullptr) status->taskTime = seconds;
}

void EnterSuddenDeath(GRaceStatus* status) {
    if (status != nullptr) status->suddenDeath = 1;
}

// AddCheckpoint appends, so a new set of checkpoints needs this call first or it lands behind the
// old one. The list takes plain pointers, and emptying it leaves the triggers themselves alone.
void ClearCheckpoints(GRaceStatus* status) {
    if (status != nullptr) status->checkpoints.clear();
}

// The trigger arrives as the word LuaToObject reads from the script value, whatever its class.
// Entries keep the order of the calls, duplicates included, and an argument that is no userdata
// appends a null entry.
void AddCheckpoint(GRaceStatus* status, void* trigger) {
    if (status != nullptr) status->checkpoints.push_back(trigger);
}

// Racer methods that read a member or a finish reason.

int GetIndex(GRacerInfo* racer) {
    return racer != nullptr ? racer->index : 0;
}

int GetState(GRacerInfo* racer) {
    return racer != nullptr ? racer->state : 0;
}

// The racer stores a handle and not a pointer, and the handle is resolved anew at each call. Once
// the object is gone FindInstance gives null, so the answer for one racer can change between
// calls.
ISimable* GetSimable(GRacerInfo* racer) {
    return racer != nullptr ? ISimable::FindInstance(racer->simable) : nullptr;
}

int GetFinishReason(GRacerInfo* racer) {
    return racer != nullptr ? static_cast<int>(racer->results.finishReason) : 0;
}

// The null test stands first, so a missing racer answers false without TestFinishReason being
// called on it; the next two tests rely on the same order.
bool IsFinishedRacing(GRacerInfo* racer) {
    return racer != nullptr && racer->TestFinishReason(kFinished);
}

bool GetIsKnockedOut(GRacerInfo* racer) {
    return racer != nullptr && racer->TestFinishReason(kKnockedOut);
}

bool GetDidDisconnect(GRacerInfo* racer) {
    return racer != nullptr && racer->TestFinishReason(kDisconnected);
}

int GetLapsCompleted(GRacerInfo* racer) {
    return racer != nullptr ? racer->results.lapsCompleted : 0;
}

float GetHandicap(GRacerInfo* racer) {
    return racer != nullptr ? racer->handicap : 0.0f;
}

// The scripts call these at route triggers and the starting line; they
// have no effect.
void StartingLineCrossed(GRacerInfo*) {}
// The parameters still shape the adapter: both numbers are read and converted before the empty
// body drops them. The entry lets script calls find a function under this name.
void HitRouteTrigger(GRacerInfo*, int, int) {}

// The kind of target decides what a missing object does. With a member function the adapter makes
// no call and gives the default of the result type. With a plain function from above the call goes
// ahead with a null self, and the function picks the answer.
void RegisterRaceStatus(lua_State* L) {
    // Without a race status at this moment the stored word is 0. LuaToObject reads that back as
    // null, so the status methods stay callable and take their missing-object path.
    LuaRegisterGlobalObject("RaceStatus", L, GRaceStatus::Get(), kStatus);

    LuaRegisterMethod(kStatus, L, "GetNumRacers", &GRaceStatus::GetRacerCount);
    LuaRegisterMethod(kStatus, L, "GetRacerInfo", &GetRacerInfo);
    LuaRegisterMethod(kStatus, L, "GetRacerInfoByIndex", &GetRacerInfoByIndex);
    LuaRegisterMethod(kStatus, L, "GetRacerInfoByOpponentId", &GRaceStatus::GetRacerInfoByOpponentId);
    LuaRegisterMethod(kStatus, L, "ClearRacers", &GRaceStatus::ClearRacers);
    LuaRegisterMethod(kStatus, L, "Prepare", &GRaceStatus::Prepare);
    LuaRegisterMethod(kStatus, L, "Cleanup", &GRaceStatus::Cleanup);
    LuaRegisterMethod(kStatus, L, "SetRoaming", &GRaceStatus::SetRoaming);
    LuaRegisterMethod(kStatus, L, "CalculateRankings", &GRaceStatus::CalculateRankings);
    LuaRegisterMethod(kStatus, L, "Finish", &GRaceStatus::Finish);
    LuaRegisterMethod(kStatus, L, "FinishDisconnected", &GRaceStatus::FinishDisconnected);
    LuaRegisterMethod(kStatus, L, "StateCheckAll", &GRaceStatus::StateCheckAll);
    LuaRegisterMethod(kStatus, L, "StateCheck", &GRaceStatus::StateCheck);
    // Scripts pass a second value to these two; it is ignored.
    LuaRegisterMethod(kStatus, L, "StateCheckAny", &GRaceStatus::StateCheckAny);
    LuaRegisterMethod(kStatus, L, "StateCheckFirst", &GRaceStatus::StateCheckFirst);
    LuaRegisterMethod(kStatus, L, "StateOverrideAll", &GRaceStatus::StateOverrideAll);
    LuaRegisterMethod(kStatus, L, "StateCatchupAll", &GRaceStatus::StateCatchupAll);
    LuaRegisterMethod(kStatus, L, "EnableDamage", &GRaceStatus::EnableDamage);
    LuaRegisterMethod(kStatus, L, "EndStopAll", &GRaceStatus::EndStopAll);
    LuaRegisterMethod(kStatus, L, "ChangeToPlayerView", &GRaceStatus::ChangeToPlayerView);
    LuaRegisterMethod(kStatus, L, "ChangeToCinematicView", &GRaceStatus::ChangeToCinematicView);
    LuaRegisterMethod(kStatus, L, "ShowTurnIndicator", &GRaceStatus::ShowTurnIndicator);
    LuaRegisterMethod(kStatus, L, "HideTurnIndicator", &GRaceStatus::HideTurnIndicator);
    LuaRegisterMethod(kStatus, L, "NotifyScriptWhenLoaded", &NotifyScriptWhenLoaded);
    LuaRegisterMethod(kStatus, L, "SetIsLoading", &SetIsLoading);
    LuaRegisterMethod(kStatus, L, "SetIsRestartAllowed", &SetIsRestartAllowed);
    LuaRegisterMethod(kStatus, L, "SetActivelyRacing", &SetActivelyRacing);
    LuaRegisterMethod(kStatus, L, "SetHasBeenWon", &SetHasBeenWon);
    LuaRegisterMethod(kStatus, L, "SetWaitForMusicTransition", &SetWaitForMusicTransition);
    LuaRegisterMethod(kStatus, L, "SetHandicap", &SetHandicap);
    LuaRegisterMethod(kStatus, L, "GetRaceBehaviour", &GetRaceBehaviour);
    LuaRegisterMethod(kStatus, L, "SetupAIRaceLine", &GRaceStatus::SetupAIRaceLine);
    LuaRegisterMethod(kStatus, L, "UpdatePostRaceStats", &GRaceStatus::UpdatePostRaceStats);
    LuaRegisterMethod(kStatus, L, "CalculateStatistics", &GRaceStatus::CalculateStatistics);
    LuaRegisterMethod(kStatus, L, "FinalizeStatistics", &GRaceStatus::FinalizeStatistics);
    LuaRegisterMethod(kStatus, L, "StoreStatistics", &GRaceStatus::StoreStatistics);
    LuaRegisterMethod(kStatus, L, "PickBestShadowCarRecording", &GRaceStatus::PickBestShadowCarRecording);
    LuaRegisterMethod(kStatus, L, "DoDDayReset", &GRaceStatus::DoDDayReset);
    LuaRegisterMethod(kStatus, L, "PlaceGrid", &GRaceStatus::PlaceGrid);
    LuaRegisterMethod(kStatus, L, "ResetRaceData", &GRaceStatus::ResetRaceData);
    LuaRegisterMethod(kStatus, L, "StartMasterTimer", &GRaceStatus::StartMasterTimer);
    LuaRegisterMethod(kStatus, L, "StopMasterTimer", &GRaceStatus::StopMasterTimer);
    LuaRegisterMethod(kStatus, L, "AwardBonusTime", &GRaceStatus::AwardBonusTime);
    LuaRegisterMethod(kStatus, L, "SetTaskTime", &SetTaskTime);
    LuaRegisterMethod(kStatus, L, "EnterSuddenDeath", &EnterSuddenDeath);
    LuaRegisterMethod(kStatus, L, "SetNumSectors", &GRaceStatus::SetNumSectors);
    LuaRegisterMethod(kStatus, L, "SetSectorOwner", &GRaceStatus::SetSectorOwner);
    LuaRegisterMethod(kStatus, L, "SetSectorTime", &GRaceStatus::SetSectorTime);
    LuaRegisterMethod(kStatus, L, "SetSectorBestPoints", &GRaceStatus::SetSectorBestPoints);
    LuaRegisterMethod(kStatus, L, "SetSectorDistances", &GRaceStatus::SetSectorDistances);
    LuaRegisterMethod(kStatus, L, "ClearCheckpoints", &ClearCheckpoints);
    LuaRegisterMethod(kStatus, L, "AddCheckpoint", &AddCheckpoint);
    LuaRegisterMethod(kStatus, L, "SetNextCheckpointPos", &GRaceStatus::SetNextCheckpointPos);

    // The racer methods go into a metatable of their own. Names such as EnableDamage and
    // SetHandicap occur in both tables without clashing, and the class of the value before the
    // colon decides which one runs.
    LuaRegisterMethod(kRacer, L, "GetIndex", &GetIndex);
    LuaRegisterMethod(kRacer, L, "GetName", &GRacerInfo::GetName);
    LuaRegisterMethod(kRacer, L, "GetState", &GetState);
    LuaRegisterMethod(kRacer, L, "SetState", &GRacerInfo::SetState);
    LuaRegisterMethod(kRacer, L, "GetSimable", &GetSimable);
    LuaRegisterMethod(kRacer, L, "GetIsLocalRacer", &GRacerInfo::GetIsLocalRacer);
    LuaRegisterMethod(kRacer, L, "GetIsLocalPlayer", &GRacerInfo::GetIsLocalPlayer);
    LuaRegisterMethod(kRacer, L, "GetFinishReason", &GetFinishReason);
    LuaRegisterMethod(kRacer, L, "IsFinishedRacing", &IsFinishedRacing);
    // A second name for the function above: it answers for kFinished alone, and a value passed
    // after self is not read.
    LuaRegisterMethod(kRacer, L, "HasFinishReason", &IsFinishedRacing);
    LuaRegisterMethod(kRacer, L, "GetIsKnockedOut", &GetIsKnockedOut);
    LuaRegisterMethod(kRacer, L, "GetDidDisconnect", &GetDidDisconnect);
    LuaRegisterMethod(kRacer, L, "GetRaceTime", &GRacerInfo::GetRaceTime);
    LuaRegisterMethod(kRacer, L, "ResetRaceTimer", &GRacerInfo::ResetRaceTimer);
    LuaRegisterMethod(kRacer, L, "GetLapsCompleted", &GetLapsCompleted);
    LuaRegisterMethod(kRacer, L, "GetHandicap", &GetHandicap);
    LuaRegisterMethod(kRacer, L, "SetHandicap", &GRacerInfo::SetHandicap);
    LuaRegisterMethod(kRacer, L, "SetDistDriven", &GRacerInfo::SetDistDriven);
    LuaRegisterMethod(kRacer, L, "SetSectorPoints", &GRacerInfo::SetSectorPoints);
    LuaRegisterMethod(kRacer, L, "SetForBestSector", &GRacerInfo::SetForBestSector);
    LuaRegisterMethod(kRacer, L, "GetSectorDynamicTargetTimeBaseOne",
                      &GRacerInfo::GetSectorDynamicTargetTimeBaseOne);
    LuaRegisterMethod(kRacer, L, "IsCountdownDisabled", &GRacerInfo::IsCountdownDisabled);
    LuaRegisterMethod(kRacer, L, "SetCountdownDisabled", &GRacerInfo::SetCountdownDisabled);
    LuaRegisterMethod(kRacer, L, "SetTimer", &GRacerInfo::SetTimer);
    LuaRegisterMethod(kRacer, L, "KillTimer", &GRacerInfo::KillTimer);
    LuaRegisterMethod(kRacer, L, "StartRace", &GRacerInfo::StartRace);
    LuaRegisterMethod(kRacer, L, "FinishRace", &GRacerInfo::FinishRace);
    LuaRegisterMethod(kRacer, L, "ExtrapolateFinish", &GRacerInfo::ExtrapolateFinish);
    LuaRegisterMethod(kRacer, L, "PrePassStatistics", &GRacerInfo::PrePassStatistics);
    LuaRegisterMethod(kRacer, L, "CheckpointReached", &GRacerInfo::CheckpointReached);
    LuaRegisterMethod(kRacer, L, "SetNextGoal", &GRacerInfo::SetNextGoal);
    LuaRegisterMethod(kRacer, L, "SaveStartPosition", &GRacerInfo::SaveStartPosition);
    LuaRegisterMethod(kRacer, L, "EnterStaging", &GRacerInfo::EnterStaging);
    LuaRegisterMethod(kRacer, L, "ExitStaging", &GRacerInfo::ExitStaging);
    LuaRegisterMethod(kRacer, L, "SetStaging", &GRacerInfo::SetStaging);
    LuaRegisterMethod(kRacer, L, "StartCountdown", &GRacerInfo::StartCountdown);
    LuaRegisterMethod(kRacer, L, "Launch", &GRacerInfo::Launch);
    LuaRegisterMethod(kRacer, L, "EnableAiControl", &GRacerInfo::EnableAiControl);
    LuaRegisterMethod(kRacer, L, "ForceStop", &GRacerInfo::ForceStop);
    LuaRegisterMethod(kRacer, L, "EnableCollisions", &GRacerInfo::EnableCollisions);
    LuaRegisterMethod(kRacer, L, "DisableCollisions", &GRacerInfo::DisableCollisions);
    LuaRegisterMethod(kRacer, L, "EnableDamage", &GRacerInfo::EnableDamage);
    LuaRegisterMethod(kRacer, L, "RaceOver", &GRacerInfo::RaceOver);
    LuaRegisterMethod(kRacer, L, "StartExtrapolation", &GRacerInfo::StartExtrapolation);
    LuaRegisterMethod(kRacer, L, "StopExtrapolation", &GRacerInfo::StopExtrapolation);
    LuaRegisterMethod(kRacer, L, "StartingLineCrossed", &StartingLineCrossed);
    LuaRegisterMethod(kRacer, L, "HitRouteTrigger", &HitRouteTrigger);
}

// Nothing else refers to this object; constructing it at program start is what hands
// RegisterRaceStatus over. The function itself has to wait for a Lua state, and it reads
// GRaceStatus::Get() when it runs and not at start-up. All names here are local to the file, so no
// other file can pull it into a link by symbol.
const LuaLibraryRegistration gRaceStatus(LuaLibraryBlock::RaceStatus, RegisterRaceStatus);

} // namespace
