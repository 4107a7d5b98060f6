// Blueprint records arrive from other players: any 1,964 bytes, then any
// sequence of layer and field edits on them, must stay inside the record and
// never write past a caller's text buffer.
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kGuard = 0xC3;

struct Guarded {
    uint8_t before[32];
    FEBlueprint record;
    uint8_t after[32];
};

bool Intact(const uint8_t* bytes, size_t size) {
    for (size_t k = 0; k < size; ++k)
        if (bytes[k] != kGuard) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Guarded g;
    std::memset(static_cast<void*>(&g), kGuard, sizeof(g));
    const size_t recordBytes = size < sizeof(FEBlueprint) ? size : sizeof(FEBlueprint);
    std::memcpy(static_cast<void*>(&g.record), data, recordBytes);
    FEBlueprint& bp = g.record;
    const bool vinylSane = bp.mNumVinylLayers <= 20, decalSane = bp.mNumDecalLayers <= 20;
    // The record check passes only a whole record whose counts and type
    // stay inside their tables.
    if (FEBlueprint::CheckRecord(data, recordBytes) &&
        (recordBytes != sizeof(FEBlueprint) || !vinylSane || !decalSane || bp.mBlueprintType > 3))
        __builtin_trap();

    // Each edit is four bytes: operation, then three arguments; the first two
    // are signed so that negative and far indices are tried.
    for (size_t at = recordBytes; at + 4 <= size; at += 4) {
        const int a = int8_t(data[at + 1]), b = int8_t(data[at + 2]), c = data[at + 3];
        const int16_t part = int16_t(b << 8 | c);
        const uint8_t placement[8] = {uint8_t(a), uint8_t(b), uint8_t(c), 1, 2, 3, 4, 5};
        // Layer edits of one table write only that table, its mirror word
        // and its count: vinyl bytes 560-1087, decal bytes 1088-1375.
        const uint8_t op = data[at] % 16;
        static uint8_t before[sizeof(FEBlueprint)];
        std::memcpy(before, &bp, sizeof(bp));
        switch (op) {
        case 0:
            bp.DeleteVinylLayer(a);
            break;
        case 1:
            bp.DeleteDecalLayer(a);
            break;
        case 2:
            bp.MoveVinylLayer(c & 1, a);
            break;
        case 3:
            bp.MoveDecalLayer(c & 1, a);
            break;
        case 4:
            bp.InsertVinylLayer(a, (c & 1) ? &part : nullptr);
            break;
        case 5:
            bp.InsertDecalLayer(a, (c & 1) ? &part : nullptr);
            break;
        case 6:
            bp.SetVinylMirror(a, c & 1);
            bp.SetDecalMirror(b, c & 2);
            break;
        case 7:
            bp.SetVinylPlacement(a, placement);
            bp.SetDecalPlacement(b, placement);
            break;
        case 8:
            bp.SetVinylColour(a, b, part, c % 16 - 2, c / 16 - 2);
            break;
        case 9:
            bp.SetDecalColour(a, b, part, c, -c);
            break;
        case 10:
            bp.SetVinylLayerPart(a, part);
            bp.SetDecalLayerPart(b, part);
            break;
        case 11:
            bp.SetPartId(a * 4 + (c & 3), uint16_t(part));
            break;
        case 12:
            bp.SetPaintColour(a, float(b) / 100.0f, float(c) / 100.0f);
            break;
        case 13:
            bp.SetMorphValue(a, b, float(c) / 200.0f);
            break;
        case 14: {
            char text[FEBlueprint::kNameSize + 8];
            const int room = c % int(sizeof(text)) + 1;
            std::memset(text, kGuard, sizeof(text));
            bp.GetName(text, room);
            bp.GetDisplayName(text, room);
            bp.GetGuidText(text, room);
            for (size_t k = size_t(room); k < sizeof(text); ++k)
                if (uint8_t(text[k]) != kGuard) __builtin_trap();
            break;
        }
        default: {
            char text[24];
            const size_t n = size - at - 1 < sizeof(text) - 1 ? size - at - 1 : sizeof(text) - 1;
            std::memcpy(text, data + at + 1, n);
            text[n] = '\0';
            bp.SetGuidFromText(text);
            if ((data[at] & 0x10) != 0) bp.SetName(text);
            break;
        }
        }
        if (op <= 5) {
            const size_t from = op % 2 == 0 ? 560 : 1088, to = op % 2 == 0 ? 1088 : 1376;
            const uint8_t* now = reinterpret_cast<const uint8_t*>(&bp);
            if (std::memcmp(now, before, from) != 0 ||
                std::memcmp(now + to, before + to, sizeof(FEBlueprint) - to) != 0)
                __builtin_trap();
        }
        // A sane count never leaves the table through the record's own edits.
        if ((vinylSane && bp.mNumVinylLayers > 20) || (decalSane && bp.mNumDecalLayers > 20))
            __builtin_trap();
        const int vinyl = bp.GetVinylLayerCount(), decal = bp.GetDecalLayerCount();
        if (vinyl < 0 || vinyl > 20 || decal < 0 || decal > 20) __builtin_trap();
        bp.GetMorphValue(a, b);
        bp.GetPartId(a * 4 + (c & 3));
    }
    if (!Intact(g.before, sizeof(g.before)) || !Intact(g.after, sizeof(g.after))) __builtin_trap();
    return 0;
}
