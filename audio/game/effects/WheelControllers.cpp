/*
 * Works out, on each update, the figures that a car's induction and tyre sounds are built from.
 * The induction part is a small state machine over engine load, throttle and speed: it starts,
 * spools up for a set time, ramps its level, and sorts the release by the level it had reached.
 * The wheel part refreshes positions, surfaces and contact before slip, slide, load shares and
 * bumps, and the shares rest on weights stored in the slip step. Surface notifications arrive
 * separately by message and go into a short list. Bump tracking compares with the previous update,
 * so it depends on memory kept between calls.
 */
#include "audio/game/effects/WheelControllers.h"

#include "attrib/Database.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "audio/game/mixer/MixConversions.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/AttribRead.h"

#include <cmath>
#include <cstring>

namespace {

// NaN and infinity become 0, which keeps one bad figure from spreading through sums or into values
// kept between updates.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}
// A NaN fails both comparisons and passes through unchanged, so callers put doubtful input through
// Finite first.
float Limit(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
float ReadFloat(const Attrib::Instance* set, uint32_t key, uint32_t index) {
    return Finite(GameplayAttrib::Read<float>(set, key, index));
}

} // namespace

// ---- Induction -------------------------------------------------------------------

const SoundClassRecord* SFXCTL_Induction::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_Induction");
    return record;
}

// Takes only a controller of class index 1. If the cast fails mEngine is null, and Update then
// returns at once.
void SFXCTL_Induction::SetDependency(SndBase* controller) {
    if (controller != nullptr && controller->GetClassRecord()->ClassIndex() == 1)
        mEngine = dynamic_cast<SFXCTL_Engine*>(controller);
}

// Returns null unless the car has a valid induction set, which Update uses as its test for whether
// there is anything to do.
const Attrib::Instance* SFXCTL_Induction::Attributes() const {
    const QZXCar* state = CarStateOf(*this);
    const QZX_CarState* car = state != nullptr ? state->mCar : nullptr;
    if (car == nullptr || car->inductionSet == nullptr || !car->inductionSet->IsValid()) return nullptr;
    return car->inductionSet;
}

void SFXCTL_Induction::Init() {
    const Attrib::Instance* set = Attributes();
    using namespace InductionSoundKey;
    for (uint32_t i = 0; i < 2; ++i) {
        mSpoolTimes[i] = ReadFloat(set, kSpoolTimes, i);
        mLoadThresholds[i] = ReadFloat(set, kLoadThresholds, i);
        mReleaseLimits[i] = ReadFloat(set, kReleaseLimits, i);
        mRampTimes[i] = ReadFloat(set, kRampTimes, i);
    }
    mReleaseThrottle = ReadFloat(set, kReleaseThrottle, 0);
    mSpeedThreshold = ReadFloat(set, kReleaseSpeed, 0);
}

