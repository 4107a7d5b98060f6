#pragma once
// Fixtures of the online layer's tests.
#include "online/service/Telemetry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv {
class ServiceHubImpl;
}

namespace OnlineTest {

// Stands in as the hub's telemetry manager for its lifetime (making a hub
// when there is none) and keeps every event logged.
class TelemetryRecorder final : public Zorv::TelemetryManager {
public:
    struct Event {
        uint32_t category;
        uint32_t event;
        std::string text;
    };

    TelemetryRecorder();
    ~TelemetryRecorder();
    TelemetryRecorder(const TelemetryRecorder&) = delete;
    TelemetryRecorder& operator=(const TelemetryRecorder&) = delete;

    void Destroy() override {}
    int32_t LogText(uint32_t category, uint32_t event, const char* text) override;
    void SetUserOptIn(bool) override {}
    int32_t GetCountryClass() override { return 0; }
    void LogSystemInfo() override {}

    std::vector<Event> events;

private:
    Zorv::ServiceHubImpl* madeHub_ = nullptr;
    Zorv::TelemetryManager* previous_ = nullptr;
};

} // namespace OnlineTest
