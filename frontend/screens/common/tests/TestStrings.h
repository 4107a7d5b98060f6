/*
 * Builds a string table chunk in memory, loads it on construction and unloads it on destruction.
 */
#pragma once
// One language table for a screen test, loaded for the object's life.
#include "core/Chunk.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace flowtest {

class Strings {
public:
    explicit Strings(std::vector<FEWriters::LanguageString> strings) {
        const FileWriters::Bytes payload =
            FEWriters::StringTablePayload(FEWriters::StringTableSpec{"GARAGE", std::move(strings)});
        // Eight header bytes plus the payload, rounded up to whole words, and one spare word: a
        // payload of 10 gives 21 / 4 + 1 = 6 words.
        mTable.assign((payload.size() + 8 + 3) / 4 + 1, 0);
        auto* header = reinterpret_cast<ChunkHeader*>(mTable.data());
        header->id = kStringTableChunk;
        header->size = uint32_t(payload.size());
        std::memcpy(header->GetData(), payload.data(), payload.size());
        EXPECT_EQ(LoadStringTableChunk(header), 1);
    }
    ~Strings() { UnloadStringTableChunk(reinterpret_cast<ChunkHeader*>(mTable.data())); }
    // A copy would unload the table a second time.
    Strings(const Strings&) = delete;
    Strings& operator=(const Strings&) = delete;

private:
    std::vector<uint32_t> mTable;
};

} // namespace flowtest
