// The vinyl compositor's job: its skin table, Begin, the steps the advance
// table leads through, and the final copy into the skin.
#include "car/CarTextures.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/vinyl/VinylTextureTable.h"
#include "core/Hash.h"
#include "core/Timer.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/TextureRecords.h"
#include "world/streaming/TrackStreamer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

TextureInfo* Loaded(uint32_t hash) {
    return FindLoadedCarTexture(hash);
}

uint32_t PaletteEntries(const TextureInfo* t) {
    return t->extraData != nullptr ? t->paletteSize / 4 : 0;
}

// Tests both the dimensions and the byte count. The product is taken in 64 bits, so a large size
// cannot wrap round and pass.
bool Holds(const TextureInfo* t, int32_t w, int32_t h, uint32_t bytesPerPixel) {
    return t->width >= w && t->height >= h &&
           uint64_t(t->imageSize) >= uint64_t(w) * uint64_t(h) * bytesPerPixel;
}

// The colour word of a layer drawn as one palette entry.
uint32_t LayerColour(const VinylLayerDescription& d) {
    if (d.mColourCount > 0) return d.mColours[0].mWord;
    return uint32_t(d.mBodyColour[3]) << 24 | uint32_t(d.mBodyColour[2]) << 16 |
           uint32_t(d.mBodyColour[1]) << 8 | d.mBodyColour[0];
}

} // namespace

VinylTextureBuilder::VinylTextureBuilder() {
    skins.Init();
    advance.Reset();
}

VinylTextureBuilder::~VinylTextureBuilder() {
    Reset();
}

VinylTextureBuilder& TheVinylCompositor() {
    static VinylTextureBuilder compositor;
    return compositor;
}

SkinSlots::Entry* VinylTextureBuilder::FindSkin(uint32_t skin) {
    // The table is sorted by hash.
    SkinSlots::Entry* end = skins.mEntries + skins.mCount;
    SkinSlots::Entry* entry = std::lower_bound(
        skins.mEntries, end, skin, [](const SkinSlots::Entry& e, uint32_t hash) { return e.mHash < hash; });
    // lower_bound gives the first entry not below the hash, so equality must still be tested; 0
    // stands for no skin and is refused here.
    return entry != end && entry->mHash == skin && skin != 0 ? entry : nullptr;
}

uint32_t VinylTextureBuilder::AcquireSkin(const RideInfo& configuration) {
    if (configuration.GetTotalVinylLayerCount(true) <= 0) return 0;
    const uint32_t kind = configuration.mReducedLod != 0 ? SkinSlots::kLite
                          : TheGameFlowManager().GetState() == kGameFlowState_InFrontEnd
                              ? SkinSlots::kFrontEnd
                              : SkinSlots::kRace;
    const uint32_t signature = configuration.GetVinylSignature();
    if (const uint32_t shared = skins.AddUser(kind, signature)) return shared;
    const uint32_t skin = skins.Claim(kind);
    // The skin is about to hold another configuration's vinyls: the one it
    // held is forgotten, so that no other configuration takes it for its own.
    if (SkinSlots::Entry* entry = FindSkin(skin)) entry->mOwner = 0;
    return skin;
}

// The owner is kept when the last user goes, so IsSignatureRecorded still recognises the pixels
// left in the skin.
void VinylTextureBuilder::ReleaseSkin(uint32_t skin) {
    SkinSlots::Entry* entry = FindSkin(skin);
    if (entry != nullptr && entry->mUsers > 0) --entry->mUsers;
}

bool VinylTextureBuilder::IsSignatureRecorded(uint32_t skin, uint32_t signature) const {
    const SkinSlots::Entry* entry = const_cast<VinylTextureBuilder*>(this)->FindSkin(skin);
    return entry != nullptr && entry->mOwner == signature;
}

// Gives up the texture SetUpLayer locked. The compositor's target points at one of the two bitmap
// members, so all three are cleared together. With nothing locked, the null mLockedTarget skips
// the unlock.
void VinylTextureBuilder::ResetWorkspace() {
    if (mLockedTarget != nullptr) CarTexturesService::Get().Unlock(*mLockedTarget);
    mLockedTarget = nullptr;
    compositor.UnlockScratchTextures();
    compositor.target = nullptr;
    compositor.shape = nullptr;
    mBitmap32 = VinylSystem::BitMap32(nullptr, 0, 0, 0);
    mBitmap8 = VinylSystem::BitMap8(nullptr, 0, 0, 0);
}

