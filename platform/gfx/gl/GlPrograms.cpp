#include "platform/gfx/gl/GlPrograms.h"

namespace platform::gfx::gl {

const char* const kVertexPrelude = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aBlendWeight;
layout(location = 2) in vec4 aBlendIndices;
layout(location = 3) in vec4 aNormal;
layout(location = 4) in vec4 aColour0;
layout(location = 5) in vec4 aColour1;
layout(location = 6) in vec4 aTexCoord0;
layout(location = 7) in vec4 aTexCoord1;
layout(location = 8) in vec4 aTexCoord2;
layout(location = 9) in vec4 aTexCoord3;
layout(location = 10) in vec4 aTexCoord4;
layout(location = 11) in vec4 aTexCoord5;
layout(location = 12) in vec4 aTexCoord6;
layout(location = 13) in vec4 aTexCoord7;
layout(location = 14) in vec4 aTangent;
uniform vec4 tm_vc[256];
uniform vec2 tm_halfPixel;
vec4 tm_Transform(vec4 p, int reg) {
    return vec4(dot(p, tm_vc[reg]), dot(p, tm_vc[reg + 1]), dot(p, tm_vc[reg + 2]), dot(p, tm_vc[reg + 3]));
}
void tm_Finish(vec4 p) {
    p.xy += tm_halfPixel * p.w;
    gl_Position = vec4(p.x, -p.y, 2.0 * p.z - p.w, p.w);
}
// Car meshes' packed vertices: positions in normalised shorts of a tenth of
// a metre (w is the damage weight, not a coordinate), texture coordinates
// kept as integers. A skinned mesh's vertex names its part in the first byte
// at +12 (the colour's blue, parts 0..15 spread over 0..255); that part's
// matrix is the entry of the mesh's palette at c4 onward (four registers
// each), taking the vertex into the car's frame before c0..c3 project it.
vec4 tm_CarPosition() {
    return vec4(aPosition.xyz * 10.0, 1.0);
}
int tm_CarPart() {
    return clamp(int(aColour0.b * 15.0 + 0.5), 0, 15);
}
vec4 tm_CarSkinnedPosition() {
    return vec4(tm_Transform(tm_CarPosition(), 4 + 4 * tm_CarPart()).xyz, 1.0);
}
vec4 tm_CarTexCoord() {
    return vec4(aTexCoord0.xy * 32767.0, 0.0, 1.0);
}
vec3 tm_Unit(vec3 v, vec3 otherwise) {
    float l = dot(v, v);
    return l > 1e-12 ? v * inversesqrt(l) : otherwise;
}
// The world programs' vertex constants: c0-c3 WorldViewProj, c4-c7
// cmWorldMat, c8 cvLocalLightVec (the sun's direction in the object's
// frame), c9 cvLocalEyePos, c10 cvWorldSunColour, c11 cvWorldAmbientColour,
// c12 cvAmbientColour (a tint over both), c13 cvVertexPowerBrightness (x the
// power the vertex colour is raised to, y its brightness), c14
// cvTextureOffset, c15 cfScaleUVs, c16 cfTimeTicker (seconds), c17
// cfSkyDomeRotation (degrees), c18-c21 cmShadowMapWVP, c22-c25
// cmShadowMapBiasMatrix; from c26 on each program's own.
vec3 tm_SunDirection() {
    return tm_Unit(tm_vc[8].xyz, vec3(0.0, 0.0, 1.0));
}
vec3 tm_AmbientLight() {
    return tm_vc[11].rgb * tm_vc[12].rgb;
}
vec3 tm_SunLight() {
    return tm_vc[10].rgb * tm_vc[12].rgb;
}
// A face lit by the ambient light and by the sun at its angle of incidence.
vec3 tm_Lit(vec3 n) {
    return tm_AmbientLight() + tm_SunLight() * max(dot(n, tm_SunDirection()), 0.0);
}
// Thin things (leaves, grass, cloth) let the sun through: either face takes
// it by its angle, never less than about a third of it.
vec3 tm_LitThrough(vec3 n) {
    return tm_AmbientLight() + tm_SunLight() * (0.35 + 0.65 * abs(dot(n, tm_SunDirection())));
}
vec4 tm_WorldUv(vec4 uv) {
    return vec4(uv.xy * tm_vc[15].x + tm_vc[14].xy, 0.0, 1.0);
}
vec3 tm_VertexColour(vec3 c) {
    return pow(max(c, vec3(0.0)), vec3(max(tm_vc[13].x, 0.01))) * tm_vc[13].y;
}
// From a point of the object toward the eye, in the object's frame.
vec3 tm_ToEye(vec3 p) {
    return tm_Unit(tm_vc[9].xyz - p, vec3(0.0, 0.0, 1.0));
}
// A direction of the object's frame in the world's.
vec3 tm_WorldVector(vec3 v) {
    return vec3(dot(v, tm_vc[4].xyz), dot(v, tm_vc[5].xyz), dot(v, tm_vc[6].xyz));
}
// Where the shadow map sees the position, and where it sees it one map
// texel across (the bias matrix gives that step).
void tm_ShadowPositions(vec4 p, out vec4 s, out vec4 next) {
    s = tm_Transform(p, 18);
    next = tm_Transform(p + tm_Transform(s, 22), 18);
}
// Skinned world meshes: up to three palette entries (four registers each
// from c26 on, stored as the car's palette is) weighted by the blend
// weights; a vertex without weights stays where it is.
vec4 tm_Skinned(vec4 p) {
    float total = aBlendWeight.x + aBlendWeight.y + aBlendWeight.z;
    if (!(total > 1e-4)) return p;
    ivec3 bone = clamp(ivec3(aBlendIndices.xyz + 0.5), ivec3(0), ivec3(15));
    vec4 q = aBlendWeight.x * tm_Transform(p, 26 + 4 * bone.x) + aBlendWeight.y * tm_Transform(p, 26 + 4 * bone.y) +
             aBlendWeight.z * tm_Transform(p, 26 + 4 * bone.z);
    return q / total;
}
)";

