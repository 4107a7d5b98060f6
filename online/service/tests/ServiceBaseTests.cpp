/*
 * Checks the base of the service layer: allocation, debug printing, text and number helpers, the
 * list cursor and the layer's lock. Recording functions stand between the code and the checks: the
 * allocator pair fills gAllocations and gReleases, and Capture gathers printed text in gOutput.
 * The allocator must be installed before the debug object, because Debug::Init refuses to work
 * without it, and the fixture takes both down in the opposite order. The allocator test installs
 * and removes its own, and the helper tests use neither.
 */
#include "core/Console.h"
#include "net/socket/Socket.h"
#include "net/socket/TagField.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/Helpers.h"
#include "online/service/InstrumentationHook.h"
#include "online/service/ListCursor.h"
#include "online/service/SystemServices.h"
#include "online/service/User.h"
#include "online/service/Utilities.h"
#include "online/service/Values.h"
#include "platform/sys/Thread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs f with the console enabled and returns what it printed.
template <typename F> std::string Console(F f) {
    // Printing is on only while f runs and is set to off afterwards, whatever it was before.
    SetConsolePrintEnabled(true);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    SetConsolePrintEnabled(false);
    return out;
}

struct Allocation {
    uint32_t size;
    std::string name;
    int32_t flags;
};
std::vector<Allocation> gAllocations;
int gReleases = 0;

// The name is copied into a std::string, so it must not be null; an allocation made without a name
// arrives here with an empty one.
void* RecordingAllocate(uint32_t size, const char* name, int32_t flags) {
    gAllocations.push_back({size, name, flags});
    return std::malloc(size);
}

// Counts every call, so a null that got through to here would show up as a release.
void RecordingFree(void* block, int32_t) {
    ++gReleases;
    std::free(block);
}

std::string gOutput;
// The user pointer is optional. When set it must point to an int, which counts the calls.
void Capture(void* user, const char* text) {
    gOutput += text;
    if (user != nullptr) ++*static_cast<int*>(user);
}

// Installs the recording allocator and the debug object for one test.
class ServiceBase : public ::testing::Test {
protected:
    // The records are cleared first because installing the allocator already allocates through the
    // recorder. Debug::Init comes after it and fails without it.
    void SetUp() override {
        gAllocations.clear();
        gReleases = 0;
        gOutput.clear();
        Zorv::Allocator::Init(RecordingAllocate, RecordingFree);
        Zorv::Debug::Init();
        ASSERT_NE(nullptr, Zorv::Debug::Get());
        Zorv::Debug::Get()->SetOutput(nullptr, Capture);
    }
    void TearDown() override {
        // The debug object goes while the allocator is still there.
        Zorv::Debug::Shutdown();
        Zorv::Allocator::Shutdown();
    }
};

TEST(ServiceAllocator, FallbackInstallAndRelease) {
    // Needs a process without an allocator, so every test that installs one has to shut it down
    // again.
    ASSERT_EQ(nullptr, Zorv::Allocator::Get());
    void* block = nullptr;
    // With no allocator installed the call reports it but still returns a usable block, and Free
    // must be able to take that block back.
    EXPECT_EQ("no ZORV allocator defined\n", Console([&] { block = Zorv::Allocator::Alloc(8); }));
    ASSERT_NE(nullptr, block);
    EXPECT_EQ("no ZORV allocator defined\n", Console([&] { Zorv::Allocator::Free(block); }));
    EXPECT_EQ("Cannot call Zorv::Debug::Init without first calling Zorv::Allocator::Init\n",
              Console([] { Zorv::Debug::Init(); }));
    EXPECT_EQ(nullptr, Zorv::Debug::Get());

    gAllocations.clear();
    gReleases = 0;
    Zorv::Allocator::Init(RecordingAllocate, RecordingFree);
    Zorv::Allocator::Init(nullptr, nullptr); // already installed: ignored
    // The single record is the allocator object itself, made by the first Init. The second Init
    // adds none and does not put its null functions in place.
    ASSERT_EQ(1u, gAllocations.size());
    EXPECT_EQ("AllocatorImpl::Init", gAllocations[0].name);
    EXPECT_EQ(0, gAllocations[0].flags);

    void* scratch = Zorv::Allocator::Alloc(40, Zorv::kAllocScratch);
    ASSERT_EQ(2u, gAllocations.size());
    EXPECT_EQ("", gAllocations[1].name);
    EXPECT_EQ(40u, gAllocations[1].size);
    // The scratch constant reaches the installed function as flag value 2.
    EXPECT_EQ(2, gAllocations[1].flags);
    Zorv::Allocator::Free(scratch);
    Zorv::Allocator::Free(nullptr);
    // Two frees but one release: null is dropped before the installed function is called.
    EXPECT_EQ(1, gReleases);

    // The socket library allocates through it too.
    void* record = NetAlloc(24, 3);
    EXPECT_EQ(3u, gAllocations.size());
    // The second argument of NetAlloc arrives as the flags.
    EXPECT_EQ(3, gAllocations[2].flags);
    NetFree(record, 3);

    char* dup = Zorv::StringDup("text");
    EXPECT_STREQ("text", dup);
    // The copy belongs to the caller and goes back through the allocator.
    Zorv::Allocator::Free(dup);
    EXPECT_EQ(nullptr, Zorv::StringDup(nullptr));

    Zorv::Allocator::Shutdown();
    // Four blocks in all: the allocator object, the scratch block, the socket record and the
    // copied text.
    EXPECT_EQ(int(gAllocations.size()), gReleases) << "the object itself goes through its own free function";
    EXPECT_EQ(nullptr, Zorv::Allocator::Get());
}

