// Number parsing and bounded text routines over arbitrary text, as script
// files and packets hand it to them.
#include "core/Format.h"
#include "core/Hash.h"
#include "core/String.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* t = text.data();

    const int value = StrToInt(t);
    const float number = StrToFloat(t);

    // Bounded copies and formatting into a buffer whose size comes from the
    // input; the guard bytes behind it must stay untouched.
    const int room = size > 0 ? data[0] % 40 : 0;
    std::vector<char> buffer(size_t(room) + 8, '#');
    StrCpyTruncate(buffer.data(), t, room);
    FormatStringN(buffer.data(), room, "%s|%.3s|%$d|%.2f|%z", t, t, value, double(number), value);
    for (size_t i = size_t(room); i < buffer.size(); ++i)
        if (buffer[i] != '#') __builtin_trap();

    const size_t half = size / 2;
    std::vector<char> left(data, data + half), right(data + half, data + size);
    left.push_back('\0');
    right.push_back('\0');
    if ((StrICmp(left.data(), right.data()) == 0) != StringsEqualNoCase(left.data(), right.data()))
        __builtin_trap();
    StrNCmp(left.data(), right.data(), room);
    StrStr(left.data(), right.data());
    (void)StringHash(t);
    (void)HashBytes32(static_cast<const void*>(data), uint32_t(size));
    return 0;
}
