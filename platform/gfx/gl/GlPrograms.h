#pragma once
// The GLSL programs the OpenGL device draws with, written for its
// conventions:
// - vertex inputs sit at the fixed locations of GlTables.h;
// - the world-view-projection arrives in vertex constants c0..c3 as the
//   effects store a row-vector matrix (one column per register), so a
//   position transforms as (dot(p, c0), dot(p, c1), dot(p, c2), dot(p, c3));
// - every vertex stage ends through tm_Finish(), which moves the position by
//   half a pixel (pixel centres at whole coordinates, as the renderer
//   places its geometry), flips y (targets are
//   stored top row first) and maps depth 0..1 onto GL's -1..1;
// - every fragment stage ends through tm_AlphaTest(), the device's alpha
//   test (GL has none of its own in the core profile);
// - texture stage n is sampled through tm_stage2D[n], tm_stageCube[n] or
//   tm_stage3D[n]; the device points the one matching the bound texture at
//   the stage's unit and the others at empty units;
// - the world's programs share one register layout (the vertex prelude
//   lists it: the transforms, the sun in the object's frame, the time of
//   day's colours, the material's scaling and scroll, the ticker, the dome's
//   rotation and the shadow projections), stage 0 the material's texture and
//   stage 1 the sun's shadow map; what a layout does not feed reads the
//   device's constant for it (GlTables.h: a normal straight up, white).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::gfx::gl {

// Shared declarations each stage's source is prefixed with.
extern const char* const kVertexPrelude;
extern const char* const kFragmentPrelude;

// The plain program: texture stage 0 (when one is bound) times colour 0.
extern const char* const kPlainVertex;
extern const char* const kPlainFragment;

// A program of the project's own, by the name an effect pass gives it: the
// source of its vertex half and of its pixel half (each without prelude).
// The constant registers each reads are the ones the pass's manifest lists.
struct ProgramSource {
    const char* name;
    const char* vertex;
    const char* fragment;
};
extern const ProgramSource kPrograms[];
extern const size_t kProgramCount;
// Null for a name no program has.
const ProgramSource* FindProgram(std::string_view name);

// The fragment prelude with the stages' texture kinds (two bits a stage from
// stage 0 up: 0 none, 1 2-D, 2 cube, 3 volume) as constants in place of the
// tm_stageKind uniform, so that the compiler keeps only the sampling of the
// kind bound at each stage. Without kAlphaTestOn in `kinds` the alpha test
// is left out: every fragment is written, and a rasteriser may then test
// depth before it shades (a program that may discard is shaded first).
constexpr uint32_t kAlphaTestOn = 1u << 16;
std::string FragmentPreludeForKinds(uint32_t kinds);

// The present pass: the back buffer scaled to the window with the gamma ramp
// applied (a 256 x 3 ramp texture: red, green, blue rows).
extern const char* const kPresentVertex;
extern const char* const kPresentFragment;
// The same for a window the back buffer's size: each pixel read unfiltered.
extern const char* const kPresentExactFragment;

} // namespace platform::gfx::gl
