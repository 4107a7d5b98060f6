#pragma once
// The rigid bodies of cars: a complex rigid body that a car can be held in
// place with on the grid, teleported after the next step, made intangible
// for a while, kept from testing against other cars, given contact tuning per
// opponent class, steadied when it crashes (centre-of-mass and spin limits)
// and kept awake while wrecked. "RBVehicle" and "RBCop" behave alike;
// "RBGhost" takes part in no body collisions but still drives on the world.
//
// The vehicle is read through IVehicle by its slots: IsForceStopped is the
// car staging on the grid (held in place), IsStaged its drag staging,
// IsWrecked its destruction and IsHumanPhysics the flag that makes the car
// immovable in contacts and keeps it awake.
#include "attrib/Instance.h"
#include "core/UCOM.h"
#include "physics/RigidBody.h"

#include <cstdint>

class IChassis;
class IVehicle;

class IRBVehicle : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IRBVehicle"; }
    explicit IRBVehicle(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IRBVehicle>()) {}

    // The contact tuning classes: one per driver class.
    static constexpr unsigned kNumContactSpecs = 10;

    // Puts the body at the position after the next integration.
    virtual void SetPositionAfterStep(const Vector3& position) = 0;
    // The car's mass in contacts with other bodies (when above 1e-6).
    virtual void SetContactMass(float mass) = 0;
    // Added to the centre of mass in every contact with another body.
    virtual void SetContactCenterOffset(const Vector3& offset) = 0;
    virtual void EnableVehicleContacts(bool on) = 0;
    virtual bool AreVehicleContactsEnabled() const = 0;
    // Off: the car does not test against other cars.
    virtual void SetRaceContactRule(bool on) = 0;
    // Makes the car intangible for `seconds` of no refused contact; key 0
    // makes it tangible again.
    virtual void DisableCollisions(uint32_t key, float seconds) = 0;
    virtual uint32_t GetCollisionsOffKey() const = 0;
    // The contact tuning against cars of a driver class.
    virtual void SetContactSpecs(unsigned index, const Attrib::Instance& specs) = 0;
    virtual const Attrib::Instance& GetContactSpecs(unsigned index) const = 0;
    // The body's drawing state: 1 or 2 while it is held out of the normal
    // simulation (the drawn car marks it), 0 otherwise.
    virtual int GetDrawState() const { return 0; }

protected:
    ~IRBVehicle() override = default;
};

class RBVehicle : public RigidBody, public IRBVehicle {
public:
    // A contact tuning record holds four 24-byte entries: rear side hit,
    // rear head-on, front side hit, front head-on.
    struct ContactSpecsEntry {
        float restitutionAdd;
        float centreHeightShift;
        float centreLengthShift;
        float massFactor;
        float reserved[2];
    };
    static_assert(sizeof(ContactSpecsEntry) == 24);
    static constexpr uint32_t kContactSpecsLayoutSize = 4 * sizeof(ContactSpecsEntry);
    // The byte of the vehicle's attributes that makes the car immovable
    // against props that are not.
    static constexpr uint32_t kImmovableToPropsKey = Attrib::StringToKey("immovable_to_props");
    // The data-access item that asks for the online contact rule.
    static constexpr int32_t kOnlineContactItem = 3037;

    // The factory entries "RBVehicle" and "RBCop".
    static Behavior* Create(const BehaviorParams& params);

    RBVehicle(const BehaviorParams& params, const RBComplexParams& record);
    ~RBVehicle() override;

    // ---- Behavior
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;

    // ---- IRBVehicle
    void SetPositionAfterStep(const Vector3& position) override;
    void SetContactMass(float mass) override { mContactMass = mass; }
    void SetContactCenterOffset(const Vector3& offset) override { mContactCentreOffset = offset; }
    void EnableVehicleContacts(bool on) override { mVehicleContacts = on ? 1 : 0; }
    bool AreVehicleContactsEnabled() const override { return mVehicleContacts != 0; }
    void SetRaceContactRule(bool on) override { mRaceContactRule = on ? 1 : 0; }
    void DisableCollisions(uint32_t key, float seconds) override;
    uint32_t GetCollisionsOffKey() const override { return mCollisionsOffKey; }
    void SetContactSpecs(unsigned index, const Attrib::Instance& specs) override;
    const Attrib::Instance& GetContactSpecs(unsigned index) const override;