TEST_F(ServiceBase, PrintfGrowsItsBufferByTheHintRule) {
    Zorv::Debug* d = Zorv::Debug::Get();
    EXPECT_EQ(1024, d->BufferSize());
    d->Printf(0, "%d-%s\n", 7, "x");
    EXPECT_EQ("7-x\n", gOutput);
    // The first argument is a size hint. A hint above the current size makes the buffer hint + 127
    // bytes, so 2001 gives 2128 and 2129 gives 2256. Hints of 1000 and 2100 already fit and change
    // nothing.
    d->Printf(1000, "a");
    EXPECT_EQ(1024, d->BufferSize());
    d->Printf(2001, "b");
    EXPECT_EQ(2000 + 128, d->BufferSize());
    d->Printf(2100, "c");
    EXPECT_EQ(2128, d->BufferSize());
    d->Printf(2129, "d");
    EXPECT_EQ(2128 + 128, d->BufferSize());
    EXPECT_EQ("7-x\nabcd", gOutput);

    // A text longer than the buffer is cut, not written past it.
    gOutput.clear();
    const std::string big(5000, 'z');
    d->Printf(0, "%s", big.c_str());
    // With a hint of 0 the buffer stays at 2256 however long the text is, so 2255 characters come
    // out and one byte is left for the terminator.
    EXPECT_EQ(size_t(d->BufferSize() - 1), gOutput.size());

    // The game's discarding output still counts as an output.
    d->SetOutput(nullptr, [](void*, const char*) {});
    EXPECT_TRUE(d->HasOutput());

    // Without an output nothing is printed.
    d->SetOutput(nullptr, nullptr);
    EXPECT_FALSE(d->HasOutput());
    gOutput.clear();
    d->Print("x");
    d->Printf(0, "y");
    d->Error(5, "e", "f", 1);
    EXPECT_EQ("", gOutput);
}

struct RecordingHook : Zorv::InstrumentationHook {
    bool enabled = false;
    std::vector<std::string> reports;
    // Says yes to one question only, category 6 with two zeros, and only while enabled. An assert
    // that asked with other numbers would leave no report.
    bool IsCategoryEnabled(int32_t category, int32_t a, int32_t b) override {
        return enabled && category == 6 && a == 0 && b == 0;
    }
    void ReportAssert(long line, const char* text, const char* file, const char* expression,
                      const char* message) override {
        // Joins the parts with bars so that one string shows them all and their order. All the
        // texts must be non-null.
        reports.push_back(std::to_string(line) + "|" + text + "|" + file + "|" + expression + "|" + message);
    }
};

std::string gAsserted;
void AssertHook(const char* expression, const char* file, long line) {
    gAsserted = std::string(expression) + "@" + file + ":" + std::to_string(line);
}