const char* const kFragmentPrelude = R"(#version 330 core
uniform vec4 tm_pc[224];
uniform sampler2D tm_stage2D[8];
uniform samplerCube tm_stageCube[8];
uniform sampler3D tm_stage3D[8];
uniform int tm_stageKind[8];
uniform int tm_alphaFunc;
uniform float tm_alphaRef;
out vec4 tm_fragColour;
// Sampler arrays take constant indices only, hence a macro.
#define tm_Sample(n, coord) (tm_stageKind[n] == 1 ? texture(tm_stage2D[n], (coord).xy) : tm_stageKind[n] == 2 ? texture(tm_stageCube[n], (coord).xyz) : tm_stageKind[n] == 3 ? texture(tm_stage3D[n], (coord).xyz) : vec4(1.0))
vec3 tm_Unit(vec3 v, vec3 otherwise) {
    float l = dot(v, v);
    return l > 1e-12 ? v * inversesqrt(l) : otherwise;
}
// One tap of the sun's shadow map on stage 1 (1 lit, 0 in shadow): pixel
// c0 cvShadowParams0 (y and z depth offsets toward the sun), c1
// cvShadowParams1 (y a further offset the receiver takes).
float tm_ShadowTap(vec4 s) {
    if (!(s.w > 0.0)) return 1.0;
    vec3 p = s.xyz / s.w;
    vec2 uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 || p.z > 1.0) return 1.0;
    float stored = tm_Sample(1, vec4(uv, 0.0, 0.0)).r;
    float depth = p.z + tm_pc[0].y + tm_pc[0].z - tm_pc[1].y;
    return depth <= stored ? 1.0 : 0.0;
}
// What the shadow leaves of a colour: two taps a map texel apart, darkened
// by the shadow's strength (c0.x) times its scale (c1.w); 1 without a map.
float tm_ShadowFactor(vec4 s, vec4 next) {
    if (tm_stageKind[1] != 1) return 1.0;
    float lit = 0.5 * (tm_ShadowTap(s) + tm_ShadowTap(next));
    return 1.0 - clamp(tm_pc[0].x * tm_pc[1].w, 0.0, 1.0) * (1.0 - lit);
}
// Where a direction (world axes, z up) meets the sky dome's picture: u round
// the horizon from +x, the dome turned by `degrees`; v from the horizon (0)
// to the top (1), as the dome's texture lies on it.
vec2 tm_DomeUv(vec3 d, float degrees) {
    d = tm_Unit(d, vec3(0.0, 0.0, 1.0));
    float heading = (d.x == 0.0 && d.y == 0.0) ? 0.0 : atan(d.y, d.x);
    float u = fract(heading * 0.15915494 - degrees / 360.0);
    float v = clamp(asin(clamp(d.z, -1.0, 1.0)) * 0.63661977, 0.0, 1.0);
    return vec2(u, v);
}
void tm_AlphaTest(vec4 colour) {
    // The reference compares as a byte, like the colour written.
    float a = floor(clamp(colour.a, 0.0, 1.0) * 255.0 + 0.5);
    float r = tm_alphaRef;
    bool pass = true;
    if (tm_alphaFunc == 1) pass = false;
    else if (tm_alphaFunc == 2) pass = a < r;
    else if (tm_alphaFunc == 3) pass = a == r;
    else if (tm_alphaFunc == 4) pass = a <= r;
    else if (tm_alphaFunc == 5) pass = a > r;
    else if (tm_alphaFunc == 6) pass = a != r;
    else if (tm_alphaFunc == 7) pass = a >= r;
    if (!pass) discard;
    tm_fragColour = colour;
}
)";

const char* const kPlainVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    vColour = aColour0;
    vTex0 = aTexCoord0;
    tm_Finish(tm_Transform(aPosition, 0));
}
)";

const char* const kPlainFragment = R"(
in vec4 vColour;
in vec4 vTex0;
void main() {
    tm_AlphaTest(tm_Sample(0, vTex0) * vColour);
}
)";

namespace {

// Geometry already in clip space (the full-screen quads of the screen
// effects): the position as it stands, the first coordinate set.
const char* const kScreenVertex = R"(
out vec4 vTex0;
void main() {
    vTex0 = aTexCoord0;
    tm_Finish(vec4(aPosition.xyz, 1.0));
}
)";

// Movie frames: the Y plane on stage 0, U on stage 1 and V on stage 2, one
// byte each, converted with the BT.601 limited-range ("studio swing")
// coefficients: Y spans 16..235 and U, V 16..240 around 128.
const char* const kYuvFragment = R"(
in vec4 vTex0;
void main() {
    float y = 1.164383 * (tm_Sample(0, vTex0).r - 16.0 / 255.0);
    float u = tm_Sample(1, vTex0).r - 128.0 / 255.0;
    float v = tm_Sample(2, vTex0).r - 128.0 / 255.0;
    vec3 rgb = vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u);
    tm_AlphaTest(vec4(clamp(rgb, 0.0, 1.0), 1.0));
}
)";

// A quarter-size copy: the mean of four taps around the coordinate, at the
// offsets of the sample table's first four entries (c0..c3, u and v).
const char* const kDownScale2x2Fragment = R"(
in vec4 vTex0;
void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i)
        sum += tm_Sample(0, vTex0 + vec4(tm_pc[i].xy, 0.0, 0.0));
    tm_AlphaTest(sum * 0.25);
}
)";

// A weighted sum of taps: the sample table's sixteen entries (c0..c15) are
// each {u offset, v offset, unused, weight}; entries past the table's end
// weigh 0. Blurs and the bloom's downscale fill it.
const char* const kSampleTableFragment = R"(
in vec4 vTex0;
void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; ++i)
        sum += tm_Sample(0, vTex0 + vec4(tm_pc[i].xy, 0.0, 0.0)) * tm_pc[i].w;
    tm_AlphaTest(sum);
}
)";

// An eighth-size copy: the mean of the sample table's sixteen taps (c0..c15,
// u and v offsets).
const char* const kDownScale4x4Fragment = R"(
in vec4 vTex0;
void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; ++i)
        sum += tm_Sample(0, vTex0 + vec4(tm_pc[i].xy, 0.0, 0.0));
    tm_AlphaTest(sum * 0.0625);
}
)";

// The motion blur's smear: eight taps of the blur texture (stage 1), one per
// coordinate set, each set offset along the blur vector by the quad.
const char* const kMotionBlurVertex = R"(
out vec4 vTex[8];
void main() {
    vTex[0] = aTexCoord0;
    vTex[1] = aTexCoord1;
    vTex[2] = aTexCoord2;
    vTex[3] = aTexCoord3;
    vTex[4] = aTexCoord4;
    vTex[5] = aTexCoord5;
    vTex[6] = aTexCoord6;
    vTex[7] = aTexCoord7;
    tm_Finish(vec4(aPosition.xyz, 1.0));
}
)";
const char* const kMotionBlurFragment = R"(
in vec4 vTex[8];
void main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 8; ++i)
        sum += tm_Sample(1, vTex[i]);
    tm_AlphaTest(sum * 0.125);
}
)";

