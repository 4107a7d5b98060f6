#include "online/play/stats/OnlineRankingRequests.h"

#include "online/play/race/OnlinePlayHooks.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"

bool OnlineRankingRequests::IsLoggedIn() {
    return OnlineGameService::Get().IsOnlineLoggedIn();
}

Zorv::User OnlineRankingRequests::CurrentUser() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    const Zorv::CindraUserManager* users = hub != nullptr ? hub->GetCindraUserManager() : nullptr;
    const Zorv::User* user = users != nullptr ? users->GetUser() : nullptr;
    return user != nullptr ? *user : Zorv::User{};
}
