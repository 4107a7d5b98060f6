/*
 * Carries a car's state from the simulation into its audio record. A behaviour on the vehicle
 * caches the owner's interface pointers and opens a connection; on a sound tick the connection
 * builds a service packet, the behaviour fills it, and the connection converts it into the
 * QZX_CarState it holds. A connection passes two gates before its ticks do anything: a commit
 * opens it, then the ready mark is set on its record. The behaviour owns the connection and the
 * connection owns the record. A cached pointer may be null, and the packet fields it feeds then
 * keep their defaults.
 */
#include "audio/game/car/SoundRacer.h"

#include "ai/IHumanAI.h"
#include "ai/IInput.h"
#include "ai/IVehicleAI.h"
#include "audio/game/QZXSound.h"
#include "audio/game/StateManagers.h"
#include "car/CarTypeDatabase.h"
#include "core/FastMem.h"
#include "core/Math.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "physics/damage/IWheelDamage.h"
#include "vehicle/behavior/INISCarControl.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/chassis/IDrafter.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "world/collision/WCollisionAssets.h"

#include <cmath>
#include <new>

using namespace SoundConn;

namespace {

// The text matches the name sCarSoundConn is registered under near the end of the file, and both
// packets return it as their connection class. The two must change together, or the packets would
// name a class without a prototype here.
const UCrc32 kConnectionKind("CarSoundConn");
const UCrc32 kOpenPacket("Pkt_Car_Open");
const UCrc32 kServicePacket("Pkt_Car_Service");
const UCrc32 kTougeRaceGoal("AIGoalTougeRace");

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Asks the owning object, not the behaviour itself. Null is an ordinary result, from a missing
// owner or a missing interface, so callers test the pointer before use.
template <class T> T* Find(const Behavior& b) {
    const UCOM::Object* owner = b.GetOwnerObject();
    return owner != nullptr ? owner->QueryInterface<T>() : nullptr;
}

} // namespace

// ---- Packets --------------------------------------------------------------------

float SoundConn::FoldWheelAngle(float a) {
    // Past a quarter turn the angle is mirrored and keeps its sign: 2.0 gives 1.1416 and -3.0
    // gives -0.1416. Inputs up to pi in magnitude land within a quarter turn of zero.
    if (std::fabs(a) > 1.5707964f) return (3.1415927f - std::fabs(a)) * (a > 0.0f ? 1.0f : -1.0f);
    return a;
}

UCrc32 Pkt_Car_Open::ConnectionClass() const {
    return kConnectionKind;
}
UCrc32 Pkt_Car_Open::PacketName() const {
    return kOpenPacket;
}

Pkt_Car_Service::Pkt_Car_Service(float time) : mTime(time) {
    const Attrib::Collection* surface = GetDefaultSurface();
    // Wheels the chassis does not fill, or a car without a chassis, still carry the default
    // surface.
    for (Attrib::Instance& s : mSurfaces)
        s.ChangeCollection(surface);
}
UCrc32 Pkt_Car_Service::ConnectionClass() const {
    return kConnectionKind;
}
UCrc32 Pkt_Car_Service::PacketName() const {
    return kServicePacket;
}

// ---- SoundCar ---------------------------------------------------------------------

SoundCar::SoundCar(const BehaviorParams& params, unsigned extraInterfaces)
    : VehicleBehavior(params, extraInterfaces), ICarAudio(params.owner), IAudible(params.owner) {
    // Must be set before a derived constructor calls OpenConnection, which copies it into the open
    // packet.
    mCarType = CarTypeOfDriver();
    FindEngine();
    mInput = Find<IInput>(*this);
    mTransmission = Find<ITransmission>(*this);
    mChassis = Find<IChassis>(*this);
    mAI = Find<IVehicleAI>(*this);
    mHumanAI = Find<IHumanAI>(*this);
    mNISControl = Find<INISCarControl>(*this);
}

