#pragma once
// The audio record of one car that can be heard (QZX_CarState): built by the
// car's sound connection, filled every sound tick from the service packet,
// read by the car sound states and their nodes. Building it binds the car's
// audio collections: the engine sound set chosen by the installed parts or
// the vehicle's attributes, the banks of the engine sounds, the engine mix
// data (the drivetrain sound attributes) and the induction and nitrous sets.
// The list of AI cars' engine banks requested ahead of time lives here too.
//
// Positions and velocities are in the audio frame (x = world z, y = -world
// x, z = world y), as the world body's matrix gives them.
#include "attrib/Instance.h"
#include "core/Listable.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

namespace Hermes {
class Message;
}
namespace UCOM {
class Object;
}

// Attribute keys of the car's audio.
namespace CarAudioKey {
inline constexpr uint32_t kVehicleRef = 0xCA832D18u;        // pvehicle: the "vehicle" reference
inline constexpr uint32_t kEngineSoundSet = 0xCDBA5E11u;    // vehicle: reference
inline constexpr uint32_t kInductionSoundSet = 0x6E5B8588u; // vehicle: reference
inline constexpr uint32_t kNitrousSoundSet = 0x40DFADC5u;   // vehicle: reference
inline constexpr uint32_t kCarTypeName = 0x9047C9E0u;       // pvehicle: text
inline constexpr uint32_t kPartSoundSets = 0xDC74F6BDu;     // part: references
inline constexpr uint32_t kPartUpgradeLevels = 0x6B868DDFu;
inline constexpr uint32_t kDefaultInductionClass = 0x55624A85u;
inline constexpr uint32_t kDefaultNitrousClass = 0x65D9185Fu;
} // namespace CarAudioKey

// Car part slots the audio reads.
enum CarAudioSlot : int {
    kTransmissionSlot = 123,
    kEngineSlot = 124,
    kInductionSlot = 125,
    kNitrousSlot = 131,
};

// Layouts of the audio collections, by byte offset.
namespace CarAudioLayout {
inline constexpr uint32_t kEngineMixDataSize = 356; // the drivetrain sound attributes
inline constexpr uint32_t kEngineBankSize = 60;     // engine banks A and B
// Every bank-naming layout starts with the bank's name (a string key).
inline constexpr uint32_t kBankName = 0;
// The engine sound set's references: mix data, bank B, bank A.
inline constexpr uint32_t kMixDataRef = 0;
inline constexpr uint32_t kBankBRef = 12;
inline constexpr uint32_t kBankARef = 24;
// The vehicle layout's induction-set entry: its kind (1..4 bind the set).
inline constexpr uint32_t kInductionKind = 164;
} // namespace CarAudioLayout

struct QZX_WheelAudio {
    Attrib::Instance surface;
    Attrib::Instance previousSurface;
    float figureP;
    float figureQ; // negated as the chassis reports it
    float figureD; // longitudinal slip
    float figureE; // its limit
    float foldedAngle;
    float thresholdF; // slide starts
    float thresholdG; // full slide
    float figureC;    // share weight
    int32_t onGround;
    uint8_t damage;
    uint8_t enteredTwo;
    uint8_t enteredOne;
    float load; // bump measure, metres
    float spare[2];
};

// The induction block of the service packet.
struct QZX_InductionAudio {
    int32_t type;
    float figure1;
    float figure2;
    uint32_t unused;
    float figure3;
    float figure4;
    uint32_t flags;
};
static_assert(sizeof(QZX_InductionAudio) == 28);

class QZX_CarState : public UTL::Listable<QZX_CarState, 12> {
public:
    // Adds the record to the set and binds its assets (Build); the set holds
    // at most 12 records, and a 13th is not made (null).
    static QZX_CarState* Create(const Attrib::Collection* vehicle, int carType, uint32_t worldId,
                                uint8_t flagB, UCOM::Object* owner);
    ~QZX_CarState();
    QZX_CarState(const QZX_CarState&) = delete;
    QZX_CarState& operator=(const QZX_CarState&) = delete;

    // False when no engine sound set can be found.
    bool BindAudioAssets();
    static QZX_CarState* FindByOwner(const UCOM::Object* owner);
    static QZX_CarState* FindByWorldId(uint32_t worldId);
    static unsigned Count() { return UTL::Listable<QZX_CarState, 12>::Count(); }
    static QZX_CarState* At(unsigned i) { return UTL::Listable<QZX_CarState, 12>::Get(i); }

