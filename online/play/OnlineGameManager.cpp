/*
 * Looks up the service hub afresh on each call and passes null on when a step is absent, so a
 * caller tests every result before using it.
 */
#include "online/play/OnlineGameManager.h"

#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/service/ServiceHub.h"

Zorv::GameManager* OnlineGameManager() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    return hub != nullptr ? hub->GetGameManager() : nullptr;
}

Zorv::GameBrowser* OnlineGameBrowser() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::PlayNowManager* playNow = hub != nullptr ? hub->GetPlayNowManager() : nullptr;
    return playNow != nullptr ? &playNow->Browser() : nullptr;
}
