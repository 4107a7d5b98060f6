#pragma once
#include <string>

// What the program's command line asks for.
struct CommandLineOptions {
    bool safeMode = false;         // "-safemode" (any case) or "/s"
    bool clearStartupFlag = false; // "/n"
    bool help = false;             // "--help", "-h" or "/?"
    std::string dataFolder;        // "--data DIR"; empty: the current folder
};

// Parses argv[1..argc-1]. Returns false with a one-line reason in `error` for
// an unknown switch or a "--data" without its folder.
bool ParseCommandLine(int argc, const char* const* argv, CommandLineOptions& out, std::string& error);

// The usage text printed for "--help".
const char* CommandLineUsage();
