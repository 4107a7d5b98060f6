/*
 * Adapters that let the world code reach the renderer, the particle system, the sound system, the
 * physics rigs and the vehicles through service interfaces. InstallWorldCarRendering and
 * InstallWorldEffects each hand over function-local static objects, so the installed pointers stay
 * good until the program exits. Emitter groups and audio events cross the boundary as opaque
 * pointers that are cast back on return. The one lasting state is the table of emitter group
 * owners: creating a group fills it, and destroying the group, by request or by the particle
 * system, empties it.
 */
#include "game/program/WorldEffectsSetup.h"

#include "audio/game/AudioEvents.h"
#include "audio/game/QZXSound.h"
#include "car/drawing/RenderConnPackets.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "game/sim/Model.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "physics/damage/AttachRecords.h"
#include "physics/damage/IAttachmentSystem.h"
#include "render/handoff/RendererStart.h"
#include "render/particles/EffectPlacements.h"
#include "render/particles/EmitterCollections.h"
#include "render/particles/EmitterSystem.h"
#include "render/world/HotPositions.h"
#include "vehicle/behavior/IVehicle.h"
#include "world/WorldEffects.h"
#include "world/WorldServices.h"

#include <unordered_map>
#include <utility>

namespace {

using WorldConn::EffectEmitterGroup;

// EffectEmitterGroup is only a handle: CreateEmitterGroup made it by casting a
// render::EmitterGroup pointer, and this undoes the cast. Nothing is checked, so a pointer from
// elsewhere must not be passed.
render::EmitterGroup* G(EffectEmitterGroup* group) {
    return reinterpret_cast<render::EmitterGroup*>(group);
}

// Row by row, so m[3][0] to m[3][2], the translation row, land in out[12] to out[14].
void Flatten(const Matrix4& m, float out[16]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i * 4 + j] = m.m[i][j];
}

// The sound parameters take four floats; the fourth is set to 0 so that it is not left unwritten.
void CopyVector(float out[4], const bVector3& v) {
    out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = 0.0f;
}

// The rig is an interface of the object that owns the simable, so the search goes up to the owner
// first. A null object, an object without an owner and an owner without a rig all give null.
IAttachmentSystem* RigOf(ISimable* object) {
    if (object == nullptr) return nullptr;
    UCOM::Object* owner = static_cast<UCOM::IUnknown*>(object)->GetOwner();
    return owner != nullptr ? owner->QueryInterface<IAttachmentSystem>() : nullptr;
}

// The renderer answers the sky and the shadow-map sections; a prop's model
// opens its smackable render connection with the car side's open packet.
class CarRenderForWorld final : public WorldCarRenderServices {
public:
    void RefreshSkyModels() override { Renderer().RefreshSkyModels(); }
    void OnSceneryModelCreated(int section, int index, eModel* model) override {
        Renderer().OnSceneryModelCreated(section, index, model);
    }
    void OnSceneryModelReleased(int section, int index, eModel* model) override {
        Renderer().OnSceneryModelReleased(section, index, model);
    }
    void OnScenerySectionLoaded(int section) override { Renderer().OnScenerySectionLoaded(section); }
    void OnScenerySectionUnloaded(int section) override { Renderer().OnScenerySectionUnloaded(section); }
    void RefreshWorldModel(int32_t id) override { Renderer().RefreshWorldModel(id); }
    void BuildSpinRotation(const render::eView& view, Matrix4& matrix, uint8_t a, uint8_t b) override {
        Renderer().BuildSpinRotation(view, matrix, a, b);
    }
    uint32_t GetSkidColour(const void* owner) override { return Renderer().GetSkidColour(owner); }
    bool OpenPropRenderConnection(Sim::Model& model, const PropRenderFields& fields) override {
        RenderConn::Pkt_Smackable_Open open;
        open.mModelKey = fields.modelKey;
        open.mWorldId = fields.worldId;
        // The cast checks nothing: the caller's bounds must really point to SmackableBounds.
        open.mBounds = static_cast<const RenderConn::SmackableBounds*>(fields.bounds);
        open.mWords[0] = uint32_t(reinterpret_cast<uintptr_t>(fields.partTable));
        open.mWords[1] = fields.partIndex;
        open.mWords[2] = fields.exclusionMask;
        open.mValues[0] = uint16_t(fields.values[0]);
        open.mValues[1] = uint16_t(fields.values[1]);
        return model.OpenRenderConnection(open, RenderConn::kRenderConnectionValue);
    }

private:
    // Asked for at each call, so this class holds no reference of its own to the renderer.
    static WorldCarRenderServices& Renderer() { return render::SkyServicesForWorld(); }
};

