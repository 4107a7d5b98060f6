/*
 * Drives an OnlineActiveGameManager through joins, incoming data, frames and endings, with fakes
 * standing in for the peer game, the race and the listeners. A test calls the manager's callbacks
 * directly, calls Update once for each frame it needs, and then reads what the fakes recorded or
 * what the global race state holds. Messages enter as wire bytes: a message object is written to
 * its stream and the copy is handed to OnDataReceived. The online clock, race state, mode flags
 * and message queues are global, so the fixture resets them both before and after a test.
 */
#include "online/play/OnlineActiveGame.h"

#include "game/events/EventSys.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Hermes.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/race/OnlineRaceState.h"
#include "net/socket/Socket.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"
#include "online/service/TitleParameters.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/messenger/tests/support/FakeMessengerLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A sent message begins with its type in four bytes, most significant first, so 0, 0, 0, 12 reads
// as 12. The length is not checked: the buffer must hold at least four bytes.
uint32_t TypeOf(const Bytes& b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

class FakeGame final : public OnlinePeerGame {
public:
    void SendToHost(const void* bytes, int length, bool reliable) override {
        // The bytes are copied, so a test can read them after the sender has reused its buffer.
        // One entry goes to each list per send, but SentTypes empties only `sent`; after that the
        // indexes of the two lists no longer match.
        const auto* b = static_cast<const uint8_t*>(bytes);
        sent.emplace_back(b, b + length);
        reliability.push_back(reliable);
    }
    void Leave() override { ++leaves; }
    uint32_t LocalPlayerId() override { return 1; }
    int PlayerCount() override { return int(players.size()); }
    uint32_t PlayerIdAt(int i) override { return players[size_t(i)]; }
    // The peer handle is the address of the id inside `players`, which gives each listed player a
    // distinct non-null pointer. It holds only until the vector is changed.
    const void* FindPeer(uint32_t id) override {
        for (const uint32_t& p : players)
            if (p == id) return &p;
        return nullptr;
    }
    // The latency is written even without a link; the return value alone tells whether it counts.
    bool HostLatency(float& l) override {
        l = latency;
        return hasLink;
    }
    // Only player 2's status can be changed by a test. Everyone else, the local player included,
    // stays at 2, which maps to kVoiceNone.
    int32_t VoiceStatus(uint32_t id) override { return id == 2 ? remoteVoice : 2; }
    std::vector<uint32_t> players{1, 2};
    std::vector<Bytes> sent;
    std::vector<bool> reliability;
    int leaves = 0;
    bool hasLink = false;
    float latency = 0.0f;
    int32_t remoteVoice = 2;
};

// The factory lambda in SetUp captures nothing, so it reaches the fixture's fake through this
// pointer. It is read when a game is made, so it must be set before a join.
FakeGame* gGame = nullptr;

class FakeRace final : public OnlinePeerRace {
public:
    // Key 50 alone has a non-zero kind; the test of a leaving player gives this key to player 2.
    int OpponentKind(uint32_t key) override { return key == 50 ? 3 : 0; }
    const char* OpponentName(uint32_t) override { return "Rival"; }
    // This method and the two below write to one list, so a test can check the order between them
    // as well as their arguments.
    void ShowPlayerLeft(const char* name) override { calls.push_back(std::string("flasher ") + name); }
    void FinishLeavingRacer(uint32_t key, int32_t reason) override {
        calls.push_back("finish " + std::to_string(key) + " " + std::to_string(reason));
    }
    void RemoveOpponent(uint32_t key) override { calls.push_back("remove " + std::to_string(key)); }
    // With the default of 0 racers no car state is due, which keeps the other tests' sent lists
    // free of them. Two racers get the keys 70 and 71.
    int CarStateRacerCount() override { return racers; }
    uint32_t CarStateRacerKey(int i) override { return 70u + uint32_t(i); }
    std::vector<std::string> calls;
    int racers = 0;
};

class Listener final : public OnlineInGameEventListener {
public:
    void OnJoinFailed(int reason, int code) override { failures.push_back({reason, code}); }
    std::vector<std::pair<int, int>> failures;
};

class EndListener final : public OnlineGameEndListener {
public:
    void OnGameEnded(int result) override { ended.push_back(result); }
    std::vector<int> ended;
};

Bytes Wire(IOnlineMessage& m) {
    // The stream is emptied before writing, so a message that is serialised twice does not carry
    // its first copy along.
    m.GetStream().Reset();
    m.WriteFields();
    return Bytes(m.GetStream().GetBuffer(), m.GetStream().GetBuffer() + m.GetStream().GetByteCount());
}

class ActiveGames : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
        InitOnlineMessages();
        RegisterOnlinePeerMessages();
        OnlinePeerRaceService::Install(&race);
        SetOnlineGameEndListener(&ended);
        // The game handed out is a member of the fixture, so the second function, which is given
        // the game to dispose of, must not delete it and does nothing.
        manager.SetPeerGameFactory([](Zorv::GameManagerHostedGame*) -> OnlinePeerGame* { return gGame; },
                                   [](OnlinePeerGame*) {});
        manager.SetInGameEventListener(&listener);
        gGame = &game;
        OnlineRaceState::Get().Reset();
        TheOnlineClock() = OnlineClockState();
        SetGameModeFlags(kGameMode_Online);
    }
    void TearDown() override {
        // The game ends first, while the race and the end listener are still installed for it to
        // call. Only then are those globals cleared, since they point to members of a fixture
        // about to be destroyed.
        manager.OnGameEnded();
        OnlinePeerRaceService::Install(nullptr);
        SetOnlineGameEndListener(nullptr);
        ClearOnlineMessageQueues();
        OnlineRaceState::Get().Reset();
        TheOnlineClock() = OnlineClockState();
        SetGameModeFlags(0);
        Hermes::ResetPorts();
        EventSys::InitQueues();
    }
    // Code 0 is a successful join. The hosted game may be null here because the factory ignores
    // its argument.
    void Join() { manager.OnGameJoined(nullptr, 0, 0, nullptr); }
    void Deliver(IOnlineMessage& m, uint32_t from = 2) {
        const Bytes b = Wire(m);
        manager.OnDataReceived(int32_t(from), b.data(), int32_t(b.size()), false);
    }
    // The online clock reads `seconds` now.
    void ClockAt(float seconds) {
        // With the sync tick set to the current tick, no time has passed since the sync, so the
        // clock reads the base itself.
        OnlineClockState& c = TheOnlineClock();
        c.synced = true;
        c.syncTick = GetOnlineTicks();
        c.base = seconds;
    }
    // Reading empties the list, so each call reports only what was sent since the one before.
    std::vector<uint32_t> SentTypes() {
        std::vector<uint32_t> out;
        for (const Bytes& b : game.sent)
            out.push_back(TypeOf(b));
        game.sent.clear();
        return out;
    }

    // Members are destroyed in reverse order, so the manager, declared last, goes while the fakes
    // it was given still exist.
    FakeGame game;
    FakeRace race;
    Listener listener;
    EndListener ended;
    OnlineActiveGameManager manager;
};

