/*
 * Reads and changes front-end objects for game code: lookup, visibility, scripts, text, texture
 * coordinates, colour, and layout on a canvas whose origin is the screen centre. Calls that take a
 * package name resolve it through cFEng, while the rest work directly on an object pointer and
 * mostly ignore null. Changes go into the object's own data, and several set mark bits in its
 * flags as well. Measuring goes through two separate paths: Corner and Center ignore rotation and
 * group scale, while FEngGetObjectBounds applies both. Strings can only be measured while their
 * font is loaded, and getters that fail leave the caller's outputs untouched, so callers preset
 * them.
 */
#include "frontend/engine/framework/FEngUtil.h"

#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/cFEngRender.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"

#include "render/device/MouseState.h"
#include "render/resources/Textures.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
// Starting value for the minimum and maximum searches below. Coordinates have to stay inside plus
// or minus 40000 for the first real value to replace it, and LocalBounds also tests for it to
// detect that nothing was found.
constexpr float kFar = 40000.0f;
constexpr uint32_t kTextChars = 1024; // 2,048 bytes
constexpr uint32_t kValueOffset = FEParamOffset::PivotRotZ + 8;

// For these kinds the size is an extent centred on the position. For a String or Group the size is
// a scale factor instead, which is why SetScale, Corner and FEngGetObjectSize branch on this test.
bool IsSized(uint32_t kind) {
    return kind == FEObjType_Image || kind == FEObjType_Movie || kind == FEObjType_ColoredImage ||
           kind == FEObjType_MultiImage;
}

// The kinds whose bounds are the rectangle of their size.
bool IsBoxed(uint32_t kind) {
    return kind == FEObjType_Image || kind == FEObjType_Movie || (kind >= 9 && kind <= 12);
}

const TextureInfo* TextureOf(const FEObject* object) {
    return render::GetTextureInfo(object->handle, 1);
}

// Adds bits without clearing others: the same flags word also carries states such as hidden and
// text-set.
void Mark(FEObject* object, uint32_t marks) {
    object->flags |= marks;
}

// The measured, justified text box of a String relative to its position.
struct TextBox {
    float x, y, w, h;
};

// Text with the text-set flag comes from the string itself. Otherwise the language hash is looked
// up first and the stored text is the fallback. The result may point into the caller's buffer, so
// it is valid only as long as that buffer. It is never null: a string without text gives an empty
// one.
const uint16_t* DisplayedText(const FEString* string, uint16_t (&buffer)[kTextChars]) {
    if ((string->flags & FEObjFlag_TextSet) == 0) {
        if (const char* packed = LookupLanguageString(string->languageHash)) {
            PackedToUSC2(buffer, kTextChars, packed);
            // Forces an end within the buffer, so a longer translation is cut to 1,023 characters.
            buffer[kTextChars - 1] = 0;
            return buffer;
        }
    }
    static const uint16_t kEmpty[1] = {0};
    return string->GetText() != nullptr ? string->GetText() : kEmpty;
}

// False when the font is not loaded. With wrap, the height uses the wrap
// width, the justification and the leading.
bool MeasureString(const FEString* string, bool wrap, TextBox* box) {
    const FEFont* font = FindFont(string->handle);
    if (font == nullptr) return false;
    uint16_t buffer[kTextChars];
    const uint16_t* text = DisplayedText(string, buffer);
    const FEVector3 size = string->GetSize();
    // The width is taken from the whole text in both modes, so box.x and box.w do not depend on
    // wrap. Only the height, and the y derived from it, can differ.
    const float w = static_cast<float>(TextWidth(font, text)) * size.x;
    const int32_t height = wrap ? TextHeight(font, text, string->leading, string->justification,
                                             string->maxWidth, (string->justification & 0x10) != 0)
                                : TextHeight(font, text, 0, 0, 0, false);
    const float h = static_cast<float>(height) * size.y;
    const uint32_t j = string->justification;
    // Bits 1 and 2 centre or right-align the box on the position, and bits 4 and 8 do the same
    // vertically with middle and bottom. With w = 100, bit 1 gives x = -50, bit 2 gives x = -100
    // and neither gives 0. The lower bit wins if both are set.
    box->x = (j & 1) != 0 ? -w * 0.5f : (j & 2) != 0 ? -w : 0.0f;
    box->y = (j & 4) != 0 ? -h * 0.5f : (j & 8) != 0 ? -h : 0.0f;
    box->w = w;
    box->h = h;
    return true;
}

