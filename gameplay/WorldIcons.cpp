/*
 * Keeps a fixed store of world icons and settles which of them have an effect and which are shown.
 * Add takes a free slot in mStore and puts its pointer into mOrder, so an icon keeps its address
 * while the order changes. Loading a track section places its icons and creates their effects;
 * leaving it takes both away. Update then shows or hides icons by their flags and the visibility
 * rules, and gathers the wanted ones at the front of mOrder. Questions about the track and its
 * effects go through WorldIconWorldService.
 */
#include "gameplay/WorldIcons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Indexed by kind. An entry of 0 means no effect: Place creates none for that kind but still marks
// its icon as placed.
constexpr uint32_t kEffectKeys[WorldIconManager::kKinds] = {
    0,           0xE1EB3B0Fu, 0x3CCB52C5u, 0x489F6D65u, 0xC0087531u,
    0xB8E326BFu, 0x5A4699BFu, 0x60BB33ECu, 0x8A2709BEu, 0,
    0x6D018122u, 0xBE1EF064u, 0x6699D23Du, 0xF9F71422u, 0,
    0x60BB33ECu, 0x2AD31B80u, 0,           0,           0};

uint16_t HeadingSteps(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    const float turns = degrees / 360.0f;
    // The fraction of a turn is taken with floor, so negative angles wrap: 90 degrees give 16384
    // and -90 give 0.75 of a turn, 49152.
    const double steps = std::floor(double(turns - std::floor(turns)) * 65536.0);
    // A tiny negative angle can round to a whole turn, 65536; the mask brings it back to 0.
    return uint16_t(uint32_t(steps) & 0xFFFFu);
}

Vector3 PositionOf(const WorldIcon& icon) {
    return Vector3{icon.position[0], icon.position[1], icon.position[2]};
}

} // namespace

WorldIconManager& WorldIconManager::Get() {
    static WorldIconManager manager;
    return manager;
}

uint32_t WorldIconManager::EffectKey(int kind) {
    return kind >= 0 && kind < kKinds ? kEffectKeys[kind] : 0u;
}

// A cinematic hides all kinds. A kind without a case, such as 0, 9 or 17, is never visible by this
// rule and needs kAlwaysDisplayed to be shown.
bool WorldIconManager::KindVisible(int kind, const WorldIconVisibility& v) {
    if (v.cinematic) return false;
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 15:
        return v.allowEngageEvents;
    case 10:
        return v.allowEngageSafehouse;
    case 11:
    case 12:
        return v.allowMenuGates;
    case 13:
        return v.categories[1] != 0;
    case 14:
        return v.categories[0] != 0;
    case 16:
        return v.raceActive && v.raceType >= 3 && v.raceType <= 5;
    case 18:
        return v.raceActive && v.raceType == 35;
    default:
        return false;
    }
}

WorldIcon* WorldIconManager::Add(int kind, const Vector3& position, float headingDegrees, bool removable) {
    if (mCount >= kMaxIcons || kind < 0 || kind >= kKinds) return nullptr;
    int slot = 0;
    while (slot < kMaxIcons && mUsed[slot])
        ++slot;
    if (slot >= kMaxIcons) return nullptr;
    WorldIcon& icon = mStore[slot];
    std::memset(&icon, 0, sizeof icon);
    mUsed[slot] = true;
    icon.kind = uint8_t(kind);
    // The cleared memory would read as section 0, a valid number, so unknown is set as -1. If the
    // search below finds nothing it stays so, and PlaceIfLoaded searches again.
    icon.section = icon.neighbourSection = -1;
    icon.heading = HeadingSteps(headingDegrees);
    icon.position[0] = position.x;
    icon.position[1] = position.y;
    icon.position[2] = position.z;
    WorldIconWorld& world = WorldIconWorldService::Get();
    const int section = world.FindSectionAt(position);
    if (section >= 0) {
        icon.section = int16_t(section);
        icon.neighbourSection = int16_t(world.NeighbourSectionOf(section));
    }
    if (removable) icon.flags |= WorldIcon::kRemovable;
    mOrder[mCount++] = &icon;
    return &icon;
}

