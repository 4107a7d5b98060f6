// Bytes from a server as the answer to an HTTP request over loopback: the
// header, a chunked or close-delimited body, the Last-Modified date. The
// client ends done or failed, hands out no more than it holds, and never
// reads outside its buffer. The first byte chooses HEAD and the buffer
// handed to the caller.
#include "fuzz/LoopbackListener.h"
#include "net/socket/Socket.h"
#include "net/socket/WebClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 14) return 0;
    const bool head = (data[0] & 1) != 0;
    const int32_t outSize = 1 + (data[0] >> 1) * 64;
    ++data;
    --size;
    // The date reader on its own, on the first line of the input.
    std::string line(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    WebDateToTime(line.c_str());

    uint16_t port = 0;
    const int listener = LoopbackListener(&port);
    WebClient* client = WebClientCreate(4096);
    WebClientControl(client, NetCode("spam"), 0, 0, nullptr);
    WebClientControl(client, NetCode("rmax"), 0, 0, nullptr);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/fuzz";
    WebClientGet(client, url.c_str(), head ? 1 : 0);
    int peer = -1;
    for (int round = 0; round < 2000 && peer < 0; ++round) {
        WebClientUpdate(client);
        timeval t{0, 1000};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(listener, &set);
        if (::select(listener + 1, &set, nullptr, nullptr, &t) > 0)
            peer = ::accept(listener, nullptr, nullptr);
    }
    if (peer >= 0) {
        for (size_t at = 0; at < size;) {
            const ssize_t n = ::send(peer, data + at, size - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += size_t(n);
        }
        ::close(peer);
    }
    std::vector<char> out(size_t(outSize) + 1);
    for (int round = 0; round < 4000; ++round) {
        WebClientUpdate(client);
        const int32_t got = WebClientRecv(client, out.data(), 1, outSize);
        if (got > outSize) __builtin_trap();
        if (got == -1 || got == -2 || got == -4) break;
        if (got <= 0) usleep(100);
    }
    if (client->readPos > client->dataEnd || client->dataEnd > client->fill || client->fill > client->size)
        __builtin_trap();
    WebClientDestroy(client);
    return 0;
}
