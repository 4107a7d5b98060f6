#include "game/program/QuickRace.h"

#include "ai/Gps.h"
#include "ai/IVehicleAI.h"
#include "ai/roadnav/AStarSearch.h"
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/NISActivity.h"
#include "anim/cinematics/SceneChooser.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "frontend/engine/hud/HudInterfaces.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/Frame.h"
#include "game/main/MainLoop.h"
#include "game/main/StartupOptions.h"
#include "game/program/OnlineGridReports.h"
#include "game/program/RaceCar.h"
#include "game/sim/Activity.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GPresentationController.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GameplayServices.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"
#include "physics/dynamics/RigidBody.h"
#include "script/LuaGameFunctions.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldRaceLine.h"
#include "world/streaming/WorldMarkers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The quick race's collection in the sample's gameplay data (written by
// tarmac-mkdata): its record (event, race type, laps, the track's layout,
// whose race line the computer racers drive) and its opponent list.
constexpr const char* kQuickRaceCollection = "quick_race";

// How long the race waits for the computer racers still out once the
// player is done, and for the player once every computer racer is done.
constexpr float kFinishGrace = 60.0f;
constexpr float kPlayerGrace = 5.0f;
// The countdown: the racers wait on the grid this long before the start.
constexpr float kCountdownSeconds = 3.0f;
// A race from the front end asks for its intro once its cars have stood on
// the grid this long: they have come down on their wheels. (They still
// rock on their springs, which is why the grid is set anew when the intro
// hands it back.)
constexpr float kIntroAfterSeconds = 1.0f;
// The computer racers' grid: a column this far to the left of the player's
// car (across the start's heading), the last beside it and the others
// ahead, so that none of them starts behind the player's car (which,
// headless, may never move).
constexpr float kGridSide = -5.0f;
constexpr float kGridRow = 8.0f;
// The start's heading.
constexpr Vector3 kGridForward{0.0f, 0.0f, 1.0f};

struct Entry {
    ISimable* car = nullptr;
    bool human = false;
    bool owned = false; // made here
    int laps = 0;
    bool finished = false;
    LapLineWatch line;
    Vector3 gridAt{}; // its place on the grid
};

RaceRecord gRecord{};
GRaceParameters* gParameters = nullptr;
int gLaps = 0; // the race's, from its record
bool gMadeStatus = false;
std::vector<Entry> gEntries;
std::vector<int> gFinishOrder;
float gStartTime = 0.0f;
float gPlayerDoneAt = -1.0f;
float gComputersDoneAt = -1.0f;
bool gRunning = false;
bool gOnGrid = false;
float gGridSince = 0.0f;
bool gCountdownShown = false;
// The race is an online game's event (it was made while the game's host
// loaded it): its grid reports to the host once, and the countdown waits
// for the host's start.
bool gOnline = false;
OnlineGridReports gOnlineGrid;
// The scenery groups are still to be chosen for the race.
bool gScenerySelectionDue = false;
// The race's intro is still to be asked for (from the time the grid was
// placed), or was asked for and has not reported its end yet (MNISComplete,
// which a scene that cannot play sends at once).
bool gIntroDue = false;
float gIntroDueFrom = 0.0f;
bool gIntroPending = false;
// When the intro was asked for, and how long its scene may take to appear.
std::chrono::steady_clock::time_point gIntroAskedAt;
constexpr std::chrono::seconds kIntroStartLimit{10};
// A cinematic held the grid on the last frame.
bool gGridHeld = false;
uint32_t gIntroCompleteSubscription = 0;
QuickRaceIntro gIntro;
QuickRaceResult gResult;
FrameHook gNextFlowStep = nullptr;
Sim::IActivity* gPathSearch = nullptr;
// The race's route guidance (the game's one guidance object), when the race made it.
Sim::IActivity* gGuidance = nullptr;
bool gOwnUpdate = true;
float gOwnUpdateTime = -1.0f;
// "--verbose": where the player's car is, once a second of the race.
bool gVerbose = false;
constexpr uint32_t kVerboseEveryFrames = 60;

float RaceTime() {
    return Sim::GetTime() - gStartTime;
}

