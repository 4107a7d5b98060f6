#pragma once
// Values of the full chassis read from the car's "vehicle" tuning record.
#include "attrib/Instance.h"
#include "vehicle/chassis/Tire.h"

class Curve;

// Copies the axle's thirteen tyre-law values into the coefficients (rated
// load through friction fall-off); the per-evaluation entries are untouched.
void FillTireCoefficients(const Attrib::Instance& tuning, TireCoefficients& out, bool rear);

// The larger of the two axles' grip in the speed band of |speed|; 0 without
// grip bands.
float GetGripAtSpeed(const Attrib::Instance& tuning, float speed);

// Grip of one axle in the speed band of |speed|.
float AxleGripAtSpeed(const Attrib::Instance& tuning, float speed, bool rear);

// Tyre radius (m) of the front or rear axle.
float TireRadius(const Attrib::Instance& tuning, bool rear);

// The float at a byte offset of the tuning layout, read in place (the
// chassis reads many a step, and a view made for each read would bind and
// release the collection each time); 0 without tuning or when not finite.
float TuningLayoutFloat(const Attrib::Instance& tuning, uint32_t offset);

// Reads element 0 of a curve attribute into an owning copy; false, leaving
// `out` empty, when the attribute is missing or not a curve.
bool ReadCurveAttribute(const Attrib::Instance& instance, uint32_t key, Curve& out);
