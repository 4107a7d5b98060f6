/*
 * Plays a ring of samples held in memory without a thread of its own: the play position is worked
 * out from a clock, and the frames that have come due are consumed when a call needs the state up
 * to date. CatchUp asks DueFrames how much is owed, and ConsumeFrames copies it from the ring to
 * the capture and the WAV file. A ring needs Open, then CreateRing, then Play. With a manual
 * clock, AdvanceLocked and PaceWriter make the frame loop and the writer wait for each other. One
 * non-recursive mutex guards the state they share.
 */
#include "platform/audio/MemorySinkOutput.h"

#include "platform/sys/Clock.h"

#include <chrono>
#include <cstring>

namespace platform::audio {

const uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Stereo at 48000 gives a blockAlign of 4 and 192000 bytes per second; six channels give 12 and
// 576000. For plain PCM the valid bits, mask and sub-format stay zero from the initialiser.
WaveFormat MakeWaveFormat(uint16_t channels, uint32_t rate) {
    WaveFormat f{};
    f.channels = channels;
    f.samplesPerSecond = rate;
    f.bitsPerSample = 16;
    f.blockAlign = uint16_t(channels * 2u);
    f.averageBytesPerSecond = rate * f.blockAlign;
    if (channels <= 2) {
        f.formatTag = kWaveFormatPcm;
        f.extraSize = 0;
        return f;
    }
    f.formatTag = kWaveFormatExtensible;
    f.extraSize = 22;
    f.validBitsPerSample = 16;
    switch (channels) {
    case 6:
        f.channelMask = kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerFrontCenter | kSpeakerLowFrequency |
                        kSpeakerBackLeft | kSpeakerBackRight;
        break;
    case 4:
        f.channelMask = kSpeakerFrontLeft | kSpeakerFrontRight | kSpeakerBackLeft | kSpeakerBackRight;
        break;
    default:
        f.channelMask = 0;
        break;
    }
    std::memcpy(f.subFormat, kSubFormatPcm, sizeof(f.subFormat));
    return f;
}

namespace {

// The low byte goes first whatever the host's byte order, as WAV headers need: Put32 stores 48000
// (0xBB80) as 80 BB 00 00.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

void WriteWavHeader(std::FILE* file, uint16_t channels, uint32_t rate, uint32_t dataBytes) {
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so of the 44 header bytes 36 count: 1000
    // data bytes give 1036.
    Put32(h + 4, 36u + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, kWaveFormatPcm);
    Put16(h + 22, channels);
    Put32(h + 24, rate);
    Put32(h + 28, rate * channels * 2u);
    Put16(h + 32, uint16_t(channels * 2u));
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
    // The header goes to the start and the position returns to the end, so the same call can begin
    // an empty file or correct the sizes of a filled one.
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof(h), file);
    std::fseek(file, 0, SEEK_END);
}

MemorySinkOutput::MemorySinkOutput(const MemorySinkConfig& config) : config_(config) {}

// The WAV file stays open across Close and changes of ring, so that later rings of the same format
// add to it; its header gets the real sizes here.
MemorySinkOutput::~MemorySinkOutput() {
    std::lock_guard<std::mutex> lock(mutex_);
    FinishWav();
}

bool MemorySinkOutput::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (config_.noDevice) return false;
    open_ = true;
    return true;
}

void MemorySinkOutput::Close() {
    // ReleaseRing takes the mutex itself, so it has to finish before this function locks it; the
    // reverse order would deadlock.
    ReleaseRing();
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
}

bool MemorySinkOutput::GetCaps(OutputCaps* caps) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return false;
    caps->minSampleRate = config_.minSampleRate;
    caps->maxSampleRate = config_.maxSampleRate;
    return true;
}

bool MemorySinkOutput::TryFormat(const WaveFormat& format) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The limit of 32 keeps the shift below within the 32-bit mask; six channels test bit 0x40.
    if (!open_ || format.bitsPerSample != 16 || format.channels == 0 || format.channels >= 32) return false;
    if (!(config_.channelCounts & (1u << format.channels))) return false;
    return format.samplesPerSecond >= config_.minSampleRate &&
           format.samplesPerSecond <= config_.maxSampleRate;
}