// An exact comparison is enough, as it only skips work: a nearly unrotated object takes the full
// path in FEngGetObjectBounds and gets nearly the same box.
bool IsIdentity(const FEQuaternion& q) {
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
}

// Rotates (x, y, 0) by the quaternion.
void Rotate(const FEQuaternion& q, float* x, float* y) {
    // With z = 0 the cross products lose their z terms. A quarter turn about z, q = (0, 0, 0.7071,
    // 0.7071), takes (1, 0) to t = (0, 1.4142, 0) and so to (0, 1).
    const float vx = *x, vy = *y;
    // t = 2 * cross(q.xyz, v); v' = v + w * t + cross(q.xyz, t)
    const float tx = 2.0f * (-q.z * vy);
    const float ty = 2.0f * (q.z * vx);
    const float tz = 2.0f * (q.x * vy - q.y * vx);
    *x = vx + q.w * tx + (q.y * tz - q.z * ty);
    *y = vy + q.w * ty + (q.z * tx - q.x * tz);
}

// Declared ahead because Corner and GroupCorner call each other for nested groups.
bool GroupCorner(const FEObject* object, bool topLeft, float* x, float* y);

// Top-left or bottom-right by kind; false when a String has no font.
bool Corner(const FEObject* object, bool topLeft, float* x, float* y) {
    const FEVector3 p = object->GetPosition();
    const FEVector3 s = object->GetSize();
    if (IsSized(object->type)) {
        // The absolute value keeps top-left above and left of bottom-right even when a size is
        // negative.
        const float hw = std::fabs(s.x) * 0.5f, hh = std::fabs(s.y) * 0.5f;
        *x = topLeft ? p.x - hw : p.x + hw;
        *y = topLeft ? p.y - hh : p.y + hh;
        return true;
    }
    if (object->type == FEObjType_String) {
        TextBox box;
        // The top-left corner is measured with wrapping and the bottom-right without, the same
        // split LocalBounds uses.
        if (!MeasureString(static_cast<const FEString*>(object), topLeft, &box)) return false;
        *x = p.x + box.x + (topLeft ? 0.0f : box.w);
        *y = p.y + box.y + (topLeft ? 0.0f : box.h);
        return true;
    }
    if (object->type == FEObjType_Group) return GroupCorner(object, topLeft, x, y);
    *x = p.x;
    *y = p.y;
    return true;
}

// The result is the group's position plus the extreme corner among its children, whose positions
// are relative to the group. It always returns true, so Center, FEngGetObjectSize and
// FEngSetTopLeft can use the outputs without checking. An empty group collapses to its position.
bool GroupCorner(const FEObject* object, bool topLeft, float* x, float* y) {
    const auto* group = static_cast<const FEGroup*>(object);
    const FEVector3 p = object->GetPosition();
    if (group->children.GetHead() == nullptr) {
        *x = p.x;
        *y = p.y;
        return true;
    }
    // For children whose left edges are at -30 and 12 in a group at x = 100, the top-left search
    // ends at -30 and returns 70.
    float bx = topLeft ? kFar : -kFar, by = bx;
    for (FEMinNode* n = group->children.GetHead(); n != nullptr; n = n->next) {
        float cx, cy;
        // A child String without a loaded font is left out rather than failing the group.
        if (Corner(static_cast<const FEObject*>(n), topLeft, &cx, &cy)) {
            bx = topLeft ? std::fmin(bx, cx) : std::fmax(bx, cx);
            by = topLeft ? std::fmin(by, cy) : std::fmax(by, cy);
        }
        if (n == group->children.GetTail()) break;
    }
    *x = p.x + bx;
    *y = p.y + by;
    return true;
}

bool Center(const FEObject* object, float* x, float* y) {
    if (object->type == FEObjType_String) {
        TextBox box;
        if (!MeasureString(static_cast<const FEString*>(object), true, &box)) return false;
        const FEVector3 p = object->GetPosition();
        *x = p.x + box.x + box.w * 0.5f;
        *y = p.y + box.y + box.h * 0.5f;
        return true;
    }
    if (object->type == FEObjType_Group) {
        float l, t, r, b;
        // Both calls succeed for a group, so all four values are set before they are averaged.
        Corner(object, true, &l, &t);
        Corner(object, false, &r, &b);
        *x = (l + r) * 0.5f;
        *y = (t + b) * 0.5f;
        return true;
    }
    // Other kinds are placed by their centre, so the position is the answer.
    const FEVector3 p = object->GetPosition();
    *x = p.x;
    *y = p.y;
    return true;
}