void WorldIconManager::Remove(int index) {
    if (index < 0 || index >= mCount) return;
    WorldIcon* icon = mOrder[index];
    // Must come before the slot is freed, because the effect was created with the address of this
    // icon's effect pointer.
    Unplace(*icon);
    // An icon in the displayed front part shortens that part by one.
    if (index < mDisplayed) --mDisplayed;
    // Closes the gap and keeps the order: with five icons, removing index 1 moves three pointers.
    std::memmove(&mOrder[index], &mOrder[index + 1], sizeof(WorldIcon*) * size_t(mCount - index - 1));
    --mCount;
    mUsed[icon - mStore] = false;
}

void WorldIconManager::RemoveRemovable(int kind) {
    // Runs from the end because Remove shifts the later icons down; going forward would skip the
    // one after each removal.
    for (int i = mCount - 1; i >= 0; --i)
        if (mOrder[i]->kind == kind && (mOrder[i]->flags & WorldIcon::kRemovable) != 0) Remove(i);
}

void WorldIconManager::RemoveIcon(const WorldIcon* icon) {
    for (int i = 0; i < mCount; ++i)
        if (mOrder[i] == icon) {
            Remove(i);
            return;
        }
}

bool WorldIconManager::Contains(const WorldIcon* icon) const {
    for (int i = 0; i < mCount; ++i)
        if (mOrder[i] == icon) return true;
    return false;
}

void WorldIconManager::MarkPendingOfKind14(int section) {
    // A section of -1 stands for all sections.
    for (int i = 0; i < mCount; ++i)
        if (mOrder[i]->kind == 14 && (section == -1 || mOrder[i]->section == section))
            mOrder[i]->flags |= WorldIcon::kWanted;
}

WorldIcon* WorldIconManager::AddTrackIcon(int kind, const Vector3& position, float headingDegrees,
                                          uint32_t colour, const char* mapName) {
    WorldIcon* icon = Add(kind, position, headingDegrees, true);
    if (icon == nullptr) return nullptr;
    // Add leaves kWanted off, and Update would not show the icon without it.
    icon->flags |= WorldIcon::kWanted | WorldIcon::kOnMap;
    icon->colour = colour;
    icon->nameKey = StringHash(mapName);
    return icon;
}

WorldIcon* WorldIconManager::AddPursuitBreaker(const Vector3& position, uint16_t heading) {
    // The factor is 360 / 65536, so 16384 becomes 90 degrees, which HeadingSteps turns back into
    // 16384.
    return AddTrackIcon(14, position, float(heading) * 0.0054931640625f, kPursuitBreakerColour,
                        "MINIMAP_ICON_PURSUIT_BREAKER");
}

void WorldIconManager::RefreshPursuitBreakers() {
    // The old icons go first, so a repeated refresh neither doubles them nor runs out of slots.
    RemoveRemovable(14);
    std::vector<WorldIconWorld::MarkerPose> markers;
    WorldIconWorldService::Get().GetWorldMarkers(StringHash("IconMarker"), markers);
    for (const WorldIconWorld::MarkerPose& m : markers)
        AddPursuitBreaker(m.position, m.heading);
}

WorldIcon* WorldIconManager::AddHidingSpot(const Vector3& position) {
    return AddTrackIcon(13, position, 0.0f, kHidingSpotColour, "MINIMAP_ICON_HIDING_SPOT");
}

void WorldIconManager::RefreshHidingSpots() {
    RemoveRemovable(13);
    std::vector<Vector3> zones;
    WorldIconWorldService::Get().GetPathZones(kHidingSpotZoneType, zones);
    for (const Vector3& at : zones)
        AddHidingSpot(at);
}

