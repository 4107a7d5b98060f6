#pragma once
// The jukebox screen's answers from the game audio: a track's name by its
// attribute key and the rebuild of the playable-track mask; once, from the
// program entry.
void InstallJukeboxWiring();