// The bounds relative to the object's position (before rotation); false when
// a String has no font.
bool LocalBounds(const FEObject* object, FEngBounds* b) {
    const FEVector3 s = object->GetSize();
    if (IsBoxed(object->type)) {
        const float hw = std::fabs(s.x) * 0.5f, hh = std::fabs(s.y) * 0.5f;
        *b = {-hw, -hh, hw, hh};
        return true;
    }
    if (object->type == FEObjType_String) {
        const auto* string = static_cast<const FEString*>(object);
        // Left and top come from the wrapped box, right and bottom from the unwrapped one. Both
        // measurements must succeed, which depends on the same font.
        TextBox wrapped, plain;
        if (!MeasureString(string, true, &wrapped) || !MeasureString(string, false, &plain)) return false;
        *b = {wrapped.x, wrapped.y, plain.x + plain.w, plain.y + plain.h};
        return true;
    }
    if (object->type == FEObjType_Group) {
        FEngBounds u = {kFar, kFar, -kFar, -kFar};
        const auto* group = static_cast<const FEGroup*>(object);
        for (FEMinNode* n = group->children.GetHead(); n != nullptr; n = n->next) {
            // Preset to the empty extremes because FEngGetObjectBounds writes nothing for a String
            // without a font; such a child then leaves the union unchanged. The child's bounds
            // already include its own rotation and position, and nested groups recurse through the
            // same call.
            FEngBounds c = {kFar, kFar, -kFar, -kFar};
            FEngGetObjectBounds(static_cast<const FEObject*>(n), &c);
            u.left = std::fmin(u.left, c.left);
            u.top = std::fmin(u.top, c.top);
            u.right = std::fmax(u.right, c.right);
            u.bottom = std::fmax(u.bottom, c.bottom);
        }
        // Edges that no child moved become 0, so an empty group gives a zero-sized box at its
        // position instead of one 40000 units out.
        if (u.left == kFar) u.left = 0;
        if (u.top == kFar) u.top = 0;
        if (u.right == -kFar) u.right = 0;
        if (u.bottom == -kFar) u.bottom = 0;
        *b = {u.left * s.x, u.top * s.y, u.right * s.x, u.bottom * s.y};
        return true;
    }
    *b = {0, 0, 0, 0};
    return true;
}

// Clearing the text-set flag makes DisplayedText use the hash again. The localized text is also
// stored in the string; if the lookup yields nothing, the previously stored text stays.
void SetStringLanguageHash(FEString* string, uint32_t hash, bool clearTextSet) {
    FEStringSetLanguageHash(string, hash);
    if (clearTextSet) string->flags &= ~FEObjFlag_TextSet;
    uint16_t text[kTextChars];
    if (GetLocalizedWideString(text, kTextChars, hash) != 0) {
        text[kTextChars - 1] = 0;
        string->SetWideText(text);
    }
}

// The flag makes DisplayedText prefer this text over the string's language hash.
// SetStringLanguageHash undoes that.
void SetStringText(FEString* string, const uint16_t* text) {
    string->SetWideText(text);
    string->flags |= FEObjFlag_TextSet;
}

// Converts texture pixels to fractions of the texture: u = 64 on a 256-wide texture stores 0.25.
// The offset selects which source corner is written. Without texture information nothing changes,
// so the texture has to be known before the coordinates are set.
void SetUV(FEObject* object, uint32_t offset, float u, float v) {
    const TextureInfo* texture = TextureOf(object);
    if (texture == nullptr || texture->width <= 0 || texture->height <= 0) return;
    object->Write(offset,
                  FEVector2{u / static_cast<float>(texture->width), v / static_cast<float>(texture->height)});
    Mark(object, kFEngMarkLayout);
}

