/*
 * Checks a device that loads a list of archive names from an index, and a prefetch cache that
 * opens and closes but stores nothing. Index images are built in memory and either written to a
 * temporary folder for Init or handed straight to Load. A refused index must also clear the names
 * loaded before it.
 */
#include "files/ZDir.h"

#include "files/PrefetchCache.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "files/tests/support/ZDirWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using xj::core::PrefetchCache;
using xj::core::ZDirDevice;
using namespace xj::core::testing;

// A missing index counts as success with no archives, a damaged one as failure. The same device is
// used throughout, so the last step must bring the count from 2 back to 0.
TEST(ZDir, KeepsTheArchiveNameListOfItsIndex) {
    FileSysTestFolder folder;
    ZDirDevice device;
    EXPECT_TRUE(device.Init()) << "no index: plain pass-through";
    EXPECT_EQ(device.GetArchiveCount(), 0u);

    folder.Write("zdir.bin", WriteZDirIndex({"GLOBAL.BIG", "SPEECH\\EN.BIG"}));
    ASSERT_TRUE(device.Init());
    ASSERT_EQ(device.GetArchiveCount(), 2u);
    EXPECT_STREQ(device.GetArchiveName(0), "GLOBAL.BIG");
    EXPECT_STREQ(device.GetArchiveName(1), "SPEECH\\EN.BIG");
    EXPECT_EQ(device.GetArchiveName(2), nullptr);

    folder.Write("zdir.bin", WriteZDirIndex({"A.BIG"}, 2));
    EXPECT_FALSE(device.Init()) << "a damaged index is refused";
    EXPECT_EQ(device.GetArchiveCount(), 0u);
}

TEST(ZDir, DamagedIndexesAreRefused) {
    std::vector<uint8_t> unterminated = WriteZDirIndex({"A.BIG", "B.BIG"});
    // The last byte of the image is the terminator of the final name.
    unterminated.back() = 'X';
    std::vector<uint8_t> emptyName = WriteZDirIndex({"A.BIG", ""});
    std::vector<uint8_t> longer = WriteZDirIndex({"A.BIG"});
    longer.push_back(0);
    std::vector<uint8_t> badMagic = WriteZDirIndex({"A.BIG"});
    badMagic[0] = 'X';
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {
        {"count above the names", WriteZDirIndex({"A.BIG"}, 2)},
        {"count below the names", WriteZDirIndex({"A.BIG", "B.BIG"}, 1)},
        {"count overflowing", WriteZDirIndex({"A.BIG"}, 0xFFFFFFFF)},
        {"unterminated name", unterminated},
        {"empty name", emptyName},
        {"bytes past the names", longer},
        {"bad magic", badMagic},
        {"header cut short", std::vector<uint8_t>(badMagic.begin(), badMagic.begin() + 12)}};
    ZDirDevice device;
    for (const Case& c : cases) {
        // Loads one good name first, so the zero count below proves that the refusal cleared it.
        // The 23 bytes are 16 of header and 7 for the name with its terminator.
        ASSERT_TRUE(device.Load(WriteZDirIndex({"OK.BIG"}).data(), 23));
        EXPECT_FALSE(device.Load(c.image.data(), uint32_t(c.image.size()))) << c.name;
        EXPECT_EQ(device.GetArchiveCount(), 0u) << c.name;
    }
}

TEST(PrefetchCache, HoldsNothingAndTouchesNoFile) {
    FileSysTestFolder folder;
    PrefetchCache cache;
    EXPECT_TRUE(cache.Open(xj::core::kPrefetchCacheName, 1 << 20));
    EXPECT_TRUE(cache.IsOpen());
    EXPECT_FALSE(cache.Contains("GLOBAL\\GLOBALA.BUN"));
    cache.Close();
    EXPECT_FALSE(cache.IsOpen());
    // Checked after Close, so a file written while closing would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Folder()));
}

} // namespace
