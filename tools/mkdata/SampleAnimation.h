#pragma once
#include "files/writers/BundleWriter.h"

// The global bundle's animation bank and skeleton.
void AddAnimationSample(FileWriters::BundleWriter& bundle);