void KeepResult(bool ended) {
    QuickRaceResult r;
    r.ran = true;
    r.ended = ended;
    std::vector<int> order = gFinishOrder;
    std::vector<int> rest;
    for (int i = 0; i < int(gEntries.size()); ++i)
        if (!gEntries[i].finished) rest.push_back(i);
    std::stable_sort(rest.begin(), rest.end(),
                     [](int a, int b) { return gEntries[a].laps > gEntries[b].laps; });
    order.insert(order.end(), rest.begin(), rest.end());
    GRaceStatus* status = GRaceStatus::Get();
    for (int i : order) {
        QuickRaceResult::Racer racer;
        const GRacerInfo* info = status != nullptr ? status->GetRacerInfoByIndex(i) : nullptr;
        racer.name = info != nullptr ? info->GetName() : "";
        racer.human = gEntries[i].human;
        racer.finished = gEntries[i].finished;
        racer.raceTime = info != nullptr && racer.finished ? info->results.finalRaceTime : 0.0f;
        // The laps and their times as the race keeps them.
        racer.laps = info != nullptr ? info->results.lapsCompleted : 0;
        for (int lap = 0; status != nullptr && lap < racer.laps && lap < GRaceStatus::kMaxLapRows; ++lap)
            racer.lapTimes.push_back(status->GetLapTime(lap, i));
        r.order.push_back(std::move(racer));
    }
    gResult = std::move(r);
}

void EndRace() {
    gRunning = false;
    if (GRaceStatus* status = GRaceStatus::Get()) {
        status->StopMasterTimer();
        status->SetRaceActive(false);
    }
    KeepResult(true);
    // A race booted into ends the program with its results. Any other race
    // asks the front end for its results as a race's scripts do: an ordinary
    // race gets the race-result flow (the finishing order with each racer's
    // time, the statistics a button away), a flagged race the post-race flow
    // the front end picks.
    if (TheBootToRace.active)
        RequestQuit();
    else
        EShowResults::Post(gParameters != nullptr && gParameters->IsFlag8CB01ABF()
                               ? EShowResults::kPostRace
                               : EShowResults::kRaceResult);
}

// Each racer's lap ends where the race status's lap progress (its share of
// the lap along the race's route) starts again from the line: the lap's time
// from the racer's lap timer goes into the race's lap table, the lap's end
// is told (the HUD counts it), the next lap starts and the places are
// ranked again; after the race's laps the racer finishes, crossing the line.
// True when a lap ended (the result changed).
bool CountLaps() {
    GRaceStatus* status = GRaceStatus::Get();
    if (status == nullptr) return false;
    bool counted = false;
    for (int i = 0; i < int(gEntries.size()); ++i) {
        Entry& e = gEntries[i];
        GRacerInfo* info = status->GetRacerInfoByIndex(i);
        if (e.finished || info == nullptr) continue;
        if (!WatchLapLine(e.line, info->lapCompletion)) continue;
        counted = true;
        const float lap = info->lapTimer.GetTime();
        const int done = info->results.lapsCompleted;
        status->SetLapTime(done, info->index, lap);
        Hermes::MNotifyLapFinished finished;
        finished.Racer = info->simable;
        finished.Lap = done + 1;
        finished.LapTime = lap;
        finished.Post(Hermes::Ports::kGameplay);
        info->NotifyLapStarted(done + 2);
        status->CalculateRankings();
        e.laps = info->results.lapsCompleted;
        if (e.laps < gLaps) continue;
        info->FinishRace(int(kCrossedLine));
        info->results.finalRaceTime = info->GetRaceTime();
        e.finished = true;
        gFinishOrder.push_back(i);
        info->place = int(gFinishOrder.size());
        if (e.human && gPlayerDoneAt < 0.0f) gPlayerDoneAt = RaceTime();
    }
    return counted;
}

