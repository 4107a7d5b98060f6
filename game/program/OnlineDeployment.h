#pragma once
// The online service's deployment values from the program's settings: the
// service endpoint goes to the connection system, the trusted authorities
// to the socket layer's table, the editorial address to the news text.
// Absent values keep the built-in names.
#include "online/service/Deployment.h"

namespace platform::settings {
class ISettingsStore;
}

// Applies what the store holds (nothing without a store) and returns it.
Zorv::ServiceDeployment ApplyOnlineDeployment(platform::settings::ISettingsStore* store);