// The frame's composite: the scene (stage 0) plus the bloom (stage 2, none
// when unbound) scaled by the bloom scale (c0.x), darkened by the vignette
// (stage 3, none when unbound); the enhanced form then fades toward the fade
// colour (c1) by its alpha.
const char* const kVisualTreatmentFragment = R"(
in vec4 vTex0;
vec4 tm_Composite() {
    vec4 scene = tm_Sample(0, vTex0);
    vec3 bloom = tm_stageKind[2] != 0 ? tm_Sample(2, vTex0).rgb : vec3(0.0);
    vec3 vignette = tm_Sample(3, vTex0).rgb;
    return vec4(clamp(scene.rgb + bloom * tm_pc[0].x, 0.0, 1.0) * vignette, scene.a);
}
void main() {
    tm_AlphaTest(tm_Composite());
}
)";
const char* const kVisualTreatmentEnhancedFragment = R"(
in vec4 vTex0;
vec4 tm_Composite() {
    vec4 scene = tm_Sample(0, vTex0);
    vec3 bloom = tm_stageKind[2] != 0 ? tm_Sample(2, vTex0).rgb : vec3(0.0);
    vec3 vignette = tm_Sample(3, vTex0).rgb;
    return vec4(clamp(scene.rgb + bloom * tm_pc[0].x, 0.0, 1.0) * vignette, scene.a);
}
void main() {
    vec4 c = tm_Composite();
    tm_AlphaTest(vec4(mix(c.rgb, tm_pc[1].rgb, clamp(tm_pc[1].a, 0.0, 1.0)), c.a));
}
)";

// The smoke buffer's depth from the scene's depth texture (stage 3, its red
// channel the depth 0..1; far when unbound); the colour written is clear.
const char* const kPrepSmokeFragment = R"(
in vec4 vTex0;
void main() {
    gl_FragDepth = clamp(tm_Sample(3, vTex0).r, 0.0, 1.0);
    tm_AlphaTest(vec4(0.0));
}
)";

// The blurred smoke buffer (stage 1, premultiplied by its alpha) over the
// scene copy (stage 0).
const char* const kCompositeSmokeFragment = R"(
in vec4 vTex0;
void main() {
    vec4 scene = tm_Sample(0, vTex0);
    vec4 smoke = clamp(tm_Sample(1, vTex0), 0.0, 1.0);
    tm_AlphaTest(vec4(clamp(scene.rgb * (1.0 - smoke.a) + smoke.rgb, 0.0, 1.0), scene.a));
}
)";

// The scene faded toward the fade colour (c0) by the fade colour's alpha.
const char* const kFadeFragment = R"(
in vec4 vTex0;
void main() {
    vec4 scene = tm_Sample(0, vTex0);
    tm_AlphaTest(vec4(mix(scene.rgb, tm_pc[0].rgb, clamp(tm_pc[0].a, 0.0, 1.0)), scene.a));
}
)";

// The motion blur's composite: the scene (stage 0) mixed with the blurred
// copy (stage 1) by the composite amount (c0.x).
const char* const kCompositeBlurFragment = R"(
in vec4 vTex0;
void main() {
    tm_AlphaTest(mix(tm_Sample(0, vTex0), tm_Sample(1, vTex0), clamp(tm_pc[0].x, 0.0, 1.0)));
}
)";

// The texture as it stands.
const char* const kPassThroughFragment = R"(
in vec4 vTex0;
void main() {
    tm_AlphaTest(tm_Sample(0, vTex0));
}
)";

// Camera-facing particle sprites. Each corner holds the particle centre and,
// in its second coordinate set, the corner offset (x, y) and the rotation in
// radians; the offset, rotated, runs along the camera's right and up axes,
// which are the first two columns of the view matrix (c4..c7 hold the
// world-view matrix as the effects store it: one column per register). A
// quad given by its corners has zero offsets. c0..c3: world-view-projection.
const char* const kParticlesVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    float c = cos(aTexCoord1.z);
    float s = sin(aTexCoord1.z);
    vec2 corner = vec2(aTexCoord1.x * c - aTexCoord1.y * s, aTexCoord1.x * s + aTexCoord1.y * c);
    vec3 world = aPosition.xyz + tm_vc[4].xyz * corner.x + tm_vc[5].xyz * corner.y;
    vColour = aColour0;
    vTex0 = aTexCoord0;
    tm_Finish(tm_Transform(vec4(world, 1.0), 0));
}
)";

// Instanced smoke balls: each vertex belongs to one of the 60 copies of the
// ball's mesh, its copy number carried in the normal's w as copy / 60. The
// copy's instance is four registers from c4 on (60 instances, c4..c243): a
// row-vector model matrix whose rows 0-2 are the scaled axes and row 3 the
// position, with the instance colour down the fourth column (r, g, b, a).
// c0..c3 hold the view-projection (the positions are already in the world),
// c244 the sun colour and c245 the sun position. The sun-facing side is lit
// by the sun colour on top of a fixed share of the ball's own colour; the
// colour leaves premultiplied by its alpha.
const char* const kSmokeVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    int copy = clamp(int(floor(aNormal.w * 60.0 + 0.5)), 0, 59);
    int base = 4 + 4 * copy;
    vec4 r0 = tm_vc[base];
    vec4 r1 = tm_vc[base + 1];
    vec4 r2 = tm_vc[base + 2];
    vec4 r3 = tm_vc[base + 3];
    vec3 world = aPosition.x * r0.xyz + aPosition.y * r1.xyz + aPosition.z * r2.xyz + r3.xyz;
    vec3 n = aNormal.x * r0.xyz + aNormal.y * r1.xyz + aNormal.z * r2.xyz;
    vec3 toSun = tm_vc[245].xyz - world;
    float facing = 0.0;
    if (dot(n, n) > 0.0 && dot(toSun, toSun) > 0.0) facing = max(dot(normalize(n), normalize(toSun)), 0.0);
    vec3 light = vec3(0.6) + 0.4 * facing * tm_vc[244].rgb;
    // Premultiplied: the smoke buffer is composited as scene x (1 - a) + rgb.
    vColour = vec4(vec3(r0.w, r1.w, r2.w) * light * r3.w, r3.w);
    vTex0 = aTexCoord0;
    tm_Finish(tm_Transform(vec4(world, 1.0), 0));
}
)";

