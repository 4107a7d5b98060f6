/*
 * Draws the race's map and moves icons over it. The constructor fetches the package's objects,
 * clones the icon pools and calls LoadMap, which reads the map's transform, requests its texture
 * and collects markers; the TextureLoaded callback later puts the texture on through sCurrent.
 * Update turns world positions into map positions with Plane and Place, takes icons from the pools
 * in order, hides those left over and sets the counts back to 0 for its next call.
 */
#include "frontend/engine/hud/HudMinimap.h"

#include "ai/roadnav/WRoadNav.h"
#include "core/Angle16.h"
#include "core/CommandScript.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/String.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/hud/HudServices.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GTrigger.h"
#include "physics/dynamics/RigidBody.h"
#include "render/resources/StreamingPacks.h"
#include "vehicle/behavior/IVehicle.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kMapImage = 0x40C7BCE4u;
constexpr uint32_t kPlayerIcon = 0xB32FCC0Eu;
constexpr uint32_t kFinishImage = 0xE926598Au;
constexpr uint32_t kOpponentIcon = 0xFD82C857u;
constexpr uint32_t kMarkerImage = 0x676E6CD9u;
constexpr uint32_t kMapGroup = 0x600B0B81u;
constexpr uint32_t kKnockedOutSample = 0x00EC8F7Au;
constexpr uint32_t kLocalSample = 0x69BB9F9Au;
constexpr uint32_t kOpponentSample = 0x66C12A18u;
constexpr uint32_t kVehicleTexture = 0x2E3680ECu;
constexpr uint32_t kEngageParent = 0x6DC1D4C4u;
constexpr uint32_t kNoTint = 0xFFFFFFFFu;
constexpr int kTriggerKind = 4;
constexpr float kDegreesPerRadian = 57.29578f;

using HudData::Face;

// The map's world plane: the simulation's (z, -x).
void Plane(const Vector3& v, float* a, float* b) {
    *a = v.z;
    *b = -v.x;
}

// A point and direction snapped onto the road network; unchanged where the
// network has no road there.
void Snap(Vector3& position, const Vector3& direction) {
    WRoadNav nav;
    nav.SetNavMode(WRoadNav::kNavRoute);
    nav.SetPathMode(1);
    nav.SetLaneTypes(2);
    nav.InitAtPoint(position, direction);
    if (nav.IsValid()) position = nav.position;
}

bool Finite(float v) {
    return std::isfinite(v);
}

// The four numbers after the key; false when the key or a number is missing.
bool ReadNumbers(CommandScript& script, const char* key, float* values) {
    if (script.FindCommand(key) == nullptr) return false;
    // The arguments are read on from the key that FindCommand found. On failure the values may be
    // partly filled and must not be used.
    for (int i = 0; i < 4; ++i) {
        const char* arg = script.GetNextArgumentIfAny();
        if (arg == nullptr) return false;
        values[i] = StrToFloat(arg);
    }
    return true;
}

// Takes the four numbers as x, y, rotation and scale; a map is flipped when its key stands in the
// flip list. The output is written only after all checks have passed.
bool EntryFrom(CommandScript& offsets, CommandScript* flip, const char* key, Minimap::Transform* out) {
    float v[4] = {};
    if (!ReadNumbers(offsets, key, v)) return false;
    if (flip == nullptr) return false;
    // Numbers that would put every icon nowhere mean no map.
    for (float f : v)
        if (!Finite(f)) return false;
    // WorldToMap divides by the scale, so 0 is refused like a missing entry.
    if (v[3] == 0.0f) return false;
    out->x = v[0];
    out->y = v[1];
    out->rotation = v[2];
    out->scale = v[3];
    out->flipped = flip->FindCommand(key) != nullptr;
    return true;
}

// Entries are looked up as the name plus a colon, so the buffer needs kMaxMapName + 2 bytes to
// hold the colon and the terminator.
bool KeyOf(const char* name, char* key, size_t size) {
    if (name == nullptr || std::strlen(name) > size_t(Minimap::kMaxMapName)) return false;
    std::snprintf(key, size, "%s:", name);
    return true;
}

} // namespace

