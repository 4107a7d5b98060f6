#pragma once
// Frames held by a deforming mesh: a frame is bound to the triangle of a
// mesh nearest to its origin (its origin and the tips of its three axes as
// barycentric weights and heights above the triangle), and rebuilt from the
// triangle's current points. Lights, plates and mounted parts follow the
// deformed body this way, and each part's own frame follows its mesh.
#include "physics/damage/AttachRecords.h"

namespace Rig {

// Binds frame F (axis tips at distance `scale`) to the nearest of the
// triangles; false when no triangle has area or a vertex outside the points.
bool BindFrameToMesh(const Matrix4& F, const SkinTriangle* triangles, int32_t triangleCount, MeshAnchor& out,
                     const DeformPoint* points, int32_t pointCount, float scale);
// The frame of an anchor on the points' current positions, orthonormal; the
// identity when the anchor names a point outside them.
Matrix4 AnchorToMatrix(const DeformPoint* points, int32_t pointCount, const MeshAnchor& anchor);

} // namespace Rig