void SFXCTL_Induction::Update(float) {
    if (Attributes() == nullptr || mEngine == nullptr) return;
    const float r = Finite(mEngine->mEngineSpeed), q = Finite(mEngine->mThrottle), x = Finite(mEngine->mLoad);
    const float startLoad = mLoadThresholds[0], fullLoad = mLoadThresholds[1];
    // Load starts the unit but does not stop it: once active it stays so below the start load,
    // until throttle or engine speed drops under its limit.
    if (x >= startLoad || (mFlags & kActive) != 0) {
        if ((mFlags & kActive) == 0) {
            // Plain assignment, so the spooling, spooled and released bits of an earlier run are
            // dropped too.
            mFlags = kActive;
            mActivationTick = AudioTicks();
            mLevel = 0.0f;
            mSpoolOutput = 0;
            mReleaseClass = 0;
            mPeak = 0.0f;
            mShortfall = 0.0f;
            // Blends the two times by engine speed, entry 1 at speed 0 and entry 0 at speed 1.
            // With times of 1 and 3 seconds and a speed of 0.5 this gives 2 seconds. It is fixed
            // here for the whole spool, whatever the engine does next.
            mSpoolTime = mSpoolTimes[1] + r * (mSpoolTimes[0] - mSpoolTimes[1]);
        }
        // Tested on the starting update as well, so a start with too little throttle or speed ends
        // within the same call.
        if (q < mReleaseThrottle || r < mSpeedThreshold) {
            mFlags = uint8_t((mFlags & ~kActive) | kReleased);
        }
        if ((mFlags & kActive) != 0) {
            const float t = SecondsSince(mActivationTick);
            if (t >= mSpoolTime) {
                mFlags &= uint8_t(~kSpooling);
                mSpoolOutput = 32767;
                // Entered once per activation, so the ramp's start tick and length stay fixed
                // while later updates measure against them.
                if ((mFlags & kSpooled) == 0) {
                    mFlags |= kSpooled;
                    mRampStartTick = AudioTicks();
                    mRampTime = mRampTimes[1] + r * (mRampTimes[0] - mRampTimes[1]);
                }
                const float tr = SecondsSince(mRampStartTick);
                const float ratio = mRampTime > 0.0f ? Limit(tr / mRampTime, 0.0f, 1.0f) : 1.0f;
                const int u = Zandrel::LevelShape(1, int(ratio * 32767.0f));
                // The floor of 0.12 is where the spool stage's level ends, so the two stages join
                // without a jump. With the shaped ramp at full and a throttle of 0.5 the level is
                // 0.62.
                mLevel = Limit(float(u) / 32767.0f * q + 0.12f, 0.12f, 1.0f);
                if (mLevel > mPeak) mPeak = mLevel;
                const float span = startLoad - fullLoad;
                // Tells how far the load has sunk from the start threshold toward the second one.
                // With thresholds of 0.6 and 0.2, a load of 0.4 gives 0.5. Equal thresholds give 0
                // instead of a division by zero.
                mShortfall = x < startLoad && span != 0.0f ? Limit((startLoad - x) / span, 0.0f, 1.0f) : 0.0f;
                // Needs five seconds of ramp time and a level of at least 0.75 together; losing
                // either sets the input back to 0.
                SetInput(0, tr >= 5.0f && mLevel >= 0.75f ? 32767 : 0);
            } else {
                mFlags |= kSpooling;
                const float p = mSpoolTime > 0.0f ? Limit(t / mSpoolTime, 0.0f, 1.0f) : 1.0f;
                const int steps = int(p * 32767.0f);
                mSpoolOutput = Zandrel::LevelShape(1, steps);
                // The level rises in a straight line to 0.12, while the spool output follows the
                // shaped curve.
                mLevel = 0.12f * (float(steps) / 32767.0f);
            }
        }
    }
    // A separate test, not an else, because the block above may have just cleared kActive and the
    // release has to be handled in the same update.
    if ((mFlags & kActive) == 0) {
        // Only a run that finished spooling gets a release class. The level is still the one from
        // the previous update, so this must come before the resets below. With limits of 0.3 and
        // 0.6, a level of 0.5 gives class 2. The class then stays until the next activation.
        if ((mFlags & (kSpooled | kReleased)) == (kSpooled | kReleased) && mLevel > 0.075f)
            mReleaseClass = mLevel <= mReleaseLimits[0] ? 1 : (mLevel <= mReleaseLimits[1] ? 2 : 3);
        mFlags = 0;
        mSpoolOutput = 0;
        mShortfall = 0.0f;
        mLevel = 0.0f;
        SetInput(0, 0);
    }
}

// ---- Surface-effect list -------------------------------------------------------------

void SurfFXList::Push(int32_t value) {
    // Keeps the move below inside the array: a full list of ten is cut to nine, those nine shift
    // up by one, and the new value makes ten again.
    if (mCount > kCapacity - 1) mCount = kCapacity - 1; // the oldest goes
    std::memmove(&mValues[1], &mValues[0], sizeof(int32_t) * size_t(mCount));
    mValues[0] = value;
    ++mCount;
}

// ---- Wheels --------------------------------------------------------------------------

namespace {

// Class-wide bump memory.
float gPreviousBump[4] = {};
float gRiseStart[4] = {};
// One bit per wheel, set while its measure is climbing.
uint8_t gRising = 0;

// The surface's own collection counts as a match, as does any parent reached within the limit of
// 64.
bool DerivesFromCollection(const Attrib::Instance& surface, uint32_t key) {
    int guard = 64; // a parent chain never loops, but a damaged vault must not hang us
    for (const Attrib::Collection* c = surface.GetCollection(); c != nullptr && guard-- > 0;
         c = c->GetParent())
        if (c->GetKey() == key) return true;
    return false;
}

// An invalid surface has no class of its own to offer, so the general surface class stands in when
// the fallback is looked up.
uint32_t SurfaceClassOf(const Attrib::Instance& surface) {
    return surface.IsValid() ? surface.GetClassKey() : WheelSoundKey::kSurfaceClass;
}

} // namespace

