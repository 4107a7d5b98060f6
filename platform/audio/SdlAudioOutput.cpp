/*
 * Plays the ring through an SDL audio device that pulls samples by callback. Open starts SDL's
 * audio subsystem, CreateRing sets up the memory and opens a paused device on it, and Play lets
 * the callback run. The callback copies from the ring on SDL's thread and publishes its progress
 * in an atomic cursor, which GetPosition reads for the writer. No lock covers the samples
 * themselves, so the writer has to keep out of the stretch between the two cursors.
 */
#include "platform/audio/SdlAudioOutput.h"

#include "platform/sys/LibraryOutput.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace platform::audio {

namespace {

// SDL converts any rate in this range to what the hardware plays.
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;

bool SupportedChannels(uint32_t channels) {
    return channels == 1 || channels == 2 || channels == 4 || channels == 6;
}

} // namespace

SdlAudioOutput::SdlAudioOutput() = default;

SdlAudioOutput::~SdlAudioOutput() {
    Close();
}

bool SdlAudioOutput::Open() {
    // SDL counts subsystem starts, and Close gives back one, so a repeated Open must not start
    // another.
    if (open_) return true;
    sys::QuietLibraryOutput quiet; // the sound libraries say what they miss
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    open_ = true;
    return true;
}

void SdlAudioOutput::Close() {
    // The device has to be closed before the subsystem it belongs to is shut down.
    ReleaseRing();
    if (!open_) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
}

// SDL keeps per-thread data (its error text) for threads it did not start and
// frees it only when that thread asks; the audio thread opens the device, so
// it asks before it ends.
void SdlAudioOutput::EndThread() {
    SDL_TLSCleanup();
}

bool SdlAudioOutput::GetCaps(OutputCaps* caps) {
    if (!open_) return false;
    caps->minSampleRate = kMinRate;
    caps->maxSampleRate = kMaxRate;
    return true;
}

bool SdlAudioOutput::TryFormat(const WaveFormat& format) {
    return open_ && format.bitsPerSample == 16 && SupportedChannels(format.channels) &&
           format.samplesPerSecond >= kMinRate && format.samplesPerSecond <= kMaxRate;
}

bool SdlAudioOutput::CreateRing(const WaveFormat& format, uint32_t frames) {
    if (!TryFormat(format) || frames == 0) return false;
    ReleaseRing();
    SDL_AudioSpec want{};
    want.freq = int(format.samplesPerSecond);
    want.format = AUDIO_S16SYS;
    want.channels = uint8_t(format.channels);
    // About 10 ms per callback, a power of two as drivers like.
    uint32_t samples = 64;
    // At 48000 the size doubles from 64 to 512, about 10.7 ms; the highest accepted rate gives
    // 2048, which fits the 16-bit field.
    while (samples * 100u < format.samplesPerSecond)
        samples *= 2;
    want.samples = uint16_t(samples);
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    format_ = format;
    ringBytes_ = frames * format.blockAlign;
    // The ring is in place before the device opens, because the callback is handed this object and
    // reads it from there.
    storage_.assign(ringBytes_ + 64, 0);
    ring_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage_.data()) + 63u) & ~uintptr_t(63));
    playCursor_.store(0);
    framesPlayed_.store(0);
    playing_.store(false);
    {
        sys::QuietLibraryOutput quiet;
        // The final 0 allows no changes to the format, so SDL converts where the hardware differs
        // and the ring's layout holds for the callback. The device starts paused.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    // The subsystem stays open after a failure, so the caller can try another format.
    if (device_ == 0) {
        storage_.clear();
        ring_ = nullptr;
        ringBytes_ = 0;
        return false;
    }
    blockBytes_ = uint32_t(have.samples) * format.blockAlign;
    // A block as long as the ring would put the write cursor on or past the play cursor, so the
    // lead shrinks to one frame: 2048 bytes against a ring of 1024 become 4 in stereo.
    if (blockBytes_ >= ringBytes_) blockBytes_ = format.blockAlign;
    return true;
}

void SdlAudioOutput::ReleaseRing() {
    if (device_ != 0) {
        // Closing the device ends its callbacks, so it must come before the memory they read is
        // freed.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    playing_.store(false);
    storage_.clear();
    ring_ = nullptr;
    ringBytes_ = 0;
}

bool SdlAudioOutput::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                          uint32_t* secondBytes) {
    if (ringBytes_ == 0 || offset >= ringBytes_ || bytes > ringBytes_) return false;
    *first = ring_ + offset;
    const uint32_t head = ringBytes_ - offset < bytes ? ringBytes_ - offset : bytes;
    *firstBytes = head;
    *second = head < bytes ? ring_ : nullptr;
    *secondBytes = bytes - head;
    return true;
}

// The writer's pointers lead straight into the ring that the callback reads, so there is nothing
// to hand over.
void SdlAudioOutput::Unlock() {}

bool SdlAudioOutput::Play() {
    if (device_ == 0) return false;
    // The cursor is reset before playing_ is set, so a callback that sees the flag starts from 0.
    playCursor_.store(0);
    playing_.store(true);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool SdlAudioOutput::GetPosition(uint32_t* playCursor, uint32_t* writeCursor) {
    if (ringBytes_ == 0) return false;
    // One load serves both cursors, so they describe the same moment even if the callback runs in
    // between.
    const uint32_t play = playCursor_.load();
    *playCursor = play;
    *writeCursor = (play + blockBytes_) % ringBytes_;
    return true;
}

void SdlAudioOutput::Callback(void* self, uint8_t* stream, int length) {
    auto* out = static_cast<SdlAudioOutput*>(self);
    if (!out->playing_.load() || out->ringBytes_ == 0) {
        // The callback has to fill the whole buffer itself, so silence is written out.
        std::memset(stream, 0, size_t(length));
        return;
    }
    uint32_t cursor = out->playCursor_.load();
    uint32_t left = uint32_t(length);
    // The copy wraps at the ring's end, as often as needed when the request is longer than the
    // ring.
    while (left > 0) {
        uint32_t run = out->ringBytes_ - cursor;
        if (run > left) run = left;
        std::memcpy(stream, out->ring_ + cursor, run);
        stream += run;
        left -= run;
        cursor = (cursor + run) % out->ringBytes_;
    }
    // The cursor is published after the copying, so the writer does not see a region as free while
    // it is still being read.
    out->playCursor_.store(cursor);
    out->framesPlayed_.fetch_add(uint32_t(length) / out->format_.blockAlign);
}

} // namespace platform::audio
