// The script tables other than Game: HUD messages, cinematics, cameras,
// audio, music and speech, the renderer, movies, the track streamer,
// activities, the racers by slot, and the utility tables Debug, LuaDebug,
// Math, Table, Lua and Platform.
#include "core/Hash.h"
#include "core/Random.h"
#include "core/TickTime.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GActivity.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "script/LuaGameFunctions.h"
#include "script/LuaLibrary.h"
#include "world/streaming/TrackStreamer.h"

#include <cstdio>
#include <cstring>

using namespace LuaGame;

namespace {

constexpr uint32_t kMessageStyle = 0x8AB83EDBu;
constexpr uint32_t kLoopingStyle = 0xA6797F23u;
// Scene type that PlayNIS, when the index is -1, answers with a flag girl message instead of a
// scene.
constexpr int kCountdownScene = 9;
constexpr const char* kLanguagePrefix = "LANGUAGE_";
// Size limit given to JoinLines for the looping message, text and time together.
constexpr int kLoopingMessageSize = 32;
constexpr int kSceneNameSize = 64;

// The text without a leading "LANGUAGE_".
const char* WithoutLanguagePrefix(const char* text) {
    // "LANGUAGE_ABC" gives "ABC". The result points into the argument, so it lives no longer than
    // the caller's text.
    const size_t n = std::strlen(kLanguagePrefix);
    return std::strncmp(text, kLanguagePrefix, n) == 0 ? text + n : text;
}

// HUD

void ShowMessage(const char* text) {
    // Without text or without a local player there is nothing to show or nobody to show it to.
    if (text == nullptr || text[0] == '\0' || FirstLocalPlayer() == nullptr) return;
    GRaceParameters* params = RaceParams();
    // The tutorial style needs a race with the flag set; outside a race the ordinary message style
    // is used.
    const uint32_t style =
        params != nullptr && params->IsFlag096FDDEB() ? StringHash("ZOOMINTUTORIAL") : kMessageStyle;
    EFlasherGeneric::Post(0, KeepText(WithoutLanguagePrefix(text)), 0u, style, 1, 1, 3);
}

// Differs from ShowMessage in that the argument is a key: its hash, taken without the prefix,
// looks up the text to show. Zero or more seconds add a formatted time to the message; a negative
// value leaves the text alone.
void ShowLoopingMessage(const char* key, float seconds) {
    if (key == nullptr || key[0] == '\0' || FirstLocalPlayer() == nullptr) return;
    const char* text = Text(StringHash(WithoutLanguagePrefix(key)));
    char* message = TextBuffer();
    char time[TickTime::kDefaultTextSize + 16] = {};
    if (seconds >= 0.0f) TickTime::Format(SecondsToTicks(seconds), time);
    // The test on seconds is the one that decided the formatting above, so an unfilled time buffer
    // is never passed on. At 0 seconds a time is still shown.
    JoinLines(message, kLoopingMessageSize, text, seconds >= 0.0f ? time : nullptr);
    EFlasherGeneric::Post(0, message, 0u, kLoopingStyle, 2, 1, 3);
}

void HideLoopingMessage() {
    if (FirstLocalPlayer() != nullptr) EHideLoopingFlasherGeneric::Post(0, 1, 3);
}

void ShowTimeExtension(float seconds) {
    if (FirstLocalPlayer() != nullptr) EShowTimeExtension::Post(0, seconds);
}

// NIS

void Play(LuaInstanceArg object, const char* scene, const char* category, int index, const char* first,
          const char* second) {
    // A missing instance becomes object key 0. The work is done by LuaGame::PlayNIS, which the
    // finish camera in LuaRaceEnd.cpp uses too.
    PlayNIS(object.instance != nullptr ? object.instance->GetKey() : 0, scene, category, index, first,
            second);
}

// While a scene plays, only its end is requested here. With none playing, the completion message
// is posted directly, so a script that waits for it still gets one.
void End() {
    LuaCinematics& cinematics = LuaCinematicsService::Get();
    if (cinematics.IsPlaying()) {
        cinematics.EndPlaying();
        return;
    }
    Hermes::MNISComplete complete;
    complete.Post(Hermes::Ports::kGameplay);
}

// Ignores the name and starts nothing: the driver scene is reported complete at once.
void LaunchPIP(const char*) {
    Hermes::MDriverNISComplete complete;
    complete.Post(Hermes::Ports::kGameplay);
}

void DisablePIP() {}

// States 2 and 3 both count as loaded; every other state answers false.
bool IsPIPLoaded() {
    const int state = LuaCinematicsService::Get().GetPipState();
    return state == 2 || state == 3;
}

bool WaitForPIP() {
    return false;
}

void FreezeCamera(bool frozen) {
    Hermes::MFreezeCamera freeze;
    // The message field holds a number, so the flag is written as 1 or 0.
    freeze.IsFrozen = frozen ? 1 : 0;
    freeze.Post(Hermes::Ports::kCameraMessagePort);
}

bool IsNISReplacedByMovie(const char*) {
    return false;
}

// Camera

// The moment-stream message of a generic camera moment: it names no place,
// direction or object, only its sound.
struct GamePlayMoment : Hermes::Message {
    static constexpr UCrc32 kKind{"MGamePlayMoment"};
    static constexpr uint32_t kChallengeSound = 0x76221F3Du;
    // 48 is the message size handed to the base class; it has to follow the struct when fields
    // change.
    GamePlayMoment() : Hermes::Message(kKind, 48) {}
    Hermes::MessageVector3 position;
    Hermes::MessageVector3 direction;
    HSIMABLE object = nullptr;
    uint32_t soundKey = kChallengeSound;
};
// Checks at compile time that the size given to the base constructor still fits the fields.
static_assert(Hermes::MessageSizeIs<GamePlayMoment>(48));

// Posts the cinematic moment for whatever name the script gives. Only the exact, case-sensitive
// name "Challenge" also sends the moment-stream message, whose default sound key is used as it
// stands.
void SetGenericCamera(const char* moment, int value) {
    const char* name = KeepText(moment);
    ECinematicMoment::Post(name, value, 13);
    if (moment != nullptr && std::strcmp(moment, "Challenge") == 0) {
        GamePlayMoment challenge;
        challenge.Send(Hermes::PortKey("MomentStrm"));
    }
}

void SetSmoothExit(bool on) {
    LuaCamerasService::Get().SetSmoothExit(on);
}

// Audio, Music, Speech

struct SoundFlag {
    const char* name;
    // Number posted with ESndGameState to name the state being switched.
    int state;
    // Reason handed to the audio service together with the state; 0 is a real reason, so -1 marks
    // its absence.
    int pauseReason; // -1: none
    // Label passed along with the pause reason; null in just those rows whose reason is -1.
    const char* caller;
};
// Rows are found by name, and each state number equals the row's position. eFE_CameraScreen and
// eFE_PauseMenu share pause reason 1 and its label, so both switch the same reason on and off.
constexpr SoundFlag kSoundFlags[16] = {
    {"eSYS_Error", 0, 16, "LuaCall:error"},
    {"eFMV_Active", 1, -1, nullptr},
    {"eNIS_Start", 2, -1, nullptr},
    {"eNIS_321GO", 3, -1, nullptr},
    {"eNIS_Busted", 4, -1, nullptr},
    {"eNIS_EndofRace", 5, 7, "LuaCall:end of race"},
    {"eFE_PostRaceScreen", 6, 19, "LuaCall: Postrace screen, SNDSTATE_POSTRACESCREEN state"},
    {"eFE_CameraScreen", 7, 1, "LuaCall:fe cam"},
    {"eFE_PauseMenu", 8, 1, "LuaCall:fe cam"},
    {"eLOAD_GeneralLoading", 9, 0, "LuaCall:loading"},
    {"eLOAD_BustedLoading", 10, 14, "LuaCall:bust load"},
    {"eFE_DemoCongrats", 11, -1, nullptr},
    {"eFE_SMSMessaging", 12, 5, "LuaCall:sms"},
    {"eFE_RaceOver", 13, 3, "LuaCall:raceover"},
    {"ePreRaceScreen", 14, 23, "LuaCall:raceover"},
    {"eMAX_GameFlowStates", 15, -1, nullptr},
};

// Switches one named sound state. "eNIS_EndofRace" with true posts state 5 with 1 and then sets
// pause reason 7, while "eNIS_Start" posts state 2 and touches no reason. A name outside the table
// has no effect.
void SetFlag(const char* name, bool on) {
    if (name == nullptr) return;
    for (const SoundFlag& flag : kSoundFlags) {
        // The loop has no early exit after a match; the names are distinct, so at most one row
        // acts.
        if (std::strcmp(name, flag.name) != 0) continue;
        ESndGameState::Post(flag.state, on ? 1 : 0);
        // The test includes 0, the reason of eLOAD_GeneralLoading.
        if (flag.pauseReason >= 0)
            LuaGameAudioService::Get().SetPauseReason(on, flag.pauseReason, flag.caller);
    }
}

bool IsCopSpeechPlaying() {
    return false;
}

void PostTransitionDone() {
    Hermes::MNotifyAudioTransitionDone done;
    done.Post(Hermes::Ports::kGameplay);
}

// Common sender of the music functions below. They vary the licence flag, the path control and the
// port name; the path event and part stay 0.
void SendWayreave(bool licenced, uint32_t pathControl, const char* port) {
    Hermes::MControlWayreave control;
    control.Licenced = licenced ? 1 : 0;
    control.PathEvent = 0;
    control.PathControl = pathControl;
    control.PartID = 0;
    control.Send(Hermes::PortKey(port));
}

// The Force functions all send to the "Force" port with the licence flag off and differ only in
// path control: 8 here, then 16, 4, 1 and 0.
void ForceCrewMusic() {
    SendWayreave(false, 8, "Force");
}

void ForceCanyonMusic() {
    SendWayreave(false, 16, "Force");
}

void ForcePursuitMusic() {
    SendWayreave(false, 4, "Force");
}

void ForceLicensedMusic() {
    // The licence flag is off here as well; path control 1 is what sets this request apart.
    SendWayreave(false, 1, "Force");
}

void ForceKillMusic() {
    SendWayreave(false, 0, "Force");
}

// The one music function that passes the script's own licence flag on, with path control 0 and on
// the "Wait" port.
void SetWaitState(bool licenced) {
    SendWayreave(licenced, 0, "Wait");
}

// Picks the music for the current race. A done notice is posted before any test; disabled audio
// adds another, and a missing race or one of the three flags below adds one more. So a flagged
// race with audio on posts two, and no race with audio off posts three.
void RequestTransition() {
    PostTransitionDone();
    if (!LuaGameAudioService::Get().IsAudioEnabled()) PostTransitionDone();
    GRaceParameters* params = RaceParams();
    if (params == nullptr) {
        PostTransitionDone();
        return;
    }
    const char* event = params->GetEventID();
    // Compared no further than the name's own end: a record's event ID need
    // not end inside its field.
    auto eventIs = [event](const char* id) {
        // Counting the terminator makes this a whole-name match: "1.escape" compares 9 characters,
        // so "1.escape2" differs at the ninth.
        return event != nullptr && std::strncmp(event, id, std::strlen(id) + 1) == 0;
    };
    // Tested before the flags, so a pursuit race that also carries one of them still gets pursuit
    // music.
    if (params->IsPursuitRace() || eventIs("1.escape")) {
        ForcePursuitMusic();
        return;
    }
    if (eventIs("sf.1.1")) {
        ForceLicensedMusic();
        return;
    }
    // These races get no transition music, only the further done notice.
    if (params->IsFlag8CB01ABF() || params->IsFlag096FDDEB() || params->IsFlag1CB5F238()) {
        PostTransitionDone();
        return;
    }
    // What remains is an ordinary race: path control 0 and then music type 0, both sent to the
    // "Transition" port.
    SendWayreave(false, 0, "Transition");
    Hermes::MNotifyMusicFlow flow;
    flow.Part = 0;
    flow.MusicType = 0;
    flow.Send(Hermes::PortKey("Transition"));
}

void RaceOver() {
    // Acts only while the first local player's vehicle belongs to a racer of the race.
    if (RacerOf(SimableOfPlayer(FirstLocalPlayer())) == nullptr) return;
    Hermes::MNotifyMusicFlow flow;
    flow.Part = 0;
    // Type -1 on the post-race port, where RequestTransition sends type 0 on "Transition".
    flow.MusicType = -1;
    flow.Send(Hermes::Ports::kPostRaceFlow);
}

void AbandonRaceSpeech() {}

// Render, Movie, Track

void EnableCrashVisualTreatment(bool on) {
    LuaRendererService::Get().EnableCrashLook(on);
}

void KillSmoke() {
    LuaRendererService::Get().KillNonPersistentGroups();
}

// Takes a number from the script; anything but 0 turns the refresh on.
void RefreshTrackAfterPlaying(int value) {
    LuaFrontEndService::Get().SetRefreshTrackAfterMovie(value != 0);
}

void EnableZoneSwitching(int value) {
    // Switching off hands the streamer the label "gameplay"; switching on takes none.
    if (value != 0)
        TrackStreamer::Get().EnableZoneSwitching();
    else
        TrackStreamer::Get().DisableZoneSwitching("gameplay");
}

// Activity, MiniMap, Bin, Racer

void Run(LuaActivityArg a) {
    // Starts an activity from its reset state. When the race database knows a race for it, that
    // race's packs are preloaded first; an activity without a race skips the preload and still
    // starts.
    if (a.activity == nullptr) return;
    GRaceDatabase* db = GRaceDatabase::Get();
    if (GRaceParameters* race = db != nullptr ? db->FindRaceForActivity(a.activity) : nullptr)
        race->PreloadPacks();
    // Must precede Activate, or the reset would hit the activity after it had been started.
    a.activity->Reset();
    a.activity->Activate();
}

void Suspend(LuaActivityArg a) {
    if (a.activity != nullptr) a.activity->Deactivate();
}

void AddEngagedRace(LuaInstanceArg) {}

// Fixed answer: the argument is ignored, as in GetNumRacesWon below.
int GetNumChallengesPassed(int) {
    return 0;
}

int GetNumRacesWon(int) {
    return 0;
}

void ForceCoast(int slot) {
    // A slot without a racer is ignored.
    if (GRacerInfo* racer = RacerBySlot(slot)) racer->ForceCoast();
}

void EndForceStop(int slot) {
    if (GRacerInfo* racer = RacerBySlot(slot)) racer->EndForceStop();
}

// Debug, LuaDebug, Math, Table, Platform

void Print(const char*) {}

// Like the other empty Debug functions here, it can be called from scripts and drops its
// arguments.
void PrintInstance(LuaInstanceArg) {}

void Assert(bool, const char*) {}

void ShowScreenMessage(const char* text, float) {
    // The number from the script is not used. Unlike ShowMessage, the text keeps any "LANGUAGE_"
    // prefix and the style does not depend on the race.
    if (FirstLocalPlayer() != nullptr) EFlasherGeneric::Post(0, KeepText(text), 0u, kMessageStyle, 1, 2, 3);
}

void ScreenPrint(int, const char*) {}

// Returning 0 tells Lua that no values come back. Registered under two names, ExecuteLine and
// ExecuteDebugScript.
int NoResults(lua_State*) {
    return 0;
}

bool IsDebugScriptActive() {
    return false;
}

// Adds 1 to fit Lua's counting: for n = 6, draws of 0 to 5 reach the script as 1 to 6.
int RandomIntFunction(int n) {
    return static_cast<int>(RandomInt(static_cast<unsigned>(n)) + 1u);
}

// Shuffles the array part of argument 1 in place: n passes, each swapping
// every element but the last with one drawn at random.
int Randomize(lua_State* L) {
    // Anything but a table is left alone. The script's own table is changed, so nothing is
    // returned.
    if (!lua_istable(L, 1)) return 0;
    const int n = static_cast<int>(lua_objlen(L, 1));
    for (int pass = 0; pass < n; ++pass)
        for (int i = 1; i < n; ++i) {
            // Drawn even when it turns out equal to i, so a table of n elements uses n * (n - 1)
            // draws: 12 for 4 elements, none for 0 or 1.
            const int j = static_cast<int>(RandomInt(static_cast<unsigned>(n))) + 1;
            if (j == i) continue;
            // The two reads push t[i] and then t[j]. Each store pops the top, so t[j] goes to i
            // first and t[i] to j, and the stack ends at its old height. With {a, b}, i = 1 and j
            // = 2 the result is {b, a}.
            lua_rawgeti(L, 1, i);
            lua_rawgeti(L, 1, j);
            lua_rawseti(L, 1, i);
            lua_rawseti(L, 1, j);
        }
    return 0;
}

bool IsNextGen() {
    return true;
}

void RegisterSmallSet(lua_State* L) {
    // Functions that take the lua_State themselves go through LuaRegisterCFunction; those with
    // plain C++ parameters go through LuaRegisterFunction.
    LuaRegisterCFunction(L, "Randomize", &Randomize, "Table");
    LuaRegisterCFunction(L, "ExecuteLine", &NoResults, "LuaDebug");
    LuaRegisterFunction(L, "Print", &Print, "Debug");
    LuaRegisterFunction(L, "PrintInstance", &PrintInstance, "Debug");
    LuaRegisterFunction(L, "Assert", &Assert, "Debug");
    LuaRegisterFunction(L, "IsNextGen", &IsNextGen, "Platform");
}

// Repeats Randomize and ExecuteLine from RegisterSmallSet, so each of the two blocks brings them
// along by itself.
void RegisterMainHead(lua_State* L) {
    LuaRegisterCFunction(L, "Randomize", &Randomize, "Table");
    LuaRegisterCFunction(L, "ExecuteDebugScript", &NoResults, "Debug");
    LuaRegisterCFunction(L, "ExecuteLine", &NoResults, "LuaDebug");
}

void RegisterActivity(lua_State* L) {
    LuaRegisterFunction(L, "Run", &Run, "Activity");
    LuaRegisterFunction(L, "Suspend", &Suspend, "Activity");
}

void RegisterAudio(lua_State* L) {
    LuaRegisterFunction(L, "SetFlag", &SetFlag, "Audio");
    LuaRegisterFunction(L, "IsCopSpeechPlaying", &IsCopSpeechPlaying, "Audio");
}

void RegisterMiniMap(lua_State* L) {
    LuaRegisterFunction(L, "AddEngagedRace", &AddEngagedRace, "MiniMap");
}

void RegisterBin(lua_State* L) {
    LuaRegisterFunction(L, "GetNumChallengesPassed", &GetNumChallengesPassed, "Bin");
    LuaRegisterFunction(L, "GetNumRacesWon", &GetNumRacesWon, "Bin");
}

void RegisterMath(lua_State* L) {
    // Scripts see the name RandomInt; in C++ that name belongs to the core function which
    // RandomIntFunction calls.
    LuaRegisterFunction(L, "RandomInt", &RandomIntFunction, "Math");
}

void RegisterCamera(lua_State* L) {
    LuaRegisterFunction(L, "SetGenericCamera", &SetGenericCamera, "Camera");
    LuaRegisterFunction(L, "SetSmoothExit", &SetSmoothExit, "Camera");
}

void RegisterNIS(lua_State* L) {
    const char* N = "NIS";
    LuaRegisterFunction(L, "Play", &Play, N);
    LuaRegisterFunction(L, "End", &End, N);
    LuaRegisterFunction(L, "LaunchPIP", &LaunchPIP, N);
    LuaRegisterFunction(L, "DisablePIP", &DisablePIP, N);
    LuaRegisterFunction(L, "IsPIPLoaded", &IsPIPLoaded, N);
    LuaRegisterFunction(L, "WaitForPIP", &WaitForPIP, N);
    LuaRegisterFunction(L, "FreezeCamera", &FreezeCamera, N);
    LuaRegisterFunction(L, "IsNISReplacedByMovie", &IsNISReplacedByMovie, N);
}

void RegisterDebug(lua_State* L) {
    LuaRegisterFunction(L, "ShowScreenMessage", &ShowScreenMessage, "Debug");
    LuaRegisterFunction(L, "ScreenPrint", &ScreenPrint, "Debug");
}

void RegisterHUD(lua_State* L) {
    LuaRegisterFunction(L, "ShowMessage", &ShowMessage, "HUD");
    LuaRegisterFunction(L, "ShowLoopingMessage", &ShowLoopingMessage, "HUD");
    LuaRegisterFunction(L, "HideLoopingMessage", &HideLoopingMessage, "HUD");
    LuaRegisterFunction(L, "ShowTimeExtension", &ShowTimeExtension, "HUD");
}

// One block that fills several tables: the rest of Debug, then Music, Speech, Render and Racer.
void RegisterRest(lua_State* L) {
    LuaRegisterFunction(L, "IsDebugScriptActive", &IsDebugScriptActive, "Debug");
    const char* M = "Music";
    LuaRegisterFunction(L, "RequestTransition", &RequestTransition, M);
    LuaRegisterFunction(L, "SetWaitState", &SetWaitState, M);
    LuaRegisterFunction(L, "ForceCrewMusic", &ForceCrewMusic, M);
    LuaRegisterFunction(L, "ForceCanyonMusic", &ForceCanyonMusic, M);
    LuaRegisterFunction(L, "ForcePursuitMusic", &ForcePursuitMusic, M);
    LuaRegisterFunction(L, "ForceLicensedMusic", &ForceLicensedMusic, M);
    LuaRegisterFunction(L, "ForceKillMusic", &ForceKillMusic, M);
    LuaRegisterFunction(L, "RaceOver", &RaceOver, "Speech");
    // The script name is AbandonRace in the Speech table; the Game table has a separate function
    // of that name in LuaRaceEnd.cpp.
    LuaRegisterFunction(L, "AbandonRace", &AbandonRaceSpeech, "Speech");
    LuaRegisterFunction(L, "EnableCrashVisualTreatment", &EnableCrashVisualTreatment, "Render");
    LuaRegisterFunction(L, "KillSmoke", &KillSmoke, "Render");
    LuaRegisterFunction(L, "ForceCoast", &ForceCoast, "Racer");
    LuaRegisterFunction(L, "EndForceStop", &EndForceStop, "Racer");
}

void RegisterClosing(lua_State* L) {
    LuaRegisterFunction(L, "RefreshTrackAfterPlaying", &RefreshTrackAfterPlaying, "Movie");
    LuaRegisterFunction(L, "EnableZoneSwitching", &EnableZoneSwitching, "Track");
}

// Each object below pairs a library block with the function that fills it, and is constructed
// during static initialisation, before any Lua state is at hand. A new register function needs
// such an object, since nothing else here refers to it.
const LuaLibraryRegistration gSmallSet(LuaLibraryBlock::SmallSet, RegisterSmallSet);
const LuaLibraryRegistration gMainHead(LuaLibraryBlock::MainHead, RegisterMainHead);
const LuaLibraryRegistration gActivity(LuaLibraryBlock::Activity, RegisterActivity);
const LuaLibraryRegistration gAudio(LuaLibraryBlock::Audio, RegisterAudio);
const LuaLibraryRegistration gMiniMap(LuaLibraryBlock::MiniMap, RegisterMiniMap);
const LuaLibraryRegistration gBin(LuaLibraryBlock::Bin, RegisterBin);
const LuaLibraryRegistration gMath(LuaLibraryBlock::Math, RegisterMath);
const LuaLibraryRegistration gCamera(LuaLibraryBlock::Camera, RegisterCamera);
const LuaLibraryRegistration gNIS(LuaLibraryBlock::NIS, RegisterNIS);
const LuaLibraryRegistration gDebug(LuaLibraryBlock::Debug, RegisterDebug);
const LuaLibraryRegistration gHUD(LuaLibraryBlock::HUD, RegisterHUD);
const LuaLibraryRegistration gRest(LuaLibraryBlock::GameRest, RegisterRest);
// LuaRaceEnd.cpp adds to the Closing block too. The initialisation order between source files is
// not fixed, so neither function may count on the other having run.
const LuaLibraryRegistration gClosing(LuaLibraryBlock::Closing, RegisterClosing);

} // namespace

