/*
 * Computes the keyed 16-byte signature of a save container and holds the key it uses. The key is
 * one shared string, so LoadSaveSignatureKey or SetSaveSignatureKey must run before any signature
 * that should use the new key.
 */
#include "save/SaveSignature.h"

#include "game/main/GameMain.h"
#include "net/crypto/Md5.h"
#include "platform/settings/ISettingsStore.h"

#include <cstring>

namespace {

// Built on first use, so it is ready even for code that runs during static initialisation.
std::string& Key() {
    static std::string key = kDefaultSaveSignatureKey;
    return key;
}

void Md5Feed(Md5State* state, const void* data, size_t length) {
    // The hash takes int lengths; feed large blocks in pieces.
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        // Pieces of at most 0x40000000 bytes fit a positive int.
        const size_t part = length > 0x40000000u ? 0x40000000u : length;
        Md5Update(state, p, static_cast<int>(part));
        p += part;
        length -= part;
    }
}

} // namespace

void ComputeSaveSignature(const void* data, size_t length, uint8_t out[16]) {
    // HMAC (RFC 2104) over MD5 with a 64-byte block.
    uint8_t block[64] = {};
    const std::string& key = Key();
    // A key longer than the block is replaced by its 16-byte hash; a shorter one is followed by
    // zeros.
    if (key.size() > sizeof(block)) {
        Md5State s;
        Md5Init(&s);
        Md5Feed(&s, key.data(), key.size());
        Md5Final(&s, block, 16);
    } else {
        std::memcpy(block, key.data(), key.size());
    }
    uint8_t pad[64];
    for (size_t i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x36;
    uint8_t inner[16];
    Md5State s;
    Md5Init(&s);
    Md5Update(&s, pad, 64);
    Md5Feed(&s, data, length);
    Md5Final(&s, inner, 16);
    for (size_t i = 0; i < 64; ++i)
        pad[i] = block[i] ^ 0x5C;
    Md5Init(&s);
    Md5Update(&s, pad, 64);
    Md5Update(&s, inner, 16);
    Md5Final(&s, out, 16);
}

void LoadSaveSignatureKey(platform::settings::ISettingsStore& store) {
    const platform::settings::Key key = store.OpenKey(GetSettingsKeyPath(), platform::settings::Access::Read);
    if (key == platform::settings::kNoKey) return;
    std::string value;
    // An empty setting leaves the current key in place.
    if (store.QueryString(key, kSaveSignatureKeyValue, value) && !value.empty()) Key() = value;
    store.CloseKey(key);
}

void SetSaveSignatureKey(std::string_view key) {
    Key() = std::string(key);
}

const std::string& GetSaveSignatureKey() {
    return Key();
}
