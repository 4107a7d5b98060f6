// The whole program, wired by its own entry, run in a child process on the
// headless backends and the sample data folder, with a clock of the test's
// that paces its loop and reports what it sees through a pipe.
#include "ai/AIStrategy.h"
#include "ai/AIVehicle.h"
#include "ai/AIVehicleControlThrottlePid.h"
#include "ai/Gps.h"
#include "ai/IVehicleAI.h"
#include "ai/avoidable/AIAvoidable.h"
#include "ai/roadnav/WRaceLineTable.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "anim/AnimController.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/CarReplay.h"
#include "anim/cinematics/NISActivity.h"
#include "anim/cinematics/SceneCars.h"
#include "anim/cinematics/SceneChooser.h"
#include "anim/cinematics/SceneMemory.h"
#include "anim/scene/AnimEntity.h"
#include "anim/scene/SceneCharacters.h"
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "audio/game/AudioEvents.h"
#include "audio/game/NISRevManager.h"
#include "audio/game/QZXSound.h"
#include "audio/game/StateManagers.h"
#include "camera/CameraDirector.h"
#include "camera/ICESystem.h"
#include "camera/ICEUserChannels.h"
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/DamageSkinBinding.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/Hash.h"
#include "files/bFile.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/DALVehicleCommands.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/dal/race/DALRacerCommands.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizationMenu.h"
#include "frontend/garage/FECustomizePaintStateManager.h"
#include "frontend/garage/FECustomizePartList.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FECustomizeTuning.h"
#include "frontend/garage/FEDyno.h"
#include "frontend/garage/FEMorphsmith.h"
#include "frontend/garage/FeGarageMain.h"
#include "frontend/garage/FePaintScreens.h"
#include "frontend/garage/VinylScreens.h"
#include "frontend/screens/common/FEBlueprintSummary.h"
#include "frontend/screens/online/FELeaderboard.h"
#include "frontend/screens/online/FEMessenger.h"
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "frontend/screens/shell/FEMainMenu.h"
#include "frontend/screens/shell/FEMovies.h"
#include "frontend/screens/shell/FEOnlineMain.h"
#include "frontend/screens/shell/MoviePlayerXJ.h"
#include "game/events/Collision.h"
#include "game/events/Events.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameMain.h"
#include "game/main/MainLoop.h"
#include "game/main/StartupOptions.h"
#include "game/program/CinematicAudio.h"
#include "game/program/GarageWiring.h"
#include "game/program/WorldEffectsSetup.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/FESimActivity.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GMoviePlayer.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "input/SteeringWheel.h"
#include "physics/damage/AttachSystem.h"
#include "physics/damage/AttachSystemSD.h"
#include "physics/damage/DamageServices.h"
#include "physics/damage/IDamagePhysics.h"
#include "physics/damage/ISpikeable.h"
#include "physics/dynamics/RigidBody.h"
#include "platform/sys/Process.h"
#include "platform/wheel/RecordingWheelKit.h"
#include "platform/window/NullWindow.h"
#include "render/device/DeviceSide.h"
#include "render/device/MouseState.h"
#include "render/device/RenderThread.h"
#include "render/device/RenderWindow.h"
#include "render/frame/RenderRecords.h"
#include "render/frame/ScreenPolygons.h"
#include "render/frame/ShadowMapMeshes.h"
#include "render/handoff/RenderOptions.h"
#include "render/handoff/RenderPlatform.h"
#include "render/particles/EmitterSystem.h"
#include "render/resources/Models.h"
#include "render/resources/SkinnedMeshes.h"
#include "render/world/HotPositions.h"
#include "render/world/SpaceNode.h"
#include "render/worldanim/WorldAnim.h"
#include "script/LuaGameFunctions.h"
#include "tools/mkdata/SampleData.h"
#include "tools/mkdata/SamplePeriphery.h"
#include "tools/mkdata/SampleRoads.h"
#include "tools/mkdata/SampleTrackDressing.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/Smackable.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/IVehicleParts.h"
#include "vehicle/chassis/Chassis.h"
#include "vehicle/chassis/ChassisHuman.h"
#include "vehicle/engine/Engine.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/Upgrades.h"
#include "vehicle/performance/VehicleAttributes.h"
#include "world/WorldEffects.h"
#include "world/WorldRaceLine.h"
#include "world/WorldState.h"
#include "world/collision/WCollisionAssets.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackStreamingStartup.h"
#include "world/writers/SampleTrack.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The program's entry, built into this test under this name.
int TarmacProgramEntry(int argc, char** argv);

namespace {

int gReport = -1; // the child's end of the pipe
int gPasses = 0;
int64_t gTicks = 0;
void (*gOnPass)(int pass) = nullptr;

// Every look at the clock finds one 60 Hz step passed, as the fixed-step
// clock does; before each it lets the test look (pass 0 is the loop's start).
int64_t TestTicks() {
    if (gOnPass != nullptr) gOnPass(gPasses);
    ++gPasses;
    gTicks += 1092267; // 1/60 s in 1/65536 ms
    return gTicks;
}
void NoSleep(uint32_t) {}
const LoopClock kTestClock{TestTicks, 65536000.0, NoSleep};

int OneCopy(const char*) {
    return 1; // copies of the game outside this test do not count
}

void Report(const void* data, size_t size) {
    [[maybe_unused]] const ssize_t n = write(gReport, data, size);
}

struct ChildRun {
    int status = -1; // the exit status, or -1 when it ended by a signal
    std::string report;
};

// Runs the program on a fresh sample folder with `frames` frames and the
// further arguments; onPass is called in the child before each look at the
// loop's clock.
ChildRun RunProgram(int frames, void (*onPass)(int pass), const std::vector<std::string>& more = {},
                    void (*editSample)(const std::string& folder) = nullptr) {
    ChildRun run;
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("tarmac-run-" + std::to_string(getpid()))).string();
    std::string error;
    EXPECT_TRUE(SampleData::Write(folder, error)) << error;
    if (editSample != nullptr) editSample(folder);
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        gReport = ends[1];
        gOnPass = onPass;
        setenv("TARMAC_BACKEND", "headless", 1);
        platform::sys::SetProcessCountOverride(&OneCopy);
        MainLoop::SetRunClock(&kTestClock);
        const std::string count = std::to_string(frames);
        std::vector<char*> argv;
        for (const std::string& a :
             {std::string("tarmac"), std::string("--data"), folder, std::string("--frames"), count})
            argv.push_back(strdup(a.c_str()));
        for (const std::string& a : more)
            argv.push_back(strdup(a.c_str()));
        argv.push_back(nullptr);
        TarmacProgramEntry(int(argv.size()) - 1, argv.data()); // ends the process
        _exit(99);
    }
    close(ends[1]);
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        run.report.append(buffer, size_t(n));
    close(ends[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    std::filesystem::remove_all(folder);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

// --- the race booted into

// The race booted into ("--race") plays its intro, whose pre-race matchup
// waits for the player: the runs that need the race itself leave the
// matchup at once, as the front end's root tells the cinematic when its
// screen is accepted.
void LeaveTheMatchup() {
    NIS::NISActivity* nis = NIS::NISActivity::Current();
    if (nis == nullptr || !nis->IsInMatchup()) return;
    Hermes::Message exit(Hermes::Kinds::kMNotifyExitMatchup, 16);
    exit.Post(Hermes::Ports::kGameplay);
}
// By this pass the race booted into has started, its matchup left at once
// (its intro, the grid's settling and its countdown take about 500 passes).
constexpr int kBootRaceStarted = 600;
// Passes since the race's clock started (-1 before): a run's pass function
// calls it on every pass and times what it does from the race's start; it
// leaves the matchup too.
int gRaceStartPass = -1;
int RacePass(int pass) {
    LeaveTheMatchup();
    if (gRaceStartPass < 0)
        if (GRaceStatus* race = GRaceStatus::Get(); race != nullptr && race->MasterTimer().IsRunning())
            gRaceStartPass = pass;
    return gRaceStartPass < 0 ? -1 : pass - gRaceStartPass;
}

// --- no thread busy between paced frames

constexpr int kWarmUpFrames = 30; // start-up work that trails the first frames
// With the warm-up and the last two, 600 frames; under an emulator, whose
// frames are many times slower, 272.
int gMeasuredFrames = 568;
constexpr auto kGap = std::chrono::microseconds(16667); // one 60 Hz refresh

struct Gaps {
    double cpuSeconds = 0.0;  // the whole process's processor time
    double wallSeconds = 0.0; // the time that passed
    int count = 0;
};
Gaps gGaps;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A display's pace: the last frame is first finished on the render thread,
// then a refresh's gap passes, measured.
void PaceAndMeasure(int pass) {
    if (pass == 0) return;
    WaitForRenderThreadIdle();
    const bool measured = pass > kWarmUpFrames && gGaps.count < gMeasuredFrames;
    const double cpu = ProcessCpuSeconds();
    const auto wall = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kGap);
    if (!measured) return;
    gGaps.cpuSeconds += ProcessCpuSeconds() - cpu;
    gGaps.wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    if (++gGaps.count == gMeasuredFrames) Report(&gGaps, sizeof gGaps);
}

TEST(ProgramRun, NoThreadKeepsAProcessorBusyBetweenPacedFrames) {
    const bool emulated = std::getenv("TARMAC_EMULATED") != nullptr;
    if (emulated) gMeasuredFrames = 240;
    const ChildRun run = RunProgram(kWarmUpFrames + gMeasuredFrames + 2, &PaceAndMeasure);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.report.size(), sizeof(Gaps)) << "the program ended before its measured frames";
    Gaps gaps;
    std::memcpy(&gaps, run.report.data(), sizeof gaps);
    // At most 5 % of one processor while the program waits for its next
    // frame. Under an emulator that figure is no verdict (the audio output's
    // mixing alone costs several times its native time there); a thread that
    // spins still shows as most of a processor.
    const double limit = emulated ? 0.5 : 0.05;
    EXPECT_LE(gaps.cpuSeconds, limit * gaps.wallSeconds)
        << gaps.cpuSeconds << " s of processor time in " << gaps.wallSeconds << " s between frames";
}

// --- the window

void ReportWindowTitle(int pass) {
    if (pass != 1) return; // the first frame: the window exists
    auto* window = dynamic_cast<platform::window::NullWindow*>(&RenderPlatform::Window());
    const std::string title = window != nullptr ? window->Title() : "(not the headless window)";
    Report(title.data(), title.size());
}

TEST(ProgramRun, TheWindowCarriesTheGamesName) {
    const ChildRun run = RunProgram(2, &ReportWindowTitle);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, kGameTitle);
}

// --- the front end's mouse

// The headless window's cursor is put where the sampled mouse lies on the
// place of the main menu's second row group (the inverse of the mouse's
// sampling); the engine's hit test then marks the row's mouse entry as under
// the pointer: the program's engine reads the mouse.
void PointAtTheMenusSecondRow(int pass) {
    static bool reported = false;
    cFEng* feng = pass == 0 ? nullptr : cFEng::Get();
    if (feng == nullptr || reported) return;
    FEPackage* menu = feng->GetEngine()->FindPackage("FeMainMenu.fng");
    FEObject* row = menu != nullptr ? menu->FindObjectByHash(FEHashUpper("ITEM_GROUP_2")) : nullptr;
    const FEMouseEntry* entry = row != nullptr ? menu->FindMouseEntry(row) : nullptr;
    auto* window = dynamic_cast<platform::window::NullWindow*>(&RenderPlatform::Window());
    if (entry == nullptr || window == nullptr) return;
    if ((entry->state & FEMouseEntry_Inside) != 0) {
        reported = true;
        Report("inside", 6);
        return;
    }
    const platform::window::Rect frame = window->WindowRect();
    const platform::window::Rect client = window->ClientRect();
    const float x = entry->x + 320, y = entry->y + 240;
    const bool wide = render::DeviceSideService::Get().ScreenAspect() > 1.34f;
    const float t = wide ? (x + 107) / 854 : x / 640;
    const int32_t caption = RenderPlatform::Windowed != 0 ? 24 : 0;
    window->SetCursor(frame.left + int32_t(t * float(client.Width())),
                      frame.top + int32_t((y + float(caption)) * float(client.Height()) / 480));
}

TEST(ProgramRun, TheFrontEndsEngineReadsTheMouseOverTheMainMenu) {
    // Enter on the start screen brings the main menu up.
    const std::string keys =
        (std::filesystem::temp_directory_path() / ("tarmac-mouse-keys-" + std::to_string(getpid()))).string();
    {
        std::FILE* f = std::fopen(keys.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("900 RETURN 5\n", f);
        std::fclose(f);
    }
    const ChildRun run = RunProgram(1300, &PointAtTheMenusSecondRow, {"--full-front-end", "--keys", keys});
    std::filesystem::remove(keys);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "inside");
}

// --- the data layer behind the root and the HUD

// Once the race's texts are in: the post-race kind the root screen manager
// is told by the data layer, and a race label's text as the display commands
// read it from the sample's in-race language file.
bool gReported = false;
void ReportRaceDataAccess(int pass) {
    if (pass == 0 || gReported) return;
    const char* split = DALTextsService::Get().GetText(DALRacerCommands::SplitTimeCmd::kSplitLabel);
    if (split == nullptr || std::strcmp(split, "SPLIT") != 0) return;
    gReported = true;
    const std::string text = std::to_string(FERootHooksService::Get().GetPostRaceInfo()) + " " + split;
    Report(text.data(), text.size());
}

TEST(ProgramRun, TheRootTakesTheDemonstrationPostRaceFlowAndTheHudItsTexts) {
    const ChildRun run = RunProgram(60, &ReportRaceDataAccess, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "8 SPLIT") << "the race's texts never came in";
}

// The sample track's road network and race line: once the race's track is
// in, the network is loaded and the race-line table names the sample
// layout, whose file then loads into the world's store.
bool gRoadsReported = false;
void ReportSampleRoads(int pass) {
    if (pass == 0 || gRoadsReported || !WRoadNetwork::IsLoaded()) return;
    gRoadsReported = true;
    const int entry = WRaceLineTable::Find(SampleData::kSampleLayoutKey);
    const bool line = entry >= 0 && WRaceLineTable::Load(SampleData::kSampleLayoutKey);
    const std::string text = "roads " + std::to_string(WRoadNetwork::NumRoads()) + " line " +
                             std::to_string(line ? WorldRaceLine::Get().GetPoints(2).size() : 0);
    Report(text.data(), text.size());
}

TEST(ProgramRun, TheSampleTrackCarriesItsRoadNetworkAndRaceLine) {
    const ChildRun run = RunProgram(60, &ReportSampleRoads, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    // A point every 5 m round the circuit.
    const long points = std::lround(TrackWriters::SampleCircuit::Length() / 5.0f);
    EXPECT_EQ(run.report, "roads 1 line " + std::to_string(points));
}

// Route guidance in the race: the game's guidance object plans from the
// player's car to a point up the start straight over the sample roads, and
// the player's view draws its arrow from the next frames on.
std::string gGuidanceReport;
void ReportGuidance(int pass) {
    Gps* gps = Gps::Get();
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    const int race = RacePass(pass);
    if (race == 30) {
        bool planned = false;
        if (gps != nullptr && car != nullptr) {
            const float z = car->GetPosition().z + 120.0f;
            planned = Gps::SetDestination(Vector3{SampleData::SampleRaceLineOffset(z), 0.0f, z}, 0.0f, false);
        }
        gGuidanceReport = std::string("planned ") + (planned ? "1" : "0");
    }
    if (race == 90) {
        gGuidanceReport += std::string(" state ") + std::to_string(gps != nullptr ? gps->GetState() : -1) +
                           " shown " + (gps != nullptr && gps->IsArrowShown() ? "1" : "0");
        Report(gGuidanceReport.data(), gGuidanceReport.size());
    }
}

TEST(ProgramRun, RouteGuidanceLeadsUpTheStraightAndItsArrowIsDrawn) {
    const ChildRun run = RunProgram(kBootRaceStarted + 110, &ReportGuidance, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "planned 1 state 2 shown 1");
}

// Whether the car of a world id is drawn: "drawn" once its render
// connection draws, "waiting" before, "none" without one.
std::string DrawnText(uint32_t worldId) {
    const VehicleRenderConn* c = VehicleRenderConn::FindByWorldID(worldId);
    return c == nullptr ? "none" : c->mState == VehicleRenderConn::kStateReady ? "drawn" : "waiting";
}

// The sample's tractor, spawned in the race up the start straight from the
// sample's records, brings its trailer and couples it at the two models'
// fifth-wheel mounts (6.5 m apart), and one second on still pulls it there;
// killed then, in the middle of the race, its drawing goes.
IVehicle* gTractor = nullptr;
uint32_t gTractorWorldId = 0;
std::string gTractorReport;
std::string CouplingText(IVehicle* tractor) {
    UCOM::Object* object = tractor != nullptr ? tractor->UCOM::IUnknown::GetOwner() : nullptr;
    const IArticulatedVehicle* hitch =
        object != nullptr ? object->QueryInterface<IArticulatedVehicle>() : nullptr;
    if (hitch == nullptr) return " no tractor";
    IVehicle* trailer = hitch->GetTrailer();
    if (trailer == nullptr || trailer->GetSimable() == nullptr) return " no trailer";
    const Vector3 a = tractor->GetSimable()->GetPosition(), b = trailer->GetSimable()->GetPosition();
    const float gap = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
    return std::string(" coupled ") + (hitch->IsCoupled() ? "1" : "0") + " gap " +
           std::to_string(std::lround(gap * 10.0f));
}
void ReportTractor(int pass) {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    if (pass == 240 && car != nullptr) {
        const Vector3 forward{0.0f, 0.0f, 1.0f};
        const Vector3 at{car->GetPosition().x, car->GetPosition().y + 0.5f, car->GetPosition().z + 60.0f};
        VehicleParams params;
        params.driverClass = DRIVER_NONE;
        params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, SampleData::kTestTractor);
        params.forward = &forward;
        params.position = &at;
        ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
        UCOM::Object* object =
            made != nullptr ? static_cast<const UCOM::IUnknown*>(made)->GetOwner() : nullptr;
        gTractor = object != nullptr ? object->QueryInterface<IVehicle>() : nullptr;
        gTractorReport = "spawned" + CouplingText(gTractor);
    }
    if (pass == 300) {
        gTractorReport += " then" + CouplingText(gTractor);
        ISimable* simable = gTractor != nullptr ? gTractor->GetSimable() : nullptr;
        gTractorWorldId = simable != nullptr ? simable->GetWorldID() : 0;
        gTractorReport += " killed " + DrawnText(gTractorWorldId);
        if (simable != nullptr) simable->Kill();
        gTractor = nullptr;
    }
    if (pass == 330) {
        gTractorReport += " then " + DrawnText(gTractorWorldId);
        Report(gTractorReport.data(), gTractorReport.size());
    }
}

TEST(ProgramRun, TheSampleTractorCouplesItsTrailer) {
    const ChildRun run = RunProgram(340, &ReportTractor, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "spawned coupled 1 gap 65 then coupled 1 gap 65 killed drawn then none");
}

// The cars' damage rigs with the car damage detail option on (headless runs
// read 0, the reduced rig): what the player is told of a damage image, and
// the player's car's rig once the race stands.
void WatchDamageRig(int pass) {
    if (pass == 0) {
        RenderPlatform::SetOption(25, 1);
        Physics::SetDamageProblemReport([](const char* message) {
            const std::string line = std::string("told: ") + message + "; ";
            Report(line.data(), line.size());
        });
    }
    if (pass != 300) return;
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    IAttachmentSystem* face = nullptr;
    if (car != nullptr) car->QueryInterface(&face);
    const auto* rig = dynamic_cast<const AttachSystemInPhysics*>(face);
    char text[96];
    std::snprintf(text, sizeof text, "full rig %d loaded %d parts %d", rig != nullptr ? 1 : 0,
                  rig != nullptr && rig->IsLoaded() ? 1 : 0, rig != nullptr ? int(rig->GetPartCount()) : -1);
    Report(text, std::strlen(text));
}

