#pragma once
// The sample track's dressing: its moving props (a tree set of a rotating
// fan, a bouncing sign and a swinging flag, drawn with the marker solid) and
// the street lights of its road section (a flare pack).
#include "files/writers/BundleWriter.h"

#include <cstdint>

namespace SampleTrackDressing {

// The bouncing sign's animation key, by which the prop system finds its node.
constexpr uint32_t kSignAnimationKey = 0x5A4E5331u;

void WriteTrackDressing(FileWriters::BundleWriter& bundle);

} // namespace SampleTrackDressing
