#pragma once
// The particle system: effect groups (an emitter-group description placed in
// the world with a matrix and an intensity), their emitters, and the particle
// clouds the emitters fill. Groups and emitters come from fixed slot pools;
// the 100 clouds are taken once at start-up and circulate between a free list
// and three active lists (sprites, trails, shared model/smoke clouds). Game
// thread only.
#include <cstdint>

struct SlotPool;

namespace render {

constexpr int kMaxEmitters = 500;
constexpr int kMaxGroups = 200;
constexpr int kCloudCount = 100;
constexpr int kCloudParticles = 50;
constexpr int kParticleCap = 1024;
constexpr uint32_t kDefaultCollectionKey = 0xeec2271a; // the key of "default"

// Group flags.
enum : uint32_t {
    kGroupUpdated = 0x1,
    kGroupPersistent = 0x2,
    kGroupBuilt = 0x8,
    kGroupEnabled = 0x10,
    kGroupAlwaysVisible = 0x20000,
    kGroupMayEvict = 0x40000,
    kGroupKill = 0x80000,
    kGroupOneShot = 0x400000,
    kGroupNeverEvicted = 0x4000000,
    kGroupEvictable = 0x8000000,
};
// Emitter flag: stop after the current on-time (or spawn the lifetime once).
constexpr uint32_t kEmitterStopping = 0x1;

// Emitter tuning: the 292-byte attribute layout read by offset, plus the
// dynamic attributes, and the colour and size curves computed from them.
struct EmitterData {
    uint32_t key = 0;
    uint8_t layout[292] = {};
    bool trail = false;
    uint32_t modelHash = 0;
    int32_t modelSlot = 0;
    bool collision = false;
    float minPerDistance = 0;
    float colourCurve[4][4] = {};
    float sizeCurve[4] = {};
    // The spark collections thrown with the particles: {class, collection}
    // keys, resolved when used.
    static constexpr int kMaxSparkRefs = 8;
    uint32_t sparkRefs[kMaxSparkRefs][2] = {};
    int sparkRefCount = 0;

    float F(int offset) const;
    int32_t I(int offset) const;
    uint8_t B(int offset) const { return layout[offset]; }
    void SetF(int offset, float v);
    void SetI(int offset, int32_t v);
    // Recomputes the curves from the control points in the layout.
    void ComputeCurves();
    // Half-size at age fraction t (0 birth, 1 death).
    float HalfSize(float t) const;
    void Colour(float t, float out[4]) const;
};

// An emitter-group description: its key, the emitters it references (null =
// a reference that does not resolve), the optional intensity ranges (one per
// reference) and the visibility radius.
// Texture words of a rectangle {uStart, uEnd, vStart, vEnd}, narrowed to
// frame k of an n x n animation grid when n > 0.
void ParticleTextureWords(const float rect[4], int n, int k, uint32_t& start, uint32_t& end);
// Advances an animation phase by dt for a grid of side n at rate frames/s;
// returns the new phase and writes the frame.
uint16_t AdvanceAnimationPhase(uint16_t phase, int n, float rate, float dt, int& frame);

struct EmitterGroupSpec {
    uint32_t key = 0;
    int referenceCount = 0;
    EmitterData* const* references = nullptr;
    int rangeCount = 0;
    const float (*ranges)[2] = nullptr;
    float radius = 0;
};

struct Particle {
    float velocity[3];
    float acceleration[3];
    float position[3];
    uint32_t texStart;
    uint32_t texEnd;
    uint16_t life; // 1/1024 s
    int16_t angle;
    uint16_t animPhase;
    uint16_t fieldState;
    uint32_t bits;
};
static_assert(sizeof(Particle) == 56);

struct ParticleCloud {
    Particle particles[kCloudParticles];
    uint16_t impactNormal[kCloudParticles];
    uint16_t impactLife[kCloudParticles];
    float boundsMin[3];
    float boundsMax[3];
    int32_t count;
    const EmitterData* data;
    int32_t users;
    float textureRect[4];    // of the emitter that took it (one data per cloud)
    ParticleCloud* listNext; // link in the system's cloud lists
    int listId;              // 0 free, 1 sprite, 2 trail, 3 shared