Minimap::Minimap(const char* packageName, int playerNumber) : HudElement(packageName, playerNumber) {
    // Set before LoadMap, because the texture callback is given no object and finds the minimap
    // only through this pointer.
    sCurrent = this;
    mMap = AddObjectByHash(kMapImage);
    mPlayerIcon = AddObjectByHash(kPlayerIcon);
    mFinish = AddObjectByHash(kFinishImage);
    mOpponentTemplate = AddObjectByHash(kOpponentIcon);
    mMarkerTemplate = AddObjectByHash(kMarkerImage);
    mGroup = Find(kMapGroup);
    // The clones go in after their template, the last made first in line.
    for (int i = 0; i < kOpponentIcons && mOpponentTemplate != nullptr; ++i)
        mOpponents[i] = AddGroupObjects(FEngCloneObjectAfter(GetPackageName(), mOpponentTemplate));
    for (int i = 0; i < kMarkerIcons && mMarkerTemplate != nullptr; ++i)
        mMarkerIcons[i] = AddGroupObjects(FEngCloneObjectAfter(GetPackageName(), mMarkerTemplate));
    mKnockedOutColour = FEngGetPackedColor(Find(kKnockedOutSample));
    mLocalColour = FEngGetPackedColor(Find(kLocalSample));
    mOpponentColour = FEngGetPackedColor(Find(kOpponentSample));

    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    if (parameters != nullptr && parameters->HasFinish()) {
        Vector3 position{}, direction{};
        parameters->GetFinishPosition(position);
        parameters->GetFinishDirection(direction);
        // The finish is snapped to the road and converted once here; Update only places the stored
        // result.
        Snap(position, direction);
        Plane(position, &mFinishX, &mFinishY);
        Plane(direction, &mFinishDX, &mFinishDY);
    }
    if (mMap != nullptr) {
        // The image's position is taken as its centre, while WorldToMap needs the corner: a centre
        // of 320 and a size of 128 give the origin 256.
        const FEVector3 centre = mMap->GetPosition();
        const FEVector3 size = mMap->GetSize();
        mOriginX = centre.x - size.x * 0.5f;
        mOriginY = centre.y - size.y * 0.5f;
    }
    LoadMap();
}

Minimap::~Minimap() {
    // A newer minimap stays current. With sCurrent null, TextureLoaded releases a texture that
    // arrives late.
    if (sCurrent == this) sCurrent = nullptr;
    ReleaseTexture();
    mWorldMarkers.clear();
}

void Minimap::ReleaseTexture() {
    if (sMapTexture == 0) return;
    // The hash is copied and the static cleared before unloading, so a repeated call returns at
    // once.
    const uint32_t hash = sMapTexture;
    sMapTexture = 0;
    render::eUnloadStreamingTextures(&hash, 1);
}

void Minimap::TextureLoaded(void*) {
    if (sCurrent == nullptr) {
        ReleaseTexture();
        return;
    }
    FEngSetTextureHash(sCurrent->mMap, sMapTexture);
    FEngSetScript(sCurrent->mMap, FEHashUpper("SHOW"), true);
}