// "tarmac: frame 1800, race 12.00 s: TESTCAR at x -3.2 z 140.5 heading 0.02 0.99, height 0.4, 23.4 m/s,
// lap 1 at 12.3 %" (the x and z of the simulation, the car's forward
// direction in them, the height of its centre).
void ShowPlayerPlace() {
    GRaceStatus* status = GRaceStatus::Get();
    for (int i = 0; status != nullptr && i < int(gEntries.size()); ++i) {
        if (!gEntries[i].human) continue;
        const GRacerInfo* info = status->GetRacerInfoByIndex(i);
        const IRigidBody* body = gEntries[i].car->GetRigidBody();
        if (info == nullptr || body == nullptr) return;
        const Vector3& p = gEntries[i].car->GetPosition();
        const Vector3 f = body->GetForwardVector();
        std::printf(
            "tarmac: frame %u, race %.2f s: %s at x %.1f z %.1f heading %.2f %.2f, height %.1f, %.1f m/s, "
            "lap %d at %.1f %%\n",
            FrameCount(), RaceTime(), info->GetName(), p.x, p.z, f.x, f.z, p.y, body->GetSpeed(),
            info->results.lapsCompleted + 1, info->lapCompletion);
        return;
    }
}

// The local player's HUD once its widgets are made (the HUD comes a frame
// after the race's parameters); null before.
IHud* PlayerHud() {
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    UCOM::Object* owner = player != nullptr ? player->GetHudOwner() : nullptr;
    IHud* hud = owner != nullptr ? owner->QueryInterface<IHud>() : nullptr;
    return hud != nullptr && hud->AreWidgetsCreated() ? hud : nullptr;
}

// The HUD shows the grid's 3, 2, 1, GO: its countdown steps a second at a
// time from the frame its widgets are there, so its GO falls on the grid's
// start.
void ShowCountdown() {
    if (gCountdownShown) return;
    IHud* hud = PlayerHud();
    ICountdown* countdown = hud != nullptr ? hud->GetOwner()->QueryInterface<ICountdown>() : nullptr;
    if (countdown == nullptr) return;
    countdown->Start(false);
    gCountdownShown = true;
    // The race's countdown has begun, as a race's script tells it (the
    // announcer's countdown comment).
    Hermes::MNotifyRaceStarted started;
    started.Send(Hermes::Ports::kGameplay);
}

// The online game's first local player (player 0); null without one.
GOpponent* LocalPlayerOpponent() {
    RaceFlowPeers& peers = RaceFlowPeersService::Get();
    for (int i = 0; i < peers.OpponentCount(); ++i)
        if (GOpponent* opponent = peers.OpponentAt(i);
            opponent != nullptr && opponent->IsLocalHuman() && opponent->GetPlayerNumber() == 0)
            return opponent;
    return nullptr;
}

// The player-input interface of a racer's car; null without one.
IInputPlayer* InputPlayerOf(ISimable* car) {
    IInputPlayer* input = nullptr;
    if (car != nullptr) static_cast<const UCOM::IUnknown*>(car)->QueryInterface(&input);
    return input;
}

// The grid handed back by the race's intro: the countdown starts from the
// same state however many frames the intro's files took to load. Every car
// goes back to its grid place at rest on its wheels (a scene car ends its
// track where the scene left it, a held car has settled for as long as the
// intro took), every driver's controls start over (the steering's tracker
// records the errors of a car a scene poses), and the global random numbers,
// which the intro's presentation also draws, start over.
void ResetGridAfterIntro() {
    ResetRandom();
    for (Entry& e : gEntries) {
        IVehicle* vehicle = nullptr;
        if (e.car == nullptr || !static_cast<const UCOM::IUnknown*>(e.car)->QueryInterface(&vehicle))
            continue;
        vehicle->Place(e.gridAt, kGridForward, true);
        if (IVehicleAI* ai = vehicle->GetAI()) ai->ApplyRaceMode(vehicle->GetRaceMode());
    }
}

// The race's intro, as a race's scripts ask for it once the cars are on the
// grid ("NIS.Play" in the category "Intro": the chooser picks the scene).
// The grid holds until the cinematic reports its end.
void AskForIntro() {
    gIntro = QuickRaceIntro{};
    gIntro.asked = true;
    gIntroPending = true;
    gIntroAskedAt = std::chrono::steady_clock::now();
    if (gIntroCompleteSubscription == 0)
        gIntroCompleteSubscription = Hermes::SubscribeFunction([](const Hermes::Message&) { gIntroPending = false; },
                                                               Hermes::Kinds::kMNISComplete, Hermes::Ports::kGameplay);
    LuaGame::PlayNIS(0, NIS::kAutomatic, "Intro", 0, "", "");
}