TEST_F(ActiveGames, FailedJoinsReachTheListenerWithTheirReasons) {
    // Each pair is the code given to the manager and the reason the listener must get. The codes 3
    // and -1 both give reason 8, and the raw code is passed on unchanged in every case.
    const std::pair<int32_t, int> cases[] = {{1, 6},          {2, 7}, {5, 3}, {-605, 4},
                                             {0x6E67616D, 2}, {3, 8}, {-1, 8}};
    for (const auto& [code, reason] : cases) {
        manager.OnGameJoined(nullptr, code, 0, nullptr);
        // Fatal on purpose: back() on an empty vector is undefined.
        ASSERT_FALSE(listener.failures.empty());
        EXPECT_EQ(listener.failures.back(), std::make_pair(reason, int(code)));
    }
    EXPECT_EQ(manager.Game(), nullptr);
}

TEST_F(ActiveGames, EarlyJoinsAppearInOrderAndEarlyLeaversAreDropped) {
    // There is no game yet, so these joins are held by the manager. Player 6 leaves while still
    // held, which takes the count from 3 to 2.
    manager.OnPlayerJoined(5);
    manager.OnPlayerJoined(6);
    manager.OnPlayerJoined(7);
    manager.OnPlayerLeft(6, 0);
    EXPECT_EQ(manager.PendingJoinCount(), 2);
    Join();
    ActiveGame* g = manager.Game();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GetActiveGame(), g);
    EXPECT_TRUE(IsOnlineRaceActive());
    EXPECT_EQ(manager.PendingJoinCount(), 0);
    std::vector<uint32_t> ids;
    for (int i = 0; i < g->GetPlayerCount(); ++i)
        ids.push_back(g->GetPlayer(i)->playerId);
    // The peer game's own players 1 and 2 come first, then the held joins in order of arrival. The
    // fake lists only 1 and 2, so 5 and 7 can have come only from the manager.
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 5, 7}));
    EXPECT_EQ(g->GetSetupStep(), ActiveGame::kCreated);
}

