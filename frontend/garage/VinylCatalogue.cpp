/*
 * Reads vinyl properties from car part attributes, filters the database into the list a car may
 * use, and gives new layers their starting placement. The small attribute readers are the base on
 * which the yes/no rules, the list builder and the layer rules stand. BuildVinylList passes each
 * accepted vinyl to NewCatalogueLayer, which fetches the car type's first default placement
 * through SetDefaultPlacement. EditLayerPlacement later changes those same eight bytes and asks
 * for a preview. Entered codes and preview layers are held by EasterEggs and CustomizeSession, not
 * here.
 */
#include "frontend/garage/VinylCatalogue.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/EasterEggs.h"
#include "frontend/garage/ColourChooser.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/VinylPlacement.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace Garage {

namespace {

// Matched against a vinyl's group key. Three groups stand in both this table and the next, but the
// tables are independent: a fixed shape may still have editable colours, and a group without
// colours may still change shape.
constexpr uint32_t kFixedShapeGroups[] = {0x5163684D, 0x7DD18AB4, 0x7DD91A41, 0xB231A087, 0xBDF0E6D0};
constexpr uint32_t kNoColourGroups[] = {0x38F2BE1E, 0x5163684D, 0x7DD18AB4, 0xB231A087};
constexpr uint32_t kCarGroupKey = 0xEBB03E66;
// Vinyls that need an entered code, by name key.
struct UnlockRow {
    uint32_t nameKey;
    int code;
};
// Only vinyls listed here are locked; a name key without a row counts as unlocked.
constexpr UnlockRow kUnlockRows[] = {
    {0x1C813B75, 3}, {0x3A2AA062, 2}, {0x6A135BC3, 6}, {0xA179842C, 11}, {0xB7E12003, 5},
};

template <size_t N> bool InTable(const uint32_t (&table)[N], uint32_t key) {
    for (uint32_t k : table)
        if (k == key) return true;
    return false;
}

uint32_t Attribute(const CarPart& part, const char* name) {
    // A missing attribute reads as 0, so the flag tests below treat it as false and the key
    // readers return 0.
    return part.GetAttributeInt(StringHash(name), 0);
}

// Builds the attribute name for one channel before hashing it: channel 2 with
// "COLOR%dLANGUAGEHASH" looks up "COLOR2LANGUAGEHASH".
uint32_t ChannelAttribute(const CarPart& part, const char* format, int channel) {
    char name[32];
    std::snprintf(name, sizeof(name), format, channel);
    return part.GetAttributeInt(StringHash(name), 0);
}

// The default placements' array, null when the car type has none.
Attrib::Attribute PlacementList(uint32_t carType, Attrib::Instance* holder) {
    // The returned attribute is read from the instance placed in holder, so callers keep holder in
    // scope while they use the result.
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carType);
    if (info == nullptr) return {};
    // The extra zero byte ends the string even when the name fills its whole field.
    char base[sizeof(info->mBaseName) + 1] = {};
    std::memcpy(base, info->mBaseName, sizeof(info->mBaseName));
    std::string name = std::string("default_") + base;
    // The name is lowered before it is turned into a key: a base name of ABC looks for
    // "default_abc".
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    const Attrib::Collection* c =
        Attrib::FindCollection(kCustomizationClassKey, Attrib::StringToKey(name.c_str()));
    if (c == nullptr) return {};
    *holder = Attrib::Instance(c);
    const Attrib::Attribute a = holder->Get(kDefaultPlacementsKey);
    // ReadPlacementRecord copies a whole record from each element, so a shorter element would be
    // read past its end. Longer ones are accepted.
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(DefaultPlacementRecord)) return {};
    return a;
}

bool ReadPlacementRecord(uint32_t carType, int n, DefaultPlacementRecord* out) {
    Attrib::Instance holder;
    const Attrib::Attribute a = PlacementList(carType, &holder);
    // The sign is tested before the cast, since a negative index would become a huge unsigned one.
    // On failure the output is left untouched.
    if (!a.IsValid() || n < 0 || uint32_t(n) >= a.GetLength()) return false;
    const void* p = a.GetElementPointer(uint32_t(n));
    if (p == nullptr) return false;
    std::memcpy(out, p, sizeof(*out));
    return true;
}

} // namespace

