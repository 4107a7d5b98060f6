#include "game/program/OnlineDeployment.h"

#include "online/play/ConnectionSys.h"

Zorv::ServiceDeployment ApplyOnlineDeployment(platform::settings::ISettingsStore* store) {
    if (store == nullptr) return {};
    Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(*store);
    if (!deployment.host.empty()) ConnectionSys::SetServiceEndpoint(deployment.host.c_str(), deployment.port);
    return deployment;
}
