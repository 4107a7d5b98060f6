#pragma once
// A vehicle's attachment system: the things fixed to a car that move with it.
// It is made with the vehicle's interface list, follows the vehicle's
// transform each step while active, and is deleted with the vehicle. No
// attachment records are loaded yet, so it carries nothing.
#include "core/Matrix.h"
#include "core/UCOM.h"

class AttachSystemInPhysics {
public:
    explicit AttachSystemInPhysics(UCOM::Object* owner) : mOwner(owner) {}

    void Activate() { mActive = true; }
    void Deactivate() { mActive = false; }
    bool IsActive() const { return mActive; }
    // Follows the vehicle for a step; nothing while inactive.
    void Update(const Matrix4& transform, float dt);

    UCOM::Object* GetOwner() const { return mOwner; }
    const Matrix4& GetTransform() const { return mTransform; }
    unsigned GetUpdateCount() const { return mUpdates; }

private:
    UCOM::Object* mOwner;
    Matrix4 mTransform = Matrix4Identity();
    bool mActive = false;
    unsigned mUpdates = 0;
};
