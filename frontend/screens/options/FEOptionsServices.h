#pragma once
// What the options screens need of the online service and of the devices:
// the online calls do nothing (or answer "no") until the program installs its
// own; the device facts come from the renderer and the root's hooks.
#include "core/Service.h"

#include <cstdint>

// The receiver of a terms-of-service request.
class ITosOnlineNotifyFrontend {
public:
    virtual ~ITosOnlineNotifyFrontend() = default;
    // The terms arrived as UTF-8 text (not kept past the call).
    virtual void OnTermsArrived(const char* utf8) = 0;
    virtual void OnTermsFailed() = 0;
};

class FEOptionsServices {
public:
    virtual ~FEOptionsServices() = default;
    // The renderer's shader capability level.
    virtual int ShaderLevel();
    // A steering wheel is connected on the controller port.
    virtual bool WheelConnected(int port);
    // Logs out of the online service.
    virtual void LogOut() {}
    // Asks the online service for the terms of service; the answer (or the
    // failure, after the service's own time-out) goes to the receiver.
    // False when no request could be made.
    virtual bool RequestTerms(ITosOnlineNotifyFrontend*) { return false; }
    // Clears the receiver of a pending request: a late answer reaches nobody.
    virtual void CancelTerms() {}
    // The game controller's configuration offers the controller switch.
    virtual bool ControllerSwitchAvailable(int /*controller*/) { return false; }
    // The current player's device is told the controller switch was set on.
    virtual void ControllerSwitchOn(int /*player*/) {}
};
class NullFEOptionsServices final : public FEOptionsServices {};
using FEOptionsServicesService = Service<FEOptionsServices, NullFEOptionsServices>;
