/*
 * Joins the online messenger services to the game's front end. Create builds one shared
 * GameMessenger and registers it as a listener with the communicator, the game browser and the
 * game manager; Destroy undoes this in reverse. Screens pull data through the look-ups, which turn
 * service entries into MessengerUserInfo copies, and start actions that mostly just send a
 * request. The outcome comes back later through the On... handlers, which pass errors to the
 * notice sink as numbers and tell the screen listener to redraw. Game notices travel between
 * players as chat messages whose subject is a short code such as "2|305", written and parsed by
 * GameNotices.
 */
#include "online/play/screens/GameMessenger.h"

#include "core/String.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "online/matchmaking/gamemanager/GameManager.h"
#include "online/matchmaking/playnow/PlayNowManager.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineHub.h"
#include "online/play/stats/OnlineStatUpdateList.h"
#include "online/service/BlobServices.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Zorv::MessengerCode;

// Create makes the instance and Destroy deletes it, unless Replace has swapped it. The screen and
// the sink are borrowed: they are never deleted here, so their owners must clear them before they
// go away. Either may be null at any time, which is why every use tests them first.
GameMessenger* gInstance = nullptr;
MessengerScreenListener* gScreen = nullptr;
MessengerNoticeSink* gSink = nullptr;

// Four characters packed with the first in the highest byte: 'f' is 0x66, 'd' 0x64, 'b' 0x62 and
// 'k' 0x6B, giving 0x6664626B. ReportPlayer uses it to look up the feedback service and casts the
// result on the strength of this value.
constexpr uint32_t kFeedbackKind = uint32_t('f') << 24 | uint32_t('d') << 16 | uint32_t('b') << 8 | uint32_t('k');

bool LoggedIn() {
    ConnectionSys* sys = GetConnectionSys();
    return sys != nullptr && sys->IsLoggedInState();
}

// N is deduced from the destination array, so the limit follows the field's real size and a plain
// pointer is rejected when compiling.
template <size_t N> void CopyName(char (&to)[N], const char* from) {
    StrCpyTruncate(to, from, int(N));
}

Zorv::Communicator* HubCommunicator() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    return hub != nullptr ? hub->GetCommunicator() : nullptr;
}

// The game of the current online race, when there is one.
Zorv::GameManagerHostedGame* ActiveHostedGame() {
    // Both conditions are needed: an online race must be active and the game manager must hold a
    // current game. Either one alone yields null, which callers read as no online race.
    if (GetOnlineActiveGame() == nullptr) return nullptr;
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::GameManager* manager = hub != nullptr ? hub->GetGameManager() : nullptr;
    return manager != nullptr ? manager->GetCurrentGame() : nullptr;
}

bool OnlineRaceRunning() { return ActiveHostedGame() != nullptr; }

} // namespace

// ------------------------------------------------------------------ notice codes

int MessengerNotices::ForError(int32_t error, Request request) {
    // Zero means success and maps to notice 0, which Notice does not show.
    if (error == 0) return 0;
    // The same error can mean different things for different requests, so the specific table is
    // tried first. For example "full" gives 11 for a buddy request, 14 for a block and 15 for a
    // message. Codes that a request does not list leave the switch and go on to the shared checks
    // below, so "full" under kGeneral ends as 7.
    switch (request) {
    case kBuddyRequest:
        if (error == MessengerCode("exst")) return 8;
        if (error == MessengerCode("blck")) return 9;
        if (error == MessengerCode("user")) return 10;
        if (error == MessengerCode("full")) return 11;
        break;
    case kBlock:
        if (error == MessengerCode("exst")) return 12;
        if (error == MessengerCode("user")) return 13;
        if (error == MessengerCode("full")) return 14;
        break;
    case kMessage:
        if (error == MessengerCode("full")) return 15;
        if (error == MessengerCode("rate")) return 16;
        break;
    case kGeneral:
        break;
    }
    if (error == -401) return 1;
    if (error == MessengerCode("auth")) return 2;
    if (error == -403) return 3;
    if (error == -102) return 4;
    if (error == -408) return 5;
    if (error == -112) return 6;
    // Catch-all, so that every non-zero error produces some notice.
    return 7;
}

// ------------------------------------------------------------------ life cycle

GameMessenger::GameMessenger(Zorv::Communicator* comm) : comm_(comm) {}

GameMessenger::~GameMessenger() {
    // A pending retrieval is cancelled with its retriever; its answer never
    // reaches a destroyed glue.
    delete playedRetriever_;
    playedRetriever_ = nullptr;
}