void SetUVHorizontal(FEObject* object, uint32_t offset, float u) {
    const TextureInfo* texture = TextureOf(object);
    if (texture == nullptr) return;
    // The stored v is already a fraction, so it is turned back into pixels here for SetUV to
    // divide again, which keeps it in place while u changes.
    const FEVector2 current = object->Read<FEVector2>(offset);
    SetUV(object, offset, u, current.y * static_cast<float>(texture->height));
}

// Axis 0 is the width, anything else the height. For images the scale is relative to the texture,
// so 0.5 with a 128-wide texture gives a width of 64; for strings and groups the scale is the size
// itself. Other kinds, and images without texture information, are left alone.
void SetScale(FEObject* object, int axis, float scale) {
    FEVector3 size = object->GetSize();
    float& component = axis == 0 ? size.x : size.y;
    float wanted;
    if (IsSized(object->type)) {
        const TextureInfo* texture = TextureOf(object);
        if (texture == nullptr) return;
        wanted = scale * static_cast<float>(axis == 0 ? texture->width : texture->height);
    } else if (object->type == FEObjType_String || object->type == FEObjType_Group) {
        wanted = scale;
    } else {
        return;
    }
    // Compared before the assignment, because component refers into the local size copy. A change
    // too small to matter does not mark the layout.
    const bool moved = std::fabs(component - wanted) > 0.000001f;
    component = wanted;
    object->SetSize(size, false);
    if (moved) Mark(object, kFEngMarkLayout);
}

} // namespace

FEObject* FEngFindObject(const char* packageName, uint32_t objectHash) {
    if (packageName == nullptr || cFEng::Get() == nullptr) return nullptr;
    FEPackage* package = cFEng::Get()->FindPackage(packageName);
    return package != nullptr ? package->FindObjectByHash(objectHash) : nullptr;
}

namespace {

// The list (the package's or a group's children) that holds the object.
FEMinList* ListHolding(FEMinList& list, const FEObject* object) {
    for (FEMinNode* n = list.GetHead(); n != nullptr; n = n->next) {
        if (n == object) return &list;
        auto* child = static_cast<FEObject*>(n);
        if (child->type != FEObjType_Group) continue;
        if (FEMinList* inner = ListHolding(static_cast<FEGroup*>(child)->children, object)) return inner;
    }
    return nullptr;
}

} // namespace

FEObject* FEngCloneObjectAfter(const char* packageName, FEObject* original) {
    if (packageName == nullptr || original == nullptr || cFEng::Get() == nullptr) return nullptr;
    FEPackage* package = cFEng::Get()->FindPackage(packageName);
    FEMinList* list = package != nullptr ? ListHolding(package->objects, original) : nullptr;
    // Settled before cloning, so an object that is not in this package never leaves behind a copy
    // that no list holds.
    if (list == nullptr) return nullptr;
    FEObject* copy = original->Clone(true);
    if (copy == nullptr) return nullptr;
    list->InsertAfter(original, copy);
    return copy;
}

bool FEngDeleteObject(const char* packageName, FEObject* object) {
    if (packageName == nullptr || object == nullptr || cFEng::Get() == nullptr) return false;
    FEPackage* package = cFEng::Get()->FindPackage(packageName);
    FEMinList* list = package != nullptr ? ListHolding(package->objects, object) : nullptr;
    if (list == nullptr) return false;
    RenderObjectDisconnect disconnect;
    // The renderer has to let go of the object and everything beneath it while the tree still
    // exists. Unlinking follows, then deletion, so the list never points at freed memory.
    FEngVisit(object, &disconnect);
    list->Remove(object);
    delete object;
    return true;
}

FEGroup* FEngFindGroup(const char* packageName, uint32_t objectHash) {
    FEObject* object = FEngFindObject(packageName, objectHash);
    return object != nullptr && object->type == FEObjType_Group ? static_cast<FEGroup*>(object) : nullptr;
}

void FEngShowObject(const char* packageName, uint32_t objectHash) {
    FEngShow(FEngFindObject(packageName, objectHash));
}

void FEngHideObject(const char* packageName, uint32_t objectHash) {
    FEngHide(FEngFindObject(packageName, objectHash));
}

FEScript* FEngFindScript(FEObject* object, uint32_t scriptHash) {
    return object != nullptr ? object->FindScript(scriptHash) : nullptr;
}

void FEngSetVisible(FEObject* object, bool visible) {
    if (visible)
        FEngShow(object);
    else
        FEngHide(object);
}

