/*
 * Passes the manager's firewall result on as the NAT type, or 0 without a manager.
 */
#include "online/matchmaking/playnow/PlayNowNetworkFacts.h"

#include "online/matchmaking/playnow/PlayNowManager.h"

namespace Zorv {

int32_t PlayNowNetworkFacts::NatType(PlayNowManager* manager) {
    return manager != nullptr ? manager->FirewallType() : 0;
}

} // namespace Zorv