void GameMessenger::Create(MessengerNoticeSink* sink) {
    // Does nothing when an instance exists or the player is not logged in, so Get may still return
    // null after this call. In the first case the new sink is ignored too.
    if (gInstance != nullptr || !LoggedIn()) return;
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::Communicator* comm = HubCommunicator();
    // The communicator may be null here. The object is still created, and its look-ups then report
    // empty lists and its actions return false.
    auto* glue = new GameMessenger(comm);
    gInstance = glue;
    gSink = sink;
    if (comm != nullptr) comm->AddListener(glue);
    if (hub != nullptr) {
        if (Zorv::PlayNowManager* playNow = hub->GetPlayNowManager()) playNow->Browser().AddListener(glue);
        if (Zorv::GameManager* games = hub->GetGameManager()) games->AddListener(glue);
    }
    // This player has played the game.
    OnlineStatUpdateList& updates = TheOnlineStatUpdateList();
    // Reports the value that StartPlayedRetrieval asks for about others: a buddy whose stored
    // value is above zero counts as having played. Each player therefore marks himself when his
    // messenger is created.
    updates.Add(kHasPlayedStat, 1.0f, nullptr, 0, 0, 1, "");
    updates.Submit();
    glue->StartPlayedRetrieval();
}

void GameMessenger::Destroy() {
    if (gInstance == nullptr) return;
    // The listeners must be removed before the delete below, or the services would keep calling a
    // destroyed object. Each service is fetched again and may be gone by now, hence the separate
    // null checks.
    if (Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub()) {
        if (Zorv::Communicator* comm = hub->GetCommunicator()) comm->RemoveListener(gInstance);
        if (Zorv::PlayNowManager* playNow = hub->GetPlayNowManager()) playNow->Browser().RemoveListener(gInstance);
        if (Zorv::GameManager* games = hub->GetGameManager()) games->RemoveListener(gInstance);
    }
    delete gInstance;
    gInstance = nullptr;
    gScreen = nullptr;
    gSink = nullptr;
}

GameMessenger* GameMessenger::Get() { return gInstance; }

// Swaps the shared pointer only. It neither deletes the previous instance nor adds or removes
// listeners; the caller receives the old pointer and has to look after it. Passing null leaves no
// instance.
GameMessenger* GameMessenger::Replace(GameMessenger* glue) {
    GameMessenger* before = gInstance;
    gInstance = glue;
    return before;
}
void GameMessenger::SetScreenListener(MessengerScreenListener* listener) { gScreen = listener; }
MessengerScreenListener* GameMessenger::GetScreenListener() { return gScreen; }
MessengerNoticeSink* GameMessenger::GetNoticeSink() { return gSink; }
void GameMessenger::SetNoticeSink(MessengerNoticeSink* sink) { gSink = sink; }

void GameMessenger::SetPresence(int32_t code) {
    if (!LoggedIn()) return;
    Zorv::Communicator* comm = HubCommunicator();
    Zorv::LocalPresence* local = comm != nullptr ? comm->GetLocalUser() : nullptr;
    if (local == nullptr) return;
    // A set profile flag overrides the requested code with 1. That lies outside the range 2 to 6
    // which BuildUserInfo counts as online.
    local->SetShow(GetOnlineUserProfile().mFlag1 != 0 ? 1 : code);
    local->PublishPresence();
}

void GameMessenger::Notice(int32_t error, MessengerNotices::Request request) const {
    // The request type picks the wording: handlers that pass none use the general table. A missing
    // sink drops the notice silently.
    const int code = MessengerNotices::ForError(error, request);
    if (code != 0 && gSink != nullptr) gSink->ShowMessengerNotice(code, 0);
}

void GameMessenger::Changed() const {
    if (gScreen != nullptr) gScreen->OnMessengerChanged();
}

// ------------------------------------------------------------------ has played

void GameMessenger::StartPlayedRetrieval() {
    // A retrieval restarted while one is pending replaces it.
    delete playedRetriever_;
    // Cleared at once because the method can return early below, and a dangling pointer would then
    // be deleted a second time by the next restart or by the destructor.
    playedRetriever_ = nullptr;
    playedRequested_ = 0;
    if (comm_ == nullptr) return;
    Zorv::Owner owners[kMaxPlayed];
    int count = 0;
    // Collects up to kMaxPlayed buddies. Entries with user id 0 are left out, since the answer is
    // matched by id. Buddies beyond the limit are not asked about, so they count as not having
    // played once an answer has arrived.
    comm_->GetBuddyList().ForEach([&](Zorv::BuddyEntry* entry) {
        if (count >= kMaxPlayed || entry->UserId() == 0) return;
        owners[count] = Zorv::Owner();
        owners[count].id = entry->UserId();
        owners[count].ownerType = 1;
        ++count;
    });
    if (count == 0) return;
    // The earlier answer stays in use while the new request runs: playedLoaded_ and playedIds_
    // change only in PlayedAnswered. With no buddies to ask about, the method has already returned
    // and the old list remains.
    playedRequested_ = count;
    playedRetriever_ = new RVarRetriever(1, this, count, owners, 1);
    playedRetriever_->AddStat(kHasPlayedStat, "");
    playedRetriever_->Retrieve();
}

void GameMessenger::PlayedAnswered(RVarRetriever* retriever) {
    // Only the answer of the current retriever is accepted. One that has been replaced is ignored
    // here and not deleted, because StartPlayedRetrieval already owns that step.
    if (retriever == nullptr || retriever != playedRetriever_) return;
    playedLoaded_ = true;
    playedCount_ = 0;
    // Bounded by both the number asked for and the number answered, so a shorter answer is not
    // read past its end. With 10 requested and 8 returned, 8 are examined.
    for (int i = 0; i < playedRequested_ && i < retriever->GetOwnerCount(); ++i) {
        const uint64_t id = retriever->GetOwnerId(i);
        if (retriever->GetStatValue(id, kHasPlayedStat, "") > 0.0f && playedCount_ < kMaxPlayed)
            playedIds_[playedCount_++] = id;
    }
    playedRequested_ = 0;
    // The member is cleared before the object is deleted, so nothing can reach the finished
    // retriever through it.
    playedRetriever_ = nullptr;
    delete retriever;
}

