#pragma once
// Conversions between a saved customisation (FEBlueprint) and a car
// configuration (RideInfo), and the blueprint's part accessors that need the
// part database. A blueprint stores a kit plus the parts the kit would not
// install; each part as a 16-bit id: bits 8-15 the car type's part list,
// bits 4-7 the position in it, bits 0-3 the kit number (0xFFFF none).
#include "car/CarPart.h"
#include "car/RidePaints.h"
#include "core/Hash.h"
#include "frontend/dal/blueprint/FEBlueprint.h"

#include <cstdint>

class RideInfo;
namespace Attrib {
class Collection;
}

namespace FEBlueprintRide {

// Class of preset-ride collections and the attributes this code reads.
inline constexpr uint32_t kPresetRideClassKey = 0x27E73952;
inline constexpr uint32_t kPresetCarNameKey = Attrib::StringToKey("CarName");         // text
inline constexpr uint32_t kPresetVariantKey = Attrib::StringToKey("Variant");         // int32
inline constexpr uint32_t kPresetKitTypeKey = Attrib::StringToKey("KitType");         // int32
inline constexpr uint32_t kPresetKitIndexKey = Attrib::StringToKey("KitIndex");       // int32
inline constexpr uint32_t kPresetEffectScaleKey = Attrib::StringToKey("EffectScale"); // float
inline constexpr uint32_t kPresetPartsKey = 0x5C44F2D1;   // array of PresetPartEntry
inline constexpr uint32_t kPresetEmptiedKey = 0x6799BDA3; // int32 array of slots
inline constexpr uint32_t kPresetZonesKey = 0x58E1C1B6;   // array of PresetZoneEntry
inline constexpr uint32_t kPresetLiveryKey = 0xAEAFF734;  // int32
inline constexpr uint32_t kPresetPaintsKey = 0x905AF3CC;  // array of CustomPaintRecord

struct PresetPartEntry {
    int32_t mSlot;
    uint32_t mPartClass; // the part collection reference {class, collection, cache}
    uint32_t mPartCollection;
    uint32_t mCache;
    int32_t mPosition;
    int32_t mKit;
};
static_assert(sizeof(PresetPartEntry) == 24);

struct PresetZoneEntry {
    int32_t mZone;
    float mValues[10];
};
static_assert(sizeof(PresetZoneEntry) == 44);

// Paint index (0-11) that colours a slot's part; 13 for none.
int GetSlotPaintIndex(int slot);
// Group and swatch slots of paint index 0-11; false outside.
bool GetPaintSlots(int paint, int* groupSlot, int* swatchSlot);

// 16-bit part id; false (id untouched) when list, position or kit do not fit.
bool PackPartId(int list, int position, int kit, uint16_t* id);
void UnpackPartId(uint16_t id, int* list, int* position, int* kit);

// The part in a slot, with bits 0-2 of its paint flags from the slot's paint
// index; false for slot outside 0-161, id 0xFFFF or a part not found.
bool GetPartInSlot(const FEBlueprint& bp, int slot, uint32_t carType, CarPart* out);
// Stores the id of (list, position, kit) when the database finds the part;
// false only for a slot outside 0-161.
bool SetPartInSlot(FEBlueprint* bp, uint32_t carType, int list, int position, int kit, int slot);
// Stores a part: false for null or a bad slot; a part the database cannot
// place stores 0xFFFF and gives false.
bool SetPart(FEBlueprint* bp, uint32_t carType, int slot, const CarPart* part);

// Layers store their vinyl by its index in the vinyl catalogue (-1 none);
// `decal` names the second list. The getter finds the catalogue's vinyl in
// the car type's VECTORVINYL list.
bool SetVinylLayerPart(FEBlueprint* bp, bool decal, int layer, const CarPart* part);
bool GetVinylLayerPart(const FEBlueprint& bp, uint32_t carType, bool decal, int layer, CarPart* out);
// Inserts a layer, shifting later layers and their mask bits; false when
// the position is above 19 or the list is full.
bool InsertVinylLayer(FEBlueprint* bp, bool decal, int position, const CarPart* part);
// Colour c (0-3; 0 only for the second list) of a layer from a swatch part
// (null: none; stored by its part id) and its two bytes.
bool SetLayerColour(FEBlueprint* bp, uint32_t carType, bool decal, int layer, int colour,
                    const CarPart* swatch, uint8_t first, uint8_t second);
// The colour's swatch part (found in BODY_PAINT_SWATCH) and its bytes;
// false for a layer or colour outside the list, the out part cleared when
// the colour names no part the database has.
bool GetLayerColour(const FEBlueprint& bp, uint32_t carType, bool decal, int layer, int colour,
                    CarPart* swatch, uint8_t* first, uint8_t* second);
// The blueprint form of a custom paint: the group and swatch part ids at the
// paint's slots, its two values and its in-use flag. False for paint 13
// (none) and for paints without slots of their own (11, 12 and above 13,
// which store nothing), or when a part is not found.
bool SetPaintFromPreset(FEBlueprint* bp, uint32_t carType, const ::CustomPaintRecord& record);

// Applies the blueprint to a ride initialised for its car type.
bool WriteToRideInfo(const FEBlueprint& bp, RideInfo* ride);
// Captures a ride into the blueprint; the blueprint's car type follows the
// ride. False (only the car type, variant and kit copied) when the car type
// is unknown.
bool ReadFromRideInfo(FEBlueprint* bp, const RideInfo& ride);
// Fills the blueprint from a preset-ride collection; false without one.
bool LoadFromPresetRide(FEBlueprint* bp, const Attrib::Collection* preset);

} // namespace FEBlueprintRide
