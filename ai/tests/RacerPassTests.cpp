// Two computer racers on the circuit, in the racing state on its race line:
// a faster car that comes up behind a slower one passes it on a straight,
// well before the bend at its end, without touching it.
#include "ai/tests/support/Circuit.h"
#include "ai/tests/support/CircuitRace.h"
#include "ai/tests/support/DriveRig.h"
#include "game/events/Collision.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimSystem.h"
#include "input/SimRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using DriveTest::Rig;
namespace Circuit = DriveTest::Circuit;

// Where a piece starts along the circuit, and its end.
void PieceSpan(int piece, float& from, float& to) {
    from = 0.0f;
    const auto& pieces = Circuit::Pieces();
    for (int i = 0; i < piece; ++i)
        from += pieces[size_t(i)].length;
    to = from + pieces[size_t(piece)].length;
}

// How the faster car got by: where, and whether the two touched on the way.
struct PassRun {
    bool passed = false, touched = false;
    float closest = 1e9f; // the least gap between the bodies (m)
    Circuit::Located where;
};

// The contacts the physics reports between the slower car and another.
class ContactWatch final : public Sim::Collision::IListener {
public:
    void OnCollision(const Sim::Collision::Info& info) override {
        if ((info.flags & Sim::Collision::Info::kKindMask) == Sim::Collision::Info::kBodyAgainstBody)
            touched = true;
    }
    bool touched = false;
};

void RunPass(PassRun& run) {
    DriveTest::CircuitRaceLine line;
    ASSERT_TRUE(line.IsLoaded());
    DriveTest::RacingStatus race;
    AI::RaceStatusService::Scoped installed(race);
    InstallSimRandom();
    DriveTest::Ground ground;
    ground.circuit = true;
    {
        // Variant 0 the slower car (less torque and grip), variant 1 the
        // faster one, from rest on the start straight, the slower ahead.
        Rig rig(Circuit::RacerCar(), DriveTest::kPedals, false, ground, DriveTest::kNoDevices, {0.6f, 1.0f});
        rig.StartAvoidance();
        PVehicle* slow = rig.AddRacer(Vector3{0.0f, 1.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f}, 0);
        PVehicle* fast = rig.AddRacer(Vector3{0.0f, 1.0f, -20.0f}, Vector3{0.0f, 0.0f, 1.0f}, 1);
        ASSERT_NE(slow, nullptr);
        ASSERT_NE(fast, nullptr);
        race.Enter(slow, 0);
        race.Enter(fast, 1);
        race.Start();
        auto start = [&race](PVehicle* car) {
            Hermes::MNotifyRacerStarted started(car->GetInstanceHandle());
            started.Send(Hermes::Ports::kGameplay);
            DriveTest::HandToDriver(car, race);
        };
        // The slower car gets away first; the faster one follows 7 s later
        // and comes up behind it at speed (started together, the two run
        // nose to tail from the line).
        start(slow);
        constexpr int kFasterStartsAt = 7 * 60;
        const float length = Circuit::Length();
        // Progress along the circuit, unwrapped step by step from where each
        // car starts (the faster one behind the line).
        float last[2], progress[2];
        PVehicle* cars[2] = {slow, fast};
        for (int i = 0; i < 2; ++i) {
            last[i] = Circuit::Locate(cars[i]->GetPosition()).distance;
            progress[i] = last[i] > 0.5f * length ? last[i] - length : last[i];
        }
        ContactWatch contacts;
        Sim::Collision::AddListener(&contacts, slow->GetInstanceHandle(), "pass contacts");
        bool& passed = run.passed;
        Circuit::Located& where = run.where;
        for (int step = 0; step < 200 * 60 && !passed; ++step) {
            if (step == kFasterStartsAt) start(fast);
            rig.Frame();
            Circuit::Located at[2];
            for (int i = 0; i < 2; ++i) {
                const Vector3 p = cars[i]->GetPosition();
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.z)) << "step " << step;
                at[i] = Circuit::Locate(p);
                float delta = at[i].distance - last[i];
                if (delta < -0.5f * length) delta += length;
                if (delta > 0.5f * length) delta -= length;
                progress[i] += delta;
                last[i] = at[i].distance;
            }
            // How close the two came: the gap between their bodies (1.8 m
            // wide, 4.4 m long), taken along and across the road.
            const float across = std::fabs(at[0].lateral - at[1].lateral) - 1.8f;
            const float along = std::fabs(progress[0] - progress[1]) - 4.4f;
            run.closest = std::min(run.closest, std::max(across, along));
            if (progress[1] > progress[0] + 5.0f) {
                passed = true;
                where = at[1];
            }
        }
        Sim::Collision::RemoveListener(&contacts);
        run.touched = contacts.touched;
    }
    Sim::InstallRandom(nullptr, nullptr);
}

// Where the pass happens depends on the process-wide generator (the block
// tactic and the mistakes draw from it), which the rig starts afresh.
TEST(RacerPass, AFasterCarPassesASlowerOneOnAStraightAwayFromTheBend) {
    PassRun run;
    RunPass(run);
    ASSERT_TRUE(run.passed) << "the faster car never got by";
    float from = 0.0f, to = 0.0f;
    PieceSpan(run.where.piece, from, to);
    std::printf("passed %.0f m into piece %d (%.0f m long)\n", run.where.distance - from, run.where.piece,
                to - from);
    EXPECT_EQ(Circuit::Pieces()[size_t(run.where.piece)].kind, Circuit::Piece::kStraight);
    EXPECT_GT(to - run.where.distance, 50.0f) << "too close to the bend";
}

// No contact between the two is reported on the way, and their bodies never
// overlap (the passing car waits half alongside into the hairpin, its nose
// a few centimetres off the other's tail).
TEST(RacerPass, TheFasterCarPassesWithoutTouching) {
    PassRun run;
    RunPass(run);
    ASSERT_TRUE(run.passed);
    std::printf("closest gap between the bodies: %.2f m\n", run.closest);
    EXPECT_FALSE(run.touched);
    EXPECT_GT(run.closest, 0.0f);
}

} // namespace
