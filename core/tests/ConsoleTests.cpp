#include "core/Console.h"

#include <gtest/gtest.h>

namespace {

TEST(Console, PrintsThroughTheEngineOnlyWhenEnabled) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SetConsolePrintEnabled(false);
    ConsolePrintf("silent %d\n", 1);
    SetConsolePrintEnabled(true);
    ConsolePrintf("pos %.2z score %$d\n", 0x28000, 12345);
    SetConsolePrintEnabled(false);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "pos 2.50 score 12,345\n");
    EXPECT_EQ(err, out); // the debugger output gets the same text
}

TEST(ConsoleDeathTest, FatalStopPrintsEvenWhenDisabledAndExits) {
    SetConsolePrintEnabled(false);
    EXPECT_EXIT(FatalStop("Out of Fastmem memory\n"), testing::ExitedWithCode(3), "Out of Fastmem memory");
}

} // namespace
