#pragma once
// The camera that follows the player's car while it is driven: the chase
// cameras behind it and the hood and bumper cameras on it. Every frame it
// turns the car's motion (its anchor) and the settings of the selected
// point of view into five smoothed quantities (field of view, travel
// direction, up vector, eye and look-at point, all but the first in a frame
// attached to the car), lets its behaviours bend them, builds the view
// matrix, corrects it for shake, vibration, the world and other cars, and
// hands it to the view's Camera.
//
// Everything tunable is attribute data: a CameraSettings collection per
// point of view, named by the car's per-car render collection. Speeds there
// are miles per hour (× 0.44704), angles degrees.
#include "attrib/Instance.h"
#include "camera/CameraMover.h"
#include "camera/CameraSettings.h"
#include "camera/Cubic.h"
#include "camera/DCBehaviors.h"
#include "core/Average.h"

#include <cstdint>
#include <memory>
#include <vector>

class DrivingCameraMover : public CameraMover {
public:
    static constexpr float kMph = 0.44704f;

    // The mover of a view following `anchor`, with the car's per-car render
    // collection (0: the class's "default") and a point of view; with
    // `blendFromCurrent` it continues from the view's present camera unless
    // that is more than 50 m from the car.
    DrivingCameraMover(int viewIndex, CameraAnchor* anchor, uint32_t carRenderKey, int pov,
                       bool blendFromCurrent);
    ~DrivingCameraMover() override;

    void Update(float dt) override;
    CameraAnchor* GetAnchor() override { return mAnchor; }
    void SetLookBack(bool on) override;
    void SetPov(int pov) override;
    int16_t GetPov() const override { return static_cast<int16_t>(mPov); }
    bool IsHoodPov() const override;
    bool IsOutsidePov() const override;
    bool ShowsCarBody() const override;
    bool IsLookingBack() const override { return mLookingBack; }
    void Reset() override;

    // Rebinds the car's camera set (the watch-car camera follows another car).
    void SetCarRenderCollection(uint32_t key);
    void RequestSnap() { mSnapPending = true; }
    bool IsSnapPending() const { return mSnapPending; }

    // Read by tests and the benchmark.
    const Attrib::Instance& GetCameraAttributes() const { return mCameraAttributes; }
    float GetSpeed() const { return mSpeed; }
    int GetVariant() const { return mVariant; }
    const Cubic3D& GetEyeChannels() const { return mEye; }
    const Cubic3D& GetTargetChannels() const { return mTarget; }
    const Cubic3D& GetDirectionChannels() const { return mDirection; }
    const Cubic1D& GetFovChannel() const { return mFov; }
    float GetStartDelay() const { return mStartDelay; }

    // The speed-dependent terms and ranges of a point of view's settings.
    static float EvaluateTerms(const Attrib::Instance& settings, uint32_t key, int variant, float speed,
                               float forwardAcceleration, float sideAcceleration);
    static float EvaluateRange(const Attrib::Instance& settings, uint32_t key, float speed);
    // The 7-point table that tames the acceleration samples.
    static float MapAcceleration(float a);

private:
    bool IsHoodView() const;
    bool IsBumperView() const;
    void FeedMotionAverages();
    void SetTravelDirection();
    Matrix4 CarFrame() const;
    void ChooseSides(float& side, float& length);
    bool CornerFree(int corner, bool otherCars) const;
    bool OpponentOnTheLeft() const;
    bool PlayerCarReversedCamera() const;
    void Vibrate(Matrix4& view);
    void SeedFromCamera(const Matrix4& inverseFrame);

    CameraAnchor* mAnchor;
    tAverage<bVector3> mAccelerationAverage{15};
    tAverage<bVector3> mVelocityAverage{5};
    float mSpeed = 0.0f;
    std::vector<std::unique_ptr<DCBehavior>> mBehaviours;
    Cubic1D mFov;
    Cubic3D mDirection;
    Cubic3D mUp;
    Cubic3D mEye;
    Cubic3D mTarget;
    bool mSnapPending = false;
    bool mLookingBack = false;
    int mVariant = 0;
    bool mPovUnset = true;
    int mPov = 0;
    float mResetTime = 0.0f;
    float mStartDelay = 0.5f;
    int64_t mGroundStamp = 0;
    Attrib::Instance mCarAttributes;
    Attrib::Instance mCameraAttributes;
    Attrib::Instance mVibrationAttributes;
};
