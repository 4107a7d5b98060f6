#pragma once
// A language table of a test's own texts, loaded for the life of the object,
// and the text of the pending dialog.
#include "core/Chunk.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace flowtest {

class Strings {
public:
    explicit Strings(std::vector<FEWriters::LanguageString> strings) {
        const FileWriters::Bytes payload =
            FEWriters::StringTablePayload(FEWriters::StringTableSpec{"GARAGE", std::move(strings)});
        mTable.assign((payload.size() + 8 + 3) / 4 + 1, 0);
        auto* header = reinterpret_cast<ChunkHeader*>(mTable.data());
        header->id = kStringTableChunk;
        header->size = uint32_t(payload.size());
        std::memcpy(header->GetData(), payload.data(), payload.size());
        EXPECT_EQ(LoadStringTableChunk(header), 1);
    }
    ~Strings() { UnloadStringTableChunk(reinterpret_cast<ChunkHeader*>(mTable.data())); }
    Strings(const Strings&) = delete;
    Strings& operator=(const Strings&) = delete;

private:
    std::vector<uint32_t> mTable;
};

// A wide text's characters as bytes, up to its terminator.
inline std::string Narrow(const std::vector<uint16_t>& wide) {
    std::string s;
    for (uint16_t c : wide) {
        if (c == 0) break;
        s.push_back(char(c));
    }
    return s;
}

// The pending dialog as "message /buttons" ("-" for none), then cleared.
inline std::string TakePendingDialog() {
    const FEDialogConfig* c = FEDialogConfig::Pending();
    const std::string shown = c == nullptr ? "-" : Narrow(c->body) + " /" + std::to_string(c->buttonCount);
    FEDialogConfig::SetPending(nullptr);
    return shown;
}

} // namespace flowtest
