/*
 * Asks the UPnP module to map a port on the router, then polls it until the mapping shows up or
 * the deadline passes. Start comes first, then Update is called with the same millisecond clock
 * until Done, when Result is final.
 */
#include "online/matchmaking/playnow/UpnpFirewallDetector.h"

#include "net/socket/Socket.h"
#include "net/socket/Upnp.h"
#include "online/service/Debug.h"

namespace Zorv {

namespace {

// Bits of the module's status word: the first allows the device name to be read, the second ends
// the attempt with success.
constexpr uint32_t kDescribed = 2;
constexpr uint32_t kMapped = 8;

} // namespace

UpnpFirewallDetector::UpnpFirewallDetector() : module_(UpnpCreate()) {}

UpnpFirewallDetector::~UpnpFirewallDetector() {
    if (module_ != nullptr) UpnpDestroy(module_);
}

bool UpnpFirewallDetector::Start(int32_t port, uint32_t timeoutMs, uint32_t now) {
    result_ = 0;
    if (module_ == nullptr || UpnpStatus(module_, uint32_t(NetCode("idle")), nullptr, 0) != 1) {
        // Lets a caller that polls Done move on with result 0 instead of waiting for an attempt
        // that never began.
        done_ = true;
        return false;
    }
    done_ = false;
    started_ = now;
    deadline_ = now + timeoutMs;
    DebugPrintf(256, "UpnpFirewallDetector: Trying to open port %d...\n", int(port));
    // The port is set before the sequence that maps it is started.
    UpnpControl(module_, uint32_t(NetCode("extp")), uint32_t(port), 0, nullptr);
    UpnpControl(module_, uint32_t(NetCode("macr")), uint32_t(NetCode("addp")), 0, nullptr);
    return true;
}

void UpnpFirewallDetector::Update(uint32_t now) {
    if (module_ == nullptr || done_) return;
    UpnpUpdate(module_);
    if (UpnpStatus(module_, uint32_t(NetCode("idle")), nullptr, 0) == 1) {
        const uint32_t status = uint32_t(UpnpStatus(module_, uint32_t(NetCode("stat")), nullptr, 0));
        if ((status & kDescribed) != 0 && !deviceReported_) {
            char name[128] = {};
            UpnpStatus(module_, uint32_t(NetCode("dnam")), name, sizeof(name));
            DebugPrintf(256, "UpnpFirewallDetector: Discovered uPnP Device: %s\n", name);
            deviceReported_ = true;
        }
        // Tested ahead of the deadline, so a mapping first seen in a late Update still counts.
        if ((status & kMapped) != 0) {
            DebugPrintf(256, "UpnpFirewallDetector: opened port successfully. (took %d MS)\n",
                        int(now - started_));
            result_ = 1;
            done_ = true;
            return;
        }
    }
    // The signed difference survives clock wrap-around: with deadline 0x2E8, a now of 0xFFFFFFF0
    // gives a negative value and keeps waiting.
    if (int32_t(now - deadline_) >= 0) {
        DebugPrintf(256, "UpnpFirewallDetector: Router detection timed out.");
        result_ = 0;
        done_ = true;
    }
}

} // namespace Zorv