// The player's car's damage image with its first relocation word one past
// its data section (the image: a 20-byte header whose word 3 is the data
// section's size, the definition and core blocks, the data section, then
// the relocation words).
void BreakPlayersDamageImage(const std::string& folder) {
    const std::string path = folder + "/CARS/Damage/TESTCAR.damage";
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    uint32_t header[5] = {};
    ASSERT_EQ(std::fread(header, 4, 5, f), 5u);
    const uint32_t past = header[3] + 2;
    std::fseek(f, long(20 + sizeof(AttachDefinition) + sizeof(AttachCore) + header[3]), SEEK_SET);
    ASSERT_EQ(std::fwrite(&past, 4, 1, f), 1u);
    std::fclose(f);
}

// With the option on, the sample's damage image loads into the player's
// car's rig; a damaged copy is refused, the player told which file, and the
// race goes on with the car as it is drawn.
TEST(ProgramRun, TheCarsDamageImageLoadsAndADamagedOneIsRefusedNamingTheFile) {
    const ChildRun good = RunProgram(320, &WatchDamageRig, {"--race", "SAMPLE"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.report.find("told:"), std::string::npos) << good.report;
    const size_t loaded = good.report.find("full rig 1 loaded 1 parts ");
    ASSERT_NE(loaded, std::string::npos) << good.report;
    EXPECT_GT(std::atoi(good.report.c_str() + loaded + 26), 0) << good.report;

    const ChildRun bad = RunProgram(320, &WatchDamageRig, {"--race", "SAMPLE"}, &BreakPlayersDamageImage);
    EXPECT_EQ(bad.status, 0);
    EXPECT_NE(bad.report.find("told: damage image CARS\\Damage\\TESTCAR.damage is damaged ("),
              std::string::npos)
        << bad.report;
    EXPECT_NE(bad.report.find("full rig 1 loaded 0 parts 0"), std::string::npos) << bad.report;
}

// The quick race's drive into the overpass's pillar, in the race booted into, with the car damage
// detail option on: the material impact sounds, the damaged parts' sounds
// (naming a car part) and the broken lights' and glass's sounds (naming
// none) the collision states take up that play from their collection, and
// the player's car's rig once the car stands at the pillar.
struct PillarSeen {
    int material = 0;
    int damage = 0;
    int glass = 0;
    const void* last[16] = {};
    bool reported = false;
} gPillar;
// The handling factors the player's car's damage gives its chassis: its
// downforce and its drag, each against an intact car's 1.
std::string DamageHandling(ISimable* car) {
    IDamagePhysics* handling = nullptr;
    if (car != nullptr) car->QueryInterface(&handling);
    char text[64];
    std::snprintf(text, sizeof text, "; handling %.2f %.2f",
                  handling != nullptr ? double(handling->ScalePrimary(1.0f)) : -1.0,
                  handling != nullptr ? double(handling->ScaleSecondary(1.0f)) : -1.0);
    return text;
}
void WatchPillar(int pass) {
    if (pass == 0) RenderPlatform::SetOption(25, 1);
    if (const QZXSound* sound = QZXSound::Get();
        sound != nullptr && sound->mManagers[kMgrCollision] != nullptr) {
        int i = 0;
        for (const CSTATE_Base* s = sound->mManagers[kMgrCollision]->mStates; s != nullptr && i < 16;
             s = s->mNext, ++i) {
            const auto* state = dynamic_cast<const CSTATE_Collision*>(s);
            const Sound::CollisionEvent* e = state != nullptr && state->mAttached ? state->mEvent : nullptr;
            if (e != nullptr && e != gPillar.last[i] && e->mAttributes.IsValid()) {
                if (e->mReference.GetClassKey() == WorldConn::kMaterialSoundClass) ++gPillar.material;
                if (e->mReference.GetClassKey() == WorldConn::kDamageSoundClass)
                    ++(e->mWord < WorldConn::kNoCarSlot ? gPillar.damage : gPillar.glass);
            }
            gPillar.last[i] = e;
        }
    }
    if (pass < 4300 || gPillar.reported) return;
    gPillar.reported = true;
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    IAttachmentSystem* rig = nullptr;
    if (car != nullptr) car->QueryInterface(&rig);
    // Parts whose mesh the hit dented, parts knocked loose, and the rig's
    // damage level (its highest zone's).
    int dented = 0, loose = 0;
    float zoneLevel = 0.0f;
    if (const auto* full = dynamic_cast<const AttachSystemInPhysics*>(rig))
        for (int p = 0; p < full->GetPartCount(); ++p)
            if (const AttachPart* part = full->GetPart(p)) {
                if (full->GetMeshStamp(part) != 0) ++dented;
                // The root (the body that follows the car) is always loose.
                if (part != full->GetRootPart() && (part->flags & AttachPart::kLoose) != 0) ++loose;
            }
    if (rig != nullptr) zoneLevel = rig->GetDamageLevel();
    char text[200];
    std::snprintf(
        text, sizeof text,
        "material sounds %d, damage sounds %d, glass sounds %d; rig loaded %d, dented %d, loose %d, "
        "zone level %.2f",
        gPillar.material, gPillar.damage, gPillar.glass, rig != nullptr && rig->IsLoaded() ? 1 : 0, dented,
        loose, double(zoneLevel));
    const std::string report = text + DamageHandling(car);
    Report(report.data(), report.size());
}

// The hit is heard as the sample's material impact sound, as the damage
// sound of the part it dents and as the headlight it breaks, and the car's
// rig takes it: the zones it raises, the parts it dents and the bumper it
// knocks loose.
TEST(ProgramRun, ThePillarHitIsHeardAndDentsTheCarsRig) {
    const ChildRun run = RunProgram(4310, &WatchPillar, {"--race", "SAMPLE", "--keys", TARMAC_PILLAR_KEYS});
    EXPECT_EQ(run.status, 0);
    int material = 0, damage = 0, glass = 0, loaded = 0, dented = 0, loose = 0;
    float zoneLevel = 0.0f, downforce = 0.0f, drag = 0.0f;
    ASSERT_EQ(std::sscanf(run.report.c_str(),
                          "material sounds %d, damage sounds %d, glass sounds %d; rig loaded %d, dented %d, "
                          "loose %d, zone level %f; handling %f %f",
                          &material, &damage, &glass, &loaded, &dented, &loose, &zoneLevel, &downforce,
                          &drag),
              9)
        << run.report;
    // The damaged car handles by the sample's factors of its level: less
    // downforce, more drag (never none of either).
    EXPECT_GT(downforce, 0.5f) << run.report;
    EXPECT_LT(downforce, 1.0f) << run.report;
    EXPECT_GT(drag, 1.0f) << run.report;
    EXPECT_GE(material, 1) << run.report;
    EXPECT_GE(damage, 1) << run.report;
    EXPECT_GE(glass, 1) << run.report;
    EXPECT_GT(zoneLevel, 1.0f) << run.report;
    EXPECT_EQ(loaded, 1) << run.report;
    EXPECT_GE(dented, 1) << run.report;
    EXPECT_GE(loose, 1) << run.report;
}

// The same drive with the car damage detail option as a headless run leaves
// it (0): the car carries the reduced rig, which takes the pillar's hit as
// one overall level from the sample's zone terms and its speed into the
// pillar, and the car handles by the factors of that level. (Thrown onto
// its side by the hit, the car touches the pillar again lying there, which
// wrecks it: the level ends at 3.)
struct ReducedPillarSeen {
    float firstLevel = 0.0f;
    bool reported = false;
} gReducedPillar;
void WatchReducedPillar(int pass) {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    IAttachmentSystem* rig = nullptr;
    if (car != nullptr) car->QueryInterface(&rig);
    const float level = rig != nullptr ? rig->GetDamageLevel() : 0.0f;
    if (gReducedPillar.firstLevel == 0.0f) gReducedPillar.firstLevel = level;
    if (pass < 4300 || gReducedPillar.reported) return;
    gReducedPillar.reported = true;
    char text[96];
    std::snprintf(text, sizeof text, "reduced rig %d, first level %.2f, level %.2f",
                  dynamic_cast<const AttachSystemInPhysicsSD*>(rig) != nullptr ? 1 : 0,
                  double(gReducedPillar.firstLevel), double(level));
    const std::string report = text + DamageHandling(car);
    Report(report.data(), report.size());
}

TEST(ProgramRun, ThePillarHitRaisesTheReducedRigsLevel) {
    const ChildRun run =
        RunProgram(4310, &WatchReducedPillar, {"--race", "SAMPLE", "--keys", TARMAC_PILLAR_KEYS});
    EXPECT_EQ(run.status, 0);
    int reduced = 0;
    float first = 0.0f, level = 0.0f, downforce = 0.0f, drag = 0.0f;
    ASSERT_EQ(std::sscanf(run.report.c_str(), "reduced rig %d, first level %f, level %f; handling %f %f",
                          &reduced, &first, &level, &downforce, &drag),
              5)
        << run.report;
    EXPECT_EQ(reduced, 1) << run.report;
    // About 26 m/s head-on: the front term 5.6 x 26 x 0.053687673 / 3.
    EXPECT_GT(first, 2.0f) << run.report;
    EXPECT_LT(first, 3.0f) << run.report;
    EXPECT_GE(level, first) << run.report;
    EXPECT_FLOAT_EQ(downforce, 0.85f) << run.report;
    EXPECT_FLOAT_EQ(drag, 1.12f) << run.report;
}

// The headless wheel kit, scripted at the loop's start to report a wheel
// on both its channels: with the player's car standing in the race the
// local player's wheel feels that car, not the idle spring: the damper of a
// car at rest (ForceScale(50)), no steering force.
std::string gWheelReport;
void ReportWheel(int pass) {
    auto* kit = dynamic_cast<platform::wheel::RecordingWheelKit*>(GetSteeringWheelKit());
    if (kit == nullptr) {
        if (pass == 0) Report("no kit", 6);
        return;
    }
    if (pass == 0)
        for (int channel = 0; channel < 2; ++channel)
            kit->SetConnected(channel, true);
    const int race = RacePass(pass);
    if (race == 70) kit->ClearCalls();
    if (race != 90) return;
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    int damper = -1;
    for (const auto& c : kit->Calls())
        if (c.op == "PlayDamper") damper = c.args[0];
    gWheelReport = std::string("car ") + (player != nullptr && player->GetSimable() != nullptr ? "1" : "0") +
                   " idle " + std::to_string(kit->Count("RestoreFirst")) + " force " +
                   std::to_string(kit->Count("PlayConstantForce")) + " damper " + std::to_string(damper);
    Report(gWheelReport.data(), gWheelReport.size());
}

// A tuning change made outside the garage reaches the car being raced: the
// car's physics record is rebuilt from the configuration, its chassis takes
// the rebuilt record's car as its tuning and its engine is bound to that car
// again (the sample's car has no upgraded variant, so that is its own car
// record). Before the change the chassis and the engine are pointed at a
// stand-in car with a higher red line, so only the change can bring both
// back. Before the race there is no car to reach.
std::string gLiveTuningReport;
// A runtime copy of the car record with the red line raised, and a physics
// record that names it; false when either cannot be made.
bool MakeStandInCar(const Attrib::Instance& physics, uint32_t carKey, Attrib::Instance& standIn,
                    Attrib::Instance& record) {
    standIn = Attrib::Instance(Physics::kVehicleClassKey, carKey);
    if (!standIn.IsValid() ||
        !standIn.Modify(Physics::kVehicleClassKey,
                        Attrib::GenerateUniqueCollectionKey(Physics::kVehicleClassKey, "StandInCar")))
        return false;
    auto* layout = static_cast<uint8_t*>(standIn.GetWritableLayout());
    if (layout == nullptr) return false;
    float redLine = 0.0f;
    std::memcpy(&redLine, layout + Physics::VehicleLayout::kRedLineRpm, sizeof redLine);
    redLine += 1000.0f;
    std::memcpy(layout + Physics::VehicleLayout::kRedLineRpm, &redLine, sizeof redLine);
    record = physics;
    return record.Modify(Physics::kPVehicleClassKey,
                         Attrib::GenerateUniqueCollectionKey(Physics::kPVehicleClassKey, "StandInRide")) &&
           Physics::Upgrades::SetReference(record, kVehicleRefsKey, 0, standIn);
}
// The car the vehicle's physics record names.
Attrib::RefSpec NamedCar(const IVehicle* vehicle) {
    Attrib::RefSpec car{};
    if (vehicle != nullptr)
        Physics::ReadElements(vehicle->GetVehicleAttributes(), Physics::kVehicleClassKey, &car, sizeof car,
                              1);
    return car;
}
// Whether a physics record is the car's own or one rebuilt from it (the
// blend of its references starts from the car's stock physics).
bool BuiltFrom(const Attrib::Collection* record, uint32_t car) {
    for (; record != nullptr; record = record->GetParent())
        if (record->GetKey() == car) return true;
    return false;
}
void TuneTheLiveCar(int pass) {
    if (pass != 0 && pass != 300) return;
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    UCOM::Object* object =
        simable != nullptr ? static_cast<const UCOM::IUnknown*>(simable)->GetOwner() : nullptr;
    const IVehicle* vehicle = object != nullptr ? object->QueryInterface<IVehicle>() : nullptr;
    auto* chassis = dynamic_cast<Chassis*>(object != nullptr ? object->QueryInterface<IChassis>() : nullptr);
    auto* engine = dynamic_cast<Engine*>(object != nullptr ? object->QueryInterface<IEngine>() : nullptr);
    Attrib::RefSpec car = NamedCar(vehicle);
    std::string detuned;
    const float carRedLine = engine != nullptr ? engine->GetTuning().redLine : 0.0f;
    Attrib::Instance standIn, standInRecord;
    if (chassis != nullptr && engine != nullptr &&
        MakeStandInCar(vehicle->GetVehicleAttributes(), car.GetCollectionKey(), standIn, standInRecord)) {
        chassis->OnTuningChanged(standInRecord);
        engine->Retune(standIn.GetCollectionKey());
        const Attrib::Collection* held = chassis->GetTuning().GetCollection();
        const bool chassisMoved = held != nullptr && held->GetKey() == standIn.GetCollectionKey();
        const bool engineMoved = engine->GetTuning().redLine == carRedLine + 1000.0f;
        detuned =
            std::string(" detuned") + (chassisMoved ? "" : " chassis?") + (engineMoved ? "" : " engine?");
    }
    RideInfo ride(vehicle != nullptr ? vehicle->GetCarType() : 0);
    ride.SetStockParts();
    const bool applied = Garage::TuningLiveVehicleService::Get().ApplyConfiguration(ride);
    car = NamedCar(vehicle);
    const Attrib::Collection* tuning = chassis != nullptr ? chassis->GetTuning().GetCollection() : nullptr;
    const bool engineBack = engine != nullptr && engine->GetTuning().redLine == carRedLine;
    gLiveTuningReport += std::string(gLiveTuningReport.empty() ? "" : " ") + "pass " + std::to_string(pass) +
                         detuned + (applied ? " applied" : " none") +
                         (BuiltFrom(tuning, car.GetCollectionKey()) ? " on the car" : "") +
                         (applied && engineBack ? " engine back;" : ";");
    if (pass == 300) Report(gLiveTuningReport.data(), gLiveTuningReport.size());
}

TEST(ProgramRun, ATuningChangeOutsideTheGarageReachesTheRacedCarsChassis) {
    const ChildRun run = RunProgram(310, &TuneTheLiveCar, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "pass 0 none; pass 300 detuned applied on the car engine back;");
}

// The player's car in a race on the sample runs on the full chassis: its
// four wheels find the track under them and the tyres are fed the load of
// their springs, which carry the car's weight while it rests on them (pass
// 40, before the grid holds it in its place for the start).
std::string gWeighReport;
void WeighThePlayersCar(int pass) {
    if (pass != 40 && pass != 300) return;
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    UCOM::Object* object =
        simable != nullptr ? static_cast<const UCOM::IUnknown*>(simable)->GetOwner() : nullptr;
    auto* chassis =
        dynamic_cast<ChassisHuman*>(object != nullptr ? object->QueryInterface<IChassis>() : nullptr);
    const IRigidBody* body = object != nullptr ? object->QueryInterface<IRigidBody>() : nullptr;
    gWeighReport += std::string(gWeighReport.empty() ? "" : "; ") + "pass " + std::to_string(pass) +
                    (chassis != nullptr ? " full chassis" : " no full chassis");
    if (chassis != nullptr && body != nullptr) {
        int down = 0;
        float load = 0.0f;
        bool sprung = true;
        for (int i = 0; i < chassis->GetNumWheels(); ++i) {
            down += chassis->IsWheelOnGround(i) ? 1 : 0;
            load += chassis->GetWheelLoad(i);
            sprung = sprung && chassis->GetWheelRadius(i) > 0.2f && chassis->GetWheelCompression(i) > 0.0f &&
                     chassis->GetWheelLoad(i) > 0.0f;
        }
        const float weight = body->GetMass() * 9.81f;
        gWeighReport += " wheels down " + std::to_string(down) + (sprung ? " sprung" : " unsprung");
        if (pass == 40)
            gWeighReport += load > 0.95f * weight && load < 1.05f * weight ? " carry it" : " do not";
    }
    if (pass == 300) {
        // A drag start's weight transfer comes from the sample's table.
        gWeighReport += Chassis::LaunchTransfer(1.0f) < 0.0f ? "; launch transfer" : "; no launch transfer";
        Report(gWeighReport.data(), gWeighReport.size());
    }
}

TEST(ProgramRun, ThePlayersCarRunsOnTheFullChassisAndItsSpringsCarryIt) {
    const ChildRun run = RunProgram(310, &WeighThePlayersCar, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.report,
        "pass 40 full chassis wheels down 4 sprung carry it; pass 300 full chassis wheels down 4 sprung; "
        "launch transfer");
}

TEST(ProgramRun, TheLocalPlayersWheelFeelsItsCar) {
    const ChildRun run = RunProgram(kBootRaceStarted + 100, &ReportWheel, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "car 1 idle 0 force 0 damper 1764");
}

// The debug world's hot-position requests in the race: the player's car
// saved to slot 2 of the loaded track's file, moved 20 m up the straight,
// and put back by loading slot 2.
Vector3 gHotSaved;
std::string gHotReport;
void SaveAndLoadHotPosition(int pass) {
    pass = RacePass(pass);
    render::DebugWorld* debug = render::TheDebugWorld();
    IVehicle* car = IVehicle::Count(VEHICLE_PLAYERS) > 0 ? IVehicle::Get(VEHICLE_PLAYERS, 0) : nullptr;
    auto away = [&] {
        const Vector3 p = car->GetPosition();
        const float dx = p.x - gHotSaved.x, dz = p.z - gHotSaved.z;
        return std::to_string(int(std::lround(std::sqrt(dx * dx + dz * dz))));
    };
    if (pass == 30) {
        if (debug == nullptr || car == nullptr) {
            gHotReport = "no car";
            Report(gHotReport.data(), gHotReport.size());
            return;
        }
        gHotSaved = car->GetPosition();
        debug->saveSlot = 2;
    }
    if (car == nullptr || debug == nullptr || gHotReport == "no car") return;
    if (pass == 35) {
        char track[64];
        CurrentRegionName(track, sizeof track);
        render::HotPosition records[render::kMaxHotPositions];
        const int n = render::ReadHotPositions(render::HotPositionFileName(track).c_str(), records,
                                               render::kMaxHotPositions);
        gHotReport = std::string(track) + " records " + std::to_string(n) + " request " +
                     std::to_string(debug->saveSlot);
        const Vector3 at{gHotSaved.x, gHotSaved.y + 0.5f, gHotSaved.z + 20.0f};
        car->Place(at, Vector3{0, 0, 1}, true);
    }
    if (pass == 40) {
        gHotReport += " moved " + away();
        debug->loadSlot = 2;
    }
    if (pass == 45) {
        gHotReport += " back " + away();
        Report(gHotReport.data(), gHotReport.size());
    }
}

TEST(ProgramRun, TheDebugHotPositionRequestsSaveAndPutBackThePlayersCar) {
    const ChildRun run = RunProgram(kBootRaceStarted + 50, &SaveAndLoadHotPosition, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "SAMPLE records 2 request 0 moved 20 back 0");
}

// A race restart in the sample race puts the world back: the restart event
// (the pause menu's and the results screen's) reaches the renderer's world
// reset, which resets the listed world objects, empties the world object
// record and, since the race is set up, marks the world as racing (the
// flag was cleared before the restart).
struct RestartedObject : UCOM::Object, IWorldObjectReset {
    RestartedObject() : IWorldObjectReset(this) {}
    void ResetForRestart() override { ++resets; }
    int resets = 0;
};
RestartedObject gRestarted;
std::string gRestartReport;
void RestartTheRace(int pass) {
    if (pass == 240) {
        WorldObjects::Add(&gRestarted);
        TheWorldObjectRecord() = {3, 0x55, 2};
        WorldState::ClearFlags(WorldState::kRestartRacing);
        ERestartRace::Post();
    }
    if (pass == 250) {
        const WorldObjectRecord& r = TheWorldObjectRecord();
        gRestartReport = "resets " + std::to_string(gRestarted.resets) + " record " +
                         std::to_string(r.count) + " " + std::to_string(r.key) + " " +
                         std::to_string(r.secondCount) + " flags " + std::to_string(WorldState::GetFlags());
        WorldObjects::Remove(&gRestarted);
        Report(gRestartReport.data(), gRestartReport.size());
    }
}

TEST(ProgramRun, ARaceRestartResetsTheWorldsState) {
    const ChildRun run = RunProgram(260, &RestartTheRace, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "resets 1 record 0 -1 0 flags 4");
}

// The sample's test car, without a driver, 12 m up the start straight from
// the place.
ISimable* SpawnTestCarAhead(const Vector3& from) {
    const Vector3 forward{0.0f, 0.0f, 1.0f};
    const Vector3 at{from.x, from.y + 0.5f, from.z + 12.0f};
    VehicleParams params;
    params.driverClass = DRIVER_NONE;
    params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey("TESTCAR"));
    params.forward = &forward;
    params.position = &at;
    return SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
}

