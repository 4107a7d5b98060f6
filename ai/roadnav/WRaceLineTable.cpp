/*
 * Works in two stages: the chunk loader hands over a table that is read in place, and Load then
 * looks up a layout's entry, opens the matching file and fills the shared WorldRaceLine store. The
 * entry's three counts are the sole description of the file's contents, so the size is checked
 * against them before reading. A new line can be read only while the table chunk is present, but
 * unloading the chunk does not touch a line already in the store.
 */
#include "ai/roadnav/WRaceLineTable.h"

#include "core/Console.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "world/WorldRaceLine.h"
#include "world/streaming/TrackStreamingStartup.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Points into the chunk's own memory, which this class does not own; UnloadChunk clears it
// together with the count.
const uint8_t* sEntries = nullptr;
int sCount = 0;
uint32_t sLoadedKey = 0;
void (*sRegionName)(char*, int) = &CurrentRegionName;

ChunkLoaderByName sLoader(WRaceLineTable::kChunkName, &WRaceLineTable::LoadChunk,
                          &WRaceLineTable::UnloadChunk);

bool IsTableChunk(const ChunkHeader* chunk) {
    return chunk != nullptr && (chunk->id & kChunkIdMask) == ChunkIdFromName(WRaceLineTable::kChunkName);
}

// Reads one part of the file (count elements of `width` floats) and appends
// it to the store.
bool ReadPart(bFile* file, uint32_t count, int width, int line, std::vector<float>& buffer, bool* sawData) {
    // A line without points is legal: it counts as read and says nothing about whether the file is
    // blank.
    if (count == 0) return true;
    // The one buffer serves all six reads and is sized exactly each time, so its size gives the
    // byte count: 100 points of width 2 make 200 floats, 800 bytes.
    buffer.resize(size_t(count) * size_t(width));
    const int bytes = int(buffer.size() * sizeof(float));
    if (bReadBlocking(file, buffer.data(), bytes) != bytes) return false;
    // The flag is raised and never lowered, so a single part with data clears the whole file of
    // being blank.
    if (!IsBlankData(buffer.data(), size_t(bytes))) *sawData = true;
    WorldRaceLine& store = WorldRaceLine::Get();
    if (width == 2) {
        store.Reserve(line, count);
        for (uint32_t i = 0; i < count; ++i)
            store.AppendPoint(line, Vector2{buffer[2 * i], buffer[2 * i + 1]});
    } else {
        for (uint32_t i = 0; i < count; ++i)
            store.AppendHeight(line, buffer[i]);
    }
    return true;
}

// A race line file that is there but cannot be used is named once.
void ReportLineFile(const char* name, int size, const char* why) {
    constexpr const char* kWithout = "the race is driven without its race line";
    if (size == 0)
        ReportDataFileFault(name, DataFileFault::Empty, nullptr, kWithout);
    else
        ReportDataFileFault(name, DataFileFault::Damaged, why, kWithout);
}

} // namespace

int WRaceLineTable::LoadChunk(ChunkHeader* chunk) {
    if (!IsTableChunk(chunk)) return 0;
    sEntries = chunk->GetData();
    // Division drops a trailing partial entry: 40 bytes give two entries.
    sCount = int(chunk->size / sizeof(Entry));
    return 1;
}

int WRaceLineTable::UnloadChunk(ChunkHeader* chunk) {
    if (!IsTableChunk(chunk)) return 0;
    sEntries = nullptr;
    sCount = 0;
    return 1;
}

int WRaceLineTable::NumEntries() {
    return sCount;
}

WRaceLineTable::Entry WRaceLineTable::GetEntry(int index) {
    Entry e{};
    // Copied bytewise because the chunk data need not be aligned for Entry; a bad index yields a
    // zeroed entry.
    if (sEntries != nullptr && index >= 0 && index < sCount)
        std::memcpy(&e, sEntries + size_t(index) * sizeof(Entry), sizeof e);
    return e;
}

int WRaceLineTable::Find(uint32_t key) {
    // Key 0 is refused before the search, since it would match a zeroed entry. Among duplicate
    // keys the first entry wins.
    if (key == 0 || sEntries == nullptr) return -1;
    for (int i = 0; i < sCount; ++i)
        if (GetEntry(i).key == key) return i;
    return -1;
}

uint32_t WRaceLineTable::GetLoadedKey() {
    return sLoadedKey;
}

void WRaceLineTable::SetRegionNameSource(void (*source)(char*, int)) {
    sRegionName = source != nullptr ? source : &CurrentRegionName;
}

bool WRaceLineTable::FormatFileName(char* out, const char* prefix, const char* region, uint32_t key) {
    const int n = std::snprintf(out, kNameSize, "AIRaceLines\\%s-%s-%x.rcl", prefix, region, key);
    // snprintf returns the length it wanted to write, so 64 or more means the name was cut short.
    return n > 0 && n < kNameSize;
}

bool WRaceLineTable::Load(uint32_t key) {
    if (key == 0) return false;
    WorldRaceLine& store = WorldRaceLine::Get();
    if (store.IsLoaded() && store.GetKey() == key) return true;
    const int index = Find(key);
    if (index < 0) return false;
    const Entry entry = GetEntry(index);

    char region[kNameSize] = {};
    sRegionName(region, sizeof region);
    char name[kNameSize];
    if (!FormatFileName(name, "R", region, key) || !bFileExists(name))
        if (!FormatFileName(name, "A", region, key) || !bFileExists(name)) return false;

    // The file holds 12 bytes per point: a table whose counts do not match
    // it (or overflow) is refused before anything is read.
    const uint64_t points = uint64_t(entry.counts[0]) + entry.counts[1] + entry.counts[2];
    // Each point takes two floats for its position and one for its height. Counts of 100, 50 and
    // 50 need 200 * 12 = 2400 bytes; the 64-bit sum cannot wrap.
    const uint64_t expected = points * 12u;
    const int size = bFileSize(name);
    if (expected > 0x7FFFFFFFu || size < 0 || uint64_t(size) != expected) {
        ConsolePrintf("WRaceLineTable: %s does not match its table entry\n", name);
        if (size >= 0) ReportLineFile(name, size, "its size does not match its table entry");
        // The refusal also drops whatever line the store held before, so the race cannot go on
        // with another layout's line.
        store.Reset();
        return false;
    }
    bFile* file = bOpen(name, kFileModeRead);
    if (file == nullptr) return false;
    store.Reset();
    store.SetKey(key);
    std::vector<float> buffer;
    bool ok = true, sawData = false;
    // The file stores the positions of all three lines first and the heights of all three after
    // them, so the two loops cannot be merged.
    for (int line = 0; line < 3 && ok; ++line)
        ok = ReadPart(file, entry.counts[line], 2, line, buffer, &sawData);
    for (int line = 0; line < 3 && ok; ++line)
        ok = ReadPart(file, entry.counts[line], 1, line, buffer, &sawData);
    // Closed before the result is judged, so the failure path below needs no close of its own.
    bClose(file);
    // Nothing but zero bytes puts every point of every line at the origin: a
    // zeroed copy, refused as damaged.
    if (!ok || (size > 0 && !sawData)) {
        ReportLineFile(name, size, ok ? "it holds nothing but zero bytes" : "it cannot be read whole");
        store.Reset();
        return false;
    }
    NoteDataFileLoaded();
    // The key is set before post-processing and withdrawn again if that fails.
    sLoadedKey = key;
    if (!store.PostProcess()) {
        sLoadedKey = 0;
        return false;
    }
    return true;
}

void WRaceLineTable::Unload() {
    WorldRaceLine::Get().Reset();
    sLoadedKey = 0;
}
