/*
 * Runs the renderer's start-up as a fixed table of functions: eInitRendererResources fetches the
 * table and calls its entries from first to last. No step reports a result, so the run does not
 * stop early.
 */
#include "render/resources/RendererResources.h"

#include "render/frame/ScreenPolygons.h"
#include "render/handoff/RendererStart.h"
#include "render/lighting/Lighting.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/StreamingPacks.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Views.h"

namespace render {
namespace {

void StreamingAndClonePools() {
    CreateStreamingPackPool();
    CreateClonePools();
}

// The order of the rows is the order of the calls. The row count is taken from the array, so a new
// step needs only its row here.
const RendererResourceStep kSteps[] = {
    {"ePolySlotPool", CreatePolySlotPool},
    {"Melquar:ModelSlotPool", CreateModelPool},
    {"TexturePackSlotPool", CreateTexturePackPool},
    {"eStreamingPackSlotPool and clone pools", StreamingAndClonePools},
    {"WireViews", WireViews},
    {"built-in light material", InitBuiltInLightMaterial},
    {"WireEnvironmentViews", WireEnvironmentViews},
    {"StartRenderDevice", StartRenderDevice},
};

} // namespace

const RendererResourceStep* RendererResourceSteps(int* count) {
    *count = int(sizeof kSteps / sizeof kSteps[0]);
    return kSteps;
}

} // namespace render

void eInitRendererResources() {
    int count = 0;
    const render::RendererResourceStep* steps = render::RendererResourceSteps(&count);
    for (int i = 0; i < count; ++i)
        steps[i].run();
}
