#pragma once
// Small operations screens, widgets and the HUD use on the objects of loaded
// packages: lookup by name hash, visibility, scripts, texture, text,
// language string, colour, size, position and texture coordinates, the
// visitors that apply them to a group's descendants, and the geometry in
// canvas coordinates (640 x 480, origin at the centre) that the mouse hit
// test relies on.
//
// Every operation accepts a null object or a missing package and then does
// nothing (answers null, 0 or false). A String whose font is not loaded has
// no geometry: the getters leave their outputs unchanged.
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEServices.h"

#include <cstdint>

// Dirty marks the operations set.
inline constexpr uint32_t kFEngMarkLayout = 0x00400000;
inline constexpr uint32_t kFEngMarkLayoutAndRender = 0x02400000;
// Objects not meant for the PC, and the mark cleared with it.
inline constexpr uint32_t kFEngFlagNotForPC = 0x00000040;
inline constexpr uint32_t kFEngFlagPCCleared = 0x10000000;

// Lookup through the engine wrapper's packages.
FEObject* FEngFindObject(const char* packageName, uint32_t objectHash);
FEGroup* FEngFindGroup(const char* packageName, uint32_t objectHash);
// A copy of an object of the package (FEObject::Clone, keys shared) linked in
// right after it, in the same list; null when the package or the object is
// not there.
FEObject* FEngCloneObjectAfter(const char* packageName, FEObject* original);
// Unlinks the package's object from the list that holds it, gives back its
// render objects and deletes it; false (nothing done) when the package does
// not hold it.
bool FEngDeleteObject(const char* packageName, FEObject* object);
void FEngShowObject(const char* packageName, uint32_t objectHash);
void FEngHideObject(const char* packageName, uint32_t objectHash);
FEScript* FEngFindScript(FEObject* object, uint32_t scriptHash);

// Visibility and scripts.
void FEngSetVisible(FEObject* object, bool visible);
void FEngHide(FEObject* object);
void FEngShow(FEObject* object);
FEScript* FEngSetScript(FEObject* object, uint32_t scriptHash, bool restart);
bool FEngIsScriptCurrent(const FEObject* object, uint32_t scriptHash);
bool FEngIsScriptRunning(const FEObject* object, uint32_t scriptHash);
// A script lent by another object: a copy (keys and all) of the source's
// script of that hash is added to the object's scripts and started; null
// (nothing added) when the source has none. The copy is the object's until
// FEngReturnScript takes it out again.
FEScript* FEngBorrowScript(FEObject* object, const FEObject* source, uint32_t scriptHash);
// Takes a borrowed script out of the object's list and frees it; an object
// running it is left with no script, and chains into it are cut. A script
// the object does not hold is left alone.
void FEngReturnScript(FEObject* object, FEScript* script);

// Parameters.
void FEngSetRotationZ(FEObject* object, float degrees);
void FEngSetValue(FEObject* object, float value);
float FEngGetValue(const FEObject* object);
void FEngSetWidthScale(FEObject* object, float scale);
void FEngSetHeightScale(FEObject* object, float scale);
void FEngSetSize(FEObject* object, float width, float height);
void FEngSetWidth(FEObject* object, float width);
void FEngSetUVTopLeft(FEObject* object, float u, float v);
void FEngSetUVBottomRight(FEObject* object, float u, float v);
void FEngSetUVLeft(FEObject* object, float u);
void FEngSetUVRight(FEObject* object, float u);
void FEngSetColor(FEObject* object, uint32_t packed);
FEColor FEngGetColor(const FEObject* object);
uint32_t FEngGetPackedColor(const FEObject* object);
void FEngSetTextureHash(FEObject* object, uint32_t hash);

// Texts.
void FEngSetLanguageHash(FEObject* object, uint32_t hash);
void FEngSetLanguageHashAny(FEObject* object, uint32_t hash);
void FEngSetString(FEObject* object, const uint16_t* text);

// Runs the visitor over the object and, for a group, its descendants.
void FEngVisit(FEObject* object, FEObjectCallback* visitor);

class FEngSetGroupLanguageHash final : public FEObjectCallback {
public:
    explicit FEngSetGroupLanguageHash(uint32_t hash) : mHash(hash) {}
    bool Visit(FEObject* object) override;

private:
    uint32_t mHash;
};

class FEngSetGroupString final : public FEObjectCallback {
public:
    explicit FEngSetGroupString(const uint16_t* text) : mText(text) {}
    bool Visit(FEObject* object) override;

private:
    const uint16_t* mText;
};

// Every String whose red, green and blue are not all 0 takes the colour.
class FEngSetColorForStringOnly final : public FEObjectCallback {
public:
    explicit FEngSetColorForStringOnly(uint32_t packed) : mPacked(packed) {}
    bool Visit(FEObject* object) override;

private:
    uint32_t mPacked;
};

class FEngHidePCObjects final : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override;
};

// Marks every object for re-layout and refreshes its render slot.
class ObjectDirtySetter final : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override;
};

// Every object gives back its render objects.
class RenderObjectDisconnect final : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override;
};

// The mouse in canvas coordinates, and its wheel.
void GetMouseCanvasPosition(float* x, float* y);
int GetMouseWheel();

// Geometry.
void FEngGetTopLeft(const FEObject* object, float* x, float* y);
void FEngGetBottomRight(const FEObject* object, float* x, float* y);
void FEngGetObjectCenter(const FEObject* object, float* x, float* y);
void FEngGetObjectSize(const FEObject* object, float* width, float* height);
void FEngSetTopLeft(FEObject* object, float x, float y);
void FEngSetObjectCenter(FEObject* object, float x, float y);
void FEngSetLeft(FEObject* object, float x);
float FEngGetLeft(const FEObject* object);
float FEngGetTop(const FEObject* object);
float FEngGetWidth(const FEObject* object);
float FEngGetCenterX(const FEObject* object);
float FEngGetCenterY(const FEObject* object);
void FEngSetCenterX(FEObject* object, float x);
struct FEngBounds {
    float left, top, right, bottom;
};
void FEngGetObjectBounds(const FEObject* object, FEngBounds* bounds);

// The engine's object geometry answered by the functions above.
class FEngObjectGeometry final : public FEObjectGeometry {
public:
    void GetObjectCenter(const FEObject* object, float* x, float* y) override;
    void GetObjectBounds(const FEObject* object, float* left, float* top, float* right,
                         float* bottom) override;
};
FEngObjectGeometry& TheFEngObjectGeometry();
// Makes these functions the engine's object geometry (the focus moves and
// the mouse hit test).
void InstallFEObjectGeometry();
