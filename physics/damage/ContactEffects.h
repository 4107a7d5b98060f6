#pragma once
// Contact effects: the EFFECTS behaviours turn an object's collision reports
// into world effects. Every hit sends a one-shot effect (a burst of sparks
// or debris) to the world; a slide keeps a continuous effect (sparks
// trailing while metal scrapes) running until 0.2 s after the last slide
// report. Which effect plays, and from which speed, comes from the owner's
// attributes: one table per kind of contact (a world object, another body,
// the ground; the ground under a car on its wheels; a prop knocked loose),
// each element naming a surface, the effect and the speed range it maps to
// intensity. Effects is the base; EffectsVehicle and EffectsFragment (a
// detached car part) behave as it does; EffectsCar and EffectsPlayer place
// ground effects under the car; EffectsSmackable plays its knock-loose
// effect first. Behaviours come from FastMem, which ends the program with
// "Out of Fastmem memory" when exhausted.
#include "attrib/Types.h"
#include "core/Vector.h"
#include "game/events/Collision.h"
#include "game/sim/Effect.h"
#include "vehicle/behavior/Behavior.h"

#include <cstdint>

class IChassis;
class ICollisionBody;
class IRigidBody;
namespace Attrib {
class Collection;
}

namespace ContactEffects {

// The effect table keys, by kind of contact.
inline constexpr uint32_t kObjectHit = 0xE3167336u;
inline constexpr uint32_t kObjectSlide = 0x7100960Cu;
inline constexpr uint32_t kBodyHit = 0x18915735u;
inline constexpr uint32_t kBodySlide = 0xDACB1C11u;
inline constexpr uint32_t kGroundHit = 0xD9C6CDFDu;
inline constexpr uint32_t kGroundSlide = 0xDB823931u;
inline constexpr uint32_t kUnderCarHit = 0x31047EBCu;
inline constexpr uint32_t kUnderCarSlide = 0xFC03AD6Au;
inline constexpr uint32_t kKnockedLooseHit = 0xD177BDAAu;
// The surface key of the element that applies to every surface not listed.
inline constexpr uint32_t kDefaultSurface = 0xEEC2271Au;
// How long the continuous effect stays on after the last slide report.
inline constexpr float kSlideTail = 0.2f;

// One element of an effect table.
struct TableElement {
    uint32_t word0;
    uint32_t surfaceKey;
    uint32_t word2;
    Attrib::RefSpec effect;
    float minimum;
    float maximum;
};
static_assert(sizeof(TableElement) == 32);

// The effect chosen for an owner, a kind and a surface.
struct Lookup {
    Attrib::RefSpec effect;
    uint32_t ownerKey = 0;
    uint32_t kindKey = 0;
    uint32_t surfaceKey = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    bool filled = false;
};

// Chooses the effect of the kind for the surface from the owner's table
// (kept while owner, kind and surface stay the same): the surface's own
// element, else that of its nearest listed parent, else the "default" one.
// The effect collection, null when there is none.
const Attrib::Collection* FindEffect(Lookup& cache, const Attrib::Collection* owner, uint32_t kind,
                                     const Attrib::Collection* surface);
// clamp((x − minimum) / (maximum − minimum), 0, 1); 0 for a range of at
// most 1e-6.
float Ramp(float x, float minimum, float maximum);

} // namespace ContactEffects

class Effects : public Behavior, public Sim::Collision::IListener {
public:
    static Behavior* Create(const BehaviorParams& params);
    explicit Effects(const BehaviorParams& params);
    ~Effects() override;

    // ---- Behavior
    void Reset() override { StopSlide(); }
    void OnPause() override;
    void OnUnPause() override {}
    void OnTaskSimulate(float dt) override;
    void OnBehaviorChange(const UCrc32& mechanic) override;

    // ---- the contact slots (the other party's surface first)
    virtual void OnObjectHit(const Attrib::Collection* surface, float speedChange,
                             const Sim::Collision::Info& report, const Vector3& v, const Vector3& n);
    virtual void OnObjectSlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                               const Vector3& t, const Vector3& n);
    virtual void OnBodyHit(const Attrib::Collection* surface, float speedChange,
                           const Sim::Collision::Info& report, const Vector3& v, const Vector3& n,
                           uint32_t other);
    virtual void OnBodySlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                             const Vector3& t, const Vector3& n, uint32_t other);
    virtual void OnGroundHit(const Attrib::Collection* surface, float speedChange,
                             const Sim::Collision::Info& report, const Vector3& v, const Vector3& n);
    virtual void OnGroundSlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                               const Vector3& t, const Vector3& n);

    // ---- Sim::Collision::IListener
    void OnCollision(const Sim::Collision::Info& info) override;

    const Sim::Effect& GetSlideEffect() const { return mSlide; }
    float GetSlideTimer() const { return mSlideTimer; }

protected:
    // The hit and slide rules with a kind key, at a point; whether a hit
    // sent an effect.
    bool Hit(uint32_t kind, const Attrib::Collection* surface, float speedChange, const Vector3& point,
             const Vector3& v, const Vector3& n, uint32_t other);
    void Slide(uint32_t kind, const Attrib::Collection* surface, const Vector3& point, const Vector3& t,
               const Vector3& n, uint32_t other);
    void StopSlide();
    // The handle of the owner as a report word.
    uint32_t OwnerWord() const;
    ICollisionBody* GetCollisionBody() const { return mCollisionBody; }

private:
    void FindCollisionBody();

    ICollisionBody* mCollisionBody = nullptr;
    ContactEffects::Lookup mHitCache;
    ContactEffects::Lookup mSlideCache;
    Sim::Effect mSlide;
    float mSlideTimer = 0.0f;
    bool mListening = false;
};

class EffectsVehicle : public Effects {
public:
    static Behavior* Create(const BehaviorParams& params);
    using Effects::Effects;
};

class EffectsFragment : public Effects {
public:
    static Behavior* Create(const BehaviorParams& params);
    using Effects::Effects;
};

// A car's effects: ground contacts while the car stands on its wheels play
// the under-car effects below the car's front.
class EffectsCar : public Effects {
public:
    static Behavior* Create(const BehaviorParams& params);
    explicit EffectsCar(const BehaviorParams& params);

    void OnBehaviorChange(const UCrc32& mechanic) override;
    void OnGroundHit(const Attrib::Collection* surface, float speedChange, const Sim::Collision::Info& report,
                     const Vector3& v, const Vector3& n) override;
    void OnGroundSlide(const Attrib::Collection* surface, const Sim::Collision::Info& report,
                       const Vector3& t, const Vector3& n) override;

private:
    // The point under the car when it stands on its wheels and the contact
    // faces its up axis; false otherwise.
    bool UnderCar(const Vector3& n, Vector3& point) const;

    IChassis* mChassis = nullptr;
    IRigidBody* mRigidBody = nullptr;
};

class EffectsPlayer : public EffectsCar {
public:
    static Behavior* Create(const BehaviorParams& params);
    using EffectsCar::EffectsCar;
};

// A prop's effects: a contact that knocks it loose plays its own effect,
// and the ordinary ones when that plays nothing.
class EffectsSmackable : public Effects {
public:
    static Behavior* Create(const BehaviorParams& params);
    using Effects::Effects;
    void OnCollision(const Sim::Collision::Info& info) override;
};