// Ends the pending job and returns its block. mJobMemory decides who takes the block back, as it
// decided in CopyToSkin who gave it, so it must not change while a job is pending.
void VinylTextureBuilder::FinishTilingJob() {
    TextureCompressJob* job = advance.mPendingJob;
    if (job == nullptr) return;
    // A job on the job threads cannot be called back: it is waited for.
    if (job->mState == TextureCompressJob::kRunning) {
        job->mWaitFlag = 1;
        job->Poll();
    }
    job->ReleaseEncoder();
    if (advance.mJobMemory != nullptr)
        advance.mJobMemory->Free(job);
    else
        TrackStreamer::Get().FreeUserMemory(job);
    advance.mPendingJob = nullptr;
}

// Unlocks and waits before the advance table is stopped, so that no job runs on behind it. The
// secondary and palette signatures survive, which lets a later Begin reuse those textures.
void VinylTextureBuilder::Reset() {
    ResetWorkspace();
    FinishTilingJob();
    advance.Stop();
}

// Sets the flags and counts the advance table reads, without drawing anything. True does not prove
// that a job was started. The configuration is kept by pointer and read by later steps, so it must
// outlive the job.
bool VinylTextureBuilder::Begin(RideInfo* configuration) {
    if (advance.mState != 0 || configuration == nullptr) return false;
    ride = configuration;
    skinTexture = 0;
    editFlag = configuration->mVinylEdit != 0;
    if (configuration->GetPart(kCarSlotLivery) != nullptr ||
        configuration->GetTotalVinylLayerCount(true) <= 0) {
        // A livery is the body skin itself; without vinyls there is nothing
        // to draw.
        advance.mState = 0;
        advance.mCounter = 0;
        advance.Set(SkinCompositor::kIdle, true);
        ResetWorkspace();
        return true;
    }
    skinTexture = configuration->mCompositeSkin;
    if (skinTexture == 0 || IsSignatureRecorded(skinTexture, configuration->GetVinylSignature())) {
        Reset();
        return true;
    }
    const TextureInfo* skin = Loaded(skinTexture);
    if (skin == nullptr || Loaded(kBaseTexture) == nullptr) {
        Reset();
        return false;
    }
    width = skin->width;
    height = skin->height;
    baseColour = 0;
    advance.Set(SkinCompositor::kHasTiles, false);
    advance.Set(SkinCompositor::kHasLayers, false);
    advance.Set(SkinCompositor::kCompress, false);
    advance.Set(SkinCompositor::kSecondLayer, false);
    advance.mCounter = 0;
    paletteCursor = 0;
    // Without a selected layer there is nothing to hold pre-drawn. A first reserved index of 256
    // lies past the palette's end, so no entry is set aside for a layer.
    if (!configuration->HasVinylSelection()) {
        advance.mTileCount = 0;
        advance.mTotalSteps = configuration->GetTotalVinylLayerCount(true);
        reservedColourCount = 0;
        firstReservedIndex = 256;
        advance.mState = 1;
        return true;
    }
    // The layers before the selected one are held pre-drawn.
    if (Loaded(kSecondaryTexture) == nullptr) {
        Reset();
        return false;
    }
    const uint32_t selection = configuration->GetSelectionSignature();
    // A signature of 0 marks a texture that holds nothing usable, which is what TexturesUnloaded
    // leaves, so two zeros must not count as a match.
    const bool reuse = secondarySignature == selection && selection != 0;
    advance.Set(SkinCompositor::kHasLayers, reuse);
    advance.Set(SkinCompositor::kHasTiles, !reuse);
    // Palette mode, for editing an 8-bit skin: the earlier layers are kept as indices and the
    // selected ones drawn over them as reserved indices.
    if (skin->formatCode == kTextureFormatPaletted8 && editFlag) {
        if (Loaded(kPaletteTexture) == nullptr) {
            Reset();
            return false;
        }
        // The palette texture is quantised from the secondary one, so a stale palette has the
        // secondary drawn again even if its own signature matched.
        if (!(paletteSignature == selection && selection != 0)) {
            advance.Set(SkinCompositor::kSecondLayer, true);
            advance.Set(SkinCompositor::kHasTiles, true);
        }
        advance.Set(SkinCompositor::kCompress, true);
    }
    // Layers drawn on top of the pre-drawn ones, with a palette entry reserved for each. With 3
    // layers before the selection and 2 passes, the total is 5 and entries 254 and 255 are
    // reserved; with 1 pass the total is 4 and only 255 is.
    int passes = 2;
    if (configuration->mLayerSelected == 0)
        passes = configuration->IsSecondaryVinylLayerDoubled(configuration->mSelectedSecondLayer) ? 2 : 1;
    advance.mTileCount = configuration->GetSelectedVinylLayer();
    advance.mTotalSteps = advance.mTileCount + passes;
    reservedColourCount = std::min(passes, 2);
    firstReservedIndex = 256 - passes;
    advance.mState = 1;
    return true;
}

