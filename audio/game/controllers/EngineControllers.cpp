/*
 * Turns a car's audio record into the engine values and input words its sounds are driven by. Two
 * controllers read the same QZX_CarState: the drivetrain one detects shifts, throttle blips and
 * pedal stabs and keeps their timing, and the engine one uses that state through mDrivetrain to
 * bend rev, load and throttle, adds judder or bounce, and publishes the result. A blip is handed
 * over as a flag that the drivetrain sets and the engine clears. Input words run from 0 to 32767,
 * and times are stored as ticks and turned into seconds on use.
 */
#include "audio/game/controllers/EngineControllers.h"

#include "attrib/Instance.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/PositionControllers.h"
#include "game/sim/SimClock.h"
#include "gameplay/AttribRead.h"
#include "vehicle/performance/Curve.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cmath>
#include <cstring>

namespace {

// Metres per second to miles per hour: 10 becomes about 22.4. The speed limits and bands below are
// in miles per hour.
constexpr float kMph = 2.23699f;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Missing attributes and non-finite values read as 0, which the callers use to switch an effect
// off. The offset is not checked against the layout, so it must come from the layout's own
// constants. The copy avoids any demand on alignment.
float LayoutFloat(const Attrib::Instance* a, uint32_t offset) {
    if (a == nullptr) return 0.0f;
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(a->GetLayoutPointer()) + offset, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

float CurveAt(const Attrib::Instance* a, uint32_t offset, int index, float x) {
    if (a == nullptr) return 0.0f;
    // The curves lie one after another from the offset, so index steps by whole Curve objects.
    const auto* curves =
        reinterpret_cast<const Curve*>(static_cast<const uint8_t*>(a->GetLayoutPointer()) + offset);
    const float v = curves[index].GetValue(x);
    return std::isfinite(v) ? v : 0.0f;
}

float KeyedFloat(const Attrib::Instance* a, uint32_t key, uint32_t index) {
    const float v = GameplayAttrib::Read<float>(a, key, index);
    return std::isfinite(v) ? v : 0.0f;
}

bool CinematicPhase6() {
    return AudioService<AudioCinematicServices>().InPhase(6);
}

// The engine's gear factor: GEAR_RATIO[gear] / (GEAR_RATIO[2] - 1), 0..1.
float GearFactor(const QZX_CarState& car) {
    const Physics::VehicleView v(car.vehicle);
    // With a second entry of 3.0 and a current one of 1.4, the factor is 1.4 / 2.0 = 0.7.
    const float second = v.Element(Physics::VehicleKey::kGearRatio, 2) - 1.0f;
    // Written as a negated comparison so that a NaN is turned away along with a divisor near zero.
    // A negative gear must stop here because it becomes an unsigned index below.
    if (!(std::fabs(second) > 1e-6f) || car.lastGear < 0) return 0.0f;
    const float f = v.Element(Physics::VehicleKey::kGearRatio, uint32_t(car.lastGear)) / second;
    return std::isfinite(f) ? Clamp(f, 0.0f, 1.0f) : 0.0f;
}

// The drivetrain's class-wide memory.
struct DrivetrainMemory {
    bool pedalSeen = false;
    float previousPedal = 0.0f;
    float previousThrottle = 0.0f;
    float riseStart = 0.0f;
    float transmissionValue = 0.0f;
};
DrivetrainMemory gDrivetrain;

} // namespace

// An unset clock reads as tick 0, so callers need no special case before the simulation runs.
int32_t AudioTicks() {
    const int32_t t = Sim::GetTickTime();
    return t == Sim::kTickTimeUnset ? 0 : t;
}

float SecondsSince(int32_t ticks) {
    // Subtracting as unsigned keeps the difference right when the counter wraps. There are 4000
    // ticks to a second, so 8000 ticks give 2.0.
    return float(int32_t(uint32_t(AudioTicks()) - uint32_t(ticks))) * 0.00025f;
}

int32_t Scaled(float x) {
    const float v = x * 32767.0f;
    // The negated test sends NaN, negatives and tiny values to 0, and the next line caps the top,
    // so the integer conversion stays in range. 0.5 gives 16383.
    if (!(v >= 1.0f)) return 0;
    return v > 32767.0f ? 32767 : int32_t(v);
}

QZXCar* CarStateOf(const SndBase& node) {
    CSTATE_Base* s = node.mCarState;
    // The class record is checked first because the static cast below would accept any state.
    if (s == nullptr || !s->GetClassRecord()->DerivesFrom(&QZXCar::kClassRecord)) return nullptr;
    return static_cast<QZXCar*>(s);
}

AudioMemBase* CreateEngineController(int createArgument) {
    return new ("SFXCTL_Engine", createArgument != 0) SFXCTL_Engine();
}

AudioMemBase* CreateDrivetrainController(int createArgument) {
    return new ("SFXCTL_Drivetrain", createArgument != 0) SFXCTL_Drivetrain();
}

// ---- SFXCTL_Engine ----------------------------------------------------------------

const SoundClassRecord* SFXCTL_Engine::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_Engine");
    return record;
}

