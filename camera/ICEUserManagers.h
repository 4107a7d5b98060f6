#pragma once
// The game's side of the cinematic camera engine's camera, anchor, timer
// and world: the view's Camera, the director's CameraAnchor, a stored time
// and the world's collision and height queries.
#include "camera/ICEManagers.h"
#include "core/FastMem.h"

class Camera;
struct CameraAnchor;

namespace ICE {

// Over one view's camera; writes to the lens and target distance are left
// out while the cameras are frozen.
class User_ICECamera final : public ICECamera {
public:
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICECamera"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICECamera");
    }

    explicit User_ICECamera(Camera* camera) : mCamera(camera) {}
    void ViewCut() override;
    void SetTimeScale(float scale) override;
    void SetFieldOfView(uint16_t angle) override;
    uint16_t GetFieldOfView() const override;
    // The engine frame {forward, left, up, position} becomes the renderer's
    // {right, down, forward, position}, inverted into the view matrix.
    void SetMatrix(const Matrix4& frame, float elapsed) override;
    bVector3 GetPosition() const override;
    bVector3 GetDirection() const override;
    void SetTargetDistance(float distance) override;
    Camera* GetViewCamera() const override { return mCamera; }

private:
    Camera* mCamera;
};

// Over a camera anchor; every answer is zero (identity frame) once unlinked.
class User_ICECameraAnchor final : public ICECameraAnchor {
public:
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICECameraAnchor"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICECameraAnchor");
    }

    explicit User_ICECameraAnchor(const CameraAnchor* anchor) : mAnchor(anchor) {}
    ~User_ICECameraAnchor() override { mAnchor = nullptr; }
    Matrix4 GetFrame() const override;
    bVector3 GetPosition() const override;
    bVector3 GetVelocity() const override;
    bVector3 GetForwardAcceleration() const override;

private:
    const CameraAnchor* mAnchor;
};

class User_ICETimer final : public ICETimer {
public:
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICETimer"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICETimer");
    }

    float Get() const override { return mTime; }
    // The smaller of the simulation's time and the real time since start.
    float GetSmallerTime() const override;
    void Set(float time) override { mTime = time; }

private:
    float mTime = 0.0f;
};

// The world's answers: line-of-sight, clearance of the cinematic cameras
// and ground heights while a race runs.
class User_ICEWorldManager final : public ICEWorldManager {
public:
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICEWorldManager"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICEWorldManager");
    }

    void RaiseFlag() override;
    void ViewCut() override;
    bool IsLineBlocked(const bVector3& eye, const bVector3& look) override;
    bool AvoidStatic(Matrix4& frame, const bVector3& anchorPosition) override;
    bool AvoidDynamic(Matrix4& frame, const bVector3& anchorPosition,
                      const bVector3& anchorVelocity) override;
    float GetGroundHeight(float defaultHeight, const bVector3& point) override;
};

// The generic camera sets of the attribute database: a take group in the
// generic context for every collection of the camera-set class, and the
// names of their keys.
class User_ICEGenericManager final : public ICEGenericManager {
public:
    static constexpr uint32_t kCameraSetClass = 0x6E282EDEu;
    static constexpr uint32_t kFrontEndCameraClass = 0x68AC8891u;
    static void* operator new(std::size_t size) noexcept { return FastMemAlloc(size, "ICEGenericManager"); }
    static void operator delete(void* block, std::size_t size) noexcept {
        FastMemFree(block, size, "ICEGenericManager");
    }

    void Initialise() override;
    // "Unknown" unless a camera set's name (or, in the front end, a
    // front-end camera's "FEICECAM_" name in upper case) hashes to the key;
    // at most 19 characters.
    void GetNameOfKey(uint32_t key, char* out) const override;
};

// The process-wide flag the world manager raises.
bool IsWorldFlagRaised();

} // namespace ICE
