/*
 * Runs the start-up of play-now as a chain of answers and polls. Connect starts the pinger, the
 * optional firewall detector and the Hello; the Hello's answer sends the start-up request, whose
 * answer starts the game manager. Update drives the pinger and detector and turns the state to
 * ready once these branches have finished. The lobby connect is a separate path with its own state
 * and error.
 */
#include "online/matchmaking/playnow/PlayNowManager.h"

#include "online/service/Packet.h"

namespace Zorv {

PlayNowManager::~PlayNowManager() {
    // The browser lets go of its plain pointer before the pinger is shut down.
    browser_.SetPinger(nullptr);
    if (pinger_ != nullptr) pinger_->Shutdown();
}

void PlayNowManager::Connect() {
    state_ = kConnecting;
    // A repeated Connect destroys the previous pinger in the next assignment, so the browser must
    // drop it first.
    browser_.SetPinger(nullptr);
    pinger_ = std::make_unique<GameBrowserPinger>(port_);
    browser_.SetPinger(pinger_.get());
    if (port_.PingSitesOff()) {
        // No completion is passed here, so nothing else would mark the pinging as done; the pinger
        // still runs for listed games.
        pingingDone_ = true;
        pinger_->Start(nullptr, nullptr, port_.Now());
    } else {
        pinger_->Start(&PlayNowManager::OnPingingDone, this, port_.Now());
    }
    if (!port_.UpnpOff()) {
        detector_ = std::make_unique<UpnpFirewallDetector>();
        detector_->Start(port_.GamePort(), kUpnpTimeoutMs, port_.Now());
    }
    gameManagerStarted_ = false;
    const int32_t platform = port_.Platform();
    const char* client = platform == 2 ? "QZ" : platform == 3 ? "xlsp" : port_.ClientText();
    port_.SendHello(client, kVersionText);
}

void PlayNowManager::ConnectLobby() {
    const char* text = port_.LobbyUserText();
    const bool hasUser = port_.HasCurrentUser();
    // The order matters: the link is started only after the text has passed. An empty text passes
    // when a user is current, a null one does not.
    if (text == nullptr || (text[0] == 0 && !hasUser) || !port_.StartLobbyLink()) {
        lobbyState_ = kFailed;
        lobbyError_ = kLobbyConnectFailed;
        return;
    }
    if (!hasUser) port_.RegisterLinkLocalUser(text);
    if (port_.FrameworkState() != 5) port_.StartGameManager();
    lobbyState_ = kReady;
}

void PlayNowManager::OnPingingDone(void* self, bool enough) {
    // self is the pointer Connect gave to Start along with this function.
    auto* manager = static_cast<PlayNowManager*>(self);
    manager->pingingDone_ = true;
    if (!enough) {
        // Always stored, even over an earlier reply error.
        manager->error_ = kPingSitesFailed;
        manager->state_ = kFailed;
    }
}

// The first error wins. If -230 is already recorded, a later Hello error changes neither state nor
// code.
void PlayNowManager::Fail(int32_t error) {
    if (error_ != 0) return;
    state_ = kFailed;
    error_ = error;
}

void PlayNowManager::OnHelloReply(const Packet& reply) {
    if (const int32_t error = ReplyError(reply); error != 0) {
        Fail(error);
        return;
    }
    const int32_t seconds = reply.GetNumber("activityTimeoutSecs", 0);
    // 60 seconds become 60000 ms; a missing, zero or negative value becomes 0.
    port_.SetActivityTimeoutMs(seconds > 0 ? uint32_t(seconds) * 1000u : 0u);
    port_.SendStartupRequest();
}

void PlayNowManager::OnStartupReply(const Packet& reply) {
    if (const int32_t error = ReplyError(reply); error != 0) {
        Fail(error);
        return;
    }
    port_.StartGameManager();
    gameManagerStarted_ = true;
}

void PlayNowManager::Update(uint32_t now) {
    if (pinger_ != nullptr && pinger_->WantsUpdates()) pinger_->Update(now);
    if (detector_ != nullptr && !detector_->Done()) {
        detector_->Update(now);
        // Holds back readiness while the detector works. Even the call in which it finishes
        // returns here, so ready comes with the next Update at the earliest.
        return;
    }
    // Ready also replaces a failed state; the recorded error stays.
    if (gameManagerStarted_ && pingingDone_) state_ = kReady;
}

int32_t PlayNowManager::SendStart(const PlayNowOptions& options, const TransactionCallback& reply,
                                  const TransactionCallback& status, const TransactionCallback& update) {
    std::vector<PlayNowPingResult> pings;
    // Every site is listed with its present result, including negative markers such as -2 for a
    // ping still waiting. Without a pinger the list is empty.
    if (pinger_ != nullptr)
        for (int32_t i = 0; i < pinger_->SiteCount(); ++i)
            pings.push_back({pinger_->GetSite(i)->GetName(), pinger_->GetSite(i)->GetResult()});
    const PlayNowStartRecords records(options, FirewallType(), port_.CurrentGameOthers(), std::move(pings));
    return port_.SendStart(records, reply, status, update);
}

} // namespace Zorv
