/*
 * Answers who is logged in from the online game service and the service hub's user manager. The
 * user lookups go from hub to manager to user, and a null at each step ends in an empty user or
 * name.
 */
#include "online/play/stats/OnlineRankingRequests.h"

#include "online/play/race/OnlinePlayHooks.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"

#include <cstdio>

bool OnlineRankingRequests::IsLoggedIn() {
    return OnlineGameService::Get().IsOnlineLoggedIn();
}

Zorv::User OnlineRankingRequests::CurrentUser() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    const Zorv::CindraUserManager* users = hub != nullptr ? hub->GetCindraUserManager() : nullptr;
    const Zorv::User* user = users != nullptr ? users->GetUser() : nullptr;
    return user != nullptr ? *user : Zorv::User{};
}

void OnlineRankingRequests::OwnerName(uint64_t owner, char* out, int size) {
    // Without room for a terminator nothing is written; a size of 4 keeps 3 characters.
    if (out == nullptr || size <= 0) return;
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    const Zorv::CindraUserManager* users = hub != nullptr ? hub->GetCindraUserManager() : nullptr;
    const Zorv::ManagedUser* user = users != nullptr ? users->FindUserById(owner) : nullptr;
    std::snprintf(out, size_t(size), "%s", user != nullptr ? user->user.name : "");
}
