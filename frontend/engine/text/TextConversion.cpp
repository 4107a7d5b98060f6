/*
 * Converts text between the string files' packed bytes, plain bytes, UTF-8 and UCS-2. The two
 * packed-text functions share one process-wide map, set through SetPackedTextTable, so the map
 * must be in place before a language's packed text is read; the other three ignore it. The map is
 * borrowed, not copied, so its owner has to clear it here before freeing the memory. Each function
 * that takes a size keeps one place for the terminator and cuts longer text.
 */
#include "frontend/engine/text/TextConversion.h"

#include "core/Console.h"

namespace {

const uint16_t* gMap = nullptr;
uint32_t gMapCount = 0;

} // namespace

void SetPackedTextTable(const uint16_t* map, uint32_t count) {
    gMap = map;
    // A null map forces the count to 0, so the bounds checks against gMapCount also hold when
    // there is no table.
    gMapCount = map != nullptr ? count : 0;
}

const uint16_t* GetPackedTextTable(uint32_t* count) {
    if (count != nullptr) *count = gMapCount;
    return gMap;
}

bool PackedToUSC2(uint16_t* destination, uint32_t count, const char* text) {
    if (count == 0 || destination == nullptr) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    uint32_t n = 0;
    bool failed = false;
    while (*p != 0 && n + 1 < count) {
        const unsigned b = *p++;
        uint16_t c = static_cast<uint16_t>(b);
        if (b >= 0x80 && gMap != nullptr) {
            if (b >= gMapCount) {
                c = '_';
                failed = true;
            } else if (const uint16_t m = gMap[b]; m >= 128) {
                c = m;
            } else if (m != 0) {
                // A page: the next byte picks the character. A missing or
                // low second byte is left for the next character.
                const unsigned d = *p;
                // Page 2 with second byte 0x85 gives 2 * 128 + 5 = 261. For a byte below 0x80 the
                // subtraction wraps, which is harmless because the next test rejects that byte
                // before the index is used.
                const uint32_t index = m * 128u + (d - 128u);
                if (d < 0x80 || index >= gMapCount || gMap[index] == 0) {
                    c = '_';
                    failed = true;
                    // A terminator is below 0x80, so it is not stepped over and the loop still
                    // ends on it.
                    if (d >= 0x80) ++p;
                } else {
                    c = gMap[index];
                    ++p;
                }
            }
        }
        destination[n++] = c;
    }
    destination[n] = 0;
    // A failed character does not change the result: the text is complete with '_' in its place,
    // and the function returns true.
    if (failed) ConsolePrintf("Localizer:  PackedToUSC2() unable to unpack %s\n", text);
    return true;
}

namespace {

// Index of the character in the map from entry 128 up, or 0.
uint32_t FindInMap(uint16_t c) {
    // The search starts past the plain bytes, which leaves 0 free to mean "not found". With a
    // table the caller passes characters of 128 or more, so a page entry (1-127) is never mistaken
    // for a match.
    for (uint32_t i = 128; i < gMapCount; ++i)
        if (gMap[i] == c) return i;
    return 0;
}

} // namespace

void USC2ToPacked(char* destination, uint32_t size, const uint16_t* text) {
    if (destination == nullptr || size == 0) return;
    uint32_t n = 0;
    bool failed = false;
    for (const uint16_t* p = text; p != nullptr && *p != 0 && n + 1 < size; ++p) {
        uint16_t c = *p;
        // For example 0xFFA9 becomes 0xA9.
        if (c >= 0xFF80) c = static_cast<uint16_t>(c - 0xFF00);
        if (c < 128 || (gMap == nullptr && c < 256)) {
            destination[n++] = static_cast<char>(c);
            continue;
        }
        const uint32_t index = gMap != nullptr ? FindInMap(c) : 0;
        // A byte whose map entry is 0 stands for itself, so it packs as itself.
        if (index == 0 && c < 256 && c < gMapCount && gMap[c] == 0) {
            destination[n++] = static_cast<char>(c);
            continue;
        }
        if (index == 0) {
            failed = true;
            continue;
        }
        // An index of 128-255 is itself the packed byte; a higher one needs a page byte and a
        // second byte.
        if (index < 256) {
            destination[n++] = static_cast<char>(index);
            continue;
        }
        // Reverses the page arithmetic of PackedToUSC2: index 261 needs a lead byte whose map
        // entry is 261 / 128 = 2, followed by 0x80 | 5 = 0x85.
        uint32_t lead = 128;
        while (lead < 256 && (lead >= gMapCount || gMap[lead] != index / 128))
            ++lead;
        if (lead == 256) {
            failed = true;
            continue;
        }
        if (n + 2 >= size) break; // no room for both bytes
        destination[n++] = static_cast<char>(lead);
        destination[n++] = static_cast<char>(0x80 | (index % 128));
    }
    destination[n] = '\0';
    if (failed) ConsolePrintf("Localizer:  USC2ToPacked() unable to pack %s\n", destination);
}

// Takes no size: the destination must hold the text's length plus one. Null text writes just the
// terminator.
void AsciiToUCS2(uint16_t* destination, const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    do
        *destination++ = *p;
    while (*p++ != 0);
}

void UCS2ToAscii(char* destination, uint32_t size, const uint16_t* text) {
    if (destination == nullptr || size == 0) return;
    uint32_t n = 0;
    for (const uint16_t* p = text; p != nullptr && *p != 0 && n + 1 < size; ++p)
        if (*p < 256) destination[n++] = static_cast<char>(*p);
    destination[n] = '\0';
}

bool UTF8ToUCS2(uint16_t* destination, uint32_t count, const char* text) {
    if (destination == nullptr || count == 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    // A terminator is not a continuation byte, so the tests below stop at the end of the text and
    // never read beyond it.
    auto continuation = [](unsigned char b) { return b >= 0x80 && b <= 0xBF; };
    bool ok = true;
    uint32_t n = 0;
    while (*p != 0 && n + 1 < count) {
        const unsigned char b = *p;
        if (b < 0x80) {
            destination[n++] = b;
            p += 1;
        } else if ((b & 0xE0) == 0xC0 && continuation(p[1])) {
            destination[n++] = static_cast<uint16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && continuation(p[1]) && continuation(p[2])) {
            uint32_t c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            // U+FF80 and above fold to their low byte, so EF BE 80 (U+FF80) becomes 0x80.
            if (c > 0xFF7F) c &= 0xFF;
            destination[n++] = static_cast<uint16_t>(c);
            p += 3;
        } else {
            destination[n++] = b;
            p += 1;
            ok = false;
        }
    }
    destination[n] = 0;
    return ok;
}
