// The program entry: reads the switches, checks the data folder and starts
// the game.
#include "game/CommandLine.h"

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    CommandLineOptions options;
    std::string error;
    if (!ParseCommandLine(argc, argv, options, error)) {
        std::fprintf(stderr, "tarmac: %s\n%s", error.c_str(), CommandLineUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(CommandLineUsage(), stdout);
        return 0;
    }
    const std::string folder = options.dataFolder.empty() ? std::string(".") : options.dataFolder;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "tarmac: data folder not found: %s\n", folder.c_str());
        return 1;
    }
    std::fprintf(stderr, "tarmac: nothing to run yet in %s\n", folder.c_str());
    return 1;
}
