/*
 * Follows the current race frame by frame and turns what it saw into text lines. One hook on the
 * GameFlow step reads the race status into file-level state: the intro's scene and states, whether
 * the online start was seen, and a result rebuilt on every frame that has racers. The accessors
 * hand out references to that state, so what they show changes as later frames run. The Format
 * functions work only from the intro or result passed to them.
 */
#include "game/program/QuickRace.h"

#include "ai/roadnav/WRoadNetwork.h"
#include "anim/cinematics/NISActivity.h"
#include "game/main/Frame.h"
#include "game/main/MainLoop.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"
#include "physics/dynamics/RigidBody.h"

#include <algorithm>
#include <cstdio>

namespace {

// Counted in frames, not race time: with the race clock running, the place line can appear at
// frames 120, 180, 240 and so on.
constexpr uint32_t kVerboseEveryFrames = 60;

QuickRaceResult gResult;
QuickRaceIntro gIntro;
// The hook that held the GameFlow step before FlowStep took it, null when there was none.
FrameHook gNextFlowStep = nullptr;
bool gVerbose = false;
// The race being watched: its intro is the first cinematic of its grid.
GRaceStatus* gWatched = nullptr;
// Latched once the recorded cinematic is gone, so a later one in the same race adds nothing to the
// intro.
bool gIntroOver = false;

bool Crossed(const GRacerInfo& r) {
    return r.CrossedLine();
}

// Reads the whole standing anew on each call, so the last call before the status goes away leaves
// the final result behind.
void KeepResult(GRaceStatus& status) {
    QuickRaceResult r;
    r.ran = true;
    // Slot numbers are sorted, not the racers. With slot 0 finished in 63.10 s, slot 1 unfinished
    // and slot 2 finished in 61.25 s, the order becomes 2, 0, 1. The sort is stable, so equal
    // times or equal laps stay in slot order.
    std::vector<int> order;
    // Starts false for an empty grid, which would otherwise count as a race that every racer has
    // ended.
    r.ended = status.GetRacerCount() > 0;
    for (int i = 0; i < status.GetRacerCount(); ++i) {
        order.push_back(i);
        r.ended = r.ended && status.Slot(i).TestFinishReason(2);
    }
    // The racers in: by their race times; the others after, by their laps.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const GRacerInfo& x = status.Slot(a);
        const GRacerInfo& y = status.Slot(b);
        // Past this line both racers have crossed or neither has, so a race time is compared only
        // with another race time.
        if (Crossed(x) != Crossed(y)) return Crossed(x);
        if (Crossed(x)) return x.GetRaceTime() < y.GetRaceTime();
        return x.results.lapsCompleted > y.results.lapsCompleted;
    });
    for (int i : order) {
        const GRacerInfo& info = status.Slot(i);
        QuickRaceResult::Racer racer;
        racer.name = info.GetName();
        racer.human = info.GetIsHuman();
        racer.finished = Crossed(info);
        racer.raceTime = racer.finished ? info.GetRaceTime() : 0.0f;
        racer.laps = info.results.lapsCompleted;
        racer.estimatedLap = info.referenceLapTime;
        // Lap times stop at the table's kMaxLapRows, so this list can be shorter than the racer's
        // lap count.
        for (int lap = 0; lap < racer.laps && lap < GRaceStatus::kMaxLapRows; ++lap)
            racer.lapTimes.push_back(status.GetLapTime(lap, i));
        r.order.push_back(std::move(racer));
    }
    // The race route marked on the road network (kept from the race's
    // set-up: free roaming clears the marks).
    r.routeSegments = gResult.routeSegments;
    r.roadSegments = gResult.roadSegments;
    if (WRoadNetwork::IsRouteMarked()) {
        int marked = 0;
        for (int i = 0; i < WRoadNetwork::NumSegments(); ++i)
            if (WRoadNetwork::GetSegment(i).IsOnRoute()) ++marked;
        r.routeSegments = marked;
        r.roadSegments = WRoadNetwork::NumSegments();
    }
    // Replaced only at the end, because the route counts above are carried over from the old
    // result.
    gResult = std::move(r);
}

// The intro's scene and each state it passes through: the first cinematic
// that plays while the race's cars stand on the grid before its first start.
void WatchIntro(GRaceStatus& status) {
    if (gIntroOver) return;
    const NIS::NISActivity* nis = NIS::NISActivity::Current();
    if (nis == nullptr) {
        // No cinematic means one of two things: with no states recorded the intro may still come,
        // otherwise it has just finished.
        if (!gIntro.states.empty()) gIntroOver = true;
        return;
    }
    if (status.MasterTimer().IsRunning()) return;
    gIntro.asked = true;
    if (gIntro.scene.empty()) gIntro.scene = nis->GetSceneName();
    // Only changes are kept: frames showing 2 2 3 3 5 are stored as 2 3 5. A state that comes and
    // goes between two frames is not seen.
    if (gIntro.states.empty() || gIntro.states.back() != nis->GetState()) {
        gIntro.states.push_back(nis->GetState());
        if (gVerbose) std::printf("tarmac: frame %u: race intro state %d\n", FrameCount(), nis->GetState());
    }
}

// An online race goes at its host's start time: "tarmac: frame N: online
// race started at S s of the online clock, the host's start H" once its
// clock runs (verbose).
bool gOnlineStartSeen = false;

void WatchOnlineStart(GRaceStatus& status) {
    // The latch is set on the first frame the clock is seen running, whatever the verbose flag or
    // the online state, so both are tested once per race.
    if (gOnlineStartSeen || !status.MasterTimer().IsRunning()) return;
    gOnlineStartSeen = true;
    const OnlineRaceState& online = OnlineRaceState::Get();
    if (gVerbose && online.state == OnlineRaceState::kRacing)
        std::printf(
            "tarmac: frame %u: online race started at %.3f s of the online clock, the host's start %.3f\n",
            FrameCount(), double(OnlineClockService::Get().GetOnlineClockSeconds()),
            double(online.startTime));
}