// Prepares the compositor for the layer at advance.mCounter and leaves the target locked: step 8
// draws it, step 9 unlocks it. Missing textures, layers and shapes are found before the lock, with
// nothing to undo. False reaches the advance table as a cleared kWaiting flag, not as a failed
// job.
bool VinylTextureBuilder::SetUpLayer(uint32_t targetHash, bool eightBit, bool antiAliasOff) {
    TextureInfo* target = Loaded(targetHash);
    if (target == nullptr || ride == nullptr || !Holds(target, width, height, eightBit ? 1 : 4)) return false;
    VinylLayerDescription description;
    if (!ride->DescribeVinylLayer(advance.mCounter, &description)) return false;
    const VinylShapeSet* shape = VinylRegistry::Find(description.mNameHash);
    if (shape == nullptr) return false;
    // Vinyl space placed on this car's skin, after the layer's own transform.
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(ride->mCarType);
    float size[2] = {1.0f, 1.0f};
    VinylCatalogue::Get().GetSize(info != nullptr ? StringHash(info->mCollectionName) : 0, size);
    VinylPlacement car;
    car.Set(size[0], 0.0f, 0.0f, size[1], 0.0f, 0.0f);
    VinylPlacement placement;
    ComposePlacements(placement, car, description.mTransform);

    void* pixels = CarTexturesService::Get().Lock(*target);
    if (pixels == nullptr) return false;
    // Noted at once, so that ResetWorkspace can unlock the texture if the scratch textures cannot
    // be bound.
    mLockedTarget = target;
    compositor = VinylCompositor();
    compositor.Setup(width, height);
    // An 8-bit pixel is a palette index, which cannot be blended, so an 8-bit target is drawn
    // plain whatever antiAliasOff says.
    const bool plain = eightBit || antiAliasOff;
    if (!compositor.BindScratchTextures(!plain)) {
        ResetWorkspace();
        return false;
    }
    if (eightBit) {
        mBitmap8 = VinylSystem::BitMap8(static_cast<uint8_t*>(pixels), width, height, width);
        // The whole layer is written as one index. With firstReservedIndex 254 the first layer
        // gets 254 and the second 255; Quantise or step 13 later puts the colours noted here at
        // those places in the palette.
        mBitmap8.writeValue = paletteCursor + firstReservedIndex;
        if (paletteCursor < 2) reservedColours[paletteCursor] = LayerColour(description);
        ++paletteCursor;
        compositor.target = &mBitmap8;
    } else {
        mBitmap32 = VinylSystem::BitMap32(static_cast<uint32_t*>(pixels), width, height, width);
        compositor.target = &mBitmap32;
        uint32_t keys[4], colours[4];
        for (int i = 0; i < description.mColourCount; ++i) {
            keys[i] = description.mColours[i].mValue;
            colours[i] = description.mColours[i].mWord;
        }
        compositor.SetColourRemap(keys, colours, description.mColourCount);
        compositor.plainColour = LayerColour(description);
    }
    compositor.shape = shape;
    compositor.placement = placement;
    compositor.mirror = description.mExtraCopy ? 1 : 0;
    compositor.plainMode = plain ? 1 : 0;
    return true;
}

// Reduces a 32-bit image to indices and a palette. The second half of the lookup texture is
// scratch space, so target8 may lie in the first half, as it does for CopyToSkin, but must not
// reach beyond it.
bool VinylTextureBuilder::Quantise(uint8_t* target8, uint32_t* palette, const uint32_t* source32, int32_t w,
                                   int32_t h) {
    TextureInfo* lookup = Loaded(kLookupTexture);
    if (lookup == nullptr) return false;
    const uint32_t half = lookup->imageSize / 2;
    if (half < VinylSystem::kQuantizeScratchSize) return false;
    VinylSystem::BitMap32 source(const_cast<uint32_t*>(source32), w, h, w);
    source.QuantizeToPalette(target8, palette, firstReservedIndex,
                             static_cast<uint8_t*>(lookup->imageData) + half);
    // Done after the quantiser, so that the reserved entries end up with the layers' own colours
    // whatever it left there.
    for (int i = 0; i < reservedColourCount; ++i)
        palette[firstReservedIndex + i] = reservedColours[i];
    return true;
}

