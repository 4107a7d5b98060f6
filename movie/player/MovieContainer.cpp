/*
 * Cuts a stream of movie chunks into blocks and decides which port gets each one. MovieChunkParse
 * runs the asking port's test and then acts on the shared parse state, which the test itself may
 * have changed. Video and "DATA" chunks are cut in two steps, the 8-byte header first and the
 * payload on a later call, while the other kinds are cut whole. A wait answer consumes nothing.
 * AddMovieStreamPorts registers the tests in the order this routing relies on.
 */
#include "movie/player/MovieContainer.h"

#include "core/CheckedData.h"
#include "core/Console.h"

#include <cstring>

namespace xj::movie {

namespace {

using core::filesys::kParseBlock;
using core::filesys::kParseLast;
using core::filesys::kParseWait;

// The size word of an 8-byte chunk header.
uint32_t ChunkSize(const uint8_t* header) {
    uint32_t size = 0;
    CheckedData::ReadU32(header, kMovieChunkHeaderBytes, 4, &size);
    return size;
}

bool IsVideoId(const uint8_t* id) {
    return id[0] == 'M' && (id[1] == 'V' || id[1] == 'P');
}

bool IsHeaderId(const uint8_t* id) {
    return std::memcmp(id, "MVhd", 4) == 0;
}

bool IsDataId(const uint8_t* id) {
    return std::memcmp(id, "DATA", 4) == 0;
}

bool IsAudioKind(uint8_t c) {
    return c == 'H' || c == 'C' || c == 'D' || c == 'E';
}

bool HasSuffix(const char* suffix) {
    return suffix != nullptr && suffix[0] != '\0';
}

int Refuse(MovieChunkParseState* ps, const char* what, uint32_t size) {
    ConsolePrintf("movie: %s (size %u) ends the movie's source\n", what, size);
    // The state outlives the source, so it goes back to a boundary; a leftover payload length
    // would otherwise be applied to the bytes that follow.
    ps->state = kMovieAtChunk;
    ps->remaining = 0;
    return kMovieParseRefused;
}

// Steps over the chunks after the header until it knows whether audio of
// the chosen language comes early: an audio chunk, the third video chunk,
// the end of the movie's bytes or of what the ring can hold end it. False
// when more bytes are needed.
bool LookAhead(const uint8_t* cursor, uint32_t available, core::filesys::StreamRead* read,
               const MovieStreamLimit* limit, MovieChunkParseState* ps, uint32_t headerSize) {
    uint64_t end = available;
    bool allInView = core::filesys::StreamReadAtEnd(read);
    if (limit != nullptr) {
        const uint64_t left = limit->limit > limit->count ? limit->limit - limit->count : 0;
        // With limit 1000, count 900 and 400 bytes available, only 100 still belong to this movie.
        // They are all in view, so waiting for more would tell nothing.
        if (left <= end) {
            end = left;
            allInView = true;
        }
    }
    uint64_t at = headerSize;
    int videoChunks = 0;
    for (;;) {
        if (at + kMovieChunkHeaderBytes > end) {
            // When the next chunk header would end beyond the ring, more bytes can never bring it
            // into view, and waiting would stall the movie.
            const bool neverFits = ps->bufferBytes != 0 && at + kMovieChunkHeaderBytes > ps->bufferBytes;
            return allInView || neverFits;
        }
        const uint8_t* id = cursor + at;
        if (IsVideoId(id)) {
            if (++videoChunks == 3) return true;
        } else if (IsMovieAudioId(id, ps->header->audioSuffix)) {
            ps->header->audioPresent.store(1);
            return true;
        }
        const uint32_t size = ChunkSize(id);
        // A broken size ends the look-ahead; routing refuses the chunk.
        if (size < kMovieChunkHeaderBytes) return true;
        // The step may land past the end; the check at the top of the loop catches that before
        // anything is read. The 64-bit position keeps large sizes from wrapping.
        at += size;
    }
}

} // namespace

bool IsMovieAudioId(const uint8_t* id, const char* suffix) {
    if (id[0] != 'S') return false;
    // A null and an empty suffix both select the default ids. With the suffix "en", "SHen" matches
    // here and "SCHl" does not.
    if (!HasSuffix(suffix)) return id[1] == 'C' && IsAudioKind(id[2]) && id[3] == 'l';
    return IsAudioKind(id[1]) && id[2] == uint8_t(suffix[0]) && id[3] == uint8_t(suffix[1]);
}

bool MovieHeaderChunkTest(const uint8_t* bytes, void* parseState) {
    auto* ps = static_cast<MovieChunkParseState*>(parseState);
    if (ps->state != kMovieAtChunk) return false;
    // "MVhd" passes as a video id too; the parse function tells the two apart.
    if (!IsVideoId(bytes) && !IsDataId(bytes)) return false;
    ps->state = kMovieAtChunk;
    ps->remaining = 0;
    return true;
}

bool MovieVideoChunkTest(const uint8_t*, void* parseState) {
    return static_cast<MovieChunkParseState*>(parseState)->state == kMovieVideoPayload;
}

bool MovieAudioChunkTest(const uint8_t* bytes, void* parseState) {
    auto* ps = static_cast<MovieChunkParseState*>(parseState);
    // The id was matched when the chunk became pending, so it is not examined again.
    if (ps->state == kMovieAudioChunk) return true;
    if (ps->state != kMovieAtChunk) return false;
    if (!IsMovieAudioId(bytes, ps->header != nullptr ? ps->header->audioSuffix : nullptr)) return false;
    ps->state = kMovieAudioChunk;
    // Unlike the pending video and "DATA" lengths, this one includes the 8 header bytes.
    ps->remaining = ChunkSize(bytes);
    if (ps->header != nullptr) ps->header->audioPresent.store(1);
    return true;
}

bool MovieAnyChunkTest(const uint8_t*, void*) {
    return true;
}

int MovieChunkParse(uint8_t* cursor, uint32_t available, core::filesys::StreamRead* read, void* limitData,
                    core::filesys::ChunkTest test, void* parseState, uint32_t* blockSize) {
    auto* ps = static_cast<MovieChunkParseState*>(parseState);
    auto* limit = static_cast<MovieStreamLimit*>(limitData);
    // Without its shared state the container cannot be followed.
    if (ps == nullptr || ps->header == nullptr || blockSize == nullptr) return kMovieParseRefused;
    // A chunk header needs its 8 bytes; a pending payload only its own
    // (so a short payload at the very end of the file is not lost).
    if (ps->state == kMovieAtChunk && available < kMovieChunkHeaderBytes) return kParseWait;
    // The test has to run before the switch, because the audio test moves the state from a
    // boundary to a pending audio chunk.
    if (test != nullptr && !test(cursor, ps)) return kParseWait;

    uint32_t block = 0;
    switch (ps->state) {
    case kMovieVideoPayload:
    case kMovieAudioChunk:
    case kMovieDataPayload: {
        if (ps->state == kMovieAudioChunk) {
            if (ps->remaining < kMovieChunkHeaderBytes)
                return Refuse(ps, "an audio chunk under 8 bytes", ps->remaining);
            if (ps->bufferBytes != 0 && ps->remaining > ps->bufferBytes)
                return Refuse(ps, "an audio chunk larger than the stream buffer", ps->remaining);
        }
        // An empty video payload has 0 bytes remaining, so it passes even with nothing available
        // and becomes a block of size 0 that still counts as a frame.
        if (available < ps->remaining) return kParseWait;
        block = ps->remaining;
        if (ps->state == kMovieAudioChunk && HasSuffix(ps->header->audioSuffix)) {
            // 'S', kind, suffix becomes 'S', 'C', kind, 'l'.
            cursor[2] = cursor[1];
            // The kind has to be copied to the third place before this overwrites it: "SHen"
            // becomes "SCHl".
            cursor[1] = 'C';
            cursor[3] = 'l';
        }
        if (ps->state == kMovieVideoPayload) ps->videoPayloads.fetch_add(1);
        ps->state = kMovieAtChunk;
        ps->remaining = 0;
        break;
    }
    case kMovieAtChunk: {
        const uint32_t size = ChunkSize(cursor);
        if (size < kMovieChunkHeaderBytes) return Refuse(ps, "a chunk under 8 bytes", size);
        // Waiting for such a chunk to arrive whole would never end.
        if (ps->bufferBytes != 0 && size > ps->bufferBytes)
            return Refuse(ps, "a chunk larger than the stream buffer", size);
        // This comes before the video check, since "MVhd" also begins with "MV" and would be split
        // as a frame.
        if (IsHeaderId(cursor)) {
            if (size < kMovieHeaderBytes) return Refuse(ps, "a movie header under 32 bytes", size);
            if (available < size) return kParseWait;
            MovieHeader* header = ps->header;
            if (header->headerSeen.load() == 0) {
                // Holding the header back until the look-ahead has decided means audioPresent is
                // already set for early audio when the player reads the header. The state is
                // unchanged, so the next call repeats the look-ahead from its start.
                if (header->audioPresent.load() == 0 && !LookAhead(cursor, available, read, limit, ps, size))
                    return kParseWait;
                std::memcpy(&header->chunk, cursor, sizeof(MovieHeaderChunk));
                // Set only after the copy, so the flag never announces a header that is still
                // empty.
                header->headerSeen.store(1);
            }
            block = size;
        } else if (IsVideoId(cursor)) {
            ps->state = kMovieVideoPayload;
            // A chunk of size 108 gives a header block of 8 bytes now and leaves 100 pending; the
            // payload need not have arrived yet.
            ps->remaining = size - kMovieChunkHeaderBytes;
            block = kMovieChunkHeaderBytes;
        } else if (IsDataId(cursor)) {
            // In this state the header, video and audio tests all decline, which leaves the
            // payload to the catch-all port.
            ps->state = kMovieDataPayload;
            ps->remaining = size - kMovieChunkHeaderBytes;
            block = kMovieChunkHeaderBytes;
        } else {
            if (available < size) return kParseWait;
            block = size;
        }
        break;
    }
    default:
        return Refuse(ps, "an unknown parse state", uint32_t(ps->state));
    }

    *blockSize = block;
    if (limit != nullptr) {
        // Only blocks that were really cut are counted; waits and refusals return earlier. With
        // limit 1000 and count 960, a block of 40 is the last.
        limit->count += block;
        if (limit->count >= limit->limit) return kParseLast;
    }
    return kParseBlock;
}

bool AddMovieStreamPorts(core::filesys::Stream* stream, core::filesys::ChunkTest videoTest,
                         core::filesys::ChunkTest audioTest, MovieChunkParseState* parseState,
                         MovieStreamPorts* ports) {
    using namespace core::filesys;
    *ports = MovieStreamPorts{};
    // The stream serves as its own video port, so only the others are added. On failure, ports
    // added so far stay in the result and are not removed here.
    ports->video = stream;
    ports->header = StreamAddPort(stream);
    if (ports->header == nullptr ||
        !StreamAddHandler(stream, ports->header->GetNumber(), MovieHeaderChunkTest, parseState))
        return false;
    if (videoTest != nullptr && !StreamAddHandler(stream, stream->GetNumber(), videoTest, parseState))
        return false;
    if (audioTest != nullptr) {
        ports->audio = StreamAddPort(stream);
        if (ports->audio == nullptr ||
            !StreamAddHandler(stream, ports->audio->GetNumber(), audioTest, parseState))
            return false;
    }
    // Its test accepts everything, so it must be registered last or it would take chunks meant for
    // the other ports. Without an audio test, audio chunks end up here too.
    ports->catchAll = StreamAddPort(stream);
    return ports->catchAll != nullptr &&
           StreamAddHandler(stream, ports->catchAll->GetNumber(), MovieAnyChunkTest, parseState);
}

} // namespace xj::movie