// The placed effects' trigger probes in the sample race: one for each
// vehicle, the player's at its car in render axes; a parked car gives none,
// and no more than asked for are written.
std::string gProbeReport;
ISimable* gProbedCar = nullptr;
void ProbeTheVehicles(int pass) {
    pass = RacePass(pass);
    float probes[16][3];
    IVehicle* player = IVehicle::Count(VEHICLE_PLAYERS) > 0 ? IVehicle::Get(VEHICLE_PLAYERS, 0) : nullptr;
    if (pass == 20 && player != nullptr) gProbedCar = SpawnTestCarAhead(player->GetPosition());
    IVehicle* other = nullptr;
    if (gProbedCar != nullptr) gProbedCar->QueryInterface(&other);
    if (pass == 30) {
        const int n = VehicleProbes(probes, 16);
        bool playerSeen = false;
        if (player != nullptr) {
            const bVector3 at = SimToRenderAxes(player->GetPosition());
            for (int i = 0; i < n; ++i)
                playerSeen |= probes[i][0] == at.x && probes[i][1] == at.y && probes[i][2] == at.z;
        }
        gProbeReport = "vehicles " + std::to_string(IVehicle::Count(VEHICLE_ALL)) + " probes " +
                       std::to_string(n) + (playerSeen ? " player" : " no player") + " capped " +
                       std::to_string(VehicleProbes(probes, 1));
        if (other != nullptr) other->Deactivate();
    }
    if (pass == 32) {
        gProbeReport += " parked " + std::to_string(VehicleProbes(probes, 16));
        if (gProbedCar != nullptr) gProbedCar->Kill();
        gProbedCar = nullptr;
        Report(gProbeReport.data(), gProbeReport.size());
    }
}

TEST(ProgramRun, TheTriggerProbesAreTheCarsThatAreNotParked) {
    const ChildRun run = RunProgram(kBootRaceStarted + 40, &ProbeTheVehicles, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "vehicles 2 probes 2 player capped 1 parked 1");
}

// A car driven into the first of the sample's two cones (30 m up the start
// straight, 3 m right of its middle) knocks it over: its trigger box makes
// a smackable, which takes the cone over and opens its render connection
// (the static copy is hidden); the other cone stands.
std::string gConeReport;
ISimable* gConeCar = nullptr;
void DriveIntoTheCone(int pass) {
    IVehicle* player = IVehicle::Count(VEHICLE_PLAYERS) > 0 ? IVehicle::Get(VEHICLE_PLAYERS, 0) : nullptr;
    if (pass == 230 && player != nullptr) {
        const Vector3 forward{0.0f, 0.0f, 1.0f};
        const Vector3 at{3.0f, player->GetPosition().y + 0.5f, 16.0f};
        VehicleParams params;
        params.driverClass = DRIVER_NONE;
        params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey("TESTCAR"));
        params.forward = &forward;
        params.position = &at;
        gConeCar = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
        gConeReport = "smackables before " + std::to_string(Smackable::Count());
    }
    if (pass > 230 && pass < 300 && gConeCar != nullptr)
        if (IRigidBody* body = gConeCar->GetRigidBody())
            if (body->GetPosition().z < 28.0f) body->SetLinearVelocity(Vector3{0.0f, 0.0f, 12.0f});
    if (pass == 330) {
        const SceneryInstanceEntry* first = GetSceneryInstanceEntry(0);
        const SceneryInstanceEntry* second = GetSceneryInstanceEntry(1);
        gConeReport += " after " + std::to_string(Smackable::Count()) + " hidden " +
                       std::to_string(first != nullptr ? (first->flags >> 3) & 1 : -1) + " " +
                       std::to_string(second != nullptr ? (second->flags >> 3) & 1 : -1);
        Report(gConeReport.data(), gConeReport.size());
    }
}

TEST(ProgramRun, ACarDrivenIntoTheSampleConeKnocksItOver) {
    const ChildRun run = RunProgram(340, &DriveIntoTheCone, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "smackables before 0 after 1 hidden 1 0");
}

// A car driven over the sample's spike strip (on the infield's grass, away
// from the racers) has the tyres that rolled onto it punctured: the strip's
// trigger makes it a smackable whose strip behaviour tests the car's wheels,
// and once the car has passed it lies as a prop again.
std::string gStripReport;
ISimable* gStripCar = nullptr;
void DriveOverTheSpikeStrip(int pass) {
    using TrackWriters::SampleTrack;
    IVehicle* player = IVehicle::Count(VEHICLE_PLAYERS) > 0 ? IVehicle::Get(VEHICLE_PLAYERS, 0) : nullptr;
    if (pass == 230 && player != nullptr) {
        const Vector3 forward{0.0f, 0.0f, 1.0f};
        const Vector3 at{SampleTrack::kSpikeStripX, player->GetPosition().y + 0.5f,
                         SampleTrack::kSpikeStripZ - 14.0f};
        VehicleParams params;
        params.driverClass = DRIVER_NONE;
        params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey("TESTCAR"));
        params.forward = &forward;
        params.position = &at;
        gStripCar = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
        gStripReport = "smackables before " + std::to_string(Smackable::Count());
    }
    static unsigned most = 0;
    if (pass == 230) most = 0;
    if (pass > 230 && pass < 420 && gStripCar != nullptr) {
        if (IRigidBody* body = gStripCar->GetRigidBody())
            if (body->GetPosition().z < SampleTrack::kSpikeStripZ + 10.0f)
                body->SetLinearVelocity(Vector3{0.0f, 0.0f, 10.0f});
        most = std::max(most, unsigned(Smackable::Count()));
    }
    if (pass == 430 && gStripCar != nullptr) {
        gStripReport += " on it " + std::to_string(most);
        ISpikeable* tyres = nullptr;
        gStripCar->QueryInterface(&tyres);
        int punctured = 0;
        for (int i = 0; i < 4 && tyres != nullptr; ++i)
            punctured += tyres->GetTireState(i) != ISpikeable::TIRE_INTACT ? 1 : 0;
        gStripReport +=
            " after " + std::to_string(Smackable::Count()) + " punctured " + std::to_string(punctured);
        Report(gStripReport.data(), gStripReport.size());
    }
}

TEST(ProgramRun, ACarDrivenOverTheSampleSpikeStripHasItsTyresPunctured) {
    const ChildRun run = RunProgram(440, &DriveOverTheSpikeStrip, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "smackables before 0 on it 1 after 0 punctured 4") << run.report;
}

// A car driven at the sample's sign post stops at it: the post is the
// track's static collision box, met through its cell's list of objects.
std::string gPostReport;
ISimable* gPostCar = nullptr;
void DriveIntoTheSignPost(int pass) {
    using S = TrackWriters::SampleTrack::Sign;
    IVehicle* player = IVehicle::Count(VEHICLE_PLAYERS) > 0 ? IVehicle::Get(VEHICLE_PLAYERS, 0) : nullptr;
    if (pass == 230 && player != nullptr) {
        const Vector3 forward{0.0f, 0.0f, 1.0f};
        const Vector3 at{-S::kRenderY, player->GetPosition().y + 0.5f, S::kRenderX - 16.0f};
        VehicleParams params;
        params.driverClass = DRIVER_NONE;
        params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, Attrib::StringToKey("TESTCAR"));
        params.forward = &forward;
        params.position = &at;
        gPostCar = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    }
    IRigidBody* body = gPostCar != nullptr ? gPostCar->GetRigidBody() : nullptr;
    if (pass > 230 && pass < 300 && body != nullptr) body->SetLinearVelocity(Vector3{0.0f, 0.0f, 12.0f});
    if (pass == 330) {
        gPostReport = body == nullptr                              ? "no car"
                      : body->GetPosition().z < S::kRenderX - 2.0f ? "stopped before the post"
                                                                   : "passed the post";
        Report(gPostReport.data(), gPostReport.size());
    }
}

TEST(ProgramRun, ACarDrivenAtTheSampleSignsPostStopsAtIt) {
    const ChildRun run = RunProgram(340, &DriveIntoTheSignPost, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "stopped before the post");
}

// The sample track's moving scenery runs in a race: its three trees are made
// when the track loads, the fan's blades turn, the sign bounces and the flag
// swings from frame to frame, and the sign's node is the prop system's
// animator for its animation key.
std::string gMovingSceneryReport;
Matrix4 gSceneryAtStart[3];
void WatchTheMovingScenery(int pass) {
    if (pass != kBootRaceStarted && pass != kBootRaceStarted + 30) return;
    using render::WorldAnimTreePool;
    if (WorldAnimTreePool::Count() != 3) {
        gMovingSceneryReport = "trees " + std::to_string(WorldAnimTreePool::Count());
        Report(gMovingSceneryReport.data(), gMovingSceneryReport.size());
        return;
    }
    // The fan's blades are its second node; the sign and the flag are trees
    // of one node.
    const render::WorldAnim::Node* moving[3] = {&WorldAnimTreePool::At(0)->nodes[1],
                                                &WorldAnimTreePool::At(1)->nodes[0],
                                                &WorldAnimTreePool::At(2)->nodes[0]};
    if (pass == kBootRaceStarted) {
        for (int i = 0; i < 3; ++i)
            gSceneryAtStart[i] = moving[i]->current;
        return;
    }
    gMovingSceneryReport = "trees 3";
    const char* names[3] = {" blades", " sign", " flag"};
    for (int i = 0; i < 3; ++i)
        gMovingSceneryReport +=
            std::string(names[i]) +
            (std::memcmp(&gSceneryAtStart[i], &moving[i]->current, sizeof(Matrix4)) != 0 ? " moved"
                                                                                         : " still");
    const Props::AnimHandle* h = Props::FindAnimHandle(SampleTrackDressing::kSignAnimationKey);
    gMovingSceneryReport += h != nullptr && h->GetAnimator() == moving[1]->iface.get()
                                ? ", the sign's node drives its key"
                                : ", no node for the sign's key";
    Report(gMovingSceneryReport.data(), gMovingSceneryReport.size());
}

TEST(ProgramRun, TheSampleTracksMovingSceneryMovesInARace) {
    const ChildRun run = RunProgram(kBootRaceStarted + 40, &WatchTheMovingScenery, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "trees 3 blades moved sign moved flag moved, the sign's node drives its key")
        << run.report;
}

// Loading the sample track sets scene memory aside in the streamer's pool;
// the sample's intro is small enough for the main pools, so the block is
// still set aside once the race runs.
void ReportReservedSceneMemory(int pass) {
    // When the race has started, however long the loading took.
    if (RacePass(pass) != 0) return;
    const std::string report = "reserved " + std::to_string(NIS::ReservedSceneMemory());
    Report(report.data(), report.size());
}

TEST(ProgramRun, LoadingTheTrackSetsSceneMemoryAside) {
    const ChildRun run = RunProgram(kBootRaceStarted + 60, &ReportReservedSceneMemory, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "reserved 1228800");
}

// The player's car in a sample race runs the detailed chassis and the
// engine: pushed along once the race has started, its chassis steps with the
// car's speed, the air drags against the motion and its gearbox has forward
// gears; racing three computer racers, some car slip-streams another.
std::string gDetailedCarReport;
float gMostDraft = 0.0f;
void PushThePlayersCar(int pass) {
    if (pass == 0) TheBootToRace.opponentCount = 3; // cars to slip-stream
    const int racing = RacePass(pass);
    IVehicle* player = IVehicle::Count(VEHICLE_PLAYERS) > 0 ? IVehicle::Get(VEHICLE_PLAYERS, 0) : nullptr;
    ISimable* simable = player != nullptr ? player->GetSimable() : nullptr;
    IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
    if (racing >= 1 && racing < 60 && body != nullptr) body->SetLinearVelocity(Vector3{0.0f, 0.0f, 12.0f});
    for (unsigned i = 0; racing >= 1 && i < IDrafter::Count(); ++i)
        gMostDraft = std::max(gMostDraft, IDrafter::Get(i)->GetDraftAmount());
    if (racing != 60) return;
    UCOM::Object* object =
        simable != nullptr ? static_cast<const UCOM::IUnknown*>(simable)->GetOwner() : nullptr;
    const auto* chassis =
        dynamic_cast<ChassisHuman*>(object != nullptr ? object->QueryInterface<IChassis>() : nullptr);
    const auto* engine =
        dynamic_cast<Engine*>(object != nullptr ? object->QueryInterface<IEngine>() : nullptr);
    gDetailedCarReport = chassis == nullptr ? "no detailed chassis"
                         : chassis->GetPreviousSpeed() > 10.0f
                             ? "stepped"
                             : "still " + std::to_string(chassis->GetPreviousSpeed());
    if (chassis != nullptr)
        gDetailedCarReport +=
            chassis->GetAeroOutput().dragForce.z < 0.0f ? " held back by the air" : " no air";
    gDetailedCarReport += std::string(gMostDraft > 0.0f ? " slip-streamed" : " no draft") + " among " +
                          std::to_string(IDrafter::Count()) + " cars";
    gDetailedCarReport += engine == nullptr          ? " no engine"
                          : engine->GetTopGear() > 2 ? " geared"
                                                     : " no gears";
    Report(gDetailedCarReport.data(), gDetailedCarReport.size());
}

TEST(ProgramRun, ThePlayersCarRunsTheDetailedChassisAndTheEngine) {
    const ChildRun run = RunProgram(kBootRaceStarted + 80, &PushThePlayersCar, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "stepped held back by the air slip-streamed among 4 cars geared") << run.report;
}

// With shadows on, the sample track's sign is merged into a shadow-map mesh
// when its section loads (one triangle), and is marked so that the sun
// camera's scenery pass leaves it to the mesh.
std::string gShadowMeshReport;
void CountShadowMeshes(int pass) {
    if (pass == 0) RenderPlatform::SetOption(14, 1);
    if (pass != 240) return;
    const render::eShadowMapMesh* mesh = render::FirstShadowMapMesh();
    gShadowMeshReport = "meshes " + std::to_string(render::ShadowMapMeshCount()) + " indices " +
                        std::to_string(mesh != nullptr ? mesh->indexCapacity : 0);
    Report(gShadowMeshReport.data(), gShadowMeshReport.size());
}

TEST(ProgramRun, TheSampleSignIsMergedIntoAShadowMapMeshWithShadowsOn) {
    const ChildRun run = RunProgram(250, &CountShadowMeshes, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "meshes 1 indices 3");
}

// The car effects the program installs make the sample's emitter groups: a
// node's group of the burner (made once, run, disabled, destroyed) and a
// one-shot burst that ends by itself; a key without a collection makes none.
std::string gCarEffectsReport;
CarEffectNode gEffectNode;
void RunCarEffects(int pass) {
    CarEffects& effects = CarEffectsService::Get();
    const uint32_t burner = Attrib::StringToKey("sample_burner"), burst = Attrib::StringToKey("sample_burst");
    const Matrix4 at = Matrix4Identity();
    auto groups = [] { return std::to_string(render::EmitterSystem::GroupCount()); };
    if (pass == 240) {
        gCarEffectsReport = "groups " + groups();
        gEffectNode.group = effects.CreateGroup(burner, CarRenderConn::kNodeGroupFlags, at, gEffectNode);
        gEffectNode.key = burner;
        gCarEffectsReport += std::string(gEffectNode.group != nullptr ? " made " : " none ") + groups();
        gCarEffectsReport +=
            effects.FireOneShot(burst, 1.0f, at, nullptr) ? " burst " + groups() : " no burst";
        gCarEffectsReport +=
            effects.FireOneShot(0x1234567, 1.0f, at, nullptr) ? " unknown fired" : " unknown none";
    }
    if (pass > 240 && pass < 250 && gEffectNode.group != nullptr)
        effects.Run(*gEffectNode.group, at, 1.0f, nullptr, 1.0f / 60);
    if (pass == 250 && gEffectNode.group != nullptr) {
        effects.Disable(*gEffectNode.group, &at);
        effects.Shutdown(*gEffectNode.group);
        gEffectNode.group = nullptr;
        gCarEffectsReport += " after " + groups();
        Report(gCarEffectsReport.data(), gCarEffectsReport.size());
    }
}