class Services final : public WorldConn::WorldEffectServices {
public:
    EffectEmitterGroup* CreateEmitterGroup(uint32_t key, uint32_t flags, void* owner,
                                           WorldConn::EffectGroupDestroyed destroyed) override {
        render::EmitterGroup* group = render::EmitterSystem::CreateEmitterGroupByKey(key, flags);
        if (group == nullptr) return nullptr;
        // The owner is recorded before the callback is set, so OnDestroyed can find it from the
        // first call. Assigning also replaces an entry left under a reused address.
        mOwners[group] = {owner, destroyed};
        group->SetOwnerCallback(this, &Services::OnDestroyed);
        return reinterpret_cast<EffectEmitterGroup*>(group);
    }
    void DestroyEmitterGroup(EffectEmitterGroup* group) override {
        // The record and the callback go before the group does, so an owner that asks for the
        // destruction is not called back about it. The group must still be alive here, since its
        // callback is cleared through the pointer.
        mOwners.erase(G(group));
        G(group)->SetOwnerCallback(nullptr, nullptr);
        render::EmitterSystem::DestroyGroup(G(group));
    }
    bool IsEmitterGroupEnabled(EffectEmitterGroup* group) override {
        return (G(group)->flags & render::kGroupEnabled) != 0;
    }
    void EnableEmitterGroup(EffectEmitterGroup* group, bool enabled) override {
        if (enabled)
            G(group)->Enable();
        else
            G(group)->Disable();
    }
    void PlaceEmitterGroup(EffectEmitterGroup* group, const Matrix4& matrix, bool withMotion) override {
        float m[16];
        Flatten(matrix, m);
        // The flag only picks the setter; both get the same sixteen floats.
        if (withMotion)
            G(group)->SetLocalWorld(m);
        else
            G(group)->SetLocalWorldInitial(m);
    }
    void SetEmitterGroupMotion(EffectEmitterGroup* group, const bVector3& velocity,
                               float intensity) override {
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        G(group)->SetVelocity(v);
        G(group)->intensity = intensity;
    }
    void UpdateEmitterGroup(EffectEmitterGroup* group, float dt) override { G(group)->Update(dt); }
    bool FireOneShotGroup(uint32_t key, uint32_t flags, const Matrix4& matrix, float intensity,
                          const bVector3& velocity) override {
        float m[16];
        Flatten(matrix, m);
        const float v[3] = {velocity.x, velocity.y, velocity.z};
        // The group is not handed out or entered in mOwners, so no owner hears of its end; the
        // caller learns only whether one was made.
        return render::EmitterSystem::FireOneShotGroup(key, flags, m, intensity, v) != nullptr;
    }

    void* CreateAudioEvent(const WorldConn::EffectAudioParams& p) override {
        Sound::AudioEventParams params;
        CopyVector(params.positionA, p.position);
        CopyVector(params.vectorB, p.direction);
        CopyVector(params.vectorC, p.velocity);
        params.intensity = p.volume;
        params.collection = Attrib::RefSpec(p.classKey, p.collectionKey);
        params.worldId = p.worldId;
        params.word = p.extra;
        // The result is an opaque handle for UpdateAudioEvent and ReleaseAudioEvent, which use it
        // without a null check, so a caller must test it first.
        return Sound::CreateAudioEvent(params);
    }
    void UpdateAudioEvent(void* event, const bVector3& position, const bVector3& direction,
                          const bVector3& velocity, float volume) override {
        const float a[3] = {position.x, position.y, position.z},
                    b[3] = {direction.x, direction.y, direction.z},
                    c[3] = {velocity.x, velocity.y, velocity.z};
        static_cast<Sound::AudioEvent*>(event)->Set(a, b, c, volume);
    }
    void ReleaseAudioEvent(void* event) override { static_cast<Sound::AudioEvent*>(event)->Release(); }
    bool IsAudioPlaying(uint32_t classKey, uint32_t collectionKey) override {
        // An event still listed but no longer in use does not count, and both keys must match the
        // same event.
        for (Sound::CollisionEvent* e : Sound::CollisionEvent::List)
            if (e->mInUse != 0 && e->mReference.GetClassKey() == classKey &&
                e->mReference.GetCollectionKey() == collectionKey)
                return true;
        return false;
    }
    int GetAudioMode() override {
        const QZXSound* sound = QZXSound::Get();
        return sound != nullptr ? sound->mAudioMode : 0;
    }
    float NearestCameraDistance(const bVector3& point) override {
        const float p[3] = {point.x, point.y, point.z};
        return Sound::NearestPlayerCameraDistance(p);
    }
    bool HasDamageRig(ISimable* object) override { return RigOf(object) != nullptr; }
    bool GetPartDamage(ISimable* object, int part, WorldConn::PartDamageNotice& out) override {
        IAttachmentSystem* rig = RigOf(object);
        const PartDamageInfo* info = rig != nullptr ? rig->GetPartDamageInfo(part) : nullptr;
        // On false, out keeps what the caller had in it.
        if (info == nullptr) return false;
        out.flags = info->flags;
        out.carSlot = info->carSlot;
        out.previousLevel = info->previousLevel;
        out.level = info->level;
        return true;
    }

private:
    static void OnDestroyed(void* self, render::EmitterGroup* group) {
        auto& owners = static_cast<Services*>(self)->mOwners;
        auto it = owners.find(group);
        if (it == owners.end()) return;
        // The pair is copied and its entry erased before the owner is called: the callback may
        // create or destroy groups, which changes the map and could invalidate the iterator. It
        // also means an owner is told at most once per group.
        const auto [owner, destroyed] = it->second;
        owners.erase(it);
        if (destroyed != nullptr) destroyed(owner);
    }

