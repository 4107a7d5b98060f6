#pragma once
// The player's car put back on the road in a run, for the summary: how often
// and, for the last time, from where to where ("tarmac: player's car reset
// 1 time, last from x 13.9 z 19.1 to x 0.0 z 13.3"). The reset announces
// itself with EVehicleReset; the report listens after any action installed
// before it.
#include <string>

void InstallCarResetReport();
std::string FormatCarResetSummary();