TEST(ProgramRun, TheCarEffectsMakeTheSamplesEmitterGroups) {
    const ChildRun run = RunProgram(260, &RunCarEffects, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    int before = -1, made = -1, burst = -1, after = -1;
    ASSERT_EQ(std::sscanf(run.report.c_str(), "groups %d made %d burst %d unknown none after %d", &before,
                          &made, &burst, &after),
              4)
        << run.report;
    EXPECT_EQ(made, before + 1);
    EXPECT_EQ(burst, made + 1);
    EXPECT_LE(after, burst - 1) << "the node's group is gone";
}

// The car render connection of the local player's car, or null.
const CarRenderConn* LocalPlayersCarConn() {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    return car != nullptr
               ? dynamic_cast<const CarRenderConn*>(VehicleRenderConn::FindByWorldID(car->GetWorldID()))
               : nullptr;
}

// The sample car in the race with the car damage detail at 2 and the gas
// held: its packed body panels are bound to their damage cages, and both
// exhaust tips on its rear bumper run the burner's emitter group at full
// throttle.
std::string gSkinReport;
void WatchSkinsAndExhaust(int pass) {
    if (pass == 0) RenderPlatform::SetOption(25, 2);
    if (pass != 240) return;
    const CarRenderConn* conn = LocalPlayersCarConn();
    int tips = 0, running = 0;
    for (const CarEffectNode* n = conn != nullptr ? conn->mEffects[0] : nullptr; n != nullptr; n = n->next) {
        ++tips;
        running += n->group != nullptr ? 1 : 0;
    }
    gSkinReport = "bound parts " + std::to_string(DamageSkinBindingCount()) + ", exhaust tips " +
                  std::to_string(tips) + " running " + std::to_string(running);
    Report(gSkinReport.data(), gSkinReport.size());
}

TEST(ProgramRun, TheSampleCarsPanelsBindToTheirCagesAndItsExhaustRunsAtFullThrottle) {
    const std::string keys =
        (std::filesystem::temp_directory_path() / ("tarmac-gas-" + std::to_string(getpid()) + ".txt"))
            .string();
    std::FILE* f = std::fopen(keys.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("1 UP 400\n", f);
    std::fclose(f);
    const ChildRun run = RunProgram(250, &WatchSkinsAndExhaust, {"--race", "SAMPLE", "--keys", keys});
    std::remove(keys.c_str());
    EXPECT_EQ(run.status, 0);
    int bound = 0, tips = 0, running = 0;
    ASSERT_EQ(std::sscanf(run.report.c_str(), "bound parts %d, exhaust tips %d running %d", &bound, &tips,
                          &running),
              3)
        << run.report;
    EXPECT_GE(bound, 1) << run.report;
    EXPECT_EQ(tips, 2) << run.report;
    EXPECT_EQ(running, 2) << run.report;
}

// The player's car in the race is drawn as one damage-skinned mesh: the
// frame's records of that mesh carry the skinned flag, none is of the
// body's own model, and its ground shadow is still laid.
std::string gSkinnedDrawReport;
void WatchSkinnedDraw(int pass) {
    if (pass != 240) return;
    const CarRenderConn* conn = LocalPlayersCarConn();
    const CarRenderInfo* info = conn != nullptr ? conn->mRenderInfo : nullptr;
    const int lod = info != nullptr ? info->mChosenLod : -1;
    const render::eModel* mesh =
        lod >= 0 && lod < CarRenderInfo::kNumLods ? info->mSkinnedMeshes[lod].model : nullptr;
    const render::eModel* body =
        lod >= 0 ? CarRenderInfo::EntryModel(info->Entry(kCarSlotBody, lod)) : nullptr;
    int skinned = 0, bodyRecords = 0;
    for (int i = 0; i < render::RenderRecordCount(); ++i) {
        const render::RenderRecord& r = render::GetRenderRecord(i);
        if (mesh != nullptr && r.solidData == mesh->solid && (r.flags & render::kSubmitSkinned) != 0)
            ++skinned;
        if (body != nullptr && body->solid != nullptr && r.solidData == body->solid) ++bodyRecords;
    }
    int shadowQuads = 0;
    for (int slot = 0; slot < 5 && info != nullptr && info->mShadowTexture != nullptr; ++slot)
        for (int k = 0; const render::QueuedPolygon* p = render::PolygonOfSlot(slot, k); ++k)
            shadowQuads += p->texture == info->mShadowTexture ? 1 : 0;
    gSkinnedDrawReport = std::string(render::eIsSkinnedMesh(mesh) ? "skinned mesh" : "no skinned mesh") +
                         ", attached " + std::to_string(render::eSkinnedMeshAttachedCount(mesh)) +
                         ", skinned records " + std::to_string(skinned > 0 ? 1 : 0) + ", body records " +
                         std::to_string(bodyRecords) + ", shadow " + (shadowQuads > 0 ? "drawn" : "none");
    Report(gSkinnedDrawReport.data(), gSkinnedDrawReport.size());
}

TEST(ProgramRun, TheSampleCarIsDrawnAsOneSkinnedMesh) {
    const ChildRun run = RunProgram(250, &WatchSkinnedDraw, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    int attached = 0;
    ASSERT_EQ(std::sscanf(run.report.c_str(), "skinned mesh, attached %d", &attached), 1) << run.report;
    EXPECT_GE(attached, 4) << run.report;
    EXPECT_NE(run.report.find("skinned records 1, body records 0, shadow drawn"), std::string::npos)
        << run.report;
}

// A drawn car killed in the middle of the race: the sample's test car,
// spawned up the start straight, is drawn, then killed while frames go on
// being handed to the render thread, which may still be drawing the frame
// that showed it; its drawing goes and the race draws on without it.
ISimable* gDoomedCar = nullptr;
uint32_t gDoomedWorldId = 0;
std::string gDoomedReport;
void KillDrawnCar(int pass) {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    if (pass == 240 && car != nullptr) {
        gDoomedCar = SpawnTestCarAhead(car->GetPosition());
        gDoomedWorldId = gDoomedCar != nullptr ? gDoomedCar->GetWorldID() : 0;
    }
    if (pass == 280) {
        gDoomedReport = DrawnText(gDoomedWorldId);
        if (gDoomedCar != nullptr) gDoomedCar->Kill();
        gDoomedCar = nullptr;
    }
    if (pass == 330) {
        gDoomedReport += " then " + DrawnText(gDoomedWorldId);
        Report(gDoomedReport.data(), gDoomedReport.size());
    }
}

TEST(ProgramRun, ADrawnCarKilledMidRaceLeavesTheFramesItWasIn) {
    const ChildRun run = RunProgram(340, &KillDrawnCar, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "drawn then none");
}

// The player's own car killed in the middle of the race (as a wreck or a
// script may remove it): the player is left without a car, the race goes on
// and the end of the race removes only what is still there.
std::string gKilledOwnReport;
void KillPlayersCar(int pass) {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    const int race = RacePass(pass);
    if (race == 30) {
        gKilledOwnReport = car != nullptr ? "car" : "no car";
        if (car != nullptr) car->Kill();
    }
    if (race == 90) {
        gKilledOwnReport += car != nullptr ? " then car" : " then none";
        Report(gKilledOwnReport.data(), gKilledOwnReport.size());
    }
}

TEST(ProgramRun, ThePlayersCarKilledMidRaceIsNotKilledAgainAtTheEnd) {
    const ChildRun run = RunProgram(kBootRaceStarted + 100, &KillPlayersCar, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "car then none");
}

// A computer racer's car killed while the race's intro poses it (as a wreck
// or a script may remove it): the cinematic forgets the car, poses no freed
// car, plays on to its end, and the race starts without it.
std::string gKilledInIntro;
void KillARacerInTheIntro(int pass) {
    if (pass == 0) TheBootToRace.opponentCount = 3;
    const bool racing = RacePass(pass) >= 0;
    const NIS::NISActivity* nis = NIS::NISActivity::Current();
    GRaceStatus* race = GRaceStatus::Get();
    if (gKilledInIntro.empty() && nis != nullptr && nis->IsPlaying() && race != nullptr &&
        race->GetRacerCount() > 1)
        if (ISimable* car = ISimable::FindInstance(race->Slot(1).simable)) {
            gKilledInIntro = "killed in the intro";
            car->Kill();
        }
    if (!gKilledInIntro.empty() && racing && gKilledInIntro.find("race") == std::string::npos) {
        gKilledInIntro += ", race started";
        Report(gKilledInIntro.data(), gKilledInIntro.size());
    }
}

TEST(ProgramRun, ACarKilledDuringTheIntroIsForgottenByTheCinematic) {
    const ChildRun run = RunProgram(kBootRaceStarted + 20, &KillARacerInTheIntro, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "killed in the intro, race started");
}

// The quick race: ten seconds into (seven after the countdown) the race booted into, the race status
// holds the player's car and three computer racers, all in the racing state,
// and the computer racers have driven off the grid; the run is repeatable
// (the same places twice).
std::string gRaceReport;
// The race's record as the race status holds it: " event QUICK type 6
// layout 5a3c1a01".
std::string RaceRecordText(const GRaceStatus& race) {
    const GRaceParameters* parameters = race.GetRaceParameters();
    const RaceRecord* record = parameters != nullptr ? parameters->GetRecord() : nullptr;
    if (record == nullptr) return " no record";
    char text[64];
    std::snprintf(text, sizeof text, " event %.9s type %d layout %08x", record->eventID,
                  int(record->raceType), unsigned(record->trackLayoutKey));
    return text;
}
void ReportQuickRace(int pass) {
    // The race booted into with the quick race's three opponents.
    static bool reported = false;
    if (pass == 0) {
        TheBootToRace.opponentCount = 3;
        reported = false;
    }
    // Looked at 6.5 s into the race by the race's own clock (the first pass
    // of the race is seen a frame early or late as the frames fall).
    const int since = RacePass(pass);
    GRaceStatus* status = GRaceStatus::Get();
    if (reported || since < 0 || status == nullptr || status->MasterTimer().GetTime() < 6.5f) return;
    reported = true;
    const GRaceStatus* race = status;
    std::string text = "no race";
    if (race != nullptr) {
        int racing = 0, humans = 0, driven = 0, lineMiss = -1;
        std::string places;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo& r = race->Slot(i);
            if (r.state == kRacerStateRacing) ++racing;
            const ISimable* car = ISimable::FindInstance(r.simable);
            if (car == nullptr) continue;
            const Vector3& p = car->GetPosition();
            if (r.index == 0)
                ++humans;
            else if (p.z > 20.0f)
                ++driven;
            // The first computer racer, well off the grid on the start
            // straight: how far it is from the race line's side offset
            // there, in tenths of a metre.
            if (r.index == 1)
                lineMiss = int(std::lround(std::fabs(p.x - SampleData::SampleRaceLineOffset(p.z)) * 10.0f));
            places += " " + std::to_string(int(std::lround(p.x * 10.0f))) + "," +
                      std::to_string(int(std::lround(p.z * 10.0f)));
        }
        text = "racers " + std::to_string(race->GetRacerCount()) + " racing " + std::to_string(racing) +
               " active " + std::to_string(race->IsRaceActive() ? 1 : 0) + " driven " +
               std::to_string(driven) + " laps " + std::to_string(race->lapCount) + RaceRecordText(*race) +
               " miss " + std::to_string(lineMiss) + " at" + places;
    }
    Report(text.data(), text.size());
}

// --- computer racers see each other

// Over the race's first 5 s, the most cars each computer racer's driver had
// on its neighbour list (the avoidance step of the race's game fills it),
// reported then in racer order.
unsigned gMostNeighbours[GRaceStatus::kMaxRacers];
void ReportNeighbours(int pass) {
    if (pass == 0) {
        TheBootToRace.opponentCount = 3;
        std::fill(std::begin(gMostNeighbours), std::end(gMostNeighbours), 0u);
    }
    const int since = RacePass(pass);
    const GRaceStatus* race = GRaceStatus::Get();
    if (since < 0 || race == nullptr) return;
    std::string text = "neighbours";
    for (int i = 0; i < race->GetRacerCount() && i < GRaceStatus::kMaxRacers; ++i) {
        const GRacerInfo& r = race->Slot(i);
        if (r.GetIsHuman()) continue;
        ISimable* car = ISimable::FindInstance(r.simable);
        IVehicle* vehicle = nullptr;
        if (car != nullptr) static_cast<const UCOM::IUnknown*>(car)->QueryInterface(&vehicle);
        const IVehicleAI* driver = vehicle != nullptr ? vehicle->GetAI() : nullptr;
        const AIAvoidableList* near = driver != nullptr ? driver->GetNeighbourList() : nullptr;
        if (near != nullptr) gMostNeighbours[i] = std::max(gMostNeighbours[i], near->Size());
        text += " " + std::to_string(gMostNeighbours[i]);
    }
    if (since == 300) Report(text.data(), text.size());
}

TEST(ProgramRun, EachComputerRacerHasTheCarsNearItOnItsNeighbourList) {
    const ChildRun run = RunProgram(kBootRaceStarted + 350, &ReportNeighbours, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.report.rfind("neighbours ", 0), 0u) << run.report;
    std::istringstream counts(run.report.substr(11));
    int racers = 0;
    for (unsigned most = 0; counts >> most; ++racers)
        EXPECT_GE(most, 1u) << "computer racer " << racers << ": " << run.report;
    EXPECT_EQ(racers, 3) << run.report;
}

// Over the race's first 45 s, each computer racer that comes up close
// behind another (the other ahead by less than 15 m and not more than 5 %
// faster): how its driver treated it (follow, a pass side, or neither),
// whether its pass tactic ran meanwhile, whether it got by (its race
// completion beyond the other's), the least gap between the two bodies
// and whether the physics reported a contact between them. Reported once,
// a pair "follower>leader:flags closest" each.
struct BoxedIn {
    bool boxed = false, follow = false, passSide = false, neither = false, passTactic = false, gotBy = false,
         touched = false;
    float closest = 1e9f;
};
BoxedIn gBoxedIn[GRaceStatus::kMaxRacers][GRaceStatus::kMaxRacers];
HSIMABLE gBoxedCars[GRaceStatus::kMaxRacers];

int RacerOfHandle(uint32_t handle) {
    for (int i = 0; i < GRaceStatus::kMaxRacers; ++i)
        if (gBoxedCars[i] != nullptr && ISimable::HandleValue(gBoxedCars[i]) == handle) return i;
    return -1;
}

class RacerContacts final : public Sim::Collision::IListener {
public:
    void OnCollision(const Sim::Collision::Info& info) override {
        if ((info.flags & Sim::Collision::Info::kKindMask) != Sim::Collision::Info::kBodyAgainstBody) return;
        const int a = RacerOfHandle(info.firstOwner), b = RacerOfHandle(info.secondOwner);
        if (a < 0 || b < 0) return;
        gBoxedIn[a][b].touched = gBoxedIn[b][a].touched = true;
    }
};
RacerContacts gRacerContacts;

IVehicleAI* DriverOf(HSIMABLE handle) {
    ISimable* car = ISimable::FindInstance(handle);
    IVehicle* vehicle = nullptr;
    if (car != nullptr) static_cast<const UCOM::IUnknown*>(car)->QueryInterface(&vehicle);
    return vehicle != nullptr ? vehicle->GetAI() : nullptr;
}

void ReportBoxedIn(int pass) {
    if (pass == 0) {
        TheBootToRace.opponentCount = 3;
        std::fill(std::begin(gBoxedCars), std::end(gBoxedCars), nullptr);
        for (auto& row : gBoxedIn)
            std::fill(std::begin(row), std::end(row), BoxedIn{});
    }
    const int since = RacePass(pass);
    GRaceStatus* race = GRaceStatus::Get();
    if (since < 0 || race == nullptr) return;
    const int count = std::min(race->GetRacerCount(), int(GRaceStatus::kMaxRacers));
    IVehicleAI* drivers[GRaceStatus::kMaxRacers] = {};
    for (int i = 0; i < count; ++i) {
        const GRacerInfo& r = race->Slot(i);
        drivers[i] = DriverOf(r.simable);
        if (since == 0 && !r.GetIsHuman()) {
            gBoxedCars[i] = r.simable;
            Sim::Collision::AddListener(&gRacerContacts, r.simable, "boxed-in contacts");
        }
    }
    for (int i = 0; i < count; ++i) {
        if (race->Slot(i).GetIsHuman() || drivers[i] == nullptr) continue;
        const AIStrategy* strategy = drivers[i]->GetStrategy();
        const bool passing = strategy != nullptr && strategy->GetCurrentTactic() != nullptr &&
                             std::strcmp(strategy->GetCurrentTactic()->Name(), "AIPassTactic") == 0;
        const AITrafficList* traffic = drivers[i]->GetTrafficList();
        for (unsigned k = 0; traffic != nullptr && k < traffic->Size(); ++k) {
            const AIRacerRelation& rel = *(*traffic)[k];
            int j = 0;
            while (j < count && (drivers[j] == nullptr || drivers[j] != rel.other.vehicle))
                ++j;
            if (j == count || race->Slot(j).GetIsHuman()) continue;
            BoxedIn& b = gBoxedIn[i][j];
            const float length = rel.own.halfLength + rel.other.halfLength;
            const bool faster = (rel.other.speed - rel.own.speed) / (rel.own.speed + 1e-6f) > 0.05f;
            if (rel.age == 0.0f && rel.gap > length && rel.gap < 15.0f && !faster) {
                b.boxed = true;
                b.follow |= rel.decision == AIRacerRelation::kFollow;
                b.passSide |=
                    rel.decision == AIRacerRelation::kPassLow || rel.decision == AIRacerRelation::kPassHigh;
                b.neither |= rel.decision == AIRacerRelation::kNone;
                b.passTactic |= passing;
            }
        }
    }
    // The gap between the bodies of each pair, along and across the
    // follower's heading, and who is ahead.
    for (int i = 0; i < count; ++i) {
        const ISimable* a = gBoxedCars[i] != nullptr ? ISimable::FindInstance(gBoxedCars[i]) : nullptr;
        const AITrafficList* traffic = drivers[i] != nullptr ? drivers[i]->GetTrafficList() : nullptr;
        for (unsigned k = 0; a != nullptr && traffic != nullptr && k < traffic->Size(); ++k) {
            const AIRacerRelation& rel = *(*traffic)[k];
            for (int j = 0; j < count; ++j) {
                BoxedIn& b = gBoxedIn[i][j];
                const ISimable* other =
                    gBoxedCars[j] != nullptr ? ISimable::FindInstance(gBoxedCars[j]) : nullptr;
                if (!b.boxed || other == nullptr || drivers[j] != rel.other.vehicle) continue;
                const float dx = other->GetPosition().x - a->GetPosition().x;
                const float dz = other->GetPosition().z - a->GetPosition().z;
                const float along = std::fabs(dx * rel.own.dirX + dz * rel.own.dirZ) -
                                    (rel.own.halfLength + rel.other.halfLength);
                const float across = std::fabs(dx * rel.own.dirZ - dz * rel.own.dirX) -
                                     (rel.own.halfWidth + rel.other.halfWidth);
                b.closest = std::min(b.closest, std::max(along, across));
                b.gotBy |= race->Slot(i).completion > race->Slot(j).completion;
            }
        }
    }
    if (since != 45 * 60) return;
    Sim::Collision::RemoveListener(&gRacerContacts);
    std::string text = "boxed";
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j) {
            const BoxedIn& b = gBoxedIn[i][j];
            if (!b.boxed) continue;
            char one[64];
            std::snprintf(one, sizeof one, " %d>%d:%s%s%s%s%s%s %.2f", i, j, b.follow ? "F" : "",
                          b.passSide ? "S" : "", b.neither ? "N" : "", b.passTactic ? "P" : "",
                          b.gotBy ? "G" : "", b.touched ? "T" : "", b.closest);
            text += one;
        }
    Report(text.data(), text.size());
}

// A computer racer close behind another of its kind (the sample's three are
// the same car) passes or holds back: it follows the car ahead or takes a
// side to pass it, never neither; where it gets by, its pass tactic ran;
// where it does not, it keeps behind; and the two never touch. On the
// sample both happen: the second racer's pass tactic runs on the long
// straight, and the third follows the second.
TEST(ProgramRun, AComputerRacerBoxedInBehindAnotherPassesOrHoldsBackWithoutTouchingIt) {
    const ChildRun run = RunProgram(kBootRaceStarted + 45 * 60 + 10, &ReportBoxedIn, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.report.rfind("boxed ", 0), 0u) << run.report;
    std::printf("%s\n", run.report.c_str());
    std::istringstream pairs(run.report.substr(6));
    bool anyPass = false, anyHeldBack = false;
    std::string pair;
    for (float closest = 0; pairs >> pair >> closest;) {
        const std::string flags = pair.substr(pair.find(':') + 1);
        const auto has = [&flags](char c) { return flags.find(c) != std::string::npos; };
        EXPECT_TRUE(has('F') || has('S')) << pair;
        EXPECT_FALSE(has('N')) << pair << ": neither followed nor passed";
        EXPECT_FALSE(has('T')) << pair << ": touched";
        EXPECT_GT(closest, 0.0f) << pair;
        EXPECT_TRUE(!has('G') || has('P')) << pair << ": got by without its pass tactic";
        anyPass |= has('P');
        anyHeldBack |= has('F') && !has('G');
    }
    EXPECT_TRUE(anyPass) << run.report;
    EXPECT_TRUE(anyHeldBack) << run.report;
}

// --- computer racers' tactics and driving mistakes

// Over the race's first 15 s by its clock, for each computer racer in
// racer order: whether its driver carries the grip strategy and the grip
// mistakes, the tactics that ran (by their first letters after "AI": Race,
// Pass, Draft, Block) and the mistakes that ran (by their codes), reported
// once.
struct RacerHabits {
    bool strategy = false, mistakes = false;
    std::string tactics, codes;
};
RacerHabits gHabits[GRaceStatus::kMaxRacers];
void ReportRacerHabits(int pass) {
    static bool reported = false;
    if (pass == 0) {
        TheBootToRace.opponentCount = 3;
        reported = false;
        std::fill(std::begin(gHabits), std::end(gHabits), RacerHabits{});
    }
    GRaceStatus* race = GRaceStatus::Get();
    if (reported || RacePass(pass) < 0 || race == nullptr) return;
    const auto note = [](std::string& seen, char c) {
        if (seen.find(c) == std::string::npos) seen += c;
    };
    std::string text = "habits";
    for (int i = 0; i < race->GetRacerCount() && i < GRaceStatus::kMaxRacers; ++i) {
        const GRacerInfo& r = race->Slot(i);
        if (r.GetIsHuman()) continue;
        ISimable* car = ISimable::FindInstance(r.simable);
        IVehicle* vehicle = nullptr;
        if (car != nullptr) static_cast<const UCOM::IUnknown*>(car)->QueryInterface(&vehicle);
        const IVehicleAI* driver = vehicle != nullptr ? vehicle->GetAI() : nullptr;
        RacerHabits& h = gHabits[i];
        if (driver != nullptr) {
            const AIStrategy* strategy = driver->GetStrategy();
            const AIMistakeContainer* mistakes = driver->GetMistakeContainer();
            h.strategy = h.strategy || (strategy != nullptr && strategy->GetTacticCount() == 4);
            h.mistakes = h.mistakes || (mistakes != nullptr && mistakes->GetMistakeCount() == 4);
            if (strategy != nullptr && strategy->GetCurrentTactic() != nullptr)
                note(h.tactics, strategy->GetCurrentTactic()->Name()[2]);
            if (mistakes != nullptr && mistakes->current != nullptr) note(h.codes, mistakes->current->Code());
        }
        text += std::string(" ") + (h.strategy ? "grip" : "none") + "/" + (h.mistakes ? "grip" : "none") +
                ":" + (h.tactics.empty() ? "-" : h.tactics) + "/" + (h.codes.empty() ? "-" : h.codes);
    }
    if (race->MasterTimer().GetTime() < 15.0f) return;
    reported = true;
    Report(text.data(), text.size());
}

TEST(ProgramRun, TheComputerRacersRaceTheirGripTacticsAndMakeNoMistakeTheSampleGivesNoChance) {
    const ChildRun run = RunProgram(kBootRaceStarted + 1000, &ReportRacerHabits, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.report.rfind("habits ", 0), 0u) << run.report;
    std::istringstream racers(run.report.substr(7));
    int count = 0;
    for (std::string one; racers >> one; ++count) {
        // Every racer carries the grip strategy and mistakes and races its
        // line (the race tactic) at least.
        EXPECT_EQ(one.rfind("grip/grip:", 0), 0u) << one;
        const std::string tactics = one.substr(10, one.find('/', 10) - 10);
        EXPECT_NE(tactics.find('R'), std::string::npos) << one;
        // The sample holds no racer tuning: every chance is 0, so the
        // mistakes the containers roll never become possible.
        EXPECT_EQ(one.substr(one.find('/', 10) + 1), "-") << one;
    }
    EXPECT_EQ(count, 3) << run.report;
}

// --- computer racers race by the racing action

// 5 s into the race, each computer racer in racer order: its driver runs
// the racing action through the PID controller ("race pid"), has been let
// change lanes after its start ("started"), requests steering, throttle
// and reverse ("7"), aims at the point on its planned line that its speed
// puts ahead of it (0.45 s of it, 2 to 70 m: "ahead"), and its throttle's
// adaptive loop has weights of its own by then ("tuned").
void ReportRacingAction(int pass) {
    if (pass == 0) TheBootToRace.opponentCount = 3;
    const int since = RacePass(pass);
    const GRaceStatus* race = GRaceStatus::Get();
    if (since != 300 || race == nullptr) return;
    std::string text = "racing";
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const GRacerInfo& r = race->Slot(i);
        if (r.GetIsHuman()) continue;
        ISimable* car = ISimable::FindInstance(r.simable);
        IVehicle* vehicle = nullptr;
        if (car != nullptr) static_cast<const UCOM::IUnknown*>(car)->QueryInterface(&vehicle);
        auto* driver = vehicle != nullptr ? dynamic_cast<AIVehicle*>(vehicle->GetAI()) : nullptr;
        if (driver == nullptr) {
            text += " | no driver";
            continue;
        }
        UCrc32 action;
        driver->GetActionKey(action);
        text += " |";
        text += action == AI::ClassKey("AIActionRace") ? " race" : " other-action";
        text += driver->GetControllerKey() == AI::ClassKey("AIVehicleControllerPid") ? " pid"
                                                                                     : " other-controller";
        text += driver->IsLaneChangeAllowed() ? " started" : " waiting";
        text += " " + std::to_string(driver->GetControlRequests());
        const Vector3& at = car->GetPosition();
        const Vector3& target = driver->GetHomePosition();
        const float look = std::hypot(target.x - at.x, target.z - at.z);
        const float wanted = std::min(std::max(vehicle->GetSpeed() * 0.45f, 2.0f), 70.0f);
        text += std::fabs(look - wanted) < 3.0f
                    ? " ahead"
                    : " look " + std::to_string(look) + "/" + std::to_string(wanted);
        const AIVehicleController* controller = driver->GetController();
        const auto* throttle =
            controller != nullptr
                ? dynamic_cast<const AIVehicleControlThrottlePid*>(controller->GetControl(1))
                : nullptr;
        const bool tuned =
            throttle != nullptr &&
            (throttle->pid.gain[0] != 0.0f || throttle->pid.gain[1] != 0.0f || throttle->pid.gain[2] != 0.0f);
        text += tuned ? " tuned" : " untuned";
    }
    Report(text.data(), text.size());
}

