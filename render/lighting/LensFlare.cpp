/*
 * Builds the sun's lens flare from attribute data and draws it as a row of quads across the
 * screen. Loading fills gFlares with elements; eUpdateLensFlare projects the sun and works out
 * size, rotation, colour and position of each enabled element from the sun's distance to the
 * screen centre; eDrawLensFlare turns those results into quads. The update must run before the
 * draw, which relies on the stored results and on gBehind. UpdateAndDrawLensFlare runs the whole
 * sequence for the first player's view.
 */
#include "render/lighting/LensFlare.h"

#include "attrib/Database.h"
#include "core/Angle16.h"
#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderServices.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/FrameServices.h"
#include "render/frame/QuadRing.h"
#include "render/lighting/Sun.h"
#include "render/lighting/TimeOfDay.h"
#include "render/resources/Textures.h"
#include "render/resources/Views.h"
#include "render/view/Poly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace render {
namespace {

// The order matters: the layout's textureIndex picks from the hashes made of these names.
constexpr const char* kTextureNames[kLensFlareTextures] = {
    "LF_A", "LF_B", "LF_C", "LF_D", "LF_CRCL", "LF_FLAR", "LF_HXGN", "LF_RING", "LF_SUN"};
// Elements read from data receive the full set, so the flag tests in eUpdateLensFlare all pass for
// them.
constexpr uint32_t kAllFlags = kLensSizeFollows | kLensIntensityFollows | kLensRotationFollows |
                               kLensColourBlends | kLensAlphaBlends | kLensAdditive;

LensFlare gFlares[kLensFlares];
// Starts raised so that the first LoadLensFlaresIfRequested reads the data.
bool gReload = true;
float gIntensityScale = 1.0f, gAlphaScale = 1.0f;
int gDebugMode = 0;
int gFlareNumber = 0;
// Starts true so that nothing is drawn before an update has placed the sun.
bool gBehind = true;

float Clamp01(float v) {
    // NaN fails both comparisons and comes back unchanged; the alpha test in eDrawLensFlare
    // catches it there.
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// The text a collection's text attribute points at, or null; at most 63
// characters are taken as a name.
const char* TextOf(const Attrib::Collection* c, uint32_t key) {
    const void* slot = c->GetAttributePointer(key, 0);
    if (slot == nullptr) return nullptr;
    const char* text;
    // The slot holds the address of the text, not its characters, so a pointer is what gets copied
    // out.
    std::memcpy(&text, slot, sizeof text);
    return text;
}

// Fills one element from a collection. On false the element is left as it was, since the checks
// come before the first write to it.
bool ReadElement(const Attrib::Collection* c, const LensFlare& flare, LensFlareElement& e) {
    // The class must provide at least a full layout, or the copy below would read past its end.
    if (c->GetLayout() == nullptr || c->GetClass() == nullptr ||
        c->GetClass()->GetLayoutSize() < kLensFlareLayoutSize)
        return false;
    LensFlareLayout l;
    std::memcpy(&l, c->GetLayout(), sizeof l);
    const float values[] = {l.halfWidth,     l.halfHeight,      l.factorX,         l.factorY,
                            l.sizeBase,      l.sizeExponent,    l.intensityBase,   l.intensityExponent,
                            l.rotation,      l.centreColour[0], l.centreColour[1], l.centreColour[2],
                            l.edgeColour[0], l.edgeColour[1],   l.edgeColour[2],   l.centreAlpha,
                            l.edgeAlpha};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    if (l.textureIndex < 0 || l.textureIndex >= kLensFlareTextures) return false;
    e = LensFlareElement{};
    e.enabled = l.enabled != 0;
    e.flags = kAllFlags;
    e.halfWidth = l.halfWidth, e.halfHeight = l.halfHeight;
    e.factorX = l.factorX, e.factorY = l.factorY;
    e.sizeBase = l.sizeBase, e.sizeExponent = l.sizeExponent;
    e.intensityBase = l.intensityBase;
    // An exponent of 0 is taken as 1; raising to 0 would give 1 at any distance and cut the
    // intensity loose from the sun's position.
    e.intensityExponent = l.intensityExponent == 0.0f ? 1.0f : l.intensityExponent;
    e.rotation = l.rotation;
    std::memcpy(e.centreColour, l.centreColour, sizeof e.centreColour);
    std::memcpy(e.edgeColour, l.edgeColour, sizeof e.edgeColour);
    e.centreAlpha = l.centreAlpha, e.edgeAlpha = l.edgeAlpha;
    e.textureHash = flare.textures[l.textureIndex];
    // A name that is present and not empty replaces the texture chosen by index.
    if (const char* name = TextOf(c, kLensFlareTextureNameKey); name != nullptr && name[0] != '\0') {
        char bounded[64];
        std::snprintf(bounded, sizeof bounded, "%s", name);
        e.textureHash = StringHash(bounded);
    }
    if (const void* mode = c->GetAttributePointer(kLensFlareRotationModeKey, 0)) {
        int32_t value;
        std::memcpy(&value, mode, sizeof value);
        if (value == 1) e.rotationMode = 1;
    }
    return true;
}

} // namespace

// The key comes from a name with two-digit numbers: flare 3, element 12 gives s03elem12. Only the
// last two digits are used, so numbers from 100 on would repeat earlier keys.
uint32_t LensFlareElementKey(int flare, int element) {
    char f[16], e[16], name[48];
    std::snprintf(f, sizeof f, "%d%d", flare / 10 % 10, flare % 10);
    std::snprintf(e, sizeof e, "%d%d", element / 10 % 10, element % 10);
    std::snprintf(name, sizeof name, "s%selem%s", f, e);
    return Attrib::StringToKey(name);
}

void eLoadLensFlares() {
    // Without the class the request stays raised, so the load is tried again at the next call.
    if (Attrib::Database::Get().GetClass(kLensFlareClass) == nullptr) return;
    gReload = false;
    for (int f = 0; f < kLensFlares; ++f) {
        LensFlare& flare = gFlares[f];
        flare = LensFlare{};
        // The hashes must be in place before the elements are read, because ReadElement takes its
        // texture from them.
        for (int t = 0; t < kLensFlareTextures; ++t)
            flare.textures[t] = StringHash(kTextureNames[t]);
        for (int n = 0; n < kLensFlareElements; ++n) {
            const Attrib::Collection* c = Attrib::FindCollection(kLensFlareClass, LensFlareElementKey(f, n));
            // Each element is read into the next free slot and the count moves only on success. If
            // elements 0 and 2 exist and 1 does not, they fill slots 0 and 1.
            if (c != nullptr && ReadElement(c, flare, flare.elements[flare.elementCount]))
                ++flare.elementCount;
        }
    }
}

void RequestLensFlareReload() {
    gReload = true;
}

void LoadLensFlaresIfRequested() {
    if (gReload) eLoadLensFlares();
}

const LensFlare* GetLensFlare(int flare) {
    return flare >= 0 && flare < kLensFlares ? &gFlares[flare] : nullptr;
}

void SetLensFlareScales(float intensityScale, float alphaScale) {
    gIntensityScale = intensityScale;
    gAlphaScale = alphaScale;
}

void SetLensFlareDebugMode(int mode) {
    gDebugMode = mode;
}

int LensFlareNumber() {
    return gFlareNumber;
}

// Stored unchecked; the update and the draw both ignore a number outside the table.
void SetLensFlareNumber(int flare) {
    gFlareNumber = flare;
}

bool LensFlareSunBehind() {
    return gBehind;
}

namespace {

// Degrees as 1/65536 turns. The angle is taken within one turn first: with
// the sun near the camera plane the distance from the centre, and a rotation
// that follows it, grow past any integer; a value that is not finite reads 0.
int32_t Angle16Units(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    // After fmod the product stays below about 23.6 million and fits the integer. 450 degrees
    // becomes 90, then 5898240, and divided by 360 gives 16384, a quarter turn.
    return int32_t(std::fmod(degrees, 360.0f) * 65536.0f) / 360;
}

} // namespace

// The intensity argument scales only the alpha; an element's own intensity, which widens its quad,
// comes from its data and the sun's distance.
void eUpdateLensFlare(const float m[16], const float sun[4], int flareNumber, float intensity) {
    if (flareNumber < 0 || flareNumber >= kLensFlares) return;
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = sun[0] * m[c] + sun[1] * m[4 + c] + sun[2] * m[8 + c] + sun[3] * m[12 + c];
    float w = clip[3];
    // Avoids a division by zero; a sun exactly on the camera plane then counts as in front.
    if (w == 0.0f) w = 1e-7f;
    gBehind = w < 0.0f;
    float sx = clip[0] / w, sy = clip[1] / w;
    // The debug modes replace only the position, the first with the centre and the second with a
    // point far off screen. gBehind keeps the real result.
    if (gDebugMode == 1) sx = sy = 0.0f;
    if (gDebugMode == 2) sx = sy = 1000.0f;
    // Distance from the screen centre: 0 in the middle, 1 at the middle of an edge, about 1.41 in
    // a corner.
    const float rho = std::sqrt(sx * sx + sy * sy);
    LensFlare& flare = gFlares[flareNumber];
    for (int i = 0; i < flare.elementCount; ++i) {
        LensFlareElement& e = flare.elements[i];
        if (!e.enabled) continue;
        e.size = e.sizeBase;
        if (e.flags & kLensSizeFollows) {
            // With base 0.5, distance 0.6 and exponent 2 the size is 0.3 squared, 0.09.
            e.size = e.sizeBase * rho;
            if (e.sizeExponent != 1.0f) e.size = std::pow(e.size, e.sizeExponent);
        }
        e.rotationResult = e.rotation;
        // A rotation of 90 at distance 0.5 turns the element by 45 degrees; rotation mode 1 keeps
        // the full 90.
        if ((e.flags & kLensRotationFollows) && e.rotationMode != 1) e.rotationResult = rho * e.rotation;
        e.intensity = e.intensityBase;
        if (e.flags & kLensIntensityFollows)
            e.intensity = std::pow(e.intensityBase * rho, e.intensityExponent) * gIntensityScale;
        // A distance above 1 runs past the edge colour, hence the clamp: from 0.2 to 0.8 at
        // distance 1.5 gives 1.1, held at 1.
        for (int c = 0; c < 3; ++c)
            e.colour[c] = e.flags & kLensColourBlends
                              ? Clamp01(e.centreColour[c] + (e.edgeColour[c] - e.centreColour[c]) * rho)
                              : e.centreColour[c];
        e.alpha = e.centreAlpha;
        if (e.flags & kLensAlphaBlends)
            e.alpha =
                Clamp01((e.centreAlpha + (e.edgeAlpha - e.centreAlpha) * rho) * gAlphaScale * intensity);
        // Elements lie on the line through the sun and the screen centre. With the sun at 0.5, a
        // factor of 1 places one at -0.5, 0 at the centre and -1 on the sun itself.
        e.screen[0] = -sx * e.factorX;
        e.screen[1] = -sy * e.factorY;
        const float grow = 1.0f + e.intensity;
        const float a = e.halfWidth * grow, b = e.halfHeight * grow;
        float s, co;
        SinCosAngle16(Angle16(Angle16Units(e.rotationResult)), s, co);
        // The two corners are the quad's half axes after rotation, and both have their horizontal
        // part scaled by 0.525. The draw adds and subtracts them to reach the four corners.
        e.corner1[0] = a * co * 0.525f, e.corner1[1] = a * s, e.corner1[2] = 0.0f;
        e.corner2[0] = -b * s * 0.525f, e.corner2[1] = b * co, e.corner2[2] = 0.0f;
    }
}

void eDrawLensFlare(int flareNumber) {
    if (gBehind || flareNumber < 0 || flareNumber >= kLensFlares) return;
    const LensFlare& flare = gFlares[flareNumber];
    for (int i = 0; i < flare.elementCount; ++i) {
        const LensFlareElement& e = flare.elements[i];
        // Written as a negated comparison so that a NaN alpha is skipped too.
        if (!e.enabled || !(e.alpha >= 0.01f)) continue;
        // The signs go round the quad, so neighbouring corners share an edge and the outline does
        // not cross itself.
        const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        ePoly poly;
        for (int k = 0; k < 4; ++k) {
            float x = e.screen[0] + signs[k][0] * e.corner1[0] + signs[k][1] * e.corner2[0];
            float y = e.screen[1] + signs[k][0] * e.corner1[1] + signs[k][1] * e.corner2[1];
            // Each corner moves outward by its own distance from the centre, so the far side moves
            // more and the element stretches. At distance 0.5 and size 0.2 the factor is 1.1.
            const float push = 1.0f + std::sqrt(x * x + y * y) * e.size;
            x *= push, y *= push;
            // Maps to a 640 by 480 screen with y pointing down: x 0 lands on 320, y 1 on 0 and y
            // -1 on 480.
            poly.corners[k][0] = (x * 1.5f + 1.0f) * 0.5f * 640.0f;
            poly.corners[k][1] = (y - 1.0f) * -0.5f * 480.0f;
            poly.corners[k][2] = 0.0f;
            // Colour 1.0 becomes 127, while alpha 1.0 becomes 255.
            poly.colours[k][0] = uint8_t(int(e.colour[0] * 127.0f));
            poly.colours[k][1] = uint8_t(int(e.colour[1] * 127.0f));
            poly.colours[k][2] = uint8_t(int(e.colour[2] * 127.0f));
            poly.colours[k][3] = uint8_t(int(e.alpha * 255.0f));
        }
        BeginQuadGroup(1);
        eDrawPoly(poly, GetTextureInfo(e.textureHash, 1), nullptr);
        EndQuadGroup();
    }
}

void UpdateAndDrawLensFlare() {
    // Comes before the state test, so a requested reload is served even when no flare is drawn.
    LoadLensFlaresIfRequested();
    const bool race =
        GetGameFlowState() == kGameFlowState_Racing && !FrameFrontEndService::Get().LoadingScreenShown();
    if (!race && !FrontEndLinkService::Get().IsInStateOfType(16) &&
        !FrameFrontEndService::Get().IsMoviePlaying())
        return;
    const TimeOfDayLighting* tod = GetTimeOfDayLighting();
    // The sun's visibility goes in as the intensity; at 0 the blended alphas fall to 0 and the
    // draw skips those elements.
    eUpdateLensFlare(GetViewRenderState(kPlayer1View).viewProjection, tod->sunPosition, gFlareNumber,
                     SunVisibility());
    eDrawLensFlare(gFlareNumber);
}

void ResetLensFlares() {
    for (LensFlare& f : gFlares)
        f = LensFlare{};
    // The elements were just cleared, so the request is raised to have them read again.
    gReload = true;
    gIntensityScale = gAlphaScale = 1.0f;
    gDebugMode = 0;
    gFlareNumber = 0;
    gBehind = true;
}

} // namespace render