void Minimap::LoadMap() {
    const int event = HudData::Int(3023, -1);
    char name[kMaxMapName + 2] = {};
    bool named = false;
    {
        char text[65] = {};
        int id = 0;
        // GetInt is called for its result, which tells whether value 3023 could be read; the
        // number itself is already in event. An empty name or one longer than kMaxMapName counts
        // as no map.
        named = ScreenDataAccess().GetInt(3023, &id, -1, -1, -1) &&
                ScreenDataAccess().GetString(3068, text, int(sizeof(text)), event, -1, -1) &&
                text[0] != '\0' && std::strlen(text) <= size_t(kMaxMapName);
        if (named) std::snprintf(name, sizeof(name), "%s", text);
    }
    mHasMap = named && LoadEntry(name, &mTransform);
    if (!mHasMap) {
        ShowGroup(false);
        return;
    }
    if (mTransform.flipped) FEngSetRotationZ(mGroup, 180.0f);
    // The old texture is released before sMapTexture takes the new hash, which would overwrite the
    // record of what to unload.
    ReleaseTexture();
    sMapTexture = FEHashUpper(name);
    render::eLoadStreamingTextures(&sMapTexture, 1, &Minimap::TextureLoaded, nullptr, 0, 0);
    // Mode 8 shows no opponents. Mode 4 takes its markers from triggers, mode 2 from the race's
    // checkpoints.
    const int mode = HudData::Int(3014, event);
    if (mode == 8) mShowOpponents = false;
    if (mode == 4 || mode == 2) {
        mShowMarkers = true;
        CollectMarkers(mode);
    }
}

void Minimap::AddMarker(const Vector3& position, const Vector3& direction) {
    // Each marker needs its own cloned icon, so those beyond kMarkerIcons are dropped.
    if (int(mMarkers.size()) >= kMarkerIcons) return;
    Vector3 p = position;
    Snap(p, direction);
    Marker m{};
    Plane(p, &m.x, &m.y);
    Plane(direction, &m.dx, &m.dy);
    mMarkers.push_back(m);
}

// The armed flag is tested here while the map loads and not again in Update, so a trigger armed
// later does not get a marker from it. A trigger that gives no position is skipped.
void Minimap::CollectMarkers(int mode) {
    if (mode == 4) {
        for (GRuntimeIterator<GTrigger, kTriggerKind> it; it.Get() != nullptr; it.Next()) {
            GTrigger* trigger = it.Get();
            if (trigger->GetParentCollectionKey() != kEngageParent) continue;
            if ((trigger->GetWorldTrigger().flags & WTrigger::kArmed) == 0) continue;
            Vector3 position{}, direction{};
            if (!trigger->GetPosition(position)) continue;
            trigger->GetDirection(direction);
            AddMarker(position, direction);
        }
        return;
    }
    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    if (parameters == nullptr) return;
    for (int i = 0; i < parameters->GetNumCheckpoints(); ++i) {
        GTrigger* trigger = parameters->GetCheckpointTrigger(i);
        if (trigger == nullptr || (trigger->GetWorldTrigger().flags & WTrigger::kArmed) == 0) continue;
        Vector3 position{}, direction{};
        if (!trigger->GetPosition(position)) continue;
        trigger->GetDirection(direction);
        AddMarker(position, direction);
    }
}

bool Minimap::ReadEntry(const char* name, const char* offsets, size_t offsetsSize, const char* flip,
                        size_t flipSize, Transform* out) {
    char key[kMaxMapName + 2];
    if (out == nullptr || offsets == nullptr || !KeyOf(name, key, sizeof(key))) return false;
    CommandScript offsetScript;
    offsetScript.CommandScriptFromText(kOffsetsFile, offsets, uint32_t(offsetsSize), true);
    if (flip == nullptr) return EntryFrom(offsetScript, nullptr, key, out);
    CommandScript flipScript;
    flipScript.CommandScriptFromText(kFlipFile, flip, uint32_t(flipSize), true);
    return EntryFrom(offsetScript, &flipScript, key, out);
}

