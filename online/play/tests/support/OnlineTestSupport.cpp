/*
 * Puts a recording telemetry manager into the service hub while the object lives, then restores
 * the previous one.
 */
#include "online/play/tests/support/OnlineTestSupport.h"

#include "online/service/ServiceHub.h"

namespace OnlineTest {

TelemetryRecorder::TelemetryRecorder() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    if (hub == nullptr) hub = madeHub_ = Zorv::ServiceHubImpl::Create();
    previous_ = hub->GetTelemetryManager();
    hub->SetTelemetryManager(this);
}

TelemetryRecorder::~TelemetryRecorder() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    if (hub != nullptr) hub->SetTelemetryManager(previous_);
    // Only a hub made here is destroyed.
    if (madeHub_ != nullptr) madeHub_->Destroy();
}

int32_t TelemetryRecorder::LogText(uint32_t category, uint32_t event, const char* text) {
    // A null text is stored as empty, since std::string cannot be built from null.
    events.push_back({category, event, text != nullptr ? text : ""});
    return 0;
}

} // namespace OnlineTest
