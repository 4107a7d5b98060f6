#pragma once
// The jukebox from the game audio: the screen's track names and mask
// rebuild, the profile's jukebox built from the music data once the vaults
// are in, and the mask rebuilt whenever the profile's defaults run; once,
// from the program entry (after the memory-card system is installed).
void InstallJukeboxWiring();
