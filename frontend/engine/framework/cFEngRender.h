#pragma once
// The front-end renderer: turns the visible objects of the loaded packages
// into textured quads of the 2-D quad ring. Each drawn object keeps a render
// object, a cached list of quads rebuilt only when the object is marked for
// re-render: an image is one quad, a string one quad per glyph. The
// engine's group transforms (render contexts) become render slots whose
// matrix and colour the objects drawn under them inherit. Quads are laid out
// in pixels of the 640 x 480 canvas and go into the ring as screen polygons,
// which places them in clip space.
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEUtil.h"
#include "frontend/engine/framework/FEFont.h"

#include "core/SlotPool.h"
#include "render/frame/QuadRing.h"

#include <cstdint>

class cFEngRender;

struct FEQuad {
    FEQuad* next = nullptr;
    TextureInfo* texture = nullptr;
    TextureInfo* secondTexture = nullptr;
    FEVector3 corners[4] = {}; // canvas pixels
    FEVector2 uv[4] = {};
    FEVector2 uv2[4] = {};
    uint32_t colours[4] = {};
    uint32_t kind = 1; // 1 one texture, 5 two textures
    bool visible = true;
};

class FERenderObject : public FERenderData {
public:
    ~FERenderObject() override;
    // Its quads and itself back to the renderer's pools (or the heap).
    void Release() override;

    FEObject* object = nullptr;
    uint32_t built = 0; // bit 1: the quads are valid
    uint32_t drawCount = 0;
    TextureInfo* texture = nullptr;
    FEQuad* quads = nullptr;
    FEQuad* lastQuad = nullptr;
    uint32_t quadCount = 0;
    FEMatrix4 matrix{};
    float depth = 0.0f;
    bool fromPool = false;
    cFEngRender* owner = nullptr; // the renderer that made it
};

struct FERenderSlot {
    FEMatrix4 matrix;
    FEObject* object;
    uint8_t alpha, blue, green, red;
};

class cFEngRender {
public:
    static constexpr uint32_t kSlotCount = 350;
    static constexpr int kRenderObjectSlots = 384;
    static constexpr int kQuadSlots = 840;
    static constexpr int kOverflowQuadSlots = 512;
    static constexpr uint32_t kCursorTexture = 0x6B6A294Fu;

    cFEngRender();
    ~cFEngRender();
    cFEngRender(const cFEngRender&) = delete;
    cFEngRender& operator=(const cFEngRender&) = delete;

    // The renderer, null before one is made.
    static cFEngRender* Get();

    // The slot of a render context from its group; the alpha (0 when not
    // positive). Contexts of 350 or more have no slot: returned unchanged.
    uint32_t AssignRenderSlot(uint32_t context, FEObject* group);
    const FERenderSlot& GetSlot(uint32_t slot) const { return mSlots[slot < kSlotCount ? slot : 0]; }
    int GetHighestSlot() const { return mHighestSlot; }
    // The object's matrix (size scaled by f) and packed-channel colour, under
    // the slot of the context it was drawn under.
    void ObjectMatrixAndColour(const FEObject* object, float f, FEMatrix4* matrix, FEColor* colour) const;

    void RenderObject(FEObject* object);
    void ReleaseRenderObjects(FEObject* object);
    void RefreshSlot(FEObject* object) { ReleaseRenderObjects(object); }
    // Frees a render object's quads and the render object, detaching it
    // from its object.
    void ReleaseRenderObject(FERenderObject* render);
    void DrawRenderObject(FERenderObject* render);

    // The mouse cursor: drawn at the position unless switched off, or idle
    // for more than 2 seconds outside the front end and the pause, or while a
    // front-end movie plays. now is in seconds.
    void DrawMouseCursor(int32_t x, int32_t y, float now);
    bool cursorOn = true;

    // Lays out a String's text with its font into the render object.
    void LayoutString(const FEFont* font, uint32_t colour, const uint16_t* text, const FEString* string,
                      const FEMatrix4& matrix, FERenderObject* render);
    // Text over the 3-D world: centred, vertical axis up, one world quad per
    // glyph with the matrix.
    void DrawWorldText(const FEFont* font, const char* packedText, uint32_t colour, const float* matrix16);

    uint32_t QuadsInUse() const { return mQuadsInUse; }
    bool HasOverflowPool() const { return mOverflow != nullptr; }

private:
    FERenderObject* AcquireRenderObject(FEObject* object);
    void FreeQuads(FERenderObject* render);
    FEQuad* NewQuad(FERenderObject* render);
    void FreeQuad(FEQuad* quad);
    void BuildImage(FEObject* object, FERenderObject* render, int mode);
    void BuildString(FEString* string, FERenderObject* render);

    int mHighestSlot = 0;
    FERenderSlot mSlots[kSlotCount] = {};
    SlotPool* mObjectPool = nullptr;
    SlotPool* mQuadPool = nullptr;
    SlotPool* mOverflow = nullptr;
    uint32_t mQuadsInUse = 0;
    int32_t mCursorX = 0x7FFFFFFF;
    int32_t mCursorY = 0x7FFFFFFF;
    float mCursorMoved = 0.0f;
};

// 0xAARRGGBB with each colour channel halved and alpha kept.
uint32_t FEPackColour(int32_t r, int32_t g, int32_t b, int32_t a);
