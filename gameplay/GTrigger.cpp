/*
 * Turns a trigger's attributes into a world volume, type flags and an optional icon, then reacts
 * to objects that touch the volume. Construction only prepares the volume; SetEnabled puts it in
 * the world registry, either directly or through the activation count. World events come back
 * through OnInternalEvent, which finds the trigger by key and passes them to OnWorldEvent. That
 * keeps the list of objects inside, posts the gameplay messages and switches the effects. Icons,
 * effects, career values and ground heights are reached through the GTriggerWorld service.
 */
#include "gameplay/GTrigger.h"
#include "gameplay/WorldIcons.h"

#include "ai/IVehicleCompanions.h"
#include "attrib/Key.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/Math.h"
#include "core/Matrix.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GMarker.h"
#include "world/collision/WCollisionMgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

GTriggerWorld& World() {
    return GTriggerWorldService::Get();
}

// The payload of the trigger messages: the trigger's collection key and the
// object's handle.
struct TriggerMessagePayload {
    uint32_t sender;
    uint32_t element;
};
// The payload is two 4-byte words, so this holds only while the message header takes 16 bytes.
static_assert(sizeof(TriggerMessagePayload) + sizeof(Hermes::Message) == 24);

constexpr uint32_t kWorldTriggerFlags = 0x04810D01u;
constexpr uint32_t kEffectGroupFlags = 0x8040000u;
constexpr float kGroundSearch = 3.0f;

// One trigger type: an object whose collection descends from `ancestor` gets `bits` in its
// instance flags and, unless iconKind is -1, an icon with this colour and name.
struct TypeRow {
    uint32_t ancestor;
    uint16_t bits;
    int iconKind; // -1: none
    uint32_t colour;
    const char* name;
};

// Tested in this order; the first ancestor found decides.
const TypeRow kTypes[] = {
    {0xF05931ABu, GTrigger::kEngage, -1, 0, nullptr},
    {0x73049919u, GTrigger::kCarLot, 11, 0xFF00A0C6u, "MINIMAP_ICON_CAR_LOT"},
    {0x4698966Bu, GTrigger::kChopShop, 12, 0xFFF0C000u, "MINIMAP_ICON_CHOP_SHOP"},
    {0x326427BBu, GTrigger::kSafehouse, 10, 0xFF66BA44u, "SAFEHOUSE_ICON"},
    {0xB05871D3u, GTrigger::kSpeedTrap, 15, 0xFFF29010u, "MINIMAP_ICON_SPEEDTRAP"},
    {0x45E28759u, GTrigger::kFinish, -1, 0, nullptr},
    {0xE8A74DDCu, GTrigger::kFinish, -1, 0, nullptr},
    {0x76720F56u, GTrigger::kCheckpoint | GTrigger::kGate, 18, 0xFFF29010u, "MINIMAP_ICON_CHECKPOINT"},
    {0xA3E939E9u, GTrigger::kTypeA3, -1, 0, nullptr},
};

constexpr int kCareerValueId = 6004;

void PostTriggerMessage(uint32_t kind, uint32_t sender, UCOM::Object* object) {
    // A null object, or one without ISimable, is posted with handle 0.
    const ISimable* simable = object ? object->QueryInterface<ISimable>() : nullptr;
    const TriggerMessagePayload payload{sender,
                                        simable ? ISimable::HandleValue(simable->GetInstanceHandle()) : 0u};
    Hermes::PostMessage(UCrc32(kind), Hermes::Ports::kGameplay, &payload, sizeof(payload));
}

} // namespace

bool NullGTriggerWorld::FindGround(const Vector3& point, float search, float& height) {
    float h = 0.0f;
    // The distance counts both ways: for a point at height 10 and a search of 3, ground from 7 to
    // 13 is accepted. `height` is written only on success.
    if (!FindWorldHeight(point, h, nullptr) || std::fabs(h - point.y) > search) return false;
    height = h;
    return true;
}

