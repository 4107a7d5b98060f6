#pragma once
// Gameplay triggers: zones placed in the world that report objects entering,
// staying in and leaving them, with optional particle effects and a world
// icon. Each embeds the world trigger volume that the world's trigger
// registry tests against moving objects.
#include "core/Service.h"
#include "core/Vector.h"
#include "gameplay/GRuntimeInstance.h"
#include "world/collision/WTrigger.h"

#include <cstdint>
#include <vector>

namespace UCOM {
class Object;
}

// A world icon as triggers set it up (kind, flags, colour, minimap name).
struct WorldIcon {
    enum : uint8_t {
        kWanted = 0x01,
        kOnMap = 0x02,
        kPlaced = 0x04,
        kDisplayed = 0x08,
        kRemovable = 0x10,
        kGrounded = 0x20,
        kWaiting = 0x40,
        kAlwaysDisplayed = 0x80,
    };
    uint8_t kind;
    uint8_t flags;
    int16_t section;
    int16_t neighbourSection;
    uint16_t heading;
    void* model;
    void* effect;
    float position[3];
    uint32_t colour;
    uint32_t nameKey;
};
static_assert(sizeof(WorldIcon) == 36);

class GTrigger;

// What triggers need of the world icons, the effect system and the career
// data. Until their owners install theirs there are no icons and no effects,
// career values read 0 and no race has a checkpoint trigger.
class GTriggerWorld {
public:
    virtual ~GTriggerWorld() = default;
    virtual WorldIcon* AddWorldIcon(int kind, const Vector3& position, float heading,
                                    bool removableByZone) = 0;
    // An effect group from the effect name's key (flags 0x8040000), placed
    // without motion at the position, owned by the trigger, disabled.
    virtual void* CreateEffectGroup(uint32_t effectKey, uint32_t flags, const Vector3& position,
                                    GTrigger* owner) = 0;
    virtual void EnableEffectGroup(void* group, bool on) = 0;
    virtual void DestroyEffectGroup(void* group) = 0;
    // The career value of a data-access id.
    virtual int GetCareerValue(int id) = 0;
    // The collection key of the current race's checkpoint trigger (0: none).
    virtual uint32_t CurrentCheckpointTrigger() = 0;
    // Ground height below a point within the search distance.
    virtual bool FindGround(const Vector3& point, float search, float& height) = 0;
};

class NullGTriggerWorld final : public GTriggerWorld {
public:
    // The gameplay manager's world icons.
    WorldIcon* AddWorldIcon(int kind, const Vector3& position, float heading, bool removableByZone) override;
    void* CreateEffectGroup(uint32_t, uint32_t, const Vector3&, GTrigger*) override { return nullptr; }
    void EnableEffectGroup(void*, bool) override {}
    void DestroyEffectGroup(void*) override {}
    int GetCareerValue(int) override { return 0; }
    uint32_t CurrentCheckpointTrigger() override { return 0; }
    // The world's ground within the search distance below or above the point.
    bool FindGround(const Vector3& point, float search, float& height) override;
};

using GTriggerWorldService = Service<GTriggerWorld, NullGTriggerWorld>;

// Trigger attribute keys.
namespace GTriggerKeys {
constexpr uint32_t kDimensions = 0x6D9E21ADu;
constexpr uint32_t kRadius = 0x39BF8002u;
constexpr uint32_t kWidth = 0x5816C1FCu;
constexpr uint32_t kOneShot = 0xCE4261ACu;
constexpr uint32_t kParticleEffect = 0x5EF34802u;
constexpr uint32_t kGateHalfWidth = 0x394ABBC6u;
constexpr uint32_t kExitNotice = 0xB2AC32C7u;
constexpr uint32_t kCareerThreshold = 0x6CE23062u;
constexpr uint32_t kSpeedTrapShown = 0x1BB16F14u;
constexpr uint32_t kTargetActivity = 0x277566F3u;
} // namespace GTriggerKeys

constexpr uint32_t kMTriggerEnter = 0x459EABF5u;
constexpr uint32_t kMTriggerInside = 0xB8AA9733u;
constexpr uint32_t kMTriggerExit = 0xA72E4B1Bu;
constexpr uint32_t kEGTriggerInternalKey = 0xC34649C0u;

class GTrigger : public GRuntimeInstance {
public:
    // Type bits, kept in the instance flags.
    enum : uint16_t {
        kHidden = 0x0008, // effects hidden while an object is inside
        kGate = 0x0010,
        kSpeedTrap = 0x0100,
        kEngage = 0x0200,
        kFinish = 0x0400,
        kCheckpoint = 0x0800,
        kTypeA3 = 0x1000,
        kCarLot = 0x2000,
        kChopShop = 0x4000,
        kSafehouse = 0x8000,
    };
    enum : int { kEventInside = 1, kEventLeft = 2 };

    explicit GTrigger(uint32_t collectionKey);
    ~GTrigger() override;

    // An object inside (1) or gone (2).
    void OnWorldEvent(UCOM::Object* object, int type);
    // The action of the world trigger's event: finds the trigger by key and
    // hands it the object, ignoring traffic and objects that own no
    // interfaces.
    static void OnInternalEvent(const void* object, int type, uint32_t triggerKey);

    void SetEnabled(bool on);
    void ShowIcon();
    void HideIcon();
    void ClearInside() { mInside.clear(); }
    void Refresh();
    void CreateEffects();
    void DestroyEffects();
    void EnableEffects(bool on);
    // Arms or disarms as the activities that link to it come and go.
    void AddActivation();
    void RemoveActivation();

    const WTrigger& GetWorldTrigger() const { return mWorld; }
    const Vector3& GetTriggerPosition() const { return mPosition; }
    const Vector3& GetFacing() const { return mFacing; }
    bool IsRegistered() const { return mRegistered != 0; }
    bool IsArmed() const { return mArmed != 0; }
    int GetActivationCount() const { return mActivationCount; }
    size_t InsideCount() const { return mInside.size(); }
    WorldIcon* GetIcon() const { return mIcon; }
    void* GetEffect(int i) const { return mEffects[i]; }
    // The objects inside.
    const std::vector<UCOM::Object*>& Inside() const { return mInside; }

    // Takes the world trigger out of the registry (engage triggers).
    void Unregister();

private:
    void Construct();
    bool GroundPoints(Vector3* points, int* count) const;

    WTrigger mWorld;
    Vector3 mFacing{};
    Vector3 mPosition{};
    uint8_t mRegistered = 0;
    std::vector<UCOM::Object*> mInside;
    WTriggerEvent mEvent{};
    void* mEffects[2] = {nullptr, nullptr};
    WorldIcon* mIcon = nullptr;
    uint8_t mArmed = 0;
    int mActivationCount = 0;
};

// Every engage trigger whose TargetActivity is set is taken out of the world
// trigger registry, disarmed, stripped of its effects and its icon hidden.
void DisarmEngageTriggers();
