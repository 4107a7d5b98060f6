/*
 * Stands in for the parts of the game that a scene reads and drives, so scene code can run without
 * a world or physics. FakeCars answers the car services from plain records and notes what was done
 * to each car, while FakeCinematic hands out those cars by name hash. RaceCar serves tests that
 * need a real object with interfaces to query. SceneTest ties the fakes together: SetUp installs
 * them and loads the skeleton, a test then adds scenes, banks and racers, and TearDown unloads the
 * data before its bytes are freed.
 */
#pragma once
// Shared set-up of the cinematic scene tests: the animation library with
// the "ROOT" skeleton and a bank of car tracks, fake cars behind the scene
// car services, a fake running cinematic, and scene data loaded from
// written containers.
#include "anim/AnimBank.h"
#include "anim/AnimController.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/SceneCars.h"
#include "anim/cinematics/SceneData.h"
#include "anim/cinematics/writers/SceneDataWriter.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "anim/writers/AnimImageWriter.h"
#include "core/Hash.h"
#include "gameplay/tests/TestVehicle.h"
#include "render/world/SpaceNode.h"
#include "vehicle/engine/EngineInterfaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IVehicle;

namespace scenetest {

// Bytes kept in 16-byte-aligned storage (the chunk walker reads in place).
class AlignedBytes {
public:
    explicit AlignedBytes(const std::vector<uint8_t>& bytes) : mSize(bytes.size()) {
        // aligned_alloc wants a size that is a multiple of the alignment, so the allocation is
        // rounded up (20 bytes become 32), while mSize keeps the true length that ends the walk in
        // Find.
        mData = static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 15) & ~size_t(15)));
        std::memcpy(mData, bytes.data(), bytes.size());
    }
    ~AlignedBytes() { std::free(mData); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    uint8_t* Data() { return mData; }
    size_t Size() const { return mSize; }
    // The first chunk with the id (a container's id with bit 31), or null.
    ChunkHeader* Find(uint32_t id) {
        size_t at = 0;
        // Only the top level is walked. The size leaves out the 8-byte header, so a chunk of size
        // 24 at offset 0 puts the next at 32, and a container is stepped over with its contents. A
        // tail under 8 bytes cannot hold a header and ends the walk.
        while (at + 8 <= mSize) {
            auto* c = reinterpret_cast<ChunkHeader*>(mData + at);
            // The pointer leads into this object's storage and is good only while the object
            // lives.
            if (c->id == id) return c;
            at += 8 + c->size;
        }
        return nullptr;
    }

private:
    uint8_t* mData;
    size_t mSize;
};

// A race car: a simulated object (with its own simulation handle) with a
// vehicle face whose driver class the test sets, and a gearbox.
class RaceCar final : public UCOM::Object {
public:
    // Each answer is read through mOwner at the time of the call, so a test can change
    // driverClass, position or attributes between calls and see the change at once.
    class Vehicle final : public StubVehicle {
    public:
        explicit Vehicle(RaceCar* owner) : StubVehicle(owner), mOwner(owner) {}
        ISimable* GetSimable() override { return &mOwner->simable; }
        const ISimable* GetSimable() const override { return &mOwner->simable; }
        DriverClass GetDriverClass() const override { return mOwner->driverClass; }
        const Vector3& GetPosition() const override { return mOwner->simable.position; }
        const Attrib::Instance& GetVehicleAttributes() const override { return mOwner->simable.attributes; }

    private:
        RaceCar* mOwner;
    };
    // A gearbox that keeps only its shift lock.
    class Gearbox final : public ITransmission {
    public:
        explicit Gearbox(UCOM::Object* owner) : ITransmission(owner) {}
        int GetGear() const override { return 2; }
        int GetTopGear() const override { return 6; }
        // Accepts the request but leaves GetGear at 2, so this gearbox cannot show that a shift
        // happened.
        bool Shift(int) override { return true; }
        bool IsClutchEngaged() const override { return true; }
        bool IsShifting() const override { return false; }
        bool IsReversing() const override { return false; }
        float GetDriveSpeed() const override { return 0; }
        float GetMaxSpeed() const override { return 0; }
        float GetEngineTorque() const override { return 0; }
        float GetDriveTorque() const override { return 0; }
        float GetUnlimitedDriveTorque() const override { return 0; }
        float GetShiftPoint(int, int) const override { return 0; }
        int GetShiftConfirmation() const override { return 0; }
        int GetShiftDecision() const override { return 0; }
        bool ClutchKick(float) override { return false; }
        float GetDriveSplit() const override { return 0; }
        float GetShiftDuration() const override { return 0; }
        uint32_t GetClutchState() const override { return 0; }
        float GetClutchTimer() const override { return 0; }
        float GetClutchEngagement() const override { return 0; }
        float GetGearGrind() const override { return 0; }
        void SetShiftLock(int value) override { lock = value; }
        int GetShiftLock() const override { return lock; }
        float GetLaunchQuality() const override { return 0; }
        int lock = 0;
    };
    // The three parts are built with the car as owner before driverClass gets its value, and they
    // are destroyed ahead of the UCOM::Object base.
    TestSimable simable{this};
    Vehicle vehicle{this};
    Gearbox gearbox{this};
    DriverClass driverClass = DRIVER_RACER;
};

