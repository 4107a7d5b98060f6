#include "game/program/RaceCar.h"

#include "attrib/Key.h"
#include "audio/engine/core/Dac.h"
#include "audio/engine/core/System.h"
#include "audio/game/objects/EngineSound.h"
#include "core/Hash.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/GameMode.h"
#include "game/main/Frame.h"
#include "game/main/MainLoop.h"
#include "game/main/StartupOptions.h"
#include "game/sim/Activity.h"
#include "game/sim/LocalPlayer.h"
#include "game/sim/Player.h"
#include "game/sim/SimSystem.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GameplayServices.h"
#include "online/play/race/OnlineRaceState.h"
#include "platform/Backends.h"
#include "platform/audio/MemorySinkOutput.h"
#include "platform/input/KeyScript.h"
#include "save/records/ProfileRecords.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/streaming/WorldMarkers.h"

#include <cmath>
#include <cstdio>

namespace {

// ---- the sound output ----------------------------------------------------------------

platform::audio::MemorySinkOutput* gFrameLockedSink = nullptr;
FrameHook gAudioStep = nullptr;
PlayerEngineSpeeds gSpeeds;

// How long a frame waits at most for the audio thread to write what the
// frame's time plays: a writer that stopped never holds the game up longer.
constexpr uint32_t kAudioWaitMs = 1000;

ISimable* PlayerCar();

void RecordSpeeds() {
    PlayerEngineSpeeds s;
    if (ISimable* car = PlayerCar()) {
        s.haveCar = true;
        IEngine* engine = nullptr;
        static_cast<const UCOM::IUnknown*>(car)->QueryInterface(&engine);
        if (engine != nullptr && std::isfinite(engine->GetRPM())) s.engineRpm = engine->GetRPM();
        s.soundRpm = PlayerEngineRpm(0);
    }
    gSpeeds = s;
}

void AudioStep(const FrameContext& frame) {
    if (gAudioStep != nullptr) gAudioStep(frame);
    RecordSpeeds();
    if (gFrameLockedSink != nullptr && frame.frameSeconds > 0.0f)
        gFrameLockedSink->AdvanceLocked(uint64_t(double(frame.frameSeconds) * 1e9), kAudioWaitMs);
}

// ---- the key script ------------------------------------------------------------------

platform::input::KeyScript gKeys;
platform::input::ScriptedInput* gScriptedInput = nullptr;
uint32_t gScriptedKeyboard = 0;
FrameHook gInputStep = nullptr;

// The script's race keys count from the run's first track load.
void AnchorKeysAtTrackLoad(void*) {
    gKeys.AnchorAt(FrameCount());
}

void InputStep(const FrameContext& frame) {
    // A loading frame holds the keys of the frame it runs in.
    if (gScriptedInput != nullptr) {
        gKeys.Apply(FrameCount(), *gScriptedInput, gScriptedKeyboard);
        // The script's own end: the run stops as it would at its last frame.
        if (gKeys.HasEnded(FrameCount()) && !IsQuitRequested()) RequestQuit();
    }
    if (gInputStep != nullptr) gInputStep(frame);
}

// ---- the race's game and the player's car -----------------------------------------

Sim::IEntity* gPlayer = nullptr;
bool gStartedSimulation = false;
bool gMenuRace = false;
// The key the local player's opponent is filed under offline.
constexpr uint32_t kLocalPlayerOpponentKey = HashString32("local player 1");

ISimable* PlayerCar() {
    return gPlayer != nullptr ? gPlayer->GetSimable() : nullptr;
}

// The marker's place in the simulation's axes (y up) from the world's (z up,
// x along the sample road, which runs along the simulation's +z).
void StartPose(Vector3& position, Vector3& forward) {
    position = Vector3{0.0f, 0.0f, 0.0f};
    forward = Vector3{0.0f, 0.0f, 1.0f};
    if (const WorldMarker* start = FindMarkerByName(kBootRaceStartMarker, 0))
        position = RenderToSimAxes(start->position[0], start->position[1], start->position[2]);
    // Dropped onto the ground from a little above it.
    position.y += 1.0f;
}

// The race the game plays: the event race the front end or the career made
// pending; otherwise (a race booted into, a demonstration hub's race) the
// hub's chosen event when it names a race, else the sample's quick race. A
// race is raced as a held custom copy of its record (the event race as it
// stands when it is one already), whose activity the race runs on.
GRaceParameters* ChooseEventRace() {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (db == nullptr) return nullptr;
    GRaceParameters* event = db->GetEventRace();
    const RaceRecord* record = event != nullptr ? event->GetRecord() : nullptr;
    if (record != nullptr && (record->flags & kRaceFlagCustom) != 0) return event;
    const int playMode = event != nullptr ? db->GetEventPlayMode() : GKelmorathGame::kCareerPlayMode;
    GRaceParameters* chosen = event;
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    if (chosen == nullptr && hub != nullptr) chosen = db->FindRace(hub->GetSelectedEventKey());
    if (chosen == nullptr) chosen = db->FindRace(Attrib::StringToKey(kBootRaceCollection));
    GRaceCustom* custom = chosen != nullptr ? db->CreateCustomRace(chosen) : nullptr;
    if (custom == nullptr) return nullptr;
    db->SetEventRace(custom, playMode);
    db->HoldEventRace(custom);
    return custom;
}

// The game of the race: the career's game for a race of a career (its
// first race, a career hub's event), the quick game for every other.
const char* GameKey() {
    const GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->GetCurrentHub() : nullptr;
    return hub != nullptr && hub->IsCareer() ? "CareerGame" : "QuickGame";
}

// The local player's opponent: online, the one the game registered for it
// on joining (the game names it); otherwise one made under the profile's
// name. It is entered in the event being raced.
void EnterPlayerOpponent(IPlayer* player) {
    GOpponentManager* manager = GOpponentManager::Get();
    if (manager == nullptr || player == nullptr) return;
    GOpponent* opponent = nullptr;
    for (auto it = manager->Begin(); GOpponent* o = it.Get(); it.Next())
        if (o->IsLocalHuman() && opponent == nullptr) opponent = o;
    if (opponent == nullptr) {
        const char* name = QZ::Memcard::CurrentProfileName();
        opponent = manager->CreateOpponent(name != nullptr && name[0] != '\0' ? name : kBootRaceCar,
                                           kLocalPlayerOpponentKey);
    }
    GILocalHumanOpponent* local = QueryOpponent<GILocalHumanOpponent>(opponent);
    if (local == nullptr) return;
    local->SetPlayer(player);
    opponent->SetEntered();
}

void RemoveBootRaceCar(void*) {
    // The car the player still drives: one that was killed during the race
    // has already left the player (and is gone).
    ISimable* car = PlayerCar();
    if (gPlayer != nullptr) gPlayer->DetachPhysics();
    if (car != nullptr) car->Kill();
    if (gPlayer != nullptr) gPlayer->Release();
    gPlayer = nullptr;
    if (gStartedSimulation) Sim::Shutdown();
    gStartedSimulation = false;
}

void MakeBootRaceCar(void*) {
    if ((!TheBootToRace.active && !gMenuRace) || gPlayer != nullptr) return;
    if (!Sim::Exists()) {
        // The race's game: its gameplay activity takes the event race and
        // runs the race's scripts, which prepare the racers once the
        // player's car below is there.
        if (ChooseEventRace() == nullptr)
            std::fprintf(stderr, "tarmac: warning: the gameplay data has no race %s\n", kBootRaceCollection);
        if (!Sim::Init(UCrc32(GameKey()), Sim::Param{})) {
            std::fprintf(stderr, "tarmac: warning: the race's simulation could not be started\n");
            return;
        }
        gStartedSimulation = true;
        Sim::Start();
    }
    // An online game's event keeps the online adapter, which reports to the
    // host; every other race runs offline.
    if (OnlineRaceState::Get().state != OnlineRaceState::kLoadingEvent) SetGameModeFlags(kGameMode_Offline);
    LocalPlayerParams player;
    player.settings = GetPlayerSettings(0);
    player.settingsIndex = 0;
    player.controllerPort = 0;
    player.viewIndex = 1;
    gPlayer = Sim::Entity::Create(UCrc32(LocalPlayer::kClassName),
                                  Sim::Param(UCrc32(LocalPlayer::kParamsName), &player));
    if (gPlayer == nullptr) {
        std::fprintf(stderr, "tarmac: warning: the race has no player: the local player could not be made\n");
        return;
    }
    Vector3 position, forward;
    StartPose(position, forward);
    VehicleParams params;
    params.driverClass = DRIVER_HUMAN;
    params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey(kBootRaceCar));
    params.position = &position;
    params.forward = &forward;
    params.flags = VehicleParams::kFlagPlace;
    ISimable* car = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    if (car == nullptr) {
        std::fprintf(stderr, "tarmac: warning: the player's car %s could not be made\n", kBootRaceCar);
        return;
    }
    gPlayer->AttachPhysics(car);
    EnterPlayerOpponent(IPlayer::GetFirst(PLAYER_LOCAL));
    // The race's sound starts as at a gameplay start, now with the player
    // counted and its car there; the car's sound connection opens with the
    // commit of the audio assets.
    GameplayWorldService::Get().ResetSoundForGameplay();
    KelmorathServicesService::Get().PostCommitAudioAssets();
}

} // namespace

