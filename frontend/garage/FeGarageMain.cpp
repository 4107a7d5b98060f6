#include "frontend/garage/FeGarageMain.h"

#include <new>

namespace Garage {

namespace {
FeGarageMain* gScreen = nullptr;
}

FeGarageMain::FeGarageMain() {
    gScreen = this;
    CustomizeSession::SetGarageDisplay(this);
}

FeGarageMain::~FeGarageMain() {
    if (gScreen == this) gScreen = nullptr;
    if (CustomizeSession::GetGarageDisplay() == this) CustomizeSession::SetGarageDisplay(nullptr);
}

FeGarageMain* FeGarageMain::Get() {
    return gScreen;
}

void FeGarageMain::ShowRide(const RideInfo& ride) {
    if (mRide == nullptr) mRide.reset(new (std::nothrow) RideInfo());
    if (mRide == nullptr) return;
    mRide->Copy(ride);
    ++mShown;
}

} // namespace Garage
