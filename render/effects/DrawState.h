#pragma once
// Per-draw effect state: what a draw sets on an effect beyond its own
// parameters, and what the model loader hands the effect system. Until the
// per-draw state exists: a loaded mesh part or extension record is left as it
// is and a texture record binds nothing.
#include <cstdint>

struct ChunkHeader;
class eEffect;

namespace render {

struct PlatformMeshPart;
struct MeshExtension;

// Model loading: each part a part-effect chunk names, in order, and the
// mesh's extension record; before the effect system has started they are
// left as they are.
void BindMeshMaterialEffect(PlatformMeshPart* part, ChunkHeader* chunk);
void MapPcaWeightKinds(MeshExtension* extension, ChunkHeader* chunk);

// A texture record (with its texture settings) bound to an effect's texture
// parameter.
void SetEffectTextureRecord(eEffect& effect, uint32_t parameter, const void* texture);

} // namespace render