// The sky dome: placed as the plain program places its geometry (its pass
// writes no depth, so the scene drawn after it lies in front); its texture
// (stage 0) times its vertex colour.
const char* const kSkyVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    vColour = aColour0;
    vTex0 = aTexCoord0;
    tm_Finish(tm_Transform(vec4(aPosition.xyz, 1.0), 0));
}
)";

// Shadow-map casters and the depth texture's passes: the target stores the
// depth of the position as the projection in c0..c3 places it, z / w (0
// near, 1 far), in its red channel (the smoke and the depth of field read
// it as the scene's depth).
const char* const kShadowDepthVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec2 vDepth;
void main() {
    vec4 p = tm_Transform(aPosition, 0);
    vColour = aColour0;
    vTex0 = aTexCoord0;
    vDepth = p.zw;
    tm_Finish(p);
}
)";
const char* const kShadowDepthFragment = R"(
in vec2 vDepth;
void main() {
    float d = vDepth.x / vDepth.y;
    tm_AlphaTest(vec4(d, d, d, 1.0));
}
)";
// The same for alpha-tested casters (leaves, fences): the texture's alpha
// times the colour's goes through the alpha test, so holes cast no shadow.
const char* const kShadowDepthAlphaFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec2 vDepth;
void main() {
    float d = vDepth.x / vDepth.y;
    tm_AlphaTest(vec4(d, d, d, tm_Sample(0, vTex0).a * vColour.a));
}
)";

// Car meshes (the helpers are in the vertex prelude): texture times white.
const char* const kCarVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    vColour = vec4(1.0);
    vTex0 = tm_CarTexCoord();
    tm_Finish(tm_Transform(tm_CarPosition(), 0));
}
)";
const char* const kCarPaletteVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    vColour = vec4(1.0);
    vTex0 = tm_CarTexCoord();
    tm_Finish(tm_Transform(tm_CarSkinnedPosition(), 0));
}
)";
// Car meshes in the shadow map, as the shadow-map casters store depth.
const char* const kCarShadowDepthVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec2 vDepth;
void main() {
    vec4 p = tm_Transform(tm_CarPosition(), 0);
    vColour = vec4(1.0);
    vTex0 = tm_CarTexCoord();
    vDepth = p.zw;
    tm_Finish(p);
}
)";
const char* const kCarPaletteShadowDepthVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec2 vDepth;
void main() {
    vec4 p = tm_Transform(tm_CarSkinnedPosition(), 0);
    vColour = vec4(1.0);
    vTex0 = tm_CarTexCoord();
    vDepth = p.zw;
    tm_Finish(p);
}
)";

// --- the world's programs (the vertex constants of the vertex prelude;
// pixel constants c0 cvShadowParams0, c1 cvShadowParams1, c2
// cvSpecularColour, c3 cfSpecularPower, c4 cfSkyDomeRotation; stage 1 the
// shadow map) ---

// Lit world geometry (the world, the road and the low-detail forms): the
// texture (its coordinates scaled and scrolled as the material says) times
// the vertex colour (raised and brightened by the vertex brightness) times
// the light its normal takes, darkened where the sun's shadow map holds a
// caster nearer the sun.
const char* const kWorldVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vec3 n = tm_Unit(aNormal.xyz, vec3(0.0, 0.0, 1.0));
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_Lit(n), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    tm_ShadowPositions(aPosition, vShadow, vShadowNext);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kWorldFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec4 c = tm_Sample(0, vTex0) * vColour;
    c.rgb *= tm_ShadowFactor(vShadow, vShadowNext);
    tm_AlphaTest(c);
}
)";

// Tree leaves and grass cards: lit through from either side.
const char* const kFoliageVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    vec3 n = tm_Unit(aNormal.xyz, vec3(0.0, 0.0, 1.0));
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_LitThrough(n), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";

// Cards that always face the eye, turning about the vertical: the position
// is the card's foot, the tangent's x and y (in tenths of a metre, as
// normalised shorts) the corner's offset across and up the card.
const char* const kAlwaysFacingVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    vec3 toEye = tm_vc[9].xyz - aPosition.xyz;
    vec3 facing = tm_Unit(vec3(toEye.xy, 0.0), vec3(1.0, 0.0, 0.0));
    vec3 across = vec3(-facing.y, facing.x, 0.0);
    vec2 corner = aTangent.xy * 10.0;
    vec4 p = vec4(aPosition.xyz + across * corner.x + vec3(0.0, 0.0, corner.y), 1.0);
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_LitThrough(facing), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    tm_Finish(tm_Transform(p, 0));
}
)";

// Ground of two layers: the first texture (stage 0, first coordinate set)
// and the second layer (stage 2, second set) mixed by the blend weight (the
// fourth set's x, 0..255), lit as the world is and shadowed.
const char* const kLayeredVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec4 vTex1;
out vec4 vTex2;
out vec2 vBlend;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vec3 n = tm_Unit(aNormal.xyz, vec3(0.0, 0.0, 1.0));
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_Lit(n), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    vTex1 = tm_WorldUv(aTexCoord1);
    vTex2 = vec4(aTexCoord2.xy, 0.0, 1.0);
    vBlend = clamp(aTexCoord3.xy / 255.0, 0.0, 1.0);
    tm_ShadowPositions(aPosition, vShadow, vShadowNext);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
// Grass terrain: the layers, and the noise texture (stage 3, third set)
// breaking up their tiling: 0.6 to 1 of the colour.
const char* const kGrassTerrainFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec4 vTex1;
in vec4 vTex2;
in vec2 vBlend;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec4 base = tm_Sample(0, vTex0);
    vec4 layer = tm_stageKind[2] != 0 ? mix(base, tm_Sample(2, vTex1), vBlend.x) : base;
    vec4 c = layer * vColour;
    c.rgb *= (0.6 + 0.4 * tm_Sample(3, vTex2).r) * tm_ShadowFactor(vShadow, vShadowNext);
    tm_AlphaTest(c);
}
)";
// Terrain: the layers, and the detail texture (stage 6, third set) at twice
// its value, by the second blend weight (the fourth set's y).
const char* const kTerrainFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec4 vTex1;
in vec4 vTex2;
in vec2 vBlend;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec4 base = tm_Sample(0, vTex0);
    vec4 layer = tm_stageKind[2] != 0 ? mix(base, tm_Sample(2, vTex1), vBlend.x) : base;
    vec3 detail = tm_stageKind[6] != 0 ? 2.0 * tm_Sample(6, vTex2).rgb : vec3(1.0);
    vec4 c = layer * vColour;
    c.rgb *= mix(vec3(1.0), detail, vBlend.y) * tm_ShadowFactor(vShadow, vShadowNext);
    tm_AlphaTest(c);
}
)";

