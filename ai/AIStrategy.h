#pragma once
// How a racer races: its strategy (an ordered list of tactics, of which the
// best-scoring one runs) and its container of driving mistakes (rolled every
// few seconds, the one that wants to happen most runs). Both are created by
// name through their families when the driver picks them by race mode, and
// act only through the driver: its preferred lateral fraction, its path
// ring's targets and weights, its grip scales, its racer relation records
// and its nitrous. A collision of the car ends the running mistake and keeps
// the next roll a second away.
#include "attrib/Instance.h"
#include "core/UtlVector.h"
#include "core/Vector.h"

#include <cstdint>

class AIVehicle;
class IVehicle;
class IVehicleAI;
class ISimable;
class AITactic;
class AIMistake;
struct AIRacerRelation;
struct GRacerInfo;
struct PathNode;

// The tuning values the tactics and mistakes read, by attribute name. Tuning
// A: drafting reach and speed tolerance, the blocking chance and strength,
// the two drag-wander values and the drag-nitrous value, the side- and
// back-bumping chances and the two drag-staging bounds. Tuning B: the
// late-brake and brake-too-much chances.
namespace AITacticTuning {
inline constexpr uint32_t kDraftReach = Attrib::StringToKey("DraftReach");
inline constexpr uint32_t kDraftSpeedTolerance = Attrib::StringToKey("DraftSpeedTolerance");
inline constexpr uint32_t kBlockChance = Attrib::StringToKey("BlockChance");
inline constexpr uint32_t kBlockStrength = Attrib::StringToKey("BlockStrength");
inline constexpr uint32_t kDragWanderLow = Attrib::StringToKey("DragWanderLow");
inline constexpr uint32_t kDragWanderHigh = Attrib::StringToKey("DragWanderHigh");
inline constexpr uint32_t kDragNitrous = Attrib::StringToKey("DragNitrous");
inline constexpr uint32_t kSideBumpChance = Attrib::StringToKey("SideBumpChance");
inline constexpr uint32_t kBackBumpChance = Attrib::StringToKey("BackBumpChance");
inline constexpr uint32_t kDragStagingLow = Attrib::StringToKey("DragStagingLow");
inline constexpr uint32_t kDragStagingHigh = Attrib::StringToKey("DragStagingHigh");
inline constexpr uint32_t kLateBrakeChance = Attrib::StringToKey("LateBrakeChance");       // tuning B
inline constexpr uint32_t kBrakeTooMuchChance = Attrib::StringToKey("BrakeTooMuchChance"); // tuning B

// A float attribute of a tuning instance; `fallback` when the instance, the
// attribute or a finite value is missing.
float Read(const Attrib::Instance& tuning, uint32_t key, float fallback);
} // namespace AITacticTuning

// Shared by tactics and mistakes.
namespace AITacticSupport {
// The simulation generator's next draw in [0, 1) (0 without a generator).
float Rand();
// The racer record of the driver's car; null outside a race.
GRacerInfo* RacerOf(const AIVehicle& driver);
bool HasFinished(const AIVehicle& driver);
// A point's fraction across the corridor of the driver's logical node i;
// `fallback` when the node is missing or the corridor too narrow.
float CorridorFractionAt(const AIVehicle& driver, const Vector3& point, int i, float fallback);
// The driver of a nearby car's avoidable record; null for props.
IVehicleAI* DriverOf(const void* avoidable);
// Position, velocity, side (orientation row 0) and forward (row 2) of a car.
struct Pose {
    Vector3 position{}, velocity{}, side{1, 0, 0}, forward{0, 0, 1};
    float speed = 0.0f;
};
bool PoseOf(const IVehicleAI* vehicle, Pose& out);
bool OwnPose(const AIVehicle& driver, Pose& out);
// Sum of half lengths of the two cars of a record.
float CombinedHalfLength(const AIRacerRelation& r);
// Runs the racer assessment over the driver's relation records: each is
// judged (follow, pass low or high, or none) and weighted; two or more are
// then sorted by meeting time and their room and extents merged.
void AssessRacers(AIVehicle& driver);
void AssessRacer(AIVehicle& driver, AIRacerRelation& r);
} // namespace AITacticSupport

