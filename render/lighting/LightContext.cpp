/*
 * Lights one drawn object. eBuildLightContext turns the lit entries of a light set, then the point
 * lights gathered round the object, into one working list of directions and colours, moves the
 * directions into object space, and writes the list twice: the first four as directional lights,
 * the whole list as an irradiance polynomial. The sets are shared mutable state that rigs
 * overwrite and ResetLightSets restores, so an edit shows in the contexts built after it.
 * eTransformLightContext re-expresses a finished context in another frame without visiting the
 * lights again, and EvaluateIrradiance reads the polynomial back.
 */
#include "render/lighting/LightContext.h"

#include "core/Angle16.h"
#include "core/Math.h"
#include "game/events/Events.h"
#include "render/lighting/LightPacks.h"

#include <cmath>
#include <cstring>

namespace render {
namespace {

constexpr int kFrontEndFlowState = 3;
// Four entries at most come from the set, which leaves room for at least 15 gathered lights; the
// gathering loop stops at this bound.
constexpr int kMaxContextLights = 19;

// In the order of eLightSetId: world, front end, world model. For types 2 and 3 the colours
// written here are replaced by those of the time of day; only the intensity still counts.
const eLightSet kDefaultSets[kLightSetCount] = {
    {0,
     {{2, 0.0f, 0.0f, 1.0f, 0.975f, 1.0f, 1.3f},
      {3, 300.0f, 330.0f, 0.31f, 0.34f, 0.42f, 1.9f},
      {3, 60.0f, 330.0f, 0.31f, 0.34f, 0.42f, 1.9f},
      {0, 0.0f, 10.0f, 0.75f, 0.8f, 1.0f, 0.0f}},
     {0.0f, 0.0f, 0.0f}},
    {0,
     {{1, 0.0f, 32.0f, 1.0f, 1.0f, 1.0f, 1.2f},
      {1, 120.0f, 20.0f, 1.0f, 1.0f, 1.0f, 0.6f},
      {1, 240.0f, 20.0f, 1.0f, 1.0f, 1.0f, 0.6f},
      {1, 0.0f, 5.0f, 1.0f, 1.0f, 1.0f, 0.0f}},
     {0.0f, 0.0f, 0.0f}},
    {0,
     {{0, 135.5f, 9.3f, 0.35f, 0.49f, 0.75f, 8.0f},
      {1, 147.2f, 222.0f, 0.43f, 0.53f, 0.84f, 1.3f},
      {1, 296.9f, 135.5f, 0.27f, 0.5f, 0.83f, 1.0f},
      {1, 233.7f, 126.2f, 0.5f, 0.5f, 0.5f, 10.0f}},
     {0.0f, 0.0f, 0.0f}},
};

eLightSet gSets[kLightSetCount] = {kDefaultSets[0], kDefaultSets[1], kDefaultSets[2]};
// The set the light-rig selector 2 writes; no drawing reads it.
eLightSet gUnreadSet = kDefaultSets[kWorldModelLightSet];

struct WorkLight {
    // Points from the object toward the light, in world space and of any length until
    // eBuildLightContext rotates and normalises it.
    float dir[3];
    float colour[3];
};

// v times the transposed rotation of m: the dot products with its rows.
inline void RotateTransposed(float out[3], const float v[3], const Matrix4& m) {
    // The temporary lets out and v be the same array, as eBuildLightContext passes them.
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = v[0] * m.m[i][0] + v[1] * m.m[i][1] + v[2] * m.m[i][2];
    std::memcpy(out, r, sizeof r);
}

// Unit length; a zero vector stays zero. Computed as InvSqrtFloat does, in
// place, since every light of every drawn object passes here.
inline void Normalise(float v[3]) {
    const float d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float s = d == 0.0f ? 0.0f : 1.0f / std::sqrt(d);
    for (int i = 0; i < 3; ++i)
        v[i] *= s;
}

void SetEyeAndMatrix(eLightContext* c, const Matrix4& object, const Matrix4* camera, const float viewer[3]) {
    // Subtracting the object's position and rotating by the transpose undoes the object's
    // transform as long as its axes are orthogonal and equally long; the later normalisation
    // removes a uniform scale.
    const float v[3] = {viewer[0] - object.m[3][0], viewer[1] - object.m[3][1], viewer[2] - object.m[3][2]};
    float eye[3];
    RotateTransposed(eye, v, object);
    Normalise(eye);
    for (int i = 0; i < 3; ++i)
        c->eye[i] = eye[i] * 4.0f;
    c->eye[3] = 1.0f;
    // Without a camera the matrix stays as it was: zero in a freshly cleared context, the source's
    // copy in a transformed one.
    if (!camera) return;
    Matrix4 m;
    eMatrixMultiply(m, object, *camera);
    // Only the 3 x 3 part of object times camera is kept. The translation row makes way for the
    // eye vector, and the last column is zero.
    for (int i = 0; i < 4; ++i)
        m.m[i][3] = 0.0f;
    m.m[3][0] = c->eye[0];
    m.m[3][1] = c->eye[1];
    m.m[3][2] = c->eye[2];
    m.m[3][3] = 0.0f;
    std::memcpy(c->matrix, m.m, sizeof m.m);
}

// Adds one directional light as a second-order spherical-harmonic irradiance, stored as a
// polynomial in the normal: constant, xx, yy, zz, xy, xz, yz, x, y, z. For a light of value 1
// along +z the constant is 0.094, zz 0.469 and z 0.5, so a normal facing it gets 1.06 and one
// facing away 0.06. The direction must have unit length.
void AddIrradiance(eLightContext* c, const float dir[3], const float colour[3]) {
    const float x = dir[0], y = dir[1], z = dir[2];
    // The fourth channel is a weighted brightness; the weights add up to 1, so a grey light keeps
    // its value.
    const float ch[4] = {colour[0], colour[1], colour[2],
                         0.5f * colour[0] + 0.3f * colour[1] + 0.2f * colour[2]};
    for (int k = 0; k < 4; ++k) {
        const float v = ch[k];
        const float zz = 3.0f * z * z - 1.0f;
        const float q = 0.429043f * 0.546274f * v * (x * x - y * y);
        c->irradiance[0][k] += 0.886227f * 0.282095f * v - 0.247708f * 0.315392f * v * zz;
        c->irradiance[1][k] += q;
        c->irradiance[2][k] -= q;
        c->irradiance[3][k] += 0.743125f * 0.315392f * v * zz;
        c->irradiance[4][k] += 0.858086f * 1.092548f * v * x * y;
        c->irradiance[5][k] += 0.858086f * 1.092548f * v * x * z;
        c->irradiance[6][k] += 0.858086f * 1.092548f * v * y * z;
        c->irradiance[7][k] += 1.023328f * 0.488603f * v * x;
        c->irradiance[8][k] += 1.023328f * 0.488603f * v * y;
        c->irradiance[9][k] += 1.023328f * 0.488603f * v * z;
    }
}

// The luminance channel scaled to length 0.8 over the ten coefficients.
void ScaleLuminance(eLightContext* c) {
    float sum = 0.0f;
    for (auto& e : c->irradiance)
        sum += e[3] * e[3];
    // No light, or only black ones: the channel stays zero instead of dividing by zero.
    if (sum == 0.0f) return;
    // A length of 2 gives a factor of 0.4. Afterwards the channel tells how light is spread over
    // directions, not how strong it is, so this must run after the last light is added.
    const float s = 0.8f / SqrtFloat(sum);
    for (auto& e : c->irradiance)
        e[3] *= s;
}

// The sun's angles (and those of the opposite direction), worked out once
// per context when a light needs them.
struct SunAngles {
    // Index 0 is the sun, 1 the opposite direction. The angles are unset until the matching flag
    // is true.
    bool known[2] = {false, false};
    float heading[2], pitch[2];
};

// Direction of a set light in world space (before the object rotation).
void SetLightDirection(float out[3], const eLight& light, const eLightSet& set, const float objectPos[3],
                       const Matrix4* viewCamera, float colour[3], SunAngles& angles) {
    switch (light.type) {
    case 1: {
        float d[3];
        eDirectionFromAngles(d, light.heading, light.pitch, 1.0f);
        // Swaps axes from the z-up angle frame into the camera's: straight up (0, 0, 1) becomes
        // (0, -1, 0). Rotating by the transposed camera matrix then leads from camera to world
        // space.
        const float r[3] = {-d[1], -d[2], d[0]};
        if (viewCamera)
            RotateTransposed(out, r, *viewCamera);
        else
            std::memcpy(out, r, sizeof r);
        break;
    }
    case 2:
    case 3: {
        const TimeOfDayLighting& tod = *GetTimeOfDayLighting();
        const int k = light.type == 3 ? 1 : 0;
        if (!angles.known[k]) {
            const float sign = k ? -1.0f : 1.0f;
            const float sun[3] = {tod.sunDirection[0] * sign, tod.sunDirection[1] * sign,
                                  tod.sunDirection[2] * sign};
            eAnglesFromDirection(sun, &angles.heading[k], &angles.pitch[k]);
            angles.known[k] = true;
        }
        // eAnglesFromDirection returns the negated polar angle, so the 90 degrees turn it back
        // into a pitch. With both offsets zero the sun's own direction comes out again.
        eDirectionFromAngles(out, angles.heading[k] + light.heading, angles.pitch[k] + light.pitch + 90.0f,
                             1.0f);
        const float* c = light.type == 2 ? tod.sunColour : tod.OppositeColour();
        for (int i = 0; i < 3; ++i)
            colour[i] = c[i];
        break;
    }
    // The length is left as it is; it is normalised later, so the distance to the point does not
    // dim the light.
    case 4:
        for (int i = 0; i < 3; ++i)
            out[i] = set.point[i] - objectPos[i];
        break;
    default:
        eDirectionFromAngles(out, light.heading, light.pitch, 1.0f);
        break;
    }
}

} // namespace

// Returns the live set, not a copy, and does not check the id, which must be below kLightSetCount.
eLightSet& GetStaticLightSet(eLightSetId id) {
    return gSets[id];
}

void ResetLightSets() {
    for (int i = 0; i < kLightSetCount; ++i)
        gSets[i] = kDefaultSets[i];
    gUnreadSet = kDefaultSets[kWorldModelLightSet];
}

eLightSet* eGetLightSet() {
    return EventSys::GetGameFlowState() == kFrontEndFlowState ? &gSets[kFrontEndLightSet]
                                                              : &gSets[kWorldLightSet];
}

void ApplyLightRig(int selector, int light, int type, float heading, float pitch, float red, float green,
                   float blue, float intensity) {
    // Lights count from 1 here: 1 writes entry 0 and 4 writes entry 3. Other numbers change
    // nothing.
    if (light < 1 || light > 4) return;
    eLightSet& set = selector == 3   ? gSets[kWorldLightSet]
                     : selector == 2 ? gUnreadSet
                                     : gSets[kWorldModelLightSet];
    set.lights[light - 1] = {uint32_t(type), heading, pitch, red, green, blue, intensity};
}

// Heading 0 with pitch 0 gives (0, -length, 0); pitch 90 gives (0, 0, length) whatever the
// heading.
void eDirectionFromAngles(float out[3], float heading, float pitch, float length) {
    const Angle16 h = DegreesToAngle16(heading + 180.0f);
    const Angle16 p = DegreesToAngle16(90.0f - pitch);
    const float sp = SinAngle16(p);
    out[0] = length * SinAngle16(h) * sp;
    out[1] = length * sp * CosAngle16(h);
    out[2] = length * CosAngle16(p);
}

void eAnglesFromDirection(const float direction[3], float* heading, float* pitch) {
    const float x = direction[0], y = direction[1], z = direction[2];
    const float length = SqrtFloat(x * x + y * y + z * z);
    // A zero vector has no angles, and the division below needs a length.
    if (length == 0.0f) {
        *heading = *pitch = 0.0f;
        return;
    }
    const float toDegrees = 180.0f / kPi;
    // Rounding can push z / length just past 1, where acos would return NaN. For (0, -1, 0) the
    // polar angle is 90, so the result is heading 0 and pitch -90.
    const float polar = std::acos(ClampFloat(z / length, -1.0f, 1.0f)) * toDegrees;
    *heading = ATan2Float(x, y) * toDegrees - 180.0f;
    *pitch = -polar;
}

void eClearLightContext(eLightContext* context) {
    std::memset(context, 0, sizeof *context);
}

// Set lights enter the list before gathered ones and so have first claim on the four directional
// slots. With three lit set lights, one gathered light gets a slot and the rest act through the
// irradiance alone.
int eBuildLightContext(eLightContext* context, const eLightSet* set, const Matrix4* object,
                       const Matrix4* camera, const float viewer[3], const Matrix4* viewCamera) {
    if (!context || !set) return 0;
    eClearLightContext(context);
    if (!object) return 0;
    SetEyeAndMatrix(context, *object, camera, viewer);

    WorkLight lights[kMaxContextLights];
    int count = 0;
    const float objectPos[3] = {object->m[3][0], object->m[3][1], object->m[3][2]};
    const Matrix4* relativeTo = viewCamera ? viewCamera : camera;
    SunAngles angles;
    for (const eLight& light : set->lights) {
        // An unlit entry takes no place in the list, so the lights after it move up a slot.
        if (light.intensity == 0.0f) continue;
        WorkLight& w = lights[count++];
        float colour[3] = {light.red, light.green, light.blue};
        SetLightDirection(w.dir, light, *set, objectPos, relativeTo, colour, angles);
        // Brings set colours to the 0 to 255 scale of the packed point-light colours; both are
        // divided by 255 below. A red of 1 at intensity 1.2 becomes 306 and ends as 1.2,
        // unclamped.
        for (int i = 0; i < 3; ++i)
            w.colour[i] = colour[i] * light.intensity * 255.0f;
    }

    eGatheredLight gathered[kMaxGatheredLights];
    const int found = GatherPointLights(objectPos, gathered);
    for (int g = 0; g < found && count < kMaxContextLights; ++g) {
        const eLightRecord& l = *gathered[g].light;
        WorkLight& w = lights[count++];
        float scale = gathered[g].weight * 0.75f;
        for (int i = 0; i < 3; ++i)
            w.dir[i] = l.position[i] - objectPos[i];
        if (l.type == kLightSpot || l.type == kLightSpot2) {
            float toObject[3] = {-w.dir[0], -w.dir[1], -w.dir[2]};
            Normalise(toObject);
            // The cone angle is the full opening in radians. The falloff is linear in the cosine:
            // with a half angle of 60 degrees (c = 0.5), an object at s = 0.75 gets half the
            // light. Outside the cone the light turns black but keeps its place in the list.
            const float c = std::cos(l.coneAngle * 0.5f);
            const float s =
                l.direction[0] * toObject[0] + l.direction[1] * toObject[1] + l.direction[2] * toObject[2];
            scale *= s > c ? (s - c) / (1.0f - c) : 0.0f;
        }
        // Red is the lowest byte: 0x0000FF80 gives red 128, green 255, blue 0.
        for (int i = 0; i < 3; ++i)
            w.colour[i] = float((l.colour >> (8 * i)) & 0xFFu) * scale;
    }

    for (int i = 0; i < count; ++i) {
        // The context is in object space, so shaders can use unrotated normals. AddIrradiance
        // relies on the unit length set here.
        RotateTransposed(lights[i].dir, lights[i].dir, *object);
        Normalise(lights[i].dir);
        for (float& c : lights[i].colour)
            c *= 1.0f / 255.0f;
    }
    for (int i = 0; i < count && i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            context->colours[i][k] = lights[i].colour[k];
            // Stored by axis: row k holds component k of the four lights. Unused slots keep the
            // zeros of the clear.
            context->directions[k][i] = lights[i].dir[k];
        }
    }
    for (int i = 0; i < count; ++i)
        AddIrradiance(context, lights[i].dir, lights[i].colour);
    ScaleLuminance(context);
    return 1;
}

