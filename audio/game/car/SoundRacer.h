#pragma once
// How a car is heard: its audio behaviour ("SoundRacer", with its base
// SoundCar) opens a CarSoundConn with a Pkt_Car_Open packet and, at every
// sound update of the simulation, fills the Pkt_Car_Service packet the
// connection hands it from the car's engine, gearbox, driver input and
// chassis; the connection copies the packet into the car's audio record.
//
// Which vehicle figure feeds which packet field (the vehicle interfaces'
// operations; the roles are the ones the car sound states read):
//   engine speed, idle, red line, maximum    IEngine::GetRPM, GetIdleRPM,
//                                            GetRedline, GetMaxRPM
//   engine figure M (throttle 0..1)          IEngine::GetThrottle
//   engine figure L (load shaping, 0..3)     IEngine::GetBog
//   engine full flag (figure J > 0.999999)   IEngine::GetThrottle
//   engine figure K                          IEngine::GetHorsepower
//   engine flag (nitrous on)                 IEngine::IsNOSEngaged
//   gear, front torque share                 ITransmission::GetGear, GetDriveSplit
//   transmission figure A (transmission value) ITransmission::GetDriveSpeed
//   transmission figure B                    ITransmission::GetEngineTorque
//   transmission figure C (shift time offset) ITransmission::GetClutchTimer while
//                                            IsClutchEngaged, else 0
//   transmission figure D (boost)            ITransmission::GetGearGrind
//   transmission word (2 up-, 3 down-shift)  ITransmission::IsShifting with
//                                            GetShiftDecision (2 up, 1 down)
//   wheel pair P, Q                          IChassis::GetWheelSlipSpeed,
//                                            GetWheelLateralSpeed
//   wheel figure C (share weight)            IChassis::GetWheelLoad
//   wheel figure D (slip), E (slip limit)    IChassis::GetWheelSlip, GetWheelTargetSlip
//   wheel angle                              IChassis::GetWheelSlipAngle
//   thresholds F, G (slide angles)           IChassis::GetSteerLimitLow, GetSteerLimitHigh
//   wheel load (bump measure, metres)        IChassis::GetWheelCompression
//   wheel on ground                          IChassis::GetWheelLoad above 0
//   wheel figure H                           IChassis::GetWheelSkidAngle
//   chassis any-wheel flag, second flag      IChassis::IsAbsActive, IsAuxiliaryFlagSet
//   vehicle angle (turns)                    IVehicle::GetSlip
// Figures that are not finite read 0.
#include "audio/game/car/CarAudio.h"
#include "core/Listable.h"
#include "game/sim/Connection.h"
#include "vehicle/behavior/Behavior.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "world/WorldConnReference.h"

#include <cstdint>

class IChassis;
class IDrafter;
class IEngine;
class IEngineDamage;
class IHumanAI;
class IInductable;
class IInput;
class INISCarControl;
class ITransmission;
class IVehicleAI;
class IWheelDamage;

// The channel key the behaviour opens its connection with.
constexpr uint32_t kCarSoundChannel = 0xA3F44E2Eu;

namespace SoundConn {

class Pkt_Car_Open : public Sim::Packet {
public:
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    const Attrib::Collection* mVehicle = nullptr;
    uint32_t mWorldId = 0;
    int32_t mCarType = 0;
    uint8_t mFlagA = 0; // set: the car waits for another commit of the audio assets
    uint8_t mFlagB = 0;
    UCOM::Object* mOwner = nullptr;
};

// Wheel arrays are in packet wheel order: front left, front right, rear
// right, rear left (chassis wheels 0, 1, 3, 2).
class Pkt_Car_Service : public Sim::Packet {
public:
    explicit Pkt_Car_Service(float time);
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return 356; }

    float mEngineRatio = 0.0f;         // 1
    float mEngineM = 0.0f;             // 2
    float mThrottle = 0.0f;            // 3
    float mPedalSwitch = 0.0f;         // 4
    float mSteering = 0.0f;            // 5
    int32_t mGear = 1;                 // 6
    float mVehicleAngle = 0.0f;        // 7
    Attrib::Instance mSurfaces[4];     // 8
    float mTime;                       // 9
    float mPair[4][2] = {};            // 10
    float mFigureC[4] = {};            // 11
    float mFigureD[4] = {};            // 12
    float mFigureE[4] = {};            // 13
    float mFoldedAngle[4] = {};        // 14
    float mThresholdF[4] = {};         // 15
    float mThresholdG[4] = {};         // 16
    float mLoad[4] = {};               // 17
    uint8_t mOnGround[4] = {};         // 18
    float mFigureH[4] = {};            // 19
    uint8_t mDriven[4] = {1, 1, 1, 1}; // 20
    uint8_t mChassisFlag = 0;          // 21
    uint8_t mEngineFlag = 0;           // 22
    uint8_t mChassisSecondFlag = 0;    // 23
    int32_t mEngineDamage = 0;         // 24
    float mEngineL = 0.0f;             // 25
    uint8_t mEngineFull = 0;           // 26
    float mEngineK = 0.0f;             // 27
    float mTransmissionA = 0.0f;       // 28
    float mTransmissionB = 0.0f;       // 29
    float mTransmissionC = 0.0f;       // 30
    uint8_t mWheelDamage[4] = {};      // 31
    int32_t mDriverKind = 0;           // 32
    int32_t mCarType = 1;              // 33
    QZX_InductionAudio mInduction{};   // 34
    int32_t mTransmissionWord = 0;     // 35
    float mTransmissionD = 0.0f;       // 36
    float mDraft = 0.0f;               // 37
    float mSpare = 0.0f;               // 38
};

