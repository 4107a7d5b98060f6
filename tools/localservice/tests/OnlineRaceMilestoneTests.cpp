// One online race end to end: the local service, a race host and three game
// processes, each running the game's own online layer (the connection
// controller, the logged-in objects, the matchmaking, the active game, the
// peer messages and the online race state, driven by the online frame
// update) and a race runtime over scripted headless cars.
#include "files/bFile.h"
#include "game/events/EventSys.h"
#include "game/flow/GameMode.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/SimClock.h"
#include "gameplay/GMessageAdapters.h"
#include "gameplay/GOnlinePeerRace.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/OnlineRaceMessages.h"
#include "gameplay/tests/RaceRig.h"
#include "gameplay/tests/StillCarStateWorld.h"
#include "online/play/ActiveGame.h"
#include "online/play/ConnectionSys.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineMatchmaking.h"
#include "online/play/OnlineMatchmakingSample.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/OnlineStartup.h"
#include "online/play/race/OnlineMessage.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineSkillLevel.h"
#include "online/play/stats/RVarRetriever.h"
#include "online/service/Deployment.h"
#include "online/service/TitleParameters.h"
#include "platform/settings/FileSettingsStore.h"
#include "tools/localservice/Accounts.h"
#include "tools/localservice/tests/LocalServiceProcess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using localservicetest::MakeFolder;
using localservicetest::Program;

constexpr uint32_t kHub = 0x1A;

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A child's report lines to the test.
class Reporter {
public:
    explicit Reporter(int fd) : fd_(fd) {}
    void Say(const std::string& line) const {
        const std::string text = line + "\n";
        (void)!::write(fd_, text.data(), text.size());
    }

private:
    int fd_;
};

// The career's hub a quick match may name (the scripted game has no career
// data).
class OneHub final : public OnlineMatchmakingCareer {
public:
    int MatchHubCount() override { return 1; }
    uint32_t MatchHubKey(int) override { return kHub; }
};

struct MatchEvents final : OnlineMatchmakingEventListener {
    explicit MatchEvents(const Reporter& r) : report(r) {}
    void OnMatchmakingStatus(int status) override { report.Say("status " + std::to_string(status)); }
    void OnCreatingGame() override { report.Say("creating"); }
    void OnGameJoining() override {
        joining = true;
        report.Say("joining");
    }
    void OnHubDataReceived(int32_t hubId, int custom) override {
        hub = true;
        report.Say("hub " + std::to_string(hubId) + " " + std::to_string(custom));
    }
    void OnMatchmakingCancelled() override { report.Say("cancelled"); }
    const Reporter& report;
    bool joining = false, hub = false;
};

struct LoginEvents final : ConnectionSysLoginEventListener {
    void OnLoginProgress() override { asked = true; }
    void OnLoginFailed(int32_t code) override { failed = code; }
    bool asked = false;
    int32_t failed = 0;
};

struct Skill final : IRVarRetrieveListener {
    void OnStatsRetrieved(RVarRetriever*) override { done = true; }
    void OnStatsFailed(RVarRetriever*) override { done = failed = true; }
    bool done = false, failed = false;
};

struct ClientPlan {
    Zorv::ServiceDeployment deployment;
    std::string account, password;
    bool racer = true; // else it only looks for the game
    float raceTime = 0.0f;
    std::string gameData;
    // The main menu's quick match (any hub, existing games only) in place of
    // the hub's.
    bool freestyle = false;
    // How long the racer waits on its grid before it reports its heat loaded.
    double heatLoadDelay = 0.0;
};

// When this process heard the host's start of the heat (the matchup entered
// on "Gameplay"); < 0 until then.
double gHeatStartedAt = -1.0;