class AIStrategy {
public:
    explicit AIStrategy(AIVehicle* driver, ISimable* simable);
    virtual ~AIStrategy();
    AIStrategy(const AIStrategy&) = delete;
    AIStrategy& operator=(const AIStrategy&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    virtual bool OnTask() { return false; }
    // Scores every tactic, switches to the best one above 0 (ties to the one
    // created first) and runs it.
    virtual void Update(float dt);

    AITactic* GetCurrentTactic() const { return mCurrent; }
    unsigned GetTacticCount() const { return mTactics.Size(); }
    AITactic* GetTactic(unsigned i) const { return mTactics[i]; }
    AIVehicle* GetDriver() const { return mDriver; }
    // Makes a tactic by name and appends it (nothing when the name is not
    // registered).
    void AddTactic(const char* name);

protected:
    AIVehicle* mDriver;
    ISimable* mSimable;
    AITactic* mCurrent = nullptr;
    UTL::Vector<AITactic*> mTactics;
};

class AIGripStrategy final : public AIStrategy {
public:
    AIGripStrategy(AIVehicle* driver, ISimable* simable);
};

class AIDragStrategy final : public AIStrategy {
public:
    AIDragStrategy(AIVehicle* driver, ISimable* simable);
};

class AITactic {
public:
    AITactic(AIStrategy* strategy, AIVehicle* driver);
    virtual ~AITactic() = default;
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    virtual float Score() = 0;
    virtual void Begin() {}
    virtual void End() {}
    virtual void Update(float dt) { (void)dt; }
    virtual void Hook() {}
    // The class name, for tests and diagnostics.
    virtual const char* Name() const = 0;

protected:
    IVehicle* Vehicle() const;
    AIStrategy* mStrategy;
    AIVehicle* mDriver;
};

class AIRaceTactic final : public AITactic {
public:
    using AITactic::AITactic;
    float Score() override { return 0.1f; }
    void Begin() override;
    void Update(float dt) override;
    const char* Name() const override { return "AIRaceTactic"; }

    // The preferred fraction after a wander of up to 2 m from f.
    static float Wander(float f, float corridorWidth, float r);
    // Whether the circuit rule lets the nitrous burn now (no timer).
    bool CircuitNitrousAllowed() const;
    float nitrousTimer = 0.0f;

private:
    void CircuitNitrous(float dt);
    void SprintNitrous(float dt);
};

class AIPassTactic final : public AITactic {
public:
    using AITactic::AITactic;
    float Score() override;
    void Begin() override;
    void End() override;
    void Update(float dt) override;
    const char* Name() const override { return "AIPassTactic"; }

    bool highSide = false;
    Vector2 straight{0, 1};
    const IVehicleAI* passed = nullptr;
    bool finished = false;
    bool firstUpdate = false;
};

class AIDraftTactic final : public AITactic {
public:
    using AITactic::AITactic;
    float Score() override;
    void Begin() override { draftTime = 0.0f; }
    void End() override;
    void Update(float dt) override;
    const char* Name() const override { return "AIDraftTactic"; }

    float draftTime = -1.0f;
    const IVehicleAI* target = nullptr;

private:
    bool StartTest(const AIRacerRelation& r) const;
    bool KeepTest() const;
};

class AIBlockTactic final : public AITactic {
public:
    using AITactic::AITactic;
    float Score() override;
    void Begin() override { blockTime = 0.0f; }
    void End() override;
    void Update(float dt) override;
    const char* Name() const override { return "AIBlockTactic"; }

    const IVehicleAI* blocked = nullptr;
    int node = 0;
    Vector3 spot{};
    float blockTime = -1.0f;
    float lastBlockEnd = -1000.0f;
    bool willing = false;
    float rollTime = -1000.0f;

private:
    float SpotTest(const AIRacerRelation& r);
};

class AIDragTactic final : public AITactic {
public:
    using AITactic::AITactic;
    float Score() override;
    void Begin() override;
    void End() override;
    void Update(float dt) override;
    const char* Name() const override { return "AIDragTactic"; }
    virtual void UpdateNitrous();

