#pragma once
// Plug-ins the music tests put into the audio core's registry.
//
// The scripted player stands where SndPlayer1 stands ('SnP1', registered
// before the built-ins): it answers play and stop, and reports the request
// playing, its position and its length as SndPlayer1's attributes do. Its
// requests take their length from the sample header they are handed; time
// moves when the test says so or, with auto-advance, with the frames it
// processes (a constant on its channels while it plays).
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

#include <cstdint>
#include <string>
#include <vector>

namespace music_test {

struct ScriptedRequest {
    float handle = 0.0f;
    double fileOffset = 0.0;
    std::string path;
    uint32_t poolGuid = 0;
    double seconds = 0.0;
    // Taken at the play event: the request then playing and the
    // milliseconds left in it.
    float playingAtQueue = 0.0f;
    double remainingAtQueueMs = 0.0;
};

struct ScriptedPlayerState {
    std::vector<ScriptedRequest> requests; // every play, in order
    size_t next = 0;                       // the first request not yet started
    bool playing = false;
    float current = 0.0f; // handle now playing or last played
    double position = 0.0;
    double length = 0.0;
    uint32_t stops = 0;
    bool autoAdvance = false;
    float level = 0.25f;
    xj::audio::core::PlugIn* instance = nullptr;

    // Moves the time line on by that many seconds (call under the System
    // lock): requests play back to back.
    void Advance(double seconds);
};

// The state the next scripted player instance reports into.
void SetScriptedPlayerState(ScriptedPlayerState* state);

xj::audio::core::PlugInDescriptor* ScriptedPlayerDescriptor();

// Registers (under the System lock) the scripted player when asked, then
// the built-ins.
void RegisterMusicPlugIns(xj::audio::core::System* system, bool scriptedPlayer);

} // namespace music_test