TEST_F(ServiceBase, AssertVerifyErrorTexts) {
    Zorv::Debug* d = Zorv::Debug::Get();
    int calls = 0;
    d->SetOutput(&calls, Capture);
    // A hook is there before any is set, and it answers no.
    ASSERT_NE(nullptr, Zorv::GetInstrumentationHook());
    EXPECT_FALSE(Zorv::GetInstrumentationHook()->IsCategoryEnabled(6, 0, 0));
    d->SetAssertHook(AssertHook);
    EXPECT_EQ(0, d->Assert("x > 0", "a.cpp", 12));
    EXPECT_EQ("assert 'x > 0' at a.cpp:12 failed\n", gOutput);
    // The assert hook is called in addition to the printed line, and Assert still returns 0.
    EXPECT_EQ("x > 0@a.cpp:12", gAsserted);

    RecordingHook hook;
    Zorv::SetInstrumentationHook(&hook);
    d->Assert("p", "b.cpp", 3);
    EXPECT_TRUE(hook.reports.empty()) << "category disabled";
    hook.enabled = true;
    gOutput.clear();
    EXPECT_EQ(0, d->Verify("q != 0", "c.cpp", 44));
    EXPECT_EQ("verify 'q != 0' at c.cpp:44 failed\n", gOutput);
    ASSERT_EQ(1u, hook.reports.size());
    // The second part, the text, is empty, and the expression is passed again as the message.
    EXPECT_EQ("44||c.cpp|q != 0|q != 0", hook.reports[0]);
    // The hook is a local object, so it has to be taken out before the test ends.
    Zorv::SetInstrumentationHook(nullptr);

    gOutput.clear();
    // A result of 0 counts as success and prints nothing. The return value is 0 for a failure as
    // well, so it can't tell the two apart.
    EXPECT_EQ(0, d->Error(0, "ok()", "d.cpp", 1));
    EXPECT_EQ("", gOutput);
    EXPECT_EQ(0, d->Error(-201, "Connect()", "d.cpp", 9));
    EXPECT_EQ("error -201 from 'Connect()' at d.cpp:9\n", gOutput);

    // Texts are cut to 128 characters.
    gOutput.clear();
    const std::string longExpr(300, 'e');
    d->Assert(longExpr.c_str(), "f", 1);
    EXPECT_EQ("assert '" + std::string(128, 'e') + "' at f:1 failed\n", gOutput);
    EXPECT_GT(calls, 0);
}

TEST_F(ServiceBase, ConsolePrinterPrefixesLinesWithTheTime) {
    Zorv::Debug* d = Zorv::Debug::Get();
    d->SetOutput(nullptr, Zorv::Debug::ConsoleOutput);
    const std::string out = Console([&] {
        d->Print("one\n");
        d->Print("two ");
        d->Print("more\n");
        d->Print("\nthree\n");
    });
    // "HH:MM:SS: " before each text that starts a line.
    auto stamped = [](const std::string& s, size_t at) {
        // A stamp takes 10 characters: 8 for the time and 2 for the colon and space. Shorter
        // remainders are turned down before anything is indexed.
        if (s.size() < at + 10) return false;
        for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
            if (s[at + i] < '0' || s[at + i] > '9') return false;
        return s[at + 2] == ':' && s[at + 5] == ':' && s.compare(at + 8, 2, ": ") == 0;
    };
    // Two stamps of 10, then "one\n" with 4, "two more\n" with 9 and "\nthree\n" with 7
    // characters, 40 in all. "more" continues a line and gets no stamp, and neither does the text
    // that begins with a newline, nor the line inside it.
    ASSERT_EQ(10 + 4 + 10 + 9 + 7, out.size()) << out;
    EXPECT_TRUE(stamped(out, 0)) << out;
    EXPECT_EQ("one\n", out.substr(10, 4));
    EXPECT_TRUE(stamped(out, 14)) << out;
    EXPECT_EQ("two more\n\nthree\n", out.substr(24)) << out;
}

