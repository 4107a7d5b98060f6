#pragma once
// The drawing behaviours of vehicles: the behaviour a vehicle loads for its
// DRAW mechanic is its face towards the renderer. It opens the car's render
// connection, fills the car's service packet each drawn frame from the
// vehicle's chassis, engine, damage and lights, and is the vehicle's world
// model: world code hides its parts, and spawns detached body parts from it
// that live on as DrawVehicle::Part models with their own connections.
//
// The classes, by factory name and the draw kind handed to the connection:
//   DrawTraffic 4, DrawCopCar 3, DrawNISCar 6, DrawRaceCar from the driver
//   class (0 and 9 give 0, 6 gives 1, 8 gives 7, others 2).
#include "car/drawing/RenderConnPackets.h"
#include "core/Quaternion.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Attachable.h"
#include "game/sim/Effect.h"
#include "game/sim/Model.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "world/props/ITriggerableModel.h"

#include <cstdint>
#include <map>
#include <memory>

class IChassis;
class IDamageableVehicle;
class IRBVehicle;
class INISCarControl;
class ISpikeable;
class IWheelDamage;
class ITransmission;
class IEngine;
class IEngineDamage;
class ModelTrigger;
namespace CollisionGeometry {
struct Bounds;
}

// The draw kind a race car's connection gets from its driver class.
int DrawKindForDriverClass(int driverClass);

class DrawVehicle : public VehicleBehavior, public IRenderable, public IModel, public IAttachable {
public:
    class Part;
    class Effect;
    class EffectList;

    // The most detached parts alive at once; a spawn past it is refused.
    static constexpr unsigned kMaxLiveParts = 96;
    // The attribute class of detached parts' models.
    static constexpr uint32_t kSmackableClassKey = 0xCE70D7DB;

    DrawVehicle(const BehaviorParams& params, unsigned extraInterfaces);
    ~DrawVehicle() override;

    // Behavior.
    void Reset() override {}

    // The first word of the vehicle's attribute record.
    virtual uint32_t GetVehicleKey() const;
    virtual float GetViewDistance() const = 0;

    // IRenderable.
    bool IsVisible() const override { return InView(); }
    IModel* GetModel() const override { return const_cast<DrawVehicle*>(this); }

    // IAttachable.
    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable*) override {}
    void OnDetached(IAttachable*) override {}
    const Sim::Attachments* GetAttachments() const override { return mAttachments; }

    // IModel.
    void Update(float) override {}
    // A vehicle has no model key (the null key).
    uint32_t GetModelKey() const override { return 0; }
    uint32_t GetWorldID() const override;
    IModel* GetRootModel() override { return this; }
    IModel* GetParentModel() const override { return nullptr; }
    HCAUSE__* GetCauseHandle() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }
    bool IsInactive() const override;
    void GetLinearVelocity(Vector3& out) const override;
    void GetAngularVelocity(Vector3& out) const override;
    void GetTransform(Matrix4& out) const override;
    const Attrib::Instance* GetAttributes() const override;
    // The owner's event sequencer (null without one).
    EventSequencer::IEngine* GetEventSequencer() const;
    IModel* GetChildPart(uint32_t modelKey) const override { return FindChild(modelKey); }
    IModel* SpawnChildPart(uint32_t partKey, const Attrib::Instance* attributes) override;
    void Release() override { ResetAttachments(); }
    uint32_t GetSeenValue() const override { return mModelValue; }

    // The model value and scale world code stores on the vehicle.
    void SetModelValue(uint32_t value, float scale) {
        mModelValue = value;
        mModelScale = scale;
    }
    uint32_t GetModelValue() const { return mModelValue; }
    float GetModelScale() const { return mModelScale; }
    virtual void Deactivate();
    void Activate();
    const CollisionGeometry::Bounds* GetBounds() const { return mBounds; }
    // Calls the visitor for each attached model whose root is this one until
    // it answers false.
    template <class F> void VisitChildren(F visit) const {
        for (unsigned i = 0; mAttachments != nullptr && i < mAttachments->Count(); ++i)
            if (IModel* m = ChildModelAt(i))
                if (!visit(m)) return;
    }
    // The attached model of that key (the null key finds nothing).
    IModel* FindChild(uint32_t modelKey) const;
    // Spawns a detached part (see the source): null when it cannot be made.
    IModel* SpawnPart(uint32_t value, uint32_t partKey, uint32_t modelKey);
    // Replaces the attachment list by an empty one.
    virtual void ResetAttachments();

    // World effects on the vehicle, one per effect key: the first play of a
    // key makes its effect, every play fires it (the null key is ignored).
    void PlayEffect(uint32_t key, const Attrib::Collection* effect, const Vector3& position,
                    const Vector3& direction, bool local);
    void StopEffect(uint32_t key);
    void StopAllEffects();
    const EffectList& GetEffects() const { return *mEffects; }