// The intro's scene and each state it passes through; true while it holds
// the grid.
bool WatchIntro() {
    if (!gIntroPending) return false;
    const NIS::NISActivity* nis = NIS::NISActivity::Current();
    if (nis == nullptr) {
        // Gone after it was seen: over, even without its end message. One
        // that never starts (no scene to play) holds the grid no longer than
        // its files could take to come.
        if (!gIntro.states.empty() || std::chrono::steady_clock::now() - gIntroAskedAt > kIntroStartLimit)
            gIntroPending = false;
        return gIntroPending;
    }
    if (gIntro.scene.empty()) gIntro.scene = nis->GetSceneName();
    if (gIntro.states.empty() || gIntro.states.back() != nis->GetState()) {
        gIntro.states.push_back(nis->GetState());
        if (gVerbose) std::printf("tarmac: frame %u: race intro state %d\n", FrameCount(), nis->GetState());
    }
    return true;
}

// The countdown's end: every racer races, the clock runs; the HUD's
// pre-race look ends (its GO, the race's widgets).
void StartRacing() {
    gOnGrid = false;
    GRaceStatus* status = GRaceStatus::Get();
    if (status == nullptr) return;
    for (int i = 0; i < status->GetRacerCount(); ++i)
        status->Slot(i).state = kRacerStateRacing;
    status->SetRaceActive(true);
    status->StartMasterTimer();
    gStartTime = Sim::GetTime();
    gRunning = true;
    for (int i = 0; i < status->GetRacerCount(); ++i)
        status->Slot(i).StartRace();
    // The players get their cars' controls back (the pre-race matchup of a
    // race's intro took them), as a racer's racing state gives them at a
    // race's start.
    for (Entry& e : gEntries)
        if (IInputPlayer* input = e.human ? InputPlayerOf(e.car) : nullptr) input->EnableInput();
    // Every racer is told it started: the computer drivers take the race
    // line, the player's start begins the race's music and the announcer's
    // race-start comment.
    for (Entry& e : gEntries) {
        e.line = LapLineWatch{};
        Hermes::MNotifyRacerStarted started(e.car->GetInstanceHandle());
        started.Send(Hermes::Ports::kGameplay);
    }
    if (IHud* hud = PlayerHud()) hud->StartRace();
    KeepResult(false);
}

