#pragma once
// One car's driving state at one instant, and its packed form: the single
// format in which car motion is stored in ghost recordings and exchanged
// between online peers. Both ends must use the same section flags; the
// packed form does not say which sections are present.
#include "core/Quaternion.h"
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>

class BitStream;
namespace UCOM {
class Object;
}

// The race master timer, kept by the race status above this library. Online
// racers' states are moved onto it.
class RaceMasterClock {
public:
    virtual ~RaceMasterClock() = default;
    virtual float GetMasterTimerTime() = 0;
};
class NullRaceMasterClock final : public RaceMasterClock {
public:
    float GetMasterTimerTime() override { return 0.0f; }
};
using RaceMasterClockService = Service<RaceMasterClock, NullRaceMasterClock>;

struct QuantizedCarState {
    // Section flags, given to both writer and reader.
    static constexpr uint8_t kDynamics = 0x01; // accelerations and suspension
    static constexpr uint8_t kVelocities = 0x02;
    static constexpr uint8_t kPose = 0x04;     // orientation and position
    static constexpr uint8_t kControls = 0x08; // driver controls, gear, nitrous
    static constexpr uint8_t kFull = 0x20;     // airborne-only and grounded-only parts too
    static constexpr uint8_t kNoTime = 0x40;
    // What every writer and reader uses.
    static constexpr uint8_t kStandardFlags = 0x2F;

    // Car kinds given to Read.
    static constexpr int kOnlineRacer = 6;
    static constexpr int kShadowCar = 8;

    Vector3 position;
    float steering;
    Vector3 velocity;
    float gas;
    Vector3 acceleration;
    float compression[4];
    float brake;
    Quaternion orientation;
    Vector4 angularVelocity;     // w is never sent
    Vector4 angularAcceleration; // w is never sent
    float handbrake;
    float blendRate; // per second; -1 while none is chosen
    float blendProgress;
    float time; // seconds on the race master timer
    uint8_t airborne;
    uint8_t nitrous;
    uint8_t gear;
    uint8_t flags; // section flags of the last write or read

    QuantizedCarState() { Reset(); }

    void Reset();

    // Fills the record from a live vehicle's interfaces (controls, engine,
    // gearbox, chassis, rigid and collision body), stamped with time. It
    // reads the vehicle, which lives above this library: gameplay defines
    // it, and only gameplay's users call it.
    void Capture(const UCOM::Object& vehicle, float time);

    // Appends the packed record (with the time field unless kNoTime).
    void Write(BitStream& stream, uint8_t sectionFlags, int resetCounter);

    // Unpacks a record whose time field the caller has already read, and
    // returns its reset counter. For an online racer the received time is
    // moved onto the local master timer through timeOffset. A non-finite
    // time (received, or once moved) or a stream that runs out refuses the
    // record: -1 is returned and
    // neither the record nor the offset changes (the record's bits are still
    // consumed, so a caller reading a series stays in step).
    int Read(BitStream& stream, float receivedTime, uint8_t sectionFlags, int carKind, float& timeOffset);

    // The position of a record without its time field, unpacked into a
    // scratch record (to test a state before accepting it).
    static Vector3 ReadPosition(BitStream& stream, uint8_t sectionFlags);

    // Fraction of a turn in [-0.5, 0.5] of the orientation's forward row:
    // the yaw / 2 pi plus a quarter turn.
    float Heading() const;

    // Predicts the record forward (or back) to time t in steps of at most
    // 1/60 s: velocity from acceleration, position from velocity, angular
    // velocity from angular acceleration while on the ground, orientation
    // from angular velocity, and the acceleration turned with the yaw.
    // A record without a time takes t; a record without a blend rate gets
    // one from the gap (1.5 times it, limited to 0.075..0.2 s). A
    // non-finite t is refused, and stepping ends once a step no longer
    // moves the time or after 6 minutes of steps (a huge t never stalls).
    void Extrapolate(float t);

    // Advances this record's blend by dt and eases display toward it along
    // 1 - (3 - 2p)p^2; true once the blend completes (display is then a
    // copy of this record). A record without a blend rate uses 13.333333.
    bool BlendInto(QuantizedCarState& display, float dt);

private:
    int Unpack(BitStream& stream, uint8_t sectionFlags);
};
static_assert(sizeof(QuantizedCarState) == 132);