// A game process. Its report lines: "in" once logged in; the matchmaking's
// notices; then, for a racer, "clock" (the synchronised clock less the
// machine's monotonic clock), "heat" (the monotonic times it reported its
// heat loaded and heard the host start the heat), "racing" (the monotonic
// time the race began and the host's start time), "cars" (car states of the
// other racer read), one "result" line per racer of the official results,
// "skill" (the player's skill statistic after the update) and "lost" when
// the game ended in disconnected mode. Any other exit status than 0 names
// the step that failed.
int GameProcess(const ClientPlan& plan, int toParent, int fromParent) {
    const Reporter report(toParent);
    const auto heard = [&] {
        pollfd p{fromParent, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char c = 0;
        return ::read(fromParent, &c, 1) == 1;
    };
    // The frame: the online update and the race runtime's queued events.
    const auto frame = [] {
        UpdateOnline();
        EventSys::PumpGeneralQueue();
        ::usleep(2000);
    };
    const auto pump = [&](const std::function<bool()>& done, double seconds) {
        const double end = Now() + seconds;
        while (Now() < end) {
            frame();
            if (done()) return true;
        }
        return false;
    };

    // The race runtime over scripted cars.
    ResetTimeCounters();
    EventSys::InitQueues();
    Hermes::ResetPorts();
    RaceRig::ScriptedVehicles vehicles;
    RaceRig::ScriptedWorld world;
    RacerVehiclesService::Install(&vehicles);
    RaceWorldService::Install(&world);
    static StillCarStateWorld cars;
    CarStateWorldService::Install(&cars);
    CreateOpponentManager();
    static OpponentManagerRaceFlowPeers peers;
    RaceFlowPeersService::Install(&peers);
    RegisterOnlineRaceMessages();
    OnlineRaceHostService::Install(&RaceStatusOnlineRaceHost());
    OnlinePeerRaceService::Install(&TheOnlinePeerRace());
    static OneHub hubs;
    OnlineMatchmakingCareerService::Install(&hubs);

    // The online layer, as the program starts it, on the local service and
    // the game's data folder.
    bSetDataFolder(plan.gameData.c_str());
    InstallOnlineRaceFlow();
    ConnectionSys::SetServiceEndpoint(plan.deployment.host.c_str(), plan.deployment.port);
    InitOnline();
    ConnectionSys* sys = GetConnectionSys();
    if (sys == nullptr) return 20;
    Zorv::TitleParameters::Get()->GameManager().upnpOff = true;
    InitOnlineRuntime();
    LoginEvents login;
    SetLoginEventListener(&login);
    sys->Login();
    bool answered = false;
    if (!pump(
            [&] {
                if (login.asked && !answered) {
                    answered = true;
                    sys->LoginWithAccount(plan.account.c_str(), plan.password.c_str());
                }
                return login.failed != 0 || sys->GetState() == ConnectionSys::kLoggedIn;
            },
            30) ||
        login.failed != 0)
        return 21;
    OnlineMatchmakingManager* matchmaking = GetOnlineMatchmakingManager();
    if (matchmaking == nullptr) return 22;
    // The sample data's options, read by the matchmaking's own loader.
    if (matchmaking->OptionsText() != kSampleMatchmakingOptionsText) return 23;
    MatchEvents events(report);
    matchmaking->SetMatchmakingListener(&events);
    report.Say("in");
    if (!pump(heard, 90)) return 24;
    if (plan.freestyle)
        matchmaking->StartQuickMatchFreestyle(1);
    else
        matchmaking->StartQuickMatch(int32_t(kHub));
    if (!plan.racer) {
        // It finds the game the others are in and joins it, but never
        // enters the hub; it stays until the test's word.
        if (!pump([&] { return events.hub; }, 40)) return 25;
        matchmaking->ClearMatchmakingListener(&events);
        if (!pump(heard, 90)) return 37;
        return 0;
    }
    if (!pump([&] { return events.hub; }, 60)) {
        const ActiveGame* g = GetActiveGame();
        report.Say("step " + std::to_string(g != nullptr ? g->GetSetupStep() : -1) + " state " +
                   std::to_string(matchmaking->CurrentState()));
        return 26;
    }
    matchmaking->ClearMatchmakingListener(&events);
    ActiveGame* game = GetActiveGame();
    // The hub data went out before the clock request, so its echo may come
    // first.
    if (game == nullptr || !pump([] { return IsOnlineClockSynced(); }, 10)) return 27;
    {
        char line[64];
        std::snprintf(line, sizeof line, "clock %.4f", double(GetOnlineClockSeconds()) - Now());
        report.Say(line);
    }

    // The hub: this machine's racer enters it and sends its car; the other
    // racer comes with its car.
    SetGameModeFlags(kGameMode_Online);
    Hermes::SubscribeFunction(
        [](const Hermes::Message&) {
            if (gHeatStartedAt < 0.0) gHeatStartedAt = Now();
        },
        Hermes::Kinds::kMNotifyMatchupEntered, Hermes::Ports::kGameplay);
    const uint32_t mine = game->GetLocalOpponentKey();
    GOpponentManager& opponents = *GOpponentManager::Get();
    if (opponents.FindOpponent(mine) == nullptr) return 28;
    OnlineGameService::Get().SendEnterHub(mine);
    auto* car = new OLMSG_PlayerCarData();
    car->opponentKey = mine;
    car->protocolValue = GetOnlineProtocolValue();
    std::snprintf(car->playerName, sizeof car->playerName, "%s", plan.account.c_str());
    QueueOnlineMessage(car);
    uint32_t theirs = 0;
    if (!pump(
            [&] {
                for (auto it = opponents.Begin(); GOpponent* o = it.Get(); it.Next())
                    if (!o->IsLocal()) theirs = o->GetKey();
                return theirs != 0 && OnlineRaceState::Get().state == OnlineRaceState::kLoadingEvent;
            },
            20))
        return 29;

    // The heat: both racers on the grid, this one's heat loaded; once the
    // host has started the heat, its racer ready.
    GRaceStatus* race = GRaceStatus::CreateInstance();
    const auto join = [&](uint32_t key, uintptr_t n) {
        vehicles.Add(n);
        GRacerInfo* racer = race->AddRacer(RaceRig::ScriptedVehicles::Handle(n));
        GOpponent* o = opponents.FindOpponent(key);
        racer->opponent = o;
        o->SetRacerSlot(racer->index);
    };
    join(mine, 1);
    join(theirs, 2);
    pump([] { return false; }, plan.heatLoadDelay);
    const double heatLoadedAt = Now();
    QueueOnlineMessage(new OLMSG_HeatLoaded());
    if (!pump([] { return gHeatStartedAt >= 0.0; }, 20)) return 38;
    {
        char line[96];
        std::snprintf(line, sizeof line, "heat %.4f %.4f", heatLoadedAt, gHeatStartedAt);
        report.Say(line);
    }
    auto* ready = new OLMSG_RacerReady();
    ready->opponentKey = mine;
    QueueOnlineMessage(ready);
    if (!pump([] { return OnlineRaceState::Get().state == OnlineRaceState::kRacing; }, 20)) return 30;
    {
        char line[96];
        std::snprintf(line, sizeof line, "racing %.4f %.4f", Now(), double(OnlineRaceState::Get().startTime));
        report.Say(line);
    }
    if (!pump([&] { return TheOnlinePeerRace().ReceivedCarStates(theirs) >= 5; }, 20)) return 31;
    report.Say("cars " + std::to_string(TheOnlinePeerRace().ReceivedCarStates(theirs)));

    // The finish; the host's official results reach both racers.
    auto* finished = new OLMSG_RacerFinished();
    finished->opponentKey = mine;
    RacerResults results{};
    results.finishReason = 1;
    results.finalRaceTime = plan.raceTime;
    std::memcpy(finished->racerResults, &results, sizeof results);
    QueueOnlineMessage(finished);
    GRacerInfo* myRacer = race->GetRacerInfoForOpponent(opponents.FindOpponent(mine));
    GRacerInfo* theirRacer = race->GetRacerInfoForOpponent(opponents.FindOpponent(theirs));
    if (!pump([&] { return myRacer->results.finishReason != 0 && theirRacer->results.finishReason != 0; },
              20))
        return 32;
    for (const GRacerInfo* r : {myRacer, theirRacer}) {
        char line[96];
        std::snprintf(line, sizeof line, "result %u %u %.2f", unsigned(r->opponent->GetKey()),
                      unsigned(r->results.finishReason), double(r->results.finalRaceTime));
        report.Say(line);
    }

    // The skill update of the race: the faster racer ranks first.
    OnlineActiveGameManager* active = GetOnlineActiveGameManager();
    OnlinePeerGame* peer = active != nullptr ? active->PeerGame() : nullptr;
    if (peer == nullptr) return 33;
    OnlineSkillRacer skill[2];
    const bool iWon = myRacer->results.finalRaceTime < theirRacer->results.finalRaceTime;
    int at = 0;
    // The race's players are those whose opponents raced.
    for (int i = 0; i < game->GetPlayerCount() && at < 2; ++i) {
        const OnlineGamePlayer* player = game->GetPlayer(i);
        if (player->opponentKey != mine && player->opponentKey != theirs) continue;
        const auto* p = static_cast<const Zorv::GameManagerPlayer*>(peer->FindPeer(player->playerId));
        if (p == nullptr) continue;
        const bool local = player->opponentKey == mine;
        skill[at++] = {uint64_t(p->userId), true, true, 1, (local == iWon) ? 1 : 2};
    }
    if (at != 2 || OnlineSkillLevel::Create(skill, 2) == nullptr) return 34;
    // The update travels; the statistic read afresh shows it.
    const uint64_t me = OnlineRankingRequestsService::Get().CurrentUser().id;
    float level = 0.0f;
    for (int attempt = 0; attempt < 20 && (level == 0.0f || level == 1500.0f); ++attempt) {
        pump([] { return false; }, 0.25);
        Skill read;
        RVarRetriever retriever(1, &read, me, 1);
        retriever.AddStat(51, "");
        retriever.Retrieve();
        if (!pump([&] { return read.done; }, 10) || read.failed) return 35;
        level = retriever.GetStatValue(me, 51, "");
    }
    report.Say("skill " + std::to_string(int(level)));

    // The host goes: the game ends, broken off.
    if (!pump([] { return GetActiveGame() == nullptr && IsDisconnectedGameMode(); }, 20)) return 36;
    report.Say("lost");
    return 0;
}

// A child process's report lines, read as they come.
class Child {
public:
    bool Start(const ClientPlan& plan) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return false;
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            ::_exit(GameProcess(plan, up[1], down[0]));
        }
        ::close(up[1]);
        ::close(down[0]);
        from_ = up[0];
        to_ = down[1];
        return true;
    }
    ~Child() {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) ::close(from_);
        if (to_ >= 0) ::close(to_);
    }
    void Go() {
        const char c = 'G';
        (void)!::write(to_, &c, 1);
    }
    // The first line beginning with the word, read until the time is up;
    // "" when none came.
    std::string WaitFor(const std::string& word, int timeoutMs) {
        const double end = Now() + timeoutMs / 1000.0;
        for (;;) {
            std::istringstream lines(text_);
            for (std::string l; std::getline(lines, l);)
                if (l == word || l.rfind(word + " ", 0) == 0) return l;
            const int left = int((end - Now()) * 1000);
            if (left <= 0) return "";
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) continue;
            char buffer[512];
            const ssize_t n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0) return "";
            text_.append(buffer, size_t(n));
        }
    }
    std::vector<std::string> Lines(const std::string& word) const {
        std::vector<std::string> out;
        std::istringstream lines(text_);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind(word + " ", 0) == 0) out.push_back(l);
        return out;
    }
    // The exit status, -1 when it did not end in time.
    int Exit(int timeoutMs) {
        const double end = Now() + timeoutMs / 1000.0;
        while (Now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(5000);
        }
        return -1;
    }
    const std::string& Text() const { return text_; }