void FlowStep(const FrameContext& frame) {
    if (gNextFlowStep != nullptr) gNextFlowStep(frame);
    // The scenery groups are chosen as at a gameplay start without an event
    // race, once the world round the grid has loaded: the switch also has
    // the trackside crowd gather the spectators of the loaded scenery.
    if (gScenerySelectionDue && !GameplayWorldService::Get().IsStreamerLoading()) {
        gScenerySelectionDue = false;
        GPresentationController::Reset(false);
    }
    // The grid stands while a cinematic plays (the race's intro, asked for
    // once its cars stand on the grid): the countdown begins once the
    // cinematic has handed the start back.
    if (gOnGrid && gIntroDue && Sim::GetTime() - gIntroDueFrom >= kIntroAfterSeconds) {
        gIntroDue = false;
        AskForIntro();
    }
    const bool cinematic = gIntroDue || WatchIntro() || INIS::Get() != nullptr;
    if (gOnGrid && gGridHeld && !cinematic) ResetGridAfterIntro();
    gGridHeld = gOnGrid && cinematic;
    if (gOnGrid && cinematic) gGridSince = Sim::GetTime();
    // Online, the grid stands until the host's start time: the countdown
    // shows once the host has set it and the racers go when it comes. An
    // online race that ended (the game lost) starts on its own countdown.
    const int32_t online = OnlineRaceState::Get().state;
    const bool awaitingHost =
        gOnline && (online == OnlineRaceState::kLoadingEvent || online == OnlineRaceState::kStartScheduled);
    if (gOnGrid && gOnline) {
        const NIS::NISActivity* nis = NIS::NISActivity::Current();
        gOnlineGrid.Step(nis != nullptr && nis->IsInMatchup(), !cinematic, online);
    }
    if (gOnGrid && !cinematic && awaitingHost) gGridSince = Sim::GetTime();
    if (gOnGrid && !cinematic && (!awaitingHost || online == OnlineRaceState::kStartScheduled))
        ShowCountdown();
    if (gOnGrid && !cinematic && gOnline && online == OnlineRaceState::kRacing) {
        if (gVerbose)
            std::printf("tarmac: frame %u: online race started at %.3f s of the online clock, the host's "
                        "start %.3f\n",
                        FrameCount(), double(OnlineClockService::Get().GetOnlineClockSeconds()),
                        double(OnlineRaceState::Get().startTime));
        StartRacing();
    } else if (gOnGrid && Sim::GetTime() - gGridSince >= kCountdownSeconds)
        StartRacing();
    if (!gRunning) return;
    // The race status's update measures each racer's progress. The
    // gameplay activity that runs it is not started for the race the
    // program makes, so it runs here once per simulation step, unless
    // something else is seen to run it (the first racer's update time moved
    // since this step's last run).
    if (GRaceStatus* status = GRaceStatus::Get()) {
        if (gOwnUpdateTime >= 0.0f && status->Slot(0).updateTime != gOwnUpdateTime) gOwnUpdate = false;
        for (int i = 0; gOwnUpdate && i < frame.steps; ++i)
            status->Update(frame.stepSeconds);
        gOwnUpdateTime = gOwnUpdate ? status->Slot(0).updateTime : -1.0f;
    }
    // The result is kept again only when a lap ends: between laps nothing
    // in it changes.
    const bool lapEnded = CountLaps();
    if (gVerbose && frame.steps > 0 && FrameCount() % kVerboseEveryFrames == 0) ShowPlayerPlace();
    bool allDone = true, computersDone = true;
    for (const Entry& e : gEntries) {
        allDone = allDone && e.finished;
        if (!e.human) computersDone = computersDone && e.finished;
    }
    if (computersDone && gComputersDoneAt < 0.0f) gComputersDoneAt = RaceTime();
    if (lapEnded) KeepResult(false);
    // The race is over when every racer is in, or the grace time after the
    // player is in, or after the computer racers are in (the player then
    // has not finished).
    const bool graceOver =
        (gPlayerDoneAt >= 0.0f && RaceTime() - gPlayerDoneAt >= kFinishGrace) ||
        (gEntries.size() > 1 && gComputersDoneAt >= 0.0f && RaceTime() - gComputersDoneAt >= kPlayerGrace);
    if (allDone || graceOver) EndRace();
}

// The way the race line runs at the point of it nearest `p` (+z without a
// line).
Vector3 RaceLineDirectionAt(const Vector3& p) {
    const std::vector<Vector2>& points = WorldRaceLine::Get().GetPoints(2);
    if (points.size() < 2) return Vector3{0.0f, 0.0f, 1.0f};
    size_t nearest = 0;
    float best = 1e30f;
    for (size_t i = 0; i < points.size(); ++i) {
        const float dx = points[i].x - p.x, dz = points[i].y - p.z;
        if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, nearest = i;
    }
    const Vector2& a = points[nearest];
    const Vector2& b = points[(nearest + 1) % points.size()];
    const float length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    if (!(length > 0.0f)) return Vector3{0.0f, 0.0f, 1.0f};
    return Vector3{(b.x - a.x) / length, 0.0f, (b.y - a.y) / length};
}

// The race's route: a loop from the start line round the track's road
// network, by the track's checkpoint (its "CHECKPOINT" marker, the race
// line's way there), back to the start line, which is the finish; so each
// racer's lap progress is measured along the road.
void BuildQuickRaceRoute(GRaceStatus& status, const Vector3& start, const Vector3& forward) {
    // The road's path search, held for the race when nothing else runs one.
    if (AStarSearch::Get() == nullptr)
        gPathSearch = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
    GRaceStatus::RouteSpec route;
    route.positions = {start};
    route.directions = {forward};
    if (const WorldMarker* checkpoint = FindMarkerByName("CHECKPOINT", 0)) {
        const Vector3 at =
            RenderToSimAxes(checkpoint->position[0], checkpoint->position[1], checkpoint->position[2]);
        route.positions.push_back(at);
        route.directions.push_back(RaceLineDirectionAt(at));
    }
    route.positions.push_back(start);
    route.directions.push_back(forward);
    route.loop = true;
    route.laps = gLaps;
    status.BuildRoute(route);
    if (status.lapLength <= 0.0f || (status.routeFlags & GRaceStatus::kRouteNoPath) != 0)
        std::fprintf(stderr, "tarmac: warning: the race's route round the track was not found\n");
}

