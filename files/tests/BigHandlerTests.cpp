/*
 * Checks archives read from memory and archives reached through the "big:" device. The writers
 * build an archive image from named items, and the tests compare what the lookups return with
 * those items or with the image bytes. ArchiveMemory is a view over a caller's header and data,
 * and a bad header has to leave it empty. BigHandler adds archives from files and gives out
 * handles; a lookup by handle searches one archive, while a "big:" path goes through the added
 * archives in order and works only while the handler is mounted.
 */
#include "files/BigHandler.h"

#include "files/FileSys.h"
#include "files/writers/BigArchiveWriter.h"
#include "files/tests/support/FileSysTestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using xj::core::BigArchiveEntry;
using xj::core::BigArchiveHeader;
using xj::core::BigHandler;
using namespace xj::core::writers;
using namespace xj::core::testing;
namespace filesys = xj::core::filesys;

// The sizes and patterns differ, so a lookup that lands on the wrong entry is noticed. Two names
// differ only in the case of their first letter, and one entry holds no bytes.
std::vector<BigArchiveItem> SpeechItems() {
    return {{"bank01.hdr", PatternBytes(40, 1)},
            {"bank01.dat", PatternBytes(300, 2)},
            {"Bank01.dat", PatternBytes(7, 3)},
            {"empty", {}},
            {"bank02.dat", PatternBytes(123, 4)}};
}

TEST(BigArchiveMemory, ViewsEntriesByIndexAndByName) {
    const std::vector<BigArchiveItem> items = SpeechItems();
    const std::vector<uint8_t> image = WriteBigArchive(items);
    BigHandler::ArchiveMemory view;
    // The image is passed both as the header block and as the data, so entry offsets count from
    // the start of the archive.
    ASSERT_TRUE(view.Set(image.data(), uint32_t(image.size()), image.data(), image.size()));
    ASSERT_EQ(view.GetEntryCount(), items.size());

    for (const BigArchiveItem& item : items) {
        SCOPED_TRACE(item.name);
        const int32_t index = view.FindEntry(item.name.c_str());
        ASSERT_GE(index, 0);
        EXPECT_STREQ(view.GetEntryName(uint32_t(index)), item.name.c_str());
        uint64_t offset = 0, size = 0;
        ASSERT_TRUE(view.GetEntry(uint32_t(index), &offset, &size));
        EXPECT_EQ(size, item.data.size());
        uint64_t byNameOffset = 0, byNameSize = 0;
        ASSERT_TRUE(view.GetEntry(item.name.c_str(), &byNameOffset, &byNameSize));
        EXPECT_EQ(byNameOffset, offset);
        EXPECT_EQ(byNameSize, size);
        const auto* data = static_cast<const uint8_t*>(view.GetEntryData(uint32_t(index)));
        // The pointer has to lie inside the image itself: the view hands out the caller's memory,
        // which must therefore outlive it.
        ASSERT_EQ(data, image.data() + offset);
        EXPECT_EQ(std::vector<uint8_t>(data, data + size), item.data);
    }
    // Names are compared exactly as stored.
    for (const char* absent : {"BANK01.DAT", "bank01", "bank01.dat ", "", "zzz"})
        EXPECT_EQ(view.FindEntry(absent), -1) << absent;
    // The index equal to the entry count is the first one out of range.
    EXPECT_EQ(view.GetEntryName(uint32_t(items.size())), nullptr);
    EXPECT_FALSE(view.GetEntry(uint32_t(items.size()), nullptr, nullptr));

    // A header on its own gives offsets but no data.
    BigHandler::ArchiveMemory offsets;
    ASSERT_TRUE(offsets.Set(image.data(), uint32_t(image.size()), nullptr, image.size()));
    EXPECT_EQ(offsets.GetEntryData(0), nullptr);
    EXPECT_EQ(offsets.FindEntry("bank02.dat"), view.FindEntry("bank02.dat"));
}

// A valid header with one field changed after writing.
std::vector<uint8_t> Patched(std::vector<uint8_t> header, size_t at, uint32_t value) {
    // The field is given by its byte offset and copied in, which needs no alignment. The vector is
    // taken by value, so the caller's good header stays intact for the next case.
    std::memcpy(header.data() + at, &value, 4);
    return header;
}
std::vector<uint8_t> Patched64(std::vector<uint8_t> header, size_t at, uint64_t value) {
    std::memcpy(header.data() + at, &value, 8);
    return header;
}

