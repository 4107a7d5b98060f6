#pragma once
// Whether other drivers steer around an object (see ai/avoidable/IAvoidable.h).
#include "ai/avoidable/IAvoidable.h"