SoundCar::~SoundCar() {
    if (mConnection != nullptr) {
        // Marked before the delete so that IsSoundReady already answers false while the
        // connection's destructor runs.
        mConnection->MarkClosing();
        delete mConnection;
        mConnection = nullptr;
    }
}

int SoundCar::CarTypeOfDriver() const {
    const IVehicle* v = GetVehicle();
    // A missing vehicle counts as human and gives 0; remote drivers give 1 like the AI ones.
    return v != nullptr && v->GetDriverClass() != DRIVER_HUMAN ? 1 : 0;
}

void SoundCar::FindEngine() {
    mEngine = Find<IEngine>(*this);
    if (mEngine == nullptr) return;
    mIdleRpm = FiniteOrZero(mEngine->GetIdleRPM());
    mRedLine = FiniteOrZero(mEngine->GetRedline());
    // The eased figure starts at the engine's present speed, so a swapped engine does not glide
    // from the old one's value.
    mEngineRpm = FiniteOrZero(mEngine->GetRPM());
    // Zero means not read yet: FillServicePacket asks for the maximum when it next needs it.
    mMaxRpm = 0.0f;
}

void SoundCar::OpenConnection() {
    ISimable* simable = GetOwnerSimable();
    const IVehicle* v = GetVehicle();
    Pkt_Car_Open open;
    open.mVehicle = simable != nullptr ? simable->GetAttributes().GetCollection() : nullptr;
    open.mWorldId = simable != nullptr ? simable->GetWorldID() : 0;
    open.mCarType = mCarType;
    open.mFlagA = v != nullptr && v->GetRequestFlag1() ? 1 : 0;
    open.mFlagB = v != nullptr && v->GetRequestFlag3() ? 1 : 0;
    open.mOwner = GetOwnerObject();
    // Null is possible, for one when twelve connections already live. mConnection then stays null,
    // IsSoundReady answers false and OnService refuses packets. The cast below relies on the
    // packet's connection class being the one CarSoundConn::Construct serves.
    Sim::Connection* c = Sim::Connection::CreateForPacket(this, open, kCarSoundChannel);
    if (c != nullptr) {
        mConnection = static_cast<CarSoundConn*>(c);
        ++mConnections;
    }
}

bool SoundCar::OnService(Sim::Connection* connection, Sim::Packet* packet) {
    if (connection == nullptr || connection != mConnection || packet == nullptr || IsPaused()) return false;
    // The name check is what makes the downcast below valid, so it has to come first.
    if (packet->PacketName() != kServicePacket) return false;
    FillServicePacket(*static_cast<Pkt_Car_Service*>(packet));
    return true;
}

void SoundCar::OnBehaviorChange(const UCrc32& mechanic) {
    // The cached pointers are not owned. When a mechanic is swapped, the interfaces tied to it are
    // looked up again, otherwise they would still point at the replaced part.
    if (mechanic == BEHAVIOR_MECHANIC_ENGINE) {
        FindEngine();
        mTransmission = Find<ITransmission>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_AI) {
        mInput = Find<IInput>(*this);
        mAI = Find<IVehicleAI>(*this);
        mHumanAI = Find<IHumanAI>(*this);
    } else if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) {
        mChassis = Find<IChassis>(*this);
        mNISControl = Find<INISCarControl>(*this);
    }
}

bool SoundCar::IsSoundReady() const {
    return mConnection != nullptr && !mConnection->IsClosing() && mConnection->IsReady();
}