TEST_F(ServiceBase, StringCopyTruncationLines) {
    char field[16];
    // 15 of the 20 characters fit beside the terminator, and the cut is reported with both lengths
    // and both texts.
    Utilities::StringCopy(field, sizeof(field), "abcdefghijklmnopqrst");
    EXPECT_STREQ("abcdefghijklmno", field);
    EXPECT_EQ("Utilities::StringCopy Warning: string truncated!  Tried to copy \"abcdefghijklmnopqrst\" "
              "(length: 20) "
              "into buffer sized 16.  \"abcdefghijklmno\" is copied...\n\n",
              gOutput);
    gOutput.clear();
    // Exactly 15 characters fill the field without a cut, so there is no warning. A null source
    // empties the field and is quiet too.
    Utilities::StringCopy(field, sizeof(field), "fifteen chars!!");
    EXPECT_STREQ("fifteen chars!!", field);
    Utilities::StringCopy(field, sizeof(field), nullptr);
    EXPECT_STREQ("", field);
    EXPECT_EQ("", gOutput);

    // Cuts like the plain copy, 7 characters into a size of 8, but the report may carry only the
    // source's length of 16 and no piece of the text.
    Utilities::StringCopySecret(field, 8, "hunter2-password");
    EXPECT_STREQ("hunter2", field);
    EXPECT_NE(std::string::npos, gOutput.find("16"));
    EXPECT_EQ(std::string::npos, gOutput.find("hunter")) << gOutput;
    EXPECT_EQ(std::string::npos, gOutput.find("password")) << gOutput;
}

TEST(ServiceHelpers, ValuesAndFormatters) {
    Zorv::InetAddress a;
    a.Parse("10.0.0.1", 3658);
    EXPECT_EQ(0x0A000001u, a.address);
    EXPECT_EQ(3658, a.port);
    // Room for the longest address, 15 characters and the terminator, which the second value below
    // uses up.
    char text[16];
    a.Format(text);
    EXPECT_STREQ("10.0.0.1", text);
    a.address = 0xFFFEFDFCu;
    a.Format(text);
    EXPECT_STREQ("255.254.253.252", text);

    // An empty domain empties the whole text, whatever the other parts hold. An empty part after
    // it is skipped together with its slash, so "eur" and "k" give "/eur/k".
    struct {
        const char* domain;
        const char* sub;
        const char* key;
        const char* text;
    } partitions[] = {{"eur", "", "", "/eur"},
                      {"", "", "", ""},
                      {"eur", "pc", "k1", "/eur/pc/k1"},
                      {"", "pc", "k", ""},
                      {"eur", "", "k", "/eur/k"}};
    for (auto p : partitions) {
        Zorv::DomainPartition partition{};
        std::strcpy(partition.domain, p.domain);
        std::strcpy(partition.subDomain, p.sub);
        std::strcpy(partition.key, p.key);
        char out[Zorv::kPartitionTextSize];
        Zorv::FormatPartition(partition, out);
        EXPECT_STREQ(p.text, out);
    }

    const uint8_t sum1[] = {1, 0, 2, 0};
    // The bytes are taken in pairs, low byte first, as 1 and 2. The sum is 3 and its complement is
    // -4.
    EXPECT_EQ(-4, Zorv::Checksum16(sum1, 4));
    const uint8_t sum2[] = {0x00, 0x80, 0x55};
    EXPECT_EQ(-32770, Zorv::Checksum16(sum2, 3));
    EXPECT_EQ(-1, Zorv::Checksum16(sum2, 1));

    char id[24];
    // Kind 0 is written as eight hex digits with the lowest byte first: 0x0100000A becomes
    // 0a000001.
    Zorv::OwnerId address{0, {0x0100000Au, 0}};
    EXPECT_TRUE(Zorv::FormatOwnerId(address, id));
    EXPECT_STREQ("$0a000001", id);
    // Kind 1 joins the two words into one 64-bit number and writes it in decimal.
    Zorv::OwnerId big{1, {0xFFFFFFFFu, 0xFFFFFFFFu}};
    EXPECT_TRUE(Zorv::FormatOwnerId(big, id));
    EXPECT_STREQ("$18446744073709551615", id);
    // Kind 4 copies the eight bytes as they lie in memory. The lowest byte of each word is its
    // first letter, so 0x64636261 reads "abcd".
    Zorv::OwnerId raw{4, {0x64636261u, 0x68676665u}};
    EXPECT_TRUE(Zorv::FormatOwnerId(raw, id));
    EXPECT_STREQ("abcdefgh", id);
    EXPECT_FALSE(Zorv::FormatOwnerId(Zorv::OwnerId{2, {0, 0}}, id));

    const int64_t numbers[] = {12, -3, 4567};
    // Only whole entries are written: "12,-3" takes 5 characters, and ",4567" would need 5 more.
    // The return value is the length written.
    char joined[8];
    EXPECT_EQ(5, Zorv::JoinNumbers(numbers, 3, ',', joined, sizeof(joined)));
    EXPECT_STREQ("12,-3", joined);
    const char* texts[] = {"ab", "cd", "efg"};
    // The full text "ab;cd;efg" needs 10 bytes with its terminator, so at 9 the last entry is left
    // out together with its separator.
    char joinedTexts[9];
    EXPECT_EQ(5, Zorv::JoinTexts(texts, 3, ';', joinedTexts, sizeof(joinedTexts)));
    EXPECT_STREQ("ab;cd", joinedTexts);
    char roomy[10];
    EXPECT_EQ(9, Zorv::JoinTexts(texts, 3, ';', roomy, 11));

    // A single bit up to 64 gives its position. 128 and the mixed value 6 give 0, which is also
    // the answer for bit 1.
    const uint32_t bits[] = {1, 2, 4, 8, 16, 32, 64, 128, 6};
    const int32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(indices[i], Zorv::BitToIndex(bits[i])) << bits[i];
    EXPECT_TRUE(Zorv::IsLeapYear(2024));
    EXPECT_FALSE(Zorv::IsLeapYear(1900));
    EXPECT_TRUE(Zorv::IsLeapYear(2000));
    EXPECT_FALSE(Zorv::IsLeapYear(2023));

    Zorv::User user;
    user.id = 0x123456789ABCull;
    Zorv::Owner owner;
    Zorv::Owner::InitFromUser(owner, &user);
    EXPECT_EQ(1, owner.ownerType);
    EXPECT_EQ(0x123456789ABCull, owner.id);
    // A null user resets the id that the call before had filled in.
    Zorv::Owner::InitFromUser(owner, nullptr);
    EXPECT_EQ(0u, owner.id);
}