GTrigger::GTrigger(uint32_t collectionKey)
    : GRuntimeInstance(collectionKey, kKindTrigger),
      mWorld(Matrix4Identity(), Vector3{0.5f, 0.5f, 0.5f}, nullptr, 0) {
    Construct();
}

GTrigger::~GTrigger() {
    DestroyEffects();
    // The manager's icon goes with its trigger.
    if (mIcon != nullptr) WorldIconManager::Get().RemoveIcon(mIcon);
    // The registry was given the address of mWorld, so the volume has to leave it before this
    // object is gone.
    if (mRegistered) WTriggerManager::Remove(&mWorld);
    mRegistered = 0;
}

void GTrigger::Construct() {
    mInside.reserve(8);
    const GameplayLayout* layout = Layout();
    const float stored[3] = {layout ? FiniteOrZero(layout->position[0]) : 0.0f,
                             layout ? FiniteOrZero(layout->position[1]) : 0.0f,
                             layout ? FiniteOrZero(layout->position[2]) : 0.0f};
    mPosition = GameplayWorldPosition(stored);
    mFacing = GameplayFacing(layout ? FiniteOrZero(layout->heading) : 0.0f);

    uint32_t shape;
    float extents[3];
    float radius;
    // The first attribute present decides the shape: radius, then dimensions, then width. A radius
    // of 5 gives a cylinder with extents of 10.
    if (HasAttribute(GTriggerKeys::kRadius)) {
        const float r = FiniteOrZero(GameplayAttrib::Read<float>(this, GTriggerKeys::kRadius));
        shape = WTrigger::kShapeCylinder;
        extents[0] = extents[1] = extents[2] = 2.0f * r;
        radius = r;
    } else if (HasAttribute(GTriggerKeys::kDimensions)) {
        float e[3];
        for (uint32_t i = 0; i < 3; ++i)
            e[i] = FiniteOrZero(GameplayAttrib::Read<float>(this, GTriggerKeys::kDimensions, i));
        // The dimensions may also be stored as one element of at least 12 bytes instead of an
        // array. All three floats are then copied from that element, replacing the values read by
        // index.
        if (Get(GTriggerKeys::kDimensions).IsValid() &&
            !Get(GTriggerKeys::kDimensions).mNode->mDefinition->IsArray() &&
            Get(GTriggerKeys::kDimensions).mNode->mDefinition->mElementSize >= 12) {
            std::memcpy(e, Get(GTriggerKeys::kDimensions).GetElementPointer(0), sizeof(e));
            for (float& v : e)
                v = FiniteOrZero(v);
        }
        shape = WTrigger::kShapeBox;
        // The stored order is depth along the facing, width across it, then height, while the
        // volume wants x, y, z.
        extents[0] = e[1];
        extents[1] = e[2];
        extents[2] = e[0];
        // Half the horizontal diagonal: a depth of 6 and a width of 8 give a radius of 5. Height
        // plays no part.
        radius = std::sqrt(e[0] * 0.5f * (e[0] * 0.5f) + e[1] * 0.5f * (e[1] * 0.5f));
    } else {
        // With only a width, the volume is a thin wall across the facing, 50 high and 1 deep. The
        // 0.25 below is half that depth, squared.
        const float w = FiniteOrZero(GameplayAttrib::Read<float>(this, GTriggerKeys::kWidth));
        shape = WTrigger::kShapeBox;
        extents[0] = w;
        extents[1] = 50.0f;
        extents[2] = 1.0f;
        radius = std::sqrt(w * 0.5f * (w * 0.5f) + 0.25f);
    }

    // The heading rotation: z along the facing, x = up x facing.
    mWorld.xAxis[0] = mFacing.z;
    mWorld.xAxis[1] = 0.0f;
    mWorld.xAxis[2] = -mFacing.x;
    mWorld.zAxis[0] = mFacing.x;
    mWorld.zAxis[1] = 0.0f;
    mWorld.zAxis[2] = mFacing.z;
    mWorld.position[0] = mPosition.x;
    mWorld.position[1] = mPosition.y;
    mWorld.position[2] = mPosition.z;
    mWorld.sizeX = extents[0];
    mWorld.sizeY = extents[1];
    mWorld.sizeZ = extents[2];
    mWorld.radius = radius;
    mWorld.flags =
        shape | kWorldTriggerFlags |
        (GameplayAttrib::Read<uint8_t>(this, GTriggerKeys::kOneShot) ? uint32_t(WTrigger::kOneShot) : 0u);
    // The event carries the collection key, not a pointer, and OnInternalEvent looks the trigger
    // up by it. mWorld points at the member mEvent, so the two must stay together.
    mEvent = WTriggerEvent{kEGTriggerInternalKey, GetCollectionKey()};
    mWorld.event = &mEvent;
    mWorld.stamp = 0;

    const TypeRow* type = nullptr;
    for (const TypeRow& row : kTypes)
        if (HasAncestor(GetCollection(), row.ancestor)) {
            type = &row;
            break;
        }
    // A trigger of no listed type still has a working volume, but no type bits and no icon.
    if (!type) return;
    SetFlags(type->bits);
    if (type->bits & kCheckpoint)
        mWorld.flags &= ~uint32_t(WTrigger::kArmed); // starts disarmed, unregistered
    if (type->iconKind < 0) return;
    const bool shownTrap = GameplayAttrib::Read<uint8_t>(this, GTriggerKeys::kSpeedTrapShown) != 0;
    // A speed trap that is not yet shown gets icon kind 16 instead of 15. Below it is marked as
    // waiting and skips the career test.
    const int kind = (type->bits & kSpeedTrap) && !shownTrap ? 16 : type->iconKind;
    mIcon = World().AddWorldIcon(kind, mPosition, 0.0f, false);
    if (!mIcon) return;
    mIcon->colour = type->colour;
    mIcon->nameKey = StringHash(type->name);
    if ((type->bits & kSpeedTrap) && !shownTrap) {
        mIcon->flags = static_cast<uint8_t>((mIcon->flags & ~WorldIcon::kWanted) | WorldIcon::kWaiting);
        return;
    }
    // Only chop shops and shown speed traps get past this line; the other types keep the flags
    // their icon was created with.
    if (type->bits & (kCarLot | kSafehouse | kCheckpoint)) return;
    const int32_t threshold = GameplayAttrib::Read<int32_t>(this, GTriggerKeys::kCareerThreshold);
    // With a threshold of 5, a career value of 5 turns the icon on and 6 does not. A threshold of
    // 0 or less never does.
    if (threshold > 0 && World().GetCareerValue(kCareerValueId) <= threshold)
        mIcon->flags = static_cast<uint8_t>(mIcon->flags | WorldIcon::kWanted | WorldIcon::kOnMap);
}