void FEngHide(FEObject* object) {
    if (object == nullptr) return;
    // Tested before the flag is set, so hiding an already hidden object causes no new layout or
    // render marks. FEngShow mirrors this.
    if ((object->flags & FEObjFlag_Hidden) == 0) Mark(object, kFEngMarkLayoutAndRender);
    object->flags |= FEObjFlag_Hidden;
}

void FEngShow(FEObject* object) {
    if (object == nullptr) return;
    if ((object->flags & FEObjFlag_Hidden) != 0) Mark(object, kFEngMarkLayoutAndRender);
    object->flags &= ~FEObjFlag_Hidden;
}

// With restart the script is set again even if it is already current. Without it a script that is
// already current is left at its present time, so this can be called repeatedly. Returns null when
// the object has no such script.
FEScript* FEngSetScript(FEObject* object, uint32_t scriptHash, bool restart) {
    FEScript* script = FEngFindScript(object, scriptHash);
    if (script == nullptr) return nullptr;
    if (restart)
        object->SetScript(script, true);
    else if (object->currentScript != script)
        object->SetCurrentScript(script);
    return script;
}

// Plays a script of another object on this one by way of a private copy, leaving the source's
// script alone. Keep the returned pointer: FEngReturnScript takes the copy itself, not a hash.
FEScript* FEngBorrowScript(FEObject* object, const FEObject* source, uint32_t scriptHash) {
    if (object == nullptr || source == nullptr) return nullptr;
    const FEScript* original = source->FindScript(scriptHash);
    if (original == nullptr) return nullptr;
    FEScript* copy = FEPool::AllocScript();
    copy->CopyFrom(*original, false);
    object->scripts.Append(copy);
    // A chain the lent script names is looked up among the object's own.
    copy->chain = object->FindScript(copy->chainId);
    object->SetScript(copy, true);
    return copy;
}

void FEngReturnScript(FEObject* object, FEScript* script) {
    if (object == nullptr || script == nullptr) return;
    bool held = false;
    // Only addresses are compared here, so a script this object does not hold is ignored without
    // being read.
    for (FEMinNode* n = object->scripts.GetHead(); n != nullptr && !held; n = n->next)
        held = n == script;
    if (!held) return;
    // Every reference from this object goes before the deletion: chains from its other scripts,
    // then the current script. If the borrowed one was playing, the object has no current script
    // until the caller sets one.
    for (FEMinNode* n = object->scripts.GetHead(); n != nullptr; n = n->next)
        if (static_cast<FEScript*>(n)->chain == script) static_cast<FEScript*>(n)->chain = nullptr;
    if (object->currentScript == script) object->currentScript = nullptr;
    object->scripts.Remove(script);
    delete script;
}

bool FEngIsScriptCurrent(const FEObject* object, uint32_t scriptHash) {
    return object != nullptr && object->currentScript != nullptr && object->currentScript->id == scriptHash;
}

bool FEngIsScriptRunning(const FEObject* object, uint32_t scriptHash) {
    if (!FEngIsScriptCurrent(object, scriptHash)) return false;
    const FEScript* script = object->currentScript;
    // The end time itself still counts as running: with length 500, time 500 is running and 501 is
    // not. The cast keeps the comparison signed, so a negative time also counts as running.
    return script->time <= static_cast<int32_t>(script->length);
}

void FEngSetRotationZ(FEObject* object, float degrees) {
    if (object == nullptr) return;
    // A quaternion holds half the angle: 90 degrees gives z = w = 0.7071. The whole rotation is
    // replaced, including any tilt about x or y.
    const float half = degrees * (kPi / 180.0f) * 0.5f;
    object->SetRotation(FEQuaternion{0.0f, 0.0f, std::sin(half), std::cos(half)}, false);
}

// Writes a float at a fixed offset in the object's data. The kind is not checked here, so the
// caller must pass an object that keeps its value there.
void FEngSetValue(FEObject* object, float value) {
    if (object == nullptr) return;
    object->Write(kValueOffset, value);
    Mark(object, kFEngMarkLayout);
}

float FEngGetValue(const FEObject* object) {
    return object != nullptr ? object->Read<float>(kValueOffset) : 0.0f;
}

void FEngSetWidthScale(FEObject* object, float scale) {
    if (object != nullptr) SetScale(object, 0, scale);
}

