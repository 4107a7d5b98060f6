#pragma once
// The car part pack (container chunk 0x80034602): seven chunks found by
// position, their ids ignored:
//   1 header   at least 64 bytes; the counts of car-type hashes, model rows
//              and parts at offsets 0x28, 0x30 and 0x38; the loaded pack's
//              record is built over it
//   2 pool     4-byte units: strings (zero-terminated, 4-aligned) and values
//   3 lists    attribute lists, each an int16 count and that many int16
//              attribute indices; a part names its list by the position of
//              the count
//   4 records  8-byte attributes {key, value}
//   5 rows     244-byte model rows
//   6 hashes   uint32 car-type name hashes
//   7 parts    16-byte parts, sorted by car-type index
// Padding chunks (id 0) between them are skipped. Also the two small tables
// of chunks 0x34608 and 0x34609, whose addresses are kept for their readers.
#include "car/CarPartDatabaseList.h"
#include "core/Chunk.h"

#include <cstdint>

inline constexpr uint32_t kCarPartPackHeaderSize = 0x40;
inline constexpr uint32_t kCarPartPackHashCountOffset = 0x28;
inline constexpr uint32_t kCarPartPackRowCountOffset = 0x30;
inline constexpr uint32_t kCarPartPackPartCountOffset = 0x38;
inline constexpr int kCarPartPackChunks = 7;
inline constexpr uint32_t kCarPartTableChunk = 0x34608;
inline constexpr uint32_t kCarPartTablePairChunk = 0x34609;

// Checks a pack container and, when every count, list, index and pool entry
// fits, builds its record over the header, turns the flagged model rows
// into pool addresses and links it. Null, with nothing changed, when the
// pack is refused; the linked record when it was already loaded.
LoadedCarPartDatabase* LoadCarPartPack(ChunkHeader* container);

// The chunk loader's functions: 1 when the chunk was taken, 0 when refused.
int LoadCarPartPackChunk(ChunkHeader* chunk);

// The addresses kept from chunks 0x34608 and 0x34609 (null when unloaded).
const void* GetCarPartTable();
const void* GetCarPartTablePair(int which);
