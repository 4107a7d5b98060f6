#pragma once
// Before matchmaking the client tries to open its game port on the local
// router through UPnP, within a deadline; whether the mapping was added
// tells the play-now service what firewall the player sits behind.
#include <cstdint>

struct Upnp;

namespace Zorv {

class UpnpFirewallDetector {
public:
    // Takes a reference of the shared UPnP module (none when it cannot be had).
    UpnpFirewallDetector();
    ~UpnpFirewallDetector();
    UpnpFirewallDetector(const UpnpFirewallDetector&) = delete;
    UpnpFirewallDetector& operator=(const UpnpFirewallDetector&) = delete;

    // Starts the add-port-mapping sequence for the port; false (and done)
    // without a module or while the module is busy.
    bool Start(int32_t port, uint32_t timeoutMs, uint32_t now);
    void Update(uint32_t now);
    bool Done() const { return done_; }
    // 1 when the mapping was added, else 0.
    int32_t Result() const { return result_; }

private:
    Upnp* module_;
    uint32_t started_ = 0;
    uint32_t deadline_ = 0;
    bool done_ = false;
    bool deviceReported_ = false;
    int32_t result_ = 0;
};

} // namespace Zorv