private:
    pid_t pid_ = -1;
    int from_ = -1, to_ = -1;
    std::string text_;
};

double Number(const std::string& line, int index) {
    std::istringstream words(line);
    std::string w;
    for (int i = 0; i <= index && (words >> w);)
        ++i;
    return std::atof(w.c_str());
}

// The local service on fresh folders with the accounts, a race host logged
// in as "other" (password "host pass") with the further switches, the
// service's deployment as the players read it and the game's data folder
// with the sample's matchmaking options. The folders go with the rig.
struct RigFolders {
    std::string data = MakeFolder(), settings = MakeFolder();
    ~RigFolders() {
        std::error_code ec;
        if (!data.empty()) std::filesystem::remove_all(data, ec);
        if (!settings.empty()) std::filesystem::remove_all(settings, ec);
    }
};
struct ServiceRig : RigFolders {
    // Stopped before the folders go.
    Program service, host;
    Zorv::ServiceDeployment deployment;
    std::string game;

    // Fails the test (ASSERT) when a step does not come.
    void Start(const std::string& accounts, const std::vector<std::string>& hostSwitches) {
        ASSERT_FALSE(data.empty());
        ASSERT_FALSE(settings.empty());
        std::ofstream(data + "/accounts.txt")
            << localservice::AccountLine("other", "pepper", "host pass", 5000000101ull, "Other", {})
            << accounts;
        std::ofstream(data + "/host-password") << "host pass\n";
        ASSERT_TRUE(service.Spawn({"--data", data, "--settings", settings}));
        ASSERT_TRUE(service.WaitForLine("ready", 60000)) << service.Output();
        std::vector<std::string> words = {
            "--race-host",     "--settings",           settings, "--account", "other",
            "--password-file", data + "/host-password"};
        words.insert(words.end(), hostSwitches.begin(), hostSwitches.end());
        ASSERT_TRUE(host.Spawn(words));
        ASSERT_TRUE(host.WaitForLine("hosting 100", 60000)) << host.Output();
        platform::settings::FileSettingsStore store(settings + "/settings.ini");
        deployment = Zorv::ReadServiceDeployment(store);
        game = data + "/game";
        std::filesystem::create_directories(game + "/ONLINE");
        std::ofstream(game + "/ONLINE/PLAYNOWCONFIG.TXT", std::ios::binary) << kSampleMatchmakingOptionsText;
    }
};

