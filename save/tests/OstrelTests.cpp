/*
 * Drives the save library in a temporary folder, with a recording game on the other side, and
 * checks the files left behind and the lines reported. A request is started by its call and
 * advanced by updates until the library is idle; on the way it may ask the game for buffers or
 * show a message and wait for an answer. An entry is a folder with a file of the same name: a
 * 28-byte envelope, a header and the data. New contents go to a file ending in .new, which is then
 * renamed over the old one, so a broken save leaves the last copy whole.
 */
#include "save/device/Ostrel.h"

#include "platform/fs/Root.h"
#include "platform/fs/tests/TempFolder.h"
#include "save/tests/support/SaveTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Ostrel {
namespace {

using platform::fs::testing::TempFolder;
using QZ::Memcard::testing::EnvelopeIsSound;
using QZ::Memcard::testing::MakeSaveFile;
using QZ::Memcard::testing::Narrow;
using QZ::Memcard::testing::RecordingGame;

// Message texts by number, read by the callback below. SetUp replaces the whole map, so a text
// added by one test is gone in the next.
std::map<int, std::string> gTexts;

// Returns a pointer into the map, valid until that entry is changed or removed. A number without a
// text gives null, which the library turns into an empty message.
const char* Text(void*, int number) {
    const auto it = gTexts.find(number);
    return it == gTexts.end() ? nullptr : it->second.c_str();
}

// The library is made by a static Create and ended by a static Destroy, so lib is only borrowed,
// and each test starts with a new instance, an empty folder and an empty log.
class OstrelTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTexts = {{3, "No"},
                  {4, "Yes"},
                  {5, "OK"},
                  {7, "Overwrite?"},
                  {8, "Saved"},
                  {9, "Save of %0 failed"},
                  {10, "Loaded"},
                  {11, "Load of %0 failed"},
                  {12, "Delete %0?"},
                  {13, "Deleted"},
                  {14, "Not deleted: %0"}};
        SetupRecord setup;
        setup.text = &Text;
        lib = Instance::Create(setup, &game, GameInfo{});
        lib->SetRoot(tmp.Path());
        // These lengths fit the 4-byte header and 20-byte data of the small tests; SaveNow sets
        // them again from its arguments.
        info.headerLength = 4;
        info.dataLength = 20;
        info.displayName[0] = u'P';
    }
    void TearDown() override { Instance::Destroy(); }

    // Runs steps until the library is idle, answering questions (two
    // options) with `answer` and notices with 1; 0 answers nothing.
    void Run(int answer = 1, int limit = 50) {
        for (int i = 0; i < limit && lib->IsBusy(); ++i) {
            const size_t before = game.log.size();
            lib->Update(16);
            // Answers only when this step added a line and that line is a message, so the same
            // message is not answered twice. A request that never ends stops at the step limit
            // instead of hanging the test.
            if (answer && game.log.size() > before && game.log.back().rfind("show", 0) == 0)
                lib->AnswerMessage(game.lastOptions.size() == 2 ? answer : 1);
        }
    }
    bool SaveNow(const char* name, const std::string& h, const std::string& d) {
        // Save gets plain pointers and the writing goes on in later updates, so the bytes live in
        // members and not in the arguments. They are assigned before the pointers are taken and
        // must stay unchanged until the save is over.
        header = h, data = d;
        info.headerLength = static_cast<uint32_t>(h.size());
        info.dataLength = static_cast<uint32_t>(d.size());
        return lib->Save(name, reinterpret_cast<const uint8_t*>(header.data()),
                         reinterpret_cast<const uint8_t*>(data.data()), info);
    }
    std::string Last() const { return game.log.empty() ? "" : game.log.back(); }

    TempFolder tmp;
    RecordingGame game;
    Instance* lib = nullptr;
    SaveInfo info;
    std::string header, data;
};

// The file is compared byte for byte, 28 + 4 + 20 = 52 bytes. The load then asks for the name in
// small letters, finds the folder all the same, and reports the name as it was asked for.
TEST_F(OstrelTest, SavesAFreshEntryAndLoadsItBack) {
    lib->SetMessageBits(1, kAutoSaveDone | kAutoLoadDone);
    ASSERT_TRUE(SaveNow("ALIAS_Bob", "HEAD", "twenty bytes of data"));
    Run();
    EXPECT_EQ(Last(), "saved ALIAS_Bob");
    const std::string file = tmp.Read("ALIAS_Bob/ALIAS_Bob");
    EXPECT_TRUE(EnvelopeIsSound(file, 4, 20));
    EXPECT_EQ(file, MakeSaveFile("HEAD", "twenty bytes of data"));

    ASSERT_TRUE(lib->Load("alias_bob", u"Bob", nullptr, u"Profile"));
    Run();
    EXPECT_EQ(Last(), "loaded alias_bob");
    EXPECT_EQ(game.header, "HEAD");
    EXPECT_EQ(game.data, "twenty bytes of data");
}

