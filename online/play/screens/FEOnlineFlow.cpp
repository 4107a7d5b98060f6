#include "online/play/screens/FEOnlineFlow.h"

#include "frontend/engine/framework/FERootServices.h"

void FEOnlineFlow::StartLogin(FEStateManager* from) {
    if (from == nullptr) return;
    FEStateManager* host = from->GetDeepestActive();
    FEStateManager* login = FEFlows::Create(kLoginFlow, {host, 1});
    if (login == nullptr) return;
    host->PushChild(login, host->GetSubState());
}

void FEOnlineFlow::LinkInGameListener() {
    OnlineActiveGameManager* manager = GetOnlineActiveGameManager();
    if (manager == nullptr) return;
    manager->SetInGameEventListener(nullptr);
    manager->SetInGameEventListener(this);
}

void FEOnlineFlow::OnJoinFailed(int reason, int code) {
    mJoinFailure = reason;
    mJoinFailureCode = code;
}

void InstallOnlineFlow() {
    static FEOnlineFlow flow;
    FEOnlineFlowService::Install(&flow);
    RegisterOnlineObject(OnlineObjectSlot::LoginFlowReady, &flow.LoginStep());
}
