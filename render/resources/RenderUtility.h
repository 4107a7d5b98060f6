#pragma once
// Small routines of the renderer's resource and lighting code: the compact
// encodings of normals and scale values the particles keep, interpolation
// of quantised effect-parameter key frames, a bounded runner of queued
// callbacks, the render clock, draw statistics, and matrix, vector and
// mutex helpers.
#include <cstdint>

namespace platform::sys {
class Mutex;
}

namespace render {

struct eModel;

// A unit normal of the upper hemisphere from two bytes: x = (b0 - 127) / 127,
// y likewise, z = sqrt(1 - x^2 - y^2) (0 where that is negative).
void eDecodeNormal2(uint8_t b0, uint8_t b1, float out[3]);
// The two bytes of a normal (z implied): int((x + 1) x 127), int((y + 1) x 127).
void eEncodeNormal2(const float normal[3], uint8_t& b0, uint8_t& b1);
// Stores the value, clamped to [0, 4], as int(value x 63.75) in bits 4-11
// (field 1), 12-19 (field 2) or 20-27 (field 3) of the word; the other bits
// stay. A value that is not a number stores 0; another field changes nothing.
uint32_t ePackScale8(uint32_t word, float value, int field);

// Key frames of effect parameters: unsigned 16-bit values stored key after
// key, valuesPerKey of them each, and per value a scale and a base.
struct ParameterKeyBlock {
    uint32_t valuesPerKey = 0;
    uint32_t keyCount = 0;
    const uint16_t* keys = nullptr;
    const float* scale = nullptr; // valuesPerKey entries
    const float* base = nullptr;
};
// One parameter: where its values sit in a key, how many, and where they go
// in the output.
struct KeyedParameter {
    uint32_t valueOffset = 0;
    uint32_t components = 0;
    uint32_t outputOffset = 0;
    float* output = nullptr;
};
// Each value ((1 - t) a + t b) x scale / 65535 + base between keys a and b;
// returns the parameter's output values, or null when a key or the values
// lie outside the block.
const float* eLerpParameterKeys(const KeyedParameter& parameter, const ParameterKeyBlock& block, uint32_t a,
                                uint32_t b, float t);

// A queued callback record: its function and its size in bytes (the records
// follow one another, each at least this header long).
struct QueuedCallback {
    void (*function)(QueuedCallback* record, void* argument);
    uint32_t size;
};
struct CallbackQueue {
    int32_t budget = 0; // calls left
    uint8_t* read = nullptr;
    uint8_t* end = nullptr;
};
// Calls the records from the read position while it is below the end and
// the budget (taken before each call) was not zero; a record shorter than
// its header or running past the end stops the run.
void eRunQueuedCallbacks(CallbackQueue& queue, void* argument);

// An object whose rotation rows are words 12-14, 16-18 and 20-22 and whose
// position is words 8-10: the three rows (w = 0), and the 4 x 4 matrix with
// the position row (w = 1) appended.
void eMatrixRowsFromObject(const float* object, float rows[3][4]);
void eMatrixFromObject(const float* object, float matrix[4][4]);

// The render clock in seconds (ticks of 1/4000 s x 0.00025): the real-time
// ticks while the game is in the front end, else the simulation's (0 before
// the simulation clock has first been copied).
float eGetRenderTime();

// Draw statistics of one category of models: models drawn, the solids'
// 16-bit statistic at header byte 20, and meshes.
struct ModelDrawCounts {
    int32_t drawn = 0;
    int32_t statistic = 0;
    int32_t meshes = 0;
};
// Counts a bound model (one with a solid): its solid's statistic and the
// mesh count of its platform mesh (1 when it has none); nothing otherwise.
void eCountModelDrawn(ModelDrawCounts& category, const eModel* model);

// Unlocks the mutex the holder's first word names (nothing when it names
// none).
void eUnlockHeldMutex(platform::sys::Mutex* const* holder);

// a -= b and a *= s on 4-vectors.
void eVec4Subtract(float a[4], const float b[4]);
void eVec4Scale(float a[4], float s);

} // namespace render
