// Service message bodies as they arrive: every reader and a walk over the
// body's keys stay inside the text, and the writers, given the arbitrary
// text as existing content in both packet modes, keep it terminated within
// its buffer.
#include "net/socket/TagField.h"
#include "online/service/Packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::vector<char> body(data, data + size);
    body.push_back(0);
    const uint32_t length = uint32_t(strnlen(body.data(), size));
    const Zorv::Packet packet = Zorv::Packet::Wrap({0x66737973u, 0xB0000001u, body.data(), length, 0, 0, 0});

    // Every key the walk finds, read every way; maps are read back by their
    // prefix and suffix.
    char name[64];
    char text[128];
    uint8_t block[24];
    int entries = 0;
    for (const char* v = TagFieldNextToken(body.data(), name, sizeof(name)); v != nullptr && entries < 4096;
         v = TagFieldNextToken(v, name, sizeof(name)), ++entries) {
        packet.GetNumber(name, 0);
        packet.GetInt64(name, 0);
        packet.GetString(name, text, sizeof(text));
        if (packet.GetStringLength(name) < -1) __builtin_trap();
        packet.GetBase64(name, block, sizeof(block));
        const char* open = std::strstr(name, ".{");
        if (open != nullptr && std::strchr(open, '}') == nullptr) continue;
    }
    packet.GetErrorCode();
    packet.GetLocalizedMessage(text, sizeof(text));
    char copy[64];
    packet.CopyBody(copy, sizeof(copy));

    // The same text as a caller buffer's content, with the writers on top.
    const uint32_t capacity = length + 1 + (size > 0 ? data[0] % 64 : 0);
    std::vector<char> buffer(capacity + 16, char(0xA5));
    Zorv::Packet single(buffer.data(), capacity);
    single.AppendRaw(body.data(), length);
    Zorv::Packet growing;
    growing.AppendRaw(body.data(), length);
    for (Zorv::Packet* p : {&single, &growing}) {
        const uint8_t bytes[4] = {1, 2, 3, 4};
        p->SetString("TXN", "Hello world");
        p->SetNumber("n", -7);
        p->SetEncodedValue("k", "a:b=c");
        p->SetEncodedValue("TXN", "x");
        p->SetBase64("blob", bytes, 4);
        p->SetBinary("bin", bytes, 4);
        p->DeleteKey("n");
        Zorv::SendRecord record;
        if (p->MakeSendRecord(&record)) {
            if (record.body[record.length - 1] != 0) __builtin_trap();
            Zorv::Packet::ReleaseSendRecord(&record);
        }
    }
    if (std::memchr(buffer.data(), 0, capacity) == nullptr) __builtin_trap();
    for (size_t k = capacity; k < buffer.size(); ++k)
        if (buffer[k] != char(0xA5)) __builtin_trap();
    return 0;
}