bool InstallRunSound(const CommandLineOptions& options, const platform::Backends& backends,
                     platform::audio::IAudioOutput* output, std::string& error) {
    const bool headless = backends.kind == platform::BackendKind::Headless;
    if (!options.audioWavFile.empty() && !headless) {
        error = "--audio-wav needs the headless backends (TARMAC_BACKEND=headless)";
        return false;
    }
    xj::audio::core::Dac::SetOutput(output);
    // Headless, the output is the memory sink of the backends' clock.
    auto* sink = headless ? static_cast<platform::audio::MemorySinkOutput*>(output) : nullptr;
    if (sink != nullptr && !options.audioWavFile.empty()) sink->SetWavPath(options.audioWavFile);
    gFrameLockedSink = sink != nullptr && sink->FrameLocked() ? sink : nullptr;
    gAudioStep = SetFrameHook(FrameStep::Audio, &AudioStep);
    return true;
}

void StopRunSound() {
    xj::audio::core::Dac::StopAudioThread(GetAudioSystem());
    xj::audio::core::Dac::SetOutput(nullptr);
    gFrameLockedSink = nullptr;
}

bool InstallKeyScript(const CommandLineOptions& options, const platform::Backends& backends,
                      std::string& error) {
    if (options.keysFile.empty()) return true;
    if (backends.scriptedInput == nullptr) {
        error = "--keys needs the headless backends (TARMAC_BACKEND=headless)";
        return false;
    }
    if (!gKeys.Load(options.keysFile, error)) return false;
    gScriptedInput = backends.scriptedInput;
    gScriptedKeyboard = backends.scriptedKeyboard;
    gInputStep = SetFrameHook(FrameStep::Input, &InputStep);
    if (gKeys.HasAnchor())
        TheGameFlowManager().AddHook(GameFlowHook::TrackLoaded, "key script anchor", &AnchorKeysAtTrackLoad);
    return true;
}

void KeyScriptReachedStage(const std::string& stage) {
    gKeys.ReachStage(stage, FrameCount());
}

void SetMenuRaceCar(bool on) {
    gMenuRace = on;
}

void InstallBootRaceCar() {
    GameFlowManager& flow = TheGameFlowManager();
    flow.AddHook(GameFlowHook::TrackLoaded, "boot race car", &MakeBootRaceCar);
    flow.AddHook(GameFlowHook::UnloadTrack, "boot race car unload", &RemoveBootRaceCar);
    flow.AddHook(GameFlowHook::ProcessEnd, "boot race car end", &RemoveBootRaceCar);
}

PlayerEngineSpeeds LastPlayerEngineSpeeds() {
    return gSpeeds;
}

std::string FormatPlayerEngineSummary(const PlayerEngineSpeeds& speeds) {
    if (!speeds.haveCar) return "tarmac: no player's car";
    char line[96];
    std::snprintf(line, sizeof line, "tarmac: player's engine %.0f rpm, heard at %.0f rpm", speeds.engineRpm,
                  speeds.soundRpm);
    return line;
}
