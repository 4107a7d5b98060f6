#pragma once
// Wires the world's own libraries into the program: its pools at start-up
// (world events, skid marks, dynamic surfaces), the game flow's track load
// (world connections, the preculler script, the props' exclusion bits), the
// race restart (props refreshed, surfaces removed, the knocked-over memory
// emptied) and the track unload, the simulation's trigger scan and world
// update, the frame's world service and event dispatch, and the puddle
// event. The props reach in through the world's props service.
namespace WorldWiring {

void Install();

// The parts of the wiring, for tests.
bool PoolsStep();
void OnLoadTrack(void*);
void OnRestart(void*);
void OnUnloadTrack(void*);

} // namespace WorldWiring
