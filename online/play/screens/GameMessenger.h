#pragma once
// The game's side of the messenger. While the player is logged in it hears
// the service layer's messenger client, the game browser and the game
// manager, turns their events into notices for the front end, describes
// every user the messenger screens show as one MessengerUserInfo with the
// mask of actions allowed towards that user, carries out the actions the
// screens choose, keeps the last user search, builds the chat history and
// learns which buddies have played this game.
//
// Everything here comes from other players or the service (names, chat
// bodies, subjects read as game notices): texts are cut to their fields and
// a subject is expanded only when it is a well-formed notice.
//
// Game thread only: the events arrive from the service layer's per-frame
// pump and the screens call the operations on the same thread.
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/playnow/GameBrowser.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/service/messenger/Communicator.h"

#include <cstdint>

class GHub;

// One user as the screens see it (copied by value).
struct MessengerUserInfo {
    static constexpr int kNameSize = 32;
    static constexpr int kStatusSize = 128;
    char name[kNameSize];
    char displayName[kNameSize];
    // The title of the game a buddy plays while in a game; else empty.
    char statusText[kStatusSize];
    uint8_t hasPlayed;
    uint8_t isBuddy;
    uint8_t online;
    uint8_t inGame;
    int32_t registryNumber;
    uint64_t userId;
    uint32_t actions;
};

// The bits of MessengerUserInfo::actions.
namespace MessengerActions {
inline constexpr uint32_t kMayAskBuddy = 0x1, kTheirRequest = 0x2, kOwnRequest = 0x4, kBuddy = 0x8,
                          kNotBlocked = 0x10, kBlocked = 0x20, kHasPlayed = 0x100, kMayChat = 0x2000,
                          kUnread = 0x4000, kMayInvite = 0x8000, kOwnInvitation = 0x10000,
                          kTheirInvitation = 0x20000, kRecentPlayer = 0x40000, kMayShare = 0x300000;
}

// From the last game-query answer of the game browser.
struct BrowsedGameInfo {
    int32_t occupied = 0;
    int32_t capacity = 0;
    int32_t gameType = 0;
    bool collision = false;
};

// The messenger screens, set while one is active.
class MessengerScreenListener {
public:
    virtual ~MessengerScreenListener() = default;
    // The lists changed: redraw.
    virtual void OnMessengerChanged() {}
    virtual void OnSearchFinished() {}
    virtual void OnGameInfo(const BrowsedGameInfo&) {}
    // A join by invitation ended: 20 no game, 21 and 22 full, 23 otherwise.
    virtual void OnRequestResult(int) {}
};

// Where the messenger's notices are shown (the front end's online flow).
class MessengerNoticeSink {
public:
    virtual ~MessengerNoticeSink() = default;
    virtual void ShowMessengerNotice(int code, int) = 0;
    virtual void OnBuddyRequest(const char* name) = 0;
    virtual void OnChatMessage(const char* sender) = 0;
    virtual void OnGameInvitation(const char* name) = 0;
    virtual void OnInvitationDeclined(const char* name) = 0;
    virtual void OnInvitationRevoked(const char* name) = 0;
    virtual void OnGameNotice(const char* sender, const char* noticeCode) = 0;
};

// The list types of the queries.
namespace MessengerLists {
inline constexpr int kBuddies = 0, kBlocked = 2, kRecent = 3, kSearch = 4;
}

// The messenger notice of a request's error (0 for none); the answer codes
// of buddy requests, blocks and sent messages have their own.
namespace MessengerNotices {
enum Request { kGeneral, kBuddyRequest, kBlock, kMessage };
int ForError(int32_t error, Request request = kGeneral);
} // namespace MessengerNotices

