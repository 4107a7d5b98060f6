/*
 * Turns race-flow traffic into lines of text that tests can compare, and resets the shared game
 * state around each test. SetUp() clears queues, ports and race state before it creates the race
 * and the Recorder. The Recorder's handlers append posted messages to a static log through
 * Describe(), and Take() pumps the queue, adds the waiting peer messages through DescribePeer()
 * and hands the log over. TearDown() undoes the setup, so one test's subscriptions and messages do
 * not reach the next.
 */
#include "gameplay/tests/RaceFlowFixture.h"

#include <cstdarg>

namespace RaceFlowTest {

namespace {

using namespace Hermes;

// A message kind missing from this list gets no handler and so never appears in Take(), even if
// Describe() could print it.
const UCrc32 kRecorded[] = {
    MHubCarChangedAcknowledge::kKind, MHubCarChanged::kKind,          MHubEventChangedAcknowledge::kKind,
    MHubEventChanged::kKind,          MHubEventLoad::kKind,           MHubEventStart::kKind,
    MNotifyExitArbitration::kKind,    MNotifyMatchupEntered::kKind,   MStartHurryUpTimer::kKind,
    MNotifyRaceFinished::kKind,       MNotifyExitEvent::kKind,        MNotifyLoadHeat::kKind,
    MNotifySectorTriggerEnter::kKind, MNotifyInitiateHandicap::kKind, MHubPlayersChanged::kKind,
    MNotifyRacerFinished::kKind,
};
const PortKey kPorts[] = {Ports::kGameplay, Ports::kFrontend, Ports::kOnlineHub};

void Heard(const Message& m) {
    Recorder::heard.push_back(Describe(m));
}

// Stands in for the real quit action, so a quit becomes a log line.
void Quit(EQuitToFE& e) {
    Recorder::heard.push_back("quit " + std::to_string(e.mCause) + " " + std::to_string(e.mValue));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The attribute on the declaration above lets the compiler check arguments against the format.
// Results longer than 255 characters are cut.
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Inverse of Car(): 0x1020 gives (0x1020 - 0x1000) / 0x10 = 2. Handles from elsewhere give no
// useful number.
unsigned CarNumber(HSIMABLE h) {
    return unsigned((reinterpret_cast<uintptr_t>(h) - 0x1000) / 0x10);
}

} // namespace

const char* PortName(uint32_t port) {
    if (port == Ports::kGameplay.GetValue()) return "Gameplay";
    if (port == Ports::kFrontend.GetValue()) return "Frontend";
    // Expected strings must use "RaceFlow" for the online hub port.
    if (port == Ports::kOnlineHub.GetValue()) return "RaceFlow";
    return "?";
}

std::string Describe(const Message& m) {
    const std::string port = PortName(m.GetPort());
    const ScriptMessageKind* kind = ScriptMessages::Find(m.GetKind());
    std::string text = port + " " + (kind != nullptr ? kind->name : "?");
    // The kind is the sole evidence of the message's type, so each branch must cast to the class
    // whose kKind it has just compared. Kinds without a branch print port and name alone.
    const uint32_t k = m.GetKind();
    if (k == MHubCarChangedAcknowledge::kKind.GetValue()) {
        const auto& a = static_cast<const MHubCarChangedAcknowledge&>(m);
        text += Format(" %d %d", a.IsSuccessful, a.PlayerIndex);
    } else if (k == MHubCarChanged::kKind.GetValue()) {
        const auto& a = static_cast<const MHubCarChanged&>(m);
        text += Format(" %u %d", a.CarHandle, a.PlayerIndex);
    } else if (k == MHubEventChanged::kKind.GetValue()) {
        const auto& a = static_cast<const MHubEventChanged&>(m);
        // The six flags are printed as adjacent digits: event 3, two players and collisions alone
        // give " 3 2 100000".
        text += Format(" %u %d %d%d%d%d%d%d", a.EventIndex, a.MinPlayers, a.Collisions, a.Handicapping, a.NOS,
                       a.Public, a.AIOpponents, a.GameRanked);
    } else if (k == MHubEventStart::kKind.GetValue()) {
        text += Format(" %u", static_cast<const MHubEventStart&>(m).EventIndex);
    } else if (k == MStartHurryUpTimer::kKind.GetValue()) {
        text += Format(" %g", double(static_cast<const MStartHurryUpTimer&>(m).CountdownTime));
    } else if (k == MNotifyRaceFinished::kKind.GetValue()) {
        text += Format(" %d", static_cast<const MNotifyRaceFinished&>(m).FinishType);
    } else if (k == MNotifyLoadHeat::kKind.GetValue()) {
        const auto& a = static_cast<const MNotifyLoadHeat&>(m);
        text += Format(" %u %g", a.HeatIndex, double(a.Handicap));
    } else if (k == MNotifySectorTriggerEnter::kKind.GetValue()) {
        const auto& a = static_cast<const MNotifySectorTriggerEnter&>(m);
        text += Format(" %d %u %g %g", a.SectorTriggerIndex, a.OpponentId, double(a.RacerTime),
                       double(a.RacerTargetTime));
    } else if (k == MNotifyInitiateHandicap::kKind.GetValue()) {
        text += Format(" car%u", CarNumber(static_cast<const MNotifyInitiateHandicap&>(m).Racer));
    } else if (k == MNotifyRacerFinished::kKind.GetValue()) {
        const auto& a = static_cast<const MNotifyRacerFinished&>(m);
        text += Format(" car%u %d", CarNumber(a.Racer), a.Reason);
    }
    return text;
}

std::string DescribePeer(IOnlineMessage& m) {
    switch (m.GetTypeId()) {
    case OLMSGType_EventReady:
        return "peer EventReady";
    case OLMSGType_HeatLoaded:
        return "peer HeatLoaded";
    case OLMSGType_ReadyForArbitration:
        return "peer ReadyForArbitration";
    case OLMSGType_RacerReady:
        return Format("peer RacerReady %u", static_cast<OLMSG_RacerReady&>(m).opponentKey);
    case OLMSGType_SectorCrossed: {
        const auto& s = static_cast<OLMSG_SectorCrossed&>(m);
        return Format("peer SectorCrossed %u %d %g %g", s.opponentKey, s.sectorTriggerIndex,
                      double(s.racerTime), double(s.racerTargetTime));
    }
    case OLMSGType_RacerFinished: {
        const auto& r = static_cast<OLMSG_RacerFinished&>(m);
        return Format("peer RacerFinished %u reason %u", r.opponentKey, r.GetReason());
    }
    case OLMSGType_PlayerCarData: {
        const auto& c = static_cast<OLMSG_PlayerCarData&>(m);
        // One blueprint byte is sampled to keep the line short; the protocol value and car key are
        // eight hex digits.
        return Format("peer PlayerCarData %u %u %08X %u %s %08X %u", c.opponentKey, c.sessionPlayer,
                      c.protocolValue, c.carHandle, c.playerName, c.GetCarKey(), c.blueprint[1963]);
    }
    default:
        return Format("peer type %u", m.GetTypeId());
    }
}

// The old quit hook is saved before it is replaced. The log is static and outlives a recorder, so
// it is emptied here; 16 kinds on 3 ports then make 48 subscriptions.
Recorder::Recorder() : previousQuit_(EQuitToFE::GetAction()) {
    heard.clear();
    for (PortKey port : kPorts)
        for (UCrc32 kind : kRecorded) {
            Handler record = Handler::ForFunction(&Heard, kind);
            // Messages sent to a particular target are recorded too, not just untargeted ones.
            record.acceptAnyTarget = true;
            Handler::Subscribe(record, port);
        }
    EQuitToFE::SetAction(&Quit);
}

// Restores the quit hook alone; the fixture deals with the subscriptions by calling
// Hermes::ResetPorts() afterwards.
Recorder::~Recorder() {
    EQuitToFE::SetAction(previousQuit_);
}

std::vector<std::string> Recorder::Take() {
    // Pumping comes first so that peer messages queued by the handlers are caught by the loop
    // below. Posted messages therefore precede peer messages in the result, whichever was sent
    // first.
    EventSys::PumpGeneralQueue();
    while (IOnlineMessage* m = TakeQueuedOnlineMessage()) {
        // The text must be made before the message is freed.
        heard.push_back(DescribePeer(*m));
        FreeOnlineMessage(m);
    }
    std::vector<std::string> out;
    // Swapping with an empty vector also clears the log for the next call.
    out.swap(heard);
    return out;
}

void RaceFlowFixture::SetUp() {
    // Adapters another test left active let go of their subscriptions first.
    for (int mode = 0; mode < 3; ++mode)
        if (GIMessageAdapter* adapter = GetMessageAdapter(mode)) adapter->Deactivate();
    EventSys::InitQueues();
    Hermes::ResetPorts();
    ClearOnlineMessageQueue();
    OnlineRaceState::Get().Reset();
    GRaceStatus::DestroyInstance();
    // Assigning in place resets the fakes while keeping their addresses, which the Scoped
    // installations refer to.
    peers = FakePeers();
    online = FakeOnline();
    race = GRaceStatus::CreateInstance();
    // Created last because its constructor subscribes to the ports that were reset above.
    recorder = std::make_unique<Recorder>();
}

void RaceFlowFixture::TearDown() {
    recorder.reset();
    // Adapters are deactivated while the race instance still exists.
    for (int mode = 0; mode < 3; ++mode)
        if (GIMessageAdapter* adapter = GetMessageAdapter(mode)) adapter->Deactivate();
    ClearOnlineMessageQueue();
    GRaceStatus::DestroyInstance();
    race = nullptr;
    Hermes::ResetPorts();
    EventSys::InitQueues();
    OnlineRaceState::Get().Reset();
    SetGameModeFlags(0);
}

GRacerInfo& RaceFlowFixture::AddRacer(GOpponent* opponent, int state) {
    // Racers are numbered from 1 and slots from 0: the first gets Car(1), handle 0x1010, and its
    // opponent slot 0. The opponent may be null.
    const int n = race->GetRacerCount() + 1;
    GRacerInfo& r = *race->AddRacer(Car(n));
    r.opponent = opponent;
    r.state = state;
    if (opponent != nullptr) opponent->SetRacerSlot(n - 1);
    return r;
}

} // namespace RaceFlowTest
