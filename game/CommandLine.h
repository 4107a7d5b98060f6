#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the program's command line asks for.
struct CommandLineOptions {
    bool safeMode = false;         // "-safemode" (any case) or "/s"
    bool clearStartupFlag = false; // "/n"
    bool help = false;             // "--help", "-h" or "/?"
    std::string dataFolder;        // "--data DIR"; empty: the current folder
    bool windowed = false;         // "--windowed": a window instead of the full screen
    // Runs without a person:
    uint32_t frameLimit = 0; // "--frames N": N frames at the fixed step, then shutdown; 0: no limit
    bool summary = false;    // "--summary": one line at exit about the run
    // "--verbose": a failure's detail under its message, and the libraries'
    // own messages on the terminal.
    bool verbose = false;
    std::string raceTrack; // "--race TRACK": boot straight into that track; empty: the front end
    // "--keys FILE": a timed key script pressed on the headless keyboard
    // (platform/input/KeyScript.h); the program reads it before start-up.
    std::string keysFile;
    std::string documentsFolder; // "--documents DIR": the saves live there (empty: the user's documents)
    // "--audio-wav FILE": the headless sound output also writes what it
    // plays to this 16-bit PCM WAV file.
    std::string audioWavFile;
    // "--full-front-end": the base front-end root (the full front end's
    // flows) instead of the demonstration's.
    bool fullFrontEnd = false;
    // "--shot-frames N[,N...]": the window's backends read the frames drawn
    // on those frames (counted from 0, as the key script's) back to
    // "frame-N.ppm" files in "--shot-folder DIR" (default: the current folder).
    std::vector<uint32_t> shotFrames; // rising, each once
    std::string shotFolder;
    // "--show-every N": the window shows only every Nth picture its device
    // presents and each frame read back; every frame is still played and
    // drawn.
    uint32_t showEvery = 1;
    // "--paced": the loop's frames come no faster than one per 1/60 s of the
    // machine's clock, as a display's refresh paces them (a run without a
    // window that waits for other processes, as an online peer does).
    bool paced = false;
    // "--settings FILE": the program's settings read from and written to this
    // file in place of the backends' store (the headless backends keep none
    // on disk); the file must exist.
    std::string settingsFile;
    // "--capture PATH": the input/timing recorder writes the run's inputs and
    // timing to PATH ("CaptureJoylog.jlg" inside it when PATH is a folder);
    // "--replay PATH": the run replays a recording (PATH, or
    // "ReplayJoylog.jlg" inside a folder) in place of the devices and the
    // clock. At most one of the two.
    std::string captureRecording;
    std::string replayRecording;
};

// Parses argv[1..argc-1]. Returns false with a one-line reason in `error` for
// an unknown switch, a "--data" without its folder, a "--frames" without a
// count from 1 to 2^31 - 1, a "--race" without a plain track name (one that
// names "TRACKS\STREAM<name>.BUN" and no other path), a "--capture" or
// "--replay" without its path, or both of them.
bool ParseCommandLine(int argc, const char* const* argv, CommandLineOptions& out, std::string& error);

// Makes the game boot straight into the "--race" track (the start-up
// options' boot-to-race words); nothing without the switch. False with
// "missing data file: <stream file>" when the data folder lacks the track's
// stream file (nothing is changed then).
bool ApplyRaceSwitch(const CommandLineOptions& options, std::string& error);

// Points the input/timing recorder at the "--capture" or "--replay"
// recording (the start-up options' recorder words); nothing without them.
void ApplyRecorderSwitches(const CommandLineOptions& options);

// The usage text printed for "--help".
const char* CommandLineUsage();