protected:
    IModel* ChildModelAt(unsigned i) const;
    const Attrib::Collection* OwnerCollection() const;

    const CollisionGeometry::Bounds* mBounds = nullptr;
    Sim::Attachments* mAttachments;
    std::unique_ptr<EffectList> mEffects;
    uint32_t mModelValue = 0;
    float mModelScale = 0.0f;
};

class DrawCar : public DrawVehicle {
public:
    DrawCar(const BehaviorParams& params, int drawKind);
    ~DrawCar() override;

    bool OnService(Sim::Connection* connection, Sim::Packet* packet) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;
    // Fills the car's service packet for one drawn frame.
    virtual void FillService(RenderConn::Pkt_Car_Service& packet);

    // IRenderable: the render connection is open and ready.
    bool IsDrawn() const override;

    // IModel.
    bool IsInactive() const override;
    void Deactivate() override;
    bool InView() const override { return mInView != 0; }
    float GetViewDistance() const override { return mViewDistance; }
    void Release() override;
    void ResetAttachments() override;
    void HidePart(uint32_t key) override;
    void ShowPart(uint32_t key) override;
    bool IsPartShown(uint32_t key) const override { return mHiddenParts.find(key) == mHiddenParts.end(); }

    Sim::Connection* GetRenderConnection() const { return mRenderConnection; }
    // The drift flag the last fill decided.
    bool IsDrifting() const { return mDrifting; }

protected:
    void FetchInterfaces(const UCrc32& mechanic);
    void CloseRenderConnection();

    Sim::Connection* mRenderConnection = nullptr;
    IVehicle* mVehicleCache = nullptr;
    IChassis* mChassis = nullptr;
    IDamageable* mDamageable = nullptr;
    IDamageableVehicle* mDamageableVehicle = nullptr;
    IRBVehicle* mRBVehicle = nullptr;
    INISCarControl* mNISControl = nullptr;
    ISpikeable* mSpikeable = nullptr;
    IWheelDamage* mWheelDamage = nullptr;
    std::map<uint32_t, int32_t> mHiddenParts;
    uint8_t mInView = 0;
    float mViewDistance = 0.0f;
    uint8_t mReleased = 0;
    bool mDrifting = false;
};

class DrawPerformanceCar : public DrawCar {
public:
    DrawPerformanceCar(const BehaviorParams& params, int drawKind);
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void FillService(RenderConn::Pkt_Car_Service& packet) override;

protected:
    ITransmission* mTransmission = nullptr;
    IEngine* mEngine = nullptr;
};

class DrawTraffic : public DrawCar {
public:
    explicit DrawTraffic(const BehaviorParams& params) : DrawCar(params, 4) {}
    static Behavior* Construct(const BehaviorParams& params);
};

class DrawCopCar : public DrawPerformanceCar {
public:
    explicit DrawCopCar(const BehaviorParams& params) : DrawPerformanceCar(params, 3) {}
    static Behavior* Construct(const BehaviorParams& params);
};

class DrawNISCar : public DrawPerformanceCar {
public:
    explicit DrawNISCar(const BehaviorParams& params) : DrawPerformanceCar(params, 6) {}
    static Behavior* Construct(const BehaviorParams& params);
};

class DrawRaceCar : public DrawPerformanceCar {
public:
    DrawRaceCar(const BehaviorParams& params, int drawKind);
    void OnBehaviorChange(const UCrc32& mechanic) override;
    void FillService(RenderConn::Pkt_Car_Service& packet) override;
    // Null without an IVehicle on the owner.
    static Behavior* Construct(const BehaviorParams& params);

protected:
    IEngineDamage* mEngineDamage = nullptr;
};

