/*
 * Turns the program's arguments into a CommandLineOptions, then carries the recorder and race
 * choices into the global start-up records. Parsing comes first and writes only to its two
 * outputs; the two apply functions expect options from a parse that succeeded. The race step is
 * the one that looks at the disk, since it needs the data folder, which may be given after the
 * race switch. Failures come back as false with a message in error, and nothing is printed here.
 */
#include "game/CommandLine.h"

#include "game/flow/GameFlowManager.h"
#include "game/main/StartupOptions.h"
#include "platform/fs/Root.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A frame count: decimal digits only, 1 to 2^31 - 1.
bool ParseFrameCount(const char* text, uint32_t& out) {
    // Null is what the switch code passes when the switch was the last argument and its value is
    // missing.
    if (text == nullptr || *text == '\0') return false;
    // The sum is 64 bits wide and checked after every digit, so it is at most 2^31 - 1 before the
    // next step and cannot overflow. For 2147483648 the last step makes 214748364 * 10 + 8, one
    // over the limit, and is refused. Leading zeros are harmless: 007 is 7.
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + uint64_t(*p - '0');
        if (value > 0x7FFFFFFF) return false;
    }
    if (value == 0) return false;
    // Written only on success, so a refused text leaves the caller's value as it was.
    out = uint32_t(value);
    return true;
}

// A list of frame numbers, "N[,N...]", each 0 to 2^31 - 1, at most
// kMaxShotFrames of them; sorted, each once.
constexpr size_t kMaxShotFrames = 1000;
// Unlike ParseFrameCount, this clears out at once, and a refused list leaves behind the numbers
// read before the bad part. Callers must not use out after false.
bool ParseFrameList(const char* text, std::vector<uint32_t>& out) {
    out.clear();
    if (text == nullptr || *text == '\0') return false;
    // The digit loop leaves p on the comma and the step here moves past it. At the terminator the
    // loop breaks first, so p never goes beyond the text.
    for (const char* p = text;; ++p) {
        uint64_t value = 0;
        const char* start = p;
        for (; *p >= '0' && *p <= '9'; ++p) {
            value = value * 10 + uint64_t(*p - '0');
            if (value > 0x7FFFFFFF) return false;
        }
        // No digits since start means an empty number, which refuses ",5", "5,,6" and "5,". The
        // limit counts numbers as written, before repeats are dropped, so 1001 copies of one frame
        // are too many.
        if (p == start || (*p != ',' && *p != '\0') || out.size() >= kMaxShotFrames) return false;
        out.push_back(uint32_t(value));
        if (*p == '\0') break;
    }
    // Sorting comes first because unique drops only neighbours that are equal: 30,10,30 becomes
    // 10,30,30 and then 10,30.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return true;
}

} // namespace