TEST(BigArchiveMemory, DamagedHeadersAreRefused) {
    const uint64_t dataBytes = 1000;
    // The three entries fill the data exactly: "gamma" starts at 30 and is 970 long, ending at
    // 1000. One byte less of data is then enough to make the header invalid.
    const std::vector<uint8_t> good =
        WriteBigHeader({{"alpha", 0, 10}, {"beta", 10, 20}, {"gamma", 30, 970}}, dataBytes);
    const size_t entries = sizeof(BigArchiveHeader);
    // Start of the second entry, "beta". In the patches below, an entry's offset is at +0, its
    // size at +8, its name offset at +16 and its name length at +20.
    const size_t e1 = entries + sizeof(BigArchiveEntry);
    // The names follow the third entry, each with a terminator, so "alpha" is at 0 and "beta" at 6
    // within them.
    const uint32_t namesOffset = uint32_t(entries + 3 * sizeof(BigArchiveEntry));
    std::vector<uint8_t> unterminated = good;
    ASSERT_FALSE(unterminated.empty());
    unterminated.back() = 'x'; // "gamma" loses its terminator
    std::vector<uint8_t> embeddedNul = good;
    embeddedNul[namesOffset + 1] = 0; // "a\0pha"

    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        uint64_t dataBytes;
    };
    // The wrapping case has offset 5 and size 2^64 - 3, whose 64-bit sum is 2 and would pass a
    // plain comparison with 1000. Likewise 0x0AAAAAAB entries of 24 bytes need 2^32 + 8 bytes,
    // which is 8 in 32 bits. The last case swaps the name fields of the first two entries, so
    // "beta" comes before "alpha": names must be stored in ascending order, without duplicates.
    const Case cases[] = {
        {"bad magic", Patched(good, 0, 0x48474942u ^ 1), dataBytes},
        {"bad version", Patched(good, 4, 2), dataBytes},
        {"header size past the block", Patched(good, 8, uint32_t(good.size() + 1)), dataBytes},
        {"header size below its fixed part", Patched(good, 8, 16), dataBytes},
        {"entry count overflowing", Patched(good, 12, 0x0AAAAAABu), dataBytes},
        {"entry count past the header", Patched(good, 12, 4), dataBytes},
        {"entries and names overlap", Patched(good, 24, namesOffset - 1), dataBytes},
        {"names past the header", Patched(good, 28, uint32_t(good.size())), dataBytes},
        {"data larger than given", good, dataBytes - 1},
        {"offset past the data", Patched64(good, e1, dataBytes + 1), dataBytes},
        {"size past the data", Patched64(good, e1 + 8, dataBytes), dataBytes},
        {"offset plus size wrapping", Patched64(Patched64(good, e1, 5), e1 + 8, ~uint64_t(0) - 2), dataBytes},
        {"name offset past the names", Patched(good, e1 + 16, 1000), dataBytes},
        {"name length past the names", Patched(good, e1 + 20, 0xFFFFFFF0u), dataBytes},
        {"empty name", Patched(good, entries + 20, 0), dataBytes},
        {"name not terminated", unterminated, dataBytes},
        {"terminator inside a name", embeddedNul, dataBytes},
        {"duplicate names", WriteBigHeader({{"same", 0, 1}, {"same", 1, 1}}, dataBytes), dataBytes},
        {"names out of order",
         Patched(Patched(Patched(Patched(good, entries + 16, 6), entries + 20, 4), e1 + 16, 0), e1 + 20, 5),
         dataBytes},
    };
    BigHandler::ArchiveMemory view;
    // Fills the view first, so the first refusal also shows that the old contents are dropped and
    // "alpha" is no longer found.
    ASSERT_TRUE(view.Set(good.data(), uint32_t(good.size()), nullptr, dataBytes));
    for (const Case& c : cases) {
        EXPECT_FALSE(view.Set(c.header.data(), uint32_t(c.header.size()), nullptr, c.dataBytes)) << c.name;
        EXPECT_EQ(view.GetEntryCount(), 0u) << c.name;
        EXPECT_EQ(view.FindEntry("alpha"), -1) << c.name;
    }
    // The last field of the fixed part starts at byte 28, so 31 bytes are one too few to hold it.
    EXPECT_FALSE(view.Set(good.data(), 31, nullptr, dataBytes));
    EXPECT_FALSE(view.Set(nullptr, 0, nullptr, 0));
}

class BigHandlerTest : public ::testing::Test {
protected:
    FileSysTestFolder folder;
};

