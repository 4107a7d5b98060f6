#pragma once
// The packets of the render connections. A simulated object opens its render
// connection with an open packet; once per rendered frame the render side
// builds a service packet on its stack, the object fills it (the car's
// drawing behaviour fills Pkt_Car_Service from its chassis, engine, damage
// and lights) and the render side draws from it. Connection kind and packet
// type are the lookup2 keys of the class names, computed once. Sizes include
// the packet's table pointer.
#include "attrib/Instance.h"
#include "core/Hash.h"
#include "game/sim/Connection.h"

#include <cstddef>
#include <cstdint>

class FEBlueprint;
class IAttachmentSystem;

namespace RenderConn {

// The connection data value the drawing behaviours open their connections
// with.
constexpr uint32_t kRenderConnectionValue = 0x804C146E;

// Opens a car's render connection: the vehicle's car type (the StringHash of
// its model name), its body's world id, its driver class (the drawing
// behaviour's draw kind), the blueprint its ride is built from (or null),
// its attribute collection, whether the loader may defer its assets (0:
// commit them at once), the reduced-LOD flag of its ride and its attachment
// system.
class Pkt_Car_Open : public Sim::Packet {
public:
    Pkt_Car_Open(uint32_t carTypeKey, uint32_t worldId, int32_t drawKind, const FEBlueprint* blueprint,
                 uint32_t collectionKey, uint8_t defer, uint8_t reducedLod, IAttachmentSystem* attachments)
        : mModelHash(carTypeKey), mWorldId(worldId), mDrawKind(drawKind), mBlueprint(blueprint),
          mCollectionKey(collectionKey), mDefer(defer), mReducedLod(reducedLod), mAttachments(attachments) {}
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    uint32_t mModelHash; // the vehicle's car type key
    uint32_t mWorldId;
    int32_t mDrawKind;
    const FEBlueprint* mBlueprint;
    uint32_t mCollectionKey;
    uint8_t mDefer;
    uint8_t mReducedLod;
    uint16_t mPad = 0;
    IAttachmentSystem* mAttachments;
};
static_assert(sizeof(Pkt_Car_Open) == 32);

// Per-wheel values of a car's service packet, indexed by packet slot (the
// rear wheels are swapped: chassis wheel 2 in slot 3, wheel 3 in slot 2).
struct CarServiceWheels {
    float steering[4];      // radians; front wheels store the negated angle
    float lateralSlip[4];   // absolute, 0 off the ground
    float slipExcess[4];    // longitudinal slip above the wheel's threshold
    float travel[4];        // radius + compression - ride height (m)
    float groundSpeed[4];   // radius x angular speed (m/s)
    float load[4];          // N
    float longSlip[4];      // longitudinal slip
    float slipAngle[4];     // radians
    float slipAngleLow[4];  // lower slip angle
    float slipAngleHigh[4]; // upper slip angle
    float slipThreshold[4]; // longitudinal slip threshold
};
static_assert(sizeof(CarServiceWheels) == 176);

// A car's state for one drawn frame. The connection reads the five light
// state masks (lights on, broken, second answer, the two zone words), the
// visible byte and view distance it built the packet with, the engine-damage
// byte (the drawable flag), the full-throttle byte (while set the attached
// effects are left alone), the rear wheels' slip excess and the racer text.
class Pkt_Car_Service : public Sim::Packet {
public:
    Pkt_Car_Service(bool inView, float viewDistance);
    ~Pkt_Car_Service() override;
    Pkt_Car_Service(const Pkt_Car_Service&) = delete;
    Pkt_Car_Service& operator=(const Pkt_Car_Service&) = delete;
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    // Sets the bit of a part-model id (1..112; others set nothing).
    void SetPartHiddenBit(int id);
    bool IsPartHiddenBit(int id) const;

