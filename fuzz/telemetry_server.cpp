// What reaches the telemetry client from outside: the token's server text,
// the disabled-country list and the server's packets. Input: lines split at
// '\n'; the first is the server text, the second the country list, each
// later one a packet whose first four bytes are its kind and the rest its
// body. Events are logged between packets so that '&lgr' answers find
// batches to format.
#include "net/socket/Socket.h"
#include "online/service/telemetry/TelemetryClient.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(char(data[i]));
    }
    TelemetryClient* c = TelemetryCreate(8, 1);
    if (c == nullptr) return 0;
    TelemetrySetServer(c, lines[0].c_str());
    if (lines.size() > 1) TelemetryControl(c, uint32_t(NetCode("cdbl")), 0, lines[1].c_str());
    // A connection object that never connects: batches are formatted and
    // queued, never sent.
    TelemetryConnect(c);
    TelemetrySetGreeting(
        c, [](TelemetryClient*, void*, int32_t) {}, nullptr);
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        uint32_t kind = 0;
        for (size_t k = 0; k < 4 && k < line.size(); ++k)
            kind = kind << 8 | uint8_t(line[k]);
        const std::string body = line.size() > 4 ? line.substr(4) : std::string();
        uint32_t code = uint32_t(NetCode("EVNT"));
        if (line.size() >= 4) std::memcpy(&code, line.data(), 4);
        TelemetryLogEvent(c, uint32_t(NetCode("FUZZ")), code, body.c_str());
        TelemetryLogEvent(c, uint32_t(NetCode("FUZZ")), uint32_t(NetCode("EVNT")), body.c_str());
        TelemetryHandlePacket(c, kind, body.c_str());
        char country[8];
        TelemetryStatus(c, uint32_t(NetCode("locl")), country, sizeof(country));
    }
    TelemetryDestroy(c);
    return 0;
}
