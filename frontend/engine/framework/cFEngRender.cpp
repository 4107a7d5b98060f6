/*
 * Turns front-end objects into textured quads and draws them. An object's matrix and colour are
 * combined with those of its group's slot, the image or text is built into a list of quads already
 * in canvas pixels, and the list is kept on the object and drawn again until the object is marked
 * for a new build. Slots must therefore be assigned, parents first, before the objects that refer
 * to them are drawn. Render objects and quads come from fixed pools, with the heap and a temporary
 * overflow pool behind them. Text in the world and the mouse cursor bypass that cache and are
 * submitted afresh on each call.
 */
#include "frontend/engine/framework/cFEngRender.h"

#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"

#include "core/Console.h"
#include "game/flow/GameFlowManager.h"
#include "game/sim/SimSystem.h"
#include "render/effects/EffectDescriptors.h"
#include "render/resources/Textures.h"
#include "render/view/Poly.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The first renderer made; a second one does not displace it. It returns to null when that first
// one is destroyed.
cFEngRender* gRender = nullptr;

// Objects with these name hashes are never drawn.
constexpr uint32_t kHiddenNames[] = {0x4E0C9902u, 0x572181E6u, 0x603EEB61u, 0x666CDECBu};
constexpr uint32_t kObjFlagNotForPC = 0x40;
constexpr uint32_t kObjFlagNoDraw = 0x1000;
constexpr uint32_t kReplacementText = 0x136E857Fu;
// Strings in this font are built at double scale for language numbers 11 to 13.
constexpr uint32_t kLargeFont = 0x9583AA1Au;
// Counts the terminator, so the longest text is 1023 characters.
constexpr uint32_t kMaxText = 1024;

