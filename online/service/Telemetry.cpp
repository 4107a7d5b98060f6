/*
 * Turns usage events into calls on the hub's telemetry manager, which is looked up anew for each
 * event. Numbers are first printed to text, so LogText is the one way out.
 */
#include "online/service/Telemetry.h"

#include "core/Format.h"
#include "online/service/ServiceHub.h"

namespace Zorv {

namespace {

TelemetryManager* Manager() {
    ServiceHubImpl* hub = GetServiceHub();
    return hub != nullptr ? hub->GetTelemetryManager() : nullptr;
}

} // namespace

int32_t TelemetryLogText(uint32_t category, uint32_t event, const char* text) {
    TelemetryManager* manager = Manager();
    return manager != nullptr ? manager->LogText(category, event, text) : -1;
}

int32_t TelemetryLogInt(uint32_t category, uint32_t event, int32_t value) {
    TelemetryManager* manager = Manager();
    if (manager == nullptr) return -1;
    // An int32_t needs at most 11 characters and the zero, as in "-2147483648".
    char text[32];
    FormatStringN(text, sizeof(text), "%d", value);
    return manager->LogText(category, event, text);
}

int32_t TelemetryLogFloat(uint32_t category, uint32_t event, float value) {
    TelemetryManager* manager = Manager();
    if (manager == nullptr) return -1;
    char text[32];
    FormatStringN(text, sizeof(text), "%f", double(value));
    return manager->LogText(category, event, text);
}

} // namespace Zorv
