#pragma once
// The legacy sound library's stream players. Until the library's stream
// decoding exists, a player opened on a file-system port takes the port's
// audio chunks ("SCHl" header, "SCCl" and "SCDl" data, "SCEl" end) and
// gives each block straight back, so the stream that feeds the port keeps
// moving; the audio format inside the chunks is not decoded.
//
// The library runs between TamselStartup and TamselStop; calls made while
// it does not run answer kTamselNotRunning. Calls may come from any
// thread (the library serialises them); the game brackets them with the
// audio core's lock.
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselSystem.h"

#include <cstdint>

namespace xj::core::filesys {
class StreamPort;
}

constexpr int kTamselNotRunning = -10;
constexpr int kTamselBadHandle = -8;
constexpr int kTamselBadParameter = -2;
constexpr int kTamselNoRoom = -3;   // memory smaller than TamselStreamMemorySize asks
constexpr int kTamselNoPlayer = -4; // every player slot is open

// Stream players open at once.
constexpr int kTamselMaxPlayers = 8;
// Voices of the library; part of a player's memory holds a word per voice.
constexpr int kTamselVoiceCount = 32;

// Chunk ids as the first four bytes of a block.
constexpr uint32_t kTamselHeaderChunk = 0x6C484353; // "SCHl"
constexpr uint32_t kTamselCountChunk = 0x6C434353;  // "SCCl"
constexpr uint32_t kTamselDataChunk = 0x6C444353;   // "SCDl"
constexpr uint32_t kTamselEndChunk = 0x6C454353;    // "SCEl"

struct TamselStreamParams {
    int32_t volume;  // 0..127
    int32_t pan;     // 0..127, 64 centre
    int32_t rate[2]; // playback and service rates
    int32_t voice;   // -1: none chosen
};

// Defaults: volume and pan 127, rates 4096 and 60, no voice.
void TamselDefaultStreamParams(TamselStreamParams* params);

// Bytes of player memory: TamselStreamMemorySize (TamselQueue.h).

// Opens a player that pulls its chunks from port, keeping its bookkeeping
// in the caller's memory (at least TamselStreamMemorySize(streams, buffers)
// bytes, kept until the player is closed). Returns a handle >= 0 or a
// negative error.
int TamselOpenStreamPlayer(xj::core::filesys::StreamPort* port, const TamselStreamParams* params, int streams,
                           int buffers, void* memory, uint32_t memoryBytes);
// Closes the player: 0, kTamselNotRunning or kTamselBadHandle. A player on
// a caller's port leaves the port and its stream alive (the library
// destroys only streams it created, and it creates none here).
int TamselCloseStreamPlayer(int handle);
// Queues a source of the port (the file-system source handle) on a player;
// channel -1 lets the library choose. Returns the voice handle >= 0 or a
// negative error. The player takes chunks only once a source is queued.
int TamselQueueStream(int handle, int channel, uint32_t sourceHandle);
// Resets a player: its pending read is cancelled, its buffers freed and its
// queued packets returned (a player of this form holds none, since it gives
// every block straight back); it stays open with its source. 0,
// kTamselNotRunning or kTamselBadHandle.
int TamselStreamPlayerReset(int handle);

// Closes every player (TamselStop does, as its streams close) and opens or
// shuts the players' side of the library.
void TamselCloseAllStreamPlayers();
void TamselSetStreamPlayersRunning(bool running);

// Takes every block waiting on the ports of the players with a queued
// source, notes their chunk ids and gives them back; called from the
// library's service (the audio thread in the game, tests directly).
void TamselServiceStreams();

// What a player has taken so far.
struct TamselStreamStatus {
    uint32_t headerChunks;
    uint32_t countChunks;
    uint32_t dataChunks;
    uint32_t endChunks;
    uint32_t otherChunks;
    uint32_t bytes;
    bool ended; // an "SCEl" chunk was taken
};
// 0 with the status filled, or a negative error.
int TamselGetStreamStatus(int handle, TamselStreamStatus* status);