int32_t Clamp255(int32_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

FEMatrix4 Translation(float x, float y, float z) {
    FEMatrix4 m;
    Matrix4Identity(&m);
    // With row vectors the offset sits in the fourth row.
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// out = a then b (row vectors: a × b).
FEMatrix4 Then(const FEMatrix4& a, const FEMatrix4& b) {
    FEMatrix4 out;
    // FEMatrix4Multiply is given the later transform first, hence the swapped arguments. Swapping
    // them back would reverse the order of every transform chain built here.
    FEMatrix4Multiply(&out, b, a);
    return out;
}

FEMatrix4 Rotation(const FEQuaternion& q) {
    FEMatrix4 m;
    FEQuaternionToMatrix(&m, q);
    return m;
}

// The canvas mapping: the origin moves from the centre to the top-left of
// the 640 x 480 front-end screen.
FEMatrix4 OnCanvas(const FEMatrix4& m) {
    // Must be applied once and last. Slot matrices stay relative to the centre; if they held this
    // shift too, objects inside groups would be moved twice.
    return Then(m, Translation(320, 240, 0));
}

uint32_t RoundUpPowerOfTwo(int32_t v) {
    // Starts at 2, so sizes of 0 and 1 also give 2; 512 stays 512 and 640 gives 1024. The result
    // stops at 0x40000000.
    uint32_t p = 2;
    while (p < static_cast<uint32_t>(v > 0 ? v : 0) && p < 0x40000000u)
        p <<= 1;
    return p;
}

// Channels come from packages as any 32-bit value: the product is taken
// wide, and a result past what a channel word holds is saturated (the
// packing clamps it to 0-255 anyway).
int32_t Modulate(int32_t c, int32_t o) {
    // 256 is the neutral factor and 128 rounds to nearest. Two channels of 255 give (65025 + 128)
    // >> 8 = 254, so a full channel loses a step with each 255 it passes through.
    const int64_t m = (int64_t(c) * o + 128) >> 8;
    return int32_t(std::clamp<int64_t>(m, INT32_MIN, INT32_MAX));
}

// A rotation in degrees as 16-bit angle steps; any float a package holds
// (a damaged one too) turns into steps without overflowing.
uint16_t AngleSteps(float degrees) {
    // The remainder and integer conversion below need a finite number; infinity and NaN count as
    // no rotation.
    if (!std::isfinite(degrees)) return 0;
    const float turns = std::fmod(degrees / 360.0f, 1.0f);
    // 90 degrees gives 16384. -90 gives -16384, which wraps to 49152, the same direction; 450
    // loses its full turn first and gives 16384 again.
    return static_cast<uint16_t>(static_cast<int32_t>(turns * 65536.0f));
}

// One quad of canvas pixels as a screen polygon into the open group of the
// 2-D quad ring, which takes clip-space corners: the polygon's conversion
// maps the virtual screen onto them. Colours are packed 0xAARRGGBB.
void SubmitQuad(const FEVector3 (&corners)[4], const FEVector2 (&uv)[4], const FEVector2 (&uv2)[4],
                const uint32_t (&colours)[4], TextureInfo* texture, TextureInfo* second) {
    render::ePoly poly;
    for (int c = 0; c < 4; ++c) {
        poly.corners[c][0] = corners[c].x;
        poly.corners[c][1] = corners[c].y;
        poly.corners[c][2] = corners[c].z;
        poly.corners[c][3] = 1.0f;
        poly.uv[c][0] = uv[c].x;
        poly.uv[c][1] = uv[c].y;
        poly.uv2[c][0] = uv2[c].x;
        poly.uv2[c][1] = uv2[c].y;
        // The polygon wants red, green, blue, alpha in that order: 0x80402010 becomes 0x40, 0x20,
        // 0x10, 0x80.
        poly.colours[c][0] = static_cast<uint8_t>(colours[c] >> 16);
        poly.colours[c][1] = static_cast<uint8_t>(colours[c] >> 8);
        poly.colours[c][2] = static_cast<uint8_t>(colours[c]);
        poly.colours[c][3] = static_cast<uint8_t>(colours[c] >> 24);
    }
    render::eDrawPoly(poly, texture, second);
}

} // namespace

// Colour channels are halved while alpha keeps its full range: (255, 128, 0, 255) packs to
// 0xFF7F4000. Clamping comes before the shifts so that a negative or oversized channel cannot
// spill into its neighbours.
uint32_t FEPackColour(int32_t r, int32_t g, int32_t b, int32_t a) {
    return (uint32_t(Clamp255(a)) << 24) | (uint32_t(Clamp255(r) >> 1) << 16) |
           (uint32_t(Clamp255(g) >> 1) << 8) | uint32_t(Clamp255(b) >> 1);
}

FERenderObject::~FERenderObject() = default;

// Destroys this object through the renderer that made it, so it must not be touched after the
// call.
void FERenderObject::Release() {
    owner->ReleaseRenderObject(this);
}

cFEngRender::cFEngRender() {
    mObjectPool = NewSlotPool(sizeof(FERenderObject), kRenderObjectSlots, "FERenderObjectSlotPool", 0);
    // With growing switched off a full pool yields null, which sends AcquireRenderObject to the
    // heap and NewQuad to the overflow pool.
    mObjectPool->ClearFlags(SlotPool::kGrow);
    mQuadPool = NewSlotPool(sizeof(FEQuad), kQuadSlots, "FERenderPolySlotPool", 0);
    mQuadPool->ClearFlags(SlotPool::kGrow);
    if (gRender == nullptr) gRender = this;
}

cFEngRender::~cFEngRender() {
    // Does not visit the front-end objects: their render objects must have been released before,
    // since their renderData would otherwise point into deleted pools.
    if (gRender == this) gRender = nullptr;
    DeleteSlotPool(mOverflow);
    DeleteSlotPool(mQuadPool);
    DeleteSlotPool(mObjectPool);
}

cFEngRender* cFEngRender::Get() {
    return gRender;
}

// The factor f is an extra scale on top of the object's size; BuildString uses it for the large
// font. The resulting colour is not clamped here, which is left to the callers' packing or slot
// storage.
void cFEngRender::ObjectMatrixAndColour(const FEObject* object, float f, FEMatrix4* matrix,
                                        FEColor* colour) const {
    const FEVector3 position = object->GetPosition();
    const FEVector3 pivot = object->GetPivot();
    const FEQuaternion q = object->GetRotation();
    const FEVector3 size = object->GetSize();
    // Scale, then about the pivot the rotation, then the position.
    FEMatrix4 m;
    Matrix4Identity(&m);
    const bool hasPivot = pivot.x != 0 || pivot.y != 0 || pivot.z != 0;
    if (size.x * f != 1 || size.y * f != 1 || size.z * f != 1) {
        m.m[0][0] = size.x * f;
        m.m[1][1] = size.y * f;
        m.m[2][2] = size.z * f;
    }
    // The pivot is in scaled units, as the scale has been applied already. An image 100 wide with
    // pivot x = 50 and a half turn keeps its right edge at 50, while its left edge goes from -50
    // over -100 and 100 to 150.
    if (hasPivot) m = Then(m, Translation(-pivot.x, -pivot.y, -pivot.z));
    if (q.x != 0 || q.y != 0 || q.z != 0 || q.w != 1) m = Then(m, Rotation(q));
    if (hasPivot) m = Then(m, Translation(pivot.x, pivot.y, pivot.z));
    m = Then(m, Translation(position.x, position.y, position.z));
    FEColor c = object->GetColor();
    const uint32_t context = object->renderContext;
    // Context 0 means no group. Other contexts read what AssignRenderSlot last stored there, so
    // the group must have been handled before its children.
    if (context != 0 && context < kSlotCount) {
        const FERenderSlot& slot = mSlots[context];
        m = Then(m, slot.matrix);
        c.r = Modulate(slot.red, c.r);
        c.g = Modulate(slot.green, c.g);
        c.b = Modulate(slot.blue, c.b);
        c.a = Modulate(slot.alpha, c.a);
    }
    *matrix = m;
    *colour = c;
}

uint32_t cFEngRender::AssignRenderSlot(uint32_t context, FEObject* group) {
    // A context past the slots is handed back unchanged and stores nothing; objects using it are
    // drawn without a group transform.
    if (context >= kSlotCount) return context;
    if (static_cast<int>(context) > mHighestSlot) mHighestSlot = static_cast<int>(context);
    FERenderSlot& slot = mSlots[context];
    FEColor c;
    // The group's own context is resolved in this call, so the slot holds the whole chain of
    // parents and children need to look up one slot only.
    ObjectMatrixAndColour(group, 1.0f, &slot.matrix, &c);
    slot.red = static_cast<uint8_t>(Clamp255(c.r));
    slot.green = static_cast<uint8_t>(Clamp255(c.g));
    slot.blue = static_cast<uint8_t>(Clamp255(c.b));
    slot.alpha = static_cast<uint8_t>(Clamp255(c.a));
    slot.object = group;
    // The group's combined alpha, with anything below zero reported as 0.
    return c.a > 0 ? static_cast<uint32_t>(c.a) : 0;
}

FERenderObject* cFEngRender::AcquireRenderObject(FEObject* object) {
    if (auto* existing = static_cast<FERenderObject*>(object->renderData)) {
        // The render object is kept, but its quads go and its built marks are cleared, so that a
        // rebuild starts from an empty list.
        FreeQuads(existing);
        return existing;
    }
    void* slot = mObjectPool->FastMalloc();
    FERenderObject* render = nullptr;
    if (slot != nullptr) {
        render = new (slot) FERenderObject;
        // Remembered because ReleaseRenderObject must return the memory to where it came from, the
        // pool or the heap.
        render->fromPool = true;
    } else {
        render = new (std::nothrow) FERenderObject;
        if (render == nullptr) return nullptr;
    }
    render->object = object;
    render->owner = this;
    Matrix4Identity(&render->matrix);
    // The object and its render object point at each other; ReleaseRenderObject relies on both
    // links.
    object->renderData = render;
    return render;
}

FEQuad* cFEngRender::NewQuad(FERenderObject* render) {
    void* slot = mQuadPool->FastMalloc();
    if (slot == nullptr) {
        if (mOverflow == nullptr) {
            // The overflow pool grows as it must, so that a screen with more
            // quads than both pools hold still draws every glyph.
            mOverflow = NewSlotPool(sizeof(FEQuad), kOverflowQuadSlots, "FERenderPolySlotPoolOverflow", 0);
        }
        slot = mOverflow->Malloc();
    }
    if (slot == nullptr) return nullptr;
    auto* quad = new (slot) FEQuad;
    // Appended at the end, so quads are drawn in the order they were built.
    if (render->lastQuad != nullptr)
        render->lastQuad->next = quad;
    else
        render->quads = quad;
    render->lastQuad = quad;
    ++render->quadCount;
    ++mQuadsInUse;
    return quad;
}

void cFEngRender::FreeQuad(FEQuad* quad) {
    // Quads are made by placement new, so the destructor is run by hand before the slot goes back.
    quad->~FEQuad();
    --mQuadsInUse;
    // A slot number of 0 or more shows that the quad lies in the overflow pool; otherwise it
    // belongs to the main pool.
    if (mOverflow != nullptr && mOverflow->GetSlotNumber(quad) >= 0) {
        mOverflow->Free(quad);
        // The overflow pool goes as soon as it holds no quad.
        if (mOverflow->NumAllocated == 0) {
            DeleteSlotPool(mOverflow);
            mOverflow = nullptr;
        }
        return;
    }
    mQuadPool->Free(quad);
}

void cFEngRender::FreeQuads(FERenderObject* render) {
    for (FEQuad* q = render->quads; q != nullptr;) {
        // Read before the quad is freed, as its memory may not be used afterwards.
        FEQuad* next = q->next;
        FreeQuad(q);
        q = next;
    }
    render->quads = render->lastQuad = nullptr;
    render->quadCount = 0;
    render->built = 0;
}

void cFEngRender::ReleaseRenderObjects(FEObject* object) {
    if (object == nullptr) return;
    // Groups pass the release on to their children and hold no render object themselves, since
    // RenderObject makes them for images and strings only.
    if (object->type == FEObjType_Group) {
        for (FEMinNode* n = static_cast<FEGroup*>(object)->children.GetHead(); n != nullptr; n = n->next)
            ReleaseRenderObjects(static_cast<FEObject*>(n));
        return;
    }
    if (auto* render = static_cast<FERenderObject*>(object->renderData)) ReleaseRenderObject(render);
}

void cFEngRender::ReleaseRenderObject(FERenderObject* render) {
    FreeQuads(render);
    // The link is cleared only if it still leads here, so a newer render object on the same object
    // is left alone.
    if (render->object != nullptr && render->object->renderData == render)
        render->object->renderData = nullptr;
    if (render->fromPool) {
        render->~FERenderObject();
        mObjectPool->Free(render);
    } else {
        delete render;
    }
}

void cFEngRender::DrawRenderObject(FERenderObject* render) {
    // quadCount must match the list length, as the batch is opened for exactly the quads submitted
    // below.
    render::Begin2DBatch(render->quadCount);
    for (const FEQuad* q = render->quads; q != nullptr; q = q->next)
        SubmitQuad(q->corners, q->uv, q->uv2, q->colours,
                   q->texture != nullptr ? q->texture : render->texture,
                   q->kind == 5 ? q->secondTexture : nullptr);
    render::End2DBatch();
    ++render->drawCount;
    // Marks the quads as complete, so RenderObject can draw them again without a build. A string
    // with no visible glyph is marked as well and is not laid out again each frame.
    render->built |= 2;
}

void cFEngRender::RenderObject(FEObject* object) {
    if (object == nullptr) return;
    auto* existing = static_cast<FERenderObject*>(object->renderData);
    const uint32_t context = object->renderContext;
    const float depth =
        object->GetPosition().z + (context != 0 && context < kSlotCount ? mSlots[context].matrix.m[3][2] : 0);
    // Updated before the early returns, so the depth stays current even for objects that are not
    // drawn this time.
    if (existing != nullptr) existing->depth = depth;
    if ((object->flags & (kObjFlagNotForPC | kObjFlagNoDraw)) != 0) return;
    if (object->type == FEObjType_Movie) object->flags |= FEObjFlag_NeedsRender;
    for (uint32_t hash : kHiddenNames)
        if (object->nameHash == hash) return;
    // Cached quads hold finished corners and colours. A change to the object or its group's slot
    // stays unseen until FEObjFlag_NeedsRender asks for a new build.
    if (existing != nullptr && (existing->built & 2) != 0 && (object->flags & FEObjFlag_NeedsRender) == 0) {
        DrawRenderObject(existing);
        return;
    }
    switch (object->type) {
    case FEObjType_Image:
        BuildImage(object, AcquireRenderObject(object), 0);
        break;
    case FEObjType_ColoredImage:
        BuildImage(object, AcquireRenderObject(object), 1);
        break;
    case FEObjType_MultiImage:
        BuildImage(object, AcquireRenderObject(object), 2);
        break;
    case FEObjType_String:
        BuildString(static_cast<FEString*>(object), AcquireRenderObject(object));
        break;
    default:
        break;
    }
    // Read again because the build may just have created the render object, or failed to get one.
    if (auto* render = static_cast<FERenderObject*>(object->renderData)) render->depth = depth;
}

// Mode 0 is a plain image, 1 has a colour for each corner and 2 adds a second texture layer. The
// quad list is expected to be empty on entry, as AcquireRenderObject leaves it.
void cFEngRender::BuildImage(FEObject* object, FERenderObject* render, int mode) {
    if (render == nullptr) return;
    FEMatrix4 m;
    FEColor colour;
    ObjectMatrixAndColour(object, 1.0f, &m, &colour);
    m = OnCanvas(m);
    render->matrix = m;
    TextureInfo* texture = render::GetTextureInfo(object->handle, 1);
    render->texture = texture;
    // Returns without drawing, so the built mark stays clear and the next call looks for the
    // texture again.
    if (texture == nullptr) return;
    const float width = static_cast<float>(texture->width);
    const float height = static_cast<float>(texture->height);
    // Source rectangles are fractions of the image, while the lookup spans a power-of-two surface.
    // An image 640 wide gets 640 / 1024 = 0.625, so its right edge at 1 becomes 0.625.
    const float fu = width / static_cast<float>(RoundUpPowerOfTwo(texture->width));
    const float fv = height / static_cast<float>(RoundUpPowerOfTwo(texture->height));
    const FEVector2 ul = object->Read<FEVector2>(FEParamOffset::SourceUpperLeft);
    const FEVector2 lr = object->Read<FEVector2>(FEParamOffset::SourceLowerRight);
    FEQuad* q = NewQuad(render);
    if (q == nullptr) return;
    q->texture = texture;
    // A unit square around the origin, which the object's size in the matrix stretches to pixels.
    // Corners run top left, top right, bottom right, bottom left; the texture coordinates and the
    // corner colours must keep that order.
    const FEVector3 corners[4] = {{-0.5f, -0.5f, 1}, {0.5f, -0.5f, 1}, {0.5f, 0.5f, 1}, {-0.5f, 0.5f, 1}};
    const FEVector2 uv[4] = {
        {ul.x * fu, ul.y * fv}, {lr.x * fu, ul.y * fv}, {lr.x * fu, lr.y * fv}, {ul.x * fu, lr.y * fv}};
    const uint32_t packed = FEPackColour(colour.r, colour.g, colour.b, colour.a);
    for (int c = 0; c < 4; ++c) {
        Matrix4TransformPoint(&q->corners[c], m, corners[c]);
        q->uv[c] = uv[c];
        q->colours[c] = packed;
    }
    if (mode == 1) {
        // Each corner's own colour, modulated by the object's and the slot's.
        const uint32_t offsets[4] = {FEParamOffset::TopLeft, FEParamOffset::TopRight,
                                     FEParamOffset::BottomRight, FEParamOffset::BottomLeft};
        // The object's own colour without the slot's, because the slot is multiplied in separately
        // below; the combined colour from above would count the slot twice.
        const FEColor own = object->GetColor();
        const uint32_t context = object->renderContext;
        for (int c = 0; c < 4; ++c) {
            FEColor k = object->Read<FEColor>(offsets[c]);
            // The initialiser lists blue first, then green, red and alpha. With corner, object and
            // slot all at 255 a channel goes to 254 here, to 253 after the slot, and packs as 126.
            k = FEColor{Modulate(k.b, own.b), Modulate(k.g, own.g), Modulate(k.r, own.r),
                        Modulate(k.a, own.a)};
            if (context != 0 && context < kSlotCount) {
                const FERenderSlot& s = mSlots[context];
                k = FEColor{Modulate(k.b, s.blue), Modulate(k.g, s.green), Modulate(k.r, s.red),
                            Modulate(k.a, s.alpha)};
            }
            q->colours[c] = FEPackColour(k.r, k.g, k.b, k.a);
        }
    } else if (mode == 2) {
        // The second layer: the mask rectangle in pixels, rotated about its
        // centre (shifted by the rotation offset x the texture size).
        q->kind = 5;
        const auto* multi = static_cast<const FEMultiImage*>(object);
        q->secondTexture = render::GetTextureInfo(multi->textures[0], 1);
        float ulx, uly, lrx, lry;
        multi->GetMaskCoords(0, &ulx, &uly, &lrx, &lry);
        const FEVector3 pivotRot = object->Read<FEVector3>(FEParamOffset::PivotRotZ);
        const uint16_t steps = AngleSteps(pivotRot.z);
        // Back from 65536 steps a turn to radians, so the angle is rounded to whole steps.
        const float angle = static_cast<float>(steps) * (2.0f * 3.14159265f / 65536.0f);
        // The pixel size of the first texture is used throughout, for the second layer too.
        // Turning in pixels instead of fractions keeps a rectangle on a non-square texture from
        // being skewed.
        const float cx = (ulx + lrx) * 0.5f * width + pivotRot.x * width;
        const float cy = (uly + lry) * 0.5f * height + pivotRot.y * height;
        const float s = std::sin(angle);
        const float co = std::cos(angle);
        const FEVector2 pixel[4] = {{ulx * width, uly * height},
                                    {lrx * width, uly * height},
                                    {lrx * width, lry * height},
                                    {ulx * width, lry * height}};
        for (int c = 0; c < 4; ++c) {
            const float dx = pixel[c].x - cx;
            const float dy = pixel[c].y - cy;
            // For a full mask on a 128 x 64 texture turned by 90 degrees, the corner (0, 0) has dx
            // = -64 and dy = -32. It becomes (64 + 32) / 128 = 0.75 and (32 - 64) / 64 = -0.5.
            q->uv2[c] = FEVector2{(cx + dx * co - dy * s) / width, (cy + dx * s + dy * co) / height};
        }
    }
    DrawRenderObject(render);
}

void cFEngRender::BuildString(FEString* string, FERenderObject* render) {
    if (render == nullptr) return;
    const FEFont* font = FindFont(string->handle);
    if (font == nullptr) return;
    TextureInfo* texture = font->Texture();
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    render->texture = texture;
    const int32_t language = GetCurrentLanguage();
    const float f = font->id == kLargeFont && language >= 11 && language <= 13 ? 2.0f : 1.0f;

    // One buffer shared by all calls, so this must not run on two threads at once. The text is
    // used up before the function returns.
    static uint16_t text[kMaxText];
    text[0] = 0;
    // Text set on the object itself takes precedence over the language tables.
    const bool direct = (string->flags & FEObjFlag_TextSet) != 0;
    bool localised = false;
    if (!direct) {
        if (const char* packed = LookupLanguageString(string->languageHash)) {
            PackedToUSC2(text, kMaxText, packed);
            localised = true;
        }
    }
    // A label whose text the tables lack shows the replacement text or
    // nothing: the missing-text listener hears of it.
    if (!direct && !localised && string->languageHash != 0 && string->languageHash != 0xFFFFFFFFu)
        ReportMissingText(string->languageHash);
    if (!localised) {
        const uint16_t* own = string->GetText();
        uint32_t n = 0;
        // Leaves room for the terminator; a longer text is cut.
        for (; own != nullptr && own[n] != 0 && n + 1 < kMaxText; ++n)
            text[n] = own[n];
        text[n] = 0;
        // A label with authored text but no translation shows the replacement text, or its
        // authored text if the replacement is missing too. An empty label stays empty.
        if (!direct && n != 0)
            if (const char* replacement = LookupLanguageString(kReplacementText))
                PackedToUSC2(text, kMaxText, replacement);
    }

    FEMatrix4 m;
    FEColor colour;
    ObjectMatrixAndColour(string, f, &m, &colour);
    m = OnCanvas(m);
    const uint32_t format = string->justification;
    const bool wrap = (format & 0x10) != 0;
    // Wrapped text is broken into lines instead, so squeezing applies to unwrapped text with a
    // width limit.
    if (string->maxWidth > 0 && !wrap) {
        const int32_t width = LineWidth(font, text, format, 0, false);
        if (width > string->maxWidth) {
            // Squeezed horizontally to fit.
            FEMatrix4 squeeze;
            Matrix4Identity(&squeeze);
            // A limit of 200 and a measured width of 250 give 0.8. The squeeze is put in front of
            // the matrix, so it acts along the text's own baseline before any rotation or move.
            squeeze.m[0][0] = static_cast<float>(string->maxWidth) / static_cast<float>(width);
            m = Then(squeeze, m);
        }
    }
    render->matrix = m;
    LayoutString(font, FEPackColour(colour.r, colour.g, colour.b, colour.a), text, string, m, render);
    DrawRenderObject(render);
}

void cFEngRender::LayoutString(const FEFont* font, uint32_t colour, const uint16_t* text,
                               const FEString* string, const FEMatrix4& matrix, FERenderObject* render) {
    TextureInfo* texture = font->Texture();
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    const uint32_t format = string->justification;
    const bool wrap = (format & 0x10) != 0;
    const int32_t maxWidth = string->maxWidth;
    const int32_t leading = static_cast<int32_t>(
        std::clamp(static_cast<double>(string->leading) * font->scale, double(INT32_MIN), double(INT32_MAX)));
    // Positions are kept wide: a damaged font's line height or a package's
    // leading summed over many lines can pass what an int holds.
    const int64_t lineHeight = font->lineHeight;
    auto justifyX = [format](int64_t width) {
        return (format & 1) != 0 ? -width / 2 : (format & 2) != 0 ? -width : 0;
    };
    const int64_t height = TextHeight(font, text, leading, format, maxWidth, wrap);
    int64_t x = justifyX(LineWidth(font, text, format, maxWidth, wrap));
    int64_t lineStart = x;
    // Vertically bit 4 centres and bit 8 puts the text above the origin: a height of 60 starts at
    // -30 or -60, otherwise at 0.
    int64_t y = (format & 4) != 0 ? -height / 2 : (format & 8) != 0 ? -height : 0;
    const float tw = static_cast<float>(texture->width);
    const float th = static_cast<float>(texture->height);
    uint32_t previous = 0;
    for (const uint16_t* p = text; *p != 0; ++p) {
        const uint32_t c = MapFontCharacter(*p);
        const bool lineBreak = c == '\n' || c == '^';
        // Decided at a space by looking ahead at the next word. With a limit of 100 and 80 used, a
        // word of 25 makes 105 and wraps, while one of 20 just fits. A single word wider than the
        // limit is not split.
        const bool wrapHere = !lineBreak && c == ' ' && wrap && maxWidth > 0 &&
                              (x - lineStart) + WordWidth(font, p + 1, format) > maxWidth;
        if (lineBreak || wrapHere) {
            // The new line is justified by its own width. The breaking character gets no quad and
            // no advance, and the kerning pair starts anew.
            x = lineStart = justifyX(LineWidth(font, p + 1, format, maxWidth, wrap));
            y += lineHeight + leading;
            previous = 0;
            continue;
        }
        const FEGlyph* g = c != 0 ? font->FindGlyph(c) : nullptr;
        // A character without a glyph takes no space and does not become the previous character
        // for kerning.
        if (g == nullptr) continue;
        const int32_t advance = GlyphAdvance(font, c, previous);
        // GlyphAdvance depends on the character before; what it adds to the plain advance also
        // shifts this glyph.
        const int32_t kern = advance - g->advance;
        FEQuad* q = NewQuad(render);
        // Out of quads: the glyphs placed so far are kept and still drawn.
        if (q == nullptr) break;
        q->texture = texture;
        const float left = static_cast<float>(x + kern + g->xOffset);
        const float top = static_cast<float>(y + g->yOffset) + font->baseline;
        // Cells narrower than 4 are drawn 4 wide, while the texture range below keeps the real
        // width, so such glyphs are stretched.
        const float right = left + static_cast<float>(g->cellWidth < 4 ? 4 : g->cellWidth);
        const float bottom = top + static_cast<float>(g->cellHeight);
        const FEVector3 corners[4] = {{left, top, 1}, {right, top, 1}, {right, bottom, 1}, {left, bottom, 1}};
        // The range takes in one texel on either side: a glyph at 10 that is 8 wide reads from 9
        // to 19, divided by the texture's width.
        const float u0 = (static_cast<float>(g->textureX) - 1) / tw;
        const float u1 = (static_cast<float>(g->textureX) + g->cellWidth + 1) / tw;
        const float v0 = (static_cast<float>(g->textureY) - 1) / th;
        const float v1 = (static_cast<float>(g->textureY) + g->cellHeight + 1) / th;
        const FEVector2 uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
        for (int k = 0; k < 4; ++k) {
            Matrix4TransformPoint(&q->corners[k], matrix, corners[k]);
            q->uv[k] = uv[k];
            q->colours[k] = colour;
        }
        x += advance;
        previous = c;
    }
}

void cFEngRender::DrawWorldText(const FEFont* font, const char* packedText, uint32_t colour,
                                const float* matrix16) {
    if (font == nullptr) return;
    const TextureInfo* texture = font->Texture();
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    // A buffer of its own, apart from the shared one in BuildString.
    uint16_t text[kMaxText];
    if (!PackedToUSC2(text, kMaxText, packedText)) {
        ConsolePrintf("Localizer:  PackedToUSC2() unable to unpack %s\n", packedText);
        return;
    }
    const FEColor c = FEColor::FromPacked(colour);
    const uint32_t packed = FEPackColour(c.r, c.g, c.b, c.a);
    // Centred on x = 0 as a single row: line breaks and wrapping are not handled here.
    int32_t x = -TextWidth(font, text) / 2;
    const int32_t y = TextHeight(font, text, 0, 0, 0, false);
    const float tw = static_cast<float>(texture->width);
    const float th = static_cast<float>(texture->height);
    uint32_t previous = 0;
    for (const uint16_t* p = text; *p != 0; ++p) {
        const uint32_t ch = MapFontCharacter(*p);
        const FEGlyph* g = ch != 0 ? font->FindGlyph(ch) : nullptr;
        if (g == nullptr) continue;
        // The vertical axis points up.
        const float left = static_cast<float>(x + g->xOffset);
        // Offsets are subtracted, the reverse of LayoutString, because y grows upwards: from y =
        // 40 an offset of 5 and a baseline of 0 put the top at 35.
        const float top = static_cast<float>(y - g->yOffset) - font->baseline;
        const float right = left + static_cast<float>(g->cellWidth < 4 ? 4 : g->cellWidth);
        const float bottom = top - static_cast<float>(g->cellHeight);
        const float u0 = (static_cast<float>(g->textureX) - 1) / tw;
        const float u1 = (static_cast<float>(g->textureX) + g->cellWidth + 1) / tw;
        const float v0 = (static_cast<float>(g->textureY) - 1) / th;
        const float v1 = (static_cast<float>(g->textureY) + g->cellHeight + 1) / th;
        // One group for each glyph; texture, matrix and effect are set while it is open. The
        // caller's matrix goes to the renderer, whereas LayoutString transforms the corners
        // itself.
        render::BeginQuadGroup(1);
        // If no quad is to be had the vertices are skipped, but the group must still be closed.
        if (render::QuadVertex* v = render::NextQuad()) {
            v[0] = render::QuadVertex{left, top, 0, packed, u0, v0, 0, 0};
            v[1] = render::QuadVertex{right, top, 0, packed, u1, v0, 0, 0};
            v[2] = render::QuadVertex{right, bottom, 0, packed, u1, v1, 0, 0};
            v[3] = render::QuadVertex{left, bottom, 0, packed, u0, v1, 0, 0};
        }
        render::SetQuadTexture(texture);
        render::SetQuadMatrix(matrix16);
        render::SetQuadEffect(EEFFECT_STANDARD);
        render::EndQuadGroup();
        x += GlyphAdvance(font, ch, previous);
        previous = ch;
    }
}

void cFEngRender::DrawMouseCursor(int32_t x, int32_t y, float now) {
    if (!cursorOn) return;
    // Any movement restarts the idle time and brings a hidden cursor back.
    if (x != mCursorX || y != mCursorY) {
        mCursorX = x;
        mCursorY = y;
        mCursorMoved = now;
    }
    // While the game runs unpaused outside the front end, the cursor goes after more than 2 units
    // of rest: last moved at 7.5, it is gone at 10. In the front end or a paused game it stays.
    if (now - mCursorMoved > 2.0f && GetGameFlowState() != kGameFlowState_InFrontEnd && !Sim::IsGamePaused())
        return;
    if (FEMoviePlaybackService::Get().IsFEMoviePlaying()) return;
    TextureInfo* texture = render::GetTextureInfo(kCursorTexture, 0);
    if (texture == nullptr) return;
    // The texture's size at the position, its whole image, grey (full
    // intensity) on every corner: the polygon's defaults.
    render::ePoly poly;
    const float l = static_cast<float>(x);
    const float t = static_cast<float>(y);
    const float r = l + static_cast<float>(texture->width);
    const float b = t + static_cast<float>(texture->height);
    // The given position is the image's top-left corner, and the corners run in the same order as
    // in BuildImage.
    const float corners[4][2] = {{l, t}, {r, t}, {r, b}, {l, b}};
    for (int c = 0; c < 4; ++c) {
        poly.corners[c][0] = corners[c][0];
        poly.corners[c][1] = corners[c][1];
    }
    render::Begin2DBatch(1);
    render::eDrawPoly(poly, texture, nullptr);
    render::End2DBatch();
}
