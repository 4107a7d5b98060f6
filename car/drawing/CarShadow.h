#pragma once
// The drop shadow under a car: a textured 4 x 4 grid of vertices over the
// car's footprint, laid on the ground (or lowered by the car's shadow lift
// in the front end), fading out as the car leaves the ground, drawn as nine
// quads through the screen-polygon queue.
#include "core/Matrix.h"
#include "core/Vector.h"

class CarRenderInfo;

namespace CarShadow {

constexpr float kFadeHeight = 0.7f;

// 0 on the ground, 1 from 0.7 above it.
float Fade(float heightAboveGround);
// The shadow's alpha: 2 x (base + |z| x (1 - fade) x (top - base)), base
// and top 95 in the front end, else 0 and 90; limited to 0..254.
int Alpha(bool frontEnd, float fade, float carZAxisZ);
// The grid's 16 vertices (car matrix applied) and texture coordinates over
// the car's box stretched by 1.14 in x and 1.12 in y.
void Grid(const Vector3& boxMin, const Vector3& boxMax, const Matrix4& car, float out[16][3],
          float uv[16][2]);
// Lays the grid and queues the nine quads with the car's shadow texture;
// returns the fade. Nothing is queued without the texture or at alpha 0.
float Render(CarRenderInfo& car, const Matrix4& carMatrix);

} // namespace CarShadow
