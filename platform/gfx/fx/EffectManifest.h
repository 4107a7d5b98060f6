#pragma once
// The effect manifest: the text form in which this project stores an effect
// (its parameters, samplers and techniques with their annotations and
// passes). The parser checks every line, name, number, count and reference
// and refuses the whole manifest on the first fault, naming the line.
//
//   fxmanifest 1
//   param <type> <name>[<count>] [= <value> ...]   type: bool int float float2
//                                                  float3 float4 float4x4 texture
//   sampler <name> <register> <texture parameter>
//   samplerstate <type 1..13> <value | $parameter> (for the last sampler)
//   technique <name>
//   annotation <int|float|bool|string> <name> <value>  (for the last technique)
//   pass <name>                                    (for the last technique)
//   renderstate <state> <value | $parameter>       (for the last pass)
//   use <sampler>                                  (for the last pass)
//   program <name>                                 (for the last pass)
//   vsconst <register> <parameter> [<registers>]   (for the last pass)
//   psconst <register> <parameter> [<registers>]   (for the last pass)
//
// Blank lines and lines starting with '#' are ignored. A "$parameter" value
// is read from an int or bool parameter each time the pass applies it.
//
// "program" names the GLSL program a pass draws with on the OpenGL device
// (its vertex and pixel halves carry that name; a pass without one draws
// with the device's plain program). "vsconst" and "psconst" list the
// parameters the program reads and the first vertex or pixel constant
// register each is uploaded to: one register per element of a scalar or
// vector (unused components 0), four per matrix in its stored order; a
// count takes only that many registers from the parameter's first. They
// follow the pass's "program" line, and the registers of one stage never
// overlap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx::fx {

enum class ParameterType : uint32_t { Bool, Int, Float, String, Texture, Sampler };
enum class ParameterClass : uint32_t { Scalar, Vector, Matrix, Object };

// Limits that keep a manifest's tables small and every index in range.
constexpr size_t kManifestMaxLine = 4096;
constexpr size_t kManifestMaxName = 255;
constexpr uint32_t kManifestMaxElements = 4096;
constexpr uint32_t kManifestMaxSamplerRegister = 15;
constexpr uint32_t kManifestMaxRenderState = 255;
constexpr size_t kManifestMaxValueBytes = 4u << 20; // all parameter values together
constexpr uint32_t kManifestVertexRegisters = 256;
constexpr uint32_t kManifestPixelRegisters = 224;

// A state set by a pass or a sampler: `state` is the render-state number or
// the sampler-state type; the value is `constant` unless `parameter` names
// the int or bool parameter to read it from.
struct ManifestState {
    uint32_t state = 0;
    int32_t constant = 0;
    int32_t parameter = -1;
};

struct ManifestParameter {
    std::string name;
    ParameterType type = ParameterType::Float;
    ParameterClass cls = ParameterClass::Scalar;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 0;        // 0: not an array
    std::vector<uint8_t> value;   // 4 bytes per component (numeric types)
    std::string text;             // string annotations
    uint32_t samplerRegister = 0; // samplers
    int32_t textureParameter = -1;
    std::vector<ManifestState> samplerStates;
};

// A parameter a pass's program reads, at `registers` constant registers
// from `reg` on, in the vertex or the pixel stage.
struct ManifestConstant {
    bool pixel = false;
    uint32_t reg = 0;
    uint32_t registers = 0;
    uint32_t parameter = 0;
};

struct ManifestPass {
    std::string name;
    std::vector<ManifestState> renderStates;
    std::vector<uint32_t> samplers; // parameter indices of the samplers used
    std::string program;            // empty: the device's plain program
    std::vector<ManifestConstant> constants;
};

struct ManifestTechnique {
    std::string name;
    std::vector<ManifestParameter> annotations;
    std::vector<ManifestPass> passes;
};

struct Manifest {
    std::vector<ManifestParameter> parameters;
    std::vector<ManifestTechnique> techniques;
};

// Parses `size` bytes (no terminator needed). On failure returns false,
// leaves `out` empty and, when `error` is given, says what and where.
bool ParseManifest(const void* data, size_t size, Manifest* out, std::string* error);

} // namespace platform::gfx::fx