// Normal-mapped world: the normal map (stage 2, first coordinate set, its
// colour 0..1 a normal -1..1 of the face's tangent frame) turns the sun's
// light per pixel; the frame is the vertex normal, the tangent and their
// cross product (the tangent's w its sign).
const char* const kNormalMapVertex = R"(
out vec4 vTex0;
out vec3 vSunInFace;
out vec3 vAmbient;
out vec3 vSun;
out float vAlpha;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vec3 n = tm_Unit(aNormal.xyz, vec3(0.0, 0.0, 1.0));
    vec3 t = aTangent.xyz - n * dot(aTangent.xyz, n);
    if (dot(t, t) < 1e-8) t = abs(n.z) < 0.9 ? cross(n, vec3(0.0, 0.0, 1.0)) : cross(n, vec3(1.0, 0.0, 0.0));
    t = normalize(t);
    vec3 b = cross(n, t) * (aTangent.w < 0.0 ? -1.0 : 1.0);
    vec3 l = tm_SunDirection();
    vSunInFace = vec3(dot(l, t), dot(l, b), dot(l, n));
    vec3 colour = tm_VertexColour(aColour0.rgb);
    vAmbient = colour * tm_AmbientLight();
    vSun = colour * tm_SunLight();
    vAlpha = aColour0.a;
    vTex0 = tm_WorldUv(aTexCoord0);
    tm_ShadowPositions(aPosition, vShadow, vShadowNext);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kNormalMapFragment = R"(
in vec4 vTex0;
in vec3 vSunInFace;
in vec3 vAmbient;
in vec3 vSun;
in float vAlpha;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec3 normal = tm_stageKind[2] != 0 ? tm_Sample(2, vTex0).rgb * 2.0 - 1.0 : vec3(0.0, 0.0, 1.0);
    float facing = max(dot(tm_Unit(normal, vec3(0.0, 0.0, 1.0)), tm_Unit(vSunInFace, vec3(0.0, 0.0, 1.0))), 0.0);
    vec4 texel = tm_Sample(0, vTex0);
    vec4 c = vec4(texel.rgb * (vAmbient + vSun * facing), texel.a * vAlpha);
    c.rgb *= tm_ShadowFactor(vShadow, vShadowNext);
    tm_AlphaTest(c);
}
)";

// Baked lighting (lit world and the light-mapped road): the light map (stage
// 6, second coordinate set, at half scale: twice its value lights the
// texture; without one the texture stands as it is) in place of the sun's
// light, the vertex colour over it; the sun's shadow still falls on it.
const char* const kLightMapVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec4 vTex1;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vColour = vec4(tm_VertexColour(aColour0.rgb), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    vTex1 = vec4(aTexCoord1.xy, 0.0, 1.0);
    tm_ShadowPositions(aPosition, vShadow, vShadowNext);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kLightMapFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec4 vTex1;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec3 light = tm_stageKind[6] != 0 ? 2.0 * tm_Sample(6, vTex1).rgb : vec3(1.0);
    vec4 c = tm_Sample(0, vTex0) * vColour;
    c.rgb *= light * tm_ShadowFactor(vShadow, vShadowNext);
    tm_AlphaTest(c);
}
)";

// Unlit world: the texture, scaled and scrolled, times the vertex colour.
const char* const kWorldConstantVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    vColour = aColour0;
    vTex0 = tm_WorldUv(aTexCoord0);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";

// Skinned world meshes (tm_Skinned), lit, with the environment cube map
// (stage 4) seen along the eye's reflection, by the specular colour (pixel
// c2, times its w).
const char* const kWorldBoneVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec3 vReflect;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vec4 p = tm_Skinned(vec4(aPosition.xyz, 1.0));
    vec3 n = tm_Unit(tm_Skinned(vec4(aNormal.xyz, 0.0)).xyz, vec3(0.0, 0.0, 1.0));
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_Lit(n), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    vReflect = tm_WorldVector(reflect(-tm_ToEye(p.xyz), n));
    tm_ShadowPositions(p, vShadow, vShadowNext);
    tm_Finish(tm_Transform(p, 0));
}
)";
const char* const kEnvironmentFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec3 vReflect;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec4 c = tm_Sample(0, vTex0) * vColour;
    c.rgb *= tm_ShadowFactor(vShadow, vShadowNext);
    if (tm_stageKind[4] == 2) c.rgb += tm_Sample(4, vec4(vReflect, 0.0)).rgb * tm_pc[2].rgb * tm_pc[2].w;
    tm_AlphaTest(c);
}
)";

// Environment-mapped world: lit, with the sky dome's reflection picture
// (stage 3) where the eye's reflection meets the dome turned by its rotation
// (pixel c4), by the specular colour (pixel c2, times its w).
const char* const kEnviroMapVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec3 vReflect;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vec3 n = tm_Unit(aNormal.xyz, vec3(0.0, 0.0, 1.0));
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_Lit(n), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    vReflect = tm_WorldVector(reflect(-tm_ToEye(aPosition.xyz), n));
    tm_ShadowPositions(aPosition, vShadow, vShadowNext);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kEnviroMapFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec3 vReflect;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec4 c = tm_Sample(0, vTex0) * vColour;
    c.rgb *= tm_ShadowFactor(vShadow, vShadowNext);
    if (tm_stageKind[3] == 1)
        c.rgb += tm_Sample(3, vec4(tm_DomeUv(vReflect, tm_pc[4].x), 0.0, 0.0)).rgb * tm_pc[2].rgb * tm_pc[2].w;
    tm_AlphaTest(c);
}
)";

// Tunnels: lit, with the sun's highlight (half-way vector, the specular
// power of pixel c3.x) in the specular colour (pixel c2, times its w).
const char* const kTunnelVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec3 vNormal;
out vec3 vToEye;
out vec3 vSunDirection;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vec3 n = tm_Unit(aNormal.xyz, vec3(0.0, 0.0, 1.0));
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_Lit(n), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    vNormal = n;
    vToEye = tm_vc[9].xyz - aPosition.xyz;
    vSunDirection = tm_SunDirection();
    tm_ShadowPositions(aPosition, vShadow, vShadowNext);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kTunnelFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec3 vNormal;
