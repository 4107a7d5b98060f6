#pragma once
// The simulated models of props: Props::BaseModel (one prop or prop part),
// Props::Scenery (the model of one placed instance) and Props::Animation (a
// scenery model whose instance a world animation moves); their animation
// handles and avoidance records.
#include "ai/avoidable/AIAvoidable.h"
#include "ai/avoidable/IAvoidable.h"
#include "attrib/Instance.h"
#include "core/Matrix.h"
#include "core/Service.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Connection.h"
#include "game/sim/Model.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/props/ITriggerableModel.h"
#include "world/props/Props.h"

#include <cstdint>

class ModelTrigger;
struct SceneryModelSet;
namespace CollisionGeometry {
struct Bounds;
}

namespace Props {

// Attributes of the class "smackable" that props read.
namespace SmackableKeys {
constexpr uint32_t kAIAvoidable = 0x6E4DE905u;
constexpr uint32_t kCameraAvoidable = 0xE9D83D0Cu;
constexpr uint32_t kNoTrigger = 0x73C58CBFu;
constexpr uint32_t kStartSequencer = 0x5739788Bu;
constexpr uint32_t kOutOfViewTime = 0xC141F7F8u;
constexpr uint32_t kNeverRemembered = 0x92694AECu;
// The layout word that names the prop's event-sequence definition.
constexpr uint32_t kSequenceOffset = 12;
} // namespace SmackableKeys

// The world animation's node that moves an animated prop.
class IAnimator {
public:
    virtual ~IAnimator() = default;
    // The node's transform (simulation axes) and velocities; false when it
    // has none to give.
    virtual bool GetAnimatedTransform(Matrix4& out, Vector3& linear, Vector3& angular) = 0;
    virtual void ShowNode(bool shown) = 0;
    virtual bool IsNodeShown() const = 0;
    // The handle the node was registered with goes away.
    virtual void OnHandleReleased(class AnimHandle* handle) = 0;
};

class IAnimationTarget {
public:
    virtual void OnAnimatorReleased() = 0;
    virtual void FireEvents(const uint32_t* values, int count) = 0;
    virtual ~IAnimationTarget() = default;
};

// Ties an animated instance to the node that moves it, by animation key. At
// most 64 live at a time.
class AnimHandle : public IAnimationTarget {
public:
    static constexpr int kMaxHandles = 64;

    void OnAnimatorReleased() override;
    // Passes each value in order to the prop's event sequencer as an event
    // key; nothing without a prop or a sequencer.
    void FireEvents(const uint32_t* values, int count) override;
    ~AnimHandle() override;

    IAnimator* GetAnimator() const { return mAnimator; }
    InstanceRecord* GetInstance() const { return mInstance; }
    uint32_t GetKey() const { return mKey; }
    // The section's record forgets the handle; it goes when no node holds it.
    void ForgetInstance();

    static int Count();

private:
    friend AnimHandle* GetAnimHandle(uint32_t key, InstanceRecord* instance, IAnimator* animator);
    explicit AnimHandle(uint32_t key) : mKey(key) {}

    IAnimator* mAnimator = nullptr;
    InstanceRecord* mInstance = nullptr;
    uint32_t mKey;
};

// How the world animation ties its nodes to the props of their animation
// keys without linking the props: one installed object. The null form ties
// nothing (no node drives a prop).
class AnimatorLink {
public:
    virtual ~AnimatorLink() = default;
    // The node takes the key's handle; a node that held it is told that it
    // lost it. Null for key 0 or when no handle can be had.
    virtual AnimHandle* Attach(uint32_t key, IAnimator* node) = 0;
    // The node goes: its handle no longer names it (and goes when no prop
    // holds it either).
    virtual void Detach(AnimHandle* handle, IAnimator* node) = 0;
};
class NullAnimatorLink final : public AnimatorLink {
public:
    AnimHandle* Attach(uint32_t, IAnimator*) override { return nullptr; }
    void Detach(AnimHandle*, IAnimator*) override {}
};
using AnimatorLinkService = Service<AnimatorLink, NullAnimatorLink>;
// The props' own link (installed by Install, Props.h).
AnimatorLink& TheAnimatorLink();

// The handle of a key (made when absent and fewer than 64 live); the
// animator and the instance are stored when given. Null for key 0, for a
// 65th key and for an instance while another instance holds the key's
// handle.
AnimHandle* GetAnimHandle(uint32_t key, InstanceRecord* instance, IAnimator* animator);
// The world animation attaches its node.
AnimHandle* RegisterAnimator(uint32_t key, IAnimator* animator);
AnimHandle* FindAnimHandle(uint32_t key);

// The render connection's service of a prop ("Pkt_Smackable_Service", 16
// bytes with its table pointer): at byte 4 whether the prop was drawn in the
// last frame, at 8 its view distance and at 12 a 32-bit value, which the prop
// answers with its visible-parts mask. The prop reads and writes those bytes
// of whichever packet of that type the connection builds.
class SmackableServicePacket : public Sim::Packet {
public:
    UCrc32 ConnectionClass() const override { return UCrc32("SmackableRenderConn"); }
    UCrc32 PacketName() const override { return UCrc32("Pkt_Smackable_Service"); }
    unsigned Size() const override { return sizeof(*this); }