TEST(ProgramRun, ComputerRacersRaceByTheRacingActionThroughThePidControls) {
    const ChildRun run = RunProgram(kBootRaceStarted + 350, &ReportRacingAction, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "racing | race pid started 7 ahead tuned | race pid started 7 ahead tuned"
                          " | race pid started 7 ahead tuned");
}

// --- performance matching of the computer racers

// Each car's pvehicle collection and the physics its element 0 points at:
// the player's car is the sample's own, a computer racer's the blend made
// for it between the sample car's stock and high-end references.
void ReportMatchedRacers(int pass) {
    if (pass == 0) TheBootToRace.opponentCount = 3;
    if (RacePass(pass) != 10) return;
    std::string text = "no race";
    if (const GRaceStatus* race = GRaceStatus::Get()) {
        text = "cars";
        const uint32_t sampleCar = Attrib::StringToKey("TESTCAR");
        const uint32_t samplePhysics = Attrib::StringToKey("TESTCAR.physics");
        const uint32_t highEnd = Attrib::StringToKey("TESTCAR.physics.highend");
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo& r = race->Slot(i);
            const ISimable* car = ISimable::FindInstance(r.simable);
            UCOM::Object* object =
                car != nullptr ? static_cast<const UCOM::IUnknown*>(car)->GetOwner() : nullptr;
            const IVehicle* vehicle = object != nullptr ? object->QueryInterface<IVehicle>() : nullptr;
            if (vehicle == nullptr) continue;
            const Attrib::Instance& attributes = vehicle->GetVehicleAttributes();
            const Attrib::Collection* own = Physics::Info::ReferenceVehicle(attributes, 0).GetCollection();
            const Attrib::Collection* high = Physics::Info::ReferenceVehicle(attributes, 2).GetCollection();
            text += std::string(" ") + (car->IsPlayer() ? "player" : "racer") + ":" +
                    (attributes.GetCollection()->GetKey() == sampleCar ? "sample" : "own") + "," +
                    (own == nullptr                   ? "none"
                     : own->GetKey() == samplePhysics ? "sample"
                                                      : "blend") +
                    "," + (high != nullptr && high->GetKey() == highEnd ? "highend" : "none");
        }
    }
    Report(text.data(), text.size());
}

TEST(ProgramRun, TheComputerRacersAreMatchedBetweenTheSampleCarsReferences) {
    const ChildRun run = RunProgram(kBootRaceStarted + 20, &ReportMatchedRacers, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "cars racer:own,blend,highend racer:own,blend,highend racer:own,blend,highend "
                          "player:sample,sample,highend");
}

// --- the car recorder in a race

