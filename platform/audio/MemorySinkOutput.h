#pragma once
// The headless sound output: the ring lives in memory and a consumer driven
// by the platform clock plays it at the output rate (10 ms on a manual clock
// is 480 frames at 48 kHz). A frame-locked sink plays by a manual clock of
// its own instead, which the game's frame loop moves by each frame's time
// once the audio thread has written what that time plays, so that second s
// of the capture is what the game's second s sounded like however fast the
// frames run. What it plays goes to a capture buffer and, when
// asked, to a 16-bit PCM WAV file. Switches stand in for the failures and
// misbehaviour of real devices.
#include "platform/audio/IAudioOutput.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace platform::sys {
class ManualClock;
}

namespace platform::audio {

struct MemorySinkConfig {
    // Open fails: no device.
    bool noDevice = false;
    // Bit n set: n channels are accepted.
    uint32_t channelCounts = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 6);
    uint32_t minSampleRate = 100;
    uint32_t maxSampleRate = 200000;
    bool failRing = false;
    bool failPlay = false;
    // Frames the write cursor runs ahead of the play cursor; 0: 10 ms.
    uint32_t blockFrames = 0;
    // Also write what is played to this WAV file (empty: no file).
    std::string wavPath;
    // The frame-locked sink's clock (null: the sink plays by the current
    // clock); it moves only through AdvanceLocked.
    sys::ManualClock* clock = nullptr;
};

class MemorySinkOutput final : public IAudioOutput {
public:
    explicit MemorySinkOutput(const MemorySinkConfig& config = MemorySinkConfig());
    ~MemorySinkOutput() override;
    MemorySinkOutput(const MemorySinkOutput&) = delete;
    MemorySinkOutput& operator=(const MemorySinkOutput&) = delete;

    bool Open() override;
    void Close() override;
    bool GetCaps(OutputCaps* caps) override;
    bool TryFormat(const WaveFormat& format) override;
    bool CreateRing(const WaveFormat& format, uint32_t frames) override;
    void ReleaseRing() override;
    bool Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
              uint32_t* secondBytes) override;
    void Unlock() override;
    bool Play() override;
    bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) override;

    // The WAV file that what is played from the next Play on also goes to
    // (empty: none); a file already being written is kept.
    void SetWavPath(const std::string& path);

    // Switches that may change at any time.
    void SetFailRing(bool fail);
    void SetFailPlay(bool fail);
    // A stalled consumer reports cursors that stand still; when the stall
    // ends it plays at once everything it owes, as a device catching up does.
    void SetStalled(bool stalled);
    // The play cursor skips the given frames (not captured).
    void JumpCursor(uint32_t frames);

    // Frame-locked only: moves the sink's clock forward by ns, in steps of
    // at most one block; before each step it waits (up to realTimeoutMs of
    // real time) until the writer has filled the ring as far as the step
    // plays. False when a wait ran out (the step is taken all the same, so
    // a writer that stopped never holds the game up for long) or the sink
    // is not frame-locked. Nothing waits while the ring is not playing or
    // the consumer is stalled.
    // A writer the sink paces (see PaceWriter) that is due by the moved
    // clock takes its wake-up before the clock moves on, as it would on a
    // device playing in real time: its lead never runs out, so it never
    // finds itself late however fast the frames run.
    bool AdvanceLocked(uint64_t ns, uint32_t realTimeoutMs);
    bool FrameLocked() const { return config_.clock != nullptr; }

    // Frame-locked: the writer waits until the sink's clock has moved ms on
    // from the start of its last wake-up (or ms of real time passed, so it
    // still runs while no frames move the clock). False otherwise: the
    // writer sleeps by the real clock.
    bool PaceWriter(uint32_t ms) override;
    // The writer that the sink paced has ended.
    void EndThread() override;

    // Everything played so far, interleaved 16-bit samples, in the format of
    // the ring that played them.
    std::vector<int16_t> Captured();
    uint64_t FramesPlayed();
    WaveFormat CurrentFormat();
    bool IsOpen();
    bool IsPlaying();
    // How often each call was made (probing and restarts are visible).
    uint32_t RingsCreated();
    uint32_t PlayCount();

private:
    void CatchUp();
    void ConsumeFrames(uint64_t frames);
    uint64_t DueFrames();
    uint64_t NowNs();
    // The play position (frames since Play) at clock time ns.
    uint64_t PositionAt(uint64_t ns) const;
    void StartWav();
    void FinishWav();

    std::mutex mutex_;
    MemorySinkConfig config_;
    bool open_ = false;
    bool playing_ = false;
    bool stalled_ = false;
    WaveFormat format_{};
    std::vector<uint8_t> storage_;
    uint8_t* ring_ = nullptr; // 64-byte aligned inside storage_
    size_t ringBytes_ = 0;
    uint32_t ringFrames_ = 0;
    uint32_t readFrame_ = 0; // play cursor in frames
    uint64_t played_ = 0;    // frames consumed since Play
    uint64_t skipped_ = 0;   // frames jumped over since Play
    uint64_t playStartNs_ = 0;
    uint64_t written_ = 0;      // frames the writer has filled (locked and unlocked) since Play
    uint32_t lockedFrames_ = 0; // frames of the lock not yet unlocked
    std::condition_variable writtenCv_;
    // The paced writer: whether there is one, whether it waits for its next
    // wake-up, the clock time its last wake-up started at and the time it
    // is due again.
    bool writerPaced_ = false;
    bool writerWaiting_ = false;
    uint64_t writerWokeNs_ = 0;
    uint64_t writerDueNs_ = 0;
    std::condition_variable paceCv_;
    std::vector<int16_t> capture_;
    uint64_t framesPlayedTotal_ = 0;
    uint32_t ringsCreated_ = 0;
    uint32_t playCount_ = 0;
    std::FILE* wav_ = nullptr;
    uint32_t wavDataBytes_ = 0;
    WaveFormat wavFormat_{};
};

// Writes a 16-bit PCM WAV header for the given data size.
void WriteWavHeader(std::FILE* file, uint16_t channels, uint32_t rate, uint32_t dataBytes);

} // namespace platform::audio
