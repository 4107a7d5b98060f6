/*
 * Checks that chunk loaders are found by id, that loading and unloading reach their functions, and
 * that the walker and the validator keep to chunk bounds. The loaders are globals that are
 * registered by being constructed, so they are in place before a test runs. ChunkWriter builds the
 * blocks, each chunk being an id word, a size word and the payload. Loader calls are observed
 * through two global counters, which a test has to reset before use.
 */
#include "core/Chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Writes chunks into a byte block.
struct ChunkWriter {
    std::vector<uint8_t> bytes;
    void Word(uint32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Chunk(uint32_t id, const std::vector<uint8_t>& payload) {
        Word(id);
        Word(static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
};

int gLoaded = 0;
int gUnloaded = 0;
// Adds the payload size instead of counting calls, so the total also shows that the right header
// was passed.
int LoadA(ChunkHeader* c) {
    gLoaded += static_cast<int>(c->size);
    return 1;
}
int UnloadA(ChunkHeader*) {
    ++gUnloaded;
    return 1;
}
int Refuse(ChunkHeader*) {
    return 0;
}

ChunkLoader gLoaderA(0x0003B800u, &LoadA, &UnloadA);
// Registered with the top bit set to show that the bit is dropped from the stored id.
ChunkLoader gLoaderContainer(0x8003CE00u, &Refuse, &Refuse);
ChunkLoaderByName gLoaderByName("BCHUNK_AI_RACELINE", &LoadA, &UnloadA);

TEST(ChunkLoader, RegisteredIdsAreFoundWithoutTheContainerBit) {
    EXPECT_EQ(FindChunkLoader(0x0003B800u), &gLoaderA);
    EXPECT_EQ(FindChunkLoader(0x8003B800u), &gLoaderA);
    EXPECT_EQ(FindChunkLoader(0x0003CE00u), &gLoaderContainer);
    EXPECT_EQ(gLoaderContainer.GetId(), 0x0003CE00u);
    EXPECT_EQ(FindChunkLoader(0x55F3C2A5u), &gLoaderByName);
    EXPECT_EQ(ChunkIdFromName("BCHUNK_AI_RACELINE"), 0x55F3C2A5u);
    EXPECT_EQ(FindChunkLoader(0x0003B801u), nullptr);
    EXPECT_NE(FindChunkLoader(0), nullptr); // id-0 chunks are always taken
    // Worked through: the id's low six bits are 0, the shift by 12 gives 59 and the shift by 6
    // leaves 32, so the bucket is 91 & 63 = 27.
    EXPECT_EQ(ChunkLoader::BucketOf(0x0003B800u), (0x3B800u + (0x3B800u >> 12) + (0x3B800u >> 6)) & 63u);
    EXPECT_GE(ChunkLoader::BucketCount(ChunkLoader::BucketOf(0x0003B800u)), 1u);
}

TEST(ChunkLoader, DispatchGoesToTheRegisteredFunctions) {
    ChunkWriter w;
    w.Chunk(0x0003B800u, {1, 2, 3});
    w.Chunk(0x0003B801u, {});
    w.Chunk(0, {0, 0});
    ChunkWalker walker(w.bytes.data(), static_cast<uint32_t>(w.bytes.size()));
    gLoaded = gUnloaded = 0;
    std::vector<int> answers;
    while (ChunkHeader* c = walker.Next())
        answers.push_back(LoadChunkWithRegisteredLoader(c));
    EXPECT_FALSE(walker.Failed());
    // The answers are the loader's own 1, then -1 for an id without a loader, then 1 for id 0. The
    // total of 3 comes from the first chunk alone.
    EXPECT_EQ(answers, (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(gLoaded, 3);
    ChunkHeader* first = reinterpret_cast<ChunkHeader*>(w.bytes.data());
    EXPECT_EQ(UnloadChunkWithRegisteredLoader(first), 1);
    EXPECT_EQ(gUnloaded, 1);
}

TEST(ChunkWalker, WalksNestedChunksAndRefusesBadLengths) {
    ChunkWriter inner;
    inner.Chunk(0x00034027u, {9, 9, 9, 9});
    inner.Chunk(0x00034028u, {7});
    ChunkWriter block;
    // The container takes 8 + 21 bytes and ends at 29. The last chunk takes 10 more, so the block
    // is 39 bytes long.
    block.Chunk(0x80034000u, inner.bytes);
    block.Chunk(0x00034029u, {1, 2});

    struct Case {
        const char* what;
        uint32_t cut;    // bytes removed from the end
        int patchOffset; // where a size word is overwritten (-1: none)
        uint32_t patch;
        bool valid;
    };
    const uint32_t n = static_cast<uint32_t>(block.bytes.size());
    // Removing 7 bytes takes the last payload and five header bytes. The size 0xFFFFFFF9 plus the
    // 8-byte header wraps to 1. Both inner patches end their chunk at 30: 16 + 14 for the first,
    // 28 + 2 for the last. That is one byte past the container but inside the block.
    const Case cases[] = {
        {"whole block", 0, -1, 0, true},
        {"truncated payload", 1, -1, 0, false},
        {"truncated header", 2 + 8 - 3, -1, 0, false},
        {"outer size past the block", 0, 4, 0x1000, false},
        {"outer size wraps around", 0, 4, 0xFFFFFFF9u, false},
        // Both still inside the block: only the container's bounds refuse them.
        {"first inner size past its container", 0, 8 + 4, 14, false},
        {"last inner size past its container", 0, 8 + 12 + 4, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(block.bytes.begin(), block.bytes.end() - c.cut);
        if (c.patchOffset >= 0) std::memcpy(&bytes[c.patchOffset], &c.patch, 4);
        // An exact-size copy: any read past the end is caught by the sanitizer.
        std::vector<uint8_t> exact(bytes);
        const std::vector<uint8_t> before(exact);
        EXPECT_EQ(ValidateChunkBlock(exact.data(), static_cast<uint32_t>(exact.size()), 4), c.valid);
        EXPECT_EQ(exact, before);
    }

    // A full walk of the valid block, descending into the container.
    ChunkWalker outer(block.bytes.data(), n);
    ChunkHeader* container = outer.Next();
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->IsContainer());
    // A walker made from a header covers that chunk's payload, so it ends with the container and
    // not with the block.
    ChunkWalker children(container);
    std::vector<uint32_t> ids;
    while (ChunkHeader* c = children.Next())
        ids.push_back(c->id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x00034027u, 0x00034028u}));
    EXPECT_TRUE(children.AtEnd());
    ChunkHeader* last = outer.Next();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetData()[1], 2);
    // Next() gives null both at the end and on a bad length, so Failed() is needed to tell them
    // apart.
    EXPECT_EQ(outer.Next(), nullptr);
    EXPECT_FALSE(outer.Failed());
}

} // namespace