std::string gRecordingPath;
void ReportCarRecording(int pass) {
    NIS::AnimCarReplay& replay = NIS::TheCarReplay();
    if (pass == 0) TheBootToRace.opponentCount = 3;
    pass = RacePass(pass);
    if (pass == 0) {
        replay.SetFilePath(gRecordingPath);
        replay.SetRecordSwitch(true);
    }
    if (pass == 420) replay.SetRecordSwitch(false); // the next step closes the file
    if (pass != 440) return;
    std::vector<uint8_t> bytes;
    if (std::FILE* f = std::fopen(gRecordingPath.c_str(), "rb")) {
        uint8_t block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    NIS::CarRecordingHeader h{};
    uint32_t frames = 0;
    std::string text = "refused";
    if (NIS::ReadCarRecordingHeader(bytes.data(), bytes.size(), h, frames) && frames > 1) {
        // How far each car went from the first frame to the last.
        int moved = 0;
        for (uint32_t c = 0; c < h.carsPerFrame; ++c) {
            NIS::CarMotionRecord a, b;
            std::memcpy(&a, &bytes[h.dataOffset + c * sizeof a], sizeof a);
            std::memcpy(&b, &bytes[h.dataOffset + ((frames - 1) * h.carsPerFrame + c) * sizeof b], sizeof b);
            const float dx = b.position[0] - a.position[0], dz = b.position[2] - a.position[2];
            if (dx * dx + dz * dz > 1.0f) ++moved;
        }
        text = "cars " + std::to_string(h.carsPerFrame) + " frames " + std::to_string(frames) + " moved " +
               std::to_string(moved) + (replay.IsRecordingToFile() ? " open" : " closed");
    }
    Report(text.data(), text.size());
}

TEST(ProgramRun, TheCarRecorderRecordsEveryCarOfARace) {
    gRecordingPath =
        (std::filesystem::temp_directory_path() / ("tarmac-cars-" + std::to_string(getpid()) + ".raw"))
            .string();
    const ChildRun run = RunProgram(kBootRaceStarted + 460, &ReportCarRecording, {"--race", "SAMPLE"});
    std::filesystem::remove(gRecordingPath);
    EXPECT_EQ(run.status, 0);
    // Four racers, each frame a 30th of a second of the race from its start,
    // closed when the switch went off; the three computer racers drove off
    // (the player's car, with no one at its controls, stays).
    EXPECT_EQ(run.report.rfind("cars 4 frames ", 0), 0u) << run.report;
    const int frames = std::atoi(run.report.c_str() + 14);
    EXPECT_GT(frames, 150) << run.report;
    EXPECT_LE(frames, 211) << run.report;
    EXPECT_NE(run.report.find(" moved 3 "), std::string::npos) << run.report;
    EXPECT_NE(run.report.find(" closed"), std::string::npos) << run.report;
}

TEST(ProgramRun, TheQuickRaceRacesThreeComputerRacersBesideThePlayer) {
    const ChildRun first = RunProgram(kBootRaceStarted + 450, &ReportQuickRace, {"--race", "SAMPLE"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.report.rfind("racers 4 racing 4 active 1 driven ", 0), 0u) << first.report;
    EXPECT_EQ(first.report.find("driven 0"), std::string::npos) << first.report;
    // Its record, laps and opponents are the sample's quick race's.
    EXPECT_NE(first.report.find(" laps 2 event QUICK type 6 layout 5a3c1a01 "), std::string::npos)
        << first.report;
    // The first computer racer keeps within 1.5 m of the race line (5 m
    // left of the middle on the start straight, beside the player's car).
    int miss = -1;
    const size_t at = first.report.find(" miss ");
    ASSERT_NE(at, std::string::npos) << first.report;
    miss = std::atoi(first.report.c_str() + at + 6);
    EXPECT_GE(miss, 0) << first.report;
    EXPECT_LE(miss, 15) << first.report;
    const ChildRun second = RunProgram(kBootRaceStarted + 450, &ReportQuickRace, {"--race", "SAMPLE"});
    EXPECT_EQ(second.report, first.report);
}

// The event the player chose (here the career's first race, one lap in the
// sample) is the race: its record and its laps.
void ReportEventRaceLaps(int pass) {
    static bool chosen = false;
    if (pass == 0) chosen = false;
    if (!chosen && GRaceStatus::Get() == nullptr)
        if (GRaceDatabase* db = GRaceDatabase::Get())
            if (GRaceParameters* race = db->FindRace(GKelmorathGame::kNewCareerRace)) {
                db->SetEventRace(race, GKelmorathGame::kCareerPlayMode);
                chosen = true;
            }
    if (pass == 0) TheBootToRace.opponentCount = 3;
    if (RacePass(pass) != 10) return;
    // What the race's parameters say: everyone else reads them.
    std::string text = "no race";
    if (const GRaceStatus* status = GRaceStatus::Get())
        if (const GRaceParameters* race = status->GetRaceParameters())
            text = "status laps " + std::to_string(status->lapCount) + " race laps " +
                   std::to_string(race->GetNumLaps()) + RaceRecordText(*status);
    Report(text.data(), text.size());
}

TEST(ProgramRun, TheRaceRunsTheLapsOfTheEventThePlayerChose) {
    const ChildRun run = RunProgram(kBootRaceStarted + 110, &ReportEventRaceLaps, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "status laps 1 race laps 1 event PROLOGUE type 6 layout 5a3c1a01");
}

// --- the race's intro cinematic

// What the race's intro did, seen pass by pass: the cinematic's states in
// the order they came, the engine-rev manager's calls, how far the first
// two scene cars went along their tracks while the race stood, and when the
// race's clock started.
struct IntroSeen {
    std::string states;
    int requestedAt = -1, endedAt = -1, raceAt = -1;
    bool revsLoadedWhilePlaying = false;
    bool raceRanWhilePlaying = false;
    float firstZ[2] = {0.0f, 0.0f}, lastZ[2] = {0.0f, 0.0f}, lastX[2] = {0.0f, 0.0f};
    Vector3 start{0.0f, 0.0f, 0.0f}; // the player's car on the grid as the intro was asked for
    bool inputTaken = false;         // the player's car's controls off while the intro played
    bool seenCar[2] = {false, false};
    IVehicle* cars[2] = {nullptr, nullptr};
    int takeFrames = 0;   // playing frames in which view 1 showed the scene's take
    int sceneCars = 0;    // the cinematic's cars while it played
    int soundFrames = 0;  // playing frames in which the sound system saw the scene play, with its key
    int freezeFrames = 0; // playing frames in which the camera's freeze record was the scene's own
    int matrixFrames = 0; // playing frames in which the player's car gave its drawn frame
};
IntroSeen gIntro;
// The first local player's car's player-input interface; null without one.
const IInputPlayer* PlayerInput() {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    const ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    IInputPlayer* input = nullptr;
    if (car != nullptr) static_cast<const UCOM::IUnknown*>(car)->QueryInterface(&input);
    return input;
}
// A distance to the tenth as it is printed, without a sign on zero.
double Tenths(float metres) {
    return std::round(double(metres) * 10.0) / 10.0 + 0.0;
}

void WatchIntro(int pass) {
    GRaceStatus* race = GRaceStatus::Get();
    const bool gridStands = race != nullptr && race->GetRacerCount() > 0 && !race->MasterTimer().IsRunning();
    if (pass == 0) TheBootToRace.opponentCount = 3;
    NIS::NISActivity* nis = NIS::NISActivity::Current();
    // The race's script asks for its intro a second after its cars stand on
    // the grid ("NIS.Play" in the category "Intro", no name: the chooser
    // picks the sample's scene); where the player's car stood then.
    if (gIntro.requestedAt < 0 && gridStands && nis != nullptr) {
        gIntro.requestedAt = pass;
        if (const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
            player != nullptr && player->GetSimable())
            gIntro.start = player->GetSimable()->GetPosition();
    }
    if (nis != nullptr) {
        const std::string state = std::to_string(nis->GetState());
        const size_t last = gIntro.states.rfind(' ');
        if (gIntro.states.empty() || gIntro.states.substr(last == std::string::npos ? 0 : last + 1) != state)
            gIntro.states += (gIntro.states.empty() ? "" : " ") + state;
        // The pre-race matchup left, as the front end's root tells it when
        // its screen is accepted; the cinematic's HUD refresh then tells it
        // the HUD is up.
        if (nis->IsInMatchup()) {
            Hermes::Message exit(Hermes::Kinds::kMNotifyExitMatchup, 16);
            exit.Post(Hermes::Ports::kGameplay);
        }
        if (nis->IsPlaying()) {
            if (const IInputPlayer* input = PlayerInput())
                gIntro.inputTaken = gIntro.inputTaken || input->IsInputDisabled();
            const NIS_RevManager* revs = NIS_RevManager::Get();
            gIntro.revsLoadedWhilePlaying = revs != nullptr && revs->IsLoaded();
            gIntro.raceRanWhilePlaying =
                gIntro.raceRanWhilePlaying || (race != nullptr && race->MasterTimer().IsRunning());
            gIntro.sceneCars = nis->GetSceneCarCount();
            AudioCinematicServices& sound = CinematicAudio();
            float start[3];
            uint16_t heading = 0;
            if (sound.StateWord() == 13 && sound.InPhase(NIS::kNISPlaying) &&
                sound.SceneKey() == nis->GetSceneKey() && sound.SceneKey() != 0 &&
                sound.SceneStart(start, heading))
                ++gIntro.soundFrames;
            const CameraAI::Director* view = CameraAI::FindDirectorForView(1);
            const CameraAI::Action* action = view != nullptr ? view->GetAction() : nullptr;
            if (action != nullptr && std::strcmp(action->GetName().name, "CDActionIce") == 0 &&
                ICE::System::GetActiveTake() != nullptr)
                ++gIntro.takeFrames;
            // The cinematic camera's effects reach the playing scene: the
            // freeze channel's record is the scene's own frame and flag.
            const CinematicFreezeRecord freeze = CinematicEffectsService::Get().GetFreezeRecord();
            if (nis->GetScene() != nullptr && freeze.frame == &nis->GetScene()->frameNumber &&
                freeze.active == &nis->GetScene()->fixedFrame)
                ++gIntro.freezeFrames;
            // The player's car ("PLAYER") is drawn: its render connection
            // gives the frame it is drawn at, which is where the car is.
            Matrix4 drawn = Matrix4Identity();
            IVehicle* mine = NIS::Services().PlayerVehicle();
            if (mine != nullptr && nis->GetCarMatrix(0, drawn, true) &&
                std::fabs(drawn.m[3][0] - mine->GetPosition().z) < 3.0f)
                ++gIntro.matrixFrames;
            for (int c = 0; c < 2; ++c)
                if (IVehicle* car = nis->GetCar(HashString32(c == 0 ? "car1" : "car2"))) {
                    if (!gIntro.seenCar[c]) gIntro.firstZ[c] = car->GetPosition().z;
                    gIntro.seenCar[c] = true;
                    gIntro.cars[c] = car;
                    gIntro.lastZ[c] = car->GetPosition().z;
                    gIntro.lastX[c] = car->GetPosition().x;
                }
        }
    } else if (gIntro.requestedAt >= 0 && !gIntro.states.empty() && gIntro.endedAt < 0) {
        gIntro.endedAt = pass;
    }
    if (gIntro.raceAt < 0 && race != nullptr && race->MasterTimer().IsRunning()) gIntro.raceAt = pass;
    if (gIntro.raceAt < 0 || pass != gIntro.raceAt + 60) return;
    // Handed back: neither scene car is held by the cinematic any more.
    int held = 0;
    for (IVehicle* car : gIntro.cars)
        if (car != nullptr && (car->IsForceStopped() || NIS::SceneCars().IsAnimationDriven(car))) ++held;
    const CinematicRevCounts& revs = CinematicRevCallCounts();
    const CameraAI::Director* view = CameraAI::FindDirectorForView(1);
    const CameraAI::Action* after = view != nullptr ? view->GetAction() : nullptr;
    char text[768];
    std::snprintf(
        text, sizeof text,
        "states %s; revs %d started %d loaded %d stopped, loaded while playing %d; cars moved %.1f %.1f, "
        "ended at %.1f %.1f and %.1f %.1f; "
        "race ran while playing %d; race after the intro %d; cars held after %d; take frames %d; "
        "camera after %s; scene cars %d, vehicles after %u; controls taken %d, back %d; sound frames %d; "
        "freeze record frames %d; car matrix frames %d; chose %s with countdown take %d",
        gIntro.states.c_str(), revs.starts, revs.loaded, revs.stops, gIntro.revsLoadedWhilePlaying ? 1 : 0,
        gIntro.lastZ[0] - gIntro.firstZ[0], gIntro.lastZ[1] - gIntro.firstZ[1],
        Tenths(gIntro.lastX[0] - gIntro.start.x), Tenths(gIntro.lastZ[0] - gIntro.start.z),
        Tenths(gIntro.lastX[1] - gIntro.start.x), Tenths(gIntro.lastZ[1] - gIntro.start.z),
        gIntro.raceRanWhilePlaying ? 1 : 0,
        gIntro.endedAt >= 0 && gIntro.raceAt >= 0 ? gIntro.raceAt - gIntro.endedAt : -1, held,
        gIntro.takeFrames, after != nullptr ? after->GetName().name : "none", gIntro.sceneCars,
        IVehicle::Count(VEHICLE_ALL), gIntro.inputTaken ? 1 : 0,
        PlayerInput() != nullptr && !PlayerInput()->IsInputDisabled() ? 1 : 0, gIntro.soundFrames,
        gIntro.freezeFrames, gIntro.matrixFrames, NIS::CAnimChooser::Get().rememberedIntro,
        NIS::CAnimChooser::Get().countdownTake);
    Report(text, std::strlen(text));
}

TEST(ProgramRun, TheRaceIntroPlaysBeforeTheCountdownWithItsCarsAndEngineRevs) {
    const ChildRun run = RunProgram(kBootRaceStarted + 120, &WatchIntro, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    // (Waiting,) loading, loaded, the matchup, playing, over: the first
    // state passes within the frame the script asks for the intro in.
    EXPECT_EQ(run.report.rfind("states ", 0), 0u) << run.report;
    EXPECT_NE(run.report.find("2 3 5 6 8; "), std::string::npos) << run.report;
    // The rev manager heard of the scene (its file loaded while it played)
    // and of its end.
    EXPECT_NE(run.report.find("revs 1 started 1 loaded 1 stopped, loaded while playing 1;"),
              std::string::npos)
        << run.report;
    // Both scene cars drove their tracks while the race stood (16 m and 3 m),
    // up to their spots on the grid: the player's where it stood, the first
    // computer racer's 5 m to its left and 16 m ahead.
    EXPECT_NE(run.report.find("cars moved 16.0 3.0, ended at 0.0 0.0 and -5.0 16.0;"), std::string::npos)
        << run.report;
    EXPECT_NE(run.report.find("race ran while playing 0;"), std::string::npos) << run.report;
    // The grid settled (a quarter of a second) and the countdown (3 s) ran
    // once the intro was over.
    const size_t at = run.report.find("race after the intro ");
    ASSERT_NE(at, std::string::npos) << run.report;
    const int after = std::atoi(run.report.c_str() + at + 21);
    EXPECT_GE(after, 190) << run.report;
    EXPECT_LE(after, 200) << run.report;
    EXPECT_NE(run.report.find("cars held after 0"), std::string::npos) << run.report;
    // View 1 showed the scene's camera take while it played (3 s).
    const size_t take = run.report.find("take frames ");
    ASSERT_NE(take, std::string::npos) << run.report;
    EXPECT_GE(std::atoi(run.report.c_str() + take + 12), 150) << run.report;
    // and the drive camera is back once it is over.
    EXPECT_NE(run.report.find("camera after CDActionDrive"), std::string::npos) << run.report;
    // The four racers and the car the scene made for itself, which went
    // with the scene.
    EXPECT_NE(run.report.find("scene cars 5, vehicles after 4;"), std::string::npos) << run.report;
    // The pre-race matchup (relayed offline) took the player's controls, and
    // the race's start gave them back.
    EXPECT_NE(run.report.find("controls taken 1, back 1"), std::string::npos) << run.report;
    // The sound system saw the scene play (state 13, the playing phase, its
    // key and start) on the frames view 1 showed it.
    const size_t sound = run.report.find("sound frames ");
    ASSERT_NE(sound, std::string::npos) << run.report;
    EXPECT_GE(std::atoi(run.report.c_str() + sound + 13), 150) << run.report;
    // The cinematic camera's effects were the game's on those frames: its
    // freeze channel holds the playing scene's own frame.
    const size_t freeze = run.report.find("freeze record frames ");
    ASSERT_NE(freeze, std::string::npos) << run.report;
    EXPECT_GE(std::atoi(run.report.c_str() + freeze + 21), 150) << run.report;
    // The cinematic reads its cars' drawn frames from the renderer.
    const size_t matrix = run.report.find("car matrix frames ");
    ASSERT_NE(matrix, std::string::npos) << run.report;
    EXPECT_GE(std::atoi(run.report.c_str() + matrix + 18), 150) << run.report;
    // The chooser judged the sample's intro record against the race (any
    // kind, group, racer count and hub pass it) and took it over the
    // fallback: its countdown take is the record's 0, not the fallback's -1.
    EXPECT_NE(run.report.find("chose Intro01 with countdown take 0"), std::string::npos) << run.report;
}

// The intro's starter, a character on the sample skeleton "ROOT", plays the
// sample bank's walk while the intro plays: its pose comes from the linked
// bank image's delta-compressed rotations (bones 1 to 7 swing about x by up
// to 0.2) and its root's translation track (forwards along y, a metre over
// the walk's 30 frames); and the sample wave over it, one float of bones 2
// to 7 moved by each of its channels (four-component and single-axis block
// rotations, keyed and stepped quaternions, raw Euler angles, a 4-bit delta
// stream, block-delta floats, keyed floats, a stateless rotation).
constexpr int kWaveFloats[] = {2 * 12 + 5, 3 * 12 + 6, 4 * 12 + 6,  5 * 12 + 5, 6 * 12 + 6,
                               6 * 12 + 8, 7 * 12 + 8, 7 * 12 + 10, 7 * 12 + 9, 7 * 12 + 5};
constexpr int kWaveCount = int(sizeof kWaveFloats / sizeof kWaveFloats[0]);
struct StarterSeen {
    bool played = false, reported = false;
    int characters = 0;
    float bone1Low = 1.0f, bone1High = -1.0f; // bone 1's rotation x
    float rootLow = 1e9f, rootHigh = -1e9f;   // the root's translation y
    float waveLow[kWaveCount], waveHigh[kWaveCount];
    StarterSeen() {
        for (int i = 0; i < kWaveCount; ++i) {
            waveLow[i] = 1e9f;
            waveHigh[i] = -1e9f;
        }
    }
};
StarterSeen gStarter;
void WatchStarter(int pass) {
    if (pass == 0) TheBootToRace.opponentCount = 3;
    LeaveTheMatchup();
    NIS::NISActivity* nis = NIS::NISActivity::Current();
    NIS::CAnimScene* scene = nis != nullptr && nis->IsPlaying() ? nis->GetScene() : nullptr;
    if (scene != nullptr) {
        gStarter.played = true;
        int characters = 0;
        for (IAnimEntity* e : scene->entities) {
            if (e == nullptr || e->GetKind() != IAnimEntity::kCharacter) continue;
            ++characters;
            if (e->Key() != StringHash("Intro01Starter")) continue; // the onlooker idles
            const AnimController* c = e->GetController();
            if (c == nullptr || c->pose.pose == nullptr || c->pose.boneCount < 2) continue;
            gStarter.bone1Low = std::min(gStarter.bone1Low, c->pose.pose[12 + 4]);
            gStarter.bone1High = std::max(gStarter.bone1High, c->pose.pose[12 + 4]);
            gStarter.rootLow = std::min(gStarter.rootLow, c->pose.pose[9]);
            gStarter.rootHigh = std::max(gStarter.rootHigh, c->pose.pose[9]);
            if (c->pose.boneCount < 8) continue;
            for (int i = 0; i < kWaveCount; ++i) {
                gStarter.waveLow[i] = std::min(gStarter.waveLow[i], c->pose.pose[kWaveFloats[i]]);
                gStarter.waveHigh[i] = std::max(gStarter.waveHigh[i], c->pose.pose[kWaveFloats[i]]);
            }
        }
        gStarter.characters = std::max(gStarter.characters, characters);
    }
    if (gStarter.reported || !gStarter.played || scene != nullptr) return;
    gStarter.reported = true;
    int waved = 0;
    for (int i = 0; i < kWaveCount; ++i)
        if (gStarter.waveHigh[i] - gStarter.waveLow[i] > 0.01f) ++waved;
    char text[160];
    std::snprintf(text, sizeof text, "characters %d; bone 1 swing %.2f; root moved %.1f; waved %d of %d",
                  gStarter.characters, double(gStarter.bone1High - gStarter.bone1Low),
                  double(gStarter.rootHigh - gStarter.rootLow), waved, kWaveCount);
    Report(text, std::strlen(text));
}

TEST(ProgramRun, TheIntroStarterPlaysTheSampleBanksWalkAndWave) {
    const ChildRun run = RunProgram(kBootRaceStarted, &WatchStarter, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report.rfind("characters 2; ", 0), 0u) << run.report; // the starter and the onlooker
    const size_t swing = run.report.find("bone 1 swing ");
    ASSERT_NE(swing, std::string::npos) << run.report;
    EXPECT_GT(std::atof(run.report.c_str() + swing + 13), 0.2) << run.report;
    const size_t moved = run.report.find("root moved ");
    ASSERT_NE(moved, std::string::npos) << run.report;
    EXPECT_GT(std::atof(run.report.c_str() + moved + 11), 0.5) << run.report;
    EXPECT_NE(run.report.find("; waved 10 of 10"), std::string::npos) << run.report;
}

// The intro's onlooker casts its blob shadow: each view's world models end
// with the scene's shadows, which queue one quad with the "CHARACTERSHADOW"
// texture under the onlooker, a hundredth above the node it stands on.
struct ShadowsSeen final : CharacterShadowQueue {
    void QueueQuad(const render::eView&, const ShadowVertex corners[4], TextureInfo* texture) override {
        if (texture == nullptr || texture != gCharacterShadowTexture) return;
        ++quads;
        height = corners[0].z;
        width = std::hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
    }
    int quads = 0;
    float height = 0, width = 0;
    float standsAt = 0;
    bool reported = false, played = false;
};
ShadowsSeen gShadows;
void WatchShadows(int pass) {
    if (pass == 0) {
        TheBootToRace.opponentCount = 3;
        InstallCharacterShadowQueue(&gShadows);
    }
    LeaveTheMatchup();
    NIS::NISActivity* nis = NIS::NISActivity::Current();
    NIS::CAnimScene* scene = nis != nullptr && nis->IsPlaying() ? nis->GetScene() : nullptr;
    if (scene != nullptr) {
        gShadows.played = true;
        for (IAnimEntity* e : scene->entities)
            if (e != nullptr && e->Key() == StringHash("Intro01Onlooker") && e->AnchorNode() != nullptr)
                gShadows.standsAt = e->AnchorNode()->WorldMatrix().m[3][2];
    }
    if (gShadows.reported || !gShadows.played || scene != nullptr) return;
    gShadows.reported = true;
    char text[128];
    std::snprintf(text, sizeof text, "shadows %d; above the node %.3f; width %.2f", gShadows.quads,
                  double(gShadows.height - gShadows.standsAt), double(gShadows.width));
    Report(text, std::strlen(text));
}

TEST(ProgramRun, TheIntroOnlookerCastsItsShadow) {
    const ChildRun run = RunProgram(kBootRaceStarted, &WatchShadows, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.report.rfind("shadows ", 0), 0u) << run.report;
    EXPECT_GT(std::atoi(run.report.c_str() + 8), 10) << run.report;
    EXPECT_NE(run.report.find("; above the node 0.010; width 0.70"), std::string::npos) << run.report;
}

// The race after its intro starts from the same state however late the
// intro's scene is made: its files load on the file thread, so the frame on
// which the scene can be made varies from run to run. The race's script
// asks for it a second after the grid stands; once with the file thread at
// work and once with it held for a few passes as the scene's files are
// asked for, with the pre-race matchup left on the same pass,
// the computer racers are in the same places, to the last bit, two and a
// half seconds into the race. Each pass waits for the reads already asked
// for (unless the file thread is held), so that a loaded machine's slow
// file thread does not make the scene later than the run means it to be: a
// scene ended much later hands the cars back to the grid with less time to
// settle before the start.
struct LateIntro {
    int hold = 0; // passes the file thread is held once the scene's files are asked for
    int heldAt = -1;
    int gridAt = -1;  // the grid's first pass
    int raceAt = -1;  // the race's start
    int sceneAt = -1; // the scene made (loaded)
};
LateIntro gLate;
constexpr int kLateMatchupLeft = 150; // passes after the grid stood, the matchup up in both runs
constexpr int kLateReportAfter = 150; // passes into the race

void PlayALateIntro(int pass) {
    GRaceStatus* race = GRaceStatus::Get();
    const bool gridStands = race != nullptr && race->GetRacerCount() > 0 && !race->MasterTimer().IsRunning();
    if (pass == 0) TheBootToRace.opponentCount = 3;
    if (gLate.gridAt < 0 && gridStands) gLate.gridAt = pass;
    if (gLate.heldAt >= 0 && pass == gLate.heldAt + gLate.hold) QueuedFileThread::Resume();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QueuedFileThread::IsSuspended() && HasQueuedFileReads() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (NIS::NISActivity* nis = NIS::NISActivity::Current()) {
        // The scene's files are asked for: the file thread is held.
        if (gLate.hold > 0 && gLate.heldAt < 0 && nis->GetState() == NIS::kNISLoading) {
            gLate.heldAt = pass;
            QueuedFileThread::Suspend();
        }
        if (gLate.sceneAt < 0 && nis->GetState() >= NIS::kNISLoaded) gLate.sceneAt = pass;
        if (nis->IsInMatchup() && pass >= gLate.gridAt + kLateMatchupLeft) {
            Hermes::Message exit(Hermes::Kinds::kMNotifyExitMatchup, 16);
            exit.Post(Hermes::Ports::kGameplay);
        }
    }
    if (gLate.raceAt < 0 && race != nullptr && race->MasterTimer().IsRunning()) gLate.raceAt = pass;
    if (gLate.raceAt < 0 || pass != gLate.raceAt + kLateReportAfter) return;
    std::string places;
    int moving = 0;
    for (int i = 0; i < race->GetRacerCount(); ++i) {
        const ISimable* car = ISimable::FindInstance(race->Slot(i).simable);
        const IRigidBody* body = car != nullptr ? car->GetRigidBody() : nullptr;
        if (body == nullptr) continue;
        const Vector3& p = body->GetPosition();
        if (body->GetSpeed() > 1.0f) ++moving;
        char line[96];
        std::snprintf(line, sizeof line, " %a %a %a", double(p.x), double(p.y), double(p.z));
        places += line;
    }
    const std::string text = "scene made " + std::to_string(gLate.sceneAt - gLate.gridAt) + ", race from " +
                             std::to_string(gLate.raceAt - gLate.gridAt) + ", moving " +
                             std::to_string(moving) + ":" + places;
    Report(text.c_str(), text.size());
}

TEST(ProgramRun, TheRaceAfterItsIntroStartsTheSameHoweverLateTheSceneIsMade) {
    std::string reports[2];
    int sceneAt[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        gLate = LateIntro{};
        gLate.hold = run == 0 ? 0 : 7;
        const ChildRun child = RunProgram(1100, &PlayALateIntro, {"--race", "SAMPLE"});
        EXPECT_EQ(child.status, 0);
        reports[run] = child.report;
        sceneAt[run] = std::atoi(child.report.c_str() + std::strlen("scene made "));
        ASSERT_EQ(child.report.rfind("scene made ", 0), 0u) << child.report;
    }
    EXPECT_GT(sceneAt[1], sceneAt[0]) << reports[0] << "\n" << reports[1];
    // The computer racers are under way (the player's car, with no keys,
    // stands).
    EXPECT_NE(reports[0].find(", moving 3:"), std::string::npos) << reports[0];
    // The same start, the same cars on it.
    const std::string after0 = reports[0].substr(reports[0].find(", race from "));
    const std::string after1 = reports[1].substr(reports[1].find(", race from "));
    EXPECT_EQ(after0, after1);
}

// The players' controls at the start: taken while the cars stand on the
// grid (as the pre-race matchup of a race's intro takes them), given back
// when the countdown ends.
std::string gControls;
void TakeControlsOnTheGrid(int pass) {
    GRaceStatus* race = GRaceStatus::Get();
    const bool gridStands = race != nullptr && race->GetRacerCount() > 0 && !race->MasterTimer().IsRunning();
    const IInputPlayer* input = PlayerInput();
    if (gControls.empty() && gridStands && input != nullptr) {
        const_cast<IInputPlayer*>(input)->DisableInput();
        gControls = "taken";
    }
    if (RacePass(pass) != 10) return;
    char text[64];
    std::snprintf(text, sizeof text, "%s; racing %d, disabled %d", gControls.c_str(),
                  race != nullptr && race->MasterTimer().IsRunning() ? 1 : 0,
                  input != nullptr && input->IsInputDisabled() ? 1 : 0);
    Report(text, std::strlen(text));
}

TEST(ProgramRun, ThePlayersGetTheirControlsBackWhenTheRaceStarts) {
    const ChildRun run = RunProgram(kBootRaceStarted + 20, &TakeControlsOnTheGrid, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.report, "taken; racing 1, disabled 0");
}

// --- a race movie

// A race script's movie, asked for once the cars are on the grid: a movie
// of the sample, then one whose file is missing. Seen pass by pass: the
// front end's race movie flow, the movie player, and the finished messages
// the script waits for.
struct RaceMovieSeen {
    int asked = 0;    // movies asked for
    int finished = 0; // MNotifyMovieFinished heard
    int flows = 0;    // passes on which the race movie flow came up
    bool played = false;
    bool inFlow = false;
};
RaceMovieSeen gRaceMovie;

void WatchRaceMovie(int pass) {
    GRaceStatus* race = GRaceStatus::Get();
    FEManager* root = pass == 0 ? nullptr : FEManager::Get();
    if (race == nullptr || race->GetRacerCount() == 0 || root == nullptr || GMoviePlayer::Get() == nullptr)
        return;
    const bool inFlow = root->GetSubState() == FEMode_RaceMovie && root->GetChild() != nullptr;
    if (inFlow && !gRaceMovie.inFlow) ++gRaceMovie.flows;
    gRaceMovie.inFlow = inFlow;
    if (GetFEMoviePlayer() != nullptr) gRaceMovie.played = true;
    if (gRaceMovie.asked == 0) {
        Hermes::SubscribeFunction([](const Hermes::Message&) { ++gRaceMovie.finished; },
                                  Hermes::Kinds::kMNotifyMovieFinished, Hermes::Ports::kGameplay);
        GMoviePlayer::Get()->Play("dlc_fmv02_drag");
        gRaceMovie.asked = 1;
    } else if (gRaceMovie.asked == 1 && gRaceMovie.finished == 1 && !inFlow) {
        GMoviePlayer::Get()->Play("no_such_movie");
        gRaceMovie.asked = 2;
    }
    if (pass != 590) return;
    char text[96];
    std::snprintf(text, sizeof text, "asked %d flows %d played %d finished %d up %d", gRaceMovie.asked,
                  gRaceMovie.flows, gRaceMovie.played ? 1 : 0, gRaceMovie.finished, inFlow ? 1 : 0);
    Report(text, std::strlen(text));
}

TEST(ProgramRun, ARaceMoviePlaysInTheFrontEndAndItsEndReachesTheScript) {
    const ChildRun run = RunProgram(600, &WatchRaceMovie, {"--race", "SAMPLE"});
    EXPECT_EQ(run.status, 0);
    // Both came up as the race movie flow; the sample's movie played; each
    // one's end (the second's file is missing) was heard, and no flow stays.
    EXPECT_EQ(run.report, "asked 2 flows 2 played 1 finished 2 up 0");
}

// --- the online main menu's login

// The deepest flow of the front end each time it changes: the login flow
// with its sub-state and its dialog's text, or the main menu's sub-state.
std::string gLastFlow;
void ReportLoginFlow(int pass) {
    FEManager* root = pass == 0 ? nullptr : FEManager::Get();
    if (root == nullptr) return;
    FEStateManager* deepest = root->GetDeepestActive();
    std::string now;
    if (auto* login = dynamic_cast<FEPCOnlineLoginStateManager*>(deepest)) {
        char text[48];
        std::snprintf(text, sizeof text, "login %d %08X;", login->GetSubState(),
                      unsigned(login->DialogText()));
        now = text;
    } else if (auto* menu = dynamic_cast<FEOnlineMainStateManager*>(deepest)) {
        now = "menu " + std::to_string(menu->GetSubState()) + ";";
    }
    if (now.empty() || now == gLastFlow) return;
    gLastFlow = now;
    Report(now.data(), now.size());
}

// Through the full front end's main menu: the quick-match level's first item,
// chosen while logged out, brings the login flow up over the menu with its
// connecting dialog; without an online service the login ends on its error
// dialog, and Enter there gives the menu back.
TEST(ProgramRun, TheMainMenusQuickMatchAsksForTheLoginAndAFailedOneGivesTheMenuBack) {
    const std::string keys =
        (std::filesystem::temp_directory_path() / ("tarmac-login-keys-" + std::to_string(getpid()))).string();
    {
        std::FILE* f = std::fopen(keys.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("900 RETURN 5\n1000 DOWN 2\n1040 DOWN 2\n1080 RETURN 3\n1140 RETURN 3\n1500 RETURN 3\n",
                   f);
        std::fclose(f);
    }
    const ChildRun run = RunProgram(1700, &ReportLoginFlow, {"--full-front-end", "--keys", keys});
    std::filesystem::remove(keys);
    EXPECT_EQ(run.status, 0);
    char connecting[32];
    std::snprintf(connecting, sizeof connecting, "login 0 %08X;", unsigned(PCLoginTexts::kConnecting));
    const size_t asked = run.report.find(connecting);
    ASSERT_NE(asked, std::string::npos) << run.report;
    // The error's text follows the code the service layer reports.
    const size_t refused = run.report.find("login 28 ", asked);
    ASSERT_NE(refused, std::string::npos) << run.report;
    EXPECT_NE(run.report.find("menu 2;", refused), std::string::npos) << run.report;
}

// The login flow, named by whether the messenger flow asked for it, and the
// menu.
void ReportMessengerLogin(int pass) {
    FEManager* root = pass == 0 ? nullptr : FEManager::Get();
    if (root == nullptr) return;
    FEStateManager* deepest = root->GetDeepestActive();
    std::string now;
    if (auto* login = dynamic_cast<FEPCOnlineLoginStateManager*>(deepest)) {
        const bool byMessenger = dynamic_cast<FEMessengerStateManager*>(login->GetParent()) != nullptr;
        now = std::string(byMessenger ? "messenger " : "") + "login " + std::to_string(login->GetSubState()) +
              ";";
    } else if (auto* menu = dynamic_cast<FEOnlineMainStateManager*>(deepest)) {
        now = "menu " + std::to_string(menu->GetSubState()) + ";";
    }
    if (now.empty() || now == gLastFlow) return;
    gLastFlow = now;
    Report(now.data(), now.size());
}

// The main menu's messenger item, chosen while logged out, asks for the
// login first; without an online service the login ends on its error
// dialog, and Enter there leaves the messenger for the menu.
TEST(ProgramRun, TheMainMenusMessengerAsksForTheLoginAndAFailedOneGivesTheMenuBack) {
    const std::string keys =
        (std::filesystem::temp_directory_path() / ("tarmac-messenger-keys-" + std::to_string(getpid())))
            .string();
    {
        std::FILE* f = std::fopen(keys.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("900 RETURN 5\n1000 DOWN 2\n1040 DOWN 2\n1080 DOWN 2\n1120 DOWN 2\n1160 RETURN 3\n"
                   "1500 RETURN 3\n",
                   f);
        std::fclose(f);
    }
    const ChildRun run = RunProgram(1700, &ReportMessengerLogin, {"--full-front-end", "--keys", keys});
    std::filesystem::remove(keys);
    EXPECT_EQ(run.status, 0);
    const size_t asked = run.report.find("messenger login 0;");
    ASSERT_NE(asked, std::string::npos) << run.report;
    const size_t refused = run.report.find("messenger login 28;", asked);
    ASSERT_NE(refused, std::string::npos) << run.report;
    EXPECT_NE(run.report.find("menu 2;", refused), std::string::npos) << run.report;
}

// The login flow, named by whether the leaderboard asked for it, and the
// menu.
void ReportLeaderboardLogin(int pass) {
    FEManager* root = pass == 0 ? nullptr : FEManager::Get();
    if (root == nullptr) return;
    FEStateManager* deepest = root->GetDeepestActive();
    std::string now;
    if (auto* login = dynamic_cast<FEPCOnlineLoginStateManager*>(deepest)) {
        const bool byBoard = dynamic_cast<FELeaderboardStateManager*>(login->GetParent()) != nullptr;
        now = std::string(byBoard ? "leaderboard " : "") + "login " + std::to_string(login->GetSubState()) +
              ";";
    } else if (auto* menu = dynamic_cast<FEOnlineMainStateManager*>(deepest)) {
        now = "menu " + std::to_string(menu->GetSubState()) + ";";
    }
    if (now.empty() || now == gLastFlow) return;
    gLastFlow = now;
    Report(now.data(), now.size());
}

// The main menu's first leaderboard, chosen while logged out, asks for the
// login first; without an online service the login ends on its error
// dialog, and Enter there closes the board and gives the menu back.
TEST(ProgramRun, TheMainMenusLeaderboardAsksForTheLoginAndAFailedOneGivesTheMenuBack) {
    const std::string keys =
        (std::filesystem::temp_directory_path() / ("tarmac-board-keys-" + std::to_string(getpid()))).string();
    {
        std::FILE* f = std::fopen(keys.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("900 RETURN 5\n1000 DOWN 2\n1040 DOWN 2\n1080 DOWN 2\n1120 RETURN 3\n1160 RETURN 3\n"
                   "1500 RETURN 3\n",
                   f);
        std::fclose(f);
    }
    const ChildRun run = RunProgram(1700, &ReportLeaderboardLogin, {"--full-front-end", "--keys", keys});
    std::filesystem::remove(keys);
    EXPECT_EQ(run.status, 0);
    const size_t asked = run.report.find("leaderboard login 0;");
    ASSERT_NE(asked, std::string::npos) << run.report;
    const size_t refused = run.report.find("leaderboard login 28;", asked);
    ASSERT_NE(refused, std::string::npos) << run.report;
    EXPECT_NE(run.report.find("menu 2;", refused), std::string::npos) << run.report;
}

// --- the garage's customise flow on the sample

// The flow opened over the main menu as the hub tree's garage item opens it
// (the hub tree itself belongs to a career's hub, which the program has not),
// for a car of the player's own made from the starting garage's stock car,
// with the career's cash set; then each sub-state the flow shows, with the
// part list's rows and the cart (its items and what they cost), back on the
// car list after the part list the blueprint's wheel (the one bought, the
// one it had, or another) and the cash, and the flow's end.
bool gGarageOpened = false;
int gGarageEntries = 0;
int gGarageStartCash = 20000;
bool gGarageReportKit = false;
// Report the blueprint's body paint and vinyl layers instead of the wheel.
bool gGarageReportPaint = false;
// Report the blueprint's engine package and shaped hood instead of the wheel.
bool gGarageReportUpgrade = false;
// Report the paint screen's target and the members of the paint group on
// top of the preview, and the blueprint's spoke paints instead of the wheel.
bool gGarageReportSpokes = false;
// Report the placement editor's layer's two scale bytes.
bool gGarageReportPlacement = false;
int32_t gGarageCar = -1;
bool gGarageListed = false;
bool gGarageCarShown = false;
CarPart gBoughtWheel{};
CarPart gStartWheel{};
std::string gGarageLast;
int GarageCash() {
    int cash = 0;
    DALManager::Get().GetInt(6005, &cash, -1, -1, -1);
    return cash;
}
CarPart BlueprintWheel() {
    CarPart wheel{};
    wheel.Clear();
    const FEPlayerCarEntry* car = GetPlayerCarDB()->FindCarByHandle(gGarageCar);
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    if (const CarPart* part = record != nullptr ? record->GetPartInSlot(0, 95) : nullptr) wheel = *part;
    return wheel;
}
// The blueprint's body kit: its type and number.
std::string BlueprintKit() {
    const FEPlayerCarEntry* car = GetPlayerCarDB()->FindCarByHandle(gGarageCar);
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    uint32_t type = 0, number = 0;
    if (record == nullptr || !record->GetBodyKit(0, &type, &number)) return "none";
    return std::to_string(type) + " " + std::to_string(number);
}
// The blueprint's body paint (its swatch's name, its steps) and its layers.
std::string BlueprintPaintAndLayers() {
    const FEPlayerCarEntry* car = GetPlayerCarDB()->FindCarByHandle(gGarageCar);
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    if (record == nullptr) return "none";
    const CarPart* swatch = record->GetPartInSlot(0, kCarSlotBodyPaintSwatch);
    std::string paint = swatch == nullptr || !swatch->IsPresent()                ? "none"
                        : swatch->GetPartNameHash() == StringHash("SWATCH_RED")  ? "red"
                        : swatch->GetPartNameHash() == StringHash("SWATCH_BLUE") ? "blue"
                                                                                 : "other";
    const FEBlueprint& bp = record->mBlueprints[0];
    return "paint " + paint + " layers " + std::to_string(bp.GetVinylLayerCount());
}
// The blueprint's spoke paints, front then rear: each swatch's name (or
// "none") and its steps.
std::string BlueprintSpokes() {
    const FEPlayerCarEntry* car = GetPlayerCarDB()->FindCarByHandle(gGarageCar);
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    if (record == nullptr) return "none";
    std::string text = "spokes";
    for (const int slot : {155, 158}) {
        const CarPart* swatch = record->GetPartInSlot(0, slot);
        const uint32_t name = swatch != nullptr && swatch->IsPresent() ? swatch->GetPartNameHash() : 0;
        text += name == 0                                   ? " none"
                : name == StringHash("SWATCH_RED")          ? " red"
                : name == StringHash("SWATCH_BLUE")         ? " blue"
                : name == StringHash("WHEEL_SWATCH_SILVER") ? " silver"
                : name == StringHash("WHEEL_SWATCH_BLACK")  ? " black"
                                                            : " other";
        uint8_t s = 0, b = 0;
        record->GetPaintPosition(0, Garage::GetSwatchPaintIndex(slot), &s, &b);
        text += " " + std::to_string(s) + " " + std::to_string(b);
    }
    return text;
}
// The blueprint's engine package (its kit number, or "none") and its hood:
// present or not, and the hood zone's first shaping value (in hundredths).
std::string BlueprintUpgrade() {
    const FEPlayerCarEntry* car = GetPlayerCarDB()->FindCarByHandle(gGarageCar);
    const FECustomizationRecord* record = car != nullptr ? car->GetCustomization() : nullptr;
    if (record == nullptr) return "none";
    // The data source answers into one part: read one slot at a time.
    const CarPart* part = record->GetPartInSlot(0, 124);
    const std::string engine =
        part != nullptr && part->IsPresent() ? std::to_string(part->mKitNumber) : "none";
    part = record->GetPartInSlot(0, kCarSlotHood);
    const bool hood = part != nullptr && part->IsPresent();
    const int shaped = int(std::lround(record->mBlueprints[0].GetMorphValue(12, 0) * 100.0f));
    return "engine " + engine + " hood " + (hood ? "fitted" : "none") + " shaped " + std::to_string(shaped);
}
void DriveGarage(int pass) {
    FEManager* root = pass == 0 ? nullptr : FEManager::Get();
    if (root == nullptr) return;
    FEStateManager* deepest = root->GetDeepestActive();
    const bool menu = dynamic_cast<FEMainStateManager*>(deepest) != nullptr &&
                      deepest->GetSubState() == FEMainStates::kMenu;
    // The second entry, once the first has ended.
    if (gGarageOpened && gGarageEntries == 1 && menu && gGarageLast.rfind("left;", 0) == 0) {
        ++gGarageEntries;
        FEFlowRequest request{deepest, 0};
        if (FEStateManager* flow = FEFlows::Create(Garage::kCustomizeFlow, request))
            root->PushChildAtDeepest(flow);
        return;
    }
    if (!gGarageOpened && pass > 1000 && menu) {
        gGarageOpened = true;
        ++gGarageEntries;
        DALManager::Get().SetInt(6005, gGarageStartCash, -1, -1, -1);
        DALVehicleCommands::GetStockCars stock;
        stock.Execute();
        if (stock.mCars.empty()) return;
        DALVehicleCommands::CreateCustomizableCar car(stock.mCars[0].mHandle, 0);
        car.Execute();
        gGarageCar = car.mHandle;
        gStartWheel = BlueprintWheel();
        FEFlowRequest request{deepest, 0};
        if (FEStateManager* flow = FEFlows::Create(Garage::kCustomizeFlow, request))
            root->PushChildAtDeepest(flow);
        return;
    }
    std::string now;
    if (auto* summary = dynamic_cast<FEBlueprintSummaryStateManager*>(deepest)) {
        // The blueprint summary's page: its sub-state and rows.
        now = "summary " + std::to_string(summary->GetSubState());
        for (const auto& row : summary->Rows())
            now += std::string(" | ") + row->label + ": " + row->value;
        now += ";";
    } else if (auto* paint = dynamic_cast<Garage::FECustomizePaintStateManager*>(deepest)) {
        now = "paint " + std::to_string(paint->GetSubState());
        gGarageListed = true;
        if (Garage::FECustomizePaint* screen = Garage::FECustomizePaint::Get()) {
            Garage::PaintRecord record;
            screen->GetPaintRecord(&record);
            now += " swatch " + std::to_string(screen->Model().HueBar().GetInt()) + " cell " +
                   std::to_string(screen->Model().GetCell());
            if (gGarageReportSpokes) {
                const Garage::ISelectablePart* top = Garage::CustomizeSession::Get().GetTopPreview(0);
                const auto* group = top != nullptr && top->GetKey() == Garage::kSpokePaintGroupKey
                                        ? static_cast<const Garage::GroupSelectablePart*>(top)
                                        : nullptr;
                now += " target " + std::to_string(screen->Targets().GetIndex()) + " group " +
                       std::to_string(group != nullptr ? int(group->Members().size()) : -1);
            }
        }
        now += ";";
    } else if (auto* tuning = dynamic_cast<Garage::FECustomizeTuningStateManager*>(deepest)) {
        const Garage::FECustomizeTuning* screen = Garage::FECustomizeTuning::Get();
        now = "tuning " + std::to_string(tuning->GetSubState()) + " category " +
              std::to_string(tuning->GetCategory()) + " rows " +
              std::to_string(screen != nullptr ? screen->GetSliderCount() : -1) + ";";
    } else if (auto* morph = dynamic_cast<Garage::FEMorphsmithStateManager*>(deepest)) {
        // The shaping screen: its sliders once the car is ready, and the
        // first slider's value (in hundredths).
        const Garage::FE_Morphsmith* screen = Garage::FE_Morphsmith::Get();
        const int sliders = screen != nullptr && screen->IsBuilt() ? screen->GetSliderRowCount() : 0;
        now = "morph " + std::to_string(morph->GetSubState()) + " sliders " + std::to_string(sliders);
        if (const Garage::MS_Slider* row = sliders > 0 ? screen->GetSliderRow(0) : nullptr)
            now += " value " + std::to_string(int(std::lround(row->GetSlider().GetValue() * 100.0f)));
        now += ";";
    } else if (Garage::FECustomizeStateManager::Current() != nullptr && deepest != nullptr &&
               deepest->GetParent() == Garage::FECustomizeStateManager::Current() &&
               dynamic_cast<FEMoviesStateManager*>(deepest) != nullptr) {
        now = "tutorial;";
    } else if (Garage::FECustomizeStateManager* flow = Garage::FECustomizeStateManager::Current();
               flow == deepest) {
        // The car list stands the selected car in the garage, once.
        if (const Garage::FeGarageMain* scene = Garage::FeGarageMain::Get();
            !gGarageCarShown && flow->GetSubState() == 1 && scene != nullptr && scene->IsCarVisible() &&
            scene->GetShownCount() > 0 && scene->GetRide() != nullptr && scene->GetRide()->mCarType != 0) {
            gGarageCarShown = true;
            Report("garage car shown;", 17);
        }
        now = "garage " + std::to_string(flow->GetSubState());
        if (Garage::FECustomizePartList::Get() != nullptr) {
            now += " rows " + std::to_string(flow->PartList().mParts.Count());
            gGarageListed = true;
        }
        if (Garage::FECustomizationMenu::Get() != nullptr) {
            now += " menu";
            if (gGarageReportPaint) now += " at " + std::to_string(flow->Menu().mSelected);
        }
        if (Garage::FeLayerManagement* layers = Garage::FeLayerManagement::Get())
            now += " layers " + std::to_string(layers->Items().size() - 1) + " charge " +
                   std::to_string(Garage::CustomizeSession::Get().GetVinylLayerCharge(0));
        if (Garage::FeVinylSelection* vinyls = Garage::FeVinylSelection::Get())
            now += " vinyls " + std::to_string(vinyls->GetCategoryCount());
        if (Garage::FeVinylTransform* transform = Garage::FeVinylTransform::Get()) {
            now += " transform mode " + std::to_string(transform->GetMode());
            if (const Garage::ISelectablePart* top = Garage::CustomizeSession::Get().GetTopPreview(0);
                top != nullptr && top->GetKey() == Garage::kVinylKey) {
                const auto* layer = static_cast<const Garage::VinylSelectablePart*>(top);
                int16_t x = 0;
                std::memcpy(&x, layer->mPlacement, 2);
                now += " x " + std::to_string(x);
                if (gGarageReportPlacement)
                    now += " size " + std::to_string(layer->mPlacement[5]) + " " +
                           std::to_string(layer->mPlacement[6]);
            }
        }
        // The garage's world and the collision registry its floor makes,
        // which must go with it so that the next track makes its own.
        if (FESimActivity::GarageWorldLoaded()) now += " world";
        if (WCollisionAssets::Get() != nullptr) now += " collision";
        // The dyno: its results taken and its mode rows as last drawn.
        if (flow->GetSubState() == 14) {
            const Garage::DynoShown& shown = Garage::LastDynoShown();
            now += " dyno " + std::to_string(shown.results);
            for (int row = 5; row <= 8; ++row)
                if (!shown.last[row].empty()) now += " | " + shown.last[row];
        }
        const auto& items = Garage::ShoppingCart::Get().Items();
        now += " cart " + std::to_string(items.size());
        if (!items.empty()) now += " due " + std::to_string(Garage::ShoppingCart::Get().GetTotalPrice());
        if (items.size() == 1 && items[0]->mPart != nullptr && items[0]->mPart->GetCarPart() != nullptr)
            gBoughtWheel = *items[0]->mPart->GetCarPart();
        // Back on the car list after the part list, or refused a part: the
        // blueprint and the cash.
        if ((flow->GetSubState() == 1 || flow->GetSubState() == 3) && gGarageListed && items.empty()) {
            const CarPart wheel = BlueprintWheel();
            const char* which = gBoughtWheel.IsPresent() && wheel.IsSame(gBoughtWheel) ? "bought"
                                : wheel.IsSame(gStartWheel) && wheel.IsPresent() == gStartWheel.IsPresent()
                                    ? "unchanged"
                                    : "other";
            if (gGarageReportPaint)
                now += " " + BlueprintPaintAndLayers();
            else if (gGarageReportSpokes)
                now += " " + BlueprintSpokes();
            else if (gGarageReportUpgrade)
                now += " " + BlueprintUpgrade();
            else if (gGarageReportKit)
                now += " kit " + BlueprintKit();
            else
                now += std::string(" wheel ") + which;
            now += " cash " + std::to_string(GarageCash());
        }
        now += ";";
    } else if (gGarageOpened && Garage::FECustomizeStateManager::Current() == nullptr) {
        // The summary's garage line as the run would end now.
        now = "left; " + FormatGarageSummary() + ";";
    }
    if (now.empty() || now == gGarageLast) return;
    gGarageLast = now;
    Report(now.data(), now.size());
}

// A garage key script: the start's lines, then keys from `frame` on, each
// 40 frames after a DOWN and 100 after any other key.
struct GarageScript {
    std::string text;
    int frame;
    void Key(const char* name) {
        text += std::to_string(frame) + " " + name + " 3\n";
        frame += std::strcmp(name, "DOWN") == 0 ? 40 : 100;
    }
    void Keys(std::initializer_list<const char*> names) {
        for (const char* name : names)
            Key(name);
    }
};
// From the main menu into the flow's menu, on its custom upgrades' level.
GarageScript CustomUpgradesScript() {
    return {"900 RETURN 5\n1200 RETURN 3\n1300 RETURN 3\n1400 DOWN 3\n1460 RETURN 3\n", 1560};
}

// The key script of a garage run: from the main menu into the flow's car
// list, through the category menu (custom upgrades, body parts) to the
// wheels (through the wheel dialog's front wheels) or the body kits, and
// that part list's second row, accepted; then `after`'s keys.
enum class GarageList { kFrontWheels, kBodyKits };
// After a purchase: back to the top level, down to the finish, its
// question's second button, then out of the car list.
const std::initializer_list<const char*> kGarageFinish = {"ESCAPE", "ESCAPE", "DOWN",   "DOWN", "DOWN",
                                                          "DOWN",   "DOWN",   "RETURN", "DOWN", "RETURN",
                                                          "ESCAPE", "RETURN", "RETURN"};
std::string GarageKeys(GarageList list, std::initializer_list<const char*> after) {
    GarageScript script = CustomUpgradesScript();
    script.Keys({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "RETURN"});
    if (list == GarageList::kFrontWheels)
        script.Keys({"RETURN", "RETURN"});
    else
        script.Keys({"DOWN", "RETURN"});
    script.Keys({"DOWN", "RETURN"});
    script.Keys(after);
    return script.text;
}

ChildRun RunGarage(const std::string& script, int frames = 4000) {
    const std::string keys =
        (std::filesystem::temp_directory_path() / ("tarmac-garage-keys-" + std::to_string(getpid())))
            .string();
    std::FILE* f = std::fopen(keys.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const ChildRun run = RunProgram(frames, &DriveGarage, {"--full-front-end", "--keys", keys});
    std::filesystem::remove(keys);
    return run;
}

void ExpectGarageSteps(const ChildRun& run, std::initializer_list<const char*> steps) {
    EXPECT_EQ(run.status, 0);
    size_t at = 0;
    for (const char* step : steps) {
        at = run.report.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << " in " << run.report;
    }
}

// The program's libraries on the sample: the flow's car list (its car stood
// in the garage and shown), the category
// menu, the part list's two wheels, the second (priced) bought into the
// cart, and the finish (its question's second button) that writes it into
// the blueprint and takes its price from the cash; leaving the list ends the
// flow (its save counts as done). The tutorial plays on the first entry; a
// second entry goes straight to the list.
TEST(ProgramRun, TheGaragesCustomiseFlowBuysAWheelIntoTheBlueprint) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    const ChildRun run = RunGarage(GarageKeys(GarageList::kFrontWheels, kGarageFinish));
    ExpectGarageSteps(run, {"garage car shown;", "garage 13 menu cart 0;"});
    ExpectGarageSteps(run, {"garage 1 cart 0;", "garage 13 menu cart 0;", "garage 29 menu cart 0;",
                            "garage 35 menu cart 0;", "garage 48 rows 2 cart 0;",
                            "garage 13 cart 1 due 1500;", "garage 20 menu cart 1 due 1500;",
                            "garage 1 menu cart 0 wheel bought cash 18500;", "left;"});
}

// The body kits' list: the stock kit and the priced type-2 kit, which has no
// morph targets and so goes straight into the cart; the finish puts it into
// the blueprint (its kit type and number) and takes its price. The summary's
// garage line names the screens made and the blueprint's kit.
TEST(ProgramRun, TheGaragesCustomiseFlowBuysATypeTwoBodyKit) {
    gGarageStartCash = 20000;
    gGarageReportKit = true;
    const ChildRun run = RunGarage(GarageKeys(GarageList::kBodyKits, kGarageFinish));
    ExpectGarageSteps(run, {"garage 44 rows 2 cart 0;", "garage 13 cart 1 due 4000;",
                            "garage 1 menu cart 0 kit 2 0 cash 16000;",
                            "left; tarmac: garage screens FECarsBlueprints.fng FECustomizationMenu.fng "
                            "FECustomizePart_LIST.fng; blueprint kit 2 0, paint "});
}

// With less cash than the wheel costs the accept is refused with the
// not-enough-cash message, the blueprint keeping its wheel and the cash
// untouched; dismissing it returns to the part list with the cart empty.
TEST(ProgramRun, TheGaragesCustomiseFlowRefusesAWheelThePlayerCannotAfford) {
    gGarageStartCash = 1000;
    gGarageReportKit = false;
    const ChildRun run = RunGarage(GarageKeys(GarageList::kFrontWheels, {"RETURN"}));
    ExpectGarageSteps(run, {"garage 48 rows 2 cart 0;", "garage 3 rows 2 cart 0 wheel unchanged cash 1000;",
                            "garage 48 rows 2 cart 0;"});
    EXPECT_EQ(run.report.find("cart 1"), std::string::npos) << run.report;
}

// The body paint and a vinyl through the flow: the menu's visuals, the body
// paint screen (up the grid into the hue bar, the next swatch, down to the
// grid and one cell right, committed and accepted into the cart, free), then
// the vinyls: the catalogue's vinyl at its default placement, moved two steps
// in the placement editor and accepted as the first layer, whose charge the
// layer list shows; the finish writes the blue paint and the layer into the
// blueprint, and the paint costs nothing.
TEST(ProgramRun, TheGaragesCustomiseFlowPaintsTheCarAndPlacesAVinyl) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    gGarageReportPaint = true;
    GarageScript script = CustomUpgradesScript();
    // Back from the paint the menu stands on the body paint again: two up to
    // the vinyls.
    script.Keys({"DOWN", "DOWN",   "DOWN",   "DOWN",  "DOWN",   "DOWN",   "DOWN",
                 "DOWN", "RETURN", "DOWN",   "DOWN",  "RETURN", "UP",     "UP",
                 "UP",   "RIGHT",  "DOWN",   "RIGHT", "1",      "RETURN", "UP",
                 "UP",   "RETURN", "RETURN", "RIGHT", "RIGHT",  "RETURN", "ESCAPE"});
    script.Keys(kGarageFinish);
    const ChildRun run = RunGarage(script.text, script.frame + 600);
    gGarageReportPaint = false;
    ExpectGarageSteps(run,
                      {"paint 0 swatch 0 cell 34;", "paint 0 swatch 1 cell 0;", "paint 0 swatch 1 cell 1;",
                       "garage 36 menu at 2 cart 1 due 0;", "garage 36 menu at 0 cart 1 due 0;",
                       "garage 57 vinyls 2 cart 1 due 0;", "garage 63 transform mode 0 x 160 cart 1 due 0;",
                       "garage 63 transform mode 0 x 162 cart 1 due 0;",
                       "garage 56 layers 1 charge 250 cart 1 due 0;", "garage 20 menu at 5 cart 1 due 0;",
                       "garage 1 menu at 5 cart 0 paint blue layers 1 cash 20000;", "left;"});
}

// The visuals' wheel paint and window tint open the paint screen on the
// sample car's wheel swatches and its tints (each of the screen's kinds);
// backing out leaves the cart empty. The decals offer the sample's decal,
// placed and accepted as the decal list's first layer.
TEST(ProgramRun, TheGaragesVisualsOpenTheWheelPaintAndTheWindowTintAndPlaceADecal) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    gGarageReportPaint = true;
    GarageScript script = CustomUpgradesScript();
    // Back from each paint screen the menu stands on its entry again.
    script.Keys({"DOWN",   "DOWN", "DOWN", "DOWN", "DOWN",   "DOWN",   "DOWN",  "DOWN",
                 "RETURN", "DOWN", "DOWN", "DOWN", "RETURN", "ESCAPE", "DOWN",  "RETURN",
                 "ESCAPE", "UP",   "UP",   "UP",   "RETURN", "RETURN", "RETURN"});
    const ChildRun run = RunGarage(script.text, script.frame + 400);
    gGarageReportPaint = false;
    ExpectGarageSteps(run,
                      {"garage 36 menu at 3 cart 0;", "paint 1 swatch", "garage 36 menu at 3 cart 0;",
                       "garage 36 menu at 4 cart 0;", "paint 2 swatch", "garage 36 menu at 1 cart 0;",
                       "garage 57 vinyls 1 cart 0;", "garage 63 transform mode 0", "garage 56 layers 1"});
    EXPECT_EQ(run.report.find("garage 72"), std::string::npos) << run.report;
}

// The visuals' wheel paint on all the spokes: a step back (the third
// button) from the front spokes wraps to all spokes, where the colour goes
// onto the front and the rear spokes in one group of two; up the grid into
// the hue bar, the second swatch, down and one cell right, the commit and
// the accept buy that group, and the finish writes the same swatch and
// steps into both spoke paints of the blueprint.
TEST(ProgramRun, TheGaragesWheelPaintPaintsAllTheSpokesWithOneGroup) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    gGarageReportSpokes = true;
    GarageScript script = CustomUpgradesScript();
    script.Keys({"DOWN",   "DOWN",  "DOWN", "DOWN",  "DOWN",   "DOWN",  "DOWN", "DOWN",
                 "RETURN", "DOWN",  "DOWN", "DOWN",  "RETURN", "3",     "UP",   "UP",
                 "UP",     "RIGHT", "DOWN", "RIGHT", "1",      "RETURN"});
    script.Keys(kGarageFinish);
    const ChildRun run = RunGarage(script.text, script.frame + 600);
    gGarageReportSpokes = false;
    ExpectGarageSteps(run,
                      {"target 0 group 1;", "target 2 group 2;", "paint 1 swatch 1 cell 1 target 2 group 2;",
                       "garage 36 menu cart 1 due 0;", "garage 1 menu cart 0 spokes"});
    const size_t at = run.report.find("garage 1 menu cart 0 spokes");
    ASSERT_NE(at, std::string::npos) << run.report;
    // The front spokes' swatch and steps (the second cell: 1 0) are the
    // rear spokes' too.
    std::istringstream words(run.report.substr(at + std::strlen("garage 1 menu cart 0 spokes")));
    std::string front, frontS, frontB, rear, rearS, rearB;
    words >> front >> frontS >> frontB >> rear >> rearS >> rearB;
    EXPECT_NE(front, "none") << run.report;
    EXPECT_EQ(frontS + " " + frontB, "1 0") << run.report;
    EXPECT_EQ(rear + " " + rearS + " " + rearB, front + " " + frontS + " " + frontB) << run.report;
}

// The placement editor's triggers step its mode: from moving to sizing,
// where a step up grows the layer (its width or its height by the camera's
// view) from the default placement's quarter size; accepted, the layer is
// the list's one layer, which (selected below the add row) the sixth button
// deletes.
TEST(ProgramRun, TheGaragesVinylEditorSizesALayerAndTheLayerListDeletesIt) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    gGarageReportPlacement = true;
    GarageScript script = CustomUpgradesScript();
    script.Keys({"DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "RETURN", "RETURN", "RETURN",
                 "F1", "UP", "RETURN", "DOWN", "1"});
    const ChildRun run = RunGarage(script.text, script.frame + 300);
    gGarageReportPlacement = false;
    ExpectGarageSteps(run, {"garage 63 transform mode 0 x 160 size 64 64 cart 0;",
                            "garage 63 transform mode 1 x 160 size 64 64 cart 0;", "garage 56 layers 1 ",
                            "garage 56 layers 0 "});
    const bool grown = run.report.find("transform mode 1 x 160 size 65 64 ") != std::string::npos ||
                       run.report.find("transform mode 1 x 160 size 64 65 ") != std::string::npos;
    EXPECT_TRUE(grown) << run.report;
}

// The tuning screen's triggers step its categories (wrapping from the
// suspension back to the brakes), each with its own sliders; the sixth
// button asks whether to reset, and back keeps the tuning.
TEST(ProgramRun, TheGaragesTuningTriggersStepItsCategoriesAndTheSixthButtonAsksToReset) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    GarageScript script{"900 RETURN 5\n1200 RETURN 3\n1300 RETURN 3\n", 1400};
    script.Keys({"DOWN", "DOWN", "RETURN", "F1", "F2", "F2", "1", "ESCAPE"});
    const ChildRun run = RunGarage(script.text, script.frame + 300);
    ExpectGarageSteps(run, {"tuning 0 category 0 rows 3;", "tuning 0 category 1 rows 2;",
                            "tuning 0 category 0 rows 3;", "tuning 0 category 3 rows 1;",
                            "tuning 3 category 3 rows 1;", "tuning 0 category 3 rows 1;"});
}

// The menu's tuning entry opens the tuning screen over the garage car on
// the sample's four categories (suspension first, three sliders); back puts
// the tuning into the cart (a tuning costs nothing). The Morphsmith entry
// says the car has nothing to shape (the stock car's front bumper, hood and
// spoiler carry no morph targets: it has no hood), and the quick upgrades'
// power packages list the sample car's two upgrade levels.
TEST(ProgramRun, TheGaragesMenuOpensTuningAndRefusesBodyShapingOnTheSampleCar) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    std::string script = "900 RETURN 5\n1200 RETURN 3\n1300 RETURN 3\n";
    int frame = 1400;
    // Back from the tuning the menu stands on its entry again: two down to
    // the Morphsmith entry.
    for (const char* k : {"DOWN", "DOWN", "RETURN", "ESCAPE", "DOWN", "DOWN", "RETURN", "RETURN", "UP", "UP",
                          "UP", "UP", "RETURN", "RETURN"}) {
        script += std::to_string(frame) + " " + k + " 3\n";
        frame += std::strcmp(k, "RETURN") == 0 || std::strcmp(k, "ESCAPE") == 0 ? 100 : 40;
    }
    const ChildRun run = RunGarage(script);
    ExpectGarageSteps(run, {"garage 13 menu cart 0;", "tuning 0 category 0 rows 3;",
                            "garage 13 menu cart 1 due 0;", "garage 16 menu cart 1 due 0;",
                            "garage 13 menu cart 1 due 0;", "garage 30 menu cart 1 due 0;",
                            "garage 32 rows 2 cart 1 due 0;"});
}