void WorldIconManager::Replace(WorldIcon& icon) {
    WorldIconWorld& world = WorldIconWorldService::Get();
    const bool shown = (icon.flags & WorldIcon::kDisplayed) != 0;
    icon.model = nullptr;
    if (icon.effect != nullptr) {
        world.EnableEffectGroup(icon.effect, false);
        world.DestroyEffectGroup(icon.effect);
        icon.effect = nullptr;
    }
    icon.flags &= uint8_t(~WorldIcon::kDisplayed);
    // A placed icon that was shown keeps its displayed flag without an effect, which tells Place
    // to enable the new one at once.
    if (shown && (icon.flags & WorldIcon::kPlaced)) icon.flags |= WorldIcon::kDisplayed;
}

void WorldIconManager::ReplaceAll() {
    for (int i = 0; i < mCount; ++i)
        Replace(*mOrder[i]);
}

void WorldIconManager::RenewAll() {
    for (int i = 0; i < mCount; ++i) {
        WorldIcon& icon = *mOrder[i];
        Replace(icon);
        // The icon is still marked as placed, so Place makes a new effect without counting it
        // again in sPlaced.
        if (icon.flags & WorldIcon::kPlaced) Place(icon);
    }
}

void WorldIconManager::Place(WorldIcon& icon) {
    WorldIconWorld& world = WorldIconWorldService::Get();
    // Hiding spots come from path zones with a height of 0 and get their ground height here, at
    // their first placing.
    if (icon.kind == 13 && icon.position[1] == 0.0f && (icon.flags & WorldIcon::kGrounded) == 0) {
        float height = 0.0f;
        if (world.FindGround(PositionOf(icon), height) && std::isfinite(height)) icon.position[1] = height;
        // Set even when no ground was found, so the search is made once per icon.
        icon.flags |= WorldIcon::kGrounded;
    }
    if (icon.effect == nullptr && EffectKey(icon.kind) != 0) {
        icon.effect = world.CreateEffectGroup(EffectKey(icon.kind), PositionOf(icon), &icon.effect);
        // An icon that stayed displayed through a renewal shows its new
        // effect at once (display enables only an icon not yet displayed).
        if (icon.effect != nullptr && (icon.flags & WorldIcon::kDisplayed)) {
            UpdateMatrix(icon);
            world.EnableEffectGroup(icon.effect, true);
        }
    }
    if ((icon.flags & WorldIcon::kPlaced) == 0) {
        ++sPlaced;
        icon.flags |= WorldIcon::kPlaced;
        // A waiting icon becomes wanted as soon as it is placed.
        if (icon.flags & WorldIcon::kWaiting) icon.flags |= WorldIcon::kWanted;
    }
}

void WorldIconManager::Unplace(WorldIcon& icon) {
    WorldIconWorld& world = WorldIconWorldService::Get();
    if (icon.effect != nullptr) {
        world.EnableEffectGroup(icon.effect, false);
        world.DestroyEffectGroup(icon.effect);
        icon.effect = nullptr;
    }
    icon.model = nullptr;
    icon.flags &= uint8_t(~WorldIcon::kDisplayed);
    // The count drops only for an icon that was placed, so a second call changes nothing.
    if (icon.flags & WorldIcon::kPlaced) {
        --sPlaced;
        icon.flags &= uint8_t(~WorldIcon::kPlaced);
    }
}

// The effect and kPlaced stay, so Display can show the icon again without creating anything.
void WorldIconManager::Hide(WorldIcon& icon) {
    if (icon.effect != nullptr) WorldIconWorldService::Get().EnableEffectGroup(icon.effect, false);
    icon.flags &= uint8_t(~WorldIcon::kDisplayed);
}

void WorldIconManager::Display(WorldIcon& icon) {
    if ((icon.flags & WorldIcon::kPlaced) && !(icon.flags & WorldIcon::kDisplayed)) {
        UpdateMatrix(icon);
        if (icon.effect != nullptr) WorldIconWorldService::Get().EnableEffectGroup(icon.effect, true);
        icon.flags |= WorldIcon::kDisplayed;
    }
}