    // Binds `out` to the surface of wheel `wheel` (0..3) and returns it.
    Attrib::Instance* GetWheelInstance(Attrib::Instance* out, int wheel) const;
    // A wheel at rest: both surfaces the default surface, its figures 0, on
    // the ground (word 1), its flags clear.
    static void ResetWheel(QZX_WheelAudio& wheel);
    // The service packet's blocks of the record back to zero.
    void ResetServiceBlocks();
    static void CopyServiceBlock(QZX_InductionAudio* to, const QZX_InductionAudio& from);
    // The velocity's length (m/s) and the same in miles per hour.
    float GetSpeed() const;
    float GetSpeedMph() const;

    // The car's position and forward axis (the world transform's rows).
    Vector3 Position() const { return Vector3{transform.m[3][0], transform.m[3][1], transform.m[3][2]}; }
    Vector3 Forward() const { return Vector3{transform.m[0][0], transform.m[0][1], transform.m[0][2]}; }
    Vector3 Side() const { return Vector3{transform.m[1][0], transform.m[1][1], transform.m[1][2]}; }

    // Engine figures of the vehicle's attributes.
    float engineCurveFigure = 0.0f;
    float maxRpm = 0.0f;
    float idleRpm = 0.0f;
    float redLineRpm = 0.0f;

    Matrix4 transform = Matrix4Identity();
    Vector3 velocity{};
    Vector3 previousVelocity{};
    Vector3 acceleration{};
    float throttle = 0.0f;
    float pedalSwitch = 0.0f;
    float speed = 0.0f;
    float driveFigure = 0.5f;
    QZX_WheelAudio wheels[4];
    int16_t steeringAngle = 0;
    float engineRatioMean = 0.0f;
    float engineFigureMean = 0.0f;
    int32_t engineFull = 0;
    float engineFigureK = 0.0f;
    int32_t engineDamageState = 0;
    QZX_InductionAudio induction{};
    int32_t gearChanged = 0;
    int32_t lastGear = 1;
    float transmissionA = 0.0f;
    int32_t transmissionWord = 0;
    float transmissionB = 0.0f;
    float transmissionC = 0.0f;
    float transmissionD = 0.0f;
    uint8_t transmissionSound = 0;
    int32_t forwardGears = 0;
    float bumpRange[2] = {0.0f, 0.0f}; // the vehicle's front and rear suspension travel
    Attrib::Instance pvehicle;
    Attrib::Instance vehicle;
    // The six audio collections, null until bound.
    Attrib::Instance* engineBankA = nullptr;
    Attrib::Instance* engineBankB = nullptr;
    Attrib::Instance* inductionSet = nullptr;
    Attrib::Instance* engineSoundSet = nullptr;
    Attrib::Instance* engineMixData = nullptr;
    Attrib::Instance* nitrousSet = nullptr;
    int32_t carType = 0;
    uint8_t serviced = 0;
    uint8_t ready = 0;
    uint32_t worldId = 0;
    uint8_t flagB = 0;
    uint8_t chassisFlag = 0;
    uint8_t engineFlag = 0;
    uint8_t chassisSecondFlag = 0;
    float vehicleAngle = 0.0f; // negated
    float packetTime = 0.0f;
    int32_t nisActor = -1;
    int32_t word2 = 2;
    float spare[2] = {0.0f, 0.0f};
    float damage = 0.0f;
    float performance = 150.0f;
    int32_t engineVariant = 0;
    UCOM::Object* owner = nullptr; // the car's simulated object

private:
    QZX_CarState() = default;
    void Build(const Attrib::Collection* vehicleCollection, int type, uint32_t id, uint8_t b,
               UCOM::Object* o);
};

// The handler of MNotifyCarDamage and MNotifyCarRepaired: the damage figure
// of the message's car (its simulated object) from its attachment system.
void OnCarDamageChanged(const Hermes::Message& message);

// The engine-to-car list of the AI cars (at most 24 pairs), rebuilt when
// assets are committed and cleared at track load.
struct AIEnginePair {
    const Attrib::Instance* bankA;
    QZX_CarState* car;
};
void RebuildAIEngineList();
void RequestAIEngineBanks();
void ForgetCarAssets(QZX_CarState* car);
void ClearAIEngineList();
int AIEnginePairCount();
const AIEnginePair& AIEnginePairAt(int i);

// The bank name at the start of a bank-naming collection's layout, "" when
// the collection or its name is missing.
const char* BankNameOf(const Attrib::Instance* collection);
