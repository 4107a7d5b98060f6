/*
 * Supplies the default object and view matrices, both the identity, so without an override
 * positions come through untransformed.
 */
#include "frontend/engine/fe/FEGameInterface.h"

#include <cstring>

namespace {
void Identity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}
} // namespace

bool FEGameInterface::GetObjectMatrix(uint32_t, float* matrix16) {
    Identity(matrix16);
    return true;
}

void FEGameInterface::GetViewMatrix(float* matrix16) {
    Identity(matrix16);
}
