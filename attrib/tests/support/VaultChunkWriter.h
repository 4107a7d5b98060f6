#pragma once
// The vault chunk writer under the name the tests use.
#include "attrib/writers/VaultChunkWriter.h"

namespace Attrib::Test {
using Attrib::VaultChunkPayload;
} // namespace Attrib::Test
