#pragma once
// The file layer's writers under the name the tests use.
#include "files/writers/BundleWriter.h"

namespace BundleTest = FileWriters;