// Reads the arguments from left to right, starting after the program name. The options are reset
// first; a switch given twice keeps its last value. On failure out holds what was read up to that
// point and error says why; on success error is not touched.
bool ParseCommandLine(int argc, const char* const* argv, CommandLineOptions& out, std::string& error) {
    out = CommandLineOptions{};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a == nullptr) continue;
        // Only -safemode ignores case; the other switches must match exactly.
        if (strcasecmp(a, "-safemode") == 0 || std::strcmp(a, "/s") == 0) {
            out.safeMode = true;
        } else if (std::strcmp(a, "/n") == 0) {
            out.clearStartupFlag = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "/?") == 0) {
            // Help is just noted and parsing goes on, so a bad switch later still makes the whole
            // call fail.
            out.help = true;
        } else if (std::strcmp(a, "--data") == 0) {
            // The value is checked before i moves, and an empty one is refused because
            // ApplyRaceSwitch takes an empty folder to mean the current one.
            if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '\0') {
                error = "--data needs a folder";
                return false;
            }
            out.dataFolder = argv[++i];
        } else if (std::strncmp(a, "--data=", 7) == 0) {
            if (a[7] == '\0') {
                error = "--data needs a folder";
                return false;
            }
            out.dataFolder = a + 7;
        } else if (std::strcmp(a, "--frames") == 0 || std::strncmp(a, "--frames=", 9) == 0) {
            // The name is 8 characters long, so the tests above leave either '=' or the terminator
            // at a[8]. "--frames=60" gives the text after the sign; "--frames 60" takes the next
            // argument and moves i past it, whatever that argument looks like. A missing value
            // becomes null and is refused. The switches below follow the same pattern, each with
            // its own name length as the index, which must change if the name does.
            const char* count = a[8] == '=' ? a + 9 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!ParseFrameCount(count, out.frameLimit)) {
                error = "--frames needs a count of frames from 1 to 2147483647";
                return false;
            }
        } else if (std::strcmp(a, "--race") == 0 || std::strncmp(a, "--race=", 7) == 0) {
            const char* track = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            // Scratch space: building the path here only proves the name usable. The bare name is
            // what is kept, and ApplyRaceSwitch builds the path again.
            char path[kTrackBundleNameSize];
            // The name becomes a file name: only a plain name is taken, and
            // it must fit the boot-to-race record.
            if (track == nullptr || std::strlen(track) >= sizeof(BootToRaceOptions::trackName) ||
                !MakeTrackBundleName(track, path, sizeof path)) {
                error = "--race needs a plain track name";
                return false;
            }
            out.raceTrack = track;
        } else if (std::strcmp(a, "--keys") == 0 || std::strncmp(a, "--keys=", 7) == 0) {
            const char* file = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            if (file == nullptr || *file == '\0') {
                error = "--keys needs a key script file";
                return false;
            }
            out.keysFile = file;
        } else if (std::strcmp(a, "--audio-wav") == 0 || std::strncmp(a, "--audio-wav=", 12) == 0) {
            const char* file = a[11] == '=' ? a + 12 : (i + 1 < argc ? argv[++i] : nullptr);
            if (file == nullptr || *file == '\0') {
                error = "--audio-wav needs a file";
                return false;
            }
            out.audioWavFile = file;
        } else if (std::strcmp(a, "--documents") == 0 || std::strncmp(a, "--documents=", 12) == 0) {
            const char* folder = a[11] == '=' ? a + 12 : (i + 1 < argc ? argv[++i] : nullptr);
            if (folder == nullptr || *folder == '\0') {
                error = "--documents needs a folder";
                return false;
            }
            out.documentsFolder = folder;
        } else if (std::strcmp(a, "--settings") == 0 || std::strncmp(a, "--settings=", 11) == 0) {
            const char* file = a[10] == '=' ? a + 11 : (i + 1 < argc ? argv[++i] : nullptr);
            if (file == nullptr || *file == '\0') {
                error = "--settings needs a settings file";
                return false;
            }
            out.settingsFile = file;
        } else if (std::strcmp(a, "--shot-frames") == 0 || std::strncmp(a, "--shot-frames=", 14) == 0) {
            // The list is parsed straight into the options, so a refused one may leave some
            // numbers there along with the error.
            const char* list = a[13] == '=' ? a + 14 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!ParseFrameList(list, out.shotFrames)) {
                error = "--shot-frames needs frame numbers (0 to 2147483647) split by commas";
                return false;
            }
        } else if (std::strcmp(a, "--shot-folder") == 0 || std::strncmp(a, "--shot-folder=", 14) == 0) {
            const char* folder = a[13] == '=' ? a + 14 : (i + 1 < argc ? argv[++i] : nullptr);
            if (folder == nullptr || *folder == '\0') {
                error = "--shot-folder needs a folder";
                return false;
            }
            out.shotFolder = folder;
        } else if (std::strcmp(a, "--show-every") == 0 || std::strncmp(a, "--show-every=", 13) == 0) {
            const char* count = a[12] == '=' ? a + 13 : (i + 1 < argc ? argv[++i] : nullptr);
            // Shares the parser of --frames, so an interval of zero is refused here too.
            if (!ParseFrameCount(count, out.showEvery)) {
                error = "--show-every needs a count of frames from 1 to 2147483647";
                return false;
            }
        } else if (std::strcmp(a, "--capture") == 0 || std::strncmp(a, "--capture=", 10) == 0 ||
                   std::strcmp(a, "--replay") == 0 || std::strncmp(a, "--replay=", 9) == 0) {
            // The fourth character tells the two apart: 'a' in --capture, 'e' in --replay. The
            // name length, 9 or 8, then finds the '=' or the terminator.
            const bool capture = a[3] == 'a';
            const size_t length = capture ? 9 : 8;
            const char* path = a[length] == '=' ? a + length + 1 : (i + 1 < argc ? argv[++i] : nullptr);
            // An empty path has to be refused, since an empty string is how the options say that
            // the switch was not given.
            if (path == nullptr || *path == '\0') {
                error = capture ? "--capture needs a recording file or folder"
                                : "--replay needs a recording file or folder";
                return false;
            }
            (capture ? out.captureRecording : out.replayRecording) = path;
        } else if (std::strcmp(a, "--summary") == 0) {
            out.summary = true;
        } else if (std::strcmp(a, "--windowed") == 0) {
            out.windowed = true;
        } else if (std::strcmp(a, "--verbose") == 0) {
            out.verbose = true;
        } else if (std::strcmp(a, "--full-front-end") == 0) {
            out.fullFrontEnd = true;
        } else if (std::strcmp(a, "--paced") == 0) {
            out.paced = true;
        } else {
            // Anything unmatched ends up here, including a bare word without a dash; there are no
            // positional arguments.
            error = std::string("unknown switch: ") + a;
            return false;
        }
    }
    // Checked after the loop so that the order of the two switches makes no difference. Both would
    // need the single recorderPath that ApplyRecorderSwitches fills.
    if (!out.captureRecording.empty() && !out.replayRecording.empty()) {
        error = "--capture and --replay cannot be given together";
        return false;
    }
    return true;
}

