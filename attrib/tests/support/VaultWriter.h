#pragma once
// The vault writer under the names the tests use, and a vault loaded from a
// built image for the length of a test.
#include "attrib/Vault.h"
#include "attrib/writers/VaultWriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Attrib {
namespace Test {

using Attrib::VaultImage;
using Attrib::VaultWriter;

// Registers a built vault's data and loads it; releases and unregisters on
// destruction. The data is copied into a 16-byte aligned block it owns.
class LoadedVault {
public:
    LoadedVault(const std::string& name, const VaultImage& image);
    ~LoadedVault();
    LoadedVault(const LoadedVault&) = delete;
    LoadedVault& operator=(const LoadedVault&) = delete;

    Vault* Get() const { return mVault; }
    uint8_t* Data() const { return mData; }
    // Releases the vault and unregisters its data (idempotent).
    void Unload();

private:
    std::string mName;
    uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    bool mRegistered = false;
    Vault* mVault = nullptr;
};

} // namespace Test
} // namespace Attrib
