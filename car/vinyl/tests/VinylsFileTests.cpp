// The vinyls file's index: checked whole as it is read, searched by id, and
// the vinyl catalogue blueprints index.
#include "car/CarPartDatabase.h"
#include "car/vinyl/VinylShapeData.h"
#include "car/vinyl/VinylsFile.h"
#include "car/writers/CarPartWriters.h"
#include "files/bFile.h"
#include "platform/fs/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using CarPartWriters::Bytes;

// Ids are given out of order and the writer sorts them to 0x23, 0x6505, 0x96D4. In units of 2048
// bytes the index takes 1 and the vinyls 1, 1 and 3, so they start at units 1, 2 and 3 and the
// file is 6 units long.
Bytes ThreeVinyls() {
    return CarPartWriters::VinylsFileImage(
        {{0x6505, Bytes(100, 1)}, {0x23, Bytes(2048, 2)}, {0x96D4, Bytes(5000, 3)}});
}

// Overwrites four bytes in place; at + 4 must not pass the end of the buffer.
void Put(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}

TEST(VinylsFile, TheIndexIsCheckedWhole) {
    const Bytes good = ThreeVinyls();
    std::vector<VinylsFile::IndexEntry> index;
    ASSERT_TRUE(VinylsFile::ParseIndex(good.data(), uint32_t(good.size()), uint32_t(good.size()), &index));
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0].mId, 0x23u);
    EXPECT_EQ(index[0].mOffset, 1u) << "the first unit after the index";
    EXPECT_EQ(index[2].mSize, 3u);
    // Entries of 12 bytes (id, offset, size) follow the four-byte count, so 4 + 12 is the second
    // id and 4 + 24 + 8 the third size. The third vinyl starts at unit 3 of 6, so a size of 4
    // overruns the file. The first starts at unit 1, and 1 + 0xFFFFFFFF wraps to 0 in 32 bits, an
    // end that would look in range.
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"a count past the head", [](Bytes& b) { Put(b, 0, 1000); }},
        {"ids out of order", [](Bytes& b) { Put(b, 4 + 12, 0x10); }},
        {"the same id twice", [](Bytes& b) { Put(b, 4 + 12, 0x23); }},
        {"a vinyl inside the index", [](Bytes& b) { Put(b, 4 + 4, 0); }},
        {"a vinyl past the file's end", [](Bytes& b) { Put(b, 4 + 24 + 8, 4); }},
        {"an empty vinyl", [](Bytes& b) { Put(b, 4 + 8, 0); }},
        {"a size that wraps", [](Bytes& b) { Put(b, 4 + 8, 0xFFFFFFFFu); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = good;
        c.damage(damaged);
        std::vector<VinylsFile::IndexEntry> out = {{1, 2, 3}};
        EXPECT_FALSE(
            VinylsFile::ParseIndex(damaged.data(), uint32_t(damaged.size()), uint32_t(damaged.size()), &out));
        EXPECT_EQ(out.size(), 1u) << "left as it was";
    }
    EXPECT_FALSE(VinylsFile::ParseIndex(good.data(), 3, uint32_t(good.size()), &index)) << "no count";
}

TEST(VinylsFile, ReadFromTheDataFolderIntoTheCatalogue) {
    platform::fs::testing::TempFolder folder;
    bSetDataFolder(folder.Path().c_str());
    const Bytes image = ThreeVinyls();
    folder.Write("CARS/VINYLS/VINYLS.BIN", std::string(image.begin(), image.end()));
    ASSERT_TRUE(VinylsFile::LoadIndex());
    EXPECT_EQ(VinylsFile::GetCount(), 3);
    uint32_t offset = 0, size = 0;
    ASSERT_TRUE(VinylsFile::Find(0x96D4, &offset, &size));
    // Find answers in bytes, while the index holds units.
    EXPECT_EQ(offset, 3u * 2048);
    EXPECT_EQ(size, 3u * 2048);
    EXPECT_FALSE(VinylsFile::Find(0x24, &offset, &size));
    // The catalogue: the ids in order.
    EXPECT_EQ(VinylCatalogueIndex::GetNameHash(1), 0x6505u);
    EXPECT_EQ(VinylCatalogueIndex::GetIndex(0x96D4), 2);
    // One past the last vinyl gives 0 and not an error.
    EXPECT_EQ(VinylCatalogueIndex::GetNameHash(3), 0u);
    // A damaged file keeps the index already read.
    Bytes damaged = image;
    Put(damaged, 0, 900);
    folder.Write("CARS/VINYLS/VINYLS.BIN", std::string(damaged.begin(), damaged.end()));
    EXPECT_FALSE(VinylsFile::LoadIndex());
    EXPECT_EQ(VinylsFile::GetCount(), 3);
    VinylsFile::UnloadIndex();
    // The catalogue reads the loaded index, so it is empty once that is unloaded.
    EXPECT_EQ(VinylCatalogueIndex::GetNameHash(0), 0u);
    folder.Write("CARS/VINYLS/VINYLS.BIN", "");
    EXPECT_FALSE(VinylsFile::LoadIndex());
    // The data folder is a process-wide setting and must not go on naming this test's folder.
    bSetDataFolder(nullptr);
}

} // namespace