uint32_t GetVinylNameKey(const CarPart& vinyl) {
    return Attribute(vinyl, "VINYLLANGUAGEHASH");
}
uint32_t GetVinylGroupKey(const CarPart& vinyl) {
    return Attribute(vinyl, "GROUPLANGUAGEHASH");
}
bool IsFullBodyVinyl(const CarPart& vinyl) {
    return Attribute(vinyl, "FULLBODY") != 0;
}
bool IsMirrorableVinyl(const CarPart& vinyl) {
    return Attribute(vinyl, "MIRROR") != 0;
}
bool IsDecalVinyl(const CarPart& vinyl) {
    return Attribute(vinyl, "ISDECAL") != 0;
}

int GetVinylCategory(const CarPart& vinyl) {
    const uint32_t category = Attribute(vinyl, "CATEGORY");
    // Only a number outside the range gives -1; a vinyl without the attribute reads as category 0.
    return category < uint32_t(kVinylCategories) ? int(category) : -1;
}

int GetVinylColourCount(const CarPart& vinyl) {
    int count = 0;
    while (count < kMaxVinylChannels) {
        const uint32_t key = ChannelAttribute(vinyl, "COLOR%dLANGUAGEHASH", count);
        // Counting stops at the first channel without a name, shown by 0 or all bits set. Names on
        // channels 0, 1 and 3 therefore give 2.
        if (key == 0 || key == 0xFFFFFFFFu) break;
        ++count;
    }
    return count;
}

uint32_t GetVinylChannelNameKey(const CarPart& vinyl, int channel) {
    // Limited by the count, so a channel after a gap returns 0 even if it has a name of its own.
    if (channel < 0 || channel >= GetVinylColourCount(vinyl)) return 0;
    return ChannelAttribute(vinyl, "COLOR%dLANGUAGEHASH", channel);
}

bool GetVinylDefaultColour(const CarPart& vinyl, int channel, float hsv[3]) {
    if (channel < 0 || channel >= kMaxVinylChannels) return false;
    const uint32_t colour = ChannelAttribute(vinyl, "COLOR%dID", channel);
    // Zero means that no colour is stored, and hsv is left as it was. Black with any bit set in
    // the top byte, such as 0xFF000000, still counts as a colour.
    if (colour == 0) return false;
    // Red is in the lowest byte and the top byte is not used: 0x000080FF gives red 1.0, green
    // about 0.502 and blue 0.
    RgbToHsv(float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
             float((colour >> 16) & 0xFF) / 255.0f, &hsv[0], &hsv[1], &hsv[2]);
    return true;
}

bool IsFixedShapeVinyl(const CarPart& vinyl) {
    return InTable(kFixedShapeGroups, GetVinylGroupKey(vinyl));
}

bool HasEditableColours(const CarPart& vinyl) {
    return !InTable(kNoColourGroups, GetVinylGroupKey(vinyl)) && GetVinylColourCount(vinyl) > 0;
}

// One group can never be customised and another only if it has colour channels; vinyls of other
// groups always can.
bool IsCustomisableVinyl(const CarPart& vinyl) {
    const uint32_t group = GetVinylGroupKey(vinyl);
    if (group == 0x38F2BE1E) return false;
    return !(group == 0x37BC5DC1 && GetVinylColourCount(vinyl) == 0);
}

bool IsVinylUnlocked(const CarPart& vinyl) {
    const uint32_t key = GetVinylNameKey(vinyl);
    for (const UnlockRow& row : kUnlockRows)
        if (row.nameKey == key) return EasterEggs::Get().IsCodeActive(row.code);
    return true;
}

