/*
 * Drives online race messages from filled fields to wire bytes, back into fields, and through the
 * dispatcher that applies them. A message is encoded and its bytes compared with a hand-built
 * layout in which the type id is the first big-endian word. Received bytes are then either read
 * directly or given to ProcessReceivedOnlineMessage, whose effects show up as posts in the
 * recorder and calls on the peers and online doubles. What a message does depends on the shared
 * OnlineRaceState, so tests set its state before dispatching. The last test runs the game flow
 * itself to show that this shared state is reset.
 */
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/main/Frame.h"
#include "game/main/StartupOptions.h"
#include "gameplay/GameplayStartup.h"
#include "gameplay/tests/RaceFlowFixture.h"

#include <functional>

namespace {

using namespace RaceFlowTest;

// The wire form of a message built for sending.
std::vector<uint8_t> Wire(IOnlineMessage& m, int* bits = nullptr) {
    // Encode fills the stream, so it has to come before the position, buffer and byte count are
    // read. The bytes are copied out, which lets a test go on using them after the message is
    // gone.
    m.Encode();
    if (bits != nullptr) *bits = m.GetStream().GetWritePosition();
    const uint8_t* b = m.GetStream().GetBuffer();
    return std::vector<uint8_t>(b, b + m.GetStream().GetByteCount());
}

// Builds a message over received bytes and reads its fields at once. The message comes back even
// when the read fails, so callers check the flag before trusting any field. The deleter is
// FreeOnlineMessage because messages are given back through it and not by a plain delete.
template <class M> std::unique_ptr<M, void (*)(M*)> Read(const std::vector<uint8_t>& bytes, bool* read) {
    M* m = new M(nullptr, bytes.data(), int(bytes.size()));
    *read = m->ReadFields();
    return {m, [](M* p) { FreeOnlineMessage(p); }};
}

// Lays words out most significant byte first, independently of the message stream, so an expected
// layout does not lean on the code under test. For example 0x1234 becomes 00 00 12 34.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(uint8_t(w >> s));
    return out;
}

class OnlineRaceMessageTest : public RaceFlowFixture {
public:
    void SetUp() override {
        RaceFlowFixture::SetUp();
        RegisterOnlineRaceMessages();
    }
};