// These class numbers are the ones SetDependency switches on; a slot added here needs its case
// there. An index past the last slot answers -1.
int SFXCTL_Engine::GetDependencyType(int index) const {
    switch (index) {
    case 0:
        return 3;
    case 1:
        return 4;
    case 2:
        return 17;
    default:
        return -1;
    }
}

void SFXCTL_Engine::SetDependency(SndBase* controller) {
    if (controller == nullptr) return;
    switch (controller->GetClassRecord()->ClassIndex()) {
    case 3:
        // The cast gives null if the object is of another type, and the users of these pointers
        // test for that.
        mCarPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
        break;
    case 4:
        mRearPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
        break;
    case 17:
        mDrivetrain = dynamic_cast<SFXCTL_Drivetrain*>(controller);
        break;
    default:
        break;
    }
}

const QZX_CarState* SFXCTL_Engine::Car() const {
    const QZXCar* state = CarStateOf(*this);
    return state != nullptr ? state->mCar : nullptr;
}

void SFXCTL_Engine::Init() {
    const QZX_CarState* car = Car();
    if (mCarPosition != nullptr) {
        mCarPosition->SetSourcePosition(mPosition);
        mCarPosition->SetSecondSource(car != nullptr ? &car->transform : nullptr);
    }
    // Starting the activity clock now means the idle word cannot rise until five quiet seconds
    // have passed.
    mLastActivity = AudioTicks();
    const int manager = mState != nullptr ? mState->mManagerIndex : 0;
    if ((manager == 3 || manager == 4) && car != nullptr) {
        // Passed as a pointer to the first of three floats, which relies on Vector3 keeping x, y
        // and z next to each other.
        const float* velocity = &car->velocity.x;
        if (mCarPosition != nullptr) mCarPosition->SetVelocitySource(velocity);
        if (mRearPosition != nullptr) mRearPosition->SetVelocitySource(velocity);
    }
}