// The menu's dyno entry puts the garage car on the rolling road: the run
// loads the garage's own world (its marker and floor) while the screen is
// up and the configuration's rows show the sample's texts, the grip mode's
// measured rows their placeholder until the results come. The fast
// simulation drives the programme in a few seconds and its measured times
// and braking distance replace the placeholders; leaving the screen puts
// the world away.
TEST(ProgramRun, TheGaragesDynoStandsTheCarInTheGarageWorldAndShowsItsRows) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    GarageScript script{"900 RETURN 5\n1200 RETURN 3\n1300 RETURN 3\n", 1400};
    script.Keys({"DOWN", "DOWN", "DOWN", "RETURN"});
    script.frame += 300;
    script.Key("ESCAPE");
    const ChildRun run = RunGarage(script.text, script.frame + 200);
    ExpectGarageSteps(run, {"garage 13 menu cart 0;",
                            "garage 14 world collision dyno 0 | --- | --- | --- | 0.94 cart 0;",
                            "garage 14 world collision dyno 1 | ", " s | ", " s | ", " ft | 0.94 cart 0;",
                            "garage 13 menu cart 0;"});
    EXPECT_EQ(run.report.find("???"), std::string::npos) << run.report;
}

// The blueprint options' second entry opens the summary of the listed car's
// blueprint on its performance page: the mode and blueprint rows, then the
// figures, each with its text from the sample.
TEST(ProgramRun, TheGaragesBlueprintSummaryShowsItsPerformancePage) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    GarageScript script{"900 RETURN 5\n1200 RETURN 3\n", 1300};
    script.Keys({"DOWN", "RETURN"});
    const ChildRun run = RunGarage(script.text, script.frame + 200);
    ExpectGarageSteps(run, {"garage 2 cart 0;",
                            "summary 2 | Mode: Grip | Blueprint: ", " | Weight: ", " | Weight to power: ",
                            " | Red line: ", " | 0-60 mph: ", " | 0-100 mph: ", " | 60-0 mph: "});
    EXPECT_EQ(run.report.find("???"), std::string::npos) << run.report;
    // The figures are the car's own: the unnamed blueprint goes by the
    // player's name, and mass, red line and the sprint times are measured.
    EXPECT_NE(run.report.find("Blueprint: Driver (grip 0) |"), std::string::npos) << run.report;
    for (const char* unmeasured :
         {"Weight: 0 lb", "Weight to power: 0.00", "Red line: 0 rpm", "0-60 mph: 0.00 s"})
        EXPECT_EQ(run.report.find(unmeasured), std::string::npos) << unmeasured << "\n" << run.report;
}

