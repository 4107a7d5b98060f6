#pragma once
// A service connection's transport for tests: every request a transaction
// manager hands it is kept as its transaction id and its keys, and nothing
// goes out.
#include "online/service/Transport.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace svctest {

struct SentRequest {
    uint32_t tid;
    std::map<std::string, std::string> keys;
};

struct RecordingTransport final : Zorv::Transport {
    RecordingTransport() : Zorv::Transport(nullptr) {}
    void Destroy() override {}
    int32_t Idle(uint32_t) override { return 0; }
    int32_t Send(const Zorv::SendRecord& record) override {
        SentRequest s{record.code & 0xFFFFFF, {}};
        const std::string body(record.body, record.length > 0 ? record.length - 1 : 0);
        for (size_t at = 0; at < body.size();) {
            size_t end = body.find('\n', at);
            if (end == std::string::npos) end = body.size();
            const std::string line = body.substr(at, end - at);
            const size_t equals = line.find('=');
            if (equals != std::string::npos) {
                std::string value = line.substr(equals + 1);
                if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
                s.keys[line.substr(0, equals)] = value;
            }
            at = end + 1;
        }
        sent.push_back(s);
        return 0;
    }
    std::vector<SentRequest> sent;
};

} // namespace svctest
