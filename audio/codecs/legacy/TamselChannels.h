#pragma once
// Stream channels: a channel plays a chunked sound stream that arrives
// through a file stream. The stream is a run of chunks {tag, size with the
// 8-byte head, payload}: "SCHl" a sample header ("PT" or "GSTR"), "SCDl" a
// block of samples for every channel of the sound, "SCEl" the end of a
// play's data; other tags are skipped. Each data chunk is submitted as one
// block to the channel's stream queue; once the format is known the channel
// takes one voice per sound channel, builds their chains with streamed
// sources and lets the mixer pull. A play is one request for stream data;
// plays of the same format follow without a gap, a change of format waits
// until the old samples have played and then restarts the voices.
//
// The service that reads blocks runs once per audio-core frame on the audio
// thread (a frame callback of the library); every other call takes the
// audio-core lock. Channel records, play nodes and queues live in memory
// the caller provides (TamselStreamMemorySize).
#include "audio/codecs/SampleHeaders.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselService.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "files/Stream.h"

#include <cstdint>

constexpr int kTamselNoPlayNode = -13;
constexpr int kTamselRequestRefused = -1;

// What a channel starts its voices with: TamselStartRecord (TamselServices.h).
using TamselStreamStart = TamselStartRecord;

// The library's default start record.
TamselStreamStart TamselDefaultStreamStart();

// A play: one request for stream data (40 bytes with 32-bit pointers).
struct TamselPlayNode {
    TamselPlayNode* prev;
    TamselPlayNode* next;
    uint32_t request;
    int32_t playId;   // channel index in the low 8 bits
    int32_t dataRate; // bytes per second, from its header
    uint32_t played;
    uint32_t length;   // samples, from its header
    uint32_t unplayed; // submitted and not yet played
    int16_t preBuffer; // ms; negative: held until released; 0: none
    uint8_t continuation;
    uint8_t bigEndian;
    uint8_t damaged; // its header could not be read: its data is given back
    uint8_t spare[3];
};

struct TamselPlayList {
    TamselPlayNode* head;
    TamselPlayNode* tail;
    int32_t count;
};

// One of six speaker entries: 0 centre, 1 left, 2 right, 3 left surround,
// 4 right surround, 5 low-frequency.
struct TamselSpeakerEntry {
    float volume; // 0..1
    TamselServiceNode fade;
    float fadeRate;
    float fadeTarget;
    uint32_t spare[2];
};

struct TamselStreamChannel {
    uint32_t lastRequest;
    xj::core::filesys::StreamPort* fileStream;
    int32_t voiceHandle; // -1 while no voices run
    int32_t queue;
    int32_t sequence; // grows by 256 per play
    uint8_t state;    // 0 idle, 1 playing, 2 restart pending
    uint8_t ownStream;
    xj::audio::core::SampleFormat current;
    xj::audio::core::SampleFormat next;
    xj::audio::core::SampleInfo currentInfo;
    xj::audio::core::SampleInfo nextInfo;
    TamselStreamStart start;
    float* sends;            // bus count floats behind the record
    TamselUserFilter filter; // none while its process function is null
    TamselPlayList freePlays;
    TamselPlayList pending;
    TamselPlayNode* currentPlay;
    TamselSpeakerEntry speakers[6];
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(TamselPlayNode) == 40, "a play node is 40 bytes");
static_assert(sizeof(TamselStreamChannel) <= 520, "the channel record fits its 520 bytes");
#endif

// Speaker entry of sound channel i of an n-channel sound, or -1.
int TamselLayoutSpeakerEntry(int channels, int channel);
// Sound channel fed from speaker entry e, or -1.
int TamselLayoutChannelOfEntry(int channels, int entry);

// Opens a channel: the index, -10 (not started), -9 (no free channel, or no
// file stream could be made) or the stream queue's failure code. With
// `useGiven` the caller's file stream is used; otherwise one is made over
// the memory left behind the queue with (plays + 2) read slots and
// `bufferOption` as its read size (0: the default).
int TamselStreamOpen(const TamselStreamStart* start, int plays, int queueEntries, void* memory,
                     uint32_t memoryBytes, xj::core::filesys::StreamPort* fileStream, bool useGiven,
                     uint32_t bufferOption);
int TamselStreamOpenOnFileStream(xj::core::filesys::StreamPort* fileStream, const TamselStreamStart* start,
                                 int plays, int queueEntries, void* memory, uint32_t memoryBytes);

// Queues a play: the play id; -10, -8 (bad channel), -13 (no free play
// node) or -1 (the file stream refused the request). Mode 0 reads the
// named file from `offset`, mode 1 the given open file, mode 2 uses the
// caller's request (`offset`) on the file stream unchanged.
int TamselStreamQueue(int channel, int32_t preBufferMs, const void* nameOrSource, uint32_t offsetOrRequest,
                      int mode);
int TamselStreamQueueRequest(int channel, int32_t preBufferMs, uint32_t request);

int TamselStreamStop(int channel);
int TamselStreamClose(int channel);
void TamselStreamCloseAll();
// entry -1: every speaker entry.
int TamselStreamSetVolume(int channel, int entry, float volume);
int TamselSetStreamPitchScale(int channel, uint32_t scale);

struct TamselStreamStatus {
    int32_t pendingPlays;
    int32_t oldestPlayId;
    int32_t bufferedMs;
};
int TamselStreamGetStatus(int channel, TamselStreamStatus* out);

struct TamselPlayStatus {
    int32_t state; // 3 unknown, 0 nothing submitted, 1 later play, 2 the oldest play
    int32_t playedMs;
    int32_t remainingMs;
    int32_t queuedMs;
};
int TamselStreamGetPlayStatus(int32_t playId, TamselPlayStatus* out);
int TamselStreamSetPreBuffer(int32_t playId, int32_t ms);

// The frame callback.
void TamselStreamService();
// The chunk parser given to the file stream.
int TamselStreamChunkSize(uint8_t* chunk, uint32_t available, xj::core::filesys::StreamRead* read,
                          void* parseData, xj::core::filesys::ChunkTest accept, void* acceptData,
                          uint32_t* blockSize);

// The open channel's record, or null.
TamselStreamChannel* TamselStreamChannelAt(int channel);

// Voice groups of streams (also used by the file players).
int TamselStartVoiceGroup(int queue, const xj::audio::core::SampleFormat* format,
                          xj::audio::core::SampleInfo* info, const TamselStreamStart* start);
int TamselStreamReleaseVoices(int queue);