    // ---- IRigidBody and ICollisionBody
    uint32_t GetPresenceMask() const override;
    void ResetTo(const Matrix4& matrix, const Vector3& position) override;
    bool HasGroundContacts() const override;
    int GetGroundContactCount() const override;

    // ---- the rigid-body steps
    void Integrate(float dt) override;
    void UpdateStep(float dt) override;
    void PrepareWorldContact(SurfaceAttributes surface, const Dynamics::Contact& contact,
                             Dynamics::SolverBody& solver) override;
    void PrepareBodyContact(const RigidBody& other, const Dynamics::Contact& contact,
                            Dynamics::SolverBody& solver) override;
    void OnTriangleContact(SurfaceAttributes surface, unsigned count, const Dynamics::Contact& contact,
                           Dynamics::SolverBody& solver) override;
    void OnTriangleContactSolved(SurfaceAttributes surface, unsigned count, const Dynamics::Contact& contact,
                                 Dynamics::SolverBody& solver) override;
    bool CanCollideWith(const RigidBody& other) override;
    bool ShouldSleep() const override;
    bool ShouldTestPair(const RigidBody& other) const override;
    bool WantsObjectCollisions() const override;
    bool WantsWorldCollisions() const override;

    float GetWreckRestTime() const { return mWreckRestTime; }
    uint32_t GetStepCounter() const { return mStepCounter; }
    float GetCollisionsOffTime() const { return mCollisionsOffTime; }
    IVehicle* GetVehicle() const { return mVehicle; }
    IChassis* GetChassis() const { return mChassis; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

protected:
    // The factory's body record, or null when none can be made (no record,
    // no owner, or no free body state).
    static const RBComplexParams* RecordOf(const BehaviorParams& params);
    bool IsPlayersCar() const;
    // In a contact with an immobile body this car is itself movable (the
    // trailer's and the tractor's rule).
    static void GiveWayToImmobile(const RigidBody& other, Dynamics::SolverBody& solver);
    int WheelsOnGround() const;

private:
    void FindSiblings();
    // The contact tuning entry for the other car; null when unbound.
    const ContactSpecsEntry* ContactEntry(int driverClass, const Vector3& point, const Vector3& normal) const;

    IVehicle* mVehicle = nullptr;
    IChassis* mChassis = nullptr;
    Attrib::Instance mVehicleSpecs;
    float mWreckRestTime = 0.0f;
    uint32_t mStepCounter = 0;
    Vector3 mContactCentreOffset{};
    float mContactMass = 0.0f;
    uint8_t mVehicleContacts = 1;
    uint8_t mRaceContactRule = 1;
    uint8_t mTeleportPending = 0;
    Vector3 mTeleportPosition{};
    uint32_t mCollisionsOffKey = 0;
    float mCollisionsOffTime = 0.0f;
    float mLastRefusedContact = 0.0f;
    Attrib::Instance mContactSpecs[kNumContactSpecs];
};

// A trailer's body: a car's body that gives way to immovable bodies (in a
// contact with one it is itself movable), so a trailer never pins the
// tractor it hangs on.
class RBTrailer : public RBVehicle {
public:
    // The factory entry "RBTrailer".
    static Behavior* Create(const BehaviorParams& params);
    RBTrailer(const BehaviorParams& params, const RBComplexParams& record) : RBVehicle(params, record) {}

    void PrepareBodyContact(const RigidBody& other, const Dynamics::Contact& contact,
                            Dynamics::SolverBody& solver) override;
};

// A ghost opponent's car: present to nothing, no body collisions, never
// intangible (it touches nothing to begin with).
class RBGhost : public RBVehicle {
public:
    // The factory entry "RBGhost".
    static Behavior* Create(const BehaviorParams& params);
    RBGhost(const BehaviorParams& params, const RBComplexParams& record) : RBVehicle(params, record) {}

    bool IsPresent() const override { return false; }
    void Hide() override {}
    void Show() override {}
    uint32_t GetPresenceMask() const override { return 0; }
    bool WantsBodyCollisions() const override { return false; }
    void DisableCollisions(uint32_t, float) override {}
    uint32_t GetCollisionsOffKey() const override { return 0; }
};