void SoundCar::FillServicePacket(Pkt_Car_Service& p) {
    p.mCarType = mCarType;
    // This block reads both parts throughout, so a car lacking either one sends the default engine
    // and gearbox figures.
    if (mEngine != nullptr && mTransmission != nullptr) {
        if (mMaxRpm == 0.0f) mMaxRpm = FiniteOrZero(mEngine->GetMaxRPM());
        p.mEngineL = FiniteOrZero(mEngine->GetBog());
        // A car without driver input is treated as automatic, which makes the red line rather than
        // the maximum the top of the ratio below.
        const bool manual = mInput != nullptr && !mInput->IsAutomaticTransmission();
        // The raw speed feeds the ratio; the eased copy is kept for GetEngineFigure. With an eased
        // value of 3000, a raw 5000 and a packet time of 0.1, the eased value becomes 3200.
        // Clamping the time to 1 prevents overshoot.
        const float rpm = FiniteOrZero(mEngine->GetRPM());
        // The eased engine figure moves by the packet time.
        mEngineRpm += (rpm - mEngineRpm) * Clamp(FiniteOrZero(p.mTime), 0.0f, 1.0f);
        p.mEngineRatio = RampFloat(rpm, mIdleRpm, manual ? mMaxRpm : mRedLine);
        p.mEngineFlag = mEngine->IsNOSEngaged() ? 1 : 0;
        p.mEngineK = FiniteOrZero(mEngine->GetHorsepower());
        const float share = FiniteOrZero(mTransmission->GetDriveSplit());
        // Packet wheels 0 and 1 are the front pair. A share of 0.5 marks four wheels as driven,
        // 1.0 the front pair alone and 0.0 the rear pair alone.
        p.mDriven[0] = p.mDriven[1] = share > 0.0f ? 1 : 0;
        p.mDriven[2] = p.mDriven[3] = share < 1.0f ? 1 : 0;
        p.mGear = mTransmission->GetGear();
        p.mTransmissionA = FiniteOrZero(mTransmission->GetDriveSpeed());
        p.mTransmissionB = FiniteOrZero(mTransmission->GetEngineTorque());
        p.mTransmissionC =
            mTransmission->IsClutchEngaged() ? FiniteOrZero(mTransmission->GetClutchTimer()) : 0.0f;
        // The decision counts just while a shift is under way: 2 stays 2 for up, 1 becomes 3 for
        // down, anything else gives 0.
        const int decision = mTransmission->GetShiftDecision();
        p.mTransmissionWord = mTransmission->IsShifting() ? (decision == 2 ? 2 : decision == 1 ? 3 : 0) : 0;
        p.mTransmissionD = FiniteOrZero(mTransmission->GetGearGrind());
        p.mEngineFull = FiniteOrZero(mEngine->GetThrottle()) > 0.999999f ? 1 : 0;
        // Runs after the throttle test because it overrides it: with this goal the full flag stays
        // clear even at full throttle.
        if (mAI != nullptr && mAI->GetGoalKey() == kTougeRaceGoal) p.mEngineFull = 0;
    }
    if (mInput != nullptr) {
        p.mThrottle = Clamp(FiniteOrZero(mInput->GetGas()), 0.0f, 1.0f);
        p.mPedalSwitch = FiniteOrZero(mInput->GetBrake()) != 0.0f ? 1.0f : 0.0f;
        p.mSteering = Clamp(FiniteOrZero(mInput->GetSteering()), -1.0f, 1.0f);
        if (mEngine != nullptr) p.mEngineM = FiniteOrZero(mEngine->GetThrottle());
        const IVehicle* v = GetVehicle();
        const int driver = v != nullptr ? v->GetDriverClass() : DRIVER_HUMAN;
        // The order sets the priority. A scripted car counts as 3 even if remote, and a human AI
        // that is currently AI controlled falls through to 2. Without a match the kind stays 0.
        if (mNISControl != nullptr)
            p.mDriverKind = 3;
        else if (driver == DRIVER_REMOTE || driver == DRIVER_REMOTE_GHOST)
            p.mDriverKind = 4;
        else if (mHumanAI != nullptr && !mHumanAI->IsAIControlled())
            p.mDriverKind = 1;
        else if (mAI != nullptr)
            p.mDriverKind = 2;
    }
    // Slip comes in turns and leaves in radians: 0.25 becomes about 1.571.
    if (const IVehicle* v = GetVehicle()) p.mVehicleAngle = FiniteOrZero(v->GetSlip()) * 6.2831855f;
    if (mChassis != nullptr) {
        const bool second = mChassis->IsAuxiliaryFlagSet();
        // The second flag masks the first, so a packet does not carry both.
        p.mChassisFlag = mChassis->IsAbsActive() && !second ? 1 : 0;
        p.mChassisSecondFlag = second ? 1 : 0;
        const int wheels = mChassis->GetNumWheels();
        // The packet has room for four wheels. Chassis calls take w while packet arrays take i;
        // mixing them up would swap the rear wheels, since chassis wheel 2 is packet wheel 3 and
        // the reverse.
        for (int w = 0; w < wheels && w < 4; ++w) {
            const int i = PacketWheel(w);
            p.mSurfaces[i] = mChassis->GetWheelSurface(w);
            const float load = FiniteOrZero(mChassis->GetWheelLoad(w));
            p.mOnGround[i] = load > 0.0f ? 1 : 0;
            p.mFoldedAngle[i] = FoldWheelAngle(FiniteOrZero(mChassis->GetWheelSlipAngle(w)));
            p.mThresholdF[i] = FiniteOrZero(mChassis->GetSteerLimitLow());
            p.mThresholdG[i] = FiniteOrZero(mChassis->GetSteerLimitHigh());
            p.mFigureD[i] = FiniteOrZero(mChassis->GetWheelSlip(w));
            p.mFigureE[i] = FiniteOrZero(mChassis->GetWheelTargetSlip(w));
            p.mFigureH[i] = FiniteOrZero(mChassis->GetWheelSkidAngle(w));
            p.mPair[i][0] = FiniteOrZero(mChassis->GetWheelSlipSpeed(w));
            p.mPair[i][1] = -FiniteOrZero(mChassis->GetWheelLateralSpeed(w));
            p.mFigureC[i] = load;
            p.mLoad[i] = FiniteOrZero(mChassis->GetWheelCompression(w));
            FillWheelDamage(p, w, i);
        }
    }
}

