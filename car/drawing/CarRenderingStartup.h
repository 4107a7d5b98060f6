#pragma once
// Car rendering in the running game: the renderer's car drawing (the race's
// cars or the front end's, and every connection's per-view preparation),
// the render update on the simulation's render-update event (drawable cars
// made as their loads finish, then the render connections), the game flow's
// loader calls (its mode and pool on entering the front end and loading a
// track, every car released when the track unloads), the commit of render
// assets and the streaming packs' moves; at start-up, with the car and
// render pools, the part models' pool and the debug models; for the
// lighting, the headlight records' followed cars, the mip-map bias table and
// the car render tables at its start. Installed once by the program entry.
#include <cstdint>

void InstallCarRendering();

// The car render tables: 2,000 records of 16 bytes, made on the first call
// (the lighting's start step) with each record's last word cleared; later
// calls return the same table.
struct CarRenderTableRecord {
    uint32_t words[4];
};
static_assert(sizeof(CarRenderTableRecord) == 16);
constexpr int kCarRenderTableRecords = 2000;
CarRenderTableRecord* StartCarRenderTables();
