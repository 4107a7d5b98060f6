#pragma once
// The cameras that do not ride with the car. The trackside camera plants
// itself beside the road ahead of the car, follows it with a zoom lens and
// ends its own shot once the car has come to rest; the showcase camera is a
// fixed orbit position beside a car; the race-start camera stands at a point
// of the track before the start. Their actions make them (CDActionTrackCar,
// CDActionShowcase, CDActionRaceStart). Coordinates are the renderer's.
#include "attrib/Instance.h"
#include "camera/CameraMover.h"
#include "camera/Cubic.h"
#include "core/Angle16.h"

#include <cstdint>

struct CameraAnchor;

// The trackside camera's sway and noise settings (collection "default"):
// vertical and sideways aim offsets against the shot's time (curves at 0 and
// 44), the two noise records' frequency scales (92) and amplitudes (108),
// and the enable flag (124).
namespace TrackCarSway {
inline constexpr uint32_t kClass = 0x5BA3CF7Au;
inline constexpr uint32_t kLift = 0;
inline constexpr uint32_t kSide = 44;
inline constexpr uint32_t kFrequencyScales = 92;
inline constexpr uint32_t kAmplitudes = 108;
inline constexpr uint32_t kEnable = 124;
inline constexpr uint32_t kLayoutSize = 128;
} // namespace TrackCarSway

// The race-start camera's settings (collection "default"), floats at these
// byte positions, and the sideways aim angle read by key.
namespace RaceStartSettings {
inline constexpr uint32_t kClass = 0xF573DBC4u;
inline constexpr uint32_t kTilt = 4;     // degrees
inline constexpr uint32_t kDistance = 8; // metres along the heading
inline constexpr uint32_t kPitch = 12;   // degrees
inline constexpr uint32_t kSide = 16;    // metres sideways
inline constexpr uint32_t kHeight = 20;  // metres
inline constexpr uint32_t kFov = 24;     // degrees
inline constexpr uint32_t kLayoutSize = 28;
inline constexpr uint32_t kAimAngle = 0x695FDC9Eu;
} // namespace RaceStartSettings

class TrackCarCameraMover final : public CameraMover {
public:
    // The spot is chosen, one update with dt 0 runs and the aim snaps.
    TrackCarCameraMover(int viewIndex, CameraAnchor* anchor, bool useLens);
    ~TrackCarCameraMover() override;

    void Update(float dt) override;
    CameraAnchor* GetAnchor() override { return mAnchor; }
    const bVector3* GetTarget() const override;

    // Chooses a new spot beside the road (construction and re-placement).
    void ChooseSpot();

    const bVector3& GetSpot() const { return mSpot; }
    float GetShotEnd() const { return mShotEnd; }
    float GetUprightTime() const { return mUprightTime; }
    float GetRatio() const { return mRatio; }
    // Seconds since the spot was chosen.
    float GetElapsed() const;

    // The lead times ahead of a car at that speed: 5 s and 1.5 s, each cut
    // so that the car is predicted at most 150 m ahead.
    static void LeadTimes(float speed, float& far, float& near);
    // The field of view that fills the frame with 5 m at that distance.
    static Angle16 FieldOfViewAt(float distance);
    // How suitable a candidate C is for a car at X with the previous spot L.
    static float Suitability(const bVector3& C, const bVector3& X, const bVector3& L);
    // The pairing rule over the edge scores E1, E2 and the side scores S1,
    // S2: 0 to 3 (E1, S1, E2, S2), or −1 when none exceeds 0.01.
    static int Choose(float e1, float s1, float e2, float s2);

private:
    float CarDistance() const;

    bVector3 mSpot{};
    bVector3 mLastSpot{};
    Cubic3D mAim;
    CameraAnchor* mAnchor;
    int32_t mShotStart = 0;
    Attrib::Instance mSway;
    float mShotTime = 0.0f;
    bool mUseLens;
    float mUprightTime = 0.0f;
    float mShotEnd = 0.0f;
    float mRatio = 0.0f;
};

class ShowcaseCameraMover final : public CameraMover {
public:
    ShowcaseCameraMover(int viewIndex, CameraAnchor* anchor, bool otherSide);
    ~ShowcaseCameraMover() override = default;

    void Update(float dt) override;
    void Reset() override;

    float GetYaw() const { return mYaw; }
    const Matrix4& GetPose() const { return mPose; }

private:
    void ComputePose();

    CameraAnchor* mAnchor;
    float mYaw;
    float mPitch = 10.0f;
    float mDistance = 5.0f;
    bVector3 mOffset{2.0f, 0.0f, 0.0f, 0.0f};
    float mFov = 90.0f;
    float mLens[2] = {0.0f, 0.0f};
    Matrix4 mPose;
};

class RaceStartCameraMover final : public CameraMover {
public:
    // The point keeps its own height when no ground is found under it.
    RaceStartCameraMover(int viewIndex, const bVector3& point, Angle16 heading);
    ~RaceStartCameraMover() override = default;

    void Update(float dt) override;

    const bVector3& GetBasePoint() const { return mBase; }

private:
    Attrib::Instance mSettings;
    bVector3 mBase;
    Angle16 mHeading;
};