bool Minimap::LoadEntry(const char* name, Transform* out) {
    int offsetsSize = 0, flipSize = 0;
    void* offsets = bLoadFile(kOffsetsFile, &offsetsSize, 0);
    void* flip = offsets != nullptr ? bLoadFile(kFlipFile, &flipSize, 0) : nullptr;
    // Files that are there but hold no text are named: without the offsets
    // the race has no map, without the flip list no map is turned.
    const bool usable = offsets != nullptr && CheckTextDataFile(kOffsetsFile, offsets, size_t(offsetsSize),
                                                                "the race's map is not shown");
    const bool flipUsable = flip != nullptr && CheckTextDataFile(kFlipFile, flip, size_t(flipSize),
                                                                 "the race's map is drawn unturned");
    // A missing flip file reaches ReadEntry as null, which means no map. One that is there but
    // unusable is passed with length 0, and the map is drawn unturned.
    const bool ok = usable && ReadEntry(name, static_cast<const char*>(offsets), size_t(offsetsSize),
                                        flip == nullptr ? nullptr
                                        : flipUsable    ? static_cast<const char*>(flip)
                                                        : "",
                                        flipUsable ? size_t(flipSize) : 0, out);
    PoolFree(flip);
    PoolFree(offsets);
    return ok;
}

// Shifts the point by the entry's x and y, turns it, divides by the scale (world units per map
// unit) and adds the image's corner; y is negated because the two axes run opposite ways. With x
// 100, y 50, no rotation, scale 10 and origin (40, 200), the world point (300, 150) lands at (60,
// 190).
void Minimap::WorldToMap(float wx, float wy, float* mx, float* my) const {
    const float px = wx - mTransform.x;
    const float py = wy - mTransform.y;
    const float a = (mExtraRotation + mTransform.rotation) / kDegreesPerRadian;
    const float c = std::cos(a), s = std::sin(a);
    const float rx = px * c - py * s;
    const float ry = px * s + py * c;
    *mx = rx / mTransform.scale + mOriginX;
    *my = -ry / mTransform.scale + mOriginY;
}

// Makes the icon visible as well, so Update has to hide only the unused ones. A clone is null when
// its template is missing, and is skipped.
void Minimap::Place(FEObject* icon, float wx, float wy, float dx, float dy) const {
    if (icon == nullptr) return;
    float x = 0.0f, y = 0.0f;
    WorldToMap(wx, wy, &x, &y);
    FEngSetObjectCenter(icon, x, y);
    FEngSetVisible(icon, true);
    // The 16-bit angle has 65536 steps to a full turn: 16384 becomes 90 degrees, which on an
    // unrotated map gives an icon rotation of 0. The map's own rotation is subtracted so that
    // icons follow the turned map.
    const float heading = float(ATan2Angle16(dx, dy)) * 360.0f / 65536.0f;
    FEngSetRotationZ(icon, heading - (mExtraRotation + mTransform.rotation + 90.0f));
}

// Uses the marker template itself, so world markers take none of the clones that mMarkers needs.
void Minimap::AddWorldMarker(const Vector3& position, bool hidden) {
    mWorldMarkers.push_back(WorldMarker{position, hidden, mMarkerTemplate});
}

// The state is kept so that Reset can apply it to the group again.
void Minimap::ShowGroup(bool shown) {
    FEngSetVisible(mGroup, shown);
    sShown = shown;
}

void Minimap::Zoom(bool in) {
    ShowGroup(in);
}

void Minimap::Reset(IPlayer*, int) {
    FEngSetVisible(mGroup, sShown);
}

// Racers and extra vehicles draw on this one pool, racers first. Null means that it is used up.
FEObject* Minimap::NextOpponentIcon() {
    return mOpponentCount < kOpponentIcons ? mOpponents[mOpponentCount++] : nullptr;
}

