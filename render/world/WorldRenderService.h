#pragma once
// The world's per-frame render service, run by the game loop once a frame
// after the online update: the playing cinematic's frame service, then the
// deletion of the space nodes released since the last frame. (The track
// streamer's update and the gameplay manager's pending placement run in
// their own libraries' frame steps.)
namespace render {

void RunWorldRenderService();
// Puts the service into the game loop's world-render-service step.
void InstallWorldRenderService();

} // namespace render
