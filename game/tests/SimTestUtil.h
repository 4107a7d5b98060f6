#pragma once
// A clean simulation for each test: no tasks, no simulation, clocks at zero,
// empty queues, no hooks. The simulation is driven by hand with explicit step
// times, so no test depends on a real clock.
#include "game/events/EventSys.h"
#include "game/sim/Activity.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        Sim::Shutdown();
        Sim::FlushDeferredReleases();
        Sim::ResetScheduler();
        ResetTimeCounters();
        EventSys::InitQueues();
        for (int h = 0; h < Sim::NUM_HOOKS; ++h)
            Sim::SetHook(static_cast<Sim::Hook>(h), nullptr);
        Sim::SetOnlineGameQuery(nullptr);
        Sim::InstallRandom(nullptr, nullptr);
    }

    // Runs one frame of `steps` 60 Hz steps.
    static void Frame(unsigned steps, float realTime = Sim::kStepTime) {
        Sim::RunFrame(steps, Sim::kStepTime, realTime);
    }
};

// Records what happened, in order.
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// A task that logs its name and the dt it got.
struct LoggingTask : Sim::ITaskable {
    explicit LoggingTask(std::string n) : name(std::move(n)) {}
    void OnTask(Sim::HSIMTASK, float dt) override {
        Log().push_back(name);
        dts.push_back(dt);
    }
    std::string name;
    std::vector<float> dts;
};
