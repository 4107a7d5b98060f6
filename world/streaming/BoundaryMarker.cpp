/*
 * Keeps one shared model in a file-level pointer: creation acts while it is null and release sets
 * it back to null, so either call may be repeated.
 */
#include "world/streaming/BoundaryMarker.h"

#include "core/Hash.h"
#include "world/WorldServices.h"

namespace {
eModel* gMarkerModel = nullptr;
} // namespace

void CreateBoundaryMarkerModel() {
    if (gMarkerModel == nullptr)
        gMarkerModel = WorldRenderer().CreateWorldModel(StringHash("MARKER_BOUNDARY"));
}

void ReleaseBoundaryMarkerModel() {
    if (gMarkerModel == nullptr) return;
    WorldRenderer().ReleaseWorldModel(gMarkerModel);
    gMarkerModel = nullptr;
}

eModel* GetBoundaryMarkerModel() {
    return gMarkerModel;
}
