#pragma once
// File players: play an AIFF, a WAVE or an MPEG audio (MP3) file from a
// memory image or from a file stream. A player parses its container, describes the sound in the
// library's sample format, starts a voice group on its own stream queue and
// keeps the queue fed: the PCM players convert the file's samples into
// 16-bit blocks in four decode buffers, the MP3 player submits whole frames
// for the MPEG decode instance. Each format is reached through a table of
// fifteen operations. The image must stay unchanged while its player lives.
//
// From a file stream the caller reads the file's first block, creates the
// player from it (the player tells how many bytes of it it took) and queues
// the rest of the file, from that offset, with the format's parser as the
// read's parse function and the player as its parse data. The parser cuts
// the rest into blocks on the stream's own port (PCM: sample blocks of the
// player's block size; MP3: whole frames, with tags, containers and bytes
// out of sync cut apart and dropped); the player takes filled blocks on the
// library's 100 Hz service list and as its blocks come back, and keeps each
// until the block it fed has played.
//
// Every count and size a file gives is checked against the image before it
// is used: a chunk that does not fit, sample frames beyond the data, a zero
// or inconsistent block align or a channel count outside 1 to 6 refuse the
// player (null).
#include "audio/codecs/SampleHeaders.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "files/Stream.h"

#include <cstdint>

// Given at creation and to the setters; the caller keeps it alive while
// the player lives (resume reads its pitch again).
struct TamselPlayerParams {
    float volume;            // 0..1
    float pitch;             // ratio, 1 = unity
    float subVolume;         // 0..1
    const float* sendLevels; // one per effect bus, 0..1; may be null
    float lowpass;           // -1 = none
    float highpass;          // cutoff in Hz, 0 = none
};

enum TamselPlayerState : int32_t {
    kTamselPlayerRunning = 0,
    kTamselPlayerDestroyed = 2,
    kTamselPlayerFinished = 3,
};

struct TamselFilePlayer;

// The operations of one format, in table order.
struct TamselPlayerOperations {
    TamselFilePlayer* (*createFromMemory)(const TamselPlayerParams* params, const uint8_t* image,
                                          uint32_t size);
    // `first` is the file's first block, taken from `fileStream`: a player
    // made takes it (and gives it back to the stream when done with it); on
    // refusal (null) the caller keeps it. The stream serves this player
    // alone: the rest of the file is queued on it with `parser` and the
    // player as parse data, and destroying the player stops the stream.
    // PCM: the first block (its header and the start of its samples) is
    // held until the samples taken from it have played; `consumed` gets the
    // bytes of it taken (the header and whole sample frames), from which the
    // rest is to be read. 8-bit samples are refused.
    // MP3: the first frame is looked for in the first block; `consumed`
    // gets the first frame's offset, and `totalSize` is the file's size from
    // its start (-1: the stream's size) for the duration. Null when refused.
    TamselFilePlayer* (*createFromStream)(const TamselPlayerParams* params,
                                          xj::core::filesys::StreamBlock* first,
                                          xj::core::filesys::StreamPort* fileStream, uint32_t* consumed,
                                          int64_t totalSize);
    void (*pause)(TamselFilePlayer* player);
    void (*resume)(TamselFilePlayer* player);
    void (*destroy)(TamselFilePlayer* player);
    int (*setSubVolume)(TamselFilePlayer* player, const TamselPlayerParams* params);
    int (*setSendLevel)(TamselFilePlayer* player, const TamselPlayerParams* params, uint32_t bus);
    int (*setPitch)(TamselFilePlayer* player, const TamselPlayerParams* params);
    int (*setVolume)(TamselFilePlayer* player, const TamselPlayerParams* params);
    int (*setLowpass)(TamselFilePlayer* player, const TamselPlayerParams* params);
    int (*setHighpass)(TamselFilePlayer* player, const TamselPlayerParams* params);
    int32_t (*getState)(const TamselFilePlayer* player);
    float (*getPosition)(const TamselFilePlayer* player); // seconds submitted
    float (*getDuration)(const TamselFilePlayer* player); // seconds, -1 when unknown
    // The parse function to read the rest of the file with (parse data:
    // the player).
    xj::core::filesys::ParseFunction parser;
};

const TamselPlayerOperations* TamselAiffPlayer();
const TamselPlayerOperations* TamselWavePlayer();
const TamselPlayerOperations* TamselMp3Player();

// What a player exposes to its owner and its tests.
const TamselPlayerOperations* TamselPlayerOperationsOf(const TamselFilePlayer* player);
int32_t TamselPlayerQueue(const TamselFilePlayer* player);       // its stream queue
int32_t TamselPlayerVoiceHandle(const TamselFilePlayer* player); // or the failure code
uint32_t TamselPlayerReadOffset(const TamselFilePlayer* player); // image bytes consumed (MP3: next frame)
const xj::audio::core::SampleFormat* TamselPlayerFormat(const TamselFilePlayer* player);

// The handle setters: -10 when the library is not started, -8 for a handle
// that is not valid; otherwise they apply to every voice of the handle's
// group (or its voice alone) and each of its channel slots, and return the
// handle's slot. Volume 0..127 (the slot's fade stops), sub-volume a byte,
// high-pass in Hz.
int TamselHandleSetVolume(int32_t handle, int32_t volume);
int TamselHandleSetSubVolume(int32_t handle, uint8_t subVolume);
int TamselHandleSetHighpass(int32_t handle, int32_t hz);