// ---- SoundRacer ----------------------------------------------------------------------

Behavior* SoundRacer::Construct(const BehaviorParams& params) {
    if (params.owner == nullptr) return nullptr;
    return new SoundRacer(params);
}

SoundRacer::SoundRacer(const BehaviorParams& params) : SoundCar(params, 0) {
    // The connection opens before the lookups below. Their pointers are null until then, which
    // FillServicePacket accepts.
    OpenConnection();
    mDamageSubscription = Hermes::SubscribeFunction(&OnCarDamageChanged, Hermes::Kinds::kMNotifyCarDamage,
                                                    Hermes::Ports::kGameplay);
    mRepairSubscription = Hermes::SubscribeFunction(&OnCarDamageChanged, Hermes::Kinds::kMNotifyCarRepaired,
                                                    Hermes::Ports::kGameplay);
    mEngineDamage = Find<IEngineDamage>(*this);
    mWheelDamage = Find<IWheelDamage>(*this);
    mInductable = Find<IInductable>(*this);
    mDrafter = Find<IDrafter>(*this);
}

SoundRacer::~SoundRacer() {
    Hermes::Unsubscribe(mDamageSubscription);
    Hermes::Unsubscribe(mRepairSubscription);
}

void SoundRacer::OnBehaviorChange(const UCrc32& mechanic) {
    SoundCar::OnBehaviorChange(mechanic);
    const bool engine = mechanic == BEHAVIOR_MECHANIC_ENGINE;
    mEngineDamage = engine ? Find<IEngineDamage>(*this) : nullptr;
    mInductable = engine ? Find<IInductable>(*this) : nullptr;
    mDrafter = engine ? Find<IDrafter>(*this) : nullptr;
    mWheelDamage = mechanic == BEHAVIOR_MECHANIC_DAMAGE ? Find<IWheelDamage>(*this) : nullptr;
}

