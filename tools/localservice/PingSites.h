#pragma once
// The ping sites the local service names: the loopback address in the two
// forms the client pings by address (type 0 text, type 1 hexadecimal), at
// least one to answer; or none at all.
#include "tools/localservice/Body.h"

namespace localservice {

void WritePingSites(Body& reply, bool listed);

} // namespace localservice
