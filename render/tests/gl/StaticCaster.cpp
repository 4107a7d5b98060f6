/*
 * Describes one scenery instance of the given model, unrotated and otherwise zero apart from its
 * caster flag, and has shadow-map meshes built from it.
 */
#include "render/tests/gl/StaticCaster.h"

#include "render/frame/ShadowMapMeshes.h"
#include "world/streaming/Scenery.h"

namespace render::gltest {

int MergeStaticCaster(eModel* model) {
    SceneryModelInfo info{};
    info.models[0] = reinterpret_cast<::eModel*>(model);
    SceneryInstance instance{};
    for (int i = 0; i < 3; ++i)
        instance.rotation[i][i] = 1.0f;
    instance.flags = 0x100000u; // a caster
    return BuildShadowMapMeshes(1, &instance, 1, &info, 1);
}

} // namespace render::gltest