in vec3 vToEye;
in vec3 vSunDirection;
in vec4 vShadow;
in vec4 vShadowNext;
void main() {
    vec3 n = tm_Unit(vNormal, vec3(0.0, 0.0, 1.0));
    vec3 halfway = tm_Unit(tm_Unit(vSunDirection, n) + tm_Unit(vToEye, n), n);
    float highlight = pow(max(dot(n, halfway), 0.0), max(tm_pc[3].x, 1.0));
    vec4 c = tm_Sample(0, vTex0) * vColour;
    c.rgb *= tm_ShadowFactor(vShadow, vShadowNext);
    c.rgb += tm_pc[2].rgb * tm_pc[2].w * highlight;
    tm_AlphaTest(c);
}
)";

// Water: its texture drifts with the ticker (c16: by the ticker along u and
// half of it along v); its surface's normal comes from the wave animation's
// components (stages 2 and 6, -1..1 each channel) weighted by the animation's
// normal weights (pixel c9-c10 for x, c11-c12 for y) over the mean slope
// (pixel c8); the eye's reflection in that surface finds the sky dome's
// reflection picture (stage 3, the dome turned by pixel c4), mixed in by the
// Fresnel share (a fifth head-on, all of it at grazing angles).
const char* const kWaterVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec3 vToEye;
flat out vec3 vWorldX;
flat out vec3 vWorldY;
flat out vec3 vWorldZ;
void main() {
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_Lit(vec3(0.0, 0.0, 1.0)), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0) + vec4(1.0, 0.5, 0.0, 0.0) * tm_vc[16].x;
    vToEye = tm_vc[9].xyz - aPosition.xyz;
    vWorldX = tm_vc[4].xyz;
    vWorldY = tm_vc[5].xyz;
    vWorldZ = tm_vc[6].xyz;
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kWaterFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec3 vToEye;
flat in vec3 vWorldX;
flat in vec3 vWorldY;
flat in vec3 vWorldZ;
void main() {
    vec4 first = tm_stageKind[2] != 0 ? tm_Sample(2, vTex0) * 2.0 - 1.0 : vec4(0.0);
    vec4 second = tm_stageKind[6] != 0 ? tm_Sample(6, vTex0) * 2.0 - 1.0 : vec4(0.0);
    vec2 slope = tm_pc[8].xy + vec2(dot(tm_pc[9], first) + dot(tm_pc[10], second),
                                    dot(tm_pc[11], first) + dot(tm_pc[12], second));
    vec3 n = tm_Unit(vec3(slope, 1.0), vec3(0.0, 0.0, 1.0));
    vec3 v = tm_Unit(vToEye, vec3(0.0, 0.0, 1.0));
    vec3 r = reflect(-v, n);
    vec3 world = vec3(dot(r, vWorldX), dot(r, vWorldY), dot(r, vWorldZ));
    vec4 base = tm_Sample(0, vTex0) * vColour;
    float share = tm_stageKind[3] == 1 ? 0.2 + 0.8 * pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 4.0) : 0.0;
    vec3 sky = tm_Sample(3, vec4(tm_DomeUv(world, tm_pc[4].x), 0.0, 0.0)).rgb;
    tm_AlphaTest(vec4(mix(base.rgb, sky, share), base.a));
}
)";

// Flags: the cloth waves along its normal, a wave running from the pole
// (the fourth coordinate set: x the share of the flag's length from the pole,
// 0 there to 1 at the free edge, y a phase in turns) at 1.2 waves a second of
// the ticker (c16), 0.15 at the free edge; its folds are shaded by the
// wave's slope, and it is lit through as leaves are.
const char* const kFlagVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vec3 n = tm_Unit(aNormal.xyz, vec3(0.0, 0.0, 1.0));
    float along = clamp(aTexCoord3.x, 0.0, 1.0);
    float angle = 6.2831853 * (1.2 * tm_vc[16].x + aTexCoord3.y) - 5.0 * along;
    vec4 p = vec4(aPosition.xyz + n * (0.15 * along * sin(angle)), 1.0);
    float fold = 1.0 - 0.25 * along * cos(angle);
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_LitThrough(n) * fold, aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    tm_ShadowPositions(p, vShadow, vShadowNext);
    tm_Finish(tm_Transform(p, 0));
}
)";

// The crowd's billboards: 60 copies of a posed mesh, each vertex's copy in
// its colour's alpha (copy x 256 / 60); the copy's instance (c30 on: x, y, z
// and the heading in radians) turns it about the vertical and places it;
// c26-c29 hold the view-projection as it is stored (one row a register).
// They are lit through from above.
const char* const kCrowdVertex = R"(
out vec4 vColour;
out vec4 vTex0;
void main() {
    int copy = clamp(int(floor(aColour0.a * 255.0 * 60.0 / 256.0 + 0.5)), 0, 59);
    vec4 instance = tm_vc[30 + copy];
    float c = cos(instance.w), s = sin(instance.w);
    vec3 p = vec3(aPosition.x * c - aPosition.y * s, aPosition.x * s + aPosition.y * c, aPosition.z) + instance.xyz;
    vColour = vec4(aColour0.rgb * tm_LitThrough(vec3(0.0, 0.0, 1.0)), 1.0);
    vTex0 = tm_WorldUv(aTexCoord0);
    tm_Finish(p.x * tm_vc[26] + p.y * tm_vc[27] + p.z * tm_vc[28] + tm_vc[29]);
}
)";

// Decals (skids and scrapes) lying on the ground: lit as a face looking up;
// the opacity texture (stage 5, second coordinate set) takes its alpha.
const char* const kDecalVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec4 vTex1;
void main() {
    vColour = vec4(tm_VertexColour(aColour0.rgb) * tm_Lit(vec3(0.0, 0.0, 1.0)), aColour0.a);
    vTex0 = tm_WorldUv(aTexCoord0);
    vTex1 = vec4(aTexCoord1.xy, 0.0, 1.0);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kDecalFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec4 vTex1;
void main() {
    vec4 c = tm_Sample(0, vTex0) * vColour;
    c.a *= tm_Sample(5, vTex1).a;
    tm_AlphaTest(c);
}
)";