void SFXCTL_Wheel::ResetSharedMemory() {
    std::memset(gPreviousBump, 0, sizeof gPreviousBump);
    std::memset(gRiseStart, 0, sizeof gRiseStart);
    gRising = 0;
}

SFXCTL_Wheel::SFXCTL_Wheel() {
    mSurfFX = new ("SurfFXList") SurfFXList();
    mSubscription =
        Hermes::Handler::Subscribe(Hermes::Handler::ForMember<SFXCTL_Wheel, &SFXCTL_Wheel::OnSurfaceFX>(
                                       this, Hermes::Kinds::kMNotifySurfaceFX),
                                   Hermes::Ports::kGameplay);
}

// Unsubscribes before deleting the list, because the handler holds this object and pushes into
// that list.
SFXCTL_Wheel::~SFXCTL_Wheel() {
    Hermes::Unsubscribe(mSubscription);
    delete mSurfFX;
    mSurfFX = nullptr;
}

const SoundClassRecord* SFXCTL_Wheel::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_Wheel");
    return record;
}

const QZX_CarState* SFXCTL_Wheel::Car() const {
    const QZXCar* state = CarStateOf(*this);
    return state != nullptr ? state->mCar : nullptr;
}

void SFXCTL_Wheel::OnSurfaceFX(const Hermes::Message& message) {
    // Messages shorter than 20 bytes are ignored.
    if (message.GetSize() < 20 || mSurfFX == nullptr) return;
    uint32_t key;
    // The key is the first four bytes of the payload; copying them avoids any alignment demand on
    // the payload.
    std::memcpy(&key, message.GetPayload(), sizeof key);
    const Attrib::Instance effect(WheelSoundKey::kSurfaceClass, key);
    if (!effect.IsValid()) return;
    mSurfFX->Push(GameplayAttrib::Read<int32_t>(&effect, WheelSoundKey::kSurfaceEffectValue));
    mSurfFXCount = mSurfFX->Count();
}

// Clears both surface sets, so a side slot starts out empty, and loads three bump thresholds for
// ordinary and three for rough surfaces.
void SFXCTL_Wheel::Init() {
    for (int i = 0; i < kSurfaceSlots; ++i) {
        mSurfaces[i] = Attrib::Instance();
        mPrevious[i] = Attrib::Instance();
    }
    const Attrib::Instance tuning(WheelSoundKey::kWheelSoundClass, Attrib::kDefaultCollectionKey);
    for (uint32_t i = 0; i < 3; ++i) {
        mThresholds[i] = ReadFloat(&tuning, WheelSoundKey::kBumpThresholds, i);
        mRoughThresholds[i] = ReadFloat(&tuning, WheelSoundKey::kRoughBumpThresholds, i);
    }
}

// Slots hold the front pair and then the rear pair, each in the same side order, while packet
// wheels 2 and 3 run the other way round; hence the swap. The pointer leads into mSlots, so its
// three floats change with each Update and last only as long as this controller.
const float* SFXCTL_Wheel::WheelPosition(int wheel) const {
    static constexpr int kSlotOf[4] = {0, 1, 3, 2};
    return mSlots[kSlotOf[wheel & 3]];
}

const Attrib::Instance& SFXCTL_Wheel::WheelSurface(int wheel) const {
    // The enum puts kWheel3 before kWheel2, so adding the wheel number to kWheel0 would swap the
    // rear wheels.
    static constexpr int kSlotOf[4] = {kWheel0, kWheel1, kWheel2, kWheel3};
    return mSurfaces[kSlotOf[wheel & 3]];
}

