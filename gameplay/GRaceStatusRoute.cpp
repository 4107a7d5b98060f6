// The race's route and its lap-time table.
#include "gameplay/GRaceStatus.h"

void GRaceStatus::BuildRoute() {
    // No route is laid along the road network: the race keeps the route
    // lengths, legs and node distances it has.
}

void GRaceStatus::SetLapTime(int lap, int racer, float seconds) {
    if (lap < 0 || lap >= kMaxLapRows || racer < 0 || racer >= kMaxRacers) return;
    lapTimes[lap][racer] = seconds;
}

float GRaceStatus::GetLapTime(int lap, int racer) const {
    if (lap < 0 || lap >= kMaxLapRows || racer < 0 || racer >= kMaxRacers) return 0.0f;
    return lapTimes[lap][racer];
}
