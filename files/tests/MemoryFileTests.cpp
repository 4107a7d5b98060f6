/*
 * Checks that a registered memory image answers for the files it names, and that damaged images
 * are refused. An image is built by MemoryFileImageWriter, kept in an aligned Image and
 * registered, which rewrites its offsets in place. From then on opens, size queries and queued
 * reads look in it before the disk, until it is unregistered and its bytes are as before.
 */
#include "files/MemoryFile.h"

#include "files/tests/FileTestSupport.h"

#include <cstring>
#include <string>

namespace {

using BundleTest::Bytes;
using BundleTest::GetU32;
using BundleTest::MemoryFileImageWriter;
using BundleTest::PutU32;
using FileTest::DataFolderTest;

using MemoryFileTest = DataFolderTest;

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

// An image kept 4-byte aligned, as a pool block would be.
struct Image {
    // Rounds up to whole words and adds a spare one: 30 bytes take 9 words. The true size is kept
    // apart, so that a truncated image is still presented as truncated.
    explicit Image(const Bytes& bytes) : words((bytes.size() + 3) / 4 + 1), size(bytes.size()) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    void* Data() { return words.data(); }
    uint32_t Size() const { return static_cast<uint32_t>(size); }
    Bytes Copy() const {
        const auto* p = reinterpret_cast<const uint8_t*>(words.data());
        return Bytes(p, p + size);
    }
    std::vector<uint32_t> words;
    size_t size;
};

// Returns the bytes read, cut to the count that came back. Failures become marker texts, so a
// compare shows whether the seek or the read went wrong.
std::string ReadAt(bFile* f, int offset, int length) {
    std::string out(static_cast<size_t>(length), '\0');
    if (bSeek(f, offset, kSeekAbsolute) != offset) return "<seek>";
    const int got = bReadBlocking(f, out.data(), length);
    return got < 0 ? "<fail>" : out.substr(0, static_cast<size_t>(got));
}

TEST_F(MemoryFileTest, OpensReadFromTheImageWhileItIsRegistered) {
    // The pack's header sits at bytes 4..11 of a 20-byte file; the disk copy
    // of that file differs, so every read shows where it came from.
    Write("CARS/PACK.BIN", "disk-disk-disk-disk-");
    Image image(MemoryFileImageWriter()
                    .Add("Cars\\Pack.bin", 4, Text("MEMORY!!"), 20)
                    .Add("GLOBAL/ONLYHERE.BIN", 0, Text("solo"), 4)
                    .Finish());
    // Registering writes into the image, so the untouched bytes are kept to compare with after
    // unregistering.
    const Bytes original = image.Copy();
    ASSERT_TRUE(RegisterMemoryFile(image.Data(), image.Size()));
    EXPECT_FALSE(RegisterMemoryFile(image.Data(), image.Size())); // once only

    EXPECT_TRUE(bFileExists("global\\onlyhere.bin"));
    EXPECT_EQ(bFileSize("GLOBAL\\ONLYHERE.BIN"), 4);
    bFile* f = bOpen("cars/pack.bin", kFileModeRead);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(bFile::GetOpenSize(f), 20);
    EXPECT_EQ(ReadAt(f, 4, 8), "MEMORY!!");
    // Two bytes into the part held in memory: file offset 6 less its start at 4.
    EXPECT_EQ(ReadAt(f, 6, 4), "MORY");
    EXPECT_EQ(ReadAt(f, 0, 8), "disk-dis"); // not all inside the image: from disk
    bClose(f);

    bFile* solo = bOpen("GLOBAL\\ONLYHERE.BIN", kFileModeRead);
    ASSERT_NE(solo, nullptr);
    EXPECT_EQ(ReadAt(solo, 0, 4), "solo");
    bClose(solo);

    // Queued reads consult the image too.
    char buf[8] = {};
    int result = 0;
    ASSERT_TRUE(bQueueFileRead(
        buf, "CARS\\PACK.BIN", 4, 8, [](void* arg, int r) { *static_cast<int*>(arg) = r; }, &result,
        nullptr));
    // The callback writes to result and the read fills buf, so both must be finished before they
    // are looked at.
    WaitForFileSystemIdle();
    EXPECT_EQ(result, 8);
    EXPECT_EQ(std::string(buf, 8), "MEMORY!!");

    ASSERT_TRUE(UnregisterMemoryFile(image.Data()));
    EXPECT_FALSE(UnregisterMemoryFile(image.Data()));
    EXPECT_EQ(image.Copy(), original); // offsets restored
    EXPECT_FALSE(bFileExists("GLOBAL\\ONLYHERE.BIN"));
    f = bOpen("cars/pack.bin", kFileModeRead);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAt(f, 4, 8), "-disk-di");
    bClose(f);

    // And it can be registered again.
    ASSERT_TRUE(RegisterMemoryFile(image.Data(), image.Size()));
    EXPECT_TRUE(bFileExists("GLOBAL\\ONLYHERE.BIN"));
    ASSERT_TRUE(UnregisterMemoryFile(image.Data()));
}

TEST_F(MemoryFileTest, DamagedImagesAreRefusedUntouched) {
    const Bytes good = MemoryFileImageWriter().Add("A.BIN", 0, Text("abcd"), 4).Finish();
    // Copies the good image and overwrites one 32-bit field, so that a case has a single thing
    // wrong with it.
    auto with = [&](size_t at, uint32_t value) {
        Bytes b = good;
        PutU32(b, at, value);
        return b;
    };
    // The table starts after a 16-byte header. With one entry of 20 bytes the data begins at 36,
    // so a cut at 30 bytes ends inside the table and a data offset of 8 points in front of it. The
    // count 0x0CCCCCCD times 20 is 4294967300, which wraps to 4 in 32 bits and would pass a
    // careless bounds check.
    constexpr size_t kEntry = 16;
    struct Case {
        const char* what;
        Bytes image;
    };
    const Case cases[] = {
        {"bad magic", with(0, 0x12345678)},
        {"marked registered", with(8, 1)},
        {"entry count past the end", with(4, 2)},
        {"entry count that overflows", with(4, 0x0CCCCCCD)},
        {"data offset past the end", with(kEntry + 4, 0x1000)},
        {"data running past the end", with(kEntry + 8, 5)},
        {"data inside the table", with(kEntry + 4, 8)},
        {"range outside its file", with(kEntry + 12, 1)},
        {"size that overflows", with(kEntry + 8, 0xFFFFFFFF)},
        {"truncated header", Bytes(good.begin(), good.begin() + 12)},
        {"truncated table", Bytes(good.begin(), good.begin() + 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image(c.image);
        EXPECT_FALSE(RegisterMemoryFile(image.Data(), image.Size()));
        // A refusal must come before the first write to the image, so its bytes have to be
        // unchanged.
        EXPECT_EQ(image.Copy(), c.image);
        EXPECT_FALSE(bFileExists("A.BIN"));
    }
    // The good image itself registers.
    Image image(good);
    ASSERT_TRUE(RegisterMemoryFile(image.Data(), image.Size()));
    // Once registered, the field holds an address in place of the offset: the image's start plus
    // 36, compared as 32-bit values.
    EXPECT_EQ(GetU32(image.Copy(), kEntry + 4),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.Data())) + 36);
    EXPECT_TRUE(UnregisterMemoryFile(image.Data()));
}

} // namespace