// The state is read by chassis wheel and written by packet wheel. State 1 is sent as 4; other
// states, or no damage interface, send 0.
void SoundRacer::FillWheelDamage(Pkt_Car_Service& p, int chassisWheel, int packetWheel) {
    p.mWheelDamage[packetWheel] =
        mWheelDamage != nullptr && mWheelDamage->GetWheelState(chassisWheel) == 1 ? 4 : 0;
}

void SoundRacer::FillServicePacket(Pkt_Car_Service& p) {
    SoundCar::FillServicePacket(p);
    // The base has already written the old type into this packet, so a change of driver shows up
    // in the next one.
    mCarType = CarTypeOfDriver();
    if (mEngineDamage != nullptr) {
        if (mEngineDamage->IsBlowPending()) p.mEngineDamage = 1;
        // Tested second so that a blown engine, 2, wins over a pending blow, 1.
        if (mEngineDamage->IsBlown()) p.mEngineDamage = 2;
    }
    if (mInductable != nullptr) {
        QZX_InductionAudio& in = p.mInduction;
        in.type = mInductable->GetInductionType();
        in.figure1 = FiniteOrZero(mInductable->GetSpool());
        in.figure2 = FiniteOrZero(mInductable->GetBoostGauge());
        in.unused = 0;
        in.figure3 = FiniteOrZero(mInductable->GetInductionGain());
        in.figure4 = FiniteOrZero(mInductable->GetInductionThrottle());
        // One bit per condition: a blow-off valve at full boost with neither of the others gives 1
        // + 8 = 9.
        in.flags = (mInductable->HasBlowOffValve() ? 1u : 0u) | (mInductable->IsThrottleLimited() ? 2u : 0u) |
                   (mInductable->IsBlowingOff() ? 4u : 0u) | (mInductable->IsAtFullBoost() ? 8u : 0u);
    }
    if (mDrafter != nullptr) p.mDraft = FiniteOrZero(mDrafter->GetDraftAmount());
}

namespace {
// Constructing these statics ties each name to its create function, so no call elsewhere in this
// file refers to them.
BehaviorFactory::Prototype sSoundRacer(UCrc32("SoundRacer"), &SoundRacer::Construct);
Sim::ConnectionFactory::Prototype sCarSoundConn(UCrc32("CarSoundConn"), &CarSoundConn::Construct);
} // namespace

// ---- CarSoundConn -----------------------------------------------------------------------

void* CarSoundConn::operator new(size_t size) {
    return FastMemAlloc(size, "CarSoundConn");
}

// The destructor is virtual, so a delete passes the size of the real object, matching what
// operator new requested under the same tag.
void CarSoundConn::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "CarSoundConn");
}

Sim::Connection* CarSoundConn::Construct(const Sim::ConnectionData& data) {
    const Sim::Packet* packet = data.openPacket;
    if (packet == nullptr || packet->PacketName() != kOpenPacket) return nullptr;
    // Checked before construction because the list holds a fixed number of connections.
    if (List.Size() >= List.Capacity()) return nullptr;
    return new CarSoundConn(data, *static_cast<const Pkt_Car_Open*>(packet));
}

CarSoundConn::CarSoundConn(const Sim::ConnectionData& data, const Pkt_Car_Open& open)
    : Sim::Connection(data), mBody(open.mWorldId) {
    // The car type named by the vehicle's attributes is registered.
    const Attrib::Instance vehicle(open.mVehicle);
    const char* carTypeName = GameplayAttrib::ReadText(&vehicle, CarAudioKey::kCarTypeName);
    CarTypeDatabase::FindCarTypeInfo(StringHash(carTypeName != nullptr ? carTypeName : ""));
    mCar = QZX_CarState::Create(open.mVehicle, open.mCarType, open.mWorldId, open.mFlagB, open.mOwner);
    // With the flag clear the car asks for a commit itself. Either way the connection starts
    // unopened and Update does nothing until Open has been called.
    if (open.mFlagA == 0) EventSys::Post<ECommitAudioAssets>(EventSys::kGeneralQueue);
}

