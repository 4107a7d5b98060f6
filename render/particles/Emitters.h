#pragma once
// The emitter system: the smoke-ball particle resources made at the renderer
// start. Until the emitters exist nothing is made.
namespace render {

void CreateSmokeBallResources();

} // namespace render