    uint8_t inView = 0;
    float viewDistance = 0.0f;
    uint32_t value = 0;

    // Where the prop finds the two fields in the packet's bytes.
    static constexpr unsigned kInViewAt = 4;
    static constexpr unsigned kValueAt = 12;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(SmackableServicePacket) == 16, "a smackable service packet is 16 bytes");
#endif

class BaseModel : public Sim::Model,
                  public ITriggerableModel,
                  public AI::IAvoidable,
                  public EventSequencer::IContext {
public:
    class Avoidable;

    // A prop part: its parent model (none for a whole prop), bounds, part
    // name key, attributes, the part table it shares and its entry there.
    BaseModel(BaseModel* parent, const CollisionGeometry::Bounds* bounds, uint32_t partKey,
              const Attrib::Instance& attributes, const SceneryModelSet* partTable, uint16_t partIndex,
              uint32_t modelName, unsigned extraInterfaces = 0);
    ~BaseModel() override;

    // The main operations.
    virtual bool OpenPropConnection();
    // The smackable that took the prop over asks for its render connection.
    void OnActivate() override { OpenPropConnection(); }
    virtual void ResetAvoidableBody();
    void OnRenderConnected() override;
    bool ServeRenderPacket(Sim::Packet* packet) override;
    void OnRenderDisconnected() override;
    // The avoidance circle: false without an active avoidance record.
    virtual bool GetAvoidableBounds(Vector3& position, float& radius) const;
    // Runs down the timer of a knocked-over prop out of view; true when the
    // prop was released.
    virtual bool UpdateOutOfViewTimer(float dt);
    virtual uint32_t GetExclusionMask() const { return 0; }
    virtual int16_t GetRenderValue(int i) const {
        (void)i;
        return -1;
    }
    // A knocked-over prop (its render connection open and its body flying).
    virtual bool IsLive() const { return GetRenderConnection() != nullptr; }

    // IModel.
    void Update(float dt) override;
    uint32_t GetWorldID() const override;
    void GetLinearVelocity(Vector3& out) const override;
    void GetAngularVelocity(Vector3& out) const override;
    void GetTransform(Matrix4& out) const override;
    const Attrib::Instance* GetAttributes() const override { return &mAttributes; }
    IModel* SpawnChildPart(uint32_t partKey, const Attrib::Instance* attributes) override;
    void Release() override;
    void HidePart(uint32_t partKey) override;
    void ShowPart(uint32_t partKey) override;
    bool IsPartShown(uint32_t partKey) const override;

    // ITriggerableModel: mode 1 of SetTrigger.
    void PlaceTrigger(const Matrix4& matrix, bool armed) override { SetTrigger(1, armed, matrix); }
    // Mode 1 makes or moves the trigger box (half extents from the bounds)
    // and arms or disarms it; mode 0 destroys it.
    void SetTrigger(int mode, bool armed, const Matrix4& matrix);
    ModelTrigger* GetTrigger() const { return mTrigger; }

    // AI::IAvoidable: the avoidance record is made when asked and absent,
    // deleted when told false; avoidable while it exists and the model
    // stands (a part: while it has a render connection).
    void SetAvoidable(bool avoidable) override;
    bool IsAvoidable() const override;
    Avoidable* GetAvoidable() const { return mAvoidable; }

    // EventSequencer::IContext.
    void* GetContextInterface() override { return static_cast<IModel*>(this); }
    bool GetContextPosition(float position[4]) override;

    // The event sequencer from the layout's definition (nothing without one).
    void StartSequencer();
    void StopSequencer();
    EventSequencer::IEngine* GetSequencer() const { return mSequencer; }

    IBody* GetBody() { return &mBody; }
    const CollisionGeometry::Bounds* GetPropBounds() const { return mPropBounds; }
    uint32_t GetModelName() const { return mModelName; }
    uint32_t GetVisibleParts() const { return mVisibleParts; }
    float GetOutOfViewTimer() const { return mOutOfViewTimer; }
    bool IsDead() const { return mDead; }
    bool IsTracked() const { return (mFlags & kTracked) != 0; }
    void SetCameraTracking(bool on);
    bool ReadFlag(uint32_t key) const;
    float ReadFloat(uint32_t key) const;
    Vector3 HalfExtents() const;

    static int CountModels();

protected:
    // Whether the avoidance record may steer drivers now.
    virtual bool AvoidableNow() const { return GetRenderConnection() != nullptr; }
    void ClearOutOfViewTimer() { mOutOfViewTimer = 0.0f; }
    const SceneryModelSet* GetPartTable() const { return mPartTable; }
    uint16_t GetPartIndex() const { return mPartIndex; }
    // The child entries of this part in the part table.
    bool FindChildEntry(uint32_t partKey, int* index) const;
    void MarkDead() { mDead = true; }

private:
    enum : uint16_t { kTracked = 0x1 };

    // The model's face as a body the cameras and the AI follow.
    class Body : public IBody {
    public:
        Body(UCOM::Object* owner, BaseModel* model) : IBody(owner), mModel(model) {}
        void GetTransform(Matrix4& out) const override { mModel->GetTransform(out); }
        void GetLinearVelocity(Vector3& out) const override { mModel->GetLinearVelocity(out); }
        void GetAngularVelocity(Vector3& out) const override { mModel->GetAngularVelocity(out); }
        void GetDimension(Vector3& out) const override { out = mModel->HalfExtents(); }
        const Attrib::Instance& GetAttributes() const override { return mModel->mAttributes; }
        uint32_t GetWorldID() const override { return mModel->GetWorldID(); }

    private:
        BaseModel* mModel;
    };

    Attrib::Instance mAttributes;
    const SceneryModelSet* mPartTable;
    uint32_t mModelName;
    ModelTrigger* mTrigger = nullptr;
    float mOutOfViewTimer = 0.0f;
    uint16_t mPartIndex;
    uint16_t mFlags = 0;
    uint32_t mVisibleParts = 0xFFFFFFFFu;
    Avoidable* mAvoidable = nullptr;
    EventSequencer::IEngine* mSequencer = nullptr;
    const CollisionGeometry::Bounds* mPropBounds;
    bool mDead = false;
    Body mBody;
};

// The avoidance record of a prop: in the AI's list of avoidables, its body
// the prop's own (a flying prop's, its smackable's).
class BaseModel::Avoidable : public AIAvoidable {
public:
    explicit Avoidable(BaseModel* owner);
    ~Avoidable() override;
    bool GetAvoidShape(Vector3& position, float& radius) const override;
    static int Count();

private:
    BaseModel* mOwner;
};

// The model of one placed instance.
class Scenery : public BaseModel {
public:
    Scenery(InstanceRecord* record, const CollisionGeometry::Bounds* bounds,
            const Attrib::Instance& attributes, const SceneryModelSet* partTable, uint32_t modelName);
    ~Scenery() override;