ISimable* MakeOpponent(const Vector3& position, const Vector3& forward) {
    VehicleParams params;
    params.driverClass = DRIVER_RACER;
    params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey(kBootRaceCar));
    params.position = &position;
    params.forward = &forward;
    params.flags = VehicleParams::kFlagPlace;
    return SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
}

} // namespace

bool WatchLapLine(LapLineWatch& watch, float share) {
    if (watch.lastShare < 0.0f) watch.behindLine = share > 50.0f;
    const bool crossed = watch.lastShare > kLapShareBefore && share < kLapShareAfter;
    watch.lastShare = share;
    if (share >= kLapShareAfter && share <= kLapShareBefore) watch.midway = true;
    if (!crossed) return false;
    if (watch.behindLine) {
        watch.behindLine = false;
        watch.midway = false;
        return false;
    }
    // Back over the line and forward again is no lap: the racer must have
    // been round the middle of the lap since it last crossed.
    const bool lap = watch.midway;
    watch.midway = false;
    return lap;
}

void StopQuickRace() {
    if (gRunning) KeepResult(false);
    gScenerySelectionDue = false;
    gIntroPending = false;
    gIntroDue = false;
    gGridHeld = false;
    gRunning = false;
    gOnGrid = false;
    for (Entry& e : gEntries)
        if (e.owned && e.car != nullptr) e.car->Kill();
    gEntries.clear();
    gFinishOrder.clear();
    if (GRaceStatus* status = GRaceStatus::Get()) {
        status->SetRaceActive(false);
        if (status->GetRaceParameters() == gParameters) status->SetRaceParameters(nullptr);
        status->ClearRacers();
    }
    if (gMadeStatus) GRaceStatus::DestroyInstance();
    if (gGuidance != nullptr) gGuidance->Release();
    if (gPathSearch != nullptr) gPathSearch->Release();
    if (gGuidance != nullptr || gPathSearch != nullptr) Sim::FlushDeferredReleases();
    gGuidance = nullptr;
    gPathSearch = nullptr;
    gMadeStatus = false;
    delete gParameters;
    gParameters = nullptr;
    gLaps = 0;
    gPlayerDoneAt = -1.0f;
    gComputersDoneAt = -1.0f;
    gOwnUpdate = true;
    gOwnUpdateTime = -1.0f;
    gOnline = false;
    gOnlineGrid.Reset();
}

