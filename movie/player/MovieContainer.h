#pragma once
// The movie container as the player reads it, and the parse function and
// chunk tests that cut it into blocks for the file system's stream
// (files/Stream.h).
//
// A movie file is a sequence of chunks, little-endian: a four-character id,
// a u32 size that counts the 8 header bytes, then the payload. The "MVhd"
// chunk carries the movie header; ids beginning "MV" or "MP" are video
// frames (an empty payload repeats the previous picture); 'S' followed by
// 'H', 'C', 'D' or 'E' and a two-character language suffix are audio
// packets of one language; "DATA" chunks and everything else are skipped.
//
// Routing over four ports, tried in this order: the header port takes the
// "MVhd" chunk whole and the 8-byte headers of video and "DATA" chunks; the
// video port takes video payloads; the audio port takes the audio chunks of
// the chosen language whole, their ids rewritten to "SCHl", "SCCl", "SCDl"
// or "SCEl"; the catch-all port takes "DATA" payloads and every other chunk.
// All tests share one MovieChunkParseState.
//
// Threads: the parse function and the tests run on the file system's worker
// under the stream's lock; the header is read by the player once the first
// header block has been taken from its port (the stream's lock orders it).
#include "files/Stream.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace xj::movie {

static_assert(std::endian::native == std::endian::little, "the container is read in place");

// The first 32 bytes of the "MVhd" chunk, as stored.
struct MovieHeaderChunk {
    char id[4];               // "MVhd"
    uint32_t size;            // chunk size (32)
    char codec[4];            // not examined
    uint16_t width;           // pixels
    uint16_t height;          // pixels
    uint32_t frameCount;      //
    uint32_t unused;          //
    int32_t rateNumerator;    // frames per second = numerator / denominator
    uint16_t rateDenominator; //
    uint16_t notRead;         //
};
static_assert(sizeof(MovieHeaderChunk) == 32);
static_assert(offsetof(MovieHeaderChunk, width) == 12 && offsetof(MovieHeaderChunk, height) == 14);
static_assert(offsetof(MovieHeaderChunk, frameCount) == 16 &&
              offsetof(MovieHeaderChunk, rateNumerator) == 24);
static_assert(offsetof(MovieHeaderChunk, rateDenominator) == 28);

constexpr uint32_t kMovieChunkHeaderBytes = 8;
constexpr uint32_t kMovieHeaderBytes = 32;

struct MovieHeader {
    MovieHeaderChunk chunk{};
    // The language's two-character audio id suffix; null: the default ids
    // "SCHl", "SCCl", "SCDl", "SCEl".
    const char* audioSuffix = nullptr;
    // 1 once the "MVhd" chunk has been cut; only the first one fills the
    // header.
    std::atomic<uint8_t> headerSeen{0};
    // 1 once an audio chunk of the chosen language has been seen, by the
    // header's look-ahead or by routing.
    std::atomic<uint8_t> audioPresent{0};
};

// What follows the chunk boundary the parse function stands at.
enum MovieParseStateValue : int {
    kMovieAtChunk = 0,      // a chunk header
    kMovieVideoPayload = 1, // the payload of the video chunk whose header was cut
    kMovieAudioChunk = 2,   // a whole audio chunk of the chosen language
    kMovieDataPayload = 4,  // the payload of a "DATA" chunk
};

// One per stream, shared by its chunk tests and the parse function (the
// tests' data).
struct MovieChunkParseState {
    int state = kMovieAtChunk;
    uint32_t remaining = 0; // bytes of the pending payload or audio chunk
    MovieHeader* header = nullptr;
    // The stream's ring size: a chunk that cannot fit is refused at once
    // (0: not checked).
    uint32_t bufferBytes = 0;
    // Video payloads cut so far; once the stream has read everything, the
    // movie holds exactly this many frames.
    std::atomic<uint32_t> videoPayloads{0};
};

// One per queued source: the movie's length and the bytes cut so far.
struct MovieStreamLimit {
    uint64_t limit = 0;
    uint64_t count = 0;
};

// The parse function's answer for a chunk that breaks the container (a size
// below its header, an "MVhd" under 32 bytes, a chunk larger than the ring):
// the stream refuses it and ends the source (files/Stream.h).
constexpr int kMovieParseRefused = -1;

// The stream's parse function. `limitData` is the source's MovieStreamLimit
// (or null), `parseState` the MovieChunkParseState given with each test.
// 0: this port takes nothing now; 1: a block of *blockSize bytes; 2: a
// block and the source's last; kMovieParseRefused: the source ends.
int MovieChunkParse(uint8_t* cursor, uint32_t available, core::filesys::StreamRead* read, void* limitData,
                    core::filesys::ChunkTest test, void* parseState, uint32_t* blockSize);

// Header port: at a chunk boundary, ids beginning "MV" or "MP", and "DATA".
bool MovieHeaderChunkTest(const uint8_t* bytes, void* parseState);
// Video port: exactly while a video payload is pending.
bool MovieVideoChunkTest(const uint8_t* bytes, void* parseState);
// Audio port: at a chunk boundary, an audio id of the header's language
// suffix (then the chunk is pending whole and audio is present); and while
// that chunk is pending, so that it stays with this port when it arrives in
// pieces.
bool MovieAudioChunkTest(const uint8_t* bytes, void* parseState);
// Catch-all port: everything.
bool MovieAnyChunkTest(const uint8_t* bytes, void* parseState);

// The movie stream's ports: the header port (2), the video port (the
// stream's own, 1), the audio port (3, only with an audio test) and the
// catch-all port.
struct MovieStreamPorts {
    core::filesys::StreamPort* header = nullptr;
    core::filesys::StreamPort* video = nullptr;
    core::filesys::StreamPort* audio = nullptr;
    core::filesys::StreamPort* catchAll = nullptr;
};

// Creates the ports and registers the tests in routing order: header,
// video (when given), audio (when given), catch-all; all with `parseState`.
// False when the stream cannot add a port or a handler.
bool AddMovieStreamPorts(core::filesys::Stream* stream, core::filesys::ChunkTest videoTest,
                         core::filesys::ChunkTest audioTest, MovieChunkParseState* parseState,
                         MovieStreamPorts* ports);

// True for an audio id of the language `suffix` (two characters; null: the
// default ids).
bool IsMovieAudioId(const uint8_t* id, const char* suffix);

} // namespace xj::movie
