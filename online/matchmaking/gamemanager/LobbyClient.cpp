#include "online/matchmaking/gamemanager/LobbyClient.h"

#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/service/TransactionManager.h"

namespace Zorv {

namespace {

TransactionDescriptor NoticeDescriptor(const char* kind) {
    return {"tlby", "", LobbyKind(kind)};
}

} // namespace

void LobbyClient::Attach(TransactionManager* lobby) {
    // A connection that went away took its handlers and transactions with
    // it. The handlers are registered once per connection.
    if (lobby == lobby_) return;
    lobby_ = lobby;
    if (lobby_ == nullptr) return;
    for (const char* kind : kGameNoticeKinds)
        lobby_->RegisterHandler(NoticeDescriptor(kind),
                                TransactionCallback::Bind<&LobbyClient::OnNotice>(this), nullptr);
}

void LobbyClient::Detach() {
    if (lobby_ == nullptr) return;
    TransactionManager* lobby = lobby_;
    lobby_ = nullptr;
    for (const char* kind : kGameNoticeKinds)
        lobby->UnregisterHandler(NoticeDescriptor(kind));
    lobby->CancelForOwner(this);
}

uint32_t LobbyClient::Send(Packet& request) {
    if (lobby_ == nullptr) return 0;
    // The lobby server takes requests as soon as its connection is up.
    request.requiredState = kRequiresConnected;
    const int32_t result = lobby_->Send(request, TransactionCallback::Bind<&LobbyClient::OnReply>(this),
                                        nullptr, kReplyTimeoutMs);
    return result == 0 ? request.tid : 0;
}

void LobbyClient::SendOneWay(Packet& request) {
    request.requiredState = kRequiresConnected;
    if (lobby_ != nullptr) lobby_->SendOneWay(request);
}

void LobbyClient::OnNotice(Packet& notice, void*) {
    manager_.OnLobbyNotice(notice, manager_.Now());
}

void LobbyClient::OnReply(Packet& reply, void*) {
    manager_.OnLobbyReply(reply);
}

} // namespace Zorv
