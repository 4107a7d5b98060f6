#pragma once
// The options screens' online calls over online play: logging out through
// the connection controller and the terms of service fetched from the
// account service (30 s limit, at most 165,000 bytes of text). The device
// facts keep the options' own answers.
#include "frontend/screens/options/FEOptionsServices.h"

class OnlineOptionsServices final : public FEOptionsServices {
public:
    void LogOut() override;
    bool RequestTerms(ITosOnlineNotifyFrontend* receiver) override;
    void CancelTerms() override;
};

// Installs the options' online calls (once at start-up).
void InstallOnlineOptions();
