#pragma once
// A car's breakable-part attachments as the car drawing sees them: which
// slots are tracked and detached, where an attachment places its part, the
// markers of the body it is handed, and its damage level.
#include "core/Matrix.h"
#include "core/UCOM.h"

#include <cstdint>

class IAttachmentSystem : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IAttachmentSystem"; }
    explicit IAttachmentSystem(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IAttachmentSystem>()) {}

    virtual bool IsEnabled() const = 0;
    // The damage stage of an attachment record.
    virtual int GetDamageStage(const void* record) const = 0;
    // The attachment record of a part slot; null when the slot is not tracked.
    virtual const void* GetRecord(int slot) const = 0;
    // The placement of a slot's part: -1 when it has none, else fills out.
    virtual int GetPlacement(int slot, Matrix4& out) const = 0;
    virtual bool IsDetached(int slot) const = 0;
    virtual bool HasChanged() const = 0;
    virtual void AcknowledgeChange() = 0;
    // Markers of the body: set by name hash, read back (false when unknown).
    virtual void SetMarker(uint32_t nameHash, const float frame[3][4]) = 0;
    virtual bool GetMarker(uint32_t nameHash, Matrix4& out) const = 0;
    // Moves a matrix as the attachment of a marker or slot has moved.
    virtual void TransformByMarker(uint32_t nameHash, Matrix4& inOut) const = 0;
    virtual void TransformBySlot(int slot, Matrix4& inOut) const = 0;
    virtual void BeginMarkerSet() = 0;
    // How far the attachments are damaged.
    virtual float GetDamageLevel() const = 0;
    // The damage zone a slot's part belongs to; -1 when none.
    virtual int GetDamageZoneIndex(int slot) const {
        (void)slot;
        return -1;
    }

protected:
    ~IAttachmentSystem() override = default;
};
