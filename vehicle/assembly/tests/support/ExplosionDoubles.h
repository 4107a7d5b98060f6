#pragma once
// An explosion and a cause for the tests of what explosions push: the
// explosion's flags and cause are fields; the cause records what it hit.
#include "ai/ICause.h"
#include "core/UCOM.h"
#include "vehicle/behavior/IExplodeable.h"

#include <cstdint>
#include <vector>

namespace AssemblyTest {

class TestExplosion final : public UCOM::Object, public IExplosion {
public:
    explicit TestExplosion(uint32_t flags_) : IExplosion(this), flags(flags_) {}
    Vector3 GetPosition() const override { return Vector3{0.0f, 0.0f, 0.0f}; }
    float GetRadius() const override { return 1.0f; }
    uint32_t GetFlags() const override { return flags; }
    HCAUSE GetCause() const override { return cause; }
    float GetExpansionSpeed() const override { return 10.0f; }
    bool HasSecondaryStimulus() const override { return false; }
    float GetEventTime() const override { return 0.0f; }
    uint32_t flags;
    HCAUSE cause = nullptr;
};

class TestCause final : public UCOM::Object, public ICause {
public:
    TestCause() : ICause(this) {}
    void OnCollision(const Sim::Collision::Info&, ISimable*, ISimable*) override {}
    void OnHit(IExplosion*, ISimable* hit) override { hits.push_back(hit); }
    std::vector<ISimable*> hits;
};

} // namespace AssemblyTest
