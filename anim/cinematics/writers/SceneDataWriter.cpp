/*
 * Lays out cinematic scene data and scene tables byte by byte and adds them to a bundle as chunks.
 * Buffers start zero-filled, so gaps and text terminators need no writing. Each scene's header
 * goes out before its entities and events, because the loader ignores an event that has no header
 * before it. Scene names are stored as hashes, while bank names, prefixes and overlays stay text.
 */
#include "anim/cinematics/writers/SceneDataWriter.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstring>

namespace NISWriters {

namespace {

void Put32(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
// Cuts the text to room - 1 bytes and relies on the zeroed buffer for the terminator: with room
// 20, a 25-character text keeps 19.
void PutText(Bytes& b, size_t at, const std::string& text, size_t room) {
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), room - 1));
}

// The table's place is fixed. After the 4-byte count, 256 entries of 12 bytes end at 3076; a 257th
// would run into the first bank name.
constexpr uint32_t kBankNameTable = 3080;
constexpr uint32_t kBankName = 64;
constexpr uint32_t kStartCount = 0x14;
constexpr uint32_t kStartEntries = 0xC98;

} // namespace

Bytes SceneHeaderBytes(const SceneSpec& s) {
    Bytes h(64, 0);
    Put32(h, 0, StringHash(s.name.c_str()));
    PutText(h, 4, s.trackPrefix, 20);
    Put16(h, 28, s.type);
    Put32(h, 36, s.drivesCars);
    Put32(h, 40, static_cast<uint32_t>(s.frames));
    PutText(h, 44, s.overlay, 16);
    return h;
}

void AddSceneData(FileWriters::BundleWriter& bundle, const std::vector<SceneSpec>& scenes) {
    bundle.Begin(0x80037020u);
    for (const SceneSpec& s : scenes) {
        bundle.Chunk(0x37030u, SceneHeaderBytes(s));
        for (const AnimEntityDescription& d : s.entities) {
            Bytes e(sizeof d);
            std::memcpy(e.data(), &d, sizeof d);
            bundle.Chunk(0x37040u, e);
        }
        for (const SceneEventSpec& ev : s.events) {
            // The fields fill 10 of the 12 bytes and the last two stay zero.
            Bytes e(12, 0);
            Put32(e, 0, ev.ownerKey);
            Put16(e, 4, ev.a);
            Put16(e, 6, ev.b);
            Put16(e, 8, ev.c);
            bundle.Chunk(0x37045u, e);
        }
    }
    bundle.End();
}

Bytes SceneListBytes(const std::vector<SceneListEntry>& scenes, const std::vector<std::string>& banks) {
    Bytes p(kBankNameTable + kBankName * banks.size(), 0);
    Put32(p, 0, static_cast<uint32_t>(scenes.size()));
    for (size_t i = 0; i < scenes.size(); ++i) {
        const SceneListEntry& s = scenes[i];
        const size_t at = 4 + 12 * i;
        Put32(p, at, StringHash(s.name.c_str()));
        // Each pair is a count and the index of its first bank: 1, 2 means one bank, number 2.
        p[at + 4] = s.aCount;
        p[at + 5] = s.aFirst;
        p[at + 6] = s.bCount;
        p[at + 7] = s.bFirst;
        Put32(p, at + 8, s.flags);
    }
    for (size_t b = 0; b < banks.size(); ++b)
        PutText(p, kBankNameTable + kBankName * b, banks[b], kBankName);
    return p;
}

Bytes StartTableBytes(const std::vector<StartLocation>& starts) {
    Bytes p(kStartEntries + 8 * starts.size(), 0);
    Put32(p, kStartCount, static_cast<uint32_t>(starts.size()));
    for (size_t i = 0; i < starts.size(); ++i) {
        Put32(p, kStartEntries + 8 * i, StringHash(starts[i].scene.c_str()));
        // The cast keeps the bits, so -1 is stored as 0xFFFFFFFF.
        Put32(p, kStartEntries + 8 * i + 4, static_cast<uint32_t>(starts[i].markerKind));
    }
    return p;
}

void AddSceneTables(FileWriters::BundleWriter& bundle, const std::vector<SceneListEntry>& scenes,
                    const std::vector<std::string>& banks, const std::vector<StartLocation>& starts) {
    bundle.Begin(0x80037050u);
    bundle.Chunk(0x37060u, SceneListBytes(scenes, banks));
    bundle.Chunk(0x37070u, StartTableBytes(starts));
    bundle.End();
}

} // namespace NISWriters
