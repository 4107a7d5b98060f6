#pragma once
// The full damage rig of a car (AttachSystemInPhysics): a tree of breakable
// parts rooted at the car body and joined by hinges, the deformable meshes of
// the panels with the 25 damage zones of the body, and the anchors and mounts
// by which lights, plates and mounted parts follow the deformed body. Its
// records come whole from the car's damage image (AttachCore and
// AttachDefinition are the image's two blocks); until the image has arrived
// every query gives its not-loaded answer, snapshot requests are remembered
// and up to three calls wait.
//
// The rig follows the owner's transform in fixed 1/60 s sub-steps, swings its
// loose parts on their joints, hears the car's collisions (dents and crushes
// queued for the next step, joints hit, zones raised) and announces what
// changed. At most eight full rigs work at once; a ninth stays inert.
#include "physics/damage/AttachRecords.h"
#include "physics/damage/IAttachmentSystem.h"
#include "physics/damage/IDamageReset.h"

#include <cstdint>

class IVehicle;
class ISimable;
class IRigidBody;
class MemImageInterface;
namespace Attrib {
class Instance;
}

// Lets a loaded damage image's resource go (the rig's destructor).
void ReleaseDamageImage(void* resource);

// The records' owner: its own virtual operations, as the part and joint code
// calls them.
class AttachSystem {
public:
    virtual ~AttachSystem() = default;
    virtual void SetPartLoose(AttachPart* part, bool loose) = 0;
    virtual void DetachPart(AttachPart* part) = 0;
    // The owner's IVehicle, or null.
    virtual IVehicle* GetVehicle() const = 0;

protected:
    AttachSystem() = default;
};

// What both rigs share below IAttachmentSystem: only the destructor.
class AttachmentSystemBase : public IAttachmentSystem {
public:
    explicit AttachmentSystemBase(UCOM::Object* owner) : IAttachmentSystem(owner) {}
    ~AttachmentSystemBase() override = default;
};

class AttachSystemInPhysics : public AttachSystem, public UCOM::Object, public AttachmentSystemBase {
public:
    static constexpr int kMaxLiveRigs = 8;
    static constexpr int kMaxDeferredCalls = 3;
    static constexpr int kDetachCooldownSteps = 30;
    // The root frame is the owner's transform moved by this offset in its own
    // axes.
    static constexpr float kRootOffsetY = -0.0241f;
    static constexpr float kStep = 1.0f / 60.0f;
    static constexpr float kStepTolerance = 0.00016666667f;
    static constexpr float kLargestSubStep = 0.016833333f;
    static constexpr int kMaxSubSteps = 7;
    static constexpr float kTearOffSpeed = 22.3515f; // 50 mph
    static constexpr float kTearOffDegrees = 45.0f;
    static constexpr float kWindFullSpeed = 67.0545f; // 150 mph
    // Rigs numbered below this enter their damage file in the table of
    // damage files by instance number.
    static constexpr int32_t kDamageFileTableSize = 1000;

    // Objects come from "DamagePool" (the main pool when it has no room).
    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    // Registers IAttachmentSystem and IDamageReset with the owner's interface
    // list (the rig's own without an owner).
    explicit AttachSystemInPhysics(UCOM::Object* owner);
    ~AttachSystemInPhysics() override;

    // Rigs alive now (inert ones included).
    static int GetLiveCount();

