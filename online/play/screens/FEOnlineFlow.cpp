/*
 * Shows messenger callbacks as chyrons, starts the remembered account's login and connects the
 * flow object to the rest of the game. InstallOnlineFlow makes that one object, installs it as the
 * front end's hook and puts its two steps into the online slots. Creating the messenger step hands
 * the object to GameMessenger as its sink, and from then on notices reach the On... methods. Loss
 * reports take another path: they look up the front end root when they fire and go to the deepest
 * active manager.
 */
#include "online/play/screens/FEOnlineFlow.h"
#include "online/play/OnlineMonitor.h"
#include "online/play/screens/OnlineGameLost.h"
#include "online/play/screens/OnlineLeaderboard.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FeChyron.h"
#include "online/play/screens/FeOnlineMessenger.h"
#include "online/play/screens/GameSharing.h"
#include "online/play/screens/OnlineAlert.h"
#include "online/play/screens/OnlineNewsText.h"
#include "online/play/screens/ShareService.h"

#include <cstdio>

namespace {

// Names from other players are cut to the messenger's name field.
void ShowNamed(const char* format, const char* name, int icon) {
    // The name gets its own buffer first, so a long one loses its tail instead of pushing out the
    // fixed words of the sentence. A null name is shown as an empty one.
    char cut[MessengerUserInfo::kNameSize];
    std::snprintf(cut, sizeof cut, "%s", name != nullptr ? name : "");
    char text[FeBaseChyronMessage::kTextSize];
    std::snprintf(text, sizeof text, format, cut);
    ShowChyron(text, icon, false, false, false);
}

} // namespace

// The code is the index: the empty entry 0 only fills the place, so code 8 reads "That player is
// already your friend". The upper bound 16 must grow with the table, and codes outside 1 to 16
// give an empty string, never null.
const char* FEOnlineFlow::NoticeText(int code) {
    static const char* const kTexts[] = {
        "",
        "Messenger request failed",
        "Messenger: not allowed",
        "Messenger: that request is no longer valid",
        "Messenger: no answer",
        "Messenger: you cannot chat right now",
        "Messenger: the service is busy",
        "Messenger error",
        "That player is already your friend",
        "That player does not accept friend requests",
        "No such player",
        "Your friend list is full",
        "That player is already blocked",
        "No such player to block",
        "Your block list is full",
        "Message not sent: the inbox is full",
        "Message not sent: too many messages",
    };
    return code >= 1 && code <= 16 ? kTexts[code] : "";
}

void FEOnlineFlow::ShowMessengerNotice(int code, int) {
    const char* text = NoticeText(code);
    if (text[0] != '\0') ShowChyron(text, ChyronIcons::kNoChat, false, false, false);
}

void FEOnlineFlow::OnBuddyRequest(const char* name) {
    ShowNamed("%s asks to be your friend", name, ChyronIcons::kMessage);
}
void FEOnlineFlow::OnChatMessage(const char* sender) {
    ShowNamed("Message from %s", sender, ChyronIcons::kChat);
}
void FEOnlineFlow::OnGameInvitation(const char* name) {
    ShowNamed("%s invites you to a game", name, ChyronIcons::kGame);
}
void FEOnlineFlow::OnInvitationDeclined(const char* name) {
    ShowNamed("%s declined your invitation", name, ChyronIcons::kGame);
}
void FEOnlineFlow::OnInvitationRevoked(const char* name) {
    ShowNamed("%s withdrew the invitation", name, ChyronIcons::kGame);
}

// The sentence starts zeroed, so the test for an empty one is valid even if Expand writes nothing.
// A negative result or an empty sentence shows no chyron.
void FEOnlineFlow::OnGameNotice(const char* sender, const char* noticeCode) {
    char cut[MessengerUserInfo::kNameSize];
    std::snprintf(cut, sizeof cut, "%s", sender != nullptr ? sender : "");
    char sentence[GameMessenger::kNoticeSize] = {};
    if (GameNotices::Expand(sentence, sizeof sentence, noticeCode, cut) < 0 || sentence[0] == '\0') return;
    ShowChyron(sentence, ChyronIcons::kMessage, false, false, false);
}

// The presence is set on the messenger made just before, so the order matters.
void FEOnlineFlow::MessengerStepObject::Create() {
    GameMessenger::Create(&mFlow);
    GameMessenger::SetPresence(2);
}

// The login becomes a child under the host's current sub-state, which is therefore unchanged when
// the login ends. Nothing is pushed when the flow cannot be made.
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

// Only the deepest active manager is asked, and only if it implements the handler. A null root
// ends as a failed cast, so nothing happens.
void ReportOnlineGameLost(FEStateManager* root) {
    FEStateManager* front = root != nullptr ? root->GetDeepestActive() : nullptr;
    if (auto* handler = dynamic_cast<OnlineGameLostHandler*>(front)) handler->OnOnlineGameLost();
}

// The flow is a function static because the hook and the slots keep pointers into it; a
// shorter-lived object would leave them dangling.
void InstallOnlineFlow() {
    static FEOnlineFlow flow;
    FEOnlineFlowService::Install(&flow);
    RegisterOnlineObject(OnlineObjectSlot::LoginFlowReady, &flow.LoginStep());
    RegisterOnlineObject(OnlineObjectSlot::Messenger, &flow.MessengerStep());
    InstallMessengerScreens();
    InstallOnlineLeaderboard();
    InstallOnlineAlert();
    InstallSharingInventory();
    InstallGameSharing();
    InstallOnlineNewsText();
    // A lost login reaches the screen in front.
    SetOnlineLostReport([] {
        // The root is looked up at the time of the report, since the front end may not exist then.
        if (FEManager* root = FEManager::Get()) root->SendConnectionLostToDeepestChild();
    });
    // So does the loss of the joined game.
    SetOnlineGameLostReport([] { ReportOnlineGameLost(FEManager::Get()); });
}