    void Clear();
    void Push(const Particle& p);
};

struct EmitterGroup;

struct Emitter {
    Emitter* next;
    Emitter* prev;
    int32_t phase; // 1 start, 2 delay, 3 on, 4 off, 5 endless, 6 finished
    float phaseTimer;
    float spawnRemainder;
    uint32_t seed;
    uint32_t flags;
    uint16_t spawned;
    float velocity[3];
    float intensityMin, intensityMax;
    float textureRect[4]; // uStart, uEnd, vStart, vEnd in the particle page
    const EmitterData* data;
    EmitterGroup* group;
    ParticleCloud* cloud;

    // Returns whether to emit; offset receives the part of dt to spawn for.
    bool StepPhase(float dt, float& offset);
    void Update(float dt, bool visible, float intensity, const float world[16], const float motion[7]);
    void Spawn(float time, float intensity, const float world[16], const float motion[7]);
    void DropCloud();
};

struct EmitterGroup {
    EmitterGroup* next;
    EmitterGroup* prev;
    Emitter* emitters; // circular list head
    uint32_t flags;
    uint16_t emitterCount;
    float world[16];
    void* owner;
    float radius;
    float intensity;
    void (*onDestroy)(void* owner, EmitterGroup* group);
    float previousPosition[3];
    const EmitterGroupSpec* spec;
    uint32_t createdAt;
    bool listed;

    void Enable();
    void Disable();
    bool StopEmitting(bool all);
    void SetLocalWorldInitial(const float m[16]);
    void SetLocalWorld(const float m[16]);
    void SetVelocity(const float v[3]);
    void SetOwnerCallback(void* o, void (*fn)(void*, EmitterGroup*)) {
        owner = o;
        onDestroy = fn;
    }
    void Update(float dt);
};

namespace EmitterSystem {

// Creates the pools and the free clouds (once; again after Shutdown).
void Init();
// Destroys every group, returns the clouds and deletes the pools.
void Shutdown();
bool IsInitialised();

EmitterGroup* CreateEmitterGroup(const EmitterGroupSpec* spec, uint32_t flags);
// Destroys the group and returns its slot to the pool.
void DestroyGroup(EmitterGroup* group);
void AddGroup(EmitterGroup* group);
void RemoveGroup(EmitterGroup* group);
void KillNonPersistentGroups();
void BeginCinematicEffects();
void EndCinematicEffects();
bool InCinematicMode();

void Update(float dt);
void SimulateClouds(float dt, int listId);
ParticleCloud* AcquireCloud(Emitter& emitter);
int TotalParticles();
float LastParticleTimeStep();
// The stored step, cleared: the spark update takes it once a frame.
float TakeParticleTimeStep();

// Camera positions and forward directions of the two player views; the
// view side sets them before the update.
void SetCamera(int index, const float position[3], const float forward[3]);
void SetSecondCameraTested(bool on);
bool IsVisible(const float p[3], float radius, bool useDirection, float cosLimit);

// The first cloud of a list (1 sprites, 2 trails, 3 shared), linked by
// listNext; null when the list is empty.
ParticleCloud* FirstCloud(int listId);

int GroupCount();
int EmitterCount();
int ListedGroups();
int ListedEmitters();
EmitterGroup* FirstGroup(); // list order; null when empty
int FreeCloudCount();

// The world segment test used to predict where collision particles land
// (render axes; fills the hit point and its unit normal). Null = no hit.
using ImpactTest = bool (*)(const float from[3], const float to[3], float hit[3], float normal[3]);
void SetImpactTest(ImpactTest test);
// Seconds until a particle at height c above the hit, rising at b with half
// acceleration a, reaches it; negative when it never does (no real root, or a
// time that is not finite or negative).
float ImpactTime(float a, float b, float c);

// The seed state for new emitters and the phase-timing state (tests pin them).
void SetRandomStates(uint32_t emitterSeeds, uint32_t phaseTiming);

} // namespace EmitterSystem
} // namespace render
