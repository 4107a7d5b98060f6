#pragma once
// The race-line table: for every track layout that has a race line, how many
// points each of its three polylines holds. The table is a leaf chunk of the
// world data ("BCHUNK_AI_RACELINE"), used in place; the points themselves
// are in a file per layout and world region, "AIRaceLines\R-<region>-<key>.rcl"
// (or the "A-" file when that does not exist), which Load reads into the
// world's race-line store. Game thread only.
#include "core/Chunk.h"

#include <cstdint>

class WRaceLineTable {
public:
    // One layout (16 bytes, as stored).
    struct Entry {
        uint32_t key; // the layout's attribute collection key
        uint32_t counts[3];
    };
    static_assert(sizeof(Entry) == 16);

    static constexpr const char* kChunkName = "BCHUNK_AI_RACELINE";
    static constexpr int kNameSize = 64;

    // The chunk loader's halves: whether the chunk was the table's.
    static int LoadChunk(ChunkHeader* chunk);
    static int UnloadChunk(ChunkHeader* chunk);

    // The entry of a layout: -1 for key 0, an empty table or an unknown key.
    static int Find(uint32_t key);
    static int NumEntries();
    static Entry GetEntry(int index);
    // The key of the line last loaded (0 none).
    static uint32_t GetLoadedKey();

    // Loads the race line of a layout into the world's race-line store; true
    // at once when it holds that layout's line. False for key 0, an unknown
    // key, missing files, and files whose size does not match the table
    // (those leave the store reset).
    static bool Load(uint32_t key);
    // Resets the world's race-line store.
    static void Unload();

    // "AIRaceLines\<prefix>-<region>-<key in hex>.rcl" in a 64-byte buffer;
    // false when it does not fit.
    static bool FormatFileName(char* out, const char* prefix, const char* region, uint32_t key);
    // The region name the file names use (the loaded world region's by
    // default; tests set one).
    static void SetRegionNameSource(void (*source)(char* out, int capacity));
};
