#pragma once
// A tabulated function of one variable evaluated as a cubic spline: engine
// torque against rpm and the speed-dependent tuning curves. Curves are an
// attribute value type (type name "Curve") read in place from attribute data;
// code that changes a curve or keeps it beyond its collection's life makes
// an owning copy, a clone. Point inputs and outputs are normalised to 0..1
// over the curve's input and output ranges.
#include <cstdint>

namespace Attrib {
class Instance;
}

class Curve {
public:
    Curve() = default;
    // A copy of a clone is a clone of its own; a copy of a curve read from
    // attribute data points at the same data.
    Curve(const Curve& other);
    Curve& operator=(const Curve& other);
    ~Curve() { ReleaseClone(); }

    // The value at x. The number of points is the smallest of the three
    // counts (an array that is missing counts 0); without points the value is
    // the middle of the output range, as it is for equal input ends.
    float GetValue(float x) const;
    // Makes this curve an owning copy of `source` (its previous clone is
    // released first).
    void Clone(const Curve& source);
    // Frees the arrays of a clone and leaves the curve empty; a curve that
    // owns nothing is left as it is.
    void ReleaseClone();
    // Forgets the arrays without freeing them; counts and ranges stay.
    void Clear();

    int PointCount() const;
    bool IsClone() const { return mOwned != 0; }
    // A curve that reads another's arrays without owning them (what a
    // collection holds for a curve whose arrays live elsewhere).
    static Curve ViewOf(const Curve& other) {
        Curve view;
        view.xMin = other.xMin;
        view.xMax = other.xMax;
        view.yMin = other.yMin;
        view.yMax = other.yMax;
        view.X = other.X;
        view.xCount = other.xCount;
        view.Y = other.Y;
        view.yCount = other.yCount;
        view.Y2 = other.Y2;
        view.y2Count = other.y2Count;
        return view;
    }

    float xMin = 0.0f, xMax = 0.0f; // input range
    float yMin = 0.0f, yMax = 0.0f; // output range
    float* X = nullptr;             // inputs, ascending
    uint32_t xCount = 0;
    float* Y = nullptr; // outputs
    uint32_t yCount = 0;
    float* Y2 = nullptr; // second derivatives at the points
    uint32_t y2Count = 0;

private:
    uint8_t mOwned = 0; // the three arrays belong to this curve
};
static_assert(sizeof(Curve) == 44, "a stored curve is 44 bytes");

// The key of the "Curve" value type.
uint32_t CurveTypeKey();

// Writes a clone of `curve` into element `index` of attribute `key`: true
// when the element exists and belongs to the instance's own runtime
// collection; false, changing nothing, otherwise (a loaded collection is
// never written). A clone written this way belongs to the collection's
// builder, which releases it before the collection goes.
bool WriteCurve(const Attrib::Instance& instance, uint32_t key, uint32_t index, const Curve& curve);
