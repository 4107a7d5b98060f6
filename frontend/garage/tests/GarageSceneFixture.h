/*
 * Stands in for what the garage scene talks to, so a test can drive the scene step by step and
 * read back what it did. SceneDoubles owns one of each double and installs them as services for
 * its lifetime. Nothing advances by itself: a load finishes when its id is put into the loaded
 * set, scene time moves when the clock's time is written, and both are noticed at the scene's or
 * the loader's next update. Camera moves are not part of SceneDoubles; a test that needs them
 * holds the vault from CameraMoveVault as well.
 */
#pragma once
// The garage scene's test doubles: an output that records what the scene
// sends, posts and plays; a car loader whose loads finish when the test
// says; a cinematic clock; data values the test overrides; and a vault with
// the sample's camera moves.
#include "attrib/tests/support/VaultWriter.h"
#include "frontend/dal/DALManager.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/garage/FECarLoader.h"
#include "frontend/garage/FeGarageMain.h"
#include "tools/mkdata/GarageScreensSample.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GarageTest {

// Tests clear the record by assigning an empty object, which also resets the pointer, package and
// state settings. The object itself stays the installed one, since only its contents are replaced.
class RecordingSceneOutput final : public Garage::GarageSceneOutput {
public:
    void SendToTopPackage(uint32_t message) override { top.push_back(message); }
    void SendToAllPackages(uint32_t message) override { all.push_back(message); }
    void SendToPackage(const char* package, uint32_t message) override {
        // A std::string must not be built from a null pointer, so a null package is recorded as an
        // empty name.
        sent.emplace_back(package != nullptr ? package : "", message);
    }
    bool PlaySoundByName(const char* name) override {
        // Every sound counts as found, so a false result from a camera move cannot come from here.
        sounds.push_back(name);
        return true;
    }
    void PostCinematicMoment(const char* name, int index) override { moments.emplace_back(name, index); }
    void PostLoadingScreenOff(int kind) override { loadingOff.push_back(kind); }
    bool ReadPointer(float* zoom, float* x, float* y) override {
        *zoom = pointerZoom;
        *x = dragX;
        *y = dragY;
        // The zoom and drag values are written even when no drag is reported, so the caller must
        // go by the result.
        return dragging;
    }
    bool IsPackageUp(const char* package) override { return packagesUp.count(package) != 0; }
    bool IsInStateOfType(int type) override { return type == stateType; }

    std::vector<uint32_t> top, all;
    std::vector<std::pair<std::string, uint32_t>> sent;
    std::vector<std::string> sounds;
    std::vector<std::pair<std::string, int>> moments;
    std::vector<int> loadingOff;
    float pointerZoom = 0.0f, dragX = 0.0f, dragY = 0.0f;
    bool dragging = false;
    std::set<std::string> packagesUp;
    int stateType = -1;
};

// Loads get ids 1, 2, ...; a load is in once the test marks it loaded.
class StepLoader final : public Garage::FECarLoaderBackend {
public:
    // Only records the request. The id is counted up before it is returned, so the first load is 1
    // and no id is used twice.
    uint32_t Load(RideInfo& ride, int slot) override {
        slots.push_back(slot);
        carTypes.push_back(ride.mCarType);
        return ++lastId;
    }
    void Service() override { ++services; }
    bool IsLoaded(uint32_t id) override { return loaded.count(id) != 0; }
    // The id is not taken out of the loaded set, so IsLoaded goes on answering true for an
    // unloaded car.
    void Unload(uint32_t id) override { unloaded.push_back(id); }
    CarRenderInfo* FindRenderInfo(uint32_t id) override {
        // A made-up address, for instance 0x1001 for id 1: it is non-null and differs for each id,
        // but must never be dereferenced.
        return withRenderInfo ? reinterpret_cast<CarRenderInfo*>(uintptr_t(0x1000 + id)) : nullptr;
    }
    void StartCompositing(uint32_t id) override { compositing.push_back(id); }
    int CompositingState(uint32_t) override { return compositingState; }
    void Present(FrontEndCar&, const RideInfo& ride) override { presented.push_back(ride.mCarType); }
    void NotifyRoot(int event) override { events.push_back(event); }
    bool CustomizeActive() override { return customizing; }

    uint32_t lastId = 0;
    std::vector<int> slots;
    std::vector<uint32_t> carTypes;
    std::set<uint32_t> loaded;
    std::vector<uint32_t> unloaded, compositing;
    std::vector<int> events;
    std::vector<uint32_t> presented;
    int services = 0;
    bool withRenderInfo = true;
    // The tests use 2 for finished compositing and 1 for compositing still running.
    int compositingState = 2;
    bool customizing = true;
};

class SceneClock final : public Garage::GarageCinematics {
public:
    void AddMomentName(int entry, uint32_t hash) override { names.emplace_back(entry, hash); }
    bool GetSceneTime(float* seconds) override {
        *seconds = time;
        // The scene time is always available; there is no way here to play a scene without one.
        return true;
    }
    std::vector<std::pair<int, uint32_t>> names;
    float time = 0.0f;
};

// Data values: the overrides, everything else from the data-access manager.
class OverriddenData final : public DALInterface {
public:
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override {
        // An override is found by id and first index only; the other two indexes matter only when
        // the manager answers.
        auto it = ints.find({int(id), a});
        if (it == ints.end()) return DALManager::Get().GetInt(id, out, a, b, c);
        *out = it->second;
        return true;
    }
    bool SetInt(DALDataId id, int value, int a, int b, int c) override {
        // Goes past the overrides, so a value set here does not show in GetInt while an override
        // for it exists.
        return DALManager::Get().SetInt(id, value, a, b, c);
    }
    bool ExecuteCommand(DLCommandObject* command) override {
        return DALManager::Get().ExecuteCommand(command);
    }
    std::map<std::pair<int, int>, int> ints;
};

// The sample's camera moves in a vault of their own.
inline std::unique_ptr<Attrib::Test::LoadedVault> CameraMoveVault() {
    Attrib::VaultWriter w("garagemoves");
    // The count comes from the array itself, so a move added to the sample is loaded without a
    // change here.
    SampleData::AddGarageCameraMoves(
        w, SampleData::kGarageCameraMoves,
        int(sizeof SampleData::kGarageCameraMoves / sizeof SampleData::kGarageCameraMoves[0]));
    return std::make_unique<Attrib::Test::LoadedVault>("garagemoves", w.Build());
}

// The scene's services for the life of the object.
struct SceneDoubles {
    RecordingSceneOutput output;
    StepLoader loader;
    SceneClock clock;
    OverriddenData data;
    // The installers are declared after the doubles and so are destroyed before them; no service
    // is left pointing at a dead double.
    Garage::GarageSceneOutputService::Scoped outputInstalled{output};
    Garage::FECarLoaderBackendService::Scoped loaderInstalled{loader};
    Garage::GarageCinematicsService::Scoped clockInstalled{clock};
    ScopedScreenDataAccess dataInstalled{data};
    // The body runs before any member is destroyed, so the loader is released while its backend is
    // still installed and can take the unloads.
    ~SceneDoubles() { Garage::FECarLoader::Release(); }
};

} // namespace GarageTest
