#pragma once
// Solids: the texture tables of the solids resolved again when textures of a
// pack arrive or go. Until solids exist there is no table to resolve.
struct TexturePack;
struct TextureInfo;

namespace render {

// `single`: the one texture concerned when exactly one changed, else null.
void ResolveSolidTexturesForPack(TexturePack* pack, TextureInfo* single);

} // namespace render