// A quick upgrade and a shaped part through the flow: the power packages'
// first (level 1: the engine and forced-induction parts at kit 1, 2,000 +
// 1,500) goes straight into the cart; then the body parts' hood, which has a
// morph target, opens the shaping screen on the hood's zone (sub-state 4)
// with its two sliders (the target and the untouched copy, less the base);
// two steps of the first right, accepted, put the shaped hood into
// the cart beside the package. The finish writes both into the blueprint
// and takes their prices (3,500 + 800).
TEST(ProgramRun, TheGaragesCustomiseFlowBuysAQuickUpgradeAndShapesTheHood) {
    gGarageStartCash = 20000;
    gGarageReportKit = false;
    gGarageReportUpgrade = true;
    GarageScript script{"900 RETURN 5\n1200 RETURN 3\n1300 RETURN 3\n", 1400};
    // The packages' parts are not drawn, so the first visit lists them
    // before the car's geometry pack is open.
    script.Keys({"RETURN", "RETURN", "RETURN"});
    // Back in the menu on the quick upgrades' level; up to the top level.
    script.Keys({"ESCAPE", "DOWN", "RETURN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "DOWN", "RETURN",
                 "DOWN", "DOWN", "RETURN", "RETURN"});
    script.frame += 200; // the shaping screen builds its sliders once the car is ready
    script.Keys({"RIGHT", "RIGHT", "RETURN"});
    script.Keys(kGarageFinish);
    const ChildRun run = RunGarage(script.text, script.frame + 600);
    gGarageReportUpgrade = false;
    EXPECT_EQ(run.report.find("garage 32 rows 0"), std::string::npos) << run.report;
    ExpectGarageSteps(run, {"garage 32 rows 2 cart 0;", "garage 13 cart 1 due 3500;",
                            "garage 45 rows 2 cart 1", "morph 4 sliders 2 value 0;",
                            "morph 4 sliders 2 value 10;", "garage 35 menu cart 2 due 4300;",
                            "garage 1 menu cart 0 engine 1 hood fitted shaped 10 cash 15700;", "left;"});
}

} // namespace