    // ---- IAttachmentSystem
    int32_t GetInstanceIndex() const override { return mInstance; }
    void Update(const Matrix4* ownerMatrix, float dt, int32_t reserved) override;
    bool StartLoad() override;
    bool IsLoaded() const override { return mDef.loaded != 0; }
    void SnapToOwner() override;
    int32_t GetMeshStamp(const AttachPart* part) const override;
    AttachPart* GetCarSlotMeshPart(int32_t carSlot) override;
    PartModelEntry* GetCarSlotModelEntry(int32_t carSlot) override;
    int32_t GetCarSlotMatrix(int32_t carSlot, Matrix4* out) override;
    bool IsCarSlotDetached(int32_t carSlot) override;
    bool HasPartsChanged() const override { return mCore.partsChanged != 0; }
    void ClearPartsChanged() override { mCore.partsChanged = 0; }
    void SetCollisionsIgnored(bool ignored) override { mCore.collisionsIgnored = ignored ? 1 : 0; }
    int32_t RequestLoadState(const void* buffer, int32_t size, uint32_t context1, uint32_t context2) override;
    int32_t RequestSaveState(void* buffer, int32_t size, uint32_t context1, uint32_t context2) override;
    int32_t LoadState(const void* buffer, int32_t size) override;
    int32_t SaveState(void* buffer, int32_t size) override;
    int32_t CallWhenLoaded(LoadedCall call, int32_t argument) override;
    int32_t NextSerial() override { return ++mDef.serial; }
    void GetAnchorMatrix(int32_t anchor, Matrix4* out) override;
    int32_t AttachMount(uint32_t key, const Matrix4* frame) override;
    bool GetMountMatrix(uint32_t key, Matrix4* out) override;
    bool TransformByMount(uint32_t key, Matrix4* inOut) override;
    bool TransformByCarSlot(int32_t carSlot, Matrix4* inOut) override;
    void ClearMounts() override;
    float GetDamageLevel() const override { return mDef.damageLevel; }
    const PartDamageInfo* GetPartDamageInfo(int32_t part) override;
    int32_t GetPartMeshStamp(const AttachPart* part) const override { return GetMeshStamp(part); }
    void GetBounds(Vector3* minimum, Vector3* maximum) override;
    void SetDamageDisabled(bool disabled) override { mDamageDisabled = disabled ? 1 : 0; }
    bool IsWrecked() const override { return mWrecked != 0; }
    // The collision notice (impacts and zones).
    void OnCollision(const Sim::Collision::Info& info) override;

    // ---- AttachSystem
    void SetPartLoose(AttachPart* part, bool loose) override;
    void DetachPart(AttachPart* part) override;
    IVehicle* GetVehicle() const override;
    virtual void Reset();
    virtual int32_t GetPartCount() const { return mCore.parts.Size(); }
    virtual AttachPart* GetPart(int32_t index) const;
    virtual AttachPart* GetRootPart() const { return mCore.root; }
    virtual AttachPart* GetBodyPart() const { return mCore.body; }
    virtual int32_t GetJointCount() const { return mCore.joints.Size(); }
    virtual AttachJoint* GetJoint(int32_t index) const;

    // ---- the image: the two blocks the damage image fills, and the steps of
    // its arrival (first-update flag, loose parts, anchors and requests
    // emptied; remembered snapshot requests asked for again; waiting calls
    // run in order).
    AttachCore& Core() { return mCore; }
    const AttachCore& Core() const { return mCore; }
    AttachDefinition& Definition() { return mDef; }
    const AttachDefinition& Definition() const { return mDef; }
    void OnImageArrived();
    bool IsInert() const { return mInert; }
    bool IsDamageDisabled() const { return mDamageDisabled != 0; }
    bool IsActive() const { return mDef.active != 0; }
    // The loaded damage image's resource (null when none).
    void* GetImageResource() const { return mResource; }
    void SetImageResource(void* resource) { mResource = resource; }

    // ---- parts and joints
    static Matrix4 GetWorldMatrix(AttachPart& part);
    static Matrix4 GetPreviousWorldMatrix(AttachPart& part);
    static void InvalidateSubtree(AttachPart& part);
    static void Place(AttachPart& part, const Matrix4& world, bool moveMesh, float keepVelocity,
                      float takeMotion);
    static void UpdateHolding(AttachJoint& joint);
    // Bits 0x01 (a threshold was reached) and 0x04 (it let go of its part).
    uint32_t Hit(AttachJoint& joint, int32_t serial, float amount);
    void Break(AttachJoint& joint, bool alone);
    void CheckPartJoints(AttachPart& part);
    void UpdatePartDamage(AttachPart& part);
    void FollowJointStates();
    void AddChangedPart(AttachPart& part, uint8_t bits);
    int ChangedPartCount() const { return mChangedCount; }
    const uint8_t* ChangedParts() const { return mChanged; }

    // ---- stepping
    void StepRig(float h);
    void StepPart(AttachPart& part, float h);
    void SolveJoint(AttachJoint& joint, bool translation);
    static float LimitValue(AttachJoint& joint, const JointLimit& limit, float value, float centre,
                            bool angular, float strength);
    void ApplyRequests(AttachPart& part, float h);
    void RescaleMeshSteps(float oldStep, float newStep);

    // ---- impacts and zones
    static uint32_t ClassifyImpact(const Sim::Collision::Info& info);
    void QueueImpactShapes(const Sim::Collision::Info& info);
    void HitJoints(const Sim::Collision::Info& info, int32_t crushesBefore, int32_t dentsBefore);
    void DamageZones(const Sim::Collision::Info& info);
    void ComputeZoneImpacts(const Sim::Collision::Info& info, bool& frontHit, float& frontOffset);
    void UpdateZoneLevel(int zone, float fraction, const Attrib::Instance& tuning, float cap);
    void UpdateOverallLevel();
    void AdjustFrontHit(bool frontHit, float frontOffset);
    void DeformZone(int zone, float amount);
    void ApplyZoneFraction(AttachPart& part, int zone, float amount);
    void ReshapePart(AttachPart& part);
    void PostDamageNotice(const Sim::Collision::Info* info);
    void PostOverallDamageNotice();
    bool IsUpsideDown() const;