// A car as the fake services keep it.
struct FakeCar {
    bool animationDriven = false;
    bool active = false;
    bool body = true;
    bool stopped = false;
    Matrix4 orientation = Matrix4Identity();
    Vector3 position{};
    // Starts out moving, so a test can see whether Stop or SetPositionAtRest really zeroed it.
    Vector3 velocity{9, 9, 9};
    int placed = 0;
    Vector3 placedAt{};
    // -1 marks a control that no call has set, which a starting value of 0 could not show.
    float steering = -1, gas = -1, brake = -1, handbrake = -1, clutch = -1;
    bool nitrous = false;
    int gearOverride = 0;
    int shifts = 0;
    int lastGear = -1;
    float height = 0.5f;
    bool takenOver = false;
    bool attached = false;
    bool remote = false;
    bool dismissed = false;
    int introResets = 0;
    int driverShown = 0;
};

// The IVehicle pointers that Add hands out are addresses of mTokens and serve only as map keys;
// calling a method through one would treat an int as an object. Looking up an unknown pointer
// creates a default record, so a test that uses the wrong car sees fresh values and no error.
class FakeCars final : public NIS::SceneCarServices {
public:
    std::map<IVehicle*, FakeCar> cars;
    bool groundFound = true;
    float groundHeight = 3.0f;
    Vector3 groundNormal{0, 1, 0};
    std::vector<Vector3> groundQueries;

    IVehicle* Add() {
        // One token is used up per car, those from MakeSceneCar included, so a test has room for
        // 64.
        IVehicle* v = reinterpret_cast<IVehicle*>(&mTokens[mNext++]);
        cars[v];
        return v;
    }
    FakeCar& operator[](IVehicle* v) { return cars[v]; }

    void Measure(IVehicle* car, NIS::RideMeasure& out) override {
        // Clears whatever the caller's struct held, so fields not set below have their defaults.
        out = NIS::RideMeasure();
        out.hasBody = cars[car].body;
        out.mass = 1000.0f;
        out.height = cars[car].height;
    }
    bool IsAnimationDriven(IVehicle* c) override { return cars[c].animationDriven; }
    void SetAnimationDriven(IVehicle* c, bool on) override { cars[c].animationDriven = on; }
    void Activate(IVehicle* c) override { cars[c].active = true; }
    void Deactivate(IVehicle* c) override { cars[c].active = false; }
    bool HasRigidBody(IVehicle* c) override { return cars[c].body; }
    void Stop(IVehicle* c) override {
        cars[c].stopped = true;
        cars[c].velocity = Vector3{0, 0, 0};
    }
    void SetOrientation(IVehicle* c, const Matrix4& m) override { cars[c].orientation = m; }
    void SetPositionAtRest(IVehicle* c, const Vector3& p) override {
        cars[c].position = p;
        cars[c].velocity = Vector3{0, 0, 0};
    }
    void SetLinearVelocity(IVehicle* c, const Vector3& v) override { cars[c].velocity = v; }
    Vector3 BodyPosition(IVehicle* c) override { return cars[c].position; }
    Vector3 BodyForward(IVehicle* c) override {
        const Matrix4& m = cars[c].orientation;
        // Row 2 of the matrix is taken as the forward axis; an identity orientation gives (0, 0,
        // 1).
        return Vector3{m.m[2][0], m.m[2][1], m.m[2][2]};
    }
    void PlaceOnGround(IVehicle* c, const Vector3& p, const Vector3&) override {
        // Counts and notes the request but leaves position and velocity as they were, so a test
        // must look at placedAt, not BodyPosition.
        ++cars[c].placed;
        cars[c].placedAt = p;
    }
    void SetSteering(IVehicle* c, float v) override { cars[c].steering = v; }
    void SetGas(IVehicle* c, float v) override { cars[c].gas = v; }
    void SetBrake(IVehicle* c, float v) override { cars[c].brake = v; }
    void SetHandbrake(IVehicle* c, float v) override { cars[c].handbrake = v; }
    void SetClutch(IVehicle* c, float v) override { cars[c].clutch = v; }
    void SetNitrous(IVehicle* c, bool on) override { cars[c].nitrous = on; }
    int GetGearOverride(IVehicle* c) override { return cars[c].gearOverride; }
    void SetGearOverride(IVehicle* c, int v) override { cars[c].gearOverride = v; }
    void Shift(IVehicle* c, int gear) override {
        ++cars[c].shifts;
        cars[c].lastGear = gear;
    }
    bool AttachCar(Sim::Activity&, IVehicle* c) override {
        // A second attach with no DetachCar in between is refused and changes nothing.
        if (cars[c].attached) return false;
        cars[c].attached = true;
        return true;
    }
    void DetachCar(Sim::Activity&, IVehicle* c) override { cars[c].attached = false; }
    void TakeOver(IVehicle* c) override { cars[c].takenOver = true; }
    void GiveBack(IVehicle* c) override { cars[c].takenOver = false; }
    void PutUnderRemoteControl(IVehicle* c) override { cars[c].remote = true; }
    void Dismiss(IVehicle* c) override { cars[c].dismissed = true; }
    void ResetAfterIntro(IVehicle* c) override { ++cars[c].introResets; }
    void ShowDriverPart(IVehicle* c) override { ++cars[c].driverShown; }
    // The scenes' car lists by scene key; each car made is a new fake car,
    // noted with its preset and career preset.
    std::map<uint32_t, NIS::SceneCarList> lists;
    struct Made {
        uint32_t preset;
        std::string career;
        IVehicle* car;
    };
    std::vector<Made> made;
    // A key with no entry yields an empty list, not a failure.
    NIS::SceneCarList ReadSceneCars(uint32_t sceneKey) override { return lists[sceneKey]; }
    std::vector<std::vector<std::string>> characters;
    std::vector<std::vector<std::string>> OpponentCharacters() override { return characters; }
    IVehicle* MakeSceneCar(uint32_t preset, const char* career, IVehicleCache*) override {
        IVehicle* car = Add();
        // A null career preset is stored as an empty string, so the two cannot be told apart in
        // `made`.
        made.push_back({preset, career != nullptr ? career : "", car});
        return car;
    }
    bool FindGround(const Vector3& p, float* h, Vector3* n) override {
        // Logged before the outcome is known, so failed lookups count too. On failure h and n keep
        // the caller's values.
        groundQueries.push_back(p);
        if (!groundFound) return false;
        *h = groundHeight;
        *n = groundNormal;
        return true;
    }

private:
    int mTokens[64] = {};
    int mNext = 0;
};

