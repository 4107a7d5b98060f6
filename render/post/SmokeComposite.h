#pragma once
// Smoke over the scene: the smoke balls drawn into the quarter-size smoke
// buffer against the scene's depth, blurred both ways and composited onto
// the scene target. Render thread, as the body of a player view's smoke
// record.
#include <cstdint>

namespace render {

struct ViewRenderState;

// The ring slot is the one the frame's smoke-ball preparation filled.
void CompositeSmoke(const ViewRenderState& view, uint32_t ringIndex);

} // namespace render
