#pragma once
// A sound preset's record read as 32-bit words, as the reverb objects read
// their presets: what the collection's layout does not hold reads 0, and as
// floats a figure that is not a number reads 0, so none reaches a plug-in.
#include "attrib/Database.h"
#include "attrib/Instance.h"

#include <cmath>
#include <cstdint>
#include <cstring>

template <int N> void ReadPresetWords(const Attrib::Instance& preset, uint32_t (&out)[N]) {
    std::memset(out, 0, sizeof out);
    const Attrib::Collection* c = preset.GetCollection();
    const Attrib::Class* cls = c != nullptr ? c->GetClass() : nullptr;
    const uint32_t size = cls != nullptr ? cls->GetLayoutSize() : 0;
    if (size > 0) std::memcpy(out, preset.GetLayoutPointer(), size < sizeof out ? size : sizeof out);
}

template <int N> void ReadPresetWords(const Attrib::Instance& preset, float (&out)[N]) {
    uint32_t raw[N];
    ReadPresetWords(preset, raw);
    std::memcpy(out, raw, sizeof out);
    for (float& v : out)
        if (!std::isfinite(v)) v = 0.0f;
}