class GameMessenger final : public Zorv::CommListener,
                            public Zorv::GameBrowserListener,
                            public Zorv::GameManagerListener,
                            public IRVarRetrieveListener {
public:
    static constexpr int kMaxSearch = 25;
    static constexpr int kHistorySize = 1300;
    static constexpr int kMaxPlayed = 200;
    static constexpr int kNoticeSize = 1024;
    static constexpr int32_t kChatSeconds = 3600;
    static constexpr int kHasPlayedStat = 54;
    static constexpr uint32_t kReportTimeoutMs = 30000;

    // Only when logged in and none exists: made, registered with the
    // messenger client, the game browser and the game manager.
    static void Create(MessengerNoticeSink* sink);
    // Removed from whatever the service hub still has, then destroyed.
    static void Destroy();
    static GameMessenger* Get();
    // The instance the screens use, replaced (tests make theirs directly);
    // answers the one before. The caller keeps ownership of both.
    static GameMessenger* Replace(GameMessenger* glue);
    static void SetScreenListener(MessengerScreenListener* listener);
    static MessengerScreenListener* GetScreenListener();
    // The online flow's notices while a messenger exists (Create sets it).
    static MessengerNoticeSink* GetNoticeSink();
    static void SetNoticeSink(MessengerNoticeSink* sink);

    // Publishes the local presence with the code, or 1 (offline) while the
    // player appears offline; nothing when logged out.
    static void SetPresence(int32_t code);

    // Queries.
    int GetUserCount(int listType) const;
    MessengerUserInfo GetUserInfo(int listType, int index) const;
    MessengerUserInfo FindUserInfoByNumber(int32_t number) const;
    MessengerUserInfo FindUserInfoByName(const char* name) const;
    bool HasInvitationFrom(int32_t number) const;
    // The buddy's chat lines, at most `limit` of the newest list places,
    // oldest first; every chat line is marked read. Stops at the last whole
    // line that fits.
    const char* GetChatHistory(int32_t number, int limit);
    // {id, owner type 1} of each buddy that has played, then the local
    // user; at most capacity entries.
    int CollectBuddyOwners(Zorv::Owner* owners, int capacity) const;
    bool IsInPlayedList(uint64_t id) const;
    static bool CanInviteToActiveGame();
    // Online buddies first, then names without regard to case.
    void SortBuddies(int listType);

    // Actions: true when the request went to the messenger client.
    bool AddBuddy(const char* name);
    bool RemoveBuddy(int32_t number);
    bool AnswerBuddyRequest(int32_t number, int32_t answer);
    bool BlockUser(const char* name, int32_t number);
    bool UnblockUser(int32_t number);
    bool SearchUsers(const char* name);
    bool SendChat(int32_t number, const char* text);
    bool SendNoticeMessage(const char* buddyName, const char* subject, const char* body);
    bool InviteToGame(int32_t number);
    bool RevokeInvitation(int32_t number);
    bool AnswerInvitation(int32_t number, int32_t answer);
    bool ReportPlayer(int32_t number, int32_t feedbackType);

    const BrowsedGameInfo& BrowsedGame() const { return browsed_; }
    bool Joining() const { return joining_; }
    bool PlayedLoaded() const { return playedLoaded_; }
    bool PlayedPending() const { return playedRetriever_ != nullptr; }
    int PlayedRequested() const { return playedRequested_; }

    // CommListener.
    void OnPresenceUpdated(Zorv::ManagedUser*) override { Changed(); }
    void OnPresenceSubscribed(Zorv::ManagedUser*, int32_t error) override;
    void OnBuddyAdded(Zorv::BuddyEntry* entry, int32_t error) override;
    void OnBuddyRemoved(Zorv::BuddyEntry*, int32_t error) override;
    void OnOwnBuddyRequestSettled(Zorv::BuddyEntry*, int32_t) override { Changed(); }
    void OnReceivedBuddyRequestEnded(Zorv::BuddyEntry*, int32_t, int32_t error) override;
    void OnBlockAdded(Zorv::BlockEntry*, int32_t error) override;
    void OnBlockRemoved(Zorv::BlockEntry*, int32_t error) override;
    void OnBlockModeChanged(Zorv::BlockEntry*, int32_t error) override;
    void OnRecentPlayerAdded(Zorv::RecentPlayerEntry*) override { Changed(); }
    void OnRecentPlayerRemoved(Zorv::RecentPlayerEntry*, int32_t) override { Changed(); }
    void OnMessageSent(Zorv::ManagedUser*, Zorv::MessengerMessage*, int32_t error) override;
    void OnMessageReceived(Zorv::MessengerMessage* message) override;
    void OnInvitationSent(Zorv::ManagedUser*, int32_t) override { Changed(); }
    void OnRevocationSent(Zorv::ManagedUser*, int32_t) override { Changed(); }
    void OnInvitationReceived(Zorv::ManagedUser* user) override;
    void OnInvitationWithdrawn(Zorv::ManagedUser* user) override;
    void OnInvitationAnswered(Zorv::ManagedUser* user, int32_t accepted) override;
    void OnInvitationAnswerSent(Zorv::ManagedUser*, int32_t, int32_t error) override;
    void OnUserSearchFinished(Zorv::PooledList<Zorv::ManagedUser>* results, int32_t error) override;
    // GameManagerListener.
    void OnGameJoined(Zorv::GameManagerHostedGame* game, int32_t code, int32_t extra,
                      Zorv::GameManagerPacketBuffer* reader) override;
    // GameBrowserListener.
    void OnGameQueryAnswered(Zorv::BrowserGame* game, const Zorv::BrowserQuery* query,
                             int32_t result) override;
    // The has-played retrieval.
    void OnStatsRetrieved(RVarRetriever* retriever) override { PlayedAnswered(retriever); }
    void OnStatsFailed(RVarRetriever* retriever) override { PlayedAnswered(retriever); }

    // Made directly by tests with the messenger client they drive.
    explicit GameMessenger(Zorv::Communicator* comm);
    ~GameMessenger() override;
    // The has-played retrieval (at creation and after a buddy was added): a
    // pending one is cancelled first.
    void StartPlayedRetrieval();

private:
    MessengerUserInfo BuildUserInfo(Zorv::ManagedUser* user) const;
    Zorv::BuddyEntry* BuddyByNumber(int32_t number) const;
    Zorv::BuddyEntry* BuddyByName(const char* name) const;
    Zorv::BlockEntry* BlockByNumber(int32_t number) const;
    Zorv::RecentPlayerEntry* RecentByNumber(int32_t number) const;
    bool Blocked(const char* name) const;
    void PlayedAnswered(RVarRetriever* retriever);
    void Notice(int32_t error, MessengerNotices::Request request = MessengerNotices::kGeneral) const;
    void Changed() const;

    Zorv::Communicator* comm_;
    MessengerUserInfo search_[kMaxSearch] = {};
    int searchCount_ = 0;
    char history_[kHistorySize] = {};
    RVarRetriever* playedRetriever_ = nullptr;
    int playedRequested_ = 0;
    bool playedLoaded_ = false;
    uint64_t playedIds_[kMaxPlayed] = {};
    int playedCount_ = 0;
    BrowsedGameInfo browsed_;
    bool joining_ = false;
};

// Game notices: the four rows (0 blueprint shared, 1 race day shared, 2 a
// career hub's alert, 3 a custom race day's alert).
namespace GameNotices {
inline constexpr int kCount = 4;
inline constexpr uint32_t kTextHashes[kCount] = {0x92846ECDu, 0xAF6F6C91u, 0x054DD8D2u, 0x054DD8D2u};
// The notice code text of the number: "%d", "%d|%u" with the hub's key,
// "%d|%s" with a custom hub's race-day name; nothing (false, empty) when
// the row needs a hub it does not get or the number is out of range.
bool Format(char* out, int size, int number, const GHub* hub);
// The notice number of a code text, -1 when it is not a notice (no number,
// out of 0-3, or trailing text where none belongs).
int Number(const char* code);
// The localised sentence of a code text with the sender's name; the notice
// number, or -1 (out unchanged) when it is not a notice. A hub the game
// does not know leaves the out text unchanged.
int Expand(char* out, int size, const char* code, const char* sender);
} // namespace GameNotices

// The local player's persona name sends the notice to the buddy: the
// subject is the code text, the body its sentence. False when nothing went.
bool SendGameNotice(const char* buddyName, int number, const GHub* hub);
