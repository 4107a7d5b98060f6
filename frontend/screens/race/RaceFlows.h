#pragma once
// The flow and screen-factory rows of the race flows beyond the shell's:
// the race result flow, the pre-race match-up flow and its event, the
// match-up screen, the series, split-screen and practice post-race flows and
// the post-race screens, the crash and repair flows, photo mode and
// the demonstration map and hub screens.
// Called by InstallScreenFlows; again changes nothing.
void InstallRaceFlows();