void FEngSetHeightScale(FEObject* object, float scale) {
    if (object != nullptr) SetScale(object, 1, scale);
}

void FEngSetSize(FEObject* object, float width, float height) {
    if (object == nullptr) return;
    object->SetSize(FEVector3{width, height, object->GetSize().z}, false);
}

void FEngSetWidth(FEObject* object, float width) {
    if (object == nullptr) return;
    const FEVector3 size = object->GetSize();
    object->SetSize(FEVector3{width, size.y, size.z}, false);
}

void FEngSetUVTopLeft(FEObject* object, float u, float v) {
    if (object != nullptr) SetUV(object, FEParamOffset::SourceUpperLeft, u, v);
}

void FEngSetUVBottomRight(FEObject* object, float u, float v) {
    if (object != nullptr) SetUV(object, FEParamOffset::SourceLowerRight, u, v);
}

void FEngSetUVLeft(FEObject* object, float u) {
    if (object != nullptr) SetUVHorizontal(object, FEParamOffset::SourceUpperLeft, u);
}

void FEngSetUVRight(FEObject* object, float u) {
    if (object != nullptr) SetUVHorizontal(object, FEParamOffset::SourceLowerRight, u);
}

void FEngSetColor(FEObject* object, uint32_t packed) {
    if (object != nullptr) object->SetColor(FEColor::FromPacked(packed), false);
}

FEColor FEngGetColor(const FEObject* object) {
    return object != nullptr ? object->GetColor() : FEColor{0, 0, 0, 0};
}

uint32_t FEngGetPackedColor(const FEObject* object) {
    return FEngGetColor(object).ToPacked();
}

void FEngSetTextureHash(FEObject* object, uint32_t hash) {
    // An unchanged hash returns early, which avoids needless layout and render marks when callers
    // set it repeatedly.
    if (object == nullptr || object->handle == hash) return;
    object->handle = hash;
    Mark(object, kFEngMarkLayoutAndRender);
}

void FEngSetLanguageHash(FEObject* object, uint32_t hash) {
    if (object == nullptr || object->type != FEObjType_String) return;
    SetStringLanguageHash(static_cast<FEString*>(object), hash, true);
}

// Accepts a String or a Group, whose strings then get the hash through the visitor; other kinds
// are ignored.
void FEngSetLanguageHashAny(FEObject* object, uint32_t hash) {
    if (object == nullptr) return;
    if (object->type == FEObjType_String) {
        FEngSetLanguageHash(object, hash);
    } else if (object->type == FEObjType_Group) {
        FEngSetGroupLanguageHash visitor(hash);
        static_cast<FEGroup*>(object)->VisitChildren(&visitor);
    }
}

void FEngSetString(FEObject* object, const uint16_t* text) {
    if (object == nullptr) return;
    if (object->type == FEObjType_String) {
        SetStringText(static_cast<FEString*>(object), text);
    } else if (object->type == FEObjType_Group) {
        FEngSetGroupString visitor(text);
        static_cast<FEGroup*>(object)->VisitChildren(&visitor);
    }
}

// Visits the object itself first and goes on to a group's children only if that visit returned
// true. Calling VisitChildren directly, as the group text setters do, leaves out the group itself.
void FEngVisit(FEObject* object, FEObjectCallback* visitor) {
    if (object == nullptr || visitor == nullptr) return;
    if (visitor->Visit(object) && object->type == FEObjType_Group)
        static_cast<FEGroup*>(object)->VisitChildren(visitor);
}

bool FEngSetGroupLanguageHash::Visit(FEObject* object) {
    if (object->type == FEObjType_String) SetStringLanguageHash(static_cast<FEString*>(object), mHash, true);
    return true;
}

bool FEngSetGroupString::Visit(FEObject* object) {
    if (object->type == FEObjType_String) SetStringText(static_cast<FEString*>(object), mText);
    return true;
}

bool FEngSetColorForStringOnly::Visit(FEObject* object) {
    if (object->type != FEObjType_String) return true;
    const FEColor c = object->GetColor();
    // Strings whose red, green and blue are all zero keep their colour, whatever their alpha, so
    // black text such as a drop shadow is not tinted.
    if (c.r != 0 || c.g != 0 || c.b != 0) FEngSetColor(object, mPacked);
    return true;
}