void Minimap::Update(IPlayer* player) {
    ShowGroup(mHasMap && HudData::Int(5054, HudData::SettingsOf(player, GetPlayerNumber())) != 0);
    GRaceStatus* race = GRaceStatus::Get();
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    // Returns before an icon is handed out, so both counts are still 0 at the next update.
    if (!IsShown() || race == nullptr || race->GetRaceParameters() == nullptr || simable == nullptr) return;

    float x = 0.0f, y = 0.0f, dx = 0.0f, dy = 1.0f;
    Plane(simable->GetPosition(), &x, &y);
    if (const ICollisionBody* body = Face<ICollisionBody>(simable)) Plane(body->GetForwardRow(), &dx, &dy);
    Place(mPlayerIcon, x, y, dx, dy);

    const GRacerInfo* own = race->GetRacerInfo(simable->GetInstanceHandle());
    if (mShowOpponents) {
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo& racer = race->Slot(i);
            if (&racer == own || racer.TestFinishReason(6)) continue;
            ISimable* other = ISimable::FindInstance(racer.simable);
            const IVehicle* vehicle = Face<IVehicle>(other);
            if (vehicle == nullptr || !vehicle->IsActive() || vehicle->GetDriverClass() != DRIVER_RACER)
                continue;
            FEObject* icon = NextOpponentIcon();
            if (icon == nullptr) break;
            // The first match wins: a local player who passes the knocked-out test gets that
            // colour and not the local one. Members of the player's own group stay untinted.
            uint32_t colour = mOpponentColour;
            if (racer.TestFinishReason(0x2A))
                colour = mKnockedOutColour;
            else if (racer.GetIsLocalPlayer())
                colour = mLocalColour;
            else if (own != nullptr && racer.group == own->group)
                colour = kNoTint;
            FEngSetColor(icon, colour);
            Vector3 forward = vehicle->GetHeading();
            float ox, oy, odx, ody;
            Plane(vehicle->GetPosition(), &ox, &oy);
            Plane(forward, &odx, &ody);
            Place(icon, ox, oy, odx, ody);
        }
    }
    HudServices& services = HudServicesService::Get();
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i) {
        const IVehicle* vehicle = IVehicle::Get(VEHICLE_ALL, i);
        if (vehicle == nullptr || !services.IsMinimapExtraVehicle(vehicle)) continue;
        FEObject* icon = NextOpponentIcon();
        if (icon == nullptr) break;
        FEngSetColor(icon, kNoTint);
        FEngSetTextureHash(icon, kVehicleTexture);
        float ox, oy, odx, ody;
        Plane(vehicle->GetPosition(), &ox, &oy);
        Plane(vehicle->GetHeading(), &odx, &ody);
        Place(icon, ox, oy, odx, ody);
    }
    if (mShowMarkers)
        for (const Marker& m : mMarkers)
            if (mMarkerCount < kMarkerIcons) Place(mMarkerIcons[mMarkerCount++], m.x, m.y, m.dx, m.dy);
    // Hides the clones from the first unused one on: with 3 markers from index 3, without
    // mShowMarkers all of them.
    for (int i = mMarkerCount; i < kMarkerIcons; ++i)
        FEngSetVisible(mMarkerIcons[i], false);
    mMarkerCount = 0;

    // The finish and the world markers have stored positions, so they are placed only every
    // kSlowRefreshSeconds; mSlowRefreshed lets the first pass through. The subtraction uses 64
    // bits because two int32_t ticks can lie further apart than an int32_t holds.
    const int32_t now = Sim::GetTickTime();
    if (!mSlowRefreshed ||
        float(int64_t(now) - int64_t(mLastSlowRefresh)) * Sim::kSecondsPerTimeTick >= kSlowRefreshSeconds) {
        mSlowRefreshed = true;
        mLastSlowRefresh = now;
        Place(mFinish, mFinishX, mFinishY, mFinishDX, mFinishDY);
        for (const WorldMarker& marker : mWorldMarkers) {
            if (marker.hidden) {
                FEngSetVisible(marker.icon, false);
                continue;
            }
            float mx, my;
            Plane(marker.position, &mx, &my);
            Place(marker.icon, mx, my, 0.0f, 1.0f);
            // Has to follow Place, which sets a rotation from the direction; world markers stay
            // upright.
            FEngSetRotationZ(marker.icon, 0.0f);
        }
    }
    // The count now covers racers and extra vehicles, so the icons from here on are unused.
    for (int i = mOpponentCount; i < kOpponentIcons; ++i)
        FEngSetVisible(mOpponents[i], false);
    mOpponentCount = 0;
}