// The answer is a position counted from 1: here 1 cancels and 2 goes on. A cancel is reported as
// "failed 2 0", apart from real failures, whose first number is 1.
TEST_F(OstrelTest, OverwriteAskedFirstAndCancelLeavesTheOldFile) {
    SaveNow("ALIAS_Bob", "HEAD", "twenty bytes of data");
    Run();
    const std::string old = tmp.Read("ALIAS_Bob/ALIAS_Bob");
    game.log.clear();
    SaveNow("ALIAS_BOB", "NEWH", "other twenty bytes!!");
    Run(1);
    ASSERT_GE(game.log.size(), 2u);
    EXPECT_EQ(game.log[0], "show Overwrite? /2");
    EXPECT_EQ(Narrow(game.lastOptions[0].c_str()), "Yes"); // 0x304: option 4, then 3
    EXPECT_EQ(Narrow(game.lastOptions[1].c_str()), "No");
    EXPECT_EQ(Last(), "failed 2 0");
    EXPECT_EQ(tmp.Read("ALIAS_Bob/ALIAS_Bob"), old);

    // Answer 2 goes on; the folder is matched whatever its case (no twin).
    game.log.clear();
    SaveNow("ALIAS_BOB", "NEWH", "other twenty bytes!!");
    Run(2);
    EXPECT_EQ(Last(), "saved ALIAS_BOB");
    // Read under the old spelling, because the new contents went into the folder that was already
    // there.
    EXPECT_EQ(tmp.Read("ALIAS_Bob/ALIAS_Bob"), MakeSaveFile("NEWH", "other twenty bytes!!"));
}

TEST_F(OstrelTest, AutosaveAnswersTheMessagesItself) {
    SaveNow("ALIAS_Bob", "HEAD", "twenty bytes of data");
    Run();
    lib->SetAutosave(1);
    Run();
    EXPECT_EQ(Last(), "autosave 0 0 1");
    EXPECT_TRUE(lib->IsAutosaveOn());
    game.log.clear();
    SaveNow("ALIAS_Bob", "NEWH", "other twenty bytes!!");
    // Run(0) answers nothing, so a message that waited for an answer would leave the log without
    // its saved line.
    Run(0);
    EXPECT_EQ(game.log, std::vector<std::string>{"saved ALIAS_Bob"});
    // Any other state completes at once.
    lib->SetAutosave(0);
    EXPECT_EQ(Last(), "autosave 0 0 0");
    EXPECT_FALSE(lib->IsAutosaveOn());
}

// The first argument picks the change: 1 adds bits to the automatic answers and takes them out of
// the mask, 2 does the opposite, and 0 takes them out of both. So masking 0x400 turns 0x501 into
// 0x101, and the mask 0x8400 drops to 0x400 once 0x8000 is made automatic.
TEST_F(OstrelTest, AutoAnswerBitArithmetic) {
    lib->SetMessageBits(1, 0x1 | 0x100 | 0x400);
    EXPECT_EQ(lib->AutoAnswerBits(), 0x501u);
    lib->SetMessageBits(2, 0x400 | 0x8000);
    EXPECT_EQ(lib->AutoAnswerBits(), 0x101u);
    EXPECT_EQ(lib->MaskBits(), 0x8400u);
    lib->SetMessageBits(1, 0x8000);
    EXPECT_EQ(lib->MaskBits(), 0x400u);
    lib->SetMessageBits(0, 0xFFFFFFFFu);
    EXPECT_EQ(lib->AutoAnswerBits(), 0u);
    EXPECT_EQ(lib->MaskBits(), 0u);

    // A masked bit is asked even while autosave adds it.
    lib->SetAutosave(1);
    Run();
    lib->SetMessageBits(2, kAutoSaveDone);
    game.log.clear();
    SaveNow("ALIAS_A", "HEAD", "twenty bytes of data");
    Run(1);
    EXPECT_EQ(game.log.front(), "show Saved /1");
}