// Keeps mInside in step with the world's events. An object's first inside event posts Enter and
// then Inside, and later ones post Inside alone. Exit is posted only when the trigger asks for it.
void GTrigger::OnWorldEvent(UCOM::Object* object, int type) {
    const auto it = std::find(mInside.begin(), mInside.end(), object);
    const bool inside = it != mInside.end();
    if (type == kEventLeft) {
        if (inside) mInside.erase(it);
        if (GameplayAttrib::Read<uint8_t>(this, GTriggerKeys::kExitNotice))
            PostTriggerMessage(kMTriggerExit, GetCollectionKey(), object);
        const uint16_t flags = GetFlags();
        if ((flags & kFinish) && (flags & (kCheckpoint | kHidden)) && mInside.empty()) {
            // kHidden must go first, because EnableEffects refuses to switch anything on while it
            // is set.
            ClearFlags(kHidden);
            EnableEffects(mArmed != 0);
        }
        // A gate is used up once an object leaves it: its icon and effects go until ShowIcon and
        // Refresh or CreateEffects bring them back.
        if (flags & kGate) {
            HideIcon();
            DestroyEffects();
        }
        return;
    }
    if (type != kEventInside) return;
    if (!inside) {
        // Only the first object to enter hides the effects, so this test has to run before the
        // object is added to the list.
        if ((GetFlags() & (kFinish | kCheckpoint)) && !(GetFlags() & kHidden) && mInside.empty()) {
            EnableEffects(false);
            // Set after the call above, since EnableEffects(false) clears kHidden itself.
            SetFlags(kHidden);
        }
        mInside.push_back(object);
        PostTriggerMessage(kMTriggerEnter, GetCollectionKey(), object);
    }
    PostTriggerMessage(kMTriggerInside, GetCollectionKey(), object);
}