// "tarmac: frame 1800, race 12.00 s: Driver at x -3.2 z 140.5 heading 0.02
// 0.99, height 0.4, 23.4 m/s, lap 1 at 12.3 %" (the x and z of the
// simulation, the car's forward direction in them, the height of its
// centre).
void ShowPlayerPlace(GRaceStatus& status) {
    for (int i = 0; i < status.GetRacerCount(); ++i) {
        const GRacerInfo& info = status.Slot(i);
        if (!info.GetIsLocalPlayer()) continue;
        // The car is looked up by its handle each time, and nothing is printed while it or its
        // rigid body is missing.
        const ISimable* car = ISimable::FindInstance(info.simable);
        const IRigidBody* body = car != nullptr ? car->GetRigidBody() : nullptr;
        if (body == nullptr) return;
        const Vector3& p = car->GetPosition();
        const Vector3 f = body->GetForwardVector();
        // The lap shown is the one being driven: with 0 laps completed it prints lap 1.
        std::printf(
            "tarmac: frame %u, race %.2f s: %s at x %.1f z %.1f heading %.2f %.2f, height %.1f, %.1f m/s, "
            "lap %d at %.1f %%\n",
            FrameCount(), status.GetMasterTimerTime(), info.GetName(), p.x, p.z, f.x, f.z, p.y,
            body->GetSpeed(), info.results.lapsCompleted + 1, info.lapCompletion);
        return;
    }
}

void FlowStep(const FrameContext& frame) {
    // The earlier hook runs first, so the status is read after that hook has done its work for the
    // frame.
    if (gNextFlowStep != nullptr) gNextFlowStep(frame);
    GRaceStatus* status = GRaceStatus::Get();
    if (status == nullptr || status->GetRacerCount() == 0) {
        // Forgetting the pointer makes the next race count as new even if its status lands at the
        // same address. The last result and intro stay readable.
        gWatched = nullptr;
        return;
    }
    if (status != gWatched) {
        // A new race: its intro is watched afresh.
        gWatched = status;
        gIntro = QuickRaceIntro{};
        gIntroOver = false;
        gOnlineStartSeen = false;
    }
    WatchIntro(*status);
    WatchOnlineStart(*status);
    KeepResult(*status);
    if (gVerbose && frame.steps > 0 && FrameCount() % kVerboseEveryFrames == 0 &&
        status->MasterTimer().IsRunning())
        ShowPlayerPlace(*status);
}

} // namespace

void InstallQuickRace(bool verbose) {
    gVerbose = verbose;
    const FrameHook previous = SetFrameHook(FrameStep::GameFlow, &FlowStep);
    // On a second install the previous hook is FlowStep itself; storing it would make FlowStep
    // call itself without end, so the older link is kept.
    if (previous != &FlowStep) gNextFlowStep = previous;
}

const QuickRaceIntro& LastQuickRaceIntro() {
    return gIntro;
}

std::string FormatQuickRaceIntro(const QuickRaceIntro& intro) {
    if (!intro.asked) return "tarmac: no race intro";
    std::string out =
        "tarmac: race intro " + (intro.scene.empty() ? std::string("(none)") : intro.scene) + ":";
    if (intro.states.empty()) return out + " never started";
    out += " states";
    for (int state : intro.states)
        out += " " + std::to_string(state);
    return out;
}

const QuickRaceResult& LastQuickRaceResult() {
    return gResult;
}

std::string FormatQuickRaceSummary(const QuickRaceResult& result) {
    if (!result.ran) return "tarmac: no race";
    std::string out = "tarmac: race finish order:";
    // Each piece is formatted here and then appended; snprintf cuts one longer than 95 characters.
    char buf[96];
    int place = 1, computers = 0, computersDone = 0, computersEstimated = 0;
    const QuickRaceResult::Racer* player = nullptr;
    for (const auto& r : result.order) {
        if (r.finished)
            std::snprintf(buf, sizeof buf, "%s %d %s (%d %s, %.2f s)", place == 1 ? "" : ",", place,
                          r.name.c_str(), r.laps, r.laps == 1 ? "lap" : "laps", r.raceTime);
        else
            std::snprintf(buf, sizeof buf, "%s %d %s (%d %s, not finished)", place == 1 ? "" : ",", place,
                          r.name.c_str(), r.laps, r.laps == 1 ? "lap" : "laps");
        out += buf;
        ++place;
        // Human racers stay out of the computer counts. With several humans, the lap times shown
        // are those of the last one in finish order.
        if (r.human) {
            player = &r;
        } else {
            ++computers;
            if (r.finished) ++computersDone;
            if (r.estimatedLap > 0.0f) ++computersEstimated;
        }
    }
    out += result.ended ? "" : " (race not over)";
    // The label is written even with no human racer or no completed lap, and then no times follow
    // it.
    out += "\ntarmac: player's lap times:";
    if (player != nullptr)
        for (float t : player->lapTimes) {
            std::snprintf(buf, sizeof buf, " %.2f", t);
            out += buf;
        }
    std::snprintf(buf, sizeof buf, "\ntarmac: computer racers finished %d of %d", computersDone, computers);
    out += buf;
    std::snprintf(buf, sizeof buf, "\ntarmac: race-time estimates: %d of %d computer racers",
                  computersEstimated, computers);
    out += buf;
    std::snprintf(buf, sizeof buf, "\ntarmac: race route: %d of %d road segments", result.routeSegments,
                  result.roadSegments);
    out += buf;
    return out;
}