bool MemorySinkOutput::CreateRing(const WaveFormat& format, uint32_t frames) {
    // A refused format returns before the old ring is touched, so that ring plays on.
    if (!TryFormat(format)) return false;
    ReleaseRing();
    std::lock_guard<std::mutex> lock(mutex_);
    // The old ring is gone by now, so a failure from here on leaves the sink with no ring.
    if (config_.failRing || frames == 0 || format.blockAlign == 0) return false;
    format_ = format;
    ringBytes_ = size_t(frames) * format.blockAlign;
    // The 64 spare bytes leave room to round the start up: data at 0x1010 puts the ring at 0x1040.
    // The zeros are silence until the writer fills them.
    storage_.assign(ringBytes_ + 64, 0);
    ring_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage_.data()) + 63u) & ~uintptr_t(63));
    ringFrames_ = frames;
    readFrame_ = 0;
    playing_ = false;
    ++ringsCreated_;
    return true;
}

void MemorySinkOutput::ReleaseRing() {
    std::lock_guard<std::mutex> lock(mutex_);
    // What is due must be taken while the ring's memory and size still exist. Clearing playing_
    // and notifying then ends a wait in AdvanceLocked for frames that will not come.
    if (playing_) CatchUp();
    playing_ = false;
    writtenCv_.notify_all();
    storage_.clear();
    ring_ = nullptr;
    ringBytes_ = 0;
    ringFrames_ = 0;
    if (wav_) std::fflush(wav_);
}

bool MemorySinkOutput::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes,
                            void** second, uint32_t* secondBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t size = ringBytes_;
    if (size == 0 || offset >= size || bytes > size) return false;
    // Frames already due are captured first, because the caller may overwrite them as soon as it
    // has the pointers. The mutex is not held while it writes.
    if (playing_) CatchUp();
    *first = ring_ + offset;
    // In a ring of 1000 bytes, 300 bytes from offset 900 become 100 at the end and 200 at the
    // start.
    const uint32_t head = uint32_t(size - offset) < bytes ? uint32_t(size - offset) : bytes;
    *firstBytes = head;
    *second = head < bytes ? ring_ : nullptr;
    *secondBytes = bytes - head;
    // The writer fills the ring in order from where it started playing; what
    // it locked counts as written once it unlocks (filled).
    if (playing_ && format_.blockAlign != 0) lockedFrames_ = bytes / format_.blockAlign;
    return true;
}

void MemorySinkOutput::Unlock() {
    std::lock_guard<std::mutex> lock(mutex_);
    // What is written before Play is not counted: lockedFrames_ is set only while playing, and
    // Play resets both counts.
    if (!playing_ || lockedFrames_ == 0) return;
    written_ += lockedFrames_;
    lockedFrames_ = 0;
    writtenCv_.notify_all();
}

bool MemorySinkOutput::Play() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ring_ || config_.failPlay) return false;
    playing_ = true;
    // The counters restart with the ring, while capture_ and framesPlayedTotal_ run on across
    // restarts.
    readFrame_ = 0;
    played_ = 0;
    skipped_ = 0;
    written_ = 0;
    lockedFrames_ = 0;
    playStartNs_ = NowNs();
    ++playCount_;
    // The file takes the format of the first ring that plays into it: one
    // restarted in another format before anything was written (the engine
    // settling its rate and channels) starts the file again.
    if (wav_ && wavDataBytes_ == 0 &&
        (wavFormat_.channels != format_.channels ||
         wavFormat_.samplesPerSecond != format_.samplesPerSecond)) {
        std::fclose(wav_);
        wav_ = nullptr;
    }
    if (!config_.wavPath.empty() && !wav_) StartWav();
    return true;
}