void GTrigger::OnInternalEvent(const void* object, int type, uint32_t triggerKey) {
    GTrigger* trigger = FindTriggerByKey(triggerKey);
    // An event whose trigger no longer exists is dropped here.
    if (!trigger || !object) return;
    auto* owner = static_cast<UCOM::Object*>(const_cast<void*>(object));
    if (owner->QueryInterface<ITrafficAI>()) return; // traffic never sets triggers off
    trigger->OnWorldEvent(owner, type);
}

// Keeps the registry, the armed flag and the effects in line. A volume already registered is only
// re-armed, never added twice. The list of objects inside is left alone; ClearInside empties it.
void GTrigger::SetEnabled(bool on) {
    if (mRegistered) {
        if (on) {
            mWorld.flags |= WTrigger::kArmed;
        } else {
            WTriggerManager::Remove(&mWorld);
            mRegistered = 0;
            mWorld.flags &= ~uint32_t(WTrigger::kArmed);
        }
    } else if (on) {
        WTriggerManager::Add(&mWorld);
        mRegistered = 1;
        mWorld.flags |= WTrigger::kArmed;
    } else {
        mWorld.flags &= ~uint32_t(WTrigger::kArmed);
    }
    if (on) {
        // Gates get no effects from arming; theirs come from Refresh or a direct CreateEffects.
        if (!(GetFlags() & kGate)) CreateEffects();
    } else {
        DestroyEffects();
    }
    mArmed = on ? 1 : 0;
}

void GTrigger::AddActivation() {
    ++mActivationCount;
    // Several activities can share a trigger: after two additions and one removal it is still
    // armed. Testing mArmed rather than the count also re-arms a trigger that was switched off
    // directly.
    if (!mArmed) SetEnabled(true);
}

void GTrigger::RemoveActivation() {
    // Surplus removals are ignored, so the count cannot go below zero and swallow a later
    // activation.
    if (mActivationCount <= 0) return;
    if (--mActivationCount == 0) SetEnabled(false);
}

void GTrigger::Unregister() {
    // Only the registration changes here; the armed state and the effects are SetEnabled's
    // business.
    if (mRegistered) {
        WTriggerManager::Remove(&mWorld);
        mRegistered = 0;
    }
}

void GTrigger::ShowIcon() {
    if (mIcon) mIcon->flags = static_cast<uint8_t>(mIcon->flags | WorldIcon::kWanted | WorldIcon::kOnMap);
}

void GTrigger::HideIcon() {
    // The icon object is kept, so ShowIcon can bring it back; the destructor removes it.
    if (mIcon) mIcon->flags = static_cast<uint8_t>(mIcon->flags & ~(WorldIcon::kWanted | WorldIcon::kOnMap));
}

