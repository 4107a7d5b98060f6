#pragma once
// Usage events: a four-character category, a four-character event and a
// short text, handed to the hub's telemetry manager. Without a manager every
// call is refused with -1.
#include <cstdint>

namespace Zorv {

constexpr int32_t kTelemetryHalted = -1101;

// The telemetry manager as the layer reaches it through the hub.
class TelemetryManager {
public:
    virtual void Destroy() = 0;
    // 0, or -1101 while telemetry is halted.
    virtual int32_t LogText(uint32_t category, uint32_t event, const char* text) = 0;
    virtual void SetUserOptIn(bool optIn) = 0;
    virtual int32_t GetCountryClass() = 0;
    // The operating system and free disk space, logged once the framework
    // has started.
    virtual void LogSystemInfo() = 0;

protected:
    ~TelemetryManager() = default;
};

int32_t TelemetryLogText(uint32_t category, uint32_t event, const char* text);
// The value as "%d".
int32_t TelemetryLogInt(uint32_t category, uint32_t event, int32_t value);
// The value as "%f".
int32_t TelemetryLogFloat(uint32_t category, uint32_t event, float value);

} // namespace Zorv
