// tarmac_drive_writer: drives the player's car of a headless run of the
// program along the track's race line (DriveControl.h) from the start of
// its race until its racer is in, and writes the arrow keys it held as the
// drive of a key script, for the end-to-end runs whose player drives round
// the sample circuit:
//
//   tarmac_drive_writer OUT FRAMES WAIT [--race N] [--aim X Z REACH SPEED] [program arguments...]
//
// runs the program (built in, as in its tests) for FRAMES frames on the
// headless backends with the arguments (--data, --keys with the run's keys
// up to the race, ...), lets the car stand WAIT seconds after the race's
// start (the computer racers get away), and writes OUT:
// "@stage countdown done N" (the frame
// the race started on in this run) and one line "frame key held-frames" per
// press, so that the drive follows the race's start however long the way to
// it takes. With --race the run's Nth race is driven, and the drive follows
// that race's start ("@stage race N start F"). The simulation is
// deterministic: the same keys drive the same car the same way. With --aim the car leaves the line for the point (X, Z)
// once within REACH metres of it and drives into it at SPEED m/s; the drive
// ends when the car has come to a stop there.
#include "core/Vector.h"
#include "game/main/Frame.h"
#include "game/main/MainLoop.h"
#include "game/program/tests/DriveControl.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "input/dinput/InputLayer.h"
#include "physics/dynamics/RigidBody.h"
#include "platform/input/ScriptedInput.h"
#include "platform/sys/Process.h"
#include "world/WorldRaceLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int TarmacProgramEntry(int argc, char** argv);

namespace {

struct Key {
    const char* name;
    uint32_t scanCode;
    bool DriveKeys::*field;
    bool down = false;
    uint32_t since = 0;
};
Key gKeys[] = {{"UP", 0xC8, &DriveKeys::gas},
               {"DOWN", 0xD0, &DriveKeys::brake},
               {"LEFT", 0xCB, &DriveKeys::left},
               {"RIGHT", 0xCD, &DriveKeys::right}};

std::FILE* gOut = nullptr;
DriveControl* gControl = nullptr;
bool gStarted = false, gDone = false;
uint32_t gStartFrame = 0, gWaitFrames = 0;
Vector2 gAim{0.0f, 0.0f};
float gAimReach = 0.0f, gAimSpeed = 0.0f;
int64_t gTicks = 0;
// The race of the run that is driven (1 the first), and the races started so
// far: a run's later race is anchored to its own start ("race N start").
int gRaceToDrive = 1, gRacesStarted = 0;
bool gWasRunning = false;
// The frame a key pressed at a look of the clock is first held in.
constexpr uint32_t kPressDelay = 0;
// The headless backends' keyboard is their first device.
constexpr uint32_t kKeyboard = 0;

void Line(const char* text) {
    std::fputs(text, gOut);
    std::fflush(gOut);
}

void Release(Key& k, uint32_t frame) {
    if (!k.down) return;
    char line[64];
    std::snprintf(line, sizeof line, "%u %s %u\n", k.since, k.name, frame - k.since);
    Line(line);
    k.down = false;
}

const GRacerInfo* PlayerRacer(GRaceStatus& race) {
    for (int i = 0; i < race.GetRacerCount(); ++i)
        if (race.Slot(i).GetIsLocalPlayer()) return &race.Slot(i);
    return nullptr;
}

// Each look at the clock: one 60 Hz step has passed, and the keys of the
// coming frame are set.
int64_t Ticks() {
    gTicks += 1092267; // 1/60 s in 1/65536 ms
    GRaceStatus* race = GRaceStatus::Get();
    auto* input = dynamic_cast<platform::input::ScriptedInput*>(GetInputLayerBackend());
    if (race == nullptr) gWasRunning = false;
    if (race == nullptr || input == nullptr || gDone) return gTicks;
    const uint32_t frame = FrameCount() + kPressDelay;
    // The races before the one driven start and end without it.
    const bool running = race->MasterTimer().IsRunning();
    if (!gStarted && running && !gWasRunning) ++gRacesStarted;
    gWasRunning = running;
    if (!gStarted && running && gRacesStarted == gRaceToDrive) {
        gStarted = true;
        char line[64];
        if (gRaceToDrive <= 1)
            std::snprintf(line, sizeof line, "@stage countdown done %u\n", FrameCount());
        else
            std::snprintf(line, sizeof line, "@stage race %d start %u\n", gRaceToDrive, FrameCount());
        Line(line);
        gStartFrame = FrameCount();
        gControl = new DriveControl(WorldRaceLine::Get().GetPoints(2));
        if (gAimReach > 0.0f) gControl->SetAim(gAim, gAimReach, gAimSpeed);
    }
    if (!gStarted || FrameCount() < gStartFrame + gWaitFrames) return gTicks;
    const GRacerInfo* racer = PlayerRacer(*race);
    const ISimable* car = racer != nullptr ? ISimable::FindInstance(racer->simable) : nullptr;
    const IRigidBody* body = car != nullptr ? car->GetRigidBody() : nullptr;
    DriveKeys keys;
    // Once the racer is in, or the car stands where it was aimed, every key
    // goes up.
    if ((racer != nullptr && !racer->IsStillRacing()) ||
        (gControl->IsAiming() && body != nullptr && body->GetSpeed() < 1.0f)) {
        gDone = true;
    } else if (body != nullptr) {
        const Vector3& p = body->GetPosition();
        const Vector3 f = body->GetForwardVector();
        keys = gControl->Step(Vector2{p.x, p.z}, Vector2{f.x, f.z}, body->GetSpeed());
    }
    for (Key& k : gKeys) {
        const bool want = keys.*(k.field);
        if (want && !k.down) {
            k.down = true;
            k.since = frame;
        } else if (!want && k.down) {
            Release(k, frame);
        }
        input->SetKey(kKeyboard, k.scanCode, want);
    }
    return gTicks;
}
void NoSleep(uint32_t) {}
const LoopClock kClock{Ticks, 65536000.0, NoSleep};

int OneCopy(const char*) {
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT FRAMES WAIT [program arguments...]\n", argv[0]);
        return 2;
    }
    gWaitFrames = uint32_t(std::atof(argv[3]) * 60.0);
    gOut = std::fopen(argv[1], "w");
    if (gOut == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    setenv("TARMAC_BACKEND", "headless", 1);
    platform::sys::SetProcessCountOverride(&OneCopy);
    MainLoop::SetRunClock(&kClock);
    std::vector<std::string> args{"tarmac", "--frames", argv[2]};
    int first = 4;
    if (argc >= first + 2 && std::strcmp(argv[first], "--race") == 0) {
        gRaceToDrive = std::atoi(argv[first + 1]);
        if (gRaceToDrive < 1) {
            std::fprintf(stderr, "%s: --race takes a race number from 1\n", argv[0]);
            return 2;
        }
        first += 2;
    }
    if (argc >= first + 5 && std::strcmp(argv[first], "--aim") == 0) {
        gAim = Vector2{float(std::atof(argv[first + 1])), float(std::atof(argv[first + 2]))};
        gAimReach = float(std::atof(argv[first + 3]));
        gAimSpeed = float(std::atof(argv[first + 4]));
        first += 5;
    }
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);
    std::vector<char*> list;
    for (std::string& a : args)
        list.push_back(a.data());
    list.push_back(nullptr);
    return TarmacProgramEntry(int(list.size()) - 1, list.data());
}