void GTrigger::CreateEffects() {
    const char* name = GameplayAttrib::Read<const char*>(this, GTriggerKeys::kParticleEffect);
    // Existing effects are kept, which makes repeated calls harmless. To rebuild them,
    // DestroyEffects has to run first.
    if (!name || !*name || mEffects[0] || mEffects[1]) return;
    const uint32_t key = Attrib::StringToKey(name);
    const float w = FiniteOrZero(GameplayAttrib::Read<float>(this, GTriggerKeys::kGateHalfWidth));
    if (w > 0.0f) {
        // Two posts across the facing: position -/+ w * (up x facing).
        const Vector3 across{mFacing.z * w, 0.0f, -mFacing.x * w};
        const Vector3 a{mPosition.x - across.x, mPosition.y, mPosition.z - across.z};
        const Vector3 b{mPosition.x + across.x, mPosition.y, mPosition.z + across.z};
        mEffects[0] = World().CreateEffectGroup(key, kEffectGroupFlags, a, this);
        mEffects[1] = World().CreateEffectGroup(key, kEffectGroupFlags, b, this);
    } else {
        mEffects[0] = World().CreateEffectGroup(key, kEffectGroupFlags, mPosition, this);
    }
}

void GTrigger::DestroyEffects() {
    for (void*& e : mEffects) {
        if (e) World().DestroyEffectGroup(e);
        // Clearing the slot prevents a second destroy and lets CreateEffects fill it again.
        e = nullptr;
    }
}

void GTrigger::EnableEffects(bool on) {
    if (on) {
        if (GetFlags() & kHidden) return;
        for (void* e : mEffects)
            if (e) World().EnableEffectGroup(e, true);
    } else {
        for (void* e : mEffects)
            if (e) World().EnableEffectGroup(e, false);
        // Switching off also forgets that the effects were hidden, so a caller that hides them for
        // an object inside sets the flag again afterwards.
        ClearFlags(kHidden);
    }
}

// Works out the same spots as CreateEffects and moves each to the ground. `points` needs room for
// two. It fails as soon as one spot has no ground within the search distance, and the points
// before it have already been moved by then.
bool GTrigger::GroundPoints(Vector3* points, int* count) const {
    const float w = FiniteOrZero(GameplayAttrib::Read<float>(this, GTriggerKeys::kGateHalfWidth));
    if (w > 0.0f) {
        const Vector3 across{mFacing.z * w, 0.0f, -mFacing.x * w};
        points[0] = Vector3{mPosition.x - across.x, mPosition.y, mPosition.z - across.z};
        points[1] = Vector3{mPosition.x + across.x, mPosition.y, mPosition.z + across.z};
        *count = 2;
    } else {
        points[0] = mPosition;
        *count = 1;
    }
    for (int i = 0; i < *count; ++i) {
        float h = 0.0f;
        if (!World().FindGround(points[i], kGroundSearch, h)) return false;
        points[i].y = h;
    }
    return true;
}

void GTrigger::Refresh() {
    // The old effects go first, otherwise CreateEffects would find them and do nothing.
    DestroyEffects();
    // A finish trigger that is not the race's current checkpoint ends up with no effects.
    if ((GetFlags() & kFinish) && World().CurrentCheckpointTrigger() != GetCollectionKey()) return;
    ClearFlags(kHidden);
    if (GetFlags() & kGate) {
        Vector3 points[2];
        int count = 0;
        // The ground check serves only as a condition here: a gate without ground at each of its
        // spots stays without effects.
        if (!GroundPoints(points, &count)) return;
    }
    CreateEffects();
    // New effect groups start disabled, so an armed trigger has to switch them on.
    if (mArmed) EnableEffects(true);
}

void DisarmEngageTriggers() {
    for (TriggerIterator it(GTrigger::kEngage); GTrigger* t = it.Get(); it.Next()) {
        // Engage triggers without a target activity stay as they are.
        if (!GameplayAttrib::Read<uint32_t>(t, GTriggerKeys::kTargetActivity)) continue;
        t->Unregister();
        // The volume has already left the registry, so this only clears the armed state and
        // destroys the effects. The activation count is untouched, and the next AddActivation arms
        // the trigger again.
        t->SetEnabled(false);
        t->HideIcon();
    }
}