// A world effect a model plays under a key.
class DrawVehicle::Effect : public Sim::Effect {
public:
    Effect(uint32_t key, uint32_t ownerWorldId, const Attrib::Collection* owner)
        : Sim::Effect(ownerWorldId, owner), mKey(key) {}
    uint32_t GetKey() const { return mKey; }

private:
    uint32_t mKey;
};

// The effects of one model, at most one per key.
class DrawVehicle::EffectList {
public:
    void Play(uint32_t key, uint32_t worldId, const Attrib::Collection* owner,
              const Attrib::Collection* effect, const Vector3& position, const Vector3& direction,
              bool local);
    void Stop(uint32_t key) { mEffects.erase(key); }
    void StopAll() { mEffects.clear(); }
    const Effect* Find(uint32_t key) const {
        auto it = mEffects.find(key);
        return it != mEffects.end() ? it->second.get() : nullptr;
    }
    unsigned Count() const { return static_cast<unsigned>(mEffects.size()); }

private:
    std::map<uint32_t, std::unique_ptr<Effect>> mEffects;
};

// A body part broken off a vehicle: a world model of its own, drawn through a
// VehicleFragmentConn, that removes itself once it has been out of view for
// longer than its lifetime attribute.
class DrawVehicle::Part : public Sim::Model, public EventSequencer::IContext, public ITriggerableModel {
public:
    static constexpr uint32_t kLifetimeKey = 0xC141F7F8;
    // The attribute naming the part's event sequence (the key vehicles name
    // theirs with).
    static constexpr uint32_t kEventSequenceKey = 0x5AAB860F;

    Part(IModel* root, const CollisionGeometry::Bounds* bounds, uint32_t value,
         const Attrib::Collection* collection, uint32_t vehicleWorldId, uint32_t modelKey);
    ~Part() override;

    static unsigned LiveCount();

    // Activation: the trigger disarmed, the fragment connection opened, the
    // lifetime armed when the attribute is above 0, the part's event sequence
    // started.
    void OnActivate() override;
    void Deactivate();
    bool ServeRenderPacket(Sim::Packet* packet) override;
    void Update(float dt) override;
    // Places the trigger box on the part (none for an empty box); disarmed
    // unless keepArmed.
    void PlaceTrigger(const Matrix4& matrix, bool keepArmed) override;
    void GetTransform(Matrix4& out) const override;

    // EventSequencer::IContext.
    void* GetContextInterface() override { return static_cast<IModel*>(this); }
    bool GetContextPosition(float position[4]) override;
    EventSequencer::IEngine* GetSequencer() const { return mSequencer; }

    // The part's own world effects, as the vehicle's.
    void PlayEffect(uint32_t key, const Attrib::Collection* effect, const Vector3& position,
                    const Vector3& direction, bool local);
    void StopEffect(uint32_t key) { mEffects.Stop(key); }
    void StopAllEffects() { mEffects.StopAll(); }
    const EffectList& GetEffects() const { return mEffects; }

    uint32_t GetModelKey() const override { return mModelKey; }
    IModel* GetRootModel() override { return mRoot != nullptr ? mRoot : this; }
    uint32_t GetSeenValue() const override { return mValue; }
    IModel* SpawnChildPart(uint32_t, const Attrib::Instance*) override { return nullptr; }
    void HidePart(uint32_t) override {}
    void ShowPart(uint32_t) override {}
    bool IsPartShown(uint32_t) const override { return false; }
    const Attrib::Instance* GetAttributes() const override { return &mAttributes; }

    float GetViewDistance() const { return mViewDistance; }
    float GetLifetime() const;
    bool IsLifetimeArmed() const { return mLifetimeArmed != 0; }
    float GetElapsed() const { return mElapsed; }
    ModelTrigger* GetTrigger() const { return mTrigger; }
    // Set once the part released itself at the end of its lifetime.
    bool IsReleased() const { return mReleased; }

private:
    IModel* mRoot;
    uint32_t mModelKey;
    uint32_t mValue;
    ModelTrigger* mTrigger = nullptr;
    Quaternion mTriggerOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Attrib::Instance mAttributes;
    uint8_t mLifetimeArmed = 0;
    float mElapsed = 0.0f;
    uint32_t mVehicleWorldId;
    float mViewDistance = 0.0f;
    EventSequencer::IEngine* mSequencer = nullptr;
    EffectList mEffects;
    bool mReleased = false;
};
