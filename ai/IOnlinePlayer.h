#pragma once
// What an online player offers the drivers: the last car state received from
// its peer (where the remote car is heading and how it faces), which the
// racing action steers a remote car's navigator toward. Found on the player
// by interface id; online play implements it.
#include "core/UCOM.h"
#include "core/Vector.h"

// A received car state.
struct RemoteCarState {
    bool valid = false;
    Vector3 targetPosition{};
    Vector3 forward{}; // the forward axis of its orientation
};

class IOnlinePlayer : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IOnlinePlayer"; }
    explicit IOnlinePlayer(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IOnlinePlayer>()) {}

    // The remote car state; null when none has arrived.
    virtual const RemoteCarState* GetRemoteCarState() const = 0;

protected:
    ~IOnlinePlayer() override = default;
};