// Brings the finished base texture into the skin by a route chosen from the skin's format:
// quantised, copied, or compressed by a job. An early false return leaves the recorded owner as it
// was.
bool VinylTextureBuilder::CopyToSkin() {
    TextureInfo* skin = Loaded(skinTexture);
    TextureInfo* base = Loaded(kBaseTexture);
    if (skin == nullptr || base == nullptr || !Holds(base, width, height, 4)) return false;
    CarTextures& textures = CarTexturesService::Get();
    switch (skin->formatCode) {
    case kTextureFormatPaletted8: {
        TextureInfo* lookup = Loaded(kLookupTexture);
        const uint64_t pixels = uint64_t(width) * uint64_t(height);
        // The indices are first built in the lower half of the lookup texture, one byte per pixel:
        // a 512 by 512 skin needs 262144 bytes there, so at least 524288 in the whole texture.
        if (lookup == nullptr || PaletteEntries(skin) < 256 || lookup->imageSize / 2 < pixels ||
            !Holds(skin, width, height, 1))
            return false;
        auto* indices = static_cast<uint8_t*>(lookup->imageData);
        if (!Quantise(indices, static_cast<uint32_t*>(skin->extraData),
                      static_cast<const uint32_t*>(base->imageData), width, height))
            return false;
        textures.WaitForRenderThreadIdle();
        // The skin's own pixels take the indices.
        std::memcpy(skin->imageData, indices, size_t(pixels));
        break;
    }
    case kTextureFormatArgb32:
        if (!Holds(skin, width, height, 4)) return false;
        textures.WaitForRenderThreadIdle();
        std::memcpy(skin->imageData, base->imageData, size_t(width) * size_t(height) * 4);
        break;
    case 0x22:
    case 0x24:
    case 0x26:
        if (advance.mPendingJob == nullptr) {
            const int size = int(sizeof(TextureCompressJob)) + kTextureCompressEncoderBytes;
            void* memory = nullptr;
            if (advance.mJobMemory != nullptr) {
                memory = advance.mJobMemory->Allocate(size, kSkinCompressJobLabel);
            } else {
                TrackStreamer::Get().MakeSpaceInPool(size, true);
                memory = TrackStreamer::Get().AllocateUserMemory(size, kSkinCompressJobLabel, 0);
            }
            if (memory == nullptr) return false;
            auto* job = static_cast<TextureCompressJob*>(memory);
            InitDxtJob(job, TextureCompressJobDesc{base, skin, kSkinCompressQuality, nullptr, 0, 0});
            advance.mPendingJob = job;
            // A job that cannot run leaves the skin as it is and reports
            // itself finished at the next poll.
            job->Start();
        }
        break;
    default:
        return false;
    }
    // From now on IsSignatureRecorded answers yes, and Begin starts no job for the same vinyls on
    // this skin.
    if (SkinSlots::Entry* entry = FindSkin(skinTexture)) entry->mOwner = ride->GetVinylSignature();
    return true;
}

