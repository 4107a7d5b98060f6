#include "ai/Gps.h"

namespace {

Gps* gGps = nullptr;

} // namespace

Gps* Gps::Get() {
    return gGps;
}

Gps* Gps::Create() {
    if (!gGps) gGps = new Gps();
    return gGps;
}

void Gps::Destroy() {
    delete gGps;
    gGps = nullptr;
}

void Gps::RequestRoute(const Vector3& point, float value, int mode) {
    mDestination = point;
    mValue = value;
    mMode = mode;
    mHasDestination = true;
}

void Gps::ClearDestination() {
    if (!gGps) return;
    gGps->mHasDestination = false;
    gGps->mDestination = Vector3{};
    gGps->mValue = 0.0f;
    gGps->mMode = 0;
}