bool MemorySinkOutput::GetPosition(uint32_t* playCursor, uint32_t* writeCursor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ring_) return false;
    if (playing_) CatchUp();
    // At 48 kHz the default is 480 frames. The sum wraps in frames before it becomes bytes: in a
    // ring of 4800 frames, a play cursor at 4500 puts the write cursor at 180.
    const uint32_t block = config_.blockFrames ? config_.blockFrames : format_.samplesPerSecond / 100u;
    *playCursor = readFrame_ * format_.blockAlign;
    *writeCursor = uint32_t((uint64_t(readFrame_) + block) % ringFrames_) * format_.blockAlign;
    return true;
}

void MemorySinkOutput::SetWavPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_.wavPath = path;
}

void MemorySinkOutput::SetFailRing(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_.failRing = fail;
}

void MemorySinkOutput::SetFailPlay(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_.failPlay = fail;
}

void MemorySinkOutput::SetStalled(bool stalled) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The cursors stand still from now on; what was due until now has played.
    if (stalled && !stalled_ && playing_) CatchUp();
    // The flag changes between the two CatchUp calls because CatchUp does nothing while it is set.
    // The notify releases AdvanceLocked, which does not wait on a stalled consumer.
    stalled_ = stalled;
    writtenCv_.notify_all();
    if (!stalled && playing_) CatchUp();
}

bool MemorySinkOutput::AdvanceLocked(uint64_t ns, uint32_t realTimeoutMs) {
    sys::ManualClock* clock = config_.clock;
    if (clock == nullptr) return false;
    bool inTime = true;
    // One deadline covers all the steps together. Once a wait runs out, inTime stays false and the
    // remaining steps are taken without waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
    while (ns > 0) {
        uint64_t step = 10000000u; // one block: the writer runs at least that far ahead
        // A frame of 16666667 ns is taken as 10000000 and then 6666667.
        if (step > ns) step = ns;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (playing_ && !stalled_ && inTime) {
                // What the step plays, in the writer's count: the frames
                // skipped by cursor jumps were written too.
                const uint64_t need = PositionAt(clock->NowNs() + step) + skipped_;
                inTime = writtenCv_.wait_until(lock, deadline,
                                               [&] { return !playing_ || stalled_ || written_ >= need; });
            }
        }
        // Moving the clock consumes nothing by itself; the frames are taken by the next call that
        // catches up, such as the writer's Lock. The mutex is free meanwhile.
        clock->AdvanceNs(step);
        ns -= step;
        std::unique_lock<std::mutex> lock(mutex_);
        if (writerPaced_ && playing_ && !stalled_ && inTime && clock->NowNs() >= writerDueNs_) {
            paceCv_.notify_all();
            // Waiting again with a wake-up no older than the clock means that the writer woke for
            // this step and finished its work. Testing writerWaiting_ alone would also accept a
            // writer that has not woken yet.
            inTime = paceCv_.wait_until(lock, deadline, [&] {
                return !writerPaced_ || (writerWaiting_ && writerWokeNs_ >= clock->NowNs());
            });
        }
    }
    return inTime;
}

bool MemorySinkOutput::PaceWriter(uint32_t ms) {
    sys::ManualClock* clock = config_.clock;
    if (clock == nullptr) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // The first paced call has no earlier wake-up to measure from, so it starts at the present
    // time.
    if (!writerPaced_) writerWokeNs_ = clock->NowNs();
    writerPaced_ = true;
    writerWaiting_ = true;
    // Counting from the last wake-up keeps the writer's own work out of the pause: woken at 20 ms
    // with a pause of 10, it is due at 30, and a clock already at 35 means no wait.
    writerDueNs_ = writerWokeNs_ + uint64_t(ms) * 1000000u;
    // Both sides wait on paceCv_; this tells AdvanceLocked that the writer is back.
    paceCv_.notify_all();
    paceCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return clock->NowNs() >= writerDueNs_; });
    writerWaiting_ = false;
    writerWokeNs_ = clock->NowNs();
    return true;
}

void MemorySinkOutput::EndThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without this, AdvanceLocked would wait until its deadline for a thread that has ended.
    writerPaced_ = false;
    writerWaiting_ = false;
    paceCv_.notify_all();
}

void MemorySinkOutput::JumpCursor(uint32_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playing_ || ringFrames_ == 0) return;
    // Frames due so far are played from the old position before the cursor moves.
    CatchUp();
    readFrame_ = uint32_t((uint64_t(readFrame_) + frames) % ringFrames_);
    skipped_ += frames;
}

