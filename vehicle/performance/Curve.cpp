/*
 * Gives a curve two ways to hold its three arrays: as pointers to data owned elsewhere, or as a
 * clone with allocated copies, told apart by mOwned. Assignment keeps the kind of its source, and
 * ReleaseClone frees arrays only when the curve owns them. WriteCurve uses Clone to put an owning
 * copy into attribute data.
 */
#include "vehicle/performance/Curve.h"

#include "attrib/Instance.h"
#include "core/Curve.h"
#include "core/FastMem.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kXName = "Curve::Clone::X.mArray";
constexpr const char* kYName = "Curve::Clone::Y.mArray";
constexpr const char* kY2Name = "Curve::Clone::Y2.mArray";

float* CopyArray(const float* from, uint32_t count, const char* name) {
    if (from == nullptr || count == 0) return nullptr;
    auto* to = static_cast<float*>(FastMemAlloc(size_t(count) * sizeof(float), name));
    std::memcpy(to, from, size_t(count) * sizeof(float));
    return to;
}

// The byte size is worked out again from count, so a clone's counts must stay as they were when
// its arrays were allocated.
void FreeArray(float* array, uint32_t count, const char* name) {
    if (array != nullptr) FastMemFree(array, count != 0 ? size_t(count) * sizeof(float) : 1, name);
}

} // namespace

// The member initialisers have already set mOwned to 0, so the assignment finds nothing to
// release.
Curve::Curve(const Curve& other) {
    *this = other;
}

Curve& Curve::operator=(const Curve& other) {
    if (this == &other) return *this;
    if (other.mOwned != 0) {
        Clone(other);
        return *this;
    }
    // The old arrays must go before the pointers are overwritten, or they would be lost.
    ReleaseClone();
    xMin = other.xMin;
    xMax = other.xMax;
    yMin = other.yMin;
    yMax = other.yMax;
    X = other.X;
    xCount = other.xCount;
    Y = other.Y;
    yCount = other.yCount;
    Y2 = other.Y2;
    y2Count = other.y2Count;
    mOwned = 0;
    return *this;
}

int Curve::PointCount() const {
    if (X == nullptr || Y == nullptr || Y2 == nullptr) return 0;
    const uint32_t n = std::min(xCount, std::min(yCount, y2Count));
    return n > 0x7FFFFFFFu ? 0x7FFFFFFF : int(n);
}

float Curve::GetValue(float x) const {
    const int n = PointCount();
    if (n == 0 || xMin == xMax) return (yMin + yMax) / 2.0f;
    return SplineEvaluate(x, xMin, xMax, yMin, yMax, X, Y, Y2, n);
}

void Curve::Clone(const Curve& source) {
    if (&source == this) return;
    ReleaseClone();
    xMin = source.xMin;
    xMax = source.xMax;
    yMin = source.yMin;
    yMax = source.yMax;
    X = CopyArray(source.X, source.xCount, kXName);
    xCount = source.xCount;
    Y = CopyArray(source.Y, source.yCount, kYName);
    yCount = source.yCount;
    Y2 = CopyArray(source.Y2, source.y2Count, kY2Name);
    y2Count = source.y2Count;
    mOwned = 1;
}

void Curve::ReleaseClone() {
    if (mOwned == 0) return;
    FreeArray(X, xCount, kXName);
    FreeArray(Y, yCount, kYName);
    FreeArray(Y2, y2Count, kY2Name);
    // Nothing is freed twice: the curve forgets what it freed.
    Clear();
}

// The counts stay, but PointCount gives 0 once an array is null, so GetValue does not read through
// the cleared pointers.
void Curve::Clear() {
    mOwned = 0;
    X = nullptr;
    Y = nullptr;
    Y2 = nullptr;
}

uint32_t CurveTypeKey() {
    static const uint32_t key = Attrib::StringToKey("Curve");
    return key;
}

bool WriteCurve(const Attrib::Instance& instance, uint32_t key, uint32_t index, const Curve& curve) {
    Attrib::Attribute attribute = instance.Get(key);
    if (!attribute.IsValid() || !attribute.IsMutable()) return false;
    if (attribute.mNode->mDefinition->GetElementSize() < sizeof(Curve)) return false;
    void* element = attribute.GetElementPointer(index);
    if (element == nullptr) return false;
    // Clone releases what the element owned before, so the element must already hold a valid Curve
    // or zero bytes.
    static_cast<Curve*>(element)->Clone(curve);
    return true;
}
