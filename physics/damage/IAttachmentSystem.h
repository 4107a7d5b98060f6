#pragma once
// A car's damage rig as everything else sees it: the drawn car reads part
// placements, detached slots, mesh stamps and mounts through it; the damage
// models, the race runtime, cameras and audio read the overall damage level;
// opponents snapshot it and queue work until it has loaded; the vehicle
// switches damage off while it is inactive. It also hears the car's
// collisions (the damage behaviour registers it as "AttachmentSystem").
//
// Two implementations: the full rig (AttachSystemInPhysics) and the reduced
// one without a rig (AttachSystemInPhysicsSD), chosen by the car damage
// detail option when a vehicle is made (CreateAttachmentSystem). The
// operations are in slot order; car slots are those of the car's renderer.
#include "core/Matrix.h"
#include "core/UCOM.h"
#include "core/Vector.h"
#include "game/events/Collision.h"

#include <cstdint>

struct AttachPart;
struct PartModelEntry;
struct PartDamageInfo;

class IAttachmentSystem : public UCOM::IUnknown, public Sim::Collision::IListener {
public:
    static const char* IdName() { return "IAttachmentSystem"; }
    explicit IAttachmentSystem(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IAttachmentSystem>()) {}
    ~IAttachmentSystem() override = default;

    using LoadedCall = int32_t (*)(int32_t argument);

    virtual int32_t GetInstanceIndex() const = 0;
    // Steps the rig with the owner's current transform and the time since
    // the last call.
    virtual void Update(const Matrix4* ownerMatrix, float dt, int32_t reserved) = 0;
    // Asks for the car's damage image; false when the rig is refused (more
    // than eight alive) and stays inert.
    virtual bool StartLoad() = 0;
    virtual bool IsLoaded() const = 0;
    // Moves the rig at once to the owner's current transform.
    virtual void SnapToOwner() = 0;
    // The frame number at which a part's mesh last changed (0 without mesh).
    virtual int32_t GetMeshStamp(const AttachPart* part) const = 0;
    // The mesh part drawn for a car slot; null when none (or not loaded).
    virtual AttachPart* GetCarSlotMeshPart(int32_t carSlot) = 0;
    virtual PartModelEntry* GetCarSlotModelEntry(int32_t carSlot) = 0;
    // The slot's placement relative to its rest pose; the part index, or -1
    // when the slot has no part.
    virtual int32_t GetCarSlotMatrix(int32_t carSlot, Matrix4* out) = 0;
    virtual bool IsCarSlotDetached(int32_t carSlot) = 0;
    virtual bool HasPartsChanged() const = 0;
    virtual void ClearPartsChanged() = 0;
    // While set, collision notices are ignored.
    virtual void SetCollisionsIgnored(bool ignored) = 0;
    virtual void Spare14() {}
    virtual void Spare15() {}
    virtual void Spare16() {}
    virtual bool Spare17() { return false; }
    // Damage-state snapshots: carried out at once when loaded, otherwise
    // remembered (-1) and asked for again when the image arrives.
    virtual int32_t RequestLoadState(const void* buffer, int32_t size, uint32_t context1,
                                     uint32_t context2) = 0;
    virtual int32_t RequestSaveState(void* buffer, int32_t size, uint32_t context1, uint32_t context2) = 0;
    // Bytes read or written; 0 when not loaded. A null buffer measures.
    virtual int32_t LoadState(const void* buffer, int32_t size) = 0;
    virtual int32_t SaveState(void* buffer, int32_t size) = 0;
    // Runs the call at once when loaded (its result); otherwise queues it
    // until the image arrives (-1), and refuses one the queue has no room for
    // (-2).
    virtual int32_t CallWhenLoaded(LoadedCall call, int32_t argument) = 0;
    virtual int32_t NextSerial() = 0;
    virtual void GetAnchorMatrix(int32_t anchor, Matrix4* out) = 0;
    // Named mounts of the drawn car: attaching places the mounted part at the
    // given frame on the deformable body; the others read it back.
    virtual int32_t AttachMount(uint32_t key, const Matrix4* frame) = 0;
    virtual bool GetMountMatrix(uint32_t key, Matrix4* out) = 0;
    virtual bool TransformByMount(uint32_t key, Matrix4* inOut) = 0;
    virtual bool TransformByCarSlot(int32_t carSlot, Matrix4* inOut) = 0;
    virtual void ClearMounts() = 0;
    // The overall damage level, 0 to 3.
    virtual float GetDamageLevel() const = 0;
    virtual const PartDamageInfo* GetPartDamageInfo(int32_t part) = 0;
    virtual int32_t GetPartMeshStamp(const AttachPart* part) const = 0;
    virtual void GetBounds(Vector3* minimum, Vector3* maximum) = 0;
    // While set, collision notices are ignored.
    virtual void SetDamageDisabled(bool disabled) = 0;
    virtual bool IsWrecked() const = 0;
    // The damage zone a car slot's part belongs to, which the drawn car's
    // skinned palette reads; the rig keeps no zone per part: -1 (none).
    virtual int GetDamageZoneIndex(int carSlot) const {
        (void)carSlot;
        return -1;
    }
};
