#include "game/CommandLine.h"

#include <strings.h>

#include <cstring>

bool ParseCommandLine(int argc, const char* const* argv, CommandLineOptions& out, std::string& error) {
    out = CommandLineOptions{};
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (a == nullptr) continue;
        if (strcasecmp(a, "-safemode") == 0 || std::strcmp(a, "/s") == 0) {
            out.safeMode = true;
        } else if (std::strcmp(a, "/n") == 0) {
            out.clearStartupFlag = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 || std::strcmp(a, "/?") == 0) {
            out.help = true;
        } else if (std::strcmp(a, "--data") == 0) {
            if (i + 1 >= argc || argv[i + 1] == nullptr || argv[i + 1][0] == '\0') {
                error = "--data needs a folder";
                return false;
            }
            out.dataFolder = argv[++i];
        } else if (std::strncmp(a, "--data=", 7) == 0) {
            if (a[7] == '\0') {
                error = "--data needs a folder";
                return false;
            }
            out.dataFolder = a + 7;
        } else {
            error = std::string("unknown switch: ") + a;
            return false;
        }
    }
    return true;
}

const char* CommandLineUsage() {
    return "usage: tarmac [--data DIR] [-safemode | /s] [/n] [--help]\n"
           "  --data DIR   the game's data folder (default: the current folder)\n"
           "  -safemode    start in safe mode (same as /s)\n"
           "  /s           start in safe mode\n"
           "  /n           clear the start-up flag\n"
           "  --help       show this text\n"
           "environment: TARMAC_BACKEND=headless|linux chooses the platform backends\n";
}