    // Holds the owner and its callback for each live group from CreateEmitterGroup. The owner
    // pointer is only passed back, never read or freed here.
    std::unordered_map<render::EmitterGroup*, std::pair<void*, WorldConn::EffectGroupDestroyed>> mOwners;
};

// The hot-position requests' vehicle: the first local player vehicle.
class PlayerHotPositionVehicle final : public render::HotPositionVehicle {
public:
    bool Current(Vector3& position, Vector3& forward, float& speed) override {
        IVehicle* vehicle = First();
        if (vehicle == nullptr) return false;
        position = vehicle->GetPosition();
        // Starts as zeros, so a vehicle without a simable gives a forward of (0, 0, 0). Otherwise
        // forward is the transform's third row.
        Matrix4 m{};
        if (ISimable* simable = vehicle->GetSimable()) simable->GetTransform(m);
        forward = Vector3{m.m[2][0], m.m[2][1], m.m[2][2]};
        speed = vehicle->GetSpeed();
        return true;
    }
    void Place(const Vector3& position, const Vector3& forward, float speed) override {
        IVehicle* vehicle = First();
        if (vehicle == nullptr) return;
        // The car is moved first, then the world is streamed around the same position, and the
        // speed is set last, on the car in its new place.
        vehicle->Place(position, forward, true);
        Sim::StreamWorldAround(position, true);
        vehicle->SetSpeed(speed);
    }

private:
    // Looked up at each request, so no pointer to a vehicle outlives it. Remote players and empty
    // entries are passed over.
    static IVehicle* First() {
        for (unsigned i = 0; i < IVehicle::Count(VEHICLE_PLAYERS); ++i) {
            IVehicle* vehicle = IVehicle::Get(VEHICLE_PLAYERS, i);
            if (vehicle != nullptr && !vehicle->IsRemote()) return vehicle;
        }
        return nullptr;
    }
};

} // namespace

// The placed effects' trigger probes: the position of every vehicle that is
// not parked, in render axes.
int VehicleProbes(float (*probes)[3], int max) {
    int n = 0;
    // i walks the vehicles while n counts the rows written, so skipped vehicles leave no gaps:
    // with four vehicles, the second inactive and max 8, rows 0 to 2 are filled and 3 is returned.
    // With max 2 the walk stops once two rows are full.
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL) && n < max; ++i) {
        const IVehicle* vehicle = IVehicle::Get(VEHICLE_ALL, i);
        if (vehicle == nullptr || vehicle->IsInList(VEHICLE_INACTIVE)) continue;
        const bVector3 at = SimToRenderAxes(vehicle->GetPosition());
        probes[n][0] = at.x, probes[n][1] = at.y, probes[n][2] = at.z;
        ++n;
    }
    return n;
}

void InstallWorldCarRendering() {
    // Built on the first call; a later call installs the same object again.
    static CarRenderForWorld services;
    InstallWorldServices(&services);
}

void InstallWorldEffects() {
    static PlayerHotPositionVehicle hotPositionVehicle;
    render::HotPositionVehicleService::Install(&hotPositionVehicle);
    static Services services;
    WorldConn::InstallWorldEffectServices(&services);
    render::EmitterSystem::SetProbeSource(&VehicleProbes);
}
