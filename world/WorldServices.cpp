#include "world/WorldServices.h"

namespace {

WorldRenderServices gNullRender;
WorldCarRenderServices gNullCarRender;
WorldGameplayServices gNullGameplay;
WorldFrontEndServices gNullFrontEnd;

WorldRenderServices* gRender = &gNullRender;
WorldCarRenderServices* gCarRender = &gNullCarRender;
WorldGameplayServices* gGameplay = &gNullGameplay;
WorldFrontEndServices* gFrontEnd = &gNullFrontEnd;

template <class S> S* Swap(S*& slot, S* services, S* null) {
    S* previous = slot;
    slot = services != nullptr ? services : null;
    return previous;
}

} // namespace

WorldRenderServices& WorldRenderer() {
    return *gRender;
}
WorldCarRenderServices& WorldCarRenderer() {
    return *gCarRender;
}
WorldGameplayServices& WorldGameplay() {
    return *gGameplay;
}
WorldFrontEndServices& WorldFrontEnd() {
    return *gFrontEnd;
}

WorldRenderServices* InstallWorldServices(WorldRenderServices* services) {
    return Swap(gRender, services, &gNullRender);
}
WorldCarRenderServices* InstallWorldServices(WorldCarRenderServices* services) {
    return Swap(gCarRender, services, &gNullCarRender);
}
WorldGameplayServices* InstallWorldServices(WorldGameplayServices* services) {
    return Swap(gGameplay, services, &gNullGameplay);
}
WorldFrontEndServices* InstallWorldServices(WorldFrontEndServices* services) {
    return Swap(gFrontEnd, services, &gNullFrontEnd);
}
