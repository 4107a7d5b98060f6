#pragma once
// Sparks: short ballistic streaks that particle emitters throw off. An
// emitter only queues a request; once a frame the particle pass moves the
// live sparks, bounces them on the world, emits new ones from the queued
// requests' spark collections and writes one quad per spark into the "MAIN"
// quad batch, which the player view's particle record draws. Game thread.
#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

namespace render {

struct EmitterGroup;

constexpr int kMaxSparkRequests = 100;
constexpr int kMaxSparks = 2000;
constexpr uint32_t kSparkRandomStart = 0xDEADBEEFu;
// The spark list of a spark collection: references to spark definitions.
constexpr uint32_t kSparkListKey = 0xB0D98A89u;
// The three byte attributes of a definition, read by key.
constexpr uint32_t kSparkByteKeys[3] = {0x28638D89u, 0xD2603865u, 0xE2CC8106u};

// Spark flags.
enum : uint8_t { kSparkIndexed = 0x1, kSparkImpact = 0x2, kSparkBounced = 0x4 };

// One live spark. Position at segment time s is p + v s + (0, 0, a s^2).
struct Spark {
    float position[3];
    uint32_t colour; // 0xAARRGGBB
    float velocity[3];
    float accel; // z, half the vertical acceleration
    float normal[3];
    float life;     // remaining life L
    float duration; // segment duration T
    float time;     // segment time t
    uint8_t elasticity;
    uint8_t flags;
    uint8_t attributes[3];
    uint8_t width;  // 1/2048 units
    uint8_t streak; // 1/2048 s
    uint8_t extra[2];
    uint8_t rect[4]; // uLeft, vTop, uRight, vBottom in 1/255
};
static_assert(sizeof(Spark) == 72);

// The spark class's fixed layout, read by offset (zeros where a class is
// shorter). Widths, streak times and elasticity are in their byte units.
struct SparkDefinition {
    float offsetRange[3];
    float offsetCentre[3];
    float jitter[3];
    float baseVelocity[3];
    float velocityOffset[3]; // turned by the request matrix
    float colour[4];         // red, green, blue, alpha in 0 .. 1
    float countBase;
    float countFraction;
    float lifetime;
    float lifetimeFraction;
    float streakBase;
    float streakRange;
    float width;
    float elasticity;
    float accelBase;
    float accelRange;
    uint8_t index; // non-zero: indexed variant with index - 1
    uint8_t pad[3];
    uint8_t bytes[3]; // the three keyed byte attributes
};
constexpr uint32_t kSparkLayoutSize = 120;
static_assert(offsetof(SparkDefinition, bytes) == kSparkLayoutSize);

struct SparkRequest {
    float intensity;
    float velocity[4];
    float matrix[16]; // row-major, translation in the fourth row
    const Attrib::Collection* collection;
    EmitterGroup* group;
};

// The world segment test in render axes: hit point and unit normal.
using SparkWorldTest = bool (*)(const float from[3], const float to[3], float hit[3], float normal[3]);

// Appends a request unless 100 are queued.
void QueueSparkRequest(float intensity, const float velocity[4], const float matrix[16],
                       const Attrib::Collection* collection, EmitterGroup* group);
// Start-up: reserves the request list once, then empties it; marks the
// spark system active.
void InitSparks();
bool SparksActive();
// Moves, bounces, emits and writes the quads for one step of dt.
void UpdateSparks(float dt);
// The particle pass: UpdateSparks with the emitter system's stored step,
// which is cleared after use (a second view moves nothing).
void UpdateSparksForView();

// Reads a definition from its collection (zeros for a missing layout).
SparkDefinition ReadSparkDefinition(const Attrib::Collection* c);
// Emits the sparks of one definition for the request.
void EmitSparks(const SparkDefinition& d, const SparkRequest& r, float dt, float intensity, bool predict);
// Ballistic step, bounce and impact prediction of the live sparks.
void MoveSparks(float dt);
void BounceSpark(Spark& s);
void PredictSparkImpact(Spark& s);
// Writes one quad per live spark into the "MAIN" batch (as far as it has
// room) and advances its slot.
void WriteSparkQuads();

int SparkCount();
Spark* SparkAt(int i);
// Adds a spark as it stands (tests); false when 2000 live.
bool AddSpark(const Spark& s);
int SparkRequestCount();
uint32_t SparkBatchSlot();
uint32_t SparkRandomState();
// Back to the start: no sparks, no requests, the random state 0xDEADBEEF,
// the world test restored, inactive.
void ResetSparks();
// Replaces the world test (null = the collision world); returns the old.
SparkWorldTest SetSparkWorldTest(SparkWorldTest test);

} // namespace render