CarSoundConn::~CarSoundConn() {
    mBody.Set(0);
    // The state playing this car is detached and its assets forgotten while the record still
    // exists; deleting the record first would leave them a dangling pointer.
    if (QZXSound* sound = QZXSound::Get(); sound != nullptr && IsAudioEnabled() && mCar != nullptr) {
        const int manager = mCar->carType == 0 ? kMgrPlayerCar : mCar->carType == 1 ? kMgrAICar : 4;
        if (CSTATEMGR_Base* m = sound->mManagers[manager])
            if (CSTATE_Base* state = m->FindStateByObject(mCar)) state->Detach();
        ForgetCarAssets(mCar);
    }
    delete mCar;
    mCar = nullptr;
}

void CarSoundConn::Update(float t) {
    // Both gates are tested here: opened by the commit, then ready.
    if (QZXSound::Get() == nullptr || mOpened == 0 || mCar == nullptr || mCar->ready == 0) return;
    const Matrix4* body = mBody.GetMatrix();
    if (body == nullptr) return;
    QZX_CarState& car = *mCar;
    Pkt_Car_Service p(car.packetTime);
    car.transform = *body;
    // A refused packet, as from a paused behaviour, puts motion, wheels and engine means back to
    // rest so that old values do not linger in the record.
    if (!Service(&p)) {
        car.serviced = 0;
        car.velocity = car.previousVelocity = car.acceleration = Vector3{};
        car.speed = 0.0f;
        const Attrib::Collection* surface = GetDefaultSurface();
        for (QZX_WheelAudio& w : car.wheels) {
            w = QZX_WheelAudio{};
            w.surface.ChangeCollection(surface);
            w.previousSurface.ChangeCollection(surface);
            w.onGround = 1;
        }
        car.engineRatioMean = car.engineFigureMean = 0.0f;
        // The halves of the running means are cleared too, so the first served tick averages with
        // zero: a ratio of 0.6 yields 0.3.
        mPreviousRatio = mPreviousM = 0.0f;
        return;
    }
    car.serviced = 1;
    // Saved before the new velocity is written, as the acceleration is the difference of the two
    // over t.
    car.previousVelocity = car.velocity;
    // The world body gives its matrix; the velocity is the car's own, in the
    // same frame (x = world z, y = -world x, z = world y).
    Vector3 v{};
    if (const UCOM::Object* owner = car.owner)
        if (const ISimable* simable = owner->QueryInterface<ISimable>()) simable->GetLinearVelocity(v);
    car.velocity = Vector3{FiniteOrZero(v.z), -FiniteOrZero(v.x), FiniteOrZero(v.y)};
    // A tick of no time keeps the last acceleration.
    if (t > 0.0f) {
        const float inverse = 1.0f / t;
        car.acceleration = Vector3{(car.velocity.x - car.previousVelocity.x) * inverse,
                                   (car.velocity.y - car.previousVelocity.y) * inverse,
                                   (car.velocity.z - car.previousVelocity.z) * inverse};
    }
    car.engineFull = p.mEngineFull;
    car.engineFigureK = p.mEngineK;
    car.engineDamageState = p.mEngineDamage;
    car.throttle = p.mThrottle;
    car.pedalSwitch = p.mPedalSwitch;
    // Radians become 16-bit angle units, with pi at 32768, so a steering of 1.0 gives 10430. The
    // limits keep the conversion to int16_t in range.
    const float steering = p.mSteering * 10430.378f;
    car.steeringAngle = int16_t(steering > 32767.0f ? 32767.0f : steering < -32768.0f ? -32768.0f : steering);
    car.vehicleAngle = -p.mVehicleAngle;
    car.speed = std::sqrt(car.velocity.x * car.velocity.x + car.velocity.y * car.velocity.y +
                          car.velocity.z * car.velocity.z);
    car.carType = p.mCarType;
    // Mean of this tick and the last one, which softens single-tick jumps. The previous values are
    // replaced only after both means are taken.
    car.engineRatioMean = 0.5f * (p.mEngineRatio + mPreviousRatio);
    car.engineFigureMean = 0.5f * (p.mEngineM + mPreviousM);
    mPreviousRatio = p.mEngineRatio;
    mPreviousM = p.mEngineM;
    car.induction = p.mInduction;
    car.chassisFlag = p.mChassisFlag;
    car.engineFlag = p.mEngineFlag;
    car.chassisSecondFlag = p.mChassisSecondFlag;
    // The drive figure: the throttle shaped by the gear and the engine's load.
    static const float kGearShape[7] = {1.0f, 2.0f, 1.5f, 1.3f, 1.2f, 1.1f, 1.0f};
    // Reverse gears use the shape of their positive number, and gears above 6 share the last
    // entry.
    const int gear = p.mGear < 0 ? -p.mGear : p.mGear;
    // In gear 2 with L at 1 this is 1.5 * 2 * 0.33 = 0.99. A drive figure of 0.5 then eases to
    // 0.647, and a mean throttle of 0.8 brings it to about 0.518.
    const float shaped = kGearShape[gear < 6 ? gear : 6] * (3.0f - Clamp(p.mEngineL, 0.0f, 3.0f)) * 0.33f;
    car.driveFigure = car.engineFigureMean * (car.driveFigure + 0.3f * (shaped - car.driveFigure));
    for (int i = 0; i < 4; ++i) {
        QZX_WheelAudio& w = car.wheels[i];
        const bool ground = p.mOnGround[i] != 0;
        w.onGround = ground ? 1 : 0;
        // Slip values of a wheel off the ground are zeroed, while its thresholds, load and surface
        // are still copied.
        w.figureP = ground ? p.mPair[i][0] : 0.0f;
        w.figureQ = ground ? p.mPair[i][1] : 0.0f;
        w.figureD = ground ? p.mFigureD[i] : 0.0f;
        w.figureE = p.mFigureE[i];
        w.foldedAngle = ground ? p.mFoldedAngle[i] : 0.0f;
        w.thresholdF = p.mThresholdF[i];
        w.thresholdG = p.mThresholdG[i];
        // Must precede the next line, or both surfaces would be the new one.
        w.previousSurface = w.surface;
        w.surface = p.mSurfaces[i];
        w.figureC = p.mFigureC[i];
        w.load = p.mLoad[i];
        const uint8_t before = w.damage;
        w.damage = p.mWheelDamage[i];
        w.enteredTwo = w.damage == 2 && before != 2 ? 1 : 0;
        w.enteredOne = w.damage == 1 && before != 1 ? 1 : 0;
    }
    car.transmissionA = p.mTransmissionA;
    car.transmissionWord = p.mTransmissionWord;
    car.transmissionB = p.mTransmissionB;
    car.transmissionC = p.mTransmissionC;
    car.transmissionD = p.mTransmissionD;
    // gearChanged lasts one served tick: the next packet with the same gear clears it.
    if (p.mGear != car.lastGear) {
        car.lastGear = p.mGear;
        car.gearChanged = 1;
    } else {
        car.gearChanged = 0;
    }
}

void CommitAudioAssets() {
    RebuildAIEngineList();
    for (CarSoundConn* c : CarSoundConn::List)
        c->Open();
}

void MarkCarSoundsReady() {
    // Connections not yet opened are passed over, so a car that joins after the commit waits for
    // the next one.
    for (CarSoundConn* c : CarSoundConn::List)
        if (c->IsOpened() && c->GetCarRecord() != nullptr) c->GetCarRecord()->ready = 1;
}

void UpdateCarSoundConnections(float t) {
    for (CarSoundConn* c : CarSoundConn::List)
        c->Update(t);
}
