#include "gameplay/GRaceStatus.h"

namespace {
GRaceStatus* gStatus = nullptr;
}

GRaceStatus* GRaceStatus::Get() {
    return gStatus;
}

GRaceStatus* GRaceStatus::Install(GRaceStatus* status) {
    GRaceStatus* previous = gStatus;
    gStatus = status;
    return previous;
}