// Bends the three values in place during a shift, using curves read at the shift's progress. Curve
// 0 scales the revs r, curve 1 pulls the throttle q and curve 2 the load x. Below gear 2 or
// without a drivetrain they pass through unchanged.
void SFXCTL_Engine::ShapeShift(const QZX_CarState& car, float& r, float& x, float& q) const {
    if (car.lastGear < 2 || mDrivetrain == nullptr) return;
    using namespace DrivetrainSoundLayout;
    const Attrib::Instance* attributes = mDrivetrain->mSoundAttributes;
    const float f = GearFactor(car);
    const float e = SecondsSince(mDrivetrain->mShiftStart);
    const float p = mDrivetrain->mProgress;
    const float duration = mDrivetrain->mDuration;
    const bool down = (mDrivetrain->mFlags & SFXCTL_Drivetrain::kDownshift) != 0;
    const uint32_t curves = down ? kDownshiftCurves : kUpshiftCurves;
    float a = CurveAt(attributes, curves, 0, p), b = CurveAt(attributes, curves, 1, p),
          c = CurveAt(attributes, curves, 2, p);
    const float fadeIn = LayoutFloat(attributes, kShiftTimings + (down ? 8 : 0));
    const float fadeOutOffset = LayoutFloat(attributes, kShiftTimings + 4);
    const float fadeOutStart = duration - LayoutFloat(attributes, kShiftTimings + (down ? 12 : 4));
    a = Clamp(a, 0.0f, 2.0f);
    b = Clamp(b, 0.0f, 1.0f);
    c = Clamp(c, 0.0f, 1.0f);
    // A downshift has full weight. An upshift is weighted by how hard the car was pulling
    // beforehand: 0.8 * 0.9 * 0.5 = 0.36.
    const float w = down ? 1.0f : mDrivetrain->mCapturedSpeed * mDrivetrain->mCapturedThrottle * f;
    float m = 1.0f;
    // The blend grows from 0 over the fade-in: 0.05 s into 0.2 s gives 0.25. Taking this branch
    // with e at or above 0 also means the divisor is positive.
    if (fadeIn > e)
        m = e / fadeIn;
    else if (e > fadeOutStart)
        m = fadeOutOffset > 0.0f ? 1.0f - (e - fadeOutStart) / fadeOutOffset : 0.0f;
    // The weight mixes scaled and plain revs. With r = 0.7, a = 1.1 and w = 0.36 the result is
    // about 0.725. The time fade m is not applied here, just to q and x.
    r = Clamp(r * (a * w) + r * (1.0f - w), 0.0f, 1.0f);
    const float d = w * m;
    q = Clamp((1.0f - d) * q + d * b, 0.0f, 1.0f);
    x = Clamp((1.0f - d) * x + d * c, 0.0f, 1.0f);
}

// Shakes the revs while the car labours at low engine speed. Update sets kJudder, and this method
// clears it once its conditions end.
void SFXCTL_Engine::Judder(const QZX_CarState& car, float& r, float x) {
    using namespace DrivetrainSoundLayout;
    const Attrib::Instance* attributes = mDrivetrain != nullptr ? mDrivetrain->mSoundAttributes : nullptr;
    const float start = LayoutFloat(attributes, kJudderParameters),
                end = LayoutFloat(attributes, kJudderParameters + 4),
                revAmplitude = LayoutFloat(attributes, kJudderParameters + 8),
                outAmplitude = LayoutFloat(attributes, kJudderParameters + 12),
                maxSpeed = LayoutFloat(attributes, kJudderParameters + 16);
    const float minimumLoad = KeyedFloat(attributes, kJudderMinimumLoadKey, 0);
    // The last test guards the divisions by maxSpeed, and it also ends the effect when the
    // attributes are missing, since the limit then reads 0.
    if (r > maxSpeed || x < minimumLoad || !(maxSpeed > 0.0f)) {
        mFlags &= ~kJudder;
        mOscillation = 0.0f;
        return;
    }
    const float t = SecondsSince(mEffectStart);
    // Moves from start at zero revs to end at maxSpeed: with 4, 10 and a limit of 0.3, revs of
    // 0.15 give 7.
    const float frequency = start + (end - start) * r / maxSpeed;
    const float s = std::sin(kTwoPi * frequency * t);
    // The strength falls to nothing as r reaches maxSpeed, so the effect does not stop with a
    // jump.
    const float h = ((maxSpeed - r) / maxSpeed) * s;
    const float throttle = car.engineFigureMean;
    const float lift = h * throttle * revAmplitude;
    // The revs take just the upward half of the wave, while mOscillation below keeps both signs.
    r = Clamp(r + (lift > 0.0f ? lift : 0.0f), 0.0f, 1.0f);
    mOscillation = h * throttle * outAmplitude;
    // The first sample that is not negative after a negative one closes the half cycle: the marker
    // is traded for kJudderHalfCycle.
    if (s < 0.0f) {
        mFlags |= kJudderNegative;
    } else if ((mFlags & kJudderNegative) != 0) {
        mFlags &= ~kJudderNegative;
        mFlags |= kJudderHalfCycle;
    }
}