TEST_F(ActiveGames, NothingButTheHostsSetUpIsAppliedOrSentBeforeIt) {
    Join();
    // The start is delivered ahead of the set-up on purpose. It has to stay queued through an
    // Update that cannot apply it, not be thrown away.
    OLMSG_StartRace start;
    start.startTime = 40.0f;
    Deliver(start);
    manager.Update();
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kIdle) << "the start waits for the set-up";
    EXPECT_TRUE(game.sent.empty());

    OLMSG_GameInitInfo init;
    init.localOpponentKey = 33;
    // The set-up now waits behind the older start message. This Update applies the set-up alone,
    // although it arrived later.
    Deliver(init);
    manager.Update();
    EXPECT_EQ(manager.Game()->GetSetupStep(), ActiveGame::kSetUpApplied);
    EXPECT_EQ(manager.Game()->GetLocalGamePlayer()->opponentKey, 33u);
    EXPECT_TRUE(game.sent.empty()) << "the clock request goes out next frame";
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kIdle);

    // One frame later two things happen in the same Update: the clock request is sent, and the
    // start held since the first delivery is applied with its time of 40.
    manager.Update();
    EXPECT_EQ(SentTypes(), std::vector<uint32_t>{OLMSGType_ClockSync});
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kStartScheduled);
    EXPECT_EQ(OnlineRaceState::Get().startTime, 40.0f);
}

TEST_F(ActiveGames, CarStatesEveryFifteenthOfASecondAndNoBurstAfterAJump) {
    race.racers = 2;
    Join();
    // Jumping to the last step skips the set-up messages, so the sends counted below depend on the
    // clock and the racers.
    manager.Game()->SetSetupStep(ActiveGame::kReady);
    int frames = 0;
    // Plays `seconds` of game time at 60 frames a second and returns the number of car states sent
    // in each frame. The clock is set by hand before each Update, so the result does not hang on
    // how fast the test runs.
    auto run = [&](float from, float seconds) {
        std::vector<int> perFrame;
        for (int f = 0; f < int(seconds * 60.0f); ++f, ++frames) {
            ClockAt(from + float(f) / 60.0f);
            manager.Update();
            int n = 0;
            for (uint32_t t : SentTypes())
                n += t == OLMSGType_CarState ? 1 : 0;
            perFrame.push_back(n);
        }
        return perFrame;
    };
    auto total = [](const std::vector<int>& v) {
        int n = 0;
        for (int x : v)
            n += x;
        return n;
    };
    const std::vector<int> first = run(10.0f, 1.0f);
    EXPECT_EQ(first[0], 2) << "one per local racer at once";
    // Fifteen sends a second for two racers make 30. The upper bound of 34 leaves room for the
    // send in the first frame and for rounding of the frame times.
    EXPECT_GE(total(first), 2 * 15);
    EXPECT_LE(total(first), 2 * 17);
    // The first run ended at about 10.98, so roughly two seconds are missing. Sending them late
    // would add some 30 states per racer; the first frame must hold just one for each.
    const std::vector<int> after = run(13.0f, 1.0f); // two seconds skipped
    EXPECT_EQ(after[0], 2) << "re-aligned: sent at once";
    EXPECT_LE(total(after), 2 * 17) << "no burst of the missed sends";
    EXPECT_FALSE(game.reliability.empty());
    // SentTypes does not clear `reliability`, so index 0 is still the first send of the whole
    // test.
    EXPECT_FALSE(game.reliability[0]) << "car states go unreliable";
}

