// A loaded gameplay save block is outside data. The reader must refuse a
// damaged block with nothing changed (a block written before and after is
// the same) or take it, and a rewrite of the state it left reads back.
//
// Input: a mode byte. Mode bit 0 clear: the rest is the block as it stands.
// Set: two bytes of block length (0: the full 65,536), then patches of
// {offset: 2 bytes, value} over a good block whose digest is made again
// after patching, so that the counts and offsets behind it are reached.
#include "gameplay/GCareer.h"
#include "gameplay/GManager.h"
#include "net/crypto/Md5.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFull = GManager::kSaveBlockSize;

struct Rig {
    GManager manager{nullptr};
    GCareer career{{}, {}};
    std::vector<uint8_t> good = std::vector<uint8_t>(kFull);

    Rig() {
        manager.Initialise();
        // A state with something in every section the data-free manager has.
        for (uint32_t k = 0; k < 3; ++k) {
            auto* data = static_cast<uint8_t*>(manager.Store().Allocate(0x100u + k, 12 + 20 * k, true));
            if (data) std::memset(data, int(0x40 + k), 12 + 20 * k);
        }
        manager.SetTimer("lap", 30.0f);
        manager.SetProgressValue("score", 120.0f);
        manager.SetProgressValue("laps", 2.0f);
        manager.AddSavedValue(0x1234u);
        manager.GameplayFlags()[5] = 0x10;
        if (!manager.WriteSaveBlock(good.data(), kFull)) std::abort();
        // The rig's state is the good block's.
        if (!manager.ReadSaveBlock(good.data(), kFull)) std::abort();
    }
    // The state as a block; empty when it does not fit one.
    std::vector<uint8_t> Snapshot() {
        std::vector<uint8_t> out(kFull);
        if (!manager.WriteSaveBlock(out.data(), kFull)) out.clear();
        return out;
    }
};

void Redigest(std::vector<uint8_t>& b) {
    if (b.size() < 16) return;
    Md5State md5;
    Md5Init(&md5);
    Md5Update(&md5, b.data() + 16, static_cast<int>(b.size() - 16));
    Md5Final(&md5, b.data(), 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size == 0) return 0;
    // Every input starts from the good block's state.
    if (!rig.manager.ReadSaveBlock(rig.good.data(), kFull)) std::abort();

    std::vector<uint8_t> block;
    if ((data[0] & 1) == 0) {
        block.assign(data + 1, data + size);
    } else {
        size_t at = 1;
        auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
        uint32_t length = uint32_t(byte()) | uint32_t(byte()) << 8;
        if (length == 0) length = kFull;
        block.assign(rig.good.begin(), rig.good.begin() + length);
        while (at < size) {
            const uint32_t offset = uint32_t(byte()) | uint32_t(byte()) << 8;
            block[offset % length] = byte();
        }
        Redigest(block);
    }

    const std::vector<uint8_t> before = rig.Snapshot();
    if (before.empty()) std::abort();
    const bool taken = rig.manager.ReadSaveBlock(block.data(), static_cast<uint32_t>(block.size()));
    const std::vector<uint8_t> after = rig.Snapshot();
    if (!taken && before != after) std::abort();
    // A block taken in reads back from its own rewrite.
    if (taken && !after.empty() && !rig.manager.ReadSaveBlock(after.data(), kFull)) std::abort();
    return 0;
}
