#include "gameplay/GRaceDatabase.h"

void OnRacePackLoaded(GameplayPack*) {}
void OnRacePackUnloading(GameplayPack*) {}
