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
    tm_fragColour = vec4(texelFetch(tm_ramp, ivec2(i.r, 0), 0).r, texelFetch(tm_ramp, ivec2(i.g, 1), 0).r,
                         texelFetch(tm_ramp, ivec2(i.b, 2), 0).r, 1.0);
}
)";

} // namespace platform::gfx::gl
