// tarmac-localservice: the local far end of the game's online paths (see
// LocalService.h). It prints its ports, serves until SIGINT or SIGTERM and
// then stops cleanly.
#include "online/play/AchievementTable.h"
#include "tools/localservice/LocalService.h"
#include "tools/localservice/RaceHost.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set by the signal handler and handed to whichever mode runs, the service or the race host. A
// store to a lock-free atomic is one of the few things a handler may do.
std::atomic<bool> gStop{false};

void OnSignal(int) {
    gStop.store(true);
}

const char kUsage[] =
    "usage: tarmac-localservice [options]\n"
    "  --data DIR            accounts.txt (new accounts are added), achievements.txt (the\n"
    "                        game's awards when missing), http/, the feedback, telemetry\n"
    "                        and mail records\n"
    "                        (default: .)\n"
    "  --settings DIR        writes the service endpoint and its authority into DIR/settings.ini\n"
    "  --service-port N      the SSL service port (default: chosen by the system)\n"
    "  --lobby-port N        the lobby port\n"
    "  --messenger-port N    the messenger port\n"
    "  --http-port N         the HTTP file port\n"
    "  --telemetry-port N    the telemetry event port\n"
    "  --verbose             prints each request's kind and name\n"
    "  --ping-sites          names the loopback ping sites (default: none, so clients that\n"
    "                        cannot send ICMP echoes still log in)\n"
    "  --race-host           instead hosts a dedicated game in the service of --settings DIR,\n"
    "                        logged in as --account NAME with the password in --password-file\n"
    "                        FILE; --open opens it to searches at once, --version TEXT names\n"
    "                        its protocol version, --hub-seconds N the hub's countdown (30),\n"
    "                        --ai-car KEY the computer drivers' car, --hub KEY opens it at\n"
    "                        once with that hub, whose data each joining player is sent;\n"
    "                        prints \"hosting N\", each reset, join and race result\n"
    "  --help                this text\n"
    "Prints \"service N\", \"lobby N\", \"messenger N\", \"http N\", \"telemetry N\" and \"ready\",\n"
    "then serves until SIGINT or SIGTERM.\n";

// Reads a decimal port from 0 to 65535. Text without digits and text with something after them,
// such as "80x", fail and leave out untouched. 0 passes and leaves the choice to the system.
bool Port(const char* text, uint16_t* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < 0 || v > 65535) return false;
    *out = uint16_t(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    localservice::Options options;
    options.dataFolder = ".";
    for (const AchievementRow& row : kAchievementTable)
        options.gameAwards.push_back(row.name);
    bool verbose = false;
    bool raceHost = false;
    localservice::RaceHostOptions host;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value is matched only when another argument follows. A "--data"
        // at the very end therefore falls through to the last branch, is reported as unknown and
        // ends the program with 2.
        const bool more = i + 1 < argc;
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--verbose") {
            verbose = true;
        } else if (a == "--ping-sites") {
            options.pingSites = true;
        } else if (a == "--data" && more) {
            options.dataFolder = argv[++i];
        } else if (a == "--settings" && more) {
            options.settingsFolder = argv[++i];
        } else if (a == "--race-host") {
            raceHost = true;
        } else if (a == "--open") {
            host.openAtOnce = true;
        } else if (a == "--account" && more) {
            host.account = argv[++i];
        } else if (a == "--password-file" && more) {
            host.passwordFile = argv[++i];
        } else if (a == "--version" && more) {
            host.version = argv[++i];
        } else if (a == "--hub-seconds" && more) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            // The increment above has already moved i, so argv[i] is the value here. An end still
            // at its start means no digits were read, and a character left at end means something
            // follows the number.
            if (end == argv[i] || *end != 0 || seconds < 0 || seconds > 3600) {
                std::fprintf(stderr, "tarmac-localservice: bad hub seconds %s\n", argv[i]);
                return 2;
            }
            host.hubSeconds = int(seconds);
        } else if (a == "--hub" && more) {
            char* end = nullptr;
            // Base 0 lets the key be written in decimal, in hex with 0x or in octal with a leading
            // 0, so 0x10 and 16 are the same key. The upper bound matters where long has 64 bits:
            // without it the cast below would silently cut a longer number.
            const unsigned long key = std::strtoul(argv[++i], &end, 0);
            if (end == argv[i] || *end != 0 || key == 0 || key > 0xFFFFFFFFul) {
                std::fprintf(stderr, "tarmac-localservice: bad hub key %s\n", argv[i]);
                return 2;
            }
            host.openHub = uint32_t(key);
            // Naming a hub opens the game even without --open.
            host.openAtOnce = true;
        } else if (a == "--ai-car" && more) {
            char* end = nullptr;
            const unsigned long key = std::strtoul(argv[++i], &end, 0);
            // Unlike the hub key, a car key of 0 is accepted.
            if (end == argv[i] || *end != 0 || key > 0xFFFFFFFFul) {
                std::fprintf(stderr, "tarmac-localservice: bad car key %s\n", argv[i]);
                return 2;
            }
            host.aiCarKey = uint32_t(key);
        } else if ((a == "--service-port" || a == "--lobby-port" || a == "--messenger-port" ||
                    a == "--http-port" || a == "--telemetry-port") &&
                   more) {
            // One branch serves all five port options and the name picks the field to fill.
            // Telemetry is what remains when the other four do not match, so a new port option has
            // to be added both to the condition above and to this chain.
            uint16_t* port = a == "--service-port"     ? &options.servicePort
                             : a == "--lobby-port"     ? &options.lobbyPort
                             : a == "--messenger-port" ? &options.messengerPort
                             : a == "--http-port"      ? &options.httpPort
                                                       : &options.telemetryPort;
            if (!Port(argv[++i], port)) {
                std::fprintf(stderr, "tarmac-localservice: bad port %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "tarmac-localservice: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    // Without --verbose the log callback stays empty, while warn is set either way. Both flush
    // after each line, so that a reader on a pipe sees it at once.
    if (verbose)
        options.log = [](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); };
    options.warn = [](const std::string& line) { std::printf("%s\n", line.c_str()), std::fflush(stdout); };

    // The empty braces zero the structure, so no flags are set, SA_RESTART among them: a blocking
    // call that a signal interrupts may return early instead of being restarted.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a socket whose peer has gone raises SIGPIPE, which by default ends the process.
    // With the signal ignored the write fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);

    // The race host runs in place of the service. Of the service's options only the settings
    // folder is passed on to it, so ports, data folder and --verbose have no effect in this mode.
    if (raceHost) {
        host.settingsFolder = options.settingsFolder;
        std::string error;
        const int status = localservice::RunRaceHost(host, gStop, &error);
        if (status != 0) std::fprintf(stderr, "tarmac-localservice: %s\n", error.c_str());
        std::printf("stopped\n");
        return status;
    }
    localservice::LocalService service;
    std::string error;
    if (!service.Start(options, &error)) {
        std::fprintf(stderr, "tarmac-localservice: %s\n", error.c_str());
        // 1 stands for a failed start, 2 for a bad command line.
        return 1;
    }
    // Printed only after Start has succeeded and taken from the service, not from the options,
    // where a port may still be 0.
    std::printf("service %u\nlobby %u\nmessenger %u\nhttp %u\ntelemetry %u\nready\n", service.ServicePort(),
                service.LobbyPort(), service.MessengerPort(), service.HttpPort(), service.TelemetryPort());
    // Run does not return until a signal comes, so without the flush a script reading a pipe could
    // wait for "ready" all that time.
    std::fflush(stdout);
    service.Run(gStop);
    std::printf("stopped\n");
    return 0;
}
