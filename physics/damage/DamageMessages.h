#pragma once
// The damage rig's announcements (their layouts are the world's, which
// plays the damage sounds they tell of).
#include "physics/damage/AttachRecords.h"
#include "world/WorldDamageMessages.h"

static_assert(kMaxChangedParts == kCarDamageNoticeParts, "a car damage notice lists every changed part");
