#pragma once
// A sound-object runtime module image for the loader tests: at most one
// event symbol, one class and one variable of one module id (an empty name
// leaves the symbol out).
#include <cstdint>
#include <cstring>

namespace audio_test {

struct VriskTestImage {
    alignas(16) uint8_t bytes[256] = {};
    uint32_t size = 0;
    VriskTestImage(uint16_t moduleId, const char* symbol, uint16_t symbolEntry, const char* className,
                   uint16_t classEntry, const char* variable, uint16_t variableEntry) {
        auto put16 = [&](uint32_t at, uint16_t v) { std::memcpy(bytes + at, &v, 2); };
        auto put32 = [&](uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); };
        const bool hasSymbol = symbol[0] != '\0';
        put16(10, hasSymbol ? 1 : 0); // symbols
        put16(12, 1);                 // classes
        put16(14, 1);                 // variables
        put16(16, moduleId);
        const uint32_t classes = hasSymbol ? 52 : 40, variables = classes + 12;
        uint32_t names = variables + 16;
        auto name = [&](uint32_t field, const char* text) {
            put32(field, names);
            std::memcpy(bytes + names, text, std::strlen(text) + 1);
            names += uint32_t(std::strlen(text) + 1);
        };
        if (hasSymbol) {
            name(40 + 4, symbol);
            put16(40 + 8, symbolEntry);
        }
        name(classes + 4, className);
        put16(classes + 8, classEntry);
        name(variables + 8, variable);
        put16(variables + 12, variableEntry);
        size = (names + 3) & ~3u;
    }
};

} // namespace audio_test