// 7 is a file too short for the 28-byte envelope, here by one byte; 9 is an entry that is not
// there or a name that is not a plain one; 8 is a file whose contents do not add up. Only the last
// gets as far as asking the game for buffers.
TEST_F(OstrelTest, LoadRefusals) {
    tmp.Write("ALIAS_Short/ALIAS_Short", std::string(27, 'x'));
    std::string off = MakeSaveFile("HEAD", "twenty bytes of data");
    // The envelope was made for 52 bytes, and the file now has 53.
    off += "!"; // total no longer matches
    tmp.Write("ALIAS_Off/ALIAS_Off", off);
    const struct {
        const char* name;
        const char* outcome;
        bool askedForBuffers;
    } cases[] = {
        {"ALIAS_Short", "failed 1 7", false}, {"ALIAS_Missing", "failed 1 9", false},
        {"ALIAS_Off", "failed 1 8", true},    {"..", "failed 1 9", false},
        {"a/b", "failed 1 9", false},         {"", "failed 1 9", false},
    };
    lib->SetMessageBits(1, kAutoLoadFailed);
    for (const auto& c : cases) {
        game.log.clear();
        game.data.assign(20, 'z');
        lib->Load(c.name, u"X", nullptr, u"T");
        Run();
        EXPECT_EQ(Last(), c.outcome) << c.name;
        // The failure notice is answered automatically, so the log holds a ready line and a failed
        // line, or the failed line alone. The z filling is replaced once buffers are handed out,
        // so it tells on which side of that point the load stopped.
        EXPECT_EQ(game.log.size() == 2, c.askedForBuffers) << c.name;
        EXPECT_EQ(game.data.find('z') == std::string::npos, c.askedForBuffers) << c.name; // nothing read in
    }
}

// One bit is turned in each of the 52 bytes in turn, in the envelope as well as in the header and
// the data, so no part of the file may go unchecked.
TEST_F(OstrelTest, AnyFlippedByteIsCorrupt) {
    const std::string good = MakeSaveFile("HEAD", "twenty bytes of data");
    lib->SetMessageBits(1, kAutoLoadFailed | kAutoLoadDone);
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = static_cast<char>(bad[i] ^ 0x40);
        tmp.Write("ALIAS_F/ALIAS_F", bad);
        game.log.clear();
        lib->Load("ALIAS_F", u"F", nullptr, u"T");
        Run();
        EXPECT_EQ(Last(), "failed 1 8") << i;
    }
    // The game refusing the sizes is corrupt data too.
    tmp.Write("ALIAS_F/ALIAS_F", good);
    game.refuseLoad = true;
    lib->Load("ALIAS_F", u"F", nullptr, u"T");
    Run();
    EXPECT_EQ(Last(), "failed 1 8");
}

// Only folders that fit the pattern are reported, whatever their case; the plain file ALIAS_File
// and the career folder are passed over. A search without a match ends with 9, one with matches
// with 0.
TEST_F(OstrelTest, FindReportsFoldersOfThePattern) {
    lib->FindEntries("CAREER_*", nullptr);
    Run();
    EXPECT_EQ(game.log, std::vector<std::string>{"found 9"});

    tmp.Write("ALIAS_Bob/ALIAS_Bob", MakeSaveFile("HEAD", "twenty bytes of data"));
    tmp.Write("ALIAS_Bob/ALIAS_Bob.new", "leftover");
    tmp.MakeFolder("alias_Empty");
    tmp.Write("ALIAS_Tiny/ALIAS_Tiny", "short");
    tmp.Write("ALIAS_File", "not a folder");
    tmp.Write("CAREER_X/CAREER_X", "x");
    game.log.clear();
    lib->FindEntries("ALIAS_*", nullptr);
    Run();
    ASSERT_EQ(game.entries.size(), 3u);
    EXPECT_EQ(Last(), "found 0");
    // The order ignores case: compared byte by byte, alias_Empty would come last.
    EXPECT_STREQ(game.entries[0].name, "ALIAS_Bob");
    EXPECT_EQ(game.entries[0].fileLength, 52u);
    // Header and data together, 4 + 20 = 24; the 28 bytes of the envelope make up the rest of the
    // 52. The .new file beside it adds nothing.
    EXPECT_EQ(game.entries[0].dataLength, 24u);
    EXPECT_EQ(game.entries[0].status, 0);
    EXPECT_GT(game.entries[0].modification, 0);
    EXPECT_STREQ(game.entries[1].name, "alias_Empty");
    // A folder without its file is still reported, with zero for both length and time.
    EXPECT_EQ(game.entries[1].fileLength, 0u);
    EXPECT_EQ(game.entries[1].modification, 0);
    EXPECT_STREQ(game.entries[2].name, "ALIAS_Tiny");
    // Five bytes cannot hold an envelope, so the entry is listed as damaged and has no data
    // length.
    EXPECT_EQ(game.entries[2].status, 8);
    EXPECT_EQ(game.entries[2].dataLength, 0u);
}