    uint8_t mInView;
    uint8_t mRigidBodyFlag;
    uint8_t mPlayerByte;
    uint8_t mClass8;
    float mViewDistance;
    int32_t mDriverClass;
    int32_t mModeValue;
    uint32_t mLightsOn;
    uint32_t mBrokenLights;
    uint32_t mLightsSecond;
    uint32_t mZoneA;
    uint32_t mZoneB;
    uint32_t mCleared; // cleared on every fill
    float mRollScale;
    float mPitchScale;
    uint32_t mDamageWord;
    int32_t mDamageLevel;
    uint32_t mPartHidden[4]; // 113 bits by part-model id
    uint8_t mContactBits;
    uint8_t mFlatTyreBits;
    uint8_t mWheelDamageBits;
    uint8_t mDrift;
    CarServiceWheels mWheels;
    Attrib::Instance mSurfaces[4];
    float mBodyLean;
    float mNisValues[3];
    int32_t mGear;              // 1 (neutral) until filled
    int32_t mTransmissionState; // 1 until filled
    int32_t mStateWord;         // 1 until filled
    uint8_t mFullThrottle;
    uint8_t mEngineDamage;
    uint8_t mLightTexture; // 1..4 pick a light texture
    uint8_t mColourSelector;
    float mEngineSpeed; // normalised 0..1
    float mEnginePower; // normalised 0..1
    uint32_t mColourWord;
    const char* mRacerText; // null or the racer's display text
    uint32_t mReserved;     // kept zero
};
static_assert(sizeof(Pkt_Car_Service) == 372);

class Pkt_Heli_Service : public Sim::Packet {
public:
    Pkt_Heli_Service(bool inView, float viewDistance)
        : mInView(inView ? 1 : 0), mViewDistance(viewDistance) {}
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    uint8_t mInView;
    float mViewDistance;
    uint32_t mValue = 0; // kept by the connection when served
    uint32_t mReserved = 0;
};
static_assert(sizeof(Pkt_Heli_Service) == 20);

// Opens the render connection of a detached vehicle part.
class Pkt_VehicleFragment_Open : public Sim::Packet {
public:
    Pkt_VehicleFragment_Open(uint32_t vehicleWorldId, uint32_t partWorldId, uint32_t modelKey,
                             uint32_t boundsWord)
        : mVehicleWorldId(vehicleWorldId), mPartWorldId(partWorldId), mModelKey(modelKey),
          mBoundsWord(boundsWord) {}
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    uint32_t mVehicleWorldId;
    uint32_t mPartWorldId;
    uint32_t mModelKey;
    uint32_t mBoundsWord; // the bounds record's word at byte 40
};
static_assert(sizeof(Pkt_VehicleFragment_Open) == 20);

class Pkt_VehicleFragment_Service : public Sim::Packet {
public:
    Pkt_VehicleFragment_Service(bool inView, float viewDistance)
        : mInView(inView ? 1 : 0), mViewDistance(viewDistance) {}
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    uint8_t mInView;
    float mViewDistance;
};
static_assert(sizeof(Pkt_VehicleFragment_Service) == 12);

// The bounds record of a smackable as its render connection reads it: three
// signed 16-bit offsets (millimetres) among its other data.
struct SmackableBounds {
    int16_t offset[3];
    int16_t halfSize[3];
};

// Opens a smackable prop's render connection.
class Pkt_Smackable_Open : public Sim::Packet {
public:
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    uint32_t mModelKey = 0;
    uint32_t mWorldId = 0;
    const SmackableBounds* mBounds = nullptr;
    uint32_t mWords[3] = {};
    uint16_t mValues[2] = {};
};
static_assert(sizeof(Pkt_Smackable_Open) == 32);

class Pkt_Smackable_Service : public Sim::Packet {
public:
    Pkt_Smackable_Service(bool inView, float viewDistance)
        : mInView(inView ? 1 : 0), mViewDistance(viewDistance) {}
    UCrc32 ConnectionClass() const override;
    UCrc32 PacketName() const override;
    unsigned Size() const override { return sizeof(*this); }

    uint8_t mInView;
    float mViewDistance;
    uint32_t mValue = 0;
};
static_assert(sizeof(Pkt_Smackable_Service) == 16);

} // namespace RenderConn