void SFXCTL_Wheel::UpdateSurfaces(const QZX_CarState& car) {
    // Saved before anything is overwritten, so mPrevious holds the last update's result, fallbacks
    // included.
    for (int i = 0; i < kSurfaceSlots; ++i)
        mPrevious[i] = mSurfaces[i];
    const QZX_WheelAudio* w = car.wheels;
    // A side slot changes only when both of its wheels are on the same surface. While they differ
    // it keeps its earlier surface.
    if (w[0].surface.GetCollection() == w[3].surface.GetCollection()) mSurfaces[kSideA] = w[0].surface;
    if (w[1].surface.GetCollection() == w[2].surface.GetCollection()) mSurfaces[kSideB] = w[1].surface;
    mSurfaces[kWheel0] = w[0].surface;
    mSurfaces[kWheel1] = w[1].surface;
    mSurfaces[kWheel3] = w[3].surface;
    mSurfaces[kWheel2] = w[2].surface;
    // The wheels each slot covers, as a mask of packet wheels.
    static constexpr uint8_t kCovers[kSurfaceSlots] = {0x9, 0x6, 0x1, 0x2, 0x8, 0x4};
    uint8_t flagged = 0;
    for (int i = 0; i < 4; ++i)
        if ((w[i].damage & 0x2) != 0) flagged |= uint8_t(1u << i);
    for (int i = 0; i < kSurfaceSlots; ++i) {
        // A flagged wheel replaces its own slot and its side's slot. If only wheel 3 is flagged
        // the mask is 0x8, which meets 0x9 and 0x8, so kSideA and kWheel3 change and the other
        // four stay.
        if ((kCovers[i] & flagged) == 0) continue;
        const Attrib::Instance fallback(SurfaceClassOf(mSurfaces[i]), WheelSoundKey::kFallbackSurface);
        mSurfaces[i] = fallback;
    }
    // Tests the car's own surfaces, not the slots, so a fallback set above has no effect here.
    // Both wheels of a side have to be rough.
    const bool roughA = DerivesFromCollection(w[0].surface, WheelSoundKey::kRoughSurfaceBase) &&
                        DerivesFromCollection(w[3].surface, WheelSoundKey::kRoughSurfaceBase);
    const bool roughB = DerivesFromCollection(w[1].surface, WheelSoundKey::kRoughSurfaceBase) &&
                        DerivesFromCollection(w[2].surface, WheelSoundKey::kRoughSurfaceBase);
    SetInput(0, roughA ? 32767 : 0);
    SetInput(1, roughB ? 32767 : 0);
}

