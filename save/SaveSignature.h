#pragma once
// The 16-byte signature at the start of every save container: HMAC-MD5 of
// the signed bytes under a key taken from the settings. It marks a block as
// written by this program; it is not tamper protection (anyone holding the
// program holds the key), so loading relies on the checksums and bounds
// checks and a block signed under another key still loads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::settings {
class ISettingsStore;
}

// The key used when the settings hold none.
constexpr const char* kDefaultSaveSignatureKey = "tarmac save container";
// The settings value (a string, under the game's settings key) that replaces it.
constexpr const char* kSaveSignatureKeyValue = "SaveSignatureKey";

void ComputeSaveSignature(const void* data, size_t length, uint8_t out[16]);

// Reads the key from the settings; the default stays when the value is absent.
void LoadSaveSignatureKey(platform::settings::ISettingsStore& store);
void SetSaveSignatureKey(std::string_view key);
const std::string& GetSaveSignatureKey();