bool GameMessenger::IsInPlayedList(uint64_t id) const {
    // Until the first answer arrives everyone counts as having played, so buddies are not filtered
    // out merely because the retrieval is slow or failed.
    if (!playedLoaded_) return true;
    for (int i = 0; i < playedCount_; ++i)
        if (playedIds_[i] == id) return true;
    return false;
}

// ------------------------------------------------------------------ look-ups

Zorv::BuddyEntry* GameMessenger::BuddyByNumber(int32_t number) const {
    // Null covers both no communicator and no match. Actions that get an entry from this method
    // can therefore use comm_ without testing it again.
    if (comm_ == nullptr) return nullptr;
    return comm_->GetBuddyList().FindIf([&](Zorv::BuddyEntry* e) { return e->Number() == number; });
}

Zorv::BuddyEntry* GameMessenger::BuddyByName(const char* name) const {
    return comm_ != nullptr && name != nullptr ? comm_->FindBuddy(name) : nullptr;
}

Zorv::BlockEntry* GameMessenger::BlockByNumber(int32_t number) const {
    if (comm_ == nullptr) return nullptr;
    return comm_->GetBlockList().FindIf([&](Zorv::BlockEntry* e) { return e->User()->Number() == number; });
}

Zorv::RecentPlayerEntry* GameMessenger::RecentByNumber(int32_t number) const {
    if (comm_ == nullptr) return nullptr;
    return comm_->GetRecentPlayers().FindIf(
        [&](Zorv::RecentPlayerEntry* e) { return e->User()->Number() == number; });
}

bool GameMessenger::Blocked(const char* name) const {
    return comm_ != nullptr && name != nullptr && comm_->FindBlock(name) != nullptr;
}

bool GameMessenger::CanInviteToActiveGame() {
    Zorv::GameManagerHostedGame* game = ActiveHostedGame();
    if (game == nullptr) return false;
    const Zorv::GameProperties& p = game->Properties();
    // A game can be joined when its policy is not 0 and it either has not started or allows
    // joining in progress. One slot of type 0 must also be free: 7 of 8 occupied passes, 8 of 8
    // does not.
    const bool joinable = p.joinPolicy != 0 && (!p.inProgress || p.joinInProgress);
    return joinable && game->GetOccupied(0) < game->GetCapacity(0);
}

MessengerUserInfo GameMessenger::BuildUserInfo(Zorv::ManagedUser* user) const {
    using namespace MessengerActions;
    MessengerUserInfo info = {};
    if (user == nullptr) return info;
    Zorv::CindraUserManager* users = comm_ != nullptr ? comm_->Users() : nullptr;
    Zorv::ManagedUser* local = users != nullptr ? users->GetLocalUser() : nullptr;
    // The local player gets his names and ids and the single action kHasPlayed. Returning here
    // keeps the buddy, block and invite actions from being offered for oneself.
    if (local != nullptr && local == user) {
        CopyName(info.name, user->Name());
        CopyName(info.displayName, user->Name());
        info.registryNumber = user->Number();
        info.userId = user->UserId();
        info.actions = kHasPlayed;
        return info;
    }
    info.hasPlayed = IsInPlayedList(user->UserId()) ? 1 : 0;
    const bool blocked = Blocked(user->Name());
    // Membership is tested by name but the entry is fetched by number. The two can disagree, so
    // buddy may be null even when listed is true. In that case no buddy action is set, and asking
    // again is not offered either.
    const bool listed = BuddyByName(user->Name()) != nullptr;
    Zorv::BuddyEntry* buddy = listed ? BuddyByNumber(user->Number()) : nullptr;
    if (listed) {
        if (buddy != nullptr) {
            if (buddy->State() == Zorv::kBuddyOwnRequest) info.actions |= kOwnRequest;
            if (buddy->State() == Zorv::kBuddyTheirRequest) info.actions |= kTheirRequest;
            if (buddy->State() == Zorv::kBuddyConfirmed) {
                info.actions |= kBuddy;
                info.isBuddy = 1;
                const int32_t code = user->PresenceCode();
                // Codes 2 to 6 count as online, and 6 additionally as in a game. Code 5 thus sets
                // online only, code 6 sets online and inGame and copies the title as status text,
                // and code 1 sets neither.
                if (code >= 2 && code <= 6) info.online = 1;
                if (code == 6) {
                    info.inGame = 1;
                    CopyName(info.statusText, user->Title());
                }
                bool unread = false;
                if (Zorv::Conversation* chat = buddy->Chat())
                    chat->Messages().ForEach([&](Zorv::MessengerMessage* m) {
                        if (m->Incoming() && m->Unread()) unread = true;
                    });
                // Unread and may-chat exclude each other: an unread incoming message wins, even
                // when the buddy is offline or blocked. Without one, chatting needs an online
                // buddy who is not blocked.
                if (unread)
                    info.actions |= kUnread;
                else if (!blocked && info.online)
                    info.actions |= kMayChat;
                Zorv::GameInvitation* invitation = buddy->Invitation();
                const bool own = invitation != nullptr && invitation->SentPending();
                if (own) info.actions |= kOwnInvitation;
                if (invitation != nullptr && invitation->ReceivedPending()) info.actions |= kTheirInvitation;
                // An invitation is offered only to a buddy who is online but not in a game, is not
                // blocked and has no invitation of ours pending, and only while our own game has
                // room. Presence code 6 therefore always rules it out.
                if (info.online && !info.inGame && !own && CanInviteToActiveGame() && !blocked)
                    info.actions |= kMayInvite;
            }
        }
    } else if (!blocked) {
        info.actions |= kMayAskBuddy;
    }
    info.actions |= blocked ? kBlocked : kNotBlocked;
    if (RecentByNumber(user->Number()) != nullptr) info.actions |= kRecentPlayer;
    if (info.hasPlayed) {
        // Sharing needs a confirmed buddy who has played, and is withheld while an online race is
        // running.
        if (!OnlineRaceRunning() && buddy != nullptr && buddy->State() == Zorv::kBuddyConfirmed)
            info.actions |= kMayShare;
        info.actions |= kHasPlayed;
    }
    CopyName(info.name, user->Name());
    CopyName(info.displayName, user->Name());
    info.registryNumber = user->Number();
    info.userId = user->UserId();
    return info;
}