uint64_t MemorySinkOutput::NowNs() {
    return config_.clock != nullptr ? config_.clock->NowNs() : sys::CurrentClock().NowNs();
}

// Whole seconds and the rest are scaled apart, so that the product does not overflow on long runs:
// 1.5 s at 44100 is 44100 + 22050 = 66150 frames. Counting from the start of play keeps rounding
// from adding up.
uint64_t MemorySinkOutput::PositionAt(uint64_t ns) const {
    const uint64_t elapsed = ns > playStartNs_ ? ns - playStartNs_ : 0;
    return elapsed / 1000000000u * format_.samplesPerSecond +
           (elapsed % 1000000000u) * format_.samplesPerSecond / 1000000000u;
}

// Skipped frames stand on both sides, so a jump moves the cursor without changing how much is
// owed: 20 ms at 48 kHz with 480 frames played leaves 480 due. A position behind the count gives
// 0.
uint64_t MemorySinkOutput::DueFrames() {
    const uint64_t position = PositionAt(NowNs());
    const uint64_t done = played_ + skipped_;
    return position + skipped_ > done ? position + skipped_ - done : 0;
}

void MemorySinkOutput::CatchUp() {
    if (stalled_) return;
    ConsumeFrames(DueFrames());
}

// Needs a ring with frames in it, which playing_ guarantees to the callers. Each pass stops at the
// ring's end, and a debt longer than the ring plays it round again, as a looping device would.
void MemorySinkOutput::ConsumeFrames(uint64_t frames) {
    const uint32_t align = format_.blockAlign;
    // A ring in another format than the file's still goes to the capture but is kept out of the
    // file.
    const bool toWav = wav_ && wavFormat_.channels == format_.channels &&
                       wavFormat_.samplesPerSecond == format_.samplesPerSecond;
    while (frames > 0) {
        uint32_t run = ringFrames_ - readFrame_;
        if (run > frames) run = uint32_t(frames);
        const uint8_t* src = ring_ + size_t(readFrame_) * align;
        const size_t samples = size_t(run) * format_.channels;
        const size_t at = capture_.size();
        capture_.resize(at + samples);
        std::memcpy(capture_.data() + at, src, samples * sizeof(int16_t));
        if (toWav) {
            std::fwrite(src, 1, size_t(run) * align, wav_);
            wavDataBytes_ += run * align;
        }
        readFrame_ = (readFrame_ + run) % ringFrames_;
        played_ += run;
        framesPlayedTotal_ += run;
        frames -= run;
    }
}

// When the file cannot be opened, wav_ stays null, the sink plays without it and the next Play
// tries again.
void MemorySinkOutput::StartWav() {
    wav_ = std::fopen(config_.wavPath.c_str(), "wb");
    if (!wav_) return;
    wavFormat_ = format_;
    wavDataBytes_ = 0;
    WriteWavHeader(wav_, format_.channels, format_.samplesPerSecond, 0);
}

void MemorySinkOutput::FinishWav() {
    if (!wav_) return;
    // The file's own format is used, since format_ may belong to a later ring.
    WriteWavHeader(wav_, wavFormat_.channels, wavFormat_.samplesPerSecond, wavDataBytes_);
    std::fclose(wav_);
    wav_ = nullptr;
}

std::vector<int16_t> MemorySinkOutput::Captured() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playing_) CatchUp();
    return capture_;
}

uint64_t MemorySinkOutput::FramesPlayed() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (playing_) CatchUp();
    return framesPlayedTotal_;
}

WaveFormat MemorySinkOutput::CurrentFormat() {
    std::lock_guard<std::mutex> lock(mutex_);
    return format_;
}

bool MemorySinkOutput::IsOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool MemorySinkOutput::IsPlaying() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playing_;
}

uint32_t MemorySinkOutput::RingsCreated() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ringsCreated_;
}

uint32_t MemorySinkOutput::PlayCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return playCount_;
}

} // namespace platform::audio
