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
vec4 tm_CarSkinnedPosition() {
    int part = clamp(int(aColour0.b * 15.0 + 0.5), 0, 15);
    return vec4(tm_Transform(tm_CarPosition(), 4 + 4 * part).xyz, 1.0);
}
vec4 tm_CarTexCoord() {
    return vec4(aTexCoord0.xy * 32767.0, 0.0, 1.0);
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

// The road: texture times colour, darkened where the sun's shadow map (stage
// 1) holds a caster nearer the sun. c0..c3 world-view-projection, c4..c7 the
// shadow projection of the position, c8..c11 the shadow bias matrix: applied
// to the shadow position it gives the step that moves a position one map
// texel across, which places the second of two taps. Pixel constants: c0 the
// shadow values (x the shadow's strength, y and z depth offsets toward the
// sun), c1 the per-effect biases (x the slope bias the caster side takes, y
// a further offset the receiver takes) and the strength's scale (w).
// Without a map bound every tap is lit.
const char* const kRoadVertex = R"(
out vec4 vColour;
out vec4 vTex0;
out vec4 vShadow;
out vec4 vShadowNext;
void main() {
    vColour = aColour0;
    vTex0 = aTexCoord0;
    vShadow = tm_Transform(aPosition, 4);
    vShadowNext = tm_Transform(aPosition + tm_Transform(vShadow, 8), 4);
    tm_Finish(tm_Transform(aPosition, 0));
}
)";
const char* const kRoadFragment = R"(
in vec4 vColour;
in vec4 vTex0;
in vec4 vShadow;
in vec4 vShadowNext;
float tm_ShadowLit(vec4 s) {
    if (tm_stageKind[1] != 1 || !(s.w > 0.0)) return 1.0;
    vec3 p = s.xyz / s.w;
    vec2 uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0 || p.z > 1.0) return 1.0;
    float stored = tm_Sample(1, vec4(uv, 0.0, 0.0)).r;
    float depth = p.z + tm_pc[0].y + tm_pc[0].z - tm_pc[1].y;
    return depth <= stored ? 1.0 : 0.0;
}
void main() {
    vec4 c = tm_Sample(0, vTex0) * vColour;
    float lit = 0.5 * (tm_ShadowLit(vShadow) + tm_ShadowLit(vShadowNext));
    c.rgb *= 1.0 - clamp(tm_pc[0].x * tm_pc[1].w, 0.0, 1.0) * (1.0 - lit);
    tm_AlphaTest(c);
}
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
    {"road", kRoadVertex, kRoadFragment},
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
