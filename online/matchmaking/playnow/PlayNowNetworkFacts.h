#pragma once
// The telemetry manager's network facts from the hub's play-now manager: its
// firewall test (1 when the router opened the game port, so the player's
// network is open; 0 unknown, also while the test runs or without one).
#include "online/service/telemetry/TelemetryManager.h"

namespace Zorv {

class PlayNowNetworkFacts final : public TelemetryNetworkFacts {
public:
    int32_t NatType(PlayNowManager* manager) override;
};

} // namespace Zorv
