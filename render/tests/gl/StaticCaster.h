#pragma once
// A scenery section of one static shadow caster (a model at the origin),
// merged into the shadow-map meshes; kept apart from the frame tests, whose
// renderer names would meet the world's opaque model type.
namespace render {
struct eModel;
}

namespace render::gltest {

// The number of meshes made.
int MergeStaticCaster(render::eModel* model);

} // namespace render::gltest
