#pragma once
// The sample track's dressing: its moving props (a tree set of a rotating
// fan, a bouncing sign and a swinging flag, drawn with the marker solid) and
// the street lights of its road section (a flare pack).
#include "files/writers/BundleWriter.h"

namespace SampleTrackDressing {

void WriteTrackDressing(FileWriters::BundleWriter& bundle);

} // namespace SampleTrackDressing