void StartQuickRace(ISimable* playerCar) {
    if (playerCar == nullptr || gRunning || gOnGrid) return;
    GRaceStatus* status = GRaceStatus::Get();
    if (status == nullptr) {
        status = GRaceStatus::CreateInstance();
        gMadeStatus = status != nullptr;
    }
    if (status == nullptr) {
        std::fprintf(stderr, "tarmac: warning: the race has no race status\n");
        return;
    }
    // The parameters pack their collection into the record they are given
    // and read the record from then on.
    gRecord = RaceRecord{};
    gParameters = new GRaceParameters(Attrib::StringToKey(kQuickRaceCollection), &gRecord);
    // The event the player chose (the career's first race, a hub's event)
    // says how many laps it runs, for everyone who reads the race's
    // parameters (the route's progress, the best lap, the last lap's call);
    // a circuit's length is that many laps.
    if (const GRaceDatabase* db = GRaceDatabase::Get())
        if (const GRaceParameters* event = db->GetEventRace(); event != nullptr) {
            const int laps = event->GetNumLaps();
            if (laps >= 1 && laps <= 255 && laps != gRecord.numLaps) {
                if (gRecord.numLaps >= 1 && gParameters->IsFlag6A9A6F5B())
                    gRecord.raceLength *= float(laps) / float(gRecord.numLaps);
                gRecord.numLaps = uint8_t(laps);
            }
        }
    gLaps = gParameters->GetNumLaps();
    if (gParameters->GetInstance() == nullptr || !gParameters->GetInstance()->IsValid() || gLaps < 1) {
        std::fprintf(stderr, "tarmac: warning: the gameplay data has no race %s with laps: no race\n",
                     kQuickRaceCollection);
        StopQuickRace();
        return;
    }
    status->SetRaceParameters(gParameters);
    status->lapCount = gLaps;

    // The grid: a column of computer racers to the left of the player's car,
    // the last beside it (along the start's heading, +z).
    const Vector3 start = playerCar->GetPosition();
    const Vector3& forward = kGridForward;
    const Vector3 grid[kQuickRaceGridPlaces] = {{start.x + kGridSide, start.y, start.z + 2.0f * kGridRow},
                                                {start.x + kGridSide, start.y, start.z + kGridRow},
                                                {start.x + kGridSide, start.y, start.z}};
    Entry player;
    player.car = playerCar;
    player.human = true;
    player.gridAt = start;
    gEntries.push_back(player);
    // The hub's race has its race's opponents; a race booted into the ones
    // its boot options ask for.
    const int opponents =
        std::clamp(TheBootToRace.active ? TheBootToRace.opponentCount : gParameters->GetNumOpponents(), 0,
                   kQuickRaceGridPlaces);
    for (int k = 0; k < opponents; ++k) {
        const Vector3& at = grid[k];
        Entry opponent;
        opponent.car = MakeOpponent(at, forward);
        opponent.owned = true;
        opponent.gridAt = at;
        if (opponent.car == nullptr) {
            std::fprintf(stderr, "tarmac: warning: a computer racer could not be made\n");
            continue;
        }
        gEntries.push_back(opponent);
    }
    // A race made while an online game's host loads its event is that event.
    gOnline = OnlineRaceState::Get().state == OnlineRaceState::kLoadingEvent;
    gOnlineGrid.Reset();
    int n = 0;
    for (Entry& e : gEntries) {
        GRacerInfo* info = status->AddRacer(e.car->GetInstanceHandle());
        if (info == nullptr) continue;
        // Online, the player's racer is the game's local player (the
        // opponent the game registered on joining): its reports carry its key.
        if (e.human && gOnline) info->opponent = LocalPlayerOpponent();
        if (e.human)
            std::snprintf(info->name, sizeof info->name, "%s", kBootRaceCar);
        else
            std::snprintf(info->name, sizeof info->name, "RACER %d", n);
        ++n;
        info->state = kRacerStateOnGrid;
    }
    // Every driver reads the layout's race line again.
    status->SetupAIRaceLine();
    BuildQuickRaceRoute(*status, start, forward);
    // The guidance scripts lead the player with, as the game's activities hold it.
    if (Gps::Get() == nullptr) gGuidance = Sim::Activity::Create(UCrc32("Gps"), Sim::Param());
    gGridSince = Sim::GetTime();
    gOnGrid = true;
    gCountdownShown = false;
    gScenerySelectionDue = true;
    KeepResult(false);
    // The race's flow runs offline: the offline message adapter relays the
    // race flow's messages (a race intro's pre-race matchup among them). An
    // online game's event keeps the online adapter, which reports to the host.
    if (!gOnline) SetGameModeFlags(kGameMode_Offline);
    // A race from the front end plays its intro first (an online game's
    // event too: its pre-race matchup reports the heat loaded and waits for
    // the host's start of the heat); a race booted into starts at its
    // countdown.
    gIntroDue = !TheBootToRace.active;
    gIntroDueFrom = Sim::GetTime();
}

void InstallQuickRace(bool verbose) {
    gVerbose = verbose;
    gNextFlowStep = SetFrameHook(FrameStep::GameFlow, &FlowStep);
}

const QuickRaceIntro& LastQuickRaceIntro() {
    return gIntro;
}

std::string FormatQuickRaceIntro(const QuickRaceIntro& intro) {
    if (!intro.asked) return "tarmac: no race intro";
    std::string out = "tarmac: race intro " + (intro.scene.empty() ? std::string("(none)") : intro.scene) + ":";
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
    char buf[64];
    int place = 1, computers = 0, computersDone = 0;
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
        if (r.human) {
            player = &r;
        } else {
            ++computers;
            if (r.finished) ++computersDone;
        }
    }
    out += result.ended ? "" : " (race not over)";
    out += "\ntarmac: player's lap times:";
    if (player != nullptr)
        for (float t : player->lapTimes) {
            std::snprintf(buf, sizeof buf, " %.2f", t);
            out += buf;
        }
    std::snprintf(buf, sizeof buf, "\ntarmac: computer racers finished %d of %d", computersDone, computers);
    out += buf;
    return out;
}
