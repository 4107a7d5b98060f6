#pragma once
// The world icons: places of interest the minimap shows and that carry a
// particle effect in the world while their track section is loaded. At most
// 256 exist; the displayed ones come first in the order. Icon records keep
// their address for their whole life (triggers hold them).
#include "core/Service.h"
#include "core/Vector.h"
#include "gameplay/GTrigger.h"

#include <cstdint>
#include <vector>

// What the icons need of the track streamer and the effect system. Until
// their owners install theirs no section is known or loaded and no effect
// exists.
class WorldIconWorld {
public:
    virtual ~WorldIconWorld() = default;
    // The track section at a position, -1 when unknown; its neighbour.
    virtual int FindSectionAt(const Vector3& /*position*/) { return -1; }
    virtual int NeighbourSectionOf(int /*section*/) { return -1; }
    virtual bool IsSectionLoaded(int /*section*/) { return false; }
    // An effect group of the effect key (flags 0x8040000) at the position,
    // disabled; `holder` (the icon's effect pointer) is cleared should the
    // effect system free the group itself.
    virtual void* CreateEffectGroup(uint32_t /*effectKey*/, const Vector3& /*position*/, void** /*holder*/) {
        return nullptr;
    }
    virtual void EnableEffectGroup(void* /*group*/, bool /*on*/) {}
    // The group's matrix: turned about the vertical axis by the 16-bit
    // heading (65,536 steps per turn), moved to the position.
    virtual void PlaceEffectGroup(void* /*group*/, const Vector3& /*position*/, uint16_t /*heading*/) {}
    virtual void DestroyEffectGroup(void* /*group*/) {}
    virtual bool FindGround(const Vector3& /*point*/, float& /*height*/) { return false; }
    // The loaded track's world markers of a type (the hash of the type's
    // name): position and 16-bit heading.
    struct MarkerPose {
        Vector3 position;
        uint16_t heading;
    };
    virtual void GetWorldMarkers(uint32_t /*typeKey*/, std::vector<MarkerPose>& /*out*/) {}
    // The positions of the loaded track's path zones of a type, at height 0.
    virtual void GetPathZones(int /*type*/, std::vector<Vector3>& /*out*/) {}
};
// The icons over the loaded track: sections found at a position (searched
// from below), their neighbours and activated state from the track streamer,
// the ground from the world's height grid and effect groups from the world's
// effect services.
class TrackWorldIconWorld : public WorldIconWorld {
public:
    static constexpr uint32_t kEffectGroupFlags = 0x8040000u;
    int FindSectionAt(const Vector3& position) override;
    int NeighbourSectionOf(int section) override;
    bool IsSectionLoaded(int section) override;
    void* CreateEffectGroup(uint32_t effectKey, const Vector3& position, void** holder) override;
    void EnableEffectGroup(void* group, bool on) override;
    void PlaceEffectGroup(void* group, const Vector3& position, uint16_t heading) override;
    void DestroyEffectGroup(void* group) override;
    bool FindGround(const Vector3& point, float& height) override;
    // Markers whose name key is the type's, at their headings.
    void GetWorldMarkers(uint32_t typeKey, std::vector<MarkerPose>& out) override;
    // The centre of each zone's bounding box.
    void GetPathZones(int type, std::vector<Vector3>& out) override;
};
using WorldIconWorldService = Service<WorldIconWorld, TrackWorldIconWorld>;

// The manager's switches that decide which kinds show.
struct WorldIconVisibility {
    bool cinematic = false;
    bool allowEngageEvents = false;
    bool allowEngageSafehouse = false;
    bool allowMenuGates = false;
    uint8_t categories[7] = {};
    bool raceActive = false;
    int raceType = -1;
};

class WorldIconManager {
public:
    static constexpr int kMaxIcons = 256;
    static constexpr int kKinds = 20;
    static constexpr uint32_t kPursuitBreakerColour = 0xFFFF795Fu;
    static constexpr uint32_t kHidingSpotColour = 0xFFC8EBFFu;
    static constexpr int kHidingSpotZoneType = 8;

    static WorldIconManager& Get();
    // The effect key of a kind, 0 for none.
    static uint32_t EffectKey(int kind);
    static bool KindVisible(int kind, const WorldIconVisibility& v);

    // Null when 256 icons exist.
    WorldIcon* Add(int kind, const Vector3& position, float headingDegrees, bool removable);
    void Remove(int index);
    void RemoveRemovable(int kind);
    // Removes the icon when it is one of the manager's.
    void RemoveIcon(const WorldIcon* icon);
    bool Contains(const WorldIcon* icon) const;
    void MarkPendingOfKind14(int section);
    // A pursuit-breaker icon for an "IconMarker" world marker (16-bit heading).
    WorldIcon* AddPursuitBreaker(const Vector3& position, uint16_t heading);
    // The pursuit breakers again: removable kind-14 icons go and every world
    // marker of the type "IconMarker" adds one.
    void RefreshPursuitBreakers();
    // A hiding-spot icon (kind 13) at a position.
    WorldIcon* AddHidingSpot(const Vector3& position);
    // The hiding spots again: removable kind-13 icons go and every track path
    // zone of type 8 adds one.
    void RefreshHidingSpots();
    // Renews an icon's presence in the world: its effect is freed (made again
    // at its next placing) and it is no longer displayed; a displayed and
    // placed icon is displayed again.
    void Replace(WorldIcon& icon);
    void ReplaceAll();
    // Renews every icon and places the placed ones again at once, so each
    // gets its new effect now (a displayed one shown): the world's effects
    // were made again and nothing else would place the icons before their
    // section is next entered.
    void RenewAll();

    void Place(WorldIcon& icon);
    void Unplace(WorldIcon& icon);
    // The icon's effect turned by its heading and moved to its position.
    void UpdateMatrix(WorldIcon& icon);
    void Update(const WorldIconVisibility& v);
    void PlaceStanding(const WorldIconVisibility& v);
    void OnZoneChanged(int section, bool entered, const WorldIconVisibility& v);
    void HideAll();
    void Clear();

    int Count() const { return mCount; }
    int DisplayedCount() const { return mDisplayed; }
    WorldIcon* At(int i) const { return i >= 0 && i < mCount ? mOrder[i] : nullptr; }
    static int PlacedCount() { return sPlaced; }

private:
    // A removable icon of the track, wanted and on the map, with its colour
    // and minimap name.
    WorldIcon* AddTrackIcon(int kind, const Vector3& position, float headingDegrees, uint32_t colour,
                            const char* mapName);
    void Hide(WorldIcon& icon);
    void Display(WorldIcon& icon);
    void PlaceIfLoaded(WorldIcon& icon, const WorldIconVisibility& v);

    WorldIcon mStore[kMaxIcons] = {};
    bool mUsed[kMaxIcons] = {};
    WorldIcon* mOrder[kMaxIcons] = {};
    int mCount = 0;
    int mDisplayed = 0;
    static inline int sPlaced = 0;
};
