#pragma once
// Registration entries of the game's services and managers, by name. The
// managers the login waits for join the framework as managed components
// that report ready at once until their own objects exist.
#include "online/service/ServiceRegistrar.h"

namespace Zorv {

// The game's entries in their order of registration, and when each joins:
// the telemetry manager from the framework's creation on (so the machine's
// facts are logged once at start-up and its token is asked for in every
// login), the others with each connection.
struct GameServiceEntry {
    const char* name;
    bool initTime;
};
inline constexpr GameServiceEntry kGameServiceEntries[] = {
    {"GameManager", false},     {"Communicator", false},   {"AchievementManager", false},
    {"BlobService", false},     {"ContentService", false}, {"FeedbackService", false},
    {"PresenceService", false}, {"RankingService", false}, {"HttpFileService", false},
    {"TelemetryManager", true}};

// Null for an unknown name or when memory is short.
ServiceRegistrationEntry* CreateServiceEntry(const char* name);

} // namespace Zorv