// A fading rev oscillation after a throttle blip. It works from the speed and throttle captured at
// the start, so later rev changes do not alter its length.
void SFXCTL_Engine::Bounce(const QZX_CarState& car, float& r) {
    using namespace DrivetrainSoundLayout;
    const Attrib::Instance* attributes = mDrivetrain != nullptr ? mDrivetrain->mSoundAttributes : nullptr;
    const float start = LayoutFloat(attributes, kBounceParameters),
                end = LayoutFloat(attributes, kBounceParameters + 4),
                revAmplitude = LayoutFloat(attributes, kBounceParameters + 8),
                outAmplitude = LayoutFloat(attributes, kBounceParameters + 12),
                duration = LayoutFloat(attributes, kBounceParameters + 16),
                reference = LayoutFloat(attributes, kBounceParameters + 20);
    const float t = SecondsSince(mEffectStart);
    const float r0 = mBounceSpeed, q0 = mBounceThrottle;
    float o;
    // The strength peaks at 1 when the captured speed equals the reference and drops to 0 at
    // either end. With a reference of 0.6, captured speeds of 0.3 and 0.8 both give 0.5. The inner
    // tests avoid dividing by zero.
    if (reference >= r0)
        o = reference > 0.0f ? r0 / reference : 0.0f;
    else
        o = reference < 1.0f ? (1.0f - r0) / (1.0f - reference) : 0.0f;
    const float length = duration * o;
    const float throttle = car.engineFigureMean;
    // Ends when its time is up, when the throttle drops below the captured one, or when the length
    // is zero. The last test also protects the divisions below.
    if (t >= length || throttle < q0 || !(length > 0.0f)) {
        mFlags &= ~kBounce;
        mOscillation = 0.0f;
        return;
    }
    // The frequency begins between start and end and slides to end: with 4, 8 and o = 0.5 it
    // starts at 6 and is 7 halfway through.
    const float base = start + o * (end - start);
    const float frequency = base + (end - base) * t / length;
    const float s = std::sin(kTwoPi * frequency * t);
    const float blip = mDrivetrain != nullptr ? mDrivetrain->mBlipSize : 0.0f;
    const float f = GearFactor(car);
    const float envelope = ((length - t) / length) * s;
    // Unlike the judder, this moves the revs both up and down, scaled by the blip's size.
    r = Clamp(r + envelope * (revAmplitude * o * f * throttle * blip), 0.0f, 1.0f);
    mOscillation = envelope * blip * throttle * f * o * outAmplitude;
}

