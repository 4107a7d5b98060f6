#pragma once
// A world model's trigger box: a world trigger whose event asks the world to
// turn the model into a smackable prop ("ESpawnSmackable", with the model's
// value) when a body enters it. The handle owns the trigger and its event
// record; the world's trigger registry only lists it.
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

struct WTrigger;

class ModelTrigger {
public:
    // The flags every model trigger carries (as a creator's flags: armed,
    // one-shot, reacting to complex bodies, owned by its creator, firing
    // while a body is inside).
    static constexpr uint32_t kCreatorFlags = 0x40143;

    // Builds the trigger from a matrix and half extents, registers it with
    // the world, places and arms it.
    static ModelTrigger* Create(uint32_t value, const Matrix4& matrix, const Vector3& halfExtents,
                                uint32_t flags);
    // Unregisters and frees the trigger and the handle (null does nothing).
    static void Destroy(ModelTrigger* trigger);

    void Enable();
    void Disable();
    bool IsEnabled() const;
    // Moves the box; the handle keeps the new position.
    void SetTransform(const Matrix4& matrix, const Vector3& halfExtents);

    WTrigger* GetTrigger() const { return mTrigger; }
    const Vector3& GetPosition() const { return mPosition; }
    uint32_t GetValue() const { return mValue; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    ModelTrigger() = default;

    WTrigger* mTrigger = nullptr;
    Vector3 mPosition{};
    uint32_t mValue = 0;
};

namespace ModelPlacement {
// A rotation matrix from the quaternion with the position in the fourth row.
Matrix4 BuildMatrix(const Quaternion& orientation, const Vector3& position);
} // namespace ModelPlacement
