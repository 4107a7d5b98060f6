// The XML path reader over arbitrary text, as gateways answer it: finds,
// sibling walks, skips and value reads must stay inside the text.
#include "net/socket/XmlReader.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copied because the reader takes a terminated string and the input has no terminator. The
    // pointers are taken after the push_back, which may move the buffer.
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const char* begin = text.data();
    const char* end = begin + size;
    // Null passes, as it means nothing was found. The end itself also passes, since it is the
    // terminator and may be read.
    auto inside = [&](const char* p) {
        if (p && (p < begin || p > end)) __builtin_trap();
    };

    static const char* const kPaths[] = {"root.device",
                                         "%*:Envelope.%*:Body.%*:Fault.detail.UPnPError",
                                         "root.device.deviceList.device.serviceList.service",
                                         "a.b.c",
                                         "%*",
                                         "%*:%*"};
    for (const char* path : kPaths) {
        const char* found = XmlFind(begin, path);
        inside(found);
        // The limit of 64 keeps a long run of siblings from making one input slow.
        for (int k = 0; found && k < 64; ++k) {
            char buffer[24];
            // The reader is told of 16 bytes out of 24, so the filler at index 16 shows a write
            // past the limit. The text can be at most 15 characters, leaving room for the
            // terminator.
            memset(buffer, '#', sizeof buffer);
            const int n = XmlGetText(found, buffer, 16, "default");
            if (n < 0 || n > 15 || buffer[n] != '\0' || buffer[16] != '#') __builtin_trap();
            (void)XmlGetNumber(found, -1);
            (void)XmlGetAddress(found, 0);
            inside(XmlElementContent(found));
            inside(XmlFind(found, ".%*.%*"));
            found = XmlNextSibling(found);
            inside(found);
        }
    }
    const char* p = begin;
    for (int k = 0; p && k < 4096; ++k) {
        const char* next = XmlSkipElement(p);
        inside(next);
        // A skip that does not move forward ends the walk, which would otherwise repeat the same
        // place.
        if (next && next <= p) break;
        p = next;
    }
    char entity;
    // The search ends at the first zero byte, so ampersands after one inside the input are not
    // tried.
    for (const char* amp = strchr(begin, '&'); amp; amp = strchr(amp + 1, '&'))
        inside(XmlDecodeEntity(amp, &entity));
    return 0;
}
