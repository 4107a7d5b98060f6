#pragma once
// The car data's parts of game start-up: the boot bundle loading opens the
// packs every car shares (through the car headers memory file) and fills the
// slot name keys; the car and render pools step makes the loader's pools and
// notes each car type's file size. Installed once by the program entry; each
// step runs after whatever was installed on that step before it.
void InstallCarStartup();