// Passes the recording choice on to the start-up words. With neither switch given they keep what
// they had; nothing is cleared here, and the path is not checked for existence.
void ApplyRecorderSwitches(const CommandLineOptions& options) {
    if (!options.replayRecording.empty()) {
        TheStartupWords.recorderReplay = true;
        TheStartupWords.recorderPath = options.replayRecording;
    } else if (!options.captureRecording.empty()) {
        TheStartupWords.recorderCapture = true;
        TheStartupWords.recorderPath = options.captureRecording;
    }
}

bool ApplyRaceSwitch(const CommandLineOptions& options, std::string& error) {
    // No race asked for counts as success and leaves TheBootToRace alone.
    if (options.raceTrack.empty()) return true;
    char path[kTrackBundleNameSize];
    if (!MakeTrackBundleName(options.raceTrack.c_str(), path, sizeof path)) {
        error = "--race needs a plain track name";
        return false;
    }
    // A track that is not there is named now rather than leaving the race
    // without a world.
    platform::fs::Root data(options.dataFolder.empty() ? std::string(".") : options.dataFolder);
    // The path is looked up under the data folder, not the current folder, unless no data folder
    // was given.
    if (!data.Exists(path)) {
        error = std::string("missing data file: ") + path;
        return false;
    }
    // Set only once the name and the file have passed, so a failure cannot leave a race half
    // requested.
    TheBootToRace.active = true;
    // The parser refused names that do not fit with their terminator, so nothing is cut off here;
    // the size argument keeps the write inside the field in any case.
    std::snprintf(TheBootToRace.trackName, sizeof TheBootToRace.trackName, "%s", options.raceTrack.c_str());
    return true;
}

// One string literal, so the caller must not free it. It is kept by hand beside the parser: a new
// switch needs both a branch there and a line here. The parser also takes -h, /? and the "="
// forms, which the text does not list.
const char* CommandLineUsage() {
    return "usage: tarmac [--data DIR] [-safemode | /s] [/n] [--windowed] [--frames N] [--summary]\n"
           "              [--verbose] [--race TRACK] [--keys FILE] [--audio-wav FILE]\n"
           "              [--full-front-end] [--documents DIR] [--shot-frames N,...]\n"
           "              [--shot-folder DIR] [--show-every N] [--paced]\n"
           "              [--settings FILE] [--capture PATH | --replay PATH] [--help]\n"
           "  --data DIR   the game's data folder (default: the current folder)\n"
           "  -safemode    start in safe mode (same as /s)\n"
           "  /s           start in safe mode\n"
           "  /n           clear the start-up flag\n"
           "  --windowed   run in a window (default: full screen)\n"
           "  --frames N   run N frames of 1/60 s each, as fast as they go, then shut down\n"
           "  --summary    print a summary at exit: a line of frames, simulated time, files\n"
           "               loaded, peak pool memory and time to the first frame; then a line\n"
           "               each on the player's engine, the car sounds, the cars' states,\n"
           "               the stages reached, the results shown, the race and its intro,\n"
           "               the saves, the garage, car resets and missing texts\n"
           "  --verbose    under a failure's message, the detail found (file, chunk, offset);\n"
           "               the messages of the system's libraries are shown too; in a\n"
           "               race, the player's car each second and the frame each stage\n"
           "               of the summary is first reached\n"
           "  --race TRACK boot straight into the track (TRACKS\\STREAM<TRACK>.BUN), no front end\n"
           "  --keys FILE  press keys by a timed script, one \"frame key held-frames\" a line\n"
           "               (keys by name: RETURN, UP, A, F1, ...; frames from 0); in the\n"
           "               window the script takes the keyboard's place\n"
           "  --audio-wav FILE  headless: also write the sound played to a WAV file\n"
           "  --full-front-end  the full front end's flows instead of the demonstration's\n"
           "  --documents DIR  the documents folder the saved games go under (default: the\n"
           "               user's documents folder)\n"
           "  --shot-frames N,...  in the window: write what is drawn on those frames\n"
           "               (from 0) to frame-N.ppm files\n"
           "  --shot-folder DIR  where --shot-frames writes (default: the current folder)\n"
           "  --show-every N  in the window: show only every Nth frame and those of\n"
           "               --shot-frames (every frame is still played and drawn)\n"
           "  --paced      frames no faster than 60 a second of the machine's clock, each\n"
           "               still one step of 1/60 s (with --frames too)\n"
           "  --settings FILE  the settings read from and written to FILE (which must\n"
           "               exist) instead of the user's settings file (headless: none)\n"
           "  --capture PATH  record the run's inputs and timing to PATH (a folder:\n"
           "               CaptureJoylog.jlg in it)\n"
           "  --replay PATH  play a recorded run again from PATH (a folder:\n"
           "               ReplayJoylog.jlg in it) instead of the devices and the clock\n"
           "  --help       show this text\n"
           "environment: TARMAC_BACKEND=headless|linux chooses the platform backends\n";
}
