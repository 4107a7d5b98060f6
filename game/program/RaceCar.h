#pragma once
// What the program adds around a race it boots straight into, and around its
// sound output:
//   - the sound device of the backends drives the audio engine; headless, the
//     frame loop moves the memory sink's clock by each frame's time once the
//     audio thread has written what that time plays (so second s of the
//     capture is frame 60 s), and "--audio-wav FILE" keeps the capture;
//   - "--keys FILE" presses the headless keyboard's keys frame by frame;
//   - the race's game and the player's car: once the track has loaded the
//     simulation starts with the race's game ("CareerGame" for a career's
//     race, "QuickGame" for every other), whose gameplay activity takes the
//     event race (the quick race of the sample when the front end left
//     none) and runs its scripts; the program makes the local player and the
//     sample car "TESTCAR" as a human-driven vehicle at the track's "START"
//     marker, attaches the car to the player, enters the player's opponent
//     in the event and commits the cars' audio, so its engine is heard; the
//     car, the player and the game go with the track;
//   - "--summary" adds a line with the player's engine speed: the engine's own
//     and the speed its sound plays at.
#include "game/CommandLine.h"

#include <string>

namespace platform {
struct Backends;
namespace audio {
class IAudioOutput;
}
} // namespace platform

// Hands the output (null: none, the engine runs device-less) to the audio
// engine and moves a frame-locked sink with the frames. False, with a
// message, when the WAV file was asked for but the backends have no memory
// sink to write it (the linux backends).
bool InstallRunSound(const CommandLineOptions& options, const platform::Backends& backends,
                     platform::audio::IAudioOutput* output, std::string& error);

// Stops the audio engine's output thread and takes the output back from it,
// before the output goes (the engine's thread outlives the game's shut-down).
void StopRunSound();

// Reads the key script of "--keys" and presses its keys in each frame's input
// step. False, with a message naming the file (and line), for a script that
// cannot be read, or when the backends have no scripted keyboard.
bool InstallKeyScript(const CommandLineOptions& options, const platform::Backends& backends,
                      std::string& error);
// The run first reached a stage of its summary on this frame: the key
// script's presses that wait for it go.
void KeyScriptReachedStage(const std::string& stage);

// The player's car of a race booted into (the game-flow moments of the
// track's load and unload).
void InstallBootRaceCar();
// The race the front end starts gets the same player's car.
void SetMenuRaceCar(bool on);

// The car's name, the marker it starts at, and the race of the sample data
// a race booted into plays (and a race started without an event).
constexpr const char* kBootRaceCar = "TESTCAR";
constexpr const char* kBootRaceStartMarker = "START";
constexpr const char* kBootRaceCollection = "quick_race";

// The last frame's engine speeds of the player's car (0 without one): the
// engine's, and the one its sound played at.
struct PlayerEngineSpeeds {
    float engineRpm = 0.0f;
    float soundRpm = 0.0f;
    bool haveCar = false;
};
PlayerEngineSpeeds LastPlayerEngineSpeeds();
// "tarmac: player's engine 3120 rpm, heard at 3098 rpm" (or "tarmac: no
// player's car").
std::string FormatPlayerEngineSummary(const PlayerEngineSpeeds& speeds);