VinylCarKeys GetVinylCarKeys(uint32_t carType) {
    VinylCarKeys keys;
    const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carType);
    // An unknown car type returns the keys with their initial values.
    if (info == nullptr) return keys;
    char name[sizeof(info->mBaseName) + 1] = {};
    std::memcpy(name, info->mBaseName, sizeof(info->mBaseName));
    char group[sizeof(info->mCollectionName) + 1] = {};
    std::memcpy(group, info->mCollectionName, sizeof(info->mCollectionName));
    // BuildVinylList compares these hashes with the vinyl's specific car and car group attributes,
    // so they must be made the way those were.
    keys.mNameKey = FEHashUpper(name);
    keys.mGroupKey = FEHashUpper(group);
    return keys;
}

void BuildVinylList(int layer, SelectablePartList* list, uint32_t carType, const VinylCarKeys& car,
                    bool decals, int category) {
    if (list == nullptr) return;
    CarPartDatabase::CarPartsList groups;
    if (!CarPartDatabase::GetPartsList(carType, kCarSlotVectorVinyl, &groups)) return;
    const uint32_t generic = StringHash("GENERIC");
    // The vinyl catalogue enumerates the vinyls of the database; its end is
    // the first position without a part.
    for (int n = 0; n < 0x8000; ++n) {
        CarPart vinyl;
        if (!CarPartDatabase::GetPartByIndex(&vinyl, carType, groups.mListIndex, n, 0, kCarSlotVectorVinyl)) {
            // A failed lookup alone does not end the list. A position that still has a name hash
            // is a gap and is skipped; one without a hash is the end. The loop limit bounds the
            // walk in any case.
            if (VinylCatalogueIndex::GetNameHash(n) == 0) break;
            continue;
        }
        // A vinyl without a car group or a specific car suits every car.
        const uint32_t carGroup = vinyl.GetAttributeInt(kCarGroupKey, 0xFFFFFFFFu);
        // The car group and the specific car are separate conditions, and a vinyl must pass both.
        if (carGroup != generic && carGroup != 0xFFFFFFFFu && carGroup != car.mGroupKey) continue;
        const uint32_t specific = vinyl.GetAttributeInt(StringHash("SPECIFICCARNAME"), 0xFFFFFFFFu);
        if (specific != 0xFFFFFFFFu && specific != 0 && specific != car.mNameKey) continue;
        // Read directly rather than through GetVinylCategory, so a number outside the normal range
        // is compared as it stands and not as -1, which means every category in the request.
        const int own = int(Attribute(vinyl, "CATEGORY"));
        if (category != -1 && own != category) continue;
        // These two categories are left out even when the caller asks for one of them by number.
        if (own == 19 || own == 20) continue;
        // One call yields either decals or the other vinyls, never a mixture.
        if (IsDecalVinyl(vinyl) != decals) continue;
        if (!IsVinylUnlocked(vinyl)) continue;
        // A failed allocation drops this one entry and the walk goes on.
        if (VinylSelectablePart* part = NewCatalogueLayer(layer, vinyl, carType)) list->Append(part);
    }
}

VinylSelectablePart* NewCatalogueLayer(int layer, const CarPart& vinyl, uint32_t carType) {
    auto* part = new (std::nothrow) VinylSelectablePart(layer, &vinyl, IsDecalVinyl(vinyl) ? 1 : 0);
    if (part == nullptr) return nullptr;
    // Full-body vinyls get no default placement. The result is ignored on purpose of the flow: a
    // car type without placement records still yields a layer, with the placement its constructor
    // gave it.
    if (!IsFullBodyVinyl(vinyl)) SetDefaultPlacement(part, 0, carType);
    return part;
}

int GetDefaultPlacementCount(uint32_t carType) {
    Attrib::Instance holder;
    const Attrib::Attribute a = PlacementList(carType, &holder);
    return a.IsValid() ? int(a.GetLength()) : 0;
}

uint32_t GetDefaultPlacementKey(uint32_t carType, int n) {
    DefaultPlacementRecord record;
    return ReadPlacementRecord(carType, n, &record) ? record.mKey : 0;
}