TEST_F(ActiveGames, LatencyIsReportedByItsRuleOnlyWithALink) {
    Join();
    // At this step no clock request is due, so a latency report is the only message that can turn
    // up in the lists below.
    manager.Game()->SetSetupStep(ActiveGame::kReady);
    manager.Update();
    EXPECT_TRUE(SentTypes().empty());
    game.hasLink = true;
    game.latency = 120.0f;
    manager.Update();
    EXPECT_EQ(SentTypes(), std::vector<uint32_t>{OLMSGType_LatencyInfo});
    manager.Update();
    EXPECT_TRUE(SentTypes().empty()) << "unchanged, too soon";
}

TEST(OnlineGamePlayers, VoiceStatusMapsToTheListsStateAndName) {
    struct Case {
        int32_t status;
        int state;
        const char* name;
    };
    // The statuses -1 and 7 lie outside 0 to 3 and must fall back to kVoiceNone, the same as
    // status 2.
    const Case cases[] = {{0, kVoiceSpeaking, "Speaking"}, {1, kVoiceOn, "VOIP"},
                          {2, kVoiceNone, "NoVOIP"},       {3, kVoiceMuted, "MUTED"},
                          {-1, kVoiceNone, "NoVOIP"},      {7, kVoiceNone, "NoVOIP"}};
    for (const Case& c : cases) {
        EXPECT_EQ(OnlineVoiceStateOf(c.status), c.state) << c.status;
        EXPECT_STREQ(OnlineVoiceStateName(OnlineVoiceStateOf(c.status)), c.name) << c.status;
    }
}

TEST(OnlineGamePlayers, AClubTagKeepsThreeCharactersAndStartsEmpty) {
    OnlineGamePlayer p;
    EXPECT_STREQ(p.clubTag, "");
    p.SetClubTag("ABCDE");
    EXPECT_STREQ(p.clubTag, "ABC");
    p.SetClubTag("X");
    EXPECT_STREQ(p.clubTag, "X") << "a shorter tag leaves nothing of the longer one";
    // A null tag is accepted and clears the text.
    p.SetClubTag(nullptr);
    EXPECT_STREQ(p.clubTag, "");
}

TEST_F(ActiveGames, EveryFrameTheVoiceStatesFollowThePeerGame) {
    Join();
    ActiveGame* g = manager.Game();
    EXPECT_EQ(g->FindPlayerByPlayerId(2)->voiceState, kVoiceNone);
    game.remoteVoice = 0;
    manager.Update(); // still at step 1: the states are kept all the same
    EXPECT_EQ(g->FindPlayerByPlayerId(2)->voiceState, kVoiceSpeaking);
    game.remoteVoice = 3;
    manager.Update();
    EXPECT_EQ(g->FindPlayerByPlayerId(2)->voiceState, kVoiceMuted);
    // The fake still reports 2 for player 1, so this shows that player 2's status is not applied
    // to the others.
    EXPECT_EQ(g->FindPlayerByPlayerId(1)->voiceState, kVoiceNone);
}

TEST_F(ActiveGames, APlayerLeavingTheRaceIsFinishedAndRemoved) {
    Join();
    ActiveGame* g = manager.Game();
    g->FindPlayerByPlayerId(2)->opponentKey = 50;
    OnlineRaceState::Get().SetState(OnlineRaceState::kRacing);
    // Half a fragmented message from the player, dropped with them.
    const Bytes fragment = [] {
        Bytes b;
        // Each word is written most significant byte first, as TypeOf reads it: 600 becomes 0, 0,
        // 2, 88.
        for (uint32_t w : {35u, 1u, 600u, 0u, 484u})
            for (int s = 24; s >= 0; s -= 8)
                b.push_back(uint8_t(w >> s));
        b.push_back(484 >> 8);
        b.push_back(484 & 0xFF);
        // Adds 484 zero bytes, the number stored in the two bytes just before them. The whole
        // fragment is 20 + 2 + 484 = 506 bytes.
        b.resize(b.size() + 484);
        return b;
    }();
    manager.OnDataReceived(2, fragment.data(), int32_t(fragment.size()), false);
    g->SetSetupStep(ActiveGame::kReady);
    manager.Update();
    // One pile is waiting before the player leaves, so the zero that follows shows that the
    // leaving itself dropped it.
    EXPECT_EQ(CountOnlineFragmentPiles(), 1);
    manager.OnPlayerLeft(2, 0);
    EXPECT_EQ(CountOnlineFragmentPiles(), 0);
    // The list fixes the order too: the name is shown and the racer finished under key 50 before
    // that key is removed.
    EXPECT_EQ(race.calls, (std::vector<std::string>{"flasher Rival", "finish 50 522", "remove 50"}));
    EXPECT_EQ(g->FindPlayerByPlayerId(2), nullptr);
    manager.OnPlayerLeft(9, 0); // unknown: nothing more
    EXPECT_EQ(race.calls.size(), 3u);
}

