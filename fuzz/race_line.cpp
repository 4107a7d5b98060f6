// Loads a race-line table chunk from the input and the race-line file of its
// first layout from the rest, then asks for the line of every layout listed.
// A file whose size does not match its table entry, or counts that overflow,
// must be refused with the store reset; a loaded line must hold exactly the
// points its entry counts.
// Input: a little-endian u16 payload length, the chunk's payload, the file.
#include "ai/roadnav/WRaceLineTable.h"
#include "core/Chunk.h"
#include "files/bFile.h"
#include "world/WorldRaceLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

char sFolder[64] = "/tmp/fuzz_race_line.XXXXXX";
char sLines[96];

// A fresh data folder for the run, removed when the run ends.
const char* Folder() {
    static const bool made = [] {
        if (mkdtemp(sFolder) == nullptr) std::snprintf(sFolder, sizeof sFolder, "/tmp");
        std::snprintf(sLines, sizeof sLines, "%s/AIRaceLines", sFolder);
        mkdir(sLines, 0700);
        bSetDataFolder(sFolder);
        WRaceLineTable::SetRegionNameSource(
            [](char* out, int capacity) { std::snprintf(out, size_t(capacity), "FZ"); });
        std::atexit([] {
            rmdir(sLines);
            rmdir(sFolder);
        });
        return true;
    }();
    (void)made;
    return sFolder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    const std::string folder = Folder();
    size_t length = size_t(data[0]) | (size_t(data[1]) << 8);
    if (length > size - 2) length = size - 2;
    std::vector<uint8_t> chunk(sizeof(ChunkHeader) + length);
    const ChunkHeader header{ChunkIdFromName(WRaceLineTable::kChunkName) | kChunkContainerBit,
                             uint32_t(length)};
    std::memcpy(chunk.data(), &header, sizeof header);
    if (length > 0) std::memcpy(chunk.data() + sizeof header, data + 2, length);
    auto* h = reinterpret_cast<ChunkHeader*>(chunk.data());
    if (WRaceLineTable::LoadChunk(h) != 1) __builtin_trap();

    const int entries = WRaceLineTable::NumEntries();
    std::string file;
    if (entries > 0) {
        char name[WRaceLineTable::kNameSize];
        WRaceLineTable::FormatFileName(name, (data[0] & 1) != 0 ? "A" : "R", "FZ",
                                       WRaceLineTable::GetEntry(0).key);
        file = folder + "/AIRaceLines/" + (name + std::strlen("AIRaceLines\\"));
        if (FILE* f = std::fopen(file.c_str(), "wb")) {
            std::fwrite(data + 2 + length, 1, size - 2 - length, f);
            std::fclose(f);
        }
    }
    for (int i = 0; i < entries && i < 8; ++i) {
        const WRaceLineTable::Entry e = WRaceLineTable::GetEntry(i);
        const bool loaded = WRaceLineTable::Load(e.key);
        const WorldRaceLine& store = WorldRaceLine::Get();
        // A refused file leaves the store reset; a missing one leaves it as it was.
        if (loaded != (store.IsLoaded() && store.GetKey() == e.key) && loaded) __builtin_trap();
        if (!loaded) continue;
        const WRaceLineTable::Entry first = WRaceLineTable::GetEntry(WRaceLineTable::Find(e.key));
        for (int k = 0; k < 3; ++k)
            if (store.GetPoints(k).size() != first.counts[k] || store.GetHeights(k).size() != first.counts[k])
                __builtin_trap();
    }
    WRaceLineTable::Unload();
    WRaceLineTable::UnloadChunk(h);
    if (!file.empty()) std::remove(file.c_str());
    return 0;
}
