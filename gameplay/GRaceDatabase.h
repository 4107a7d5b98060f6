#pragma once
// The race database: every race of the gameplay data with its packed record,
// the custom races made at run time and the race about to be run.
struct GameplayPack;

// The gameplay data's pack loads and unloads: races whose packs come and go
// drop and rebuild their attribute instances.
void OnRacePackLoaded(GameplayPack* pack);
void OnRacePackUnloading(GameplayPack* pack);
