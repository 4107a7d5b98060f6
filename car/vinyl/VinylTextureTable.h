#pragma once
// The table of vinyl textures a car's vinyl texture builder keeps, one
// 16-byte entry per vinyl key sorted by key, and the builder state that an
// invalidation of the vinyl being built stops.
#include "car/loader/SkinCompositing.h"
#include "car/loader/SkinCompositor.h"
#include "car/vinyl/VinylCompositor.h"

#include <cstdint>

struct VinylTextureEntry {
    uint32_t key;
    uint32_t state; // 0: to be built
    uint32_t reserved[2];
};
static_assert(sizeof(VinylTextureEntry) == 16);

class RideInfo;

// The vinyl compositor: owns the 40 composite skins, hands them out to
// configurations and turns a configuration's vinyl layers into a skin in
// small steps the car loader drives: the work texture cleared to the base
// colour, each layer rasterised into it (the layers before a selected one
// held in a secondary texture), in palette mode quantised to 8 bits, then
// copied (or block-compressed on the job threads) into the skin. The
// texture table below reads the vinyl it is building and stops it.
// Game thread only.
struct VinylTextureBuilder {
    // Work textures, known by hash.
    static constexpr uint32_t kBaseTexture = 0xA433C85Au;
    static constexpr uint32_t kSecondaryTexture = 0x3BF21127u;
    static constexpr uint32_t kPaletteTexture = 0xA71CC43Eu;
    static constexpr uint32_t kLookupTexture = 0xB2C3EDA8u; // colour look-up data in its second half
    static constexpr float kEditBudgetMs = 100.0f;
    enum Result : int { kFailed = 0, kWorking = 1, kDone = 2 };

    VinylTextureBuilder();
    ~VinylTextureBuilder();
    VinylTextureBuilder(const VinylTextureBuilder&) = delete;
    VinylTextureBuilder& operator=(const VinylTextureBuilder&) = delete;

    // Idle (state and stage 0), finished, its scratch textures released.
    void Abandon();

    // A skin for a configuration with vinyl layers (0 otherwise): the skin
    // of its class (lite cars, front end, in game) already holding its
    // signature, else the first free one of the class; 0 when none is free.
    uint32_t AcquireSkin(const RideInfo& ride);
    // One user less (the car loader drops a car).
    void ReleaseSkin(uint32_t skin);
    // The skin's table entry records this signature.
    bool IsSignatureRecorded(uint32_t skin, uint32_t signature) const;

    // Starts a job for the configuration; false while another job runs or
    // when a texture it needs is missing. A livery, a configuration without
    // vinyls or one whose skin already holds its signature starts no job.
    bool Begin(RideInfo* ride);
    // One step (budget 0), or while the configuration is being edited as
    // many steps as fit in 100 ms: 2 done, 1 working, 0 failed.
    int Update();
    // Advances the job once and performs the step reached.
    int Step(float budgetMs);
    // Textures the car loader unloaded: a work texture among them resets
    // the job; the secondary and palette textures also forget what they
    // held.
    void TexturesUnloaded(const uint32_t* hashes, int count);
    // The job and its workspace back to idle.
    void Reset();
    int GetStep() const { return advance.mState; }

    uint32_t buildingKey = 0;
    int32_t state = 0;
    int32_t stage = 0;
    bool finished = false;
    VinylCompositor compositor; // rasterises one layer into the workspace

    SkinSlots skins; // owner: the vinyl signature the skin holds
    // The advance table. Its flags and counters, as this job reads them:
    // has-tiles redraw the secondary texture, tile count the layers before
    // the selected one, has-layers reuse the secondary texture, compress
    // palette mode, second-layer redraw the palette, waiting the layer set
    // up, idle the rasteriser done, counter the current layer, total steps
    // the layer count.
    SkinCompositor advance;
    RideInfo* ride = nullptr;
    uint32_t skinTexture = 0;
    uint32_t baseColour = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool editFlag = false;
    uint32_t secondarySignature = 0;
    uint32_t paletteSignature = 0;
    int reservedColourCount = 0;
    int firstReservedIndex = 256;
    uint32_t reservedColours[2] = {};
    int paletteCursor = 0;

private:
    bool SetUpLayer(uint32_t target, bool eightBit, bool antiAliasOff);
    void ResetWorkspace();
    bool CopyToSkin();
    bool Quantise(uint8_t* target8, uint32_t* palette, const uint32_t* source32, int32_t w, int32_t h);
    void FinishTilingJob();
    SkinSlots::Entry* FindSkin(uint32_t skin);

    VinylSystem::BitMap32 mBitmap32{nullptr, 0, 0, 0};
    VinylSystem::BitMap8 mBitmap8{nullptr, 0, 0, 0};
    TextureInfo* mLockedTarget = nullptr;
};

// The one compositor of the process.
VinylTextureBuilder& TheVinylCompositor();

class VinylTextureTable {
public:
    // Entries sorted by unsigned key (not owned); builder may be null.
    void Bind(VinylTextureEntry* entries, int count, VinylTextureBuilder* builder);
    VinylTextureEntry* Find(uint32_t key) const;
    // Each key's entry goes back to state 0; the vinyl being built is
    // abandoned.
    void Invalidate(const uint32_t* keys, int count);
    // The entry of key exists with that state.
    bool HasState(uint32_t state, uint32_t key) const;

private:
    VinylTextureEntry* mEntries = nullptr;
    int mCount = 0;
    VinylTextureBuilder* mBuilder = nullptr;
};
