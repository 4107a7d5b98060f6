#pragma once
// A collision listener that keeps every report it hears.
#include "game/events/Collision.h"
#include "game/sim/Simable.h"

#include <vector>

namespace PhysicsTest {

class ReportLog final : public Sim::Collision::IListener {
public:
    // Listens to the reports of one object.
    explicit ReportLog(const ISimable& owner) {
        Sim::Collision::AddListener(this, owner.GetInstanceHandle(), "ReportLog");
    }
    ~ReportLog() { Sim::Collision::RemoveListener(this); }
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    void OnCollision(const Sim::Collision::Info& info) override { reports.push_back(info); }

    // The reports of one kind.
    std::vector<Sim::Collision::Info> OfKind(int kind) const {
        std::vector<Sim::Collision::Info> out;
        for (const auto& r : reports)
            if (r.GetKind() == kind) out.push_back(r);
        return out;
    }

    std::vector<Sim::Collision::Info> reports;
};

inline uint32_t Handle(const ISimable& owner) {
    return ISimable::HandleValue(owner.GetInstanceHandle());
}

} // namespace PhysicsTest
