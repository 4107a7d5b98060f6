/*
 * Feeds messages to the adapters that sit between the game and the race flow, and checks what
 * comes out in offline, online and disconnected mode. A message is sent on a port, the active
 * adapter answers with posts, peer messages or direct calls, and the fixture's recorder and fakes
 * turn these into text. The mode flags choose which adapter listens, so they must be set before a
 * message is sent. Later tests cover state that leaves no message, the switch between adapters,
 * the grid's report and the lookup of the current hub through the career.
 */
#include "game/sim/Player.h"
#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/tests/CareerFixture.h"
#include "gameplay/tests/RaceFlowFixture.h"

#include <functional>

namespace {

using namespace RaceFlowTest;
namespace Ports = Hermes::Ports;

constexpr uint32_t kAnn = 501; // local human, player 0
constexpr uint32_t kBea = 502; // local human, player 1
constexpr uint32_t kCid = 503; // remote human
constexpr uint32_t kBot = 504; // local computer driver

// Four opponents of different kinds, three of them in the race. Bea is a local human without a
// racer, so a rule about local humans can be told from one about racers.
class MessageAdapterTest : public RaceFlowFixture {
public:
    void SetUp() override {
        RaceFlowFixture::SetUp();
        CreateMessageAdapters();
        // The reference is used after more opponents have been added. The peers hold opponents
        // through pointers, so a growing list does not move them.
        GOpponent& ann = peers.Add(GOpponent::kLocal | GOpponent::kHuman, kAnn, "Ann", 0);
        peers.Add(GOpponent::kLocal | GOpponent::kHuman, kBea, "Bea", 1);
        GOpponent& cid = peers.Add(GOpponent::kRemote | GOpponent::kHuman, kCid, "Cid");
        GOpponent& bot = peers.Add(GOpponent::kLocal | GOpponent::kArtificial, kBot, "Bot");
        // State 8 counts as still racing; cases that need a finished racer set 10. Ann's finish
        // reason of 2 is there to be seen in her online result, where the computer driver reports
        // 0.
        AddRacer(&ann, 8).results.finishReason = 2; // car1
        AddRacer(&cid, 8);                          // car2
        AddRacer(&bot, 8);                          // car3
    }

    // Sends a message on a port and returns what it led to.
    std::vector<std::string> Deliver(Hermes::Message& message, Hermes::PortKey port) {
        // Send delivers at once, so the recorder has by now heard the input itself, and clearing
        // removes it. What the adapters posted is still queued and comes out with Take, so the
        // result holds only the reactions.
        message.Send(port);
        Recorder::heard.clear();
        return recorder->Take();
    }

