#pragma once
// The codec writers under the name the tests use.
#include "files/writers/CodecWriters.h"

namespace CodecTest = CodecWriters;
