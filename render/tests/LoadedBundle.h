#pragma once
// A bundle held in 128-byte aligned memory whose top-level chunks go to the
// registered chunk loaders, and are taken back in reverse at the end.
#include "core/Chunk.h"
#include "files/writers/BundleWriter.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace render {

struct LoadedBundle {
    explicit LoadedBundle(const FileWriters::Bytes& bytes)
        : size(uint32_t(bytes.size())),
          data(static_cast<uint8_t*>(std::aligned_alloc(128, (bytes.size() + 127) / 128 * 128 + 128))) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    ~LoadedBundle() {
        Unload();
        std::free(data);
    }
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;
    std::vector<ChunkHeader*> Chunks() {
        std::vector<ChunkHeader*> out;
        ChunkWalker walker(data, size);
        while (ChunkHeader* c = walker.Next())
            if (c->id != 0) out.push_back(c);
        return out;
    }
    // The loaders' answers, chunk by chunk.
    std::vector<int> Load() {
        std::vector<int> answers;
        for (ChunkHeader* c : Chunks())
            answers.push_back(LoadChunkWithRegisteredLoader(c));
        loaded = true;
        return answers;
    }
    void Unload() {
        if (!loaded) return;
        std::vector<ChunkHeader*> chunks = Chunks();
        for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
            UnloadChunkWithRegisteredLoader(*it);
        loaded = false;
    }
    uint32_t size;
    uint8_t* data;
    bool loaded = false;
};

} // namespace render
