#pragma once
// What the damage rig tests share: a car that makes a prop for every part
// model it is asked for and keeps its light and glass bits; the car library's
// attachment points of the small car's slots; the full rig chosen for every
// car; a world with the specs and damage vaults; and a way to hand the rig
// collision reports.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/DamageMessages.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/tests/support/PropCar.h"
#include "physics/damage/tests/support/RigBuilder.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace DamageTest {

// The rig tests' car: its rig made through the factory, its placement, and
// the parts it was asked to hide and show.
class RigCar : public PropCar {
public:
    using PropCar::PropCar;
    int GetRaceMode() const override { return raceMode; }
    uint32_t GetCarType() const override { return carType; }
    void HidePart(const PartId& id) override { hidden.push_back(id.words[0]); }
    void ShowPart(const PartId& id) override { shown.push_back(id.words[0]); }

    // The rig, made full through the factory with the builder's records.
    AttachSystemInPhysics& Rig(const RigBuilder& builder) {
        rig.reset(static_cast<AttachSystemInPhysics*>(Physics::CreateAttachmentSystem(this)));
        std::string error;
        EXPECT_TRUE(builder.Build(*rig, &error)) << error;
        return *rig;
    }
    // Places the car (its body) with a transform and runs one rig update.
    void Update(const Matrix4& m, float dt = 1.0f / 60.0f) {
        if (IRigidBody* body = GetRigidBody()) {
            body->SetOrientation(m);
            body->SetPosition(Vector3{m.m[3][0], m.m[3][1], m.m[3][2]});
        }
        rig->Update(&m, dt, 0);
    }
    HSIMABLE Handle() const { return GetInstanceHandle(); }

    int raceMode = RACE_MODE_GRIP;
    uint32_t carType = 0;
    std::vector<uint32_t> hidden, shown;
};

// The car library's side: the small car's slots and their attachment points.
class SmallCarSlots final : public Physics::IDamageCarData {
public:
    int GetCarSlotAttachPoint(int slot) override {
        return slot == kFrontBumperSlot ? 1 : slot == kRearBumperSlot ? 2 : slot == kHoodSlot ? 3 : -1;
    }
    const char* GetAttachPointName(int point) override {
        static const char* const names[4] = {nullptr, "bumper_front", "BUMPER_REAR", "Hood"};
        return point >= 0 && point < 4 ? names[point] : nullptr;
    }
    bool HasFittedPart(const FEBlueprint&, int slot, uint32_t) override { return slot == fittedSlot; }
    const char* GetCarTypeName(uint32_t carType) override {
        return carType == kCarType ? "SMALLCAR" : nullptr;
    }
    static constexpr uint32_t kCarType = 0x5A11CA7u;
    int fittedSlot = -1;
};

class FullDetail final : public Physics::IDamageDetail {
public:
    int32_t GetCarDamageDetail() override { return detail; }
    int32_t detail = 2;
};

// Messages heard on a port.
class Heard {
public:
    Heard(Hermes::PortKey port, UCrc32 kind) {
        mId = Hermes::Handler::Subscribe(Hermes::Handler::ForMember<Heard, &Heard::Hear>(this, kind), port);
    }
    ~Heard() { Hermes::Handler::Unsubscribe(mId); }
    void Hear(const Hermes::Message& m) {
        std::vector<uint8_t> bytes(m.GetSize());
        std::memcpy(bytes.data(), &m, m.GetSize());
        messages.push_back(bytes);
    }
    template <class T> T At(size_t i) const {
        T out;
        std::memcpy(static_cast<void*>(&out), messages.at(i).data(), sizeof out);
        return out;
    }
    std::vector<std::vector<uint8_t>> messages;

private:
    uint32_t mId = 0;
};

// The world of a rig test: the specs vault, the damage vault, the small
// car's slots and the full rig.
class RigTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhysicsTest::Specs free;
        free.gravity = 0.0f;
        world.vault.AddSpecs("free", free);
        ASSERT_TRUE(world.vault.Load());
    }
    // Delivers the posted messages.
    static void Pump() { EventSys::PumpGeneralQueue(); }

    // A test may replace the damage vault (the old one goes first).
    void UseZoneTuning(const ZoneTuning& tuning) {
        damage.reset();
        damage = std::make_unique<DamageVault>(tuning);
    }
    void UseDamageTuning(const DamageTuningSpec& tuning) {
        damage.reset();
        damage = std::make_unique<DamageVault>(ZoneTuning{}, tuning);
    }

    PhysicsTest::World world;
    std::unique_ptr<DamageVault> damage = std::make_unique<DamageVault>();
    SmallCarSlots slots;
    FullDetail detail;
    Physics::DamageCarDataService::Scoped slotsInstalled{slots};
    Physics::DamageDetailService::Scoped detailInstalled{detail};
};

inline Matrix4 Translation(float x, float y, float z) {
    Matrix4 m = Matrix4Identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A collision report of the car (first party) against a second party.
inline Sim::Collision::Info Report(int kind, const Vector3& normal, const Vector3& relative,
                                   const Vector3& firstVelocity, const Vector3& secondVelocity,
                                   const Vector3& point, HSIMABLE first, HSIMABLE second = nullptr) {
    Sim::Collision::Info info{};
    info.flags = uint32_t(kind);
    const float* vs[5] = {&normal.x, &relative.x, &firstVelocity.x, &secondVelocity.x, &point.x};
    float* outs[5] = {info.normal, info.normalRelativeVelocity, info.firstVelocity, info.secondVelocity,
                      info.point};
    for (int i = 0; i < 5; ++i)
        std::memcpy(outs[i], vs[i], 12);
    info.firstOwner = ISimable::HandleValue(first);
    info.secondOwner = ISimable::HandleValue(second);
    info.firstShapeOrientation[3] = info.secondShapeOrientation[3] = 1.0f;
    return info;
}
// The second party's shape: a box or a sphere.
inline void SetSecondShape(Sim::Collision::Info& info, uint32_t type, const Vector3& centre,
                           const Vector3& half) {
    std::memcpy(info.secondShapeCentre, &centre, 12);
    std::memcpy(info.secondShapeHalfExtents, &half, 12);
    info.secondShapeType = type;
}

} // namespace DamageTest