TEST(ServiceHelpers, ListCursorWalksNumberedEntries) {
    // Entry 2 stands under another prefix, so a cursor on "items" ends after two entries.
    const char* text = "TXN=List\nitems.0.name=a\nitems.0.size=3\nitems.1.name=\"b c\"\nother.2.name=x\n";
    Zorv::ListCursor cursor(text, "items");
    int count = 0;
    char name[8];
    for (; cursor.HasEntry(); cursor.Next(), ++count) {
        ASSERT_NE(nullptr, cursor.Find("name"));
        TagFieldGetString(cursor.Find("name"), name, sizeof(name), nullptr);
        // The quotes around "b c" belong to the stored form and are gone from the value.
        EXPECT_STREQ(count == 0 ? "a" : "b c", name);
    }
    EXPECT_EQ(2, count);
    cursor.Reset();
    EXPECT_EQ(3, TagFieldGetNumber(cursor.Find("size"), 0));
    cursor.Next();
    // Entry 1 has no size. Find stays within the current entry and does not fall back to the 3 of
    // entry 0.
    EXPECT_EQ(nullptr, cursor.Find("size"));
}

TEST(ServiceHelpers, LayerLockIsRecursiveAndTried) {
    Zorv::SystemServices& s = Zorv::SystemServices::Get();
    s.Lock();
    // The thread that holds the lock gets it again, which adds a second hold to give back.
    EXPECT_TRUE(s.TryLock());
    // Starts as true, so the false expected below can only come from the other thread's failed
    // attempt.
    bool other = true;
    platform::sys::Thread* t = platform::sys::Thread::Create(
        [](void* p) -> uint32_t {
            *static_cast<bool*>(p) = Zorv::SystemServices::Get().TryLock();
            return 0;
        },
        &other);
    ASSERT_NE(nullptr, t);
    t->Resume();
    // The thread writes into a local of this function, so it must have ended before that value is
    // read and before the function returns.
    t->WaitForEnd();
    t->Release();
    EXPECT_FALSE(other);
    // Two unlocks, one for Lock and one for the TryLock that succeeded.
    s.Unlock();
    s.Unlock();
    const uint32_t before = s.Now();
    // The unsigned difference stays right if the counter wraps between the two calls: from
    // 0xFFFFFFFF to 0 is 1.
    EXPECT_LT(s.Now() - before, 60000u);
}

} // namespace
