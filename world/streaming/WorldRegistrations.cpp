// The static registrations of the world's chunk loaders that the other
// files of the world do not make themselves: the world markers through the
// chunk-loader registry, and the surface-effect triggers by name; the drive-by trigger packs and the kind-sorted
// lists through the bundle layer's handler list.
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "world/streaming/WorldMarkers.h"
#include "world/surfaces/DynamicSurface.h"

namespace {

ChunkLoader sMarkerLoader(kWorldMarkerChunk, &LoadWorldMarkers, &UnloadWorldMarkers);
ChunkLoaderByName sSurfaceEffectLoader("BCHUNK_SURFACE_EFFECT_TRIGGER", &LoadSurfaceEffectTriggers,
                                       &UnloadSurfaceEffectTriggers);

struct HandlerRegistration {
    HandlerRegistration() {
        RegisterBundleChunkHandler(&LoadDriveByPack, &UnloadDriveByPack);
        RegisterBundleChunkHandler(&LoadKindLists, &UnloadKindLists);
    }
} sHandlerRegistration;

} // namespace
