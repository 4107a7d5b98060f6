#pragma once
// The race's intro and the HUD: when the pre-race matchup is left the
// cinematic asks for the HUD's refresh, and the refreshed HUD tells gameplay
// (and with it the waiting intro) that it is loaded.

// Installs the refresh event's action; the program entry calls it once.
void InstallCinematicHud();

// The cinematic camera's effects as the program gives them: the game's
// (scene, renderer) with the front end's overlay packages. Installed after
// the in-game cinematics, whose own effects it replaces.
void InstallCinematicOverlays();