void SFXCTL_Engine::Update(float) {
    const QZX_CarState* record = Car();
    if (record == nullptr) {
        for (int word : {8, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12})
            SetInput(word, 0);
        return;
    }
    const QZX_CarState& car = *record;
    mGearValue = car.transmissionA;
    mDamage = car.damage;
    float r = car.engineRatioMean, x = car.driveFigure, q = car.engineFigureMean;
    const float v = Length(car.velocity) * kMph;
    const int gear = car.lastGear;
    const uint32_t shifting =
        mDrivetrain != nullptr
            ? mDrivetrain->mFlags & (SFXCTL_Drivetrain::kUpshift | SFXCTL_Drivetrain::kDownshift)
            : 0;
    if (shifting != 0) ShapeShift(car, r, x, q);
    // Judder starts when the engine is nearly at idle under heavy load, at walking pace, in gear 4
    // or above. The values tested here already include any shift shaping.
    if ((mFlags & kJudder) == 0 && r < 0.1f && x > 0.75f && v < 10.0f && gear >= 4) {
        mFlags |= kJudder;
        mEffectStart = AudioTicks();
    }
    // Judder and bounce share mEffectStart and mOscillation, so one update runs at most one of
    // them. A blip that arrives during judder keeps its flag until the judder is over.
    if ((mFlags & kJudder) != 0) {
        Judder(car, r, x);
    } else {
        if (mDrivetrain != nullptr && (mDrivetrain->mFlags & SFXCTL_Drivetrain::kBlip) != 0) {
            mFlags |= kBounce;
            mEffectStart = AudioTicks();
            // Clearing the flag makes one blip start one bounce.
            mDrivetrain->mFlags &= ~SFXCTL_Drivetrain::kBlip;
            mBounceSpeed = car.engineRatioMean;
            mBounceThrottle = car.engineFigureMean;
        }
        if ((mFlags & kBounce) != 0) Bounce(car, r);
    }
    // Publish.
    mLastChange = mEngineSpeed - mPreviousSpeed;
    // Averages the last two steps and must run before mEngineSpeed is overwritten. For speeds of
    // 0.40, 0.50 and now 0.56, the steps are 0.10 and 0.06 and the mean is 0.08.
    mMeanChange = (mLastChange + (r - mEngineSpeed)) / 2.0f;
    mPreviousSpeed = mEngineSpeed;
    mEngineSpeed = r;
    // Maps 0..1 onto 1000..10000, whatever the car's own rev range; mRealRpm below uses that range
    // instead.
    mSplicerRpm = 1000.0f + 9000.0f * r;
    mLoad = x;
    mRealRpm = car.idleRpm + r * (car.maxRpm - car.idleRpm);
    mThrottleChange = q - mThrottle;
    mThrottle = q;
    // Full throttle.
    if (mThrottle > 0.95f) {
        // The start tick is taken on the crossing alone, so the seconds keep counting while the
        // throttle is held.
        if ((mFlags & kFullThrottle) == 0) {
            mFlags |= kFullThrottle;
            mFullThrottleStart = AudioTicks();
        }
        mFullThrottleSeconds = SecondsSince(mFullThrottleStart);
    } else {
        mFlags &= ~kFullThrottle;
        mFullThrottleStart = AudioTicks();
    }
    // The engine's position ahead of the car's centre.
    const QZXCar* state = CarStateOf(*this);
    const int manager = mState != nullptr ? mState->mManagerIndex : 0;
    const bool nearView = state != nullptr && (state->mCameraView == 0 || state->mCameraView == 1);
    float k;
    if (manager == 3 || manager == 4)
        k = CinematicPhase6() ? 0.2f : 4.0f;
    else
        k = nearView ? 2.0f : 0.2f;
    Vector3 forward = car.Forward();
    const float fl = Length(forward);
    // A zero-length forward vector is left as it is, which puts the sound at the car's centre
    // instead of dividing by zero.
    if (fl > 0.0f) forward = Vector3{forward.x / fl, forward.y / fl, forward.z / fl};
    const Vector3 p = car.Position();
    mPosition[0] = p.x + forward.x * k;
    mPosition[1] = p.y + forward.y * k;
    mPosition[2] = p.z + forward.z * k;
    // Input words.
    static const float kBands[7] = {2.0f, 10.0f, 30.0f, 60.0f, 100.0f, 140.0f, 200.0f};
    // Each word fills at its own speed. At 50 mph words 0 to 2 are full, word 3 is at 50/60 and
    // word 4 is at half.
    for (int i = 0; i < 7; ++i)
        SetInput(i, Scaled(v / kBands[i]));
    SetInput(7, Scaled(mEngineSpeed));
    // The first 0.3 of throttle gives 0, and the rest is stretched over the full range: 0.65 gives
    // half.
    SetInput(8, Scaled((car.engineFigureMean - 0.3f) / 0.7f));
    // The rate is held during a shift so that the shaped revs do not count as real acceleration.
    if (shifting == 0) {
        mSmoothedRate = (mMeanChange / 0.02f) * 0.33f + mSmoothedRate * 0.77f;
        SetInput(9, Scaled(mSmoothedRate));
    }
    // Opens over the last twentieth below the car's performance figure: with 100, the word is 0 at
    // 95 mph and full at 100.
    SetInput(10, car.performance > 0.0f ? Scaled((v / car.performance - 0.95f) * 20.0f) : 0);
    SetInput(11, nearView ? 32767 : 0);
    if (v > 2.0f || mEngineSpeed > 0.05f || mThrottle > 0.01f || CinematicPhase6())
        mLastActivity = AudioTicks();
    // Raised for a player car after more than five seconds without speed, revs or throttle above
    // the small limits just tested.
    SetInput(12, SecondsSince(mLastActivity) > 5.0f && car.carType == 0 ? 32767 : 0);
    SetInput(13, car.engineFigureMean > 0.3f ? 32767 : 0);
    const Vector3& camera = AudioListeners[0].cameraVelocity;
    // This is the length of the velocity difference, so approaching and receding count alike. It
    // fills the word at 50 mph.
    const float closing =
        Length(Vector3{car.velocity.x - camera.x, car.velocity.y - camera.y, car.velocity.z - camera.z}) *
        kMph;
    SetInput(14, Scaled(Clamp(closing, 0.0f, 50.0f) / 50.0f));
}