    float lane = 0.5f;
    float driftTime = 0.0f;
    float wanderDirection = 1.0f;
    float wanderTime = 0.0f;
    float wander = 0.0f;
    bool useNitrous = false;
    int lastGear = 1;

private:
    void Wander(float dt);
};

// ---- driving mistakes --------------------------------------------------------------

class AIMistakeContainer {
public:
    explicit AIMistakeContainer(AIVehicle* driver);
    virtual ~AIMistakeContainer();
    AIMistakeContainer(const AIMistakeContainer&) = delete;
    AIMistakeContainer& operator=(const AIMistakeContainer&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // Rolls the possible mistakes when a period is over, runs the one that
    // scores highest (ties to the one created first).
    virtual void Update(float dt);
    virtual bool CanMakeMistakes() const = 0;
    virtual void NoOp() {}

    // A collision: ends the running mistake, clears its flag and delays the
    // next roll by a second.
    void OnCollision(float now);
    void AddMistake(const char* name);
    unsigned GetMistakeCount() const { return mMistakes.Size(); }
    AIMistake* GetMistake(unsigned i) const { return mMistakes[i]; }

    AIMistake* current = nullptr;
    float nextRollTime = 0.0f;

protected:
    AIVehicle* mDriver;
    UTL::Vector<AIMistake*> mMistakes;
};

class AIGripMistakeContainer final : public AIMistakeContainer {
public:
    explicit AIGripMistakeContainer(AIVehicle* driver);
    bool CanMakeMistakes() const override;
};

class AIDragMistakeContainer final : public AIMistakeContainer {
public:
    explicit AIDragMistakeContainer(AIVehicle* driver);
    bool CanMakeMistakes() const override;
};

class AIMistake {
public:
    explicit AIMistake(AIVehicle* driver, bool enabledAtStart) : mDriver(driver), enabled(enabledAtStart) {}
    virtual ~AIMistake() = default;
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    virtual float Chance() const { return 1.0f; }
    virtual float Score(float dt) = 0;
    virtual void Begin() {}
    virtual void End() {}
    virtual void Update(float dt) { (void)dt; }
    virtual void NoOp() {}
    virtual char Code() const { return 'M'; }

protected:
    bool IsCurrent() const;
    AIVehicle* mDriver;

public:
    uint8_t enabled;
};

class AILateBrakeMistake final : public AIMistake {
public:
    explicit AILateBrakeMistake(AIVehicle* driver) : AIMistake(driver, false) {}
    float Chance() const override;
    float Score(float dt) override;
    void Begin() override { time = 0.0f; }
    void Update(float dt) override;
    char Code() const override { return 'L'; }
    float time = 0.0f;
};

class AISideBumpingMistake final : public AIMistake {
public:
    explicit AISideBumpingMistake(AIVehicle* driver) : AIMistake(driver, false) {}
    float Chance() const override;
    float Score(float dt) override;
    void Begin() override;
    void End() override { target = nullptr; }
    void Update(float dt) override;
    char Code() const override { return 'S'; }
    const IVehicleAI* target = nullptr;
    float targetSpeedAtStart = 0.0f;
};

class AIBackBumpingMistake final : public AIMistake {
public:
    explicit AIBackBumpingMistake(AIVehicle* driver) : AIMistake(driver, false) {}
    float Chance() const override;
    float Score(float dt) override;
    void End() override;
    void Update(float dt) override;
    char Code() const override { return 'B'; }
    // 1 when a car at along-distance x lies close enough across to be hit.
    float BumpTest(const IVehicleAI* other, float x) const;
    const IVehicleAI* target = nullptr;
    float lastEnd = -1000.0f;

private:
    AIRacerRelation* Candidate() const;
};

class AIBrakeTooMuchMistake final : public AIMistake {
public:
    explicit AIBrakeTooMuchMistake(AIVehicle* driver) : AIMistake(driver, true) {}
    float Chance() const override;
    float Score(float) override { return 0.0f; }
    char Code() const override { return 'T'; }
};

class AIDragStagingMistake final : public AIMistake {
public:
    explicit AIDragStagingMistake(AIVehicle* driver) : AIMistake(driver, true) {}
    float Score(float dt) override;
    void Begin() override;
    void End() override;
};
