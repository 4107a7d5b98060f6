#pragma once
// A new career in the program. The career's first hub has no world here:
// once the intro movie has played and the front end goes, its held race is
// the race on the sample track that loads; when that race is over the
// program plays the hub's part and begins the offline career, which quits
// to the front end with the career's cause, so the career map comes up.
void InstallCareerStart();

// The front end's "continue" after a race: true when it was the new
// career's first race, which begins the offline career (the caller leaves
// the race no further).
bool FinishCareerFirstRace();

// The same after a race of a career hub's event: the race's result goes to
// the hub, the race is left and the front end comes back to the hub, whose
// arrival shows what the race left. True when it was such a race.
bool FinishCareerHubRace();

// The career's quit causes (25, 28 to 34) are the entries the front end is
// entered with next: its main menu answers them with the career.
bool IsCareerQuitCause(int cause);