// UCAP's meshes: skinned as world meshes are (tm_Skinned), their normal
// and shine in the second coordinate set (xyz, w), tinted by the volume
// texture (stage 7) at the third set, with the environment cube map (stage
// 4) along the eye's reflection by their shine.
const char* const kUcapVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec4 vVolume;
out vec3 vReflect;
out float vShine;
void main() {
    vec4 p = tm_Skinned(vec4(aPosition.xyz, 1.0));
    vec3 n = tm_Unit(tm_Skinned(vec4(aTexCoord1.xyz, 0.0)).xyz, vec3(0.0, 0.0, 1.0));
    vColour = vec4(tm_Lit(n), 1.0);
    vTex0 = vec4(aTexCoord0.xy, 0.0, 1.0);
    vVolume = vec4(aTexCoord2.xyz, 0.0);
    vReflect = tm_WorldVector(reflect(-tm_ToEye(p.xyz), n));
    vShine = clamp(aTexCoord1.w, 0.0, 1.0);
    tm_Finish(tm_Transform(p, 0));
}
)";
const char* const kUcapFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec4 vVolume;
in vec3 vReflect;
in float vShine;
void main() {
    vec4 c = tm_Sample(0, vTex0) * vColour;
    if (tm_stageKind[7] == 3) c *= tm_Sample(7, vVolume);
    if (tm_stageKind[4] == 2) c.rgb += tm_Sample(4, vec4(vReflect, 0.0)).rgb * vShine;
    tm_AlphaTest(c);
}
)";

// The ghost car: the car's packed meshes (rigid, or skinned by the palette
// from c4 on) lit by the sun, with the environment cube map (stage 4) along
// the eye's reflection by the specular colour (pixel c2, times its w). Its
// own vertex constants after the palette: c68-c71 cmWorldMat, c72
// cvLocalLightVec, c73 cvLocalEyePos, c74 cvWorldSunColour, c75
// cvWorldAmbientColour.
#define TM_GHOST_VERTEX(position, normal)                                                                    \
    "out vec4 vColour;\n"                                                                                    \
    "out vec4 vTex0;\n"                                                                                      \
    "out vec3 vReflect;\n"                                                                                   \
    "void main() {\n"                                                                                        \
    "    vec4 p = " position ";\n"                                                                           \
    "    vec3 n = tm_Unit(" normal ", vec3(0.0, 0.0, 1.0));\n"                                               \
    "    vec3 l = tm_Unit(tm_vc[72].xyz, vec3(0.0, 0.0, 1.0));\n"                                            \
    "    vColour = vec4(tm_vc[75].rgb + tm_vc[74].rgb * max(dot(n, l), 0.0), 1.0);\n"                        \
    "    vec3 r = reflect(-tm_Unit(tm_vc[73].xyz - p.xyz, n), n);\n"                                         \
    "    vReflect = vec3(dot(r, tm_vc[68].xyz), dot(r, tm_vc[69].xyz), dot(r, tm_vc[70].xyz));\n"            \
    "    vTex0 = tm_CarTexCoord();\n"                                                                        \
    "    tm_Finish(tm_Transform(p, 0));\n"                                                                   \
    "}\n"
const char* const kGhostCarVertex = TM_GHOST_VERTEX("tm_CarPosition()", "aNormal.xyz");
const char* const kGhostCarPaletteVertex = TM_GHOST_VERTEX(
    "tm_CarSkinnedPosition()", "tm_Transform(vec4(aNormal.xyz, 0.0), 4 + 4 * tm_CarPart()).xyz");
#undef TM_GHOST_VERTEX
const char* const kGhostCarFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec3 vReflect;
void main() {
    vec4 c = tm_Sample(0, vTex0) * vColour;
    if (tm_stageKind[4] == 2) c.rgb += tm_Sample(4, vec4(vReflect, 0.0)).rgb * tm_pc[2].rgb * tm_pc[2].w;
    tm_AlphaTest(c);
}
)";

// Debugging polygons: a position of four floats placed by the
// world-view-projection (c0-c3) and one coordinate set; each technique shows
// its texture (stage 0; stage 1 the second one) its own way.
const char* const kScreenPolyVertex = R"(
out vec4 vTex0;
void main() {
    vTex0 = vec4(aTexCoord0.xy, 0.0, 1.0);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
// As it stands.
const char* const kPolyRgbaFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(tm_Sample(0, vTex0)); }
)";
// Its alpha as grey.
const char* const kPolyAlphaTextureFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(vec4(vec3(tm_Sample(0, vTex0).a), 1.0)); }
)";
// A one-row texture along u.
const char* const kPoly1dFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(tm_Sample(0, vec4(vTex0.x, 0.5, 0.0, 0.0))); }
)";
// One channel of values (a float target, a depth texture): its red as grey.
const char* const kPolyRedFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(vec4(vec3(tm_Sample(0, vTex0).r), 1.0)); }
)";
// A volume texture's middle slice.
const char* const kPolyVolumeFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(tm_Sample(0, vec4(vTex0.xy, 0.5, 0.0))); }
)";
// The two textures multiplied, alpha too.
const char* const kPolyMultiplyFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(tm_Sample(0, vTex0) * tm_Sample(1, vTex0)); }
)";
// White, with the texture's alpha.
const char* const kPolyAlphaFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(vec4(1.0, 1.0, 1.0, tm_Sample(0, vTex0).a)); }
)";
// Twice as bright.
const char* const kPolyDoubleFragment = R"(
in vec4 vTex0;
void main() {
    vec4 c = tm_Sample(0, vTex0);
    tm_AlphaTest(vec4(clamp(c.rgb * 2.0, 0.0, 1.0), c.a));
}
)";

// Two textures (stages 0 and 1) mixed by the filter blend (pixel c0.x).
const char* const kBlendTexturesFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(mix(tm_Sample(0, vTex0), tm_Sample(1, vTex0), clamp(tm_pc[0].x, 0.0, 1.0))); }
)";
// The reflection's colour (stage 0) with the headlight texture's alpha (stage 1).
const char* const kCombineReflectionFragment = R"(
in vec4 vTex0;
void main() { tm_AlphaTest(vec4(tm_Sample(0, vTex0).rgb, tm_Sample(1, vTex0).a)); }
)";

} // namespace

