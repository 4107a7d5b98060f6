// The program entry: chooses the platform backends, reads the switches,
// checks the data folder and starts the game.
#include "game/CommandLine.h"
#include "platform/Backends.h"
#include "platform/fs/Folders.h"

#include <cstdio>
#include <string>

// Exits with 1 when the backends or the data folder fail and 2 for a bad command line; messages go
// to stderr, so stdout carries only the requested help.
int main(int argc, char** argv) {
    std::string error;
    std::unique_ptr<platform::BackendSet> backends = platform::BackendSet::FromEnvironment(error);
    if (!backends) {
        std::fprintf(stderr, "tarmac: %s\n", error.c_str());
        return 1;
    }
    // Warnings do not stop the run; a null set does, with the reason in error.
    for (const std::string& w : backends->Warnings())
        std::fprintf(stderr, "tarmac: %s\n", w.c_str());

    CommandLineOptions options;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "tarmac: %s\n%s", error.c_str(), CommandLineUsage());
        return 2;
    }
    // Help is answered before the data folder is checked, so it works without one.
    if (options.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    std::string message;
    if (!platform::fs::CheckDataFolder(options.dataFolder, message)) {
        std::fprintf(stderr, "tarmac: %s\n", message.c_str());
        return 1;
    }
    std::fprintf(stderr, "tarmac: the game itself is not built yet\n");
    return 1;
}