    // Returns what was called since the last time and empties both lists. Online calls come before
    // peer calls whatever their real order, so order can be checked only within one of the two.
    std::vector<std::string> Calls() {
        std::vector<std::string> all = online.calls;
        all.insert(all.end(), peers.calls.begin(), peers.calls.end());
        online.calls.clear();
        peers.calls.clear();
        return all;
    }
};

// The input messages of the table.
Hermes::MHubCarChanged CarChanged(uint32_t car, int player) {
    Hermes::MHubCarChanged m;
    m.CarHandle = car;
    m.PlayerIndex = player;
    return m;
}
// Sets four of the six switches. They appear as the ones in "101011", and the two left at their
// defaults are the zeros, so a switch written in the wrong place changes the text.
Hermes::MHubEventChanged EventChanged() {
    Hermes::MHubEventChanged m;
    m.EventIndex = 5;
    m.MinPlayers = 2;
    m.Collisions = 1;
    m.NOS = 1;
    m.AIOpponents = 1;
    m.GameRanked = 1;
    return m;
}
// Cars are numbered from 1 in the order the racers were added, while race slots count from 0: car
// 3 is the computer driver in slot 2.
Hermes::MNotifyRacerFinished Finished(int car, int reason) {
    return Hermes::MNotifyRacerFinished(Car(car), reason);
}
Hermes::MNotifyEventReady EventReady(bool destroyed) {
    Hermes::MNotifyEventReady m;
    m.VehicleDestroyed = destroyed ? 1 : 0;
    return m;
}
// The times are exact in binary, so they print as 61.5 and 60. Opponent 0x1234 prints as 4660. The
// offline post names the sector first and the online peer message the opponent first.
Hermes::MNotifySectorTriggerEnter Sector() {
    Hermes::MNotifySectorTriggerEnter m;
    m.SectorTriggerIndex = 2;
    m.OpponentId = 0x1234;
    m.RacerTime = 61.5f;
    m.RacerTargetTime = 60.0f;
    return m;
}
Hermes::MNotifyHandicapEntered Handicap(int car) {
    Hermes::MNotifyHandicapEntered m;
    m.Racer = Car(car);
    return m;
}
// For an offline race flow the reason is a set of bits: 0x7 has bit 8 clear and stays, 0x8 has it
// set and quits. Online and disconnected, the race flow quits with reason 0 or 1 as well.
Hermes::MNotifyEscaped Escaped(int reason) {
    Hermes::MNotifyEscaped m;
    m.Reason = reason;
    return m;
}
template <class M> M Plain() {
    return M();
}

// One row is one message in one mode. Messages that were heard and direct calls are compared
// separately, and an empty list is a claim too: nothing of that sort may happen.
struct AdapterCase {
    const char* what;
    uint32_t mode;
    std::function<void(MessageAdapterTest&)> setup;
    std::function<Hermes::Message*()> message; // built fresh for the row
    Hermes::PortKey port;
    std::vector<std::string> heard;
    std::vector<std::string> calls;
};

// The message must outlive the call that returns its address, so it sits in a static, one for each
// message type. Rows of the same type share it, so the pointer has to be used before the next such
// row asks for its message. It is set again from the row's copy each time, so changes made during
// delivery do not carry over.
template <class M> std::function<Hermes::Message*()> Make(M m) {
    return [m]() mutable -> Hermes::Message* {
        static M held;
        held = m;
        return &held;
    };
}

const auto kNone = [](MessageAdapterTest&) {};

// The same inputs appear under several modes, so the rows can be read against each other: what
// offline play answers itself or passes on, online play mostly turns into a peer message or an
// online call, and disconnected play mostly ignores.
TEST_F(MessageAdapterTest, EachModeTurnsEachMessageIntoItsPostsOrPeerMessages) {
    const uint32_t kOff = kGameMode_Offline, kOn = kGameMode_Online, kDis = kGameMode_Disconnected;
    const std::vector<AdapterCase> cases = {
        // Offline: on to "Gameplay", or answered here.
        {"offline car change: acknowledged first",
         kOff,
         kNone,
         Make(CarChanged(7, 1)),
         Ports::kFrontend,
         {"Gameplay MHubCarChangedAcknowledge 1 1", "Gameplay MHubCarChanged 7 1"},
         {}},
        {"offline event change: acknowledged, passed on, then loaded",
         kOff,
         kNone,
         Make(EventChanged()),
         Ports::kFrontend,
         {"Gameplay MHubEventChangedAcknowledge", "Gameplay MHubEventChanged 5 2 101011",
          "Gameplay MHubEventLoad"},
         {}},
        {"offline event start",
         kOff,
         kNone,
         Make([] {
             Hermes::MHubEventStart m;
             m.EventIndex = 4;
             return m;
         }()),
         Ports::kFrontend,
         {"Gameplay MHubEventStart 4"},
         {}},
        {"offline arbitration: exit posted on the race flow's port, then passed on",
         kOff,
         kNone,
         Make(Plain<Hermes::MNotifyArbitrationEntered>()),
         Ports::kGameplay,
         {"RaceFlow MNotifyExitArbitration", "Gameplay MNotifyExitArbitration"},
         {}},
        {"offline matchup",
         kOff,
         kNone,
         Make(Plain<Hermes::MNotifyMatchupEntered>()),
         Ports::kOnlineHub,
         {"Gameplay MNotifyMatchupEntered"},
         {}},
        {"offline hub activity: nothing",
         kOff,
         kNone,
         Make(Plain<Hermes::MHubActivityStateChanged>()),
         Ports::kFrontend,
         {},
         {}},
        {"offline career hub entered: hub map slot 0 and presence",
         kOff,
         [](MessageAdapterTest& t) {
             // The hub flags are left at the fixture's default, which goes to map slot 0. The map
             // and presence calls have separate conditions, and this row meets both.
             t.online.hubMaps = true;
             t.online.loggedIn = true;
         },
         Make(Plain<Hermes::MHubEntered>()),
         Ports::kFrontend,
         {},
         {"hub map 0 4369", "presence 4369"}},
        {"offline other hub entered, maps not set up: presence only",
         kOff,
         [](MessageAdapterTest& t) {
             // 8 is the flag value of a custom hub. Without the maps set up no slot is written,
             // but being logged in is enough for presence.
             t.peers.hubFlags = 8;
             t.online.loggedIn = true;
         },
         Make(Plain<Hermes::MHubEntered>()),
         Ports::kFrontend,
         {},
         {"presence 4369"}},
        {"offline custom hub entered: slot 1, logged out",
         kOff,
         [](MessageAdapterTest& t) {
             // The other half of the pair: the maps are set up and nobody is logged in, so slot 1
             // is written and no presence is sent.
             t.peers.hubFlags = 8;
             t.online.hubMaps = true;
         },
         Make(Plain<Hermes::MHubEntered>()),
         Ports::kFrontend,
         {},
         {"hub map 1 4369"}},
        {"offline racer finish, a human still racing: nothing",
         kOff,
         kNone,
         Make(Finished(1, 6)),
         Ports::kOnlineHub,
         {},
         {}},
        {"offline racer finish, every racer done: race finished",
         kOff,
         [](MessageAdapterTest& t) { t.race->StateOverrideAll(10); },
         Make(Finished(1, 6)),
         Ports::kOnlineHub,
         {"Gameplay MNotifyRaceFinished 0"},
         {}},
        {"offline racer finish, only a computer still racing: race finished",
         kOff,
         [](MessageAdapterTest& t) { t.race->Slot(0).state = t.race->Slot(1).state = 10; },
         Make(Finished(3, 2)),
         Ports::kOnlineHub,
         {"Gameplay MNotifyRaceFinished 0"},
         {}},
        {"offline reason 0: nothing",
         kOff,
         [](MessageAdapterTest& t) { t.race->StateOverrideAll(10); },
         Make(Finished(1, 0)),
         Ports::kOnlineHub,
         {},
         {}},
        {"offline event ready: the next heat",
         kOff,
         kNone,
         Make(EventReady(false)),
         Ports::kGameplay,
         {"Gameplay MNotifyLoadHeat 1 0"},
         {}},
        {"offline event ready, vehicle destroyed: the heat still advances, then exit",
         kOff,
         kNone,
         Make(EventReady(true)),
         Ports::kGameplay,
         {"Gameplay MNotifyExitEvent"},
         {}},
        {"offline event ready in the last heat: exit",
         kOff,
         [](MessageAdapterTest& t) { t.peers.heat = 2; },
         Make(EventReady(false)),
         Ports::kGameplay,
         {"Gameplay MNotifyExitEvent"},
         {}},
        {"offline event ready without a hub: nothing",
         kOff,
         [](MessageAdapterTest& t) { t.peers.hub = false; },
         Make(EventReady(false)),
         Ports::kGameplay,
         {},
         {}},
        {"offline sector trigger",
         kOff,
         kNone,
         Make(Sector()),
         Ports::kOnlineHub,
         {"Gameplay MNotifySectorTriggerEnter 2 4660 61.5 60"},
         {}},
        {"offline handicap entered",
         kOff,
         kNone,
         Make(Handicap(2)),
         Ports::kGameplay,
         {"Gameplay MNotifyInitiateHandicap car2"},
         {}},
        {"offline escape: the online game ends",
         kOff,
         kNone,
         Make(Escaped(0)),
         Ports::kGameplay,
         {},
         {"leave game"}},
        {"offline escape of the race flow without bit 8: stays",
         kOff,
         kNone,
         Make(Escaped(0x7)),
         Ports::kOnlineHub,
         {},
         {}},
        {"offline escape of the race flow with bit 8: to the front end",
         kOff,
         kNone,
         Make(Escaped(0x8)),
         Ports::kOnlineHub,
         {"quit 3 0"},
         {}},
        {"offline race state and gameplay car change: nothing",
         kOff,
         kNone,
         Make(CarChanged(7, 0)),
         Ports::kGameplay,
         {},
         {}},

        // Online: peer messages and online play's sends.
        {"online car change: car data for the local human of that player",
         kOn,
         kNone,
         Make(CarChanged(7, 0)),
         Ports::kFrontend,
         {"peer PlayerCarData 501 0 2501422C 7 Ann A1B2C3D4 92"},
         {}},
        {"online car change of a car without an entry: nothing",
         kOn,
         kNone,
         Make(CarChanged(9, 0)),
         Ports::kFrontend,
         {},
         {}},
        {"online event change: sent when the hub exists",
         kOn,
         kNone,
         Make(EventChanged()),
         Ports::kFrontend,
         {},
         {"event settings 5 2 101011"}},
        {"online event change without a hub: nothing",
         kOn,
         [](MessageAdapterTest& t) { t.online.onlineHub = false; },
         Make(EventChanged()),
         Ports::kFrontend,
         {},
         {}},
        {"online gameplay event change: not heard",
         kOn,
         kNone,
         Make(EventChanged()),
         Ports::kGameplay,
         {},
         {}},
        {"online event start",
         kOn,
         kNone,
         Make([] {
             Hermes::MHubEventStart m;
             m.EventIndex = 1;
             return m;
         }()),
         Ports::kFrontend,
         {"Gameplay MHubEventStart 1"},
         {}},
        {"online arbitration",
         kOn,
         kNone,
         Make(Plain<Hermes::MNotifyArbitrationEntered>()),
         Ports::kGameplay,
         {"peer ReadyForArbitration"},
         {}},
        {"online matchup",
         kOn,
         kNone,
         Make(Plain<Hermes::MNotifyMatchupEntered>()),
         Ports::kOnlineHub,
         {"peer HeatLoaded"},
         {}},
        {"online hub activity",
         kOn,
         kNone,
         Make([] {
             // Set to 1 so that the value passed on can be told from a default of 0. The same
             // message does nothing offline.
             Hermes::MHubActivityStateChanged m;
             m.IsActive = 1;
             return m;
         }()),
         Ports::kFrontend,
         {},
         {"activity 1"}},
        {"online hub entered: every local human enters the online hub",
         kOn,
         kNone,
         Make(Plain<Hermes::MHubEntered>()),
         Ports::kFrontend,
         {},
         {"enter hub 501", "enter hub 502"}},
        {"online local racer finished: hurry-up and the results",
         kOn,
         kNone,
         Make(Finished(1, 6)),
         Ports::kOnlineHub,
         {"Gameplay MStartHurryUpTimer 30", "peer RacerFinished 501 reason 2"},
         {}},
        {"online remote racer finished: hurry-up only",
         kOn,
         kNone,
         Make(Finished(2, 6)),
         Ports::kOnlineHub,
         {"Gameplay MStartHurryUpTimer 30"},
         {}},
        {"online computer racer finished, all done: race finished and results",
         kOn,
         [](MessageAdapterTest& t) { t.race->StateOverrideAll(10); },
         Make(Finished(3, 4)),
         Ports::kOnlineHub,
         {"Gameplay MNotifyRaceFinished 0", "peer RacerFinished 504 reason 0"},
         {}},
        {"online reason 0: nothing", kOn, kNone, Make(Finished(1, 0)), Ports::kOnlineHub, {}, {}},
        {"online event ready", kOn, kNone, Make(EventReady(true)), Ports::kGameplay, {"peer EventReady"}, {}},
        {"online sector trigger",
         kOn,
         kNone,
         Make(Sector()),
         Ports::kOnlineHub,
         {"peer SectorCrossed 4660 2 61.5 60"},
         {}},
        {"online handicap of a local racer",
         kOn,
         kNone,
         Make(Handicap(3)),
         Ports::kGameplay,
         {"peer RacerReady 504"},
         {}},
        {"online handicap of a remote racer: nothing",
         kOn,
         kNone,
         Make(Handicap(2)),
         Ports::kGameplay,
         {},
         {}},
        {"online escape of the race flow: to the front end",
         kOn,
         kNone,
         Make(Escaped(0)),
         Ports::kOnlineHub,
         {"quit 3 0"},
         {}},

        // Disconnected: only the arbitration and matchup of the offline flow.
        {"disconnected arbitration",
         kDis,
         kNone,
         Make(Plain<Hermes::MNotifyArbitrationEntered>()),
         Ports::kGameplay,
         {"RaceFlow MNotifyExitArbitration", "Gameplay MNotifyExitArbitration"},
         {}},
        {"disconnected matchup",
         kDis,
         kNone,
         Make(Plain<Hermes::MNotifyMatchupEntered>()),
         Ports::kOnlineHub,
         {"Gameplay MNotifyMatchupEntered"},
         {}},
        {"disconnected car change: nothing", kDis, kNone, Make(CarChanged(7, 0)), Ports::kFrontend, {}, {}},
        {"disconnected racer finished: nothing",
         kDis,
         [](MessageAdapterTest& t) { t.race->StateOverrideAll(10); },
         Make(Finished(1, 6)),
         Ports::kOnlineHub,
         {},
         {}},
        {"disconnected sector trigger: nothing", kDis, kNone, Make(Sector()), Ports::kOnlineHub, {}, {}},
        {"disconnected escape of the race flow: to the front end",
         kDis,
         kNone,
         Make(Escaped(1)),
         Ports::kOnlineHub,
         {"quit 3 0"},
         {}},
    };
    for (const AdapterCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from a new fixture, because rows change heats, racer states and
        // subscriptions. The test framework has already run SetUp once and will run TearDown at
        // the end, so tearing down first keeps the two in pairs.
        TearDown();
        SetUp();
        SetGameModeFlags(c.mode);
        // Runs after the mode is chosen, so a row can change what the active adapter will find
        // without being undone by the switch.
        c.setup(*this);
        // Throws away calls caused by the mode switch or the row's setup, so that the later
        // comparison sees only what the message caused.
        Calls();
        // The message is delivered before the calls are read, because the adapter makes them
        // during delivery.
        EXPECT_EQ(Deliver(*c.message(), c.port), c.heard);
        EXPECT_EQ(Calls(), c.calls);
    }
}

// Covers effects that neither a post nor a call would show: opponent states, the heat number,
// global flags and the online race state.
TEST_F(MessageAdapterTest, OpponentsAndFlagsTheAdaptersSet) {
    SetGameModeFlags(kGameMode_Offline);
    Hermes::MHubEventChanged changed = EventChanged();
    Deliver(changed, Ports::kGameplay);
    // The state must reach all four opponents, the remote one, the computer driver and Bea without
    // a racer included.
    for (auto& opponent : peers.opponents)
        EXPECT_EQ(opponent->GetState(), 3) << opponent->GetKey();

    Hermes::MNotifyEventReady ready = EventReady(true);
    Deliver(ready, Ports::kGameplay);
    EXPECT_EQ(peers.heat, 1) << "a destroyed vehicle still advances the heat";
    // 2 is the last heat. From here the event being ready leaves the number alone, while the same
    // message took it from 0 to 1 just before.
    peers.heat = 2;
    Deliver(ready, Ports::kGameplay);
    EXPECT_EQ(peers.heat, 2);

    Hermes::MNotifyEscapeSafe safe;
    safe.IsSafe = 1;
    Deliver(safe, Ports::kGameplay);
    EXPECT_TRUE(GetEscapeSafeFlag());
    // Cleared through a second message, which shows that the flag follows the message's value and
    // is not merely switched on by its arrival.
    safe.IsSafe = 0;
    Deliver(safe, Ports::kGameplay);
    EXPECT_FALSE(GetEscapeSafeFlag());

    // Both fields start away from the values checked below, so the escape itself must write them.
    // This happens with the offline adapter active, although the state belongs to online play.
    OnlineRaceState::Get().state = 6;
    OnlineRaceState::Get().startTimeValid = 1;
    Hermes::MNotifyEscaped escaped;
    Deliver(escaped, Ports::kGameplay);
    EXPECT_EQ(OnlineRaceState::Get().state, 7);
    EXPECT_EQ(OnlineRaceState::Get().startTimeValid, 0);

    Hermes::MHubEntered entered;
    // Online goes first so that the flag is 1 when the offline adapter hears the same message; its
    // 0 is then a real change and not the starting value.
    SetGameModeFlags(kGameMode_Online);
    Deliver(entered, Ports::kFrontend);
    EXPECT_EQ(GetOnlineHubFlag(), 1);
    SetGameModeFlags(kGameMode_Offline);
    Deliver(entered, Ports::kFrontend);
    EXPECT_EQ(GetOnlineHubFlag(), 0);
}

// A local player of the player list.
class ListedPlayer final : public UCOM::Object, public IPlayer {
public:
    // Being constructed is enough to be counted among the players, so the test controls the number
    // by the lifetime of these objects.
    ListedPlayer() : IPlayer(this, true) {}
};

// Offline, the hurry-up timer needs more than one player, a human finisher and reason 6. Each of
// the three is left out once, and nothing may then be posted.
TEST_F(MessageAdapterTest, OfflineHurryUpOnlyWithMoreThanOnePlayer) {
    SetGameModeFlags(kGameMode_Offline);
    Hermes::MNotifyRacerFinished finished = Finished(1, 6);
    // Players may be listed already, so the count is taken relative to this. Two more always make
    // more than one.
    const unsigned players = Sim::CountPlayers();
    {
        ListedPlayer first, second;
        ASSERT_EQ(Sim::CountPlayers(), players + 2);
        // The others are still racing, so the timer is the only post and no race finished message
        // joins it.
        EXPECT_EQ(Deliver(finished, Ports::kOnlineHub),
                  std::vector<std::string>{"Gameplay MStartHurryUpTimer 30"});
        // A computer racer's finish starts no timer; nor does another reason.
        Hermes::MNotifyRacerFinished computer = Finished(3, 6);
        EXPECT_TRUE(Deliver(computer, Ports::kOnlineHub).empty());
        Hermes::MNotifyRacerFinished other = Finished(1, 2);
        EXPECT_TRUE(Deliver(other, Ports::kOnlineHub).empty());
    }
    // The check needs at most one player, which holds only if the list was that short before the
    // block added its two.
    if (players <= 1) {
        EXPECT_TRUE(Deliver(finished, Ports::kOnlineHub).empty()) << "one player: no timer";
    }
}

// In a drag race the next heat is loaded with a drawn handicap, where the fixture's other offline
// rows get 0. The value varies, so only its range from 0 up to but not including 5 is checked.
TEST_F(MessageAdapterTest, DragRacesDrawAHandicapOffline) {
    SetGameModeFlags(kGameMode_Offline);
    RaceRecord record{};
    // The parameters point at the record, so changing the race type in the record below changes
    // the race without building new parameters.
    GRaceParameters params(0x51000001u, &record);
    race->SetRaceParameters(&params);
    for (int type : {16, 22}) {
        record.raceType = int8_t(type);
        // Back to the first heat, since the pass before moved it on; both passes then expect heat
        // 1 to be loaded.
        peers.heat = 0;
        Hermes::MNotifyEventReady ready = EventReady(false);
        ready.Send(Ports::kGameplay);
        // Drops the input message, which the recorder heard during Send. The post is still in the
        // queue until the pump on the next line.
        Recorder::heard.clear();
        EventSys::PumpGeneralQueue();
        ASSERT_EQ(Recorder::heard.size(), 1u);
        // Starts below the valid range, so a value that was never read cannot pass. A result of 1
        // from sscanf means that the text before the number matched as well.
        float handicap = -1.0f;
        ASSERT_EQ(std::sscanf(Recorder::heard[0].c_str(), "Gameplay MNotifyLoadHeat 1 %f", &handicap), 1);
        EXPECT_GE(handicap, 0.0f);
        EXPECT_LT(handicap, 5.0f);
    }
    // The race only borrows the parameters, which are local to this test, so they are taken away
    // before they go out of scope.
    race->SetRaceParameters(nullptr);
}

// Bits 1, 2 and 4 stand for offline, online and disconnected, at adapter indexes 0, 1 and 2. When
// several are set, the lowest bit decides.
TEST_F(MessageAdapterTest, GameModeFlagsChooseOneAdapter) {
    GIMessageAdapter* offline = GetMessageAdapter(0);
    GIMessageAdapter* onlineAdapter = GetMessageAdapter(1);
    GIMessageAdapter* disconnected = GetMessageAdapter(2);
    ASSERT_NE(offline, nullptr);

    // 3 holds both the offline and the online bit. The offline adapter is chosen, but the flags
    // are kept as given, so the game still counts as online.
    SetGameModeFlags(3);
    EXPECT_TRUE(offline->IsActive()) << "bit 1 wins";
    EXPECT_FALSE(onlineAdapter->IsActive());
    EXPECT_EQ(GetGameModeFlags(), 3u);
    EXPECT_TRUE(IsOnlineGameMode());

    // The flags become 0 without any adapter being stopped, so zero flags do not mean that no
    // adapter is listening.
    SetGameModeFlags(0);
    EXPECT_EQ(GetGameModeFlags(), 0u);
    EXPECT_TRUE(offline->IsActive()) << "no mode bit: the active adapter stays";

    // 6 holds the online and the disconnected bit, and online comes first.
    SetGameModeFlags(6);
    EXPECT_FALSE(offline->IsActive());
    EXPECT_TRUE(onlineAdapter->IsActive());
    EXPECT_FALSE(disconnected->IsActive());

    // Activating twice subscribes once.
    SetGameModeFlags(2);
    // The adapter is active already. A second subscription would make the count 3 and have each
    // message handled twice.
    onlineAdapter->Activate();
    EXPECT_EQ(Hermes::CountHandlers(Ports::kFrontend, Hermes::MHubCarChanged::kKind), 2u)
        << "the online adapter and the recorder";

    // What each adapter subscribes.
    using H = GIMessageAdapter;
    // The numbers are handler positions in the adapter's enumeration. Online lacks 5, which
    // offline has, and adds 20 and 21; disconnected has only seven. A handler added to an adapter
    // needs its number here.
    const struct {
        int mode;
        std::vector<int> handlers;
    } sets[] = {
        {1, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
        {2, {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {4, {6, 7, 8, 11, 15, 16, 17}},
    };
    for (const auto& s : sets) {
        SetGameModeFlags(uint32_t(s.mode));
        // Turns the mode bit into an index: 1 gives 0, 2 gives 1 and 4 gives 2.
        GIMessageAdapter* active = GetMessageAdapter(s.mode == 1 ? 0 : s.mode == 2 ? 1 : 2);
        std::vector<int> subscribed;
        // A handle of 0 means not subscribed. The loop runs over the whole range, so an unexpected
        // subscription is found as well as a missing one.
        for (int h = H::kFrontendHubCarChanged; h < H::kHandlerEnd; ++h)
            if (active->GetHandle(h) != 0) subscribed.push_back(h);
        EXPECT_EQ(subscribed, s.handlers) << "mode " << s.mode;
    }
    DeactivateGameModeAdapters();
    for (int mode = 0; mode < 3; ++mode)
        EXPECT_FALSE(GetMessageAdapter(mode)->IsActive());
}

// Online, an event that becomes ready while one is loading leaves a heat pending until the load
// message is heard. If the adapter stops in between, it must load the heat itself, or the race
// would wait for a message that no longer comes.
TEST_F(MessageAdapterTest, PendingHeatAdvancesWhenTheOnlineAdapterStops) {
    const struct {
        const char* what;
        int heat;
        bool loadHeatHeard; // the heat was loaded before the adapter stopped
        std::vector<std::string> posts;
        int heatAfter;
    } cases[] = {
        {"a pending heat advances", 0, false, {"Gameplay MNotifyLoadHeat 1 0"}, 1},
        {"in the last heat it reloads the same heat", 2, false, {"Gameplay MNotifyLoadHeat 2 0"}, 2},
        {"a heat already loaded is not pending", 0, true, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SetGameModeFlags(kGameMode_Online);
        peers.heat = c.heat;
        // Set before the ready message, because only in this state does the message leave a heat
        // pending.
        OnlineRaceState::Get().state = OnlineRaceState::kLoadingEvent;
        Hermes::MNotifyEventReady ready;
        ready.Send(Ports::kGameplay);
        EXPECT_TRUE(static_cast<GOnlineMessageAdapter*>(GetMessageAdapter(1))->IsHeatPending());
        if (c.loadHeatHeard) {
            // Stands for the load arriving in time. Hearing it clears the pending flag, so the
            // switch below has nothing left to do.
            Hermes::MNotifyLoadHeat load;
            load.Send(Ports::kGameplay);
        }
        // Removes what the ready and load messages led to, so that the comparisons below see only
        // the effects of the mode switch.
        recorder->Take();
        Calls();
        // The switch stops the online adapter, and that is what triggers the pending heat. With
        // heat 0 pending it loads heat 1; in heat 2, the last, it loads 2 again.
        SetGameModeFlags(kGameMode_Offline);
        std::vector<std::string> heard = recorder->Take();
        EXPECT_EQ(heard, c.posts);
        EXPECT_EQ(peers.heat, c.heatAfter);
        if (!c.posts.empty()) {
            // The heat that ended is reported by its old number: a move from 0 to 1 gives "end
            // heat 0".
            EXPECT_EQ(Calls(), std::vector<std::string>{"end heat " + std::to_string(c.heat)});
        }
    }

    // Outside event loading the event being ready leaves no heat pending,
    // and activation clears a pending flag.
    SetGameModeFlags(kGameMode_Online);
    OnlineRaceState::Get().state = OnlineRaceState::kInHub;
    Hermes::MNotifyEventReady ready;
    ready.Send(Ports::kGameplay);
    EXPECT_FALSE(static_cast<GOnlineMessageAdapter*>(GetMessageAdapter(1))->IsHeatPending());
}

// The grid's report: the matchup, then a handicap for each local racer on the
// grid (a remote one and one already racing stay out). Online these become
// the host's heat-loaded and racer-ready reports. After an intro that entered
// the matchup itself, only the racers report: the heat is not reported twice.
TEST_F(MessageAdapterTest, TheGridReadyReportsTheHeatAndEachLocalRacerOnTheGrid) {
    const struct {
        const char* what;
        uint32_t mode;
        // A plain function pointer, so the same row layout can run either the full report or the
        // one for racers alone.
        void (*report)();
        std::vector<std::string> heard;
    } cases[] = {
        {"online: heat loaded, then each local racer ready",
         kGameMode_Online,
         &PostGridReady,
         {"RaceFlow MNotifyMatchupEntered", "peer HeatLoaded", "peer RacerReady 504"}},
        {"offline: passed on to the race flow",
         kGameMode_Offline,
         &PostGridReady,
         {"RaceFlow MNotifyMatchupEntered", "Gameplay MNotifyMatchupEntered", "Gameplay MNotifyInitiateHandicap car3"}},
        {"online, after the intro's matchup: each local racer ready only",
         kGameMode_Online,
         &PostRacersReady,
         {"peer RacerReady 504"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        SetGameModeFlags(c.mode);
        // Ann (local) is already racing; Cid (remote) and Bot (local) stand
        // on the grid.
        race->GetRacerInfoByIndex(1)->state = kRacerStateOnGrid;
        // Racer indexes count from 0, so 1 is Cid and 2 is Bot. Ann at 0 keeps state 8, and Bot is
        // the only one both local and on the grid, which is why one racer is reported.
        race->GetRacerInfoByIndex(2)->state = kRacerStateOnGrid;
        recorder->Take();
        c.report();
        EXPECT_EQ(recorder->Take(), c.heard);
    }
    // Without a race status only the matchup is reported.
    TearDown();
    SetUp();
    SetGameModeFlags(kGameMode_Online);
    // Cleared before the instance is destroyed, so the fixture does not hold a pointer to an
    // object that is gone.
    race = nullptr;
    GRaceStatus::DestroyInstance();
    recorder->Take();
    PostGridReady();
    // The racers are found through the race status, so without it no racer can be reported, but
    // the matchup still goes out.
    EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"RaceFlow MNotifyMatchupEntered", "peer HeatLoaded"}));
}

} // namespace

namespace {

// Uses the career data instead of the race flow fixture, so that the real lookup of the current
// hub runs and not a canned answer.
class CareerHubForAdapters : public CareerTest::CareerData {
protected:
    class Parts final : public CareerSectionParts {
    public:
        GHub* CurrentHub() override { return hub; }
        // Null until a test sets it, which means that the career has no current hub.
        GHub* hub = nullptr;
    };
};

TEST_F(CareerHubForAdapters, TheCurrentHubIsTheCareersWithItsFlags) {
    Parts parts;
    CareerSectionPartsService::Scoped installed(parts);
    RaceFlowPeers peers; // not replaced: asks the career
    // Both start at a value that no case expects. The last hub has flags of 0, and only a real
    // write can turn the 1 into that.
    uint32_t key = 1;
    int32_t flags = 1;
    // No hub is set yet, so the lookup must return false instead of reading through the null
    // pointer.
    EXPECT_FALSE(peers.GetCurrentHub(key, flags));
    const struct {
        uint32_t hub;
        int32_t flags;
    } cases[] = {
        {CareerTest::kHubOneAtATime, 6}, {CareerTest::kHubCustom, 8}, {CareerTest::kHubNoAttributes, 0}};
    for (const auto& c : cases) {
        GHub hub(c.hub);
        // Set anew on each pass, because the hub of the pass before no longer exists when the next
        // lookup is made.
        parts.hub = &hub;
        ASSERT_TRUE(peers.GetCurrentHub(key, flags));
        EXPECT_EQ(key, c.hub);
        EXPECT_EQ(flags, c.flags) << std::hex << c.hub;
    }
}

} // namespace
