/*
 * Holds one global pointer per service interface and hands out what it points to by reference. The
 * pointers start at plain base-class objects, whose methods do nothing or return a neutral value,
 * so callers need no null check. Installing goes through one swap helper that returns the replaced
 * service, which lets a caller put it back later.
 */
#include "world/WorldServices.h"

namespace {

WorldRenderServices gNullRender;
WorldCarRenderServices gNullCarRender;
WorldGameplayServices gNullGameplay;
WorldFrontEndServices gNullFrontEnd;
WorldCameraServices gNullCameras;
WorldPropsServices gNullProps;

WorldRenderServices* gRender = &gNullRender;
WorldCarRenderServices* gCarRender = &gNullCarRender;
WorldGameplayServices* gGameplay = &gNullGameplay;
WorldFrontEndServices* gFrontEnd = &gNullFrontEnd;
WorldCameraServices* gCameras = &gNullCameras;
WorldPropsServices* gProps = &gNullProps;

// Null selects the null object, so a slot never becomes null and the accessors can dereference it.
// The returned pointer may be that null object's address; passing it back later restores the same
// state.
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

WorldCameraServices& WorldCameras() {
    return *gCameras;
}
WorldPropsServices& WorldProps() {
    return *gProps;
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
WorldCameraServices* InstallWorldServices(WorldCameraServices* services) {
    return Swap(gCameras, services, &gNullCameras);
}
WorldPropsServices* InstallWorldServices(WorldPropsServices* services) {
    return Swap(gProps, services, &gNullProps);
}