// Two players ask for a quick match in one hub: no game is open, so their
// search finds nothing; the service pools them and resets the race host's
// idle dedicated game for them, both join it and hear its hub data, and a
// third player's search then finds that game. The race runs on the host's
// clock: both clocks agree within a frame, both race from the host's start
// time, each reads the other's car states, both get the same official
// results and send their skill updates, and the host's loss ends both games
// in disconnected mode.
TEST(OnlineRaceMilestone, TwoPlayersMatchRaceAndLoseTheHostTogether) {
    ServiceRig rig;
    rig.Start(localservice::AccountLine("racer", "s4lt", "first pass", 5000000001ull, "Racer", {}) +
                  localservice::AccountLine("third", "cumin", "third pass", 5000000201ull, "Third", {}) +
                  localservice::AccountLine("fourth", "mace", "fourth pass", 5000000301ull, "Fourth", {}),
              {"--hub-seconds", "2"});
    if (HasFatalFailure()) return;
    Program& service = rig.service;
    Program& host = rig.host;
    const Zorv::ServiceDeployment& deployment = rig.deployment;
    const std::string& game = rig.game;
    Child first, second, finder;
    ASSERT_TRUE(first.Start({deployment, "racer", "first pass", true, 61.5f, game}));
    ASSERT_TRUE(second.Start({deployment, "third", "third pass", true, 63.25f, game, false, 0.5}));
    ASSERT_TRUE(finder.Start({deployment, "fourth", "fourth pass", false, 0.0f, game}));
    for (Child* c : {&first, &second, &finder})
        ASSERT_EQ("in", c->WaitFor("in", 60000)) << c->Text() << c->Exit(1000);

    first.Go();
    second.Go();
    for (Child* c : {&first, &second}) {
        EXPECT_EQ("hub 26 0", c->WaitFor("hub", 90000))
            << c->Text() << host.WaitForLine("-", 500) << host.Output() << service.WaitForLine("-", 500)
            << service.Output();
        // The search found nothing, so a game was made for the pool.
        EXPECT_NE("", c->WaitFor("creating", 0)) << c->Text();
        EXPECT_NE("", c->WaitFor("joining", 0)) << c->Text();
    }
    EXPECT_TRUE(host.WaitForLine("reset 8 5000000001 5000000201", 1000) ||
                host.WaitForLine("reset 8 5000000201 5000000001", 1000))
        << host.Output();
    finder.Go();
    EXPECT_EQ("hub 26 0", finder.WaitFor("hub", 60000)) << finder.Text();
    EXPECT_EQ("", finder.WaitFor("creating", 0)) << "found without a new game";

    // The race.
    const std::string clock1 = first.WaitFor("clock", 10000), clock2 = second.WaitFor("clock", 10000);
    ASSERT_NE("", clock1) << first.Text() << first.Exit(5000);
    ASSERT_NE("", clock2) << second.Text() << second.Exit(1000);
    EXPECT_NEAR(Number(clock1, 1), Number(clock2, 1), 1.0 / 30.0) << clock1 << " / " << clock2;
    // The heat starts on both once both have loaded it (the second racer
    // reports half a second after the first).
    const std::string heat1 = first.WaitFor("heat", 60000), heat2 = second.WaitFor("heat", 60000);
    ASSERT_NE("", heat1) << first.Text() << host.Output();
    ASSERT_NE("", heat2) << second.Text() << host.Output();
    const double lastLoaded = std::max(Number(heat1, 1), Number(heat2, 1));
    EXPECT_GE(Number(heat1, 2), lastLoaded) << heat1 << " / " << heat2;
    EXPECT_GE(Number(heat2, 2), lastLoaded) << heat1 << " / " << heat2;
    const std::string racing1 = first.WaitFor("racing", 60000), racing2 = second.WaitFor("racing", 60000);
    ASSERT_NE("", racing1) << first.Text() << host.Output();
    ASSERT_NE("", racing2) << second.Text() << host.Output();
    EXPECT_EQ(Number(racing1, 2), Number(racing2, 2)) << "one start time";
    EXPECT_NEAR(Number(racing1, 1), Number(racing2, 1), 1.0 / 30.0) << racing1 << " / " << racing2;
    EXPECT_NE("", first.WaitFor("cars", 60000)) << first.Text();
    EXPECT_NE("", second.WaitFor("cars", 60000)) << second.Text();
    EXPECT_NE("", first.WaitFor("skill", 90000)) << first.Text() << host.Output();
    EXPECT_NE("", second.WaitFor("skill", 90000)) << second.Text() << host.Output();
    std::vector<std::string> results1 = first.Lines("result"), results2 = second.Lines("result");
    std::sort(results1.begin(), results1.end());
    std::sort(results2.begin(), results2.end());
    ASSERT_EQ(2u, results1.size());
    EXPECT_EQ(results1, results2) << "identical official results";
    // The faster racer's skill rose above the slower one's.
    EXPECT_GT(Number(first.WaitFor("skill", 0), 1), Number(second.WaitFor("skill", 0), 1))
        << first.Text() << second.Text();

    // The player who joined but never entered the hub did not hold the race.
    finder.Go();
    EXPECT_EQ(0, finder.Exit(30000)) << finder.Text();

    EXPECT_EQ(0, host.Stop(SIGTERM, 60000)) << host.Output();
    EXPECT_EQ("lost", first.WaitFor("lost", 60000)) << first.Text();
    EXPECT_EQ("lost", second.WaitFor("lost", 60000)) << second.Text();
    EXPECT_EQ(0, first.Exit(30000)) << first.Text();
    EXPECT_EQ(0, second.Exit(30000)) << second.Text();
}

