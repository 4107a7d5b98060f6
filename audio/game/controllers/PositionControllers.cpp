/*
 * Turns a followed point into distance, direction and closing speed for one listener. Update
 * handles the case of no source, then ChooseListener picks the listener and writes the input
 * words. The speeds get their sign by comparing distances with those of the update before, so the
 * object carries state from one call to the next. The own-point class moves mPoint along the car's
 * forward axis first and then runs the same base Update, which reads that point through mSource.
 */
#include "audio/game/controllers/PositionControllers.h"

#include "audio/game/AudioListeners.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"

#include <cmath>

namespace {

float Horizontal(const float a[2], const float b[2]) {
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    return std::sqrt(dx * dx + dy * dy);
}

float Distance3(const float* a, const Vector3& b) {
    const float dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Speed3(const float* v, const Vector3& w) {
    const float dx = v[0] - w.x, dy = v[1] - w.y, dz = v[2] - w.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Converts to hundredths, truncating: 12.345 gives 1234. NaN becomes 0 and values beyond the
// int32_t range are limited, because converting such a float to an integer is undefined in C++.
int32_t Centi(float metres) {
    const float v = metres * 100.0f;
    if (!(v == v)) return 0;
    return v > 2147483520.0f ? 2147483647 : v < -2147483520.0f ? int32_t(-2147483647 - 1) : int32_t(v);
}

} // namespace

// The heading must have unit length, as only the direction to the target is normalised here. A dot
// product of 0.5 gives asin x 10430.378 = 5461, so 16384 - 5461 = 10923 (60 degrees); on the other
// side it is mirrored to 65535 - 10923 = 54612. Coinciding points leave the dot product at 0 and
// give 0x4000.
int SFXCTL_3DObjPos::Azimuth(const float from[2], const float heading[2], const float to[2]) {
    float dx = to[0] - from[0], dy = to[1] - from[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    }
    float dot = heading[0] * dx + heading[1] * dy;
    // Rounding can push the product just past 1, where asin would return NaN.
    dot = dot > 1.0f ? 1.0f : dot < -1.0f ? -1.0f : dot;
    int a = 0x4000 - int(std::asin(dot) * 10430.378f);
    if (heading[1] * dx - heading[0] * dy < 0.0f) a = 0xFFFF - a;
    return a & 0xFFFF;
}

// The class record is checked before the static_cast, which itself tests nothing at run time.
QZXCar* SFXCTL_3DObjPos::OwningCar() const {
    if (mCarState == nullptr || !mCarState->GetClassRecord()->DerivesFrom(&QZXCar::kClassRecord))
        return nullptr;
    return static_cast<QZXCar*>(mCarState);
}

void SFXCTL_3DObjPos::Detach() {
    mSource = nullptr;
    mSecondSource = nullptr;
    mPrimed = false;
}

// Distances become -1 rather than 0, since 0 would mean a point right at the listener.
void SFXCTL_3DObjPos::NoPosition() {
    SetInput(3, 0);
    SetInput(1, -1);
    SetInput(2, 0);
    SetInput(0, -1);
}

void SFXCTL_3DObjPos::Update(float) {
    if (mSource == nullptr) {
        NoPosition();
        SetInput(15, GetInput(15) & ~1);
        return;
    }
    SetInput(15, GetInput(15) | 1);
    // Must come before ChooseListener, which overwrites mListener; word 11 therefore holds the
    // earlier choice.
    SetInput(11, mListener);
    ChooseListener(mListener);
}

// Reads mSource without a null check, so a source must be set; Update sees to that.
void SFXCTL_3DObjPos::ChooseListener(int) {
    const QZXSound* sound = QZXSound::Get();
    const int mode = sound != nullptr && sound->mSplitScreen != 0 ? 1 : 0;
    if (mode == 0) {
        mListener = 0;
    } else {
        // A tie goes to the second player's view.
        mListener =
            Horizontal(mSource, AudioListeners[1].carXY) <= Horizontal(mSource, AudioListeners[0].carXY) ? 1
                                                                                                         : 0;
    }
    // A chosen listener without a camera falls back to listener 0, whose car then also serves for
    // words 0 and 2.
    const int cameraOf = AudioListeners[mListener].hasCamera ? mListener : 0;
    const AudioListener& view = AudioListeners[cameraOf];
    if (!view.hasCamera) {
        NoPosition();
    } else {
        SetInput(3, Azimuth(view.cameraXY[0], view.cameraHeading[0], mSource));
        SetInput(1, Centi(Horizontal(view.cameraXY[0], mSource)));
        SetInput(2, Azimuth(view.carXY, view.carHeading, mSource));
        SetInput(0, Centi(Horizontal(view.carXY, mSource)));
    }
    if (mSecondSource == nullptr) {
        SetInput(5, 0);
        SetInput(6, 0);
        SetInput(10, 0);
    }
    // Passing: the relative speeds, negative while the point closes in.
    if (IsAudioTimeFrozen() || mVelocity == nullptr) return;
    // Reached only while time runs. In a frozen update the distance would not shrink, so a closing
    // speed would turn positive and count as a passing.
    const AudioListener& l = AudioListeners[mListener];
    mPreviousCarDistance = mCarDistance;
    mPreviousCameraDistance = mCameraDistance;
    mPreviousCarSpeed = mCarSpeed;
    mPreviousCameraSpeed = mCameraSpeed;
    mCarDistance = Distance3(mSource, l.carPosition);
    mCameraDistance = Distance3(mSource, l.cameraPosition);
    mCarSpeed = Speed3(mVelocity, l.carVelocity);
    mCameraSpeed = Speed3(mVelocity, l.cameraVelocity);
    if (!mPrimed) {
        // Without the distances of a previous update a speed has no sign yet:
        // it counts as 0, so that the first approach is no passing.
        mPrimed = true;
        mCarSpeed = mCameraSpeed = 0.0f;
    }
    // With a relative speed of 20 and distances 10, 8, 6, 7 the signed speeds are 0, -20, -20, 20,
    // and the fourth update sets the flag.
    if (mCarDistance < mPreviousCarDistance) mCarSpeed = -mCarSpeed;
    if (mCameraDistance < mPreviousCameraDistance) mCameraSpeed = -mCameraSpeed;
    auto flipped = [](float before, float now) {
        return (before < 0.0f && now > 0.0f) || (before > 0.0f && now < 0.0f);
    };
    // The passing bits are only added here, so they stay set in later updates until something else
    // clears them.
    int32_t flags = GetInput(15);
    if (flipped(mPreviousCarSpeed, mCarSpeed)) flags |= int32_t(1u << 31);
    if (flipped(mPreviousCameraSpeed, mCameraSpeed)) flags |= int32_t(1u << 30);
    SetInput(15, flags);
    SetInput(13, Centi(mCarSpeed));
    SetInput(14, Centi(mCameraSpeed));
}

void SFXCTL_3DOwnPointPos::Init() {
    mPoint[0] = mPoint[1] = mPoint[2] = 0.0f;
    // The source is a pointer to the member, so later writes to mPoint are seen without setting it
    // again.
    SetSourcePosition(mPoint);
    const QZXCar* car = OwningCar();
    SetSecondSource(car != nullptr && car->mCar != nullptr ? &car->mCar->transform : nullptr);
}

void SFXCTL_3DOwnPointPos::Update(float dt) {
    const QZXCar* car = OwningCar();
    if (car != nullptr && car->mCar != nullptr) {
        const Vector3 p = car->mCar->Position();
        const Vector3 f = car->mCar->Forward();
        const int manager = mState != nullptr ? mState->mManagerIndex : 0;
        const int index = mState != nullptr ? (mState->mStateIndex < 0   ? 0
                                               : mState->mStateIndex > 1 ? 1
                                                                         : mState->mStateIndex)
                                            : 0;
        const float pxy[2] = {p.x, p.y};
        const float d = Horizontal(pxy, AudioListeners[index].cameraXY[0]);
        const bool nearView = car->mCameraView == 0 || car->mCameraView == 1;
        float k;
        if (mEnd == End::kRear) {
            if (manager == 3 || manager == 4)
                k = -4.0f;
            else if (manager == 2 && nearView)
                k = -2.0f;
            else
                k = d - 1.0f < 0.0f ? d - 1.0f : 0.0f;
        } else {
            // The front offset is d - 1 in the near views, up to 2: d = 2.5 gives 1.5, d = 5 gives
            // 2. The rear's last case is the reverse limit, never above 0: d = 0.4 gives -0.6, d =
            // 3 gives 0.
            k = nearView && d - 1.0f < 2.0f ? d - 1.0f : 2.0f;
        }
        mPoint[0] = p.x + f.x * k;
        mPoint[1] = p.y + f.y * k;
        mPoint[2] = p.z + f.z * k;
    }
    SFXCTL_3DObjPos::Update(dt);
}