// A cancel leaves the entry as it was. Going on removes the folder with everything in it,
// including the leftover .new file.
TEST_F(OstrelTest, DeleteRemovesTheWholeEntry) {
    tmp.Write("ALIAS_Bob/ALIAS_Bob", "x");
    tmp.Write("ALIAS_Bob/ALIAS_Bob.new", "leftover");
    lib->Delete("ALIAS_Bob", u"Profile");
    Run(1);
    EXPECT_EQ(game.log.front(), "show Delete Profile? /2");
    EXPECT_EQ(Last(), "failed 2 0");
    EXPECT_EQ(tmp.Read("ALIAS_Bob/ALIAS_Bob"), "x");

    game.log.clear();
    lib->Delete("ALIAS_Bob", u"Profile");
    Run(2);
    EXPECT_EQ(Last(), "deleted ALIAS_Bob");
    EXPECT_FALSE(std::filesystem::exists(tmp.Sub("ALIAS_Bob")));

    game.log.clear();
    // The question is answered automatically from here on, so the first line in the log is the
    // notice that the entry, already gone, was not deleted.
    lib->SetMessageBits(1, kAutoDeleteConfirm);
    lib->Delete("ALIAS_Bob", u"Profile");
    Run(1);
    ASSERT_FALSE(game.log.empty());
    EXPECT_EQ(game.log.front(), "show Not deleted: Profile /1");
    EXPECT_EQ(Last(), "failed 1 9");
    lib->Delete("..", u"Profile");
    Run(1);
    EXPECT_EQ(Last(), "failed 1 9");
}

// The load has to reach its end before the save begins. SaveNow keeps one set of bytes, so only
// one save may be waiting at a time.
TEST_F(OstrelTest, RequestsQueueBehindTheRunningOne) {
    tmp.Write("ALIAS_Bob/ALIAS_Bob", MakeSaveFile("HEAD", "twenty bytes of data"));
    lib->SetMessageBits(1, kAutoLoadDone | kAutoSaveDone);
    lib->Load("ALIAS_Bob", u"Bob", nullptr, u"T");
    SaveNow("ALIAS_New", "NEWH", "other twenty bytes!!");
    // A card check while busy answers at once with the last information.
    lib->CheckCard(0);
    EXPECT_EQ(Last(), "card 0 0 0");
    Run();
    ASSERT_GE(game.log.size(), 3u);
    // Index 0 is the card line, since neither request had been given an update when it was
    // answered.
    EXPECT_EQ(game.log[1], "ready ALIAS_Bob 4 20");
    EXPECT_EQ(game.log[2], "loaded ALIAS_Bob");
    EXPECT_EQ(Last(), "saved ALIAS_New");
}

// The first two numbers of the free space come back in the answer. If the query fails, the code is
// 7 and both numbers are 0.
TEST_F(OstrelTest, CardAndBootChecks) {
    lib->GetRootFiles()->OverrideFreeSpace({100, 400, 4096, 409600});
    lib->CheckCard(0);
    Run();
    EXPECT_EQ(Last(), "card 0 100 400");
    platform::fs::Faults faults;
    faults.failFreeSpace = true;
    lib->GetRootFiles()->SetFaults(faults);
    lib->CheckCard(0);
    Run();
    EXPECT_EQ(Last(), "card 7 0 0");
    // No call takes back the fault before the boot check, which reports 0 all the same.
    lib->BootupCheck(BootRequest{});
    Run();
    EXPECT_EQ(Last(), "boot 0 65536 0 0");
}

