#pragma once
// The input/timing recorder. While capturing, every value a part of the game
// feeds through it (frame times, simulation step counts, input actions, load
// completions, ...) is written to a file; while replaying, the same calls hand
// back the recorded values instead of the live ones, so that a run repeats
// frame for frame. Each channel is its own stream: a read takes the next
// record of its channel, whatever other channels recorded in between. The
// file layout is described in game/FORMATS.md.
//
// Game thread only.
#include <cstddef>
#include <cstdint>
#include <string>

// The recorder's channels. A channel number is fixed once files exist.
namespace JoylogChannel {
enum : int {
    FrameSync = 0,      // per frame: the sum of the loaded front-end package name hashes, 32 bits
    FrameTime = 1,      // per frame: the frame time in 1/3600 s quanta, 32 bits
    InputActions = 2,   // input action records: queue id 8 bits (-1 ends the frame), action 8, value 32
    SimSteps = 3,       // per frame: the simulation steps run, 8 bits
    MovieFinished = 4,  // the front-end movie "finished" value, 8 bits
    BootOptions = 5,    // start-up options captured with the run (the skip-boot-flow option), 8 bits
    ResourceLoads = 6,  // per resource file finished: the frames before it, its serial; 32 bits each
    MemoryCard = 9,     // memory-card callback type numbers, 8 bits, 0 ends the frame
    AudioBankDone = 12, // the audio bank loader's done byte, 8 bits
    PathSearch = 13,    // path search iteration count and elapsed ms, 32 bits each
};
constexpr int kCount = 32; // channels 0..31 exist
} // namespace JoylogChannel

class Joylog {
public:
    static constexpr const char* kCaptureFileName = "CaptureJoylog.jlg";
    static constexpr const char* kReplayFileName = "ReplayJoylog.jlg";

    // Starts capturing into a new file at a native path (an earlier capture
    // or replay is stopped first). False, with the reason in LastError(), when
    // the file cannot be created.
    static bool StartCapture(const std::string& nativePath);
    // Starts replaying a recording file. The whole file is checked first; a
    // damaged, truncated or foreign file is refused (false, reason in
    // LastError()) and nothing changes.
    static bool StartReplay(const std::string& nativePath);
    // The same over bytes in memory (copied).
    static bool StartReplayFromMemory(const void* data, size_t size);
    // Ends a capture (the file is completed and closed) or a replay. False
    // when the capture could not be written out in full.
    static bool Stop();

    static bool IsCapturing();
    static bool IsReplaying();
    // Why the last start failed, the capture broke off or the replay ended
    // early; empty when nothing went wrong.
    static const std::string& LastError();
    // The whole frames (those that reached their synchronisation check) the
    // last capture or replay went through, kept after it ends: a replay
    // that ended early ended in the frame after them.
    static uint32_t Frames();

    // Writes a value of 1 to 32 bits (higher bits are dropped) while
    // capturing; does nothing otherwise.
    static void WriteValue(uint32_t value, int bits, int channel);
    // The next recorded value of the channel while replaying, 0 otherwise.
    // The replay ends when the channel is exhausted or its next record is not
    // a value of that many bits (the run no longer follows the recording).
    static uint32_t ReadValue(int bits, int channel);
    // ReadValue sign-extended from the bit count.
    static int32_t ReadSignedValue(int bits, int channel);
    // The channel's record `ahead` records past its next one, without taking
    // it, while replaying: false (the replay goes on) when there is none or it
    // is not a value of that many bits.
    static bool PeekValue(int bits, int channel, int ahead, uint32_t& out);
    // The live value while not replaying (written while capturing); the
    // recorded value while replaying.
    static uint32_t RecordValue(uint32_t value, int bits, int channel);
    // Records a zero-terminated text, or replays one into the buffer
    // (capacity bytes, the copy cut to fit and always terminated).
    static void RecordString(char* text, size_t capacity, int channel);
    // The same for 16-bit text (capacity in characters); does nothing on the
    // memory-card channel.
    static void RecordWideString(uint16_t* text, size_t capacity, int channel);

    // The per-frame synchronisation check: the front end's package-name sum
    // is recorded; in replay a different live sum means the run has left the
    // recording, and the replay ends with the reason in LastError().
    static void CheckFrameSync();
    // The source of that sum (installed by the front end); null reads 0.
    static void SetFrameSyncSource(uint32_t (*source)());

    // Checks a whole recording in memory as StartReplay does. False with a
    // reason for a damaged one.
    static bool Validate(const void* data, size_t size, std::string& error);

    // Ends a replay that the run has left (the reason goes to LastError());
    // nothing when no replay runs.
    static void EndReplay(const std::string& reason);
};

// The recorder's side of resource loading (files/ResourceLoadRecording.h):
// each finished file's frame and serial, on its own channel. Installed by the
// program entry.
class ResourceLoadRecording;
ResourceLoadRecording& JoylogResourceLoads();
