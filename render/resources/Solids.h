#pragma once
// Solids: their look-up by name hash, and the texture tables of the solids
// resolved again when textures of a pack arrive or go. Until solids exist
// none is found and there is no table to resolve.
#include <cstdint>

struct TexturePack;
struct TextureInfo;
struct eSolid;

namespace render {

// `single`: the one texture concerned when exactly one changed, else null.
void ResolveSolidTexturesForPack(TexturePack* pack, TextureInfo* single);
// The registered solid of a name hash (in one solid list, or in any when the
// list is null); none until solids load.
eSolid* eFindSolid(uint32_t hash, void* list);

} // namespace render
