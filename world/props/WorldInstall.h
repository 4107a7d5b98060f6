#pragma once
// The world's one install call of the program: the world's own wiring
// (pools, game-flow moments, simulation hooks, frame steps) and its props.
void InstallWorld();
