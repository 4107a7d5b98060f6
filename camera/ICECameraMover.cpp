/*
 * Plays a camera take: at each camera update its keyed values are turned into an eye, a look-at
 * point, a roll, a lens and a shake, and the resulting frame goes to the camera. SimulationUpdate
 * reads the take's time scale, which CameraUpdate then uses to slow its own step. Place resolves
 * points into their coordinate spaces using the lag and bungee state kept between frames. Channel
 * handlers are simulated and applied along with the take. Both updates do nothing without a take
 * or while the scene is held.
 */
#include "camera/ICECameraMover.h"

#include "camera/CameraNoise.h"
#include "camera/ICESystem.h"

#include <algorithm>
#include <cmath>

namespace ICE {

namespace {

bVector3 V(float x, float y, float z) {
    return bVector3{x, y, z, 0.0f};
}
bVector3 Add(const bVector3& a, const bVector3& b) {
    return V(a.x + b.x, a.y + b.y, a.z + b.z);
}
bVector3 Sub(const bVector3& a, const bVector3& b) {
    return V(a.x - b.x, a.y - b.y, a.z - b.z);
}
bVector3 Scale(const bVector3& a, float s) {
    return V(a.x * s, a.y * s, a.z * s);
}
float Dot(const bVector3& a, const bVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Length(const bVector3& a) {
    return std::sqrt(Dot(a, a));
}
bVector3 Cross(const bVector3& a, const bVector3& b) {
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// A zero vector normalises to the fallback.
bVector3 Normalize(const bVector3& a, const bVector3& fallback = V(1.0f, 0.0f, 0.0f)) {
    const float l = Length(a);
    return l > 1e-12f ? Scale(a, 1.0f / l) : fallback;
}
bVector3 Row(const Matrix4& m, int r) {
    return V(m.m[r][0], m.m[r][1], m.m[r][2]);
}
void SetRow(Matrix4& m, int r, const bVector3& v, float w) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = w;
}
// p · F with F's rotation rows and translation row.
bVector3 Transform(const Matrix4& f, const bVector3& p) {
    return Add(Add(Add(Scale(Row(f, 0), p.x), Scale(Row(f, 1), p.y)), Scale(Row(f, 2), p.z)), Row(f, 3));
}

// A frame from a forward row and an up reference: left = up × forward,
// up = forward × left.
void Orthonormal(Matrix4& f, const bVector3& forward, const bVector3& upReference) {
    // The forward vector must already have unit length; the up reference need not be perpendicular
    // to it. Forward (1, 0, 0) with up (0, 0, 1) gives left (0, 1, 0). If the two are parallel the
    // cross product vanishes and the fallback left still yields a valid frame. Row 3 is not
    // written.
    const bVector3 left = Normalize(Cross(upReference, forward), V(0.0f, 1.0f, 0.0f));
    SetRow(f, 0, forward, 0.0f);
    SetRow(f, 1, left, 0.0f);
    SetRow(f, 2, Cross(forward, left), 0.0f);
}

float Radians(Angle16 a) {
    // 65536 units make a turn, so 16384 gives about 1.5708.
    return float(a) * (6.2831853f / 65536.0f);
}

template <typename F> void ForEachHandler(F f) {
    const uint32_t n = System::GetChannelHandlerCount();
    for (uint32_t i = 0; i < n; ++i)
        f(*System::GetChannelHandler(i));
}

} // namespace

// The mover takes ownership of the anchor and the camera, which its destructor deletes. The take
// is only borrowed.
ICECameraMover::ICECameraMover(ICECameraAnchor* anchor, ICETake* take, ICECamera* camera)
    : mAnchor(anchor), mTake(take), mCamera(camera) {
    for (ICETake*& s : mShake)
        s = new ICETake();
    AttachShakeLibrary();
    if (mCamera != nullptr) mCamera->ViewCut();
    mPositionLag.SetDuration(1.0f);
    mDirectionLag.SetDuration(1.0f);
    if (mAnchor != nullptr) {
        // Starting the bungee at the anchor keeps the first frames from gliding in from the
        // origin.
        mBungeePosition = mAnchor->GetPosition();
        mBungeeForward = Row(mAnchor->GetFrame(), 0);
    }
}

ICECameraMover::~ICECameraMover() {
    for (ICETake*& s : mShake) {
        // Each take is detached from the shake library's data before it is released and deleted.
        s->Attach(nullptr, false);
        s->Release();
        delete s;
        s = nullptr;
    }
    // The handlers belong to the system and stay after this mover, so they are reset rather than
    // deleted.
    ForEachHandler([](ICEChannelHandler& h) { h.Reset(); });
    if (mCamera != nullptr) {
        // The normal time scale and the cut must be set while the camera still exists.
        mCamera->SetTimeScale(1.0f);
        mCamera->ViewCut();
        delete mCamera;
    }
    delete mAnchor;
    System::ForgetMover(this);
}

// The position of a group in the list becomes its index in mShake, and ApplyShake picks by that
// index, so reordering the groups changes which recording a shake type plays. A missing context or
// a short list leaves the remaining takes unattached.
void ICECameraMover::AttachShakeLibrary() {
    const ICEContext* shake = FindContext(kShakeContext);
    int i = 0;
    for (const ICEGroup* g = shake != nullptr ? shake->groups : nullptr; g != nullptr && i < kShakeTakes;
         g = g->next, ++i)
        mShake[i]->Attach(g->plain.head, false);
}

void ICECameraMover::Restart() {
    // No 16-bit key equals -1, so the next CameraUpdate is sure to examine its key for a cut.
    mLastMainKey = -1;
    mTimeScale = 1.0f;
    mLock = false;
}

bool ICECameraMover::SceneHeld() const {
    ICESceneManager* scenes = GetSceneManager();
    const ICEScene* scene = scenes != nullptr ? scenes->GetCurrentScene() : nullptr;
    return scene != nullptr && scene->IsHeld();
}

void ICECameraMover::SimulationUpdate(float dt) {
    if (mTake == nullptr || SceneHeld()) return;
    // The take stores a percentage: 50 gives 0.5. The lower clamp keeps time creeping forward even
    // when the channel holds 0.
    mTimeScale = std::clamp(mTake->Value(kTimeScale) * 0.01f, 0.01f, 1.0f);
    if (mCamera != nullptr) mCamera->SetTimeScale(mTimeScale);
    ICETake& take = *mTake;
    ForEachHandler([&](ICEChannelHandler& h) { h.Simulate(take, dt); });
}

// Converts a keyed point to world coordinates. In player space the options build on one another:
// the frame is chosen or lagged, then levelled, then passed through the bungee, so each works on
// the result of the one before.
bVector3 ICECameraMover::Place(const bVector3& p, int32_t space, int32_t avatar, bool noRoll, bool lag,
                               bool bungee, float tau) {
    ICESceneManager* scenes = GetSceneManager();
    const bVector3 anchorPosition = mAnchor != nullptr ? mAnchor->GetPosition() : V(0, 0, 0);
    const Matrix4 anchorFrame = mAnchor != nullptr ? mAnchor->GetFrame() : Matrix4Identity();
    switch (space) {
    case kSpaceWorld:
        return p;
    case kSpaceHybrid: {
        bVector3 offset = anchorPosition;
        // Avatars count from 1 and 0 means the anchor, so avatar 2 asks the scene manager for
        // index 1. Only the position is added here; the offset keeps the world's axes.
        if (avatar >= 1)
            offset = scenes != nullptr ? scenes->GetAvatarPosition(avatar - 1, mLock) : V(0, 0, 0);
        return Add(p, offset);
    }
    case kSpaceScene: {
        const ICEScene* scene = scenes != nullptr ? scenes->GetCurrentScene() : nullptr;
        bVector3 placed = p;
        if (scene != nullptr) {
            Matrix4 f = scene->GetRootRotation();
            const bVector3& t = scene->GetRootTranslation();
            SetRow(f, 3, V(t.x, t.y, t.z), 1.0f);
            placed = Transform(f, p);
        }
        // The ground offset is looked up at the point already placed, so it must follow the scene
        // transform.
        placed.z += System::GetSceneGroundOffset(placed);
        return placed;
    }
    case kSpacePlayer: {
        Matrix4 f = anchorFrame;
        bVector3 position = anchorPosition;
        if (avatar >= 1) {
            if (scenes != nullptr) {
                f = scenes->GetAvatarFrame(avatar - 1, mLock);
                position = scenes->GetAvatarPosition(avatar - 1, mLock);
            } else {
                f = Matrix4Identity();
                position = V(0, 0, 0);
            }
        } else if (lag) {
            // Only the heading is replaced by the lagged direction; the up reference is still the
            // anchor's. An explicit avatar never takes this branch.
            const bVector3 forward = Normalize(
                V(mDirectionLag[0].GetValue(), mDirectionLag[1].GetValue(), mDirectionLag[2].GetValue()));
            Orthonormal(f, forward, Row(anchorFrame, 2));
        }
        if (noRoll) {
            bVector3 forward = Row(f, 0);
            // Dropping the vertical part levels the frame, removing pitch as well as roll. A
            // forward vector pointing straight up falls back to the x axis.
            forward.z = 0.0f;
            Orthonormal(f, Normalize(forward), V(0.0f, 0.0f, 1.0f));
        }
        if (bungee) {
            // The share of the gap closed grows with the take's time: 0.1 at the start, 0.55
            // halfway and 1 at the end, where the bungee sits on its target. The state advances on
            // each call, not by elapsed time.
            const float s = 0.1f + 0.9f * tau;
            mBungeePosition = Add(mBungeePosition, Scale(Sub(position, mBungeePosition), s));
            mBungeeForward = Normalize(Add(mBungeeForward, Scale(Sub(Row(f, 0), mBungeeForward), s)));
            position = mBungeePosition;
            Orthonormal(f, mBungeeForward, Row(f, 2));
        }
        // The translation goes in last, after the choices above have settled the position.
        SetRow(f, 3, position, 1.0f);
        return Transform(f, p);
    }
    default:
        return p;
    }
}

// Builds a small rigid motion and multiplies it in front of m, so with row vectors it acts in the
// camera's own axes. The caller must have checked mTake.
void ICECameraMover::ApplyShake(Matrix4& m) {
    const ICETake& take = *mTake;
    const float elapsed = take.GetTime() * take.MainTakeDuration();
    const float amplitude = take.Value(kShakeAmplitude);
    const float frequency = take.Value(kShakeFrequency);
    const int32_t type = take.ValueInt(kShakeType);
    Matrix4 shake = Matrix4Identity();
    if (type >= 1 && type <= 4) {
        // The recorded shakes: "Jog", "Still", "WalkFast", "WalkSlow".
        const ICETake& player = *mShake[type];
        const int32_t slots = player.SlotCount(kChannelShakeData);
        int32_t frame = 0;
        if (slots > 0) {
            // Recordings play at 30 slots a second times the frequency and loop: after 2 seconds
            // at frequency 1, 60 slots into a recording of 45 means slot 15. A non-finite value
            // falls back to slot 0, since converting it to an integer is undefined.
            const float f = std::trunc(elapsed * 30.0f * frequency);
            frame = std::isfinite(f) ? int32_t(std::fmod(f, float(slots))) : 0;
            if (frame < 0) frame += slots;
        }
        const uint32_t s = uint32_t(frame);
        // The stored axes are reordered to match the rows of the camera frame, with signs changed
        // where the directions differ. The position below uses its own set of signs.
        const float x = amplitude * player.ValueAt(kShakeQuatZ, s);
        const float y = amplitude * player.ValueAt(kShakeQuatX, s);
        const float z = -amplitude * player.ValueAt(kShakeQuatY, s);
        // The scalar part is the root of one minus the vector's length.
        const float w = std::sqrt(std::max(0.0f, 1.0f - std::sqrt(x * x + y * y + z * z)));
        // Row-vector form of the quaternion's rotation.
        shake.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
        shake.m[0][1] = 2.0f * (x * y + w * z);
        shake.m[0][2] = 2.0f * (x * z - w * y);
        shake.m[1][0] = 2.0f * (x * y - w * z);
        shake.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
        shake.m[1][2] = 2.0f * (y * z + w * x);
        shake.m[2][0] = 2.0f * (x * z + w * y);
        shake.m[2][1] = 2.0f * (y * z - w * x);
        shake.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
        SetRow(shake, 3,
               V(-amplitude * player.ValueAt(kShakePosZ, s), -amplitude * player.ValueAt(kShakePosX, s),
                 amplitude * player.ValueAt(kShakePosY, s)),
               1.0f);
    } else if (type == 0) {
        // Procedural: fractal noise on four incommensurate rates, the angles
        // scaled to the lens so a long lens shakes no more on screen.
        const float u = elapsed * frequency;
        const float r1 = CameraNoise::Fractal(0.618f * u), r2 = CameraNoise::Fractal(0.382f * u);
        const float r3 = CameraNoise::Fractal(1.618f * u), r4 = CameraNoise::Fractal(1.382f * u);
        const float halfFov = mCamera != nullptr ? 0.5f * Radians(mCamera->GetFieldOfView()) : 0.0f;
        // The scale is 1 for a 60-degree field of view. At 30 degrees it is about 0.52, so a yaw
        // of 6 degrees shrinks to about 3.1. Without a camera it is 0, which leaves only the
        // positional shake.
        const float lensScale = std::sin(halfFov) / 0.5f;
        const auto scaled = [&](float degrees) {
            // The clamp keeps asin within its domain.
            const float v = std::clamp(std::sin(degrees * 0.017453292f) * lensScale, -1.0f, 1.0f);
            return std::asin(v);
        };
        const float yaw = scaled(6.0f * r3 * amplitude), pitch = scaled(4.0f * r4 * amplitude);
        Matrix4 p = Matrix4Identity(), y = Matrix4Identity();
        p.m[0][0] = std::cos(pitch);
        p.m[0][2] = -std::sin(pitch);
        p.m[2][0] = std::sin(pitch);
        p.m[2][2] = std::cos(pitch);
        y.m[0][0] = std::cos(yaw);
        y.m[0][1] = std::sin(yaw);
        y.m[1][0] = -std::sin(yaw);
        y.m[1][1] = std::cos(yaw);
        Matrix4MultiplyTo(p, y, shake);
        SetRow(shake, 3, V(0.0f, 0.3f * r1 * amplitude, 0.2f * r2 * amplitude), 1.0f);
    } else {
        return; // type 5 stores no shake of its own
    }
    Matrix4 out;
    Matrix4MultiplyTo(shake, m, out);
    m = out;
}

void ICECameraMover::CameraUpdate(float dt) {
    if (mTake == nullptr || SceneHeld()) return;
    ICETake& take = *mTake;
    ICEWorldManager* world = GetWorldManager();
    // The step includes the time scale, so the lags slow down together with the take.
    const float step = mTimeScale * dt;
    const Matrix4 anchorFrame = mAnchor != nullptr ? mAnchor->GetFrame() : Matrix4Identity();
    const bVector3 anchorPosition = mAnchor != nullptr ? mAnchor->GetPosition() : V(0, 0, 0);
    const bVector3 anchorVelocity = mAnchor != nullptr ? mAnchor->GetVelocity() : V(0, 0, 0);
    Matrix4 m = Matrix4Identity();

    // 1. The direction of travel, lagged: the car's facing below 8 units a
    // second, its course above 21.
    {
        bVector3 v = anchorVelocity;
        const bVector3 f = Row(anchorFrame, 0);
        const float along = Dot(v, f);
        // When reversing, the component along the facing is mirrored: -10 becomes +10. The view
        // therefore does not swing round to look behind the car.
        if (along < 0.0f) v = Sub(v, Scale(f, 2.0f * along));
        // At a speed of 14.5 the weight is 0.5. At rest it is 0, so the arbitrary direction that
        // Normalize returns for a zero velocity has no effect.
        const float w = std::clamp((Length(v) - 8.0f) / 13.0f, 0.0f, 1.0f);
        const bVector3 target = Add(Scale(Normalize(v), w), Scale(f, 1.0f - w));
        mDirectionLag.SetTarget(target.x, target.y, target.z);
        mDirectionLag.Update(step);
    }

    // 2. Eye and look in their spaces.
    const bool noRoll = take.ValueInt(kPlayerSpaceNoroll) != 0;
    const bool lag = take.ValueInt(kPlayerSpaceLag) != 0;
    const bool bungee = take.ValueInt(kPlayerSpaceBungee) != 0;
    const float tau = take.GetTime();
    const int32_t eyeSpace = take.ValueInt(kSpaceEye);
    // Must be set before the Place calls, which pass it on when they fetch avatar positions and
    // frames; the up reference in step 4 reads it too.
    mLock = eyeSpace == kSpacePlayer && take.ValueInt(kPlayerSpaceLockToRenderObject) != 0;
    bVector3 eye = Place(V(take.Value(kEyeX), take.Value(kEyeY), take.Value(kEyeZ)), eyeSpace,
                         take.ValueInt(kAvatarEye), noRoll, lag, bungee, tau);
    bVector3 look = Place(V(take.Value(kLookX), take.Value(kLookY), take.Value(kLookZ)),
                          take.ValueInt(kSpaceLook), take.ValueInt(kAvatarLook), noRoll, lag, bungee, tau);

    // 3. Position lag: the camera sways back under acceleration.
    if (lag) {
        const bVector3 a = mAnchor != nullptr ? mAnchor->GetForwardAcceleration() : V(0, 0, 0);
        mPositionLag.SetTarget(a.x, a.y, a.z);
        mPositionLag.Update(step);
        // An acceleration of 10 on the first axis shifts the camera by 0.5, and 20 reaches the
        // limit. The third axis responds less and has a tighter lower limit. Eye and look-at point
        // take the same offset, so the aim does not change.
        const bVector3 offset = V(std::clamp(mPositionLag[0].GetValue() * 0.05f, -1.0f, 1.0f),
                                  std::clamp(mPositionLag[1].GetValue() * 0.05f, -1.0f, 1.0f),
                                  std::clamp(mPositionLag[2].GetValue() * 0.02f, -0.2f, 1.0f));
        eye = Sub(eye, offset);
        look = Sub(look, offset);
    }

    // 4. The frame, rolled by the dutch angle (in turns).
    const bVector3 forward = Normalize(Sub(look, eye));
    Orthonormal(m, forward, mLock ? Row(anchorFrame, 2) : V(0.0f, 0.0f, 1.0f));
    {
        // A value of 0.25 becomes 16384 units, a quarter turn: the left row takes the old up and
        // the up row the old left negated.
        const Angle16 dutch = Angle16(int32_t(take.Value(kDutch) * 65536.0f));
        const float c = std::cos(Radians(dutch)), s = std::sin(Radians(dutch));
        // Both rows are copied first because the second assignment needs the unrotated left.
        const bVector3 left = Row(m, 1), up = Row(m, 2);
        SetRow(m, 1, Add(Scale(left, c), Scale(up, s)), 0.0f);
        SetRow(m, 2, Sub(Scale(up, c), Scale(left, s)), 0.0f);
    }
    SetRow(m, 3, eye, 1.0f);

    // 5.
    if (!mPaused && mCamera != nullptr) mCamera->SetTargetDistance(Length(Sub(look, eye)));

    // 6. A new main key that does not continue the previous curve is a cut.
    const uint16_t key = take.CurrentKey(kChannelMain);
    if (int32_t(key) != mLastMainKey) {
        mLastMainKey = key;
        // The curve continues only when this key's slot and the one before it are at most one
        // apart: slots 4 and 5 run on, 4 and 7 cut. Key 0 is tested first, as it has no
        // predecessor to compare with.
        const bool jump = key == 0 || key == kNoKey || take.KeyCount(kChannelMain) == 0 ||
                          std::abs(int32_t(take.KeySlot(kChannelMain, key)) -
                                   int32_t(take.KeySlot(kChannelMain, key - 1u))) > 1;
        if (jump) {
            if (world != nullptr) world->ViewCut();
            // The bungee restarts at the anchor so that it does not trail across the cut.
            mBungeePosition = anchorPosition;
            mBungeeForward = Row(anchorFrame, 0);
        }
    }

    // 7. The lens: 15.96 is half the film's diagonal.
    if (!mPaused && mCamera != nullptr) {
        // The limits keep a missing or extreme key from producing a degenerate field of view. This
        // runs before the shake, which reads the camera's field of view to scale its angles.
        const float lens = std::clamp(take.Value(kLensLength), 10.0f, 500.0f);
        mCamera->SetFieldOfView(LensToFieldOfView(lens));
    }

    // 8, 9, 10.
    ApplyShake(m);
    if (world != nullptr) {
        if (take.ValueInt(kAvoidStaticObjects) != 0) world->AvoidStatic(m, anchorPosition);
        if (take.ValueInt(kAvoidDynamicObjects) != 0) world->AvoidDynamic(m, anchorPosition, anchorVelocity);
    }
    // Handlers receive the unscaled frame time, unlike the lags.
    ForEachHandler([&](ICEChannelHandler& h) { h.Apply(take, dt); });

    // 11. Frame time held back while paused goes with the next matrix.
    const float t = step + mAccumulated;
    if (mPaused) {
        // Two paused steps of 0.016 followed by a running one deliver 0.048 with the next matrix.
        mAccumulated = t;
    } else {
        if (mCamera != nullptr) mCamera->SetMatrix(m, t);
        mAccumulated = 0.0f;
    }
    // Stored even while paused, so the latest frame is kept although the camera did not receive
    // it.
    mFrame = m;
}

uint16_t LensToFieldOfView(float lensLength) {
    // The half angle is the arctangent of 15.96 over the length, doubled and converted to units of
    // 65536 a turn. A length of 15.96 gives 90 degrees and 50 gives about 35.4, so longer lenses
    // see less.
    return uint16_t(int32_t(2.0f * std::atan2(15.96f, lensLength) * (65536.0f / 6.2831853f)));
}

} // namespace ICE