// ---- SFXCTL_Drivetrain ---------------------------------------------------------------

const SoundClassRecord* SFXCTL_Drivetrain::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_Drivetrain");
    return record;
}

const QZX_CarState* SFXCTL_Drivetrain::Car() const {
    const QZXCar* state = CarStateOf(*this);
    return state != nullptr ? state->mCar : nullptr;
}

// Clears pedalSeen as well, so the next player update takes its pedal as the starting point.
void SFXCTL_Drivetrain::ResetSharedMemory() {
    gDrivetrain = DrivetrainMemory{};
}

void SFXCTL_Drivetrain::Init() {
    const QZX_CarState* car = Car();
    if (car != nullptr && car->engineMixData != nullptr) mSoundAttributes = car->engineMixData;
}

void SFXCTL_Drivetrain::Update(float) {
    const QZX_CarState* record = Car();
    if (record == nullptr) return;
    const QZX_CarState& car = *record;
    const bool player = car.carType == 0;
    if (player) {
        // Boost.
        if (car.transmissionD > 0.0f) {
            // The level is latched when boost begins and held until the figure returns to zero:
            // 0.5 gives 512 even if the figure then changes.
            if ((mFlags & kBoost) == 0) {
                mFlags |= kBoost;
                mBoostLevel = car.transmissionD * 1024.0f;
            }
        } else {
            mFlags &= ~kBoost;
            mBoostLevel = 0.0f;
        }
        if (car.lastGear == 0)
            mFlags |= kReverse;
        else
            mFlags &= ~kReverse;
        // Gas stab: a one-update pulse.
        const float pedal = car.throttle;
        // A pedal already held down at the first update counts as its own previous value, so it
        // cannot pass for a stab from zero.
        if (!gDrivetrain.pedalSeen) {
            gDrivetrain.pedalSeen = true;
            gDrivetrain.previousPedal = pedal;
        }
        const float mph = Length(car.velocity) * kMph;
        // Needs a jump from exactly zero to full between two updates, above 5 mph, with over a
        // second since the last stab ended.
        if (pedal >= 1.0f && (mFlags & kGasStab) == 0 && SecondsSince(mGasStabTick) > 1.0f &&
            gDrivetrain.previousPedal == 0.0f && mph > 5.0f) {
            mFlags |= kGasStab;
        } else if ((mFlags & kGasStab) != 0) {
            // Reached on the update after the stab, which makes the flag last one update and
            // starts the one-second wait.
            mGasStabTick = AudioTicks();
            mFlags &= ~kGasStab;
        }
        gDrivetrain.previousPedal = pedal;
    }
    // Gear changes.
    if (car.lastGear == mPreviousGear) {
        mFlags &= ~(kGearRose | kGearFell);
    } else {
        mFlags |= mPreviousGear >= car.lastGear ? kGearFell : kGearRose;
        mPreviousGear = car.lastGear;
    }
    gDrivetrain.transmissionValue = car.transmissionA;
    // Blips.
    const float throttle = car.engineFigureMean;
    if (throttle > gDrivetrain.previousThrottle) {
        if ((mFlags & kThrottleRising) == 0) {
            mFlags |= kThrottleRising;
            // Remembers the throttle before the rise, so the blip is measured over the whole climb
            // and not its last step.
            gDrivetrain.riseStart = gDrivetrain.previousThrottle;
        }
    } else if ((mFlags & kThrottleRising) != 0) {
        mFlags &= ~kThrottleRising;
        // Measured once the throttle stops rising: from 0.1 up to 0.9 and back to 0.85 the rise is
        // 0.75. Holding steady ends a climb too.
        const float rise = throttle - gDrivetrain.riseStart;
        const float threshold = LayoutFloat(mSoundAttributes, DrivetrainSoundLayout::kBlipThreshold);
        if (rise > threshold) {
            mBlipSize = rise;
            mFlags |= kBlip;
        }
    }
    gDrivetrain.previousThrottle = throttle;
    if (player) {
        // Taken before the chain below so that the expiry tests use the running shift's age. The
        // branches are exclusive, and an opposite shift may cut in before the current one expires.
        // Starting either one clears the other's flag, so the two are not set together.
        const float e = SecondsSince(mShiftStart);
        const int state = car.transmissionWord;
        if (state == 2 && (mFlags & kUpshift) == 0) {
            mFlags &= ~kDownshift;
            mFlags |= kUpshift | kShiftStarted;
            SetInput(3, 32767);
            mShiftStart = AudioTicks();
            // The gearbox's own time offset is added to the tuned length: 0.05 and 0.30 make 0.35
            // s. Entry 0 is for upshifts and entry 1 for downshifts.
            mDuration = car.transmissionC +
                        KeyedFloat(mSoundAttributes, DrivetrainSoundLayout::kShiftDurationsKey, 0);
        } else if ((mFlags & kUpshift) != 0 && e > mDuration) {
            mFlags &= ~kUpshift;
            mFlags |= kShiftFinished;
            SetInput(2, 32767);
            mProgress = 0.0f;
        } else if (state == 3 && (mFlags & kDownshift) == 0) {
            mFlags &= ~kUpshift;
            mFlags |= kDownshift | kShiftStarted;
            SetInput(5, 32767);
            mShiftStart = AudioTicks();
            mDuration = car.transmissionC +
                        KeyedFloat(mSoundAttributes, DrivetrainSoundLayout::kShiftDurationsKey, 1);
        } else if ((mFlags & kDownshift) != 0 && e > mDuration) {
            mFlags &= ~kDownshift;
            mFlags |= kShiftFinished;
            SetInput(4, 32767);
            mProgress = 0.0f;
        }
        if ((mFlags & (kUpshift | kDownshift)) != 0) {
            // The age is read afresh because mShiftStart may have been reset above, which would
            // make e the age of an earlier shift.
            mProgress = mDuration > 0.0f ? SecondsSince(mShiftStart) / mDuration : 0.0f;
        } else {
            // Refreshed outside shifts and frozen during them, so ShapeShift weighs an upshift by
            // the values from just before it began.
            mCapturedThrottle = car.engineFigureMean;
            mCapturedSpeed = car.engineRatioMean;
        }
    }
    // Words 0 and 1 are levels held for the length of an upshift or downshift, in contrast to the
    // start and finish words 2 to 5.
    if ((mFlags & kUpshift) != 0) {
        SetInput(0, 32767);
        SetInput(1, 0);
    } else {
        SetInput(1, (mFlags & kDownshift) != 0 ? 32767 : 0);
        SetInput(0, 0);
    }
    if ((mFlags & (kShiftFinished | kShiftStarted)) == 0)
        for (int word : {2, 3, 4, 5})
            SetInput(word, 0);
}