const ProgramSource kPrograms[] = {
    // STANDARD draws as the plain program does (texture times colour, placed
    // by the world-view-projection in c0..c3); being a program of its own,
    // its pass names the matrix, and the effect uploads it.
    {"standard", kPlainVertex, kPlainFragment},
    {"yuv_to_rgb", kScreenVertex, kYuvFragment},
    {"downscale_2x2", kScreenVertex, kDownScale2x2Fragment},
    {"screen_passthru", kScreenVertex, kPassThroughFragment},
    {"sample_table", kScreenVertex, kSampleTableFragment},
    {"fade", kScreenVertex, kFadeFragment},
    {"composite_blur", kScreenVertex, kCompositeBlurFragment},
    {"particles", kParticlesVertex, kPlainFragment},
    {"downscale_4x4", kScreenVertex, kDownScale4x4Fragment},
    {"motionblur", kMotionBlurVertex, kMotionBlurFragment},
    {"visualtreatment", kScreenVertex, kVisualTreatmentFragment},
    {"visualtreatment_enhanced", kScreenVertex, kVisualTreatmentEnhancedFragment},
    {"prep_smoke", kScreenVertex, kPrepSmokeFragment},
    {"composite_smoke", kScreenVertex, kCompositeSmokeFragment},
    {"sky", kSkyVertex, kPlainFragment},
    {"smoke", kSmokeVertex, kPlainFragment},
    {"shadow_depth", kShadowDepthVertex, kShadowDepthFragment},
    {"shadow_depth_alpha", kShadowDepthVertex, kShadowDepthAlphaFragment},
    {"car", kCarVertex, kPlainFragment},
    {"car_palette", kCarPaletteVertex, kPlainFragment},
    {"shadow_depth_car", kCarShadowDepthVertex, kShadowDepthFragment},
    {"shadow_depth_car_alpha", kCarShadowDepthVertex, kShadowDepthAlphaFragment},
    {"shadow_depth_car_palette", kCarPaletteShadowDepthVertex, kShadowDepthFragment},
    {"world", kWorldVertex, kWorldFragment},
    {"foliage", kFoliageVertex, kPlainFragment},
    {"alwaysfacing", kAlwaysFacingVertex, kPlainFragment},
    {"grassterrain", kLayeredVertex, kGrassTerrainFragment},
    {"terrain", kLayeredVertex, kTerrainFragment},
    {"normalmap", kNormalMapVertex, kNormalMapFragment},
    {"lightmap", kLightMapVertex, kLightMapFragment},
    {"worldconstant", kWorldConstantVertex, kPlainFragment},
    {"worldbone", kWorldBoneVertex, kEnvironmentFragment},
    {"enviromap", kEnviroMapVertex, kEnviroMapFragment},
    {"tunnel", kTunnelVertex, kTunnelFragment},
    {"water", kWaterVertex, kWaterFragment},
    {"flag", kFlagVertex, kWorldFragment},
    {"crowd", kCrowdVertex, kPlainFragment},
    {"decal", kDecalVertex, kDecalFragment},
    {"ucap", kUcapVertex, kUcapFragment},
    {"ghostcar", kGhostCarVertex, kGhostCarFragment},
    {"ghostcar_palette", kGhostCarPaletteVertex, kGhostCarFragment},
    {"screen_poly_rgba_texture", kScreenPolyVertex, kPolyRgbaFragment},
    {"screen_poly_alpha_texture", kScreenPolyVertex, kPolyAlphaTextureFragment},
    {"screen_poly_1d_texture", kScreenPolyVertex, kPoly1dFragment},
    {"screen_poly_fp32_texture", kScreenPolyVertex, kPolyRedFragment},
    {"screen_poly_volume_texture", kScreenPolyVertex, kPolyVolumeFragment},
    {"screen_poly_multiply_textures_alpha", kScreenPolyVertex, kPolyMultiplyFragment},
    {"screen_poly_alpha", kScreenPolyVertex, kPolyAlphaFragment},
    {"screen_poly_double", kScreenPolyVertex, kPolyDoubleFragment},
    {"screen_poly_depth", kScreenPolyVertex, kPolyRedFragment},
    {"blend_textures", kScreenVertex, kBlendTexturesFragment},
    {"combine_reflection_headlight", kScreenVertex, kCombineReflectionFragment},
};
const size_t kProgramCount = sizeof kPrograms / sizeof kPrograms[0];

std::string FragmentPreludeForKinds(uint32_t kinds) {
    std::string prelude = kFragmentPrelude;
    static constexpr std::string_view kUniform = "uniform int tm_stageKind[8];";
    std::string constants = "const int tm_stageKind[8] = int[8](";
    for (uint32_t stage = 0; stage < 8; ++stage)
        constants += std::to_string((kinds >> (2 * stage)) & 3u) + (stage < 7 ? ", " : ");");
    const size_t at = prelude.find(kUniform);
    if (at != std::string::npos) prelude.replace(at, kUniform.size(), constants);
    if ((kinds & kAlphaTestOn) == 0) {
        static constexpr std::string_view kTest = "void tm_AlphaTest(vec4 colour) {";
        const size_t test = prelude.find(kTest);
        if (test != std::string::npos)
            prelude.replace(test, std::string::npos,
                            "void tm_AlphaTest(vec4 colour) {\n    tm_fragColour = colour;\n}\n");
    }
    return prelude;
}

const ProgramSource* FindProgram(std::string_view name) {
    for (const ProgramSource& p : kPrograms) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

const char* const kPresentVertex = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vUv = vec2((p.x + 1.0) * 0.5, 1.0 - (p.y + 1.0) * 0.5);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

const char* const kPresentFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D tm_scene;
uniform sampler2D tm_ramp;
out vec4 tm_fragColour;
void main() {
    vec4 c = texture(tm_scene, vUv);
    ivec3 i = ivec3(floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5));
    tm_fragColour = vec4(texelFetch(tm_ramp, ivec2(i.r, 0), 0).r, texelFetch(tm_ramp, ivec2(i.g, 0), 0).g,
                         texelFetch(tm_ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

// The back buffer's rows run top first, the window's bottom first.
const char* const kPresentExactFragment = R"(#version 330 core
uniform sampler2D tm_scene;
uniform sampler2D tm_ramp;
out vec4 tm_fragColour;
void main() {
    ivec2 size = textureSize(tm_scene, 0);
    vec4 c = texelFetch(tm_scene, ivec2(int(gl_FragCoord.x), size.y - 1 - int(gl_FragCoord.y)), 0);
    ivec3 i = ivec3(floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5));
    tm_fragColour = vec4(texelFetch(tm_ramp, ivec2(i.r, 0), 0).r, texelFetch(tm_ramp, ivec2(i.g, 0), 0).g,
                         texelFetch(tm_ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

} // namespace platform::gfx::gl
