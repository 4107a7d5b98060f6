#pragma once
// The reduced damage rig, for cars when the car damage detail option is off:
// no parts, meshes or image, one overall damage level raised by the car's
// collisions, and neutral answers to every other rig query (always "loaded"
// for queued calls, which run at once).
#include "physics/damage/AttachRecords.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/IDamageReset.h"

#include <cstdint>

class ISimable;

class AttachSystemInPhysicsSD : public UCOM::Object, public AttachmentSystemBase, public IDamageReset {
public:
    explicit AttachSystemInPhysicsSD(UCOM::Object* owner);
    // The car's collisions no longer reach a rig that is gone.
    ~AttachSystemInPhysicsSD() override { Sim::Collision::RemoveListener(this); }

    // ---- IAttachmentSystem
    int32_t GetInstanceIndex() const override { return 0; }
    void Update(const Matrix4*, float, int32_t) override {}
    bool StartLoad() override { return false; }
    bool IsLoaded() const override { return false; }
    void SnapToOwner() override {}
    int32_t GetMeshStamp(const AttachPart*) const override { return 0; }
    AttachPart* GetCarSlotMeshPart(int32_t) override { return nullptr; }
    PartModelEntry* GetCarSlotModelEntry(int32_t) override { return nullptr; }
    int32_t GetCarSlotMatrix(int32_t, Matrix4*) override { return -1; }
    bool IsCarSlotDetached(int32_t) override { return false; }
    bool HasPartsChanged() const override { return false; }
    void ClearPartsChanged() override {}
    void SetCollisionsIgnored(bool ignored) override { mCollisionsIgnored = ignored ? 1 : 0; }
    int32_t RequestLoadState(const void*, int32_t, uint32_t, uint32_t) override { return 0; }
    int32_t RequestSaveState(void*, int32_t, uint32_t, uint32_t) override { return 0; }
    int32_t LoadState(const void*, int32_t) override { return 0; }
    int32_t SaveState(void*, int32_t) override { return 0; }
    int32_t CallWhenLoaded(LoadedCall call, int32_t argument) override {
        return call != nullptr ? call(argument) : 0;
    }
    int32_t NextSerial() override { return 0; }
    void GetAnchorMatrix(int32_t, Matrix4*) override {}
    int32_t AttachMount(uint32_t, const Matrix4*) override { return 0; }
    bool GetMountMatrix(uint32_t, Matrix4*) override { return false; }
    bool TransformByMount(uint32_t, Matrix4*) override { return false; }
    bool TransformByCarSlot(int32_t, Matrix4*) override { return false; }
    void ClearMounts() override {}
    float GetDamageLevel() const override { return mDamageLevel; }
    // One shared view: no flags, car slot 7, both levels the damage level.
    const PartDamageInfo* GetPartDamageInfo(int32_t part) override;
    int32_t GetPartMeshStamp(const AttachPart*) const override { return 0; }
    void GetBounds(Vector3*, Vector3*) override {}
    void SetDamageDisabled(bool disabled) override { mDamageDisabled = disabled ? 1 : 0; }
    bool IsWrecked() const override { return false; }
    // The collision notice: the level from the car's impacts.
    void OnCollision(const Sim::Collision::Info& info) override;

    // ---- its own operations
    virtual void ClearDamageLevel() { mDamageLevel = 0.0f; }
    virtual bool GetSpareFlag() const { return mSpareFlag != 0; }
    virtual void ClearSpareFlag() { mSpareFlag = 0; }
    virtual void Spare39() {}

    // ---- IDamageReset: level 0, then the vehicle's damage state reset.
    void ResetDamage() override;

    uint8_t GetZoneCount() const { return mZoneCount; }
    const uint8_t* GetZones() const { return mZones; }
    bool AreCollisionsIgnored() const { return mCollisionsIgnored != 0; }
    bool IsDamageDisabled() const { return mDamageDisabled != 0; }

protected:
    void PostLevel(const ISimable& owner, int32_t flags);

    UCOM::Object* mOwnerList;
    uint8_t mSpareFlag = 0;
    float mDamageLevel = 0.0f;
    uint8_t mCollisionsIgnored = 0;
    uint8_t mZones[kMaxChangedParts] = {};
    uint8_t mZoneCount = 0;
    uint8_t mDamageDisabled = 0;
};