// A wheel angle folded into [-pi/2, pi/2] (radians).
float FoldWheelAngle(float a);

// Chassis wheel w in packet order.
constexpr int PacketWheel(int w) {
    return w < 2 ? w : (w == 2 ? 3 : 2);
}

} // namespace SoundConn

#if !defined(TARMAC_NATIVE)
static_assert(sizeof(SoundConn::Pkt_Car_Service) == 356, "the service packet is 356 bytes");
#endif

// The car's audio answer beside IAudible: the engine figure the behaviour
// keeps.
class ICarAudio : public UCOM::IUnknown {
public:
    static const char* IdName() { return "ICarAudio"; }
    explicit ICarAudio(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ICarAudio>()) {}
    virtual float GetEngineFigure() const = 0;

protected:
    ~ICarAudio() override = default;
};

class CarSoundConn;

class SoundCar : public VehicleBehavior, public ICarAudio, public IAudible {
public:
    SoundCar(const BehaviorParams& params, unsigned extraInterfaces);
    // Closes the connection; the interfaces leave the owner's list.
    ~SoundCar() override;

    // Serves its own connection while not paused.
    bool OnService(Sim::Connection* connection, Sim::Packet* packet) override;
    void Reset() override {}
    void OnBehaviorChange(const UCrc32& mechanic) override;
    virtual void FillServicePacket(SoundConn::Pkt_Car_Service& packet);
    virtual void FillWheelDamage(SoundConn::Pkt_Car_Service&, int /*chassisWheel*/, int /*packetWheel*/) {}

    bool IsSoundReady() const override;
    float GetEngineFigure() const override { return mEngineRpm; }

    int GetCarType() const { return mCarType; }
    CarSoundConn* GetConnection() const { return mConnection; }

protected:
    // Opens the connection (the behaviour's construction, after the
    // interfaces were found).
    void OpenConnection();
    void FindEngine();
    int CarTypeOfDriver() const;

    IEngine* mEngine = nullptr;
    IInput* mInput = nullptr;
    ITransmission* mTransmission = nullptr;
    IChassis* mChassis = nullptr;
    IVehicleAI* mAI = nullptr;
    IHumanAI* mHumanAI = nullptr;
    INISCarControl* mNISControl = nullptr;
    float mEngineRpm = 0.0f;
    float mIdleRpm = 0.0f;
    float mRedLine = 0.0f;
    float mMaxRpm = 0.0f;
    int mCarType = 0;
    CarSoundConn* mConnection = nullptr;
    int mConnections = 0;
};

class SoundRacer final : public SoundCar {
public:
    // The behaviour factory's create function for "SoundRacer".
    static Behavior* Construct(const BehaviorParams& params);
    explicit SoundRacer(const BehaviorParams& params);
    ~SoundRacer() override;

    void OnBehaviorChange(const UCrc32& mechanic) override;
    void FillServicePacket(SoundConn::Pkt_Car_Service& packet) override;
    void FillWheelDamage(SoundConn::Pkt_Car_Service& packet, int chassisWheel, int packetWheel) override;

private:
    IEngineDamage* mEngineDamage = nullptr;
    IInductable* mInductable = nullptr;
    IWheelDamage* mWheelDamage = nullptr;
    IDrafter* mDrafter = nullptr;
    uint32_t mDamageSubscription = 0;
    uint32_t mRepairSubscription = 0;
};

// The connection of one heard car: at most 12 live, in order of making.
class CarSoundConn : public Sim::Connection, public UTL::Listable<CarSoundConn, 12> {
public:
    // The connection factory's create function for "CarSoundConn"; null
    // without an open packet of that kind or when the set is full.
    static Sim::Connection* Construct(const Sim::ConnectionData& data);
    ~CarSoundConn() override;

    // One sound tick of step time t.
    void Update(float t);
    bool IsReady() const { return mOpened != 0 && mCar != nullptr && mCar->ready != 0; }
    bool IsOpened() const { return mOpened != 0; }
    void Open() { mOpened = 1; }
    bool IsClosing() const { return mClosing != 0; }
    void MarkClosing() { mClosing = 1; }
    QZX_CarState* GetCarRecord() const { return mCar; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    CarSoundConn(const Sim::ConnectionData& data, const SoundConn::Pkt_Car_Open& open);

    uint8_t mOpened = 0;
    uint8_t mClosing = 0;
    QZX_CarState* mCar = nullptr;
    WorldConn::Reference mBody;
    float mPreviousRatio = 0.0f;
    float mPreviousM = 0.0f;
};

// The commit of the audio assets (ECommitAudioAssets): the AI cars' engine
// banks are requested and every connection is opened.
void CommitAudioAssets();
// Every opened connection's car becomes ready (the bank loader is idle).
void MarkCarSoundsReady();
// The sound update of the simulation: every connection's Update.
void UpdateCarSoundConnections(float t);