int GameMessenger::GetUserCount(int listType) const {
    // Search results are stored in this object, so they are counted before the communicator is
    // tested and remain available without one.
    if (listType == MessengerLists::kSearch) return searchCount_;
    if (comm_ == nullptr) return 0;
    switch (listType) {
    case MessengerLists::kBuddies:
        return comm_->GetBuddyList().Count();
    case MessengerLists::kBlocked:
        return comm_->GetBlockList().Count();
    case MessengerLists::kRecent:
        return comm_->GetMaxRecentPlayers() > 0 ? comm_->GetRecentPlayers().Count() : 0;
    default:
        return 0;
    }
}

MessengerUserInfo GameMessenger::GetUserInfo(int listType, int index) const {
    // This check also guards the pointer uses below: with no communicator GetUserCount returns 0
    // for the three service lists, so every index is refused before comm_ is touched.
    if (index < 0 || index >= GetUserCount(listType)) return MessengerUserInfo{};
    switch (listType) {
    case MessengerLists::kBuddies:
        return BuildUserInfo(comm_->GetBuddyList().At(index)->User());
    case MessengerLists::kBlocked:
        return BuildUserInfo(comm_->GetBlockList().At(index)->User());
    case MessengerLists::kRecent:
        return BuildUserInfo(comm_->GetRecentPlayers().At(index)->User());
    case MessengerLists::kSearch:
        // Looked up again by name, so that a user still known to the user manager shows his
        // present state. The stored copy serves only when that look-up finds nobody.
        return FindUserInfoByName(search_[index].name);
    default:
        return MessengerUserInfo{};
    }
}

MessengerUserInfo GameMessenger::FindUserInfoByNumber(int32_t number) const {
    Zorv::CindraUserManager* users = comm_ != nullptr ? comm_->Users() : nullptr;
    // The live user is preferred because the search results are copies made when the search ended,
    // and their actions and presence do not change afterwards.
    if (users != nullptr)
        if (Zorv::ManagedUser* user = users->FindUserByNumber(number)) return BuildUserInfo(user);
    for (int i = 0; i < searchCount_; ++i)
        if (search_[i].registryNumber == number) return search_[i];
    return MessengerUserInfo{};
}

MessengerUserInfo GameMessenger::FindUserInfoByName(const char* name) const {
    if (name == nullptr) return MessengerUserInfo{};
    Zorv::CindraUserManager* users = comm_ != nullptr ? comm_->Users() : nullptr;
    if (LoggedIn() && users != nullptr)
        if (Zorv::ManagedUser* user = users->FindUserByName(name))
            if (std::strcmp(user->Name(), name) == 0) return BuildUserInfo(user);
    for (int i = 0; i < searchCount_; ++i)
        if (std::strncmp(search_[i].name, name, MessengerUserInfo::kNameSize) == 0) return search_[i];
    return MessengerUserInfo{};
}

bool GameMessenger::HasInvitationFrom(int32_t number) const {
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    return buddy != nullptr && buddy->Invitation() != nullptr && buddy->Invitation()->ReceivedPending();
}