bool FEngHidePCObjects::Visit(FEObject* object) {
    if ((object->flags & kFEngFlagNotForPC) == 0) return true;
    FEngHide(object);
    object->flags &= ~kFEngFlagPCCleared;
    // Needed in addition to FEngHide, which adds marks only when the object was visible before.
    Mark(object, kFEngMarkLayout);
    return true;
}

bool ObjectDirtySetter::Visit(FEObject* object) {
    Mark(object, kFEngMarkLayout);
    // The renderer may not exist yet or any more; the mark is set regardless.
    if (cFEngRender* render = cFEngRender::Get()) render->RefreshSlot(object);
    return true;
}

bool RenderObjectDisconnect::Visit(FEObject* object) {
    if (cFEngRender* render = cFEngRender::Get()) render->ReleaseRenderObjects(object);
    return true;
}

void GetMouseCanvasPosition(float* x, float* y) {
    // Moves the origin from the top-left corner to the centre of a 640 by 480 canvas: mouse (0, 0)
    // becomes (-320, -240) and (320, 240) becomes (0, 0). Either output may be null.
    if (x != nullptr) *x = static_cast<float>(TheMouseState.x - 320);
    if (y != nullptr) *y = static_cast<float>(TheMouseState.y - 240);
}

int GetMouseWheel() {
    return TheMouseState.wheel;
}

// Works on locals first, so a null object or a String without a font leaves x and y as the caller
// set them. The bottom-right and centre getters follow the same rule.
void FEngGetTopLeft(const FEObject* object, float* x, float* y) {
    float cx, cy;
    if (object != nullptr && Corner(object, true, &cx, &cy)) *x = cx, *y = cy;
}

void FEngGetBottomRight(const FEObject* object, float* x, float* y) {
    float cx, cy;
    if (object != nullptr && Corner(object, false, &cx, &cy)) *x = cx, *y = cy;
}

void FEngGetObjectCenter(const FEObject* object, float* x, float* y) {
    float cx, cy;
    if (object != nullptr && Center(object, &cx, &cy)) *x = cx, *y = cy;
}

// Images report their stored size with its sign, strings their unwrapped text box, groups the
// distance between their corners, and other kinds 0. A null object or a String without a font
// leaves the outputs alone.
void FEngGetObjectSize(const FEObject* object, float* width, float* height) {
    if (object == nullptr) return;
    if (IsSized(object->type)) {
        const FEVector3 s = object->GetSize();
        *width = s.x;
        *height = s.y;
        return;
    }
    if (object->type == FEObjType_String) {
        TextBox box;
        if (!MeasureString(static_cast<const FEString*>(object), false, &box)) return;
        *width = box.w;
        *height = box.h;
        return;
    }
    if (object->type == FEObjType_Group) {
        float l, t, r, b;
        Corner(object, true, &l, &t);
        Corner(object, false, &r, &b);
        *width = r - l;
        *height = b - t;
        return;
    }
    *width = 0;
    *height = 0;
}

void FEngSetTopLeft(FEObject* object, float x, float y) {
    if (object == nullptr) return;
    const FEVector3 p = object->GetPosition();
    if (object->type == FEObjType_String) {
        TextBox box;
        if (!MeasureString(static_cast<const FEString*>(object), true, &box)) return;
        // Undoes the justification offset: a centred text 80 wide has box.x = -40, so a left edge
        // wanted at 10 puts the position at 50.
        object->SetPosition(FEVector3{x - box.x, y - box.y, p.z}, false);
    } else if (object->type == FEObjType_Group) {
        float l, t;
        Corner(object, true, &l, &t);
        // A group moves by the distance its corner is off: with the position at 5, the corner at
        // 20 and 50 wanted, the position becomes 35.
        object->SetPosition(FEVector3{p.x + (x - l), p.y + (y - t), p.z}, false);
    } else {
        const FEVector3 s = object->GetSize();
        object->SetPosition(FEVector3{x + std::fabs(s.x) * 0.5f, y + std::fabs(s.y) * 0.5f, p.z}, false);
    }
}

