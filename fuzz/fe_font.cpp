// Font resources are outside data: a font whose tables do not lie inside
// its record must be refused, and a loaded one must measure and lay out any
// text without reading outside the record. The input is the font resource's
// data followed by nothing else; the text measured is the input itself read
// as UCS-2.
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/cFEngRender.h"

#include "render/frame/QuadRing.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint32_t> words((size + 8) / 4 + 2, 0);
    auto* record = reinterpret_cast<ChunkHeader*>(words.data());
    record->id = kFontResourceKind;
    record->size = static_cast<uint32_t>(size);
    std::memcpy(record->GetData(), data, size);
    if (LoadFontResource(record) != 1) return 0;

    std::vector<uint16_t> text(size / 2 + 1, 0);
    std::memcpy(text.data(), data, size / 2 * 2);
    for (uint16_t& c : text)
        if (c == 0) c = 'A';
    text.back() = 0;
    const FEFont* font = FirstFont();
    TextWidth(font, text.data());
    LineWidth(font, text.data(), 0, 100, true);
    TextHeight(font, text.data(), 3, 0, 100, true);
    LineCount(font, text.data(), 3, 0, 100, true);
    for (size_t i = 0; i + 1 < text.size() && i < 64; ++i)
        GlyphAdvance(font, text[i], text[i + 1]);

    // Laid out as a String (the font texture is never resident here, so the
    // layout stops at its texture check) and as world text.
    render::CreateQuadRing(64, 8);
    {
        cFEngRender renderer;
        FEString string;
        string.AllocateData(68);
        string.SetWideText(text.data());
        string.maxWidth = 100;
        string.justification = 0x15;
        FERenderObject object;
        FEMatrix4 m;
        Matrix4Identity(&m);
        renderer.LayoutString(font, 0xFFFFFFFFu, text.data(), &string, m, &object);
        renderer.DrawWorldText(font, "AV AV", 0xFFFFFFFFu, &m.m[0][0]);
    }
    render::DestroyQuadRing();
    UnloadFontResource(record);
    return 0;
}