// Has three outcomes: an empty scene is reported complete at once, a countdown with index -1
// starts the flag girl, and anything else is posted as a race scene with the chosen name.
void LuaGame::PlayNIS(uint32_t object, const char* scene, const char* category, int index, const char* first,
                      const char* second) {
    LuaCinematics& cinematics = LuaCinematicsService::Get();
    const int sceneType = cinematics.GetSceneType(category != nullptr ? category : "");
    if (scene == nullptr || scene[0] == '\0') {
        // Reported done at once, so that no script waits for it.
        Hermes::MNISComplete complete;
        // Mirrors the argument: an empty name stays empty and a null one stays null.
        complete.NISName = scene != nullptr ? "" : nullptr;
        complete.SceneType = sceneType;
        complete.Post(Hermes::Ports::kGameplay);
        if (GManager* manager = TheGManager()) manager->RefreshWorldEffects();
        return;
    }
    // Choose gets a writable buffer, so the script's constant text is copied first.
    char* chosen = TextBuffer();
    std::strncpy(chosen, scene, kSceneNameSize - 1);
    // strncpy writes no terminator when the source fills the space: of a 70-character name, 63
    // characters stay and this ends them.
    chosen[kSceneNameSize - 1] = '\0';
    cinematics.Choose(category != nullptr ? category : "", chosen, kSceneNameSize, index);
    // Ended once more, as Choose had the buffer in its hands.
    chosen[kSceneNameSize - 1] = '\0';
    // Both conditions are needed: a countdown scene with index 0 still goes on to be posted below.
    if (index == -1 && sceneType == kCountdownScene) {
        Hermes::MNISFlagGirlStart start;
        start.Post(Hermes::Ports::kGameplay);
        return;
    }
    EPlayRaceNIS::Post(object, chosen, sceneType, 0, index, KeepText(first), KeepText(second));
}
