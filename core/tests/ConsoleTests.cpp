/*
 * Checks the console's global switches for printing and capturing, the format extensions it
 * accepts, and the fatal stop. The switches outlast a test, so each one sets what it needs and
 * turns it off again.
 */
#include "core/Console.h"

#include <gtest/gtest.h>

namespace {

TEST(Console, PrintsThroughTheEngineOnlyWhenEnabled) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SetConsolePrintEnabled(false);
    ConsolePrintf("silent %d\n", 1);
    SetConsolePrintEnabled(true);
    // %.2z prints a 16.16 fixed-point number: 0x28000 / 65536 = 2.5, shown as 2.50. %$d groups the
    // thousands.
    ConsolePrintf("pos %.2z score %$d\n", 0x28000, 12345);
    SetConsolePrintEnabled(false);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "pos 2.50 score 12,345\n");
    EXPECT_EQ(err, out); // the debugger output gets the same text
}

TEST(Console, CaptureKeepsWhatIsNotPrintedUpToItsLimit) {
    testing::internal::CaptureStdout();
    SetConsolePrintEnabled(false);
    ConsolePrintf("before %d\n", 1); // not kept: no capture yet
    SetConsoleCapture(true);
    // Drops text left from an earlier capture, so the comparison below sees one line.
    ClearConsoleCapture();
    ConsolePrintf("chunk 0x%08x at offset %u\n", 0x3F300u, 64u);
    EXPECT_EQ(ConsoleCaptured(), "chunk 0x0003f300 at offset 64\n");
    // A flood keeps only the newest bytes.
    for (int i = 0; i < 2000; ++i)
        ConsolePrintf("line %04d of the flood\n", i);
    const std::string kept = ConsoleCaptured();
    EXPECT_EQ(kept.size(), kConsoleCaptureLimit);
    EXPECT_NE(kept.find("line 1999 of the flood\n"), std::string::npos);
    ClearConsoleCapture();
    SetConsoleCapture(false);
    ConsolePrintf("after\n");
    EXPECT_EQ(ConsoleCaptured(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // nothing was printed
}

TEST(ConsoleDeathTest, FatalStopPrintsEvenWhenDisabledAndExits) {
    SetConsolePrintEnabled(false);
    // Runs in a child process, so the exit does not end the test run. The text is matched against
    // that process's stderr.
    EXPECT_EXIT(FatalStop("Out of Fastmem memory\n"), testing::ExitedWithCode(3), "Out of Fastmem memory");
}

} // namespace
