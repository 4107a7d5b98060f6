/*
 * Loads a vault in two steps, the data part first and the directory only if that registered, and
 * takes them down in reverse before freeing the data.
 */
#include "attrib/tests/support/VaultWriter.h"

#include "attrib/Key.h"

#include <algorithm>
#include <cstdlib>

namespace Attrib {
namespace Test {

LoadedVault::LoadedVault(const std::string& name, const VaultImage& image) : mName(name) {
    mSize = uint32_t(image.mBin.size());
    // aligned_alloc expects a multiple of the alignment, so a size of 20 is rounded up to 32.
    mData = static_cast<uint8_t*>(std::aligned_alloc(16, (mSize + 15) & ~15u));
    std::memcpy(mData, image.mBin.data(), mSize);
    mRegistered = RegisterVaultData((name + ".bin").c_str(), mData, mSize);
    if (mRegistered)
        mVault = Vault::Load((name + ".vlt").c_str(), image.mVlt.data(), uint32_t(image.mVlt.size()));
}

void LoadedVault::Unload() {
    if (mVault != nullptr) Vault::Release(StringToKey((mName + ".vlt").c_str()));
    mVault = nullptr;
    if (mRegistered) UnregisterVaultData((mName + ".bin").c_str());
    mRegistered = false;
}

LoadedVault::~LoadedVault() {
    Unload();
    std::free(mData);
}

} // namespace Test
} // namespace Attrib
