#pragma once
// References to world bodies by world id (see world/WorldConn.h).
#include "world/WorldConn.h"