// %0 gives Bob and %1 gives -42, while %2 and %9 give nothing because only two arguments are
// passed. %x and the % at the end stay as they are, and the quotation marks are dropped.
TEST_F(OstrelTest, MessageTexts) {
    gTexts[50] = "\"Quoted\" %0 and %1, %2 then %9 %x 100%";
    MessageArg args[2];
    args[0].text = u"Bob";
    args[1].number = -42;
    EXPECT_EQ(Narrow(lib->GetMessageText(50, args, 2)), "Quoted Bob and -42,  then  %x 100%");
    EXPECT_EQ(Narrow(lib->GetMessageText(51, nullptr, 0)), ""); // no text for the number
    gTexts[52] = std::string(3000, 'a') + "%0";
    const std::u16string longText = lib->GetMessageText(52, args, 1);
    // The 3000 letters are cut to 1023 characters, so the argument after them is lost.
    EXPECT_EQ(longText.size(), 1023u);
    // Five rotating buffers: a text stays valid for the next four.
    const char16_t* first = lib->GetMessageText(4, nullptr, 0);
    for (int i = 0; i < 4; ++i)
        lib->GetMessageText(3, nullptr, 0);
    EXPECT_EQ(Narrow(first), "Yes");
    // The fifth later call comes round to the first buffer again, so the old pointer now reads the
    // newer text.
    lib->GetMessageText(3, nullptr, 0);
    EXPECT_EQ(Narrow(first), "No");
}