    bool OpenPropConnection() override;
    void OnRenderConnected() override;
    void Release() override;
    uint32_t GetExclusionMask() const override { return mRecord->exclusionMask; }
    int16_t GetRenderValue(int i) const override { return mRecord->renderValues[i & 1]; }

    // ISceneryModel.
    // The instance's placement: its orientation with the position moved by
    // the bounds' pivot turned by it; false without bounds.
    bool GetPlacement(Matrix4& out) const;
    // Back to standing: children, connection, body and sequencer gone, the
    // static copy shown, the trigger armed at the placement (unless it has
    // none), the sequencer, camera and avoidance set up by the attributes.
    virtual void Reset();
    uint32_t GetAnimationKey() const;
    // Knocks the prop over without a collision.
    void SpawnNow();

    InstanceRecord* GetRecord() const { return mRecord; }
    void SetRecord(InstanceRecord* record) { mRecord = record; }
    uint32_t GetOpenings() const { return mOpenings; }
    // Whether the static copy counts as shown (for an animated instance, its
    // node).
    bool IsStaticCopyShown() const;
    void ShowStaticCopy(bool shown);

protected:
    bool AvoidableNow() const override { return GetRenderConnection() == nullptr; }

private:
    InstanceRecord* mRecord;
    uint32_t mOpenings = 0;
};

// A scenery model whose instance a world animation moves.
class Animation : public Scenery {
public:
    Animation(InstanceRecord* record, const CollisionGeometry::Bounds* bounds,
              const Attrib::Instance& attributes, const SceneryModelSet* partTable, uint32_t modelName);
    ~Animation() override;

    void GetLinearVelocity(Vector3& out) const override;
    void GetAngularVelocity(Vector3& out) const override;
    // Takes the animation's transform into the instance record and its
    // velocities into the model, and moves the trigger box along.
    void Step();
    static Animation* First();
    Animation* Next() const;

private:
    Vector3 mLinear{0, 0, 0};
    Vector3 mAngular{0, 0, 0};
};

// A prop for a record, or null when 2048 scenery models live, when the
// bounds of the record's model key are missing or empty, or without a
// collection.
Scenery* CreateSceneryProp(InstanceRecord* record, const Attrib::Instance& attributes);

} // namespace Props
