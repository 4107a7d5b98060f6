/*
 * Checks what the platform layer reports about processor and process, and the effects it has on
 * the whole process: floating-point precision, silenced error output, message text, process end
 * and executable memory. Many queries have an override that replaces the real answer; the tests
 * inject one, read it back through the normal query and then remove it, since overrides are
 * process-wide and would reach later tests. Output is checked by capturing standard error, and the
 * end of the process is checked in a forked child.
 */
#include "platform/sys/Cpu.h"
#include "platform/sys/ExecMemory.h"
#include "platform/sys/LibraryOutput.h"
#include "platform/sys/Process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sys {
namespace {

TEST(CpuTest, ProbedIdentificationOfThisProcessor) {
    const CpuInfo info = GetCpuInfo();
    ASSERT_TRUE(info.hasCpuid);
    // CPUID delivers the vendor name as three 4-byte registers, hence 12 characters.
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    // The build requires SSE2, so any processor running it reports it.
    EXPECT_TRUE(info.sse2);
    EXPECT_TRUE(info.sse);
    EXPECT_TRUE(info.mmx);
}

TEST(CpuTest, InjectedAnswersReplaceTheProbe) {
    CpuInfo fake;
    std::strcpy(fake.vendor, "TestVendor42");
    fake.hasCpuid = true;
    fake.extendedEdx31 = true;
    SetCpuInfoOverride(&fake);
    const CpuInfo got = GetCpuInfo();
    EXPECT_STREQ(got.vendor, "TestVendor42");
    EXPECT_TRUE(got.extendedEdx31);
    // The fake never set this flag, so false shows that the override replaces the probe entirely
    // and is not merged with it.
    EXPECT_FALSE(got.sse2);
    // A null pointer brings the probe back; for the processor count below, 0 does the same.
    SetCpuInfoOverride(nullptr);
    EXPECT_TRUE(GetCpuInfo().sse2);

    SetProcessorCountOverride(3);
    EXPECT_EQ(ProcessorCount(), 3);
    SetProcessorCountOverride(0);
    EXPECT_GE(ProcessorCount(), 1);
}

TEST(CpuTest, PrecisionGuardSetsDoubleAndRestoresThePreviousWord) {
    const uint16_t original = GetFpuControlWord();
    // Bits 8 and 9 of the x87 control word select the precision: 0x0000 is single, 0x0200 double
    // and 0x0300 extended. Starting from single makes both the guard's change and its restore
    // visible.
    const uint16_t single = uint16_t(original & ~0x0300u); // 24-bit precision
    SetFpuControlWord(single);
    {
        FpuPrecisionGuard guard;
        EXPECT_EQ(GetFpuControlWord() & 0x0300u, 0x0200u);
        EXPECT_EQ(GetFpuControlWord() & ~0x0300u, single & ~0x0300u); // nothing else changed
    }
    EXPECT_EQ(GetFpuControlWord(), single);
    SetFpuControlWord(original);
}

TEST(ProcessTest, VersionQueryFailsUnlessInjected) {
    OsVersion v;
    // Filled in beforehand to show that a failed query clears the structure instead of leaving old
    // values in it.
    v.major = 9;
    EXPECT_FALSE(QueryOsVersion(&v));
    EXPECT_EQ(v.major, 0u);
    EXPECT_EQ(v.productType, 0u);
    OsVersion fake;
    fake.major = 5;
    fake.minor = 1;
    SetOsVersionOverride(&fake);
    EXPECT_TRUE(QueryOsVersion(&v));
    EXPECT_EQ(v.major, 5u);
    EXPECT_EQ(v.minor, 1u);
    SetOsVersionOverride(nullptr);
    EXPECT_FALSE(QueryOsVersion(&v));
    EXPECT_FALSE(QueryOsVersion(nullptr));
}

// Another copy is stood in for by a second lock on the mark's file, which
// conflicts with this process's own as another process's would.
TEST(ProcessTest, CopiesCountWhenTheyShareTheSettingsFile) {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char folder[] = "/tmp/copies-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string a = std::string(folder) + "/settings.ini";
    const std::string b = std::string(folder) + "/other.ini";
    // Has to match the name CountRunningCopies builds: the settings path, the program name and the
    // effective user id. A different name would leave the two locks on separate files, and the
    // copy would not be counted.
    const std::string mark = a + ".tarmac-" + std::to_string(unsigned(geteuid())) + ".running";
    const int other = open(mark.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    // An flock lock belongs to the open file description, not to the process, so a second open of
    // the same file conflicts even from within this process.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(CountRunningCopies("tarmac", a), 2);
    EXPECT_EQ(CountRunningCopies("tarmac", std::string(folder) + "/./settings.ini"), 2) << "the same file";
    EXPECT_EQ(CountRunningCopies("tarmac", b), 1) << "another settings file, even in the same folder";
    // The call before has already marked this file; asking again must not count that mark as a
    // second copy.
    EXPECT_EQ(CountRunningCopies("tarmac", b), 1) << "this copy's own mark";
    EXPECT_EQ(CountRunningCopies("tarmac-tool", a), 1) << "another program";
    EXPECT_EQ(CountRunningCopies("tarmac", ""), 1) << "no settings file: nothing shared";
    EXPECT_EQ(CountRunningCopies("tarmac", "/proc/no-such/settings.ini"), 1) << "no mark can be made";

    // Closing the only descriptor drops its lock, so the next count finds the mark free and takes
    // it.
    close(other); // the other copy ends
    EXPECT_EQ(CountRunningCopies("tarmac", a), 1);
    const int late = open(mark.c_str(), O_RDWR);
    ASSERT_GE(late, 0);
    // LOCK_NB makes the conflict come back as an error; without it this call would block on a lock
    // held by the same thread's process.
    EXPECT_NE(flock(late, LOCK_EX | LOCK_NB), 0) << "this copy holds the mark now";
    ReleaseRunningCopyMark();
    EXPECT_EQ(flock(late, LOCK_EX | LOCK_NB), 0) << "and lets go of it";
    close(late);

    // The override goes ahead of the marks: for this settings file the count was 1 above.
    SetProcessCountOverride([](const char* name) { return std::strcmp(name, "tarmac") == 0 ? 2 : 0; });
    EXPECT_EQ(CountRunningCopies("tarmac", b), 2);
    SetProcessCountOverride(nullptr);
    ReleaseRunningCopyMark();
    std::system(("rm -rf " + std::string(folder)).c_str());
}

TEST(ProcessTest, AdministratorIsEffectiveRootUnlessInjected) {
    EXPECT_EQ(IsAdministrator(), geteuid() == 0);
    // 0 and 1 force the answer, and -1 returns to the real check.
    SetAdministratorOverride(0);
    EXPECT_FALSE(IsAdministrator());
    SetAdministratorOverride(1);
    EXPECT_TRUE(IsAdministrator());
    SetAdministratorOverride(-1);
    EXPECT_EQ(IsAdministrator(), geteuid() == 0);
}

TEST(ProcessDeathTest, EndProcessFlushesAndSkipsStaticDestructors) {
    // Forked without re-running the binary: emulated 32-bit programs cannot
    // re-execute themselves.
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_EXIT(
        {
            static struct Noisy {
                // A local static is destroyed by a normal exit, so this text would appear if
                // EndProcess ran the exit handlers.
                ~Noisy() { std::fputs("destructor ran", stderr); }
            } noisy;
            (void)noisy;
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("flushed before the end", stderr);
            EndProcess(7);
        },
        ::testing::ExitedWithCode(7),
        ::testing::AllOf(::testing::HasSubstr("flushed before the end"),
                         ::testing::Not(::testing::HasSubstr("destructor ran"))));
}

TEST(LibraryOutputTest, WhatLibrariesWriteToStandardErrorStaysOffUnlessShown) {
    auto say = [](const char* text) {
        // Writes straight to descriptor 2, past the stdio buffer, so the silencing has to work on
        // the descriptor itself.
        [[maybe_unused]] const ssize_t n = ::write(2, text, std::strlen(text));
    };
    ::testing::internal::CaptureStderr();
    say("ours 1\n");
    {
        QuietLibraryOutput quiet;
        say("noise 1\n");
        {
            // Ending the inner guard must not bring the output back while the outer one lives,
            // which "noise 3" below checks.
            QuietLibraryOutput nested;
            say("noise 2\n");
        }
        say("noise 3\n"); // still inside the outer one
    }
    say("ours 2\n");
    ShowLibraryOutput(true);
    {
        QuietLibraryOutput quiet;
        say("shown\n");
    }
    ShowLibraryOutput(false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ours 1\nours 2\nshown\n");
}

TEST(ProcessTest, MessageBoxBecomesALogLine) {
    ::testing::internal::CaptureStderr();
    ShowMessageBox("Error", "technique not found");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: technique not found\n");
}

TEST(ExecMemoryTest, CodeSpanningTwoPagesRuns) {
    const long page = sysconf(_SC_PAGESIZE);
    void* block = mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    // mov eax, 42 ; ret  -- placed to straddle the page boundary.
    static const unsigned char code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};
    // Three bytes (B8 2A 00) end the first page and three (00 00 C3) begin the second. The call
    // therefore runs only if both pages became executable, although the address is not page
    // aligned and the length is only 6.
    unsigned char* at = static_cast<unsigned char*>(block) + page - 3;
    std::memcpy(at, code, sizeof code);
    ASSERT_TRUE(MakeMemoryExecutable(at, sizeof code));
    auto fn = reinterpret_cast<int (*)()>(reinterpret_cast<uintptr_t>(at));
    EXPECT_EQ(fn(), 42);
    // Byte 1 is the low byte of the constant loaded into eax, so the same code now returns 7.
    at[1] = 0x07; // still writable
    EXPECT_EQ(fn(), 7);
    munmap(block, size_t(page) * 2);
    EXPECT_FALSE(MakeMemoryExecutable(nullptr, 16));
    EXPECT_FALSE(MakeMemoryExecutable(at, 0));
}

} // namespace
} // namespace platform::sys