void WorldIconManager::UpdateMatrix(WorldIcon& icon) {
    if (icon.effect != nullptr)
        WorldIconWorldService::Get().PlaceEffectGroup(icon.effect, PositionOf(icon), icon.heading);
}

void WorldIconManager::Update(const WorldIconVisibility& v) {
    int displayed = 0;
    for (int i = 0; i < mCount; ++i) {
        WorldIcon& icon = *mOrder[i];
        // kAlwaysDisplayed passes over both kWanted and the visibility rules, cinematics included.
        const bool show = ((icon.flags & WorldIcon::kWanted) && KindVisible(icon.kind, v)) ||
                          (icon.flags & WorldIcon::kAlwaysDisplayed);
        if (show) {
            Display(icon);
            // Moved into the displayed part of the order.
            std::swap(mOrder[i], mOrder[displayed]);
            // The displayed count never exceeds i, so the icon swapped back to i has already been
            // handled: hidden A and shown B become B, A.
            ++displayed;
        } else if (icon.flags & WorldIcon::kDisplayed) {
            Hide(icon);
        }
    }
    // Wanted icons that are not placed yet are counted here too, though Display did nothing for
    // them.
    mDisplayed = displayed;
}

void WorldIconManager::PlaceIfLoaded(WorldIcon& icon, const WorldIconVisibility& v) {
    WorldIconWorld& world = WorldIconWorldService::Get();
    if (icon.section < 0) {
        const int section = world.FindSectionAt(PositionOf(icon));
        if (section < 0) return;
        icon.section = int16_t(section);
        icon.neighbourSection = int16_t(world.NeighbourSectionOf(section));
    }
    // Hiding a race icon clears its displayed flag, so the next Update sets its matrix afresh
    // before showing it.
    if ((icon.flags & WorldIcon::kDisplayed) &&
        ((icon.kind == 16 && v.raceType >= 3 && v.raceType <= 5) || (icon.kind == 18 && v.raceType == 35)))
        Hide(icon);
    if (world.IsSectionLoaded(icon.section) ||
        (icon.neighbourSection >= 0 && world.IsSectionLoaded(icon.neighbourSection)))
        Place(icon);
}

void WorldIconManager::PlaceStanding(const WorldIconVisibility& v) {
    if (v.cinematic) return;
    for (int i = 0; i < mCount; ++i)
        PlaceIfLoaded(*mOrder[i], v);
}

void WorldIconManager::OnZoneChanged(int section, bool entered, const WorldIconVisibility& v) {
    for (int i = 0; i < mCount; ++i) {
        WorldIcon& icon = *mOrder[i];
        if (icon.section != section && icon.neighbourSection != section) continue;
        // Leaving a section unplaces its icons even during a cinematic, while entering one places
        // nothing then; PlaceStanding can catch up afterwards.
        if (!entered)
            Unplace(icon);
        else if (!v.cinematic)
            PlaceIfLoaded(icon, v);
    }
}

void WorldIconManager::HideAll() {
    for (int i = 0; i < mCount; ++i)
        if (mOrder[i]->flags & WorldIcon::kDisplayed) Hide(*mOrder[i]);
    mDisplayed = 0;
}

void WorldIconManager::Clear() {
    // Removing from the end leaves no later pointers to shift.
    while (mCount > 0)
        Remove(mCount - 1);
    mDisplayed = 0;
}

WorldIcon* NullGTriggerWorld::AddWorldIcon(int kind, const Vector3& position, float heading,
                                           bool removableByZone) {
    // removableByZone becomes kRemovable, the flag RemoveRemovable looks for. The result is null
    // when the store is full or the kind is out of range.
    return WorldIconManager::Get().Add(kind, position, heading, removableByZone);
}
