#pragma once
// The world's per-frame render service, run by the game loop once a frame
// after the online update: the playing cinematic's frame service, then the
// deletion of the space nodes released since the last frame, then the debug
// world's hot-position requests for the loaded region. (The track
// streamer's update and the gameplay manager's pending placement run in
// their own libraries' frame steps.)
namespace render {

void RunWorldRenderService();
// Makes the debug world and puts the service into the game loop's
// world-render-service step.
void InstallWorldRenderService();

} // namespace render
