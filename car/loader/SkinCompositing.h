#pragma once
// Dummy skins: the table of skin texture slots cars claim while they load,
// and the compositing that paints a skin texture from a base texture, a mask
// texture and the colour of one of the ride's parts. Also the small colour
// helpers the compositing shares with the front end. Game thread only.
#include <cstdint>

class RideInfo;
struct TextureInfo;

// Texture slots of the three skin kinds: "DUMMY_SKIN" 1-8, "DUMMY_SKIN_FE"
// 1-2 and "DUMMY_SKIN_LITE" 1-30, sorted by unsigned name hash.
class SkinSlots {
public:
    static constexpr int kNumSlots = 40;
    enum Kind : uint32_t { kRace = 0, kFrontEnd = 1, kLite = 2 };
    struct Entry {
        uint32_t mHash;
        uint32_t mOwner;
        uint32_t mKind;
        uint32_t mUsers;
    };

    // Fills the table and sorts it (every user and owner cleared).
    void Init();
    // The first entry of kind and owner gets one more user; its hash, 0 when
    // there is none.
    uint32_t AddUser(uint32_t kind, uint32_t owner);
    // The first entry of kind without users gets one user; its hash, 0 when
    // every slot of that kind is in use.
    uint32_t Claim(uint32_t kind);

    Entry mEntries[kNumSlots];
    int mCount = 0;
};
static_assert(sizeof(SkinSlots::Entry) == 16);

// Each byte of a x the matching byte of b / 255, truncated.
uint32_t ModulateColour(uint32_t a, uint32_t b);
// Weighted sum of colours: colours whose weight is not above 1/255 are
// skipped; every product is truncated and every channel limited to 255.
// Alpha is the sum too, or the largest weighted alpha with maxAlpha set.
uint32_t MixColours(const uint32_t* colours, const float* weights, int count, bool maxAlpha);
// Hue, saturation and value each moved on by a half (wrapping at 1); the
// alpha byte is kept.
uint32_t ComplementaryColour(uint32_t colour);

// The compositing colour of the ride's part in slot: RED | GREEN << 8 |
// BLUE << 16 | GLOSS << 24 of its byte attributes; 0xFFFFFFFF without a part.
uint32_t GetSkinColour(const RideInfo& ride, int slot);

// Paints the skin texture from the base and mask textures tinted by the
// colour of the ride's part in slot. 1 when there is nothing to do (no skin
// hash or no skin texture) or when the skin was painted; 0 (skin untouched)
// when the base or mask is missing, not resident, or the three differ in
// size or format class (32-bit or not).
int ComposeDummySkin(const RideInfo& ride, uint32_t skinHash, uint32_t baseHash, uint32_t maskHash, int slot);
// The same over textures already found.
int ComposeSkinTextures(TextureInfo* skin, const TextureInfo* base, const TextureInfo* mask, uint32_t colour);

// Copies the pixels (and for 8-bit textures the palette) when width, height
// and format agree and both are resident; 1 on success, 0 otherwise.
int CopyTextureContents(TextureInfo* dst, const TextureInfo* src);
// 32-bit textures: every pixel the colour; 8-bit: index 0 everywhere and
// palette colour 0; DXT1: every block colour0 = colour1 = the colour in 5-6-5
// and indices 0xFFFFFFFF. Only the texture's own image bytes are written.
// Returns 1.
int FillTexture(TextureInfo* texture, uint32_t colour);

// The two composite wheel skins of a ride (its front and rear wheel skins):
// each wheel part's "_WHEEL" texture and "_WHEEL_INNER_MASK" tinted by the
// colour of its spoke paint part. A skin that is 0 or not loaded needs
// nothing; a wheel whose textures are missing or mismatched fails. The
// result is true only when both wheels succeed.
bool BuildCompositeWheelSkins(const RideInfo& ride);
// Appends to list (count entries, at most limit) the textures compositing
// the ride needs, each non-zero hash once: the vinyl work textures unless
// its skin already holds its vinyls (and only with vinyl layers), then each
// wheel's two texture names. Returns the new count.
int BuildCompositingTextureList(uint32_t* list, int count, int limit, const RideInfo& ride);
