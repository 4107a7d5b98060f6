#pragma once
// What the shell, hub and race flows need of the game parts above the front
// end: each answer does nothing (or the safe "no") until the program
// installs its own.
#include "core/Service.h"
#include "gameplay/GRaceDayRecord.h"

#include <string>
#include <vector>

#include <cstdint>

class FEShellServices {
public:
    virtual ~FEShellServices() = default;
    // The boot flow's start: the two pause-request counters cleared and the
    // video, audio, gameplay, per-player and other user settings back to
    // their defaults.
    virtual void ResetUserSettings() {}
    // START on the splash: every record of the profile and career files back
    // to its defaults, unless a memory-card operation runs (false then).
    virtual bool ResetSaveRecords() { return false; }
    // The front end is left for the hub the demonstration menu chose: the
    // hub's race track becomes the race that loads next. False when the hub
    // has no race this build can load.
    virtual bool EnterHub(uint32_t /*hubKey*/, uint32_t /*carKey*/) { return false; }
    // The interactive music's control message sent (not posted) on "Event".
    virtual void SendWayreaveToEvent() {}
    // The game's audio option: movies play with their sound.
    virtual bool IsAudioEnabled() { return true; }
    // The boot flow loads the player's saved profile (and career) after the
    // splash: the game keeps them in saves, and one is there. The null
    // answer: no.
    virtual bool LoadsProfileAtBoot() { return false; }
    // The letter of the drive the game was installed from (its "CD Drive"
    // setting), where a movie missing from the data folder is looked for
    // again; 0 when none is configured.
    virtual char InstallDriveLetter() { return 0; }
    // The front-end movie is being stopped: when an in-game cinematic has
    // a movie of its own playing, the track streamer picks the sections to
    // load again (the cinematic moved the view while the movie covered it).
    virtual void FrontEndMovieStopping() {}
    // Online play as the disconnect screen reads it: the connection
    // controller's state, the online monitor's pending flag (taking it
    // clears it and its companion) and the online front-end controller's
    // flag the screen clears.
    virtual int ConnectionState() { return 0; }
    virtual bool TakeMonitorPendingFlag() { return false; }
    virtual void ClearOnlineFrontEndFlag() {}
    // The career as the hub root reads and changes it: the hub-restart byte
    // of the career game data, the career's resume flag and statistics
    // block, a local player's vehicle damage (false without a vehicle), the
    // current hub reset with its custom races (false without a current hub)
    // and one state word of the loaded "FeChyron.fng" package.
    virtual bool HubRestartFlag() { return false; }
    virtual void SetHubRestartFlag(bool) {}
    virtual void SetCareerResume(bool) {}
    virtual void ClearCareerStats() {}
    virtual bool PlayerVehicleDamage(int /*player*/, float& /*damage*/) { return false; }
    virtual bool ResetCurrentHub() { return false; }
    virtual void ResetChyronState() {}
    // The hub flow's career car slots (the race-day half with selector 1):
    // a mode slot's car key (-1 none) and its name hash, the mode slot the
    // backup car also serves (5 none); the stored damage states of both
    // players' cars cleared; a player's vehicle damage set; the current
    // hub's name hash; the online login; the shadow-car records cleared;
    // the focused event kept for the memory card.
    virtual int32_t HubModeCar(int /*player*/, int /*selector*/, int /*slot*/) { return -1; }
    virtual uint32_t HubModeCarName(int /*player*/, int /*selector*/, int /*slot*/) { return 0; }
    virtual int HubBackupMode(int /*player*/, int /*selector*/) { return 5; }
    virtual void ClearCarDamageStates() {}
    virtual void SetPlayerVehicleDamage(int /*player*/, float /*damage*/) {}
    virtual uint32_t CurrentHubNameHash() { return 0; }
    virtual bool IsOnlineLoggedIn() { return false; }
    virtual void ClearShadows() {}
    virtual void KeepFocusedEvent(int /*event*/) {}
    // The main menu's career: the development option that always starts a
    // new career, the career data reset, and the resume told to the
    // front-end database and the memory-card interface (whether a
    // memory-card load asked for it).
    virtual bool AlwaysNewCareer() { return false; }
    virtual void ResetCareerData() {}
    virtual void MarkCareerResuming(bool /*fromMemoryCardLoad*/) {}
    // The full pause menu's race facts: no human racer has finished 90
    // percent of the race yet; the running race's type (else the current
    // event's, -1 none); the race status's race-clock flag; an in-game
    // cinematic, a fade of the first player's HUD or the loading screen in
    // front keeps the menu shut; the player's car has a blueprint part set.
    virtual bool IsBeforeFinalStretch() { return true; }
    virtual int RaceType() { return -1; }
    virtual bool RaceClockFlag() { return false; }
    virtual bool PauseMenuBlocked() { return false; }
    virtual bool CarHasBlueprintPart() { return false; }
    // The online game's other players, their names, as the pause lists them;
    // the flag byte of each one's record in the online game (by the list's
    // index), which the pause list shows and changes.
    virtual std::vector<std::string> OnlinePlayerNames() { return {}; }
    virtual int OnlinePlayerFlag(int /*index*/) { return 0; }
    virtual void SetOnlinePlayerFlag(int /*index*/, int /*flag*/) {}
    // The current hub's race day (false without one: not a custom hub).
    virtual bool CurrentRaceDay(Gameplay::GHubRecord& /*out*/) { return false; }
    // The online race-day play report: begun with the race day's GUID, race
    // name and event count, one race key per event, then sent (the report
    // goes out only when logged in).
    virtual void BeginRaceDayReport(const char* /*guid*/, const char* /*raceName*/, int /*events*/) {}
    virtual void AddRaceDayReportEvent(uint32_t /*raceKey*/) {}
    virtual void SendRaceDayReport() {}
    // The performance detuning (percent) of the next race.
    virtual void SetRaceDetuning(int /*percent*/) {}
};
class NullFEShellServices final : public FEShellServices {};
using FEShellServicesService = Service<FEShellServices, NullFEShellServices>;

// The root's requested front-end mode and its argument: what the front end
// does when it is entered again (set by a flow before it finishes the chain).
namespace FERequestedMode {
void Set(int mode, int argument = 0);
int Mode();
int Argument();
} // namespace FERequestedMode