// The running cinematic as the scenes ask it.
class FakeCinematic final : public INIS {
public:
    FakeCinematic() = default;
    // Takes the fake out of INIS, so that INIS::Get() does not go on pointing at a destroyed
    // object.
    ~FakeCinematic() override { Unregister(); }
    int sceneType = 1;
    int keptCars = 0;
    std::map<uint32_t, IVehicle*> racers;
    NIS::CAnimScene* scene = nullptr;

    void AddRaceCars(int, const char*) override {}
    void SetStartLocation(const Vector3&, float) override {}
    void SetStartLocationAngle(const bVector3&, Angle16) override {}
    void Start(int, const char*, int, int) override {}
    void End() override {}
    bool IsPlaying() const override { return false; }
    ICE::ICEScene* GetCameraScene() override { return scene; }
    int GetNamedCarCount() const override { return 3; }
    const char* GetCarName(int) const override { return ""; }
    bool GetCarMatrix(int, Matrix4&, bool) const override { return false; }
    int GetSceneType() const override { return sceneType; }
    IVehicle* GetCar(uint32_t key) const override {
        // Uses find, not operator[], so asking for a missing car returns null without adding an
        // entry.
        auto it = racers.find(key);
        return it != racers.end() ? it->second : nullptr;
    }
    int GetSceneCarCount() const override { return keptCars; }
    NIS::CAnimScene* GetAnimScene() override { return scene; }
};

// A translation channel of bone 1 on frames 0..frames-1: x = xs[f] (the
// others held at ys and zs).
AnimWriters::Bytes TrackBank(const std::vector<std::pair<std::string, std::vector<float>>>& tracks);

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads scene data written from the scenes; false when refused.
    bool LoadScenes(const std::vector<NISWriters::SceneSpec>& scenes);
    void LoadBank(const AnimWriters::Bytes& image, uint32_t chunkId);
    static NISWriters::SceneSpec Scene(const char* name, uint16_t type, int32_t frames,
                                       uint32_t drivesCars = 0);
    IVehicle* Racer(int number);

public:
    // Public and static because the hooks are free functions with no fixture to reach. A test sets
    // these two before a scene asks for its placement.
    static Matrix4 sRotation, sTranslation;
    static int sPlacements;
    static std::vector<std::string> sOverlays;

protected:
    FakeCars cars;
    std::unique_ptr<FakeCinematic> nis;
    // Held by pointer because AlignedBytes cannot be copied or moved; this also keeps loaded bytes
    // at a fixed address while the vector grows.
    std::vector<std::unique_ptr<AlignedBytes>> data;
    std::vector<std::unique_ptr<AlignedBytes>> banks;
};

} // namespace scenetest
