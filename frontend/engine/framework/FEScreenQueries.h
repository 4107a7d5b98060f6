#pragma once
// Small front-end queries and edits the screens use: the controller a
// message's flags name, the package in front that takes input, and the
// corners of a multi-image's masks.
#include <cstdint>

class FEObject;
class FEPackage;

// 0-3 for the lowest of the flag bits 0-3 that is set, else 4.
int ControllerIndexFromFlags(uint32_t flags);

// The first package of the engine's list that takes input, or null.
FEPackage* FEFindTopPackage();
// Whether that package has the name (compared without regard to case).
bool FEIsTopPackage(const char* name);

// On a multi-image, one corner of mask 0-2 replaced by (u, v), the other
// kept, and the object marked changed; anything else does nothing.
void FESetMaskUpperLeft(FEObject* object, float u, float v, int mask);
void FESetMaskLowerRight(FEObject* object, float u, float v, int mask);
// Mask 0 becomes the window from (x - 1, 0) to (x, 1).
void FESetMaskWindowU(FEObject* object, float x);
