#pragma once
// Pieces of the career and race-day maps that stand on their own: where the
// map pans and how far it zooms for a hub's pan group, the two animators
// that carry it there, a race's distance as the info panel shows it, and
// the info panel's preview picture, which loads one texture at a time and
// keeps the latest request waiting behind it. Game thread only.
#include "game/main/CubicSmoother.h"

#include <cstdint>

class FEObject;

// A map position (the map's centre in screen-normalised units) and zoom.
struct FEMapTarget {
    float x;
    float y;
    float zoom;
};

// The target of a "PAN_GROUP_<group>" (1 to 11; any other number, or a
// group without an entry, gives the map's default).
FEMapTarget FEMapPanTarget(int group, bool raceDayMap);

// The directional search of the map: the parameters by map and by whether
// the selected hub is a tier's gate hub, and the best candidate in the
// pushed direction.
struct FEMapSearch {
    float minAlignment;
    float maxVertical;
    float radius;
};
FEMapSearch FEMapSearchParameters(bool raceDayMap, bool fromGateHub);

// A hub the search may land on: its map position (pan group centre plus key
// object centre) and whether it can be selected.
struct FEMapCandidate {
    float x;
    float y;
    bool selectable;
};
// The index of the best candidate from (x, y) along the stick (-1: none, or
// a stick shorter than 0.95). Candidates that cannot be selected, sit at the
// starting position itself or have positions that are not finite are
// skipped; ties keep the first met.
int FEMapFindInDirection(float x, float y, float stickX, float stickY, const FEMapCandidate* candidates,
                         int count, const FEMapSearch& search);

// A tier as the shoulder buttons see it: its index, whether its gate hub can
// be selected (a step forward), and whether its gate hub has its icon and is
// unlocked, won, dominated or locked (a step back).
struct FEMapTierStep {
    int index;
    bool gateSelectable;
    bool gateReachableBack;
};
// The list position of the next or previous tier from `current`, or -1.
int FEMapNextTier(const FEMapTierStep* tiers, int count, int current);
int FEMapPreviousTier(const FEMapTierStep* tiers, int count, int current);

// The pan and zoom animators: two axes each on a cubic over 0.5 s.
class FEMapAnimators {
public:
    static constexpr float kDuration = 0.5f;
    FEMapAnimators();
    // Animated targets start a curve from where the axis is; the others
    // snap (value and target set, the axis stopped).
    void SetTarget(const FEMapTarget& target, bool animatePan, bool animateZoom);
    void Advance(float frameSeconds);
    bool IsMoving() const;
    FEMapTarget Current() const;
    // The map group's centre on the 640 x 480 canvas for the current
    // position.
    void GroupCentre(float* x, float* y) const;

private:
    HermiteAxis2 mPosition;
    HermiteAxis2 mZoom;
};

// A race's distance: metres / 100 truncated, / 10 (kilometres to one
// decimal); in miles (× 0.621504) unless the units option is metric.
struct FEMapDistance {
    float value;
    uint32_t unitText;
};
FEMapDistance FEMapRaceDistance(int32_t metres, bool metric);

// Where the preview textures come from: a load that calls back when done,
// and a release. Until installed, loads complete at once and releases do
// nothing.
class FEMapTextureLoader {
public:
    virtual ~FEMapTextureLoader() = default;
    using Done = void (*)(void* argument);
    virtual void Load(uint32_t texture, Done done, void* argument) = 0;
    virtual void Release(uint32_t texture) = 0;
};
void SetFEMapTextureLoader(FEMapTextureLoader* loader);

// The textures from the streaming texture packs: a load calls back once the
// texture is resident (a texture no open pack holds counts as loaded), always
// later, on a servicing of the resource loading, never inside Load.
class FEMapStreamingTextures final : public FEMapTextureLoader {
public:
    void Load(uint32_t texture, Done done, void* argument) override;
    void Release(uint32_t texture) override;
};
// The loader installed (the immediate one until then).
FEMapTextureLoader& FEMapTextures();

// The info panel's preview picture on one image object.
class FEMapPreview {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    explicit FEMapPreview(FEObject* image) : mImage(image) {}
    ~FEMapPreview();
    FEMapPreview(const FEMapPreview&) = delete;
    FEMapPreview& operator=(const FEMapPreview&) = delete;

    // The texture the panel wants: shown at once when it is the loaded one;
    // loaded when nothing loads (the image hidden, the loaded texture
    // released); otherwise queued (a later request replaces it).
    void Request(uint32_t texture);

    uint32_t Loaded() const { return mLoaded; }
    uint32_t Loading() const { return mLoading; }
    uint32_t Queued() const { return mQueued; }

private:
    struct Ticket;
    void Start(uint32_t texture);
    void Completed(uint32_t texture);
    static void OnLoaded(void* argument);

    FEObject* mImage;
    uint32_t mLoaded = kNone;
    uint32_t mLoading = kNone;
    uint32_t mQueued = kNone;
    Ticket* mTicket = nullptr;
};
