#pragma once
// Registration entries of the game's services and managers, by name. The
// managers the login waits for join the framework as managed components
// that report ready at once until their own objects exist.
#include "online/service/ServiceRegistrar.h"

namespace Zorv {

// The game's entries in their order of registration.
inline constexpr const char* kGameServiceEntryNames[] = {
    "GameManager",     "Communicator",    "AchievementManager", "BlobService",     "ContentService",
    "FeedbackService", "PresenceService", "RankingService",     "HttpFileService", "TelemetryManager"};

// Null for an unknown name or when memory is short.
ServiceRegistrationEntry* CreateServiceEntry(const char* name);

} // namespace Zorv