// Returns the member buffer, so the text is valid only until the next call. Reading the history
// also marks the chat messages as read, which is why the method is not const.
const char* GameMessenger::GetChatHistory(int32_t number, int limit) {
    history_[0] = '\0';
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    Zorv::Conversation* chat = buddy != nullptr ? buddy->Chat() : nullptr;
    if (chat == nullptr) return history_;
    Zorv::CindraUserManager* users = comm_->Users();
    Zorv::ManagedUser* local = users != nullptr ? users->GetLocalUser() : nullptr;
    const char* ownName = local != nullptr ? local->Name() : "";
    size_t used = 0;
    bool full = false;
    // Index 0 is the newest: the walk goes from the oldest.
    for (int i = chat->Messages().Count() - 1; i >= 0; --i) {
        Zorv::MessengerMessage* m = chat->Messages().At(i);
        // Messages with a subject are left out, so what SendNoticeMessage sends with a subject
        // does not appear among the chat lines that SendChat sends with an empty one.
        if (m->Subject()[0] != '\0') continue;
        // Marked before the limit is applied, so older messages that are not shown become read
        // too. With 5 chat messages and a limit of 2, all five are marked, but only indices 1 and
        // 0 add a line.
        m->SetUnread(false);
        if (i >= limit || full) continue;
        const char* sender = m->Incoming() ? buddy->Name() : ownName;
        char line[kHistorySize];
        const int n = std::snprintf(line, sizeof line, "<%s> %s\n", sender, m->Body());
        // A line that does not fit whole ends the history.
        if (n < 0 || used + size_t(n) >= sizeof history_) {
            // The loop carries on after this only to mark the remaining messages as read.
            full = true;
            continue;
        }
        // Copies the terminator as well, so the buffer is a complete string after every line. The
        // next line overwrites it, because used counts only the characters. The test above keeps
        // room for it.
        std::memcpy(history_ + used, line, size_t(n) + 1);
        used += size_t(n);
    }
    return history_;
}

int GameMessenger::CollectBuddyOwners(Zorv::Owner* owners, int capacity) const {
    if (owners == nullptr || capacity <= 0 || comm_ == nullptr) return 0;
    int count = 0;
    comm_->GetBuddyList().ForEach([&](Zorv::BuddyEntry* entry) {
        // Keeps the last slot for the local player, who is added after the loop. A capacity of 4
        // gives at most 3 buddies plus the player; a capacity of 1 gives the player alone.
        if (count >= capacity - 1) return;
        if (!IsInPlayedList(entry->UserId())) return;
        owners[count] = Zorv::Owner();
        owners[count].id = entry->UserId();
        owners[count].ownerType = 1;
        ++count;
    });
    Zorv::CindraUserManager* users = comm_->Users();
    owners[count] = Zorv::Owner();
    // The local player is always written and counted, with id 0 when no local user is known. The
    // result is therefore 0 only when the arguments or the communicator are unusable.
    owners[count].id = users != nullptr && users->GetLocalUser() != nullptr ? users->GetLocalUser()->UserId() : 0;
    owners[count].ownerType = 1;
    return count + 1;
}

void GameMessenger::SortBuddies(int listType) {
    if (listType == MessengerLists::kBuddies && comm_ != nullptr) comm_->SortBuddiesByPresence();
}

// ------------------------------------------------------------------ actions

bool GameMessenger::AddBuddy(const char* name) {
    // Any existing entry under this name is refused, including a request still pending in either
    // direction. True means only that the request was sent; the outcome arrives in OnBuddyAdded.
    if (comm_ == nullptr || name == nullptr || name[0] == '\0' || BuddyByName(name) != nullptr) return false;
    comm_->AddBuddy(name);
    return true;
}

bool GameMessenger::RemoveBuddy(int32_t number) {
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    if (buddy == nullptr) return false;
    comm_->RemoveBuddy(buddy);
    return true;
}

bool GameMessenger::AnswerBuddyRequest(int32_t number, int32_t answer) {
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    // Only a request the other side has made can be answered. Our own request or a confirmed buddy
    // returns false.
    if (buddy == nullptr || buddy->State() != Zorv::kBuddyTheirRequest) return false;
    buddy->AnswerBuddyRequest(answer);
    return true;
}

bool GameMessenger::BlockUser(const char* name, int32_t number) {
    // The duplicate check goes by number while the block itself is added by name, so the caller
    // must pass both for the same user.
    if (comm_ == nullptr || name == nullptr || BlockByNumber(number) != nullptr) return false;
    comm_->AddBlock(name, 1);
    return true;
}

bool GameMessenger::UnblockUser(int32_t number) {
    Zorv::BlockEntry* block = BlockByNumber(number);
    if (block == nullptr) return false;
    comm_->RemoveBlock(block);
    return true;
}

bool GameMessenger::SearchUsers(const char* name) {
    if (comm_ == nullptr) return false;
    // A null name searches with an empty one. The limit equals the capacity of search_, which
    // OnUserSearchFinished checks once more before storing.
    comm_->SearchUsers(name != nullptr ? name : "", false, kMaxSearch);
    return true;
}

bool GameMessenger::SendChat(int32_t number, const char* text) {
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    if (buddy == nullptr || buddy->Chat() == nullptr) return false;
    buddy->Chat()->SendChat("", text != nullptr ? text : "", kChatSeconds);
    return true;
}