void FEngSetObjectCenter(FEObject* object, float x, float y) {
    if (object == nullptr) return;
    const FEVector3 p = object->GetPosition();
    if (object->type == FEObjType_String) {
        TextBox box;
        if (!MeasureString(static_cast<const FEString*>(object), true, &box)) return;
        // The position is not the middle of a text unless it is centred. Left-justified text 80
        // wide has box.x = 0, so its position goes 40 left of the wanted centre.
        object->SetPosition(FEVector3{x - box.x - box.w * 0.5f, y - box.y - box.h * 0.5f, p.z}, false);
        return;
    }
    object->SetPosition(FEVector3{x, y, p.z}, false);
}

void FEngSetLeft(FEObject* object, float x) {
    float l = 0, t = 0;
    // Reads the current top so that it can be written back unchanged. If a String has no font the
    // read leaves 0, but FEngSetTopLeft then fails on the same font and nothing moves.
    FEngGetTopLeft(object, &l, &t);
    FEngSetTopLeft(object, x, t);
}

float FEngGetLeft(const FEObject* object) {
    float x = 0, y = 0;
    FEngGetTopLeft(object, &x, &y);
    return x;
}

float FEngGetTop(const FEObject* object) {
    float x = 0, y = 0;
    FEngGetTopLeft(object, &x, &y);
    return y;
}

// The presets here and in the neighbouring single-value getters make the result 0 for a null
// object or a String without a font.
float FEngGetWidth(const FEObject* object) {
    float w = 0, h = 0;
    FEngGetObjectSize(object, &w, &h);
    return w;
}

float FEngGetCenterX(const FEObject* object) {
    float x = 0, y = 0;
    FEngGetObjectCenter(object, &x, &y);
    return x;
}

float FEngGetCenterY(const FEObject* object) {
    float x = 0, y = 0;
    FEngGetObjectCenter(object, &x, &y);
    return y;
}

void FEngSetCenterX(FEObject* object, float x) {
    FEngSetObjectCenter(object, x, FEngGetCenterY(object));
}

// Gives an upright box in the space of the object's parent. LocalBounds supplies the unrotated
// box, the rotation widens it and the position is added last, so the pivot counts relative to the
// position. On failure the caller's bounds stay as they were.
void FEngGetObjectBounds(const FEObject* object, FEngBounds* bounds) {
    if (object == nullptr || bounds == nullptr) return;
    FEngBounds b;
    if (!LocalBounds(object, &b)) return;
    const FEQuaternion q = object->GetRotation();
    if (!IsIdentity(q)) {
        const FEVector3 pivot = object->GetPivot();
        const float xs[4] = {b.left, b.right, b.right, b.left};
        const float ys[4] = {b.top, b.top, b.bottom, b.bottom};
        // All four corners are turned about the pivot and the box around them is taken. A box of
        // -50, -10, 50, 10 turned 90 degrees about a pivot at 0 becomes -10, -50, 10, 50.
        FEngBounds r = {kFar, kFar, -kFar, -kFar};
        for (int c = 0; c < 4; ++c) {
            float x = xs[c] - pivot.x, y = ys[c] - pivot.y;
            Rotate(q, &x, &y);
            x += pivot.x;
            y += pivot.y;
            r = {std::fmin(r.left, x), std::fmin(r.top, y), std::fmax(r.right, x), std::fmax(r.bottom, y)};
        }
        b = r;
    }
    const FEVector3 p = object->GetPosition();
    *bounds = {b.left + p.x, b.top + p.y, b.right + p.x, b.bottom + p.y};
}

void FEngObjectGeometry::GetObjectCenter(const FEObject* object, float* x, float* y) {
    FEngGetObjectCenter(object, x, y);
}

void FEngObjectGeometry::GetObjectBounds(const FEObject* object, float* left, float* top, float* right,
                                         float* bottom) {
    // Seeded from the caller's values, so they are written back unchanged when no bounds can be
    // computed.
    FEngBounds b = {*left, *top, *right, *bottom};
    FEngGetObjectBounds(object, &b);
    *left = b.left;
    *top = b.top;
    *right = b.right;
    *bottom = b.bottom;
}

FEngObjectGeometry& TheFEngObjectGeometry() {
    // Created on first use and kept until the program ends, so the pointer handed to the service
    // stays valid.
    static FEngObjectGeometry geometry;
    return geometry;
}

void InstallFEObjectGeometry() {
    FEObjectGeometryService::Install(&TheFEngObjectGeometry());
}
