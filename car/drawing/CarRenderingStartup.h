#pragma once
// Car rendering in the running game: the renderer's car drawing (the race's
// cars or the front end's, and every connection's per-view preparation),
// the render update on the simulation's render-update event (drawable cars
// made as their loads finish, then the render connections), the game flow's
// loader calls (its mode and pool on entering the front end and loading a
// track, every car released when the track unloads), the commit of render
// assets and the streaming packs' moves; at start-up, with the car and
// render pools, the part models' pool and the debug models. Installed once
// by the program entry.
void InstallCarRendering();