bool GameMessenger::SendNoticeMessage(const char* buddyName, const char* subject, const char* body) {
    Zorv::BuddyEntry* buddy = BuddyByName(buddyName);
    if (buddy == nullptr || buddy->Chat() == nullptr) return false;
    buddy->Chat()->SendChat(subject != nullptr ? subject : "", body != nullptr ? body : "", kChatSeconds);
    return true;
}

bool GameMessenger::InviteToGame(int32_t number) {
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    Zorv::GameInvitation* invitation = buddy != nullptr ? buddy->Invitation() : nullptr;
    // One invitation object serves both directions, so a new invitation is refused while either
    // side has one pending.
    if (invitation == nullptr || invitation->SentPending() || invitation->ReceivedPending()) return false;
    invitation->Invite();
    return true;
}

bool GameMessenger::RevokeInvitation(int32_t number) {
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    Zorv::GameInvitation* invitation = buddy != nullptr ? buddy->Invitation() : nullptr;
    if (invitation == nullptr || !invitation->SentPending()) return false;
    invitation->RevokeInvitation();
    return true;
}

bool GameMessenger::AnswerInvitation(int32_t number, int32_t answer) {
    Zorv::BuddyEntry* buddy = BuddyByNumber(number);
    Zorv::GameInvitation* invitation = buddy != nullptr ? buddy->Invitation() : nullptr;
    if (invitation == nullptr || !invitation->ReceivedPending()) return false;
    // The id is read before answering, so the join below does not depend on the state of the entry
    // after the invitation has been answered.
    const uint64_t inviter = buddy->UserId();
    invitation->AnswerInvitation(answer);
    // An answer of 0 accepts and starts joining the inviter's game; other values are only sent.
    // joining_ must be set before the join starts, because OnGameJoined ignores results that
    // arrive without it.
    if (answer == 0) {
        joining_ = true;
        if (OnlineHub* hub = GetOnlineHub()) hub->installPending = true;
        Zorv::ServiceHubImpl* services = Zorv::GetServiceHub();
        if (Zorv::GameManager* games = services != nullptr ? services->GetGameManager() : nullptr)
            games->JoinGameOfUserId(int64_t(inviter), nullptr, false);
    }
    return true;
}

bool GameMessenger::ReportPlayer(int32_t number, int32_t feedbackType) {
    Zorv::RecentPlayerEntry* recent = RecentByNumber(number);
    // Only someone in the recent player list can be reported. The entry also supplies the user id
    // that the report needs in place of the number.
    if (recent == nullptr) return false;
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    auto* feedback = hub != nullptr ? static_cast<Zorv::FeedbackService*>(hub->ServiceForKind(kFeedbackKind)) : nullptr;
    Zorv::TransactionManager* manager = feedback != nullptr ? feedback->GetTransactionManager() : nullptr;
    if (manager == nullptr) return false;
    const int64_t target = int64_t(recent->UserId());
    Zorv::CindraUserManager* users = comm_->Users();
    Zorv::Feedback details;
    details.targetType = 1;
    details.originatorUserId =
        users != nullptr && users->GetLocalUser() != nullptr ? int64_t(users->GetLocalUser()->UserId()) : 0;
    details.message = "";
    details.feedbackType = feedbackType;
    details.extraFeedbackDetail = "";
    char buffer[512];
    Zorv::Packet packet(buffer, sizeof buffer);
    feedback->SendFeedbackToIds(packet, &target, 1, details);
    // No callback is given, so a failure of the report is not shown anywhere. True means that it
    // was handed over for sending.
    manager->SendWithFunction(packet, nullptr, nullptr, kReportTimeoutMs);
    return true;
}

// ------------------------------------------------------------------ events

void GameMessenger::OnPresenceSubscribed(Zorv::ManagedUser*, int32_t error) {
    Notice(error);
    Changed();
}

void GameMessenger::OnBuddyAdded(Zorv::BuddyEntry* entry, int32_t error) {
    Notice(error, MessengerNotices::kBuddyRequest);
    // The entry is read only once it is found in the current list. Just a request from the other
    // side reaches the sink, not an entry created by our own request.
    if (entry != nullptr && comm_ != nullptr && comm_->GetBuddyList().Contains(entry) &&
        entry->State() == Zorv::kBuddyTheirRequest && gSink != nullptr)
        gSink->OnBuddyRequest(entry->Name());
    // The buddy list may have changed, so the question of who has played is asked anew, replacing
    // a pending one.
    StartPlayedRetrieval();
    Changed();
}

void GameMessenger::OnBuddyRemoved(Zorv::BuddyEntry*, int32_t error) {
    Notice(error);
    Changed();
}

void GameMessenger::OnReceivedBuddyRequestEnded(Zorv::BuddyEntry*, int32_t, int32_t error) {
    Notice(error);
    Changed();
}

void GameMessenger::OnBlockAdded(Zorv::BlockEntry*, int32_t error) {
    Notice(error, MessengerNotices::kBlock);
    Changed();
}

void GameMessenger::OnBlockRemoved(Zorv::BlockEntry*, int32_t error) {
    Notice(error);
    Changed();
}

void GameMessenger::OnBlockModeChanged(Zorv::BlockEntry*, int32_t error) {
    Notice(error);
    Changed();
}

