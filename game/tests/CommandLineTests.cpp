#include "game/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    std::vector<const char*> args;
    bool ok;
    bool safeMode;
    bool clearStartupFlag;
    bool help;
    const char* dataFolder;
    uint32_t frameLimit = 0;
    bool summary = false;
    bool windowed = false;
    bool verbose = false;
};

TEST(CommandLine, SwitchTable) {
    const Case cases[] = {
        {{}, true, false, false, false, ""},
        {{"-safemode"}, true, true, false, false, ""},
        {{"/s"}, true, true, false, false, ""},
        {{"-SafeMode"}, true, true, false, false, ""},
        {{"/n"}, true, false, true, false, ""},
        {{"--help"}, true, false, false, true, ""},
        {{"--data", "/games/x", "/n", "-safemode"}, true, true, true, false, "/games/x"},
        {{"--data=rel"}, true, false, false, false, "rel"},
        {{"--data"}, false, false, false, false, ""},
        {{"--data="}, false, false, false, false, ""},
        {{"--bogus"}, false, false, false, false, ""},
        {{"/x"}, false, false, false, false, ""},
        {{"--frames", "600", "--summary"}, true, false, false, false, "", 600, true},
        {{"--summary", "--frames=1"}, true, false, false, false, "", 1, true},
        {{"--frames", "2147483647"}, true, false, false, false, "", 2147483647},
        {{"--frames"}, false, false, false, false, ""},
        {{"--frames="}, false, false, false, false, ""},
        {{"--frames", "0"}, false, false, false, false, ""},
        {{"--frames", "-3"}, false, false, false, false, ""},
        {{"--frames", "12x"}, false, false, false, false, ""},
        {{"--frames", "2147483648"}, false, false, false, false, ""},
        {{"--frames", "99999999999999999999"}, false, false, false, false, ""},
        {{"--windowed", "/n"}, true, false, true, false, "", 0, false, true},
        {{"--windowed=1"}, false, false, false, false, ""},
        {{"--verbose", "--summary"}, true, false, false, false, "", 0, true, false, true},
        {{"--verbose=1"}, false, false, false, false, ""},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"tarmac"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        CommandLineOptions o;
        std::string error;
        const bool ok = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0] + std::string(c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.safeMode, c.safeMode);
        EXPECT_EQ(o.clearStartupFlag, c.clearStartupFlag);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.dataFolder, c.dataFolder);
        EXPECT_EQ(o.frameLimit, c.frameLimit);
        EXPECT_EQ(o.summary, c.summary);
        EXPECT_EQ(o.windowed, c.windowed);
        EXPECT_EQ(o.verbose, c.verbose);
    }
}

TEST(CommandLine, UsageNamesEverySwitch) {
    const std::string usage = CommandLineUsage();
    for (const char* s :
         {"--data", "-safemode", "/s", "/n", "--frames", "--summary", "--windowed", "--verbose", "--help"})
        EXPECT_NE(usage.find(s), std::string::npos) << s;
}

} // namespace
