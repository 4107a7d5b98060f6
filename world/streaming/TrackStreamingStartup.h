#pragma once
// Wires the track streamer into the program: the streaming pool made at
// start-up (and named as the file layer's decompression pool), the frame's
// track-streamer step (service the loads, follow the slots, show the loading
// screen while a block is predicted), the game flow's region and track loads
// and unloads and the race restart, and the simulation's request to stream
// the world around a point.

// Bytes of the streaming pool made at start-up.
constexpr int kTrackStreamingPoolSize = 0x2000000;

// A track's region bundle, loaded when its region loads and unloaded with it:
// the section table and layout, the regions, the collision tree and the
// track-wide chunks.
constexpr const char* kRegionBundleFormat = "TRACKS\\%s.BUN";
// "TRACKS\<name>.BUN" for a plain track name (as the stream file's name);
// false, with out empty, otherwise.
bool MakeRegionBundleName(const char* name, char* out, int capacity);

// The name of the loaded world region: its region record's name, or the
// pending track's name without one; cut to fit `capacity` (at least 1).
void CurrentRegionName(char* out, int capacity);

void InstallTrackStreaming();

// The parts of the wiring, for tests.
namespace TrackStreamingWiring {
void FrameStep();
void OnLoadRegion(void*);
void OnLoadTrack(void*);
void OnUnloadTrack(void*);
void OnUnloadRegion(void*);
void OnRestart(void*);
bool IsRegionBundleLoaded();
} // namespace TrackStreamingWiring