void GameMessenger::OnMessageSent(Zorv::ManagedUser*, Zorv::MessengerMessage*, int32_t error) {
    Notice(error, MessengerNotices::kMessage);
}

void GameMessenger::OnMessageReceived(Zorv::MessengerMessage* message) {
    if (message == nullptr) return;
    // The user's current name is preferred; the sender text in the message serves when no user is
    // attached.
    const char* sender = message->User() != nullptr ? message->User()->Name() : message->Sender();
    // Only a well-formed notice is one; any other subject stays a chat line.
    if (message->Subject()[0] != '\0' && GameNotices::Number(message->Subject()) >= 0) {
        // A notice goes to the sink at once and is marked as read, so it does not raise the unread
        // action in BuildUserInfo.
        message->SetUnread(false);
        if (gSink != nullptr) gSink->OnGameNotice(sender, message->Subject());
    } else if (gSink != nullptr) {
        gSink->OnChatMessage(sender);
    }
    Changed();
}

void GameMessenger::OnInvitationReceived(Zorv::ManagedUser* user) {
    if (gSink != nullptr && user != nullptr) gSink->OnGameInvitation(user->Name());
    Changed();
}

void GameMessenger::OnInvitationWithdrawn(Zorv::ManagedUser* user) {
    if (gSink != nullptr && user != nullptr) gSink->OnInvitationRevoked(user->Name());
    Changed();
}

void GameMessenger::OnInvitationAnswered(Zorv::ManagedUser* user, int32_t accepted) {
    // Only a refusal is announced. An acceptance just refreshes the screen.
    if (!accepted && gSink != nullptr && user != nullptr) gSink->OnInvitationDeclined(user->Name());
    Changed();
}

void GameMessenger::OnInvitationAnswerSent(Zorv::ManagedUser*, int32_t, int32_t error) {
    Notice(error);
    Changed();
}

void GameMessenger::OnUserSearchFinished(Zorv::PooledList<Zorv::ManagedUser>* results, int32_t error) {
    // Reset first, so a failed search leaves an empty list instead of the previous results.
    searchCount_ = 0;
    if (error != 0) {
        Notice(error);
    } else if (results != nullptr) {
        Zorv::CindraUserManager* users = comm_ != nullptr ? comm_->Users() : nullptr;
        Zorv::ManagedUser* local = users != nullptr ? users->GetLocalUser() : nullptr;
        results->ForEach([&](Zorv::ManagedUser* user) {
            if (searchCount_ >= kMaxSearch || user == nullptr || user == local) return;
            // The local player may appear as a separate object, so the ids are compared as well as
            // the pointers. Id 0 is not treated as a match, or users without an id could be taken
            // for the player.
            if (local != nullptr && user->UserId() != 0 && user->UserId() == local->UserId()) return;
            // Stores a full copy, so the list stays usable without holding on to the user objects
            // in the results.
            search_[searchCount_++] = BuildUserInfo(user);
        });
    }
    // Called after a failure too, so the screen can stop waiting.
    if (gScreen != nullptr) gScreen->OnSearchFinished();
}

void GameMessenger::OnGameJoined(Zorv::GameManagerHostedGame*, int32_t code, int32_t extra,
                                 Zorv::GameManagerPacketBuffer*) {
    // Game joins that did not start with AnswerInvitation are not reported. Clearing the flag
    // makes each accepted invitation report one result.
    if (!joining_) return;
    joining_ = false;
    // Result 23 stands for every code not listed below. The extra value matters only with -605: 0
    // gives 21, 2 gives 22, and any other stays at 23.
    int result = 23;
    if (code == -605 && extra == 0)
        result = 21;
    else if (code == -605 && extra == 2)
        result = 22;
    else if (code == -604 || code == -603)
        result = 20;
    if (gScreen != nullptr) gScreen->OnRequestResult(result);
}

void GameMessenger::OnGameQueryAnswered(Zorv::BrowserGame* game, const Zorv::BrowserQuery*,
                                        int32_t result) {
    // This one result goes to the screen as request result 20 instead of to the sink. Other errors
    // become general notices, and 0 shows nothing.
    if (result == -303) {
        if (gScreen != nullptr) gScreen->OnRequestResult(20);
    } else {
        Notice(result);
    }
    if (game == nullptr) return;
    browsed_.occupied = game->GetOccupancy(0);
    browsed_.capacity = game->GetCapacity(0);
    if (const char* type = game->GetAttribute("game_type")) browsed_.gameType = std::atoi(type);
    if (const char* collision = game->GetAttribute("collision_detection"))
        browsed_.collision = std::atoi(collision) == 1;
    if (gScreen != nullptr) gScreen->OnGameInfo(browsed_);
}

// ------------------------------------------------------------------ game notices