TEST_F(OnlineRaceMessageTest, SectorCrossedIsFiveWordsAndReadsBack) {
    OLMSG_SectorCrossed sent;
    sent.opponentKey = 0x1234;
    sent.sectorTriggerIndex = 2;
    sent.racerTime = 61.5f;
    sent.racerTargetTime = 60.0f;
    int bits = 0;
    const std::vector<uint8_t> wire = Wire(sent, &bits);
    // Five 32-bit words: the type id 23, the key, the trigger index and the two times, 5 * 32 =
    // 160 bits. The times travel as raw IEEE float bits, so 61.5 is 0x42760000 and 60.0 is
    // 0x42700000.
    EXPECT_EQ(bits, 160);
    EXPECT_EQ(wire, Bytes({23, 0x1234, 2, 0x42760000, 0x42700000}));
    EXPECT_FALSE(sent.NeedsEncoding());

    bool read = false;
    auto back = Read<OLMSG_SectorCrossed>(wire, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(back->opponentKey, 0x1234u);
    EXPECT_EQ(back->sectorTriggerIndex, 2);
    EXPECT_EQ(back->racerTime, 61.5f);
    EXPECT_EQ(back->racerTargetTime, 60.0f);
}

TEST_F(OnlineRaceMessageTest, BodySizesOnTheWire) {
    OLMSG_EventReady eventReady;
    OLMSG_HeatLoaded heatLoaded;
    OLMSG_ReadyForArbitration arbitration;
    OLMSG_RacerReady racerReady;
    racerReady.opponentKey = 9;
    const struct {
        IOnlineMessage* message;
        std::vector<uint8_t> wire;
    } cases[] = {
        {&eventReady, Bytes({15})},
        {&heatLoaded, Bytes({18})},
        {&arbitration, Bytes({27})},
        {&racerReady, Bytes({20, 9})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wire(*c.message), c.wire) << c.message->GetTypeId();

    OLMSG_RacerFinished finished;
    EXPECT_EQ(finished.opponentKey, 0u);
    EXPECT_EQ(finished.GetReason(), 0u);
    finished.opponentKey = 0xABCD;
    finished.racerResults[0] = 0x0A;
    finished.racerResults[1] = 0x02;
    finished.racerResults[111] = 0x77;
    int bits = 0;
    const std::vector<uint8_t> wire = Wire(finished, &bits);
    // Type id 4 bytes, key 4, block length 2 and the block itself 112 make 122 bytes, or 976 bits.
    // The block therefore starts at byte 10 and ends at byte 121.
    EXPECT_EQ(bits, 976);
    EXPECT_EQ(wire.size(), 122u);
    EXPECT_EQ(wire[8], 0);
    EXPECT_EQ(wire[9], 112) << "the block's length field";
    EXPECT_EQ(wire[10], 0x0A);
    EXPECT_EQ(wire[121], 0x77);
    bool read = false;
    auto back = Read<OLMSG_RacerFinished>(wire, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(back->opponentKey, 0xABCDu);
    // The block is a byte image, so unlike the words around it its first word is little-endian:
    // 0x0A + (0x02 << 8) = 0x20A.
    EXPECT_EQ(back->GetReason(), 0x20Au) << "the first word, least significant byte first";
    EXPECT_EQ(back->racerResults[111], 0x77);
}

TEST_F(OnlineRaceMessageTest, PlayerCarDataIs1994BytesPlusTheName) {
    const std::string name(31, 'n');
    OLMSG_PlayerCarData sent;
    sent.opponentKey = 501;
    sent.protocolValue = GetOnlineProtocolValue();
    sent.carHandle = 7;
    std::memcpy(sent.playerName, name.c_str(), 31);
    sent.SetCarKey(0xA1B2C3D4u);
    sent.blueprint[0] = 1;
    sent.blueprint[1963] = 2;
    const std::vector<uint8_t> wire = Wire(sent);
    // Five words take 20 bytes, then come three blocks, each behind a 2-byte length: the name
    // (31), the car key (4) and the blueprint (1964). That is 20 + 2 + 31 + 2 + 4 + 2 + 1964 =
    // 2025; with an empty name it is 1994.
    EXPECT_EQ(wire.size(), 2025u);
    // The key block follows the name, so its place moves with the name's length: 20 + 2 + 31 = 53.
    // Its length is big-endian like every length here, while the key inside it is little-endian.
    EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 53, wire.begin() + 59),
              (std::vector<uint8_t>{0, 4, 0xD4, 0xC3, 0xB2, 0xA1}))
        << "the key block, least significant byte first";

    bool read = false;
    auto back = Read<OLMSG_PlayerCarData>(wire, &read);
    ASSERT_TRUE(read);
    EXPECT_EQ(back->opponentKey, 501u);
    EXPECT_EQ(back->sessionPlayer, 0u) << "senders leave the session player 0";
    EXPECT_EQ(back->protocolValue, 0x2501422Cu);
    EXPECT_EQ(back->carHandle, 7u);
    EXPECT_EQ(back->playerName, name);
    EXPECT_EQ(back->GetCarKey(), 0xA1B2C3D4u);
    EXPECT_EQ(back->blueprint[0], 1);
    EXPECT_EQ(back->blueprint[1963], 2);

    OLMSG_PlayerCarData empty;
    EXPECT_EQ(Wire(empty).size(), 1994u);
    FreeOnlineMessage(new OLMSG_PlayerCarData()); // a slot goes back unsent
}

TEST_F(OnlineRaceMessageTest, DamagedBodiesAreRefused) {
    OLMSG_RacerFinished finished;
    const std::vector<uint8_t> finishedWire = Wire(finished);
    OLMSG_PlayerCarData car;
    // The three-letter name fixes the offsets used below: the key block's length is at 20 + 2 + 3
    // = 25 and the blueprint's at 25 + 2 + 4 = 31. Another name length would make the cases damage
    // the wrong bytes.
    std::strcpy(car.playerName, "Ann");
    const std::vector<uint8_t> carWire = Wire(car);
    OLMSG_SectorCrossed sector;
    const std::vector<uint8_t> sectorWire = Wire(sector);

    // (bytes, at, new 16-bit length) rewrites one length field.
    auto withLength = [](std::vector<uint8_t> b, size_t at, uint16_t length) {
        // The helpers take the bytes by value, so each case damages its own copy and the good wire
        // stays intact for the next one.
        b[at] = uint8_t(length >> 8);
        b[at + 1] = uint8_t(length);
        return b;
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    // (bytes, at, word) rewrites one big-endian word.
    auto withWord = [](std::vector<uint8_t> b, size_t at, uint32_t word) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(word >> (24 - 8 * i));
        return b;
    };
    // The car data: name length at 20, key block at 25, blueprint at 31.
    const struct {
        // Each case breaks one thing in an otherwise good message. Lengths are tried just below
        // and just above the right size, and with the top bit set, which is negative as a signed
        // 16-bit number. The sector times are the words at bytes 12 and 16; an exponent of all
        // ones makes them infinite or not a number.
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"results block of 111", withLength(finishedWire, 8, 111)},
        {"results block of 113", withLength(finishedWire, 8, 113)},
        {"results block of 0", withLength(finishedWire, 8, 0)},
        {"results block of -1", withLength(finishedWire, 8, 0xFFFF)},
        {"results cut short", cut(finishedWire, 1)},
        {"name of 32 characters", withLength(carWire, 20, 32)},
        {"name of negative length", withLength(carWire, 20, 0x8000)},
        {"key block of 3", withLength(carWire, 25, 3)},
        {"key block of 5", withLength(carWire, 25, 5)},
        {"blueprint of 1,963", withLength(carWire, 31, 1963)},
        {"blueprint cut short", cut(carWire, 1)},
        {"sector crossing cut short", cut(sectorWire, 1)},
        {"sector time not a number", withWord(sectorWire, 12, 0x7FC00000u)},
        {"sector time a signalling not-a-number", withWord(sectorWire, 12, 0xFFBD89FFu)},
        {"sector target time infinite", withWord(sectorWire, 16, 0x7F800000u)},
    };
    // Sets the scene in which an accepted message would act: racing, with an entered remote
    // opponent under key 0, the key the finished message was left with. Without it the empty
    // recorder at the end would prove little, since messages for unknown opponents post nothing
    // either.
    OnlineRaceState::Get().state = 6;
    GOpponent& cid = peers.Add(GOpponent::kRemote | GOpponent::kHuman, 0);
    cid.SetState(3);
    AddRacer(&cid, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The type id is a big-endian word below 256, so its value is all in byte 3.
        IOnlineMessage* m =
            CreateOnlineMessage(uint32_t(c.bytes[3]), nullptr, c.bytes.data(), int(c.bytes.size()));
        ASSERT_NE(m, nullptr);
        // The damage must be caught on both paths, by the message's own reader and by the
        // dispatcher.
        EXPECT_FALSE(m->ReadFields());
        FreeOnlineMessage(m);
        EXPECT_FALSE(ProcessReceivedOnlineMessage(nullptr, c.bytes.data(), int(c.bytes.size())));
    }
    // A reader refuses another message's type id.
    IOnlineMessage* other =
        CreateOnlineMessage(OLMSGType_SectorCrossed, nullptr, finishedWire.data(), int(finishedWire.size()));
    ASSERT_NE(other, nullptr);
    // The finished message's 122 bytes are more than the 20 a sector crossing needs, so it is not
    // refused for being short.
    EXPECT_FALSE(other->ReadFields());
    FreeOnlineMessage(other);
    EXPECT_TRUE(recorder->Take().empty()) << "nothing of a refused message is applied";
    EXPECT_TRUE(peers.calls.empty());
}

