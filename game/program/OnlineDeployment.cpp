#include "game/program/OnlineDeployment.h"

#include "online/play/ConnectionSys.h"
#include "online/play/screens/OnlineNewsText.h"

Zorv::ServiceDeployment ApplyOnlineDeployment(platform::settings::ISettingsStore* store) {
    if (store == nullptr) return {};
    Zorv::ServiceDeployment deployment = Zorv::ReadServiceDeployment(*store);
    if (!deployment.host.empty()) ConnectionSys::SetServiceEndpoint(deployment.host.c_str(), deployment.port);
    // The news texts of the loading screens come from the editorial address.
    if (!deployment.editorialBase.empty()) OnlineNewsText::SetEditorialBase(deployment.editorialBase.c_str());
    return deployment;
}
