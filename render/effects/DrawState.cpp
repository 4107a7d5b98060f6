#include "render/effects/DrawState.h"

namespace render {

void BindMeshMaterialEffect(PlatformMeshPart*, ChunkHeader*) {}

void MapPcaWeightKinds(MeshExtension*, ChunkHeader*) {}

void SetEffectTextureRecord(eEffect&, uint32_t, const void*) {}

} // namespace render