namespace {

enum NoticeKind { kNoArgument = 0, kHubKey = 1, kRaceDayName = 2 };
// Indexed by notice number; the kind decides what must follow the '|'. Numbers 0 and 1 take
// nothing, 2 takes a hub key and 3 a race day name. A new notice needs its entry here, and also
// its text in kTextHashes at the same index.
constexpr NoticeKind kNoticeKinds[GameNotices::kCount] = {kNoArgument, kNoArgument, kHubKey, kRaceDayName};

// The number before the first '|' and where its argument starts (null for
// none); -1 when the text does not start with a notice number.
int ReadNotice(const char* code, const char** argument) {
    *argument = nullptr;
    if (code == nullptr || !std::isdigit(static_cast<unsigned char>(code[0]))) return -1;
    int number = 0;
    const char* p = code;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        number = number * 10 + (*p - '0');
        // Checked at every digit, so a long run of digits is rejected before number can overflow,
        // and the table index below stays in range.
        if (number >= GameNotices::kCount) return -1;
        ++p;
    }
    if (*p == '|')
        *argument = p + 1;
    else if (*p != '\0')
        return -1;
    const NoticeKind kind = kNoticeKinds[number];
    // A notice without an argument has none; the others need theirs.
    if ((kind == kNoArgument) != (*argument == nullptr)) return -1;
    return number;
}

// A hub key: decimal digits only, within 32 bits.
bool ReadHubKey(const char* text, uint32_t* key) {
    // strtoull would accept leading blanks and a sign, so the first character must be a digit.
    // That rejects " 5" and "-1".
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Rejects trailing text, values too large for strtoull and those beyond 32 bits: 4294967295 is
    // accepted, 4294967296 is not. The key is written only on success.
    if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
    *key = uint32_t(value);
    return true;
}

} // namespace

bool GameNotices::Format(char* out, int size, int number, const GHub* hub) {
    if (out == nullptr || size <= 0) return false;
    // Leaves an empty string behind when the notice cannot be formed.
    out[0] = '\0';
    if (number < 0 || number >= kCount) return false;
    switch (kNoticeKinds[number]) {
    case kNoArgument:
        std::snprintf(out, size_t(size), "%d", number);
        return true;
    case kHubKey:
        if (hub == nullptr) return false;
        std::snprintf(out, size_t(size), "%d|%u", number, hub->GetCollectionKey());
        return true;
    case kRaceDayName:
        // The race day name is sent only for a custom hub that has a race day. The other notice
        // with a hub sends the key instead, which the receiver resolves with FindHub.
        if (hub == nullptr || !hub->IsCustomHub() || hub->GetRaceDay() == nullptr) return false;
        std::snprintf(out, size_t(size), "%d|%s", number, hub->GetRaceDay()->record.GetRaceName());
        return true;
    }
    return false;
}

int GameNotices::Number(const char* code) {
    const char* argument = nullptr;
    const int number = ReadNotice(code, &argument);
    if (number < 0) return -1;
    // Stricter than ReadNotice alone, as the key itself must parse. "2|12a" gives -1, so
    // OnMessageReceived does not pass it on as a notice.
    if (kNoticeKinds[number] == kHubKey) {
        uint32_t key = 0;
        if (!ReadHubKey(argument, &key)) return -1;
    }
    return number;
}

int GameNotices::Expand(char* out, int size, const char* code, const char* sender) {
    if (out == nullptr || size <= 0) return -1;
    const char* argument = nullptr;
    const int number = ReadNotice(code, &argument);
    if (number < 0) return -1;
    const char* format = GetLocalizedString(kTextHashes[number]);
    const char* name = sender != nullptr ? sender : "";
    switch (kNoticeKinds[number]) {
    case kNoArgument:
        FEsnprintf(out, size, format, name);
        break;
    case kHubKey: {
        uint32_t key = 0;
        if (!ReadHubKey(argument, &key)) return -1;
        GKelmorathGame* game = GKelmorathGame::Get();
        const GHub* hub = game != nullptr ? game->FindHub(key) : nullptr;
        // A well-formed key may name a hub that this game does not have. The buffer is then left
        // as it was and the number is still returned, so callers should clear the buffer
        // beforehand, as SendGameNotice does.
        if (hub != nullptr) FEsnprintf(out, size, format, name, GetLocalizedString(hub->GetNameHash()));
        break;
    }
    case kRaceDayName:
        // The received name is passed as an argument and never as the format, so percent signs in
        // it are not interpreted.
        FEsnprintf(out, size, format, name, argument);
        break;
    }
    return number;
}

bool SendGameNotice(const char* buddyName, int number, const GHub* hub) {
    GameMessenger* glue = GameMessenger::Get();
    if (glue == nullptr || !LoggedIn()) return false;
    char subject[GameMessenger::kNoticeSize];
    // The code is built before anything is sent, so a bad number or an unsuitable hub sends
    // nothing.
    if (!GameNotices::Format(subject, sizeof subject, number, hub)) return false;
    Zorv::Communicator* comm = HubCommunicator();
    Zorv::CindraUserManager* users = comm != nullptr ? comm->Users() : nullptr;
    Zorv::ManagedUser* local = users != nullptr ? users->GetLocalUser() : nullptr;
    char body[GameMessenger::kNoticeSize] = {};
    // The subject carries the code for the receiving game to parse. The body carries the same
    // notice as finished text, in the sender's language and with the sender's name.
    GameNotices::Expand(body, sizeof body, subject, local != nullptr ? local->Name() : "");
    return glue->SendNoticeMessage(buddyName, subject, body);
}