void SFXCTL_Wheel::Update(float) {
    const QZX_CarState* car = Car();
    if (car == nullptr) return;
    // 1. Positions.
    const Vector3 p = car->Position();
    if (mPositionMode == 1) {
        for (auto& slot : mSlots) {
            slot[0] = p.x;
            slot[1] = p.y;
            slot[2] = p.z;
        }
    } else {
        const Vector3 f = car->Forward(), s = car->Side();
        // Offsets along the car's side and forward vectors: slots 0 and 1 lie 3 ahead, slots 2 and
        // 3 lie 2 behind, with the sides alternating.
        static constexpr float kSide[4] = {1.2785749f, -1.2785749f, 1.2785749f, -1.2785749f};
        static constexpr float kForward[4] = {3.0f, 3.0f, -2.0f, -2.0f};
        for (int i = 0; i < 4; ++i) {
            mSlots[i][0] = p.x + kSide[i] * s.x + kForward[i] * f.x;
            mSlots[i][1] = p.y + kSide[i] * s.y + kForward[i] * f.y;
            mSlots[i][2] = p.z + kSide[i] * s.z + kForward[i] * f.z;
        }
    }
    // 2. Surfaces; 3. contact.
    UpdateSurfaces(*car);
    const QZX_WheelAudio* w = car->wheels;
    // A side counts as touching only when both of its wheels do.
    mContact[kSideA] = uint8_t(w[0].onGround != 0 && w[3].onGround != 0);
    mContact[kSideB] = uint8_t(w[1].onGround != 0 && w[2].onGround != 0);
    mContact[kWheel0] = uint8_t(w[0].onGround != 0);
    mContact[kWheel1] = uint8_t(w[1].onGround != 0);
    mContact[kWheel3] = uint8_t(w[3].onGround != 0);
    mContact[kWheel2] = uint8_t(w[2].onGround != 0);
    // 4. Slip and slide.
    float total = 0.0f;
    for (int i = 0; i < 4; ++i)
        total += Finite(w[i].figureC);
    // Sets the window that rates each wheel's load: 5% of the total rates 0 and 33% rates 1. With
    // a total of 100 the window runs from 5 to 33, so a weight of 19 gives a u of 0.5. A total of
    // 0 gives no span, and u is then 0.
    const float lo = 0.05f * total, span = 0.33f * total - lo;
    for (int i = 0; i < 4; ++i) {
        const float weight = Finite(w[i].figureC);
        const float m = Limit(Finite(w[i].figureD), -5.0f, 5.0f);
        const float o = Limit(Finite(w[i].figureE), -5.0f, 5.0f);
        const float u = span <= 1e-6f ? 0.0f : Limit((weight - lo) / span, 0.0f, 1.0f);
        const float wd = std::fabs(m) - o;
        // Only values from -1 up to 0 give negative slip, scaled by the wheel's load rating. With
        // m at -0.6, o at 0.2 and u at 1, the result is 0.4 / 0.8 of -32767, about -16383. The
        // extra 0.000001 keeps a rounded -1 in this branch.
        if (m >= -1.000001f && m < 0.0f) {
            mSlip[i] = 1.0f - o <= 1e-6f ? 0.0f : u * Limit(wd / (1.0f - o), 0.0f, 1.0f) * -32767.0f;
        } else {
            // All other values, those below -1 included, give positive slip measured against the
            // limit of 5 and not scaled by load. With m at 2.6 and o at 0.2 this is 2.4 / 4.8,
            // about 16383.
            const float ratio = 5.0f - o != 0.0f ? wd / (5.0f - o) : 0.0f;
            mSlip[i] = ratio > 0.0f ? Limit(ratio, 0.0f, 1.0f) * 32767.0f : 0.0f;
        }
        const float a = std::fabs(Finite(w[i].foldedAngle) * 57.29578f);
        const float a1 = std::fabs(Finite(w[i].thresholdF) * 57.29578f);
        const float a2 = std::fabs(Finite(w[i].thresholdG) * 57.29578f);
        float slide;
        if (a1 > a) {
            slide = 0.0f;
        } else if (a2 > a) {
            const float b = a2 - a1 <= 1e-6f ? 0.0f : Limit((a - a1) / (a2 - a1), 0.0f, 1.0f);
            // Between the two angles the slide grows to at most 8192. The load rating shapes the
            // curve: at u of 1 the exponent is 0 and the full 8192 applies at once, while at 0.5
            // it is 1 and the rise is a straight line to 4096.
            slide = u * std::pow(b, 2.0f * (1.0f - u)) * 8192.0f;
        } else {
            // Past the second angle the slide runs from 8192 to 32767 at 90 degrees. With a2 at 10
            // and an angle of 50 it is 8192 + 0.5 * 24575, about 20479.
            slide = 90.0f - a2 > 1e-6f ? 8192.0f + (a - a2) / (90.0f - a2) * 24575.0f : 32767.0f;
        }
        mSlide[i] = Limit(Finite(slide), 0.0f, 32767.0f);
        mWeight[i] = weight;
    }
    // 5. Shares (a car in the air, all weights 0, shares evenly) and bump measures.
    for (int i = 0; i < 4; ++i) {
        mShare[i] = total != 0.0f ? mWeight[i] / total * 100.0f : 25.0f;
        mBumpInches[i] = Finite(w[i].load) * 39.3701f;
    }
    // 6. Bumps.
    for (int i = 0; i < 4; ++i) {
        mBumpLevel[i] = 0;
        const float measure = mBumpInches[i];
        const uint8_t bit = uint8_t(1u << i);
        // A bump is rated when its rise ends. Measures of 1.0, 1.5, 2.5 and 2.4 start the rise at
        // 1.0 and rate it on the 2.4; with a range of 4 the size is 0.35. The level is zeroed at
        // the top of each pass, so it shows for a single update.
        if (measure > gPreviousBump[i]) {
            if ((gRising & bit) == 0) {
                gRiseStart[i] = gPreviousBump[i];
                gRising |= bit;
            }
        } else if ((gRising & bit) != 0) {
            gRising &= uint8_t(~bit);
            // Wheels 0 and 1 use the first range, 2 and 3 the second. A range of 0 or less gives
            // no level, but the rise still counts as finished.
            const float range = Finite(car->bumpRange[i < 2 ? 0 : 1]);
            if (range > 0.0f) {
                const float size = (measure - gRiseStart[i]) / range;
                const int type = SurfaceSoundType(w[i].surface);
                const float* t = type == 1 || type == 2 ? mRoughThresholds : mThresholds;
                uint16_t level = 0;
                // The level is the number of thresholds exceeded, 0 to 3. A size of 0.35 against
                // 0.1, 0.3 and 0.6 gives 2.
                for (int k = 0; k < 3; ++k)
                    if (size > t[k]) ++level;
                mBumpLevel[i] = level;
            }
        }
        // Stored last, since the comparison and the rise start above need the previous update's
        // value.
        gPreviousBump[i] = measure;
    }
}

AudioMemBase* CreateInductionController(int createArgument) {
    return new ("SFXCTL_Induction", createArgument != 0) SFXCTL_Induction();
}

AudioMemBase* CreateWheelController(int createArgument) {
    return new ("SFXCTL_Wheel", createArgument != 0) SFXCTL_Wheel();
}