TEST_F(BigHandlerTest, ArchivesFromFilesAreLookedUpOpenedAndRemoved) {
    const std::vector<BigArchiveItem> items = SpeechItems();
    const std::vector<uint8_t> image = WriteBigArchive(items);
    folder.Write("Sound/Speech/STREAMS.BIG", image);
    // Repeats "bank01.dat" with 5 bytes instead of 300, so the size tells which archive answered.
    // "only.here" makes the device go on to the second archive.
    folder.Write("other.big", WriteBigArchive({{"bank01.dat", PatternBytes(5, 9)}, {"only.here", {1, 2}}}));

    BigHandler big(nullptr);
    ASSERT_TRUE(big.Mount());
    BigHandler second(nullptr);
    EXPECT_FALSE(second.Mount()) << "one big: device at a time";

    // A handle of 0 means failure, so a valid archive gets a nonzero one. The path differs from
    // the written one in case and separators.
    const BigHandler::ArchiveHandle speech = big.AddArchiveFromFile("sound\\speech\\streams.big", 0);
    const BigHandler::ArchiveHandle other = big.AddArchiveFromFile("other.big", 0);
    ASSERT_NE(speech, 0u);
    ASSERT_NE(other, 0u);
    EXPECT_NE(speech, other);
    EXPECT_EQ(big.AddArchiveFromFile("other.big", 1), 0u) << "unknown flags";
    EXPECT_EQ(big.AddArchiveFromFile("missing.big", 0), 0u);

    uint64_t offset = 0, size = 0;
    ASSERT_TRUE(big.FindEntry(speech, "bank02.dat", &offset, &size));
    EXPECT_EQ(size, 123u);
    // The offset counts from the start of the archive file, so it can index the image directly.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + long(offset), image.begin() + long(offset + size)),
              PatternBytes(123, 4));
    // A lookup by handle does not go on to other archives, although "only.here" is in the second
    // one.
    EXPECT_FALSE(big.FindEntry(speech, "only.here", &offset, &size));
    EXPECT_FALSE(big.FindEntry(0, "bank02.dat", &offset, &size));

    // Through the device: the first archive added that holds the name; the
    // device file covers the entry alone.
    struct Case {
        const char* path;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"big:bank01.dat", PatternBytes(300, 2)}, {"BIG:only.here", {1, 2}}, {"big:empty", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(filesys::FileSize(c.path), int64_t(c.bytes.size()));
        filesys::Request open;
        ASSERT_TRUE(open.Open(c.path, filesys::kOpenRead));
        filesys::File* file = open.WaitForFile();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetSize(), c.bytes.size());
        // Asks for 16 bytes more than the entry holds. In an archive, other bytes may follow the
        // entry, so the read has to stop at the entry's size and not at the end of the archive
        // file.
        std::vector<uint8_t> got(c.bytes.size() + 16, 0xEE);
        filesys::Request read;
        ASSERT_TRUE(read.Read(file, got.data(), 0, uint32_t(got.size())));
        read.Wait();
        ASSERT_EQ(read.GetResult(), int64_t(c.bytes.size())) << "reads stop at the entry's end";
        // Drops the filler past the entry before comparing; for "big:empty" nothing is left.
        got.resize(c.bytes.size());
        EXPECT_EQ(got, c.bytes);
        filesys::Request close;
        // SetClose just prepares the request, and Issue sends it. Waiting makes sure the file is
        // closed before its archive is removed below.
        ASSERT_TRUE(close.SetClose(file) && close.Issue());
        close.Wait();
    }
    EXPECT_FALSE(filesys::FileExists("big:missing"));

    // After removal the handle is dead: removing it again fails and lookups with it find nothing.
    // The name "bank01.dat" then resolves to the 5-byte entry that the first archive had hidden.
    ASSERT_TRUE(big.RemoveArchive(speech));
    EXPECT_FALSE(big.RemoveArchive(speech));
    EXPECT_FALSE(big.FindEntry(speech, "bank02.dat", &offset, &size));
    EXPECT_EQ(filesys::FileSize("big:bank01.dat"), 5) << "now found in the other archive";
    big.Unmount();
    // The second archive is still added, but its entries cannot be reached by path without the
    // mount.
    EXPECT_FALSE(filesys::FileExists("big:bank01.dat"));
    // Unmounting frees the device name for the handler that was refused above.
    EXPECT_TRUE(second.Mount());
}

TEST_F(BigHandlerTest, ArchiveFilesWithBadHeadersAreRefused) {
    std::vector<uint8_t> image = WriteBigArchive({{"a", PatternBytes(100)}, {"b", PatternBytes(50)}});
    std::vector<uint8_t> truncated(image.begin(), image.end() - 1); // the last entry runs past the file
    // Forty bytes hold the 32-byte fixed part but cut off the entry table. The next file is even
    // shorter than the magic.
    std::vector<uint8_t> shortHeader(image.begin(), image.begin() + 40);
    folder.Write("truncated.big", truncated);
    folder.Write("short.big", shortHeader);
    folder.Write("tiny.big", {'B', 'I', 'G'});
    BigHandler big(nullptr);
    for (const char* name : {"truncated.big", "short.big", "tiny.big"})
        EXPECT_EQ(big.AddArchiveFromFile(name, 0), 0u) << name;
}

} // namespace