// The advance table moves first, then the action of the state it reached is carried out, so flags
// set in one call steer the move made in the next. Leaving the switch by break resets the job.
int VinylTextureBuilder::Step(float budgetMs) {
    advance.Step();
    TextureInfo* base = nullptr;
    switch (advance.mState) {
    case 0:
        return kDone;
    case 2:
    case 3: {
        TextureInfo* target = Loaded(advance.mState == 2 ? kBaseTexture : kSecondaryTexture);
        if (target == nullptr) break;
        FillTexture(target, baseColour);
        return kWorking;
    }
    case 4:
        advance.Set(SkinCompositor::kWaiting, SetUpLayer(kSecondaryTexture, false, false));
        return kWorking;
    case 5:
        advance.Set(SkinCompositor::kWaiting, SetUpLayer(kBaseTexture, false, editFlag));
        return kWorking;
    // In palette mode the base texture holds one-byte indices instead of colours, and the layer
    // goes in as a reserved index.
    case 6:
        advance.Set(SkinCompositor::kWaiting, SetUpLayer(kBaseTexture, true, true));
        return kWorking;
    case 7: {
        TextureInfo* secondary = Loaded(kSecondaryTexture);
        TextureInfo* palette = Loaded(kPaletteTexture);
        if (secondary == nullptr || palette == nullptr || palette->formatCode != kTextureFormatPaletted8 ||
            PaletteEntries(palette) < 256 || !Holds(secondary, width, height, 4) ||
            !Holds(palette, width, height, 1))
            break;
        if (!Quantise(static_cast<uint8_t*>(palette->imageData), static_cast<uint32_t*>(palette->extraData),
                      static_cast<const uint32_t*>(secondary->imageData), width, height))
            break;
        paletteSignature = ride->GetSelectionSignature();
        return kWorking;
    }
    case 8:
        // One layer may take several calls; kIdle turns true once the rasteriser has finished it.
        advance.Set(SkinCompositor::kIdle, compositor.Step(budgetMs));
        return kWorking;
    case 9:
        ResetWorkspace();
        return kWorking;
    case 10: {
        TextureInfo* secondary = Loaded(kSecondaryTexture);
        base = Loaded(kBaseTexture);
        if (secondary == nullptr || base == nullptr || CopyTextureContents(base, secondary) == 0) break;
        // Recorded only after the copy succeeded; a later job with the same selection can then
        // skip drawing the layers before it.
        secondarySignature = ride->GetSelectionSignature();
        return kWorking;
    }
    case 11: {
        TextureInfo* palette = Loaded(kPaletteTexture);
        base = Loaded(kBaseTexture);
        const size_t pixels = size_t(width) * size_t(height);
        if (palette == nullptr || base == nullptr || palette->imageSize < pixels || base->imageSize < pixels)
            break;
        std::memcpy(base->imageData, palette->imageData, pixels);
        return kWorking;
    }
    case 12:
        if (!CopyToSkin()) break;
        return kWorking;
    case 13: {
        TextureInfo* skin = Loaded(skinTexture);
        base = Loaded(kBaseTexture);
        if (skin == nullptr || base == nullptr) return kFailed;
        TextureInfo* palette = Loaded(kPaletteTexture);
        const size_t pixels = size_t(width) * size_t(height);
        if (palette == nullptr || PaletteEntries(palette) < 256 || PaletteEntries(skin) < 256 ||
            !Holds(skin, width, height, 1) || base->imageSize < pixels)
            break;
        CarTexturesService::Get().WaitForRenderThreadIdle();
        auto* skinPalette = static_cast<uint32_t*>(skin->extraData);
        std::memcpy(skinPalette, palette->extraData, 256 * 4);
        // The palette texture may be kept from an earlier job whose selected layers had other
        // colours, so this job's colours replace the reserved entries.
        for (int i = 0; i < reservedColourCount; ++i)
            skinPalette[firstReservedIndex + i] = reservedColours[i];
        // The indices drawn into the work texture become the skin's pixels.
        std::memcpy(skin->imageData, base->imageData, pixels);
        return kWorking;
    }
    default:
        return kWorking;
    }
    Reset();
    return kFailed;
}

// Outside editing, a call makes one step with no time budget. While editing, the test at the
// loop's end guarantees at least one step; if 30 ms are spent, the next step is given the
// remaining 70.
int VinylTextureBuilder::Update() {
    if (!editFlag) return Step(0.0f);
    const uint32_t start = GetTicks();
    int result = kWorking;
    do {
        const float left = kEditBudgetMs - TicksElapsedMs(start);
        result = Step(left > 0.0f ? left : 0.0f);
    } while (result == kWorking && TicksElapsedMs(start) < kEditBudgetMs);
    return result;
}

// The signatures are cleared so that Begin does not take a newly loaded texture for the pre-drawn
// layers. Unloading other textures leaves the job running, and a null list counts as empty.
void VinylTextureBuilder::TexturesUnloaded(const uint32_t* hashes, int count) {
    static constexpr uint32_t kWorkTextures[] = {0x33813FBBu,    0x818BF68Au,  0x818F410Bu,
                                                 kLookupTexture, kBaseTexture, kSecondaryTexture,
                                                 kPaletteTexture};
    bool reset = false;
    for (int i = 0; i < count && hashes != nullptr; ++i) {
        if (hashes[i] == kSecondaryTexture) secondarySignature = 0;
        if (hashes[i] == kPaletteTexture) paletteSignature = 0;
        for (uint32_t work : kWorkTextures)
            reset = reset || hashes[i] == work;
    }
    if (!reset) return;
    ResetWorkspace();
    FinishTilingJob();
    advance.OnEvents(hashes, count);
    advance.Stop();
}