// A race host opened at once on a hub: the game's own quick match, which
// looks only for existing games of its kind and partition and names no hub,
// finds that game (no game is made for it) and, once in, hears the hub's
// data from the host, as every later joiner of a game with a hub does.
TEST(OnlineRaceMilestone, AQuickMatchFindsAnOpenGameAndHearsItsHub) {
    ServiceRig rig;
    rig.Start(localservice::AccountLine("fourth", "mace", "fourth pass", 5000000301ull, "Fourth", {}),
              {"--hub", std::to_string(kHub)});
    if (HasFatalFailure()) return;
    Program& host = rig.host;
    const Zorv::ServiceDeployment& deployment = rig.deployment;
    const std::string& game = rig.game;
    Child finder;
    ASSERT_TRUE(finder.Start({deployment, "fourth", "fourth pass", false, 0.0f, game, true}));
    ASSERT_EQ("in", finder.WaitFor("in", 60000)) << finder.Text() << finder.Exit(1000);
    finder.Go();
    EXPECT_EQ("hub 26 0", finder.WaitFor("hub", 60000))
        << finder.Text() << host.WaitForLine("-", 500) << host.Output();
    EXPECT_NE("", finder.WaitFor("joining", 0)) << finder.Text();
    EXPECT_EQ("", finder.WaitFor("creating", 0)) << "found without a new game";
    EXPECT_TRUE(host.WaitForLine("hub data to 2", 5000)) << host.Output();
    finder.Go();
    EXPECT_EQ(0, finder.Exit(30000)) << finder.Text();
    EXPECT_EQ(0, host.Stop(SIGTERM, 60000)) << host.Output();
}

} // namespace
