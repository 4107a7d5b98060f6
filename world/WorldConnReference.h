#pragma once
// A reference to a world body by world id: render connections hold one to
// read the body's render-space matrix each frame. The world's body service
// publishes each body it keeps as a WorldConn::Body; a reference finds the
// body of its id when it is read, so a body that comes or goes later is seen.
#include "core/Listable.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

namespace WorldConn {

constexpr unsigned kMaxBodies = 256;

// A body the world keeps: its world id, render-space matrix and velocity.
class Body : public UTL::Listable<Body, kMaxBodies> {
public:
    explicit Body(uint32_t worldId) : mWorldId(worldId), mMatrix(Matrix4Identity()) {}
    uint32_t GetWorldID() const { return mWorldId; }
    const Matrix4& GetMatrix() const { return mMatrix; }
    void SetMatrix(const Matrix4& matrix) { mMatrix = matrix; }
    const bVector3& GetVelocity() const { return mVelocity; }
    void SetVelocity(const bVector3& velocity) { mVelocity = velocity; }

    // The first published body of the id, or null (0 finds nothing).
    static const Body* Find(uint32_t worldId);

private:
    uint32_t mWorldId;
    Matrix4 mMatrix;
    bVector3 mVelocity{0.0f, 0.0f, 0.0f, 0.0f};
};

class Reference {
public:
    explicit Reference(uint32_t worldId = 0) : mWorldId(worldId) {}
    void Set(uint32_t worldId) { mWorldId = worldId; }
    uint32_t GetWorldID() const { return mWorldId; }
    // The body's matrix, or null while no body of the id exists.
    const Matrix4* GetMatrix() const;
    // The body's velocity, or null while no body of the id exists.
    const bVector3* GetVelocity() const;

private:
    uint32_t mWorldId;
};

} // namespace WorldConn
