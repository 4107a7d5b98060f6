#pragma once
// The HUD's track map: icons for the player, the opponents, other vehicles,
// the checkpoints or engage markers and the finish line over the event's map
// texture. World positions go onto the map through a per-map offset,
// rotation and scale read from "MINI_MAPS\MinimapOffsets.moo"; a map listed
// in "MINI_MAPS\MinimapFlip.hoo" is drawn turned half a turn. A map without
// both entries is not shown for the race. One minimap exists at a time.
#include "core/Vector.h"
#include "frontend/engine/hud/HudElement.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Minimap : public HudElement {
public:
    static constexpr int kOpponentIcons = 20;
    static constexpr int kMarkerIcons = 16;
    static constexpr int kMaxMapName = 63;
    static constexpr float kSlowRefreshSeconds = 10.0f;
    static constexpr const char* kOffsetsFile = "MINI_MAPS\\MinimapOffsets.moo";
    static constexpr const char* kFlipFile = "MINI_MAPS\\MinimapFlip.hoo";

    // A map's entry: where the map's world origin lies, its turn (degrees)
    // and scale, and whether it is flipped.
    struct Transform {
        float x = 0.0f;
        float y = 0.0f;
        float rotation = 0.0f;
        float scale = 1.0f;
        bool flipped = false;
    };

    Minimap(const char* packageName, int playerNumber);
    ~Minimap() override;
    const char* GetName() const override { return "HUD_Minimap"; }
    void Reset(IPlayer* player, int eventType) override;
    void Update(IPlayer* player) override;

    // Shows (in) or hides the map group; the shown flag follows.
    void Zoom(bool in);
    bool IsZoomedIn() const { return sShown; }

    // The map entry of a name from the two files' texts; a null flip text is
    // a missing flip file. False (no map) for a name over 63 characters, a
    // missing key, fewer than four numbers, or numbers that place nothing
    // (not finite, or a zero scale).
    static bool ReadEntry(const char* name, const char* offsets, size_t offsetsSize, const char* flip,
                          size_t flipSize, Transform* out);
    // The same from the files of the data folder (read whole, then
    // tokenised).
    static bool LoadEntry(const char* name, Transform* out);

    // The map point of a point in the map's world plane (the simulation's
    // (z, -x)).
    void WorldToMap(float wx, float wy, float* mx, float* my) const;
    // Moves the icon to the world point, shows it and turns it to the
    // direction (both in the map's world plane).
    void Place(FEObject* icon, float wx, float wy, float dx, float dy) const;

    // A marker shown on the map at every slow refresh unless hidden.
    void AddWorldMarker(const Vector3& position, bool hidden);

    static Minimap* Get() { return sCurrent; }
    static uint32_t GetMapTexture() { return sMapTexture; }
    static bool IsMapShown() { return sShown; }

    const Transform& GetTransform() const { return mTransform; }
    bool HasMap() const { return mHasMap; }
    bool ShowsOpponents() const { return mShowOpponents; }
    bool ShowsMarkers() const { return mShowMarkers; }
    int GetMarkerCount() const { return int(mMarkers.size()); }
    FEObject* GetOpponentIcon(int i) const { return i >= 0 && i < kOpponentIcons ? mOpponents[i] : nullptr; }
    FEObject* GetMarkerIcon(int i) const { return i >= 0 && i < kMarkerIcons ? mMarkerIcons[i] : nullptr; }
    FEObject* GetPlayerIcon() const { return mPlayerIcon; }
    FEObject* GetFinishIcon() const { return mFinish; }

private:
    struct Marker {
        float x, y, dx, dy;
    };
    struct WorldMarker {
        Vector3 position;
        bool hidden;
        FEObject* icon;
    };
    static void TextureLoaded(void* argument);
    static void ReleaseTexture();
    void LoadMap();
    void CollectMarkers(int mode);
    void AddMarker(const Vector3& position, const Vector3& direction);
    void ShowGroup(bool shown);
    FEObject* NextOpponentIcon();

    FEObject* mMap = nullptr;
    FEObject* mPlayerIcon = nullptr;
    FEObject* mFinish = nullptr;
    FEObject* mOpponentTemplate = nullptr;
    FEObject* mOpponents[kOpponentIcons] = {};
    FEObject* mMarkerTemplate = nullptr;
    FEObject* mMarkerIcons[kMarkerIcons] = {};
    FEObject* mGroup = nullptr;
    uint32_t mKnockedOutColour = 0;
    uint32_t mLocalColour = 0;
    uint32_t mOpponentColour = 0;
    Transform mTransform;
    float mExtraRotation = 0.0f;
    float mOriginX = 0.0f;
    float mOriginY = 0.0f;
    float mFinishX = 0.0f;
    float mFinishY = 0.0f;
    float mFinishDX = 0.0f;
    float mFinishDY = 1.0f;
    bool mHasMap = false;
    bool mShowOpponents = true;
    bool mShowMarkers = false;
    std::vector<Marker> mMarkers;
    std::vector<WorldMarker> mWorldMarkers;
    int mOpponentCount = 0;
    int mMarkerCount = 0;
    int32_t mLastSlowRefresh = 0;
    bool mSlowRefreshed = false;

    static inline Minimap* sCurrent = nullptr;
    static inline uint32_t sMapTexture = 0;
    static inline bool sShown = false;
};