    // ---- models, mounts and car slots
    static uint32_t NameKey(const char* name);
    int32_t FindPart(uint32_t key, int which) const; // 1 tree parts, 2 mesh parts
    PartModelEntry* FindModelEntry(uint32_t key) const;
    PartMount* FindMount(uint32_t key) const;
    void ResolveCarSlot(int32_t carSlot);
    Matrix4 MountFrame(const AttachPart& part) const;
    bool CreatePartModel(AttachPart& part);
    void CreateAllPartModels();
    void RestorePartModels();
    void SetModelPhysics(AttachPart& part, bool on);
    void PlaceModelAtPart(AttachPart& part);
    void PlacePartAtModel(AttachPart& part);
    void ReportSlotRemoved(AttachPart& part);

    // ---- the damage image and snapshots
    // Asks for "CARS\Damage\<car type>.damage" into the damage pool; false
    // (no image) when the car has no car type or the file does not exist.
    bool RequestDamageFile();
    // The resource file's completion.
    static void OnDamageFileLoaded(void* rig);
    // The damage file the rig of an instance number asked for, while it is
    // held (null otherwise).
    static void* GetDamageFileOfInstance(int32_t instance);
    // Takes a loaded image of `size` bytes (the block stays the caller's for
    // the rig's life): checked, fixed up in place and completed; false (the
    // rig unloaded, a message naming the file) when it does not fit.
    bool AcceptImage(void* block, uint32_t size, const char* name);
    // The one traversal of the image's layout (reading or writing).
    bool TransferImage(MemImageInterface& io);
    // The snapshot's pieces through the context; the length done.
    int32_t TransferState(AttachStateContext& context);
    // The snapshot's length.
    int32_t MeasureState();
    int32_t RestoreState(const void* buffer, int32_t size);

private:
    class DamageResetProxy final : public IDamageReset {
    public:
        DamageResetProxy(UCOM::Object* owner, AttachSystemInPhysics* rig) : IDamageReset(owner), mRig(rig) {}
        void ResetDamage() override { mRig->Reset(); }

    private:
        AttachSystemInPhysics* mRig;
    };
    struct PendingRequest {
        const void* buffer;
        uint32_t context1, context2;
        bool pending;
    };
    struct DeferredCall {
        LoadedCall call;
        int32_t argument;
    };

    template <class T> T* Find() const {
        return mOwnerList != nullptr ? mOwnerList->QueryInterface<T>() : nullptr;
    }
    ISimable* GetOwnerSimable() const;
    IRigidBody* GetOwnerBody() const;
    bool IsMeshPart(const AttachPart& part) const { return (part.flags & AttachPart::kMeshPart) != 0; }
    AttachPart* SlotPart(int32_t carSlot);
    uint32_t ReportedSlotKey(const AttachPart& part) const;
    void ResetPart(AttachPart& part);
    static void ResetJoint(AttachJoint& joint);
    void RemoveLoose(AttachPart& part);
    bool AppendLoose(AttachPart& part);
    void UpdateLooseAncestors(AttachPart& part);
    void TestJointsAgainst(AttachPart& part, const void* request, bool crush, float f, float speed);
    void CheckLightsAndGlass(AttachPart& part, int zone);
    void DestroyRecords();
    const char* CheckImageRecords(MemImageInterface& io, const uint8_t* dataStart);
    bool RecordsApart() const;
    void FreeGrownArrays();

    AttachCore mCore{};
    uint8_t mChanged[kMaxChangedParts] = {};
    uint8_t mChangedCount = 0;
    uint8_t mWrecked = 0;
    AttachDefinition mDef{};
    UCOM::Object* mOwnerList;
    DamageResetProxy mResetProxy;
    void* mResource = nullptr;
    const void* mImage = nullptr; // the image the records live in
    PendingRequest mPendingLoad{};
    PendingRequest mPendingSave{};
    int32_t mInstance = 0;
    DeferredCall mDeferred[kMaxDeferredCalls] = {};
    int32_t mDeferredCount = 0;
    uint8_t mDamageDisabled = 0;
    bool mInert = false;
};
