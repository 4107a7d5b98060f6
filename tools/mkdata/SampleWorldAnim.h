#pragma once
// The sample's moving props: a tree set of three trees (a rotating fan, a
// bouncing sign and a swinging flag) drawn with the sample's marker solid.
#include "files/writers/BundleWriter.h"

namespace SampleWorldAnim {

void WriteTrees(FileWriters::BundleWriter& bundle);

} // namespace SampleWorldAnim