TEST_F(ActiveGames, TheGamesEndBreaksTheRaceOffUnlessThePlayerLeft) {
    manager.OnRemovedFromGame(0); // no game: nothing
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Online));

    Join();
    manager.OnGameLost();
    EXPECT_EQ(manager.Game(), nullptr);
    EXPECT_EQ(GetActiveGame(), nullptr);
    EXPECT_FALSE(IsOnlineRaceActive());
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Disconnected));
    EXPECT_EQ(ended.ended, std::vector<int>{-1});

    // The loss above left the flags at kGameMode_Disconnected, so they are put back before the
    // second ending is tried.
    SetGameModeFlags(kGameMode_Online);
    Join();
    OnlineRaceState::Get().SetState(OnlineRaceState::kRacing);
    manager.EndOnlineRace();
    // The count covers the whole test, so 1 also shows that losing the game did not call Leave.
    EXPECT_EQ(game.leaves, 1);
    EXPECT_FALSE(IsOnlineRaceActive());
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kOver);
    // The ending of a chosen leave comes in two steps. EndOnlineRace has already marked the race
    // as over, so this call drops the game but leaves the mode flags as they were.
    manager.OnGameEnded();
    EXPECT_EQ(GetGameModeFlags(), uint32_t(kGameMode_Online)) << "the player chose to leave";
    EXPECT_EQ(manager.Game(), nullptr);
}

TEST_F(ActiveGames, OwnInvitationsAreWithdrawnWhenTheGameEnds) {
    SocketModuleStart(0);
    ASSERT_EQ(0, Zorv::Init(Zorv::TitleParameters::Init("TARMAC-PC", "1.0", "tarmac", 18580, 1)));
    messengertest::FakeMessengerLink link;
    Zorv::CindraUserManager* users = Zorv::CindraUserManager::Create(nullptr);
    users->AddUserRef(Zorv::CindraUserManager::kRoleCurrentUser, "me", 100);
    auto* comm = new Zorv::Communicator(users, &link, nullptr);
    comm->SetMessagingDomain("d.net");
    ASSERT_TRUE(messengertest::StartOnline(link, *comm, {{"al", 11, "A"}}));
    Zorv::GetServiceHub()->SetCommunicator(comm);
    comm->FindBuddy("al")->Invitation()->Invite();
    // The invitation is answered before the game ends, so there is one to withdraw later.
    link.Answer("GINV", {});

    manager.OnGameEnded(); // no game: nothing to withdraw
    EXPECT_EQ(0, link.PendingCount("GRVK"));
    Join();
    manager.OnGameEnded();
    EXPECT_EQ(1, link.PendingCount("GRVK"));

    // The hub lets go of the communicator before it is deleted, and the users it was built on go
    // after it. TearDown calls OnGameEnded once more, when the hub no longer points to it.
    Zorv::GetServiceHub()->SetCommunicator(nullptr);
    delete comm;
    users->Destroy();
    Zorv::Shutdown();
    SocketModuleStop(0);
}

TEST_F(ActiveGames, DataIsQueuedWithItsSenderOrNoneAndEmptyDataIgnored) {
    Join();
    // The first four bytes are the type, 12, under which the message is taken from the queue
    // below.
    const uint8_t chat[] = {0, 0, 0, 12, 0, 0};
    // The pointer is valid here; the length of 0 alone makes the data be ignored.
    manager.OnDataReceived(2, chat, 0, false);
    EXPECT_EQ(CountReceivedOnlineMessages(), 0);
    // FindPeer returns null for 77, yet the message is still queued, only without a sender.
    manager.OnDataReceived(77, chat, sizeof chat, false);
    EXPECT_EQ(CountReceivedOnlineMessages(), 1);
    IOnlineMessage* m = TakeReceivedOnlineMessage(OLMSGType_HubChatMessage);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetPeer(), nullptr) << "a player the game does not know";
    // Taking a message off the queue leaves the caller to free it.
    FreeOnlineMessage(m);
}

} // namespace