void eTransformLightContext(eLightContext* out, const Matrix4* matrix, const Matrix4* camera,
                            const float viewer[3], const eLightContext* source) {
    // out may be the source itself. With no matrix, or one that cannot be inverted, the result is
    // this plain copy, eye vector included.
    if (out != source) std::memcpy(out, source, sizeof *out);
    if (!matrix) return;
    Matrix4 inv;
    if (!Matrix4InvertAffine(inv, *matrix)) return;
    for (int i = 0; i < 3; ++i) {
        float d[3] = {out->directions[0][i], out->directions[1][i], out->directions[2][i]};
        float r[3];
        for (int k = 0; k < 3; ++k)
            r[k] = d[0] * inv.m[0][k] + d[1] * inv.m[1][k] + d[2] * inv.m[2][k];
        Normalise(r);
        for (int k = 0; k < 3; ++k)
            out->directions[k][i] = r[k];
    }
    // E'(n) = E(A n) with (A n)_i = the dot product of n with row i of the
    // inverse's rotation: the quadratic part becomes A^T Q A, the linear part
    // A^T b.
    float a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i][j] = inv.m[i][j];
    for (int ch = 0; ch < 4; ++ch) {
        float(*e)[4] = out->irradiance;
        // A symmetric matrix holds each mixed term twice, so xy, xz and yz are halved here and
        // doubled when written back. Both q and b are copies because e is overwritten in place.
        const float q[3][3] = {{e[1][ch], e[4][ch] * 0.5f, e[5][ch] * 0.5f},
                               {e[4][ch] * 0.5f, e[2][ch], e[6][ch] * 0.5f},
                               {e[5][ch] * 0.5f, e[6][ch] * 0.5f, e[3][ch]}};
        const float b[3] = {e[7][ch], e[8][ch], e[9][ch]};
        float qa[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                qa[i][j] = q[i][0] * a[0][j] + q[i][1] * a[1][j] + q[i][2] * a[2][j];
        float r[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[i][j] = a[0][i] * qa[0][j] + a[1][i] * qa[1][j] + a[2][i] * qa[2][j];
        float nb[3];
        for (int i = 0; i < 3; ++i)
            nb[i] = a[0][i] * b[0] + a[1][i] * b[1] + a[2][i] * b[2];
        // Entry 0 is not touched: the constant term does not depend on the normal.
        e[1][ch] = r[0][0];
        e[2][ch] = r[1][1];
        e[3][ch] = r[2][2];
        e[4][ch] = r[0][1] * 2.0f;
        e[5][ch] = r[0][2] * 2.0f;
        e[6][ch] = r[1][2] * 2.0f;
        e[7][ch] = nb[0];
        e[8][ch] = nb[1];
        e[9][ch] = nb[2];
    }
    SetEyeAndMatrix(out, *matrix, camera, viewer);
}

// The result is not clamped. A light of value 1 along +z gives about -0.04 for a normal whose z is
// -0.5. Channel 3 is the rescaled luminance.
float EvaluateIrradiance(const eLightContext& c, const float n[3], int ch) {
    const auto& e = c.irradiance;
    const float x = n[0], y = n[1], z = n[2];
    return e[0][ch] + e[1][ch] * x * x + e[2][ch] * y * y + e[3][ch] * z * z + e[4][ch] * x * y +
           e[5][ch] * x * z + e[6][ch] * y * z + e[7][ch] * x + e[8][ch] * y + e[9][ch] * z;
}

} // namespace render
