#pragma once
// What the vinyl screens know of a vinyl part and a layer: the vinyl's
// attributes (name, group, colour channels, full-body, mirror, decal,
// category), the groups with fixed rules, the unlock codes, the catalogue of
// vinyls a car is offered, the car type's default placements and the
// placement edits of a layer.
#include "attrib/Key.h"
#include "car/CarPart.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/SelectableParts.h"

#include <cstdint>

namespace Garage {

inline constexpr int kVinylCategories = 40;
inline constexpr int kMaxVinylChannels = 4;

// Attributes of the vinyl part (0 when absent).
uint32_t GetVinylNameKey(const CarPart& vinyl);
uint32_t GetVinylGroupKey(const CarPart& vinyl);
bool IsFullBodyVinyl(const CarPart& vinyl);
bool IsMirrorableVinyl(const CarPart& vinyl);
bool IsDecalVinyl(const CarPart& vinyl);
// The category 0-39; -1 for a value outside.
int GetVinylCategory(const CarPart& vinyl);
// The channels named by "COLOR%dLANGUAGEHASH" up to the first 0 or -1.
int GetVinylColourCount(const CarPart& vinyl);
uint32_t GetVinylChannelNameKey(const CarPart& vinyl, int channel);
// The channel's own "COLOR%dID" colour (r low byte, then g, b) as hue,
// saturation and value; false when it is 0 or the channel is out of range.
bool GetVinylDefaultColour(const CarPart& vinyl, int channel, float hsv[3]);

// The group rules.
bool IsFixedShapeVinyl(const CarPart& vinyl);
bool HasEditableColours(const CarPart& vinyl);
bool IsCustomisableVinyl(const CarPart& vinyl);
// The unlock test by the vinyl's name key and the entered codes.
bool IsVinylUnlocked(const CarPart& vinyl);

// The car's group and name keys that the catalogue filters by.
struct VinylCarKeys {
    uint32_t mGroupKey = 0;
    uint32_t mNameKey = 0;
};
VinylCarKeys GetVinylCarKeys(uint32_t carType);
// Appends one layer choice per offered vinyl of the car type's VECTORVINYL
// slot: its car group GENERIC, -1 or carGroupKey, its specific car name -1, 0
// or carNameKey, its category the given one (any for -1) but not 19 or 20,
// decal exactly when decals is set, and unlocked.
void BuildVinylList(int layer, SelectablePartList* list, uint32_t carType, const VinylCarKeys& car,
                    bool decals, int category);
// A new layer from a catalogue vinyl: placement 0 unless full-body; a decal
// goes into the one-paint list.
VinylSelectablePart* NewCatalogueLayer(int layer, const CarPart& vinyl, uint32_t carType);

// The car type's default placements: the array "placements" of the
// collection "default_<car type>" of the "customization" class, each entry
// a label key and an 8-byte packed placement.
struct DefaultPlacementRecord {
    uint32_t mKey;
    uint8_t mPlacement[8];
};
static_assert(sizeof(DefaultPlacementRecord) == 12);
inline constexpr uint32_t kDefaultPlacementsKey = Attrib::StringToKey("placements");
int GetDefaultPlacementCount(uint32_t carType);
// 0 outside the range.
uint32_t GetDefaultPlacementKey(uint32_t carType, int n);
// A stored default placement scaled by a size factor (non-finite or not
// above 0: 1.0); every field brought into its range.
void ScaleDefaultPlacement(const uint8_t stored[8], float factor, uint8_t out[8]);
// Entry n scaled by the vinyl's "SIZEFACTOR" (a float, 1.0 when absent);
// false, the placement unchanged, when n is outside the list.
bool SetDefaultPlacement(VinylSelectablePart* layer, int n, uint32_t carType);
// One placement edit, then the layer is previewed at once.
void EditLayerPlacement(VinylSelectablePart* layer, int type, int amount);

// What the preview car's layer shows: its name or group key, kNoNameKey for
// a missing layer.
uint32_t GetPreviewVinylNameKey(int layer, int listKind);
uint32_t GetPreviewVinylGroupKey(int layer, int listKind);

// The flow's questions about a layer, answered by the group rules: editable
// when customisable, coloured when its colours can be edited, placed unless
// it covers the whole body.
class GarageVinylLayerRules final : public VinylLayerRules {
public:
    bool IsEditable(const VinylSelectablePart& layer) override;
    bool IsPaintable(const VinylSelectablePart& layer) override;
    bool IsTransformable(const VinylSelectablePart& layer) override;
};

} // namespace Garage
