#pragma once
// The renderer's resource start-up, run once by the game initialisation
// before the boot bundles load: the slot pools of polygons, models, texture
// packs, streaming packs and clones, the views wired to their targets,
// cameras and lighting states, the built-in light material as the default,
// the environment views, and finally the go for the render device.
namespace render {

struct RendererResourceStep {
    const char* name;
    void (*run)();
};
// The steps in the order they run.
const RendererResourceStep* RendererResourceSteps(int* count);

} // namespace render

void eInitRendererResources();