// A save with such a name fails with 7, where a load gives 9. The names cover the parent and the
// current folder, an empty name, both slashes and a control character, and none of them may leave
// even a folder behind.
TEST_F(OstrelTest, SaveNamesThatAreNotOnePlainComponentAreRefused) {
    lib->SetMessageBits(1, kAutoSaveFailed);
    for (const char* name : {"..", ".", "", "a/b", "a\\b", "x\x01y"}) {
        game.log.clear();
        SaveNow(name, "HEAD", "twenty bytes of data");
        Run();
        EXPECT_EQ(Last(), "failed 1 7") << name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

// The last good copy survives every way a save can break.
TEST_F(OstrelTest, AFailedSaveKeepsTheLastGoodCopy) {
    using Kind = platform::fs::WriteFaults::Kind;
    lib->SetMessageBits(1, kAutoOverwrite | kAutoSaveDone | kAutoSaveFailed | kAutoLoadDone);
    const std::string h(64, 'h');
    std::string d(20480, '\0');
    // 7 is odd, so the bytes run through all 256 values before they repeat, and a misplaced piece
    // of data shows up.
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<char>(i * 7);
    std::string d2 = d;
    // Byte 100 was 700 mod 256 = 188, so the new data really differs from the old, and a
    // half-replaced file cannot pass for the good one.
    d2[100] = 'X';
    SaveNow("ALIAS_A", h, d);
    Run();
    const std::string good = tmp.Read("ALIAS_A/ALIAS_A");
    ASSERT_EQ(good.size(), 20572u);
    platform::fs::Root* root = lib->GetRootFiles();

    // Byte-identical after every fault; loaded back at sampled offsets.
    auto check = [&](const char* what, int64_t at) {
        ASSERT_EQ(tmp.Read("ALIAS_A/ALIAS_A"), good) << what << " " << at;
        // Cleared before the early return as well as before the load, so that the fault cannot
        // reach the next request.
        root->SetFaults(platform::fs::Faults{});
        // The load runs for offsets 0, 1 and 2 and for multiples of 101. Letting in everything up
        // to 2 also covers all three rounds of the flush, close and rename loop.
        if (at % 101 != 0 && at > 2) return;
        game.log.clear();
        lib->Load("ALIAS_A", u"A", nullptr, u"T");
        Run();
        ASSERT_EQ(Last(), "loaded ALIAS_A") << what << " " << at;
    };
    // Every byte of the envelope (28 bytes), the header (64) and the first 64
    // of the data, then steps through the data block to its last 64 bytes:
    // the file is written in those three pieces, and a fault in the middle of
    // one write behaves like any other there.
    std::vector<int64_t> offsets;
    const int64_t size = static_cast<int64_t>(good.size());
    const int64_t everyByteUpTo = 28 + 64 + 64;
    // Goes by single bytes up to 156, then to 665, 1174 and so on. The last long step goes from
    // 20007 to 20516, within the last 64 bytes, and single bytes follow up to 20571.
    for (int64_t at = 0; at < size; at += at < everyByteUpTo || at >= size - 64 ? 1 : 509)
        offsets.push_back(at);
    for (Kind kind : {Kind::ShortWrite, Kind::NoSpace, Kind::Crash}) {
        for (int64_t at : offsets) {
            platform::fs::Faults faults;
            faults.writeFault = kind;
            faults.writeFaultAt = at;
            root->SetFaults(faults);
            game.log.clear();
            // Saves d2 and not the data already on the disk, so a fault that was ignored would
            // show in the comparison.
            SaveNow("ALIAS_A", h, d2);
            Run();
            ASSERT_EQ(Last(), "failed 1 7") << static_cast<int>(kind) << " " << at;
            check("write fault", at);
        }
    }
    // Sets one fault in each round. These strike after the bytes have been written, so the old
    // copy may not be given up until the rename itself has worked.
    for (int which = 0; which < 3; ++which) {
        platform::fs::Faults faults;
        faults.failFlush = which == 0;
        faults.failClose = which == 1;
        faults.failRename = which == 2;
        root->SetFaults(faults);
        game.log.clear();
        SaveNow("ALIAS_A", h, d2);
        Run();
        ASSERT_EQ(Last(), "failed 1 7") << which;
        check("flush/close/rename", which);
    }
    // Only the crash leaves a new file behind; nothing reads it, and the next
    // save succeeds.
    SaveNow("ALIAS_A", h, d2);
    Run();
    EXPECT_EQ(Last(), "saved ALIAS_A");
    EXPECT_EQ(tmp.Read("ALIAS_A/ALIAS_A"), MakeSaveFile(h, d2));
    EXPECT_FALSE(std::filesystem::exists(tmp.Sub("ALIAS_A/ALIAS_A.new")));
}

// The same promise for the large file, 28 + 28 + 747520 = 747576 bytes. The offsets sit on both
// sides of the joins at 28 and 56, at a few places within the data, and on the last two bytes.
TEST_F(OstrelTest, AFailedCareerSaveKeepsTheLastGoodCopy) {
    using Kind = platform::fs::WriteFaults::Kind;
    lib->SetMessageBits(1, kAutoOverwrite | kAutoSaveDone | kAutoSaveFailed);
    const std::string h(28, 'c');
    const std::string d(747520, 'D');
    std::string d2 = d;
    // The new data differs in its last byte alone, which is also the last byte of the file: 56 +
    // 747519 = 747575.
    d2[747519] = 'E';
    SaveNow("CAREER_C", h, d);
    Run();
    const std::string good = tmp.Read("CAREER_C/CAREER_C");
    ASSERT_EQ(good.size(), 747576u);
    for (Kind kind : {Kind::ShortWrite, Kind::NoSpace, Kind::Crash}) {
        for (int64_t at : {0, 1, 27, 28, 55, 56, 4096, 65536, 400000, 747574, 747575}) {
            platform::fs::Faults faults;
            faults.writeFault = kind;
            faults.writeFaultAt = at;
            lib->GetRootFiles()->SetFaults(faults);
            SaveNow("CAREER_C", h, d2);
            Run();
            ASSERT_EQ(Last(), "failed 1 7") << at;
            ASSERT_EQ(tmp.Read("CAREER_C/CAREER_C"), good) << at;
        }
    }
    // Takes back the last round's fault, so that the same save can now go through.
    lib->GetRootFiles()->SetFaults(platform::fs::Faults{});
    SaveNow("CAREER_C", h, d2);
    Run();
    EXPECT_EQ(Last(), "saved CAREER_C");
}

TEST_F(OstrelTest, FailedOpenForWriteIsADeviceError) {
    platform::fs::Faults faults;
    faults.failOpenForWrite = true;
    lib->GetRootFiles()->SetFaults(faults);
    lib->SetMessageBits(1, kAutoSaveFailed);
    SaveNow("ALIAS_A", "HEAD", "twenty bytes of data");
    Run();
    EXPECT_EQ(Last(), "failed 1 7");
    // The single line shows that the failure notice was answered automatically and that nothing
    // was asked before it.
    EXPECT_EQ(game.log.size(), 1u);
}

// A save stopped between writing NAME.new and its rename: the start-up check
// keeps a whole copy unless a newer saved copy is there, and removes any
// other; files that are not saves are left alone.
TEST_F(OstrelTest, InterruptedSavesAreKeptWhenWholeAndRemovedOtherwise) {
    const std::string oldFile = MakeSaveFile("OLDH", "old twenty bytes....");
    // The header takes bytes 28 to 31 and the data starts at 32, so the byte changed at 40 below
    // is the ninth of the data, a t turned into an x.
    const std::string newFile = MakeSaveFile("NEWH", "new twenty bytes....");
    using Outcome = InterruptedSave::Outcome;
    // A whole .new file wins over a saved copy that is older, damaged or missing, but loses to a
    // whole one that is newer. A .new file that is empty or ends after its envelope counts as a
    // broken save and is removed; one that does not look like a save is neither reported nor
    // touched.
    const struct Case {
        const char* what;
        std::string saved; // NAME/NAME before ("" : none)
        std::string fresh; // NAME/NAME.new before
        int savedAge;      // seconds the saved copy is newer (+) or older (-) than the new one
        bool reported;
        Outcome outcome;
        std::string after; // NAME/NAME after
        bool freshLeft;
    } cases[] = {
        {"first save", "", newFile, 0, true, InterruptedSave::kKept, newFile, false},
        {"older saved copy", oldFile, newFile, -60, true, InterruptedSave::kKept, newFile, false},
        {"damaged saved copy", "junk", newFile, 60, true, InterruptedSave::kKept, newFile, false},
        {"newer saved copy", oldFile, newFile, 60, true, InterruptedSave::kRemovedOlder, oldFile, false},
        {"cut short", oldFile, newFile.substr(0, newFile.size() - 1), -60, true,
         InterruptedSave::kRemovedDamaged, oldFile, false},
        {"only the envelope", "", newFile.substr(0, 28), 0, true, InterruptedSave::kRemovedDamaged, "",
         false},
        {"nothing written", "", "", 0, true, InterruptedSave::kRemovedDamaged, "", false},
        {"a flipped byte", oldFile, newFile.substr(0, 40) + "x" + newFile.substr(41), -60, true,
         InterruptedSave::kRemovedDamaged, oldFile, false},
        {"not a save", oldFile, "leftover notes", -60, false, InterruptedSave::kKept, oldFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tmp.Sub("CAREER_01"));
        tmp.Write("CAREER_01/CAREER_01.new", c.fresh);
        if (!c.saved.empty()) {
            tmp.Write("CAREER_01/CAREER_01", c.saved);
            const auto at = std::filesystem::last_write_time(tmp.Sub("CAREER_01/CAREER_01.new"));
            // The time is set from that of the .new file and not from the clock, so which copy is
            // newer does not depend on how fast the two were written.
            std::filesystem::last_write_time(tmp.Sub("CAREER_01/CAREER_01"),
                                             at + std::chrono::seconds(c.savedAge));
        }
        // The files were changed directly on the disk, behind the root that the library works
        // through, so that root is told to look again.
        lib->GetRootFiles()->Invalidate();
        const std::vector<InterruptedSave> found = lib->RecoverInterruptedSaves();
        ASSERT_EQ(found.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(found[0].entry, "CAREER_01");
            EXPECT_EQ(found[0].outcome, c.outcome);
        }
        EXPECT_EQ(tmp.Read("CAREER_01/CAREER_01"), c.after);
        EXPECT_EQ(std::filesystem::exists(tmp.Sub("CAREER_01/CAREER_01.new")), c.freshLeft);
        // A second look finds nothing more to do.
        EXPECT_TRUE(lib->RecoverInterruptedSaves().empty());
    }
    // The kept copy is the save the library loads.
    std::filesystem::remove_all(tmp.Sub("CAREER_01"));
    // Only the .new file exists here, so the load below can succeed only if the check has put it
    // in the place of the saved file.
    tmp.Write("ALIAS_Bob/ALIAS_Bob.new", MakeSaveFile("HEAD", "twenty bytes of data"));
    lib->GetRootFiles()->Invalidate();
    const std::vector<InterruptedSave> kept = lib->RecoverInterruptedSaves();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(DescribeInterruptedSave(kept[0]), "the interrupted save ALIAS_Bob was whole and is kept");
    lib->SetMessageBits(1, kAutoLoadDone);
    lib->Load("ALIAS_Bob", u"Bob", nullptr, u"Profile");
    Run();
    EXPECT_EQ(Last(), "loaded ALIAS_Bob");
    EXPECT_EQ(game.data, "twenty bytes of data");
}

// The failed line says 7 whatever the cause; the reason and the folder are kept apart from it, in
// LastSaveFailure.
TEST_F(OstrelTest, ASaveFailureSaysWhichFolderAndWhy) {
    using Kind = platform::fs::WriteFaults::Kind;
    lib->SetMessageBits(1, kAutoOverwrite | kAutoSaveDone | kAutoSaveFailed);
    const std::string entryFolder = tmp.Sub("ALIAS_A");

    // A full disk, named by the entry's folder.
    platform::fs::Faults full;
    full.writeFault = Kind::NoSpace;
    // Byte 30 lies past the 28-byte envelope, inside the 4-byte header, so the save breaks off
    // with part of the file already written.
    full.writeFaultAt = 30;
    lib->GetRootFiles()->SetFaults(full);
    SaveNow("ALIAS_A", "HEAD", "twenty bytes of data");
    Run();
    EXPECT_EQ(Last(), "failed 1 7");
    EXPECT_EQ(lib->LastSaveFailure().reason, SaveFailure::kFull);
    EXPECT_EQ(DescribeSaveFailure(lib->LastSaveFailure()),
              "the disk holding the folder " + entryFolder + " is full");
    lib->GetRootFiles()->SetFaults(platform::fs::Faults{});

    // A save that works, and a request after a failure, clear it.
    SaveNow("ALIAS_A", "HEAD", "twenty bytes of data");
    Run();
    EXPECT_EQ(Last(), "saved ALIAS_A");
    EXPECT_EQ(lib->LastSaveFailure().reason, SaveFailure::kNone);

    // The saves folder gone: the folder named is the saves folder.
    const std::string gone = tmp.Sub("gone/Saves");
    // The save does not create a missing saves folder: it fails, and names that folder instead of
    // the entry's.
    lib->SetRoot(gone);
    SaveNow("ALIAS_A", "HEAD", "twenty bytes of data");
    Run();
    EXPECT_EQ(lib->LastSaveFailure().reason, SaveFailure::kMissing);
    EXPECT_EQ(DescribeSaveFailure(lib->LastSaveFailure()), "the folder " + gone + " is missing");
    lib->FindEntries("ALIAS_*", nullptr);
    Run();
    EXPECT_EQ(lib->LastSaveFailure().reason, SaveFailure::kNone);

    // Beneath a file: missing too.
    tmp.Write("plain", "a file");
    lib->SetRoot(tmp.Sub("plain/Saves"));
    SaveNow("ALIAS_A", "HEAD", "twenty bytes of data");
    Run();
    EXPECT_EQ(lib->LastSaveFailure().reason, SaveFailure::kMissing);

    // A cancelled save is no failure of the disk.
    lib->SetRoot(tmp.Path());
    // Takes back the automatic overwrite, so the question is asked and can be cancelled. There is
    // something to overwrite because ALIAS_A was saved in this folder earlier in the test.
    lib->SetMessageBits(0, kAutoOverwrite);
    SaveNow("ALIAS_A", "HEAD", "twenty bytes of data");
    Run(1);
    EXPECT_EQ(Last(), "failed 2 0");
    EXPECT_EQ(lib->LastSaveFailure().reason, SaveFailure::kNone);
}

// The system's number decides where it says more than the error kind: a plain Io with EDQUOT is a
// full disk, and with EACCES, EPERM or EROFS a read-only folder. With the number 0 the kind alone
// counts, so NoSpace is still full, NotFound still missing and Io falls to kOther.
TEST(SaveFailureReason, TheSystemsAnswerDecides) {
    using platform::fs::Error;
    const struct {
        Error error;
        int errnum;
        SaveFailure::Reason reason;
    } cases[] = {
        {Error::NoSpace, ENOSPC, SaveFailure::kFull},
        {Error::Io, EDQUOT, SaveFailure::kFull},
        {Error::NoSpace, 0, SaveFailure::kFull},
        {Error::Io, EACCES, SaveFailure::kReadOnly},
        {Error::Io, EPERM, SaveFailure::kReadOnly},
        {Error::Io, EROFS, SaveFailure::kReadOnly},
        {Error::NotFound, ENOENT, SaveFailure::kMissing},
        {Error::NotFound, ENOTDIR, SaveFailure::kMissing},
        {Error::NotFound, 0, SaveFailure::kMissing},
        {Error::Io, EIO, SaveFailure::kOther},
        {Error::Io, 0, SaveFailure::kOther},
    };
    for (const auto& c : cases) {
        platform::fs::Status st;
        st.error = c.error;
        st.systemError = c.errnum;
        EXPECT_EQ(SaveFailureReason(st), c.reason) << c.errnum;
    }
    SaveFailure readOnly{SaveFailure::kReadOnly, "/x/Saves", ""};
    EXPECT_EQ(DescribeSaveFailure(readOnly), "the folder /x/Saves is read-only");
}

} // namespace
} // namespace Ostrel