void ScaleDefaultPlacement(const uint8_t stored[8], float factor, uint8_t out[8]) {
    PackedPlacement placement;
    // Works on a local copy, so stored and out may be the same array.
    std::memcpy(placement.mBytes, stored, 8);
    placement.Normalise();
    // A factor that is zero, negative or not finite counts as 1 and leaves the size alone.
    if (!std::isfinite(factor) || factor <= 0.0f) factor = 1.0f;
    // The scales stay within 1..255 however large the factor; an
    // aspect-locked height is a ratio and keeps it.
    for (int i : {5, 6}) {
        if (i == 6 && placement.IsAspectLocked()) continue;
        // Adding a half before floor rounds to the nearest step: 101 at a factor of 0.5 is 50.5
        // and becomes 51.
        const float scaled = std::floor(float(placement.mBytes[i]) * factor + 0.5f);
        // Limited before the cast because a float beyond 255 does not fit the byte: 200 at a
        // factor of 2 is stored as 255. The lower limit keeps a tiny factor from shrinking a scale
        // to 0.
        placement.mBytes[i] = uint8_t(scaled < 1.0f ? 1.0f : scaled > 255.0f ? 255.0f : scaled);
    }
    std::memcpy(out, placement.mBytes, 8);
}

bool SetDefaultPlacement(VinylSelectablePart* layer, int n, uint32_t carType) {
    DefaultPlacementRecord record;
    if (layer == nullptr || !ReadPlacementRecord(carType, n, &record)) return false;
    float factor = 1.0f;
    if (layer->mVinylPresent && layer->mVinyl.GetAttribute(StringHash("SIZEFACTOR")) != nullptr) {
        const uint32_t bits = Attribute(layer->mVinyl, "SIZEFACTOR");
        // The attribute is an integer whose bits are those of a float, so they are copied, not
        // converted: 0x3F000000 means 0.5.
        std::memcpy(&factor, &bits, sizeof(factor));
    }
    ScaleDefaultPlacement(record.mPlacement, factor, layer->mPlacement);
    return true;
}

void EditLayerPlacement(VinylSelectablePart* layer, int type, int amount) {
    if (layer == nullptr) return;
    PackedPlacement placement;
    std::memcpy(placement.mBytes, layer->mPlacement, 8);
    // The edit runs on an unpacked copy and is written back whole. The last argument tells
    // EditPlacement whether the vinyl's shape is fixed; a layer without a vinyl counts as free.
    EditPlacement(&placement, type, amount, layer->mVinylPresent && IsFixedShapeVinyl(layer->mVinyl));
    std::memcpy(layer->mPlacement, placement.mBytes, 8);
    layer->Preview(false);
}

uint32_t GetPreviewVinylNameKey(int layer, int listKind) {
    // The part returned by the session belongs to this function, and the unique_ptr deletes it on
    // each way out.
    std::unique_ptr<VinylSelectablePart> part(CustomizeSession::Get().GetPreviewVinylPart(layer, listKind));
    if (part == nullptr || !part->mVinylPresent) return kNoNameKey;
    return GetVinylNameKey(part->mVinyl);
}

uint32_t GetPreviewVinylGroupKey(int layer, int listKind) {
    std::unique_ptr<VinylSelectablePart> part(CustomizeSession::Get().GetPreviewVinylPart(layer, listKind));
    // A missing layer and a layer without a vinyl both give kNoNameKey, so callers cannot tell
    // them apart.
    if (part == nullptr || !part->mVinylPresent) return kNoNameKey;
    return GetVinylGroupKey(part->mVinyl);
}

bool GarageVinylLayerRules::IsEditable(const VinylSelectablePart& layer) {
    // The presence flag is tested first in all three layer rules, so the attributes of an empty
    // layer's vinyl are never read.
    return layer.mVinylPresent && IsCustomisableVinyl(layer.mVinyl);
}

bool GarageVinylLayerRules::IsPaintable(const VinylSelectablePart& layer) {
    return layer.mVinylPresent && HasEditableColours(layer.mVinyl);
}

bool GarageVinylLayerRules::IsTransformable(const VinylSelectablePart& layer) {
    // A full-body vinyl cannot be moved, which matches NewCatalogueLayer giving it no default
    // placement.
    return layer.mVinylPresent && !IsFullBodyVinyl(layer.mVinyl);
}

} // namespace Garage
