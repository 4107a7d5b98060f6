#include "game/program/OnlineOptionsWiring.h"

#include "online/play/ConnectionSys.h"
#include "online/play/OnlineTerms.h"

namespace {

// Hands the fetched terms to the options screen that asked; the screen
// cancels before it goes, so a late answer finds no receiver.
class TermsBridge final : public OnlineTermsListener {
public:
    void OnTermsText(const char* utf8) override {
        ITosOnlineNotifyFrontend* to = receiver;
        receiver = nullptr;
        if (to != nullptr) to->OnTermsArrived(utf8);
    }
    void OnTermsFailed() override {
        ITosOnlineNotifyFrontend* to = receiver;
        receiver = nullptr;
        if (to != nullptr) to->OnTermsFailed();
    }
    ITosOnlineNotifyFrontend* receiver = nullptr;
};

TermsBridge gTerms;

} // namespace

void OnlineOptionsServices::LogOut() {
    LogoutIfOnline();
}

bool OnlineOptionsServices::RequestTerms(ITosOnlineNotifyFrontend* receiver) {
    if (receiver == nullptr) return false;
    gTerms.receiver = receiver;
    if (OnlineTerms::Fetch(&gTerms)) return true;
    gTerms.receiver = nullptr;
    return false;
}

void OnlineOptionsServices::CancelTerms() {
    gTerms.receiver = nullptr;
    OnlineTerms::Cancel();
}

void InstallOnlineOptions() {
    static OnlineOptionsServices services;
    FEOptionsServicesService::Install(&services);
}