TEST_F(OnlineRaceMessageTest, RaceMessagesActOnlyWhileRacingAndOnlyForKnownRemoteOpponents) {
    GOpponent& ann = peers.Add(GOpponent::kLocal | GOpponent::kHuman, 501, "Ann");
    GOpponent& cid = peers.Add(GOpponent::kRemote | GOpponent::kHuman, 503, "Cid");
    GOpponent& dan = peers.Add(GOpponent::kRemote | GOpponent::kHuman, 505, "Dan");
    AddRacer(&ann, 8); // car1
    AddRacer(&cid, 8); // car2
    AddRacer(&dan, 8); // car3
    ann.SetState(3);
    cid.SetState(3);
    dan.SetState(2); // not entered

    // The key is the only thing that varies, so differing outcomes come from the race state and
    // the opponent, not from the body.
    auto sector = [](uint32_t key) {
        OLMSG_SectorCrossed m;
        m.opponentKey = key;
        m.sectorTriggerIndex = 1;
        m.racerTime = 12.5f;
        m.racerTargetTime = 11.0f;
        return Wire(m);
    };
    auto finished = [](uint32_t key) {
        OLMSG_RacerFinished m;
        m.opponentKey = key;
        // The first byte of the results is the low byte of the reason, which is the 2 at the end
        // of the expected "car2 2" post.
        m.racerResults[0] = 2;
        return Wire(m);
    };
    // State 6 is racing, with 5 and 7 as its neighbours on either side. A sector crossing needs an
    // entered opponent, local or remote, while a finish is taken for a remote one only.
    const struct {
        const char* what;
        int state;
        std::vector<uint8_t> bytes;
        std::vector<std::string> posts;
    } cases[] = {
        {"sector crossing while racing",
         6,
         sector(503),
         {"Gameplay MNotifySectorTriggerEnter 1 503 12.5 11"}},
        {"a local opponent's crossing is posted too",
         6,
         sector(501),
         {"Gameplay MNotifySectorTriggerEnter 1 501 12.5 11"}},
        {"sector crossing before the race", 5, sector(503), {}},
        {"sector crossing after the race", 7, sector(503), {}},
        {"sector crossing of an opponent not entered", 6, sector(505), {}},
        {"sector crossing of an unknown opponent", 6, sector(999), {}},
        {"remote racer finished", 6, finished(503), {"Gameplay MNotifyRacerFinished car2 2"}},
        {"local racer finished: ignored", 6, finished(501), {}},
        {"unknown racer finished: ignored", 6, finished(999), {}},
        {"racer finished before the race", 5, finished(503), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OnlineRaceState::Get().state = c.state;
        // True even for the ignored cases: the result tells that the body was read, not that
        // anything came of it. Only damaged bodies give false.
        EXPECT_TRUE(ProcessReceivedOnlineMessage(nullptr, c.bytes.data(), int(c.bytes.size())));
        EXPECT_EQ(recorder->Take(), c.posts);
    }

    // An opponent without a racer slot in the race has no racer to finish.
    dan.SetRacerSlot(-1);
    OnlineRaceState::Get().state = 6;
    const std::vector<uint8_t> bytes = finished(505);
    EXPECT_TRUE(ProcessReceivedOnlineMessage(nullptr, bytes.data(), int(bytes.size())));
    EXPECT_TRUE(recorder->Take().empty());

    // The bodiless messages and the racer being ready do nothing on receipt.
    for (uint32_t type : {15u, 18u, 27u}) {
        const std::vector<uint8_t> b = Bytes({type});
        EXPECT_TRUE(ProcessReceivedOnlineMessage(nullptr, b.data(), int(b.size()))) << type;
    }
    const std::vector<uint8_t> ready = Bytes({20, 503});
    EXPECT_TRUE(ProcessReceivedOnlineMessage(nullptr, ready.data(), int(ready.size())));
    EXPECT_TRUE(recorder->Take().empty());
}

TEST_F(OnlineRaceMessageTest, CarDataOfLocalKnownAndNewPlayers) {
    peers.Add(GOpponent::kLocal | GOpponent::kHuman, 501, "Ann");
    peers.Add(GOpponent::kRemote | GOpponent::kHuman, 503, "Cid");
    peers.Add(GOpponent::kLocal | GOpponent::kArtificial, 504, "Bot");
    // The name in the message differs from the session's, so the expected "create Remote Rider
    // 600" shows that the sender's claim is not used.
    auto car = [](uint32_t key, uint32_t player) {
        OLMSG_PlayerCarData m;
        m.opponentKey = key;
        m.sessionPlayer = player;
        m.carHandle = 12;
        std::strcpy(m.playerName, "claimed name");
        m.SetCarKey(0xCAFEF00Du);
        m.blueprint[0] = 9;
        m.blueprint[1963] = 7;
        return Wire(m);
    };
    // In the expected calls, "car" is followed by the opponent's key, the car key and the
    // blueprint's first and last bytes, so a blueprint cut short or shifted would show.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::string> posts;
        std::vector<std::string> calls;
    } cases[] = {
        {"the local player's own car: acknowledged for player 0",
         car(501, 77),
         {"Gameplay MHubCarChangedAcknowledge 1 0", "Gameplay MHubCarChanged 12 0"},
         {}},
        {"a known remote player's car",
         car(503, 0),
         {"Gameplay MHubPlayersChanged"},
         {"car 503 CAFEF00D 9 7"}},
        {"a new player the session knows: made under the session's name",
         car(600, 77),
         {"Gameplay MHubPlayersChanged"},
         {"record 77 600", "create Remote Rider 600", "car 600 CAFEF00D 9 7"}},
        {"a new player the session does not know: ignored", car(601, 78), {}, {}},
        {"a computer driver's key: no car is given", car(504, 77), {"Gameplay MHubPlayersChanged"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(ProcessReceivedOnlineMessage(nullptr, c.bytes.data(), int(c.bytes.size())));
        EXPECT_EQ(recorder->Take(), c.posts);
        std::vector<std::string> calls = online.calls;
        // Online calls are put before peer calls whatever order they were made in, so the expected
        // lists fix the order within each recorder but not between the two.
        calls.insert(calls.end(), peers.calls.begin(), peers.calls.end());
        // Cleared after each case, because the recorders live as long as the test and would carry
        // calls over into the next one.
        online.calls.clear();
        peers.calls.clear();
        EXPECT_EQ(calls, c.calls);
    }
    EXPECT_NE(peers.FindOpponent(600), nullptr);
    EXPECT_EQ(peers.FindOpponent(601), nullptr);
}

TEST_F(OnlineRaceMessageTest, BeginRacingPostsHandicapsForRacersOnTheGrid) {
    // Only the first and third racers are in state 6, so car1 and car3 get a handicap and car2
    // does not. None has an opponent, so the handicap does not depend on one.
    AddRacer(nullptr, 6);
    AddRacer(nullptr, 8);
    AddRacer(nullptr, 6);
    OnlineRaceHostService::Scoped host(RaceStatusOnlineRaceHost());
    OnlineRaceState& state = OnlineRaceState::Get();
    state.state = 5;
    state.BeginRacing();
    EXPECT_EQ(state.state, 6);
    EXPECT_EQ(recorder->Take(), (std::vector<std::string>{"Gameplay MNotifyInitiateHandicap car1",
                                                          "Gameplay MNotifyInitiateHandicap car3"}));
}

TEST(OnlineRaceStateWiring, TheTrackUnloadResetsTheOnlineRaceState) {
    GameFlowManager& flow = TheGameFlowManager();
    // The flow outlives a single test, so it is reset along with the options, pause requests and
    // frame hooks before the state reset is added to it.
    flow.Reset();
    ResetStartupOptions();
    ResetPauseRequests();
    ClearFrameHooks();
    AddOnlineRaceStateReset(flow);
    auto settle = [&flow] {
        // Stops after 16 frames at the latest, so a flow that never settles fails the checks below
        // and does not hang the run.
        for (int i = 0; i < 16 && !flow.IsSettled(); ++i)
            RunFrame(uint32_t(16) << 16);
    };
    flow.LoadFrontEnd();
    settle();
    // The track is named before the front end is unloaded, so that the flow has one to go to and
    // QuitRace has one to leave.
    flow.SetPendingTrack("L2RA", 0xC0FFEE);
    flow.UnloadFrontEnd();
    settle();
    OnlineRaceState& state = OnlineRaceState::Get();
    // Each field is set away from its reset value (0, 0 and 1800), so the checks cannot pass on a
    // state that was never touched.
    state.state = OnlineRaceState::kRacing;
    state.clock = 12345;
    state.deadline = 0.0f;
    flow.QuitRace();
    settle();
    EXPECT_EQ(state.state, 0);
    EXPECT_EQ(state.clock, 0);
    EXPECT_EQ(state.deadline, 1800.0f);
    flow.Reset();
    ResetPauseRequests();
}

} // namespace
